#include "platform/host/traces/recording.h"

#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/log.h"
#include "platform/host/runtime/machine.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace host::traces {
namespace {

// The thread that records: the only one that writes the trace.
pthread_t recordingThread;

// A fault of the running code: it cannot wait for the record in progress, which would only fault
// again.
bool isFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

// The trace is written out and the signal then ends the process as it would have. A signal that
// lands on a drawing thread is handed to the recording thread, which may be inside a record.
extern "C" void endTraceOnSignal(int signal) {
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__) // else one thread
    if (!isFault(signal) && !pthread_equal(pthread_self(), recordingThread)) {
        pthread_kill(recordingThread, signal);
        return;
    }
#endif
    if (isFault(signal) && machineWriter().busy()) {
        // Inside a record: a fault met again ends the process and the trace ends early; a fault
        // signal sent from outside ends it when the record is whole, as SIGTERM does.
        std::signal(signal, SIG_DFL);
        machineWriter().endForSignal(signal);
        return;
    }
    if (machineWriter().endForSignal(signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace

traces::Writer& machineWriter() {
    static traces::Writer writer;
    return writer;
}

bool startRecording(const std::string& path, std::string* error, traces::Format format) {
    auto& writer = machineWriter();
    if (!writer.open(path, error, format)) return false;
    // A trace that has lost a record is of no use: the run ends at once.
    gs::machineGs().setPrivilegedObserver([&writer](uint32_t address, uint64_t value) {
        writer.privileged(address, value);
        if (writer.failed()) runtime::endRun(1);
    });
    dma::machineController().setTransferObserver([&writer](const uint8_t* data, size_t qwords) {
        writer.transfer(data, qwords);
        if (writer.failed()) runtime::endRun(1);
    });
    runtime::atEndOfRun([&writer] {
        std::string message;
        if (!writer.close(&message)) {
            std::fprintf(stderr, "%s: %s\n", log::programName(), message.c_str());
            runtime::outputFailed();
        }
    });
    recordingThread = pthread_self();
    // Over the default action only: an ignored signal stays ignored, a sanitizer's handler stays.
    for (int signal : {SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        const auto previous = std::signal(signal, endTraceOnSignal);
        if (previous != SIG_DFL) std::signal(signal, previous);
    }
    return true;
}

} // namespace host::traces
