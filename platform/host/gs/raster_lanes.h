// The rasterizer's vector lanes, each beside its portable twin: floors, the bilinear blend, texel
// sampling, the vertex colour, the texture function. The SSE2 lanes give the same bytes as the
// portable code, which builds without SSE2 and serves the one-pixel paths.
#pragma once

#include "platform/host/gs/raster_pixels.h"

#include <cstddef>

namespace host::gs::raster {

#if defined(__SSE2__)
// The masks of the kernels' lanes, each in every 32-bit lane (`pairs`: in every 16-bit lane), which
// they read from memory (raster.cpp): those of the PSMCT32 and PSMZ32 address terms (`words` keeps
// a word index inside local memory, `z32ColumnFlip` is layout::kZ32ColumnFlip), `next`, 1, from a
// texel to the next, `fraction`, which keeps a coordinate's 1/16 steps within its texel, and
// `alpha`, an RGBA8 colour's alpha. A compiler that sees a vector of equal lanes may build it from
// a general register, three instructions at each use, where a load from memory joins the
// arithmetic that reads it.
template <typename T> struct EveryLane { alignas(16) T lanes[4]; };
template <typename T> constexpr EveryLane<T> everyLane(T value) {
    return {{value, value, value, value}};
}
using LaneMask = EveryLane<int32_t>;
struct LaneMasks {
    LaneMask bits0to2, bit3, bit4, bit5;
    LaneMask pairs0to2, pairs3, pairs4, pairs5, pairsPage, pairsAbove4;
    LaneMask words, z32ColumnFlip, next, fraction, alpha;
};
extern const LaneMasks kLaneMasks;
// The floats that the kernels' lanes read from memory so, each in every lane: 16 and 8, a bilinear
// tap's scale and offset in 1/16 steps, and the bounds that floorLanes() clamps to.
using LaneFloat = EveryLane<float>;
struct LaneFloats {
    LaneFloat sixteen, eight, floorLow, floorHigh;
};
extern const LaneFloats kLaneFloats;
#endif

QUARNEL_KERNELS_BEGIN

#if defined(__SSE2__)
QUARNEL_INLINE I32x4 operator&(I32x4 a, const LaneMask& mask) {
    return a & I32x4::loadAligned(mask.lanes);
}
QUARNEL_INLINE I32x4 operator^(I32x4 a, const LaneMask& mask) {
    return a ^ I32x4::loadAligned(mask.lanes);
}
QUARNEL_INLINE I32x4 operator+(I32x4 a, const LaneMask& mask) {
    return a + I32x4::loadAligned(mask.lanes);
}

// floor() of four floats, safe for infinities and NaN: clamped to +-1e9 first, where a lane's floor
// is a whole number in range, which the AVX2 set rounds to in one instruction.
QUARNEL_INLINE I32x4 floorLanes(F32x4 v) {
    const LaneFloats& f = kLaneFloats;
    const F32x4 inRange =
        min(max(v, F32x4::loadAligned(f.floorLow.lanes)), F32x4::loadAligned(f.floorHigh.lanes));
#if defined(QUARNEL_KERNELS_AVX2)
    return truncate(roundedDown(inRange));
#else
    return floorInRange(inRange);
#endif
}
#endif

// Bilinear blend of four RGBA8 texels with weights in 1/16: two channels per 32-bit lane pair.
inline uint32_t blend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv) {
    const uint32_t iu = 16 - fu, iv = 16 - fv;
    uint32_t rbTop = (t00 & 0xFF00FFu) * iu + (t10 & 0xFF00FFu) * fu;
    uint32_t rbBottom = (t01 & 0xFF00FFu) * iu + (t11 & 0xFF00FFu) * fu;
    uint32_t gaTop = ((t00 >> 8) & 0xFF00FFu) * iu + ((t10 >> 8) & 0xFF00FFu) * fu;
    uint32_t gaBottom = ((t01 >> 8) & 0xFF00FFu) * iu + ((t11 >> 8) & 0xFF00FFu) * fu;
    uint32_t rb = ((rbTop * iv + rbBottom * fv) >> 8) & 0xFF00FFu;
    uint32_t ga = ((gaTop * iv + gaBottom * fv) >> 8) & 0xFF00FFu;
    return rb | ga << 8;
}

