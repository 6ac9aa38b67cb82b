// The specialised inner loops, one instantiation per drawing-state kind, and the choice between them.
// Each frame format's kernels are instantiated in a file of their own (PSMCT32's in one per depth
// format), so that they compile side by side. The x86-64 builds compile these files twice, the
// second time for AVX2 into a set of their own (QUARNEL_KERNEL_SET), and raster_kernel_sets.cpp
// chooses between the sets.
#pragma once

#include "platform/host/gs/raster_triangle.h"

namespace host::gs::raster {
inline namespace QUARNEL_KERNEL_SET {

// Points, lines and sprites take one colour, so only the flat kernels have their loops (which keeps
// the unoptimised builds small).
template <FF F, DF Z, TM T, bool Gouraud, bool ConditionalWrites>
constexpr Kernels kKernels = {
    Gouraud ? nullptr : &drawSpan<F, Z, T, false, ConditionalWrites>,
    Gouraud ? nullptr : &drawLinePixels<F, Z, T, false, ConditionalWrites>,
    Gouraud ? nullptr : &drawSpriteRows<F, Z, T, false, ConditionalWrites>,
    &setUpTriangle<T != TM::None, Gouraud>,
    &drawTriangleRows<F, Z, T, Gouraud, ConditionalWrites>,
};

// The straight path is the generic one without its tests: both write the same bytes. It is built
// for 32-bit frames alone, the format the demo draws in: every other kernel set would add as much
// code again to the executable that the shipped one unpacks at start-up. Every build type chooses
// the same way (the rasterizer is optimised in all of them), so that the sanitizer builds run the
// kernels that ship.
// The generic path samples PSMCT32 textures through the texel fetch of any format, which gives the
// same texels as their own paths, for the same reason.
template <FF F, DF Z, TM T, bool Gouraud> const Kernels* pickGeneric(const DrawState& s) {
    constexpr TM kGenericTexture = T == TM::None ? TM::None : TM::Generic;
    if constexpr (F != FF::Ct32) return &kKernels<F, Z, kGenericTexture, Gouraud, true>;
    // The straight path reads four pixels' texels before it writes the first of them; the GS reads
    // each pixel's texels after the writes of the pixel before, which only the generic path does
    // where a texture may lie on the pages that its primitive writes.
    const bool generic = s.needsGenericPath() || (T != TM::None && !textureApart(s));
    return generic ? &kKernels<F, Z, kGenericTexture, Gouraud, true> : &kKernels<F, Z, T, Gouraud, false>;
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

// This set's kernels for `s`, flat or Gouraud-shaded (raster_kernels.cpp).
const Kernels* pickKernels(const DrawState& s, bool gouraud);

} // namespace QUARNEL_KERNEL_SET
} // namespace host::gs::raster
