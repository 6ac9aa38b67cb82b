/*
 * Exercises the host file calls against real directories. Each test gets a fresh tree with a
 * "host" directory that may be opened into and an "outside" sibling that must stay untouched. Most
 * tests call openInside directly and so hold plain host descriptors; the device tests go through
 * the fio calls and their slot numbers.
 */
#include "platform/console.h"
#include "platform/host/files/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests running in parallel out of each other's tree.
        root = fs::temp_directory_path() / ("quarnel-files-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier, aborted run with the same process id may have left behind.
        fs::remove_all(root);
        fs::create_directories(root / "host" / "sub");
        fs::create_directories(root / "outside");
        hostDir = (root / "host").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns a real host descriptor, which is why the tests use the system's ::write and ::close
    // on it.
    int open(const std::string& name, int flags) { return host::files::openInside(hostDir, name, flags); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root;
    std::string hostDir;
};

constexpr int kWriteCreateTruncate = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;

TEST_F(HostFiles, CreatesTruncatesAndWritesInside) {
    { std::ofstream(root / "host" / "mesh.raw") << "an older and much longer content"; }
    int fd = open("mesh.raw", kWriteCreateTruncate);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    // Had the old text not been truncated, its tail would follow "new".
    EXPECT_EQ(read(root / "host" / "mesh.raw"), "new");

    fd = open("sub/fresh.txt", kWriteCreateTruncate);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::exists(root / "host" / "sub" / "fresh.txt"));
}

// The counterpart of the test above: two bytes overwrite the start and the other eight remain.
TEST_F(HostFiles, WithoutTruncateKeepsTheTail) {
    std::ofstream(root / "host" / "a.txt") << "0123456789";
    int fd = open("a.txt", FIO_O_WRONLY | FIO_O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "ab", 2), 2);
    ::close(fd);
    EXPECT_EQ(read(root / "host" / "a.txt"), "ab23456789");
}

#if __has_include(<linux/openat2.h>)
constexpr bool kLinksInsideAreFollowed = true; // the kernel resolves beneath the directory
#else
constexpr bool kLinksInsideAreFollowed = false; // the walk follows no symbolic link at all
#endif

TEST_F(HostFiles, RefusesNamesThatLeaveTheDirectory) {
    // One link leads out of the directory and one stays within it, to tell a refusal of escapes
    // from a refusal of all links.
    fs::create_symlink(root / "outside", root / "host" / "escape");
    fs::create_symlink("sub", root / "host" / "inner");
    struct Case {
        const char* name;
        bool allowed;
    };
    // "sub/../../outside/x" climbs out only after entering a valid directory, and "sub/./y" shows
    // that a single dot is accepted.
    for (Case c : {Case{"../outside/x", false}, Case{"sub/../../outside/x", false},
                   Case{"/tmp/quarnel-abs", false}, Case{"escape/x", false}, Case{"", false},
                   Case{"..", false}, Case{"inner/x", kLinksInsideAreFollowed}, Case{"sub/./y", true}}) {
        // Opening with create means a name wrongly let through would leave a file behind, which
        // the checks after the loop would find.
        int fd = open(c.name, kWriteCreateTruncate);
        if (c.allowed) {
            EXPECT_GE(fd, 0) << c.name;
        } else {
            EXPECT_LT(fd, 0) << c.name;
        }
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_FALSE(fs::exists("/tmp/quarnel-abs"));
}

TEST_F(HostFiles, UnknownFlagsAndDevicesGiveNegativeCodes) {
    // 0x8000 is not a known flag, so the call fails although an access mode is given.
    EXPECT_EQ(open("x", 0x0002 | 0x8000), host::files::kBadFlags);
    EXPECT_EQ(open("x", 0x0200), host::files::kBadFlags); // no access mode
    EXPECT_EQ(fioOpen("mc0:x", kWriteCreateTruncate), host::files::kNoDevice);
    EXPECT_EQ(fioOpen(nullptr, kWriteCreateTruncate), host::files::kNoDevice);
    // The descriptor table has 32 slots, so 77 is out of range.
    EXPECT_LT(fioWrite(77, "x", 1), 0);
    EXPECT_LT(fioClose(-1), 0);
    // The refused flags must not have created the file on the way.
    EXPECT_FALSE(fs::exists(root / "host" / "x"));
}

TEST_F(HostFiles, DeviceCallsWriteThroughDescriptors) {
    // The host directory of a run defaults to the current directory.
    fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the test ends.
    fs::current_path(root / "host");
    int fd = fioOpen("host:capture.tga", kWriteCreateTruncate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fioWrite(fd, "TGA", 3), 3);
    EXPECT_EQ(fioClose(fd), 0);
    // Closing emptied the slot, so the old number no longer reaches a file.
    EXPECT_LT(fioWrite(fd, "x", 1), 0); // closed
    fs::current_path(previous);
    EXPECT_EQ(read(root / "host" / "capture.tga"), "TGA");
}

} // namespace
