// The loader's run against a test double of main memory, the hand-over and the halt.
#include "loader/crc32.h"
#include "loader/image_reader.h"
#include "platform/console.h"
#include "tests/support/image_builder.h"
#include "tests/support/programs.h"
#include "tools/pack/packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace loader {
namespace {

using namespace loader::testing;

Bytes withCheck(Bytes image) {
    pack::appendCheck(image);
    return image;
}

// Sized for the largest test: two full blocks and 1000 bytes from 0x10000, with a 3000-byte tail,
// end at 0x90FA0, below the second section at 0xA0001 and the reserved range.
constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kReservedBegin = 0xE0000;
constexpr uint32_t kReservedEnd = 0xE8000;
// Not 0, so that a byte cleared by mistake shows up as a write.
constexpr uint8_t kUntouched = 0xAA;

struct Calls {
    int handOvers = 0;
    uint32_t entry = 0, globalPointer = 1;
    int argc = 0;
    char** argv = nullptr;
    int halts = 0, refusals = 0;
    std::string reason;
} calls;

int fakeExec(uint32_t entry, uint32_t globalPointer, int argc, char** argv) {
    ++calls.handOvers;
    calls.entry = entry;
    calls.globalPointer = globalPointer;
    calls.argc = argc;
    calls.argv = argv;
    return 0;
}
void fakeHalt(const char* reason) {
    ++calls.halts;
    calls.reason = reason;
}
void fakeRefusal(const char* reason) {
    ++calls.refusals;
    calls.reason = reason;
}

struct Machine {
    Bytes memory = Bytes(kMemorySize, kUntouched);
    char arg0[8] = "quarnel", arg1[16] = "--frames=3";
    char* argv[3] = {arg0, arg1, nullptr};

