// A recording stand-in for the renderer, beside the console fake's services, so that the demo's
// units can be driven frame by frame and their calls checked without the emulated machine.
#pragma once

#include "platform/testing/services.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// ---- renderer ----
struct Call {
    std::string name;
    std::vector<double> args;
};
extern std::vector<Call> calls;
std::vector<Call> callsNamed(const std::string& name);
size_t countCalls(const std::string& name);

// Everything back to a quiet machine: no reads queued, a stable digital pad, no files, no calls,
// and the demo's own pad, scroll and random state at their start values.
void reset();

} // namespace fake
