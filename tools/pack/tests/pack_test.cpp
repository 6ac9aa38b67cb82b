// The packer checks itself by unpacking what it packed, through the loader's own reader.
#include "tests/support/image_builder.h"
#include "tests/support/programs.h"
#include "tools/pack/packer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace pack {
namespace {

using loader::kMaxBlockSize;
using loader::testing::Bytes;
using loader::testing::patternBytes;
using loader::testing::randomBytes;

TEST(Pack, UnpacksToWhatWasPacked) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The sizes sit around block boundaries: 0, 1, 262144, 262145, 300000 and 798777 bytes give 0,
    // 1, 1, 2, 2 and 4 blocks.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {42}},
        {"one full block", patternBytes(kMaxBlockSize, 1)},
        {"one byte past a block", patternBytes(kMaxBlockSize + 1, 2)},
        {"incompressible", randomBytes(300000, 3)},
        {"several blocks", patternBytes(3 * kMaxBlockSize + 12345, 4)},
    };
    for (Compressor compressor : {Compressor::Best, Compressor::Fast}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compressor == Compressor::Best ? " lzo1x_999" : " lzo1x_1"));
            SectionInput input{c.bytes, 0x100000, 100};
            Bytes image = packImage(0x1000E0, {&input, 1}, compressor);
            ImageView view = readImage(image);
            ASSERT_EQ(view.sections.size(), 1u);
            const SectionView& section = view.sections[0];
            EXPECT_EQ(section.record.streamLength.get() % 4, 0u);
            uint64_t storedTotal = 0;
            for (const BlockView& block : section.blocks) {
                // The last block may be short, so only those before it must be full.
                if (block.index + 1 < section.blocks.size()) {
                    EXPECT_EQ(block.usize, kMaxBlockSize);
                }
                if (block.stored()) {
                    EXPECT_EQ(block.csize, block.usize); // stored exactly, never longer
                }
                storedTotal += block.csize;
            }
            // The total covers block contents only, without the 8 header bytes of each block, the
            // end mark or the padding.
            EXPECT_EQ(section.record.storedTotal.get(), storedTotal);
            // Division rounded up: 262145 bytes give 524288 / 262144 = 2 blocks, and an empty
            // input gives 262143 / 262144 = 0.
            EXPECT_EQ(section.blocks.size(), (c.bytes.size() + kMaxBlockSize - 1) / kMaxBlockSize);
            // The size singles out the random case, the one whose first block is expected to be
            // stored uncompressed.
            if (c.bytes.size() == 300000) {
                EXPECT_TRUE(section.blocks[0].stored());
            }

            // Two independent ways back to the input: the loader's full run places the bytes at
            // their load address in main memory, while unpackSectionBytes fills a buffer holding
            // just this section.
            LoaderRun run = runLoaderInMemory(image);
            EXPECT_EQ(run.entry, 0x1000E0u);
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), run.memory.begin() + 0x100000));
            EXPECT_EQ(unpackSectionBytes(image, section), c.bytes);
        }
    }
}

// The addresses are not examined while blocks are written; the refusal comes from the loader's
// checks that packImage runs on the finished image.
TEST(Pack, RefusesSectionsTheLoaderWouldReject) {
    // Sixteen bytes starting 8 below the loader's region reach 8 bytes into it.
    SectionInput intoLoader{Bytes(16, 1), loader::kLoaderRegionBegin - 8, 0};
    // Ends at 0x1FFFFF8 + 0x10 = 0x2000008, so the bytes fit only in part below 0x2000000.
    SectionInput pastMemory{Bytes(16, 1), 0x1FFFFF8, 0};
    // The end is 0x10000100F, which would wrap to a harmless-looking 0x100F in 32-bit arithmetic.
    // The case holds only if the sum is made in a wider type or by subtraction.
    SectionInput tailPastMemory{Bytes(16, 1), 0x1000, 0xFFFFFFFF};
    for (const SectionInput* input : {&intoLoader, &pastMemory, &tailPastMemory})
        EXPECT_THROW(packImage(0, {input, 1}, Compressor::Fast), PackError);
}

