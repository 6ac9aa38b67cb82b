// Output faults of a host program: a write that fails is the program's to report, and what it printed
// on standard output is checked at its end.
#pragma once

#include <string>

namespace host::log {

// A file-size limit or a reader that has gone makes a write fail (EFBIG, EPIPE), which the writer
// reports, instead of ending the process (SIGXFSZ and SIGPIPE ignored).
void keepRunningWhenWritesFail();

// Flushes standard output. When anything printed could not be written (a full disk, a reader
// that has gone), says so on standard error as "<program>: ..." with the cause and returns false;
// the caller's exit status then says that the program failed.
bool standardOutputWritten(const char* program);

// Prints `text` on standard output and checks it as standardOutputWritten does. A text longer than
// the stream's buffer fails in the middle of printing, where the cause is still known, so that the
// message names it too.
bool printedOnStandardOutput(const std::string& text, const char* program);

} // namespace host::log
