#include "tools/pack/packer.h"

#include "platform/console.h"
#include "platform/host/elf/elf_image.h"
#include "platform/host/log/hex.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>

namespace pack {
namespace {

using loader::kMaxBlockSize;
using loader::Le32;
using loader::PackedBlock;
using loader::PackedImage;
using loader::PackedSection;

std::string where(uint32_t section, uint32_t block) {
    return "section " + std::to_string(section) + " block " + std::to_string(block);
}

// The worst case of LZO1X output for incompressible input.
constexpr size_t compressBound(size_t size) {
    return size + size / 16 + 64 + 3;
}

// Buffers reused for all blocks of one image. Both output and check are sized for kMaxBlockSize,
// so a longer input must be cut before it reaches encode.
struct Encoder {
    Compressor compressor;
    std::vector<uint8_t> workMemory;
    std::vector<uint8_t> output = std::vector<uint8_t>(compressBound(kMaxBlockSize));
    std::vector<uint8_t> check = std::vector<uint8_t>(kMaxBlockSize);

    explicit Encoder(Compressor chosen)
        : compressor(chosen),
          workMemory(chosen == Compressor::Best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS) {
        // LZO requires lzo_init to succeed before its other functions are used, so the constructor
        // does it once for every later encode.
        if (lzo_init() != LZO_E_OK) throw PackError("LZO library initialisation failed");
    }

