// PNG output of a displayed picture, shared by the front end's frame dumps and gs-replay.
#pragma once

#include "platform/host/gs/gs.h"

#include <string>

namespace host::png {

// Writes the picture as an 8-bit RGBA PNG. The file is written under a temporary name and renamed
// into place, so `path` either holds the whole image or is left as it was. On failure returns false
// and, when `error` is given, says what went wrong.
bool writePng(const std::string& path, const gs::Picture& picture, std::string* error);

// Reads an 8-bit RGBA (or RGB, grey, palette: converted to RGBA) PNG, for comparing with baselines.
bool readPng(const std::string& path, gs::Picture* picture, std::string* error);

} // namespace host::png
