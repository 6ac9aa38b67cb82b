// The packed program image that the shipped executable carries: a header, then per section a record
// followed at once by its stream of independently compressed blocks. Shared by the loader, which is
// its only reader on the console, and by the host's packer, which writes it.
#pragma once

#include "platform/hardware.h"
#include "platform/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace loader {

// A 32-bit little-endian word at an arbitrary byte offset: nothing in the image is aligned.
using ::record::Le32;

struct [[gnu::packed]] PackedImage {
    Le32 entry;        // where the rebuilt program starts executing
    Le32 sectionCount; // PackedSection records that follow
};
static_assert(sizeof(PackedImage) == 8);

struct [[gnu::packed]] PackedSection {
    Le32 storedTotal;  // sum of the blocks' csize; informative, never read when unpacking
    Le32 unpackedSize; // bytes of the section's file image
    Le32 zeroSize;     // bytes cleared right after the unpacked bytes
    Le32 loadAddress;  // where the first unpacked byte goes
    Le32 streamLength; // blocks, terminator word and zero padding to a multiple of 4
};
static_assert(sizeof(PackedSection) == 20);

struct [[gnu::packed]] PackedBlock {
    Le32 usize; // bytes this block unpacks to; 0 is the terminator
    Le32 csize; // stored bytes that follow; csize >= usize means stored as is
};
static_assert(sizeof(PackedBlock) == 8);

// An image may end with its check, right after the last section's stream: this record, then one
// CRC-32 per block of every section in image order, each taken over the block's 8-byte header and
// its stored bytes. An image without it (one packed before images carried a check) ends with its
// last stream and loads as it always did, unchecked.
struct [[gnu::packed]] PackedCheck {
    Le32 tag;        // kCheckTag
    Le32 blockCount; // block sums that follow the record
    Le32 layoutSum;  // CRC-32 of the image header and every section record
    Le32 sumsSum;    // CRC-32 of the block sums: a damaged sum is told from a damaged block
};
static_assert(sizeof(PackedCheck) == 16);

// "QCK1" in the image's byte order.
constexpr uint32_t kCheckTag = 0x314B4351;

// The most a block unpacks to, and the most stored bytes the loader's work buffer can stage.
constexpr uint32_t kMaxBlockSize = 0x40000;
constexpr uint32_t kTerminatorSize = 4;
constexpr uint32_t kStreamAlignment = 4;

// The loader's own memory on the console (code, data with the image, work buffer): nothing it
// unpacks may land there, or the hand-over would run from overwritten code.
constexpr uint32_t kLoaderRegionBegin = 0x1B00000;
constexpr uint32_t kLoaderRegionEnd = 0x1B58BDC;

// Where the shipped image puts the program it carries: the start of user memory.
constexpr uint32_t kProgramLoadAddress = hw::kUserMemoryBegin;

// Reads a record of the image at a byte offset the caller has bounds-checked.
template <typename Record> Record readRecord(const uint8_t* image, size_t offset) {
    Record record;
    std::memcpy(&record, image + offset, sizeof(Record));
    return record;
}

} // namespace loader
