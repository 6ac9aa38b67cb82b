#include "platform/console.h"
#include "platform/host/files/host_files.h"
#include "platform/host/runtime/machine.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using host::files::OpenFile;
using host::files::Resolution;

namespace {

constexpr int kWriteCreateTruncate = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Every test runs with the kernel's resolution and with the device's own walk.
class HostFiles : public ::testing::TestWithParam<Resolution> {
  protected:
    void SetUp() override {
        host::files::setResolution(GetParam());
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "host" / "sub");
        fs::create_directories(root / "outside");
        hostDir = (root / "host").string();
        folder = open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        // A run that would hang in an open ends the test instead of blocking it for ever.
        alarm(30);
    }
    void TearDown() override {
        alarm(0);
        close(folder);
        host::files::setResolution(Resolution::Kernel);
    }

    // Opens, writes `text` and closes through the device; the code of the first step that failed.
    int put(const std::string& name, const std::string& text, int flags = kWriteCreateTruncate) {
        OpenFile file;
        int opened = host::files::openInside(folder, name, flags, file);
        if (opened < 0) return opened;
        int written = host::files::writeAll(file, text.data(), static_cast<int>(text.size()));
        int closed = host::files::finish(file);
        if (written != static_cast<int>(text.size())) return written < 0 ? written : -5;
        return closed;
    }
    int openForReading(const std::string& name, std::string* text = nullptr) {
        OpenFile file;
        int opened = host::files::openInside(folder, name, 0x0001, file);
        if (opened < 0) return opened;
        char buffer[256];
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (text && n > 0) text->assign(buffer, static_cast<size_t>(n));
        return host::files::finish(file);
    }
    fs::path host(const std::string& name) const { return root / "host" / name; }
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.push_back(fs::relative(entry.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const quarnel::testing::TempDir scratch{"quarnel-files"};
    const fs::path root = scratch.path();
    std::string hostDir;
    int folder = -1; // the host folder, open as a run holds it
};

INSTANTIATE_TEST_SUITE_P(BothResolutions, HostFiles, ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                             return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

TEST_P(HostFiles, CreatesReplacesAndWritesInside) {
    write(host("mesh.raw"), "an older and much longer content");
    EXPECT_EQ(put("mesh.raw", "new"), 0);
    EXPECT_EQ(quarnel::testing::readFile(host("mesh.raw")), "new");
    EXPECT_EQ(put("sub/fresh.txt", ""), 0);
    EXPECT_TRUE(fs::exists(host("sub/fresh.txt")));
    std::string text;
    EXPECT_EQ(openForReading("mesh.raw", &text), 0);
    EXPECT_EQ(text, "new");
    // Nothing but the files themselves is left in the folder.
    EXPECT_EQ(listing(root / "host"), (std::vector<std::string>{"mesh.raw", "sub", "sub/fresh.txt"}));
}

TEST_P(HostFiles, OpenWithoutTruncateKeepsWhatTheWritesDoNotReach) {
    write(host("a.txt"), "0123456789");
    EXPECT_EQ(put("a.txt", "ab", FIO_O_WRONLY | FIO_O_CREAT), 0);
    EXPECT_EQ(quarnel::testing::readFile(host("a.txt")), "ab23456789");
    EXPECT_EQ(put("a.txt", "XY", FIO_O_WRONLY | 0x0100), 0); // append
    EXPECT_EQ(quarnel::testing::readFile(host("a.txt")), "ab23456789XY");
    EXPECT_EQ(put("a.txt", "z", FIO_O_WRONLY | FIO_O_CREAT | 0x0800), -EEXIST); // exclusive
    EXPECT_EQ(put("missing.txt", "z", FIO_O_WRONLY), -ENOENT);                  // no create
    EXPECT_EQ(quarnel::testing::readFile(host("a.txt")), "ab23456789XY");
}

TEST_P(HostFiles, TheEarlierFileStaysWholeUntilTheNewOneIsClosed) {
    write(host("capture.tga"), "earlier capture");
    OpenFile file;
    ASSERT_EQ(host::files::openInside(folder, "capture.tga", kWriteCreateTruncate, file), 0);
    ASSERT_EQ(host::files::writeAll(file, "the new", 7), 7);
    EXPECT_EQ(quarnel::testing::readFile(host("capture.tga")), "earlier capture");
    ASSERT_EQ(host::files::finish(file), 0);
    EXPECT_EQ(quarnel::testing::readFile(host("capture.tga")), "the new");
}

// Names and where they lead; every name gives the same answer by both resolutions.
TEST_P(HostFiles, NamesAreConfinedToTheHostDirectory) {
    fs::create_symlink("sub", host("inner"));
    fs::create_symlink("sub/target.txt", host("alias.txt"));
    fs::create_symlink("../a.txt", host("sub/up.txt"));
    fs::create_symlink("../outside", host("escape"));
    fs::create_symlink("../outside/o.txt", host("out.txt"));
    fs::create_symlink(root / "outside", host("outdir"));
    fs::create_symlink("../../outside/deep.txt", host("sub/deep.txt"));
    fs::create_symlink("chain2", host("chain1"));
    fs::create_symlink("inner", host("chain2"));
    fs::create_symlink("alias.txt", host("chained.txt"));
    fs::create_symlink("..", host("sub/parent"));
    fs::create_symlink("..", host("up"));
    fs::create_symlink("/proc/self/cwd", host("magic"));
    struct Case {
        const char* name;
        const char* lands; // the file written inside the host directory; null when refused
    };
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"sub/./b.txt", "sub/b.txt"},
        {"sub//c.txt", "sub/c.txt"},
        {"..", nullptr},
        {"../outside/x", nullptr},
        {"sub/../../outside/x", nullptr},
        {"sub/../d.txt", nullptr}, // ".." is refused in a name even where it stays inside
        {"/tmp/quarnel-abs", nullptr},
        {"", nullptr},
        {"sub/", nullptr},
        {"inner/x", "sub/x"},              // a folder link inside
        {"alias.txt", "sub/target.txt"},   // a file link inside
        {"sub/up.txt", "a.txt"},           // a link that goes up and stays inside
        {"escape/x", nullptr},             // a folder link out
        {"out.txt", nullptr},              // a file link out
        {"sub/deep.txt", nullptr},         // a link that goes up past the directory
        {"outdir/x", nullptr},             // an absolute link to a folder out
        {"chain1/y", "sub/y"},             // a chain of folder links inside
        {"chained.txt", "sub/target.txt"}, // a chain of file links inside
        {"sub/parent/e.txt", "e.txt"},     // a link to the folder above, still inside
        {"up/f.txt", nullptr},             // a link to the folder above the directory
        {"magic/g.txt", nullptr},          // a link out through /proc
    };
    for (const Case& c : cases) {
        int result = put(c.name, c.name);
        if (c.lands) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(quarnel::testing::readFile(host(c.lands)), c.name) << c.name;
        } else {
            EXPECT_LT(result, 0) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_FALSE(fs::exists("/tmp/quarnel-abs"));
    // Each link is still the link it was.
    EXPECT_TRUE(fs::is_symlink(host("alias.txt")));
    EXPECT_TRUE(fs::is_symlink(host("sub/up.txt")));
}

// What a hostile folder may hold at the name of a file the demo writes.
TEST_P(HostFiles, HostileEntriesAreRefusedOrReplacedWithoutBlocking) {
    enum Outcome { Replaced, Refused, ThroughTheLink };
    struct Case {
        const char* entry;
        Outcome outcome;
        void (*make)(const fs::path& at, const fs::path& outside);
    };
    const Case cases[] = {
        {"hard link to a file outside", Replaced,
         [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside / "keep.txt", at); }},
        {"FIFO", Replaced,
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        {"socket", Replaced,
         [](const fs::path& at, const fs::path&) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << at;
             close(s);
         }},
        {"directory", Refused, [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"symbolic link out", Refused,
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "keep.txt", at); }},
        {"symbolic link loop", Refused,
         [](const fs::path& at, const fs::path&) { fs::create_symlink(at.filename(), at); }},
        {"symbolic link inside", ThroughTheLink,
         [](const fs::path& at, const fs::path&) { fs::create_symlink("sub/real.tga", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        fs::remove_all(root / "outside");
        fs::create_directories(root / "outside");
        write(root / "outside" / "keep.txt", "outside, untouched");
        fs::remove_all(host("c.tga"));
        c.make(host("c.tga"), root / "outside");

        int result = put("c.tga", "capture");
        std::string text;
        int readResult = openForReading("c.tga", &text);
        switch (c.outcome) {
        case Replaced:
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(host("c.tga"))));
            EXPECT_EQ(quarnel::testing::readFile(host("c.tga")), "capture");
            EXPECT_EQ(readResult, 0);
            break;
        case Refused:
            EXPECT_LT(result, 0);
            EXPECT_LT(readResult, 0);
            break;
        case ThroughTheLink:
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(fs::is_symlink(host("c.tga")));
            EXPECT_EQ(quarnel::testing::readFile(host("sub/real.tga")), "capture");
            EXPECT_EQ(readResult, 0);
            break;
        }
        EXPECT_EQ(quarnel::testing::readFile(root / "outside" / "keep.txt"), "outside, untouched");
        EXPECT_EQ(listing(root / "outside"), std::vector<std::string>{"keep.txt"});
    }
    // A FIFO or socket is not opened for reading either, and the read does not wait for a writer.
    ASSERT_EQ(mkfifo(host("pipe").c_str(), 0644), 0);
    EXPECT_EQ(openForReading("pipe"), host::files::kRefused);
    EXPECT_EQ(put("pipe", "x", FIO_O_WRONLY), host::files::kRefused); // without create: not replaced
    EXPECT_TRUE(fs::is_fifo(host("pipe")));
}

// The folder itself swapped while the run has it open: the writes stay in the folder the run opened,
// wherever it is now, or fail when it is gone; nothing lands at the folder's old path.
TEST_P(HostFiles, TheFolderSwappedDuringTheRunTakesNoWriteElsewhere) {
    struct Case {
        const char* swap;
        void (*make)(const fs::path& host, const fs::path& outside);
        bool kept;            // the writes land in the moved folder; false: they fail
        const char* location; // in what the run says of where its folder is
    };
    const Case cases[] = {
        {"replaced by a link to another folder",
         [](const fs::path& host, const fs::path& outside) {
             fs::rename(host, host.string() + ".old");
             fs::create_directory_symlink(outside, host);
         },
         true, "host.old (the host folder "},
        {"replaced by a new folder",
         [](const fs::path& host, const fs::path&) {
             fs::rename(host, host.string() + ".old");
             fs::create_directory(host);
         },
         true, "host.old (the host folder "},
        {"removed", [](const fs::path& host, const fs::path&) { fs::remove_all(host); }, false,
         "host (removed during the run)"},
    };
    auto putThroughDevice = [](const char* path, const std::string& text) {
        int fd = fioOpen(path, kWriteCreateTruncate);
        if (fd < 0) return fd;
        int written = fioWrite(fd, text.data(), static_cast<int>(text.size()));
        int closed = fioClose(fd);
        return written < 0 ? written : closed;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        fs::remove_all(root / "host");
        fs::remove_all(root / "host.old");
        fs::create_directories(root / "host" / "sub");
        host::runtime::setHostDirectory(hostDir);
        ASSERT_EQ(host::files::openFolder(hostDir), "");
        ASSERT_EQ(putThroughDevice("host:before.txt", "before"), 0);
        c.make(root / "host", root / "outside");

        int result = putThroughDevice("host:sub/after.txt", "after");
        if (c.kept) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(quarnel::testing::readFile(root / "host.old" / "sub" / "after.txt"), "after");
            EXPECT_EQ(listing(root / "host.old"),
                      (std::vector<std::string>{"before.txt", "sub", "sub/after.txt"}));
        } else {
            EXPECT_LT(result, 0);
            std::vector<host::files::Outcome> outcomes = host::files::outcomes();
            ASSERT_FALSE(outcomes.empty());
            EXPECT_EQ(outcomes.back().path, "host:sub/after.txt");
            EXPECT_EQ(outcomes.back().failure, std::strerror(ENOENT));
        }
        EXPECT_NE(host::files::folderLocation().find(c.location), std::string::npos)
            << host::files::folderLocation();
        EXPECT_TRUE(fs::is_empty(root / "outside"));
        EXPECT_FALSE(fs::exists(root / "host" / "sub")) << "a write went to the folder's old path";
    }
    host::runtime::setHostDirectory(".");
}

