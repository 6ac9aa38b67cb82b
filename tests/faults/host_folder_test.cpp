// The demo's host files in a folder prepared to trap it, and written on a disk that fills: the
// earlier file stays whole, nothing outside the folder is touched, and the demo never waits.
#include "tests/faults/faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace faults {
namespace {

// Captures at read 5, goes to the shapes viewer and exports mesh 1 at read 20.
const char* kCaptureAndExport = "5 L1\n6 -\n10 SELECT\n11 -\n20 R1\n21 -\n30 end\n";
constexpr size_t kCaptureBytes = 18 + 640 * 448 * 4;

std::string pattern(size_t size, char seed) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i * 7);
    return text;
}

TEST(HostFolder, ACaptureCutShortKeepsTheEarlierCapture) {
    TempDir dir;
    fs::create_directory(dir.path() / "host");
    writeText(dir.path() / "script.pad", kCaptureAndExport);
    const std::string earlier = pattern(kCaptureBytes, 'c');
    writeText(dir.path() / "host" / "capture.tga", earlier);
    // The limit lets the export (120 kB) through and stops the capture part way.
    ProgramRun r = run(dir, {"/usr/bin/prlimit", "--fsize=600000", QUARNEL_DEMO_EXE, "--headless",
                             "--pad-script", "script.pad", "--host-dir", "host"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(quarnel::testing::readFile(dir.path() / "host" / "capture.tga"), earlier);
    EXPECT_NE(r.err.find("host:capture.tga could not be written (File too large): the earlier file is kept"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entries(dir.path() / "host"), (std::vector<std::string>{"capture.tga", "sshape1.raw"}));
    EXPECT_EQ(quarnel::testing::readFile(dir.path() / "host" / "sshape1.raw").rfind("supershape1\n", 0), 0u);
}

TEST(HostFolder, HostileEntriesAreReplacedOrRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path host = dir.path() / "host", outside = dir.path() / "outside";
    fs::create_directories(host);
    fs::create_directories(outside);
    writeText(dir.path() / "script.pad", kCaptureAndExport);
    writeText(outside / "keep.tga", "outside, untouched");
    writeText(outside / "keep.raw", "outside, untouched");
    // capture.tga is a hard link to a file outside; sshape1.raw is a FIFO.
    fs::create_hard_link(outside / "keep.tga", host / "capture.tga");
    ASSERT_EQ(mkfifo((host / "sshape1.raw").c_str(), 0644), 0);
    ProgramRun first =
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "script.pad", "--host-dir", "host"});
    EXPECT_EQ(first.status, 0) << first.err; // 124: it waited in an open
    EXPECT_EQ(fs::file_size(host / "capture.tga"), kCaptureBytes);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(host / "sshape1.raw")));
    EXPECT_EQ(quarnel::testing::readFile(host / "sshape1.raw").rfind("supershape1\n", 0), 0u);

    // Now symbolic links out: refused, and the files they point at are left alone.
    fs::remove(host / "capture.tga");
    fs::remove(host / "sshape1.raw");
    fs::create_symlink(outside / "keep.tga", host / "capture.tga");
    fs::create_symlink("../outside/keep.raw", host / "sshape1.raw");
    ProgramRun second =
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "script.pad", "--host-dir", "host"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("cannot open host:capture.tga"), std::string::npos) << second.err;
    EXPECT_EQ(quarnel::testing::readFile(outside / "keep.tga"), "outside, untouched");
    EXPECT_EQ(quarnel::testing::readFile(outside / "keep.raw"), "outside, untouched");
    EXPECT_EQ(entries(outside), (std::vector<std::string>{"keep.raw", "keep.tga"}));
}

// Killed at any moment of a write, a run leaves each file as it was before or as it is after.
TEST(HostFolder, AKilledRunLeavesEveryFileWhole) {
    TempDir dir;
    fs::create_directory(dir.path() / "host");
    std::string script = "0 SELECT\n1 -\n";
    for (int read = 2; read < 4000; read += 2)
        script += std::to_string(read) + " R1+L1\n" + std::to_string(read + 1) + " -\n";
    writeText(dir.path() / "script.pad", script);
    writeText(dir.path() / "once.pad", "0 SELECT\n1 -\n2 R1+L1\n3 -\n6 end\n");
    ASSERT_EQ(
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "once.pad", "--host-dir", "host"}).status,
        0);
    const std::string mesh = quarnel::testing::readFile(dir.path() / "host" / "sshape1.raw");
    ASSERT_EQ(mesh.rfind("supershape1\n", 0), 0u);
    ASSERT_EQ(fs::file_size(dir.path() / "host" / "capture.tga"), kCaptureBytes);

    for (int trial = 0; trial < 10; ++trial) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> command = quarnel::testing::wrapperCommand();
            for (const char* arg :
                 {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "script.pad", "--host-dir", "host"})
                command.push_back(arg);
            std::vector<char*> argv;
            for (std::string& arg : command)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(150000 + trial * 23000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(quarnel::testing::readFile(dir.path() / "host" / "sshape1.raw"), mesh) << "trial " << trial;
        EXPECT_EQ(fs::file_size(dir.path() / "host" / "capture.tga"), kCaptureBytes) << "trial " << trial;
    }
    // The next start clears what the killed runs were writing.
    writeText(dir.path() / "quiet.pad", "0 -\n2 end\n");
    ASSERT_EQ(
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "quiet.pad", "--host-dir", "host"}).status,
        0);
    EXPECT_EQ(entries(dir.path() / "host"), (std::vector<std::string>{"capture.tga", "sshape1.raw"}));
}

TEST(HostFolder, NewFilesLeftByAKilledRunAreRemovedAtTheNextStart) {
    TempDir dir;
    fs::create_directory(dir.path() / "host");
    writeText(dir.path() / "host" / ".quarnel-new-4242-0", "half a capture");
    writeText(dir.path() / "script.pad", "0 -\n2 end\n");
    ProgramRun r =
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "script.pad", "--host-dir", "host"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(entries(dir.path() / "host").empty());
}

} // namespace
} // namespace faults
