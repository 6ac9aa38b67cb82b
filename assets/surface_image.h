// The surface texture: a seamless grey stone-like pattern, 256 x 256, one 128 x 128 tile repeated
// twice across and twice down. R = G = B from the levels 34 to 119 in steps of 17, A = 128 (the GS's
// alpha of 1.0). The pixels are 16-byte aligned, as the texture upload sends them by DMA straight
// from where they lie; they stay in place for the whole run.
#pragma once

#include <bit>
#include <cstdint>

constexpr uint32_t kSurfaceImageSize = 256;

// The stored record: width and height (little-endian), then the pixels R, G, B, A row after row.
struct SurfaceImageRecord {
    uint32_t width;
    uint32_t height;
    uint8_t pixels[kSurfaceImageSize * kSurfaceImageSize * 4];
};
static_assert(std::endian::native == std::endian::little, "the record's fields are stored little-endian");
static_assert(sizeof(SurfaceImageRecord) == 8 + kSurfaceImageSize * kSurfaceImageSize * 4);

extern const SurfaceImageRecord& surfaceImage;
