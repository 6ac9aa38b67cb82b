// The keyboard's pad: which key holds which button or pushes which stick, shared by the window's
// input and the help text.
#pragma once

#include "platform/host/pad/pad_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host::frontend {

enum class StickAxis { LeftX, LeftY, RightX };

// A key by its position on the keyboard: the USB HID keyboard usage, whatever the layout. SDL's
// scancodes are these same numbers; a page maps them to the DOM's KeyboardEvent.code.
enum KeyUsage : int {
    kKeyA = 4,
    kKeyD = 7,
    kKeyE = 8,
    kKeyI = 12,
    kKeyJ = 13,
    kKeyK = 14,
    kKeyL = 15,
    kKeyM = 16,
    kKeyN = 17,
    kKeyO = 18,
    kKeyQ = 20,
    kKeyS = 22,
    kKeyU = 24,
    kKeyW = 26,
    kKey7 = 36,
    kKey9 = 38,
    kKeyReturn = 40,
    kKeyEscape = 41,
    kKeyTab = 43,
    kKeyRight = 79,
    kKeyLeft = 80,
    kKeyDown = 81,
    kKeyUp = 82,
};

struct KeyBinding {
    KeyUsage key;
    const char* keyName;
    uint16_t button; // 0 for a stick key
    StickAxis axis;  // with button 0: the axis this key pushes
    int direction;   // with button 0: -1 towards 0, +1 towards 255
};

const std::vector<KeyBinding>& keyBindings();

// The keyboard's part of a window's pad reading, `keysDown` indexed by key usage: the buttons of
// the held keys are added, and the stick keys override a controller's stick on their axis, all the
// way, or at rest while both ways are held.
void addKeys(const std::vector<bool>& keysDown, pad::Reading& reading);

// What a key of the table does to the pad, in the help text's words ("CROSS", "left stick up (LY 0)").
std::string padWords(const KeyBinding& binding);

// The keyboard table and the game controller mapping, as --help shows them.
std::string keyboardHelp();

// What a button does in each display mode, as --help and the page say it.
enum class DemoMode { Both, Sparks, Shapes };
struct ModeControl {
    DemoMode mode;
    uint16_t button; // 0: the analog sticks
    const char* does;
};
const std::vector<ModeControl>& modeControls();
const char* modeName(DemoMode mode);

// The mode table in words, as --help shows it.
std::string modeControlsHelp();

} // namespace host::frontend
