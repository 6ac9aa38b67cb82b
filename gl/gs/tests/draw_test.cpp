// Primitive drawing: PRIM and the vertex triples in the vertex packet, depth values, the attribute
// and depth-test registers.
#include "gl/gs/backend.h"
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using capture::Entry;
namespace reg = hw::gsreg;

// The result is 64 bits wide so that callers can shift it by 32 into the T or Q half; a shift of
// that size on the 32-bit pattern would be undefined.
uint64_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
// Nothing is masked here, so x and y must already fit 16 bits. They are in sixteenths of a pixel:
// pixel 1024 is passed as 0x4000.
uint64_t xyz(uint64_t x, uint64_t y, uint64_t z) {
    return x | y << 16 | z << 32;
}

class Drawing : public capture::Renderer {};

TEST_F(Drawing, TriangleIsPrimThenThreeStRgbaqXyz2Triples) {
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.5f, 0.0f);
    glTexCoord2f(0.25f, 0.75f);
    glVertex2f(-1, -1); // window (0, 0), depth 0
    glVertex2f(0, 0);   // window (320, 224)
    glColor4f(0, 0, 0, 0.5f);
    // Dividing by w = 2 gives (0.5, 0.5, 0.25). Window y counts upwards and GS y downwards, hence
    // 1024 + 448 - 336 = 1136. Q is 1/w = 0.5, and the depth is 0.75 of 0xFFFFFFFF with the
    // fraction dropped.
    glVertex4f(1, 1, 0.5f, 2); // window (480, 336), texture coordinates divided by w = 2
    glEnd();
    const uint64_t st = bits(0.25f) | bits(0.75f) << 32;
    // Alpha 1.0 is 0x80, not 0xFF, so alpha 0.5 below becomes 0x40 while green 0.5 becomes 0x80.
    // The ull keeps bit 31 from being sign-extended into Q.
    const uint64_t orange = 0xFF | 0x80 << 8 | 0x00 << 16 | 0x80ull << 24;
    const std::vector<Entry> expected = {
        {reg::PRIM, 3},
        {reg::ST, st},
        {reg::RGBAQ, orange | bits(1.0f) << 32},
        {reg::XYZ2, xyz(0x4000, 0x5C00, 0xFFFFFFFF)}, // (1024 + 448) x 16
        {reg::ST, st},
        {reg::RGBAQ, orange | bits(1.0f) << 32},
        {reg::XYZ2, xyz(1344 * 16, 1248 * 16, 0xFFFFFFFF)},
        {reg::ST, bits(0.125f) | bits(0.375f) << 32},
        {reg::RGBAQ, 0x40ull << 24 | bits(0.5f) << 32},
        {reg::XYZ2, xyz(1504 * 16, 1136 * 16, 0xBFFFFFFF)}, // zNdc 0.25
    };
    EXPECT_EQ(flushedEntries(), expected);
}

TEST_F(Drawing, PrimitiveTypesForEveryMode) {
    const std::pair<GLenum, uint64_t> cases[] = {
        {GL_POINTS, 0},     {GL_LINES, 1},      {GL_LINE_LOOP, 2}, // an open strip
        {GL_LINE_STRIP, 2}, {GL_TRIANGLES, 3},  {GL_TRIANGLE_STRIP, 4}, {GL_TRIANGLE_FAN, 5},
        {GL_QUADS, 0},      {GL_QUAD_STRIP, 0}, {GL_POLYGON, 0},        {0xFFFFFFFF, 0},
    };
    for (auto [mode, type] : cases) {
        glBegin(mode);
        glEnd();
        EXPECT_EQ(flushedEntries(), std::vector<Entry>{(Entry{reg::PRIM, type})}) << mode;
    }
    // The quad modes, GL_POLYGON and the invalid mode fall back to point primitives without
    // raising an error.
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Drawing, VertexOutsideBeginStillReachesTheGs) {
    glBegin(GL_LINES);
    glVertex2f(0, 0);
    glEnd();
    glVertex2f(0, 0);
    const auto e = flushedEntries();
    // One PRIM plus two ST, RGBAQ, XYZ2 triples; the last triple comes from the vertex after
    // glEnd.
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[6].reg, reg::XYZ2);
}