    int run(const Bytes& image) {
        calls = {};
        const Bytes exact(image); // a copy of exactly the image's size, so a read past it is caught
        return runLoader(exact, MainMemory{memory, kReservedBegin, kReservedEnd},
                         {fakeExec, fakeHalt, fakeRefusal}, 2, argv);
    }
    // Memory in [begin, end) is as the machine started. The library's compare, not a byte loop,
    // which a sanitizer build instruments byte by byte.
    bool untouched(size_t begin, size_t end) const {
        static const Bytes pristine(kMemorySize, kUntouched);
        return std::memcmp(memory.data() + begin, pristine.data() + begin, end - begin) == 0;
    }
    bool holds(size_t at, const Bytes& bytes) const {
        return std::equal(bytes.begin(), bytes.end(), memory.begin() + at);
    }
};

// With a count of 0 the section loops are skipped, and the 8-byte header is the whole image, so
// nothing counts as trailing.
TEST(Loader, NoSectionsHandsOverAtOnce) {
    Machine machine;
    EXPECT_EQ(machine.run(buildImage(0x1000E0, {})), 0);
    EXPECT_EQ(calls.halts, 0) << calls.reason;
    ASSERT_EQ(calls.handOvers, 1);
    EXPECT_EQ(calls.entry, 0x1000E0u);
    EXPECT_EQ(calls.globalPointer, 0u);
    EXPECT_TRUE(machine.untouched(0, kMemorySize));
}

// Takes both kinds of block through one section, with two blocks at exactly kMaxBlockSize, the
// largest usize allowed, and a short last one.
TEST(Loader, MultiBlockSectionsRebuiltByteForByteAndArgumentsPassedOn) {
    const Bytes first = patternBytes(kMaxBlockSize, 1), second = randomBytes(kMaxBlockSize, 2),
                last = patternBytes(1000, 3), other = patternBytes(5000, 4);
    Section big{0x10000, 3000, {compressedBlock(first), storedBlock(second), compressedBlock(last)}};
    Section small{0xA0001, 0, {compressedBlock(other)}}; // an odd address: nothing is aligned
    Machine machine;
    machine.run(buildImage(0x10040, {big, small}));
    ASSERT_EQ(calls.halts, 0) << calls.reason;
    ASSERT_EQ(calls.handOvers, 1);
    EXPECT_EQ(calls.entry, 0x10040u);
    EXPECT_EQ(calls.globalPointer, 0u);
    EXPECT_EQ(calls.argc, 2);
    EXPECT_EQ(calls.argv, machine.argv);
    EXPECT_STREQ(calls.argv[1], "--frames=3");

    // 0x10000 + 0x80000 + 1000 = 0x903E8, where the zero tail starts. It ends at 0x90FA0, and the
    // gap up to the second section must stay untouched.
    const size_t end = 0x10000 + 2 * kMaxBlockSize + 1000;
    EXPECT_TRUE(machine.untouched(0, 0x10000));
    EXPECT_TRUE(machine.holds(0x10000, first));
    EXPECT_TRUE(machine.holds(0x10000 + kMaxBlockSize, second));
    EXPECT_TRUE(machine.holds(0x10000 + 2 * kMaxBlockSize, last));
    EXPECT_TRUE(machine.holds(end, Bytes(3000, 0)));
    EXPECT_TRUE(machine.untouched(end + 3000, 0xA0001));
    EXPECT_TRUE(machine.holds(0xA0001, other));
    EXPECT_TRUE(machine.untouched(0xA0001 + other.size(), kMemorySize));
}

TEST(Loader, StoredBlocksAreCopiedEvenWhenTheyLookCompressed) {
    // Bytes that form a sound LZO1X stream, stored with csize equal to usize: decompressing them
    // would give other bytes or a length fault.
    const Bytes lzoStream = lzoCompress(patternBytes(3000, 5));
    Block stored = storedBlock(lzoStream);
    // csize above usize is stored as well: its first usize bytes are the section.
    Block longer{4, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    Machine machine;
    // All ten stored bytes of longer must be skipped although only 4 are copied: moving on by
    // usize would take 5, 6, 7, 8 for the next block's usize.
    machine.run(buildImage(0, {{0x100, 0, {stored, longer}}}));
    ASSERT_EQ(calls.halts, 0) << calls.reason;
    EXPECT_TRUE(machine.holds(0x100, lzoStream));
    EXPECT_TRUE(machine.holds(0x100 + lzoStream.size(), {1, 2, 3, 4}));
    EXPECT_TRUE(machine.untouched(0x100 + lzoStream.size() + 4, kMemorySize));
}

TEST(Loader, ZeroTailClearsExactlyItsSize) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        uint32_t zeroSize;
    };
    // A section without blocks is just a terminator: it unpacks to 0 bytes, so its tail starts at
    // the load address itself.
    const std::vector<Case> cases = {
        {"no tail", {storedBlock({9, 9, 9})}, 0},
        {"tail", {storedBlock({9, 9, 9})}, 5},
        {"terminator only", {}, 0},
        {"terminator only with tail", {}, 7},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.run(buildImage(0, {{0x2000, c.zeroSize, c.blocks}}));
        ASSERT_EQ(calls.halts, 0) << c.name << ": " << calls.reason;
        EXPECT_EQ(calls.handOvers, 1) << c.name;
        const size_t unpacked = c.blocks.empty() ? 0 : 3;
        EXPECT_TRUE(machine.holds(0x2000 + unpacked, Bytes(c.zeroSize, 0))) << c.name;
        EXPECT_TRUE(machine.untouched(0x2000 + unpacked + c.zeroSize, kMemorySize)) << c.name;
        EXPECT_TRUE(machine.untouched(0, 0x2000)) << c.name;
    }
}

