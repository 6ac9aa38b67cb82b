// Triangles: the exact integer edge walk, the attribute planes and the rows between the edges.
#pragma once

#include "platform/host/gs/raster_span.h"

#include <new>
#include <type_traits>

namespace host::gs::raster {
QUARNEL_KERNELS_BEGIN

// The column where edge p -> q (p above q) crosses pixel row y, rounded up: the first pixel at or
// right of the edge, stepped row by row in exact integer arithmetic. Both triangles sharing an edge
// compute it from the same two ends, so a pixel on the edge belongs to exactly one of them.
class EdgeWalker {
  public:
    QUARNEL_INLINE EdgeWalker(const Vertex& p, const Vertex& q, int32_t row) {
        const int64_t dy = int64_t{q.y} - p.y;
        denominator_ = 16 * dy;
        // x(Y) = numerator / denominator, numerator = p.x * dy + (Y - p.y) * dx, in 1/16 units.
        const int64_t numerator = int64_t{p.x} * dy + (int64_t{row} * 16 - p.y) * (int64_t{q.x} - p.x);
        column_ = ceilDivWithRemainder(numerator, denominator_, remainder_);
        const int64_t step = 16 * (int64_t{q.x} - p.x);
        stepColumns_ = floorDivWithRemainder(step, denominator_, stepRemainder_);
    }
    int64_t column() const { return column_; }
    void next() {
        column_ += stepColumns_;
        remainder_ -= stepRemainder_;
        if (remainder_ < 0) {
            remainder_ += denominator_;
            ++column_;
        }
    }

  private:
    // numerator = column_ * denominator_ - remainder_, 0 <= remainder_ < denominator_.
    int64_t denominator_, column_, remainder_, stepColumns_, stepRemainder_;
};

QUARNEL_KERNELS_END

// Attribute planes of a triangle: at window pixel (x, y) value i is base[i] + dx[i] x + dy[i] y. Z and
// colour come first; S, T, Q (the last three) only matter to a textured primitive, and are +0 in every
// term of an untextured one's planes.
struct Plane {
    alignas(32) double base[8];
    alignas(32) double dx[8];
    alignas(32) double dy[8];

