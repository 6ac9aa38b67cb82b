// Spans: the per-pixel pipeline of one row, specialised for a drawing state, and the choice of the
// specialised inner loops.
#pragma once

#include "platform/host/gs/raster_lanes.h"

#include <cstddef>

namespace host::gs::raster {

using SpanFn = void (*)(const DrawState&, uint32_t*, int32_t, int32_t, int32_t, Attr, const Attr&);

QUARNEL_KERNELS_BEGIN

// The drawing state as spans read it: a local copy (stores into local memory can not alias it, so its
// fields stay in registers) and what the texture paths keep in vectors.
struct SpanState {
    const DrawState st;
#if defined(__SSE2__)
    const TextureLanes texture;
    explicit SpanState(const DrawState& s) : st(s), texture(s) {}
#else
    explicit SpanState(const DrawState& s) : st(s) {}
#endif
};

// The end of the pipeline for the pixels of one row: depth test, alpha test, depth and frame writes.
template <FF F, DF Z, bool ConditionalWrites> class PixelWriter {
  public:
    PixelWriter(const DrawState& st, uint32_t* w, int32_t y)
        : st_(st), w_(w), frameBase_(st.frame.base()), frameStride_(st.frame.pageRowStride()),
          depthBase_(Z == DF::None ? 0 : st.depth.base()),
          depthStride_(Z == DF::None ? 0 : st.depth.pageRowStride()), depthBias_(st.depthBias),
          depthMax_(st.depthMax) {
        moveToRow(y);
    }

    // The writer of row `y` instead, for a walk that leaves its row (a line). The buffers' kinds are
    // those of the formats: PSMCT32 and PSMCT24 frames are stored as PSMCT32, PSMZ24 as PSMZ32.
    QUARNEL_INLINE void moveToRow(int32_t y) {
        const uint32_t uy = static_cast<uint32_t>(y);
        frameRow_ = layout::rowOf<kFrameKind>(frameBase_, frameStride_, uy);
        if constexpr (Z != DF::None) depthRow_ = layout::rowOf<kDepthKind>(depthBase_, depthStride_, uy);
    }

    // Pixel x at depth `z`; `colourOf` gives its colour after the texture function, asked for only
    // when the pixel passes the depth test.
    template <typename ColourOf> QUARNEL_INLINE void shade(int32_t x, int64_t z, ColourOf colourOf) const {
        shadeAtDepth(x, Z == DF::None ? 0 : clampZ(z, depthMax_), colourOf);
    }
    // The same from the pixel's Z as stored, clampZ() of its Z.
    template <typename ColourOf>
    QUARNEL_INLINE void shadeAtDepth(int32_t x, uint32_t zValue, ColourOf colourOf) const {
        const uint32_t ux = static_cast<uint32_t>(x);
        const uint32_t frameColumn = layout::columnOf<kFrameKind>(ux);
        uint32_t zi = 0;
        bool visible = true;
        if constexpr (Z != DF::None) {
            // PSMZ32's column term is PSMCT32's with one bit flipped.
            const uint32_t depthColumn = kFrameKind == Kind::Ct32 && kDepthKind == Kind::Z32
                                             ? frameColumn ^ layout::kZ32ColumnFlip
                                             : layout::columnOf<kDepthKind>(ux);
            zi = (depthRow_ + depthColumn) & kDepthMask;
            visible = uint64_t{zValue} + depthBias_ > loadDepth<Z>(w_, zi);
        }
        if (!visible) return;
        const uint32_t c = colourOf();
        const uint32_t fi = (frameRow_ + frameColumn) & kFrameMask;
        if constexpr (ConditionalWrites) {
            const DrawState& st = st_;
            const bool pass = !st.alphaTest || alphaPasses(st.alphaMethod, c >> 24, st.alphaRef);
            if constexpr (Z != DF::None) {
                if (st.depthWrite && (pass || st.alphaFail == afail::ZbOnly)) storeDepth<Z>(w_, zi, zValue);
            }
            if (st.frameWrite && (pass || st.alphaFail == afail::FbOnly || st.alphaFail == afail::RgbOnly)) {
                uint32_t mask = st.frameMask;
                if (!pass && st.alphaFail == afail::RgbOnly && F == FF::Ct32) mask |= 0xFF000000u;
                storeFrameMasked<F>(w_, fi, c, mask);
            }
        } else {
            if constexpr (Z != DF::None) storeDepth<Z>(w_, zi, zValue);
            storeFrame<F>(w_, fi, c);
        }
    }

  private:
    static constexpr Kind kFrameKind = F == FF::Ct16 ? Kind::Ct16 : Kind::Ct32;
    static constexpr Kind kDepthKind = Z == DF::Z16 ? Kind::Z16 : Kind::Z32;
    static constexpr uint32_t kFrameMask = F == FF::Ct16 ? layout::kHalfMask : layout::kWordMask;
    static constexpr uint32_t kDepthMask = Z == DF::Z16 ? layout::kHalfMask : layout::kWordMask;
    const DrawState& st_;
    uint32_t* const w_;
    // The buffers' bases and page row strides, copied: stores into local memory may alias the state.
    const uint32_t frameBase_, frameStride_, depthBase_, depthStride_;
    uint32_t frameRow_ = 0, depthRow_ = 0;
    const uint64_t depthBias_;
    const uint32_t depthMax_;
};

QUARNEL_KERNELS_END

#if defined(__SSE2__)
// A row's start values, or the steps along a row, as vectors: Z in 1/65536 units, the colour as
// r, g, b, a and the texture coordinates as s, t, q, 0.
struct RowLanes {
    int64_t z;
    F32x4 colour, texture;
};
#endif

QUARNEL_KERNELS_BEGIN

#if defined(__SSE2__)
inline RowLanes rowLanesOf(const Attr& a) {
    return {a.z, F32x4::of(a.r, a.g, a.b, a.a), F32x4::of(a.s, a.t, a.q, 0.0f)};
}

// spanBody() for the untextured and the PSMCT32 texture paths, from vector start values: texels and
// texture function four pixels at a time (reading a texel has no side effect, so those of pixels
// that fail the depth test may be computed too), colours stepped as the one-pixel path steps them.
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
QUARNEL_INLINE void spanLanes(const SpanState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1,
                              const RowLanes& a, const RowLanes& d) {
    static_assert(T == TM::None || T == TM::Nearest32 || T == TM::Bilinear32);
    const DrawState& st = state.st;
    const PixelWriter<F, Z, ConditionalWrites> out(st, w, y);
    int64_t z = a.z;
    const int64_t dz = d.z;
    if constexpr (T == TM::None) {
        ColourStepper colour(a.colour, d.colour);
        const uint32_t flat = colour.bytes();
        for (int32_t x = x0; x < x1; ++x, z += dz) {
            out.shade(x, z, [&] { return Gouraud ? colour.bytes() : flat; });
            if constexpr (Gouraud) colour.advance();
        }
    } else {
        TexelBatch<> batch(state.texture, a.texture, d.texture);
        ColourQuad colours(a.colour, d.colour);
        const I32x4 flat = ColourQuad::bytesOf(a.colour);
        alignas(16) uint32_t shaded[4];
        for (int32_t x = x0; x < x1; x += 4) {
            batch.prepare<T>();
            const I32x4 f = Gouraud ? colours.bytes() : flat;
            applyTextureFunction4(st, batch.texels<T>(w), f).storeAligned(shaded);
            const int n = static_cast<int>(std::min<int32_t>(4, x1 - x));
            for (int k = 0; k < n; ++k, z += dz)
                out.shade(x + k, z, [&] { return shaded[k]; });
            batch.advance();
            if constexpr (Gouraud) colours.advance();
        }
    }
}
#endif

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
QUARNEL_INLINE void spanBody(const SpanState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1,
                             const Attr& a, const Attr& d) {
#if defined(__SSE2__)
    if constexpr (T == TM::Nearest32 || T == TM::Bilinear32) {
        spanLanes<F, Z, T, Gouraud, ConditionalWrites>(state, w, y, x0, x1, rowLanesOf(a), rowLanesOf(d));
        return;
    }
#endif
    const DrawState& st = state.st;
    const PixelWriter<F, Z, ConditionalWrites> out(st, w, y);
    ColourStepper colour(a, d);
    const uint32_t flat = colour.bytes();
    int64_t z = a.z;
    const int64_t dz = d.z;
    float s = a.s, t = a.t, q = a.q;
    const float ds = d.s, dt = d.t, dq = d.q;
    const float scaleU = st.scaleU, scaleV = st.scaleV;
    for (int32_t x = x0; x < x1; ++x, z += dz) {
        out.shade(x, z, [&] {
            const uint32_t c = Gouraud ? colour.bytes() : flat;
            if constexpr (T == TM::None) return c;
            const float inverse = 1.0f / q;
            return applyTextureFunction(st, sample<T>(w, st, s * inverse * scaleU, t * inverse * scaleV), c);
        });
        if constexpr (Gouraud) colour.advance();
        if constexpr (T != TM::None) s += ds, t += dt, q += dq;
    }
}

// Pixels x0 .. x1 - 1 of row y, in pipeline order: depth test, texture and texture function, alpha
// test, depth write, frame write.
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawSpan(const DrawState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1, Attr a, const Attr& d) {
    const SpanState span(state);
    spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, y, x0, x1, a, d);
}

