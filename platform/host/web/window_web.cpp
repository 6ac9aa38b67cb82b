// The page's window: the emulated display drawn into the page's canvas, the keyboard of the page,
// the page's touch pad and the browser's game controllers (standard mapping) as the pad. Each
// presented frame hands control back to the browser until its next animation frame, which also
// paces the run to the display.
#include "platform/host/frontend/window.h"

#include "platform/host/frontend/controls.h"
#include "platform/host/frontend/pad_script.h"
#include "platform/host/start/start.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

// Draws `width` x `height` opaque pixels (R in the low byte of each word) into the page's canvas,
// and reports the count of presented frames to the page.
EM_JS(void, quarnel_web_present, (const uint32_t* pixels, int width, int height, double frames),
      { Module.quarnelPage.present(pixels, width, height, frames); });
// Hands the page its controls: the keyboard table and what each button does in each mode, as JSON.
EM_JS(void, quarnel_web_controls, (const char* json), { Module.quarnelPage.controls(UTF8ToString(json)); });
// Returns at the browser's next animation frame (later while the page is paused); the page stays
// responsive meanwhile.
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

// The page's canvas: the keyboard is the pad while it has the focus.
constexpr const char* kCanvas = "#screen";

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

// The page's touch pad: the buttons under the fingers, and each stick where a finger holds it
// (at rest when none does).
struct TouchPad {
    bool used = false;
    uint16_t held = 0;
    bool leftStick = false, rightStick = false;
    uint8_t leftX = pad::kStickRest, leftY = pad::kStickRest, rightX = pad::kStickRest,
            rightY = pad::kStickRest;
};

class PageWindow final : public Window {
  public:
    PageWindow() = default;
    ~PageWindow() override;
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    void present(const gs::Picture& picture) override;
    bool pumpEvents() override;
    void waitForRefresh() override;
    bool padPresent() const override;
    pad::Reading padReading() const override;
    uint64_t presentedFrames() const override { return presented_; }

  private:
    friend class PageDisplay;

    std::string title_;
    std::vector<bool> keysDown_;
    bool keyboardIsPad_ = true; // until a controller is pulled out
    bool closed_ = false;
    uint64_t presented_ = 0;
};

class PageDisplay final : public Display {
  public:
    bool available() const override;
    std::unique_ptr<Window> open(const std::string& title, std::string* error) const override;
};

struct WebState {
    PageWindow* window = nullptr;
    std::vector<bool>* keysDown = nullptr;
    bool* keyboardIsPad = nullptr;
    bool* closed = nullptr;
    TouchPad touch;
    std::vector<uint32_t> opaque; // the picture as the canvas takes it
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

bool anyGamepad() {
    EmscriptenGamepadEvent state;
    return firstGamepad(state);
}

void releaseKeys() {
    if (web().keysDown) web().keysDown->assign(kUsageCount, false);
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    int usage = usageOf(event->code);
    if (usage < 0) return EM_FALSE; // not a key of the table: the page keeps it
    bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    // A key with a modifier is the browser's or the page's (Ctrl+L, Shift+Tab ...); its release
    // still lets go of the pad's button.
    bool modified = event->ctrlKey || event->altKey || event->metaKey || event->shiftKey;
    if (!down) (*web().keysDown)[usage] = false;
    if (modified) return EM_FALSE;
    if (usage == kKeyEscape) {
        if (down) *web().closed = true;
        return EM_TRUE;
    }
    (*web().keysDown)[usage] = down;
    if (down && !anyGamepad()) *web().keyboardIsPad = true;
    return EM_TRUE; // the arrows and Tab do not scroll or move the focus while they are the pad
}

// Focus gone from the canvas, the window or the tab: no key stays held.
EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void*) {
    releaseKeys();
    return EM_FALSE;
}
EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* event, void*) {
    if (event->hidden) releaseKeys();
    return EM_FALSE;
}

EM_BOOL onGamepad(int type, const EmscriptenGamepadEvent*, void*) {
    if (type == EMSCRIPTEN_EVENT_GAMEPADDISCONNECTED && !anyGamepad()) *web().keyboardIsPad = false;
    return EM_TRUE;
}

void setInputCallbacks(bool on) {
    em_key_callback_func key = on ? onKey : nullptr;
    em_focus_callback_func blur = on ? onBlur : nullptr;
    emscripten_set_keydown_callback(kCanvas, nullptr, EM_TRUE, key);
    emscripten_set_keyup_callback(kCanvas, nullptr, EM_TRUE, key);
    emscripten_set_blur_callback(kCanvas, nullptr, EM_TRUE, blur);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, blur);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, on ? onVisibility : nullptr);
    emscripten_set_gamepadconnected_callback(nullptr, EM_TRUE, on ? onGamepad : nullptr);
    emscripten_set_gamepaddisconnected_callback(nullptr, EM_TRUE, on ? onGamepad : nullptr);
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string buttonName(uint16_t bit) {
    for (const auto& [name, value] : buttonNames())
        if (value == bit) return name;
    return "";
}

