// gs-replay as a user runs it: frames out of a good trace, clear errors and exit codes otherwise.
#include "platform/hardware.h"
#include "platform/host/png/png.h"
#include "platform/host/traces/lz.h"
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

using quarnel::testing::ProgramRun;

// gs-replay with `arguments`, its standard error in `out` as well.
ProgramRun run(const std::string& arguments) {
    return quarnel::testing::runWithOutput(GS_REPLAY_EXE, arguments);
}

class GsReplay : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Two frames: red shown from buffer 0, then green from buffer 1 (page 1). Frame 1 also uploads
    // a 4 x 2 image to block 64 and draws a second, blue sprite over (10, 10)-(20, 20).
    std::string writeTrace(host::traces::Format format = host::traces::Format::Uncompressed) {
        std::string path = (dir / "scene.gstrace").string();
        host::traces::Writer w;
        EXPECT_TRUE(w.open(path, nullptr, format));
        w.privileged(hw::GS_PMODE, 0x2);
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
            w.transfer(reinterpret_cast<const uint8_t*>(words.data()), words.size() / 2);
            if (frame == 0) {
                auto upload = Packet()
                                  .ad(reg::BITBLTBUF, uint64_t{64} << 32 | uint64_t{1} << 48)
                                  .ad(reg::TRXPOS, 0)
                                  .ad(reg::TRXREG, 4 | uint64_t{2} << 32)
                                  .ad(reg::TRXDIR, 0)
                                  .words();
                auto image = host::gs::testing::imageWords({kTexel, kTexel, kTexel, kTexel, 1, 2, 3, 4});
                upload.insert(upload.end(), image.begin(), image.end());
                auto blue =
                    Packet().ad(reg::PRIM, 6).rgbaq(0, 0, 255, 0x80).xyz(10, 10, 0).xyz(20, 20, 0).words();
                upload.insert(upload.end(), blue.begin(), blue.end());
                w.transfer(reinterpret_cast<const uint8_t*>(upload.data()), upload.size() / 2);
            }
            w.privileged(hw::GS_DISPFB2, frame | 1 << 9);
        }
        EXPECT_TRUE(w.close(nullptr));
        return path;
    }
    static constexpr uint32_t kTexel = 0x80C0FF10;
    host::gs::Picture png(const fs::path& path) {
        host::gs::Picture picture;
        std::string error;
        EXPECT_TRUE(host::png::readPng(path.string(), &picture, &error)) << error;
        return picture;
    }
    const quarnel::testing::TempDir scratch{"quarnel-gs-replay"};
    const fs::path dir = scratch.path();
};

