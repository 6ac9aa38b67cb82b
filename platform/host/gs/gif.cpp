#include "platform/host/gs/gif.h"

namespace host::gs {

// For sinks known only through the interface (trace printers, tests).
template void GifParser::feed<GifSink>(const uint8_t* data, size_t qwords, GifSink& sink);

} // namespace host::gs
