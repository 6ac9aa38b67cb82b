// The uncompressed true-colour TGA file of the screenshot service: an 18-byte header with no
// identification field and no colour map, then 32-bit pixels (blue, green, red, alpha), rows from
// the bottom of the picture up.
#pragma once

#include "platform/little_endian.h"

#include <cstddef>
#include <cstdint>

namespace host::screen {

// 16-bit little-endian fields of the header, whatever the host's byte order.
using ::record::Le16;

struct [[gnu::packed]] TgaHeader {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    Le16 colorMapFirst;
    Le16 colorMapLength;
    uint8_t colorMapEntryBits = 0;
    Le16 originX;
    Le16 originY;
    Le16 width;
    Le16 height;
    uint8_t bitsPerPixel = 0;
    uint8_t descriptor = 0;
};
static_assert(sizeof(TgaHeader) == 18, "the TGA header is 18 bytes");
static_assert(offsetof(TgaHeader, width) == 12 && offsetof(TgaHeader, height) == 14);

constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaBitsPerPixel = 32;
// Eight alpha bits; origin bits 0: the first row in the file is the bottom one.
constexpr uint8_t kTgaDescriptor = 8;

} // namespace host::screen
