#include "platform/host/files/host_files.h"

#include "platform/console.h"
#include "platform/host/log/log.h"
#include "platform/host/log/output.h"
#include "platform/host/runtime/machine.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
// Where the C library has no openat2 (WebAssembly), every name is walked.
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define QUARNEL_HAS_OPENAT2 1
#else
#define QUARNEL_HAS_OPENAT2 0
#endif
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The file system type of /proc, whose links name no file (the kernel's PROC_SUPER_MAGIC).
constexpr long kProcSuperMagic = 0x9fa0;

namespace host::files {
namespace {

// The kernel's own limit on symbolic links in one resolution.
constexpr int kMostLinks = 40;
// New files being written are named this, then a number; what a run left behind is found by it.
constexpr char kNewFilePrefix[] = ".quarnel-new-";

Resolution& chosenResolution() {
    static Resolution resolution = Resolution::Kernel;
    return resolution;
}

bool validFlags(int consoleFlags) {
    if (consoleFlags & ~kKnownFlags) return false;
    return (consoleFlags & kAccessMask) != 0;
}

bool forWriting(int consoleFlags) {
    return (consoleFlags & kAccessMask) != kReadOnly;
}

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

std::deque<std::string> components(const std::string& path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return parts;
}

// Reads the target of the symbolic link `name` in `folder`. Absolute targets leave the directory
// (EXDEV); links of /proc (magic links) stand for no name at all (ELOOP), as RESOLVE_NO_MAGICLINKS
// has it.
int linkTarget(int folder, const char* name, std::string& target) {
    struct statfs system {};
    if (fstatfs(folder, &system) == 0 && system.f_type == kProcSuperMagic) return ELOOP;
    std::vector<char> buffer(4096);
    ssize_t length = readlinkat(folder, name, buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= buffer.size()) return ENAMETOOLONG;
    target.assign(buffer.data(), static_cast<size_t>(length));
    if (target.empty()) return ENOENT;
    if (target.front() == '/') return EXDEV;
    return 0;
}

// The folder at `path` beneath `root`, resolved by the kernel. 0 or an errno value.
int folderByKernel(int root, const std::string& path, Fd& out) {
#if !QUARNEL_HAS_OPENAT2
    (void)root, (void)path, (void)out;
    return ENOSYS;
#else
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, root, path.empty() ? "." : path.c_str(), &how, sizeof how);
    if (fd < 0) return errno;
    out = Fd(static_cast<int>(fd));
    return 0;
#endif
}

// The same, walked one component at a time: a symbolic link is read and its target walked in its
// place, ".." goes back one folder and never above `root`.
int folderByWalk(int root, const std::string& path, int& links, Fd& out) {
    std::vector<Fd> folders;
    folders.emplace_back(fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (folders.back().get() < 0) return errno;
    std::deque<std::string> parts = components(path);
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (folders.size() == 1) return EXDEV;
            folders.pop_back();
            continue;
        }
        Fd next(openat(folders.back().get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return errno;
        struct stat status {};
        if (fstat(next.get(), &status) != 0) return errno;
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks) return ELOOP;
            std::string target;
            if (int error = linkTarget(folders.back().get(), part.c_str(), target)) return error;
            std::deque<std::string> inner = components(target);
            parts.insert(parts.begin(), inner.begin(), inner.end());
            continue;
        }
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
        folders.push_back(std::move(next));
    }
    out = std::move(folders.back());
    return 0;
}

bool kernelResolves() {
    static const bool available = [] {
#if !QUARNEL_HAS_OPENAT2
        return false;
#else
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        // Opening "/" fails only where the call is missing (ENOSYS) or filtered out (EPERM).
        long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) ::close(static_cast<int>(fd));
        return fd >= 0;
#endif
    }();
    return available;
}

// Where a name leads: the folder it resolves into and its last component there, which is not a
// symbolic link. `status` describes what stands at the name; `exists` is false when nothing does.
struct Place {
    Fd folder;
    std::string leaf;
    bool exists = false;
    struct stat status {};
};

