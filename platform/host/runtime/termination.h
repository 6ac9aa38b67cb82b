#pragma once

namespace host {
// An exception that finds no handler ends the program with "Program aborted." and a newline on the
// console output, as the console's runtime does.
void installTerminationHandler();
constexpr int kAbortedStatus = 3;
} // namespace host
