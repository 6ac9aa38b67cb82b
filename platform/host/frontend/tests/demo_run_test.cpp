// The demo executable run end to end through the front end: scripted headless runs and their
// frame dumps, the attract run, a window on a private X server, and refused options.
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using quarnel::testing::ProgramRun;
using quarnel::testing::readFile;
using quarnel::testing::runProgram;
using quarnel::testing::TempDir;
namespace fs = std::filesystem;

// Blanks both display variables, so a desktop session on the test machine does not make the demo
// open a window.
const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The demo runs in the temporary folder, so the relative names in `args` refer to files there and
// the tests do not share output.
ProgramRun runDemo(const TempDir& dir, std::vector<std::string> args,
                   const std::map<std::string, std::string>& env = kNoDisplay) {
    args.insert(args.begin(), QUARNEL_DEMO_EXE);
    return runProgram(args, dir.path(), env);
}

void writeText(const fs::path& path, const std::string& text) {
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // demo reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A folder that does not exist gives an empty list. Sorting is needed because directory order is
// unspecified; with the zero-padded numbers, name order is frame order.
std::vector<std::string> pngNames(const fs::path& dir) {
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DemoRun, BadPadScriptStopsBeforeAnythingRuns) {
    TempDir dir;
    writeText(dir.path() / "bad.pad", "0 UP\n12 UP+JUMP\n");
    ProgramRun run = runDemo(dir, {"--headless", "--pad-script", "bad.pad", "--gs-trace", "trace.gst"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("bad.pad:2: unknown button 'JUMP'"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "trace.gst"));
}

TEST(DemoRun, UncreatableDumpFolderIsRefused) {
    TempDir dir;
    // A plain file stands where a parent folder is needed, so creation fails whatever rights the
    // test runs with.
    writeText(dir.path() / "file", "");
    ProgramRun run = runDemo(dir, {"--headless", "--frames", "3", "--dump", "file/frames"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--dump file/frames"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(DemoRun, PadAbsentInSetUpsLastWaitIsReportedOncePerQuery) {
    struct Case {
        const char* script;
        size_t messages;
    } cases[] = {{"absent 5\n", 0}, {"absent 3 from 3\n", 3}, {"digital\nabsent 2 from 1\n", 2}};
    // "absent 5" covers queries 0 to 4, which the earlier waits use up, so no message is expected.
    // The other two start where the last wait begins, at query 3, or at query 1 for a digital pad,
    // and each absent query prints one message.
    for (const Case& c : cases) {
        TempDir dir;
        writeText(dir.path() / "gone.pad", c.script);
        ProgramRun run = runDemo(dir, {"--pad-script", "gone.pad", "--frames", "3"});
        EXPECT_EQ(run.status, 0) << run.err;
        size_t count = 0;
        for (size_t at = run.out.find("Pad is disconnected\n"); at != std::string::npos;
             at = run.out.find("Pad is disconnected\n", at + 1))
            ++count;
        EXPECT_EQ(count, c.messages) << c.script;
        EXPECT_NE(run.out.find("Loading modules for pad.\n"), std::string::npos);
    }
}

TEST(DemoRun, ScriptedHeadlessRunDumpsTheSameFramesEveryTime) {
    TempDir dir;
    writeText(dir.path() / "tour.pad", "20 RIGHT\n40 -\n50 CROSS\n51 -\n");
    std::vector<std::string> common = {"--headless", "--pad-script", "tour.pad", "--frames",
                                       "60",         "--dump-every", "6"};
    auto withDump = [&](const char* folder) {
        // Works on a copy of the shared arguments, so the two runs differ in the dump folder
        // alone.
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--dump", folder});
        return args;
    };
    ProgramRun first = runDemo(dir, withDump("a"));
    ProgramRun second = runDemo(dir, withDump("b"));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    std::vector<std::string> names = pngNames(dir.path() / "a");
    if (names.empty()) GTEST_SKIP() << "the demo displays no frame yet";
    std::vector<std::string> expected;
    // A frame is dumped when its number divides by 6, and the dump comes before the frame limit is
    // checked, so frame 60 is written too: ten files in all.
    for (int frame = 6; frame <= 60; frame += 6) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", frame);
        expected.push_back(name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(pngNames(dir.path() / "b"), names);
    // Compared as a plain truth value, so a mismatch prints the file name rather than two whole
    // PNG files.
    for (const std::string& name : names)
        EXPECT_TRUE(readFile(dir.path() / "a" / name) == readFile(dir.path() / "b" / name)) << name;
}

TEST(DemoRun, AttractRunKeepsFramesAndHostFilesInItsFolder) {
    TempDir dir;
    // Neither --headless nor a script is given: the blank display variables make the run headless,
    // and the lack of a script then selects the attract run.
    ProgramRun run = runDemo(dir, {"--out", "show"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("attract run"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("show"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(dir.path() / "show"));
    if (pngNames(dir.path() / "show").empty()) GTEST_SKIP() << "the demo displays no frame yet";
    EXPECT_TRUE(fs::exists(dir.path() / "show" / "capture.tga"));
    EXPECT_TRUE(fs::exists(dir.path() / "show" / "sshape1.raw"));
    // With no host folder given, the attract run points it at the --out folder, so the capture
    // must not land in the working folder.
    EXPECT_FALSE(fs::exists(dir.path() / "capture.tga"));
}

// A build without a window runs headless wherever a display is.
#if QUARNEL_HAS_WINDOW
TEST(DemoRun, WindowOnAPrivateXServerPresentsFramesAndClosesCleanly) {
    // Declared before the run so that the server outlives the demo's window.
    quarnel::testing::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempDir dir;
    // The script takes the place of the keyboard and controllers, so the frames do not depend on
    // live input, while the window still opens.
    writeText(dir.path() / "idle.pad", "0 -\n");
    // Xvfb has no GPU: SDL draws in software, so no GL driver is loaded and unloaded around the leak
    // checker. The D-Bus library that SDL's X11 video brings in keeps its connection cache to the
    // end of the process.
    writeText(dir.path() / "leaks.supp", "leak:libdbus\n");
    std::map<std::string, std::string> env = {
        {"DISPLAY", server.display()},
        {"WAYLAND_DISPLAY", ""},
        {"SDL_AUDIODRIVER", "dummy"},
        {"SDL_RENDER_DRIVER", "software"},
        {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
        {"LSAN_OPTIONS", "suppressions=" + (dir.path() / "leaks.supp").string()},
    };
    ProgramRun run = runDemo(dir, {"--pad-script", "idle.pad", "--frames", "5", "--dump", "shown"}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    // A window that fails to open only logs this and goes on headless with status 0, so the status
    // alone would not show it.
    EXPECT_EQ(run.err.find("no window"), std::string::npos) << run.err;
    std::vector<std::string> names = pngNames(dir.path() / "shown");
    if (names.empty()) GTEST_SKIP() << "the demo displays no frame yet";
    // No --dump-every is given, so this also holds the default to one file per displayed frame.
    EXPECT_EQ(names.size(), 5u);
}
#endif

} // namespace