int resolve(int root, const std::string& name, Place& place) {
    std::string path = name;
    int links = 0;
    for (;;) {
        size_t slash = path.rfind('/');
        std::string folderPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
        std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        Fd folder;
        bool walk = chosenResolution() == Resolution::Walk || !kernelResolves();
        if (leaf.empty() || leaf == "." || leaf == "..") {
            // The name ends in a folder: never a file, wherever it leads.
            int error = walk ? folderByWalk(root, path, links, folder) : folderByKernel(root, path, folder);
            return error ? error : EISDIR;
        }
        if (int error = walk ? folderByWalk(root, folderPath, links, folder)
                             : folderByKernel(root, folderPath, folder))
            return error;
        struct stat status {};
        if (fstatat(folder.get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            place = Place{std::move(folder), leaf, false, {}};
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            place = Place{std::move(folder), leaf, true, status};
            return 0;
        }
        if (++links > kMostLinks) return ELOOP;
        std::string target;
        if (int error = linkTarget(folder.get(), leaf.c_str(), target)) return error;
        path = folderPath.empty() ? target : folderPath + "/" + target;
    }
}

// Opens the regular file at a place for reading without waiting: a FIFO swapped in after the look
// is opened without blocking and then refused.
int openRegular(const Place& place, Fd& out) {
    Fd fd(openat(place.folder.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return errno == ELOOP ? EACCES : errno;
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return EACCES;
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    out = std::move(fd);
    return 0;
}

bool copyAll(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

void removeLeftoversIn(int folder) {
    int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(list))
        if (std::strncmp(entry->d_name, kNewFilePrefix, sizeof kNewFilePrefix - 1) == 0)
            names.emplace_back(entry->d_name);
    closedir(list);
    for (const std::string& name : names) {
        // A new file is locked while its writer has it open: one that can be locked was left by a
        // run that has ended.
        Fd fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (fd.get() < 0 || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) unlinkat(folder, name.c_str(), 0);
    }
}

// Each folder is cleared of leftovers the first time the run writes into it.
void removeLeftoversOnce(int folder, bool again = false) {
    static std::set<std::pair<dev_t, ino_t>> cleared;
    struct stat status {};
    if (fstat(folder, &status) != 0) return;
    if (cleared.insert({status.st_dev, status.st_ino}).second || again) removeLeftoversIn(folder);
}

// A new, locked file in `folder`, named after the prefix.
int createNewFile(int folder, std::string& name, Fd& out) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kNewFilePrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
        Fd fd(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // Locked before anything else may see it unlocked for long; a sweep that took it in the
        // moment between is seen as the name no longer being this file.
        struct stat mine {
        }, named{};
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &mine) != 0 ||
            fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev)
            continue;
        out = std::move(fd);
        return 0;
    }
    return EEXIST;
}

int openForWriting(Place& place, int consoleFlags, OpenFile& file) {
    static const bool failuresReported = (log::keepRunningWhenWritesFail(), true);
    (void)failuresReported;
    bool regular = place.exists && S_ISREG(place.status.st_mode);
    if (place.exists && S_ISDIR(place.status.st_mode)) return EISDIR;
    if (!place.exists && !(consoleFlags & FIO_O_CREAT)) return ENOENT;
    // Without create, only a regular file may be opened; with it, anything else there is replaced.
    if (place.exists && !regular && !(consoleFlags & FIO_O_CREAT)) return EACCES;
    if (place.exists && (consoleFlags & kExclusive)) return EEXIST;
    if (regular && faccessat(place.folder.get(), place.leaf.c_str(), W_OK, AT_EACCESS) != 0) return errno;

    removeLeftoversOnce(place.folder.get());
    Fd fd;
    std::string temporary;
    if (int error = createNewFile(place.folder.get(), temporary, fd)) return error;
    auto discard = [&](int error) {
        unlinkat(place.folder.get(), temporary.c_str(), 0);
        return error;
    };
    if (regular) {
        fchmod(fd.get(), place.status.st_mode & 0777);
        // Without truncation the earlier content stays where the new writes do not reach.
        if (!(consoleFlags & FIO_O_TRUNC)) {
            Fd earlier;
            if (int error = openRegular(place, earlier)) return discard(error);
            if (!copyAll(earlier.get(), fd.get())) return discard(errno ? errno : EIO);
            if (!(consoleFlags & kAppend) && lseek(fd.get(), 0, SEEK_SET) != 0) return discard(errno);
        }
    }
    if (consoleFlags & kAppend) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_APPEND);
    file.fd = fd.release();
    file.folderFd = place.folder.release();
    file.name = place.leaf;
    file.temporary = temporary;
    file.failure.clear();
    file.earlier = regular;
    return 0;
}

