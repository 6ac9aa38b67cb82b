// The window of a build without a display library: there is never a window, so every run is
// headless. The members exist only to satisfy the one interface the front end calls.
#include "platform/host/frontend/window.h"

namespace host::frontend {

bool Window::displayAvailable() {
    return false;
}

std::unique_ptr<Window> Window::open(const std::string&, std::string* error) {
    if (error) *error = "this build has no window";
    return nullptr;
}

Window::~Window() = default;
void Window::present(const gs::Picture&) {}
bool Window::pumpEvents() {
    return false;
}
void Window::waitForRefresh() {}
bool Window::padPresent() const {
    return false;
}
pad::Reading Window::padReading() const {
    return {};
}

} // namespace host::frontend
