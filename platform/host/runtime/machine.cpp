#include "platform/host/runtime/machine.h"

#include "platform/host/log/log.h"
#include "platform/host/log/output.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace host::runtime {
namespace {

Program& currentProgram() {
    static Program instance;
    return instance;
}

Options& currentOptions() {
    static Options instance;
    return instance;
}

std::vector<std::function<void()>>& finishers() {
    static std::vector<std::function<void()>> list;
    return list;
}

bool& anOutputFailed() {
    static bool failed = false;
    return failed;
}

bool& aHostFileFailed() {
    static bool failed = false;
    return failed;
}

} // namespace

const Program& program() {
    return currentProgram();
}

void setProgram(const Program& started) {
    currentProgram() = started;
    log::setProgramName(currentProgram().name.c_str());
}

const Options& options() {
    return currentOptions();
}

void setHostDirectory(const std::string& directory) {
    currentOptions().hostDir = directory;
}

void setOptions(const Options& runOptions) {
    currentOptions() = runOptions;
}

void atEndOfRun(std::function<void()> finish) {
    finishers().push_back(std::move(finish));
}

void outputFailed() {
    anOutputFailed() = true;
}

void hostFileFailed() {
    aHostFileFailed() = true;
}

void endRun(int status) {
    std::vector<std::function<void()>> list = std::move(finishers());
    finishers().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
    if (!log::standardOutputWritten(log::programName())) anOutputFailed() = true;
    if (status == 0 && anOutputFailed()) status = 1;
    if (status == 0 && aHostFileFailed()) status = kHostFileFailedStatus;
    std::fflush(stderr);
    std::exit(status);
}

} // namespace host::runtime
