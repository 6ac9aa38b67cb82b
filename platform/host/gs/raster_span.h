// Spans: the per-pixel pipeline of one row, specialised for a drawing state, and the choice of the
// specialised inner loops.
#pragma once

#include "platform/host/gs/raster_lanes.h"

namespace host::gs::raster {

using SpanFn = void (*)(const DrawState&, uint32_t*, int32_t, int32_t, int32_t, Attr, const Attr&);

// Pixels x0 .. x1 - 1 of row y, in pipeline order: depth test, texture and texture function, alpha
// test, depth write, frame write.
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

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
QUARNEL_INLINE void spanBody(const SpanState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1,
                             const Attr& a, const Attr& d) {
    const DrawState& st = state.st;
    constexpr Kind kFrameKind = F == FF::Ct16 ? Kind::Ct16 : Kind::Ct32;
    constexpr Kind kDepthKind = Z == DF::Z16 ? Kind::Z16 : Kind::Z32;
    constexpr uint32_t kFrameMask = F == FF::Ct16 ? layout::kHalfMask : layout::kWordMask;
    constexpr uint32_t kDepthMask = Z == DF::Z16 ? layout::kHalfMask : layout::kWordMask;
    const uint32_t frameRow = st.frame.row(static_cast<uint32_t>(y));
    const uint32_t depthRow = Z == DF::None ? 0 : st.depth.row(static_cast<uint32_t>(y));
    const uint64_t depthBias = st.depthBias;
    const uint32_t depthMax = st.depthMax;
    ColourStepper colour(a, d);
    const uint32_t flat = colour.bytes();
    int64_t z = a.z;
    const int64_t dz = d.z;
    float s = a.s, t = a.t, q = a.q;
    const float ds = d.s, dt = d.t, dq = d.q;
    const float scaleU = st.scaleU, scaleV = st.scaleV;

    // One pixel; `colourOf` gives its colour after the texture function, asked for only when the pixel
    // passes the depth test.
    auto shade = [&](int32_t x, auto colourOf) {
        const uint32_t ux = static_cast<uint32_t>(x);
        uint32_t zValue = 0, zi = 0;
        bool visible = true;
        if constexpr (Z != DF::None) {
            zValue = clampZ(z, depthMax);
            zi = (depthRow + layout::columnOf<kDepthKind>(ux)) & kDepthMask;
            visible = uint64_t{zValue} + depthBias > loadDepth<Z>(w, zi);
        }
        if (visible) {
            const uint32_t c = colourOf();
            const uint32_t fi = (frameRow + layout::columnOf<kFrameKind>(ux)) & kFrameMask;
            if constexpr (ConditionalWrites) {
                const bool pass = !st.alphaTest || alphaPasses(st.alphaMethod, c >> 24, st.alphaRef);
                if constexpr (Z != DF::None) {
                    if (st.depthWrite && (pass || st.alphaFail == afail::ZbOnly))
                        storeDepth<Z>(w, zi, zValue);
                }
                if (st.frameWrite &&
                    (pass || st.alphaFail == afail::FbOnly || st.alphaFail == afail::RgbOnly)) {
                    uint32_t mask = st.frameMask;
                    if (!pass && st.alphaFail == afail::RgbOnly && F == FF::Ct32) mask |= 0xFF000000u;
                    storeFrameMasked<F>(w, fi, c, mask);
                }
            } else {
                if constexpr (Z != DF::None) storeDepth<Z>(w, zi, zValue);
                storeFrame<F>(w, fi, c);
            }
        }
        z += dz;
    };

#if defined(__SSE2__)
    if constexpr (T == TM::Nearest32 || T == TM::Bilinear32) {
        // Texels and texture function four pixels at a time; reading a texel has no side effect, so
        // those of pixels that fail the depth test may be computed too.
        TexelBatch batch(state.texture, s, t, q, ds, dt, dq);
        ColourQuad colours(a, d);
        const __m128i flatColours = _mm_set1_epi32(static_cast<int>(flat));
        alignas(16) uint32_t shaded[4];
        for (int32_t x = x0; x < x1; x += 4) {
            batch.prepare<T>();
            const __m128i f = Gouraud ? colours.bytes() : flatColours;
            _mm_store_si128(reinterpret_cast<__m128i*>(shaded),
                            applyTextureFunction4(st, batch.texels<T>(w), f));
            const int n = static_cast<int>(std::min<int32_t>(4, x1 - x));
            for (int k = 0; k < n; ++k)
                shade(x + k, [&] { return shaded[k]; });
            batch.advance();
            if constexpr (Gouraud) colours.advance();
        }
        return;
    }
#endif
    for (int32_t x = x0; x < x1; ++x) {
        shade(x, [&] {
            const uint32_t c = Gouraud ? colour.bytes() : flat;
            if constexpr (T == TM::None) return c;
            const float inverse = 1.0f / q;
            return applyTextureFunction(st, sample<T>(w, st, s * inverse * scaleU, t * inverse * scaleV), c);
        });
        if constexpr (Gouraud) colour.advance();
        if constexpr (T != TM::None) s += ds, t += dt, q += dq;
    }
}

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawSpan(const DrawState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1, Attr a, const Attr& d) {
    const SpanState span(state);
    spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, y, x0, x1, a, d);
}

