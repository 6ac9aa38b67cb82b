// Main memory as the host maps it. User memory, where the console's programs are loaded from
// 0x100000 on, is the contents of a memory file from the file's first byte: a program that the
// loader rebuilds there is already the file that the kernel's hand-over starts, with no copy.
#pragma once

#include "platform/hardware.h"

#include <cstdint>

namespace host::runtime {

using hw::kUserMemoryBegin;

// The memory file behind user memory, or -1 where the host could not make one and main memory is
// anonymous throughout. Maps main memory first if nothing has yet.
int userMemoryFile();

} // namespace host::runtime
