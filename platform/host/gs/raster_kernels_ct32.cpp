// The kernels of PSMCT32 frames. They are the only frames with the straight path beside the generic
// one, so they are instantiated per depth format, each in a file of its own
// (raster_kernels_ct32_<depth>.cpp), so that no one file holds up the build.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {

extern template const Kernels* pickTexture<FF::Ct32, DF::None>(const DrawState& s, bool gouraud);
extern template const Kernels* pickTexture<FF::Ct32, DF::Z32>(const DrawState& s, bool gouraud);
extern template const Kernels* pickTexture<FF::Ct32, DF::Z24>(const DrawState& s, bool gouraud);
extern template const Kernels* pickTexture<FF::Ct32, DF::Z16>(const DrawState& s, bool gouraud);

template const Kernels* pickDepth<FF::Ct32>(const DrawState& s, bool gouraud);

} // namespace host::gs::raster
