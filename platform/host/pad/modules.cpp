// The IOP's SIF and module loading as the host provides them: the pad's two modules load once SIF
// is up, unless the run's options make them fail.
#include "platform/console.h"
#include "platform/host/runtime/machine.h"

#include <algorithm>
#include <cstring>
#include <string>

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
    const auto& failing = host::runtime::options().failModules;
    if (std::find(failing.begin(), failing.end(), std::string(path)) != failing.end()) return kModuleFailed;
    if (std::strcmp(path, "rom0:SIO2MAN") == 0) return 1;
    if (std::strcmp(path, "rom0:PADMAN") == 0) return 2;
    return kNoSuchModule;
}
