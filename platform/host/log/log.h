// The emulator's diagnostics: a value the program should not send, a feature that is not emulated
// and a host failure are each reported once on standard error, and the emulation keeps going.
#pragma once

#include <string>

namespace host {

// Prints "quarnel: <message>" to standard error the first time this message is seen.
void logOnce(const std::string& message);

} // namespace host
