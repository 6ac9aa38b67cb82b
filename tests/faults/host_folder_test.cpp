// The demo's host files in a folder prepared to trap it, and written on a disk that fills: the
// earlier file stays whole, nothing outside the folder is touched, and the demo never waits.
#include "tests/faults/faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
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

// A pad script that goes to the shapes viewer and captures and exports at every other read.
std::string keepsWriting(int reads, bool ends) {
    std::string script = "0 SELECT\n1 -\n";
    for (int read = 2; read < reads; read += 2)
        script += std::to_string(read) + " R1+L1\n" + std::to_string(read + 1) + " -\n";
    return ends ? script + std::to_string(reads) + " end\n" : script;
}

// Starts the demo in `dir` with `args` and returns at once; its standard output and error go to
// `output` (a file outside the folders the test looks at).
pid_t startDemo(const TempDir& dir, const std::vector<std::string>& args, const std::string& output) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<std::string> command = quarnel::testing::wrapperCommand();
        command.push_back(quarnel::testing::programPath(QUARNEL_DEMO_EXE));
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A capture cut short by a file-size limit is said once, with its cause in words; the earlier file
// is kept and said to be only where there was one; the run's end lists what was written and what
// failed, and its status says that a host file failed.
TEST(HostFolder, ACaptureCutShortIsSaidAndKeepsTheEarlierCapture) {
    struct Case {
        const char* what;
        bool earlier;
    };
    const Case cases[] = {{"over an earlier capture", true}, {"with no capture before", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir.path() / "host");
        // Two captures and two exports: each failure is said once.
        writeText(dir.path() / "script.pad",
                  "5 L1\n6 -\n8 L1\n9 -\n10 SELECT\n11 -\n20 R1\n21 -\n24 R1\n25 -\n30 end\n");
        const std::string earlier = pattern(kCaptureBytes, 'c');
        if (c.earlier) writeText(dir.path() / "host" / "capture.tga", earlier);
        // The limit lets the export (120 kB) through and stops the capture part way.
        ProgramRun r = run(dir, {"/usr/bin/prlimit", "--fsize=600000", QUARNEL_DEMO_EXE, "--headless",
                                 "--pad-script", "script.pad", "--host-dir", "host"});
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(count(r.err, "host:capture.tga could not be written (File too large)"), 1u) << r.err;
        EXPECT_EQ(count(r.err, "the earlier file is kept"), c.earlier ? 1u : 0u) << r.err;
        EXPECT_NE(r.err.find("host files written to host: sshape1.raw\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("host files not written: capture.tga (File too large)\n"), std::string::npos)
            << r.err;
        if (c.earlier) {
            EXPECT_EQ(quarnel::testing::readFile(dir.path() / "host" / "capture.tga"), earlier);
        }
        const std::vector<std::string> names = c.earlier
                                                   ? std::vector<std::string>{"capture.tga", "sshape1.raw"}
                                                   : std::vector<std::string>{"sshape1.raw"};
        EXPECT_EQ(entries(dir.path() / "host"), names);
        EXPECT_EQ(quarnel::testing::readFile(dir.path() / "host" / "sshape1.raw").rfind("supershape1\n", 0),
                  0u);
    }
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
    EXPECT_EQ(second.status, 4) << second.err;
    for (const char* name : {"capture.tga", "sshape1.raw"})
        EXPECT_NE(second.err.find("host:" + std::string(name) +
                                  " could not be written (the name leads out of the host folder)\n"),
                  std::string::npos)
            << second.err;
    EXPECT_NE(second.err.find("host files not written: capture.tga (the name leads out of the host folder), "
                              "sshape1.raw (the name leads out of the host folder)\n"),
              std::string::npos)
        << second.err;

    // A folder where a file is written: said, and nothing else is touched.
    fs::remove(host / "sshape1.raw");
    fs::create_directory(host / "sshape1.raw");
    ProgramRun third =
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "script.pad", "--host-dir", "host"});
    EXPECT_EQ(third.status, 4) << third.err;
    EXPECT_NE(third.err.find("host:sshape1.raw could not be written (Is a directory)\n"), std::string::npos)
        << third.err;
    EXPECT_TRUE(fs::is_empty(host / "sshape1.raw"));
    EXPECT_EQ(quarnel::testing::readFile(outside / "keep.tga"), "outside, untouched");
    EXPECT_EQ(quarnel::testing::readFile(outside / "keep.raw"), "outside, untouched");
    EXPECT_EQ(entries(outside), (std::vector<std::string>{"keep.raw", "keep.tga"}));
}

