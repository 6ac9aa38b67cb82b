// The choice between the kernel sets. Every set writes the same bytes; they differ in the
// instructions that they need and in their speed.
#include "platform/host/gs/raster_kernels.h"

#include <atomic>

namespace host::gs {
namespace raster {

#if defined(QUARNEL_AVX2_KERNELS)
namespace avx2 {
const Kernels* pickKernels(const DrawState& s, bool gouraud);
} // namespace avx2
#endif

namespace {

KernelSet fastestSet() {
#if defined(QUARNEL_AVX2_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return KernelSet::Avx2;
#endif
    return KernelSet::Sse2;
}

std::atomic<KernelSet>& chosenSet() {
    static std::atomic<KernelSet> set{fastestSet()};
    return set;
}

} // namespace

const Kernels* selectKernels(const DrawState& s, bool gouraud) {
#if defined(QUARNEL_AVX2_KERNELS)
    if (kernelSet() == KernelSet::Avx2) return avx2::pickKernels(s, gouraud);
#endif
    return sse2::pickKernels(s, gouraud);
}

} // namespace raster

bool kernelSetRuns(KernelSet set) {
    return set == KernelSet::Sse2 || (set == KernelSet::Avx2 && raster::fastestSet() == KernelSet::Avx2);
}

KernelSet kernelSet() {
    return raster::chosenSet().load(std::memory_order_relaxed);
}

bool useKernelSet(KernelSet set) {
    if (!kernelSetRuns(set)) return false;
    raster::chosenSet().store(set, std::memory_order_relaxed);
    return true;
}

void prepareKernels(DrawState& state) {
    state.kernels = raster::selectKernels(state, state.gouraud);
    state.flatKernels = raster::selectKernels(state, false);
    state.texelsApart = raster::textureApart(state);
    state.narrowColumns = state.wrapU.narrow();
    state.narrowRows = state.wrapV.narrow();
}

} // namespace host::gs
