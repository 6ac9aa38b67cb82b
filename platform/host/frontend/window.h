// The SDL window: shows the emulated display at the TV's 4:3 shape, paced by the monitor's refresh,
// and turns the keyboard and game controllers into the pad.
#pragma once

#include "platform/host/gs/gs.h"
#include "platform/host/pad/pad_device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
typedef struct _SDL_GameController SDL_GameController;
typedef union SDL_Event SDL_Event;

namespace host::frontend {

class Window {
  public:
    // Whether this front end has somewhere to show a window (a display server, the page).
    static bool displayAvailable();
    // Null, with the reason in `error`, where SDL finds no display.
    static std::unique_ptr<Window> open(const std::string& title, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shows `picture` (an empty one shows black) and waits for the monitor's refresh where the
    // renderer can.
    void present(const gs::Picture& picture);
    // Handles every pending event. False once the window was closed or Escape pressed.
    bool pumpEvents();
    // Returns at the monitor's next refresh (the emulated display's vertical blank).
    void waitForRefresh();

    bool padPresent() const;
    pad::Reading padReading() const;
    uint64_t presentedFrames() const { return presented_; }

  private:
    Window() = default;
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

} // namespace host::frontend
