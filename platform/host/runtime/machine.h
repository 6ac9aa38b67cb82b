// The host machine's run: its options, its start and its end. Every emulated unit and the front end
// hang off this; the system's code never sees it.
#pragma once

#include "platform/host/runtime/options.h"

#include <functional>
#include <string>

namespace host {

// The options of this run (defaults until startMachine).
const Options& options();

// Moves the host: file device to `directory` (the attract run keeps its files in its output folder).
void setHostDirectory(const std::string& directory);

// Brings up the hardware emulation and the front end for a run with these options.
void startMachine(const Options& options);

// Registers work for the end of the run (flushing a trace, closing the window); run in reverse order.
void atEndOfRun(std::function<void()> finish);

// An output the run was asked to write (a trace, frames) could not be written in full: the run's
// exit status becomes 1 where it would have been 0.
void outputFailed();

// Ends the run: the end-of-run work, then the process exits with `status`. The console program
// never exits; its host run ends here (window closed, frame limit reached, pad script ended).
[[noreturn]] void endRun(int status);

// Exit status of a run whose loader halted.
constexpr int kHaltStatus = 70;

namespace hardware {
// Starts the emulated DMA controller and GS and, when asked, the GS trace.
void start(const Options& options);
} // namespace hardware

} // namespace host
