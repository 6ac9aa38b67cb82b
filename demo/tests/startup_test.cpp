// The console text of start-up, byte for byte, from the demo executable itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct DemoRun {
    std::string out;
    int status;
};

DemoRun runDemo(const std::string& arguments) {
    std::string command =
        std::string(QUARNEL_DEMO_EXE) + " --headless --frames 3 " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    DemoRun run{{}, -1};
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
    for (const char* bad : {"--bogus", "--region moon", "--frames -1", "--frames"}) {
        DemoRun run = runDemo(bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}

} // namespace
