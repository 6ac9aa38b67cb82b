// Long runs of one byte value in local memory (the clear of a depth buffer to 0, say).
#pragma once

#include <cstddef>
#include <cstring>

namespace host::gs::raster {

#if defined(__wasm__)
// The engine's own fill (fill_bytes_wasm.cpp).
void fillBytes(void* p, int byte, size_t n);
#else
inline void fillBytes(void* p, int byte, size_t n) {
    std::memset(p, byte, n);
}
#endif

} // namespace host::gs::raster
