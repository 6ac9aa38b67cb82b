// The window a run shows the emulated display in and reads the pad from, and the display it opens
// on: the SDL window, the page's canvas, or none, so that the run is headless. The program's start
// chooses the display (platform/host/start/start.h).
#pragma once

#include "platform/host/gs/gs.h"
#include "platform/host/pad/pad_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace host::frontend {

class Window {
  public:
    virtual ~Window() = default;

    // Shows `picture` (an empty one shows black) and waits for the monitor's refresh where the
    // renderer can.
    virtual void present(const gs::Picture& picture) = 0;
    // Handles every pending event. False once the window was closed or Escape pressed.
    virtual bool pumpEvents() = 0;
    // Returns at the monitor's next refresh (the emulated display's vertical blank).
    virtual void waitForRefresh() = 0;

    virtual bool padPresent() const = 0;
    virtual pad::Reading padReading() const = 0;
    virtual uint64_t presentedFrames() const = 0;
};

class Display {
  public:
    virtual ~Display() = default;
    // Whether there is somewhere to show a window (a display server, the page).
    virtual bool available() const = 0;
    // Null, with the reason in `error`, where no window opens.
    virtual std::unique_ptr<Window> open(const std::string& title, std::string* error) const = 0;
};

// The display of a headless run: there is never a window.
const Display& headlessDisplay();
// SDL's: a window on the desktop, the keyboard and game controllers as the pad. Only in a build
// with the display library.
const Display& sdlDisplay();
// A native program's: SDL's where the build has the display library, the headless one otherwise.
const Display& nativeDisplay();

} // namespace host::frontend
