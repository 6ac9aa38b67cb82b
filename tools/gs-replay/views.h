// What gs-replay shows of one point of a trace: the GS's registers, the picture after each draw of
// a frame, local memory as pictures. The same views feed the files of the command line and the
// viewer page.
#pragma once

#include "tools/gs-replay/walk.h"

#include <cstdio>
#include <string>
#include <vector>

namespace gsreplay {

// A picture of some part of local memory, with a file name and what it shows.
struct View {
    std::string name;
    std::string caption;
    host::gs::Picture picture;
};

// The point of a frame after draw `draw` (0: the frame's end).
Point afterDraw(const Frame& frame, uint64_t draw);

// The GS's general registers just after the PRIM write of `draw` (at the frame's end for draw 0)
// and the privileged registers as last written.
void printState(const std::vector<Record>& records, const Index& index, uint64_t frame, uint64_t draw,
                FILE* out);

// The buffer that each draw of `frame` drew into, as it stands after the draw, named
// frame-FFFFF-draw-DDD.png.
std::vector<View> drawViews(const std::vector<Record>& records, const Index& index, uint64_t frame,
                            int threads);

// Local memory after `draw` of `frame` (its end for 0): the displayed picture, the frame, depth and
// texture buffers of both drawing contexts and the rectangle of each image transfer so far, each
// in its own format (depth as grey).
std::vector<View> memoryViews(const std::vector<Record>& records, const Index& index, uint64_t frame,
                              uint64_t draw, int threads);

// Writes views as PNG files into `dir`, a line for each on `out`. False with the message when a
// file cannot be written.
bool writeViews(const std::vector<View>& views, const std::string& dir, FILE* out, std::string* error);

} // namespace gsreplay
