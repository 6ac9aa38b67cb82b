// The keyboard's pad: which key holds which button or pushes which stick, shared by the window's
// input and the help text.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host::frontend {

enum class StickAxis { LeftX, LeftY, RightX };

struct KeyBinding {
    SDL_Scancode key;
    const char* keyName;
    uint16_t button; // 0 for a stick key
    StickAxis axis;  // with button 0: the axis this key pushes
    int direction;   // with button 0: -1 towards 0, +1 towards 255
};

const std::vector<KeyBinding>& keyBindings();

// The keyboard table and the game controller mapping, as --help shows them.
std::string keyboardHelp();

} // namespace host::frontend
