// An error of the spark container that nothing catches ends the program with the runtime's message.
#include "demo/newstd/array.h"
#include "platform/host/runtime/termination.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void askLengthOfEmptyArray() noexcept {
    newstd::array<int> empty;
    (void)empty.size();
}

TEST(ProgramAborted, UncaughtArrayErrorEndsTheRun) {
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the message goes to the console output
            host::runtime::installTerminationHandler();
            askLengthOfEmptyArray();
        },
        ::testing::ExitedWithCode(host::runtime::kAbortedStatus), "^Program aborted.\n$");
}

} // namespace
