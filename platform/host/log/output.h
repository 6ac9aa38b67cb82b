// The end of a program that prints: what it printed on standard output reached its reader.
#pragma once

namespace host {

// Flushes standard output. When anything printed could not be written (a full disk, a reader
// that has gone), says so on standard error as "<program>: ..." with the cause and returns false;
// the caller's exit status then says that the program failed.
bool standardOutputWritten(const char* program);

} // namespace host
