// Where a pixel of a buffer lies in the 4 MiB of GS local memory. Buffers are laid out page by page
// (8 KiB pages, BW pages to a row of pages), pages block by block (256-byte blocks in a fixed order),
// blocks row-major inside. Every reader and writer of local memory goes through these tables.
//
// The block order inside a page interleaves the bits of the block's column and row, so a pixel's
// offset inside its page is the sum of a column term and a row term; the Z formats flip block number
// bits 3 and 4 (XOR 0x18), which again falls on one axis per bit.
#pragma once

#include "platform/host/gs/fields.h"

#include <array>
#include <cstdint>

namespace host::gs::layout {

// 32-bit formats are addressed in words, 16-bit formats in halfwords.
constexpr uint32_t kWordMask = (4u * 1024u * 1024u / 4u) - 1;
constexpr uint32_t kHalfMask = (4u * 1024u * 1024u / 2u) - 1;
constexpr uint32_t kWordsPerBlock = 64;
constexpr uint32_t kWordsPerPage = 2048;
constexpr uint32_t kHalvesPerBlock = 128;
constexpr uint32_t kHalvesPerPage = 4096;
// Coordinates in a GS buffer have 11 bits.
constexpr uint32_t kCoordinateMask = 2047;

enum class Kind { Ct32, Z32, Ct16, Z16 };

// Words [first, end) of local memory. `wraps`: the pixels it stands for run past the end of local
// memory and their indices round to its start, so the range is all of local memory.
struct WordRange {
    uint32_t first = 0, end = 0;
    bool wraps = false;
    constexpr bool overlaps(const WordRange& other) const { return first < other.end && other.first < end; }
};

constexpr bool is16Bit(uint32_t psm) {
    return psm == PSMCT16 || psm == PSMCT16S || psm == PSMZ16;
}
constexpr bool isZ(uint32_t psm) {
    return psm >= PSMZ32 && psm <= PSMZ16;
}
constexpr Kind kindOf(uint32_t psm) {
    if (is16Bit(psm)) return isZ(psm) ? Kind::Z16 : Kind::Ct16;
    return isZ(psm) ? Kind::Z32 : Kind::Ct32;
}

namespace detail {
// PSMCT32 page: 8 x 4 blocks of 8 x 8 pixels. Block column bits 0,1,2 go to block bits 0,2,4; block
// row bits 0,1 to block bits 1,3 (rows 0 1 4 5 16 17 20 21 / 2 3 6 7 18 19 22 23 / ...).
constexpr uint32_t block32Column(uint32_t bx) {
    return (bx & 1) | ((bx & 2) << 1) | ((bx & 4) << 2);
}
constexpr uint32_t block32Row(uint32_t by) {
    return ((by & 1) << 1) | ((by & 2) << 2);
}
// PSMCT16 page: 4 x 8 blocks of 16 x 8 pixels. Block column bits 0,1 go to block bits 1,3; block row
// bits 0,1,2 to block bits 0,2,4 (rows 0 2 8 10 / 1 3 9 11 / 4 6 12 14 / ...).
constexpr uint32_t block16Column(uint32_t bx) {
    return ((bx & 1) << 1) | ((bx & 2) << 2);
}
constexpr uint32_t block16Row(uint32_t by) {
    return (by & 1) | ((by & 2) << 1) | ((by & 4) << 2);
}

// Z32: block bit 4 comes from the column, bit 3 from the row, so XOR 0x18 splits between the terms.
// Z16: bit 4 from the row, bit 3 from the column.
constexpr std::array<uint32_t, 64> columnTable(Kind kind) {
    std::array<uint32_t, 64> t{};
    for (uint32_t x = 0; x < 64; ++x) {
        switch (kind) {
        case Kind::Ct32:
            t[x] = block32Column(x >> 3) * kWordsPerBlock + (x & 7);
            break;
        case Kind::Z32:
            t[x] = (block32Column(x >> 3) ^ 0x10) * kWordsPerBlock + (x & 7);
            break;
        case Kind::Ct16:
            t[x] = block16Column(x >> 4) * kHalvesPerBlock + (x & 15);
            break;
        case Kind::Z16:
            t[x] = (block16Column(x >> 4) ^ 0x08) * kHalvesPerBlock + (x & 15);
            break;
        }
    }
    return t;
}
constexpr std::array<uint32_t, 64> rowTable(Kind kind) {
    std::array<uint32_t, 64> t{};
    for (uint32_t y = 0; y < 64; ++y) {
        uint32_t y32 = y & 31;
        switch (kind) {
        case Kind::Ct32:
            t[y] = block32Row(y32 >> 3) * kWordsPerBlock + (y32 & 7) * 8;
            break;
        case Kind::Z32:
            t[y] = (block32Row(y32 >> 3) ^ 0x08) * kWordsPerBlock + (y32 & 7) * 8;
            break;
        case Kind::Ct16:
            t[y] = block16Row(y >> 3) * kHalvesPerBlock + (y & 7) * 16;
            break;
        case Kind::Z16:
            t[y] = (block16Row(y >> 3) ^ 0x10) * kHalvesPerBlock + (y & 7) * 16;
            break;
        }
    }
    return t;
}
inline constexpr std::array<std::array<uint32_t, 64>, 4> kColumns = {
    columnTable(Kind::Ct32), columnTable(Kind::Z32), columnTable(Kind::Ct16), columnTable(Kind::Z16)};
inline constexpr std::array<std::array<uint32_t, 64>, 4> kRows = {rowTable(Kind::Ct32), rowTable(Kind::Z32),
                                                                  rowTable(Kind::Ct16), rowTable(Kind::Z16)};
} // namespace detail

// Addressing of one buffer: base in blocks, width in units of 64 pixels, one storage kind. The index
// of pixel (x, y) is (row(y) + column(x)) & mask(), in words or halfwords.
class Buffer {
  public:
    constexpr Buffer() = default;
    constexpr Buffer(uint32_t baseBlock, uint32_t width64, uint32_t psm)
        : kind_(kindOf(psm)), wide_(!is16Bit(psm)),
          base_(baseBlock * (wide_ ? kWordsPerBlock : kHalvesPerBlock)), width64_(width64) {}

