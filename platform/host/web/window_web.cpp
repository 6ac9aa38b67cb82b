// The page's window: the emulated display drawn into the page's canvas, the keyboard of the page and
// the browser's game controllers (standard mapping) as the pad. Each presented frame hands control
// back to the browser until its next animation frame, which also paces the run to the display.
#include "platform/host/frontend/window.h"

#include "platform/host/frontend/controls.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

// Draws `width` x `height` pixels (R in the low byte of each word) into the page's canvas, and
// reports the count of presented frames to the page.
EM_JS(void, quarnel_web_present, (const uint32_t* pixels, int width, int height, double frames),
      { Module.quarnelPage.present(pixels, width, height, frames); });
// Shows the keyboard table and the controller mapping on the page.
EM_JS(void, quarnel_web_controls, (const char* text), { Module.quarnelPage.controls(UTF8ToString(text)); });
// Returns at the browser's next animation frame; the page stays responsive meanwhile.
EM_ASYNC_JS(void, quarnel_web_next_frame, (), { await Module.quarnelPage.nextFrame(); });

namespace host::frontend {
namespace {

// A trigger past about a quarter of its travel counts as pressed (as with SDL's 0-32767 axis).
constexpr double kTriggerThreshold = 8000.0 / 32767.0;

// The DOM's names of the key positions of the table (KeyboardEvent.code).
struct DomKey {
    KeyUsage usage;
    const char* code;
};
constexpr DomKey kDomKeys[] = {
    {kKeyA, "KeyA"},         {kKeyD, "KeyD"},         {kKeyE, "KeyE"},     {kKeyI, "KeyI"},
    {kKeyJ, "KeyJ"},         {kKeyK, "KeyK"},         {kKeyL, "KeyL"},     {kKeyM, "KeyM"},
    {kKeyN, "KeyN"},         {kKeyO, "KeyO"},         {kKeyQ, "KeyQ"},     {kKeyS, "KeyS"},
    {kKeyU, "KeyU"},         {kKeyW, "KeyW"},         {kKey7, "Digit7"},   {kKey9, "Digit9"},
    {kKeyReturn, "Enter"},   {kKeyEscape, "Escape"},  {kKeyTab, "Tab"},    {kKeyRight, "ArrowRight"},
    {kKeyLeft, "ArrowLeft"}, {kKeyDown, "ArrowDown"}, {kKeyUp, "ArrowUp"},
};
constexpr int kUsageCount = 256;

// The standard mapping's buttons.
struct GamepadButton {
    int index;
    uint16_t bit;
};
constexpr GamepadButton kGamepadButtons[] = {
    {0, pad::kCross}, {1, pad::kCircle}, {2, pad::kSquare}, {3, pad::kTriangle}, {4, pad::kL1},
    {5, pad::kR1},    {8, pad::kSelect}, {9, pad::kStart},  {10, pad::kL3},      {11, pad::kR3},
    {12, pad::kUp},   {13, pad::kDown},  {14, pad::kLeft},  {15, pad::kRight},
};
constexpr int kLeftTrigger = 6, kRightTrigger = 7;

// An axis of -1..1 as the pad's byte, through the same 16-bit steps as SDL's axis.
uint8_t axisByte(double value) {
    double clamped = std::clamp(value, -1.0, 1.0);
    long steps = std::lround(clamped * 32767.0);
    return static_cast<uint8_t>((steps + 32768) >> 8);
}

struct WebState {
    Window* window = nullptr;
    std::vector<bool>* keysDown = nullptr;
    bool* keyboardIsPad = nullptr;
    bool* closed = nullptr;
};
WebState& web() {
    static WebState state;
    return state;
}

int usageOf(const char* code) {
    for (const DomKey& key : kDomKeys)
        if (std::strcmp(key.code, code) == 0) return key.usage;
    return -1;
}

bool anyGamepad() {
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return false;
    int count = emscripten_get_num_gamepads();
    for (int i = 0; i < count; ++i) {
        EmscriptenGamepadEvent state;
        if (emscripten_get_gamepad_status(i, &state) == EMSCRIPTEN_RESULT_SUCCESS && state.connected &&
            std::string_view(state.mapping) == "standard")
            return true;
    }
    return false;
}

// The first connected controller with the standard mapping.
bool firstGamepad(EmscriptenGamepadEvent& out) {
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return false;
    int count = emscripten_get_num_gamepads();
    for (int i = 0; i < count; ++i)
        if (emscripten_get_gamepad_status(i, &out) == EMSCRIPTEN_RESULT_SUCCESS && out.connected &&
            std::string_view(out.mapping) == "standard")
            return true;
    return false;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    int usage = usageOf(event->code);
    if (usage < 0) return EM_FALSE; // not a key of the table: the page keeps it
    bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (usage == kKeyEscape) {
        if (down) *web().closed = true;
        return EM_TRUE;
    }
    (*web().keysDown)[usage] = down;
    if (down && !anyGamepad()) *web().keyboardIsPad = true;
    return EM_TRUE; // the arrows and Tab do not scroll or move the focus while they are the pad
}

EM_BOOL onGamepad(int type, const EmscriptenGamepadEvent*, void*) {
    if (type == EMSCRIPTEN_EVENT_GAMEPADDISCONNECTED && !anyGamepad()) *web().keyboardIsPad = false;
    return EM_TRUE;
}

} // namespace

bool Window::displayAvailable() {
    return true; // the page is the display
}

std::unique_ptr<Window> Window::open(const std::string& title, std::string*) {
    std::unique_ptr<Window> w(new Window());
    w->title_ = title;
    w->keysDown_.assign(kUsageCount, false);
    quarnel_web_controls(keyboardHelp().c_str());
    web() = {w.get(), &w->keysDown_, &w->keyboardIsPad_, &w->closed_};
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_gamepadconnected_callback(nullptr, EM_TRUE, onGamepad);
    emscripten_set_gamepaddisconnected_callback(nullptr, EM_TRUE, onGamepad);
    return w;
}

Window::~Window() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_gamepadconnected_callback(nullptr, EM_TRUE, nullptr);
    emscripten_set_gamepaddisconnected_callback(nullptr, EM_TRUE, nullptr);
    web() = {};
}