TEST_P(HostFiles, AWriteCutShortByTheFileSizeLimitKeepsTheEarlierFile) {
    const std::string earlier(3000, 'E');
    write(host("capture.tga"), earlier);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    OpenFile file;
    ASSERT_EQ(host::files::openInside(folder, "capture.tga", kWriteCreateTruncate, file), 0);
    rlimit limit = saved;
    limit.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string capture(4000, 'N');
    int written = host::files::writeAll(file, capture.data(), static_cast<int>(capture.size()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(written, 1000); // the part the limit let through
    EXPECT_FALSE(file.failure.empty());
    EXPECT_LT(host::files::finish(file), 0);
    EXPECT_EQ(quarnel::testing::readFile(host("capture.tga")), earlier);
    EXPECT_EQ(listing(root / "host"), (std::vector<std::string>{"capture.tga", "sub"}));
}

TEST_P(HostFiles, LeftoversOfAnEndedRunGoButAFileBeingWrittenStays) {
    write(host(".quarnel-new-1-0"), "left by a killed run");
    OpenFile file;
    ASSERT_EQ(host::files::openInside(folder, "capture.tga", kWriteCreateTruncate, file), 0);
    // Another run's sweep sees the new file locked.
    host::files::removeLeftovers(folder);
    EXPECT_FALSE(fs::exists(host(".quarnel-new-1-0")));
    EXPECT_TRUE(fs::exists(host(file.temporary)));
    EXPECT_EQ(host::files::writeAll(file, "TGA", 3), 3);
    EXPECT_EQ(host::files::finish(file), 0);
    EXPECT_EQ(quarnel::testing::readFile(host("capture.tga")), "TGA");
    EXPECT_EQ(listing(root / "host"), (std::vector<std::string>{"capture.tga", "sub"}));
}

TEST(HostFileDevice, UnknownFlagsAndDevicesGiveNegativeCodes) {
    OpenFile file;
    const quarnel::testing::TempDir scratch("quarnel-files-device");
    int folder = open(scratch.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(host::files::openInside(folder, "x", 0x0002 | 0x8000, file), host::files::kBadFlags);
    EXPECT_EQ(host::files::openInside(folder, "x", 0x0200, file), host::files::kBadFlags); // no access mode
    close(folder);
    EXPECT_EQ(fioOpen("mc0:x", kWriteCreateTruncate), host::files::kNoDevice);
    EXPECT_EQ(fioOpen(nullptr, kWriteCreateTruncate), host::files::kNoDevice);
    EXPECT_LT(fioWrite(77, "x", 1), 0);
    EXPECT_LT(fioClose(-1), 0);
}

TEST(HostFileDevice, DeviceCallsWriteThroughDescriptors) {
    const quarnel::testing::TempDir scratch("quarnel-files-device");
    const fs::path dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    // The host directory of a run defaults to the current directory.
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    int fd = fioOpen("host:capture.tga", kWriteCreateTruncate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fioWrite(fd, "TGA", 3), 3);
    EXPECT_EQ(fioClose(fd), 0);
    EXPECT_LT(fioWrite(fd, "x", 1), 0); // closed
    fs::current_path(previous);
    EXPECT_EQ(quarnel::testing::readFile(dir / "capture.tga"), "TGA");
}

} // namespace
