// The pad library for port 0, slot 0: the console's state codes, mode table and 32-byte reports,
// fed by whatever source the front end attached.
#include "platform/console.h"
#include "platform/host/log/log.h"
#include "platform/host/pad/pad_device.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace host::pad {
namespace {

// Controller types of the mode table's entries: the digital pad, then the DualShock.
constexpr int kTypeDigital = 4;
// Report byte 1: the controller type in the high nibble, the report's length in half-words below.
constexpr uint8_t kReportModeDigital = 0x41;
constexpr uint8_t kReportModeDualShock = 0x73;
constexpr int kCurrentModeId = 1;    // mode information kind: the current controller type
constexpr int kCurrentModeIndex = 3; // mode information kind: the mode table entry in use

class IdlePad final : public Source {
  public:
    bool present(int64_t) override { return true; }
    Reading read(int64_t) override { return {}; }
};

struct Library {
    std::shared_ptr<Source> source = std::make_shared<IdlePad>();
    bool initialised = false;
    bool open = false;
    bool dualShockMode = false; // main mode DualShock (analog) rather than digital
    bool locked = false;
    bool searching = false; // the pad was out at the last query: the next present one finds it
    int commandQueries = 0; // queries still answered EXECCMD after a mode change
    int64_t queries = 0;
    int64_t reads = 0;
};

Library& library() {
    static Library instance;
    return instance;
}

void logOnce(const std::string& message) {
    log::logOnce("pad: " + message);
}

bool isOurPort(int port, int slot) {
    if (port == 0 && slot == 0) return true;
    logOnce("port " + std::to_string(port) + " slot " + std::to_string(slot) + " has no pad on this host");
    return false;
}

bool openPort(int port, int slot) {
    return isOurPort(port, slot) && library().open;
}

void fillReport(const Reading& reading, bool dualShock, uint8_t* report) {
    std::memset(report, 0, PAD_REPORT_SIZE);
    report[1] = dualShock ? kReportModeDualShock : kReportModeDigital;
    // Buttons are active low on the wire.
    report[2] = static_cast<uint8_t>(~reading.held >> 8);
    report[3] = static_cast<uint8_t>(~reading.held & 0xFF);
    // A digital pad sends no stick bytes; the library's buffer shows the sticks at rest.
    report[4] = dualShock ? reading.rightX : kStickRest;
    report[5] = dualShock ? reading.rightY : kStickRest;
    report[6] = dualShock ? reading.leftX : kStickRest;
    report[7] = dualShock ? reading.leftY : kStickRest;
}

} // namespace

void attach(std::shared_ptr<Source> source) {
    library() = Library{};
    if (source) library().source = std::move(source);
}

} // namespace host::pad

using host::pad::library;

int padLibraryInit(int) {
    library().initialised = true;
    return 1;
}

int padOpenPort(int port, int slot, void* dmaArea) {
    auto& lib = library();
    if (!lib.initialised) {
        host::pad::logOnce("a port was opened before the library was initialised");
        return 0;
    }
    if (!host::pad::isOurPort(port, slot)) return 0;
    if (!dmaArea || reinterpret_cast<uintptr_t>(dmaArea) % 64 != 0) {
        host::pad::logOnce("the port's DMA area must be 256 bytes aligned to 64 bytes");
        return 0;
    }
    lib.open = true;
    return 1;
}

int padPortState(int port, int slot) {
    auto& lib = library();
    if (!host::pad::openPort(port, slot)) return PAD_STATE_DISCONNECT;
    int64_t query = lib.queries++;
    if (!lib.source->present(query)) {
        lib.searching = true;
        return PAD_STATE_DISCONNECT;
    }
    if (lib.searching) {
        lib.searching = false;
        return PAD_STATE_FINDPAD;
    }
    if (lib.commandQueries > 0) {
        --lib.commandQueries;
        return PAD_STATE_EXECCMD;
    }
    return PAD_STATE_STABLE;
}

int padModeInfo(int port, int slot, int kind, int index) {
    auto& lib = library();
    if (!host::pad::openPort(port, slot)) return 0;
    bool dual = lib.source->hasDualShock();
    switch (kind) {
    case PAD_MODE_INFO_TABLE:
        if (index == -1) return dual ? 2 : 1;
        if (index == 0) return host::pad::kTypeDigital;
        if (index == 1 && dual) return PAD_TYPE_DUALSHOCK;
        return 0;
    case PAD_MODE_INFO_ID:
        return index == 0 && dual ? PAD_TYPE_DUALSHOCK : 0;
    case host::pad::kCurrentModeId:
        return lib.dualShockMode ? PAD_TYPE_DUALSHOCK : host::pad::kTypeDigital;
    case host::pad::kCurrentModeIndex:
        return lib.dualShockMode ? 1 : 0;
    default:
        host::pad::logOnce("mode information of kind " + std::to_string(kind) + " is not implemented");
        return 0;
    }
}

int padSetMainMode(int port, int slot, int mode, int lock) {
    auto& lib = library();
    if (!host::pad::openPort(port, slot)) return 0;
    if (mode != 0 && mode != PAD_MAIN_MODE_DUALSHOCK) {
        host::pad::logOnce("main mode " + std::to_string(mode) + " does not exist");
        return 0;
    }
    if (mode == PAD_MAIN_MODE_DUALSHOCK && !lib.source->hasDualShock()) return 0;
    lib.dualShockMode = mode == PAD_MAIN_MODE_DUALSHOCK;
    lib.locked = lock == PAD_MODE_LOCKED;
    // The pad takes a moment to carry out the command; the port reports EXECCMD meanwhile.
    lib.commandQueries = 1;
    return 1;
}

int padReadReport(int port, int slot, uint8_t* report) {
    auto& lib = library();
    if (!host::pad::openPort(port, slot) || !report) return 0;
    host::pad::Reading reading = lib.source->read(lib.reads++);
    if (!reading.delivered) return 0;
    host::pad::fillReport(reading, lib.dualShockMode, report);
    return PAD_REPORT_SIZE;
}
