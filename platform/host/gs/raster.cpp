#include "platform/host/gs/raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::gs {
namespace {

// The inner loops' helpers are forced inline where optimised, so their values stay in registers;
// unoptimised builds (the sanitizer build) keep one copy of each, so the code stays small enough to
// load.
#if defined(__OPTIMIZE__)
#define QUARNEL_INLINE [[gnu::always_inline]] inline
#else
#define QUARNEL_INLINE inline
#endif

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

using FF = DrawState::FrameFormat;
using DF = DrawState::DepthFormat;
using TM = DrawState::TextureMode;
using layout::Kind;

// AFAIL: 0 KEEP writes nothing (folded into the draw state), 1 FB_ONLY, 2 ZB_ONLY, 3 RGB_ONLY.
constexpr uint32_t kAfailFbOnly = 1, kAfailZbOnly = 2, kAfailRgbOnly = 3;

inline uint16_t loadHalf(const uint32_t* words, uint32_t index) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(words) + 2 * size_t{index}, 2);
    return v;
}
inline void storeHalf(uint32_t* words, uint32_t index, uint16_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(words) + 2 * size_t{index}, &v, 2);
}

// Per-pixel attributes, stepped along a row: Z in 1/65536 units, colour, S, T, Q.
struct Attr {
    int64_t z = 0;
    float r = 0, g = 0, b = 0, a = 0;
    float s = 0, t = 0, q = 1;
};

constexpr Attr kNoStep = {0, 0, 0, 0, 0, 0, 0, 0};

constexpr double kZScale = 65536.0;
// Keeps stepped Z far from overflow whatever a sliver of a triangle makes of its gradient.
constexpr double kZLimit = 1099511627776.0; // 2^40

int64_t toZFixed(double z) {
    double scaled = z * kZScale;
    if (!(scaled > -kZLimit * kZScale)) scaled = -kZLimit * kZScale;
    if (scaled > kZLimit * kZScale) scaled = kZLimit * kZScale;
    return static_cast<int64_t>(scaled);
}
int64_t toZStep(double dz) {
    double scaled = dz * kZScale;
    if (!(scaled > -kZLimit)) scaled = -kZLimit;
    if (scaled > kZLimit) scaled = kZLimit;
    return static_cast<int64_t>(scaled);
}

inline uint32_t clampZ(int64_t zFixed, uint32_t max) {
    int64_t z = zFixed >> 16;
    return z < 0 ? 0u : z > int64_t{max} ? max : static_cast<uint32_t>(z);
}

inline uint32_t toByte(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return static_cast<uint32_t>(f);
}

// floor(), safe for any float including infinities and NaN (which land on the lower bound).
inline int32_t floorToInt(float f) {
    if (!(f > -1.0e9f)) f = -1.0e9f;
    if (f > 1.0e9f) f = 1.0e9f;
    int32_t i = static_cast<int32_t>(f);
    return i - (f < static_cast<float>(i) ? 1 : 0);
}

inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

inline uint16_t to5551(uint32_t c) {
    return static_cast<uint16_t>(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00) |
                                 ((c >> 16) & 0x8000));
}

template <DF Z> inline uint32_t loadDepth(const uint32_t* w, uint32_t i) {
    if constexpr (Z == DF::Z16)
        return loadHalf(w, i);
    else if constexpr (Z == DF::Z24)
        return w[i] & 0xFFFFFFu;
    else
        return w[i];
}
template <DF Z> inline void storeDepth(uint32_t* w, uint32_t i, uint32_t z) {
    if constexpr (Z == DF::Z16)
        storeHalf(w, i, static_cast<uint16_t>(z));
    else if constexpr (Z == DF::Z24)
        w[i] = (w[i] & 0xFF000000u) | z;
    else
        w[i] = z;
}

template <FF F> inline void storeFrame(uint32_t* w, uint32_t i, uint32_t c) {
    if constexpr (F == FF::Ct32)
        w[i] = c;
    else if constexpr (F == FF::Ct24)
        w[i] = (w[i] & 0xFF000000u) | (c & 0xFFFFFFu);
    else
        storeHalf(w, i, to5551(c));
}
// `mask`: 1 = bit kept.
template <FF F> inline void storeFrameMasked(uint32_t* w, uint32_t i, uint32_t c, uint32_t mask) {
    if constexpr (F == FF::Ct16) {
        uint16_t m = to5551(mask);
        storeHalf(w, i, static_cast<uint16_t>((loadHalf(w, i) & m) | (to5551(c) & ~m)));
    } else {
        w[i] = (w[i] & mask) | (c & ~mask);
    }
}