    // The attributes at window pixel (px, py) that a span of that kind reads; the others keep their
    // defaults. A flat triangle's colour planes have no slope, so its colour is the same at every
    // pixel.
    template <bool Depth, bool Gouraud, bool Textured>
    QUARNEL_INLINE void rowStart(int32_t px, int32_t py, Attr& a) const {
        const double x = px, y = py;
        if constexpr (Depth) a.z = toZFixed(base[0] + dx[0] * x + dy[0] * y);
        if constexpr (Gouraud) {
            a.r = static_cast<float>(base[1] + dx[1] * x + dy[1] * y);
            a.g = static_cast<float>(base[2] + dx[2] * x + dy[2] * y);
            a.b = static_cast<float>(base[3] + dx[3] * x + dy[3] * y);
            a.a = static_cast<float>(base[4] + dx[4] * x + dy[4] * y);
        }
        if constexpr (Textured) {
            a.s = static_cast<float>(base[5] + dx[5] * x + dy[5] * y);
            a.t = static_cast<float>(base[6] + dx[6] * x + dy[6] * y);
            a.q = static_cast<float>(base[7] + dx[7] * x + dy[7] * y);
        }
    }
    Attr step() const {
        Attr a;
        a.z = toZStep(dx[0]);
        a.r = static_cast<float>(dx[1]);
        a.g = static_cast<float>(dx[2]);
        a.b = static_cast<float>(dx[3]);
        a.a = static_cast<float>(dx[4]);
        a.s = static_cast<float>(dx[5]);
        a.t = static_cast<float>(dx[6]);
        a.q = static_cast<float>(dx[7]);
        return a;
    }
};

// What a triangle's rows are drawn from, worked out once per triangle.
struct TriangleSetup {
    const Plane& plane;
    const Vertex *top, *mid, *bottom;
    int32_t rowBegin, midRow, rowEnd;
    bool shortEdgesLeft;
};

QUARNEL_KERNELS_BEGIN

#if defined(__SSE2__)
// Eight plane values z .. q in a row's lanes: Z as toZ() turns it, the colour r, g, b, a and the
// texture coordinates s, t, q, 0 each rounded to float. values(i) gives values i .. i + 3 (AVX2) or
// i, i + 1 in double.
template <bool Depth, bool Gouraud, bool Textured, typename Values, typename ToZ>
QUARNEL_INLINE void toRowLanes(Values values, ToZ toZ, RowLanes& r) {
#if defined(QUARNEL_KERNELS_AVX2)
    const F64x4 zrgb = values(0);
    if constexpr (Depth) r.z = toZ(zrgb.first());
    const F32x4 astq = Gouraud || Textured ? narrow(values(4)) : F32x4::zero();
    if constexpr (Gouraud) r.colour = lanesFrom1(narrow(zrgb), astq); // r, g, b, a
    if constexpr (Textured) r.texture = lanesDown1(astq);             // s, t, q, 0
#else
    const F64x2 zr = values(0);
    if constexpr (Depth) r.z = toZ(zr.first());
    const F64x2 as = Gouraud || Textured ? values(4) : F64x2::zero();
    if constexpr (Gouraud) {
        const F64x2 gb = values(2);
        r.colour = narrowInterleaved(interleaveHigh(zr, gb), interleaveLow(gb, as)); // r, g, b, a
    }
    if constexpr (Textured) {
        const F64x2 tq = values(6);
        r.texture = narrowInterleaved(interleaveHigh(as, tq), interleaveLow(tq, F64x2::zero())); // s, t, q, 0
    }
#endif
}

// The plane's values from p on as one vector of the set: four, or an aligned pair, whose load the
// SSE2 set joins to the arithmetic that reads it.
#if defined(QUARNEL_KERNELS_AVX2)
QUARNEL_INLINE F64x4 planeLanes(const double* p) {
    return F64x4::load(p);
}
#else
QUARNEL_INLINE F64x2 planeLanes(const double* p) {
    return F64x2::loadAligned(p);
}
#endif

// Plane::rowStart() as vectors: the same IEEE operations on two or four values at a time, then the
// same conversions.
template <bool Depth, bool Gouraud, bool Textured>
QUARNEL_INLINE void rowStartLanes(const Plane& plane, int32_t px, int32_t py, RowLanes& r) {
    using Lanes = decltype(planeLanes(plane.base));
    const Lanes x = Lanes::splat(px), y = Lanes::splat(py);
    toRowLanes<Depth, Gouraud, Textured>(
        [&](int i) {
            return planeLanes(plane.base + i) + planeLanes(plane.dx + i) * x + planeLanes(plane.dy + i) * y;
        },
        [](double z) { return toZFixed(z); }, r);
}

// Plane::step() as vectors, with the same conversions.
QUARNEL_INLINE RowLanes stepLanes(const Plane& plane) {
    RowLanes r;
    toRowLanes<true, true, true>([&](int i) { return planeLanes(plane.dx + i); },
                                 [](double dz) { return toZStep(dz); }, r);
    return r;
}
#endif

// Whether the texels that the state may read lie apart from every word its frame and depth buffers
// may write inside the scissor rectangle: then reading a texel sooner or later than the pixels drawn
// around it reads the same texel. False where it can not tell: where a range runs past the end of
// local memory, as that of a wrap without bounds does.
inline bool textureApart(const DrawState& st) {
    const layout::WordRange texture = st.texelWords();
    if (texture.overlaps(st.scissoredWords(st.frame))) return false;
    return st.depthFormat == DF::None || !texture.overlaps(st.scissoredWords(st.depth));
}
// The answer cached in a prepared state, else worked out now.
inline bool texelsApartOf(const DrawState& st) {
    return st.kernels ? st.texelsApart : textureApart(st);
}

#if defined(__SSE2__)

// The PSMCT32 column terms of columns 0 .. 66, a page's and those of the next page that four
// columns from one of its columns reach, then the PSMZ32 terms of the same columns.
struct StreamColumns {
    static constexpr int kCount = 64 + 3;
    // From a column's PSMCT32 term to its PSMZ32 one.
    static constexpr int kDepth = kCount;
    int32_t terms[2 * kCount];
};
inline constexpr StreamColumns kStreamColumns = [] {
    StreamColumns c{};
    for (uint32_t x = 0; x < StreamColumns::kCount; ++x) {
        c.terms[x] = static_cast<int32_t>(layout::columnOf<Kind::Ct32>(x));
        c.terms[StreamColumns::kDepth + x] = static_cast<int32_t>(layout::columnOf<Kind::Z32>(x));
    }
    return c;
}();

// The pixels of the triangles that one state draws in a row as one stream, four at a time
// whatever the lengths of their rows: each row puts its pixels' values (stepped from the row's start
// as spanLanes() steps them) and addresses in line, and every four waiting pixels are textured and
// drawn together, in the order they were queued. A pixel's texel may so be read before the pixels
// queued before it are drawn, which needs the texture apart from the buffers (textureApart()). For
// the straight path of 32-bit frame and depth buffers and PSMCT32 textures.
template <FF F, DF Z, TM T, bool Gouraud> class PixelStream {
  public:
    static constexpr bool kApplies =
        (T == TM::Nearest32 || T == TM::Bilinear32) && F != FF::Ct16 && Z != DF::Z16;

    // Reads `st` where it lies rather than from a copy, as SpanState does: it reads few of its
    // fields, and those of the texture's once, into its texel batch.
    PixelStream(const DrawState& st, uint32_t* w)
        : st_(st), w_(w), batch_(st), frameBase_(st.frame.base()), frameStride_(st.frame.pageRowStride()),
          depthBase_(st.depth.base()), depthStride_(st.depth.pageRowStride()),
          depthTest_(st.depthMax, st.depthBias) {}

    // The rows that follow are a triangle's of steps `step` and, where flat, colour `flat`. A draw
    // gives its four pixels one flat colour: the pixels still waiting are drawn first where the
    // triangle's differs. A Gouraud stream reads no flat colour.
    QUARNEL_INLINE void begin(const RowLanes& step, const RowLanes& flat) {
        step_ = step;
#if defined(QUARNEL_KERNELS_AVX2)
        pixelStep_ = F32x8::of(step.texture, step.colour);
        zSteps_ = I64x4::of(0, step.z, 2 * step.z, 3 * step.z);
        zFourSteps_ = I64x4::splat(4 * step.z);
#else
        zTwoSteps_ = I64x2::splat(2 * step.z);
        zFourSteps_ = I64x2::splat(4 * step.z);
#endif
        if constexpr (!Gouraud) {
            // bytesOf() gives every lane the same colour.
            const I32x4 colour = ColourQuad::bytesOf(flat.colour);
            if (waiting_ > 0 && colour.first() != flat_.first()) finish();
            flat_ = colour;
        }
    }

    // Pixels x0 .. x1 - 1 of row y, starting from `a`.
    QUARNEL_INLINE void row(int32_t y, int32_t x0, int32_t x1, const RowLanes& a) {
        // A PSMCT32 or PSMCT24 frame is laid out as PSMCT32, a PSMZ32 or PSMZ24 depth buffer as PSMZ32:
        // each pixel's index is its row's term and its page's plus its column's place in the page
        // (x >= 0), taken round local memory.
        const uint32_t uy = static_cast<uint32_t>(y), ux = static_cast<uint32_t>(x0);
        const uint32_t page = (ux >> 6) * layout::kWordsPerPage;
        const int32_t* column = &kStreamColumns.terms[ux & 63];
        I32x4 depthRow = I32x4::splat(
            Z == DF::None ? 0 : static_cast<int32_t>(row32<Kind::Z32>(depthBase_, depthStride_, uy) + page));
        I32x4 frameRow =
            I32x4::splat(static_cast<int32_t>(row32<Kind::Ct32>(frameBase_, frameStride_, uy) + page));
        // The steps are read where they are added, which needs no register across the draws.
        const F32x4& d = step_.texture;
        F32x4 p0 = a.texture, c = a.colour;
        // Z of the group's first pixels; it never comes near overflow (kZLimit), so the lanes'
        // wrapping sums are the exact ones.
#if defined(QUARNEL_KERNELS_AVX2)
        F32x8 p = kJoined ? F32x8::of(p0, c) : F32x8();
        I64x4 z0123 = I64x4::splat(a.z) + zSteps_;
#else
        I64x2 z01 = I64x2::of(a.z, a.z + step_.z);
#endif
        // A local: stores into local memory may alias the stream's members.
        int waiting = waiting_;
        for (int32_t left = x1 - x0;;) {
            // One address for the four: indices waiting + k would each be widened apart.
            Waiting* const pixels = pixels_ + waiting;
            if constexpr (kJoined) {
#if defined(QUARNEL_KERNELS_AVX2)
                for (int k = 0; k < 4; ++k, p += pixelStep_)
                    p.storeAligned(&pixels[k]);
#endif
            } else {
                // Four pixels' (s, t, q, 0), each the last plus one step; kept a pixel to a vector, so
                // that reading one back takes it from one store.
                const F32x4 p1 = p0 + d, p2 = p1 + d, p3 = p2 + d;
                pixels[0].texture = p0;
                pixels[1].texture = p1;
                pixels[2].texture = p2;
                pixels[3].texture = p3;
                p0 = p3 + d;
                if constexpr (Gouraud) {
                    for (int k = 0; k < 4; ++k, c += step_.colour)
                        pixels[k].colour = c;
                }
            }
            if constexpr (Z != DF::None) {
#if defined(QUARNEL_KERNELS_AVX2)
                z0123.store(z_ + waiting);
                z0123 = z0123 + zFourSteps_;
#else
                z01.store(z_ + waiting);
                (z01 + zTwoSteps_).store(z_ + waiting + 2);
                z01 = z01 + zFourSteps_;
#endif
            }
            const LaneMasks& m = kLaneMasks;
            ((frameRow + I32x4::load(column)) & m.words).store(frame_ + waiting);
            if constexpr (Z != DF::None)
                ((depthRow + I32x4::load(column + StreamColumns::kDepth)) & m.words).store(depth_ + waiting);
            const int n = std::min(4, left);
            left -= n;
            waiting += n;
            if (waiting >= 4) {
                draw(4);
                if (waiting > 4) shift();
                waiting -= 4;
            }
            if (left == 0) break;
            column += 4;
            // The next group starts in the next page.
            if (column >= &kStreamColumns.terms[64]) {
                column -= 64;
                frameRow = frameRow + static_cast<int32_t>(layout::kWordsPerPage);
                depthRow = depthRow + static_cast<int32_t>(layout::kWordsPerPage);
            }
        }
        waiting_ = waiting;
    }

    // Draws the pixels still waiting.
    QUARNEL_INLINE void finish() {
        if (waiting_ > 0) draw(waiting_);
        waiting_ = 0;
    }

  private:
#if defined(QUARNEL_KERNELS_AVX2)
    // The AVX2 set steps a Gouraud pixel's texture coordinates and colour as one vector, one add
    // and one store a pixel.
    static constexpr bool kJoined = Gouraud;
#else
    static constexpr bool kJoined = false;
#endif
    // A waiting pixel's (s, t, q, 0) and its colour r, g, b, a side by side, as kJoined steps them.
    struct alignas(kJoined ? 32 : 16) Waiting {
        F32x4 texture, colour;
    };

#if defined(QUARNEL_KERNELS_AVX2)
    // ColourQuad::bytesOf() of the four pixels' colours, each read in the one load of its pixel's
    // whole vector as it was stored: a processor may not pass half of a store on to a load.
    QUARNEL_INLINE static I32x4 joinedColourBytes(const Waiting* p) {
        return highLanesAsBytes(F32x8::loadAligned(p), F32x8::loadAligned(p + 1), F32x8::loadAligned(p + 2),
                                F32x8::loadAligned(p + 3));
    }
#endif
    // The first `count` waiting pixels (up to four).
    QUARNEL_INLINE void draw(int count) {
        F32x4 s, t, q;
        const Waiting* const p = pixels_;
        transpose(p[0].texture, p[1].texture, p[2].texture, p[3].texture, s, t, q);
        // Locals, as stores into local memory may alias the stream's members.
        uint32_t* const w = w_;
#if defined(QUARNEL_KERNELS_AVX2)
        const auto texels = batch_.template texelsForFunction<T>(w, s, t, q);
#else
        const I32x4 texels = batch_.texels<T>(w, s, t, q);
#endif
        I32x4 f = flat_;
#if defined(QUARNEL_KERNELS_AVX2)
        if constexpr (kJoined) f = joinedColourBytes(p);
#endif
        if constexpr (Gouraud && !kJoined)
            f = ColourQuad::bytesOf(p[0].colour, p[1].colour, p[2].colour, p[3].colour);
        alignas(16) uint32_t shaded[4];
        applyTextureFunction4(st_, texels, f).storeAligned(shaded);
        // The four pixels' Z clamped and biased at once (a draw of fewer reads only theirs).
        alignas(16) uint32_t zValues[4];
        alignas(32) uint64_t zTests[4];
        if constexpr (Z != DF::None) clampZ4(z_, depthTest_, zValues, zTests);
        for (int k = 0; k < count; ++k) {
            if constexpr (Z != DF::None) {
                if (!(zTests[k] > loadDepth<Z>(w, depth_[k]))) continue;
                storeDepth<Z>(w, depth_[k], zValues[k]);
            }
            storeFrame<F>(w, frame_[k], shaded[k]);
        }
    }
    // Moves the pixels after the first four to the front.
    QUARNEL_INLINE void shift() {
#if defined(QUARNEL_KERNELS_AVX2)
        // A pixel's vectors, or four Z, a move.
        for (int k = 0; k < 4; ++k) {
            if constexpr (Gouraud)
                copy32Bytes(&pixels_[k], &pixels_[k + 4]);
            else
                pixels_[k].texture = pixels_[k + 4].texture;
        }
        if constexpr (Z != DF::None) copy32Bytes(z_, z_ + 4);
#else
        for (int k = 0; k < 4; ++k) {
            pixels_[k].texture = pixels_[k + 4].texture;
            if constexpr (Gouraud) pixels_[k].colour = pixels_[k + 4].colour;
        }
        if constexpr (Z != DF::None) {
            I32x4::loadAligned(z_ + 4).storeAligned(z_);
            I32x4::loadAligned(z_ + 6).storeAligned(z_ + 2);
        }
#endif
        if constexpr (Z != DF::None) I32x4::loadAligned(depth_ + 4).storeAligned(depth_);
        I32x4::loadAligned(frame_ + 4).storeAligned(frame_);
    }

    const DrawState& st_;
    uint32_t* const w_;
    TexelBatch<const TextureLanes> batch_;
    const uint32_t frameBase_, frameStride_, depthBase_, depthStride_;
    const DepthLanes depthTest_;
    // The triangle's, set by begin().
    RowLanes step_;
    I32x4 flat_ = I32x4::zero();
#if defined(QUARNEL_KERNELS_AVX2)
    F32x8 pixelStep_;
    // Z of pixels 0 .. 3 from the first, and four steps in every lane.
    I64x4 zSteps_, zFourSteps_;
#else
    // Two and four steps of Z in both lanes.
    I64x2 zTwoSteps_, zFourSteps_;
#endif
    // Pixels waiting: at most three between rows and between triangles, up to seven while a row puts
    // four more in line.
    int waiting_ = 0;
    Waiting pixels_[8];
    // Set throughout, as a draw of fewer than four pixels clamps all four.
    alignas(16) int64_t z_[8] = {};
    alignas(16) uint32_t frame_[8], depth_[8];
};

// Draws the pixels of the stream held in `pending` and lets it go.
template <typename Stream> void drawHeldStream(PendingPixels& pending) {
    std::launder(static_cast<Stream*>(pending.storage()))->finish();
    pending.release();
}

// The stream that `pending` holds for `st` drawing into `w`, else a new one in its place, after the
// pixels that wait there are drawn.
template <typename Stream>
QUARNEL_INLINE Stream& heldStream(PendingPixels& pending, const DrawState& st, uint32_t* w) {
    static_assert(sizeof(Stream) <= PendingPixels::kBytes && alignof(Stream) <= 64 &&
                  std::is_trivially_destructible_v<Stream>);
    constexpr PendingPixels::DrawHeld kDrawHeld = &drawHeldStream<Stream>;
    if (!pending.heldBy(kDrawHeld, st, w)) {
        pending.draw();
        ::new (pending.storage()) Stream(st, w);
        pending.hold(kDrawHeld, st, w);
    }
    return *std::launder(static_cast<Stream*>(pending.storage()));
}
#endif

// Calls row(py, left, right) for every pixel row of the triangle that holds pixels inside the
// scissor rectangle, top to bottom, with its columns left .. right - 1.
template <typename Row>
QUARNEL_INLINE void forEachRow(const DrawState& st, const TriangleSetup& setup, Row&& row) {
    // Locals, as a call of row() may store into the state and the setup as far as a compiler sees.
    const int64_t x0 = st.scissorX0, x1 = int64_t{st.scissorX1} + 1;
    const bool shortEdgesLeft = setup.shortEdgesLeft;
    EdgeWalker longEdge(*setup.top, *setup.bottom, setup.rowBegin);
    for (int half = 0; half < 2; ++half) {
        const int32_t from = half == 0 ? setup.rowBegin : setup.midRow;
        const int32_t to = half == 0 ? setup.midRow : setup.rowEnd;
        if (from >= to) continue;
        EdgeWalker shortEdge = half == 0 ? EdgeWalker(*setup.top, *setup.mid, from)
                                         : EdgeWalker(*setup.mid, *setup.bottom, from);
        for (int32_t py = from; py < to; ++py, longEdge.next(), shortEdge.next()) {
            // An edge's column may lie far outside the scissor rectangle, whose columns are 11-bit.
            const int64_t left =
                std::max<int64_t>(shortEdgesLeft ? shortEdge.column() : longEdge.column(), x0);
            const int64_t right =
                std::min<int64_t>(shortEdgesLeft ? longEdge.column() : shortEdge.column(), x1);
            if (left < right) row(py, static_cast<int32_t>(left), static_cast<int32_t>(right));
        }
    }
}

// The AVX2 set draws a stream's rows inline in the edge walk: a call a row makes the walk keep its
// values across each call. The SSE2 set, whose operations overwrite an operand, needs more registers
// for the same work: inline, it keeps copies of its constants on the stack, so it calls a row.
#if defined(QUARNEL_KERNELS_AVX2)
#define QUARNEL_ROW_INLINE QUARNEL_INLINE_LAMBDA
#else
#define QUARNEL_ROW_INLINE
#endif

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawTriangleRows(const DrawState& state, Target target, const TriangleSetup& setup) {
    uint32_t* const w = target.words;
    const Plane& plane = setup.plane;
    // Each row sets what its span reads; a flat triangle's colour is its planes' constant term.
    Attr a;
    if constexpr (!Gouraud) {
        a.r = static_cast<float>(plane.base[1]);
        a.g = static_cast<float>(plane.base[2]);
        a.b = static_cast<float>(plane.base[3]);
        a.a = static_cast<float>(plane.base[4]);
    }
#if defined(__SSE2__)
    constexpr bool kLanes = T == TM::None || T == TM::Nearest32 || T == TM::Bilinear32;
    const RowLanes step = stepLanes(plane);
    RowLanes lanes = rowLanesOf(a);
    using Stream = PixelStream<F, Z, T, Gouraud>;
    if constexpr (Stream::kApplies && !ConditionalWrites) {
        // Every row's last group would be part empty where rows are drawn one at a time. Measured on
        // the shapes mode's triangles, most of them 9 to 25 pixels wide, and on triangles 64 pixels
        // across: the stream takes fewer instructions and no more time at every width.
        if (texelsApartOf(state)) {
            // The pixels left over wait for the next triangle where the target keeps them.
            PendingPixels own;
            Stream& stream = heldStream<Stream>(target.pending ? *target.pending : own, state, w);
            stream.begin(step, lanes);
            forEachRow(state, setup, [&](int32_t py, int32_t left, int32_t right) QUARNEL_ROW_INLINE {
                RowLanes start = lanes;
                rowStartLanes<Z != DF::None, Gouraud, true>(plane, left, py, start);
                stream.row(py, left, right, start);
            });
            own.draw();
            return;
        }
    }
#endif
    target.drawWaiting();
    const Attr stepAttr = plane.step();
    const SpanState span(state);
    const DrawState& st = span.st;
    forEachRow(st, setup, [&](int32_t py, int32_t left, int32_t right) {
#if defined(__SSE2__)
        if constexpr (kLanes) {
            rowStartLanes<Z != DF::None, Gouraud, T != TM::None>(plane, left, py, lanes);
            spanLanes<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, lanes, step);
            return;
        }
#endif
        plane.rowStart<Z != DF::None, Gouraud, T != TM::None>(left, py, a);
        spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, a, stepAttr);
    });
}

