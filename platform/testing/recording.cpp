// The console fake's hardware: hardware accesses and kernel calls are logged and DMA channel 2
// transfers captured; the other services are the scriptable ones of services.cpp.
#include "platform/testing/recording.h"

#include "platform/testing/services.h"

#include "platform/console.h"
#include "platform/hardware.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace recording {
namespace {

struct Machine {
    std::vector<Event> events;
    std::vector<Transfer> transfers;
    std::map<uint32_t, uint32_t> registers32;
    // Holds only what reads return: hwWrite64 logs its value without storing it here.
    std::map<uint32_t, uint64_t> reads64{{hw::GS_CSR, hw::csr::VSINT}};
    // Kept as a full pointer because the 32-bit register map could not hold a 64-bit host address.
    const uint8_t* madr = nullptr;
};

Machine& machine() {
    static Machine m;
    return m;
}

void log(Kind kind, uint32_t address, uint64_t value, int transfer = -1) {
    machine().events.push_back({kind, address, value, transfer});
}

// Normal mode: QWC quadwords from MADR, then STR, QWC and MADR read as after the transfer.
int startTransfer() {
    // With QWC at 3, six 64-bit words (48 bytes) are copied and madr moves on 48 bytes, so a
    // second start without a new MADR continues where this one ended. The copy is taken now, so
    // later changes to the source buffer do not alter the record.
    Machine& m = machine();
    const uint32_t count = m.registers32[hw::D2_QWC];
    Transfer transfer{m.madr, std::vector<uint64_t>(size_t{count} * 2)};
    // A count of zero still records an empty transfer, but madr may be null then and must not
    // reach memcpy.
    if (count) std::memcpy(transfer.words.data(), m.madr, size_t{count} * 16);
    m.transfers.push_back(std::move(transfer));
    m.madr += size_t{count} * 16;
    m.registers32[hw::D2_QWC] = 0;
    // Code that polls CHCR for the end of the transfer sees it finished on its first read.
    m.registers32[hw::D2_CHCR] &= ~hw::chcr::STR;
    return static_cast<int>(m.transfers.size() - 1);
}

} // namespace

const std::vector<Event>& events() {
    return machine().events;
}
const std::vector<Transfer>& transfers() {
    return machine().transfers;
}

// Both lists go together, because Event::transfer is an index into the transfers.
void clearRecord() {
    machine().events.clear();
    machine().transfers.clear();
}

// A fresh Machine brings back the default CSR entry in reads64. The region byte lives with the
// other services and is reset by hand; the rest of their state is left to fake::resetServices.
void resetMachine() {
    machine() = Machine{};
    fake::regionByte = 'A';
}

void setRead64(uint32_t address, uint64_t value) {
    machine().reads64[address] = value;
}
void setRegionByte(uint8_t value) {
    fake::regionByte = value;
}

std::string describe(const Event& e) {
    // Indexed by the numeric value of Kind, so the names must stay in the order of that enum.
    static const char* const kNames[] = {"read32",   "write32",        "writeAddress", "read64",
                                         "write64",  "barrier",        "FlushCache",   "SetGsCrt",
                                         "GsPutIMR", "debugScreenInit"};
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%08X = 0x%llX", kNames[static_cast<int>(e.kind)], e.address,
                  static_cast<unsigned long long>(e.value));
    return text;
}

} // namespace recording

using recording::Kind;

// ---- kernel -----------------------------------------------------------------------------------------

int ExecPS2(uint32_t, uint32_t, int, char**) {
    return -1;
}
void FlushCache(int mode) {
    recording::log(Kind::FlushCache, 0, static_cast<uint32_t>(mode));
}
void SetGsCrt(int16_t interlace, int16_t mode, int16_t field) {
    // Each argument passes through uint16_t first; otherwise a negative one would sign-extend and
    // overwrite the fields above it. Interlace 1, mode 2, field 1 gives 0x100020001.
    recording::log(Kind::SetGsCrt, 0,
                   uint64_t{static_cast<uint16_t>(interlace)} | uint64_t{static_cast<uint16_t>(mode)} << 16 |
                       uint64_t{static_cast<uint16_t>(field)} << 32);
}
uint64_t GsPutIMR(uint64_t mask) {
    recording::log(Kind::GsPutIMR, 0, mask);
    return 0;
}

// ---- hardware -----------------------------------------------------------------------------------------

uint32_t hwRead32(uint32_t address) {
    // A register never written reads as 0.
    const uint32_t value = recording::machine().registers32[address];
    recording::log(Kind::Read32, address, value);
    return value;
}

void hwWrite32(uint32_t address, uint32_t value) {
    // Stored before the transfer starts, since startTransfer clears STR in the stored value;
    // storing afterwards would leave the channel looking busy.
    recording::machine().registers32[address] = value;
    int transfer = -1;
    if (address == hw::D2_CHCR && (value & hw::chcr::STR)) transfer = recording::startTransfer();
    // Logged last so that the event can carry the transfer's index; the logged value still has STR
    // set, as the caller wrote it.
    recording::log(Kind::Write32, address, value, transfer);
}

void hwWriteAddress(uint32_t address, const void* pointer) {
    // The pointer is logged for every address, but only D2_MADR sets the source of the next
    // transfer.
    if (address == hw::D2_MADR) recording::machine().madr = static_cast<const uint8_t*>(pointer);
    recording::log(Kind::WriteAddress, address, reinterpret_cast<uintptr_t>(pointer));
}

uint64_t hwRead64(uint32_t address) {
    auto& reads = recording::machine().reads64;
    const auto it = reads.find(address);
    const uint64_t value = it == reads.end() ? 0 : it->second;
    recording::log(Kind::Read64, address, value);
    return value;
}

void hwWrite64(uint32_t address, uint64_t value) {
    recording::log(Kind::Write64, address, value);
}
void memoryBarrier() {
    recording::log(Kind::MemoryBarrier, 0, 0);
}

uint8_t* mainMemory() {
    // One zeroed block, allocated at the first call and kept for the whole process; resetMachine
    // does not clear it.
    static uint8_t* memory = static_cast<uint8_t*>(std::calloc(kMainMemorySize, 1));
    return memory;
}

// ---- libraries ----------------------------------------------------------------------------------------

void debugScreenInit() {
    recording::log(Kind::DebugScreenInit, 0, 0);
}

void haltSystem(const char* reason) {
    std::fprintf(stderr, "recording console: halted: %s\n", reason ? reason : "(no reason)");
    std::abort();
}

void haltDamagedImage(const char* reason) {
    std::fprintf(stderr, "recording console: damaged image: %s\n", reason ? reason : "(no reason)");
    std::abort();
}