void Window::present(const gs::Picture& picture) {
    ++presented_;
    quarnel_web_present(picture.rgba.data(), picture.width, picture.height, static_cast<double>(presented_));
    quarnel_web_next_frame();
}

bool Window::pumpEvents() {
    return !closed_; // the browser delivers the events while the run waits in present
}

void Window::waitForRefresh() {} // present waits for the browser's animation frame

bool Window::padPresent() const {
    return keyboardIsPad_ || anyGamepad();
}

pad::Reading Window::padReading() const {
    pad::Reading reading;
    if (!padPresent()) {
        reading.delivered = false;
        return reading;
    }
    EmscriptenGamepadEvent g;
    if (firstGamepad(g)) {
        for (const GamepadButton& b : kGamepadButtons)
            if (b.index < g.numButtons && g.digitalButton[b.index]) reading.held |= b.bit;
        if (kLeftTrigger < g.numButtons && g.analogButton[kLeftTrigger] > kTriggerThreshold)
            reading.held |= pad::kL2;
        if (kRightTrigger < g.numButtons && g.analogButton[kRightTrigger] > kTriggerThreshold)
            reading.held |= pad::kR2;
        if (g.numAxes >= 4) {
            reading.leftX = axisByte(g.axis[0]);
            reading.leftY = axisByte(g.axis[1]);
            reading.rightX = axisByte(g.axis[2]);
            reading.rightY = axisByte(g.axis[3]);
        }
    }
    addKeys(keysDown_, reading);
    return reading;
}

} // namespace host::frontend

// What the pad would read now, for the page's tests: 0 delivered (1 or 0), 1 the held-button word,
// 2-5 the sticks LX, LY, RX, RY; -1 before the window is open.
extern "C" EMSCRIPTEN_KEEPALIVE int quarnel_web_pad(int field) {
    using namespace host::frontend;
    if (!web().window) return -1;
    host::pad::Reading r = web().window->padReading();
    switch (field) {
    case 0:
        return r.delivered ? 1 : 0;
    case 1:
        return r.held;
    case 2:
        return r.leftX;
    case 3:
        return r.leftY;
    case 4:
        return r.rightX;
    case 5:
        return r.rightY;
    default:
        return -1;
    }
}