// The run's host folder, opened once.
struct Folder {
    int fd = -1;
    std::string path;  // as it was opened
    std::string error; // why it could not be opened
    dev_t device = 0;  // the folder's identity when it was opened
    ino_t inode = 0;
};

Folder& hostFolder() {
    static Folder folder;
    return folder;
}

// The run's folder is the one at its path now. Its identity is the one taken when it was opened:
// the WebAssembly build's C library answers a look at an open folder by its path too.
bool atItsPath(const Folder& folder) {
    struct stat named {};
    return stat(folder.path.c_str(), &named) == 0 && named.st_dev == folder.device &&
           named.st_ino == folder.inode;
}

// The WebAssembly build's C library resolves a name beneath an open folder by that folder's path
// again: there the run's folder, once no longer at its path, takes no write, which would land
// elsewhere. A new file it had begun stays in it, and the next start removes it.
bool runFolderGone() {
#ifdef __EMSCRIPTEN__
    return hostFolder().fd >= 0 && !atItsPath(hostFolder());
#else
    return false;
#endif
}

constexpr char kFolderGone[] = "the host folder was moved or removed during the run";

// A cause in words. The kernel's word for a name that leaves the folder is about devices.
std::string inWords(int error) {
    if (error == EXDEV) return kLeadsOut;
    return std::strerror(error);
}

} // namespace

void setResolution(Resolution resolution) {
    chosenResolution() = resolution;
}

namespace {

std::string openDiskFolder(const std::string& directory) {
    log::keepRunningWhenWritesFail();
    Folder& folder = hostFolder();
    if (folder.fd >= 0) ::close(folder.fd);
    folder.path = directory;
    folder.fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    folder.error = folder.fd < 0 ? directory + ": " + std::strerror(errno) : std::string();
    struct stat status {};
    if (folder.fd >= 0 && fstat(folder.fd, &status) == 0) {
        folder.device = status.st_dev;
        folder.inode = status.st_ino;
    }
    if (folder.fd >= 0) removeLeftovers(folder.fd);
    return folder.error;
}

std::string diskFolderLocation() {
    const Folder& folder = hostFolder();
    if (folder.fd < 0 || atItsPath(folder)) return folder.path;
#ifdef __EMSCRIPTEN__
    return folder.path + " (moved or removed during the run)";
#else
    // The kernel names an open folder by where it is now.
    std::vector<char> buffer(4096);
    std::string link = "/proc/self/fd/" + std::to_string(folder.fd);
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    std::string now = length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : "";
    const std::string deleted = " (deleted)";
    if (now.empty() || static_cast<size_t>(length) == buffer.size() ||
        (now.size() > deleted.size() &&
         now.compare(now.size() - deleted.size(), deleted.size(), deleted) == 0))
        return folder.path + " (removed during the run)";
    return now + " (the host folder " + folder.path + ", moved there during the run)";
#endif
}

} // namespace

int openInside(int root, const std::string& name, int consoleFlags, OpenFile& file) {
    file.failure.clear();
    if (!validFlags(consoleFlags)) {
        file.failure = "the open flags are not the console's";
        return kBadFlags;
    }
    if (!plainlyInside(name)) {
        file.failure = inWords(EXDEV);
        return kRefused;
    }
    if (runFolderGone()) {
        file.failure = kFolderGone;
        return -ENOENT;
    }
    Place place;
    int error = resolve(root, name, place);
    if (error == 0 && !forWriting(consoleFlags)) {
        if (!place.exists) {
            error = ENOENT;
        } else if (S_ISDIR(place.status.st_mode)) {
            error = EISDIR;
        } else {
            Fd fd;
            error = S_ISREG(place.status.st_mode) ? openRegular(place, fd) : EACCES;
            if (error == 0) file = OpenFile{fd.release(), -1, place.leaf, {}, {}, false};
        }
    } else if (error == 0) {
        error = openForWriting(place, consoleFlags, file);
    }
    if (error == 0) return 0;
    file.failure = inWords(error);
    if (error == EXDEV || error == ELOOP || error == EACCES) return kRefused;
    return -error;
}

