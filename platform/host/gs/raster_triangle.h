// Triangles: the exact integer edge walk, the attribute planes and the rows between the edges.
#pragma once

#include "platform/host/gs/raster_span.h"

namespace host::gs::raster {

// The column where edge p -> q (p above q) crosses pixel row y, rounded up: the first pixel at or
// right of the edge, stepped row by row in exact integer arithmetic. Both triangles sharing an edge
// compute it from the same two ends, so a pixel on the edge belongs to exactly one of them.
class EdgeWalker {
  public:
    EdgeWalker(const Vertex& p, const Vertex& q, int32_t row) {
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
    // defaults. A flat
    // triangle's colour planes have no slope, so its colour is the same at every pixel.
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

struct TriangleSetup {
    const Plane& plane;
    Attr step;
    const Vertex *top, *mid, *bottom;
    int32_t rowBegin, midRow, rowEnd;
    bool shortEdgesLeft;
};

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
#endif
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
            if (left >= right) continue;
#if defined(__SSE2__)
            if constexpr (kLanes) {
                plane.rowStartLanes<Z != DF::None, Gouraud, T != TM::None>(left, py, lanes);
                spanLanes<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, lanes, step);
                continue;
            }
#endif
            plane.rowStart<Z != DF::None, Gouraud, T != TM::None>(left, py, a);
            spanBody<F, Z, T, Gouraud, ConditionalWrites>(span, w, py, left, right, a, setup.step);
        }
    }
}

} // namespace host::gs::raster
