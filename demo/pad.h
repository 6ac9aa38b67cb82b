// The controller in port 0, slot 0: set-up, and one read per frame giving the buttons held, newly
// pressed and auto-repeating.
#pragma once

#include "platform/console.h"

#include <cstdint>

struct PadState {
    uint8_t report[32];  // the latest report the pad library delivered
    uint32_t held;       // buttons held at the latest read, 1 = held
    uint32_t previous;   // `held` of the read before
    uint32_t pressed;    // held now and not at the read before
    int32_t repeatCount; // frames the same non-empty set has stayed held
    uint32_t repeated;   // auto-repeat word
    uint8_t padReady;    // opened and stable after set-up
    uint8_t padAnalog;   // switched to DualShock mode and locked
};

// Report bytes of the analog sticks.
constexpr int kReportRightStickX = 4;
constexpr int kReportLeftStickX = 6;
constexpr int kReportLeftStickY = 7;

// A set of buttons stays unchanged this many reads before it starts repeating.
constexpr int32_t kRepeatDelay = 21;

extern PadState pad;
// The scroll message is drawn only while this is 1; L2 flips it.
extern uint8_t scrollEnabled;

// Returns 1 once the pad is stable, -1 when the port does not open.
int32_t setUpPad();
void initialisePad(int32_t port, int32_t slot);
void waitPadReady(int32_t port, int32_t slot);
// One read per frame: the newly pressed buttons, or 0 when the read delivered nothing (which then
// changes nothing). Handles L1 (screen capture) and L2 (scroll message) itself.
uint32_t readPad();
// The turn of one stick axis byte: -4, -2, 0, 2 or 4 degrees, 0 in the resting band 96 to 159.
int32_t stickStep(uint8_t axis);

// One row of a mode's control table: the button, whether its auto-repeat counts as well as a new
// press, the limit that must allow it (none when null) and what it does.
template <typename State> struct ControlRow {
    uint32_t button;
    bool repeats;
    bool (*allowed)(const State&);
    void (*act)(State&);
};

// The first row whose button is down and whose limit allows it acts; a row held back by its limit
// lets the search go on. Returns the button that acted, 0 when none did.
template <typename State, int N>
uint32_t applyFirstControl(const ControlRow<State> (&rows)[N], State& state, uint32_t pressed,
                           uint32_t repeated) {
    for (const ControlRow<State>& row : rows) {
        uint32_t down = row.repeats ? (pressed | repeated) : pressed;
        if (!(down & row.button)) continue;
        if (row.allowed && !row.allowed(state)) continue;
        row.act(state);
        return row.button;
    }
    return 0;
}
