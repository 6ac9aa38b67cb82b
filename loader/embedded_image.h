// The packed image linked into the loader's data.
#pragma once

#include <cstdint>
#include <span>

extern "C" const uint8_t quarnel_packed_image[];
extern "C" const uint8_t quarnel_packed_image_end[];

namespace loader {
inline std::span<const uint8_t> embeddedImage() {
    return {quarnel_packed_image, quarnel_packed_image_end};
}
} // namespace loader
