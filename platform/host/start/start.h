// The host's start of a run, shared by the demo's and the loader's start-up and the benchmarks.
#pragma once

#include "platform/host/runtime/options.h"

namespace host::start {

// Parses the command line, printing usage for --help (exit 0) and the fault and usage for a bad
// option (exit 2); returns the options to run with. `programArguments`, when given, receives the
// argv index of the first argument after "--" (argc when there is none).
Options parseOptionsOrExit(int argc, char** argv, int* programArguments = nullptr);

// Brings up the hardware emulation and the front end for a run with these options.
void startMachine(const Options& options);

} // namespace host::start
