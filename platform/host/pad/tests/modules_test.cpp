#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

TEST(Modules, LoadAfterSifWithForcedFailures) {
    EXPECT_LT(sifLoadModule("rom0:SIO2MAN", 0, nullptr), 0); // before SIF initialisation
    sifInitRpc(0);
    EXPECT_GT(sifLoadModule("rom0:SIO2MAN", 0, nullptr), 0);
    EXPECT_GT(sifLoadModule("rom0:PADMAN", 0, nullptr), 0);
    EXPECT_LT(sifLoadModule("rom0:NOSUCH", 0, nullptr), 0);
}

} // namespace