TEST_F(Drawing, DepthValuesPerFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t depthBits;
        float zNdc;
        uint32_t z;
    };
    const Case cases[] = {
        {32, 0.0f, 0xFFFFFFFF},
        {32, 1.0f, 0},
        {32, 0.5f, 0x7FFFFFFF},
        {24, 0.0f, 0xFFFFFF},
        {24, 0.5f, 0x7FFFFF},
        {24, 1.0f, 0}, // 16777215.5 rounds to 2^24 in single precision: held to zMax, not wrapped
        {16, 0.0f, 0xFFFF},
        {16, 0.5f, 0x7FFF},
        {16, 1.0f, 0},
        // Outside [0, 1] the depth is held to the range instead of wrapping round.
        {32, -0.5f, 0xFFFFFFFF},
        {32, -1.0f, 0xFFFFFFFF},
        {32, 1.5f, 0},
        {24, -0.1f, 0xFFFFFF},
        {32, nan, 0}, // clip w of 0: the clear depth, which hides nothing
    };
    for (const Case& k : cases) {
        capture::Config config;
        // zMax follows from depthBits during set-up, so each case starts the renderer again before
        // converting.
        config.depthBits = k.depthBits;
        start(config);
        EXPECT_EQ(gsDepthValue(k.zNdc), k.z) << k.depthBits << " bits, zNdc " << k.zNdc;
    }
}

TEST_F(Drawing, PositionsBeyondTheGsSpaceStayInTheirFields) {
    glBegin(GL_POINTS);
    glVertex2f(-10, 0);     // 2879 pixels left of the screen
    glVertex2f(20, -20);    // far right and far below
    glVertex4f(1, 1, 0, 0); // clip w 0
    glEnd();
    const auto e = flushedEntries();
    // PRIM comes first, so the XYZ2 entries sit at 3, 6 and 9. The first two checks mask off the
    // depth in the upper half.
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[3].data & 0xFFFFFFFF, xyz(0, 1248 * 16, 0));
    EXPECT_EQ(e[6].data & 0xFFFFFFFF, xyz(0xFFFF, 0xFFFF, 0));
    // With w = 0, x runs to the top of its field, the flipped y to 0, and 0/0 in z gives depth 0.
    EXPECT_EQ(e[9].data, xyz(0xFFFF, 0, 0));
}

TEST_F(Drawing, ShadeModelAndTextureEnableTravelWithThePrimitives) {
    glBegin(GL_TRIANGLES);
    glEnd();
    glShadeModel(GL_FLAT);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLES);
    glEnd();
    glShadeModel(GL_SMOOTH);
    // This has to precede flushedEntries(), whose flush makes a transfer of its own.
    EXPECT_TRUE(recording::transfers().empty()); // nothing went by a register packet
    // PRMODE holds IIP in bit 3 and TME in bit 4: flat untextured is 0, texturing adds 0x10, and
    // smooth shading then gives 0x18. Queued between the PRIM entries, each change affects only
    // what is drawn after it.
    const std::vector<Entry> expected = {
        {reg::PRIM, 3}, {reg::PRMODE, 0}, {reg::PRMODE, 0x10}, {reg::PRIM, 3}, {reg::PRMODE, 0x18},
    };
    EXPECT_EQ(flushedEntries(), expected);
}

TEST_F(Drawing, DepthTestNeedsTheDepthMaskAndReversesTheComparison) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(0);
    glDepthMask(1);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_DEPTH_TEST);
    // Switching the test off clears ZTE (bit 16) but keeps the comparison in ZTST, here still
    // GREATER (3) from set-up.
    const uint64_t on = 1u << 16 | 3u << 17, off = 3u << 17;
    EXPECT_EQ(capture::valuesOf(reg::TEST_1), (std::vector<uint64_t>{on, off, on, off, on}));

    // Nearer points have larger GS depths, so GL_LESS becomes GREATER (3) and GL_LEQUAL becomes
    // GEQUAL (2).
    const std::pair<GLenum, uint64_t> functions[] = {
        {GL_NEVER, 0}, {GL_LESS, 3}, {GL_LEQUAL, 2}, {GL_ALWAYS, 1}};
    for (auto [func, ztst] : functions) {
        recording::clearRecord();
        glDepthFunc(func);
        EXPECT_EQ(capture::valuesOf(reg::TEST_1), std::vector<uint64_t>{1u << 16 | ztst << 17}) << func;
    }
    recording::clearRecord();
    glDepthMask(0); // whatever the function, the test is off
    // ZTST is still 1 from GL_ALWAYS, the last function set in the loop.
    EXPECT_EQ(capture::valuesOf(reg::TEST_1), std::vector<uint64_t>{1u << 17});
}

} // namespace
