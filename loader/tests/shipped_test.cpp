// The shipped executable against the demo executable it carries, and the host's program hand-over.
#include "platform/console.h"
#include "platform/host/elf/elf_image.h"
#include "tests/support/programs.h"
#include "tools/pack/packer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using quarnel::testing::readBytes;

TEST(ShippedImage, RebuildsTheShippedProgramByteForByte) {
    const Bytes image = readBytes(QUARNEL_PACKED_DEMO);
    const Bytes program = readBytes(QUARNEL_SHIPPED_PROGRAM);
    ASSERT_FALSE(program.empty());
    pack::LoaderRun run = pack::runLoaderInMemory(image);
    EXPECT_EQ(run.entry, 0x100000u);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), run.memory.begin() + 0x100000));
    EXPECT_TRUE(std::all_of(run.memory.begin() + 0x100000 + program.size(), run.memory.end(),
                            [](uint8_t b) { return b == 0; }));
}

// ---- the program without its debug information ----------------------------------------------------

uint64_t le(const Bytes& bytes, uint64_t offset, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return value;
}

struct Section {
    uint64_t flags = 0, address = 0;
    Bytes contents; // empty for a section that occupies no file bytes
};
constexpr uint64_t kAllocated = 2; // SHF_ALLOC: the section is part of the loaded program

// The named sections of a little-endian ELF file, of either class (the build's own word size).
std::map<std::string, Section> sectionsOf(const Bytes& file) {
    std::map<std::string, Section> sections;
    const bool wide = file.at(4) == 2; // ELFCLASS64
    const int word = wide ? 8 : 4;
    const uint64_t table = le(file, wide ? 40 : 32, word);
    const uint64_t entrySize = le(file, wide ? 58 : 46, 2), count = le(file, wide ? 60 : 48, 2);
    const uint64_t namesHeader = table + le(file, wide ? 62 : 50, 2) * entrySize;
    // Section header fields after the 32-bit name and type: flags, address, offset, size.
    const uint64_t flagsAt = 8, addressAt = 8 + word, offsetAt = 8 + 2 * word, sizeAt = 8 + 3 * word;
    const uint64_t names = le(file, namesHeader + offsetAt, word);
    for (uint64_t i = 1; i < count; ++i) {
        const uint64_t header = table + i * entrySize;
        const char* name = reinterpret_cast<const char*>(&file.at(names + le(file, header, 4)));
        Section& section = sections[name];
        section.flags = le(file, header + flagsAt, word);
        section.address = le(file, header + addressAt, word);
        const uint64_t offset = le(file, header + offsetAt, word), size = le(file, header + sizeAt, word);
        if (le(file, header + 4, 4) != 8) // SHT_NOBITS
            section.contents = Bytes(&file.at(offset), &file.at(offset) + size);
    }
    return sections;
}

