// Builds packed images block by block for tests, sound or deliberately broken.
#pragma once

#include "loader/packed_image.h"

#include <lzo/lzo1x.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace loader::testing {

using Bytes = std::vector<uint8_t>;

// streamOf writes both sizes as given and never checks them against data, so a test can make a
// block lie about its length.
struct Block {
    uint32_t usize;
    uint32_t csize;
    Bytes data;
};

inline Block storedBlock(const Bytes& bytes) {
    return {uint32_t(bytes.size()), uint32_t(bytes.size()), bytes};
}

inline Bytes lzoCompress(const Bytes& bytes) {
    if (lzo_init() != LZO_E_OK) throw std::runtime_error("lzo_init");
    // Room for LZO's worst case, since input that does not compress grows: 1600 bytes need 1600 +
    // 100 + 67 = 1767. The resize below trims the buffer to the length the compressor reports.
    Bytes out(bytes.size() + bytes.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint length = out.size();
    if (lzo1x_1_compress(bytes.data(), bytes.size(), out.data(), &length, work.data()) != LZO_E_OK)
        throw std::runtime_error("lzo1x_1_compress");
    out.resize(length);
    return out;
}

// A compressed block of `bytes`, which must compress.
inline Block compressedBlock(const Bytes& bytes) {
    Bytes data = lzoCompress(bytes);
    // Equal sizes are how storedBlock describes raw bytes, so a compressed block has to come out
    // strictly smaller to be told apart from one.
    if (data.size() >= bytes.size()) throw std::runtime_error("test data does not compress");
    return {uint32_t(bytes.size()), uint32_t(data.size()), data};
}

inline Bytes randomBytes(size_t count, uint32_t seed) {
    // The standard fixes this generator's sequence, so one seed gives the same bytes with every
    // library.
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = uint8_t(generator());
    return bytes;
}

// Compressible but not trivial: runs of text-like bytes.
inline Bytes patternBytes(size_t count, uint32_t seed) {
    // The letter advances every seven bytes, with a jitter of 0 to 2 from the generator: at i = 14
    // with a draw of 2 it is 'a' + (2 + 2) % 26, an 'e'.
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t('a' + (i / 7 + generator() % 3) % 26);
    return bytes;
}

struct Section {
    Section() = default;
    Section(uint32_t load, uint32_t zero, std::vector<Block> blockList)
        : loadAddress(load), zeroSize(zero), blocks(std::move(blockList)) {}

    uint32_t loadAddress = 0;
    uint32_t zeroSize = 0;
    std::vector<Block> blocks;
    // The optional fields replace only what is written to the image; the blocks and the real
    // stream keep their sizes, which is how a header is made to disagree with its content.
    std::optional<uint32_t> unpackedSize; // default: the blocks' usize sum
    std::optional<uint32_t> streamLength; // default: the stream's real length
    std::optional<Bytes> rawStream;       // replaces blocks, terminator and padding
    Bytes extra;                          // appended to the stream after its padding
};

inline void appendWord(Bytes& out, uint32_t value) {
    Le32 word;
    word.set(value);
    out.insert(out.end(), word.bytes, word.bytes + 4);
}

inline Bytes streamOf(const Section& section) {
    // A raw stream is returned as it is, unpadded; buildImage still appends extra to it.
    if (section.rawStream) return *section.rawStream;
    Bytes stream;
    for (const Block& block : section.blocks) {
        appendWord(stream, block.usize);
        appendWord(stream, block.csize);
        stream.insert(stream.end(), block.data.begin(), block.data.end());
    }
    // The zero word stands where the next block's usize would be and ends the list. Padding comes
    // after it, so the word itself may be unaligned: a 5-byte block gives 8 + 5 + 4 = 17 bytes,
    // padded to 20.
    appendWord(stream, 0);
    while (stream.size() % 4 != 0)
        stream.push_back(0);
    return stream;
}

inline Bytes buildImage(uint32_t entry, const std::vector<Section>& sections,
                        std::optional<uint32_t> sectionCount = std::nullopt) {
    Bytes image;
    appendWord(image, entry);
    appendWord(image, sectionCount.value_or(uint32_t(sections.size())));
    for (const Section& section : sections) {
        Bytes stream = streamOf(section);
        stream.insert(stream.end(), section.extra.begin(), section.extra.end());
        // Both sums come from blocks even when rawStream replaces them, so a raw section without
        // blocks declares 0 unless unpackedSize is set.
        uint32_t unpacked = 0, stored = 0;
        for (const Block& block : section.blocks) {
            unpacked += block.usize;
            stored += block.csize;
        }
        appendWord(image, stored);
        appendWord(image, section.unpackedSize.value_or(unpacked));
        appendWord(image, section.zeroSize);
        appendWord(image, section.loadAddress);
        // Last of the section's five header words. The default counts extra too, so appended bytes
        // lie within the declared stream.
        appendWord(image, section.streamLength.value_or(uint32_t(stream.size())));
        image.insert(image.end(), stream.begin(), stream.end());
    }
    return image;
}

} // namespace loader::testing