// One span of a line's or a sprite's: the span body inline where optimised; unoptimised builds (the
// sanitizer build) call the point kernel instead, so that each body is compiled once and the demo
// still fits the console's memory.
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
QUARNEL_INLINE void drawSpanOf(const SpanState& span, const DrawState& state, uint32_t* w, int32_t y,
                               int32_t x0, int32_t x1, const Attr& a, const Attr& d) {
#if defined(__OPTIMIZE__)
    (void)state;
    spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, y, x0, x1, a, d);
#else
    (void)span;
    drawSpan<F, Z, T, Gouraud, ConditionalWrites>(state, w, y, x0, x1, a, d);
#endif
}

// A line from its first end (drawn) towards its last (not drawn), n pixels along the major axis;
// values at both ends in the order of vertexValues().
struct LineSetup {
    int64_t x0, y0, dx, dy, n;
    bool xMajor;
    double a[8], b[8];
};

// The line's pixels, each a one-pixel span with the values interpolated at its step along the line.
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawLinePixels(const DrawState& state, uint32_t* w, const LineSetup& line) {
    const SpanState span(state);
    const DrawState& st = span.st;
    const int64_t n = line.n;
    for (int64_t i = 0; i < n; ++i) {
        int64_t px, py;
        if (line.xMajor) {
            px = line.x0 + (line.dx < 0 ? -i : i);
            py = line.y0 + floorDiv(2 * i * line.dy + n, 2 * n);
        } else {
            py = line.y0 + (line.dy < 0 ? -i : i);
            px = line.x0 + floorDiv(2 * i * line.dx + n, 2 * n);
        }
        if (!insideScissor(st, static_cast<int32_t>(px), static_cast<int32_t>(py))) continue;
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double* a = line.a;
        const double* b = line.b;
        Attr at;
        at.z = toZFixed(a[0] + (b[0] - a[0]) * t);
        at.r = static_cast<float>(a[1] + (b[1] - a[1]) * t);
        at.g = static_cast<float>(a[2] + (b[2] - a[2]) * t);
        at.b = static_cast<float>(a[3] + (b[3] - a[3]) * t);
        at.a = static_cast<float>(a[4] + (b[4] - a[4]) * t);
        if constexpr (T != TM::None) {
            at.s = static_cast<float>(a[5] + (b[5] - a[5]) * t);
            at.t = static_cast<float>(a[6] + (b[6] - a[6]) * t);
            at.q = static_cast<float>(a[7] + (b[7] - a[7]) * t);
        }
        drawSpanOf<F, Z, T, Gouraud, ConditionalWrites>(span, state, w, static_cast<int32_t>(py),
                                                        static_cast<int32_t>(px),
                                                        static_cast<int32_t>(px) + 1, at, kNoStep);
    }
}

// A sprite's rows: columns x0 .. x1 - 1 of rows y0 .. y1 - 1, one colour, Z and Q, S stepped along a
// row from `s`, T at row y equal to t0 + dt (y - ty).
struct SpriteSetup {
    int32_t x0, x1, y0, y1;
    Attr base, step;
    double t0, dt, ty;
};

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawSpriteRows(const DrawState& state, uint32_t* w, const SpriteSetup& sprite) {
    const SpanState span(state);
    for (int32_t py = sprite.y0; py < sprite.y1; ++py) {
        Attr a = sprite.base;
        a.t = float(sprite.t0 + sprite.dt * (py - sprite.ty));
        drawSpanOf<F, Z, T, Gouraud, ConditionalWrites>(span, state, w, py, sprite.x0, sprite.x1, a,
                                                        sprite.step);
    }
}

// What a triangle's rows are drawn from, worked out once per triangle.
struct TriangleSetup;
using RowsFn = void (*)(const DrawState&, uint32_t*, const TriangleSetup&);
using LineFn = void (*)(const DrawState&, uint32_t*, const LineSetup&);
using SpriteFn = void (*)(const DrawState&, uint32_t*, const SpriteSetup&);
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawTriangleRows(const DrawState& state, uint32_t* w, const TriangleSetup& setup);

// The inner loops for one drawing state: a span (points), a line's pixels, a sprite's rows and a
// triangle's rows.
struct Kernels {
    SpanFn span;
    LineFn line;
    SpriteFn sprite;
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

inline void textureCoordinates(const DrawState& st, const Vertex& v, double out[3]) {
    if (st.textureFixedPoint) {
        out[0] = v.u / 16.0;
        out[1] = v.v / 16.0;
        out[2] = 1.0;
    } else {
        out[0] = v.s;
        out[1] = v.t;
        out[2] = v.q;
    }
}

inline void vertexValues(const DrawState& st, const Vertex& v, const Vertex& colourSource, double out[8]) {
    out[0] = v.z;
    out[1] = colourSource.r + kColourBias;
    out[2] = colourSource.g + kColourBias;
    out[3] = colourSource.b + kColourBias;
    out[4] = colourSource.a + kColourBias;
    textureCoordinates(st, v, out + 5);
}

} // namespace host::gs::raster
