// The host's standard program start-up: reads the host options, brings up the emulated machine and
// calls the program's main routine, as the console's start-up would after setting up its thread
// and heap.
#include "platform/console.h"
#include "platform/host/main/start.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/runtime/termination.h"

int main(int argc, char** argv) {
    host::runToTermination([&] {
        host::Options options = host::parseOptionsOrExit(argc, argv);
        host::installTerminationHandler();
        host::startMachine(options);
        int status = programMain(argc, argv);
        host::endRun(status);
    });
}
