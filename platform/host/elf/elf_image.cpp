#include "platform/host/elf/elf_image.h"

#include "platform/host/log/hex.h"

#include <algorithm>
#include <cstring>

namespace host::elf {
namespace {

// Field offsets and sizes of the two classes; only those the layout needs.
struct ClassShape {
    // The two tables below fill these members by position, so reordering them would silently shift
    // every offset.
    size_t headerSize;
    size_t entry, phoff, shoff, phentsize, phnum, shentsize, shnum; // in the file header
    size_t addrSize;                                                // width of entry and offsets
    // phMinSize is the smallest entry size accepted. Larger entries are fine, because the loops
    // step by the size given in the file.
    size_t phType, phOffset, phVaddr, phFilesz, phMemsz, phMinSize; // in a program header
    size_t shType, shOffset, shSize, shMinSize;                     // in a section header
};

constexpr ClassShape kElf32{52, 24, 28, 32, 42, 44, 46, 48, 4, 0, 4, 8, 16, 20, 32, 4, 16, 20, 40};
// The 64-bit layout is not just the 32-bit one with wider fields: a program header's file offset
// is at 8 here and at 4 there.
constexpr ClassShape kElf64{64, 24, 32, 40, 54, 56, 58, 60, 8, 0, 8, 16, 32, 40, 56, 4, 24, 32, 64};

constexpr size_t kMachineOffset = 18; // e_machine, the same in both classes
constexpr uint32_t kLoadSegment = 1;  // PT_LOAD
constexpr uint32_t kNoBits = 8;       // SHT_NOBITS: occupies no file bytes

// Does no bounds check: the caller must have shown that offset + width lies inside `bytes`. The
// bytes 34 12 (hex) read with width 2 give 0x1234.
uint64_t readLe(std::span<const uint8_t> bytes, uint64_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}

// A table of `count` entries of `entrySize` bytes at `offset`, checked to fit in `bytes`.
bool tableFits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t count, uint64_t entrySize) {
    // Comparing the offset first keeps the subtraction from wrapping. Count and entry size both
    // come from 16-bit fields, so their product cannot overflow 64 bits.
    return offset <= bytes.size() && count * entrySize <= bytes.size() - offset;
}

} // namespace

std::optional<Layout> readLayout(std::span<const uint8_t> bytes, std::string& error) {
    static constexpr uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        error = "no ELF header (magic bytes missing at offset 0)";
        return std::nullopt;
    }
    if (bytes[4] != 1 && bytes[4] != 2) {
        error = "ELF class byte at offset 4 is " + std::to_string(bytes[4]) + ", neither 32- nor 64-bit";
        return std::nullopt;
    }
    if (bytes[5] != 1) {
        error = "ELF data byte at offset 5 is " + std::to_string(bytes[5]) + ", not little-endian";
        return std::nullopt;
    }
    Layout layout;
    layout.is64 = bytes[4] == 2;
    const ClassShape& shape = layout.is64 ? kElf64 : kElf32;
    if (bytes.size() < shape.headerSize) {
        error = "ELF header needs " + std::to_string(shape.headerSize) + " bytes, only " +
                std::to_string(bytes.size()) + " there";
        return std::nullopt;
    }
    layout.machine = uint16_t(readLe(bytes, kMachineOffset, 2));
    layout.entry = readLe(bytes, shape.entry, shape.addrSize);
    const uint64_t phoff = readLe(bytes, shape.phoff, shape.addrSize);
    const uint64_t shoff = readLe(bytes, shape.shoff, shape.addrSize);
    const uint64_t phentsize = readLe(bytes, shape.phentsize, 2), phnum = readLe(bytes, shape.phnum, 2);
    const uint64_t shentsize = readLe(bytes, shape.shentsize, 2), shnum = readLe(bytes, shape.shnum, 2);
    if (phnum != 0 && (phentsize < shape.phMinSize || !tableFits(bytes, phoff, phnum, phentsize))) {
        error = "program header table at offset " + log::hex(phoff, 0, log::HexLetters::Lower) + " (" +
                std::to_string(phnum) + " entries of " + std::to_string(phentsize) +
                " bytes) runs past the " + std::to_string(bytes.size()) + " bytes there";
        return std::nullopt;
    }
    if (shnum != 0 && (shentsize < shape.shMinSize || !tableFits(bytes, shoff, shnum, shentsize))) {
        error = "section header table at offset " + log::hex(shoff, 0, log::HexLetters::Lower) + " (" +
                std::to_string(shnum) + " entries of " + std::to_string(shentsize) +
                " bytes) runs past the " + std::to_string(bytes.size()) + " bytes there";
        return std::nullopt;
    }
    uint64_t length = shape.headerSize;
    if (phnum != 0) length = std::max(length, phoff + phnum * phentsize);
    if (shnum != 0) length = std::max(length, shoff + shnum * shentsize);

    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + i * phentsize;
        const uint64_t offset = readLe(bytes, at + shape.phOffset, shape.addrSize);
        const uint64_t filesz = readLe(bytes, at + shape.phFilesz, shape.addrSize);
        if (offset > bytes.size() || filesz > bytes.size() - offset) {
            error = "program header " + std::to_string(i) + " places " + std::to_string(filesz) +
                    " bytes at offset " + log::hex(offset, 0, log::HexLetters::Lower) + ", past the " +
                    std::to_string(bytes.size()) + " bytes there";
            return std::nullopt;
        }
        length = std::max(length, offset + filesz);
        if (readLe(bytes, at + shape.phType, 4) != kLoadSegment) continue;
        LoadSegment segment{offset, filesz, readLe(bytes, at + shape.phVaddr, shape.addrSize),
                            readLe(bytes, at + shape.phMemsz, shape.addrSize)};
        if (segment.memorySize < segment.fileSize) {
            error = "program header " + std::to_string(i) + " has a memory size below its file size";
            return std::nullopt;
        }
        layout.loadSegments.push_back(segment);
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + i * shentsize;
        if (readLe(bytes, at + shape.shType, 4) == kNoBits) continue;
        const uint64_t offset = readLe(bytes, at + shape.shOffset, shape.addrSize);
        const uint64_t size = readLe(bytes, at + shape.shSize, shape.addrSize);
        if (offset > bytes.size() || size > bytes.size() - offset) {
            error = "section header " + std::to_string(i) + " places " + std::to_string(size) +
                    " bytes at offset " + log::hex(offset, 0, log::HexLetters::Lower) + ", past the " +
                    std::to_string(bytes.size()) + " bytes there";
            return std::nullopt;
        }
        length = std::max(length, offset + size);
    }
    layout.fileLength = length;
    return layout;
}

} // namespace host::elf
