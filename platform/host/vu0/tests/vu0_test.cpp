// The vector-unit service: both host paths give the same bits, and the results are the single-
// precision sums and square root in their stated order.
#include "platform/host/vu0/vu0_paths.h"
#include "platform/vu0.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The SSE path loads and stores with _mm_load_ps and _mm_store_ps, which fault on an address that
// is not a multiple of 16.
struct alignas(16) Quad {
    float lane[4];
};

// Compares bytes, not values: 0.0f and -0.0f are equal under == but differ here.
bool sameBits(const Quad& a, const Quad& b) {
    return std::memcmp(a.lane, b.lane, sizeof a.lane) == 0;
}

TEST(Vu0, KnownResults) {
    Quad a{{1.5f, -2.0f, 1e30f, 0.0f}}, b{{0.25f, 2.0f, 1e30f, 7.0f}}, out;
    vu0Add(out.lane, a.lane, b.lane);
    EXPECT_EQ(out.lane[0], 1.75f);
    EXPECT_EQ(out.lane[1], 0.0f);
    EXPECT_EQ(out.lane[2], 2e30f);
    EXPECT_EQ(out.lane[3], 7.0f);
    // 9 + 16 + 144 = 169, whose root is 13; the 99 in lane 3 must not enter the sum.
    Quad v{{3.0f, 4.0f, 12.0f, 99.0f}};
    vu0Length(v.lane, v.lane); // in place, as the spark step does it
    EXPECT_EQ(v.lane[0], 13.0f);
    EXPECT_EQ(v.lane[1], 0.0f);
    EXPECT_EQ(v.lane[3], 0.0f);
}

TEST(Vu0, HostPathsAgreeBitForBit) {
    if (!host::vu0::hasSse2()) GTEST_SKIP() << "no SSE2 path in this build";
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> spread(-300.0f, 300.0f);
    std::vector<float> special = {0.0f,     -0.0f,    FLT_MIN, FLT_MIN / 4, FLT_MAX,
                                  -FLT_MAX, INFINITY, 1e-20f,  3e19f};
    for (int i = 0; i < 20000; ++i) {
        Quad a, b;
        for (int k = 0; k < 4; ++k) {
            // The first 200 rounds use the nine special values. a's offset moves every round and
            // b's every ninth, so rounds 0 to 80 cover all 81 pairs of offsets. Squaring 3e19f
            // overflows to infinity, and squaring 1e-20f gives a subnormal.
            a.lane[k] = i < 200 ? special[(i + k) % special.size()] : spread(random);
            b.lane[k] = i < 200 ? special[(i / 9 + k) % special.size()] : spread(random) * 0.01f;
        }
        Quad sse, portable;
        host::vu0::sseAdd(sse.lane, a.lane, b.lane);
        host::vu0::portableAdd(portable.lane, a.lane, b.lane);
        ASSERT_TRUE(sameBits(sse, portable)) << i;
        host::vu0::sseLength(sse.lane, b.lane);
        host::vu0::portableLength(portable.lane, b.lane);
        ASSERT_TRUE(sameBits(sse, portable)) << i;
        float x = b.lane[0], y = b.lane[1], z = b.lane[2];
        // Float addition is not associative, so the brackets must match those of both paths.
        float length = std::sqrt((x * x + y * y) + z * z);
        ASSERT_TRUE(std::memcmp(&sse.lane[0], &length, 4) == 0) << i;
    }
}

} // namespace