// floor() of two floats at once, safe for infinities and NaN.
QUARNEL_INLINE void floorPair(float a, float b, int32_t& ia, int32_t& ib) {
#if defined(__SSE2__)
    const I32x4 t = floorLanes(F32x4::of(a, b, 0, 0));
    ia = t.first();
    ib = t.bytesDown<4>().first();
#else
    ia = floorToInt(a);
    ib = floorToInt(b);
#endif
}

#if defined(__SSE2__)
// The bilinear blend with four channels in 16-bit lanes.
QUARNEL_INLINE uint32_t blendSimd(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu,
                                  uint32_t fv) {
    const int iu = static_cast<int>(16 - fu), u = static_cast<int>(fu);
    const U16x8 wu = U16x8::of(iu, iu, iu, iu, u, u, u, u);
    auto pair = [](uint32_t a, uint32_t b) {
        return widenLow(
            interleaveLow(I32x4::scalar(static_cast<int32_t>(a)), I32x4::scalar(static_cast<int32_t>(b))));
    };
    U16x8 top = pair(t00, t10) * wu, bottom = pair(t01, t11) * wu;
    top = top + top.highHalf();          // <= 255 x 16
    bottom = bottom + bottom.highHalf(); // <= 255 x 16
    const U16x8 mixed = top * U16x8::splat(static_cast<int>(16 - fv)) +
                        bottom * U16x8::splat(static_cast<int>(fv)); // <= 65280
    const U16x8 channels = mixed >> 8;
    return static_cast<uint32_t>(narrowToBytes(channels, channels).first());
}
#endif

template <TM T> QUARNEL_INLINE uint32_t sample(const uint32_t* w, const DrawState& st, float u, float v) {
    if constexpr (T == TM::Nearest32) {
        int32_t iu, iv;
        floorPair(u, v, iu, iv);
        return texel32(w, texelRow32(st, st.wrapV.apply(iv)), texelColumn32(st.wrapU.apply(iu)));
    } else if constexpr (T == TM::Bilinear32) {
        int32_t fu, fv;
        floorPair(u * 16.0f - 8.0f, v * 16.0f - 8.0f, fu, fv);
        const int32_t u0 = fu >> 4, v0 = fv >> 4;
        const uint32_t ca = texelColumn32(st.wrapU.apply(u0)), cb = texelColumn32(st.wrapU.apply(u0 + 1));
        const uint32_t ra = texelRow32(st, st.wrapV.apply(v0)), rb = texelRow32(st, st.wrapV.apply(v0 + 1));
#if defined(__SSE2__)
        return blendSimd(texel32(w, ra, ca), texel32(w, ra, cb), texel32(w, rb, ca), texel32(w, rb, cb),
                         static_cast<uint32_t>(fu & 15), static_cast<uint32_t>(fv & 15));
#else
        return blend(texel32(w, ra, ca), texel32(w, ra, cb), texel32(w, rb, ca), texel32(w, rb, cb),
                     static_cast<uint32_t>(fu & 15), static_cast<uint32_t>(fv & 15));
#endif
    } else {
        auto fetch = [&](int32_t x, int32_t y) {
            return fetchTexel(w, st.texels, st.texturePsm, static_cast<uint32_t>(x),
                              static_cast<uint32_t>(y));
        };
        if (!st.bilinear) return fetch(st.wrapU.apply(floorToInt(u)), st.wrapV.apply(floorToInt(v)));
        int32_t fu = floorToInt(u * 16.0f - 8.0f), fv = floorToInt(v * 16.0f - 8.0f);
        int32_t u0 = fu >> 4, v0 = fv >> 4;
        int32_t ua = st.wrapU.apply(u0), ub = st.wrapU.apply(u0 + 1);
        int32_t va = st.wrapV.apply(v0), vb = st.wrapV.apply(v0 + 1);
        return blend(fetch(ua, va), fetch(ub, va), fetch(ua, vb), fetch(ub, vb),
                     static_cast<uint32_t>(fu & 15), static_cast<uint32_t>(fv & 15));
    }
}

#if defined(__SSE2__)
// WrapLanes loads a Wrap's four fields at once.
static_assert(offsetof(Wrap, hi) == offsetof(Wrap, lo) + 4 &&
              offsetof(Wrap, mask) == offsetof(Wrap, lo) + 8 &&
              offsetof(Wrap, bits) == offsetof(Wrap, lo) + 12 && sizeof(Wrap) == 16);
