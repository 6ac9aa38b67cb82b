// The specialised inner loops, one instantiation per drawing-state kind, and the choice between them.
#include "platform/host/gs/raster_triangle.h"

namespace host::gs::raster {

template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites> Kernels kernels() {
    return {&drawSpan<F, Z, T, Gouraud, ConditionalWrites>,
            &drawTriangleRows<F, Z, T, Gouraud, ConditionalWrites>};
}
template <FF F, DF Z, TM T, bool Gouraud> Kernels pickGeneric(const DrawState& s) {
    return s.needsGenericPath() ? kernels<F, Z, T, Gouraud, true>() : kernels<F, Z, T, Gouraud, false>();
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

} // namespace host::gs::raster
