#include "platform/host/bus/bus.h"

#include "platform/host/gs/gs.h"
#include "platform/host/gs/raster.h"
#include "platform/host/log/log.h"
#include "platform/host/traces/recording.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host::bus {

void start(const runtime::Options& options) {
    gs::machineGs().setDrawingThreads(options.gsThreads > 0 ? static_cast<int>(options.gsThreads)
                                                            : gs::defaultDrawingThreads());
    if (options.gsKernels != runtime::GsKernels::Auto) {
        const bool avx2 = options.gsKernels == runtime::GsKernels::Avx2;
        if (!gs::useKernelSet(avx2 ? gs::KernelSet::Avx2 : gs::KernelSet::Sse2)) {
            std::fprintf(stderr, "%s: this build or processor has no %s kernels\n", log::programName(),
                         avx2 ? "AVX2" : "SSE2");
            // A bad option: nothing has run yet.
            std::exit(2);
        }
    }
    if (options.gsTrace.empty()) return;
    std::string error;
    if (!traces::startRecording(options.gsTrace, &error,
                                options.gsTraceUncompressed ? traces::Format::Uncompressed
                                                            : traces::Format::Compressed)) {
        std::fprintf(stderr, "%s: cannot record the GS trace: %s\n", log::programName(), error.c_str());
        std::exit(1);
    }
}

} // namespace host::bus
