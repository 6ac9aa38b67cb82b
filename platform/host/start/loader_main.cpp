// The loader's start-up on the host. The loader uses nothing of the machine but main memory, the
// kernel's hand-over and the halt, so no window opens and no hardware emulation starts: the program
// it hands over to brings up its own, and reads the command line the loader passes on whole.
// Compiled into each self-extracting program with the program's name (QUARNEL_PROGRAM_NAME).
#include "platform/console.h"
#include "platform/host/log/log.h"
#include "platform/host/runtime/machine.h"

#ifndef QUARNEL_PROGRAM_NAME
#define QUARNEL_PROGRAM_NAME "quarnel"
#endif

int main(int argc, char** argv) {
    host::log::setProgramName(QUARNEL_PROGRAM_NAME);
    programMain(argc, argv);
    // The hand-over came back: the program in memory could not be started.
    return host::runtime::kHandOverFailedStatus;
}
