// The rasterizer's vector lanes, each beside its portable twin: floors, the bilinear blend, texel
// sampling, the vertex colour, the texture function. The SSE2 lanes give the same bytes as the
// portable code, which builds without SSE2 and serves the one-pixel paths.
#pragma once

#include "platform/host/gs/raster_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::gs::raster {

#if defined(__SSE2__)
// Four floats truncated to integers, with the SSE2 conversion's answer 0x80000000 for NaN and for
// lanes out of range. WebAssembly's conversion saturates instead, and the SSE2 emulation over it
// converts lane by lane; this is the same answer in four lanes at once.
QUARNEL_INLINE __m128i truncateLanes(__m128 v) {
#if defined(__wasm_simd128__)
    const v128_t inRange = wasm_f32x4_lt(wasm_f32x4_abs(v), wasm_f32x4_splat(2147483648.0f));
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(v), wasm_i32x4_splat(INT32_MIN), inRange);
#else
    return _mm_cvttps_epi32(v);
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
    __m128 v = _mm_setr_ps(a, b, 0, 0);
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0e9f)), _mm_set1_ps(1.0e9f));
    __m128i t = truncateLanes(v);
    t = _mm_add_epi32(
        t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t)))); // -1 where truncation rounded up
    ia = _mm_cvtsi128_si32(t);
    ib = _mm_cvtsi128_si32(_mm_srli_si128(t, 4));
#else
    ia = floorToInt(a);
    ib = floorToInt(b);
#endif
}

#if defined(__SSE2__)
// The bilinear blend with four channels in 16-bit lanes.
QUARNEL_INLINE uint32_t blendSimd(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu,
                                  uint32_t fv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wu = _mm_setr_epi16(short(16 - fu), short(16 - fu), short(16 - fu), short(16 - fu),
                                      short(fu), short(fu), short(fu), short(fu));
    __m128i top =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t00)), _mm_cvtsi32_si128(int(t10))), zero);
    __m128i bottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t01)), _mm_cvtsi32_si128(int(t11))), zero);
    top = _mm_mullo_epi16(top, wu);
    bottom = _mm_mullo_epi16(bottom, wu);
    top = _mm_add_epi16(top, _mm_srli_si128(top, 8));          // <= 255 x 16
    bottom = _mm_add_epi16(bottom, _mm_srli_si128(bottom, 8)); // <= 255 x 16
    __m128i mixed = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(16 - fv))),
                                  _mm_mullo_epi16(bottom, _mm_set1_epi16(short(fv)))); // <= 65280
    mixed = _mm_srli_epi16(mixed, 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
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
struct WrapLanes {
    __m128i lo, hi, mask, bits;
    bool clamps; // false: lo and hi are the int32 limits, which no index passes
    explicit WrapLanes(const Wrap& w)
        : lo(_mm_set1_epi32(w.lo)), hi(_mm_set1_epi32(w.hi)), mask(_mm_set1_epi32(w.mask)),
          bits(_mm_set1_epi32(w.bits)), clamps(w.lo != INT32_MIN || w.hi != INT32_MAX) {}
    // Wrap::apply on four lanes: below lo gives lo, else above hi gives hi.
    QUARNEL_INLINE __m128i apply(__m128i i) const {
        if (!clamps) return _mm_or_si128(_mm_and_si128(i, mask), bits);
        const __m128i below = _mm_cmplt_epi32(i, lo), above = _mm_cmpgt_epi32(i, hi);
        __m128i r = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, i));
        r = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, r));
        return _mm_or_si128(_mm_and_si128(r, mask), bits);
    }
};

// A PSMCT32 texture's constants as vectors, built once for a primitive's spans.
struct TextureLanes {
    __m128 scaleU, scaleV;
    __m128i base, stride;
    WrapLanes wrapU, wrapV;
    explicit TextureLanes(const DrawState& st)
        : scaleU(_mm_set1_ps(st.scaleU)), scaleV(_mm_set1_ps(st.scaleV)),
          base(_mm_set1_epi32(static_cast<int>(st.texels.base()))),
          stride(_mm_set1_epi32(static_cast<int>(st.texels.pageRowStride()))), wrapU(st.wrapU),
          wrapV(st.wrapV) {}
};

