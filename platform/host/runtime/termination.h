#pragma once

namespace host::runtime {
// An exception that finds no handler ends the program with "Program aborted." and a newline on the
// console output, as the console's runtime does.
void installTerminationHandler();
constexpr int kAbortedStatus = 3;

// Calls `body` so that an exception leaving it reaches the termination handler. WebAssembly's
// exceptions are the JavaScript engine's: one that nothing catches would end the program without
// the handler, while one leaving a noexcept function calls it.
template <typename Body> void runToTermination(Body&& body) {
#ifdef __EMSCRIPTEN__
    [&]() noexcept { body(); }();
#else
    body();
#endif
}
} // namespace host::runtime