QUARNEL_KERNELS_END

// A line from its first end (drawn) towards its last (not drawn), n pixels along the major axis;
// values at both ends in the order of vertexValues(), texture coordinates only where a texture is read.
struct LineSetup {
    int64_t x0, y0, dx, dy, n;
    bool xMajor;
    double a[8], b[8];
};

QUARNEL_KERNELS_BEGIN

// Calls pixel(i, x, y) for the line's pixels inside the scissor rectangle, i the step along the
// major axis, with the major axis the X axis or the Y axis.
// `Inside`: every pixel of the line lies inside the rectangle.
template <bool XMajor, bool Inside, typename Pixel>
QUARNEL_INLINE void forEachLinePixelAlong(const DrawState& st, const LineSetup& line, Pixel pixel) {
    const int64_t n = line.n;
    const int32_t left = st.scissorX0, right = st.scissorX1, top = st.scissorY0, bottom = st.scissorY1;
    // The minor axis at step i is floor((2 i minor + n) / 2n): its quotient and remainder are stepped
    // exactly, by at most one pixel a step since the minor distance is at most the major one. At
    // step 0 they are 0 and n, as n >= 1.
    const int64_t minorStep = 2 * (XMajor ? line.dy : line.dx), period = 2 * n;
    const int64_t majorStart = XMajor ? line.x0 : line.y0, minorStart = XMajor ? line.y0 : line.x0;
    const int64_t majorSign = (XMajor ? line.dx : line.dy) < 0 ? -1 : 1;
    int64_t minorRemainder = n;
    int64_t minor = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t major = static_cast<int32_t>(majorStart + majorSign * i);
        const int32_t across = static_cast<int32_t>(minorStart + minor);
        const int32_t px = XMajor ? major : across, py = XMajor ? across : major;
        minorRemainder += minorStep;
        if (minorRemainder >= period) {
            minorRemainder -= period;
            ++minor;
        } else if (minorRemainder < 0) {
            minorRemainder += period;
            --minor;
        }
        if (Inside || (px >= left && px <= right && py >= top && py <= bottom)) pixel(i, px, py);
    }
}
template <typename Pixel>
QUARNEL_INLINE void forEachLinePixel(const DrawState& st, const LineSetup& line, Pixel pixel) {
    // Its pixels lie in the rectangle between its ends: the minor axis moves from 0 to at most
    // the minor distance.
    const int64_t x1 = line.x0 + line.dx, y1 = line.y0 + line.dy;
    const bool inside = std::min(line.x0, x1) >= st.scissorX0 && std::max(line.x0, x1) <= st.scissorX1 &&
                        std::min(line.y0, y1) >= st.scissorY0 && std::max(line.y0, y1) <= st.scissorY1;
    if (line.xMajor)
        inside ? forEachLinePixelAlong<true, true>(st, line, pixel)
               : forEachLinePixelAlong<true, false>(st, line, pixel);
    else
        inside ? forEachLinePixelAlong<false, true>(st, line, pixel)
               : forEachLinePixelAlong<false, false>(st, line, pixel);
}

