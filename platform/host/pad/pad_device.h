// The pad in port 0, slot 0 as the host's pad library sees it: something (the keyboard and game
// controllers of the window, a pad script) answers whether a pad is plugged in and what each read
// delivers. The library turns those answers into the console's state codes and 32-byte reports.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <memory>

namespace host::pad {

// Bits of the held-button word, 1 = held: the console's button word (platform/console.h).
enum Button : uint16_t {
    kL2 = PAD_L2,
    kR2 = PAD_R2,
    kL1 = PAD_L1,
    kR1 = PAD_R1,
    kTriangle = PAD_TRIANGLE,
    kCircle = PAD_CIRCLE,
    kCross = PAD_CROSS,
    kSquare = PAD_SQUARE,
    kSelect = PAD_SELECT,
    kL3 = PAD_L3,
    kR3 = PAD_R3,
    kStart = PAD_START,
    kUp = PAD_UP,
    kRight = PAD_RIGHT,
    kDown = PAD_DOWN,
    kLeft = PAD_LEFT,
};

constexpr uint8_t kStickRest = 128;

struct Reading {
    bool delivered = true; // false: the read returns no bytes and leaves the caller's buffer alone
    uint16_t held = 0;
    uint8_t leftX = kStickRest, leftY = kStickRest, rightX = kStickRest, rightY = kStickRest;
};

class Source {
  public:
    virtual ~Source() = default;
    // Whether a pad is in the port at state query `query` (0-based, every padPortState call).
    virtual bool present(int64_t query) = 0;
    // What read `read` (0-based, every padReadReport call) delivers while the pad is present.
    virtual Reading read(int64_t read) = 0;
    // False for a pad with only its digital mode (no DualShock entry in its mode table).
    virtual bool hasDualShock() const { return true; }
};

// Puts `source` behind port 0, slot 0 and starts the library afresh (closed, counters at 0). A null
// source is a DualShock pad that is always plugged in with nothing held.
void attach(std::shared_ptr<Source> source);

} // namespace host::pad
