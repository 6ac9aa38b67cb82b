// The emulated DMA controller (channel 2, the GIF path, and the common registers) and the map of
// memory-mapped hardware behind hwRead32/hwWrite32/hwRead64/hwWrite64.
#include "platform/host/dma/dma.h"

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/gs/fields.h"
#include "platform/host/gs/gs.h"
#include "platform/host/gs/log.h"
#include "platform/host/gs/trace.h"
#include "platform/host/runtime/machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host::dma {
namespace {

using gs::field;

// The text is 10 characters plus the terminator, so 16 bytes are enough; 0x1234 becomes
// "0x00001234".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The channel control word split into its bit ranges. 0x105 decodes to dir 1 (bit 0), mod 1 (bits
// 2-3) and str 1 (bit 8); 0x109 differs only in giving mod 2.
struct Chcr {
    uint32_t dir, mod, asp, tte, tie, str, tag;
    static constexpr Chcr decode(uint32_t v) {
        return {field<0, 0>(v), field<2, 3>(v), field<4, 5>(v),  field<6, 6>(v),
                field<7, 7>(v), field<8, 8>(v), field<16, 31>(v)};
    }
};
constexpr uint32_t kChcrStr = 1u << 8;
constexpr uint32_t kCtrlDmae = 1u << 0;
constexpr uint32_t kStatChannel2 = 1u << 2;
// D_STAT: status flags are cleared by writing 1, mask bits toggled by writing 1.
constexpr uint32_t kStatFlags = 0x3FFu | 0xE000u;
// Mask bits are 16-25 and 29-30, the flags above are 0-9 and 13-15. The groups do not overlap, so
// one write can clear flags and toggle masks independently.
constexpr uint32_t kStatMasks = 0x3FF0000u | 0x60000000u;

// Built on first use and kept until the program exits, so the observers installed by start() can
// hold a reference to it.
gs::trace::Writer& traceWriter() {
    static gs::trace::Writer writer;
    return writer;
}

} // namespace

// Only a reference is kept: the GS must outlive the controller.
Controller::Controller(gs::Gs& gs) : gs_(gs) {}

// The transfer observer is not a register and survives, so recording goes on after a reset.
// Clearing MADR also drops its host pointer, so a later transfer cannot read through an old one.
void Controller::reset() {
    chcr_ = qwc_ = tadr_ = asr0_ = asr1_ = sadr_ = 0;
    madr_ = {};
    ctrl_ = stat_ = pcr_ = sqwc_ = rbsr_ = rbor_ = 0;
}

// The hardware map asks this before read() or write(), which themselves answer 0 or do nothing for
// an unknown address without logging it.
bool Controller::handles(uint32_t address) {
    switch (address) {
    case hw::D2_CHCR:
    case hw::D2_MADR:
    case hw::D2_QWC:
    case hw::D2_TADR:
    case hw::D2_ASR0:
    case hw::D2_ASR1:
    case hw::D2_SADR:
    case hw::D_CTRL:
    case hw::D_STAT:
    case hw::D_PCR:
    case hw::D_SQWC:
    case hw::D_RBSR:
    case hw::D_RBOR:
        return true;
    default:
        return false;
    }
}

uint32_t Controller::read(uint32_t address) const {
    switch (address) {
    case hw::D2_CHCR:
        return chcr_;
    case hw::D2_MADR:
        // Reads back just the 32-bit view; the host pointer behind it is never visible here.
        return madr_.console;
    case hw::D2_QWC:
        return qwc_;
    case hw::D2_TADR:
        return tadr_;
    case hw::D2_ASR0:
        return asr0_;
    case hw::D2_ASR1:
        return asr1_;
    case hw::D2_SADR:
        return sadr_;
    case hw::D_CTRL:
        return ctrl_;
    case hw::D_STAT:
        return stat_;
    case hw::D_PCR:
        return pcr_;
    case hw::D_SQWC:
        return sqwc_;
    case hw::D_RBSR:
        return rbsr_;
    case hw::D_RBOR:
        return rbor_;
    default:
        return 0;
    }
}

