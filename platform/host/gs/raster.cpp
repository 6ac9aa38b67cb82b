// The rasterizer's entry points for points and lines, and the texel fetch of any stored format.
#include "platform/host/gs/raster_span.h"

#include "platform/host/gs/codes.h"

namespace host::gs {

using namespace raster;

#if defined(__SSE2__)
const LaneMasks raster::kLaneMasks = {
    everyLane(7),
    everyLane(8),
    everyLane(16),
    everyLane(32),
    everyLane(0x00070007),
    everyLane(0x00080008),
    everyLane(0x00100010),
    everyLane(0x00200020),
    everyLane(0x07C007C0),
    everyLane(static_cast<int32_t>(0xFFE0FFE0)),
    everyLane(static_cast<int32_t>(layout::kWordMask)),
    everyLane(static_cast<int32_t>(layout::kZ32ColumnFlip)),
    everyLane(1),
    everyLane(15),
    everyLane(static_cast<int32_t>(0xFF000000u)),
};
const LaneFloats raster::kLaneFloats = {everyLane(16.0f), everyLane(8.0f), everyLane(-1.0e9f),
                                        everyLane(1.0e9f)};
#endif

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
        return rgbOf16(c) | ((c & 0x8000) ? 0x80000000u : 0u);
    }
    }
}

void drawPoint(const DrawState& st, Target target, const Vertex& v) {
    target.drawWaiting();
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
    flatKernelsOf(st).span(st, target.words, py, px, px + 1, a, kNoStep);
}

void drawLine(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1) {
    target.drawWaiting();
    const int64_t x0 = floorDiv(int64_t{v0.x} + 8, 16), y0 = floorDiv(int64_t{v0.y} + 8, 16);
    const int64_t x1 = floorDiv(int64_t{v1.x} + 8, 16), y1 = floorDiv(int64_t{v1.y} + 8, 16);
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Not value-initialised: both ends' Z and colour are set, and their texture coordinates where a
    // texture is read.
    LineSetup line;
    line.x0 = x0, line.y0 = y0, line.dx = dx, line.dy = dy, line.n = n, line.xMajor = xMajor;
    // Flat shading takes the colour of the last vertex.
    depthAndColourValues(v0, st.gouraud ? v0 : v1, line.a);
    depthAndColourValues(v1, v1, line.b);
    if (st.texture != DrawState::TextureMode::None) {
        textureCoordinates(st, v0, line.a + 5);
        textureCoordinates(st, v1, line.b + 5);
    }
    // The first end is drawn and the last is not, so the pixels of a strip's shared vertex come once.
    flatKernelsOf(st).line(st, target.words, line);
}

void drawPrimitive(const DrawState& st, Target target, uint32_t type, const Vertex* v) {
    switch (type) {
    case prim::Point:
        drawPoint(st, target, v[0]);
        break;
    case prim::Line:
    case prim::LineStrip:
        drawLine(st, target, v[0], v[1]);
        break;
    case prim::Triangle:
    case prim::TriangleStrip:
    case prim::TriangleFan:
        drawTriangle(st, target, v[0], v[1], v[2]);
        break;
    case prim::Sprite:
        drawSprite(st, target, v[0], v[1]);
        break;
    default:
        break;
    }
}

} // namespace host::gs
