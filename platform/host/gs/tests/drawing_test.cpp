// Pixel tests of the drawing pipeline on small scenes written directly as GIF data.
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace host::gs {
namespace {

using namespace testing;

constexpr uint32_t kWidth = 64, kHeight = 64;
constexpr uint32_t kZbp = 256;

class Drawing : public ::testing::Test {
  protected:
    void SetUp() override { setUpContext(gs, kWidth, kHeight, PSMCT32, kZbp, 0); }
    uint32_t pixel(uint32_t x, uint32_t y) const { return frameAt(gs, kWidth, x, y); }
    uint32_t depth(uint32_t x, uint32_t y, uint32_t psm = PSMZ32) const {
        return gs.readPixel(kZbp, kWidth / 64, psm, x, y);
    }
    std::set<std::pair<int, int>> covered(uint32_t background = 0) const {
        std::set<std::pair<int, int>> result;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (pixel(x, y) != background) result.insert({int(x), int(y)});
        return result;
    }
    void clearFrame() {
        Packet()
            .ad(reg::TEST_1, 0)
            .ad(reg::PRIM, 6)
            .rgbaq(0, 0, 0, 0)
            .xyz(0, 0, 0)
            .xyz(kWidth, kHeight, 0)
            .sendTo(gs);
    }
    Gs gs;
};

// The renderer's clear: offset 1024, a sprite from the origin to (640, 448); the buffer is wider so
// that a pixel too many would show.
TEST(Clear, SpriteCoversExactly640By448) {
    Gs gs;
    Packet()
        .ad(reg::PRMODECONT, 0)
        .ad(reg::FRAME_1, uint64_t{12} << 16)
        .ad(reg::ZBUF_1, 280)
        .ad(reg::XYOFFSET_1, 0x4000 | uint64_t{0x4000} << 32)
        .ad(reg::SCISSOR_1, uint64_t{2047} << 16 | uint64_t{2047} << 48)
        .ad(reg::PRMODE, 0)
        .ad(reg::TEST_1, 0x30000)
        .ad(reg::PRIM, 6)
        .rgbaq(1, 2, 3, 0x80, 0)
        .xyz(1024, 1024, 0)
        .xyz(1024 + 640, 1024 + 448, 0)
        .sendTo(gs);
    size_t count = 0;
    for (uint32_t y = 0; y < 460; ++y)
        for (uint32_t x = 0; x < 700; ++x)
            if (gs.readPixel(0, 12, PSMCT32, x, y) == 0x80030201u) {
                ++count;
                ASSERT_TRUE(x < 640 && y < 448) << x << ", " << y;
            }
    EXPECT_EQ(count, 640u * 448u);
}

// The sprite clear writes whole pages, blocks and block rows at once; two triangles over the same
// rectangle go pixel by pixel. Both must leave local memory identical, in every format.
TEST(Clear, BlockFillsMatchPixelByPixelDrawing) {
    struct Rect {
        int x0, y0, x1, y1;
    };
    const Rect rects[] = {
        {0, 0, 256, 128}, {3, 5, 141, 99}, {64, 32, 128, 64}, {7, 1, 9, 70}, {60, 30, 200, 190}};
    const uint32_t formats[][2] = {{PSMCT32, PSMZ32}, {PSMCT24, PSMZ24}, {PSMCT16, PSMZ16}};
    for (const auto& f : formats)
        for (const Rect& r : rects) {
            Gs sprite, triangles;
            for (Gs* gs : {&sprite, &triangles}) {
                std::memset(gs->localMemory(), 0x5A, kLocalMemorySize);
                setUpContext(*gs, 256, 256, f[0], 64, f[1] & 0xF);
                Packet().ad(reg::TEST_1, 0x30000).rgbaq(0x12, 0x34, 0x56, 0x78).sendTo(*gs);
            }
            Packet().ad(reg::PRIM, 6).xyz(r.x0, r.y0, 0xABCDEF).xyz(r.x1, r.y1, 0xABCDEF).sendTo(sprite);
            Packet()
                .ad(reg::PRIM, 3)
                .xyz(r.x0, r.y0, 0xABCDEF)
                .xyz(r.x1, r.y0, 0xABCDEF)
                .xyz(r.x1, r.y1, 0xABCDEF)
                .xyz(r.x0, r.y0, 0xABCDEF)
                .xyz(r.x1, r.y1, 0xABCDEF)
                .xyz(r.x0, r.y1, 0xABCDEF)
                .sendTo(triangles);
            EXPECT_EQ(std::memcmp(sprite.localMemory(), triangles.localMemory(), kLocalMemorySize), 0)
                << "formats " << f[0] << "/" << f[1] << " rect " << r.x0 << "," << r.y0 << " " << r.x1 << ","
                << r.y1;
        }
}

// Two triangles sharing an edge cover the quad they make exactly once.
TEST_F(Drawing, TrianglesSharingAnEdgeNeitherOverlapNorLeaveGaps) {
    struct Quad {
        double x0, y0, x1, y1;
    };
    const Quad quads[] = {{2, 3, 30, 20}, {1.5, 2.25, 40.75, 33.5}, {0.0625, 0.9375, 7.5, 60.125}};
    for (const Quad& q : quads) {
        std::set<std::pair<int, int>> expected;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if (x >= q.x0 && x < q.x1 && y >= q.y0 && y < q.y1) expected.insert({x, y});
        for (bool otherDiagonal : {false, true}) {
            clearFrame();
            Packet a, b;
            a.ad(reg::PRIM, 3).rgbaq(255, 0, 0, 0x80);
            b.ad(reg::PRIM, 3).rgbaq(255, 0, 0, 0x80);
            if (!otherDiagonal) {
                a.xyz(q.x0, q.y0, 0).xyz(q.x1, q.y0, 0).xyz(q.x1, q.y1, 0);
                b.xyz(q.x0, q.y0, 0).xyz(q.x1, q.y1, 0).xyz(q.x0, q.y1, 0);
            } else {
                a.xyz(q.x1, q.y0, 0).xyz(q.x0, q.y1, 0).xyz(q.x0, q.y0, 0);
                b.xyz(q.x1, q.y0, 0).xyz(q.x1, q.y1, 0).xyz(q.x0, q.y1, 0);
            }
            a.sendTo(gs);
            auto first = covered();
            clearFrame();
            b.sendTo(gs);
            auto second = covered();
            std::set<std::pair<int, int>> both;
            for (auto p : first)
                if (second.count(p)) both.insert(p);
            EXPECT_TRUE(both.empty()) << both.size() << " pixels drawn twice, quad " << q.x0 << "," << q.y0;
            std::set<std::pair<int, int>> all = first;
            all.insert(second.begin(), second.end());
            EXPECT_EQ(all, expected) << "quad " << q.x0 << "," << q.y0 << " diagonal " << otherDiagonal;
        }
    }
}

TEST_F(Drawing, DegenerateTrianglesDrawNothing) {
    Packet()
        .ad(reg::PRIM, 3)
        .rgbaq(9, 9, 9, 9)
        .xyz(1, 1, 0)
        .xyz(20, 20, 0)
        .xyz(40, 40, 0)
        .xyz(5, 5, 0)
        .xyz(5, 5, 0)
        .xyz(30, 5, 0)
        .sendTo(gs);
    EXPECT_TRUE(covered().empty());
}

TEST_F(Drawing, FlatShadingTakesTheLastVertexAndGouraudKeepsTheEnds) {
    // Flat: three different colours, the third wins everywhere.
    Packet()
        .ad(reg::PRIM, 3)
        .rgbaq(10, 0, 0, 1)
        .xyz(0, 0, 0)
        .rgbaq(0, 20, 0, 2)
        .xyz(32, 0, 0)
        .rgbaq(0, 0, 30, 3)
        .xyz(0, 32, 0)
        .sendTo(gs);
    EXPECT_EQ(pixel(0, 0), 0x031E0000u);
    EXPECT_EQ(pixel(15, 10), 0x031E0000u);

    // Gouraud: the first vertex's pixel has its colour exactly, and a horizontal ramp steps evenly.
    clearFrame();
    Packet()
        .ad(reg::PRIM, 3 | 1 << 3)
        .rgbaq(0, 0, 200, 0x80)
        .xyz(0, 0, 0)
        .rgbaq(64, 0, 200, 0x80)
        .xyz(64, 0, 0)
        .rgbaq(0, 0, 200, 0x80)
        .xyz(0, 64, 0)
        .sendTo(gs);
    EXPECT_EQ(pixel(0, 0), 0x80C80000u);
    EXPECT_EQ(pixel(1, 0), 0x80C80001u);
    EXPECT_EQ(pixel(31, 0), 0x80C8001Fu);
    EXPECT_EQ(pixel(62, 0), 0x80C8003Eu);
    EXPECT_EQ(pixel(10, 20), 0x80C8000Au);
}

// Points round to the nearest pixel; lines draw their first end and not their last.
TEST_F(Drawing, PointsAndLines) {
    Packet().ad(reg::PRIM, 0).rgbaq(1, 1, 1, 1).xyz(3.4375, 4.5, 0).sendTo(gs);
    EXPECT_EQ(covered(), (std::set<std::pair<int, int>>{{3, 5}}));

    clearFrame();
    Packet().ad(reg::PRIM, 1).rgbaq(1, 1, 1, 1).xyz(2, 2, 0).xyz(10, 6, 0).sendTo(gs);
    auto line = covered();
    EXPECT_EQ(line.size(), 8u);
    EXPECT_TRUE(line.count({2, 2}));
    EXPECT_FALSE(line.count({10, 6}));

    // A strip draws each shared vertex once: 3 + 4 pixels for a corner.
    clearFrame();
    Packet().ad(reg::PRIM, 2).rgbaq(1, 1, 1, 1).xyz(5, 5, 0).xyz(8, 5, 0).xyz(8, 9, 0).sendTo(gs);
    EXPECT_EQ(covered(),
              (std::set<std::pair<int, int>>{{5, 5}, {6, 5}, {7, 5}, {8, 5}, {8, 6}, {8, 7}, {8, 8}}));
}

// Every slope and direction: the minor axis at step i of n is floor((2 i minor + n) / 2n) pixels on.
TEST_F(Drawing, LinesOfEverySlopeStepTheMinorAxisExactly) {
    auto floorDiv = [](int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
    const int ends[][2] = {{53, 30}, {53, 37}, {53, 41}, {52, 53}, {41, 53}, {37, 7}, {30, 53}, {23, 53},
                           {7, 53},  {7, 29},  {7, 12},  {9, 7},   {22, 7},  {29, 7}, {53, 8},  {45, 9}};
    for (const auto& end : ends) {
        SCOPED_TRACE(::testing::Message() << "to " << end[0] << ", " << end[1]);
        clearFrame();
        Packet().ad(reg::PRIM, 1).rgbaq(1, 1, 1, 1).xyz(30, 30, 0).xyz(end[0], end[1], 0).sendTo(gs);
        const int dx = end[0] - 30, dy = end[1] - 30;
        const int n = std::max(std::abs(dx), std::abs(dy));
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < n; ++i) {
            if (std::abs(dx) >= std::abs(dy))
                expected.insert({30 + (dx < 0 ? -i : i), 30 + floorDiv(2 * i * dy + n, 2 * n)});
            else
                expected.insert({30 + floorDiv(2 * i * dx + n, 2 * n), 30 + (dy < 0 ? -i : i)});
        }
        EXPECT_EQ(covered(), expected);
    }
}

// Along a line, Z and (with Gouraud shading) the colour run from the first end's value to the last's
// in equal steps of the major axis; flat shading takes the last end's colour at every pixel.
TEST_F(Drawing, LinesStepColourAndDepthAlongTheMajorAxis) {
    struct Case {
        const char* name;
        bool gouraud;
        int dx, dy; // the direction of the 64 steps from (x, y)
        int x, y;
        uint32_t red0, red1, z0, z1;
    };
    const Case cases[] = {
        {"gouraud along a row, both rising", true, 1, 0, 0, 10, 0, 64, 0, 6400},
        {"gouraud down a diagonal, colour falling", true, 1, 1, 0, 0, 128, 64, 6400, 0},
        {"gouraud up a column, Z the same at both ends", true, 0, -1, 20, 64, 64, 0, 500, 500},
        {"flat along a row, Z rising", false, 1, 0, 0, 30, 0, 64, 0, 6400},
        {"flat down a diagonal, Z the same at both ends", false, 1, 1, 0, 0, 200, 7, 900, 900},
    };
    constexpr int kSteps = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        Packet()
            .ad(reg::TEST_1, 1u << 16 | 1u << 17) // depth test ALWAYS: every pixel writes its Z
            .ad(reg::PRIM, 1u | (c.gouraud ? 1u << 3 : 0u))
            .rgbaq(c.red0, 0x22, 0x33, 0x44)
            .xyz(c.x, c.y, c.z0)
            .rgbaq(c.red1, 0x22, 0x33, 0x44)
            .xyz(c.x + kSteps * c.dx, c.y + kSteps * c.dy, c.z1)
            .sendTo(gs);
        for (int i = 0; i < kSteps; ++i) {
            const uint32_t x = static_cast<uint32_t>(c.x + i * c.dx),
                           y = static_cast<uint32_t>(c.y + i * c.dy);
            if (x >= kWidth || y >= kHeight) continue;
            const int64_t red = c.gouraud ? c.red0 + (int64_t{c.red1} - c.red0) * i / kSteps : c.red1;
            const int64_t z = c.z0 + (int64_t{c.z1} - c.z0) * i / kSteps;
            EXPECT_EQ(pixel(x, y), 0x44332200u | static_cast<uint32_t>(red)) << "step " << i;
            EXPECT_EQ(depth(x, y), static_cast<uint32_t>(z)) << "step " << i;
        }
    }
}

TEST_F(Drawing, StripAndFanKeepTheirVerticesAndPrimEmptiesTheQueue) {
    // Strip of four vertices: two triangles filling the rectangle 0..20 x 0..10.
    Packet()
        .ad(reg::PRIM, 4)
        .rgbaq(5, 5, 5, 5)
        .xyz(0, 0, 0)
        .xyz(0, 10, 0)
        .xyz(20, 0, 0)
        .xyz(20, 10, 0)
        .sendTo(gs);
    EXPECT_EQ(covered().size(), 200u);

    // Fan around (10, 10): three triangles.
    clearFrame();
    Packet()
        .ad(reg::PRIM, 5)
        .rgbaq(5, 5, 5, 5)
        .xyz(10, 10, 0)
        .xyz(30, 10, 0)
        .xyz(30, 30, 0)
        .xyz(10, 30, 0)
        .sendTo(gs);
    EXPECT_EQ(covered().size(), 400u);

    // PRIM between vertices: the two queued ones are dropped. XYZ3 queues without drawing.
    clearFrame();
    Packet()
        .ad(reg::PRIM, 3)
        .rgbaq(5, 5, 5, 5)
        .xyz(0, 0, 0)
        .xyz(20, 0, 0)
        .ad(reg::PRIM, 3)
        .xyz(0, 20, 0)
        .sendTo(gs);
    EXPECT_TRUE(covered().empty());
    Packet().ad(reg::PRIM, 3).xyz(0, 0, 0).xyz(20, 0, 0).xyz(0, 20, 0, false).sendTo(gs);
    EXPECT_TRUE(covered().empty());
}

// A register written between two primitives, with no PRIM write, applies from the next primitive on:
// in a point list, and inside a triangle strip.
TEST_F(Drawing, RegisterWritesBetweenPrimitivesApplyToTheNext) {
    struct Case {
        const char* name;
        uint8_t address;
        uint64_t value;
        uint32_t second; // the second primitive's pixel
    };
    const Case cases[] = {
        {"frame mask", reg::FRAME_1, uint64_t{1} << 16 | uint64_t{0xFFFFFF00} << 32, 0x00000011u},
        {"scissor", reg::SCISSOR_1, 0 | uint64_t{1} << 16 | uint64_t{0} << 32 | uint64_t{1} << 48, 0u},
        {"depth test NEVER", reg::TEST_1, 1u << 16, 0u},
        {"second context", reg::PRMODE, 1u << 9, 0u}, // context 2's scissor holds pixel (0, 0) alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        clearFrame();
        Packet()
            .ad(reg::PRMODECONT, 0)
            .ad(reg::PRMODE, 0)
            .ad(reg::PRIM, 0)
            .rgbaq(0x11, 0x22, 0x33, 0x44)
            .xyz(8, 8, 0)
            .ad(c.address, c.value)
            .xyz(9, 9, 0)
            .sendTo(gs);
        EXPECT_EQ(pixel(8, 8), 0x44332211u);
        EXPECT_EQ(pixel(9, 9), c.second);

        // A strip of two triangles over 20..30 x 20..30, the register written after the first.
        SetUp();
        clearFrame();
        Packet()
            .ad(reg::PRMODECONT, 0)
            .ad(reg::PRMODE, 0)
            .ad(reg::PRIM, 4)
            .rgbaq(0x11, 0x22, 0x33, 0x44)
            .xyz(20, 20, 0)
            .xyz(20, 30, 0)
            .xyz(30, 20, 0)
            .ad(c.address, c.value)
            .xyz(30, 30, 0)
            .sendTo(gs);
        EXPECT_EQ(pixel(21, 21), 0x44332211u); // first triangle
        EXPECT_EQ(pixel(28, 28), c.second);    // second triangle
    }
}

TEST_F(Drawing, DepthMethodsAndFormats) {
    struct Case {
        uint32_t zpsm, ztst, stored, incoming;
        bool passes;
        uint32_t after;
    };
    const Case cases[] = {
        {PSMZ32, 0, 5, 9, false, 5},                           // NEVER
        {PSMZ32, 1, 9, 5, true, 5},                            // ALWAYS
        {PSMZ32, 2, 5, 5, true, 5},                            // GEQUAL, equal
        {PSMZ32, 2, 6, 5, false, 6},                           // GEQUAL, less
        {PSMZ32, 3, 5, 5, false, 5},                           // GREATER, equal
        {PSMZ32, 3, 5, 6, true, 6},                            // GREATER
        {PSMZ32, 3, 0x7FFFFFFF, 0x80000000, true, 0x80000000}, // unsigned
        {PSMZ24, 1, 0, 0x12345678, true, 0xFFFFFF},            // clamped, not masked
        {PSMZ24, 3, 0xFFFFFE, 0x01000000, true, 0xFFFFFF},
        {PSMZ24, 3, 0xFFFFFF, 0x01000000, false, 0xFFFFFF},
        {PSMZ16, 1, 0, 0x10000, true, 0xFFFF},
        {PSMZ16, 2, 0x1234, 0x1234, true, 0x1234},
    };
    for (const Case& c : cases) {
        // A stored value below a top byte that a 24-bit write must keep.
        layout::Buffer buffer(layout::pageToBlock(kZbp), 1, c.zpsm);
        uint32_t topByte = c.zpsm == PSMZ24 ? 0xAB000000u : 0;
        if (c.zpsm == PSMZ16) {
            uint16_t v = static_cast<uint16_t>(c.stored);
            std::memcpy(gs.localMemory() + 2 * buffer.index(7, 7), &v, 2);
        } else {
            uint32_t v = c.stored | topByte;
            std::memcpy(gs.localMemory() + 4 * buffer.index(7, 7), &v, 4);
        }
        clearFrame();
        Packet()
            .ad(reg::ZBUF_1, kZbp | uint64_t{c.zpsm & 0xF} << 24)
            .ad(reg::TEST_1, 1u << 16 | c.ztst << 17)
            .ad(reg::PRIM, 0)
            .rgbaq(0x11, 0x22, 0x33, 0x44)
            .xyz(7, 7, c.incoming)
            .sendTo(gs);
        EXPECT_EQ(pixel(7, 7) != 0, c.passes)
            << "psm " << c.zpsm << " ztst " << c.ztst << " in " << c.incoming;
        EXPECT_EQ(depth(7, 7, c.zpsm), c.after)
            << "psm " << c.zpsm << " ztst " << c.ztst << " in " << c.incoming;
        if (c.zpsm == PSMZ24) {
            uint32_t word;
            std::memcpy(&word, gs.localMemory() + 4 * buffer.index(7, 7), 4);
            EXPECT_EQ(word >> 24, 0xABu);
        }
    }
}

TEST_F(Drawing, DepthTestOffWritesColourOnlyAndZmskKeepsTheBuffer) {
    Packet().ad(reg::TEST_1, 0).ad(reg::PRIM, 0).rgbaq(1, 2, 3, 4).xyz(3, 3, 77).sendTo(gs);
    EXPECT_EQ(pixel(3, 3), 0x04030201u);
    EXPECT_EQ(depth(3, 3), 0u);

    // ZMSK: the test still runs (GREATER against 50), nothing is written to the buffer.
    Packet().ad(reg::TEST_1, 1u << 16 | 3u << 17).ad(reg::PRIM, 0).xyz(4, 4, 50).sendTo(gs);
    EXPECT_EQ(depth(4, 4), 50u);
    Packet()
        .ad(reg::ZBUF_1, kZbp | uint64_t{1} << 32)
        .rgbaq(9, 9, 9, 9)
        .xyz(4, 4, 40)
        .xyz(5, 5, 60)
        .sendTo(gs);
    EXPECT_EQ(pixel(4, 4), 0x04030201u);
    EXPECT_EQ(pixel(5, 5), 0x09090909u);
    EXPECT_EQ(depth(5, 5), 0u);
}

// The renderer's clears steer the writes through the alpha test.
TEST_F(Drawing, ClearTrickWritesColourOrDepthAlone) {
    struct Case {
        uint64_t test;
        bool colour, depthWritten;
    };
    const Case cases[] = {{0x21801, true, false}, {0x32801, false, true}, {0x30000, true, true}};
    for (const Case& c : cases) {
        Packet()
            .ad(reg::TEST_1, 1u << 16 | 1u << 17)
            .ad(reg::PRIM, 6)
            .rgbaq(0, 0, 0, 0)
            .xyz(0, 0, 0x1111)
            .xyz(kWidth, kHeight, 0x1111)
            .sendTo(gs);
        Packet()
            .ad(reg::TEST_1, c.test)
            .ad(reg::PRIM, 6)
            .rgbaq(0x80, 0x80, 0x80, 0x80, 0)
            .xyz(0, 0, 0)
            .xyz(kWidth, kHeight, 0)
            .sendTo(gs);
        for (auto [x, y] : {std::pair{0u, 0u}, std::pair{63u, 63u}, std::pair{20u, 41u}}) {
            EXPECT_EQ(pixel(x, y), c.colour ? 0x80808080u : 0u) << std::hex << c.test;
            EXPECT_EQ(depth(x, y), c.depthWritten ? 0u : 0x1111u) << std::hex << c.test;
        }
    }
}

TEST_F(Drawing, AlphaTestMethodsAndFailModes) {
    struct Method {
        uint32_t atst;
        bool lessPasses, equalPasses, greaterPasses;
    };
    const Method methods[] = {{0, false, false, false}, {1, true, true, true},   {2, true, false, false},
                              {3, true, true, false},   {4, false, true, false}, {5, false, true, true},
                              {6, false, false, true},  {7, true, false, true}};
    for (const Method& m : methods) {
        const uint32_t alphas[3] = {0x3F, 0x40, 0x41};
        const bool expected[3] = {m.lessPasses, m.equalPasses, m.greaterPasses};
        for (int i = 0; i < 3; ++i) {
            clearFrame();
            Packet()
                .ad(reg::TEST_1, 1 | m.atst << 1 | 0x40 << 4)
                .ad(reg::PRIM, 0)
                .rgbaq(1, 1, 1, alphas[i])
                .xyz(1, 1, 0)
                .sendTo(gs);
            EXPECT_EQ(pixel(1, 1) != 0, expected[i]) << "ATST " << m.atst << " alpha " << alphas[i];
        }
    }
    // Failing pixels: KEEP, FB_ONLY, ZB_ONLY, RGB_ONLY (alpha kept on a 32-bit frame).
    struct Fail {
        uint32_t afail;
        uint32_t colour, z;
    };
    const Fail fails[] = {{0, 0xAA000000, 0}, {1, 0x10030201, 0}, {2, 0xAA000000, 99}, {3, 0xAA030201, 0}};
    for (const Fail& f : fails) {
        Packet().ad(reg::TEST_1, 0).ad(reg::PRIM, 0).rgbaq(0, 0, 0, 0xAA).xyz(2, 2, 0).sendTo(gs);
        Packet().ad(reg::TEST_1, 1u << 16 | 1u << 17).ad(reg::PRIM, 6).xyz(0, 0, 0).xyz(8, 8, 0).sendTo(gs);
        Packet()
            .ad(reg::TEST_1, 1 | 6u << 1 | 0x20u << 4 | f.afail << 12 | 1u << 16 | 1u << 17)
            .ad(reg::PRIM, 0)
            .rgbaq(1, 2, 3, 0x10)
            .xyz(2, 2, 99)
            .sendTo(gs);
        EXPECT_EQ(pixel(2, 2), f.colour) << "AFAIL " << f.afail;
        EXPECT_EQ(depth(2, 2), f.z) << "AFAIL " << f.afail;
    }
}

TEST_F(Drawing, FrameMaskScissorAndFormats) {
    Packet()
        .ad(reg::FRAME_1, uint64_t{1} << 16 | uint64_t{0xFF00FF00} << 32)
        .ad(reg::PRIM, 0)
        .rgbaq(0x11, 0x22, 0x33, 0x44)
        .xyz(1, 1, 0)
        .sendTo(gs);
    EXPECT_EQ(pixel(1, 1), 0x00330011u);

    // Scissor 10..12 x 20..21, inclusive: a big sprite fills exactly 3 x 2 pixels.
    clearFrame();
    Packet()
        .ad(reg::FRAME_1, uint64_t{1} << 16)
        .ad(reg::SCISSOR_1, 10 | uint64_t{12} << 16 | uint64_t{20} << 32 | uint64_t{21} << 48)
        .ad(reg::PRIM, 6)
        .rgbaq(1, 1, 1, 1)
        .xyz(0, 0, 0)
        .xyz(64, 64, 0)
        .sendTo(gs);
    EXPECT_EQ(covered(),
              (std::set<std::pair<int, int>>{{10, 20}, {11, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21}}));

    // PSMCT24 keeps the top byte; PSMCT16 stores RGBA5551.
    setUpContext(gs, kWidth, kHeight, PSMCT24);
    uint32_t word = 0x7F000000;
    std::memcpy(gs.localMemory(), &word, 4);
    Packet().ad(reg::PRIM, 0).rgbaq(0x11, 0x22, 0x33, 0x44).xyz(0, 0, 0).sendTo(gs);
    std::memcpy(&word, gs.localMemory(), 4);
    EXPECT_EQ(word, 0x7F332211u);
    setUpContext(gs, kWidth, kHeight, PSMCT16);
    Packet()
        .ad(reg::PRIM, 0)
        .rgbaq(0xFF, 0x08, 0x80, 0x80)
        .xyz(0, 0, 0)
        .rgbaq(0x07, 0x10, 0x00, 0x7F)
        .xyz(1, 0, 0)
        .sendTo(gs);
    EXPECT_EQ(frameAt(gs, kWidth, 0, 0, PSMCT16), 0x1Fu | 1u << 5 | 0x10u << 10 | 0x8000u);
    EXPECT_EQ(frameAt(gs, kWidth, 1, 0, PSMCT16), 2u << 5);
}

TEST_F(Drawing, SecondContextAndOffset) {
    Packet()
        .ad(reg::FRAME_2, uint64_t{1} << 16 | 8)
        .ad(reg::XYOFFSET_2, 100 * 16 | uint64_t{200 * 16} << 32)
        .ad(reg::SCISSOR_2, uint64_t{63} << 16 | uint64_t{63} << 48)
        .ad(reg::TEST_2, 0)
        .ad(reg::PRIM, 1 << 9)
        .rgbaq(7, 7, 7, 7)
        .xyz(105, 203, 0)
        .sendTo(gs);
    EXPECT_EQ(gs.readPixel(8, 1, PSMCT32, 5, 3), 0x07070707u);
    EXPECT_TRUE(covered().empty());
}

TEST_F(Drawing, HugePrimitivesAreClippedToTheScissor) {
    Packet().ad(reg::PRIM, 3).rgbaq(3, 3, 3, 3).xyz(0, 0, 0).xyz(4095, 0, 0).xyz(0, 4095, 0).sendTo(gs);
    EXPECT_EQ(covered().size(), size_t{kWidth} * kHeight);
    // Beyond the 4096-pixel space on the far side: nothing inside the scissor.
    clearFrame();
    Packet().ad(reg::XYOFFSET_1, 0xFFFF).ad(reg::PRIM, 6).xyz(0, 0, 0).xyz(100, 100, 0).sendTo(gs);
    EXPECT_TRUE(covered().empty());
}

// ---- texturing ----

class Texturing : public Drawing {
  protected:
    // A 4 x 4 PSMCT32 texture at block 2048 with texel (x, y) = x + 16 y | 0x80 in alpha.
    void SetUp() override {
        Drawing::SetUp();
        std::vector<uint32_t> texels;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                texels.push_back(texel(x, y));
        Packet()
            .ad(reg::BITBLTBUF, uint64_t{2048} << 32 | uint64_t{1} << 48)
            .ad(reg::TRXPOS, 0)
            .ad(reg::TRXREG, 4 | uint64_t{4} << 32)
            .ad(reg::TRXDIR, 0)
            .sendTo(gs);
        sendWords(gs, imageWords(texels));
    }
    static uint32_t texel(uint32_t x, uint32_t y) {
        return (x * 10 + 1) | (y * 10 + 1) << 8 | 0x40u << 16 | 0x80u << 24;
    }
    // TEX0 for the texture: TW = TH = 2, TCC, TFX.
    void texture(uint32_t tfx, uint32_t tcc, uint32_t wms, uint32_t wmt, bool bilinear = false) {
        Packet()
            .ad(reg::TEX0_1, 2048 | uint64_t{1} << 14 | uint64_t{2} << 26 | uint64_t{2} << 30 |
                                 uint64_t{tcc} << 34 | uint64_t{tfx} << 35)
            .ad(reg::TEX1_1, bilinear ? 1u << 5 | 1u << 6 : 0)
            .ad(reg::CLAMP_1, wms | wmt << 2)
            .sendTo(gs);
    }
    // A textured sprite with UV over texels (u0, v0)..(u1, v1), one texel a pixel.
    void sprite(double u0, double v0, double u1, double v1, uint32_t colour = 0x80808080) {
        Packet()
            .ad(reg::PRIM, 6 | 1 << 4 | 1 << 8)
            .rgbaq(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24)
            .ad(reg::UV, uint64_t(u0 * 16) | uint64_t(v0 * 16) << 16)
            .xyz(0, 0, 0)
            .ad(reg::UV, uint64_t(u1 * 16) | uint64_t(v1 * 16) << 16)
            .xyz(u1 - u0, v1 - v0, 0)
            .sendTo(gs);
    }
};

TEST_F(Texturing, ModulateWithHalfIntensityLeavesTexelsAndDecalReplaces) {
    texture(0, 1, 0, 0);
    sprite(0, 0, 4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(x, y), texel(x, y)) << x << ", " << y;

    // MODULATE: (t x f) >> 7, clamped; TCC 0 keeps the vertex alpha.
    texture(0, 0, 0, 0);
    sprite(0, 0, 4, 4, 0x10FF4080);
    EXPECT_EQ(pixel(1, 2), (11u) | (21u * 0x40 >> 7) << 8 | 0x7Fu << 16 | 0x10u << 24);
    // DECAL with TCC 1: the texel whatever the colour.
    texture(1, 1, 0, 0);
    sprite(0, 0, 4, 4, 0x01010101);
    EXPECT_EQ(pixel(3, 1), texel(3, 1));
}

TEST_F(Texturing, RepeatAndClampAtTheEdges) {
    // A sprite over 12 x 12 pixels whose pixel (x, y) samples texel (x, y) before wrapping.
    struct Case {
        uint32_t wms, wmt, x, y, texelX, texelY;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},   {0, 0, 3, 0, 3, 0},  {0, 0, 4, 4, 0, 0},
        {0, 0, 11, 5, 3, 1},  {1, 1, 3, 3, 3, 3},  {1, 1, 4, 0, 3, 0},
        {1, 1, 11, 10, 3, 3}, {0, 1, 1, 11, 1, 3}, {1, 0, 11, 5, 3, 1},
    };
    for (const Case& c : cases) {
        texture(1, 1, c.wms, c.wmt);
        sprite(0, 0, 12, 12);
        EXPECT_EQ(pixel(c.x, c.y), texel(c.texelX, c.texelY))
            << "WMS " << c.wms << " WMT " << c.wmt << " at " << c.x << ", " << c.y;
    }
    // Below zero (S/Q from -1 to 0 over four pixels): REPEAT folds, CLAMP holds texel 0.
    for (uint32_t wms : {0u, 1u}) {
        texture(1, 1, wms, 1);
        Packet()
            .ad(reg::PRIM, 6 | 1 << 4)
            .rgbaq(0x80, 0x80, 0x80, 0x80)
            .st(-1.0f, 0.0f)
            .xyz(0, 0, 0)
            .st(0.0f, 0.0f)
            .xyz(4, 1, 0)
            .sendTo(gs);
        EXPECT_EQ(pixel(1, 0), texel(wms == 0 ? 1 : 0, 0)) << "WMS " << wms;
    }
}

