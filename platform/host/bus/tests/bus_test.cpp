// The hardware map: console addresses reach the DMA controller (32-bit) and the GS (64-bit).
#include "platform/console.h"
#include "platform/hardware.h"

#include <gtest/gtest.h>

namespace {

TEST(HardwareMap, DmaIs32BitGsIs64BitAndTheRestReadsZero) {
    hwWrite32(hw::D_PCR, 0x1234);
    EXPECT_EQ(hwRead32(hw::D_PCR), 0x1234u);
    hwWrite64(hw::GS_BGCOLOR, 0x102030);
    EXPECT_EQ(hwRead64(hw::GS_BGCOLOR), 0x102030u);
    hwWrite32(0x10003000, 5);
    EXPECT_EQ(hwRead32(0x10003000), 0u);
    EXPECT_EQ(hwRead64(hw::D_PCR), 0u);
    EXPECT_EQ(hwRead32(hw::GS_BGCOLOR), 0u);
}

} // namespace
