// The machine's GS trace: while a run records one, everything the GS receives (channel-2
// transfers and privileged register writes) goes to the trace file in the order it arrives.
#pragma once

#include "platform/host/traces/trace.h"

#include <string>

namespace host::traces {

// The machine's trace writer (closed unless the run records a trace).
traces::Writer& machineWriter();

// Opens `path` and attaches the writer to the machine's GS and DMA controller; the trace is
// closed at the end of the run, and also when SIGINT or SIGTERM ends it or the program faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE outside the trace's own code): the file then holds every record
// up to the last whole one. False (with the reason in `error`) when the file cannot be opened.
bool startRecording(const std::string& path, std::string* error,
                    traces::Format format = traces::Format::Compressed);

} // namespace host::traces
