// The emulated DMA controller: channel 2 (the GIF path) and the common registers.
#include "platform/host/dma/dma.h"

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/bit_fields.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host::dma {

using log::field;
using log::hex;
using log::logOnce;

namespace {

struct Chcr {
    uint32_t dir, mod, asp, tte, tie, str, tag;
    static constexpr Chcr decode(uint32_t v) {
        return {field<0, 0>(v), field<2, 3>(v), field<4, 5>(v),  field<6, 6>(v),
                field<7, 7>(v), field<8, 8>(v), field<16, 31>(v)};
    }
};
constexpr uint32_t kCtrlDmae = 1u << 0;
constexpr uint32_t kStatChannel2 = 1u << 2;
// D_STAT: status flags are cleared by writing 1, mask bits toggled by writing 1.
constexpr uint32_t kStatFlags = 0x3FFu | 0xE000u;
// Mask bits are 16-25 and 29-30, the flags above are 0-9 and 13-15. The groups do not overlap, so
// one write can clear flags and toggle masks independently.
constexpr uint32_t kStatMasks = 0x3FF0000u | 0x60000000u;

} // namespace

// One table of the controller's registers: dispatch of reads and writes, and their names.
const Controller::Register Controller::kRegisters[] = {
    {hw::D2_CHCR, "D2_CHCR", &Controller::chcr_, &Controller::writeChcr},
    {hw::D2_MADR, "D2_MADR", &Controller::madrConsole_, &Controller::writeMadr},
    {hw::D2_QWC, "D2_QWC", &Controller::qwc_, &Controller::writeQwc},
    {hw::D2_TADR, "D2_TADR", &Controller::tadr_, nullptr},
    {hw::D2_ASR0, "D2_ASR0", &Controller::asr0_, nullptr},
    {hw::D2_ASR1, "D2_ASR1", &Controller::asr1_, nullptr},
    {hw::D2_SADR, "D2_SADR", &Controller::sadr_, nullptr},
    {hw::D_CTRL, "D_CTRL", &Controller::ctrl_, &Controller::writeCtrl},
    {hw::D_STAT, "D_STAT", &Controller::stat_, &Controller::writeStat},
    {hw::D_PCR, "D_PCR", &Controller::pcr_, nullptr},
    {hw::D_SQWC, "D_SQWC", &Controller::sqwc_, nullptr},
    {hw::D_RBSR, "D_RBSR", &Controller::rbsr_, nullptr},
    {hw::D_RBOR, "D_RBOR", &Controller::rbor_, nullptr},
};

const Controller::Register* Controller::find(uint32_t address) {
    for (const Register& r : kRegisters)
        if (r.address == address) return &r;
    return nullptr;
}

// Only a reference is kept: the GS must outlive the controller.
Controller::Controller(gs::Gs& gs) : gs_(gs) {}

void Controller::reset() {
    for (const Register& r : kRegisters)
        this->*r.value = 0;
    madrHost_ = nullptr;
}

bool Controller::handles(uint32_t address) {
    return find(address) != nullptr;
}

const char* Controller::registerName(uint32_t address) {
    const Register* r = find(address);
    return r ? r->name : nullptr;
}

uint32_t Controller::read(uint32_t address) const {
    const Register* r = find(address);
    return r ? this->*r->value : 0;
}

void Controller::write(uint32_t address, uint32_t value) {
    const Register* r = find(address);
    if (!r) return;
    if (r->write)
        (this->*r->write)(value);
    else
        this->*r->value = value;
}

void Controller::writeChcr(uint32_t value) {
    chcr_ = value;
    startIfReady();
}

void Controller::writeMadr(uint32_t value) {
    madrHost_ = nullptr;
    madrConsole_ = value;
}

void Controller::writeQwc(uint32_t value) {
    qwc_ = value & 0xFFFF;
}

void Controller::writeCtrl(uint32_t value) {
    ctrl_ = value;
    startIfReady();
}

void Controller::writeStat(uint32_t value) {
    stat_ = (stat_ & ~(value & kStatFlags)) ^ (value & kStatMasks);
}

void Controller::writeAddress(uint32_t address, const void* pointer) {
    if (address != hw::D2_MADR) {
        logOnce("an address store to " + hex(address, 8) + " is not emulated; it is ignored");
        return;
    }
    madrHost_ = static_cast<const uint8_t*>(pointer);
    madrConsole_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

void Controller::setTransferObserver(std::function<void(const uint8_t*, size_t)> observer) {
    transferObserver_ = std::move(observer);
}

void Controller::startIfReady() {
    if (!(chcr_ & hw::chcr::STR) || !(ctrl_ & kCtrlDmae)) return;
    const Chcr chcr = Chcr::decode(chcr_);
    if (chcr.mod == 0 && chcr.dir == 1) {
        transferNormal();
    } else if (chcr.dir == 0) {
        logOnce("DMA channel 2 transfers from the GIF to memory are not emulated; the transfer ends at once");
    } else {
        logOnce("DMA channel 2 " +
                std::string(chcr.mod == 1   ? "chain"
                            : chcr.mod == 2 ? "interleave"
                                            : "reserved") +
                " mode is not emulated; the transfer ends without sending");
    }
    chcr_ &= ~hw::chcr::STR;
    stat_ |= kStatChannel2;
}

// Normal mode: QWC quadwords from MADR to the GIF, within the write that starts it.
void Controller::transferNormal() {
    const uint8_t* source = madrHost_;
    if (!source && qwc_ != 0) {
        // A console address (a 32-bit store): main memory as the kernel sees it.
        uint64_t end = uint64_t{madrConsole_} + 16ull * qwc_;
        if (end > kMainMemorySize) {
            logOnce("DMA channel 2 transfer from " + hex(madrConsole_, 8) +
                    " runs past the end of main memory; nothing is sent");
            qwc_ = 0;
            return;
        }
        source = mainMemory() + madrConsole_;
    }
    if (transferObserver_) transferObserver_(source, qwc_);
    gs_.receiveGif(source, qwc_);
    if (madrHost_) madrHost_ += 16ull * qwc_;
    madrConsole_ += 16u * qwc_;
    qwc_ = 0;
}

Controller& machineController() {
    static Controller controller(gs::machineGs());
    return controller;
}

} // namespace host::dma
