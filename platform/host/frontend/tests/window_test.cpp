// The window on a private X server: presenting, the keyboard's pad, game controllers coming and
// going, and the ways of closing it.
#include "platform/host/frontend/controls.h"
#include "platform/host/frontend/window.h"
#include "tests/support/programs.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// The D-Bus library that SDL's X11 video brings in keeps its connection cache to the end of the
// process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace host::frontend {
namespace {

bool xvfbInstalled() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new quarnel::testing::Xvfb;
        if (!server_->display().empty()) setenv("DISPLAY", server_->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Xvfb has no GPU: SDL draws in software, so no GL driver is loaded and unloaded around
        // the leak checker.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Without Xvfb there is no display to be had; with it, a server that does not come up is
        // a failure, not a reason to skip.
        if (!xvfbInstalled())
            GTEST_SKIP() << "no Xvfb on PATH (scripts/install-deps.sh installs it): window untested";
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        std::string error;
        window_ = sdlDisplay().open("Quarnel test", &error);
        ASSERT_TRUE(window_) << error;
    }

    static void push(const SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1); }
    static void key(SDL_Scancode code, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = code;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }

    static quarnel::testing::Xvfb* server_;
    std::unique_ptr<Window> window_;
};

quarnel::testing::Xvfb* WindowTest::server_ = nullptr;

// The keyboard table numbers keys as SDL does, and names them as SDL does.
TEST(KeyBindings, KeysAreSdlScancodesOfTheirNames) {
    for (const KeyBinding& binding : keyBindings())
        EXPECT_EQ(static_cast<int>(binding.key), static_cast<int>(SDL_GetScancodeFromName(binding.keyName)))
            << binding.keyName;
}

TEST_F(WindowTest, PresentsPicturesOfAnySizeAndNone) {
    gs::Picture picture;
    window_->present(picture);
    picture.width = 640;
    picture.height = 448;
    picture.rgba.assign(640 * 448, 0xFF0080FF);
    window_->present(picture);
    picture.width = 640;
    picture.height = 480;
    picture.rgba.assign(640 * 480, 0xFF000000);
    window_->present(picture);
    EXPECT_EQ(window_->presentedFrames(), 3u);
    EXPECT_TRUE(window_->pumpEvents());
}

TEST_F(WindowTest, KeysHoldButtonsAndPushSticks) {
    key(SDL_SCANCODE_K, true);   // CROSS
    key(SDL_SCANCODE_TAB, true); // SELECT
    key(SDL_SCANCODE_W, true);   // left stick up
    key(SDL_SCANCODE_Q, true);   // right stick left and right at once: at rest
    key(SDL_SCANCODE_E, true);
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(window_->padPresent());
    pad::Reading reading = window_->padReading();
    EXPECT_TRUE(reading.delivered);
    EXPECT_EQ(reading.held, pad::kCross | pad::kSelect);
    EXPECT_EQ(reading.leftY, 0);
    EXPECT_EQ(reading.leftX, 128);
    EXPECT_EQ(reading.rightX, 128);

    key(SDL_SCANCODE_K, false);
    key(SDL_SCANCODE_Q, false);
    ASSERT_TRUE(window_->pumpEvents());
    reading = window_->padReading();
    EXPECT_EQ(reading.held, pad::kSelect);
    EXPECT_EQ(reading.rightX, 255);
}

TEST_F(WindowTest, ControllerPulledOutDisconnectsUntilAKeyIsPressed) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_TRUE(stick) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickUpdate();
    ASSERT_TRUE(window_->pumpEvents());
    pad::Reading reading = window_->padReading();
    EXPECT_EQ(reading.held, pad::kCircle | pad::kR2);
    EXPECT_EQ(reading.leftX, 255);

    SDL_JoystickClose(stick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_FALSE(window_->padPresent());
    EXPECT_FALSE(window_->padReading().delivered);

    key(SDL_SCANCODE_F5, true); // not a pad key: still out
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_FALSE(window_->padPresent());
    key(SDL_SCANCODE_L, true);
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(window_->padPresent());
    EXPECT_EQ(window_->padReading().held, pad::kCircle);
}

// A controller on SDL's virtual joystick driver, with the standard controller's buttons and axes
// numbered as SDL numbers them, so SDL maps it as a game controller one to one.
class VirtualController {
  public:
    VirtualController() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
        desc.name = "Quarnel test controller";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return;
        stick_ = SDL_JoystickOpen(index);
        if (stick_) id_ = SDL_JoystickInstanceID(stick_);
    }
    ~VirtualController() { unplug(); }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    bool attached() const { return stick_ != nullptr; }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(stick_, b, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
    }
    // `value` as the game controller reads it: a trigger from 0 (at rest) to 32767, which SDL
    // spreads over the whole travel of the joystick's axis.
    void axis(SDL_GameControllerAxis a, int16_t value) {
        bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        int raw = trigger ? value * 65535 / 32767 - 32768 : value;
        SDL_JoystickSetVirtualAxis(stick_, a, static_cast<int16_t>(raw));
        SDL_JoystickUpdate();
    }
    // Device indices move as other joysticks come and go; the instance finds this one's.
    void unplug() {
        if (!stick_) return;
        SDL_JoystickClose(stick_);
        stick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }

  private:
    SDL_Joystick* stick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