    // The stored bytes of one block: compressed, or the input itself where that is not smaller.
    std::span<const uint8_t> encode(std::span<const uint8_t> input, uint32_t section, uint32_t block) {
        lzo_uint length = output.size();
        int code =
            compressor == Compressor::Best
                ? lzo1x_999_compress(input.data(), input.size(), output.data(), &length, workMemory.data())
                : lzo1x_1_compress(input.data(), input.size(), output.data(), &length, workMemory.data());
        if (code != LZO_E_OK)
            throw PackError(where(section, block) + ": LZO compression failed (code " + std::to_string(code) +
                            ")");
        // Equal length counts as not smaller. A compressed block therefore has csize below usize,
        // and csize equal to usize marks a stored one, which is what BlockView::stored() relies
        // on.
        if (length >= input.size()) return input;
        // Goes in as the room available in check and comes back as the number of bytes produced,
        // so a short result is caught before the contents are compared.
        lzo_uint checked = input.size();
        code = lzo1x_decompress_safe(output.data(), length, check.data(), &checked, nullptr);
        if (code != LZO_E_OK || checked != input.size() ||
            !std::equal(input.begin(), input.end(), check.begin()))
            throw PackError(where(section, block) + ": compressed block does not decompress to its input");
        return {output.data(), length};
    }
};

void appendWord(std::vector<uint8_t>& image, uint32_t value) {
    Le32 word;
    word.set(value);
    image.insert(image.end(), word.bytes, word.bytes + 4);
}

// Copies the record over bytes that already exist: the caller must have grown the image to at
// least offset plus the record's size.
template <typename Record> void writeAt(std::vector<uint8_t>& image, size_t offset, const Record& record) {
    std::memcpy(image.data() + offset, &record, sizeof record);
}

void appendSection(std::vector<uint8_t>& image, Encoder& encoder, const SectionInput& input, uint32_t index) {
    if (input.bytes.size() > UINT32_MAX)
        throw PackError("section " + std::to_string(index) + " is too large");
    // Kept as an offset, not a pointer, because the appends below may reallocate the vector. The
    // record is filled in last, when its totals are known.
    const size_t recordOffset = image.size();
    image.resize(image.size() + sizeof(PackedSection));
    uint64_t storedTotal = 0;
    uint32_t block = 0;
    // An empty section skips this loop, so its stream is just the end mark and padding.
    for (size_t at = 0; at < input.bytes.size(); at += kMaxBlockSize, ++block) {
        std::span<const uint8_t> data(input.bytes.data() + at,
                                      std::min<size_t>(kMaxBlockSize, input.bytes.size() - at));
        std::span<const uint8_t> stored = encoder.encode(data, index, block);
        appendWord(image, uint32_t(data.size()));
        appendWord(image, uint32_t(stored.size()));
        image.insert(image.end(), stored.begin(), stored.end());
        storedTotal += stored.size();
    }
    // A usize of zero ends the stream. No real block can have it, since the loop above runs only
    // while bytes remain.
    appendWord(image, 0);
    // Padding is counted from the end of the record, not from the start of the image. One stored
    // byte gives 8 + 1 + 4 = 13 stream bytes, which an alignment of 4 pads to 16.
    while ((image.size() - recordOffset - sizeof(PackedSection)) % loader::kStreamAlignment != 0)
        image.push_back(0);

    PackedSection record;
    // The cast loses nothing: encode never returns more bytes than it was given, and the input was
    // limited to UINT32_MAX above.
    record.storedTotal.set(uint32_t(storedTotal));
    record.unpackedSize.set(uint32_t(input.bytes.size()));
    record.zeroSize.set(input.zeroSize);
    record.loadAddress.set(input.loadAddress);
    record.streamLength.set(uint32_t(image.size() - recordOffset - sizeof(PackedSection)));
    writeAt(image, recordOffset, record);
}

} // namespace

std::string describe(const loader::ImageFault& fault) {
    char text[200];
    return loader::describeFault(fault, text, sizeof text);
}

std::vector<uint8_t> packImage(uint32_t entry, std::span<const SectionInput> sections,
                               Compressor compressor) {
    if (sections.size() > UINT32_MAX) throw PackError("too many sections");
    Encoder encoder(compressor);
    std::vector<uint8_t> image(sizeof(PackedImage));
    PackedImage header;
    header.entry.set(entry);
    header.sectionCount.set(uint32_t(sections.size()));
    writeAt(image, 0, header);
    for (size_t i = 0; i < sections.size(); ++i)
        appendSection(image, encoder, sections[i], uint32_t(i));
    appendCheck(image);

    ImageView view = readImage(image);
    verifyImage(image);
    for (size_t i = 0; i < sections.size(); ++i)
        if (unpackSectionBytes(image, view.sections[i]) != sections[i].bytes)
            throw PackError("section " + std::to_string(i) + " does not unpack to its input");
    return image;
}

ElfProgram sectionsFromElf(std::span<const uint8_t> file) {
    std::string error;
    auto layout = host::elf::readLayout(file, error);
    if (!layout) throw PackError(error);
    if (layout->entry > UINT32_MAX) throw PackError("entry address is beyond 32 bits");
    ElfProgram program{uint32_t(layout->entry), {}};
    for (size_t i = 0; i < layout->loadSegments.size(); ++i) {
        const host::elf::LoadSegment& segment = layout->loadSegments[i];
        // Segments that occupy no memory yield no section, so section numbers can differ from
        // segment numbers.
        if (segment.memorySize == 0) continue;
        // Testing the address first keeps the subtraction from wrapping. Address 0xFFFFFFC0 leaves
        // 0x3F, so a memory size of 0x80 is refused.
        if (segment.address > UINT32_MAX || segment.memorySize > UINT32_MAX - segment.address)
            throw PackError("loadable segment " + std::to_string(i) + " lies beyond 32-bit addresses");
        SectionInput section;
        section.bytes.assign(file.begin() + segment.fileOffset,
                             file.begin() + segment.fileOffset + segment.fileSize);
        section.loadAddress = uint32_t(segment.address);
        // Cannot wrap, because readLayout refuses a memory size below the file size.
        section.zeroSize = uint32_t(segment.memorySize - segment.fileSize);
        program.sections.push_back(std::move(section));
    }
    return program;
}

// One preprocessor branch a host architecture with its ELF machine number, alike by design.
uint16_t handOverMachine() {
#if defined(__x86_64__)
    return 62;
#elif defined(__i386__)
    return 3;
#elif defined(__mips__)
    return 8;
#elif defined(__aarch64__)
    return 183;
#elif defined(__arm__)
    return 40;
#elif defined(__riscv)
    return 243;
#else
    return 0;
#endif
}

std::string handOverFault(uint32_t entry, std::span<const SectionInput> sections) {
    const std::string at = "the entry address " + host::log::hex(entry, 8, host::log::HexLetters::Lower);
    for (const SectionInput& section : sections) {
        if (entry < section.loadAddress || entry - section.loadAddress >= section.bytes.size()) continue;
        std::span<const uint8_t> image(section.bytes);
        image = image.subspan(entry - section.loadAddress);
        std::string error;
        auto layout = host::elf::readLayout(image, error);
        if (!layout) return "no executable image at " + at + ": " + error;
        if (layout->machine != handOverMachine())
            return "the executable image at " + at + " is for ELF machine " +
                   std::to_string(layout->machine) + ", the loader hands over to machine " +
                   std::to_string(handOverMachine());
        if (layout->fileLength > image.size())
            return "the executable image at " + at + " needs " + std::to_string(layout->fileLength) +
                   " bytes, the section holds " + std::to_string(image.size()) + " from there";
        return {};
    }
    return "no packed bytes at " + at + ", where the loader hands over to an executable image";
}

ImageView readImage(std::span<const uint8_t> image) {
    if (auto fault =
            loader::checkImage(image, kMainMemorySize, loader::kLoaderRegionBegin, loader::kLoaderRegionEnd))
        throw PackError(describe(*fault));
    const auto header = loader::readRecord<PackedImage>(image.data(), 0);
    ImageView view{header.entry.get(), {}};
    size_t offset = sizeof(PackedImage);
    for (uint32_t i = 0; i < header.sectionCount.get(); ++i) {
        SectionView section{i, offset, loader::readRecord<PackedSection>(image.data(), offset), {}};
        size_t at = offset + sizeof(PackedSection);
        for (uint32_t block = 0;; ++block) {
            const uint32_t usize = loader::readRecord<Le32>(image.data(), at).get();
            if (usize == 0) break;
            const uint32_t csize = loader::readRecord<PackedBlock>(image.data(), at).csize.get();
            section.blocks.push_back({block, at, usize, csize});
            at += sizeof(PackedBlock) + csize;
        }
        offset += sizeof(PackedSection) + section.record.streamLength.get();
        view.sections.push_back(std::move(section));
    }
    if (offset < image.size()) {
        view.checkOffset = offset;
        view.checkedBlocks = loader::readRecord<loader::PackedCheck>(image.data(), offset).blockCount.get();
    }
    return view;
}

void appendCheck(std::vector<uint8_t>& image) {
    const ImageView view = readImage(image);
    if (view.checkOffset != 0) throw PackError("the image carries a check already");
    std::vector<uint8_t> sums;
    for (const SectionView& section : view.sections)
        for (const BlockView& block : section.blocks)
            appendWord(sums, loader::blockSum(image, block.offset));
    if (sums.size() / 4 > UINT32_MAX) throw PackError("too many blocks for the image's check");
    loader::PackedCheck check;
    check.tag.set(loader::kCheckTag);
    check.blockCount.set(uint32_t(sums.size() / 4));
    check.layoutSum.set(loader::layoutSum(image));
    check.sumsSum.set(loader::sumsSum(sums));
    const size_t at = image.size();
    image.resize(at + sizeof check);
    writeAt(image, at, check);
    image.insert(image.end(), sums.begin(), sums.end());
}

void verifyImage(std::span<const uint8_t> image) {
    if (auto fault = loader::verifyImage(image)) throw PackError("the image is damaged: " + describe(*fault));
}

std::vector<uint8_t> unpackSectionBytes(std::span<const uint8_t> image, const SectionView& section) {
    std::vector<uint8_t> bytes(section.record.unpackedSize.get());
    if (auto fault = loader::unpackSection(image, section.recordOffset, section.index, bytes.data()))
        throw PackError(describe(*fault));
    return bytes;
}

namespace {
// The loader's services for a run in memory: the hand-over and the halt only record what they saw.
uint32_t handedOverEntry = 0;
std::string haltReason;
int recordHandOver(uint32_t entry, uint32_t, int, char**) {
    handedOverEntry = entry;
    return 0;
}
void recordHalt(const char* reason) {
    haltReason = reason;
}
void recordRefusal(const char* reason) {
    haltReason = std::string("the image is damaged: ") + reason;
}
} // namespace

LoaderRun runLoaderInMemory(std::span<const uint8_t> image) {
    LoaderRun run{0, std::vector<uint8_t>(kMainMemorySize)};
    haltReason.clear();
    handedOverEntry = 0;
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    loader::runLoader(image, loader::MainMemory{run.memory}, {recordHandOver, recordHalt, recordRefusal}, 1,
                      argv);
    if (!haltReason.empty()) throw PackError(haltReason);
    run.entry = handedOverEntry;
    return run;
}

} // namespace pack
