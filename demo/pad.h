// The controller in port 0, slot 0: set-up, and one read per frame giving the buttons held, newly
// pressed and auto-repeating.
#pragma once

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

extern PadState pad;
