#include "platform/host/traces/recording.h"

#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
#include "platform/host/runtime/machine.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace host::traces {
namespace {

// The thread that records: the only one that writes the trace.
pthread_t recordingThread;

// The trace is written out and the signal then ends the process as it would have. A signal that
// lands on a drawing thread is handed to the recording thread, which may be inside a record.
extern "C" void endTraceOnSignal(int signal) {
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__) // else one thread
    if (!pthread_equal(pthread_self(), recordingThread)) {
        pthread_kill(recordingThread, signal);
        return;
    }
#endif
    if (machineWriter().endForSignal(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace

gs::trace::Writer& machineWriter() {
    static gs::trace::Writer writer;
    return writer;
}

bool startRecording(const std::string& path, std::string* error, gs::trace::Format format) {
    auto& writer = machineWriter();
    if (!writer.open(path, error, format)) return false;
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
            std::fprintf(stderr, "quarnel: %s\n", message.c_str());
            outputFailed();
        }
    });
    recordingThread = pthread_self();
    for (int signal : {SIGINT, SIGTERM})
        if (std::signal(signal, SIG_IGN) != SIG_IGN) std::signal(signal, endTraceOnSignal);
    return true;
}

} // namespace host::traces