struct ControllerCase {
    const char* name;
    bool isAxis;
    int input;     // an SDL_GameControllerButton, or an SDL_GameControllerAxis
    int16_t value; // for an axis
    uint16_t held;
    uint8_t leftX, leftY, rightX, rightY;
};

constexpr uint8_t kRest = pad::kStickRest;

// The mapping the controls text and the README give: south, east, west, north are CROSS, CIRCLE,
// SQUARE, TRIANGLE; a trigger past a quarter of its travel is L2 or R2; the sticks' full travel is
// the pad's 0 to 255, up and left at 0.
const ControllerCase kControllerCases[] = {
    {"south", false, SDL_CONTROLLER_BUTTON_A, 0, pad::kCross, kRest, kRest, kRest, kRest},
    {"east", false, SDL_CONTROLLER_BUTTON_B, 0, pad::kCircle, kRest, kRest, kRest, kRest},
    {"west", false, SDL_CONTROLLER_BUTTON_X, 0, pad::kSquare, kRest, kRest, kRest, kRest},
    {"north", false, SDL_CONTROLLER_BUTTON_Y, 0, pad::kTriangle, kRest, kRest, kRest, kRest},
    {"back", false, SDL_CONTROLLER_BUTTON_BACK, 0, pad::kSelect, kRest, kRest, kRest, kRest},
    {"start", false, SDL_CONTROLLER_BUTTON_START, 0, pad::kStart, kRest, kRest, kRest, kRest},
    {"guide: no pad button", false, SDL_CONTROLLER_BUTTON_GUIDE, 0, 0, kRest, kRest, kRest, kRest},
    {"left shoulder", false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, pad::kL1, kRest, kRest, kRest, kRest},
    {"right shoulder", false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, pad::kR1, kRest, kRest, kRest, kRest},
    {"left stick click", false, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, pad::kL3, kRest, kRest, kRest, kRest},
    {"right stick click", false, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, pad::kR3, kRest, kRest, kRest, kRest},
    {"d-pad up", false, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, pad::kUp, kRest, kRest, kRest, kRest},
    {"d-pad down", false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, pad::kDown, kRest, kRest, kRest, kRest},
    {"d-pad left", false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, pad::kLeft, kRest, kRest, kRest, kRest},
    {"d-pad right", false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, pad::kRight, kRest, kRest, kRest, kRest},
    {"left trigger pulled", true, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, pad::kL2, kRest, kRest, kRest,
     kRest},
    {"left trigger touched", true, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 4000, 0, kRest, kRest, kRest, kRest},
    {"left trigger a third in", true, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 11000, pad::kL2, kRest, kRest, kRest,
     kRest},
    {"right trigger pulled", true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, pad::kR2, kRest, kRest, kRest,
     kRest},
    {"right trigger touched", true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 4000, 0, kRest, kRest, kRest, kRest},
    {"left stick left", true, SDL_CONTROLLER_AXIS_LEFTX, -32768, 0, 0, kRest, kRest, kRest},
    {"left stick right", true, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0, 255, kRest, kRest, kRest},
    {"left stick half right", true, SDL_CONTROLLER_AXIS_LEFTX, 16384, 0, 192, kRest, kRest, kRest},
    {"left stick up", true, SDL_CONTROLLER_AXIS_LEFTY, -32768, 0, kRest, 0, kRest, kRest},
    {"left stick down", true, SDL_CONTROLLER_AXIS_LEFTY, 32767, 0, kRest, 255, kRest, kRest},
    {"right stick left", true, SDL_CONTROLLER_AXIS_RIGHTX, -32768, 0, kRest, kRest, 0, kRest},
    {"right stick right", true, SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0, kRest, kRest, 255, kRest},
    {"right stick up", true, SDL_CONTROLLER_AXIS_RIGHTY, -32768, 0, kRest, kRest, kRest, 0},
    {"right stick down", true, SDL_CONTROLLER_AXIS_RIGHTY, 32767, 0, kRest, kRest, kRest, 255},
};

void expectReading(const pad::Reading& reading, uint16_t held, uint8_t lx, uint8_t ly, uint8_t rx,
                   uint8_t ry) {
    EXPECT_TRUE(reading.delivered);
    EXPECT_EQ(reading.held, held);
    EXPECT_EQ(reading.leftX, lx);
    EXPECT_EQ(reading.leftY, ly);
    EXPECT_EQ(reading.rightX, rx);
    EXPECT_EQ(reading.rightY, ry);
}