struct WrapLanes {
    I32x4 lo, hi, mask, bits;
    bool clamps; // false: lo and hi are the int32 limits, which no index passes
    explicit WrapLanes(const Wrap& w) : WrapLanes(w, I32x4::load(&w)) {}
    // `all`: lo, hi, mask and bits, the order of Wrap's fields.
    WrapLanes(const Wrap& w, I32x4 all)
        : lo(all.broadcast<0>()), hi(all.broadcast<1>()), mask(all.broadcast<2>()), bits(all.broadcast<3>()),
          clamps(w.lo != INT32_MIN || w.hi != INT32_MAX) {}
    // Wrap::apply on four lanes: below lo gives lo, else above hi gives hi.
    QUARNEL_INLINE I32x4 apply(I32x4 i) const {
        if (!clamps) return (i & mask) | bits;
        const I32x4 clamped = select(i < lo, lo, select(i > hi, hi, i));
        return (clamped & mask) | bits;
    }
};

// A PSMCT32 texture's constants as vectors, built once for a primitive's spans. `pages`: the pages
// of one row of pages, its low 16 bits (the rest does not reach a word index, see TexelBatch::rows);
// `pages16` the same in both 16-bit halves of each lane.
// `narrowColumns`, `narrowRows`: every wrapped column, row lies in 0 ..= 2047 (TexelBatch::columnPairs(),
// rowPairs()).
struct TextureLanes {
    F32x4 scaleU, scaleV;
    I32x4 base, pages, pages16;
    WrapLanes wrapU, wrapV;
    bool narrowColumns, narrowRows;
    explicit TextureLanes(const DrawState& st)
        : scaleU(F32x4::splat(st.scaleU)), scaleV(F32x4::splat(st.scaleV)),
          base(I32x4::splat(static_cast<int32_t>(st.texels.base()))),
          pages(I32x4::splat(
              static_cast<int32_t>((st.texels.pageRowStride() / layout::kWordsPerPage) & 0xFFFF))),
          pages16(pages | pages << 16), wrapU(st.wrapU), wrapV(st.wrapV),
          narrowColumns(st.kernels ? st.narrowColumns : st.wrapU.narrow()),
          narrowRows(st.kernels ? st.narrowRows : st.wrapV.narrow()) {}
};

