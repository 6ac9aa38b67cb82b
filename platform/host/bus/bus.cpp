// The map of memory-mapped hardware behind hwRead32/hwWrite32/hwRead64/hwWrite64, and the kernel
// calls that program the GS.
#include "platform/host/bus/bus.h"

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/log.h"
#include "platform/host/traces/recording.h"

#include <string>

namespace {

bool isPrivileged(uint32_t address) {
    // The GS's register name lookup doubles as the address map: an address without a name counts
    // as unmapped, for 64-bit reads and writes alike.
    return host::gs::Gs::privilegedRegisterName(address) != nullptr;
}

} // namespace

uint32_t hwRead32(uint32_t address) {
    auto& dmac = host::dma::machineController();
    if (dmac.handles(address)) return dmac.read(address);
    host::log::logOnce("32-bit read of " + host::log::hex(address, 8) + " is not emulated; it reads 0");
    return 0;
}

void hwWrite32(uint32_t address, uint32_t value) {
    auto& dmac = host::dma::machineController();
    if (dmac.handles(address)) return dmac.write(address, value);
    host::log::logOnce("32-bit write to " + host::log::hex(address, 8) + " is not emulated; it is ignored");
}

// The pointer goes on whole because a 64-bit host address would not fit hwWrite32's value. No
// handles() test comes first, so nothing is logged here for an address outside the controller.
void hwWriteAddress(uint32_t address, const void* pointer) {
    host::dma::machineController().writeAddress(address, pointer);
}

uint64_t hwRead64(uint32_t address) {
    if (isPrivileged(address)) return host::gs::machineGs().readPrivileged(address);
    host::log::logOnce("64-bit read of " + host::log::hex(address, 8) + " is not emulated; it reads 0");
    return 0;
}

void hwWrite64(uint32_t address, uint64_t value) {
    if (isPrivileged(address)) return host::gs::machineGs().writePrivileged(address, value);
    host::log::logOnce("64-bit write to " + host::log::hex(address, 8) + " is not emulated; it is ignored");
}

void SetGsCrt(int16_t interlace, int16_t mode, int16_t field) {
    // Masking keeps the low byte and drops the sign: 0x0102 arrives as 2, and -1 as 255.
    host::gs::machineGs().setCrt(interlace & 0xFF, mode & 0xFF, field & 0xFF);
}

uint64_t GsPutIMR(uint64_t mask) {
    // Read before putImr, or the old mask would be lost to the caller.
    uint64_t previous = host::gs::machineGs().readPrivileged(hw::GS_IMR);
    host::gs::machineGs().putImr(mask);
    return previous;
}

namespace host::bus {

void resetMachine() {
    traces::machineWriter().reset();
    dma::machineController().reset();
    gs::machineGs().reset();
}

} // namespace host::bus