TEST_F(Texturing, BilinearBlendsNeighboursInSixteenths) {
    texture(1, 1, 1, 1, true);
    // UV 0.5 at the sprite's left edge: pixel x samples u = x + 0.5, a texel centre.
    sprite(0.5, 0.5, 4.5, 4.5);
    EXPECT_EQ(pixel(0, 0), texel(0, 0));
    EXPECT_EQ(pixel(1, 1), texel(1, 1));
    // Half a texel further along u: the even blend of texels x and x + 1.
    sprite(1, 0.5, 5, 4.5);
    const uint32_t t0 = texel(0, 0), t1 = texel(1, 0);
    EXPECT_EQ(pixel(0, 0) & 0xFF, ((t0 & 0xFF) + (t1 & 0xFF)) / 2);
    EXPECT_EQ(pixel(0, 0) >> 8 & 0xFF, t0 >> 8 & 0xFF);
}

// With S/Q the same at every vertex, perspective-correct sampling reads one texel everywhere,
// however Q varies; an affine interpolation of S would not.
TEST_F(Texturing, PerspectiveCorrectCoordinates) {
    texture(1, 1, 1, 1);
    const float u = 2.5f / 4, v = 1.5f / 4; // texel (2, 1)
    Packet packet;
    packet.ad(reg::PRIM, 3 | 1 << 4);
    const float qs[3] = {1.0f, 4.0f, 0.25f};
    const double xy[3][2] = {{0, 0}, {60, 0}, {0, 60}};
    for (int i = 0; i < 3; ++i)
        packet.st(u * qs[i], v * qs[i]).rgbaq(0x80, 0x80, 0x80, 0x80, qs[i]).xyz(xy[i][0], xy[i][1], 0);
    packet.sendTo(gs);
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{30u, 5u}, std::pair{5u, 40u}, std::pair{25u, 25u}})
        EXPECT_EQ(pixel(x, y), texel(2, 1)) << x << ", " << y;
}

TEST_F(Drawing, DrawingDisabledWritesNothing) {
    gs.setDrawingEnabled(false);
    Packet().ad(reg::PRIM, 6).rgbaq(1, 1, 1, 1).xyz(0, 0, 0).xyz(64, 64, 0).sendTo(gs);
    EXPECT_TRUE(covered().empty());
    gs.setDrawingEnabled(true);
    Packet().ad(reg::PRIM, 6).xyz(0, 0, 0).xyz(64, 64, 0).sendTo(gs);
    EXPECT_EQ(covered().size(), size_t{kWidth} * kHeight);
}

} // namespace
} // namespace host::gs