void Controller::write(uint32_t address, uint32_t value) {
    switch (address) {
    case hw::D2_CHCR:
        chcr_ = value;
        // The transfer finishes before this write returns, so QWC and MADR must already be loaded.
        startIfReady();
        break;
    case hw::D2_MADR:
        // The null host pointer marks this as a console address and discards a pointer stored
        // earlier.
        madr_ = {nullptr, value};
        break;
    case hw::D2_QWC:
        // The count has 16 bits: 0x10003 is kept as 3.
        qwc_ = value & 0xFFFF;
        break;
    case hw::D2_TADR:
        tadr_ = value;
        break;
    case hw::D2_ASR0:
        asr0_ = value;
        break;
    case hw::D2_ASR1:
        asr1_ = value;
        break;
    case hw::D2_SADR:
        sadr_ = value;
        break;
    case hw::D_CTRL:
        ctrl_ = value;
        // A channel started while DMA was disabled is still waiting with STR set; enabling DMA
        // runs it now.
        startIfReady();
        break;
    case hw::D_STAT:
        // Flags are cleared first, then masks are flipped. With 0x00040004 stored, writing
        // 0x00040004 clears flag bit 2 and toggles mask bit 18 off, leaving 0. Bits in neither
        // group have no effect.
        stat_ = (stat_ & ~(value & kStatFlags)) ^ (value & kStatMasks);
        break;
    case hw::D_PCR:
        pcr_ = value;
        break;
    case hw::D_SQWC:
        sqwc_ = value;
        break;
    case hw::D_RBSR:
        rbsr_ = value;
        break;
    case hw::D_RBOR:
        rbor_ = value;
        break;
    default:
        break;
    }
}

void Controller::writeAddress(uint32_t address, const void* pointer) {
    if (address != hw::D2_MADR) {
        logOnce("an address store to " + hex(address) + " is not emulated; it is ignored");
        return;
    }
    // The full pointer is used to fetch data; its low 32 bits are what a register read returns.
    madr_ = {static_cast<const uint8_t*>(pointer),
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))};
}

void Controller::setTransferObserver(std::function<void(const uint8_t*, size_t)> observer) {
    transferObserver_ = std::move(observer);
}

// Called after each write to CHCR or D_CTRL, because either can supply the last missing condition.
// Whatever the mode, the channel ends stopped and flagged, so a program polling for completion
// does not hang on a transfer that is not emulated.
void Controller::startIfReady() {
    if (!(chcr_ & kChcrStr) || !(ctrl_ & kCtrlDmae)) return;
    const Chcr chcr = Chcr::decode(chcr_);
    // Only memory-to-GIF in normal mode moves data. Direction 0 falls to the next branch whatever
    // its mode.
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
    // Clears STR alone; the other CHCR bits read back as they were written.
    chcr_ &= ~kChcrStr;
    stat_ |= kStatChannel2;
}

// Normal mode: QWC quadwords from MADR to the GIF, within the write that starts it.
void Controller::transferNormal() {
    // A host pointer takes precedence over the console address; null means MADR came from a 32-bit
    // store or a reset.
    const uint8_t* source = madr_.host;
    if (!source && qwc_ != 0) {
        // A console address (a 32-bit store): main memory as the kernel sees it.
        uint64_t end = uint64_t{madr_.console} + 16ull * qwc_;
        // The end is computed in 64 bits, so a high address cannot wrap round and pass. Two
        // quadwords from kMainMemorySize - 16 end 16 bytes too far and are rejected.
        if (end > kMainMemorySize) {
            logOnce("DMA channel 2 transfer from " + hex(madr_.console) +
                    " runs past the end of main memory; nothing is sent");
            // The count is zeroed as if the transfer had run, but MADR keeps its value.
            qwc_ = 0;
            return;
        }
        source = mainMemory() + madr_.console;
    }
    // The observer sees the data before the GS does, while MADR and QWC are still unchanged.
    if (transferObserver_) transferObserver_(source, qwc_);
    gs_.receiveGif(source, qwc_);
    // Both views of MADR advance together, so a further transfer can continue after loading only
    // QWC. Two quadwords from 0x100000 leave 0x100020.
    if (madr_.host) madr_.host += 16ull * qwc_;
    madr_.console += 16u * qwc_;
    qwc_ = 0;
}