inline bool alphaPasses(uint32_t method, uint32_t alpha, uint32_t ref) {
    switch (method) {
    case 0:
        return false;
    case 1:
        return true;
    case 2:
        return alpha < ref;
    case 3:
        return alpha <= ref;
    case 4:
        return alpha == ref;
    case 5:
        return alpha >= ref;
    case 6:
        return alpha > ref;
    default:
        return alpha != ref;
    }
}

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

// Index terms of a PSMCT32 texel: the row term (with the texture's base) and the column term.
QUARNEL_INLINE uint32_t texelRow32(const DrawState& st, int32_t v) {
    const uint32_t vv = static_cast<uint32_t>(v);
    return st.texels.base() + (vv >> 5) * st.texels.pageRowStride() +
           layout::detail::kRows[static_cast<int>(Kind::Ct32)][vv & 31];
}
QUARNEL_INLINE uint32_t texelColumn32(int32_t u) {
    return layout::columnOf<Kind::Ct32>(static_cast<uint32_t>(u));
}
QUARNEL_INLINE uint32_t texel32(const uint32_t* w, uint32_t row, uint32_t column) {
    return w[(row + column) & layout::kWordMask];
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
    TexelBatch(const TextureLanes& lanes, float s, float t, float q, float ds, float dt, float dq)
        : ds_(_mm_set1_ps(ds)), dt_(_mm_set1_ps(dt)), dq_(_mm_set1_ps(dq)), scaleU_(lanes.scaleU),
          scaleV_(lanes.scaleV), base_(lanes.base), stride_(lanes.stride), wrapU_(lanes.wrapU),
          wrapV_(lanes.wrapV) {
        // Built in registers: four scalar stores read back as one vector would stall the load.
        auto steps = [](float v, float d) {
            const float v1 = v + d, v2 = v1 + d, v3 = v2 + d;
            return _mm_setr_ps(v, v1, v2, v3);
        };
        s_ = steps(s, ds), t_ = steps(t, dt), q_ = steps(q, dq);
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
        v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0e9f)), _mm_set1_ps(1.0e9f));
        const __m128i t = truncateLanes(v);
        return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))));
    }
    // The PSMCT32 column term: pages of 64, then the block column's bits 0, 1, 2 at block bits 0, 2, 4.
    static __m128i columns(__m128i u) {
        const __m128i page = _mm_slli_epi32(_mm_srli_epi32(u, 6), 11);
        const __m128i within =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(7)),
                                      _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(8)), 3)),
                         _mm_or_si128(_mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(16)), 4),
                                      _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(32)), 5)));
        return _mm_add_epi32(page, within);
    }
    // The row term: base, rows of pages, then the block row's bits 0, 1 at block bits 1, 3.
    __m128i rows(__m128i v) const {
        const __m128i pageRow = _mm_srli_epi32(v, 5);
        const __m128i even = _mm_mul_epu32(pageRow, stride_);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(pageRow, 32), stride_);
        const __m128i offset = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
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

using SpanFn = void (*)(const DrawState&, uint32_t*, int32_t, int32_t, int32_t, Attr, const Attr&);