// An untextured line's pixels as spanBody() draws each as a one-pixel span. Where both ends hold the
// same colour, a + (b - a) t is a at every step (the ends are finite), so it is converted once for
// the line. The ends and their differences are copied, as the same operations on the same values:
// stores into local memory may alias the line. Only for states that write every pixel that passes
// the depth test: the others take the one-pixel spans.
template <FF F, DF Z>
QUARNEL_INLINE void drawUntexturedLinePixels(const DrawState& st, uint32_t* w, const LineSetup& line) {
    const double* a = line.a;
    const double* b = line.b;
    const double n = static_cast<double>(line.n);
    const double z0 = a[0], dz = b[0] - a[0];
#if defined(__SSE2__)
    // Red with blue and green with alpha, so that narrowInterleaved() gives r, g, b, a; read in the
    // pairs that drawLine() stores, which a wider load would wait for.
    const F64x2 rg0 = F64x2::load(a + 1), ba0 = F64x2::load(a + 3);
    const F64x2 dRg = F64x2::load(b + 1) - rg0, dBa = F64x2::load(b + 3) - ba0;
    const F64x2 rb0 = interleaveLow(rg0, ba0), ga0 = interleaveHigh(rg0, ba0);
    const F64x2 dRb = interleaveLow(dRg, dBa), dGa = interleaveHigh(dRg, dBa);
    auto colourAt = [&](double t) {
        const F64x2 step = F64x2::splat(t);
        return static_cast<uint32_t>(
            ColourQuad::bytesOf(narrowInterleaved(rb0 + dRb * step, ga0 + dGa * step)).first());
    };
#else
    const double r0 = a[1], g0 = a[2], b0 = a[3], a0 = a[4];
    const double dr = b[1] - a[1], dg = b[2] - a[2], db = b[3] - a[3], da = b[4] - a[4];
    auto colourAt = [&](double t) {
        Attr at;
        at.r = static_cast<float>(r0 + dr * t);
        at.g = static_cast<float>(g0 + dg * t);
        at.b = static_cast<float>(b0 + db * t);
        at.a = static_cast<float>(a0 + da * t);
        return ColourStepper(at, kNoStep).bytes();
    };
#endif
    const bool fixedColour = a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4];
    const uint32_t lineColour = fixedColour ? colourAt(0.0) : 0;
    const uint32_t depthMax = st.depthMax;
    // A writer's row terms hold for the pixels of its row, which a line mostly steps along.
    int32_t row = static_cast<int32_t>(line.y0);
    // One writer moved from row to row, not one per row in a std::optional: the library's templates
    // are not a kernel set's code, and a set's constructor called from them is not inlined.
    PixelWriter<F, Z, false> out(st, w, row);
    forEachLinePixel(st, line, [&](int64_t i, int32_t px, int32_t py) {
        const double t = static_cast<double>(i) / n;
        const uint32_t z = Z == DF::None ? 0 : clampZOf(z0 + dz * t, depthMax);
        if (py != row) out.moveToRow(row = py);
        out.shadeAtDepth(px, z, [&] { return fixedColour ? lineColour : colourAt(t); });
    });
}

