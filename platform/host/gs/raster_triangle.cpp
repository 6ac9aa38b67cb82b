// Triangle set-up: vertex order, the attribute planes and the rows that the triangle covers.
#include "platform/host/gs/raster_triangle.h"

namespace host::gs {

using namespace raster;

namespace {

// The gradients of the planes through the plane's origin and b, c (values at the three vertices) in
// x and y, for the first Count values; the others are 0. Per value: (d1 ey2 - d2 ey1) / det and
// (d2 ex1 - d1 ex2) / det, computed two values at a time with the same IEEE operations.
template <int Count>
void planeGradients(Plane& plane, const double* b, const double* c, double ex1, double ey1, double ex2,
                    double ey2, double det) {
    plane.count = Count;
    const double* const a = plane.origin;
    int i = 0;
#if defined(__SSE2__)
    const F64x2 vex1 = F64x2::splat(ex1), vey1 = F64x2::splat(ey1), vex2 = F64x2::splat(ex2),
                vey2 = F64x2::splat(ey2), vdet = F64x2::splat(det);
    for (; i + 2 <= Count; i += 2) {
        const F64x2 va = F64x2::load(a + i);
        const F64x2 d1 = F64x2::load(b + i) - va, d2 = F64x2::load(c + i) - va;
        ((d1 * vey2 - d2 * vey1) / vdet).store(plane.dx + i);
        ((d2 * vex1 - d1 * vex2) / vdet).store(plane.dy + i);
    }
#endif
    for (; i < Count; ++i) {
        const double d1 = b[i] - a[i], d2 = c[i] - a[i];
        plane.dx[i] = (d1 * ey2 - d2 * ey1) / det;
        plane.dy[i] = (d2 * ex1 - d1 * ex2) / det;
    }
    for (; i < 8; ++i)
        plane.origin[i] = plane.dx[i] = plane.dy[i] = 0.0;
}

} // namespace

void drawTriangle(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    const int64_t area =
        (int64_t{v1.x} - v0.x) * (int64_t{v2.y} - v0.y) - (int64_t{v2.x} - v0.x) * (int64_t{v1.y} - v0.y);
    if (area == 0) return;
    const Vertex* top = &v0;
    const Vertex* mid = &v1;
    const Vertex* bottom = &v2;
    if (mid->y < top->y) std::swap(mid, top);
    if (bottom->y < top->y) std::swap(bottom, top);
    if (bottom->y < mid->y) std::swap(bottom, mid);

    const int32_t rowBegin = static_cast<int32_t>(std::max<int64_t>(ceilDiv(top->y, 16), st.scissorY0));
    const int32_t rowEnd =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv(bottom->y, 16), int64_t{st.scissorY1} + 1));
    if (rowBegin >= rowEnd) return;

    // Flat shading takes the colour of the primitive's last vertex.
    Plane plane;
    double b[8], c[8];
    vertexValues(st, v0, st.gouraud ? v0 : v2, plane.origin);
    vertexValues(st, v1, st.gouraud ? v1 : v2, b);
    vertexValues(st, v2, v2, c);
    const double ex1 = (double(v1.x) - v0.x) / 16.0, ey1 = (double(v1.y) - v0.y) / 16.0;
    const double ex2 = (double(v2.x) - v0.x) / 16.0, ey2 = (double(v2.y) - v0.y) / 16.0;
    const double det = ex1 * ey2 - ex2 * ey1;
    if (st.texture == TM::None)
        planeGradients<5>(plane, b, c, ex1, ey1, ex2, ey2, det);
    else
        planeGradients<8>(plane, b, c, ex1, ey1, ex2, ey2, det);
    plane.ox = v0.x / 16.0;
    plane.oy = v0.y / 16.0;
    plane.prepare();

    const int64_t cross = (int64_t{bottom->x} - top->x) * (int64_t{mid->y} - top->y) -
                          (int64_t{bottom->y} - top->y) * (int64_t{mid->x} - top->x);
    const bool shortEdgesLeft = cross > 0;
    // Rows above the middle vertex use edge top -> mid, the rest mid -> bottom.
    const int32_t midRow = static_cast<int32_t>(std::clamp<int64_t>(ceilDiv(mid->y, 16), rowBegin, rowEnd));
    const TriangleSetup setup{plane, top, mid, bottom, rowBegin, midRow, rowEnd, shortEdgesLeft};
    kernelsOf(st).rows(st, target, setup);
}

} // namespace host::gs
