#include "platform/host/frontend/controls.h"

#include "platform/host/frontend/pad_script.h"
#include "platform/host/iop/pad_device.h"

namespace host::frontend {

const std::vector<KeyBinding>& keyBindings() {
    using namespace host::pad;
    static const std::vector<KeyBinding> bindings = {
        {82, "Up", kUp, {}, 0},
        {81, "Down", kDown, {}, 0},
        {80, "Left", kLeft, {}, 0},
        {79, "Right", kRight, {}, 0},
        {12, "I", kTriangle, {}, 0},
        {15, "L", kCircle, {}, 0},
        {14, "K", kCross, {}, 0},
        {13, "J", kSquare, {}, 0},
        {24, "U", kL1, {}, 0},
        {36, "7", kL2, {}, 0},
        {18, "O", kR1, {}, 0},
        {38, "9", kR2, {}, 0},
        {17, "N", kL3, {}, 0},
        {16, "M", kR3, {}, 0},
        {43, "Tab", kSelect, {}, 0},
        {40, "Return", kStart, {}, 0},
        {26, "W", 0, StickAxis::LeftY, -1},
        {22, "S", 0, StickAxis::LeftY, +1},
        {4, "A", 0, StickAxis::LeftX, -1},
        {7, "D", 0, StickAxis::LeftX, +1},
        {20, "Q", 0, StickAxis::RightX, -1},
        {8, "E", 0, StickAxis::RightX, +1},
    };
    return bindings;
}

namespace {

std::string buttonName(uint16_t bit) {
    for (const auto& [name, value] : buttonNames())
        if (value == bit) return name;
    return "?";
}

std::string stickName(const KeyBinding& binding) {
    switch (binding.axis) {
    case StickAxis::LeftX:
        return binding.direction < 0 ? "left stick left (LX 0)" : "left stick right (LX 255)";
    case StickAxis::LeftY:
        return binding.direction < 0 ? "left stick up (LY 0)" : "left stick down (LY 255)";
    case StickAxis::RightX:
        return binding.direction < 0 ? "right stick left (RX 0)" : "right stick right (RX 255)";
    }
    return "?";
}

} // namespace

std::string keyboardHelp() {
    std::string text = "\nKeyboard in the window (key: pad):\n";
    for (const KeyBinding& binding : keyBindings()) {
        std::string left = std::string("  ") + binding.keyName;
        left.resize(26, ' ');
        text += left + (binding.button ? buttonName(binding.button) : stickName(binding)) + "\n";
    }
    text += "  Escape                  quit, as closing the window does\n"
            "\nA game controller is the pad once plugged in: face buttons south, east, west, north are\n"
            "CROSS, CIRCLE, SQUARE, TRIANGLE; shoulders L1, R1; triggers L2, R2; stick clicks L3, R3;\n"
            "back SELECT; start START; the d-pad and the sticks as on the pad. Pulling the last one out\n"
            "disconnects the pad until a controller is plugged in or a key of the table is pressed.\n";
    return text;
}

} // namespace host::frontend