// The CRC-32 a GNU debug link carries (the reflected 0xEDB88320 polynomial).
uint32_t crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(ShippedImage, CarriesTheDemoWithoutItsDebugInformationAndLinksToIt) {
    const Bytes demo = readBytes(QUARNEL_DEMO_EXE);
    const Bytes program = readBytes(QUARNEL_SHIPPED_PROGRAM);
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(program.empty());
    EXPECT_LT(program.size(), demo.size());

    // The same program: the same entry, segments, and loaded sections at the same addresses.
    std::string error;
    auto demoLayout = host::elf::readLayout(demo, error);
    auto programLayout = host::elf::readLayout(program, error);
    ASSERT_TRUE(demoLayout && programLayout) << error;
    EXPECT_EQ(programLayout->entry, demoLayout->entry);
    ASSERT_EQ(programLayout->loadSegments.size(), demoLayout->loadSegments.size());
    for (size_t i = 0; i < demoLayout->loadSegments.size(); ++i) {
        const host::elf::LoadSegment &a = demoLayout->loadSegments[i], &b = programLayout->loadSegments[i];
        EXPECT_EQ(b.address, a.address) << "segment " << i;
        EXPECT_EQ(b.fileSize, a.fileSize) << "segment " << i;
        EXPECT_EQ(b.memorySize, a.memorySize) << "segment " << i;
    }
    const std::map<std::string, Section> sections = sectionsOf(program), demoSections = sectionsOf(demo);
    for (const auto& [name, section] : demoSections) {
        if (!(section.flags & kAllocated)) continue;
        auto kept = sections.find(name);
        ASSERT_NE(kept, sections.end()) << name;
        EXPECT_EQ(kept->second.address, section.address) << name;
        EXPECT_EQ(kept->second.contents, section.contents) << name;
    }

    for (const auto& [name, section] : sections)
        EXPECT_TRUE(name.rfind(".debug", 0) != 0 && name != ".symtab")
            << name << " left in the shipped program";

    // The link: the debug file's name, zero padding to four bytes, and the file's CRC-32.
    auto found = sections.find(".gnu_debuglink");
    ASSERT_NE(found, sections.end());
    const Bytes& link = found->second.contents;
    const std::string name(reinterpret_cast<const char*>(link.data()),
                           strnlen(reinterpret_cast<const char*>(link.data()), link.size()));
    EXPECT_EQ(name, "quarnel-demo.debug");
    ASSERT_EQ(link.size(), (name.size() + 4) / 4 * 4 + 4);
    const std::filesystem::path debugPath = std::filesystem::path(QUARNEL_SHIPPED_EXE).parent_path() / name;
    const Bytes debug = readBytes(debugPath);
    ASSERT_FALSE(debug.empty()) << debugPath << " is not beside the shipped executable";
    EXPECT_EQ(uint32_t(le(link, link.size() - 4, 4)), crc32(debug));

    const std::map<std::string, Section> debugSections = sectionsOf(debug);
    ASSERT_TRUE(debugSections.count(".debug_info"));
    EXPECT_TRUE(debugSections.count(".symtab"));
    EXPECT_FALSE(demoSections.at(".debug_info").contents.empty());
    EXPECT_EQ(debugSections.at(".debug_info").contents, demoSections.at(".debug_info").contents);
    const Bytes& note = sections.at(".note.gnu.build-id").contents;
    EXPECT_EQ(debugSections.at(".note.gnu.build-id").contents, note);

    // The build-ID tree beside the shipped executable leads to the same file: a debugger looking
    // there finds the running program's debug information by its build ID alone.
    ASSERT_GT(note.size(), 16u);
    std::string id;
    for (size_t i = 16; i < note.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", note[i]);
        id += digits;
    }
    const std::filesystem::path byId =
        debugPath.parent_path() / ".build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
    EXPECT_TRUE(std::filesystem::exists(byId)) << byId;
    EXPECT_EQ(readBytes(byId), debug) << byId;
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
    std::map<std::string, Bytes> dumped;
};

// Runs an executable under the name "quarnel", so the usage texts match.
ProgramRun runAs(const char* executable, const std::string& arguments, const std::filesystem::path& scratch) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch / "dump");
    std::vector<std::string> args = quarnel::testing::words(arguments);
    for (std::string& word : args)
        if (word == "@DUMP@") word = (scratch / "dump").string();
    args.insert(args.begin(), executable);
    quarnel::testing::RunOptions options;
    options.directory = scratch;
    options.name = "quarnel";
    const quarnel::testing::ProgramRun ran = quarnel::testing::runProgram(args, options);
    ProgramRun run;
    run.status = ran.status;
    run.out = ran.out;
    run.err = ran.err;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "dump"))
        run.dumped[entry.path().filename().string()] = readBytes(entry.path());
    return run;
}

TEST(ShippedExecutable, BehavesAsTheDemoWithTheSameOptions) {
    const quarnel::testing::TempDir folder("quarnel-shipped-test");
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path& scratch = folder.path();
    const std::vector<std::string> cases = {
        "--headless --frames 3",
        "--headless --frames 2 --region pal --fail-module rom0:PADMAN",
        "--headless --frames 4 --dump @DUMP@",
        "--headless --frames 60 --dump @DUMP@ --dump-every 30",
        "--help",
        "--frames 0",
        "--no-such-option",
    };
    // Behind a wrapper command (an emulator of another machine) the hand-over starts the unpacked
    // program through the kernel, which needs the host to know how to run it: where it cannot,
    // the comparison cannot be made here.
    const bool wrapped = !quarnel::testing::wrapperCommand().empty();
    if (wrapped) {
        ProgramRun probe = runAs(QUARNEL_SHIPPED_EXE, "--help", scratch / "probe");
        if (probe.err.find("cannot start the program") != std::string::npos)
            GTEST_SKIP() << "the wrapper runs the loader, but this host cannot start the program it hands "
                            "over to (no binfmt_misc handler for it): "
                         << probe.err;
    }
    for (const std::string& arguments : cases) {
        ProgramRun demo = runAs(QUARNEL_DEMO_EXE, arguments, scratch / "demo");
        ProgramRun shipped = runAs(QUARNEL_SHIPPED_EXE, arguments, scratch / "shipped");
        // A program behind a wrapper is named by its file, so the demo calls itself quarnel-demo.
        if (wrapped)
            for (std::string* text : {&demo.out, &demo.err})
                for (size_t at; (at = text->find("quarnel-demo")) != std::string::npos;)
                    text->replace(at, 12, "quarnel");
        EXPECT_EQ(shipped.status, demo.status) << arguments;
        EXPECT_EQ(shipped.out, demo.out) << arguments;
        EXPECT_EQ(shipped.err, demo.err) << arguments;
        EXPECT_EQ(shipped.dumped, demo.dumped) << arguments;
        if (arguments == "--help") {
            EXPECT_NE(shipped.out.find("Usage: quarnel [options]"), std::string::npos);
        }
    }
}