// Texture coordinates and PSMCT32 texel indices of four neighbouring pixels at once, with the same
// arithmetic as sample(): every lane steps S, T, Q one pixel at a time, as the one-pixel path does,
// so both give the same texels. Lanes: how it holds the texture's constants, by reference (a batch
// made for one span, where a compiler sees through the reference) or by value (a batch kept across a
// triangle's pixels, which would read them through the reference again after every store).
template <typename Lanes = const TextureLanes&> class TexelBatch {
  public:
    // From s, t, q, 0 and their steps: the four pixels' values as four (s, t, q, 0) vectors, each the
    // last plus one step, then turned into an S, a T and a Q vector.
    TexelBatch(const TextureLanes& lanes, F32x4 stq, F32x4 step)
        : ds_(step.broadcast<0>()), dt_(step.broadcast<1>()), dq_(step.broadcast<2>()), lanes_(lanes) {
        const F32x4 p1 = stq + step, p2 = p1 + step, p3 = p2 + step;
        transpose(stq, p1, p2, p3, s_, t_, q_);
    }

    // Without pixels of its own: prepare(s, t, q) gives each four.
    explicit TexelBatch(const TextureLanes& lanes)
        : ds_(F32x4::zero()), dt_(F32x4::zero()), dq_(F32x4::zero()), lanes_(lanes) {}
    // The same, holding by value the constants of `st`'s texture, worked out in place.
    explicit TexelBatch(const DrawState& st)
        : ds_(F32x4::zero()), dt_(F32x4::zero()), dq_(F32x4::zero()), lanes_(st) {}

    // The PSMCT32 column term: pages of 64, then layout::ct32ColumnBits of each lane.
    QUARNEL_INLINE static I32x4 columns(I32x4 u) {
        const LaneMasks& m = kLaneMasks;
        const I32x4 page = shiftRightLogical(u, 6) << 11;
        const I32x4 within = ((u & m.bits0to2) | (u & m.bit3) << 3) | ((u & m.bit4) << 4 | (u & m.bit5) << 5);
        return page + within;
    }

    // columns() of the lanes of a and b, each in 0 ..= 2047, as 16-bit lanes at once: both terms fit
    // 16 bits, and no shift here moves a bit out of its 16-bit half.
    QUARNEL_INLINE static void columnPairs(I32x4 a, I32x4 b, I32x4& ca, I32x4& cb) {
        const I32x4 u(narrowTo16(a, b).v);
        const LaneMasks& m = kLaneMasks;
        const I32x4 page = (u & m.pairsPage) << 5;
        const I32x4 within =
            ((u & m.pairs0to2) | (u & m.pairs3) << 3) | ((u & m.pairs4) << 4 | (u & m.pairs5) << 5);
        const U16x8 c(page | within);
        ca = I32x4(interleaveLow(c, U16x8(I32x4::zero())).v);
        cb = I32x4(interleaveHigh(c, U16x8(I32x4::zero())).v);
    }

  private:
    // Four texel indices, each inside local memory (index()). The AVX2 set keeps them in a register
    // and reads the four words with one instruction; the SSE2 set stores them where taps() works
    // them out and reads them back, as four loads take fewer instructions than moving each lane out
    // of a vector, which a compiler would do for them.
#if defined(QUARNEL_KERNELS_AVX2)
    using Indices = I32x4;
    QUARNEL_INLINE static I32x4 gather(const uint32_t* w, I32x4 indices) {
        return gatherWords(w, indices);
    }
#else
    struct Indices {
        alignas(16) uint32_t lanes[4];
        QUARNEL_INLINE Indices& operator=(I32x4 indices) {
            indices.storeAligned(lanes);
            return *this;
        }
    };
    QUARNEL_INLINE static I32x4 gather(const uint32_t* w, const Indices& indices) {
        const volatile uint32_t* const i = indices.lanes;
        auto at = [&](int k) { return static_cast<int32_t>(w[i[k]]); };
        return lowHalves(interleaveLow(I32x4::scalar(at(0)), I32x4::scalar(at(1))),
                         interleaveLow(I32x4::scalar(at(2)), I32x4::scalar(at(3))));
    }
#endif

  public:
    // What four pixels' texels are read and blended from: the taps' indices and the weights in
    // 1/16 (bilinear).
    struct Taps {
        Indices i00, i10, i01, i11;
        I32x4 weightU, weightV;
    };

    template <TM T> QUARNEL_INLINE void prepare() {
        taps_ = taps<T>(s_, t_, q_);
    }
    // The taps of four pixels of S, T and Q as given, the batch's own left as they are.
    template <TM T> QUARNEL_INLINE Taps taps(F32x4 s, F32x4 t, F32x4 q) const {
        Taps group;
        const F32x4 inverse = F32x4::splat(1.0f) / q;
        const F32x4 u = s * inverse * lanes_.scaleU;
        const F32x4 v = t * inverse * lanes_.scaleV;
        if constexpr (T == TM::Nearest32) {
            const I32x4 column = columns(lanes_.wrapU.apply(floorLanes(u)));
            const I32x4 row = rows(lanes_.wrapV.apply(floorLanes(v)));
            group.i00 = index(row, column);
        } else {
            const LaneFloats& f = kLaneFloats;
            const F32x4 sixteen = F32x4::loadAligned(f.sixteen.lanes),
                        eight = F32x4::loadAligned(f.eight.lanes);
            const I32x4 fu = floorLanes(u * sixteen - eight), fv = floorLanes(v * sixteen - eight);
            const I32x4 u0 = fu >> 4, v0 = fv >> 4;
            const LaneMasks& m = kLaneMasks;
            const I32x4 wu0 = lanes_.wrapU.apply(u0), wu1 = lanes_.wrapU.apply(u0 + m.next);
            I32x4 ca, cb;
            if (lanes_.narrowColumns) {
                columnPairs(wu0, wu1, ca, cb);
            } else {
                ca = columns(wu0);
                cb = columns(wu1);
            }
            const I32x4 wv0 = lanes_.wrapV.apply(v0), wv1 = lanes_.wrapV.apply(v0 + m.next);
            I32x4 ra, rb;
            if (lanes_.narrowRows) {
                rowPairs(wv0, wv1, ra, rb);
            } else {
                ra = rows(wv0);
                rb = rows(wv1);
            }
            group.i00 = index(ra, ca);
            group.i10 = index(ra, cb);
            group.i01 = index(rb, ca);
            group.i11 = index(rb, cb);
            group.weightU = fu & m.fraction;
            group.weightV = fv & m.fraction;
        }
        return group;
    }

    // The texels of the batch's own pixels, of their taps as prepare() left them.
    template <TM T> QUARNEL_INLINE I32x4 texels(const uint32_t* w) const {
        return texels<T>(w, taps_);
    }
    // The texels of four pixels of S, T and Q as given, the batch's own left as they are.
    template <TM T> QUARNEL_INLINE I32x4 texels(const uint32_t* w, F32x4 s, F32x4 t, F32x4 q) const {
        return texels<T>(w, taps<T>(s, t, q));
    }
#if defined(QUARNEL_KERNELS_AVX2)
    // The four pixels' bilinear texels as their sixteen channels in 16-bit lanes, each at most 255,
    // with the arithmetic of blendSimd() on all of them at once.
    QUARNEL_INLINE static U16x16 blendedChannels(const uint32_t* w, const Taps& taps) {
        const I32x4 t00 = gather(w, taps.i00), t10 = gather(w, taps.i10), t01 = gather(w, taps.i01),
                    t11 = gather(w, taps.i11);
        const U16x16 fu = widenEachLowByteFourTimes(taps.weightU),
                     fv = widenEachLowByteFourTimes(taps.weightV);
        // 16 in every 16-bit lane, the mask of their bit 4, loaded: a splat is built from a
        // general register on every row.
        const U16x16 sixteen = U16x16::twice(kLaneMasks.pairs4.lanes);
        const U16x16 iu = sixteen - fu, iv = sixteen - fv;
        const U16x16 top = widen(t00) * iu + widen(t10) * fu; // <= 255 x 16
        const U16x16 bottom = widen(t01) * iu + widen(t11) * fu;
        return (top * iv + bottom * fv) >> 8; // <= 65280 >> 8
    }
    // The texels of four pixels of S, T and Q as given, for the texture function: bilinear ones as
    // blendedChannels(), which it reads without narrowing them to bytes first.
    template <TM T>
    QUARNEL_INLINE auto texelsForFunction(const uint32_t* w, F32x4 s, F32x4 t, F32x4 q) const {
        if constexpr (T == TM::Bilinear32)
            return blendedChannels(w, taps<T>(s, t, q));
        else
            return texels<T>(w, s, t, q);
    }
#endif
    // The four pixels' texels as RGBA8, bilinear ones blended with the arithmetic of blendSimd().
    template <TM T> QUARNEL_INLINE static I32x4 texels(const uint32_t* w, const Taps& taps) {
        if constexpr (T == TM::Nearest32) {
            return gather(w, taps.i00);
        } else {
#if defined(QUARNEL_KERNELS_AVX2)
            return narrowToBytes(blendedChannels(w, taps));
#else
            const I32x4 t00 = gather(w, taps.i00);
            const I32x4 t10 = gather(w, taps.i10), t01 = gather(w, taps.i01), t11 = gather(w, taps.i11);
            U16x8 fuLo, fuHi, fvLo, fvHi;
            channelWeights(taps.weightU, fuLo, fuHi);
            channelWeights(taps.weightV, fvLo, fvHi);
            const U16x8 sixteen = U16x8::splat(16);
            auto half = [&](U16x8 a, U16x8 b, U16x8 c, U16x8 d, U16x8 fu, U16x8 fv) {
                const U16x8 iu = sixteen - fu, iv = sixteen - fv;
                const U16x8 top = a * iu + b * fu; // <= 255 x 16
                const U16x8 bottom = c * iu + d * fu;
                return (top * iv + bottom * fv) >> 8;
            };
            const U16x8 lo = half(widenLow(t00), widenLow(t10), widenLow(t01), widenLow(t11), fuLo, fvLo);
            const U16x8 hi = half(widenHigh(t00), widenHigh(t10), widenHigh(t01), widenHigh(t11), fuHi, fvHi);
            return narrowToBytes(lo, hi);
#endif
        }
    }

    QUARNEL_INLINE void advance() {
        for (int k = 0; k < 4; ++k) {
            s_ += ds_;
            t_ += dt_;
            q_ += dq_;
        }
    }

  private:
    // Each of the four pixels' weights repeated over its four channels: pixels 0, 1 in `low`, 2, 3
    // in `high`.
    QUARNEL_INLINE static void channelWeights(I32x4 weights, U16x8& low, U16x8& high) {
        const U16x8 halves = narrowTo16(weights, weights);
        const I32x4 pairs(interleaveLow(halves, halves).v);
        low = U16x8(interleaveLow(pairs, pairs));
        high = U16x8(interleaveHigh(pairs, pairs));
    }
    // The row term: base, rows of pages, then layout::ct32RowBits of each lane. It is only ever read
    // modulo the words of local memory (index()), 2^20: the rows of pages times the pages of a row
    // modulo 2^16, as 16-bit lanes multiply them, times a page of 2^11 words gives it exactly.
    I32x4 rows(I32x4 v) const {
        static_assert(layout::kWordsPerPage == 1u << 11 && layout::kWordMask < 1u << 27);
        // The high 16 bits of each lane's product are those of `pages`, zero, times the others.
        const I32x4 offset = I32x4((U16x8(shiftRightLogical(v, 5)) * U16x8(lanes_.pages)).v) << 11;
        const LaneMasks& m = kLaneMasks;
        const I32x4 within = (v & m.bits0to2) << 3 | ((v & m.bit3) << 4 | (v & m.bit4) << 5);
        return lanes_.base + offset + within;
    }
    // rows() of the lanes of a and b, each in 0 ..= 2047, as 16-bit lanes at once: the rows of pages
    // times the pages of a row modulo 2^16, and the row in its page five bits up, each fit 16 bits,
    // and no shift before they are put side by side moves a bit out of its 16-bit half. Side by
    // side in a 32-bit lane, five bits down, they give the two terms in their places.
    QUARNEL_INLINE void rowPairs(I32x4 a, I32x4 b, I32x4& ra, I32x4& rb) const {
        const LaneMasks& m = kLaneMasks;
        const I32x4 v(narrowTo16(a, b).v);
        const U16x8 offset = U16x8(shiftRightLogical(v & m.pairsAbove4, 5)) * U16x8(lanes_.pages16);
        const U16x8 within(((v & m.pairs0to2) << 8) | ((v & m.pairs3) << 9 | (v & m.pairs4) << 10));
        ra = lanes_.base + shiftRightLogical(I32x4(interleaveLow(within, offset).v), 5);
        rb = lanes_.base + shiftRightLogical(I32x4(interleaveHigh(within, offset).v), 5);
    }
    static I32x4 index(I32x4 row, I32x4 column) {
        return (row + column) & kLaneMasks.words;
    }

    F32x4 s_, t_, q_;
    const F32x4 ds_, dt_, dq_;
    Lanes lanes_;
    Taps taps_;
};
#endif