// Texture coordinates and PSMCT32 texel indices of four neighbouring pixels at once, with the same
// arithmetic as sample(): every lane steps S, T, Q one pixel at a time, as the one-pixel path does,
// so both give the same texels.
class TexelBatch {
  public:
    // From s, t, q, 0 and their steps: the four pixels' values as four (s, t, q, 0) vectors, each the
    // last plus one step, then turned into an S, a T and a Q vector.
    TexelBatch(const TextureLanes& lanes, __m128 stq, __m128 step)
        : ds_(_mm_shuffle_ps(step, step, 0x00)), dt_(_mm_shuffle_ps(step, step, 0x55)),
          dq_(_mm_shuffle_ps(step, step, 0xAA)), scaleU_(lanes.scaleU), scaleV_(lanes.scaleV),
          base_(lanes.base), stride_(lanes.stride), wrapU_(lanes.wrapU), wrapV_(lanes.wrapV) {
        const __m128 p1 = _mm_add_ps(stq, step), p2 = _mm_add_ps(p1, step), p3 = _mm_add_ps(p2, step);
        const __m128 low01 = _mm_unpacklo_ps(stq, p1), low23 = _mm_unpacklo_ps(p2, p3);   // s s t t
        const __m128 high01 = _mm_unpackhi_ps(stq, p1), high23 = _mm_unpackhi_ps(p2, p3); // q q 0 0
        s_ = _mm_movelh_ps(low01, low23);
        t_ = _mm_movehl_ps(low23, low01);
        q_ = _mm_movelh_ps(high01, high23);
    }

    // The next four pixels' S, T and Q, as they come.
    QUARNEL_INLINE void set(__m128 s, __m128 t, __m128 q) { s_ = s, t_ = t, q_ = q; }