TEST(ShippedExecutable, FailuresEndTheRunWithOneLineAndAStatus) {
    const quarnel::testing::TempDir folder("quarnel-failure-test");
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path scratch = folder.path() / "run";
    struct Case {
        const char* name;
        const char* executable;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"malformed image halts", QUARNEL_OVERSIZED_BLOCK_EXE, 70,
         "quarnel: halted: section 0 block 0 at byte 28: csize 327680 is above the work buffer's 262144 "
         "bytes\n"},
        {"damaged image refused", QUARNEL_DAMAGED_BLOCK_EXE, 72,
         "quarnel: refused: the packed image is damaged: section 0 block 0 at byte 28: block fails the "
         "image's check (CRC-32 0x3d203346, recorded 0xb263c16b)\n"},
        {"no program at the entry", QUARNEL_NOT_EXECUTABLE_EXE, 71,
         "quarnel: ExecPS2(0x100000): no executable image at the entry address: no ELF header (magic bytes "
         "missing at offset 0)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = runAs(c.executable, "--headless", scratch);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// ---- the hand-over -----------------------------------------------------------------------------

constexpr uint32_t kEntry = 0x100000;

void placeAtEntry(const Bytes& bytes, uint32_t entry = kEntry) {
    std::memset(mainMemory(), 0, kMainMemorySize);
    if (!bytes.empty()) std::memcpy(mainMemory() + entry, bytes.data(), bytes.size());
}

TEST(HandOver, StartsTheExecutableInMemoryWithArgcAndArgv) {
    // The shell from the system, as an image in main memory: its exit status proves that it ran
    // and that it got its arguments. At the start of user memory the image is started as the file
    // behind that memory; anywhere else it goes through a copy.
    const Bytes shell = readBytes("/bin/sh");
    ASSERT_FALSE(shell.empty());
    for (uint32_t entry : {kEntry, 0x200000u, 0x100000u + 0x1000u}) {
        auto handOver = [&] {
            placeAtEntry(shell, entry);
            char a0[] = "sh", a1[] = "-c", a2[] = "exit $(( $# + 5 ))", a3[] = "sh", a4[] = "x", a5[] = "y";
            char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
            ExecPS2(entry, 0, 6, argv);
            std::_Exit(99);
        };
        EXPECT_EXIT(handOver(), ::testing::ExitedWithCode(7), "") << "entry 0x" << std::hex << entry;
    }
}

TEST(HandOver, MissingOrMalformedImageFailsTheCall) {
    const Bytes shell = readBytes("/bin/sh");
    Bytes cutTables(shell.begin(), shell.begin() + 64); // the header alone: its tables lie past it
    Bytes notElf(4096, 0x90);
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t entry;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing there", {}, kEntry, "no executable image at the entry address: no ELF header"},
        {"not an executable", notElf, kEntry, "no ELF header"},
        {"tables past the end of memory", cutTables, kMainMemorySize - 64, "runs past the 64 bytes there"},
        {"entry outside memory", {}, kMainMemorySize, "entry address is outside main memory"},
    };
    for (const Case& c : cases) {
        if (c.entry < kMainMemorySize) placeAtEntry(c.bytes, c.entry);
        char a0[] = "quarnel";
        char* argv[] = {a0, nullptr};
        ::testing::internal::CaptureStderr();
        int result = ExecPS2(c.entry, 0, 1, argv);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.rfind("quarnel: ExecPS2(", 0), 0u) << c.name << ": " << err;
    }
}

} // namespace
