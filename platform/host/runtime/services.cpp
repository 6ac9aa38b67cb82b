// Kernel calls, console output, memory and the boot ROM as the host provides them.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/log/log.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/runtime/memory.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using host::log::programName;
using host::runtime::kUserMemoryBegin;

// ---- kernel -----------------------------------------------------------------------------------

void FlushCache(int) {
    // The host's DMA engine reads the processor's memory directly, on the calling thread: the
    // compiler's ordering is all that is needed.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void memoryBarrier() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

uint8_t bootRomByte(uint32_t address) {
    // The ROM's region byte: 'E' on a PAL console, 'A' on an NTSC one.
    if (address == hw::ROM_REGION_BYTE)
        return host::runtime::options().region == host::runtime::Region::Pal ? 'E' : 'A';
    return 0;
}

namespace {

struct MainMemoryMap {
    uint8_t* base;
    int userFile; // -1: anonymous throughout
};

// 32 MiB reserved in one piece, user memory then replaced by a shared mapping of a memory file of
// its size; the file's pages are made only as they are first written, as anonymous ones would be.
MainMemoryMap mapMainMemory() {
    void* block = mmap(nullptr, kMainMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        std::fprintf(stderr, "%s: cannot reserve the 32 MiB of main memory\n", programName());
        std::exit(1);
    }
    MainMemoryMap map{static_cast<uint8_t*>(block), -1};
#ifdef __linux__
    constexpr size_t kUserMemorySize = kMainMemorySize - kUserMemoryBegin;
    const int file = memfd_create("quarnel-program", MFD_CLOEXEC);
    if (file < 0) return map;
    uint8_t* user = map.base + kUserMemoryBegin;
    if (ftruncate(file, kUserMemorySize) == 0 &&
        mmap(user, kUserMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) != MAP_FAILED) {
        map.userFile = file;
        return map;
    }
    close(file);
    // A failed fixed mapping may have taken the reservation's pages with it.
    if (mmap(user, kUserMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
        std::fprintf(stderr, "%s: cannot reserve the 32 MiB of main memory\n", programName());
        std::exit(1);
    }
#endif
    return map;
}

MainMemoryMap& mainMemoryMap() {
    static MainMemoryMap map = mapMainMemory();
    return map;
}

} // namespace

uint8_t* mainMemory() {
    return mainMemoryMap().base;
}

int host::runtime::userMemoryFile() {
    return mainMemoryMap().userFile;
}

void haltSystem(const char* reason) {
    std::fprintf(stderr, "%s: halted: %s\n", programName(), reason ? reason : "(no reason)");
    host::runtime::endRun(host::runtime::kHaltStatus);
}

void haltDamagedImage(const char* reason) {
    std::fprintf(stderr, "%s: refused: the packed image is damaged: %s\n", programName(),
                 reason ? reason : "(no reason)");
    host::runtime::endRun(host::runtime::kDamagedImageStatus);
}

// ---- console output ---------------------------------------------------------------------------

int consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    return written;
}

// ---- memory -----------------------------------------------------------------------------------

void* alignedAlloc(size_t alignment, size_t size) {
    void* block = nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

void alignedFree(void* block) {
    std::free(block);
}
