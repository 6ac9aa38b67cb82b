// The rasterizer's pixel helpers: stored formats, depth and colour conversions, the alpha test, the
// PSMCT32 texel address terms and the integer rounding of window coordinates.
#pragma once

#include "platform/host/gs/codes.h"
#include "platform/host/gs/raster.h"
#include "platform/host/gs/raster_simd.h"

#include <algorithm>
#include <cstring>

namespace host::gs::raster {

using FF = DrawState::FrameFormat;
using DF = DrawState::DepthFormat;
using TM = DrawState::TextureMode;
using layout::Kind;

QUARNEL_KERNELS_BEGIN

inline uint16_t loadHalf(const uint32_t* words, uint32_t index) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(words) + 2 * size_t{index}, 2);
    return v;
}
inline void storeHalf(uint32_t* words, uint32_t index, uint16_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(words) + 2 * size_t{index}, &v, 2);
}

QUARNEL_KERNELS_END

// Per-pixel attributes, stepped along a row: Z in 1/65536 units, colour, S, T, Q.
struct Attr {
    int64_t z = 0;
    float r = 0, g = 0, b = 0, a = 0;
    float s = 0, t = 0, q = 1;
};

QUARNEL_KERNELS_BEGIN

constexpr Attr kNoStep = {0, 0, 0, 0, 0, 0, 0, 0};

constexpr double kZScale = 65536.0;
// Keeps stepped Z far from overflow whatever a sliver of a triangle makes of its gradient.
constexpr double kZLimit = 1099511627776.0; // 2^40

// `scaled` clamped to -limit ..= limit, NaN to -limit. SSE2's max and min of doubles, a > b ? a : b
// and a < b ? a : b, give it without a branch.
inline double clampZScaled(double scaled, double limit) {
#if defined(__SSE2__) && !defined(__wasm_simd128__)
    const __m128d low = _mm_max_sd(_mm_set_sd(scaled), _mm_set_sd(-limit));
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(limit), low));
#else
    scaled = scaled > -limit ? scaled : -limit;
    return limit < scaled ? limit : scaled;
#endif
}
inline int64_t toZFixed(double z) {
    return static_cast<int64_t>(clampZScaled(z * kZScale, kZLimit * kZScale));
}
inline int64_t toZStep(double dz) {
    return static_cast<int64_t>(clampZScaled(dz * kZScale, kZLimit));
}

inline uint32_t clampZ(int64_t zFixed, uint32_t max) {
    int64_t z = zFixed >> 16;
    return z < 0 ? 0u : z > int64_t{max} ? max : static_cast<uint32_t>(z);
}

// clampZ(toZFixed(z), max) straight from z. Both are 0 for z below 1 and for NaN (which toZFixed()
// takes to its lower limit). For 1 <= z < 2^40 the product z 2^16 is exact and its truncation
// shifted down by 16 is floor(z), which clamped to the whole number `max` is the truncation of
// min(z, max); from 2^40 on (+infinity too) both are max. SSE2's max of doubles takes NaN to its
// second operand, here 0.
inline uint32_t clampZOf(double z, uint32_t max) {
#if defined(__SSE2__) && !defined(__wasm_simd128__)
    const __m128d low = _mm_max_sd(_mm_set_sd(z), _mm_setzero_pd());
    z = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(static_cast<double>(max)), low));
#else
    z = z > 0.0 ? z : 0.0;
    z = static_cast<double>(max) < z ? static_cast<double>(max) : z;
#endif
    return static_cast<uint32_t>(static_cast<int64_t>(z));
}

#if defined(__SSE2__)
// The depth test of four pixels at once, for a `max` of 2^k - 1, k >= 16, and a test's bias: made
// once for many pixels.
struct DepthLanes {
#if defined(QUARNEL_KERNELS_AVX2)
    // The largest Z in 1/65536 units that clampZ() keeps at most `max`, max << 16 | 0xFFFF.
    I64x4 top;
    I64x4 bias;
    DepthLanes(uint32_t max, uint64_t b)
        : top(I64x4::splat(int64_t{max} << 16 | 0xFFFF)), bias(I64x4::splat(static_cast<int64_t>(b))) {}
#else
    I32x4 max, maxHigh;
    I64x2 bias;
    DepthLanes(uint32_t m, uint64_t b)
        : max(I32x4::splat(static_cast<int32_t>(m))), maxHigh(I32x4::splat(static_cast<int32_t>(m >> 16))),
          bias(I64x2::splat(static_cast<int64_t>(b))) {}
#endif
};

