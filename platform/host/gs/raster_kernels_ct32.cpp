// The kernels of PSMCT32 frames.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {

template const Kernels* pickDepth<FF::Ct32>(const DrawState& s, bool gouraud);

} // namespace host::gs::raster
