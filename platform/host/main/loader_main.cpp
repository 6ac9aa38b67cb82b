// The loader's start-up on the host. The loader uses nothing of the machine but main memory, the
// kernel's hand-over and the halt, so no window opens and no hardware emulation starts: the program
// it hands over to brings up its own.
#include "platform/console.h"
#include "platform/host/runtime/machine.h"

int main(int argc, char** argv) {
    programMain(argc, argv);
    // The hand-over came back: the program in memory could not be started.
    return host::kHandOverFailedStatus;
}