// vertexValues() of v with the colour of `colour`, texture coordinates from UV where FixedPoint; a
// triangle without texture holds +0 at S.
template <bool Textured, bool FixedPoint>
QUARNEL_INLINE void planeValuesOf(const Vertex& v, const Vertex& colour, double out[8]) {
    depthAndColourValues(v, colour, out);
    if constexpr (Textured)
        textureCoordinatesOf<FixedPoint>(v, out + 5);
    else
        out[5] = 0.0;
}

// The planes through the values at v0, v1 and v2 (vertexValues(), the colour of v2 for a flat
// triangle, texture coordinates from UV where FixedPoint): per value, with d1 and d2 its differences
// from v0 to v1 and to v2, the gradients (d1 ey2 - d2 ey1) / det in x and (d2 ex1 - d1 ex2) / det in
// y, and the value at window pixel (0, 0), origin - dx ox - dy oy from its value `origin` at
// v0 = (ox, oy). Every set works them out with the same IEEE operations, two or four values at a time.
template <bool Textured, bool Gouraud, bool FixedPoint>
QUARNEL_INLINE void planesOf(const Vertex& v0, const Vertex& v1, const Vertex& v2, Plane& plane) {
    // The edges ex1 = (x1 - x0) / 16, ey1, ex2, ey2, v0 at (ox, oy) = (x0, y0) / 16, and
    // det = ex1 ey2 - ex2 ey1, from x and y as one pair of words: the products of det come as lanes
    // of one product, the second as ey1 ex2, which rounds as ex2 ey1.
    static_assert(offsetof(Vertex, y) == offsetof(Vertex, x) + 4);
#if defined(QUARNEL_KERNELS_AVX2)
    const I32x4 p0 = I32x4::loadLow(&v0.x);
    const F64x4 xy0 = toDouble4(lowHalves(p0, p0));
    const F64x4 e =
        (toDouble4(lowHalves(I32x4::loadLow(&v1.x), I32x4::loadLow(&v2.x))) - xy0) / F64x4::splat(16.0);
    const F64x4 o = xy0 / F64x4::splat(16.0), products = e * e.reversed();
    const F64x4 vex1 = e.broadcast<0>(), vey1 = e.broadcast<1>(), vex2 = e.broadcast<2>(),
                vey2 = e.broadcast<3>(), vdet = products.broadcast<0>() - products.broadcast<1>(),
                vox = o.broadcast<0>(), voy = o.broadcast<1>();
    using Lanes = F64x4;
    constexpr int kLanes = 4;
    // Values z r g b and a s t q.
    const auto lanesOf = [&](const Vertex& v, const Vertex& colour, F64x4 out[2]) QUARNEL_INLINE_LAMBDA {
        // A channel c as (c - 2^31) + (2^31 + kColourBias), as depthAndColourValues() has it.
        const F64x4 rgba =
            toDouble4(I32x4::load(&colour.r) ^ INT32_MIN) + F64x4::splat(2147483648.0 + kColourBias);
        out[0] = lanesUp1(rgba, F64x4::splat(double(v.z)));
        F64x4 stq = F64x4::zero(); // lanes 0, s, t, q
        if constexpr (Textured && FixedPoint) {
            stq = F64x4::of(0.0, v.u / 16.0, v.v / 16.0, 1.0);
        } else if constexpr (Textured) {
            // S, T and Q follow A: one load from A's word, whose lane goes.
            static_assert(offsetof(Vertex, s) == offsetof(Vertex, a) + 4 &&
                          offsetof(Vertex, q) == offsetof(Vertex, a) + 12);
            stq = toDouble4(withFirstZero(_mm_loadu_ps(reinterpret_cast<const float*>(&v.a))));
        }
        out[1] = withFirstOf(stq, rgba.broadcast<3>());
    };
    F64x4 a[2], b[2], c[2];
    lanesOf(v0, Gouraud ? v0 : v2, a);
    lanesOf(v1, Gouraud ? v1 : v2, b);
    lanesOf(v2, v2, c);
    const auto lanes = [](const F64x4* values, int i) QUARNEL_INLINE_LAMBDA { return values[i]; };
#elif defined(__SSE2__)
    const F64x2 sixteen = F64x2::splat(16.0), xy0 = toDouble(I32x4::loadLow(&v0.x));
    const F64x2 e1 = (toDouble(I32x4::loadLow(&v1.x)) - xy0) / sixteen;
    const F64x2 e2 = (toDouble(I32x4::loadLow(&v2.x)) - xy0) / sixteen;
    const F64x2 o = xy0 / sixteen, products = e1 * e2.swapped();
    const F64x2 vex1 = e1.broadcast<0>(), vey1 = e1.broadcast<1>(), vex2 = e2.broadcast<0>(),
                vey2 = e2.broadcast<1>(), vdet = products.broadcast<0>() - products.broadcast<1>(),
                vox = o.broadcast<0>(), voy = o.broadcast<1>();
    using Lanes = F64x2;
    constexpr int kLanes = 2;
    // The values in memory, whence each pair is loaded where it is read: SSE2's sixteen registers
    // would not hold them all.
    alignas(16) double a[8], b[8], c[8];
    planeValuesOf<Textured, FixedPoint>(v0, Gouraud ? v0 : v2, a);
    planeValuesOf<Textured, FixedPoint>(v1, Gouraud ? v1 : v2, b);
    planeValuesOf<Textured, FixedPoint>(v2, v2, c);
    const auto lanes = [](const double* values, int i)
                           QUARNEL_INLINE_LAMBDA { return F64x2::loadAligned(values + 2 * i); };
#else
    // Without vectors, the same operations a value at a time.
    const double ex1 = (double(v1.x) - v0.x) / 16.0, ey1 = (double(v1.y) - v0.y) / 16.0;
    const double ex2 = (double(v2.x) - v0.x) / 16.0, ey2 = (double(v2.y) - v0.y) / 16.0;
    const double det = ex1 * ey2 - ey1 * ex2, ox = v0.x / 16.0, oy = v0.y / 16.0;
    double a[8], b[8], c[8];
    planeValuesOf<Textured, FixedPoint>(v0, Gouraud ? v0 : v2, a);
    planeValuesOf<Textured, FixedPoint>(v1, Gouraud ? v1 : v2, b);
    planeValuesOf<Textured, FixedPoint>(v2, v2, c);
    // Values past A hold +0 where untextured, as the vector sets store them.
    constexpr int kValues = Textured ? 8 : 5;
    for (int i = 0; i < 8; ++i) {
        if (i >= kValues) {
            plane.dx[i] = plane.dy[i] = plane.base[i] = 0.0;
            continue;
        }
        const double d1 = b[i] - a[i], d2 = c[i] - a[i];
        plane.dx[i] = (d1 * ey2 - d2 * ey1) / det;
        plane.dy[i] = (d2 * ex1 - d1 * ex2) / det;
        plane.base[i] = a[i] - plane.dx[i] * ox - plane.dy[i] * oy;
    }
    return;
#endif
#if defined(__SSE2__)
    // The vectors that hold values: S, T and Q are the last three.
    constexpr int kVectors = Textured ? 8 / kLanes : (5 + kLanes - 1) / kLanes;
    for (int i = 0; i < kVectors; ++i) {
        const Lanes va = lanes(a, i), d1 = lanes(b, i) - va, d2 = lanes(c, i) - va;
        Lanes dx = (d1 * vey2 - d2 * vey1) / vdet, dy = (d2 * vex1 - d1 * vex2) / vdet;
        if (!Textured && i == kVectors - 1) {
            // A's vector: zero differences past it may give -0 gradients.
            dx = withFirstOf(Lanes::zero(), dx);
            dy = withFirstOf(Lanes::zero(), dy);
        }
        dx.store(plane.dx + kLanes * i);
        dy.store(plane.dy + kLanes * i);
        (va - dx * vox - dy * voy).store(plane.base + kLanes * i);
    }
    for (int i = kVectors; i < 8 / kLanes; ++i) {
        Lanes::zero().store(plane.dx + kLanes * i);
        Lanes::zero().store(plane.dy + kLanes * i);
        Lanes::zero().store(plane.base + kLanes * i);
    }
#endif
}

