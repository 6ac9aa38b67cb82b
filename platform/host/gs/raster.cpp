// The rasterizer's entry points for points and lines, and the texel fetch of any stored format.
#include "platform/host/gs/raster_span.h"

namespace host::gs {

using namespace raster;

bool DrawState::needsGenericPath() const {
    return alphaTest || frameMask != 0 || !frameWrite || (depthFormat != DepthFormat::None && !depthWrite);
}

uint32_t fetchTexel(const uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x,
                    uint32_t y) {
    const uint32_t i = buffer.index(x & 0xFFFF, y & 0xFFFF);
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        return words[i];
    case PSMCT24:
    case PSMZ24:
        return (words[i] & 0xFFFFFFu) | 0x80000000u; // expanded alpha 0x80 (TEXA not emulated)
    default: {
        uint32_t c = loadHalf(words, i);
        return ((c & 0x1F) << 3) | ((c & 0x3E0) << 6) | ((c & 0x7C00) << 9) |
               ((c & 0x8000) ? 0x80000000u : 0u);
    }
    }
}

void drawPoint(const DrawState& st, Target target, const Vertex& v) {
    const int32_t px = static_cast<int32_t>(floorDiv(int64_t{v.x} + 8, 16));
    const int32_t py = static_cast<int32_t>(floorDiv(int64_t{v.y} + 8, 16));
    if (!insideScissor(st, px, py)) return;
    double values[8];
    vertexValues(st, v, v, values);
    Attr a;
    a.z = toZFixed(values[0]);
    a.r = static_cast<float>(values[1]);
    a.g = static_cast<float>(values[2]);
    a.b = static_cast<float>(values[3]);
    a.a = static_cast<float>(values[4]);
    a.s = static_cast<float>(values[5]);
    a.t = static_cast<float>(values[6]);
    a.q = static_cast<float>(values[7]);
    DrawState flat = withFlatShading(st);
    selectKernels(flat).span(flat, target.words, py, px, px + 1, a, kNoStep);
}

void drawLine(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1) {
    const int64_t x0 = floorDiv(int64_t{v0.x} + 8, 16), y0 = floorDiv(int64_t{v0.y} + 8, 16);
    const int64_t x1 = floorDiv(int64_t{v1.x} + 8, 16), y1 = floorDiv(int64_t{v1.y} + 8, 16);
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    double a[8], b[8];
    // Flat shading takes the colour of the last vertex.
    vertexValues(st, v0, st.gouraud ? v0 : v1, a);
    vertexValues(st, v1, v1, b);
    DrawState flat = withFlatShading(st);
    SpanFn fn = selectKernels(flat).span;
    // The first end is drawn and the last is not, so the pixels of a strip's shared vertex come once.
    for (int64_t i = 0; i < n; ++i) {
        int64_t px, py;
        if (xMajor) {
            px = x0 + (dx < 0 ? -i : i);
            py = y0 + floorDiv(2 * i * dy + n, 2 * n);
        } else {
            py = y0 + (dy < 0 ? -i : i);
            px = x0 + floorDiv(2 * i * dx + n, 2 * n);
        }
        if (!insideScissor(st, static_cast<int32_t>(px), static_cast<int32_t>(py))) continue;
        const double t = static_cast<double>(i) / static_cast<double>(n);
        Attr at;
        at.z = toZFixed(a[0] + (b[0] - a[0]) * t);
        at.r = static_cast<float>(a[1] + (b[1] - a[1]) * t);
        at.g = static_cast<float>(a[2] + (b[2] - a[2]) * t);
        at.b = static_cast<float>(a[3] + (b[3] - a[3]) * t);
        at.a = static_cast<float>(a[4] + (b[4] - a[4]) * t);
        at.s = static_cast<float>(a[5] + (b[5] - a[5]) * t);
        at.t = static_cast<float>(a[6] + (b[6] - a[6]) * t);
        at.q = static_cast<float>(a[7] + (b[7] - a[7]) * t);
        fn(flat, target.words, static_cast<int32_t>(py), static_cast<int32_t>(px),
           static_cast<int32_t>(px) + 1, at, kNoStep);
    }
}

} // namespace host::gs