    // The PSMCT32 column term: pages of 64, then layout::ct32ColumnBits of each lane.
    QUARNEL_INLINE static __m128i columns(__m128i u) {
        const __m128i page = _mm_slli_epi32(_mm_srli_epi32(u, 6), 11);
        const __m128i within =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(7)),
                                      _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(8)), 3)),
                         _mm_or_si128(_mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(16)), 4),
                                      _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(32)), 5)));
        return _mm_add_epi32(page, within);
    }

    template <TM T> QUARNEL_INLINE void prepare() {
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), q_);
        __m128 u = _mm_mul_ps(_mm_mul_ps(s_, inverse), scaleU_);
        __m128 v = _mm_mul_ps(_mm_mul_ps(t_, inverse), scaleV_);
        if constexpr (T == TM::Nearest32) {
            const __m128i column = columns(wrapU_.apply(floor4(u)));
            const __m128i row = rows(wrapV_.apply(floor4(v)));
            _mm_store_si128(reinterpret_cast<__m128i*>(i00_), index(row, column));
        } else {
            const __m128 sixteen = _mm_set1_ps(16.0f), half = _mm_set1_ps(8.0f);
            const __m128i fu = floor4(_mm_sub_ps(_mm_mul_ps(u, sixteen), half));
            const __m128i fv = floor4(_mm_sub_ps(_mm_mul_ps(v, sixteen), half));
            const __m128i u0 = _mm_srai_epi32(fu, 4), v0 = _mm_srai_epi32(fv, 4), one = _mm_set1_epi32(1);
            const __m128i ca = columns(wrapU_.apply(u0)), cb = columns(wrapU_.apply(_mm_add_epi32(u0, one)));
            const __m128i ra = rows(wrapV_.apply(v0)), rb = rows(wrapV_.apply(_mm_add_epi32(v0, one)));
            _mm_store_si128(reinterpret_cast<__m128i*>(i00_), index(ra, ca));
            _mm_store_si128(reinterpret_cast<__m128i*>(i10_), index(ra, cb));
            _mm_store_si128(reinterpret_cast<__m128i*>(i01_), index(rb, ca));
            _mm_store_si128(reinterpret_cast<__m128i*>(i11_), index(rb, cb));
            const __m128i fifteen = _mm_set1_epi32(15);
            weightU_ = _mm_and_si128(fu, fifteen);
            weightV_ = _mm_and_si128(fv, fifteen);
        }
    }

    // The four pixels' texels as RGBA8, bilinear ones blended with the arithmetic of blendSimd().
    template <TM T> QUARNEL_INLINE __m128i texels(const uint32_t* w) const {
        const __m128i t00 = gather(w, i00_);
        if constexpr (T == TM::Nearest32) {
            return t00;
        } else {
            const __m128i t10 = gather(w, i10_), t01 = gather(w, i01_), t11 = gather(w, i11_);
            // Weights of pixels 0, 1 (low) and 2, 3 (high), each repeated over its four channels.
            const __m128i sixteen = _mm_set1_epi16(16);
            const __m128i u16 = _mm_packs_epi32(weightU_, weightU_),
                          v16 = _mm_packs_epi32(weightV_, weightV_);
            const __m128i uPairs = _mm_unpacklo_epi16(u16, u16), vPairs = _mm_unpacklo_epi16(v16, v16);
            const __m128i fuLo = _mm_unpacklo_epi32(uPairs, uPairs),
                          fuHi = _mm_unpackhi_epi32(uPairs, uPairs);
            const __m128i fvLo = _mm_unpacklo_epi32(vPairs, vPairs),
                          fvHi = _mm_unpackhi_epi32(vPairs, vPairs);
            const __m128i zero = _mm_setzero_si128();
            auto half = [&](__m128i a, __m128i b, __m128i c, __m128i d, __m128i fu, __m128i fv) {
                const __m128i iu = _mm_sub_epi16(sixteen, fu), iv = _mm_sub_epi16(sixteen, fv);
                const __m128i top =
                    _mm_add_epi16(_mm_mullo_epi16(a, iu), _mm_mullo_epi16(b, fu)); // <= 255 x 16
                const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c, iu), _mm_mullo_epi16(d, fu));
                return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, iv), _mm_mullo_epi16(bottom, fv)),
                                      8);
            };
            const __m128i lo = half(_mm_unpacklo_epi8(t00, zero), _mm_unpacklo_epi8(t10, zero),
                                    _mm_unpacklo_epi8(t01, zero), _mm_unpacklo_epi8(t11, zero), fuLo, fvLo);
            const __m128i hi = half(_mm_unpackhi_epi8(t00, zero), _mm_unpackhi_epi8(t10, zero),
                                    _mm_unpackhi_epi8(t01, zero), _mm_unpackhi_epi8(t11, zero), fuHi, fvHi);
            return _mm_packus_epi16(lo, hi);
        }
    }

    QUARNEL_INLINE void advance() {
        for (int k = 0; k < 4; ++k) {
            s_ = _mm_add_ps(s_, ds_);
            t_ = _mm_add_ps(t_, dt_);
            q_ = _mm_add_ps(q_, dq_);
        }
    }

  private:
    QUARNEL_INLINE static __m128i gather(const uint32_t* w, const uint32_t* i) {
        return _mm_setr_epi32(static_cast<int>(w[i[0]]), static_cast<int>(w[i[1]]), static_cast<int>(w[i[2]]),
                              static_cast<int>(w[i[3]]));
    }
    // floorPair() on four lanes.
    static __m128i floor4(__m128 v) {
#if defined(__wasm_simd128__)
        // The same in WebAssembly's own instructions: pmax and pmin with their operands swapped are
        // SSE2's max and min, NaN and signed zeros included, and a clamped lane's floor is a whole
        // number in range, which the conversion keeps.
        v = wasm_f32x4_pmin(wasm_f32x4_splat(1.0e9f), wasm_f32x4_pmax(wasm_f32x4_splat(-1.0e9f), v));
        return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_floor(v));
#else
        v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0e9f)), _mm_set1_ps(1.0e9f));
        const __m128i t = truncateLanes(v);
        return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))));
#endif
    }
    // The row term: base, rows of pages, then layout::ct32RowBits of each lane.
    __m128i rows(__m128i v) const {
        const __m128i pageRow = _mm_srli_epi32(v, 5);
#if defined(__wasm_simd128__)
        // The low words of the products, which WebAssembly multiplies in one instruction.
        const __m128i offset = wasm_i32x4_mul(pageRow, stride_);
#else
        const __m128i even = _mm_mul_epu32(pageRow, stride_);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(pageRow, 32), stride_);
        const __m128i offset = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
