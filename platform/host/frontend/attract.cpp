#include "platform/host/frontend/attract.h"

namespace host::frontend {

// One pad read per displayed frame once a mode runs. Held buttons auto-repeat after 21 reads; a
// button is let go (-) before it is pressed again.
const std::string& attractScript() {
    static const std::string script =
        R"(# Sparks: the cloud turns on its own; the noise rises, then the view zooms in.
60 RIGHT            # noise up by 5 at the press, then by 5 a frame once it repeats
100 -
150 UP              # nearer, a step a frame once it repeats
200 -
# Shapes viewer: textured, set spinning about y and z, then as a grid and back.
220 SELECT
221 -
230 CROSS
231 -
240 SQUARE
241 -
300 START
301 -
350 START
351 -
360 CIRCLE          # a new mesh from random profiles
361 -
410 R1              # host:sshape1.raw
411 -
420 L1              # host:capture.tga
421 -
430 RIGHT           # the second mesh
431 -
440 - 255 96 255    # the sticks turn it by hand
470 -
# Back to the sparks, then a rebuilt cloud.
472 SELECT
473 -
476 TRIANGLE
477 -
490 end
)";
    return script;
}

const std::set<int64_t>& attractSnapshotReads() {
    static const std::set<int64_t> reads = {50, 140, 210, 290, 340, 400, 480};
    return reads;
}

} // namespace host::frontend
