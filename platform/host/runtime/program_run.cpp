// What every program on the host needs, the loader as much as the demo: main memory, the end of the
// run and the halt. Nothing here reaches an emulated unit or the front end, so that a program using
// only these (the loader) links without them and starts without loading the window's libraries.
#include "platform/console.h"
#include "platform/host/runtime/machine.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <utility>
#include <vector>

uint8_t* mainMemory() {
    static uint8_t* memory = [] {
        void* block =
            mmap(nullptr, kMainMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            std::fprintf(stderr, "quarnel: cannot reserve the 32 MiB of main memory\n");
            std::exit(1);
        }
        return static_cast<uint8_t*>(block);
    }();
    return memory;
}

void haltSystem(const char* reason) {
    std::fprintf(stderr, "quarnel: halted: %s\n", reason ? reason : "(no reason)");
    host::endRun(host::kHaltStatus);
}

namespace host {
namespace {

std::vector<std::function<void()>>& finishers() {
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

void atEndOfRun(std::function<void()> finish) {
    finishers().push_back(std::move(finish));
}

void endRun(int status) {
    std::vector<std::function<void()>> list = std::move(finishers());
    finishers().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

} // namespace host