    constexpr bool wide() const { return wide_; }
    constexpr uint32_t mask() const { return wide_ ? kWordMask : kHalfMask; }
    // Pixels of one row that lie side by side in memory: a block row.
    constexpr uint32_t runLength() const { return wide_ ? 8 : 16; }
    // Pixel rows of one page (a page is 64 pixels wide), and the page's size in words or halfwords.
    constexpr uint32_t pageHeight() const { return wide_ ? 32 : 64; }
    constexpr uint32_t pageSize() const { return wide_ ? kWordsPerPage : kHalvesPerPage; }

    constexpr uint32_t row(uint32_t y) const {
        const auto& rows = detail::kRows[static_cast<int>(kind_)];
        if (wide_) return base_ + (y >> 5) * width64_ * kWordsPerPage + rows[y & 31];
        return base_ + (y >> 6) * width64_ * kHalvesPerPage + rows[y & 63];
    }
    constexpr uint32_t column(uint32_t x) const {
        const auto& columns = detail::kColumns[static_cast<int>(kind_)];
        return (x >> 6) * pageSize() + columns[x & 63];
    }
    constexpr uint32_t index(uint32_t x, uint32_t y) const { return (row(y) + column(x)) & mask(); }
    constexpr Kind kind() const { return kind_; }
    // Start in words or halfwords, and the distance between two rows of pages.
    constexpr uint32_t base() const { return base_; }
    constexpr uint32_t pageRowStride() const { return width64_ * pageSize(); }
    // The 32-bit words that pixels (0 ..= maxX, 0 ..= maxY) may lie in, before their index is taken
    // round local memory: [firstWord(), wordsEnd(maxX, maxY)), the end past local memory where the
    // pixels wrap. Inside a page the row and the column terms sum to less than a page.
    constexpr uint32_t firstWord() const { return wide_ ? base_ : base_ / 2; }
    constexpr uint64_t wordsEnd(uint32_t maxX, uint32_t maxY) const {
        const uint64_t end =
            base_ + uint64_t{maxY / pageHeight()} * pageRowStride() + uint64_t{maxX / 64 + 1} * pageSize();
        return wide_ ? end : (end + 1) / 2;
    }
    // The words that pixels (0 ..= maxX, 0 ..= maxY) lie in once their index is taken round local
    // memory: [firstWord(), wordsEnd()), or all of local memory where that runs past its end.
    constexpr WordRange words(uint32_t maxX, uint32_t maxY) const {
        const uint64_t end = wordsEnd(maxX, maxY);
        if (end > uint64_t{kWordMask} + 1) return WordRange{0, kWordMask + 1, true};
        return WordRange{firstWord(), static_cast<uint32_t>(end), false};
    }

