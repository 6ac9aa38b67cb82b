// Reading the packed image: the checks that make an image safe to unpack, and the unpacking of a
// section's block stream. The loader runs both on its one image; the host's packer runs them on
// any file it is given, so every fault is reported with the place it was found.
#pragma once

#include "loader/packed_image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace loader {

enum class FaultKind : uint8_t {
    HeaderOutside,
    RecordOutside,
    StreamOutside,
    NoTerminator,
    BlockHeaderOutside,
    UnpackedTooLarge,
    StoredTooLarge,
    BlockDataOutside,
    StreamLength,
    PaddingNotZero,
    SizeMismatch,
    OutsideMemory,
    OverlapsLoader,
    TrailingBytes,
    LzoInitFailed,
    DecompressFailed,
    DecompressedLength,
    CheckLength,
    CheckBlockCount,
    CheckSumsDamaged,
    LayoutMismatch,
    BlockMismatch,
};

constexpr uint32_t kNoIndex = UINT32_MAX;

// What is wrong with an image and where: section and block index (kNoIndex where none applies),
// the byte offset in the image, and the offending value with the limit or expected value it broke.
struct ImageFault {
    FaultKind kind;
    uint32_t section = kNoIndex;
    uint32_t block = kNoIndex;
    uint64_t offset = 0;
    int64_t value = 0;
    uint64_t limit = 0;
};

// Writes a one-line description ("section 0 block 2 at byte 1234: ...") into `text`, always
// NUL-terminated; returns `text`.
const char* describeFault(const ImageFault& fault, char* text, size_t capacity);
// The short name of a kind of fault ("csize-too-large"), for tests and listings.
const char* faultName(FaultKind kind);

// The main memory that sections are unpacked into, addressed from 0, and the part of it that
// belongs to the loader and must stay untouched.
struct MainMemory {
    std::span<uint8_t> bytes;
    uint32_t reservedBegin = kLoaderRegionBegin;
    uint32_t reservedEnd = kLoaderRegionEnd;
};

// Every structural rule of the format, checked without writing anything: the header, each record
// and each block lie inside the image; no block is larger than the work buffer; each stream's usize
// sum is its section's unpacked size and its length is its blocks, terminator and zero padding; each
// section with its zero tail lies inside memory and outside the reserved part; nothing follows the
// last section but the image's check, whose length matches the blocks it counts.
std::optional<ImageFault> checkImage(std::span<const uint8_t> image, uint64_t memorySize,
                                     uint32_t reservedBegin, uint32_t reservedEnd);

// Where an image's check record lies, or 0 for an image that carries none. Precondition:
// checkImage passed.
size_t checkOffset(std::span<const uint8_t> image);

// The sums an image's check records, each a CRC-32: of the header and every section record
// (checkImage passed), of the block whose header is at `blockOffset` with its stored bytes, and
// of the block sums themselves.
uint32_t layoutSum(std::span<const uint8_t> image);
uint32_t blockSum(std::span<const uint8_t> image, size_t blockOffset);
uint32_t sumsSum(std::span<const uint8_t> sums);

// Verifies the image against its check: the block sums against their own sum, the header and
// section records, then every block in image order, the first that fails named by its section and
// block. An image without a check passes unverified. Precondition: checkImage passed.
std::optional<ImageFault> verifyImage(std::span<const uint8_t> image);

// Unpacks the block stream of the section whose record is at `recordOffset` into `destination`,
// which holds at least the section's unpacked size. Each block is staged in the work buffer first
// and decompressed from there; stored blocks are copied. Precondition: checkImage passed.
// Stops at the first block that does not decompress to exactly its usize.
std::optional<ImageFault> unpackSection(std::span<const uint8_t> image, size_t recordOffset,
                                        uint32_t sectionIndex, uint8_t* destination);

// What the loader's main routine needs of the machine: the kernel's hand-over and the halts.
struct LoaderServices {
    int (*exec)(uint32_t entry, uint32_t globalPointer, int argc, char** argv);
    // Neither returns on the console; should one return, the loader stops without writing more.
    void (*halt)(const char* reason);
    // An image whose bytes fail its check: damaged since it was packed.
    void (*refuseDamaged)(const char* reason);
};

// The loader's main routine: checks the image and verifies it against its check before writing
// anything, unpacks every section to its load address, clears each zero tail, and hands over to
// the entry with global pointer 0 and argc and argv unchanged. Returns 0 when the hand-over
// returns, 1 after a halt or refusal that returned.
int runLoader(std::span<const uint8_t> image, const MainMemory& memory, const LoaderServices& services,
              int argc, char** argv);

} // namespace loader
