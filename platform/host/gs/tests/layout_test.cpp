// Page and block placement in local memory, and transfers in the three colour formats.
#include "platform/host/gs/memory_layout.h"
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace host::gs {
namespace {

using namespace testing;

struct Placement {
    uint32_t psm, width64, x, y;
    uint32_t byteOffset; // from the buffer's start at block 0
};

TEST(LocalMemoryLayout, PagesAndBlocksLieWhereTheHardwarePutsThem) {
    const Placement cases[] = {
        // PSMCT32: blocks 8 x 8 pixels, 0 1 4 5 16 17 20 21 along the top row of a page, 2 below 0.
        {PSMCT32, 1, 1, 0, 4},
        {PSMCT32, 1, 0, 1, 32},
        {PSMCT32, 1, 8, 0, 1 * 256},
        {PSMCT32, 1, 16, 0, 4 * 256},
        {PSMCT32, 1, 56, 0, 21 * 256},
        {PSMCT32, 1, 0, 8, 2 * 256},
        {PSMCT32, 1, 0, 16, 8 * 256},
        {PSMCT32, 1, 63, 31, 31 * 256 + 7 * 32 + 7 * 4},
        // Pages row by row, BW to a row.
        {PSMCT32, 2, 64, 0, 8192},
        {PSMCT32, 2, 0, 32, 2 * 8192},
        {PSMCT32, 10, 0, 32, 10 * 8192},
        // PSMCT24 shares the 32-bit layout.
        {PSMCT24, 1, 8, 8, 3 * 256},
        // Z32: block number XOR 0x18.
        {PSMZ32, 1, 0, 0, 24 * 256},
        {PSMZ32, 1, 8, 0, 25 * 256},
        {PSMZ32, 1, 32, 8, (18 ^ 0x18) * 256},
        // PSMCT16: blocks 16 x 8, page 64 x 64, 0 2 8 10 across, 1 below 0.
        {PSMCT16, 1, 1, 0, 2},
        {PSMCT16, 1, 0, 1, 32},
        {PSMCT16, 1, 16, 0, 2 * 256},
        {PSMCT16, 1, 48, 0, 10 * 256},
        {PSMCT16, 1, 0, 8, 1 * 256},
        {PSMCT16, 1, 0, 32, 16 * 256},
        {PSMCT16, 1, 0, 56, 21 * 256},
        {PSMCT16, 2, 0, 64, 2 * 8192},
        {PSMZ16, 1, 0, 0, 24 * 256},
        {PSMZ16, 1, 16, 8, (3 ^ 0x18) * 256},
    };
    for (const auto& c : cases) {
        layout::Buffer buffer(0, c.width64, c.psm);
        const uint32_t unit = layout::is16Bit(c.psm) ? 2 : 4;
        EXPECT_EQ(buffer.index(c.x, c.y) * unit, c.byteOffset)
            << "psm " << c.psm << " width " << c.width64 << " at (" << c.x << ", " << c.y << ")";
    }
}

// The vector paths place PSMCT32 and PSMZ32 pixels by moving bits; the tables are the reference.
TEST(LocalMemoryLayout, BitMovesOfTheVectorPathsMatchTheTables) {
    for (uint32_t x = 0; x < 64; ++x) {
        EXPECT_EQ(layout::ct32ColumnBits(x), layout::columnOf<layout::Kind::Ct32>(x)) << x;
        EXPECT_EQ(layout::columnOf<layout::Kind::Ct32>(x) ^ layout::kZ32ColumnFlip,
                  layout::columnOf<layout::Kind::Z32>(x))
            << x;
    }
    for (uint32_t y = 0; y < 32; ++y)
        EXPECT_EQ(layout::ct32RowBits(y), layout::rowInPage<layout::Kind::Ct32>(y)) << y;
}

TEST(LocalMemoryLayout, EveryPixelOfAPageHasItsOwnPlace) {
    for (uint32_t psm : {PSMCT32, PSMZ32, PSMCT16, PSMZ16}) {
        layout::Buffer buffer(0, 1, psm);
        const uint32_t height = layout::is16Bit(psm) ? 64 : 32;
        std::vector<bool> seen(8192 / (layout::is16Bit(psm) ? 2 : 4));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                uint32_t i = buffer.index(x, y);
                ASSERT_LT(i, seen.size());
                EXPECT_FALSE(seen[i]) << "psm " << psm << " (" << x << ", " << y << ")";
                seen[i] = true;
            }
    }
}

TEST(LocalMemoryLayout, AddressesWrapAtFourMebibytes) {
    // The last page, one row of pages further down: page 512 is page 0 again.
    layout::Buffer buffer(layout::pageToBlock(511), 1, PSMCT32);
    EXPECT_EQ(buffer.index(0, 32), 0u);
    EXPECT_EQ(buffer.index(0, 0), 511u * 2048);
}

// Host-to-local then local-to-host over the same rectangle gives the data back, in each packing.
// The words that a rectangle from the origin may lie in hold every pixel of it, in every format,
// width and corner, with the bound tight at the rectangle's last page: what decides whether two
// buffers or a texture and a buffer share memory.
TEST(LocalMemoryLayout, ARectangleLiesInsideItsWordRange) {
    struct Rect {
        uint32_t psm, baseBlock, width64, maxX, maxY;
    };
    const Rect cases[] = {{PSMCT32, 0, 10, 639, 447},   {PSMZ32, 64 * 32, 1, 63, 31},
                          {PSMZ24, 33, 3, 100, 70},     {PSMCT16, 32, 10, 639, 447},
                          {PSMZ16, 2 * 32, 2, 127, 63}, {PSMCT16S, 5, 1, 10, 200},
                          {PSMCT32, 7, 0, 63, 100}};
    for (const Rect& r : cases) {
        SCOPED_TRACE(r.psm);
        const layout::Buffer b(r.baseBlock, r.width64, r.psm);
        const uint64_t first = b.firstWord(), end = b.wordsEnd(r.maxX, r.maxY);
        uint64_t highest = 0;
        for (uint32_t y = 0; y <= r.maxY; ++y)
            for (uint32_t x = 0; x <= r.maxX; ++x) {
                const uint64_t word = b.wide() ? b.index(x, y) : b.index(x, y) / 2;
                ASSERT_GE(word, first) << x << ", " << y;
                ASSERT_LT(word, end) << x << ", " << y;
                highest = std::max(highest, word);
            }
        // Less than a page of the last page row's last page lies past the highest pixel.
        EXPECT_LT(end - highest, uint64_t{layout::kWordsPerPage});
    }
}

// The same for random buffers, those that run round the end of local memory included: every pixel
// lies in the words claimed for the rectangle, all of local memory where the indices wrap round.
TEST(LocalMemoryLayout, ARandomRectangleLiesInsideItsWordRange) {
    std::mt19937 random(11);
    auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    const uint32_t formats[] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMZ32, PSMZ24, PSMZ16};
    const uint32_t memoryWords = layout::kWordMask + 1;
    for (int k = 0; k < 150; ++k) {
        const uint32_t psm = formats[pick(0, 6)];
        const layout::Buffer b(pick(0, 16383), pick(0, 2) == 0 ? pick(0, 63) : pick(0, 12), psm);
        const uint32_t maxX = pick(0, 400), maxY = pick(0, 400);
        const layout::WordRange range = b.words(maxX, maxY);
        SCOPED_TRACE(::testing::Message() << "psm " << psm << " base " << b.base() << " stride "
                                          << b.pageRowStride() << " to (" << maxX << ", " << maxY << ")");
        ASSERT_LE(range.end, memoryWords);
        if (range.wraps) {
            EXPECT_EQ(range.first, 0u);
            EXPECT_EQ(range.end, memoryWords);
            continue;
        }
        for (uint32_t y = 0; y <= maxY; ++y)
            for (uint32_t x = 0; x <= maxX; ++x) {
                const uint32_t word = b.wide() ? b.index(x, y) : b.index(x, y) / 2;
                ASSERT_GE(word, range.first) << x << ", " << y;
                ASSERT_LT(word, range.end) << x << ", " << y;
            }
    }
}

