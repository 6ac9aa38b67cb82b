// A recording implementation of the console services for tests: every hardware register access and
// kernel call is kept in order, and each DMA channel-2 transfer keeps the quadwords it carried. A
// normal-mode transfer completes within the write of D2_CHCR that starts it, as on the host machine.
// The other services are the scriptable ones of platform/testing/services.h. Link this library
// instead of quarnel_platform_host, never together with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recording {

enum class Kind {
    Read32,
    Write32,
    WriteAddress, // value: the pointer
    Read64,
    Write64,
    MemoryBarrier,
    FlushCache, // value: the mode
    SetGsCrt,   // value: interlace | mode << 16 | field << 32, each 16 bits
    GsPutIMR,   // value: the mask
    DebugScreenInit,
};

struct Event {
    Kind kind;
    uint32_t address; // register address where there is one
    uint64_t value;
    // For the D2_CHCR write that started a transfer, its index in transfers(); otherwise -1.
    int transfer = -1;
};

// The quadwords of one DMA channel-2 transfer, two 64-bit words each (low word first).
struct Transfer {
    const void* source; // D2_MADR at the start
    std::vector<uint64_t> words;
    uint64_t qwordCount() const { return words.size() / 2; }
};

const std::vector<Event>& events();
const std::vector<Transfer>& transfers();
// Forgets everything recorded; register values are kept.
void clearRecord();
// Forgets everything, register values included (CSR then reads with VSINT set).
void resetMachine();

// The value that reads of a 64-bit GS register return (CSR reads VSINT set by default).
void setRead64(uint32_t address, uint64_t value);
// The region byte of the boot ROM ('A' by default, 'E' for a PAL console).
void setRegionByte(uint8_t value);

// A readable name for an event, for failure messages.
std::string describe(const Event& event);

} // namespace recording
