// The host's start of a run, shared by the demo's and the loader's start-up and the benchmarks.
#pragma once

#include "platform/host/files/host_files.h"
#include "platform/host/frontend/window.h"
#include "platform/host/runtime/options.h"

namespace host::start {

// What a run shows the display on and reads the pad from, and where its host: files go. The
// program's start chooses them by its build target.
struct Devices {
    const frontend::Display* display;
    files::Device* files;
};

// A native program's: this build's display (frontend::nativeDisplay) and the host folder on disk.
Devices nativeDevices();

// A page's: its canvas and its host: files in the page's memory. Defined by the page's own sources
// (platform/host/web/), which only a page is built with.
const frontend::Display& pageDisplay();
files::Device& pageFiles();

// Parses the command line, printing usage for --help (exit 0) and the fault and usage for a bad
// option (exit 2); returns the options to run with. `programArguments`, when given, receives the
// argv index of the first argument after "--" (argc when there is none).
runtime::Options parseOptionsOrExit(int argc, char** argv, int* programArguments = nullptr);

// Brings up the hardware emulation and the front end for a run with these options on `devices`.
void startMachine(const runtime::Options& options, const Devices& devices);

} // namespace host::start
