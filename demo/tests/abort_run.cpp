// The program of the uncaught-error check where a test cannot start a child process: an error of
// the spark container that nothing catches, started as the host's start-up starts the program.
#include "demo/newstd/array.h"
#include "platform/host/runtime/termination.h"

namespace {

void askLengthOfEmptyArray() {
    newstd::array<int> empty;
    (void)empty.size();
}

} // namespace

int main() {
    host::runtime::runToTermination([] {
        host::runtime::installTerminationHandler();
        askLengthOfEmptyArray();
    });
}
