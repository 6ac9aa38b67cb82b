// Vector unit 0 on the host: SSE2 where the build targets x86-64, plain floats elsewhere. Both paths
// round every operation to single precision in the same order, so they give the same bits.
#include "platform/vu0.h"

#include "platform/host/vu0/vu0_paths.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUARNEL_VU0_SSE2 1
#endif

namespace host::vu0 {

void portableAdd(float* result, const float* a, const float* b) {
    float sum[4];
    for (int lane = 0; lane < 4; ++lane)
        sum[lane] = a[lane] + b[lane];
    for (int lane = 0; lane < 4; ++lane)
        result[lane] = sum[lane];
}

void portableLength(float* result, const float* v) {
    float squares = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    result[0] = std::sqrt(squares);
    result[1] = result[2] = result[3] = 0.0f;
}

#if QUARNEL_VU0_SSE2

bool hasSse2() {
    return true;
}

void sseAdd(float* result, const float* a, const float* b) {
    _mm_store_ps(result, _mm_add_ps(_mm_load_ps(a), _mm_load_ps(b)));
}

void sseLength(float* result, const float* v) {
    __m128 squares = _mm_mul_ps(_mm_load_ps(v), _mm_load_ps(v));
    __m128 y = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 z = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 sum = _mm_add_ss(_mm_add_ss(squares, y), z);
    // Only lane 0 is wanted: the move clears lanes 1 to 3.
    _mm_store_ps(result, _mm_move_ss(_mm_setzero_ps(), _mm_sqrt_ss(sum)));
}

#else

bool hasSse2() {
    return false;
}
void sseAdd(float* result, const float* a, const float* b) {
    portableAdd(result, a, b);
}
void sseLength(float* result, const float* v) {
    portableLength(result, v);
}

#endif

} // namespace host::vu0

#if QUARNEL_VU0_SSE2
void vu0Add(float* result, const float* a, const float* b) {
    host::vu0::sseAdd(result, a, b);
}
void vu0Length(float* result, const float* v) {
    host::vu0::sseLength(result, v);
}
#else
void vu0Add(float* result, const float* a, const float* b) {
    host::vu0::portableAdd(result, a, b);
}
void vu0Length(float* result, const float* v) {
    host::vu0::portableLength(result, v);
}
#endif
