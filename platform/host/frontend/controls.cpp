#include "platform/host/frontend/controls.h"

#include "platform/host/frontend/pad_script.h"
#include "platform/host/pad/pad_device.h"

namespace host::frontend {

void addKeys(const std::vector<bool>& keysDown, pad::Reading& reading) {
    auto held = [&keysDown](const KeyBinding& binding) {
        // A key beyond the end of the vector counts as up, so a short or empty vector is valid
        // input.
        return static_cast<size_t>(binding.key) < keysDown.size() && keysDown[binding.key];
    };
    // Indexed by the StickAxis value, so the order here and in `axes` below must stay that of the
    // enum.
    int push[3] = {0, 0, 0}; // key pushes per axis: left x, left y, right x
    // Kept apart from the sum because opposite keys cancel to 0: with A and D both down, -1 + 1 =
    // 0 puts the axis at rest, while with neither down a controller's 200 stays 200.
    bool pushed[3] = {false, false, false};
    for (const KeyBinding& binding : keyBindings()) {
        if (!held(binding)) continue;
        if (binding.button) {
            reading.held |= binding.button;
        } else {
            push[static_cast<int>(binding.axis)] += binding.direction;
            pushed[static_cast<int>(binding.axis)] = true;
        }
    }
    uint8_t* axes[3] = {&reading.leftX, &reading.leftY, &reading.rightX};
    for (int i = 0; i < 3; ++i)
        if (pushed[i]) *axes[i] = push[i] < 0 ? 0 : push[i] > 0 ? 255 : pad::kStickRest;
}

const std::vector<KeyBinding>& keyBindings() {
    using namespace host::pad;
    // In a button row the `{}` axis reads as LeftX, so code must test `button` before it looks at
    // the axis.
    static const std::vector<KeyBinding> bindings = {
        {kKeyUp, "Up", kUp, {}, 0},
        {kKeyDown, "Down", kDown, {}, 0},
        {kKeyLeft, "Left", kLeft, {}, 0},
        {kKeyRight, "Right", kRight, {}, 0},
        {kKeyI, "I", kTriangle, {}, 0},
        {kKeyL, "L", kCircle, {}, 0},
        {kKeyK, "K", kCross, {}, 0},
        {kKeyJ, "J", kSquare, {}, 0},
        {kKeyU, "U", kL1, {}, 0},
        {kKey7, "7", kL2, {}, 0},
        {kKeyO, "O", kR1, {}, 0},
        {kKey9, "9", kR2, {}, 0},
        {kKeyN, "N", kL3, {}, 0},
        {kKeyM, "M", kR3, {}, 0},
        {kKeyTab, "Tab", kSelect, {}, 0},
        {kKeyReturn, "Return", kStart, {}, 0},
        {kKeyW, "W", 0, StickAxis::LeftY, -1},
        {kKeyS, "S", 0, StickAxis::LeftY, +1},
        {kKeyA, "A", 0, StickAxis::LeftX, -1},
        {kKeyD, "D", 0, StickAxis::LeftX, +1},
        {kKeyQ, "Q", 0, StickAxis::RightX, -1},
        {kKeyE, "E", 0, StickAxis::RightX, +1},
    };
    return bindings;
}

const std::vector<ModeControl>& modeControls() {
    using namespace host::pad;
    static const std::vector<ModeControl> controls = {
        {DemoMode::Both, kSelect, "switch between sparks and shapes"},
        {DemoMode::Both, kL1, "save the screen to capture.tga"},
        {DemoMode::Both, kL2, "hide or show the scroll message"},
        {DemoMode::Both, 0, "turn the view: the left stick about x and y, the right stick about z"},
        {DemoMode::Sparks, kRight, "more noise"},
        {DemoMode::Sparks, kLeft, "less noise"},
        {DemoMode::Sparks, kUp, "zoom in"},
        {DemoMode::Sparks, kDown, "zoom out"},
        {DemoMode::Sparks, kCross, "turning about y on or off"},
        {DemoMode::Sparks, kSquare, "turning about z on or off"},
        {DemoMode::Sparks, kStart, "stop the sparks or let them flow on"},
        {DemoMode::Sparks, kCircle, "scatter the sparks"},
        {DemoMode::Sparks, kTriangle, "a new cloud of sparks"},
        {DemoMode::Shapes, kLeft, "the mesh before"},
        {DemoMode::Shapes, kRight, "the mesh after"},
        {DemoMode::Shapes, kUp, "zoom in"},
        {DemoMode::Shapes, kDown, "zoom out"},
        {DemoMode::Shapes, kCross, "turning about y on or off"},
        {DemoMode::Shapes, kSquare, "turning about z on or off"},
        {DemoMode::Shapes, kCircle, "a new random mesh in place of this one"},
        {DemoMode::Shapes, kStart, "textured surface or wire grid"},
        {DemoMode::Shapes, kR1, "save the mesh to sshapeN.raw (N = 1 to 4)"},
    };
    return controls;
}

const char* modeName(DemoMode mode) {
    switch (mode) {
    case DemoMode::Both:
        return "both modes";
    case DemoMode::Sparks:
        return "sparks";
    case DemoMode::Shapes:
        return "shapes";
    }
    return "?";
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

std::string padWords(const KeyBinding& binding) {
    return binding.button ? buttonName(binding.button) : stickName(binding);
}

std::string keyboardHelp() {
    std::string text = "\nKeyboard in the window (key: pad):\n";
    for (const KeyBinding& binding : keyBindings()) {
        std::string left = std::string("  ") + binding.keyName;
        left.resize(26, ' ');
        text += left + padWords(binding) + "\n";
    }
    text += "  Escape                  quit, as closing the window does\n"
            "\nA game controller is the pad once plugged in: face buttons south, east, west, north are\n"
            "CROSS, CIRCLE, SQUARE, TRIANGLE; shoulders L1, R1; triggers L2, R2; stick clicks L3, R3;\n"
            "back SELECT; start START; the d-pad and the sticks as on the pad. Pulling the last one out\n"
            "disconnects the pad until a controller is plugged in or a key of the table is pressed.\n";
    return text;
}

std::string modeControlsHelp() {
    std::string text = "\nWhat the buttons do in each mode:\n";
    for (DemoMode mode : {DemoMode::Both, DemoMode::Sparks, DemoMode::Shapes}) {
        text += std::string("  In ") + modeName(mode) + ":\n";
        for (const ModeControl& control : modeControls()) {
            if (control.mode != mode) continue;
            std::string left = "    " + (control.button ? buttonName(control.button) : std::string("sticks"));
            left.resize(26, ' ');
            text += left + control.does + "\n";
        }
    }
    return text;
}

} // namespace host::frontend