TEST(Loader, BlockOfTheWrongLengthHaltsBeforeAnythingAfterItIsWritten) {
    const Bytes data = patternBytes(4096, 6);
    const Block sound = compressedBlock(data);
    Block corrupt = sound;
    // Flips bits in every fifth byte, leaving csize and the first and last 4 data bytes alone. The
    // block's header stays valid, so checkImage passes and only the decompression can fail.
    for (size_t i = 4; i + 4 < corrupt.data.size(); i += 5)
        corrupt.data[i] ^= 0x5A;
    struct Case {
        const char* name;
        Block block;
        const char* reason;
    };
    // checkImage cannot see any of these, since it never looks inside a block's data. A usize of
    // 4200 leaves the decompressor room to finish at 4096, so it reports success and the length
    // compare must catch it; a usize of 4000 makes it run out of room and return an error.
    const std::vector<Case> cases = {
        {"decompresses to fewer bytes",
         {4200, sound.csize, sound.data},
         "decompresses to 4096 bytes, its usize is 4200"},
        {"decompresses to more bytes", {4000, sound.csize, sound.data}, "fails to decompress into its usize"},
        {"corrupt data", corrupt, "fails to decompress into its usize"},
    };
    for (const Case& c : cases) {
        const Block after = storedBlock({7, 7, 7, 7});
        Machine machine;
        EXPECT_EQ(machine.run(buildImage(0x3000, {{0x3000, 64, {c.block, after}}})), 1) << c.name;
        EXPECT_EQ(calls.halts, 1) << c.name;
        EXPECT_EQ(calls.handOvers, 0) << c.name;
        // The place is the block's header: 8 bytes of image header and a 20-byte record put the
        // first one at 28.
        EXPECT_NE(calls.reason.find("section 0 block 0 at byte 28: "), std::string::npos) << calls.reason;
        EXPECT_NE(calls.reason.find(c.reason), std::string::npos) << c.name << ": " << calls.reason;
        // Nothing past the block's own usize bytes: not the next block, not the zero tail.
        EXPECT_TRUE(machine.untouched(0x3000 + c.block.usize, kMemorySize)) << c.name;
        EXPECT_TRUE(machine.untouched(0, 0x3000)) << c.name;
    }
}

