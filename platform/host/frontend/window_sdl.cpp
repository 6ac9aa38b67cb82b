// The SDL window: shows the emulated display at the TV's 4:3 shape, paced by the monitor's refresh,
// and turns the keyboard and game controllers into the pad.
#include "platform/host/frontend/window.h"

#include "platform/host/frontend/controls.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace host::frontend {
namespace {

// The console's video output fills a 4:3 television whatever the line count.
constexpr int kAspectWidth = 4, kAspectHeight = 3;
// A trigger past about a quarter of its travel counts as pressed.
constexpr int kTriggerThreshold = 8000;

uint8_t axisByte(int16_t value) {
    return static_cast<uint8_t>((static_cast<int>(value) + 32768) >> 8);
}

struct ControllerButton {
    SDL_GameControllerButton button;
    uint16_t bit;
};

constexpr ControllerButton kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, pad::kCross},         {SDL_CONTROLLER_BUTTON_B, pad::kCircle},
    {SDL_CONTROLLER_BUTTON_X, pad::kSquare},        {SDL_CONTROLLER_BUTTON_Y, pad::kTriangle},
    {SDL_CONTROLLER_BUTTON_BACK, pad::kSelect},     {SDL_CONTROLLER_BUTTON_START, pad::kStart},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad::kL1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad::kR1},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, pad::kL3},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, pad::kR3},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, pad::kUp},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad::kDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad::kLeft},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad::kRight},
};

// Opens every game controller plugged in and not yet open, in device order after those already
// open. An arrival's device index goes stale when another device leaves before the arrival is
// handled, so the devices present are looked at rather than the index.
void openNewControllers(std::vector<SDL_GameController*>& open) {
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (!SDL_IsGameController(index)) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        bool known = std::any_of(open.begin(), open.end(), [id](SDL_GameController* c) {
            return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
        });
        if (known) continue;
        if (SDL_GameController* controller = SDL_GameControllerOpen(index)) open.push_back(controller);
    }
}

class SdlWindow final : public Window {
  public:
    SdlWindow() = default;
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void present(const gs::Picture& picture) override;
    bool pumpEvents() override;
    void waitForRefresh() override;
    bool padPresent() const override;
    pad::Reading padReading() const override;
    uint64_t presentedFrames() const override { return presented_; }

  private:
    friend class SdlDisplay;
    void handle(const SDL_Event& event);
    void updateTitle();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    std::string title_;
    std::vector<SDL_GameController*> controllers_;
    std::vector<bool> keysDown_;
    bool keyboardIsPad_ = true; // until a controller is pulled out
    bool closed_ = false;
    bool presentWaitsForRefresh_ = false;
    uint64_t presented_ = 0;
    uint64_t presentedAtTitle_ = 0;
    std::chrono::steady_clock::time_point titleTime_;
    std::chrono::steady_clock::time_point refreshEpoch_;
    double refreshHz_ = 60.0;
};

class SdlDisplay final : public Display {
  public:
    bool available() const override;
    std::unique_ptr<Window> open(const std::string& title, std::string* error) const override;
};

bool SdlDisplay::available() const {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

std::unique_ptr<Window> SdlDisplay::open(const std::string& title, std::string* error) const {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        if (error) *error = SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow);
    w->title_ = title;
    w->keysDown_.assign(SDL_NUM_SCANCODES, false);
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                  SDL_WINDOW_RESIZABLE);
    if (w->window_) {
        w->renderer_ =
            SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!w->renderer_) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info;
    w->presentWaitsForRefresh_ =
        SDL_GetRendererInfo(w->renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(w->window_)), &mode) == 0 &&
        mode.refresh_rate > 0)
        w->refreshHz_ = mode.refresh_rate;
    w->titleTime_ = w->refreshEpoch_ = std::chrono::steady_clock::now();
    return w;
}

