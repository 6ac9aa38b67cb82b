// The shipped executable against the demo executable it carries, and the host's program hand-over.
#include "platform/console.h"
#include "tests/support/programs.h"
#include "tools/pack/packer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShippedImage, RebuildsTheDemoExecutableByteForByte) {
    const Bytes image = readFile(QUARNEL_PACKED_DEMO);
    const Bytes demo = readFile(QUARNEL_DEMO_EXE);
    ASSERT_FALSE(demo.empty());
    pack::LoaderRun run = pack::runLoaderInMemory(image);
    EXPECT_EQ(run.entry, 0x100000u);
    EXPECT_TRUE(std::equal(demo.begin(), demo.end(), run.memory.begin() + 0x100000));
    EXPECT_TRUE(std::all_of(run.memory.begin() + 0x100000 + demo.size(), run.memory.end(),
                            [](uint8_t b) { return b == 0; }));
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
        run.dumped[entry.path().filename().string()] = readFile(entry.path());
    return run;
}

TEST(ShippedExecutable, BehavesAsTheDemoWithTheSameOptions) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("quarnel-shipped-test-" + std::to_string(getpid()));
    const std::vector<std::string> cases = {
        "--headless --frames 3",
        "--headless --frames 2 --region pal --fail-module rom0:PADMAN",
        "--headless --frames 4 --dump @DUMP@",
        "--headless --frames 60 --dump @DUMP@ --dump-every 30",
        "--help",
        "--frames 0",
        "--no-such-option",
    };
    for (const std::string& arguments : cases) {
        ProgramRun demo = runAs(QUARNEL_DEMO_EXE, arguments, scratch / "demo");
        ProgramRun shipped = runAs(QUARNEL_SHIPPED_EXE, arguments, scratch / "shipped");
        EXPECT_EQ(shipped.status, demo.status) << arguments;
        EXPECT_EQ(shipped.out, demo.out) << arguments;
        EXPECT_EQ(shipped.err, demo.err) << arguments;
        EXPECT_EQ(shipped.dumped, demo.dumped) << arguments;
        if (arguments == "--help") {
            EXPECT_NE(shipped.out.find("Usage: quarnel [options]"), std::string::npos);
        }
    }
    std::filesystem::remove_all(scratch);
}

TEST(ShippedExecutable, FailuresEndTheRunWithOneLineAndAStatus) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("quarnel-failure-test-" + std::to_string(getpid()));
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
    std::filesystem::remove_all(scratch);
}

// ---- the hand-over -----------------------------------------------------------------------------

constexpr uint32_t kEntry = 0x100000;

void placeAtEntry(const Bytes& bytes, uint32_t entry = kEntry) {
    std::memset(mainMemory(), 0, kMainMemorySize);
    if (!bytes.empty()) std::memcpy(mainMemory() + entry, bytes.data(), bytes.size());
}

TEST(HandOver, StartsTheExecutableInMemoryWithArgcAndArgv) {
    // The shell from the system, as an image in main memory: its exit status proves that it ran
    // and that it got its arguments.
    const Bytes shell = readFile("/bin/sh");
    ASSERT_FALSE(shell.empty());
    auto handOver = [&] {
        placeAtEntry(shell);
        char a0[] = "sh", a1[] = "-c", a2[] = "exit $(( $# + 5 ))", a3[] = "sh", a4[] = "x", a5[] = "y";
        char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
        ExecPS2(kEntry, 0, 6, argv);
        std::_Exit(99);
    };
    EXPECT_EXIT(handOver(), ::testing::ExitedWithCode(7), "");
}

TEST(HandOver, MissingOrMalformedImageFailsTheCall) {
    const Bytes shell = readFile("/bin/sh");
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
