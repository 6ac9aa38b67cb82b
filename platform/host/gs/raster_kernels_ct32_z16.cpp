// The kernels of PSMCT32 frames with PSMZ16 depth.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {

template const Kernels* pickTexture<FF::Ct32, DF::Z16>(const DrawState& s, bool gouraud);

} // namespace host::gs::raster