// A little-endian 32-bit ELF of the console's kind: two loadable segments, the second with a
// zero-initialised tail, and a note segment that is not loaded.
Bytes consoleStyleElf() {
    // The headers take 52 + 3 * 32 = 148 bytes. Segment contents start at 0x100, and the last one
    // ends exactly at the end of the file, 0x1C0.
    Bytes file(0x1C0, 0);
    // Writes the low byte first: 0x100008 with width 4 becomes 08 00 10 00.
    auto put = [&](size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            file[at + i] = uint8_t(value >> (8 * i));
    };
    // After the magic come the 32-bit class, little-endian data and the ELF version.
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F', file[4] = 1, file[5] = 1, file[6] = 1;
    put(16, 2, 2), put(18, 8, 2), put(20, 1, 4);   // executable, MIPS, version
    put(24, 0x100008, 4);                          // entry
    // The table starts at byte 52, right after the ELF header, with three entries of 32 bytes.
    put(28, 52, 4), put(42, 32, 2), put(44, 3, 2); // program headers
    auto segment = [&](int i, uint32_t type, uint32_t offset, uint32_t address, uint32_t filesz,
                       uint32_t memsz) {
        const size_t at = 52 + 32 * i;
        // The address is written twice, as virtual and as physical address. Flags and alignment
        // stay zero.
        put(at, type, 4), put(at + 4, offset, 4), put(at + 8, address, 4), put(at + 12, address, 4);
        put(at + 16, filesz, 4), put(at + 20, memsz, 4);
    };
    // Type 1 is loadable and type 4 is a note. The note sits between the loadable ones so that
    // skipping it must not lose the segment after it, whose tail is 0x100 - 0x40 = 0xC0 bytes.
    segment(0, 1, 0x100, 0x100000, 0x80, 0x80);
    segment(1, 4, 0x180, 0, 0x10, 0x10);
    segment(2, 1, 0x180, 0x200000, 0x40, 0x100);
    // Multiplying by 7 gives a different value for each of the 192 content bytes, so contents
    // copied from the wrong offset do not compare equal.
    for (size_t i = 0x100; i < file.size(); ++i)
        file[i] = uint8_t(i * 7);
    return file;
}

TEST(Pack, ElfSegmentsBecomeSectionsWithZeroTails) {
    const Bytes file = consoleStyleElf();
    ElfProgram program = sectionsFromElf(file);
    EXPECT_EQ(program.entry, 0x100008u);
    ASSERT_EQ(program.sections.size(), 2u);
    Bytes image = packImage(program.entry, program.sections, Compressor::Best);
    LoaderRun run = runLoaderInMemory(image);
    EXPECT_EQ(run.entry, 0x100008u);
    EXPECT_TRUE(std::equal(file.begin() + 0x100, file.begin() + 0x180, run.memory.begin() + 0x100000));
    EXPECT_TRUE(std::equal(file.begin() + 0x180, file.begin() + 0x1C0, run.memory.begin() + 0x200000));
    EXPECT_TRUE(std::all_of(run.memory.begin() + 0x200040, run.memory.begin() + 0x200100,
                            [](uint8_t b) { return b == 0; }));
}