// The line's pixels, each a one-pixel span with the values interpolated at its step along the line.
// The generic path draws them so untextured too, the reference of the straight one.
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawLinePixels(const DrawState& state, uint32_t* w, const LineSetup& line) {
    if constexpr (T == TM::None && !ConditionalWrites) {
        drawUntexturedLinePixels<F, Z>(state, w, line);
    } else {
        const SpanState span(state);
        const double n = static_cast<double>(line.n);
        forEachLinePixel(span.st, line, [&](int64_t i, int32_t px, int32_t py) {
            const double t = static_cast<double>(i) / n;
            const double* a = line.a;
            const double* b = line.b;
            Attr at;
            at.z = toZFixed(a[0] + (b[0] - a[0]) * t);
            at.r = static_cast<float>(a[1] + (b[1] - a[1]) * t);
            at.g = static_cast<float>(a[2] + (b[2] - a[2]) * t);
            at.b = static_cast<float>(a[3] + (b[3] - a[3]) * t);
            at.a = static_cast<float>(a[4] + (b[4] - a[4]) * t);
            // An untextured line's ends have no texture coordinates.
            if constexpr (T != TM::None) {
                at.s = static_cast<float>(a[5] + (b[5] - a[5]) * t);
                at.t = static_cast<float>(a[6] + (b[6] - a[6]) * t);
                at.q = static_cast<float>(a[7] + (b[7] - a[7]) * t);
            }
            spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, px, px + 1, at, kNoStep);
        });
    }
}

QUARNEL_KERNELS_END

// A sprite's rows: columns x0 .. x1 - 1 of rows y0 .. y1 - 1, one colour, Z and Q, S stepped along a
// row from `s`, T at row y equal to t0 + dt (y - ty).
struct SpriteSetup {
    int32_t x0, x1, y0, y1;
    Attr base, step;
    double t0, dt, ty;
};