// The interpolated vertex colour of a pixel as RGBA8: truncated, and clamped to 0..255 (NaN to 0).
struct ColourStepper {
#if defined(__SSE2__)
    __m128 value, step;
    ColourStepper(const Attr& a, const Attr& d)
        : value(_mm_setr_ps(a.r, a.g, a.b, a.a)), step(_mm_setr_ps(d.r, d.g, d.b, d.a)) {}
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
    ColourQuad(const Attr& a, const Attr& d) : step(_mm_setr_ps(d.r, d.g, d.b, d.a)) {
        value[0] = _mm_setr_ps(a.r, a.g, a.b, a.a);
        for (int k = 1; k < 4; ++k)
            value[k] = _mm_add_ps(value[k - 1], step);
    }
    QUARNEL_INLINE __m128i bytes() const {
        const __m128i low = _mm_packs_epi32(truncateLanes(value[0]), truncateLanes(value[1]));
        const __m128i high = _mm_packs_epi32(truncateLanes(value[2]), truncateLanes(value[3]));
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

template <FF F, DF Z, TM T, bool G, bool X>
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
            if constexpr (X) {
                const bool pass = !st.alphaTest || alphaPasses(st.alphaMethod, c >> 24, st.alphaRef);
                if constexpr (Z != DF::None) {
                    if (st.depthWrite && (pass || st.alphaFail == kAfailZbOnly)) storeDepth<Z>(w, zi, zValue);
                }
                if (st.frameWrite &&
                    (pass || st.alphaFail == kAfailFbOnly || st.alphaFail == kAfailRgbOnly)) {
                    uint32_t mask = st.frameMask;
                    if (!pass && st.alphaFail == kAfailRgbOnly && F == FF::Ct32) mask |= 0xFF000000u;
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
            const __m128i f = G ? colours.bytes() : flatColours;
            _mm_store_si128(reinterpret_cast<__m128i*>(shaded),
                            applyTextureFunction4(st, batch.texels<T>(w), f));
            const int n = static_cast<int>(std::min<int32_t>(4, x1 - x));
            for (int k = 0; k < n; ++k)
                shade(x + k, [&] { return shaded[k]; });
            batch.advance();
            if constexpr (G) colours.advance();
        }
        return;
    }
#endif
    for (int32_t x = x0; x < x1; ++x) {
        shade(x, [&] {
            const uint32_t c = G ? colour.bytes() : flat;
            if constexpr (T == TM::None) return c;
            const float inverse = 1.0f / q;
            return applyTextureFunction(st, sample<T>(w, st, s * inverse * scaleU, t * inverse * scaleV), c);
        });
        if constexpr (G) colour.advance();
        if constexpr (T != TM::None) s += ds, t += dt, q += dq;
    }
}

template <FF F, DF Z, TM T, bool G, bool X>
void drawSpan(const DrawState& state, uint32_t* w, int32_t y, int32_t x0, int32_t x1, Attr a, const Attr& d) {
    const SpanState span(state);
    spanBody<F, Z, T, G, X>(span, w, y, x0, x1, a, d);
}

// What a triangle's rows are drawn from, worked out once per triangle.
struct TriangleSetup;
using RowsFn = void (*)(const DrawState&, uint32_t*, const TriangleSetup&);
template <FF F, DF Z, TM T, bool G, bool X>
void drawTriangleRows(const DrawState& state, uint32_t* w, const TriangleSetup& setup);

// The inner loops for one drawing state: a span (points, lines, sprites) and a triangle's rows.
struct Kernels {
    SpanFn span;
    RowsFn rows;
};

template <FF F, DF Z, TM T, bool G, bool X> Kernels kernels() {
    return {&drawSpan<F, Z, T, G, X>, &drawTriangleRows<F, Z, T, G, X>};
}
template <FF F, DF Z, TM T, bool G> Kernels pickGeneric(const DrawState& s) {
    return s.needsGenericPath() ? kernels<F, Z, T, G, true>() : kernels<F, Z, T, G, false>();
}
template <FF F, DF Z, TM T> Kernels pickShading(const DrawState& s) {
    return s.gouraud ? pickGeneric<F, Z, T, true>(s) : pickGeneric<F, Z, T, false>(s);
}
template <FF F, DF Z> Kernels pickTexture(const DrawState& s) {
    switch (s.texture) {
    case TM::None:
        return pickShading<F, Z, TM::None>(s);
    case TM::Nearest32:
        return pickShading<F, Z, TM::Nearest32>(s);
    case TM::Bilinear32:
        return pickShading<F, Z, TM::Bilinear32>(s);
    default:
        return pickShading<F, Z, TM::Generic>(s);
    }
}
template <FF F> Kernels pickDepth(const DrawState& s) {
    switch (s.depthFormat) {
    case DF::None:
        return pickTexture<F, DF::None>(s);
    case DF::Z32:
        return pickTexture<F, DF::Z32>(s);
    case DF::Z24:
        return pickTexture<F, DF::Z24>(s);
    default:
        return pickTexture<F, DF::Z16>(s);
    }
}
Kernels selectKernels(const DrawState& s) {
    switch (s.frameFormat) {
    case FF::Ct32:
        return pickDepth<FF::Ct32>(s);
    case FF::Ct24:
        return pickDepth<FF::Ct24>(s);
    default:
        return pickDepth<FF::Ct16>(s);
    }
}

int64_t ceilDiv(int64_t n, int64_t d) {
    return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}
int64_t floorDiv(int64_t n, int64_t d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// floor(n / d) and its remainder (0 <= remainder < d) for d > 0, without a 64-bit integer division
// where the operands allow: below 2^52 both are exact doubles and their quotient is off by less than
// one, which the remainder puts right.
inline int64_t floorDivWithRemainder(int64_t n, int64_t d, int64_t& remainder) {
    constexpr int64_t kExact = int64_t{1} << 52;
    int64_t q;
    if (n > -kExact && n < kExact && d < kExact)
        q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
    else
        q = floorDiv(n, d);
    int64_t r = n - q * d;
    while (r < 0)
        --q, r += d;
    while (r >= d)
        ++q, r -= d;
    remainder = r;
    return q;
}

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

    // Values at window pixel (0, 0), set by prepare(): at(x, y) = base + dx x + dy y.
    double base[8];
    void prepare() {
        for (int i = 0; i < 8; ++i)
            base[i] = i < count ? origin[i] - dx[i] * ox - dy[i] * oy : 0.0;
    }
    Attr at(int32_t px, int32_t py) const {
        double v[8];
        const double x = px, y = py;
        for (int i = 0; i < 5; ++i)
            v[i] = base[i] + dx[i] * x + dy[i] * y;
        if (count == 8) {
            for (int i = 5; i < 8; ++i)
                v[i] = base[i] + dx[i] * x + dy[i] * y;
        } else {
            v[5] = v[6] = 0.0, v[7] = 1.0;
        }
        Attr a;
        a.z = toZFixed(v[0]);
        a.r = static_cast<float>(v[1]);
        a.g = static_cast<float>(v[2]);
        a.b = static_cast<float>(v[3]);
        a.a = static_cast<float>(v[4]);
        a.s = static_cast<float>(v[5]);
        a.t = static_cast<float>(v[6]);
        a.q = static_cast<float>(v[7]);
        return a;
    }
    // at() for the attributes a span of that kind reads; the others keep their defaults. A flat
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

// Colours whole at a pixel stay whole despite rounding in the plane arithmetic.
constexpr double kColourBias = 1.0 / 1024.0;

struct TriangleSetup {
    const Plane& plane;
    Attr step;
    const Vertex *top, *mid, *bottom;
    int32_t rowBegin, midRow, rowEnd;
    bool shortEdgesLeft;
};

template <FF F, DF Z, TM T, bool G, bool X>
void drawTriangleRows(const DrawState& state, uint32_t* w, const TriangleSetup& setup) {
    const SpanState span(state);
    const DrawState& st = span.st;
    const Plane& plane = setup.plane;
    // Each row sets what its span reads; a flat triangle's colour is its planes' constant term.
    Attr a;
    if constexpr (!G) {
        a.r = static_cast<float>(plane.base[1]);
        a.g = static_cast<float>(plane.base[2]);
        a.b = static_cast<float>(plane.base[3]);
        a.a = static_cast<float>(plane.base[4]);
    }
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
            plane.rowStart<Z != DF::None, G, T != TM::None>(left, py, a);
            spanBody<F, Z, T, G, X>(span, w, py, left, right, a, setup.step);
        }
    }
}

