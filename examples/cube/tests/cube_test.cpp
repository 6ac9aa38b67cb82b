// The example cube run headless: the frame its pad script (golden/frame-00030.pad) leads to
// against the golden frame (the program and its self-extracting form alike), the idle run without a
// pad script and its stated end, and the program's own arguments after "--".
// QUARNEL_UPDATE_BASELINES=1 rewrites the golden frame.
#include "platform/host/png/png.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quarnel::testing::ProgramRun;
using quarnel::testing::readFile;
using quarnel::testing::TempDir;

constexpr int kGoldenFrame = 30;

ProgramRun runCube(const std::string& program, const fs::path& dir, const std::string& arguments) {
    std::vector<std::string> args = quarnel::testing::words(arguments);
    args.insert(args.begin(), program);
    return quarnel::testing::runProgram(args, dir);
}

std::vector<std::string> cubePrograms() {
    std::vector<std::string> programs = {QUARNEL_CUBE_EXE};
#ifdef QUARNEL_CUBE_PACKED_EXE
    // Another build's programs (QUARNEL_TEST_PROGRAMS) have no self-extracting form where that build
    // has no loader; a wrapper (qemu-user) runs the loader, but without a binfmt_misc handler the
    // host cannot start the program it hands over to.
    if (!std::getenv("QUARNEL_TEST_PROGRAMS")) {
        TempDir probe;
        ProgramRun help = runCube(QUARNEL_CUBE_PACKED_EXE, probe.path(), "--help");
        if (quarnel::testing::wrapperCommand().empty() ||
            help.err.find("cannot start the program") == std::string::npos)
            programs.push_back(QUARNEL_CUBE_PACKED_EXE);
        else
            std::printf("the self-extracting cube is left out: %s", help.err.c_str());
    }
#endif
    return programs;
}

TEST(ExampleCube, PadScriptLeadsToTheGoldenFrame) {
    // The script turns right, stops the spin, switches to smooth shading, tilts with the stick, then
    // drops the texture for a few frames and takes it back: every control changes the last frame.
    const fs::path golden = fs::path(QUARNEL_GOLDEN_DIR) / "frame-00030.png";
    const fs::path script = fs::path(QUARNEL_GOLDEN_DIR) / "frame-00030.pad";
    std::string goldenBytes;
    for (const std::string& program : cubePrograms()) {
        SCOPED_TRACE(program);
        TempDir dir;
        ProgramRun run = runCube(program, dir.path(),
                                 "--headless --pad-script " + script.string() + " --frames " +
                                     std::to_string(kGoldenFrame) + " --dump frames --dump-every " +
                                     std::to_string(kGoldenFrame));
        ASSERT_EQ(run.status, 0) << run.err;
        const fs::path frame = dir.path() / "frames" / "frame-00030.png";
        if (std::getenv("QUARNEL_UPDATE_BASELINES")) {
            fs::copy_file(frame, golden, fs::copy_options::overwrite_existing);
            continue;
        }
        host::gs::Picture actual, expected;
        std::string error;
        ASSERT_TRUE(host::png::readPng(frame.string(), &actual, &error)) << error;
        ASSERT_TRUE(host::png::readPng(golden.string(), &expected, &error)) << error;
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        size_t differing = 0;
        for (size_t i = 0; i < actual.rgba.size(); ++i)
            differing += actual.rgba[i] != expected.rgba[i];
        EXPECT_EQ(differing, 0u) << "pixels differ from " << golden;
        // The self-extracting form rebuilds the same program: the same file, byte for byte.
        if (goldenBytes.empty())
            goldenBytes = readFile(frame);
        else
            EXPECT_EQ(readFile(frame), goldenBytes);
    }
}

// With nothing to end it, a headless run of a program without a pad script idles for the stated
// number of frames, says so under the program's own name, and ends well; --frames sets another
// count, and then there is nothing to say.
TEST(ExampleCube, HeadlessRunWithoutAScriptEndsAfterTheStatedFrames) {
    TempDir dir;
    ProgramRun idle = runCube(QUARNEL_CUBE_EXE, dir.path(), "--headless --dump frames --dump-every 100");
    ASSERT_EQ(idle.status, 0) << idle.err;
    EXPECT_NE(idle.err.find("cube: headless run without a pad script: it ends after 300 frames"),
              std::string::npos)
        << idle.err;
    EXPECT_TRUE(fs::exists(dir.path() / "frames" / "frame-00300.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "frames" / "frame-00400.png"));

    TempDir counted;
    ProgramRun three = runCube(QUARNEL_CUBE_EXE, counted.path(), "--headless --frames 3 --dump frames");
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.err.find("headless run without a pad script"), std::string::npos) << three.err;
    EXPECT_TRUE(fs::exists(counted.path() / "frames" / "frame-00003.png"));
    EXPECT_FALSE(fs::exists(counted.path() / "frames" / "frame-00004.png"));
}

// Arguments after "--" are the program's, whatever they look like; before it they are the host's,
// and the host's --help is the program's.
TEST(ExampleCube, ArgumentsAfterTheSeparatorReachTheProgram) {
    struct Case {
        const char* arguments;
        int status;
        const char* says; // on standard output (the program's) or standard error (the host's)
    };
    for (const Case& c : {
             Case{"-- --speed 99", 0, "cube: --speed takes degrees a frame from -45 to 45, not '99'"},
             Case{"-- --frames 3", 0, "cube: unknown argument '--frames'"},
             Case{"-- --speed 5", 0, ""},
             Case{"--speed 5", 2, "unknown option '--speed'"},
             // --help speaks of this program: its name, and the idle run in place of the demo's.
             Case{"--help", 0, "Usage: cube [options] [-- program arguments]"},
             Case{"--help", 0, "the pad idles and\nthe run ends after 300 displayed frames"},
         }) {
        SCOPED_TRACE(c.arguments);
        TempDir dir;
        ProgramRun run =
            runCube(QUARNEL_CUBE_EXE, dir.path(), std::string("--headless --frames 2 ") + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string said = run.out + run.err;
        if (*c.says)
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        else
            EXPECT_EQ(said.find("cube:"), std::string::npos) << said;
    }
}

} // namespace
