// Triangles: the exact integer edge walk, the attribute planes and the rows between the edges.
#pragma once

#include "platform/host/gs/raster_span.h"

namespace host::gs::raster {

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
        // ceil(n / d) = -floor(-n / d), and d ceil(n / d) - n is the remainder of -n.
        column_ = -floorDivWithRemainder(-numerator, denominator_, remainder_);
        const int64_t step = 16 * (int64_t{q.x} - p.x);
        stepColumns_ = floorDivWithRemainder(step, denominator_, stepRemainder_);
    }
    int32_t column() const { return static_cast<int32_t>(std::clamp<int64_t>(column_, -(1 << 20), 1 << 20)); }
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

// Attribute planes of a triangle: value at the first vertex plus gradients per pixel.
struct Plane {
    double origin[8];
    double dx[8];
    double dy[8];
    double ox, oy;
    // Z and colour come first; S, T, Q (the last three) only matter to a textured primitive.
    int count = 8;

    // Values at window pixel (0, 0), set by prepare(): at (x, y) the value is base + dx x + dy y.
    double base[8];
    void prepare() {
        // Values past `count` have zero origin and gradients, so their base is +0 too.
        for (int i = 0; i < 8; ++i)
            base[i] = origin[i] - dx[i] * ox - dy[i] * oy;
    }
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
#if defined(__SSE2__)
    // rowStart() as vectors: the same IEEE operations two values at a time, then the same conversions.
    template <bool Depth, bool Gouraud, bool Textured>
    QUARNEL_INLINE void rowStartLanes(int32_t px, int32_t py, RowLanes& r) const {
        const __m128d x = _mm_set1_pd(px), y = _mm_set1_pd(py);
        auto at = [&](int i) {
            return _mm_add_pd(_mm_add_pd(_mm_loadu_pd(base + i), _mm_mul_pd(_mm_loadu_pd(dx + i), x)),
                              _mm_mul_pd(_mm_loadu_pd(dy + i), y));
        };
        const __m128d zr = at(0); // z, r
        if constexpr (Depth) r.z = toZFixed(_mm_cvtsd_f64(zr));
        const __m128d as = Gouraud || Textured ? at(4) : _mm_setzero_pd(); // a, s
        if constexpr (Gouraud) {
            const __m128d gb = at(2);
            r.colour =
                _mm_unpacklo_ps(_mm_cvtpd_ps(_mm_unpackhi_pd(zr, gb)), _mm_cvtpd_ps(_mm_unpacklo_pd(gb, as)));
        }
        if constexpr (Textured) {
            const __m128d tq = at(6);
            r.texture = _mm_unpacklo_ps(_mm_cvtpd_ps(_mm_unpackhi_pd(as, tq)),
                                        _mm_cvtpd_ps(_mm_unpacklo_pd(tq, _mm_setzero_pd())));
        }
    }
#endif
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
    Attr step;
    const Vertex *top, *mid, *bottom;
    int32_t rowBegin, midRow, rowEnd;
    bool shortEdgesLeft;
};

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