// A triangle, from its vertices in the order of arrival: the rows that it covers inside the scissor
// rectangle and its planes, then the state's rows kernel.
template <bool Textured, bool Gouraud>
void setUpTriangle(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    const int64_t area =
        (int64_t{v1.x} - v0.x) * (int64_t{v2.y} - v0.y) - (int64_t{v2.x} - v0.x) * (int64_t{v1.y} - v0.y);
    if (area == 0) return;
    const Vertex* top = &v0;
    const Vertex* mid = &v1;
    const Vertex* bottom = &v2;
    // Whether the order top, mid, bottom is an odd permutation of v0, v1, v2.
    bool odd = false;
    if (mid->y < top->y) std::swap(mid, top), odd = !odd;
    if (bottom->y < top->y) std::swap(bottom, top), odd = !odd;
    if (bottom->y < mid->y) std::swap(bottom, mid), odd = !odd;

    const int32_t rowBegin = static_cast<int32_t>(std::max<int64_t>(ceilDiv16(top->y), st.scissorY0));
    const int32_t rowEnd =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv16(bottom->y), int64_t{st.scissorY1} + 1));
    if (rowBegin >= rowEnd) return;

    Plane plane;
    if (Textured && st.textureFixedPoint)
        planesOf<Textured, Gouraud, true>(v0, v1, v2, plane);
    else
        planesOf<Textured, Gouraud, false>(v0, v1, v2, plane);

    // The short edges lie left where (bottom - top) x (mid - top) > 0, which is the area of top, mid,
    // bottom negated: the area of v0, v1, v2, its sign turned by an odd order.
    const bool shortEdgesLeft = odd ? area > 0 : area < 0;
    // Rows above the middle vertex use edge top -> mid, the rest mid -> bottom.
    const int32_t midRow = static_cast<int32_t>(std::clamp<int64_t>(ceilDiv16(mid->y), rowBegin, rowEnd));
    const TriangleSetup setup{plane, top, mid, bottom, rowBegin, midRow, rowEnd, shortEdgesLeft};
    kernelsOf(st).rows(st, target, setup);
}

QUARNEL_KERNELS_END

} // namespace host::gs::raster