#endif
        const __m128i within =
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(7)), 3),
                         _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(8)), 4),
                                      _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(16)), 5)));
        return _mm_add_epi32(_mm_add_epi32(base_, offset), within);
    }
    static __m128i index(__m128i row, __m128i column) {
        return _mm_and_si128(_mm_add_epi32(row, column), _mm_set1_epi32(static_cast<int>(layout::kWordMask)));
    }

    __m128 s_, t_, q_;
    const __m128 ds_, dt_, dq_;
    const __m128& scaleU_;
    const __m128& scaleV_;
    const __m128i& base_;
    const __m128i& stride_;
    const WrapLanes& wrapU_;
    const WrapLanes& wrapV_;
    alignas(16) uint32_t i00_[4], i10_[4], i01_[4], i11_[4];
    __m128i weightU_, weightV_;
};
#endif

// The interpolated vertex colour of a pixel as RGBA8: truncated, and clamped to 0..255 (NaN to 0).
struct ColourStepper {
#if defined(__SSE2__)
    __m128 value, step;
    ColourStepper(const Attr& a, const Attr& d)
        : value(_mm_setr_ps(a.r, a.g, a.b, a.a)), step(_mm_setr_ps(d.r, d.g, d.b, d.a)) {}
    ColourStepper(__m128 a, __m128 d) : value(a), step(d) {}
    uint32_t bytes() const {
        __m128i i = truncateLanes(value);
        i = _mm_packs_epi32(i, i);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(i, i)));
    }
    void advance() {
        value = _mm_add_ps(value, step);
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
        const __m128i zero = _mm_setzero_si128();
        __m128i tt = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t)), zero);
        __m128i ff = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(f)), zero);
        __m128i m = _mm_srli_epi16(_mm_mullo_epi16(tt, ff), 7);
        c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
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
    __m128 value[4];
    const __m128 step;
    ColourQuad(__m128 a, __m128 d) : step(d) {
        value[0] = a;
        for (int k = 1; k < 4; ++k)
            value[k] = _mm_add_ps(value[k - 1], step);
    }
    // One colour r, g, b, a as RGBA8 in all four lanes.
    QUARNEL_INLINE static __m128i bytesOf(__m128 colour) {
        const __m128i i = truncateLanes(colour);
        const __m128i words = _mm_packs_epi32(i, i);
        return _mm_packus_epi16(words, words);
    }
    QUARNEL_INLINE __m128i bytes() const {
        const __m128i low = _mm_packs_epi32(truncateLanes(value[0]), truncateLanes(value[1]));
        const __m128i high = _mm_packs_epi32(truncateLanes(value[2]), truncateLanes(value[3]));
        return _mm_packus_epi16(low, high);
    }
    // Four pixels' colours r, g, b, a as RGBA8.
    QUARNEL_INLINE static __m128i bytesOf(const __m128* colours) {
        const __m128i low = _mm_packs_epi32(truncateLanes(colours[0]), truncateLanes(colours[1]));
        const __m128i high = _mm_packs_epi32(truncateLanes(colours[2]), truncateLanes(colours[3]));
        return _mm_packus_epi16(low, high);
    }
    // The next four pixels continue from the last one, one step each.
    QUARNEL_INLINE void advance() {
        value[0] = _mm_add_ps(value[3], step);
        for (int k = 1; k < 4; ++k)
            value[k] = _mm_add_ps(value[k - 1], step);
    }
};

// applyTextureFunction() on four pixels.
QUARNEL_INLINE __m128i applyTextureFunction4(const DrawState& st, __m128i t, __m128i f) {
    __m128i c = t;
    if (!st.decal) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(f, zero)), 7);
        const __m128i hi =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(f, zero)), 7);
        c = _mm_packus_epi16(lo, hi);
    }
    if (st.textureAlpha) return c;
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm_or_si128(_mm_andnot_si128(alpha, c), _mm_and_si128(alpha, f));
}
#endif

} // namespace host::gs::raster
