// The choice of the kernels of one set; each frame format's are instantiated in
// raster_kernels_<format>.cpp.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {
inline namespace QUARNEL_KERNEL_SET {

// Picks the inner loops for a drawing state, first by frame format here, then in pickDepth() by
// depth, texture and shading. The extern declarations keep those kernels from being instantiated
// again here.
extern template const Kernels* pickDepth<FF::Ct32>(const DrawState& s, bool gouraud);
extern template const Kernels* pickDepth<FF::Ct24>(const DrawState& s, bool gouraud);
extern template const Kernels* pickDepth<FF::Ct16>(const DrawState& s, bool gouraud);

const Kernels* pickKernels(const DrawState& s, bool gouraud) {
    switch (s.frameFormat) {
    case FF::Ct32:
        return pickDepth<FF::Ct32>(s, gouraud);
    case FF::Ct24:
        return pickDepth<FF::Ct24>(s, gouraud);
    default:
        return pickDepth<FF::Ct16>(s, gouraud);
    }
}

} // namespace QUARNEL_KERNEL_SET
} // namespace host::gs::raster
