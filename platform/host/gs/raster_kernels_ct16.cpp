// The kernels of PSMCT16 frames.
#include "platform/host/gs/raster_kernels.h"

namespace host::gs::raster {

template const Kernels* pickDepth<FF::Ct16>(const DrawState& s, bool gouraud);

} // namespace host::gs::raster
