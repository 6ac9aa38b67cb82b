// A triangle's entry point: its set-up is code of the kernel set, as its planes' arithmetic is
// compiled for the set's processor.
#include "platform/host/gs/raster_triangle.h"

namespace host::gs {

using namespace raster;

void drawTriangle(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    kernelsOf(st).triangle(st, target, v0, v1, v2);
}

} // namespace host::gs
