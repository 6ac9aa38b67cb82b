// The keyboard's pad: which key holds which button or pushes which stick, shared by the window's
// input and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::frontend {

enum class StickAxis { LeftX, LeftY, RightX };

// Keys are numbered by their USB HID keyboard usage ID, as SDL's scancodes number them, so the
// table (and the help text made from it) needs no display library.
struct KeyBinding {
    uint16_t key;
    const char* keyName;
    uint16_t button; // 0 for a stick key
    StickAxis axis;  // with button 0: the axis this key pushes
    int direction;   // with button 0: -1 towards 0, +1 towards 255
};

const std::vector<KeyBinding>& keyBindings();

// The keyboard table and the game controller mapping, as --help shows them.
std::string keyboardHelp();

} // namespace host::frontend
