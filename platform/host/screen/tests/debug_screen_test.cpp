// The debug-text screen's set-up on the machine's hardware.
#include "platform/console.h"
#include "platform/hardware.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugScreen, SetUpResetsTheDmaControllerAndTheGsAndLeavesDmaEnabled) {
    hwWrite32(hw::D_PCR, 0x1234);
    hwWrite64(hw::GS_BGCOLOR, 0x102030);
    debugScreenInit();
    EXPECT_EQ(hwRead32(hw::D_PCR), 0u);
    EXPECT_EQ(hwRead32(hw::D_CTRL), 1u);
    EXPECT_EQ(hwRead64(hw::GS_BGCOLOR), 0u);
}

} // namespace