  private:
    Kind kind_ = Kind::Ct32;
    bool wide_ = true;
    uint32_t base_ = 0;
    uint32_t width64_ = 0;
};

// The column term of a storage kind known at compile time (inner loops).
template <Kind K> constexpr uint32_t columnOf(uint32_t x) {
    constexpr bool wide = K == Kind::Ct32 || K == Kind::Z32;
    return (x >> 6) * (wide ? kWordsPerPage : kHalvesPerPage) + detail::kColumns[static_cast<int>(K)][x & 63];
}

// The column terms inside a page of a storage kind, of x & 63 = 0 ..= 63 side by side, for the
// vector paths that load several at once.
template <Kind K> constexpr const std::array<uint32_t, 64>& columnsInPage() {
    return detail::kColumns[static_cast<int>(K)];
}

// The row term of a storage kind known at compile time, without the buffer's base and its rows of
// pages: the place of row y & 31 (& 63 for 16-bit kinds) inside a page.
template <Kind K> constexpr uint32_t rowInPage(uint32_t y) {
    constexpr bool wide = K == Kind::Ct32 || K == Kind::Z32;
    return detail::kRows[static_cast<int>(K)][y & (wide ? 31 : 63)];
}

// Buffer::row() of a buffer of a storage kind known at compile time, from its base() and its
// pageRowStride(): the rows of pages above y, then y's place inside its page.
template <Kind K> constexpr uint32_t rowOf(uint32_t base, uint32_t pageRowStride, uint32_t y) {
    constexpr bool wide = K == Kind::Ct32 || K == Kind::Z32;
    return base + (y >> (wide ? 5 : 6)) * pageRowStride + rowInPage<K>(y);
}

// PSMCT32's terms inside a page as moves of bits, for the vector paths that work several out at once:
// x's bits 0-2 stay, its block-column bits 3, 4, 5 go to word bits 6, 8, 10; y's bits 0-2 go to
// word bits 3-5, its block-row bits 3, 4 to word bits 7, 9. They equal the tables' entries.
constexpr uint32_t ct32ColumnBits(uint32_t x) {
    return (x & 7) | (x & 8) << 3 | (x & 16) << 4 | (x & 32) << 5;
}
constexpr uint32_t ct32RowBits(uint32_t y) {
    return (y & 7) << 3 | (y & 8) << 4 | (y & 16) << 5;
}
// PSMZ32's column term is PSMCT32's with this bit (block bit 4) flipped; their pages are the same.
constexpr uint32_t kZ32ColumnFlip = 0x10 * kWordsPerBlock;

// Frame and Z buffers are placed in pages (FBP, ZBP, DISPFB.FBP); a page is 32 blocks.
constexpr uint32_t pageToBlock(uint32_t page) {
    return page * 32;
}

} // namespace host::gs::layout
