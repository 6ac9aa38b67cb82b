/*
 * Holds the run's options in one function-local static, which startMachine fills before it starts
 * the hardware and then the front end.
 */
#include "platform/host/runtime/machine.h"

#include "platform/host/frontend/frontend.h"

namespace host {
namespace {

Options& currentOptions() {
    static Options instance;
    return instance;
}

} // namespace

const Options& options() {
    return currentOptions();
}

void setHostDirectory(const std::string& directory) { currentOptions().hostDir = directory; }

void startMachine(const Options& runOptions) {
    currentOptions() = runOptions;
    hardware::start(runOptions);
    frontend::start(runOptions);
}

} // namespace host
