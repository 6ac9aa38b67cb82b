// A readable listing of a GS trace: privileged writes and, for each transfer, the GIF tags and the
// register writes they carry, named from the GS register table.
#pragma once

#include "platform/host/traces/trace.h"

#include <cstdio>
#include <vector>

namespace gsreplay {

void printTrace(const std::vector<host::gs::trace::Record>& records, FILE* out);

} // namespace gsreplay
