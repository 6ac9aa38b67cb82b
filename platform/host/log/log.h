// The emulator's diagnostics: a value the program should not send, a feature that is not emulated
// and a host failure are each reported once on standard error, and the emulation keeps going.
#pragma once

#include <string>

namespace host::log {

// The name every message of the run starts with: the program's own, "quarnel" until the program's
// start-up sets it.
const char* programName();
void setProgramName(const char* name);

// Prints "<program>: <message>" to standard error the first time this message is seen.
void logOnce(const std::string& message);

} // namespace host::log