// A triangle's pixels as one stream, four at a time whatever the lengths of its rows: each row puts
// its pixels' values (stepped from the row's start as spanLanes() steps them) and addresses in line,
// and every four waiting pixels are textured and drawn together. A pixel's texel may so be read
// before the pixels of the rows above it are drawn, which needs the texture apart from the buffers
// (textureApart()). For the straight path of 32-bit frame and depth buffers and PSMCT32 textures.
template <FF F, DF Z, TM T, bool Gouraud> class PixelStream {
  public:
    static constexpr bool kApplies =
        (T == TM::Nearest32 || T == TM::Bilinear32) && F != FF::Ct16 && Z != DF::Z16;

    PixelStream(const SpanState& span, uint32_t* w, const RowLanes& step, const RowLanes& flat)
        : st_(span.st), w_(w), batch_(span.texture, _mm_setzero_ps(), _mm_setzero_ps()), step_(step),
          flat_(ColourQuad::bytesOf(flat.colour)), depthBias_(span.st.depthBias),
          depthMax_(span.st.depthMax) {}

    // Pixels x0 .. x1 - 1 of row y, starting from `a`.
    QUARNEL_INLINE void row(int32_t y, int32_t x0, int32_t x1, const RowLanes& a) {
        const __m128i frameRow = _mm_set1_epi32(static_cast<int>(st_.frame.row(static_cast<uint32_t>(y))));
        const __m128i depthRow =
            _mm_set1_epi32(Z == DF::None ? 0 : static_cast<int>(st_.depth.row(static_cast<uint32_t>(y))));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(layout::kWordMask));
        const __m128 d = step_.texture;
        __m128 p0 = a.texture, c = a.colour;
        int64_t z = a.z;
        for (int32_t x = x0; x < x1;) {
            // Four pixels' (s, t, q, 0), each the last plus one step; kept a pixel to a vector, so that
            // reading one back takes it from one store.
            const __m128 p1 = _mm_add_ps(p0, d), p2 = _mm_add_ps(p1, d), p3 = _mm_add_ps(p2, d);
            texture_[waiting_] = p0;
            texture_[waiting_ + 1] = p1;
            texture_[waiting_ + 2] = p2;
            texture_[waiting_ + 3] = p3;
            p0 = _mm_add_ps(p3, d);
            if constexpr (Gouraud) {
                for (int k = 0; k < 4; ++k, c = _mm_add_ps(c, step_.colour))
                    colour_[waiting_ + k] = c;
            }
            if constexpr (Z != DF::None) {
                const __m128i z01 = _mm_set_epi64x(z + step_.z, z);
                const __m128i twoSteps = _mm_set1_epi64x(2 * step_.z);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(z_ + waiting_), z01);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(z_ + waiting_ + 2), _mm_add_epi64(z01, twoSteps));
                z += 4 * step_.z;
            }
            // The column terms of PSMCT32 and PSMZ32 differ in one bit (layout::kZ32ColumnFlip).
            const __m128i column =
                TexelBatch::columns(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame_ + waiting_),
                             _mm_and_si128(_mm_add_epi32(frameRow, column), mask));
            if constexpr (Z != DF::None) {
                const __m128i depthColumn = _mm_xor_si128(column, _mm_set1_epi32(layout::kZ32ColumnFlip));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depth_ + waiting_),
                                 _mm_and_si128(_mm_add_epi32(depthRow, depthColumn), mask));
            }
            const int n = static_cast<int>(std::min<int32_t>(4, x1 - x));
            x += n;
            waiting_ += n;
            if (waiting_ >= 4) {
                draw(4);
                shift();
                waiting_ -= 4;
            }
        }
    }

    // Draws the pixels still waiting.
    QUARNEL_INLINE void finish() {
        if (waiting_ > 0) draw(waiting_);
        waiting_ = 0;
    }

  private:
    // The first `count` waiting pixels (up to four).
    QUARNEL_INLINE void draw(int count) {
        // (s, t, q, 0) of each pixel turned into S, T and Q of the four.
        const __m128 low01 = _mm_unpacklo_ps(texture_[0], texture_[1]);
        const __m128 low23 = _mm_unpacklo_ps(texture_[2], texture_[3]);
        const __m128 high01 = _mm_unpackhi_ps(texture_[0], texture_[1]);
        const __m128 high23 = _mm_unpackhi_ps(texture_[2], texture_[3]);
        batch_.set(_mm_movelh_ps(low01, low23), _mm_movehl_ps(low23, low01), _mm_movelh_ps(high01, high23));
        batch_.prepare<T>();
        const __m128i f = Gouraud ? ColourQuad::bytesOf(colour_) : flat_;
        alignas(16) uint32_t shaded[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(shaded),
                        applyTextureFunction4(st_, batch_.texels<T>(w_), f));
        for (int k = 0; k < count; ++k) {
            if constexpr (Z != DF::None) {
                const uint32_t zValue = clampZ(z_[k], depthMax_);
                if (!(uint64_t{zValue} + depthBias_ > loadDepth<Z>(w_, depth_[k]))) continue;
                storeDepth<Z>(w_, depth_[k], zValue);
            }
            storeFrame<F>(w_, frame_[k], shaded[k]);
        }
    }
    // Moves the pixels after the first four to the front.
    QUARNEL_INLINE void shift() {
        for (int k = 0; k < 4; ++k)
            texture_[k] = texture_[k + 4];
        if constexpr (Gouraud) {
            for (int k = 0; k < 4; ++k)
                colour_[k] = colour_[k + 4];
        }
        if constexpr (Z != DF::None) {
            _mm_store_si128(reinterpret_cast<__m128i*>(z_),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(z_ + 4)));
            _mm_store_si128(reinterpret_cast<__m128i*>(z_ + 2),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(z_ + 6)));
            _mm_store_si128(reinterpret_cast<__m128i*>(depth_),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(depth_ + 4)));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(frame_),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(frame_ + 4)));
    }

    const DrawState& st_;
    uint32_t* const w_;
    TexelBatch batch_;
    const RowLanes step_;
    const __m128i flat_;
    const uint64_t depthBias_;
    const uint32_t depthMax_;
    // Pixels waiting: at most three between rows, up to seven while a row puts four more in line.
    int waiting_ = 0;
    __m128 texture_[8], colour_[8];
    alignas(16) int64_t z_[8];
    alignas(16) uint32_t frame_[8], depth_[8];
};
#endif

