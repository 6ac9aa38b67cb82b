// The rasterizer's vector types: four int32 lanes (I32x4), two int64 lanes (I64x2), eight 16-bit
// lanes (U16x8), four floats (F32x4) and two doubles (F64x2) over SSE2, with their lanes'
// arithmetic as operators and the rest as named functions, each one SSE2 instruction or a fixed
// few. A WebAssembly build runs them through its SSE2 emulation, or through WebAssembly's own
// instructions where those give the same lanes in fewer steps. Each type has its own operators,
// alike by design: one line an instruction of its lane width.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QUARNEL_KERNELS_AVX2)
#include <immintrin.h>
#endif

// The set of kernels a unit's inline loops belong to: `sse2` unless the unit is one of another set
// (the build defines QUARNEL_KERNEL_SET for those). QUARNEL_KERNELS_BEGIN and QUARNEL_KERNELS_END
// enclose a set's own code in a namespace of the set, which keeps each set's instantiations apart
// from the other's, and compile it for the set's processor; the code outside them, the vector types
// and what the kernels share with the rest of the program, is compiled for the program's processor
// in every unit, so that whichever copy of it the linker keeps runs everywhere.
#if !defined(QUARNEL_KERNEL_SET)
#define QUARNEL_KERNEL_SET sse2
#endif
#if defined(QUARNEL_KERNELS_AVX2) && defined(__clang__)
#define QUARNEL_KERNELS_BEGIN                                                                                \
    inline namespace QUARNEL_KERNEL_SET {                                                                    \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUARNEL_KERNELS_END                                                                                  \
    _Pragma("clang attribute pop")                                                                           \
    }
#elif defined(QUARNEL_KERNELS_AVX2)
#define QUARNEL_KERNELS_BEGIN                                                                                \
    inline namespace QUARNEL_KERNEL_SET {                                                                    \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUARNEL_KERNELS_END                                                                                  \
    _Pragma("GCC pop_options")                                                                               \
    }
#else
#define QUARNEL_KERNELS_BEGIN inline namespace QUARNEL_KERNEL_SET {
#define QUARNEL_KERNELS_END }
#endif

// The inner loops' helpers are forced inline where optimised, so their values stay in registers
// (QUARNEL_INLINE_LAMBDA after a lambda's parameters forces it).
// The rasterizer's own sources are optimised in every build type; an unoptimised unit that includes
// these helpers (a test of the debug build) keeps one copy of each.
#if defined(__OPTIMIZE__)
#define QUARNEL_INLINE [[gnu::always_inline]] inline
#define QUARNEL_INLINE_LAMBDA __attribute__((always_inline))
#else
#define QUARNEL_INLINE inline
#define QUARNEL_INLINE_LAMBDA
#endif