TEST(Pack, MalformedElfIsRefusedWithItsFault) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* message;
    };
    // Each change damages one field of a good file. The table offset becomes 0x1A0, so 96 bytes of
    // headers would end at 512 in a 448-byte file. The file size becomes 0x1080, and the memory
    // size 0x10 against 0x80 file bytes. The last case moves the first segment to 0xFFFFFFC0,
    // where 0x80 bytes cross 4 GiB; sectionsFromElf refuses that one itself, the others fail in
    // readLayout.
    const std::vector<Case> cases = {
        {"not ELF", [](Bytes& f) { f[1] = 'X'; }, "no ELF header"},
        {"big-endian", [](Bytes& f) { f[5] = 2; }, "not little-endian"},
        {"program headers past the end", [](Bytes& f) { f[28] = 0xA0, f[29] = 0x01; },
         "program header table"},
        {"segment past the end", [](Bytes& f) { f[52 + 16 + 1] = 0x10; }, "program header 0 places"},
        {"memory size below file size", [](Bytes& f) { f[52 + 20] = 0x10; },
         "memory size below its file size"},
        {"segment past 4 GiB", [](Bytes& f) { f[60] = 0xC0, f[61] = f[62] = f[63] = 0xFF; },
         "beyond 32-bit addresses"},
    };
    for (const Case& c : cases) {
        Bytes file = consoleStyleElf();
        c.change(file);
        // Caught by hand because the message matters as well as the type: a file refused for
        // another reason must fail the test.
        try {
            sectionsFromElf(file);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PackError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// ---- the command line ------------------------------------------------------------------------

using quarnel::testing::ProgramRun;

// quarnel-pack with `arguments`, its standard error in `out` as well.
ProgramRun tool(const std::string& arguments) {
    return quarnel::testing::runWithOutput(QUARNEL_PACK_EXE, arguments);
}

struct Scratch {
    const quarnel::testing::TempDir folder{"quarnel-pack-test"};
    const std::filesystem::path dir = folder.path();
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const Bytes& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Bytes read(const char* name) const { return quarnel::testing::readBytes(path(name)); }
    size_t entries() const { return size_t(std::distance(std::filesystem::directory_iterator(dir), {})); }
};

TEST(PackTool, PackListTestUnpackRoundTrip) {
    Scratch scratch;
    const Bytes input = patternBytes(kMaxBlockSize + 5000, 7);
    scratch.write("input.bin", input);
    for (const char* mode : {"", "--fast"}) {
        ProgramRun packed = tool("pack " + scratch.path("input.bin") + " -o " + scratch.path("image") +
                                 " --load-address 0x200000 --zero-size 64 --entry 0x200010 " + mode);
        ASSERT_EQ(packed.status, 0) << packed.out;
        ProgramRun listed = tool("list " + scratch.path("image"));
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_NE(listed.out.find("entry 0x00200010, 1 section(s)"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("load 0x00200000, unpacked 267144, zero 64"), std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find("block 0 at byte 28: usize 262144"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("block 1 at byte"), std::string::npos) << listed.out;
        ProgramRun tested = tool("test " + scratch.path("image"));
        EXPECT_EQ(tested.status, 0) << tested.out;
        ProgramRun unpacked = tool("unpack " + scratch.path("image") + " -o " + scratch.path("out"));
        ASSERT_EQ(unpacked.status, 0) << unpacked.out;
        EXPECT_EQ(scratch.read("out/section-0.bin"), input);
    }
}

// Numbers that are taken: decimal with any leading zeros (never octal), 0x hexadecimal in either
// case, up to 32 bits.
TEST(PackTool, NumbersInDecimalOrHexadecimal) {
    Scratch scratch;
    scratch.write("input.bin", {1, 2, 3});
    const std::pair<const char*, const char*> cases[] = {
        {"--entry 010", "entry 0x0000000a"},        {"--entry 0x00100010", "entry 0x00100010"},
        {"--entry 0XaBc", "entry 0x00000abc"},      {"--entry 4294967295", "entry 0xffffffff"},
        {"--entry=0xFFFFFFFF", "entry 0xffffffff"},
    };
    for (const auto& [option, listed] : cases) {
        ProgramRun packed =
            tool("pack " + scratch.path("input.bin") + " -o " + scratch.path("image") + " --quiet " + option);
        ASSERT_EQ(packed.status, 0) << option << "\n" << packed.out;
        ProgramRun list = tool("list " + scratch.path("image"));
        EXPECT_NE(list.out.find(listed), std::string::npos) << option << "\n" << list.out;
    }
}

// An image packed before images carried a check: listed, tested and unpacked as before, and said
// to carry no check; one packed now says where its check is.
TEST(PackTool, ImagesWithAndWithoutTheirCheck) {
    Scratch scratch;
    ProgramRun listed = tool(std::string("list ") + QUARNEL_OLD_FORMAT_IMAGE);
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("block 1 at byte 1474: usize 20, csize 20, stored"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("no integrity check (packed before images carried one)"), std::string::npos)
        << listed.out;
    ProgramRun tested = tool(std::string("test ") + QUARNEL_OLD_FORMAT_IMAGE);
    EXPECT_EQ(tested.status, 0) << tested.out;
    EXPECT_NE(tested.out.find("sound; 1 section(s), 262164 bytes unpacked, entry 0x00100010; no integrity "
                              "check (packed before images carried one)"),
              std::string::npos)
        << tested.out;
    ProgramRun unpacked =
        tool(std::string("unpack ") + QUARNEL_OLD_FORMAT_IMAGE + " -o " + scratch.path("out"));
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    const Bytes bytes = scratch.read("out/section-0.bin");
    ASSERT_EQ(bytes.size(), 262'164u);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], uint8_t('a' + (i * 7 + i / 4096) % 26)) << "byte " << i;

    scratch.write("input.bin", bytes);
    ASSERT_EQ(tool("pack " + scratch.path("input.bin") + " -o " + scratch.path("image") + " --quiet").status,
              0);
    ProgramRun checked = tool("list " + scratch.path("image"));
    EXPECT_NE(checked.out.find("integrity check at byte 1508 for 2 block(s)"), std::string::npos)
        << checked.out;
    tested = tool("test " + scratch.path("image"));
    EXPECT_NE(tested.out.find("; integrity check verified"), std::string::npos) << tested.out;
}

TEST(PackTool, BadArgumentsExitTwoAndWriteNothing) {
    Scratch scratch;
    scratch.write("input.bin", {1, 2, 3});
    const std::string in = scratch.path("input.bin"), out = scratch.path("image");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "no command given"},
        {"squash " + in, "unknown command 'squash'"},
        {"pack " + in, "pack needs -o IMAGE"},
        {"pack -o " + out, "pack needs an INPUT file"},
        {"pack " + in + " " + in + " -o " + out, "more than one input"},
        {"pack " + in + " -o " + out + " --load-address 0x100000000", "--load-address takes a 32-bit number"},
        {"pack " + in + " -o " + out + " --zero-size -1", "--zero-size takes a 32-bit number"},
        {"pack " + in + " -o " + out + " --entry 12ab", "--entry takes a 32-bit number"},
        // Plain decimal digits, or 0x and hexadecimal ones: no sign, space, octal or bare 0x.
        {"pack " + in + " -o " + out + " --entry +5",
         "--entry takes a 32-bit number (decimal or 0x hex), not '+5'"},
        {"pack " + in + " -o " + out + " --entry=\a5", "not '\\x075'"},
        {"pack " + in + " -o " + out + " --zero-size 0x", "not '0x'"},
        {"pack " + in + " -o " + out + " --zero-size 0x-1", "not '0x-1'"},
        {"pack " + in + " -o " + out + " --load-address 0x1g", "not '0x1g'"},
        {"pack " + in + " -o " + out + " --load-address 0xffffffff1", "not '0xffffffff1'"},
        {"pack " + in + " -o " + out + " --entry 4294967296", "not '4294967296'"},
        {"pack " + in + " -o " + out + " --\x1b[2J", "unknown option '--\\x1B[2J'"},
        {"pack " + in + " -o " + out + " --entry", "--entry needs a value"},
        {"pack " + in + " -o " + out + " --elf --zero-size 4", "--elf takes load addresses"},
        {"pack " + in + " -o " + out + " --best", "unknown option '--best'"},
        {"pack " + in + " -o " + out + " --fast=yes", "--fast takes no value"},
        {"list", "list takes exactly one IMAGE"},
        {"test " + out + " " + out, "test takes exactly one IMAGE"},
        {"unpack " + out, "unpack needs IMAGE and -o DIR"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramRun run = tool(arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(message), std::string::npos) << arguments << "\n" << run.out;
        EXPECT_EQ(scratch.entries(), 1u) << arguments;
    }
}

TEST(PackTool, BadImagesAndInputsExitOneNamingTheFault) {
    Scratch scratch;
    scratch.write("input.bin", patternBytes(5000, 8));
    ASSERT_EQ(tool("pack " + scratch.path("input.bin") + " -o " + scratch.path("good") + " --quiet").status,
              0);
    const Bytes checked = scratch.read("good");
    // Faults of the layout on an image without its check, as images were packed before they
    // carried one: the reader's checks and the safe decompressor alone keep them from the loader.
    const Bytes good(checked.begin(), checked.begin() + ptrdiff_t(readImage(checked).checkOffset));
    Bytes cut(good.begin(), good.end() - 9);
    scratch.write("cut", cut);
    Bytes oversized = good;
    oversized[32 + 2] = 0x05; // block 0's csize becomes 0x5xxxx
    scratch.write("oversized", oversized);
    Bytes corrupt = good;
    for (size_t i = 40; i < corrupt.size() - 8; i += 3)
        corrupt[i] ^= 0x33;
    scratch.write("corrupt", corrupt);
    // Damage that the layout does not show, found by the image's check.
    Bytes damagedBlock = checked;
    damagedBlock[40] ^= 0x01; // a byte of block 0's compressed data
    scratch.write("damaged-block", damagedBlock);
    Bytes damagedRecord = checked;
    damagedRecord[8 + 8] ^= 0x01; // section 0's zero_size
    scratch.write("damaged-record", damagedRecord);
    Bytes damagedSums = checked;
    damagedSums.back() ^= 0x01; // the last block's sum
    scratch.write("damaged-sums", damagedSums);
    scratch.write("cut-check", Bytes(checked.begin(), checked.end() - 1));

    const std::string cutMessage = "at byte 24: block stream ends at byte " + std::to_string(good.size()) +
                                   ", past the image's " + std::to_string(cut.size()) + " bytes";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"list " + scratch.path("cut"), cutMessage},
        {"test " + scratch.path("cut"), cutMessage},
        {"unpack " + scratch.path("cut") + " -o " + scratch.path("out"), cutMessage},
        {"test " + scratch.path("oversized"), "section 0 block 0 at byte 28: csize"},
        {"test " + scratch.path("corrupt"),
         "section 0 block 0 at byte 28: compressed data fails to decompress"},
        {"unpack " + scratch.path("corrupt") + " -o " + scratch.path("out"), "section 0 block 0 at byte 28"},
        {"test " + scratch.path("damaged-block"),
         "damaged-block: the image is damaged: section 0 block 0 at byte 28: block fails the image's check"},
        {"unpack " + scratch.path("damaged-block") + " -o " + scratch.path("out"),
         "the image is damaged: section 0 block 0 at byte 28: block fails the image's check"},
        {"test " + scratch.path("damaged-record"),
         "the image is damaged: at byte 0: header and section records fail the image's check"},
        {"test " + scratch.path("damaged-sums"), "the image is damaged: at byte " +
                                                     std::to_string(checked.size() - 4) +
                                                     ": the check's own block sums fail their sum"},
        {"list " + scratch.path("cut-check"), "at byte " + std::to_string(good.size()) +
                                                  ": the image's check takes 19 bytes where its block count "
                                                  "makes 20"},
        {"test " + scratch.path("missing"), "missing: cannot open"},
        {"test " + scratch.path("\x1b]2;x\x07"), "/\\x1B]2;x\\x07: cannot open"},
        {"pack " + scratch.path("missing") + " -o " + scratch.path("image"), "missing: cannot open"},
        {"pack " + scratch.path("input.bin") + " -o " + scratch.path("image") + " --load-address 0x1B00000",
         "into the loader's memory"},
        {"pack " + scratch.path("input.bin") + " -o " + scratch.path("image") + " --elf", "no ELF header"},
        {"pack " + scratch.dir.string() + " -o " + scratch.path("image"), "cannot read: Is a directory"},
        {"pack " + scratch.path("input.bin") + " -o " + scratch.path("no/such/dir/image"), "cannot create"},
    };
    for (const auto& [arguments, message] : cases) {
        ProgramRun run = tool(arguments);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(message), std::string::npos) << arguments << "\n" << run.out;
        EXPECT_EQ(scratch.entries(), 9u) << arguments << ": something was written";
    }
}

// An ELF input is a program the loader must be able to start: the hand-over starts an executable
// image of the loader's own machine whose headers lie at the entry address. One it could not is
// refused with the reason and nothing written, unless --force asks for it anyway.
TEST(PackTool, RefusesAnElfTheLoaderCannotHandOverUnlessForced) {
    Scratch scratch;
    auto withMachine = [](uint16_t machine) {
        Bytes file = consoleStyleElf();
        file[18] = uint8_t(machine), file[19] = uint8_t(machine >> 8);
        return file;
    };
    scratch.write("own.elf", withMachine(handOverMachine()));
    scratch.write("other.elf", withMachine(uint16_t(handOverMachine() + 1)));
    const std::string image = " -o " + scratch.path("image");
    struct Case {
        std::string arguments;
        int status;
        std::string message; // what the refusal says; empty when packed
    };
    const std::vector<Case> cases = {
        {"pack " + scratch.path("own.elf") + image, 0, ""},
        {"pack " + scratch.path("other.elf") + image, 1,
         "is for ELF machine " + std::to_string(handOverMachine() + 1)},
        {"pack " + scratch.path("own.elf") + image + " --entry 0x100010", 1,
         "no executable image at the entry address 0x00100010"},
        {"pack " + scratch.path("own.elf") + image + " --entry 0x80000", 1,
         "no packed bytes at the entry address"},
        // A PC's own executable, segment by segment: its entry is code, not an executable image.
        {std::string("pack ") + QUARNEL_PACK_EXE + image + " --elf", 1,
         "no executable image at the entry address"},
        {"pack " + scratch.path("other.elf") + image + " --force", 0, ""},
        {std::string("pack ") + QUARNEL_PACK_EXE + image + " --elf --force", 0, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(scratch.path("image"));
        ProgramRun run = tool(c.arguments + " --quiet");
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
        EXPECT_EQ(std::filesystem::exists(scratch.path("image")), c.status == 0) << c.arguments;
        if (!c.message.empty()) {
            EXPECT_NE(run.out.find("the loader cannot hand over to this program: "), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
            EXPECT_NE(run.out.find("--force packs it anyway"), std::string::npos) << run.out;
        }
    }
}

} // namespace
} // namespace pack