// Calls row(py, left, right) for every pixel row of the triangle that holds pixels inside the
// scissor rectangle, top to bottom, with its columns left .. right - 1.
template <typename Row>
QUARNEL_INLINE void forEachRow(const DrawState& st, const TriangleSetup& setup, Row&& row) {
    EdgeWalker longEdge(*setup.top, *setup.bottom, setup.rowBegin);
    for (int half = 0; half < 2; ++half) {
        const int32_t from = half == 0 ? setup.rowBegin : setup.midRow;
        const int32_t to = half == 0 ? setup.midRow : setup.rowEnd;
        if (from >= to) continue;
        EdgeWalker shortEdge = half == 0 ? EdgeWalker(*setup.top, *setup.mid, from)
                                         : EdgeWalker(*setup.mid, *setup.bottom, from);
        for (int32_t py = from; py < to; ++py, longEdge.next(), shortEdge.next()) {
            int32_t left = setup.shortEdgesLeft ? shortEdge.column() : longEdge.column();
            int32_t right = setup.shortEdgesLeft ? longEdge.column() : shortEdge.column();
            left = std::max(left, st.scissorX0);
            right = std::min(right, st.scissorX1 + 1);
            if (left < right) row(py, left, right);
        }
    }
}

// Triangles at most this many pixels wide are drawn as one stream of pixels.
constexpr int32_t kNarrowTriangle = 8;

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
void drawTriangleRows(const DrawState& state, uint32_t* w, const TriangleSetup& setup) {
    const SpanState span(state);
    const DrawState& st = span.st;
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
    const RowLanes step = rowLanesOf(setup.step);
    RowLanes lanes = rowLanesOf(a);
    using Stream = PixelStream<F, Z, T, Gouraud>;
    if constexpr (Stream::kApplies && !ConditionalWrites) {
        // Rows of a narrow triangle leave most four-pixel groups part empty; a wide one's rows fill
        // theirs, and are drawn a row at a time.
        const int32_t wide = std::max({setup.top->x, setup.mid->x, setup.bottom->x}) -
                             std::min({setup.top->x, setup.mid->x, setup.bottom->x});
        if (wide <= kNarrowTriangle * 16 && texelsApartOf(st)) {
            Stream stream(span, w, step, lanes);
            forEachRow(st, setup, [&](int32_t py, int32_t left, int32_t right) {
                plane.rowStartLanes<Z != DF::None, Gouraud, true>(left, py, lanes);
                stream.row(py, left, right, lanes);
            });
            stream.finish();
            return;
        }
    }
#endif
    forEachRow(st, setup, [&](int32_t py, int32_t left, int32_t right) {
#if defined(__SSE2__)
        if constexpr (kLanes) {
            plane.rowStartLanes<Z != DF::None, Gouraud, T != TM::None>(left, py, lanes);
            spanLanes<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, lanes, step);
            return;
        }
#endif
        plane.rowStart<Z != DF::None, Gouraud, T != TM::None>(left, py, a);
        spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, a, setup.step);
    });
}

} // namespace host::gs::raster