QUARNEL_KERNELS_BEGIN

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawSpriteRows(const DrawState& state, uint32_t* w, const SpriteSetup& sprite) {
    const SpanState span(state);
    for (int32_t py = sprite.y0; py < sprite.y1; ++py) {
        Attr a = sprite.base;
        a.t = float(sprite.t0 + sprite.dt * (py - sprite.ty));
        spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, sprite.x0, sprite.x1, a, sprite.step);
    }
}

QUARNEL_KERNELS_END

// The inner loops of lines, sprites and triangles as Kernels holds them; drawTriangleRows() and its
// setup live with the triangles.
struct TriangleSetup;
using RowsFn = void (*)(const DrawState&, Target, const TriangleSetup&);
using TriangleFn = void (*)(const DrawState&, Target, const Vertex&, const Vertex&, const Vertex&);
using LineFn = void (*)(const DrawState&, uint32_t*, const LineSetup&);
using SpriteFn = void (*)(const DrawState&, uint32_t*, const SpriteSetup&);
QUARNEL_KERNELS_BEGIN
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawTriangleRows(const DrawState& state, Target target, const TriangleSetup& setup);
QUARNEL_KERNELS_END

// The inner loops for one drawing state: a span (points), a line's pixels, a sprite's rows, a
// triangle's set-up (which calls its rows) and a triangle's rows.
struct Kernels {
    SpanFn span;
    LineFn line;
    SpriteFn sprite;
    TriangleFn triangle;
    RowsFn rows;
};

// The inner loops specialised for `state`'s formats, texture and tests, and for Gouraud shading or
// not (points, lines and sprites are drawn flat).
const Kernels* selectKernels(const DrawState& state, bool gouraud);

// The inner loops chosen for a state: those cached in it, else chosen now.
inline const Kernels& kernelsOf(const DrawState& st) {
    return st.kernels ? *st.kernels : *selectKernels(st, st.gouraud);
}
inline const Kernels& flatKernelsOf(const DrawState& st) {
    return st.flatKernels ? *st.flatKernels : *selectKernels(st, false);
}

// Colours whole at a pixel stay whole despite rounding in the plane arithmetic.
constexpr double kColourBias = 1.0 / 1024.0;

// S, T and Q of v, or U / 16, V / 16 and 1 where FixedPoint (texel coordinates).
template <bool FixedPoint> inline void textureCoordinatesOf(const Vertex& v, double out[3]) {
    if constexpr (FixedPoint) {
        out[0] = v.u / 16.0;
        out[1] = v.v / 16.0;
        out[2] = 1.0;
    } else {
        out[0] = v.s;
        out[1] = v.t;
        out[2] = v.q;
    }
}
inline void textureCoordinates(const DrawState& st, const Vertex& v, double out[3]) {
    if (st.textureFixedPoint)
        textureCoordinatesOf<true>(v, out);
    else
        textureCoordinatesOf<false>(v, out);
}

// The first five of vertexValues(): Z and the colour.
inline void depthAndColourValues(const Vertex& v, const Vertex& colourSource, double out[5]) {
    out[0] = v.z;
#if defined(__SSE2__)
    // A channel c as (c - 2^31) + (2^31 + kColourBias), two at a time: c ^ 2^31 read as int32 is
    // c - 2^31, its conversion and the sum are exact, so each value is c + kColourBias.
    static_assert(offsetof(Vertex, a) == offsetof(Vertex, r) + 12);
    const I32x4 channels = I32x4::load(&colourSource.r) ^ INT32_MIN;
    const F64x2 offset = F64x2::splat(2147483648.0 + kColourBias);
    (toDouble(channels) + offset).store(out + 1);
    (toDouble(channels.bytesDown<8>()) + offset).store(out + 3);
#else
    out[1] = colourSource.r + kColourBias;
    out[2] = colourSource.g + kColourBias;
    out[3] = colourSource.b + kColourBias;
    out[4] = colourSource.a + kColourBias;
#endif
}

inline void vertexValues(const DrawState& st, const Vertex& v, const Vertex& colourSource, double out[8]) {
    depthAndColourValues(v, colourSource, out);
    textureCoordinates(st, v, out + 5);
}

} // namespace host::gs::raster
