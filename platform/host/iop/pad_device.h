// The pad in port 0, slot 0 as the host's pad library sees it: something (the keyboard and game
// controllers of the window, a pad script) answers whether a pad is plugged in and what each read
// delivers. The library turns those answers into the console's state codes and 32-byte reports.
#pragma once

#include <cstdint>
#include <memory>

namespace host::pad {

// Bits of the held-button word, 1 = held, in the order of the report's two button bytes
// (byte 2 in the high half, byte 3 in the low half).
enum Button : uint16_t {
    kL2 = 0x0001,
    kR2 = 0x0002,
    kL1 = 0x0004,
    kR1 = 0x0008,
    kTriangle = 0x0010,
    kCircle = 0x0020,
    kCross = 0x0040,
    kSquare = 0x0080,
    kSelect = 0x0100,
    kL3 = 0x0200,
    kR3 = 0x0400,
    kStart = 0x0800,
    kUp = 0x1000,
    kRight = 0x2000,
    kDown = 0x4000,
    kLeft = 0x8000,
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
