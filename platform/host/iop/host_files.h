// The host file device: "host:NAME" names a file inside the run's host directory. Names that would
// leave that directory are refused, whatever they are made of.
#pragma once

#include <string>

namespace host::files {

// Error codes of the device (negative, as the console's file I/O returns them).
constexpr int kNoDevice = -19;     // the path does not begin "host:"
constexpr int kBadFlags = -22;     // an unknown flag or no access mode
constexpr int kRefused = -13;      // the name would leave the host directory
constexpr int kNoDescriptor = -24; // every descriptor is in use
constexpr int kBadDescriptor = -9;

// Opens NAME (the part after "host:") inside `directory` with the console's flags. Returns a host
// file descriptor or a negative code.
int openInside(const std::string& directory, const std::string& name, int consoleFlags);

} // namespace host::files