// Each malformed image is rejected before any byte of memory is written.
TEST(Loader, MalformedImagesHaltBeforeWriting) {
    const Section sound{0x1000, 0, {storedBlock({1, 2, 3, 4})}};
    auto with = [&](std::function<void(Section&)> change) {
        Section section = sound;
        change(section);
        return section;
    };
    auto header = [](uint32_t usize, uint32_t csize) {
        Bytes bytes;
        appendWord(bytes, usize);
        appendWord(bytes, csize);
        return bytes;
    };
    Bytes trailing = buildImage(0, {sound});
    trailing.push_back(0);
    const Bytes checked = withCheck(buildImage(0, {sound}));
    const size_t checkAt = checked.size() - sizeof(PackedCheck) - 4;
    Bytes checkCut = checked;
    checkCut.pop_back();
    Bytes checkCountsMore = checked; // a second block sum and a count of two: one block in the image
    checkCountsMore[checkAt + 4] = 2;
    checkCountsMore.insert(checkCountsMore.end(), 4, 0);
    Bytes tagAlone = buildImage(0, {sound}); // the tag of a check and nothing after it
    tagAlone.insert(tagAlone.end(), {'Q', 'C', 'K', '1'});
    Bytes unaligned = buildImage(0, {with([](Section& s) { s.blocks = {storedBlock({5})}; })});
    unaligned.resize(unaligned.size() - 3); // 8 + 1 + 4 bytes with no padding
    unaligned[24] = 13;

    struct Case {
        const char* name;
        Bytes image;
        FaultKind kind;
        uint32_t section, block;
        uint64_t offset;
    };
    const std::vector<Case> cases = {
        {"header cut short", {0, 0, 0, 0}, FaultKind::HeaderOutside, kNoIndex, kNoIndex, 0},
        {"record missing", buildImage(0, {}, 1), FaultKind::RecordOutside, 0, kNoIndex, 8},
        {"count above the records", buildImage(0, {sound}, 0xFFFFFFFF), FaultKind::RecordOutside, 1, kNoIndex,
         44},
        {"stream past the image", buildImage(0, {with([](Section& s) { s.streamLength = 0x1000; })}),
         FaultKind::StreamOutside, 0, kNoIndex, 24},
        {"no terminator",
         buildImage(0, {with([&](Section& s) { s.rawStream = Bytes{4, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}; })}),
         FaultKind::NoTerminator, 0, 1, 40},
        {"block header cut", buildImage(0, {with([](Section& s) {
                                            s.rawStream = Bytes{4, 0, 0, 0};
                                        })}),
         FaultKind::BlockHeaderOutside, 0, 0, 28},
        {"usize above the block limit",
         buildImage(0, {with([&](Section& s) { s.rawStream = header(kMaxBlockSize + 1, 4); })}),
         FaultKind::UnpackedTooLarge, 0, 0, 28},
        {"csize above the work buffer",
         buildImage(0, {with([&](Section& s) { s.rawStream = header(4, kMaxBlockSize + 1); })}),
         FaultKind::StoredTooLarge, 0, 0, 28},
        {"csize past the stream", buildImage(0, {with([&](Section& s) { s.rawStream = header(4, 4); })}),
         FaultKind::BlockDataOutside, 0, 0, 28},
        {"stream_length longer than its padding",
         buildImage(0, {with([](Section& s) { s.extra = Bytes(4, 0); })}), FaultKind::StreamLength, 0,
         kNoIndex, 24},
        {"stream_length not a multiple of 4", unaligned, FaultKind::StreamLength, 0, kNoIndex, 24},
        {"padding not zero", buildImage(0, {with([](Section& s) {
                                            s.rawStream =
                                                Bytes{1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 7, 0};
                                        })}),
         FaultKind::PaddingNotZero, 0, 1, 42},
        {"usize sum below unpacked_size", buildImage(0, {with([](Section& s) { s.unpackedSize = 5; })}),
         FaultKind::SizeMismatch, 0, kNoIndex, 12},
        {"past the end of memory",
         buildImage(0, {with([](Section& s) { s.loadAddress = kMemorySize - 4, s.zeroSize = 1; })}),
         FaultKind::OutsideMemory, 0, kNoIndex, 20},
        {"address wrapping past 4 GiB", buildImage(0, {with([](Section& s) { s.loadAddress = 0xFFFFFFFE; })}),
         FaultKind::OutsideMemory, 0, kNoIndex, 20},
        {"zero tail into the loader",
         buildImage(0, {with([](Section& s) { s.loadAddress = kReservedBegin - 4, s.zeroSize = 1; })}),
         FaultKind::OverlapsLoader, 0, kNoIndex, 20},
        {"inside the loader", buildImage(0, {with([](Section& s) { s.loadAddress = kReservedEnd - 1; })}),
         FaultKind::OverlapsLoader, 0, kNoIndex, 20},
        {"bytes after the last section", trailing, FaultKind::TrailingBytes, kNoIndex, kNoIndex, 44},
        {"a check cut short", checkCut, FaultKind::CheckLength, kNoIndex, kNoIndex, checkAt},
        {"a check counting more blocks than the image has", checkCountsMore, FaultKind::CheckBlockCount,
         kNoIndex, kNoIndex, checkAt + 4},
        {"a check's tag alone", tagAlone, FaultKind::TrailingBytes, kNoIndex, kNoIndex, 44},
    };
    for (const Case& c : cases) {
        auto fault = checkImage(c.image, kMemorySize, kReservedBegin, kReservedEnd);
        ASSERT_TRUE(fault) << c.name;
        EXPECT_STREQ(faultName(fault->kind), faultName(c.kind)) << c.name;
        EXPECT_EQ(fault->section, c.section) << c.name;
        EXPECT_EQ(fault->block, c.block) << c.name;
        EXPECT_EQ(fault->offset, c.offset) << c.name;

        Machine machine;
        EXPECT_EQ(machine.run(c.image), 1) << c.name;
        EXPECT_EQ(calls.halts, 1) << c.name;
        EXPECT_EQ(calls.handOvers, 0) << c.name;
        EXPECT_TRUE(machine.untouched(0, kMemorySize)) << c.name;
    }
}