// clampZ() of the four values at `z` into `values`, and each plus the bias into `tests` (16- and
// 32-byte aligned): a pixel passes where its test exceeds the stored Z. For z >= 0 the top 32 bits of z are
// those of (z >> 16) >> 16, which exceed those of `max` exactly where z >> 16 exceeds `max`.
QUARNEL_INLINE void clampZ4(const int64_t* z, const DepthLanes& d, uint32_t* values, uint64_t* tests) {
#if defined(QUARNEL_KERNELS_AVX2)
    const I64x4 clamped = clampedDown16(I64x4::load(z), d.top);
    lowWords(clamped).storeAligned(values);
    (clamped + d.bias).storeAligned(tests);
#else
    const I32x4 a = I32x4::loadAligned(z), b = I32x4::loadAligned(z + 2);
    const I32x4 high = oddLanes(a, b), low = evenLanes(a, b);
    const I32x4 down = high << 16 | shiftRightLogical(low, 16);
    const I32x4 clamped = select(high > d.maxHigh, d.max, down);
    const I32x4 v = andNot(high >> 31, clamped);
    v.storeAligned(values);
    (widenLowUnsigned(v) + d.bias).storeAligned(tests);
    (widenHighUnsigned(v) + d.bias).storeAligned(tests + 2);
#endif
}
#endif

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
    case atst::Never:
        return false;
    case atst::Always:
        return true;
    case atst::Less:
        return alpha < ref;
    case atst::LEqual:
        return alpha <= ref;
    case atst::Equal:
        return alpha == ref;
    case atst::GEqual:
        return alpha >= ref;
    case atst::Greater:
        return alpha > ref;
    default:
        return alpha != ref;
    }
}

// layout::Buffer::row() of a 32-bit buffer of kind K, from its base and its pageRowStride().
template <Kind K> QUARNEL_INLINE uint32_t row32(uint32_t base, uint32_t pageRowStride, uint32_t y) {
    return layout::rowOf<K>(base, pageRowStride, y);
}

// Index terms of a PSMCT32 texel: the row term (with the texture's base) and the column term.
QUARNEL_INLINE uint32_t texelRow32(const DrawState& st, int32_t v) {
    return row32<Kind::Ct32>(st.texels.base(), st.texels.pageRowStride(), static_cast<uint32_t>(v));
}
QUARNEL_INLINE uint32_t texelColumn32(int32_t u) {
    return layout::columnOf<Kind::Ct32>(static_cast<uint32_t>(u));
}
QUARNEL_INLINE uint32_t texel32(const uint32_t* w, uint32_t row, uint32_t column) {
    return w[(row + column) & layout::kWordMask];
}

// floor(n / d) and its remainder (0 <= remainder < d) for d > 0, without a 64-bit integer division
// where the operands allow: below 2^52 in magnitude n, d, m = floor(n / d) and m + 1 are exact
// doubles, so the rounded quotient lies in [m, m + 1] and truncates to m or m + 1; the remainder's
// sign tells which.
QUARNEL_INLINE int64_t floorDivWithRemainder(int64_t n, int64_t d, int64_t& remainder) {
    constexpr int64_t kExact = int64_t{1} << 52;
    if (n > -kExact && n < kExact && d < kExact) {
        int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
        int64_t r = n - q * d;
        if (r < 0) --q, r += d;
        remainder = r;
        return q;
    }
    const int64_t q = floorDiv(n, d);
    remainder = n - q * d;
    return q;
}
// ceil(n / d) and d ceil(n / d) - n (0 <= remainder < d) for d > 0, the same way: below 2^52 the
// rounded quotient lies in [c - 1, c] for c = ceil(n / d) and truncates to c - 1 or c.
QUARNEL_INLINE int64_t ceilDivWithRemainder(int64_t n, int64_t d, int64_t& remainder) {
    constexpr int64_t kExact = int64_t{1} << 52;
    if (n > -kExact && n < kExact && d < kExact) {
        int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
        int64_t r = q * d - n;
        if (r < 0) ++q, r += d;
        remainder = r;
        return q;
    }
    const int64_t q = ceilDiv(n, d);
    remainder = q * d - n;
    return q;
}

inline bool insideScissor(const DrawState& st, int32_t x, int32_t y) {
    return x >= st.scissorX0 && x <= st.scissorX1 && y >= st.scissorY0 && y <= st.scissorY1;
}

QUARNEL_KERNELS_END
} // namespace host::gs::raster
