#include "platform/host/traces/recording.h"

#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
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
    gs::machineGs().setPrivilegedObserver(
        [&writer](uint32_t address, uint64_t value) { writer.privileged(address, value); });
    dma::machineController().setTransferObserver(
        [&writer](const uint8_t* data, size_t qwords) { writer.transfer(data, qwords); });
    atEndOfRun([&writer] {
        std::string message;
        if (!writer.close(&message)) std::fprintf(stderr, "quarnel: %s\n", message.c_str());
    });
    return true;
}

} // namespace host::traces
