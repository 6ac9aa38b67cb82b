// Kernel calls, console output, memory, modules and the boot ROM as the host provides them.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/gs/gs.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/runtime/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- kernel -----------------------------------------------------------------------------------

void FlushCache(int) {
    // The host's DMA engine reads the processor's memory directly: ordering is all that is needed.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void SetGsCrt(int16_t interlace, int16_t mode, int16_t field) {
    host::gs::machineGs().setCrt(interlace & 0xFF, mode & 0xFF, field & 0xFF);
}

uint64_t GsPutIMR(uint64_t mask) {
    uint64_t previous = host::gs::machineGs().readPrivileged(hw::GS_IMR);
    host::gs::machineGs().putImr(mask);
    return previous;
}

void memoryBarrier() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

uint8_t bootRomByte(uint32_t address) {
    // The ROM's region byte: 'E' on a PAL console, 'A' on an NTSC one.
    if (address == hw::ROM_REGION_BYTE) return host::options().region == host::Region::Pal ? 'E' : 'A';
    return 0;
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

namespace host::testing {
namespace {
std::atomic<int> allocationsToFail{0};
}
void failNextAllocations(int count) {
    allocationsToFail = count;
}
} // namespace host::testing

void* alignedAlloc(size_t alignment, size_t size) {
    if (host::testing::allocationsToFail > 0) {
        --host::testing::allocationsToFail;
        return nullptr;
    }
    void* block = nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

void alignedFree(void* block) {
    std::free(block);
}

// ---- SIF and modules --------------------------------------------------------------------------

namespace {
bool sifReady = false;
constexpr int kNoSuchModule = -200; // the module loader's "file not found"
constexpr int kModuleFailed = -201; // the module did not start
constexpr int kSifNotReady = -203;
} // namespace

void sifInitRpc(int) {
    sifReady = true;
}

int sifLoadModule(const char* path, int, const char*) {
    if (!sifReady) return kSifNotReady;
    if (!path) return kNoSuchModule;
    const auto& failing = host::options().failModules;
    if (std::find(failing.begin(), failing.end(), std::string(path)) != failing.end()) return kModuleFailed;
    if (std::strcmp(path, "rom0:SIO2MAN") == 0) return 1;
    if (std::strcmp(path, "rom0:PADMAN") == 0) return 2;
    return kNoSuchModule;
}
