// The kernel's program hand-over on the host: the executable image that the loader rebuilt in main
// memory becomes the running process, as the console's kernel replaces the running program.
#include "platform/console.h"
#include "platform/host/elf/elf_image.h"
#include "platform/host/log/log.h"
#include "platform/host/runtime/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using host::runtime::kUserMemoryBegin;

namespace {

int handOverFailed(uint32_t entry, const std::string& why) {
    std::fprintf(stderr, "%s: ExecPS2(0x%x): %s\n", host::log::programName(), entry, why.c_str());
    std::fflush(stderr);
    return -1;
}

bool writeAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

} // namespace

int ExecPS2(uint32_t entry, uint32_t, int argc, char** argv) {
    if (entry >= kMainMemorySize) return handOverFailed(entry, "entry address is outside main memory");
    std::span<const uint8_t> image(mainMemory() + entry, kMainMemorySize - entry);
    std::string error;
    auto layout = host::elf::readLayout(image, error);
    if (!layout) return handOverFailed(entry, "no executable image at the entry address: " + error);

    // argv as the kernel passes it: argc entries, then the terminating null the new program expects.
    std::vector<char*> arguments(argv, argv + (argc > 0 ? argc : 0));
    arguments.push_back(nullptr);

    // A program at the start of user memory is already its file: cut to the program's length, the
    // memory file is started as it is, without writing the program again. Should that fail, user
    // memory is given its size back (the bytes past the program's file then read as zero) and the
    // program goes through a copy.
    if (const int userFile = host::runtime::userMemoryFile(); userFile >= 0 && entry == kUserMemoryBegin) {
        if (ftruncate(userFile, off_t(layout->fileLength)) == 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            fexecve(userFile, arguments.data(), environ);
            const int cause = errno;
            if (ftruncate(userFile, off_t(kMainMemorySize - kUserMemoryBegin)) != 0)
                return handOverFailed(entry,
                                      std::string("cannot start the program: ") + std::strerror(cause));
        }
    }

    int fd = memfd_create("quarnel-program", MFD_CLOEXEC);
    if (fd < 0)
        return handOverFailed(entry, std::string("cannot create the program file: ") + std::strerror(errno));
    if (!writeAll(fd, image.data(), layout->fileLength)) {
        int cause = errno;
        close(fd);
        return handOverFailed(entry, std::string("cannot write the program file: ") + std::strerror(cause));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    fexecve(fd, arguments.data(), environ);
    int cause = errno;
    close(fd);
    return handOverFailed(entry, std::string("cannot start the program: ") + std::strerror(cause));
}