// An image with its check rebuilds the same bytes as without it; a change of any one byte of it,
// wherever it falls, is refused before anything is written, and a changed block is named.
TEST(Loader, CheckedImageLoadsAndAnyDamagedByteIsRefusedBeforeWriting) {
    Bytes repeating(400);
    for (size_t i = 0; i < repeating.size(); ++i)
        repeating[i] = uint8_t("quarnel "[i % 8] + i / 64);
    const Section first{0x1000, 16, {compressedBlock(repeating), storedBlock({1, 2, 3, 4, 5})}};
    const Section empty{0x3000, 8, {}};
    const Section last{0x4001, 0, {storedBlock({6, 7})}};
    const Bytes plain = buildImage(0x1010, {first, empty, last});
    const Bytes checked = withCheck(plain);
    ASSERT_EQ(checked.size(), plain.size() + sizeof(PackedCheck) + 3 * 4);

    Machine unchecked, machine;
    unchecked.run(plain);
    machine.run(checked);
    EXPECT_EQ(calls.halts + calls.refusals, 0) << calls.reason;
    EXPECT_EQ(calls.handOvers, 1);
    EXPECT_EQ(calls.entry, 0x1010u);
    EXPECT_EQ(machine.memory, unchecked.memory);

    // Where each block's bytes lie, header and stored data, to name the block a change falls in.
    struct Place {
        size_t begin, end;
        const char* name;
    };
    const pack::ImageView view = pack::readImage(checked);
    std::vector<Place> blocks;
    const char* names[] = {"section 0 block 0 ", "section 0 block 1 ", "section 2 block 0 "};
    for (const pack::SectionView& section : view.sections)
        for (const pack::BlockView& block : section.blocks)
            blocks.push_back({block.offset, block.offset + 8 + block.csize, names[blocks.size()]});
    ASSERT_EQ(blocks.size(), 3u);

    for (size_t at = 0; at < checked.size(); ++at) {
        Bytes damaged = checked;
        damaged[at] ^= 0x01;
        Machine target;
        EXPECT_EQ(target.run(damaged), 1) << "byte " << at;
        EXPECT_EQ(calls.handOvers, 0) << "byte " << at;
        EXPECT_EQ(calls.halts + calls.refusals, 1) << "byte " << at;
        EXPECT_TRUE(target.untouched(0, kMemorySize)) << "byte " << at;
        for (const Place& block : blocks)
            if (at >= block.begin + 8 && at < block.end) {
                EXPECT_EQ(calls.refusals, 1) << "byte " << at << ": " << calls.reason;
                EXPECT_EQ(calls.reason.rfind(block.name, 0), 0u) << "byte " << at << ": " << calls.reason;
                EXPECT_NE(calls.reason.find("block fails the image's check"), std::string::npos)
                    << calls.reason;
            }
    }
}

TEST(Loader, VerificationTellsTheDamagedRecordsFromTheDamagedSums) {
    const Bytes checked = withCheck(buildImage(0, {{0x1000, 0, {storedBlock({1, 2, 3, 4})}}}));
    struct Case {
        const char* name;
        size_t at;
        FaultKind kind;
        uint64_t offset;
    };
    const size_t sums = checked.size() - 4;
    const Case cases[] = {
        {"entry", 0, FaultKind::LayoutMismatch, 0},
        {"load address", 8 + 12, FaultKind::LayoutMismatch, 0},
        {"stored_total, which unpacking never reads", 8, FaultKind::LayoutMismatch, 0},
        {"the record's layout sum", sums - 8, FaultKind::LayoutMismatch, 0},
        {"a block sum", sums, FaultKind::CheckSumsDamaged, sums},
        {"the sum of the sums", sums - 4, FaultKind::CheckSumsDamaged, sums},
        {"stored data", 36, FaultKind::BlockMismatch, 28},
    };
    for (const Case& c : cases) {
        Bytes damaged = checked;
        damaged[c.at] ^= 0x10;
        ASSERT_FALSE(checkImage(damaged, kMemorySize, kReservedBegin, kReservedEnd)) << c.name;
        auto fault = verifyImage(damaged);
        ASSERT_TRUE(fault) << c.name;
        EXPECT_STREQ(faultName(fault->kind), faultName(c.kind)) << c.name;
        EXPECT_EQ(fault->offset, c.offset) << c.name;
    }
    EXPECT_FALSE(verifyImage(checked));
}

