// The window and input front end, behind one narrow interface: it starts with the run's options,
// presents or dumps what the emulated GS displays, and feeds the pad library.
#pragma once

#include "platform/host/frontend/window.h"
#include "platform/host/runtime/options.h"

#include <string>

namespace host::frontend {

// What the front end needs of the options, checked before anything runs: the pad script is read
// and parsed, the dump folder created. An error text (naming the file and line), empty when good.
std::string checkOptions(const runtime::Options& options);

// Opens a window on `display` (where it is available and --headless is not given) or sets up a
// headless run.
void start(const runtime::Options& options, const Display& display);

// The controls text that --help shows after the options (keyboard mapping, pad script syntax).
std::string controlsHelp();

} // namespace host::frontend
