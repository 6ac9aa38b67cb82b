// The WebAssembly build's long fills, through the engine's typed-array fill: its own memset, which
// stores whole lines without reading them first. Bulk memory would give memory.fill too, but only
// for the whole program at once, and would make every small copy and fill a call out of the module.
#include "platform/host/gs/fill_bytes.h"

#include <emscripten.h>

namespace {
// clang-format off
EM_JS(void, fillHeapBytes, (void* p, int byte, size_t n), {
    HEAPU8.fill(byte, p >>> 0, (p >>> 0) + (n >>> 0));
});
// clang-format on
} // namespace

namespace host::gs::raster {

void fillBytes(void* p, int byte, size_t n) {
    fillHeapBytes(p, byte, n);
}

} // namespace host::gs::raster