// The check's CRC-32 is the common one (zlib's, LZO's) on every length, alignment and split of the
// bytes, whatever they are.
TEST(Crc32, IsTheCommonSumOnAnyBytes) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32(0, digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(crc32(0, digits, 0), 0u);
    EXPECT_EQ(crc32(0x12345678, digits, 0), 0x12345678u);

    const Bytes bytes = randomBytes(70000, 9);
    std::mt19937 generator(10);
    for (int trial = 0; trial < 2000; ++trial) {
        const size_t length = trial < 64 ? size_t(trial) : generator() % (trial < 1900 ? 200 : bytes.size());
        const size_t start = generator() % (bytes.size() - length + 1);
        const size_t split = generator() % (length + 1);
        const uint8_t* data = bytes.data() + start;
        const uint32_t expected = uint32_t(lzo_crc32(0, data, lzo_uint(length)));
        ASSERT_EQ(crc32(0, data, length), expected) << "length " << length << " at " << start;
        ASSERT_EQ(crc32(crc32(0, data, split), data + split, length - split), expected)
            << "length " << length << " at " << start << " split at " << split;
    }
}

// An image packed before images carried a check loads unchecked, to the bytes it was packed from.
TEST(Loader, ImagePackedWithoutACheckStillLoads) {
    const Bytes image = quarnel::testing::readBytes(QUARNEL_OLD_FORMAT_IMAGE);
    ASSERT_EQ(image.size(), 1508u);
    Bytes packed(262'144 + 20); // the bytes it was packed from
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = uint8_t('a' + (i * 7 + i / 4096) % 26);

    ASSERT_FALSE(checkImage(image, kMainMemorySize, kLoaderRegionBegin, kLoaderRegionEnd));
    EXPECT_EQ(checkOffset(image), 0u);
    EXPECT_FALSE(verifyImage(image));
    const pack::LoaderRun run = pack::runLoaderInMemory(image);
    EXPECT_EQ(run.entry, 0x100010u);
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), run.memory.begin() + 0x100000));
    EXPECT_TRUE(std::all_of(run.memory.begin() + 0x100000 + packed.size(),
                            run.memory.begin() + 0x100000 + packed.size() + 100,
                            [](uint8_t b) { return b == 0; }));

    // Packed again today, the same program carries a check and rebuilds the same memory.
    pack::SectionInput input{packed, 0x100000, 100};
    const Bytes repacked = pack::packImage(0x100010, {&input, 1}, pack::Compressor::Best);
    EXPECT_NE(checkOffset(repacked), 0u);
    EXPECT_EQ(pack::runLoaderInMemory(repacked).memory, run.memory);
}

TEST(Loader, FaultDescriptionNamesThePlace) {
    Bytes image = buildImage(0, {{0x1000, 0, {storedBlock({1, 2, 3, 4})}}});
    // The terminator stands at 28 + 12 = 40. Bytes 01 00 08 00 read little-endian as 0x80001,
    // which is 524289.
    image[40] = 0x01, image[42] = 0x08; // block 1 replaces the terminator: usize 0x80001
    // Gives the new block a csize, and streamLength grows from 16 to 20 to take it in; with only
    // the usize left the fault would be BlockHeaderOutside.
    image.insert(image.end(), {0, 0, 0, 0});
    image[24] = 20;
    auto fault = checkImage(image, kMemorySize, kReservedBegin, kReservedEnd);
    ASSERT_TRUE(fault);
    char text[160];
    EXPECT_STREQ(describeFault(*fault, text, sizeof text),
                 "section 0 block 1 at byte 40: usize 524289 is above the block limit of 262144");
    // Room for 11 characters and the NUL, so the text is cut inside "block".
    char tiny[12];
    EXPECT_STREQ(describeFault(*fault, tiny, sizeof tiny), "section 0 b");
}

} // namespace
} // namespace loader
