// The console text of start-up, byte for byte, from the demo executable itself.
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the demo executable as a child process, headless for three frames, and checks its standard
// output and exit status. runDemo puts the fixed options before those of the test. The text test
// compares only the start of the output; bad options must end with status 2 and print nothing
// there.
struct DemoRun {
    std::string out;
    int status;
};

// Standard output only: what the console text shows.
DemoRun runDemo(const std::string& arguments) {
    std::vector<std::string> args = quarnel::testing::words(arguments);
    args.insert(args.begin(), {QUARNEL_DEMO_EXE, "--headless", "--frames", "3"});
    quarnel::testing::ProgramRun r = quarnel::testing::runProgram(args);
    return {r.out, r.status};
}

const char* kStartText = "Quarnel, by Ondrak.\n"
                         "Please wait, building example shapes.\n"
                         "Generating shape1.  Generated 11664 points\n"
                         "Generating shape2.  Generated 11664 points\n"
                         "Generating shape3.  Generated 11664 points\n"
                         "Generating shape4.  Generated 11664 points\n"
                         "Loading modules for pad.\n";

TEST(Startup, ConsoleTextByteForByte) {
    DemoRun run = runDemo("");
    EXPECT_EQ(run.out.substr(0, std::string(kStartText).size()), kStartText);
}

TEST(Startup, BadOptionsExitWithStatusTwo) {
    // The last two cases follow the valid "--frames 3" that runDemo inserts, so a repeated option
    // must still be checked.
    for (const char* bad : {"--bogus", "--region moon", "--frames -1", "--frames"}) {
        DemoRun run = runDemo(bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}

} // namespace
