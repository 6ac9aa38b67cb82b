// Placeholder until the DMA controller emulation lands: normal-mode channel 2 transfers only.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/gs/gs.h"
#include "platform/host/runtime/machine.h"

#include <map>

namespace {
// Indexing creates missing entries, so a register that was never written reads 0.
std::map<uint32_t, uint32_t> registers;
// The channel 2 source, set only by hwWriteAddress; a 32-bit store to D2_MADR goes into the map
// and leaves it alone.
const uint8_t* madr = nullptr;
} // namespace

namespace host::hardware {
void start(const Options&) {}
} // namespace host::hardware

void debugScreenInit() { host::gs::machineGs().reset(); }

uint32_t hwRead32(uint32_t address) { return registers[address]; }
// Setting bit 8 of CHCR sends at once, without consulting D_CTRL. Count and start bit are then
// cleared so that polling sees the end.
void hwWrite32(uint32_t address, uint32_t value) {
    registers[address] = value;
    if (address == hw::D2_CHCR && (value & 0x100)) {
        host::gs::machineGs().receiveGif(madr, registers[hw::D2_QWC]);
        // Three quadwords advance the pointer by 48 bytes.
        madr += 16 * registers[hw::D2_QWC];
        registers[hw::D2_QWC] = 0;
        registers[hw::D2_CHCR] = value & ~0x100u;
    }
}
void hwWriteAddress(uint32_t, const void* pointer) { madr = static_cast<const uint8_t*>(pointer); }
uint64_t hwRead64(uint32_t address) { return host::gs::machineGs().readPrivileged(address); }
void hwWrite64(uint32_t address, uint64_t value) { host::gs::machineGs().writePrivileged(address, value); }
