#include "loader/image_reader.h"

#include "loader/crc32.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>

namespace loader {
namespace {

struct FaultText {
    FaultKind kind;
    const char* name;
    // printf format taking the fault's value (long long) and then its limit (unsigned long long).
    const char* format;
};

// One row a fault, alike by design: a fault's name and words stand beside its kind and nowhere else.
constexpr FaultText kFaultTexts[] = {
    {FaultKind::HeaderOutside, "header-outside", "image of %lld bytes is shorter than its %llu-byte header"},
    {FaultKind::RecordOutside, "record-outside",
     "section record ends at byte %lld, past the image's %llu bytes"},
    {FaultKind::StreamOutside, "stream-outside",
     "block stream ends at byte %lld, past the image's %llu bytes"},
    {FaultKind::NoTerminator, "no-terminator", "block stream ends %lld bytes short of its terminator word"},
    {FaultKind::BlockHeaderOutside, "block-header-outside",
     "block header needs 8 bytes but the stream has %lld left"},
    {FaultKind::UnpackedTooLarge, "usize-too-large", "usize %lld is above the block limit of %llu"},
    {FaultKind::StoredTooLarge, "csize-too-large", "csize %lld is above the work buffer's %llu bytes"},
    {FaultKind::BlockDataOutside, "block-data-outside",
     "csize %lld runs past the end of the block stream, %llu bytes left"},
    {FaultKind::StreamLength, "stream-length",
     "stream_length %lld does not match its blocks, terminator and padding (%llu)"},
    {FaultKind::PaddingNotZero, "padding-not-zero", "padding byte is 0x%02llx, not 0"},
    {FaultKind::SizeMismatch, "size-mismatch",
     "blocks unpack to %lld bytes, the section's unpacked_size is %llu"},
    {FaultKind::OutsideMemory, "outside-memory",
     "section with its zero tail ends at 0x%llx, past main memory (0x%llx)"},
    {FaultKind::OverlapsLoader, "overlaps-loader",
     "section with its zero tail reaches 0x%llx, into the loader's memory from 0x%llx"},
    {FaultKind::TrailingBytes, "trailing-bytes", "%lld bytes follow the last section (image of %llu bytes)"},
    {FaultKind::LzoInitFailed, "lzo-init-failed", "LZO library initialisation failed (code %lld)"},
    {FaultKind::DecompressFailed, "decompress-failed",
     "compressed data fails to decompress into its usize (LZO code %lld, usize %llu)"},
    {FaultKind::DecompressedLength, "decompressed-length",
     "block decompresses to %lld bytes, its usize is %llu"},
    {FaultKind::CheckLength, "check-length",
     "the image's check takes %lld bytes where its block count makes %llu"},
    {FaultKind::CheckBlockCount, "check-block-count",
     "the image's check counts %lld blocks, the image has %llu"},
    {FaultKind::CheckSumsDamaged, "check-sums-damaged",
     "the check's own block sums fail their sum (CRC-32 0x%08llx, recorded 0x%08llx)"},
    {FaultKind::LayoutMismatch, "layout-mismatch",
     "header and section records fail the image's check (CRC-32 0x%08llx, recorded 0x%08llx)"},
    {FaultKind::BlockMismatch, "block-mismatch",
     "block fails the image's check (CRC-32 0x%08llx, recorded 0x%08llx)"},
};

const FaultText& faultText(FaultKind kind) {
    for (const FaultText& entry : kFaultTexts)
        if (entry.kind == kind) return entry;
    // Reached only for a kind without a row, which would then carry the header fault's name and
    // text. A new FaultKind needs its row above.
    return kFaultTexts[0];
}

// Bytes of image from `offset` on; offsets past the end leave none.
uint64_t bytesLeft(std::span<const uint8_t> image, uint64_t offset) {
    // Comparing before subtracting keeps the unsigned difference from wrapping: offset 50 in a
    // 44-byte image gives 0, not a huge count.
    return offset < image.size() ? image.size() - offset : 0;
}

// Walks one block stream of `streamLength` bytes at `streamOffset` (inside the image), adding its
// blocks to `blockTotal`.
std::optional<ImageFault> checkStream(std::span<const uint8_t> image, uint32_t section,
                                      const PackedSection& record, uint64_t streamOffset,
                                      uint64_t& blockTotal) {
    const uint64_t streamEnd = streamOffset + record.streamLength.get();
    uint64_t position = streamOffset;
    uint64_t unpacked = 0;
    uint32_t block = 0;
    for (;; ++block) {
        ImageFault fault{FaultKind::NoTerminator, section, block, position};
        if (streamEnd - position < kTerminatorSize) {
            fault.value = int64_t(kTerminatorSize - (streamEnd - position));
            return fault;
        }
        const uint32_t usize = readRecord<Le32>(image.data(), position).get();
        if (usize == 0) break;
        if (streamEnd - position < sizeof(PackedBlock)) {
            fault.kind = FaultKind::BlockHeaderOutside;
            fault.value = int64_t(streamEnd - position);
            return fault;
        }
        const uint32_t csize = readRecord<PackedBlock>(image.data(), position).csize.get();
        fault.limit = kMaxBlockSize;
        if (usize > kMaxBlockSize) {
            fault.kind = FaultKind::UnpackedTooLarge;
            fault.value = usize;
            return fault;
        }
        if (csize > kMaxBlockSize) {
            fault.kind = FaultKind::StoredTooLarge;
            fault.value = csize;
            return fault;
        }
        const uint64_t dataLeft = streamEnd - position - sizeof(PackedBlock);
        if (csize > dataLeft) {
            fault.kind = FaultKind::BlockDataOutside;
            fault.value = csize;
            fault.limit = dataLeft;
            return fault;
        }
        unpacked += usize;
        position += sizeof(PackedBlock) + csize;
    }
    blockTotal += block;

    const uint64_t used = position + kTerminatorSize - streamOffset;
    const uint64_t padded = (used + kStreamAlignment - 1) / kStreamAlignment * kStreamAlignment;
    if (record.streamLength.get() != padded)
        return ImageFault{FaultKind::StreamLength,
                          section,
                          kNoIndex,
                          streamOffset - sizeof(PackedSection) + offsetof(PackedSection, streamLength),
                          int64_t(record.streamLength.get()),
                          padded};
    for (uint64_t at = position + kTerminatorSize; at < streamEnd; ++at)
        if (image[at] != 0) return ImageFault{FaultKind::PaddingNotZero, section, block, at, image[at], 0};
    if (unpacked != record.unpackedSize.get())
        return ImageFault{FaultKind::SizeMismatch,
                          section,
                          kNoIndex,
                          streamOffset - sizeof(PackedSection) + offsetof(PackedSection, unpackedSize),
                          int64_t(unpacked),
                          record.unpackedSize.get()};
    return std::nullopt;
}

std::optional<ImageFault> checkPlacement(uint32_t section, const PackedSection& record, uint64_t recordOffset,
                                         uint64_t memorySize, uint32_t reservedBegin, uint32_t reservedEnd) {
    const uint64_t begin = record.loadAddress.get();
    // Added in 64 bits, so an address near 4 GiB cannot wrap into memory: 0xFFFFFFFE plus 4 bytes
    // gives 0x100000002.
    const uint64_t end = begin + record.unpackedSize.get() + record.zeroSize.get();
    const uint64_t fieldOffset = recordOffset + offsetof(PackedSection, loadAddress);
    if (end > memorySize || begin > memorySize)
        return ImageFault{FaultKind::OutsideMemory, section, kNoIndex, fieldOffset, int64_t(end), memorySize};
    // Both ranges exclude their end, so a section may stop exactly at reservedBegin or start at
    // reservedEnd. A section with no bytes and no tail covers nothing and cannot overlap.
    if (end > begin && begin < reservedEnd && end > reservedBegin)
        return ImageFault{
            FaultKind::OverlapsLoader, section, kNoIndex, fieldOffset, int64_t(end), reservedBegin};
    return std::nullopt;
}

// Calls visit(section index, record offset) for each section of an image that passed checkImage,
// in image order; returns the offset right after the last section, where the check record lies
// in an image that carries one.
template <typename Visit> size_t forEachSection(std::span<const uint8_t> image, Visit visit) {
    const uint32_t sectionCount = readRecord<PackedImage>(image.data(), 0).sectionCount.get();
    size_t offset = sizeof(PackedImage);
    for (uint32_t section = 0; section < sectionCount; ++section) {
        visit(section, offset);
        offset += sizeof(PackedSection) + readRecord<PackedSection>(image.data(), offset).streamLength.get();
    }
    return offset;
}

// The work buffer: one staged block, its header and up to the largest stored size.
alignas(8) uint8_t workBuffer[sizeof(PackedBlock) + kMaxBlockSize];

} // namespace

const char* faultName(FaultKind kind) {
    return faultText(kind).name;
}

const char* describeFault(const ImageFault& fault, char* text, size_t capacity) {
    if (capacity == 0) return text;
    int used = 0;
    // snprintf returns the length it wanted, not what it wrote, so used can pass capacity. Into 12
    // bytes, "section 0 " takes 10 and "block 1 " raises used to 18; room() is then 0 and the
    // later pieces are skipped, leaving "section 0 b".
    auto room = [&] { return used < int(capacity) ? capacity - size_t(used) : 0; };
    if (fault.section != kNoIndex)
        used += std::snprintf(text + used, room(), "section %" PRIu32 " ", fault.section);
    if (fault.block != kNoIndex && room() > 0)
        used += std::snprintf(text + used, room(), "block %" PRIu32 " ", fault.block);
    if (room() > 0) used += std::snprintf(text + used, room(), "at byte %" PRIu64 ": ", fault.offset);
    if (room() > 0)
        std::snprintf(text + used, room(), faultText(fault.kind).format, static_cast<long long>(fault.value),
                      static_cast<unsigned long long>(fault.limit));
    text[capacity - 1] = '\0';
    return text;
}

std::optional<ImageFault> checkImage(std::span<const uint8_t> image, uint64_t memorySize,
                                     uint32_t reservedBegin, uint32_t reservedEnd) {
    if (image.size() < sizeof(PackedImage))
        return ImageFault{FaultKind::HeaderOutside, kNoIndex,           kNoIndex, 0,
                          int64_t(image.size()),    sizeof(PackedImage)};
    uint64_t recordOffset = sizeof(PackedImage);
    uint64_t blocks = 0;
    for (uint32_t section = 0; section < readRecord<PackedImage>(image.data(), 0).sectionCount.get();
         ++section) {
        if (bytesLeft(image, recordOffset) < sizeof(PackedSection))
            return ImageFault{FaultKind::RecordOutside,
                              section,
                              kNoIndex,
                              recordOffset,
                              int64_t(recordOffset + sizeof(PackedSection)),
                              image.size()};
        const auto record = readRecord<PackedSection>(image.data(), recordOffset);
        const uint64_t streamOffset = recordOffset + sizeof(PackedSection);
        if (bytesLeft(image, streamOffset) < record.streamLength.get())
            return ImageFault{FaultKind::StreamOutside,
                              section,
                              kNoIndex,
                              recordOffset + offsetof(PackedSection, streamLength),
                              int64_t(streamOffset + record.streamLength.get()),
                              image.size()};
        if (auto fault =
                checkPlacement(section, record, recordOffset, memorySize, reservedBegin, reservedEnd))
            return fault;
        if (auto fault = checkStream(image, section, record, streamOffset, blocks)) return fault;
        recordOffset = streamOffset + record.streamLength.get();
    }
    const uint64_t left = bytesLeft(image, recordOffset);
    if (left >= sizeof(PackedCheck) &&
        readRecord<PackedCheck>(image.data(), recordOffset).tag.get() == kCheckTag) {
        const auto check = readRecord<PackedCheck>(image.data(), recordOffset);
        const uint64_t length = sizeof(PackedCheck) + uint64_t{4} * check.blockCount.get();
        if (left != length)
            return ImageFault{FaultKind::CheckLength, kNoIndex,      kNoIndex,
                              recordOffset,           int64_t(left), length};
        if (check.blockCount.get() != blocks)
            return ImageFault{FaultKind::CheckBlockCount,
                              kNoIndex,
                              kNoIndex,
                              recordOffset + offsetof(PackedCheck, blockCount),
                              int64_t(check.blockCount.get()),
                              blocks};
        return std::nullopt;
    }
    if (recordOffset != image.size())
        return ImageFault{FaultKind::TrailingBytes,
                          kNoIndex,
                          kNoIndex,
                          recordOffset,
                          int64_t(image.size() - recordOffset),
                          image.size()};
    return std::nullopt;
}

size_t checkOffset(std::span<const uint8_t> image) {
    const size_t offset = forEachSection(image, [](uint32_t, size_t) {});
    return offset < image.size() ? offset : 0;
}

uint32_t layoutSum(std::span<const uint8_t> image) {
    uint32_t sum = crc32(0, image.data(), sizeof(PackedImage));
    forEachSection(image, [&](uint32_t, size_t record) {
        sum = crc32(sum, image.data() + record, sizeof(PackedSection));
    });
    return sum;
}

uint32_t blockSum(std::span<const uint8_t> image, size_t blockOffset) {
    const auto header = readRecord<PackedBlock>(image.data(), blockOffset);
    return crc32(0, image.data() + blockOffset, sizeof(PackedBlock) + header.csize.get());
}

uint32_t sumsSum(std::span<const uint8_t> sums) {
    return crc32(0, sums.data(), sums.size());
}

std::optional<ImageFault> verifyImage(std::span<const uint8_t> image) {
    const size_t checkAt = checkOffset(image);
    if (checkAt == 0) return std::nullopt;
    const auto check = readRecord<PackedCheck>(image.data(), checkAt);
    const size_t sumsAt = checkAt + sizeof(PackedCheck);
    auto mismatch = [](FaultKind kind, uint32_t section, uint32_t block, uint64_t offset, uint32_t found,
                       uint32_t recorded) {
        return ImageFault{kind, section, block, offset, int64_t(found), recorded};
    };
    if (uint32_t sum = sumsSum(image.subspan(sumsAt)); sum != check.sumsSum.get())
        return mismatch(FaultKind::CheckSumsDamaged, kNoIndex, kNoIndex, sumsAt, sum, check.sumsSum.get());
    if (uint32_t sum = layoutSum(image); sum != check.layoutSum.get())
        return mismatch(FaultKind::LayoutMismatch, kNoIndex, kNoIndex, 0, sum, check.layoutSum.get());

    std::optional<ImageFault> fault;
    size_t sumAt = sumsAt;
    forEachSection(image, [&](uint32_t section, size_t record) {
        size_t at = record + sizeof(PackedSection);
        for (uint32_t block = 0; !fault && readRecord<Le32>(image.data(), at).get() != 0;
             ++block, sumAt += 4) {
            const uint32_t recorded = readRecord<Le32>(image.data(), sumAt).get();
            if (uint32_t sum = blockSum(image, at); sum != recorded)
                fault = mismatch(FaultKind::BlockMismatch, section, block, at, sum, recorded);
            at += sizeof(PackedBlock) + readRecord<PackedBlock>(image.data(), at).csize.get();
        }
    });
    return fault;
}

std::optional<ImageFault> unpackSection(std::span<const uint8_t> image, size_t recordOffset,
                                        uint32_t sectionIndex, uint8_t* destination) {
    // LZO requires its init call before decompressing; making it on each call lets unpackSection
    // be used by itself.
    if (int code = lzo_init(); code != LZO_E_OK)
        return ImageFault{FaultKind::LzoInitFailed, sectionIndex, kNoIndex, recordOffset, code, 0};
    uint8_t* cursor = destination;
    size_t source = recordOffset + sizeof(PackedSection);
    for (uint32_t block = 0;; ++block) {
        // The terminator's second word may lie past the image's end: stage only what is there.
        const size_t headerBytes = std::min<size_t>(sizeof(PackedBlock), image.size() - source);
        // For a terminator in the image's last 4 bytes only usize is fresh. The csize half keeps
        // whatever the buffer held, which does not matter because the return below comes before
        // csize is read.
        std::memcpy(workBuffer, image.data() + source, headerBytes);
        const auto header = readRecord<PackedBlock>(workBuffer, 0);
        const uint32_t usize = header.usize.get();
        if (usize == 0) return std::nullopt;
        const uint32_t csize = header.csize.get();
        uint8_t* staged = workBuffer + sizeof(PackedBlock);
        std::memcpy(staged, image.data() + source + sizeof(PackedBlock), csize);
        // The two sizes alone tell how a block is stored. With usize 1000 and csize 400 it is
        // decompressed; with usize 4 and csize 10 the first 4 bytes are copied and the other 6
        // skipped.
        if (csize < usize) {
            lzo_uint outputLength = usize;
            int code = lzo1x_decompress_safe(staged, csize, cursor, &outputLength, nullptr);
            // The safe decompressor reports success for output shorter than its bound.
            if (code != LZO_E_OK)
                return ImageFault{FaultKind::DecompressFailed, sectionIndex, block, source, code, usize};
            if (outputLength != usize)
                return ImageFault{FaultKind::DecompressedLength, sectionIndex, block, source,
                                  int64_t(outputLength),         usize};
        } else {
            std::memcpy(cursor, staged, usize);
        }
        cursor += usize;
        source += sizeof(PackedBlock) + csize;
    }
}

int runLoader(std::span<const uint8_t> image, const MainMemory& memory, const LoaderServices& services,
              int argc, char** argv) {
    char reason[160];
    if (auto fault = checkImage(image, memory.bytes.size(), memory.reservedBegin, memory.reservedEnd)) {
        services.halt(describeFault(*fault, reason, sizeof reason));
        return 1;
    }
    if (auto fault = verifyImage(image)) {
        services.refuseDamaged(describeFault(*fault, reason, sizeof reason));
        return 1;
    }
    size_t recordOffset = sizeof(PackedImage);
    for (uint32_t section = 0; section < readRecord<PackedImage>(image.data(), 0).sectionCount.get();
         ++section) {
        const auto record = readRecord<PackedSection>(image.data(), recordOffset);
        uint8_t* destination = memory.bytes.data() + record.loadAddress.get();
        if (auto fault = unpackSection(image, recordOffset, section, destination)) {
            services.halt(describeFault(*fault, reason, sizeof reason));
            return 1;
        }
        if (uint32_t zeroSize = record.zeroSize.get(); zeroSize != 0)
            std::memset(destination + record.unpackedSize.get(), 0, zeroSize);
        recordOffset += sizeof(PackedSection) + record.streamLength.get();
    }
    services.exec(readRecord<PackedImage>(image.data(), 0).entry.get(), 0, argc, argv);
    return 0;
}

} // namespace loader
