// Opens a unit of the AVX2 kernel set (the build wraps each kernel file in raster_avx2_begin.h and
// raster_avx2_end.h). The headers that the kernels share with the rest of the program come first,
// compiled for the program's own processor; only the code after them, the set's own kernels, is
// compiled for AVX2. A copy of a shared inline function that such a unit keeps is then the same code
// as every other unit's copy, whichever one the linker keeps.
#pragma once

#define QUARNEL_KERNEL_SET avx2
#define QUARNEL_KERNELS_AVX2 1

#include "platform/host/gs/codes.h"
#include "platform/host/gs/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
