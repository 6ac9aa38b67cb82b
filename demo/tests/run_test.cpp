// A whole headless run of the demo driven by a pad script: out of the sparks, export, capture,
// select, regenerate, change style, back to the sparks and rebuild. Checks the files the run writes
// and which displayed frames change.
#include "demo/supershape.h"
#include "platform/console.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Read numbers: one pad read per drawn frame, from the first frame of the sparks mode.
const char* kScript = R"(0 L2          # scroll message off, so that a still view gives equal frames
1 -
10 SELECT     # to the shapes viewer; this sparks frame is still drawn
11 -
20 R1         # example mesh 1 to host:sshape1.raw
21 -
25 RIGHT      # mesh 2
26 -
30 L1         # host:capture.tga
31 -
40 CIRCLE     # mesh 2 made anew
41 -
50 R1         # the new mesh 2 to host:sshape2.raw
51 -
60 START      # grid style
61 -
70 SELECT     # back to the sparks
71 -
80 TRIANGLE   # a new cloud, and no frame drawn for this read
81 -
90 end
)";
constexpr int kEndRead = 90;
constexpr int kTriangleRead = 80;

std::string slurp(const fs::path& path) {
    return quarnel::testing::readFile(path);
}

struct RunResult {
    fs::path dir;
    int status = -1;
    std::string out;
    std::vector<fs::path> frames; // in display order
};

// Runs the demo on `script` into `dir`, which then holds the pad script, the host files, the
// dumped frames and the run's status and output.
void runDemoInto(const fs::path& dir, const std::string& script, const std::string& options) {
    fs::create_directories(dir / "host");
    fs::create_directories(dir / "frames");
    std::ofstream(dir / "pad.txt") << script;
    std::vector<std::string> args = quarnel::testing::words(options);
    args.insert(args.begin(), {QUARNEL_DEMO_EXE, "--headless"});
    for (const std::string& word :
         std::vector<std::string>{"--pad-script", (dir / "pad.txt").string(), "--host-dir",
                                  (dir / "host").string(), "--dump", (dir / "frames").string()})
        args.push_back(word);
    quarnel::testing::RunOptions runOptions;
    runOptions.errorIntoOutput = true;
    quarnel::testing::ProgramRun r = quarnel::testing::runProgram(args, runOptions);
    std::ofstream(dir / "out.txt", std::ios::binary) << r.out;
    std::ofstream(dir / "status.txt") << r.status;
}

RunResult resultIn(const fs::path& dir) {
    RunResult run;
    run.dir = dir;
    run.out = slurp(dir / "out.txt");
    std::istringstream(slurp(dir / "status.txt")) >> run.status;
    for (const auto& entry : fs::directory_iterator(dir / "frames"))
        run.frames.push_back(entry.path());
    std::sort(run.frames.begin(), run.frames.end());
    return run;
}

class ScriptedTour : public ::testing::Test {
  protected:
    // Every case checks the same run, made once for all of them.
    static void SetUpTestSuite() {
        run = new RunResult(resultIn(quarnel::testing::sharedRun(
            "scripted-tour", quarnel::testing::programIdentity(QUARNEL_DEMO_EXE) + "\n" + kScript,
            [](const fs::path& dir) { runDemoInto(dir, kScript, ""); })));
    }
    static void TearDownTestSuite() { delete run; }
    // The displayed frame of a read, counted back from the last one (the read that ends the run);
    // the rebuild's read displays nothing.
    static std::string frameOfRead(int read) {
        size_t back = static_cast<size_t>(kEndRead - read) - (read < kTriangleRead ? 1 : 0);
        return slurp(run->frames.at(run->frames.size() - 1 - back));
    }
    static RunResult* run;
};
RunResult* ScriptedTour::run = nullptr;

TEST_F(ScriptedTour, EndsAtTheScriptsEnd) {
    EXPECT_EQ(run->status, 0) << run->out;
    // Start-up's clear shows a frame too; every read but the rebuild's shows one.
    EXPECT_GE(run->frames.size(), static_cast<size_t>(kEndRead));
    EXPECT_EQ(run->out.find("Program aborted."), std::string::npos);
}