SdlWindow::~SdlWindow() {
    for (SDL_GameController* controller : controllers_)
        SDL_GameControllerClose(controller);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlWindow::present(const gs::Picture& picture) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture.width > 0 && picture.height > 0) {
        if (!texture_ || textureWidth_ != picture.width || textureHeight_ != picture.height) {
            if (texture_) SDL_DestroyTexture(texture_);
            // Picture pixels hold R in the lowest byte: bytes R, G, B, A in memory.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                         picture.width, picture.height);
            textureWidth_ = picture.width;
            textureHeight_ = picture.height;
        }
        if (texture_) {
            SDL_UpdateTexture(texture_, nullptr, picture.rgba.data(), picture.width * 4);
            int outW = 0, outH = 0;
            SDL_GetRendererOutputSize(renderer_, &outW, &outH);
            SDL_Rect target{0, 0, outW, outH};
            if (outW * kAspectHeight > outH * kAspectWidth)
                target.w = outH * kAspectWidth / kAspectHeight;
            else
                target.h = outW * kAspectHeight / kAspectWidth;
            target.x = (outW - target.w) / 2;
            target.y = (outH - target.h) / 2;
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        }
    }
    SDL_RenderPresent(renderer_);
    // Without the renderer's vsync the frame still waits for the refresh, so the demo keeps the
    // monitor's rate.
    if (!presentWaitsForRefresh_) waitForRefresh();
    ++presented_;
    updateTitle();
}

void SdlWindow::updateTitle() {
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - titleTime_).count();
    if (seconds < 1.0) return;
    char text[64];
    std::snprintf(text, sizeof text, " - %.1f fps",
                  static_cast<double>(presented_ - presentedAtTitle_) / seconds);
    SDL_SetWindowTitle(window_, (title_ + text).c_str());
    titleTime_ = now;
    presentedAtTitle_ = presented_;
}

void SdlWindow::waitForRefresh() {
    auto period = std::chrono::duration<double>(1.0 / refreshHz_);
    auto now = std::chrono::steady_clock::now();
    double ticks = std::chrono::duration<double>(now - refreshEpoch_) / period;
    auto next = refreshEpoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    period * (static_cast<long>(ticks) + 1));
    std::this_thread::sleep_until(next);
}

bool SdlWindow::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event);
    return !closed_;
}

void SdlWindow::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        closed_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool down = event.type == SDL_KEYDOWN;
        SDL_Scancode key = event.key.keysym.scancode;
        if (down && key == SDL_SCANCODE_ESCAPE) closed_ = true;
        if (key < 0 || key >= SDL_NUM_SCANCODES) break;
        keysDown_[key] = down;
        bool mapped = std::any_of(keyBindings().begin(), keyBindings().end(), [key](const KeyBinding& b) {
            return static_cast<int>(b.key) == static_cast<int>(key);
        });
        // Only a new press takes the pad back: a key held while the last controller was pulled
        // out goes on repeating, and its repeats must not undo the disconnection.
        if (down && !event.key.repeat && mapped && controllers_.empty()) keyboardIsPad_ = true;
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        openNewControllers(controllers_);
        break;
    case SDL_CONTROLLERDEVICEREMOVED: {
        auto gone = std::find_if(controllers_.begin(), controllers_.end(), [&](SDL_GameController* c) {
            return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == event.cdevice.which;
        });
        if (gone != controllers_.end()) {
            SDL_GameControllerClose(*gone);
            controllers_.erase(gone);
            // SDL loses the queued arrival of a device that came in just before this one left:
            // it is found here.
            openNewControllers(controllers_);
            if (controllers_.empty()) keyboardIsPad_ = false;
        }
        break;
    }
    default:
        break;
    }
}

bool SdlWindow::padPresent() const {
    return !controllers_.empty() || keyboardIsPad_;
}

pad::Reading SdlWindow::padReading() const {
    pad::Reading reading;
    if (!padPresent()) {
        reading.delivered = false;
        return reading;
    }
    if (!controllers_.empty()) {
        SDL_GameController* c = controllers_.front();
        for (const ControllerButton& b : kControllerButtons)
            if (SDL_GameControllerGetButton(c, b.button)) reading.held |= b.bit;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold)
            reading.held |= pad::kL2;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold)
            reading.held |= pad::kR2;
        reading.leftX = axisByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
        reading.leftY = axisByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        reading.rightX = axisByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
        reading.rightY = axisByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    }
    addKeys(keysDown_, reading);
    return reading;
}

} // namespace

const Display& sdlDisplay() {
    static const SdlDisplay display;
    return display;
}

} // namespace host::frontend