TEST_F(WindowTest, ControllerButtonsAndSticksReachThePadAndLetGo) {
    VirtualController controller;
    ASSERT_TRUE(controller.attached()) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    ASSERT_TRUE(window_->padPresent());
    expectReading(window_->padReading(), 0, kRest, kRest, kRest, kRest);
    for (const ControllerCase& c : kControllerCases) {
        SCOPED_TRACE(c.name);
        auto apply = [&](bool on) {
            if (c.isAxis)
                controller.axis(static_cast<SDL_GameControllerAxis>(c.input), on ? c.value : 0);
            else
                controller.button(static_cast<SDL_GameControllerButton>(c.input), on);
            ASSERT_TRUE(window_->pumpEvents());
        };
        apply(true);
        expectReading(window_->padReading(), c.held, c.leftX, c.leftY, c.rightX, c.rightY);
        apply(false);
        expectReading(window_->padReading(), 0, kRest, kRest, kRest, kRest);
    }
}

TEST_F(WindowTest, FirstControllerIsThePadUntilPulledOutAndTheLastOneOutDisconnects) {
    VirtualController first;
    ASSERT_TRUE(first.attached()) << SDL_GetError();
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    first.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    ASSERT_TRUE(window_->pumpEvents());
    expectReading(window_->padReading(), pad::kCross, 0, kRest, kRest, kRest);

    // A second one plugged in while the first is there waits its turn.
    VirtualController second;
    ASSERT_TRUE(second.attached()) << SDL_GetError();
    second.button(SDL_CONTROLLER_BUTTON_B, true);
    second.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    ASSERT_TRUE(window_->pumpEvents());
    expectReading(window_->padReading(), pad::kCross, 0, kRest, kRest, kRest);

    // Keys of the table add to whichever controller is the pad.
    key(SDL_SCANCODE_J, true);
    ASSERT_TRUE(window_->pumpEvents());
    expectReading(window_->padReading(), pad::kCross | pad::kSquare, 0, kRest, kRest, kRest);
    key(SDL_SCANCODE_J, false);

    // The first one out: the second is the pad, with nothing left over of the first.
    first.unplug();
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(window_->padPresent());
    expectReading(window_->padReading(), pad::kCircle, kRest, kRest, kRest, 255);

    // A third one plugged in and pulled out again changes nothing.
    {
        VirtualController third;
        ASSERT_TRUE(third.attached()) << SDL_GetError();
        third.button(SDL_CONTROLLER_BUTTON_Y, true);
        ASSERT_TRUE(window_->pumpEvents());
        expectReading(window_->padReading(), pad::kCircle, kRest, kRest, kRest, 255);
    }
    ASSERT_TRUE(window_->pumpEvents());
    expectReading(window_->padReading(), pad::kCircle, kRest, kRest, kRest, 255);

    // The last one out: no pad, even with a key of the table held through it and repeating.
    key(SDL_SCANCODE_K, true);
    ASSERT_TRUE(window_->pumpEvents());
    second.unplug();
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_FALSE(window_->padPresent());
    EXPECT_FALSE(window_->padReading().delivered);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_K;
    repeat.key.state = SDL_PRESSED;
    repeat.key.repeat = 1;
    push(repeat);
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_FALSE(window_->padPresent());

    // Plugging one in brings the pad back at once, at rest, with the held key.
    VirtualController again;
    ASSERT_TRUE(again.attached()) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(window_->padPresent());
    expectReading(window_->padReading(), pad::kCross, kRest, kRest, kRest, kRest);
}

TEST_F(WindowTest, ControllersSwappedWithinOneFrameLeaveTheNewOneThePad) {
    auto first = std::make_unique<VirtualController>();
    ASSERT_TRUE(first->attached()) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    // The second one arrives and the first one leaves before the window looks at its events.
    VirtualController second;
    ASSERT_TRUE(second.attached()) << SDL_GetError();
    first.reset();
    second.button(SDL_CONTROLLER_BUTTON_X, true);
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(window_->padPresent());
    expectReading(window_->padReading(), pad::kSquare, kRest, kRest, kRest, kRest);
}

TEST_F(WindowTest, AJoystickThatIsNoGameControllerIsNoPad) {
    VirtualController controller;
    ASSERT_TRUE(controller.attached()) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    controller.unplug();
    ASSERT_TRUE(window_->pumpEvents());
    ASSERT_FALSE(window_->padPresent());

    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_FALSE(window_->padPresent());
    EXPECT_EQ(SDL_JoystickDetachVirtual(index), 0);
}

TEST_F(WindowTest, ClosingOrEscapeEndsIt) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_FALSE(window_->pumpEvents());

    window_.reset();
    std::string error;
    window_ = sdlDisplay().open("Quarnel test", &error);
    ASSERT_TRUE(window_) << error;
    key(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(window_->pumpEvents());
}

} // namespace
} // namespace host::frontend