// The interpolated vertex colour of a pixel as RGBA8: truncated, and clamped to 0..255 (NaN to 0).
struct ColourStepper {
#if defined(__SSE2__)
    F32x4 value, step;
    ColourStepper(const Attr& a, const Attr& d)
        : value(F32x4::of(a.r, a.g, a.b, a.a)), step(F32x4::of(d.r, d.g, d.b, d.a)) {}
    ColourStepper(F32x4 a, F32x4 d) : value(a), step(d) {}
    uint32_t bytes() const {
        const I32x4 i = truncate(value);
        const U16x8 halves = narrowTo16(i, i);
        return static_cast<uint32_t>(narrowToBytes(halves, halves).first());
    }
    void advance() {
        value += step;
    }
#else
    float value[4], step[4];
    ColourStepper(const Attr& a, const Attr& d) : value{a.r, a.g, a.b, a.a}, step{d.r, d.g, d.b, d.a} {}
    uint32_t bytes() const {
        return pack(toByte(value[0]), toByte(value[1]), toByte(value[2]), toByte(value[3]));
    }
    void advance() {
        for (int i = 0; i < 4; ++i)
            value[i] += step[i];
    }
#endif
};

// MODULATE: (t x f) >> 7 clamped to 255 per channel; DECAL: the texel. TCC = 0 keeps f's alpha.
QUARNEL_INLINE uint32_t applyTextureFunction(const DrawState& st, uint32_t t, uint32_t f) {
    uint32_t c;
    if (st.decal) {
        c = t;
    } else {
#if defined(__SSE2__)
        const U16x8 m = (widenLow(I32x4::scalar(static_cast<int32_t>(t))) *
                         widenLow(I32x4::scalar(static_cast<int32_t>(f)))) >>
                        7;
        c = static_cast<uint32_t>(narrowToBytes(m, m).first());
#else
        auto mod = [&](int shift) {
            return std::min<uint32_t>(255, (((t >> shift) & 0xFF) * ((f >> shift) & 0xFF)) >> 7) << shift;
        };
        c = mod(0) | mod(8) | mod(16) | mod(24);
#endif
    }
    return st.textureAlpha ? c : (c & 0xFFFFFFu) | (f & 0xFF000000u);
}