#if defined(__SSE2__)
namespace host::gs::raster {

// Four int32 lanes. Shifts by a constant; >> keeps the sign, as on int32_t.
struct I32x4 {
    __m128i v;
    I32x4() = default;
    QUARNEL_INLINE I32x4(__m128i bits) : v(bits) {}
    QUARNEL_INLINE static I32x4 splat(int32_t x) { return _mm_set1_epi32(x); }
    QUARNEL_INLINE static I32x4 of(int32_t a, int32_t b, int32_t c, int32_t d) {
        return _mm_setr_epi32(a, b, c, d);
    }
    QUARNEL_INLINE static I32x4 zero() { return _mm_setzero_si128(); }
    // x in lane 0, zeros above.
    QUARNEL_INLINE static I32x4 scalar(int32_t x) { return _mm_cvtsi32_si128(x); }
    QUARNEL_INLINE static I32x4 load(const void* p) {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    // The first two words at p, then zeros.
    QUARNEL_INLINE static I32x4 loadLow(const void* p) {
        return _mm_loadl_epi64(static_cast<const __m128i*>(p));
    }
    QUARNEL_INLINE static I32x4 loadAligned(const void* p) {
        return _mm_load_si128(static_cast<const __m128i*>(p));
    }
    QUARNEL_INLINE void store(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    QUARNEL_INLINE void storeAligned(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
    // Lane 0.
    QUARNEL_INLINE int32_t first() const { return _mm_cvtsi128_si32(v); }
    // Lane k in all four lanes.
    template <int k> QUARNEL_INLINE I32x4 broadcast() const {
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(k, k, k, k));
    }
    // The whole vector shifted down by `bytes` bytes, zeros coming in at the top.
    template <int bytes> QUARNEL_INLINE I32x4 bytesDown() const { return _mm_srli_si128(v, bytes); }
};

QUARNEL_INLINE I32x4 operator+(I32x4 a, I32x4 b) {
    return _mm_add_epi32(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator-(I32x4 a, I32x4 b) {
    return _mm_sub_epi32(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator&(I32x4 a, I32x4 b) {
    return _mm_and_si128(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator|(I32x4 a, I32x4 b) {
    return _mm_or_si128(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator^(I32x4 a, I32x4 b) {
    return _mm_xor_si128(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator&(I32x4 a, int32_t b) {
    return a & I32x4::splat(b);
}
QUARNEL_INLINE I32x4 operator^(I32x4 a, int32_t b) {
    return a ^ I32x4::splat(b);
}
QUARNEL_INLINE I32x4 operator+(I32x4 a, int32_t b) {
    return a + I32x4::splat(b);
}
QUARNEL_INLINE I32x4 operator<<(I32x4 a, int n) {
    return _mm_slli_epi32(a.v, n);
}
QUARNEL_INLINE I32x4 operator>>(I32x4 a, int n) {
    return _mm_srai_epi32(a.v, n);
}
// >> with zeros coming in, as on uint32_t.
QUARNEL_INLINE I32x4 shiftRightLogical(I32x4 a, int n) {
    return _mm_srli_epi32(a.v, n);
}
// All ones in the lanes where the comparison holds, else zero.
QUARNEL_INLINE I32x4 operator<(I32x4 a, I32x4 b) {
    return _mm_cmplt_epi32(a.v, b.v);
}
QUARNEL_INLINE I32x4 operator>(I32x4 a, I32x4 b) {
    return _mm_cmpgt_epi32(a.v, b.v);
}
// ~a & b.
QUARNEL_INLINE I32x4 andNot(I32x4 a, I32x4 b) {
    return _mm_andnot_si128(a.v, b.v);
}
// a where `mask` is all ones, b where it is zero.
QUARNEL_INLINE I32x4 select(I32x4 mask, I32x4 a, I32x4 b) {
    return (mask & a) | andNot(mask, b);
}
// The low 32 bits of each product a x b, for a `b` whose four lanes are equal.
QUARNEL_INLINE I32x4 timesSplat(I32x4 a, I32x4 b) {
#if defined(__wasm_simd128__)
    return wasm_i32x4_mul(a.v, b.v);
#else
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), b.v);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
#endif
}
// Lanes a0 b0 a1 b1 and a2 b2 a3 b3.
QUARNEL_INLINE I32x4 interleaveLow(I32x4 a, I32x4 b) {
    return _mm_unpacklo_epi32(a.v, b.v);
}
QUARNEL_INLINE I32x4 interleaveHigh(I32x4 a, I32x4 b) {
    return _mm_unpackhi_epi32(a.v, b.v);
}
// Lanes a0 a1 b0 b1.
QUARNEL_INLINE I32x4 lowHalves(I32x4 a, I32x4 b) {
    return _mm_unpacklo_epi64(a.v, b.v);
}
// Lanes a0 a2 b0 b2, and a1 a3 b1 b3.
QUARNEL_INLINE I32x4 evenLanes(I32x4 a, I32x4 b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a.v), _mm_castsi128_ps(b.v), _MM_SHUFFLE(2, 0, 2, 0)));
}
QUARNEL_INLINE I32x4 oddLanes(I32x4 a, I32x4 b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a.v), _mm_castsi128_ps(b.v), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Two int64 lanes.
struct I64x2 {
    __m128i v;
    I64x2() = default;
    QUARNEL_INLINE explicit I64x2(__m128i bits) : v(bits) {}
    QUARNEL_INLINE static I64x2 splat(int64_t x) { return I64x2(_mm_set1_epi64x(x)); }
    QUARNEL_INLINE static I64x2 of(int64_t a, int64_t b) { return I64x2(_mm_set_epi64x(b, a)); }
    QUARNEL_INLINE void store(int64_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    QUARNEL_INLINE void storeAligned(void* p) const { _mm_store_si128(static_cast<__m128i*>(p), v); }
};

QUARNEL_INLINE I64x2 operator+(I64x2 a, I64x2 b) {
    return I64x2(_mm_add_epi64(a.v, b.v));
}
// Lanes 0, 1 and lanes 2, 3 of `a`, each read as unsigned.
QUARNEL_INLINE I64x2 widenLowUnsigned(I32x4 a) {
    return I64x2(_mm_unpacklo_epi32(a.v, _mm_setzero_si128()));
}
QUARNEL_INLINE I64x2 widenHighUnsigned(I32x4 a) {
    return I64x2(_mm_unpackhi_epi32(a.v, _mm_setzero_si128()));
}

// Eight 16-bit lanes (channels widened from bytes): + - * keep the low 16 bits, >> reads them as
// unsigned, narrowToBytes() as signed.
struct U16x8 {
    __m128i v;
    U16x8() = default;
    QUARNEL_INLINE explicit U16x8(__m128i bits) : v(bits) {}
    QUARNEL_INLINE explicit U16x8(I32x4 bits) : v(bits.v) {}
    QUARNEL_INLINE static U16x8 splat(int x) { return U16x8(_mm_set1_epi16(static_cast<short>(x))); }
    QUARNEL_INLINE static U16x8 of(int a, int b, int c, int d, int e, int f, int g, int h) {
        return U16x8(
            _mm_setr_epi16(short(a), short(b), short(c), short(d), short(e), short(f), short(g), short(h)));
    }
    QUARNEL_INLINE void store(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    // Lanes 4 to 7 moved down to 0 to 3, zeros above.
    QUARNEL_INLINE U16x8 highHalf() const { return U16x8(_mm_srli_si128(v, 8)); }
};

QUARNEL_INLINE U16x8 operator+(U16x8 a, U16x8 b) {
    return U16x8(_mm_add_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x8 operator-(U16x8 a, U16x8 b) {
    return U16x8(_mm_sub_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x8 operator*(U16x8 a, U16x8 b) {
    return U16x8(_mm_mullo_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x8 operator>>(U16x8 a, int n) {
    return U16x8(_mm_srli_epi16(a.v, n));
}
// Lanes a0 b0 a1 b1 a2 b2 a3 b3 and a4 b4 a5 b5 a6 b6 a7 b7.
QUARNEL_INLINE U16x8 interleaveLow(U16x8 a, U16x8 b) {
    return U16x8(_mm_unpacklo_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x8 interleaveHigh(U16x8 a, U16x8 b) {
    return U16x8(_mm_unpackhi_epi16(a.v, b.v));
}
// The low and the high eight bytes of `bytes` (RGBA8 pixels 0, 1 or 2, 3), each widened to a lane.
QUARNEL_INLINE U16x8 widenLow(I32x4 bytes) {
    return U16x8(_mm_unpacklo_epi8(bytes.v, _mm_setzero_si128()));
}
QUARNEL_INLINE U16x8 widenHigh(I32x4 bytes) {
    return U16x8(_mm_unpackhi_epi8(bytes.v, _mm_setzero_si128()));
}
// The sixteen lanes of low, then high, as bytes, clamped to 0 ..= 255 (read as int16).
QUARNEL_INLINE I32x4 narrowToBytes(U16x8 low, U16x8 high) {
    return _mm_packus_epi16(low.v, high.v);
}
// The eight lanes of low, then high, clamped to the int16 range.
QUARNEL_INLINE U16x8 narrowTo16(I32x4 low, I32x4 high) {
    return U16x8(_mm_packs_epi32(low.v, high.v));
}

#if defined(QUARNEL_KERNELS_AVX2)
QUARNEL_KERNELS_BEGIN

// Sixteen 16-bit lanes in one register: the four channels of four RGBA8 pixels widened, with the
// lane arithmetic of U16x8.
struct U16x16 {
    __m256i v;
    U16x16() = default;
    QUARNEL_INLINE explicit U16x16(__m256i bits) : v(bits) {}
    QUARNEL_INLINE static U16x16 splat(int x) { return U16x16(_mm256_set1_epi16(static_cast<short>(x))); }
    // The eight lanes of the 16-byte aligned `p`, twice: one load.
    QUARNEL_INLINE static U16x16 twice(const void* p) {
        return U16x16(_mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(p))));
    }
};

QUARNEL_INLINE U16x16 operator+(U16x16 a, U16x16 b) {
    return U16x16(_mm256_add_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x16 operator-(U16x16 a, U16x16 b) {
    return U16x16(_mm256_sub_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x16 operator*(U16x16 a, U16x16 b) {
    return U16x16(_mm256_mullo_epi16(a.v, b.v));
}
QUARNEL_INLINE U16x16 operator>>(U16x16 a, int n) {
    return U16x16(_mm256_srli_epi16(a.v, n));
}
// The sixteen bytes of `bytes` (four RGBA8 pixels), each widened to a lane.
QUARNEL_INLINE U16x16 widen(I32x4 bytes) {
    return U16x16(_mm256_cvtepu8_epi16(bytes.v));
}
// The low byte of each of the four lanes of `a`, repeated over the four lanes of its pixel.
QUARNEL_INLINE U16x16 widenEachLowByteFourTimes(I32x4 a) {
    const __m128i repeat = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    return U16x16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(a.v, repeat)));
}
// The sixteen lanes as bytes, clamped to 0 ..= 255 (read as int16).
QUARNEL_INLINE I32x4 narrowToBytes(U16x16 a) {
    return _mm_packus_epi16(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1));
}

// The 32 bytes at `from` to `to`, in one load and one store.
QUARNEL_INLINE void copy32Bytes(void* to, const void* from) {
    _mm256_storeu_si256(static_cast<__m256i*>(to), _mm256_loadu_si256(static_cast<const __m256i*>(from)));
}

// The words w[i] of the lanes' indices i (each below 2^29), read by one instruction.
QUARNEL_INLINE I32x4 gatherWords(const uint32_t* w, I32x4 i) {
    return _mm_i32gather_epi32(reinterpret_cast<const int*>(w), i.v, 4);
}

// Four int64 lanes.
struct I64x4 {
    __m256i v;
    I64x4() = default;
    QUARNEL_INLINE explicit I64x4(__m256i bits) : v(bits) {}
    QUARNEL_INLINE static I64x4 splat(int64_t x) { return I64x4(_mm256_set1_epi64x(x)); }
    QUARNEL_INLINE static I64x4 of(int64_t a, int64_t b, int64_t c, int64_t d) {
        return I64x4(_mm256_setr_epi64x(a, b, c, d));
    }
    QUARNEL_INLINE static I64x4 load(const int64_t* p) {
        return I64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    QUARNEL_INLINE void store(int64_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // To a 32-byte aligned address.
    QUARNEL_INLINE void storeAligned(void* p) const { _mm256_store_si256(static_cast<__m256i*>(p), v); }
};

QUARNEL_INLINE I64x4 operator+(I64x4 a, I64x4 b) {
    return I64x4(_mm256_add_epi64(a.v, b.v));
}
// Each lane clamped to 0 ..= the lane of `top` (>= 0) and shifted down 16 bits.
QUARNEL_INLINE I64x4 clampedDown16(I64x4 a, I64x4 top) {
    const __m256i v = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), a.v), a.v);
    return I64x4(_mm256_srli_epi64(_mm256_blendv_epi8(v, top.v, _mm256_cmpgt_epi64(v, top.v)), 16));
}
// The low 32 bits of each lane.
QUARNEL_INLINE I32x4 lowWords(I64x4 a) {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(a.v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

QUARNEL_KERNELS_END
#endif

// Four floats. min and max are SSE2's: where a lane of either is NaN, or both are zeros, b's lane.
struct F32x4 {
    __m128 v;
    F32x4() = default;
    QUARNEL_INLINE F32x4(__m128 bits) : v(bits) {}
    QUARNEL_INLINE static F32x4 splat(float x) { return _mm_set1_ps(x); }
    QUARNEL_INLINE static F32x4 of(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    QUARNEL_INLINE static F32x4 zero() { return _mm_setzero_ps(); }
    QUARNEL_INLINE static F32x4 loadAligned(const float* p) { return _mm_load_ps(p); }
    // Lane k in all four lanes.
    template <int k> QUARNEL_INLINE F32x4 broadcast() const {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
    }
};

QUARNEL_INLINE F32x4 operator+(F32x4 a, F32x4 b) {
    return _mm_add_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4 operator-(F32x4 a, F32x4 b) {
    return _mm_sub_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4 operator*(F32x4 a, F32x4 b) {
    return _mm_mul_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4 operator/(F32x4 a, F32x4 b) {
    return _mm_div_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4& operator+=(F32x4& a, F32x4 b) {
    return a = a + b;
}
// WebAssembly's pmin and pmax with their operands swapped are SSE2's min and max, NaN and signed
// zeros included.
QUARNEL_INLINE F32x4 min(F32x4 a, F32x4 b) {
#if defined(__wasm_simd128__)
    return wasm_f32x4_pmin(b.v, a.v);
#else
    return _mm_min_ps(a.v, b.v);
#endif
}
QUARNEL_INLINE F32x4 max(F32x4 a, F32x4 b) {
#if defined(__wasm_simd128__)
    return wasm_f32x4_pmax(b.v, a.v);
#else
    return _mm_max_ps(a.v, b.v);
#endif
}
// All ones in the lanes where a < b, else zero.
QUARNEL_INLINE I32x4 lessThan(F32x4 a, F32x4 b) {
    return _mm_castps_si128(_mm_cmplt_ps(a.v, b.v));
}
QUARNEL_INLINE F32x4 toFloat(I32x4 a) {
    return _mm_cvtepi32_ps(a.v);
}
// Lanes a0 b0 a1 b1 and a2 b2 a3 b3.
QUARNEL_INLINE F32x4 interleaveLow(F32x4 a, F32x4 b) {
    return _mm_unpacklo_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4 interleaveHigh(F32x4 a, F32x4 b) {
    return _mm_unpackhi_ps(a.v, b.v);
}
// Lanes a0 a1 b0 b1 and a2 a3 b2 b3.
QUARNEL_INLINE F32x4 lowHalves(F32x4 a, F32x4 b) {
    return _mm_movelh_ps(a.v, b.v);
}
QUARNEL_INLINE F32x4 highHalves(F32x4 a, F32x4 b) {
    return _mm_movehl_ps(b.v, a.v);
}
// Four (s, t, q, 0) vectors as the S, T and Q of the four.
QUARNEL_INLINE void transpose(F32x4 p0, F32x4 p1, F32x4 p2, F32x4 p3, F32x4& s, F32x4& t, F32x4& q) {
    const F32x4 low01 = interleaveLow(p0, p1), low23 = interleaveLow(p2, p3);     // s s t t
    const F32x4 high01 = interleaveHigh(p0, p1), high23 = interleaveHigh(p2, p3); // q q 0 0
    s = lowHalves(low01, low23);
    t = highHalves(low01, low23);
    q = lowHalves(high01, high23);
}

// The floats truncated to integers, with the SSE2 conversion's answer 0x80000000 for NaN and for
// lanes out of range. WebAssembly's conversion saturates instead, and the SSE2 emulation over it
// converts lane by lane; this is the same answer in four lanes at once.
QUARNEL_INLINE I32x4 truncate(F32x4 a) {
#if defined(__wasm_simd128__)
    const v128_t inRange = wasm_f32x4_lt(wasm_f32x4_abs(a.v), wasm_f32x4_splat(2147483648.0f));
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(a.v), wasm_i32x4_splat(INT32_MIN), inRange);
#else
    return _mm_cvttps_epi32(a.v);
#endif
}
// floor() of lanes that hold values inside the int32 range.
QUARNEL_INLINE I32x4 floorInRange(F32x4 a) {
#if defined(__wasm_simd128__)
    // A lane's floor is a whole number in range, which the conversion keeps.
    return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_floor(a.v));
#else
    const I32x4 t = truncate(a);
    return t + lessThan(a, toFloat(t)); // -1 where truncation rounded up
#endif
}

// Two doubles.
struct F64x2 {
    __m128d v;
    F64x2() = default;
    QUARNEL_INLINE F64x2(__m128d bits) : v(bits) {}
    QUARNEL_INLINE static F64x2 splat(double x) { return _mm_set1_pd(x); }
    QUARNEL_INLINE static F64x2 zero() { return _mm_setzero_pd(); }
    QUARNEL_INLINE static F64x2 load(const double* p) { return _mm_loadu_pd(p); }
    // From a 16-byte aligned address, which lets a load join the arithmetic that reads it.
    QUARNEL_INLINE static F64x2 loadAligned(const double* p) { return _mm_load_pd(p); }
    QUARNEL_INLINE void store(double* p) const { _mm_storeu_pd(p, v); }
    // Lane 0.
    QUARNEL_INLINE double first() const { return _mm_cvtsd_f64(v); }
    // Lane k in both lanes.
    template <int k> QUARNEL_INLINE F64x2 broadcast() const { return _mm_shuffle_pd(v, v, k ? 3 : 0); }
    // Lanes 1, 0.
    QUARNEL_INLINE F64x2 swapped() const { return _mm_shuffle_pd(v, v, 1); }
};

QUARNEL_INLINE F64x2 operator+(F64x2 a, F64x2 b) {
    return _mm_add_pd(a.v, b.v);
}
QUARNEL_INLINE F64x2 operator-(F64x2 a, F64x2 b) {
    return _mm_sub_pd(a.v, b.v);
}
QUARNEL_INLINE F64x2 operator*(F64x2 a, F64x2 b) {
    return _mm_mul_pd(a.v, b.v);
}
QUARNEL_INLINE F64x2 operator/(F64x2 a, F64x2 b) {
    return _mm_div_pd(a.v, b.v);
}
// Lanes a0 b0, and a1 b1.
QUARNEL_INLINE F64x2 interleaveLow(F64x2 a, F64x2 b) {
    return _mm_unpacklo_pd(a.v, b.v);
}
QUARNEL_INLINE F64x2 interleaveHigh(F64x2 a, F64x2 b) {
    return _mm_unpackhi_pd(a.v, b.v);
}
// Lanes b0 a1.
QUARNEL_INLINE F64x2 withFirstOf(F64x2 a, F64x2 b) {
    return _mm_move_sd(a.v, b.v);
}
// Lanes 0 and 1 of `a`, each exactly.
QUARNEL_INLINE F64x2 toDouble(I32x4 a) {
    return _mm_cvtepi32_pd(a.v);
}
// Floats a0 b0 a1 b1, each rounded from its double.
QUARNEL_INLINE F32x4 narrowInterleaved(F64x2 a, F64x2 b) {
    return _mm_unpacklo_ps(_mm_cvtpd_ps(a.v), _mm_cvtpd_ps(b.v));
}

#if defined(QUARNEL_KERNELS_AVX2)
QUARNEL_KERNELS_BEGIN

// Four doubles in one register, with the lane arithmetic of F64x2.
struct F64x4 {
    __m256d v;
    F64x4() = default;
    QUARNEL_INLINE explicit F64x4(__m256d bits) : v(bits) {}
    QUARNEL_INLINE static F64x4 splat(double x) { return F64x4(_mm256_set1_pd(x)); }
    QUARNEL_INLINE static F64x4 zero() { return F64x4(_mm256_setzero_pd()); }
    QUARNEL_INLINE static F64x4 of(double a, double b, double c, double d) {
        return F64x4(_mm256_setr_pd(a, b, c, d));
    }
    QUARNEL_INLINE static F64x4 load(const double* p) { return F64x4(_mm256_loadu_pd(p)); }
    QUARNEL_INLINE void store(double* p) const { _mm256_storeu_pd(p, v); }
    // Lane 0.
    QUARNEL_INLINE double first() const { return _mm256_cvtsd_f64(v); }
    // Lane k in all four lanes.
    template <int k> QUARNEL_INLINE F64x4 broadcast() const {
        return F64x4(_mm256_permute4x64_pd(v, _MM_SHUFFLE(k, k, k, k)));
    }
    // Lanes 3, 2, 1, 0.
    QUARNEL_INLINE F64x4 reversed() const { return F64x4(_mm256_permute4x64_pd(v, _MM_SHUFFLE(0, 1, 2, 3))); }
};

QUARNEL_INLINE F64x4 operator+(F64x4 a, F64x4 b) {
    return F64x4(_mm256_add_pd(a.v, b.v));
}
QUARNEL_INLINE F64x4 operator-(F64x4 a, F64x4 b) {
    return F64x4(_mm256_sub_pd(a.v, b.v));
}
QUARNEL_INLINE F64x4 operator*(F64x4 a, F64x4 b) {
    return F64x4(_mm256_mul_pd(a.v, b.v));
}
QUARNEL_INLINE F64x4 operator/(F64x4 a, F64x4 b) {
    return F64x4(_mm256_div_pd(a.v, b.v));
}
// The four lanes, each exactly.
QUARNEL_INLINE F64x4 toDouble4(I32x4 a) {
    return F64x4(_mm256_cvtepi32_pd(a.v));
}
QUARNEL_INLINE F64x4 toDouble4(F32x4 a) {
    return F64x4(_mm256_cvtps_pd(a.v));
}
// Lanes 0, a1, a2, a3.
QUARNEL_INLINE F32x4 withFirstZero(F32x4 a) {
    return _mm_insert_ps(a.v, a.v, 1);
}
// Lanes b0 a0 a1 a2: a moved up a lane, b's first below.
QUARNEL_INLINE F64x4 lanesUp1(F64x4 a, F64x4 b) {
    return F64x4(_mm256_blend_pd(_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(2, 1, 0, 0)), b.v, 1));
}
// Lanes b0 a1 a2 a3.
QUARNEL_INLINE F64x4 withFirstOf(F64x4 a, F64x4 b) {
    return F64x4(_mm256_blend_pd(a.v, b.v, 1));
}
// The four lanes, each rounded from its double.
QUARNEL_INLINE F32x4 narrow(F64x4 a) {
    return _mm256_cvtpd_ps(a.v);
}
// Each lane rounded down to a whole number.
QUARNEL_INLINE F32x4 roundedDown(F32x4 a) {
    return _mm_round_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
// Eight floats in one register, two F32x4 side by side, with the lane arithmetic of F32x4.
struct F32x8 {
    __m256 v;
    F32x8() = default;
    QUARNEL_INLINE explicit F32x8(__m256 bits) : v(bits) {}
    // Lanes 0-3 from `low`, 4-7 from `high`.
    QUARNEL_INLINE static F32x8 of(F32x4 low, F32x4 high) {
        return F32x8(_mm256_insertf128_ps(_mm256_castps128_ps256(low.v), high.v, 1));
    }
    // From and to a 32-byte aligned address.
    QUARNEL_INLINE static F32x8 loadAligned(const void* p) {
        return F32x8(_mm256_load_ps(static_cast<const float*>(p)));
    }
    QUARNEL_INLINE void storeAligned(void* p) const { _mm256_store_ps(static_cast<float*>(p), v); }
};

QUARNEL_INLINE F32x8 operator+(F32x8 a, F32x8 b) {
    return F32x8(_mm256_add_ps(a.v, b.v));
}
QUARNEL_INLINE F32x8& operator+=(F32x8& a, F32x8 b) {
    return a = a + b;
}
// Lanes 4-7 of a, b, c and d, truncated as truncate() does them, as sixteen bytes each clamped to
// 0 ..= 255 as narrowToBytes(narrowTo16(), narrowTo16()) clamps them: each 128-bit half of the
// AVX2 packs is the SSE2 pack of the halves.
QUARNEL_INLINE I32x4 highLanesAsBytes(F32x8 a, F32x8 b, F32x8 c, F32x8 d) {
    const __m256i ab = _mm256_packs_epi32(_mm256_cvttps_epi32(a.v), _mm256_cvttps_epi32(b.v));
    const __m256i cd = _mm256_packs_epi32(_mm256_cvttps_epi32(c.v), _mm256_cvttps_epi32(d.v));
    return _mm256_extracti128_si256(_mm256_packus_epi16(ab, cd), 1);
}

// Lanes a1 a2 a3 b0.
QUARNEL_INLINE F32x4 lanesFrom1(F32x4 a, F32x4 b) {
    return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(b.v), _mm_castps_si128(a.v), 4));
}
// Lanes a1 a2 a3, then zero.
QUARNEL_INLINE F32x4 lanesDown1(F32x4 a) {
    return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(a.v), 4));
}

QUARNEL_KERNELS_END
#endif

} // namespace host::gs::raster
#endif
