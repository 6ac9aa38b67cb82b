/*
 * Checks the linked texture record in two steps: its layout and alignment in memory, then every
 * pixel. The pixel test reads through a helper that packs four bytes into one word, and judges its
 * histogram of grey levels after the scan.
 */
#include "assets/surface_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

// R lands in the lowest byte and A in the highest. A is widened to unsigned first, since 128 << 24
// does not fit a signed int.
uint32_t pixel(int x, int y) {
    const uint8_t* p = &surfaceImage.pixels[(size_t(y) * surfaceImage.width + size_t(x)) * 4];
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

TEST(SurfaceImage, RecordIsA256SquareWithAlignedPixels) {
    EXPECT_EQ(surfaceImage.width, 256u);
    EXPECT_EQ(surfaceImage.height, 256u);
    // The record's fields are contiguous: width, height, then the pixels.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&surfaceImage.height) -
                  reinterpret_cast<const uint8_t*>(&surfaceImage),
              4);
    EXPECT_EQ(surfaceImage.pixels - reinterpret_cast<const uint8_t*>(&surfaceImage), 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(surfaceImage.pixels) % 16, 0u);
}

TEST(SurfaceImage, GreyLevelsOpaqueAndTiledTwoByTwo) {
    std::map<int, int> counts;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint32_t p = pixel(x, y);
            const int r = p & 0xFF;
            ASSERT_EQ((p >> 8) & 0xFF, uint32_t(r)) << x << "," << y;
            ASSERT_EQ((p >> 16) & 0xFF, uint32_t(r)) << x << "," << y;
            ASSERT_EQ(p >> 24, 128u) << x << "," << y;
            // Folds the position into the top left tile: (200, 130) must equal (72, 2).
            ASSERT_EQ(p, pixel(x % 128, y % 128)) << x << "," << y;
            ++counts[r];
        }
    for (const auto& [level, count] : counts)
        EXPECT_TRUE(level % 17 == 0 && level >= 34 && level <= 119) << level;
    const int total = 256 * 256;
    // Of 65,536 pixels, more than 52,428 must have one of these two levels.
    EXPECT_GT(counts[68] + counts[85], total * 8 / 10); // almost all
    EXPECT_GT(counts[51], 0);                           // a few
    EXPECT_GT(counts[102], 0);
    EXPECT_LT(counts[51] + counts[102], total / 5);
    EXPECT_GT(counts[34], 0); // very few
    EXPECT_GT(counts[119], 0);
    EXPECT_LT(counts[34], total / 100);
    EXPECT_LT(counts[119], total / 100);
}

} // namespace
