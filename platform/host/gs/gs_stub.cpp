// Placeholder until the GS emulation lands: keeps the privileged registers, draws nothing.
#include "platform/host/gs/gs.h"

#include <map>

namespace host::gs {

// Register writes go into a map keyed by address and are read back from it; writes to two display
// addresses also bump a counter and call the listener. Both run on one State owned by the Gs, and
// machineGs() shares a single Gs among its callers.
struct Gs::State {
    std::map<uint32_t, uint64_t> privileged;
    uint64_t displayWrites = 0;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kLocalMemorySize);
    std::function<void()> listener;
};

Gs::Gs() : state_(std::make_unique<State>()) {}
Gs::~Gs() = default;
// Only the registers go: the write count, local memory and listener survive.
void Gs::reset() { state_->privileged.clear(); }
void Gs::writePrivileged(uint32_t address, uint64_t value) {
    state_->privileged[address] = value;
    if (address == 0x12000070 || address == 0x12000090) {
        ++state_->displayWrites;
        // Runs after the value is stored and counted, so a listener reading back sees the new
        // state.
        if (state_->listener) state_->listener();
    }
}
uint64_t Gs::readPrivileged(uint32_t address) {
    // Answered before the lookup, so a value written to this address never reads back.
    if (address == 0x12001000) return 8; // VSINT always pending
    auto it = state_->privileged.find(address);
    return it == state_->privileged.end() ? 0 : it->second;
}
void Gs::setCrt(int, int, int) {}
void Gs::putImr(uint64_t mask) { state_->privileged[0x12001010] = mask; }
void Gs::receiveGif(const uint8_t*, size_t) {}
Picture Gs::displayedPicture() const { return {}; }
uint64_t Gs::displayWrites() const { return state_->displayWrites; }
uint8_t* Gs::localMemory() { return state_->memory.data(); }
const uint8_t* Gs::localMemory() const { return state_->memory.data(); }
uint32_t Gs::readPixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) const { return 0; }
void Gs::setDisplayListener(std::function<void()> listener) { state_->listener = std::move(listener); }
void Gs::setVerticalBlankSource(std::function<void()>) {}
void Gs::setDrawingEnabled(bool) {}

Gs& machineGs() {
    static Gs gs;
    return gs;
}

} // namespace host::gs
