#include "platform/host/runtime/termination.h"

#include "platform/console.h"
#include "platform/host/runtime/machine.h"

#include <exception>

namespace host::runtime {

void installTerminationHandler() {
    std::set_terminate([] {
        consolePrintf("Program aborted.\n");
        endRun(kAbortedStatus);
    });
}

} // namespace host::runtime
