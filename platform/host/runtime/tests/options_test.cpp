#include "platform/console.h"
#include "platform/host/runtime/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

host::runtime::ParseResult parse(std::vector<std::string> words) {
    std::vector<char*> argv;
    static std::string program = "quarnel";
    argv.push_back(program.data());
    for (auto& w : words)
        argv.push_back(w.data());
    return host::runtime::parseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, Defaults) {
    host::runtime::ParseResult r = parse({});
    ASSERT_EQ(r.action, host::runtime::ParseResult::Action::Run);
    EXPECT_EQ(r.options.region, host::runtime::Region::Ntsc);
    EXPECT_EQ(r.options.hostDir, ".");
    EXPECT_EQ(r.options.frames, 0);
    EXPECT_EQ(r.options.dumpEvery, 1);
}

TEST(Options, ValuesInBothForms) {
    host::runtime::ParseResult r = parse({"--region", "pal", "--host-dir=out", "--frames", "12",
                                          "--dump-every=3", "--fail-module", "rom0:PADMAN", "--headless"});
    ASSERT_EQ(r.action, host::runtime::ParseResult::Action::Run) << r.error;
    EXPECT_EQ(r.options.region, host::runtime::Region::Pal);
    EXPECT_EQ(r.options.hostDir, "out");
    EXPECT_EQ(r.options.frames, 12);
    EXPECT_EQ(r.options.dumpEvery, 3);
    EXPECT_TRUE(r.options.headless);
    ASSERT_EQ(r.options.failModules.size(), 1u);
}

TEST(Options, ErrorsNameTheFault) {
    struct Case {
        std::vector<std::string> words;
        const char* mentions;
    };
    for (const Case& c : {Case{{"--nope"}, "--nope"}, Case{{"--region", "secam"}, "secam"},
                          Case{{"--frames", "0"}, "--frames"}, Case{{"--frames", "12x"}, "12x"},
                          Case{{"--dump-every"}, "needs a value"}, Case{{"--headless=1"}, "takes no value"},
                          Case{{"stray"}, "stray"}}) {
        host::runtime::ParseResult r = parse(c.words);
        EXPECT_EQ(r.action, host::runtime::ParseResult::Action::Error) << c.mentions;
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
    }
}

// Everything after "--" is the program's, options of the host's own names included; before it an
// unknown option is still refused.
TEST(Options, ArgumentsAfterTheSeparatorAreTheProgramsOwn) {
    struct Case {
        std::vector<std::string> words;
        int programArguments; // argv index of the program's first argument
    };
    for (const Case& c : {Case{{}, 1}, Case{{"--headless"}, 2}, Case{{"--"}, 2},
                          Case{{"--frames", "3", "--", "--speed", "2"}, 4},
                          Case{{"--", "--frames", "x", "--", "--help"}, 2}}) {
        host::runtime::ParseResult r = parse(c.words);
        ASSERT_EQ(r.action, host::runtime::ParseResult::Action::Run) << r.error;
        EXPECT_EQ(r.programArguments, c.programArguments);
    }
    EXPECT_EQ(parse({"--frames", "3", "--", "x"}).options.frames, 3);
    EXPECT_EQ(parse({"--speed", "--", "x"}).action, host::runtime::ParseResult::Action::Error);
}

// Counts are 64-bit on every machine, whatever the width of its `long`.
TEST(Options, CountsAtTheLimits) {
    struct Case {
        const char* option;
        const char* value;
        int64_t expected; // 0: refused
    };
    // One row a count, alike by design: a table of cases in place of a test each.
    const Case cases[] = {
        {"--frames", "2147483647", 2'147'483'647},
        {"--frames", "2147483648", 2'147'483'648},
        {"--frames", "4294967297", 4'294'967'297},
        {"--frames", "9223372036854775807", INT64_MAX},
        {"--frames", "9223372036854775808", 0},
        {"--frames", "18446744073709551617", 0},
        {"--frames", "-1", 0},
        {"--frames", "-9223372036854775809", 0},
        {"--dump-every", "1", 1},
        {"--dump-every", "4294967296", 4'294'967'296},
        {"--dump-every", "9223372036854775807", INT64_MAX},
        {"--dump-every", "0", 0},
        {"--dump-every", "9223372036854775808", 0},
        // Plain decimal digits only: no space, sign or other base, as "1x" is refused.
        {"--frames", " 1", 0},
        {"--frames", "1 ", 0},
        {"--frames", "+5", 0},
        {"--frames", "1e3", 0},
        {"--frames", "0x10", 0},
        {"--frames", "", 0},
        {"--dump-every", "+1", 0},
        {"--gs-threads", "+2", 0},
        {"--gs-threads", " 2", 0},
        {"--frames", "007", 7},
    };
    for (const Case& c : cases) {
        host::runtime::ParseResult r = parse({c.option, c.value});
        std::string label = std::string(c.option) + " " + c.value;
        if (c.expected == 0) {
            EXPECT_EQ(r.action, host::runtime::ParseResult::Action::Error) << label;
            EXPECT_NE(r.error.find(c.value), std::string::npos) << label << " -> " << r.error;
            continue;
        }
        ASSERT_EQ(r.action, host::runtime::ParseResult::Action::Run) << label << " -> " << r.error;
        EXPECT_EQ(std::string(c.option) == "--frames" ? r.options.frames : r.options.dumpEvery, c.expected)
            << label;
    }
}

// A value or option name is quoted in the message with its control bytes escaped: an escape
// sequence or a bell never reaches the terminal raw.
TEST(Options, QuotedValuesAreEscaped) {
    struct Case {
        std::vector<std::string> words;
        const char* shown;
    };
    const Case cases[] = {
        {{"--region", "\x1b[31mpal"}, "not '\\x1B[31mpal'"},
        {{"--frames", "1\x07"}, "not '1\\x07'"},
        {{"--gs-threads", "\x9b"
                          "2J"},
         "not '\\x9B2J'"},
        {{"--dump-every", "back\\slash"}, "not 'back\\\\slash'"},
        {{"--\x1b[2Jwipe"}, "unknown option '--\\x1B[2Jwipe'"},
        {{"--frames=\r9"}, "not '\\x0D9'"},
    };
    for (const Case& c : cases) {
        host::runtime::ParseResult r = parse(c.words);
        ASSERT_EQ(r.action, host::runtime::ParseResult::Action::Error) << c.shown;
        EXPECT_NE(r.error.find(c.shown), std::string::npos) << r.error;
        for (char byte : r.error)
            EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "raw byte " << int(byte) << " in " << r.error;
    }
}

TEST(Options, HelpListsEveryOptionWithItsDefault) {
    EXPECT_EQ(parse({"--frames", "2", "--help"}).action, host::runtime::ParseResult::Action::Help);
    std::string usage = host::runtime::usageText("quarnel");
    for (const char* text :
         {"--region", "default ntsc", "--host-dir", "--fail-module", "--gs-trace", "--gs-trace-uncompressed",
          "--pad-script", "--headless", "--frames", "--dump", "--dump-every", "default 1", "--out", "--help",
          "Exit status:", "  4   a host: file the demo wrote"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

TEST(Memory, AlignedAllocation) {
    void* block = alignedAlloc(16, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    alignedFree(block);
    alignedFree(nullptr);
    // A request for half the address space cannot be met, and must come back as null instead of
    // ending the program.
    EXPECT_EQ(alignedAlloc(16, SIZE_MAX / 2), nullptr);
}

} // namespace
