// What gs-replay shows of one point of a trace: the GS's registers, the picture after each draw of
// a frame, local memory as pictures.
#pragma once

#include "tools/gs-replay/walk.h"

#include <cstdio>
#include <string>
#include <vector>

namespace gsreplay {

// The point of a frame after draw `draw` (0: the frame's end).
Point afterDraw(const Frame& frame, uint64_t draw);

// The GS's general registers just after the PRIM write of `draw` (at the frame's end for draw 0)
// and the privileged registers as last written.
void printState(const std::vector<Record>& records, const Index& index, uint64_t frame, uint64_t draw,
                FILE* out);

// Writes the buffer that each draw of `frame` drew into, as it stands after the draw, to
// DIR/frame-FFFFF-draw-DDD.png. False with the message when a file cannot be written.
bool writeDraws(const std::vector<Record>& records, const Index& index, uint64_t frame,
                const std::string& dir, int threads, FILE* out, std::string* error);

// Writes local memory after `draw` of `frame` (its end for 0) as pictures: the displayed picture,
// the frame, depth and texture buffers of both drawing contexts and the rectangle of each image
// transfer so far, each in its own format (depth as grey).
bool writeMemory(const std::vector<Record>& records, const Index& index, uint64_t frame, uint64_t draw,
                 const std::string& dir, int threads, FILE* out, std::string* error);

} // namespace gsreplay
