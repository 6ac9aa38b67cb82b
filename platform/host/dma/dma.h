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

    // The register's name ("D2_CHCR"), or null for an address the controller does not have.
    static const char* registerName(uint32_t address);

  private:
    struct Register {
        uint32_t address;
        const char* name;
        uint32_t Controller::*value;         // where the register's value is kept
        void (Controller::*write)(uint32_t); // null: a write stores the value as it is
    };
    static const Register kRegisters[];
    static const Register* find(uint32_t address);

    void writeChcr(uint32_t value);
    void writeMadr(uint32_t value);
    void writeQwc(uint32_t value);
    void writeCtrl(uint32_t value);
    void writeStat(uint32_t value);
    void startIfReady();
    void transferNormal();

    gs::Gs& gs_;
    uint32_t chcr_ = 0, qwc_ = 0, tadr_ = 0, asr0_ = 0, asr1_ = 0, sadr_ = 0;
    // MADR: a main-memory address, and the host pointer behind it when stored through
    // hwWriteAddress (null after a 32-bit store).
    uint32_t madrConsole_ = 0;
    const uint8_t* madrHost_ = nullptr;
    uint32_t ctrl_ = 0, stat_ = 0, pcr_ = 0, sqwc_ = 0, rbsr_ = 0, rbor_ = 0;
    std::function<void(const uint8_t*, size_t)> transferObserver_;
};

// The machine's DMA controller, feeding machineGs().
Controller& machineController();

} // namespace host::dma
