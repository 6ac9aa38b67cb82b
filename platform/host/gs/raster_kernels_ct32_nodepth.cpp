// The kernels of PSMCT32 frames with no depth buffer.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {

template const Kernels* pickTexture<FF::Ct32, DF::None>(const DrawState& s, bool gouraud);

} // namespace host::gs::raster