#if defined(__SSE2__)
// The vertex colours of four neighbouring pixels as RGBA8, each lane stepped one pixel at a time as
// ColourStepper is, so both give the same bytes.
struct ColourQuad {
    F32x4 value[4];
    const F32x4 step;
    ColourQuad(F32x4 a, F32x4 d) : step(d) {
        value[0] = a;
        for (int k = 1; k < 4; ++k)
            value[k] = value[k - 1] + step;
    }
    // One colour r, g, b, a as RGBA8 in all four lanes.
    QUARNEL_INLINE static I32x4 bytesOf(F32x4 colour) {
        const I32x4 i = truncate(colour);
        const U16x8 halves = narrowTo16(i, i);
        return narrowToBytes(halves, halves);
    }
    QUARNEL_INLINE I32x4 bytes() const { return bytesOf(value); }
    // Four pixels' colours r, g, b, a as RGBA8.
    QUARNEL_INLINE static I32x4 bytesOf(F32x4 c0, F32x4 c1, F32x4 c2, F32x4 c3) {
        return narrowToBytes(narrowTo16(truncate(c0), truncate(c1)), narrowTo16(truncate(c2), truncate(c3)));
    }
    QUARNEL_INLINE static I32x4 bytesOf(const F32x4* colours) {
        return bytesOf(colours[0], colours[1], colours[2], colours[3]);
    }
    // The next four pixels continue from the last one, one step each.
    QUARNEL_INLINE void advance() {
        value[0] = value[3] + step;
        for (int k = 1; k < 4; ++k)
            value[k] = value[k - 1] + step;
    }
};