TEST(Transfers, RoundTripInEachColourFormat) {
    for (uint32_t psm : {PSMCT32, PSMCT24, PSMCT16}) {
        Gs gs;
        const uint32_t w = 20, h = 7, bpp = psm == PSMCT32 ? 4 : psm == PSMCT24 ? 3 : 2;
        std::vector<uint8_t> data(w * h * bpp);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 3);
        Packet()
            .ad(reg::BITBLTBUF, uint64_t{1000} << 32 | uint64_t{2} << 48 | uint64_t{psm} << 56 | 1000 |
                                    uint64_t{2} << 16 | uint64_t{psm} << 24)
            .ad(reg::TRXPOS, uint64_t{5} << 32 | uint64_t{3} << 48 | 5 | uint64_t{3} << 16)
            .ad(reg::TRXREG, w | uint64_t{h} << 32)
            .ad(reg::TRXDIR, 0)
            .sendTo(gs);
        std::vector<uint8_t> padded = data;
        padded.resize((data.size() + 15) / 16 * 16);
        std::vector<uint64_t> image = {0x0800000000008000ull | (padded.size() / 16), 0};
        image.resize(2 + padded.size() / 8);
        std::memcpy(image.data() + 2, padded.data(), padded.size());
        sendWords(gs, image);

        Packet().ad(reg::TRXDIR, 1).sendTo(gs);
        std::vector<uint8_t> back(data.size() + 64);
        EXPECT_EQ(gs.readTransfer(back.data(), back.size()), data.size()) << "psm " << psm;
        back.resize(data.size());
        EXPECT_EQ(back, data) << "psm " << psm;
        EXPECT_EQ(gs.readTransfer(back.data(), back.size()), 0u);
    }
}

