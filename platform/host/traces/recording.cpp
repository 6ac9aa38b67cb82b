#include "platform/host/traces/recording.h"

#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/log.h"
#include "platform/host/runtime/machine.h"

#include <cstdio>

namespace host::traces {

gs::trace::Writer& machineWriter() {
    static gs::trace::Writer writer;
    return writer;
}

bool startRecording(const std::string& path, std::string* error) {
    auto& writer = machineWriter();
    if (!writer.open(path, error)) return false;
    // A trace that has lost a record is of no use: the run ends at once.
    gs::machineGs().setPrivilegedObserver([&writer](uint32_t address, uint64_t value) {
        writer.privileged(address, value);
        if (writer.failed()) endRun(1);
    });
    dma::machineController().setTransferObserver([&writer](const uint8_t* data, size_t qwords) {
        writer.transfer(data, qwords);
        if (writer.failed()) endRun(1);
    });
    atEndOfRun([&writer] {
        std::string message;
        if (!writer.close(&message)) {
            std::fprintf(stderr, "%s: %s\n", host::programName(), message.c_str());
            outputFailed();
        }
    });
    return true;
}

} // namespace host::traces
