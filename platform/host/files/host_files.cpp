/*
 * Gives the emulated program file access on the "host:" device, confined to one directory. fioOpen
 * picks a free slot and calls openInside, which translates the flags, refuses plainly escaping
 * names and lets the kernel, or a walk over the components, resolve the rest beneath the
 * directory. The program sees slot numbers, not host descriptors, and fioWrite and fioClose map
 * them back through the same table. Failures come back as negative numbers, either this module's
 * own codes or a negated errno.
 */
#include "platform/host/files/host_files.h"

#include "platform/console.h"
#include "platform/host/runtime/machine.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>

namespace host::files {
namespace {

constexpr int kReadOnly = 0x0001;
// Also the value for read and write together, since that mode sets both bits.
constexpr int kAccessMask = 0x0003;
constexpr int kAppend = 0x0100;
constexpr int kExclusive = 0x0800;
constexpr int kKnownFlags = kAccessMask | kAppend | FIO_O_CREAT | FIO_O_TRUNC | kExclusive;

// Refuses any bit it does not know and a missing access mode, rather than guessing. `out` is
// written only once the access mode is recognised.
bool hostFlags(int consoleFlags, int& out) {
    if (consoleFlags & ~kKnownFlags) return false;
    switch (consoleFlags & kAccessMask) {
    case kReadOnly:
        out = O_RDONLY;
        break;
    case FIO_O_WRONLY:
        out = O_WRONLY;
        break;
    case kAccessMask:
        out = O_RDWR;
        break;
    default:
        return false;
    }
    if (consoleFlags & kAppend) out |= O_APPEND;
    if (consoleFlags & FIO_O_CREAT) out |= O_CREAT;
    if (consoleFlags & FIO_O_TRUNC) out |= O_TRUNC;
    if (consoleFlags & kExclusive) out |= O_EXCL;
    // Keeps the descriptor from leaking into a program started with exec.
    out |= O_CLOEXEC;
    return true;
}

// Plainly escaping names are refused before the file system is asked.
bool plainlyInside(const std::string& name) {
    // An embedded zero byte would cut the name short at c_str(), so the name checked and the name
    // opened would differ.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    // Runs once more when start equals the size, to take in an empty last component; after that,
    // start is past the end.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        // Only a component that is exactly ".." is refused: "..a" and "." pass.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Opens with the kernel resolving beneath the directory: symbolic links are followed only while
// they stay inside it.
int openBeneath(int directoryFd, const std::string& name, int flags) {
#if __has_include(<linux/openat2.h>)
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    // openat2 rejects a nonzero mode when no file can be created.
    how.mode = (flags & O_CREAT) ? 0644 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, directoryFd, name.c_str(), &how, sizeof how);
    // Only a kernel without the call falls through to the walk. Any other error is final, and
    // errno is left for the caller.
    if (fd >= 0 || errno != ENOSYS) return fd >= 0 ? static_cast<int>(fd) : -1;
#endif
    // Older kernels: walk the components without following any symbolic link.
    int current = dup(directoryFd);
    size_t start = 0;
    while (current >= 0) {
        size_t slash = name.find('/', start);
        // For "sub/fresh.txt" the first round opens "sub" as a directory handle and the second
        // opens "fresh.txt" in it with the requested flags.
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        int next;
        if (slash == std::string::npos)
            next = openat(current, part.c_str(), flags | O_NOFOLLOW, 0644);
        else
            next = openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may change errno, and the caller needs the one from openat.
        int saved = errno;
        close(current);
        errno = saved;
        if (slash == std::string::npos) return next;
        current = next;
        start = slash + 1;
    }
    return -1;
}

// The index is the program's descriptor; -1 marks a free slot.
struct Descriptors {
    std::array<int, 32> hostFd;
    Descriptors() { hostFd.fill(-1); }
};

Descriptors& table() {
    static Descriptors descriptors;
    return descriptors;
}

} // namespace

int openInside(const std::string& directory, const std::string& name, int consoleFlags) {
    int flags = 0;
    if (!hostFlags(consoleFlags, flags)) return kBadFlags;
    if (!plainlyInside(name)) return kRefused;
    int directoryFd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) return -(errno ? errno : ENOENT);
    int fd = openBeneath(directoryFd, name, flags);
    int saved = errno;
    close(directoryFd);
    if (fd >= 0) return fd;
    // EXDEV is the kernel's answer to a path leaving the directory, ELOOP to a symbolic link that
    // may not be followed. Both are reported as a refusal, not as a system error.
    if (saved == EXDEV || saved == ELOOP) return kRefused;
    return -(saved ? saved : EIO);
}

} // namespace host::files

int fioOpen(const char* path, int flags) {
    using namespace host::files;
    if (!path || std::strncmp(path, "host:", 5) != 0) return kNoDevice;
    auto& slots = table().hostFd;
    size_t slot = 0;
    // The slot is found before the file is opened, so a full table cannot leave a file created or
    // truncated.
    while (slot < slots.size() && slots[slot] >= 0)
        ++slot;
    if (slot == slots.size()) return kNoDescriptor;
    int fd = openInside(host::options().hostDir, path + 5, flags);
    if (fd < 0) return fd;
    slots[slot] = fd;
    return static_cast<int>(slot);
}

int fioWrite(int fd, const void* data, int length) {
    using namespace host::files;
    auto& slots = table().hostFd;
    if (fd < 0 || static_cast<size_t>(fd) >= slots.size() || slots[fd] < 0) return kBadDescriptor;
    if (length < 0 || (length > 0 && !data)) return kBadFlags;
    const char* bytes = static_cast<const char*>(data);
    int done = 0;
    // write() may take only part of the data, so the rest is offered again.
    while (done < length) {
        ssize_t n = write(slots[fd], bytes + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // After partial progress the count is returned instead of the error, as those bytes
            // have been written.
            return done > 0 ? done : -errno;
        }
        done += static_cast<int>(n);
    }
    return done;
}

int fioClose(int fd) {
    using namespace host::files;
    auto& slots = table().hostFd;
    if (fd < 0 || static_cast<size_t>(fd) >= slots.size() || slots[fd] < 0) return kBadDescriptor;
    int result = close(slots[fd]);
    // The slot is freed even when close fails: Linux has released the descriptor by then, and
    // closing it again could hit another file.
    slots[fd] = -1;
    return result == 0 ? 0 : -errno;
}