void textureCoordinates(const DrawState& st, const Vertex& v, double out[3]) {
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

void vertexValues(const DrawState& st, const Vertex& v, const Vertex& colourSource, double out[8]) {
    out[0] = v.z;
    out[1] = colourSource.r + kColourBias;
    out[2] = colourSource.g + kColourBias;
    out[3] = colourSource.b + kColourBias;
    out[4] = colourSource.a + kColourBias;
    textureCoordinates(st, v, out + 5);
}

DrawState withFlatShading(const DrawState& st) {
    DrawState flat = st;
    flat.gouraud = false;
    return flat;
}

// Spans of one colour and one Z over whole block rows: the sprite clear.
bool canFill(const DrawState& st) {
    return st.texture == TM::None && !st.alphaTest && st.frameMask == 0 &&
           (st.depthFormat == DF::None || st.depthBias > 0xFFFFFFFFull);
}

// Calls store(index, count) over the rectangle's pixels in runs that lie side by side in memory:
// whole pages and whole blocks where the rectangle covers them, block rows at its edges.
template <typename Store>
void fillRows(const layout::Buffer& buffer, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Store store) {
    const uint32_t run = buffer.runLength(); // block width; a block is 8 rows
    const uint32_t blockSize = run * 8;
    const uint32_t pageHeight = buffer.wide() ? 32 : 64;
    const uint32_t pageSize = buffer.wide() ? layout::kWordsPerPage : layout::kHalvesPerPage;
    auto alignUp = [](uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); };
    auto alignDown = [](uint32_t v, uint32_t a) { return v & ~(a - 1); };
    auto rowRuns = [&](uint32_t y, uint32_t from, uint32_t to) {
        const uint32_t row = buffer.row(y);
        for (uint32_t x = from; x < to;) {
            uint32_t n = std::min(to - x, run - (x & (run - 1)));
            store((row + buffer.column(x)) & buffer.mask(), n);
            x += n;
        }
    };
    // Columns from..to of rows y..y+7 (y a multiple of 8): whole blocks inside, runs at the edges.
    auto blockBand = [&](uint32_t y, uint32_t from, uint32_t to) {
        const uint32_t innerLeft = std::min(to, alignUp(from, run));
        const uint32_t innerRight = std::max(innerLeft, alignDown(to, run));
        for (uint32_t k = 0; k < 8; ++k) {
            rowRuns(y + k, from, innerLeft);
            rowRuns(y + k, innerRight, to);
        }
        for (uint32_t x = innerLeft; x < innerRight; x += run)
            store(buffer.index(x, y), blockSize);
    };
    const uint32_t left = static_cast<uint32_t>(x0), right = static_cast<uint32_t>(x1);
    const uint32_t pageLeft = std::min(right, alignUp(left, 64));
    const uint32_t pageRight = std::max(pageLeft, alignDown(right, 64));
    for (uint32_t y = static_cast<uint32_t>(y0); y < static_cast<uint32_t>(y1);) {
        if (y % pageHeight == 0 && y + pageHeight <= static_cast<uint32_t>(y1) && pageLeft < pageRight) {
            for (uint32_t band = y; band < y + pageHeight; band += 8) {
                blockBand(band, left, pageLeft);
                blockBand(band, pageRight, right);
            }
            for (uint32_t x = pageLeft; x < pageRight; x += 64)
                store(buffer.index(x, y) & ~(pageSize - 1), pageSize);
            y += pageHeight;
        } else if ((y & 7) == 0 && y + 8 <= static_cast<uint32_t>(y1)) {
            blockBand(y, left, right);
            y += 8;
        } else {
            rowRuns(y, left, right);
            ++y;
        }
    }
}

