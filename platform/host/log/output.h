// Output faults of a host program: a write that fails is the program's to report, and what it printed
// on standard output is checked at its end.
#pragma once

namespace host {

// A file-size limit or a reader that has gone makes a write fail (EFBIG, EPIPE), which the writer
// reports, instead of ending the process (SIGXFSZ and SIGPIPE ignored).
void keepRunningWhenWritesFail();

// Flushes standard output. When anything printed could not be written (a full disk, a reader
// that has gone), says so on standard error as "<program>: ..." with the cause and returns false;
// the caller's exit status then says that the program failed.
bool standardOutputWritten(const char* program);

} // namespace host
