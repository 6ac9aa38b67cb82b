// The window on a private X server: presenting, the keyboard's pad, game controllers coming and
// going, and the ways of closing it.
#include "tests/support/programs.h"
#include "platform/host/frontend/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

// The D-Bus library that SDL's X11 video brings in keeps its connection cache to the end of the
// process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus\n";
}

namespace host::frontend {
namespace {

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
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        std::string error;
        window_ = Window::open("Quarnel test", &error);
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

TEST_F(WindowTest, ClosingOrEscapeEndsIt) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_FALSE(window_->pumpEvents());

    window_.reset();
    std::string error;
    window_ = Window::open("Quarnel test", &error);
    ASSERT_TRUE(window_) << error;
    key(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(window_->pumpEvents());
}

} // namespace
} // namespace host::frontend