// The texture function's colours `c` with TCC's alpha: the texel's, else that of `f`.
QUARNEL_INLINE I32x4 withTextureAlpha(const DrawState& st, I32x4 c, I32x4 f) {
    if (st.textureAlpha) return c;
    const I32x4 alpha = I32x4::loadAligned(kLaneMasks.alpha.lanes);
    return andNot(alpha, c) | (alpha & f);
}

// applyTextureFunction() on four pixels.
QUARNEL_INLINE I32x4 applyTextureFunction4(const DrawState& st, I32x4 t, I32x4 f) {
    I32x4 c = t;
#if defined(QUARNEL_KERNELS_AVX2)
    // The same lane arithmetic on the four pixels' sixteen channels at once.
    if (!st.decal) c = narrowToBytes((widen(t) * widen(f)) >> 7);
#else
    if (!st.decal) c = narrowToBytes((widenLow(t) * widenLow(f)) >> 7, (widenHigh(t) * widenHigh(f)) >> 7);
#endif
    return withTextureAlpha(st, c, f);
}
#if defined(QUARNEL_KERNELS_AVX2)
// The same of texels given as their sixteen channels, each at most 255: narrowed to bytes they are
// the texels, and those bytes widened again are the channels.
QUARNEL_INLINE I32x4 applyTextureFunction4(const DrawState& st, U16x16 t, I32x4 f) {
    if (!st.decal) t = (t * widen(f)) >> 7;
    return withTextureAlpha(st, narrowToBytes(t), f);
}
#endif
#endif

QUARNEL_KERNELS_END
} // namespace host::gs::raster
