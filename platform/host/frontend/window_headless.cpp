// The display of a headless run, and of every run of a build without a display library: it has no
// window to open.
#include "platform/host/frontend/window.h"

namespace host::frontend {
namespace {

class NoDisplay final : public Display {
  public:
    bool available() const override { return false; }
    std::unique_ptr<Window> open(const std::string&, std::string* error) const override {
        if (error) *error = "this build has no window";
        return nullptr;
    }
};

} // namespace

const Display& headlessDisplay() {
    static const NoDisplay display;
    return display;
}

const Display& nativeDisplay() {
#if QUARNEL_SDL_WINDOW
    return sdlDisplay();
#else
    return headlessDisplay();
#endif
}

} // namespace host::frontend