// Stores one value into n consecutive words (n small: a block row or a block).
inline void fillWords(uint32_t* p, uint32_t n, uint32_t value) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
    for (; i < n; ++i)
        p[i] = value;
}

// The same for 24-bit values that keep each word's top byte.
inline void fillLow24(uint32_t* p, uint32_t n, uint32_t value) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value & 0xFFFFFFu));
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), v));
    }
#endif
    for (; i < n; ++i)
        p[i] = (p[i] & 0xFF000000u) | (value & 0xFFFFFFu);
}

inline void fillHalves(uint32_t* words, uint32_t index, uint32_t n, uint16_t value) {
    uint8_t* p = reinterpret_cast<uint8_t*>(words) + 2 * size_t{index};
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), v);
#endif
    for (; i < n; ++i)
        std::memcpy(p + 2 * i, &value, 2);
}

void fillRect(const DrawState& st, uint32_t* w, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
              uint32_t colour, uint32_t z) {
    if (st.frameWrite) {
        switch (st.frameFormat) {
        case FF::Ct32:
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillWords(w + i, n, colour); });
            break;
        case FF::Ct24:
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillLow24(w + i, n, colour); });
            break;
        case FF::Ct16: {
            const uint16_t c = to5551(colour);
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillHalves(w, i, n, c); });
            break;
        }
        }
    }
    if (st.depthWrite) {
        switch (st.depthFormat) {
        case DF::None:
            break;
        case DF::Z32:
            fillRows(st.depth, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillWords(w + i, n, z); });
            break;
        case DF::Z24:
            fillRows(st.depth, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillLow24(w + i, n, z); });
            break;
        case DF::Z16:
            fillRows(st.depth, x0, x1, y0, y1,
                     [&](uint32_t i, uint32_t n) { fillHalves(w, i, n, static_cast<uint16_t>(z)); });
            break;
        }
    }
}