Controller& machineController() {
    static Controller controller(gs::machineGs());
    return controller;
}

} // namespace host::dma

// ---- the hardware map ----

namespace {

// A register name exists just for the addresses the GS has, so the lookup doubles as the address
// test.
bool isPrivileged(uint32_t address) {
    return host::gs::Gs::privilegedRegisterName(address) != nullptr;
}

std::string hexAddress(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// 32-bit accesses reach the DMA controller only and 64-bit ones the GS only, so a GS address read
// here gives 0.
uint32_t hwRead32(uint32_t address) {
    auto& dmac = host::dma::machineController();
    if (dmac.handles(address)) return dmac.read(address);
    host::logOnce("32-bit read of " + hexAddress(address) + " is not emulated; it reads 0");
    return 0;
}

void hwWrite32(uint32_t address, uint32_t value) {
    auto& dmac = host::dma::machineController();
    if (dmac.handles(address)) return dmac.write(address, value);
    host::logOnce("32-bit write to " + hexAddress(address) + " is not emulated; it is ignored");
}

void hwWriteAddress(uint32_t address, const void* pointer) {
    host::dma::machineController().writeAddress(address, pointer);
}

uint64_t hwRead64(uint32_t address) {
    if (isPrivileged(address)) return host::gs::machineGs().readPrivileged(address);
    host::logOnce("64-bit read of " + hexAddress(address) + " is not emulated; it reads 0");
    return 0;
}

void hwWrite64(uint32_t address, uint64_t value) {
    if (isPrivileged(address)) return host::gs::machineGs().writePrivileged(address, value);
    host::logOnce("64-bit write to " + hexAddress(address) + " is not emulated; it is ignored");
}

// The reset must come first, as it would clear D_CTRL again. The write of 1 enables DMA and starts
// nothing, because CHCR has just been zeroed. The video mode passed on is 3 for PAL and 2
// otherwise.
void debugScreenInit() {
    host::dma::resetMachine();
    host::dma::machineController().write(hw::D_CTRL, 1);
    host::gs::machineGs().setCrt(1, host::options().region == host::Region::Pal ? 3 : 2, 0);
}

namespace host::dma {

void resetMachine() {
    host::dma::traceWriter().reset();
    machineController().reset();
    gs::machineGs().reset();
}

} // namespace host::dma

namespace host::hardware {

// The drawing thread count is set on every run, with a default when the option is 0. Observers are
// installed only when a trace is asked for.
void start(const Options& options) {
    gs::machineGs().setDrawingThreads(options.gsThreads > 0 ? static_cast<int>(options.gsThreads)
                                                            : gs::defaultDrawingThreads());
    if (options.gsTrace.empty()) return;
    std::string error;
    auto& writer = dma::traceWriter();
    if (!writer.open(options.gsTrace, &error)) {
        std::fprintf(stderr, "quarnel: cannot record the GS trace: %s\n", error.c_str());
        std::exit(1);
    }
    // Both observers feed the same writer, so register writes and transfers enter the trace in the
    // order they happen.
    gs::machineGs().setPrivilegedObserver(
        [&writer](uint32_t address, uint64_t value) { writer.privileged(address, value); });
    dma::machineController().setTransferObserver(
        [&writer](const uint8_t* data, size_t qwords) { writer.transfer(data, qwords); });
    // A failed close is reported, but the exit status is not changed here.
    atEndOfRun([&writer] {
        std::string message;
        if (!writer.close(&message)) std::fprintf(stderr, "quarnel: %s\n", message.c_str());
    });
}

} // namespace host::hardware