TEST_F(GsReplay, DumpsOneFramePerDisplayWrite) {
    std::string trace = writeTrace();
    ProgramRun r = run(trace + " --dump " + (dir / "frames").string());
    ASSERT_EQ(r.status, 0) << r.out;
    host::gs::Picture first, second;
    std::string error;
    ASSERT_TRUE(host::png::readPng((dir / "frames" / "frame-00001.png").string(), &first, &error)) << error;
    ASSERT_TRUE(host::png::readPng((dir / "frames" / "frame-00002.png").string(), &second, &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00003.png"));
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 32);
    EXPECT_EQ(first.rgba[5], 0xFF0000FFu);
    EXPECT_EQ(second.rgba[5], 0xFF00FF00u);

    ProgramRun listing = run(trace + " --print");
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("privileged DISPFB2"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("SCISSOR_1"), std::string::npos) << listing.out;
}

TEST_F(GsReplay, MalformedTraceNamesTheOffsetAndWritesNothing) {
    std::string trace = writeTrace();
    // The second record's kind becomes 9.
    {
        std::fstream file(trace, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8 + 24);
        file.put(9);
    }
    ProgramRun r = run(trace + " --dump " + (dir / "frames").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("byte offset 32: unknown record kind 9"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00001.png"));

    ProgramRun missing = run((dir / "missing").string() + " --print");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("missing"), std::string::npos);

    // Endless devices are no traces: refused at their first bytes.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        ProgramRun endless = run(std::string(device) + " --print");
        EXPECT_EQ(endless.status, 1) << device;
        EXPECT_NE(endless.out.find("byte offset 0"), std::string::npos) << endless.out;
    }
}

// Cut inside its last record (the display write of frame 2), the trace gives frame 1 and a warning
// that says where it ends. Compressed, the cut block is lost whole: here the only one.
TEST_F(GsReplay, CutTraceReplaysItsWholeRecordsWithAWarning) {
    for (auto format : {host::traces::Format::Uncompressed, host::traces::Format::Compressed}) {
        const bool compressed = format == host::traces::Format::Compressed;
        fs::remove_all(dir / "frames");
        std::string trace = writeTrace(format);
        fs::resize_file(trace, fs::file_size(trace) - 3);
        ProgramRun r = run(trace + " --dump " + (dir / "frames").string());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("warning"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(compressed ? "inside the compressed block at byte offset 8"
                                        : "inside a privileged write record of 16 bytes"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(fs::exists(dir / "frames" / "frame-00001.png"), !compressed);
        EXPECT_FALSE(fs::exists(dir / "frames" / "frame-00002.png"));
    }
}

TEST_F(GsReplay, CompressedAndUncompressedTracesReplayAlike) {
    std::string plain = writeTrace();
    fs::rename(plain, dir / "plain.gstrace");
    std::string packed = writeTrace(host::traces::Format::Compressed);
    ASSERT_EQ(run(packed + " --dump " + (dir / "a").string()).status, 0);
    ASSERT_EQ(run((dir / "plain.gstrace").string() + " --dump " + (dir / "b").string()).status, 0);
    for (const char* frame : {"frame-00001.png", "frame-00002.png"})
        EXPECT_EQ(quarnel::testing::readFile(dir / "a" / frame),
                  quarnel::testing::readFile(dir / "b" / frame));
    ProgramRun r = run(packed + " --uncompressed " + (dir / "back.gstrace").string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(quarnel::testing::readFile(dir / "back.gstrace"),
              quarnel::testing::readFile(dir / "plain.gstrace"));
}

TEST_F(GsReplay, PrintDecodesFieldsAndKeepsToTheSelection) {
    std::string trace = writeTrace();
    ProgramRun all = run(trace + " --print");
    ASSERT_EQ(all.status, 0) << all.out;
    for (const char* text :
         {"frame 1\n", "frame 2\n", "FRAME_1    0x0000000000010001  FBP=1 FBW=1 PSM=PSMCT32 FBMSK=0x0",
          "SCISSOR_1", "SCAX1=63", "draw 1: sprite", "draw 2: sprite", "RGBAQ", "R=255 G=0 B=0 A=128", "XYZ2",
          "X=64.0000 Y=32.0000", "privileged DISPFB2 0x0000000000000200  FBP=0 FBW=1",
          "image data, 2 quadwords, checksum 0x", "into a 4x2 PSMCT32 rectangle at (0, 0) of DBP=64 DBW=1"})
        EXPECT_NE(all.out.find(text), std::string::npos) << text << "\n" << all.out;
    // The checksum is of the image's bytes: the same as the trace reader's block checksum.
    const auto image = host::gs::testing::imageWords({kTexel, kTexel, kTexel, kTexel, 1, 2, 3, 4});
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "checksum 0x%08X",
                  host::traces::lz::checksum(reinterpret_cast<const uint8_t*>(image.data() + 2), 32));
    EXPECT_NE(all.out.find(checksum), std::string::npos) << checksum;

    ProgramRun second = run(trace + " --print --frames 2");
    EXPECT_EQ(second.out.find("frame 1\n"), std::string::npos);
    EXPECT_NE(second.out.find("frame 2\n"), std::string::npos);
    EXPECT_NE(second.out.find("G=255"), std::string::npos);
    EXPECT_EQ(second.out.find("R=255"), std::string::npos);

    ProgramRun draw = run(trace + " --print --frames 1 --draw 2");
    EXPECT_NE(draw.out.find("B=255"), std::string::npos) << draw.out;
    EXPECT_EQ(draw.out.find("R=255"), std::string::npos) << draw.out;
    EXPECT_EQ(draw.out.find("FRAME_1"), std::string::npos) << draw.out;
}

TEST_F(GsReplay, StateDrawsAndMemoryShowTheChosenPoint) {
    std::string trace = writeTrace();
    ProgramRun state = run(trace + " --state --frames 1 --draw 2");
    ASSERT_EQ(state.status, 0) << state.out;
    EXPECT_NE(state.out.find("frame 1, draw 2 (sprite)"), std::string::npos) << state.out;
    EXPECT_NE(state.out.find("TRXREG     0x0000000200000004  RRW=4 RRH=2"), std::string::npos) << state.out;
    // After draw 2's PRIM write its colour is not written yet: RGBAQ is still draw 1's red.
    EXPECT_NE(state.out.find("R=255 G=0 B=0"), std::string::npos) << state.out;
    EXPECT_NE(state.out.find("DISPLAY2"), std::string::npos) << state.out;

    ProgramRun draws = run(trace + " --draws " + (dir / "draws").string() + " --frames 1");
    ASSERT_EQ(draws.status, 0) << draws.out;
    host::gs::Picture first = png(dir / "draws" / "frame-00001-draw-001.png");
    host::gs::Picture second = png(dir / "draws" / "frame-00001-draw-002.png");
    ASSERT_EQ(first.width, 64);
    ASSERT_EQ(first.height, 32);
    EXPECT_EQ(first.rgba[15 * 64 + 15], 0xFF0000FFu) << "before the blue sprite";
    EXPECT_EQ(second.rgba[15 * 64 + 15], 0xFFFF0000u) << "after it";
    EXPECT_EQ(second.rgba[5], 0xFF0000FFu);
    EXPECT_FALSE(fs::exists(dir / "draws" / "frame-00001-draw-003.png"));

    ProgramRun memory = run(trace + " --memory " + (dir / "memory").string() + " --frames 1 --draw 1");
    ASSERT_EQ(memory.status, 0) << memory.out;
    EXPECT_EQ(png(dir / "memory" / "frame1.png").rgba[15 * 64 + 15], 0xFF0000FFu);
    host::gs::Picture upload = png(dir / "memory" / "transfer-01.png");
    ASSERT_EQ(upload.width, 4);
    ASSERT_EQ(upload.height, 2);
    EXPECT_EQ(upload.rgba[0], kTexel | 0xFF000000u);
    EXPECT_EQ(upload.rgba[7], 0xFF000004u);
    EXPECT_TRUE(fs::exists(dir / "memory" / "zbuf1.png"));
    EXPECT_TRUE(fs::exists(dir / "memory" / "display.png"));

    // Frame 2 uploads nothing new, yet memory still holds the upload of frame 1.
    ProgramRun later = run(trace + " --memory " + (dir / "later").string() + " --frames 2");
    ASSERT_EQ(later.status, 0) << later.out;
    EXPECT_EQ(png(dir / "later" / "transfer-01.png").rgba[0], kTexel | 0xFF000000u);

    ProgramRun beyond = run(trace + " --state --frames 3");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.out.find("the trace has 2 frames (2 shown), not 3"), std::string::npos) << beyond.out;
    ProgramRun noDraw = run(trace + " --state --frames 2 --draw 2");
    EXPECT_EQ(noDraw.status, 1);
    EXPECT_NE(noDraw.out.find("frame 2 has 1 draws, not 2"), std::string::npos) << noDraw.out;
}

TEST_F(GsReplay, AStandardOutputThatCannotBeWrittenIsAFailure) {
    std::string trace = writeTrace();
    for (const char* args : {" --print", " --state --frames 1", " --help"}) {
        quarnel::testing::RunOptions options;
        options.ofThisMachine = true;
        options.errorIntoOutput = true;
        auto r = quarnel::testing::runProgram(
            {"/bin/sh", "-c",
             quarnel::testing::shellWord(GS_REPLAY_EXE) + " " + trace + args + " >/dev/full"},
            options);
        EXPECT_EQ(r.status, 1) << args << ": " << r.out;
        EXPECT_NE(r.out.find("cannot write the standard output"), std::string::npos) << r.out;
    }
}

TEST_F(GsReplay, BadArgumentsExitTwo) {
    for (const char* args :
         {"", "--dump", "x.trace", "x.trace --dump", "x.trace --frobnicate", "a b --print",
          "x.trace --print --dump d", "x.trace --print --frames 0", "x.trace --print --frames 3-1",
          "x.trace --print --frames +5", "x.trace --print --frames 1x", "x.trace --print --frames 1,",
          "x.trace --state", "x.trace --draws d --frames 1-2", "x.trace --dump d --draw 1",
          "x.trace --print --draw 0", "x.trace --memory", "x.trace --uncompressed"}) {
        ProgramRun r = run(args);
        EXPECT_EQ(r.status, 2) << "'" << args << "': " << r.out;
        EXPECT_NE(r.out.find("usage"), std::string::npos);
    }
}

} // namespace