// {"keys":[[key, pad]...], "modes":[[mode, button or "" for the sticks, words]...],
// "buttons":[[name, bit]...]}: the tables that --help writes out, for the page to lay out.
std::string controlsJson() {
    std::string json = "{\"keys\":[";
    bool first = true;
    for (const KeyBinding& binding : keyBindings()) {
        if (!first) json += ',';
        first = false;
        json += '[';
        appendJsonString(json, binding.keyName);
        json += ',';
        appendJsonString(json, padWords(binding));
        json += ']';
    }
    json += "],\"modes\":[";
    first = true;
    for (const ModeControl& control : modeControls()) {
        if (!first) json += ',';
        first = false;
        json += '[';
        appendJsonString(json, modeName(control.mode));
        json += ',';
        appendJsonString(json, control.button ? buttonName(control.button) : "");
        json += ',';
        appendJsonString(json, control.does);
        json += ']';
    }
    json += "],\"buttons\":[";
    first = true;
    for (const auto& [name, bit] : buttonNames()) {
        if (!first) json += ',';
        first = false;
        json += '[';
        appendJsonString(json, name);
        json += ',' + std::to_string(bit) + ']';
    }
    json += "]}";
    return json;
}

bool PageDisplay::available() const {
    return true; // the page is the display
}

std::unique_ptr<Window> PageDisplay::open(const std::string& title, std::string*) const {
    std::unique_ptr<PageWindow> w(new PageWindow());
    w->title_ = title;
    w->keysDown_.assign(kUsageCount, false);
    quarnel_web_controls(controlsJson().c_str());
    web().window = w.get();
    web().keysDown = &w->keysDown_;
    web().keyboardIsPad = &w->keyboardIsPad_;
    web().closed = &w->closed_;
    setInputCallbacks(true);
    return w;
}

PageWindow::~PageWindow() {
    setInputCallbacks(false);
    web() = {};
}

void PageWindow::present(const gs::Picture& picture) {
    ++presented_;
    // The display shows no alpha, and the canvas takes its pixels as they are only when they are
    // opaque.
    std::vector<uint32_t>& opaque = web().opaque;
    opaque.resize(picture.rgba.size());
    const uint32_t* from = picture.rgba.data();
    uint32_t* to = opaque.data();
    for (size_t i = 0, n = opaque.size(); i < n; ++i)
        to[i] = from[i] | 0xFF000000u;
    quarnel_web_present(opaque.data(), picture.width, picture.height, static_cast<double>(presented_));
    quarnel_web_next_frame();
}

bool PageWindow::pumpEvents() {
    return !closed_; // the browser delivers the events while the run waits in present
}

void PageWindow::waitForRefresh() {} // present waits for the browser's animation frame

bool PageWindow::padPresent() const {
    return keyboardIsPad_ || web().touch.used || anyGamepad();
}

pad::Reading PageWindow::padReading() const {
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
    const TouchPad& touch = web().touch;
    reading.held |= touch.held;
    if (touch.leftStick) {
        reading.leftX = touch.leftX;
        reading.leftY = touch.leftY;
    }
    if (touch.rightStick) {
        reading.rightX = touch.rightX;
        reading.rightY = touch.rightY;
    }
    addKeys(keysDown_, reading);
    return reading;
}

} // namespace

} // namespace host::frontend

const host::frontend::Display& host::start::pageDisplay() {
    static const host::frontend::PageDisplay display;
    return display;
}

// The page's touch pad now: the buttons under the fingers, and each stick held by a finger (its
// axes 0-255) or at rest (-1).
extern "C" EMSCRIPTEN_KEEPALIVE void quarnel_web_touch(int held, int leftX, int leftY, int rightX,
                                                       int rightY) {
    using namespace host::frontend;
    TouchPad& touch = web().touch;
    touch.used = true;
    touch.held = static_cast<uint16_t>(held);
    touch.leftStick = leftX >= 0 && leftY >= 0;
    touch.rightStick = rightX >= 0 && rightY >= 0;
    touch.leftX = static_cast<uint8_t>(touch.leftStick ? leftX : host::pad::kStickRest);
    touch.leftY = static_cast<uint8_t>(touch.leftStick ? leftY : host::pad::kStickRest);
    touch.rightX = static_cast<uint8_t>(touch.rightStick ? rightX : host::pad::kStickRest);
    touch.rightY = static_cast<uint8_t>(touch.rightStick ? rightY : host::pad::kStickRest);
}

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
