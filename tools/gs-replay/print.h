// A readable listing of a GS trace: frames and their numbered draws, privileged writes and, for each
// transfer, the GIF tags and the register writes they carry with every field decoded by the GS's
// register table, and each image transfer summarised.
#pragma once

#include "tools/gs-replay/walk.h"

#include <cstdio>
#include <vector>

namespace gsreplay {

// Frames (from 1) and a draw within them (from 1; 0 for the whole frame).
struct Selection {
    std::vector<uint64_t> frames; // ascending; empty for every frame
    uint64_t draw = 0;
    bool hasFrame(uint64_t frame) const;
};

void printTrace(const std::vector<Record>& records, const Selection& selection, FILE* out);

} // namespace gsreplay
