// Closes a unit of the AVX2 kernel set (raster_avx2_begin.h).
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
