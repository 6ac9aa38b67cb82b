// gs-replay as a user runs it: frames out of a good trace, clear errors and exit codes otherwise.
#include "platform/hardware.h"
#include "platform/host/png/png.h"
#include "platform/host/traces/trace.h"
#include "tests/support/gif_builder.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using host::gs::testing::Packet;
namespace reg = hw::gsreg;

// What a finished run leaves to check: its exit status, -1 if it did not exit normally, and
// standard output and error merged.
struct Result {
    int status;
    std::string output;
};

Result run(const std::string& arguments) {
    quarnel::testing::ProgramRun r = quarnel::testing::runWithOutput(GS_REPLAY_EXE, arguments);
    return {r.status, r.out};
}

class GsReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("quarnel-gs-replay-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Two frames: red shown from buffer 0, then green from buffer 1 (page 1).
    std::string writeTrace() {
        std::string path = (dir / "scene.gstrace").string();
        host::gs::trace::Writer w;
        EXPECT_TRUE(w.open(path, nullptr));
        // Bit 1 switches on the second display circuit, which is why the trace sets DISPLAY2 and
        // DISPFB2.
        w.privileged(hw::GS_PMODE, 0x2);
        // The display size fields hold one less than the size: 63 and 31 give the 64 by 32 picture
        // that the test expects.
        w.privileged(hw::GS_DISPLAY2, uint64_t{63} << 32 | uint64_t{31} << 44);
        for (uint32_t frame = 0; frame < 2; ++frame) {
            auto words = Packet()
                             .ad(reg::FRAME_1, frame | uint64_t{1} << 16)
                             .ad(reg::SCISSOR_1, uint64_t{63} << 16 | uint64_t{31} << 48)
                             .ad(reg::PRIM, 6)
                             .rgbaq(frame ? 0 : 255, frame ? 255 : 0, 0, 0x80)
                             .xyz(0, 0, 0)
                             .xyz(64, 32, 0)
                             .words();
            // A quadword is two of these 64-bit words, hence the halved count.
            w.transfer(reinterpret_cast<const uint8_t*>(words.data()), words.size() / 2);
            // Bit 9 starts the buffer width, again 1 for 64 pixels. This write makes the replay
            // save a frame, so it follows the drawing.
            w.privileged(hw::GS_DISPFB2, frame | 1 << 9);
        }
        EXPECT_TRUE(w.close(nullptr));
        return path;
    }
    fs::path dir;
};

TEST_F(GsReplay, DumpsOneFramePerDisplayWrite) {
    std::string trace = writeTrace();
    Result r = run(trace + " --dump " + (dir / "frames").string());
    ASSERT_EQ(r.status, 0) << r.output;
    host::gs::Picture first, second;
    std::string error;
    ASSERT_TRUE(host::gs::readPng((dir / "frames" / "frame-00001.png").string(), &first, &error)) << error;
    ASSERT_TRUE(host::gs::readPng((dir / "frames" / "frame-00002.png").string(), &second, &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00003.png"));
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 32);
    // Pixels hold red in the lowest byte and alpha in the highest, so these two values are opaque
    // red and opaque green.
    EXPECT_EQ(first.rgba[5], 0xFF0000FFu);
    EXPECT_EQ(second.rgba[5], 0xFF00FF00u);

    Result listing = run(trace + " --print");
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.output.find("privileged DISPFB2"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("SCISSOR_1"), std::string::npos) << listing.output;
}

TEST_F(GsReplay, MalformedTraceNamesTheOffsetAndWritesNothing) {
    std::string trace = writeTrace();
    auto size = fs::file_size(trace);
    // Losing three bytes cuts into the end of the file, while the first frame's records stay
    // intact.
    fs::resize_file(trace, size - 3);
    Result r = run(trace + " --dump " + (dir / "frames").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("byte offset"), std::string::npos) << r.output;
    // Even the intact first frame must not appear, because the whole trace is loaded before the
    // dump starts.
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00001.png"));

    Result missing = run((dir / "missing").string() + " --print");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("missing"), std::string::npos);
}

TEST_F(GsReplay, BadArgumentsExitTwo) {
    // None of the named traces exists. Status 2 instead of 1 therefore also shows that the
    // arguments are judged before a trace is opened.
    for (const char* args : {"", "--dump", "x.trace", "x.trace --dump", "x.trace --frobnicate", "a b --print",
                             "x.trace --print --dump d"}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << "'" << args << "': " << r.output;
        EXPECT_NE(r.output.find("usage"), std::string::npos);
    }
}

} // namespace
