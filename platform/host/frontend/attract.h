// The built-in attract run of a headless start without a pad script: a pad script that tours both
// modes, and the reads after which a representative frame is kept.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace host::frontend {

// In the pad script language (pad_script.h).
const std::string& attractScript();
// The displayed frame after each of these reads is written to the output folder.
const std::set<int64_t>& attractSnapshotReads();

} // namespace host::frontend
