// Outputs that the programs are asked for and cannot write end the run with a message and a
// non-zero status; a host folder that is not there is refused before anything runs.
#include "tests/faults/faults.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

// A file-size limit makes every write past it fail, whoever runs the test.
std::vector<std::string> sizeLimited(size_t bytes, std::vector<std::string> args) {
    // run() moves all that stands before the program's name behind its timeout, so the command
    // becomes timeout 60 prlimit --fsize=1000 and then the program. The limit also binds the
    // stdout and stderr files that runProgram captures into, so a much lower value could cut off
    // the very message a case looks for.
    args.insert(args.begin(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes)});
    return args;
}

TEST(Outputs, ThatCannotBeWrittenEndTheRunWithAFailure) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string demo = QUARNEL_DEMO_EXE, replay = GS_REPLAY_EXE, pack = QUARNEL_PACK_EXE;
    const std::string script = "script.pad";
    const Case cases[] = {
        {"a trace on a full disk",
         {demo, "--headless", "--frames", "30", "--pad-script", script, "--gs-trace", "/dev/full"},
         1,
         "/dev/full: the GS trace could not be written in full"},
        {"a trace into a folder",
         {demo, "--headless", "--frames", "3", "--pad-script", script, "--gs-trace", "folder"},
         1,
         "cannot record the GS trace: folder"},
        {"frames past the file-size limit",
         sizeLimited(1000,
                     {demo, "--headless", "--frames", "30", "--pad-script", script, "--dump", "frames"}),
         1, "cannot write frames to frames"},
        {"frames into a file's place",
         {demo, "--headless", "--frames", "3", "--pad-script", script, "--dump", "file/x"},
         2,
         "--dump file/x"},
        {"the attract run's frames past the file-size limit", sizeLimited(1000, {demo, "--out", "show"}), 1,
         "cannot write frames to show"},
        {"the attract run into a file's place", {demo, "--out", "file"}, 2, "--out file"},
        {"a trace whose reader goes away",
         {"/bin/sh", "-c",
          "mkfifo reader.fifo && { head -c 100 reader.fifo >/dev/null & } && " +
              quarnel::testing::shellWord(demo) + " --headless --frames 300 --pad-script " + script +
              " --gs-trace reader.fifo"},
         1,
         "reader.fifo: the GS trace could not be written in full (Broken pipe)"},
        {"the help on a full disk",
         {"/bin/sh", "-c", quarnel::testing::shellWord(demo) + " --help >/dev/full"},
         1,
         "the standard output could not be written: No space left on device"},
        {"the console output on a full disk",
         {"/bin/sh", "-c",
          quarnel::testing::shellWord(demo) + " --headless --frames 3 --pad-script " + script +
              " >/dev/full"},
         1,
         "quarnel: the standard output could not be written"},
        {"a host folder that is not there",
         {demo, "--headless", "--frames", "3", "--host-dir", "nowhere"},
         2,
         "--host-dir nowhere: No such file or directory"},
        {"a host folder that is a file",
         {demo, "--headless", "--frames", "3", "--host-dir", "file"},
         2,
         "--host-dir file: not a folder"},
        {"replayed frames past the file-size limit",
         sizeLimited(1000, {replay, "trace.gst", "--dump", "replayed"}), 1, "replayed"},
        {"replayed frames into a file's place", {replay, "trace.gst", "--dump", "file/x"}, 1, "file/x"},
        {"an image on a full disk",
         {pack, "pack", "input.bin", "-o", "/dev/full"},
         1,
         "/dev/full: cannot write: No space left on device"},
        {"a listing on a full disk",
         {"/bin/sh", "-c", quarnel::testing::shellWord(pack) + " list image.good >/dev/full"},
         1,
         "quarnel-pack: the standard output could not be written: No space left on device"},
        {"an image into a folder", {pack, "pack", "input.bin", "-o", "folder"}, 1, "folder: cannot write"},
        {"an image past the file-size limit", sizeLimited(100, {pack, "pack", "input.bin", "-o", "image"}), 1,
         "image: cannot write"},
        {"sections into a file's place",
         {pack, "unpack", "image.good", "-o", "file"},
         1,
         "file: cannot create"},
    };
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    writeText(dir.path() / "file", "");
    writeText(dir.path() / script, "0 -\n");
    // Bytes that do not compress, so that the image is as large as its input.
    std::string noise(70000, '\0');
    uint32_t state = 12345;
    for (char& c : noise)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    writeText(dir.path() / "input.bin", noise);
    ASSERT_EQ(
        run(dir, {demo, "--headless", "--frames", "3", "--pad-script", script, "--gs-trace", "trace.gst"})
            .status,
        0);
    ASSERT_EQ(run(dir, {pack, "pack", "input.bin", "-o", "image.good", "--quiet"}).status, 0);
    for (const Case& c : cases) {
        ProgramRun r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err << r.out;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.what << "\n" << r.err << r.out;
    }
    // Nothing half-written is left in place of an image.
    EXPECT_FALSE(fs::exists(dir.path() / "image"));
}

} // namespace
} // namespace faults
