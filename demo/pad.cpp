/*
 * Opens the controller port, tries to lock it in DualShock mode, and then turns each report into
 * button words kept in one shared state. Set-up has to succeed before the per-frame read, because
 * the library needs the port open and its DMA area in place. The read also carries out the two
 * buttons that work in every mode.
 */
#include "demo/pad.h"

#include "demo/export.h"
#include "platform/console.h"

PadState pad = {};
uint8_t scrollEnabled = 1;

namespace {

// The pad library fills this area on its own for as long as the port is open.
alignas(64) uint8_t padDmaArea[PAD_DMA_AREA_SIZE];

bool isSettled(int state) {
    return state == PAD_STATE_STABLE || state == PAD_STATE_FINDCTP1;
}

bool hasDualShockEntry(int32_t port, int32_t slot) {
    int entries = padModeInfo(port, slot, PAD_MODE_INFO_TABLE, -1);
    for (int i = 0; i < entries; ++i)
        if (padModeInfo(port, slot, PAD_MODE_INFO_TABLE, i) == PAD_TYPE_DUALSHOCK) return true;
    return false;
}

// A changed set restarts the count at 0, so the 21st unchanged read after it reaches the delay.
// The count then drops back to 20, which makes each further unchanged read reach 21 and repeat
// again.
void updateRepeat(uint32_t held) {
    if (held == 0)
        pad.repeatCount = 0;
    else if (held == pad.previous)
        pad.repeatCount += 1;
    else
        pad.repeatCount = 0;
    if (pad.repeatCount < kRepeatDelay) {
        pad.repeated = 0;
    } else {
        pad.repeatCount = kRepeatDelay - 1;
        pad.repeated = held;
    }
}

} // namespace

void waitPadReady(int32_t port, int32_t slot) {
    while (!isSettled(padPortState(port, slot))) {
    }
}

void initialisePad(int32_t port, int32_t slot) {
    waitPadReady(port, slot);
    if (padModeInfo(port, slot, PAD_MODE_INFO_TABLE, -1) <= 0 || !hasDualShockEntry(port, slot) ||
        padModeInfo(port, slot, PAD_MODE_INFO_ID, 0) == 0) {
        pad.padAnalog = 0;
        return;
    }
    pad.padAnalog = 1;
    padSetMainMode(port, slot, PAD_MAIN_MODE_DUALSHOCK, PAD_MODE_LOCKED);
    waitPadReady(port, slot);
}

int32_t setUpPad() {
    padLibraryInit(0);
    if (padOpenPort(0, 0, padDmaArea) == 0) {
        pad.padReady = 0;
        return -1;
    }
    initialisePad(0, 0);
    for (;;) {
        int state = padPortState(0, 0);
        if (isSettled(state)) break;
        if (state == PAD_STATE_DISCONNECT) consolePrintf("Pad is disconnected\n");
    }
    pad.padReady = 1;
    return 1;
}

uint32_t readPad() {
    if (padReadReport(0, 0, pad.report) == 0) return 0;
    // The report has a 0 bit for a held button, so the XOR turns held into 1.
    uint32_t held = 0xFFFFu ^ ((static_cast<uint32_t>(pad.report[2]) << 8) | pad.report[3]);
    pad.held = held;
    // Has to run before `previous` is overwritten below, or every set would look unchanged.
    updateRepeat(held);
    pad.pressed = held & ~pad.previous;
    pad.previous = held;
    if (pad.pressed & PAD_L1) captureScreen();
    if (pad.pressed & PAD_L2) scrollEnabled = !scrollEnabled;
    return pad.pressed;
}

// Eight bands of 32 values become -3 to 4, and clearing the lowest bit rounds down to even: 0
// gives -3 and then -4, 128 gives 1 and then 0, 255 gives 4.
int32_t stickStep(uint8_t axis) {
    return ((static_cast<int32_t>(axis) >> 5) - 3) & ~1;
}