// 256 x 256 texels with buffer width 512 at 0x384000 fit in the last 496 KiB only because pages,
// not rows, are laid out.
TEST(Transfers, TextureAtTheTopOfMemoryReadsBackIntact) {
    Gs gs;
    std::vector<uint32_t> texels(256 * 256);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> guard(kLocalMemorySize / 4);
    std::memcpy(guard.data(), gs.localMemory(), kLocalMemorySize);
    Packet()
        .ad(reg::BITBLTBUF, uint64_t{0x384000 >> 8} << 32 | uint64_t{8} << 48)
        .ad(reg::TRXPOS, 0)
        .ad(reg::TRXREG, 256 | uint64_t{256} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, imageWords(texels));
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            layout::Buffer buffer(0x384000 >> 8, 8, PSMCT32);
            uint32_t value;
            std::memcpy(&value, gs.localMemory() + 4 * buffer.index(x, y), 4);
            ASSERT_EQ(value, texels[y * 256 + x]) << x << ", " << y;
        }
    // Nothing below the texture area was touched.
    EXPECT_EQ(std::memcmp(gs.localMemory(), guard.data(), 0x384000), 0);
}

TEST(Transfers, DataBeyondTheRectangleIsDiscardedAndAShortTransferEndsEarly) {
    Gs gs;
    Packet()
        .ad(reg::BITBLTBUF, uint64_t{1} << 48)
        .ad(reg::TRXPOS, 0)
        .ad(reg::TRXREG, 2 | uint64_t{1} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, imageWords({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(frameAt(gs, 64, 0, 0), 0x11u);
    EXPECT_EQ(frameAt(gs, 64, 1, 0), 0x22u);
    EXPECT_EQ(frameAt(gs, 64, 2, 0), 0u);
    EXPECT_EQ(frameAt(gs, 64, 0, 1), 0u);

    // A transfer left short ends when the next TRXDIR starts another rectangle.
    Packet()
        .ad(reg::TRXPOS, uint64_t{1} << 48)
        .ad(reg::TRXREG, 8 | uint64_t{1} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, imageWords({0xA, 0xB, 0xC, 0xD}));
    Packet()
        .ad(reg::TRXPOS, uint64_t{2} << 48)
        .ad(reg::TRXREG, 4 | uint64_t{1} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, imageWords({0xE, 0xF, 0x10, 0x11}));
    EXPECT_EQ(frameAt(gs, 64, 3, 1), 0xDu);
    EXPECT_EQ(frameAt(gs, 64, 4, 1), 0u);
    EXPECT_EQ(frameAt(gs, 64, 0, 2), 0xEu);
}

TEST(Transfers, RunningPastTheEndOfMemoryWraps) {
    Gs gs;
    // From the last block of memory: the rest of the rectangle's page lies past the end and wraps
    // to the start.
    Packet()
        .ad(reg::BITBLTBUF, uint64_t{16383} << 32 | uint64_t{1} << 48)
        .ad(reg::TRXPOS, 0)
        .ad(reg::TRXREG, 64 | uint64_t{64} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, imageWords(std::vector<uint32_t>(64 * 64, 0xABCDEF01)));
    uint32_t last;
    std::memcpy(&last, gs.localMemory() + kLocalMemorySize - 4, 4);
    EXPECT_EQ(last, 0xABCDEF01u);
    uint32_t first;
    std::memcpy(&first, gs.localMemory(), 4);
    EXPECT_EQ(first, 0xABCDEF01u);
}

} // namespace
} // namespace host::gs
