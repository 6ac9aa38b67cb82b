#include "demo/supershape.h"
#include "platform/console.h"
#include "platform/testing/services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

float* generateStandard(const SuperformulaProfile& a, const SuperformulaProfile& b) {
    return generateSupershape(-180, 180, -90, 90, 10, a, b);
}

TEST(Supershape, ExampleMeshesHaveEveryCell) {
    for (const ExampleShape& example : kExampleShapes) {
        float* block = generateStandard(example.first, example.second);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(generatedFloatCount(), 11664); // 648 cells of 18 floats, 46656 bytes
        EXPECT_EQ(generatedFloatCount() * 4, 46656);
        alignedFree(block);
    }
}

// The superformula written out again from its definition, in the same single-precision steps.
float referenceRadius(float m, float n1, float n2, float n3, float angle) {
    float t = m * angle * 0.25f;
    double c = std::fabs((float)std::cos((double)t));
    double s = std::fabs((float)std::sin((double)t));
    float sum = (float)std::pow(c, (double)n2) + (float)std::pow(s, (double)n3);
    float raw = (float)std::pow((double)sum, (double)(1.0f / n1));
    return 1.0f / raw;
}

TEST(Supershape, CoordinatesMatchTheFormula) {
    float* block = generateStandard(kExampleShapes[1].first, kExampleShapes[1].second);
    ASSERT_NE(block, nullptr);
    // Cell (i, j) starts at float 18 * (i * 18 + j); its vertices are A, B, C, C, D, A.
    struct Probe {
        int i, j;
    };
    for (Probe probe : {Probe{0, 0}, Probe{5, 9}, Probe{35, 17}, Probe{20, 3}}) {
        const float* cell = block + 18 * (probe.i * 18 + probe.j);
        float theta = (float)((2 * probe.i * 3.1415927) / 36 - 3.1415927);
        float thetaNext = (float)((2 * (probe.i + 1) * 3.1415927) / 36 - 3.1415927);
        float phiNext = (float)((2 * (probe.j + 1) * 3.1415927) / 36 - 1.57079635);
        const SuperformulaProfile& f = kExampleShapes[1].first;
        const SuperformulaProfile& g = kExampleShapes[1].second;
        float r1 = referenceRadius(f.m, f.n1, f.n2, f.n3, thetaNext);
        float r2 = referenceRadius(g.m, g.n1, g.n2, g.n3, phiNext);
        // Vertex C = P(theta_(i+1), phi_(j+1)) at float 6.
        float x = ((r1 * (float)std::cos((double)thetaNext)) * r2) * (float)std::cos((double)phiNext);
        float y = ((r1 * (float)std::sin((double)thetaNext)) * r2) * (float)std::cos((double)phiNext);
        float z = r2 * (float)std::sin((double)phiNext);
        EXPECT_EQ(cell[6], x) << probe.i << "," << probe.j;
        EXPECT_EQ(cell[7], y);
        EXPECT_EQ(cell[8], z);
        EXPECT_EQ(cell[9], x); // C twice
        // A closes the cell: the first and last vertex are the same point.
        EXPECT_EQ(cell[0], cell[15]);
        EXPECT_EQ(cell[2], cell[17]);
        (void)theta;
    }
    alignedFree(block);
}

TEST(Supershape, KnownValueOfTheFirstVertex) {
    // Mesh 1, first vertex: phi = -pi/2 puts it at the south pole, z = -r2(-pi/2) with
    // r2 = (|cos(7 pi / 8)|^1.7 + |sin(7 pi / 8)|^1.7)^(-1 / 0.2), and x, y almost zero.
    float* block = generateStandard(kExampleShapes[0].first, kExampleShapes[0].second);
    ASSERT_NE(block, nullptr);
    const double pi = std::acos(-1.0);
    double r2 = std::pow(std::pow(std::fabs(std::cos(7 * pi / 8)), 1.7) +
                             std::pow(std::fabs(std::sin(7 * pi / 8)), 1.7),
                         -5.0);
    EXPECT_NEAR(block[2], -r2, 1e-5);
    EXPECT_NEAR(block[0], 0.0, 1e-6);
    EXPECT_NEAR(block[1], 0.0, 1e-6);
    alignedFree(block);
}

TEST(Supershape, ZeroRawValueSkipsCellsWithoutGap) {
    // m = 4, n2 = n3 = 1 ... a raw value of exactly zero needs pc + ps = 0: with n2 = n3 = 200 the
    // powers underflow to zero wherever |cos| and |sin| are both below one.
    SuperformulaProfile zeroing{2, 1, 2000, 2000};
    SuperformulaProfile plain{1, 1, 1, 1};
    float* block = generateStandard(zeroing, plain);
    ASSERT_NE(block, nullptr);
    int32_t count = generatedFloatCount();
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 11664);
    EXPECT_EQ(count % 18, 0);
    // The emitted cells are packed: every written vertex is finite.
    for (int32_t k = 0; k < count; ++k)
        ASSERT_TRUE(std::isfinite(block[k])) << k;
    alignedFree(block);
}

TEST(Supershape, EmptyGridsAndRecount) {
    SuperformulaProfile p{1, 1, 1, 1};
    struct Case {
        int lon0, lon1, lat0, lat1, step;
    };
    for (Case c : {Case{0, 0, -90, 90, 10}, Case{-180, 180, 90, 90, 10}, Case{180, -180, -90, 90, 10},
                   Case{-180, 180, 90, -90, 10}, Case{-180, 180, -90, 90, 0}}) {
        float* full = generateStandard(p, p);
        ASSERT_EQ(generatedFloatCount(), 11664);
        alignedFree(full);
        float* block = generateSupershape(c.lon0, c.lon1, c.lat0, c.lat1, c.step, p, p);
        EXPECT_EQ(generatedFloatCount(), 0) << c.lon0 << " " << c.lon1 << " " << c.lat0 << " " << c.lat1;
        alignedFree(block);
    }
    // A range that is not a multiple of the step truncates: 365 / 10 = 36 by 18.
    float* block = generateSupershape(-180, 185, -90, 95, 10, p, p);
    EXPECT_EQ(generatedFloatCount(), 36 * 18 * 18);
    alignedFree(block);
}

TEST(Supershape, AllocationFailureGivesNullAndZero) {
    SuperformulaProfile p{1, 1, 1, 1};
    float* block = generateStandard(p, p);
    alignedFree(block);
    fake::failNextAllocations(1);
    EXPECT_EQ(generateStandard(p, p), nullptr);
    EXPECT_EQ(generatedFloatCount(), 0);
}

} // namespace
