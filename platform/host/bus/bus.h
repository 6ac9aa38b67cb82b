// The machine's bus: the memory map that routes the console's hardware addresses to the emulated
// DMA controller and GS, and the start and reset of the emulated hardware behind it.
#pragma once

#include "platform/host/runtime/options.h"

namespace host::bus {

// Starts the emulated DMA controller and GS and, when asked, the GS trace.
void start(const runtime::Options& options);

// Every register of the DMA controller and the GS back to its reset value (the debug-text screen
// set-up does this; a recorded trace starts again from here).
void resetMachine();

} // namespace host::bus