bool insideScissor(const DrawState& st, int32_t x, int32_t y) {
    return x >= st.scissorX0 && x <= st.scissorX1 && y >= st.scissorY0 && y <= st.scissorY1;
}

} // namespace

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
    double a[8], b[8], c[8];
    vertexValues(st, v0, st.gouraud ? v0 : v2, a);
    vertexValues(st, v1, st.gouraud ? v1 : v2, b);
    vertexValues(st, v2, v2, c);
    const double ex1 = (double(v1.x) - v0.x) / 16.0, ey1 = (double(v1.y) - v0.y) / 16.0;
    const double ex2 = (double(v2.x) - v0.x) / 16.0, ey2 = (double(v2.y) - v0.y) / 16.0;
    const double det = ex1 * ey2 - ex2 * ey1;
    plane.count = st.texture == TM::None ? 5 : 8;
    for (int i = 0; i < 8; ++i) {
        if (i >= plane.count) {
            plane.origin[i] = plane.dx[i] = plane.dy[i] = 0.0;
            continue;
        }
        const double d1 = b[i] - a[i], d2 = c[i] - a[i];
        plane.origin[i] = a[i];
        plane.dx[i] = (d1 * ey2 - d2 * ey1) / det;
        plane.dy[i] = (d2 * ex1 - d1 * ex2) / det;
    }
    plane.ox = v0.x / 16.0;
    plane.oy = v0.y / 16.0;
    plane.prepare();
    const Attr step = plane.step();

    const int64_t cross = (int64_t{bottom->x} - top->x) * (int64_t{mid->y} - top->y) -
                          (int64_t{bottom->y} - top->y) * (int64_t{mid->x} - top->x);
    const bool shortEdgesLeft = cross > 0;
    // Rows above the middle vertex use edge top -> mid, the rest mid -> bottom.
    const int32_t midRow = static_cast<int32_t>(std::clamp<int64_t>(ceilDiv(mid->y, 16), rowBegin, rowEnd));
    const TriangleSetup setup{plane, step, top, mid, bottom, rowBegin, midRow, rowEnd, shortEdgesLeft};
    selectKernels(st).rows(st, target.words, setup);
}

void drawSprite(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1) {
    const Vertex& left = v0.x <= v1.x ? v0 : v1;
    const Vertex& right = v0.x <= v1.x ? v1 : v0;
    const Vertex& upper = v0.y <= v1.y ? v0 : v1;
    const Vertex& lower = v0.y <= v1.y ? v1 : v0;
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(ceilDiv(left.x, 16), st.scissorX0));
    const int32_t x1 =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv(right.x, 16), int64_t{st.scissorX1} + 1));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(ceilDiv(upper.y, 16), st.scissorY0));
    const int32_t y1 =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv(lower.y, 16), int64_t{st.scissorY1} + 1));
    if (x0 >= x1 || y0 >= y1) return;

    // Colour and Z come from the second vertex.
    double values[8];
    vertexValues(st, v1, v1, values);
    if (canFill(st)) {
        fillRect(st, target.words, x0, x1, y0, y1,
                 pack(toByte(float(values[1])), toByte(float(values[2])), toByte(float(values[3])),
                      toByte(float(values[4]))),
                 clampZ(toZFixed(values[0]), st.depthMax));
        return;
    }
    // S runs from the left corner to the right one, T from the upper to the lower; Q is the second's.
    double l[3], r[3], u[3], d[3];
    textureCoordinates(st, left, l);
    textureCoordinates(st, right, r);
    textureCoordinates(st, upper, u);
    textureCoordinates(st, lower, d);
    const double width = (double(right.x) - left.x) / 16.0, height = (double(lower.y) - upper.y) / 16.0;
    const double ds = (r[0] - l[0]) / width, dt = (d[1] - u[1]) / height;
    Attr base;
    base.z = toZFixed(values[0]);
    base.r = float(values[1]);
    base.g = float(values[2]);
    base.b = float(values[3]);
    base.a = float(values[4]);
    base.q = float(values[7]);
    Attr step = kNoStep;
    step.s = float(ds);
    DrawState flat = withFlatShading(st);
    SpanFn fn = selectKernels(flat).span;
    for (int32_t py = y0; py < y1; ++py) {
        Attr a = base;
        a.s = float(l[0] + ds * (x0 - left.x / 16.0));
        a.t = float(u[1] + dt * (py - upper.y / 16.0));
        fn(flat, target.words, py, x0, x1, a, step);
    }
}

} // namespace host::gs
