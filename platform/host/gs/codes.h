// Named values of the GS's method and mode fields, as the decoded records (fields.h) hold them:
// the depth and alpha test methods, what a pixel failing the alpha test still writes, the texture
// wrap modes and the primitive types.
#pragma once

#include <cstdint>

namespace host::gs {

// TEST.ZTST.
namespace ztst {
enum : uint32_t { Never = 0, Always = 1, GEqual = 2, Greater = 3 };
} // namespace ztst

// TEST.ATST.
namespace atst {
enum : uint32_t {
    Never = 0,
    Always = 1,
    Less = 2,
    LEqual = 3,
    Equal = 4,
    GEqual = 5,
    Greater = 6,
    NotEqual = 7
};
} // namespace atst

// TEST.AFAIL: what a pixel that fails the alpha test still writes.
namespace afail {
enum : uint32_t { Keep = 0, FbOnly = 1, ZbOnly = 2, RgbOnly = 3 };
} // namespace afail

// CLAMP.WMS and CLAMP.WMT.
namespace wrap {
enum : uint32_t { Repeat = 0, Clamp = 1, RegionClamp = 2, RegionRepeat = 3 };
} // namespace wrap

// PRIM.PRIM (type 7 is reserved).
namespace prim {
enum : uint32_t {
    Point = 0,
    Line = 1,
    LineStrip = 2,
    Triangle = 3,
    TriangleStrip = 4,
    TriangleFan = 5,
    Sprite = 6,
    Reserved = 7,
};
// The vertices a primitive of each type takes: the vertex queue holds this many before a kick, and
// the primitive is drawn from them. The reserved type kicks at every vertex and draws nothing.
inline constexpr int kVertices[8] = {1, 2, 2, 3, 3, 3, 2, 1};
} // namespace prim

} // namespace host::gs
