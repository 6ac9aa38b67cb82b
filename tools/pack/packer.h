// Writing and reading packed program images on the host: the packer behind quarnel-pack.
#pragma once

#include "loader/image_reader.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack {

// A failure that names what is at fault: the input, the image (section, block, byte offset), or a
// block that did not survive its own round trip.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Compressor {
    Best, // lzo1x_999: smallest output, slow
    Fast, // lzo1x_1
};

struct SectionInput {
    std::vector<uint8_t> bytes;
    uint32_t loadAddress = loader::kProgramLoadAddress;
    uint32_t zeroSize = 0;
};

// Cuts each section into blocks of kMaxBlockSize bytes, compresses each, stores it as is where
// compression would not make it smaller, lays out the image and ends it with its check. Every
// block is decompressed again and compared with its input, and the whole image is put through the
// loader's checks and verified against its check, before it is returned; throws PackError
// otherwise.
std::vector<uint8_t> packImage(uint32_t entry, std::span<const SectionInput> sections, Compressor compressor);

// The loadable segments of an ELF executable, each a section with its zero tail, and its entry.
struct ElfProgram {
    uint32_t entry;
    std::vector<SectionInput> sections;
};
ElfProgram sectionsFromElf(std::span<const uint8_t> file);

// The machine (ELF e_machine) whose programs this build's loader hands over to: its own.
uint16_t handOverMachine();
// Why the loader could not hand over to the program that `sections` rebuild, empty when it can: the
// hand-over starts an executable image of handOverMachine() whose headers lie at `entry`.
std::string handOverFault(uint32_t entry, std::span<const SectionInput> sections);

// The place of each part of a checked image.
struct BlockView {
    uint32_t index;
    size_t offset; // of the block header in the image
    uint32_t usize;
    uint32_t csize;
    bool stored() const { return csize >= usize; }
};
struct SectionView {
    uint32_t index;
    size_t recordOffset;
    loader::PackedSection record;
    std::vector<BlockView> blocks;
};
struct ImageView {
    uint32_t entry;
    std::vector<SectionView> sections;
    size_t checkOffset = 0; // of the check record; 0: the image carries no check
    uint32_t checkedBlocks = 0;
};

// Ends an image that carries no check with its check: the sums of its header and section records
// and of each block. Precondition: readImage passes.
void appendCheck(std::vector<uint8_t>& image);

// Verifies a checked image against its check; throws PackError naming the damaged block, or the
// records or sums that fail. An image without a check passes.
void verifyImage(std::span<const uint8_t> image);

// Puts the image through the loader's checks against the console's memory and walks it; throws
// PackError naming the section, block and byte offset at fault.
ImageView readImage(std::span<const uint8_t> image);

// The unpacked bytes of one section of a checked image; throws PackError if a block does not
// decompress to its usize.
std::vector<uint8_t> unpackSectionBytes(std::span<const uint8_t> image, const SectionView& section);

// The loader's whole run in memory: checks, verifies, unpacks every section into a main memory of
// the console's size, clears the zero tails and returns the entry it would hand over to.
struct LoaderRun {
    uint32_t entry;
    std::vector<uint8_t> memory;
};
LoaderRun runLoaderInMemory(std::span<const uint8_t> image);

std::string describe(const loader::ImageFault& fault);

} // namespace pack
