// The emulated DMA controller: channel 2 (memory to the GIF) and the common registers. A transfer
// runs inside the register write that starts it, so the first completion poll sees it done.
#pragma once

#include "platform/host/gs/gs.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace host::dma {

class Controller {
  public:
    explicit Controller(gs::Gs& gs);

    // Every register to 0.
    void reset();
    // True for the channel-2 and common registers this controller has.
    static bool handles(uint32_t address);
    uint32_t read(uint32_t address) const;
    void write(uint32_t address, uint32_t value);
    // D2_MADR holding a host pointer.
    void writeAddress(uint32_t address, const void* pointer);
    // Sees each channel-2 transfer as it goes to the GIF (the GS trace).
    void setTransferObserver(std::function<void(const uint8_t* data, size_t qwords)> observer);

  private:
    void startIfReady();
    void transferNormal();

    // MADR: a host pointer when stored through hwWriteAddress, else a main-memory address.
    struct Address {
        const uint8_t* host = nullptr;
        uint32_t console = 0;
    };

    gs::Gs& gs_;
    uint32_t chcr_ = 0, qwc_ = 0, tadr_ = 0, asr0_ = 0, asr1_ = 0, sadr_ = 0;
    Address madr_;
    uint32_t ctrl_ = 0, stat_ = 0, pcr_ = 0, sqwc_ = 0, rbsr_ = 0, rbor_ = 0;
    std::function<void(const uint8_t*, size_t)> transferObserver_;
};

// The machine's DMA controller, feeding machineGs().
Controller& machineController();

} // namespace host::dma