// Killed at any moment of a write, a run leaves each file as it was before or as it is after.
TEST(HostFolder, AKilledRunLeavesEveryFileWhole) {
    TempDir dir;
    fs::create_directory(dir.path() / "host");
    writeText(dir.path() / "script.pad", keepsWriting(4000, false));
    writeText(dir.path() / "once.pad", "0 SELECT\n1 -\n2 R1+L1\n3 -\n6 end\n");
    ASSERT_EQ(
        run(dir, {QUARNEL_DEMO_EXE, "--headless", "--pad-script", "once.pad", "--host-dir", "host"}).status,
        0);
    const std::string mesh = quarnel::testing::readFile(dir.path() / "host" / "sshape1.raw");
    ASSERT_EQ(mesh.rfind("supershape1\n", 0), 0u);
    ASSERT_EQ(fs::file_size(dir.path() / "host" / "capture.tga"), kCaptureBytes);

    for (int trial = 0; trial < 10; ++trial) {
        pid_t pid =
            startDemo(dir, {"--headless", "--pad-script", "script.pad", "--host-dir", "host"}, "/dev/null");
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

// The folder itself swapped while a run keeps writing: replaced by a link to another folder, then by
// a new folder, the writes stay in the folder the run opened and the run says where that is now;
// removed, the writes fail and the run says so. Nothing appears anywhere else. The node build, whose
// file calls go by path, refuses the writes once the folder is not at its path.
TEST(HostFolder, TheFolderSwappedDuringARunTakesNoWriteElsewhere) {
    const std::string demo = quarnel::testing::programPath(QUARNEL_DEMO_EXE);
    const bool byPath = demo.size() > 3 && demo.compare(demo.size() - 3, 3, ".js") == 0;
    const std::string refused = "(the host folder was moved or removed during the run)";
    // Waits until `happened` holds; false when the run ended first.
    auto waitFor = [](pid_t pid, const std::function<bool()>& happened) {
        while (!happened()) {
            siginfo_t ended{};
            if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                ended.si_pid != 0)
                return false;
            usleep(1000);
        }
        return true;
    };
    // The inode at a name: each capture puts a new file in place.
    auto inode = [](const fs::path& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    struct Case {
        const char* what;
        bool removed;
    };
    const Case cases[] = {{"replaced by a link, then by a new folder", false}, {"removed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path host = dir.path() / "host", moved = dir.path() / "moved", other = dir.path() / "other";
        fs::create_directories(host);
        fs::create_directories(other);
        writeText(dir.path() / "script.pad", keepsWriting(48, true));
        const std::string output = (dir.path() / ".run-swap").string();
        pid_t pid =
            startDemo(dir, {"--headless", "--pad-script", "script.pad", "--host-dir", "host"}, output);
        ASSERT_GT(pid, 0);
        // After each swap, a capture reaches the run's folder, or the run says it could not.
        auto nextCapture = [&] {
            ino_t before = inode(moved / "capture.tga");
            return waitFor(pid, [&] {
                if (byPath) return quarnel::testing::readFile(output).find(refused) != std::string::npos;
                return inode(moved / "capture.tga") != before && inode(moved / "capture.tga") != 0;
            });
        };
        bool running = waitFor(pid, [&] { return fs::exists(host / "capture.tga"); });
        if (running && !c.removed) {
            fs::rename(host, moved);
            fs::create_directory_symlink("other", host);
            running = nextCapture();
            fs::remove(host);
            fs::create_directory(host);
            running = running && nextCapture();
        } else if (running) {
            // A new file the run starts meanwhile keeps the folder from going: remove again.
            std::error_code busy;
            while (fs::exists(host))
                fs::remove_all(host, busy);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(running) << "the run ended before a capture reached its folder after each swap";
        std::string err = quarnel::testing::readFile(output);
        EXPECT_EQ(entries(other), std::vector<std::string>{});
        if (c.removed) {
            EXPECT_EQ(WEXITSTATUS(status), 4) << err;
            EXPECT_FALSE(fs::exists(host));
            EXPECT_NE(err.find(byPath ? refused : "(No such file or directory)"), std::string::npos) << err;
            EXPECT_NE(err.find("host files not written: "), std::string::npos) << err;
            EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"other", "script.pad"}));
        } else if (byPath) {
            EXPECT_EQ(WEXITSTATUS(status), 4) << err;
            EXPECT_TRUE(fs::is_empty(host));
            EXPECT_NE(err.find("host files not written: capture.tga " + refused), std::string::npos) << err;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << err;
            EXPECT_TRUE(fs::is_empty(host));
            EXPECT_EQ(entries(moved), (std::vector<std::string>{"capture.tga", "sshape1.raw"}));
            EXPECT_NE(
                err.find("host files written to " + fs::canonical(moved).string() +
                         " (the host folder host, moved there during the run): capture.tga, sshape1.raw\n"),
                std::string::npos)
                << err;
            EXPECT_EQ(entries(dir.path()),
                      (std::vector<std::string>{"host", "moved", "moved/capture.tga", "moved/sshape1.raw",
                                                "other", "script.pad"}));
        }
    }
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