int writeAll(OpenFile& file, const void* data, int length) {
    if (length < 0 || (length > 0 && !data)) return kBadFlags;
    const char* bytes = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        ssize_t n = write(file.fd, bytes + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            if (file.failure.empty()) file.failure = std::strerror(error);
            return done > 0 ? done : -error;
        }
        done += static_cast<int>(n);
    }
    return done;
}

int finish(OpenFile& file) {
    int result = 0;
    if (file.temporary.empty()) {
        if (::close(file.fd) != 0) result = -errno;
    } else {
        // The data reaches the disk before the name does, so that no crash leaves the name on an
        // empty or partial file.
        if (file.failure.empty() && fdatasync(file.fd) != 0 && errno != EINVAL)
            file.failure = std::strerror(errno);
        if (::close(file.fd) != 0 && file.failure.empty()) file.failure = std::strerror(errno);
        if (file.failure.empty() && runFolderGone()) file.failure = kFolderGone;
        if (file.failure.empty() &&
            renameat(file.folderFd, file.temporary.c_str(), file.folderFd, file.name.c_str()) != 0)
            file.failure = std::strerror(errno);
        if (!file.failure.empty()) {
            unlinkat(file.folderFd, file.temporary.c_str(), 0);
            result = -EIO;
        }
        ::close(file.folderFd);
    }
    file.fd = file.folderFd = -1;
    file.temporary.clear();
    return result;
}

void removeLeftovers(int folder) {
    removeLeftoversOnce(folder, true);
}

namespace {

struct Descriptors {
    std::array<OpenFile, 32> files;
    std::array<std::string, 32> paths; // as the program named them, for messages
};

Descriptors& table() {
    static Descriptors descriptors;
    return descriptors;
}

OpenFile* openFile(int fd) {
    auto& files = table().files;
    if (fd < 0 || static_cast<size_t>(fd) >= files.size() || files[fd].fd < 0) return nullptr;
    return &files[fd];
}

// A run that ends with a file still open has not completed it: its new file goes, the earlier stays.
void discardUnfinished() {
    for (OpenFile& file : table().files)
        if (file.fd >= 0 && !file.temporary.empty()) {
            std::string path = table().paths[static_cast<size_t>(&file - table().files.data())];
            file.failure = "the run ended before the file was closed";
            finish(file);
            recordOutcome(path, file, false);
        }
}

class DiskDevice final : public Device {
  public:
    std::string openFolder(const std::string& directory) override { return openDiskFolder(directory); }
    std::string folderLocation() override { return diskFolderLocation(); }
    int open(const char* path, int flags) override;
    int write(int fd, const void* data, int length) override;
    int close(int fd) override;
};

int DiskDevice::open(const char* path, int flags) {
    if (!path || std::strncmp(path, "host:", 5) != 0) return kNoDevice;
    static const bool endOfRunWatched = (runtime::atEndOfRun(discardUnfinished), true);
    (void)endOfRunWatched;
    auto& files = table().files;
    size_t slot = 0;
    while (slot < files.size() && files[slot].fd >= 0)
        ++slot;
    OpenFile file;
    int result = kNoDescriptor;
    if (slot == files.size()) {
        file.failure = "every descriptor of the host file device is in use";
    } else {
        // The folder is opened again only when the run is given another one.
        if (hostFolder().path != runtime::options().hostDir) openDiskFolder(runtime::options().hostDir);
        if (hostFolder().fd < 0) {
            file.failure = hostFolder().error;
            result = -ENOENT;
        } else {
            result = openInside(hostFolder().fd, path + 5, flags, file);
        }
    }
    if (result < 0) {
        if (validFlags(flags) && forWriting(flags)) recordOutcome(path, file, false);
        return result;
    }
    files[slot] = std::move(file);
    table().paths[slot] = path;
    return static_cast<int>(slot);
}

int DiskDevice::write(int fd, const void* data, int length) {
    OpenFile* file = openFile(fd);
    if (!file) return kBadDescriptor;
    return writeAll(*file, data, length);
}

int DiskDevice::close(int fd) {
    OpenFile* file = openFile(fd);
    if (!file) return kBadDescriptor;
    bool written = !file->temporary.empty();
    int result = finish(*file);
    if (written) recordOutcome(table().paths[static_cast<size_t>(fd)], *file, result == 0);
    return result;
}

} // namespace

Device& diskDevice() {
    static DiskDevice device;
    return device;
}

} // namespace host::files
