// The specialised inner loops, one instantiation per drawing-state kind, and the choice between them.
#include "platform/host/gs/raster_triangle.h"

namespace host::gs::raster {

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
constexpr Kernels kKernels = {&drawSpan<F, Z, T, Gouraud, ConditionalWrites>,
                              &drawLinePixels<F, Z, T, Gouraud, ConditionalWrites>,
                              &drawSpriteRows<F, Z, T, Gouraud, ConditionalWrites>,
                              &drawTriangleRows<F, Z, T, Gouraud, ConditionalWrites>};

template <FF F, DF Z, TM T, bool Gouraud> const Kernels* pickGeneric(const DrawState& s) {
    return s.needsGenericPath() ? &kKernels<F, Z, T, Gouraud, true> : &kKernels<F, Z, T, Gouraud, false>;
}
template <FF F, DF Z, TM T> const Kernels* pickShading(const DrawState& s, bool gouraud) {
    return gouraud ? pickGeneric<F, Z, T, true>(s) : pickGeneric<F, Z, T, false>(s);
}
template <FF F, DF Z> const Kernels* pickTexture(const DrawState& s, bool gouraud) {
    switch (s.texture) {
    case TM::None:
        return pickShading<F, Z, TM::None>(s, gouraud);
    case TM::Nearest32:
        return pickShading<F, Z, TM::Nearest32>(s, gouraud);
    case TM::Bilinear32:
        return pickShading<F, Z, TM::Bilinear32>(s, gouraud);
    default:
        return pickShading<F, Z, TM::Generic>(s, gouraud);
    }
}
template <FF F> const Kernels* pickDepth(const DrawState& s, bool gouraud) {
    switch (s.depthFormat) {
    case DF::None:
        return pickTexture<F, DF::None>(s, gouraud);
    case DF::Z32:
        return pickTexture<F, DF::Z32>(s, gouraud);
    case DF::Z24:
        return pickTexture<F, DF::Z24>(s, gouraud);
    default:
        return pickTexture<F, DF::Z16>(s, gouraud);
    }
}
const Kernels* selectKernels(const DrawState& s, bool gouraud) {
    switch (s.frameFormat) {
    case FF::Ct32:
        return pickDepth<FF::Ct32>(s, gouraud);
    case FF::Ct24:
        return pickDepth<FF::Ct24>(s, gouraud);
    default:
        return pickDepth<FF::Ct16>(s, gouraud);
    }
}

} // namespace host::gs::raster

namespace host::gs {

void prepareKernels(DrawState& state) {
    state.kernels = raster::selectKernels(state, state.gouraud);
    state.flatKernels = raster::selectKernels(state, false);
}

} // namespace host::gs
