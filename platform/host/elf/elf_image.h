// Reading the layout of an executable image held in memory: how long the file is, where it starts
// executing and which segments it loads. The host's program hand-over needs the length to turn an
// image in main memory back into an executable file; the packer needs the loadable segments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::elf {

struct LoadSegment {
    uint64_t fileOffset;
    uint64_t fileSize;
    uint64_t address;
    uint64_t memorySize;
};

struct Layout {
    bool is64 = false;
    uint16_t machine = 0; // e_machine: 8 MIPS, 62 x86-64, ...
    uint64_t entry = 0;
    // The bytes the file occupies: up to the furthest of its headers, segments and sections.
    uint64_t fileLength = 0;
    std::vector<LoadSegment> loadSegments;
};

// Reads a little-endian ELF image of 32 or 64 bits from `bytes`, which may run on past its end.
// A header or table that does not fit in `bytes` makes it malformed: `error` then says what and
// where, and nothing is returned.
std::optional<Layout> readLayout(std::span<const uint8_t> bytes, std::string& error);

} // namespace host::elf