TEST_F(ScriptedTour, FramesChangeWithTheView) {
    ASSERT_GE(run->frames.size(), static_cast<size_t>(kEndRead));
    // A still shapes view with the scroll message hidden shows the same frame again.
    EXPECT_EQ(frameOfRead(12), frameOfRead(13));
    EXPECT_EQ(frameOfRead(19), frameOfRead(20)); // the export does not change the picture
    EXPECT_NE(frameOfRead(24), frameOfRead(25)); // another mesh
    EXPECT_NE(frameOfRead(39), frameOfRead(40)); // the mesh made anew
    EXPECT_EQ(frameOfRead(41), frameOfRead(42));
    EXPECT_NE(frameOfRead(59), frameOfRead(60)); // grid style
    EXPECT_EQ(frameOfRead(61), frameOfRead(62));
    EXPECT_EQ(frameOfRead(69), frameOfRead(70)); // the frame of SELECT is still drawn as before
    // The sparks move on their own.
    EXPECT_NE(frameOfRead(5), frameOfRead(6));
    EXPECT_NE(frameOfRead(72), frameOfRead(73));
    EXPECT_NE(frameOfRead(79), frameOfRead(81));
}

std::string exportText(const char* name, const float* v, int32_t count) {
    std::string text = std::string(name) + "\n";
    char number[64];
    for (int32_t i = 0; i + 9 <= count; i += 9) {
        for (int k = 0; k < 9; ++k) {
            std::snprintf(number, sizeof number, " %.6f", static_cast<double>(v[i + k]));
            text += number;
            if (k % 3 == 2) text += "  ";
        }
        text += "\n";
    }
    return text;
}

TEST_F(ScriptedTour, ExportsTheMeshesShown) {
    float* example1 =
        generateSupershape(-180, 180, -90, 90, 10, kExampleShapes[0].first, kExampleShapes[0].second);
    std::string expected1 = exportText("supershape1", example1, generatedFloatCount());
    alignedFree(example1);
    std::string got1 = slurp(run->dir / "host" / "sshape1.raw");
    EXPECT_EQ(got1, expected1);
    EXPECT_EQ(std::count(got1.begin(), got1.end(), '\n'), 1297);

    float* example2 =
        generateSupershape(-180, 180, -90, 90, 10, kExampleShapes[1].first, kExampleShapes[1].second);
    std::string unchanged2 = exportText("supershape2", example2, generatedFloatCount());
    alignedFree(example2);
    std::string got2 = slurp(run->dir / "host" / "sshape2.raw");
    EXPECT_EQ(got2.substr(0, 12), "supershape2\n");
    EXPECT_NE(got2, unchanged2);
    EXPECT_FALSE(fs::exists(run->dir / "host" / "sshape3.raw"));
}

TEST_F(ScriptedTour, CaptureIsATgaOfTheWholeScreen) {
    std::string tga = slurp(run->dir / "host" / "capture.tga");
    ASSERT_EQ(tga.size(), 18u + 640u * 448u * 4u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(uint8_t(tga[12]) | uint8_t(tga[13]) << 8, 640);
    EXPECT_EQ(uint8_t(tga[14]) | uint8_t(tga[15]) << 8, 448);
    EXPECT_EQ(tga[16], 32);
    // The mesh is in the picture: more than the background's one colour.
    std::set<uint32_t> colours;
    for (size_t i = 18; i + 4 <= tga.size() && colours.size() < 3; i += 4 * 97)
        colours.insert(uint32_t(uint8_t(tga[i])) | uint32_t(uint8_t(tga[i + 1])) << 8 |
                       uint32_t(uint8_t(tga[i + 2])) << 16);
    EXPECT_GE(colours.size(), 2u);
}

TEST(PalRun, ScreenIsFourHundredEightyLines) {
    quarnel::testing::TempDir dir;
    runDemoInto(dir.path(), "2 L1\n3 -\n5 end\n", "--region pal");
    RunResult pal = resultIn(dir.path());
    EXPECT_EQ(pal.status, 0) << pal.out;
    std::string tga = slurp(pal.dir / "host" / "capture.tga");
    ASSERT_EQ(tga.size(), 18u + 640u * 480u * 4u);
    EXPECT_EQ(uint8_t(tga[14]) | uint8_t(tga[15]) << 8, 480);
}

} // namespace
