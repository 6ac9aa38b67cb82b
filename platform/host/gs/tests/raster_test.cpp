// The rasterizer's PSMCT32 texture paths (four pixels at a time) and its straight line paths against
// its generic paths, which fetch and filter one pixel at a time through the layout tables and test
// each pixel: on random triangles and lines both must leave local memory identical, bit for bit, in
// every build type and from every kernel set.
#include "platform/host/gs/raster.h"
#include "platform/host/gs/raster_triangle.h"
#include "platform/host/gs/tests/kernel_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace host::gs {
namespace {

using TM = DrawState::TextureMode;
using DF = DrawState::DepthFormat;

constexpr uint32_t kTextureBlock = 0x348000 / 256;
// Low enough that 4096 rows of a texture one page wide still end inside local memory.
constexpr uint32_t kLowTextureBlock = 4096;

// How a texture coordinate wraps (CLAMP's WMS and WMT), each with the wrap the test gives it.
// WideColumns, WideRows: U, V repeats over 4096 texels, so that wrapped coordinates lie past 2047;
// the other repeats over the texture.
enum class WrapMode { Repeat, Clamp, RegionClamp, RegionRepeat, WideColumns, WideRows };

struct Case {
    const char* name = "";
    // Untextured, and lines rather than triangles.
    bool untextured = false, lines = false;
    bool bilinear = false, gouraud = false, decal = false, textureAlpha = false, fixedPoint = false;
    WrapMode wrap = WrapMode::Repeat;
    DF depth = DF::None;
    // The generic side reached through a per-pixel alpha test that every pixel passes rather than
    // through the generic texel fetch: the straight path has no alpha test of its own.
    bool alphaTest = false;
    // Vertex Z only 0 or 2^32 - 1: the planes pass below 0 and above the format's largest Z between
    // the vertices and the pixel centres nearest them, where Z is clamped.
    bool depthAtEnds = false;
    // Vertex Q of either sign, near zero or zero, and S, T apart from it: S/Q and T/Q run past the
    // int32 range, to infinities and NaN, where floors are clamped.
    bool wildQ = false;
};

// TEST's ATST and AFAIL values of an alpha test that every pixel passes: GEQUAL 0, KEEP.
constexpr uint32_t kAlphaGequal = 5, kAlphaKeep = 0;

Wrap wrapFor(WrapMode mode, int sizeLog) {
    const int32_t size = int32_t{1} << sizeLog;
    switch (mode) {
    case WrapMode::Repeat:
        return Wrap{INT32_MIN, INT32_MAX, size - 1, 0};
    case WrapMode::Clamp:
        return Wrap{0, size - 1, -1, 0};
    case WrapMode::RegionClamp:
        return Wrap{3, size / 2 + 5, -1, 0};
    case WrapMode::WideColumns:
    case WrapMode::WideRows:
        return Wrap{INT32_MIN, INT32_MAX, 4095, 0};
    default:
        return Wrap{INT32_MIN, INT32_MAX, 7, 8};
    }
}

DrawState stateFor(const Case& c) {
    DrawState st;
    st.scissorX0 = 3, st.scissorX1 = 250, st.scissorY0 = 2, st.scissorY1 = 200;
    st.frame = layout::Buffer(0, 4, PSMCT32);
    st.depthFormat = c.depth;
    st.depth = layout::Buffer(64 * 32, 4, c.depth == DF::Z16 ? PSMZ16 : c.depth == DF::Z24 ? PSMZ24 : PSMZ32);
    st.depthWrite = c.depth != DF::None;
    st.depthBias = 1; // GEQUAL
    st.depthMax = c.depth == DF::Z16 ? 0xFFFF : c.depth == DF::Z24 ? 0xFFFFFF : 0xFFFFFFFF;
    st.gouraud = c.gouraud;
    st.texture = c.untextured ? TM::None : c.bilinear ? TM::Bilinear32 : TM::Nearest32;
    st.bilinear = c.bilinear;
    st.texturePsm = PSMCT32;
    st.texels = layout::Buffer(c.wrap == WrapMode::WideRows ? kLowTextureBlock : kTextureBlock, 1, PSMCT32);
    st.textureFixedPoint = c.fixedPoint;
    st.scaleU = c.fixedPoint ? 1.0f : 64.0f;
    st.scaleV = c.fixedPoint ? 1.0f : 32.0f;
    st.wrapU = wrapFor(c.wrap == WrapMode::WideRows ? WrapMode::Repeat : c.wrap, 6);
    st.wrapV = wrapFor(c.wrap == WrapMode::WideColumns ? WrapMode::Repeat : c.wrap, 5);
    st.decal = c.decal;
    st.textureAlpha = c.textureAlpha;
    return st;
}

// The fast paths of each set against the generic paths of the reference set.
class RasterPathsOfEachSet : public testing::OnEveryKernelSet {};

TEST_P(RasterPathsOfEachSet, Ct32TextureAndLinePathsMatchTheGenericPaths) {
    using W = WrapMode;
    // One row a path, alike by design: a table of cases in place of a test each.
    const Case cases[] = {
        {.name = "bilinear modulate gouraud z32",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .depth = DF::Z32},
        {.name = "bilinear modulate flat, vertex alpha",
         .bilinear = true,
         .wrap = W::Clamp,
         .depth = DF::Z24},
        {.name = "bilinear decal, region clamp",
         .bilinear = true,
         .gouraud = true,
         .decal = true,
         .textureAlpha = true,
         .wrap = W::RegionClamp,
         .depth = DF::Z16},
        {.name = "bilinear, region repeat, against an alpha test passing all",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .wrap = W::RegionRepeat,
         .alphaTest = true},
        {.name = "bilinear, wrapped columns past 2047",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .wrap = W::WideColumns,
         .depth = DF::Z32},
        {.name = "bilinear, wrapped rows past 2047",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .wrap = W::WideRows,
         .depth = DF::Z32},
        {.name = "bilinear, texel coordinates",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .fixedPoint = true,
         .depth = DF::Z32},
        {.name = "nearest modulate gouraud", .gouraud = true, .textureAlpha = true, .depth = DF::Z32},
        {.name = "nearest decal, vertex alpha, clamp", .decal = true, .wrap = W::Clamp},
        {.name = "nearest, texel coordinates, against an alpha test passing all",
         .gouraud = true,
         .textureAlpha = true,
         .fixedPoint = true,
         .wrap = W::RegionRepeat,
         .depth = DF::Z24,
         .alphaTest = true},
        {.name = "bilinear z32, depth at the ends of its range",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .depth = DF::Z32,
         .depthAtEnds = true},
        {.name = "nearest z24, depth at the ends of its range", .depth = DF::Z24, .depthAtEnds = true},
        {.name = "bilinear z32, coordinates past every bound",
         .bilinear = true,
         .gouraud = true,
         .textureAlpha = true,
         .depth = DF::Z32,
         .wildQ = true},
        {.name = "nearest, coordinates past every bound", .wrap = W::Clamp, .wildQ = true},
        // Lines: the untextured ones reach the generic path through the alpha test.
        {.name = "lines z32 gouraud",
         .untextured = true,
         .lines = true,
         .gouraud = true,
         .depth = DF::Z32,
         .alphaTest = true},
        {.name = "lines z24 flat", .untextured = true, .lines = true, .depth = DF::Z24, .alphaTest = true},
        {.name = "lines z16 gouraud",
         .untextured = true,
         .lines = true,
         .gouraud = true,
         .depth = DF::Z16,
         .alphaTest = true},
        {.name = "lines without depth",
         .untextured = true,
         .lines = true,
         .gouraud = true,
         .alphaTest = true},
        {.name = "lines z32, depth at the ends of its range",
         .untextured = true,
         .lines = true,
         .gouraud = true,
         .depth = DF::Z32,
         .alphaTest = true,
         .depthAtEnds = true},
        {.name = "nearest lines z32", .lines = true, .gouraud = true, .textureAlpha = true, .depth = DF::Z32},
    };
    std::mt19937 rng(7);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> memory(1u << 20);
        for (uint32_t& word : memory)
            word = static_cast<uint32_t>(rng());
        std::vector<uint32_t> generic = memory;
        const DrawState fast = stateFor(c);
        DrawState slow = fast;
        if (c.alphaTest) {
            slow.alphaTest = true;
            slow.alphaMethod = kAlphaGequal, slow.alphaRef = 0, slow.alphaFail = kAlphaKeep;
        } else {
            slow.texture = TM::Generic;
        }
        {
            testing::UsingKernelSet reference(testing::kReferenceSet);
            prepareKernels(slow);
        }
        // Lines take the flat kernels.
        ASSERT_NE(raster::selectKernels(fast, fast.gouraud && !c.lines),
                  c.lines ? slow.flatKernels : slow.kernels)
            << "both sides take the same kernels";
        auto vertex = [&](int cx, int cy, int spread) {
            Vertex v;
            v.x = (cx + uniform(-spread, spread)) * 16 + uniform(0, 15);
            v.y = (cy + uniform(-spread, spread)) * 16 + uniform(0, 15);
            v.z = c.depthAtEnds ? (rng() & 1 ? UINT32_MAX : 0u) : static_cast<uint32_t>(rng());
            v.r = uniform(0, 255), v.g = uniform(0, 255), v.b = uniform(0, 255), v.a = uniform(0, 255);
            v.q = real(0.25f, 4.0f);
            v.s = real(-1.5f, 2.5f) * v.q, v.t = real(-1.5f, 2.5f) * v.q;
            if (c.wildQ) {
                const float wild[] = {0.0f, 1.0e-30f, -1.0e-30f, -real(0.25f, 4.0f), real(0.25f, 4.0f)};
                v.q = wild[uniform(0, 4)];
                v.s = real(-4.0f, 4.0f), v.t = real(-4.0f, 4.0f);
            }
            v.u = static_cast<uint32_t>(uniform(0, 2000)), v.v = static_cast<uint32_t>(uniform(0, 2000));
            return v;
        };
        // Small triangles (spans of one to a few pixels, ragged ends) and large ones (whole groups);
        // lines of a few pixels and long ones, in every direction, some across the scissor's edges.
        for (int i = 0; i < 300; ++i) {
            const int cx = uniform(-10, 260), cy = uniform(-10, 210), spread = i % 4 == 0 ? 120 : 6;
            const Vertex v0 = vertex(cx, cy, spread), v1 = vertex(cx, cy, spread),
                         v2 = vertex(cx, cy, spread);
            if (c.lines) {
                for (const Vertex* end : {&v1, &v2}) {
                    drawLine(fast, Target{memory.data()}, v0, *end);
                    drawLine(slow, Target{generic.data()}, v0, *end);
                }
            } else {
                drawTriangle(fast, Target{memory.data()}, v0, v1, v2);
                drawTriangle(slow, Target{generic.data()}, v0, v1, v2);
            }
        }
        size_t differing = 0;
        for (size_t i = 0; i < memory.size(); ++i)
            differing += memory[i] != generic[i];
        EXPECT_EQ(differing, 0u);
    }
}

// Through one thread's waiting pixels, runs of narrow triangles of one state, each run followed by
// another primitive over its pixels, leave the bytes that each triangle drawn whole on its own
// leaves: the pixels left waiting are drawn, in order, before whatever else draws.
TEST_P(RasterPathsOfEachSet, WaitingPixelsAreDrawnBeforeWhatFollows) {
    enum class Next { Nothing, Sprite, Line, Point, WideTriangle, AnotherState };
    struct Follower {
        const char* name;
        Next next;
    };
    const Follower followers[] = {
        {"more narrow triangles", Next::Nothing},
        {"a sprite", Next::Sprite},
        {"a line", Next::Line},
        {"a point", Next::Point},
        {"a wide triangle, which joins them", Next::WideTriangle},
        {"narrow triangles of another state", Next::AnotherState},
    };
    std::mt19937 rng(17);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (bool gouraud : {false, true})
        for (const Follower& f : followers) {
            SCOPED_TRACE(std::string(f.name) + (gouraud ? ", Gouraud" : ", flat"));
            // Depth test ALWAYS: the last pixel drawn at a place is the one left.
            DrawState st =
                stateFor(Case{.bilinear = true, .gouraud = gouraud, .textureAlpha = true, .depth = DF::Z32});
            st.depthBias = uint64_t{1} << 33;
            DrawState other = st;
            other.decal = true;
            prepareKernels(st);
            prepareKernels(other);
            std::vector<uint32_t> held(1u << 20);
            for (uint32_t& word : held)
                word = static_cast<uint32_t>(rng());
            std::vector<uint32_t> whole = held;
            PendingPixels pending;
            const Target heldTarget{held.data(), &pending}, wholeTarget{whole.data()};
            auto vertex = [&](int x, int y) {
                Vertex v;
                v.x = x * 16 + uniform(0, 15), v.y = y * 16 + uniform(0, 15);
                v.z = static_cast<uint32_t>(rng());
                v.r = uniform(0, 255), v.g = uniform(0, 255), v.b = uniform(0, 255), v.a = uniform(0, 255);
                v.q = 1.0f, v.s = static_cast<float>(uniform(0, 99)) / 100.0f, v.t = v.s;
                return v;
            };
            for (int run = 0; run < 40; ++run) {
                const int x = uniform(10, 200), y = uniform(10, 150);
                // One to three triangles of a few pixels, narrower than eight, over one another.
                for (int k = uniform(1, 3); k > 0; --k) {
                    const Vertex v0 = vertex(x, y), v1 = vertex(x + uniform(1, 5), y), v2 = vertex(x, y + 3);
                    drawTriangle(st, heldTarget, v0, v1, v2);
                    drawTriangle(st, wholeTarget, v0, v1, v2);
                }
                // The followers' vertices, the same on both sides.
                const Vertex a = vertex(x - 2, y - 1), b = vertex(x + 6, y + 4), c = vertex(x + 1, y + 30),
                             d = vertex(x + 40, y), e = vertex(x, y + 2), g = vertex(x + 3, y);
                auto follow = [&](Target target) {
                    switch (f.next) {
                    case Next::Nothing:
                        break;
                    case Next::Sprite:
                        drawSprite(st, target, a, b);
                        break;
                    case Next::Line:
                        drawLine(st, target, a, b);
                        break;
                    case Next::Point:
                        drawPoint(st, target, e);
                        break;
                    case Next::WideTriangle:
                        drawTriangle(st, target, a, d, c);
                        break;
                    case Next::AnotherState:
                        drawTriangle(other, target, e, g, a);
                        break;
                    }
                };
                follow(heldTarget);
                follow(wholeTarget);
            }
            pending.draw();
            size_t differing = 0;
            for (size_t i = 0; i < held.size(); ++i)
                differing += held[i] != whole[i];
            EXPECT_EQ(differing, 0u);
        }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, RasterPathsOfEachSet, ::testing::ValuesIn(testing::kKernelSets),
                         testing::kernelSetCaseName);

// Each set's kernels are code of its own: a set reached through the other's tables, or one set's
// loops kept by the linker for both, draws the same bytes and only shows here.
TEST(KernelSets, EachSetDrawsWithItsOwnCode) {
    if (!kernelSetRuns(KernelSet::Avx2)) GTEST_SKIP() << "the processor does not run the avx2 kernels";
    for (bool bilinear : {false, true}) {
        for (bool gouraud : {false, true}) {
            Case c;
            c.bilinear = bilinear, c.gouraud = gouraud, c.depth = DF::Z24;
            DrawState states[2] = {stateFor(c), stateFor(c)};
            for (int i = 0; i < 2; ++i) {
                testing::UsingKernelSet set(testing::kKernelSets[i]);
                prepareKernels(states[i]);
                EXPECT_EQ(kernelSet(), testing::kKernelSets[i]);
            }
            const raster::Kernels &sse2 = *states[0].kernels, &avx2 = *states[1].kernels;
            const raster::Kernels &sse2Flat = *states[0].flatKernels, &avx2Flat = *states[1].flatKernels;
            SCOPED_TRACE(std::string(bilinear ? "bilinear" : "nearest") + (gouraud ? ", gouraud" : ", flat"));
            EXPECT_NE(sse2.triangle, avx2.triangle);
            EXPECT_NE(sse2.rows, avx2.rows);
            EXPECT_NE(sse2Flat.rows, avx2Flat.rows);
            EXPECT_NE(sse2Flat.span, avx2Flat.span);
            EXPECT_NE(sse2Flat.line, avx2Flat.line);
            EXPECT_NE(sse2Flat.sprite, avx2Flat.sprite);
        }
    }
}

// What a triangle's set-up hands to its rows kernel, kept by a rows kernel of the test's own.
raster::Plane handedPlane;
void keepPlane(const DrawState&, Target, const raster::TriangleSetup& setup) {
    handedPlane = setup.plane;
}

// Each set works out a triangle's planes bit for bit as the reference set does, -0 and NaN payloads
// included: the rows start from the planes' doubles. Over vertex values at the ends of their ranges
// (colour channels at and above 2^31, which the lanes convert from signed integers), texture
// coordinates that are not finite, -0 or subnormal, and every kind of set-up: untextured, S T Q and
// fixed-point UV, each flat and Gouraud-shaded.
TEST(KernelSets, EachSetWorksOutTheReferencePlanes) {
    const uint32_t channels[] = {0, 1, 255, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456789u};
    const float nan = std::bit_cast<float>(0x7FC12345u);
    const float coordinates[] = {0.5f,     -0.0f, 1e-40f, std::numeric_limits<float>::infinity(),
                                 -3.0e38f, nan,   7.25f,  -std::numeric_limits<float>::infinity()};
    const uint32_t uvs[] = {0, 1, 0x3FFF, 0x80000000u, 0xFFFFFFFFu};
    // Pixel positions in 1/16 (the first vertex anywhere, the rows inside the scissor rectangle).
    const int32_t shapes[][6] = {{80, 40, 3000, 900, 700, 3100},
                                 {-1000000, 100, 4000, 1500, 30, 3000},
                                 {4001, 3001, 17, 35, 2000, 48},
                                 {200, 300, 215, 3190, 230, 310}};
    struct Kind {
        bool untextured, fixedPoint, gouraud;
    };
    const Kind kinds[] = {{true, false, false}, {true, false, true},  {false, false, false},
                          {false, false, true}, {false, true, false}, {false, true, true}};
    constexpr int kVertices = 3 * 24;
    std::vector<Vertex> vertices(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        Vertex& v = vertices[size_t(i)];
        const int32_t* shape = shapes[(i / 3) % std::size(shapes)];
        v.x = shape[2 * (i % 3)], v.y = shape[2 * (i % 3) + 1];
        auto channel = [&](int k) { return channels[size_t(i + k) % std::size(channels)]; };
        v.z = channel(0) ^ channel(3), v.r = channel(1), v.g = channel(2), v.b = channel(3), v.a = channel(4);
        auto coordinate = [&](int k) { return coordinates[size_t(i * 3 + k) % std::size(coordinates)]; };
        v.s = coordinate(0), v.t = coordinate(1), v.q = coordinate(2);
        v.u = uvs[size_t(i) % std::size(uvs)], v.v = uvs[size_t(i + 2) % std::size(uvs)];
    }
    for (const Kind& kind : kinds) {
        Case c;
        c.untextured = kind.untextured, c.fixedPoint = kind.fixedPoint, c.gouraud = kind.gouraud;
        std::vector<raster::Plane> reference;
        for (const KernelSet set : testing::kKernelSets) {
            testing::UsingKernelSet using_(set);
            if (!using_.runs()) continue;
            DrawState st = stateFor(c);
            prepareKernels(st);
            raster::Kernels kernels = *st.kernels;
            kernels.rows = &keepPlane;
            st.kernels = &kernels;
            for (size_t t = 0; t < vertices.size() / 3; ++t) {
                std::memset(&handedPlane, 0xA5, sizeof handedPlane);
                drawTriangle(st, Target{nullptr}, vertices[3 * t], vertices[3 * t + 1], vertices[3 * t + 2]);
                if (set == testing::kReferenceSet) {
                    reference.push_back(handedPlane);
                    continue;
                }
                const raster::Plane& want = reference[t];
                for (int i = 0; i < 8; ++i) {
                    const double got[] = {handedPlane.base[i], handedPlane.dx[i], handedPlane.dy[i]};
                    const double expected[] = {want.base[i], want.dx[i], want.dy[i]};
                    EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0)
                        << testing::kernelSetName(set) << (kind.untextured ? " untextured" : "")
                        << (kind.fixedPoint ? " uv" : "") << (kind.gouraud ? " gouraud" : " flat")
                        << ", triangle " << t << ", value " << i << ": " << got[0] << " " << got[1] << " "
                        << got[2] << " for " << expected[0] << " " << expected[1] << " " << expected[2];
                }
            }
        }
    }
}

// The highest coordinate claimed for a wrap bounds what it gives for every input, read as unsigned as
// texels are addressed: what keeps threads and the pixel stream off texels that the buffers write.
// For the wraps of the four CLAMP modes it is the highest coordinate given, so that no draw leaves the
// fast paths for a loose bound.
TEST(TextureWraps, NoCoordinateLiesAboveTheWrapsHighest) {
    std::mt19937 random(7);
    auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    auto field = [&] {
        switch (pick(0, 7)) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return -1;
        case 3:
            return (int32_t{1} << pick(0, 12)) - 1;
        case 4:
            return pick(INT32_MIN, -2);
        case 5:
            return 0;
        default:
            return pick(-40, 2100);
        }
    };
    // The highest coordinate given for the inputs -4200 ..= 4200, the int32 limits and those next to
    // lo and hi.
    auto highestGiven = [](const Wrap& w) {
        uint32_t top = 0;
        auto take = [&](int64_t i) {
            if (i >= INT32_MIN && i <= INT32_MAX)
                top = std::max(top, static_cast<uint32_t>(w.apply(static_cast<int32_t>(i))));
        };
        for (int64_t i = -4200; i <= 4200; ++i)
            take(i);
        for (int64_t edge : {int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{w.lo}, int64_t{w.hi}})
            for (int64_t d = -2; d <= 2; ++d)
                take(edge + d);
        return top;
    };
    auto name = [](const Wrap& w) {
        return "wrap " + std::to_string(w.lo) + " " + std::to_string(w.hi) + " " + std::to_string(w.mask) +
               " " + std::to_string(w.bits);
    };
    for (int k = 0; k < 3000; ++k) {
        const Wrap w{field(), field(), field(), pick(0, 2) == 0 ? field() : 0};
        EXPECT_LE(highestGiven(w), w.highest()) << name(w);
    }
    // CLAMP's modes, regions in its 10-bit fields.
    std::vector<Wrap> modes;
    for (int sizeLog = 0; sizeLog <= 10; ++sizeLog)
        for (WrapMode mode :
             {WrapMode::Repeat, WrapMode::Clamp, WrapMode::RegionClamp, WrapMode::RegionRepeat})
            modes.push_back(wrapFor(mode, sizeLog));
    for (int k = 0; k < 200; ++k) {
        modes.push_back(Wrap{pick(0, 1023), pick(0, 1023), -1, 0});
        modes.push_back(Wrap{INT32_MIN, INT32_MAX, pick(0, 1023), pick(0, 1023)});
    }
    for (const Wrap& w : modes)
        EXPECT_EQ(highestGiven(w), w.highest()) << name(w);
}

// The pixel stream reads a texel before the rows above it are drawn, so the straight path is taken
// only where the texture lies apart from the buffers; where the ranges touch, run past local memory
// or the wrap has no bound, the generic path draws a pixel at a time.
TEST(RasterPaths, TextureApartFromTheBuffersOnlyWhereTheRangesAreDisjoint) {
    struct ApartCase {
        const char* name;
        uint32_t textureBlock;
        Wrap wrapU, wrapV;
        uint32_t frameBlock;
        bool expected;
    };
    const Wrap repeat64{INT32_MIN, INT32_MAX, 63, 0}, repeat32{INT32_MIN, INT32_MAX, 31, 0};
    // Frame and depth of stateFor(): 256 pixels wide, rows up to 200, so 7 rows of 4 pages each.
    const uint32_t frameEndBlock = 7 * 4 * 32, depthBlock = 64 * 32, depthEndBlock = depthBlock + 7 * 4 * 32;
    const ApartCase cases[] = {
        {"texture above both buffers", kTextureBlock, repeat64, repeat32, 0, true},
        {"texture in the frame's last page", frameEndBlock - 32, repeat64, repeat32, 0, false},
        {"texture right after the frame", frameEndBlock, repeat64, repeat32, 0, true},
        {"texture ending where the frame starts", 0, repeat64, repeat32, 32, true},
        {"texture in the depth buffer", depthBlock + 100, repeat64, repeat32, 0, false},
        {"texture right after the depth buffer", depthEndBlock, repeat64, repeat32, 0, true},
        {"clamp to a region reaching into the frame", frameEndBlock - 64, Wrap{0, 63, -1, 0},
         Wrap{0, 40, -1, 0}, 0, false},
        {"region repeat inside its own pages", kTextureBlock, Wrap{INT32_MIN, INT32_MAX, 7, 8},
         Wrap{INT32_MIN, INT32_MAX, 7, 8}, 0, true},
        {"a wrap without bound", kTextureBlock, Wrap{0, INT32_MAX, -1, 0}, repeat32, 0, false},
        {"a clamp below zero", kTextureBlock, Wrap{4, -3, -1, 0}, repeat32, 0, false},
        {"a frame running past the end of memory", kTextureBlock, repeat64, repeat32, 16384 - 64, false},
    };
    for (const ApartCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState st =
            stateFor(Case{.bilinear = true, .gouraud = true, .textureAlpha = true, .depth = DF::Z32});
        st.texels = layout::Buffer(c.textureBlock, 1, PSMCT32);
        st.wrapU = c.wrapU, st.wrapV = c.wrapV;
        st.frame = layout::Buffer(c.frameBlock, 4, PSMCT32);
        EXPECT_EQ(raster::textureApart(st), c.expected);
        prepareKernels(st);
        EXPECT_EQ(st.texelsApart, c.expected) << "prepared";
    }
}

// A triangle's rows round by a shift: the rounded-up sixteenth of every int32 position, and of the
// 64-bit values at both ends of the shift's range.
TEST(EdgeWalk, RowsRoundedUpByAShiftAreThoseOfTheDivision) {
    std::vector<int64_t> values = {INT64_MIN, INT64_MIN + 1, INT64_MAX - 15, INT64_MAX - 16};
    for (int64_t n = -70000; n <= 70000; ++n)
        values.push_back(n);
    for (int64_t n = INT32_MIN; n <= INT32_MAX; n += 65521)
        values.push_back(n);
    for (const int64_t end : {int64_t{INT32_MIN}, int64_t{INT32_MAX}})
        for (int64_t k = -20; k <= 20; ++k)
            values.push_back(end + k);
    for (const int64_t n : values) {
        // The division's own answer for d = 16, kept clear of -n's overflow.
        const int64_t quotient = n / 16, expected = quotient + (n % 16 > 0 ? 1 : 0);
        ASSERT_EQ(raster::ceilDiv16(n), expected) << n;
        // ceilDiv() adds the divisor first: it is defined for n up to INT64_MAX - 16.
        if (n > INT64_MIN && n <= INT64_MAX - 16) {
            ASSERT_EQ(raster::ceilDiv16(n), raster::ceilDiv(n, 16)) << n;
        }
    }
}

// The edge walk's quotients, rounded down and up, against the integer division, for numerators and
// denominators on both sides of 2^52, where the rounded double quotient stops being within one of the
// exact one, and for numerators next to multiples of the denominator, where it rounds onto a whole number.
TEST(EdgeWalk, QuotientsAndRemaindersAreThoseOfTheIntegerDivision) {
    constexpr int64_t kLimit = int64_t{1} << 52;
    std::vector<int64_t> denominators = {
        1, 2, 3, 16, 4095 * 16, (int64_t{1} << 26) + 1, kLimit - 1, kLimit, kLimit + 1, int64_t{1} << 60};
    std::vector<int64_t> numerators = {0,
                                       1,
                                       -1,
                                       kLimit - 1,
                                       kLimit - 2,
                                       kLimit,
                                       kLimit + 1,
                                       -(kLimit - 1),
                                       -(kLimit - 2),
                                       -kLimit,
                                       -(kLimit + 1),
                                       int64_t{1} << 61,
                                       -(int64_t{1} << 61)};
    std::mt19937_64 random(5);
    for (int k = 0; k < 400; ++k) {
        denominators.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(kLimit)) + 1);
        numerators.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(2 * kLimit - 1)) -
                             (kLimit - 1));
    }
    for (const int64_t d : denominators) {
        std::vector<int64_t> near = numerators;
        for (const int64_t q : {int64_t{1}, int64_t{-1}, int64_t{12345}, int64_t{-12345}, (kLimit - 1) / d,
                                -((kLimit - 1) / d)})
            if (q <= (int64_t{1} << 62) / d && q >= -(int64_t{1} << 62) / d)
                for (const int64_t offset : {int64_t{-1}, int64_t{0}, int64_t{1}})
                    near.push_back(q * d + offset);
        for (const int64_t n : near) {
            int64_t remainder = -1;
            const int64_t q = raster::floorDivWithRemainder(n, d, remainder);
            ASSERT_EQ(q, raster::floorDiv(n, d)) << n << " / " << d;
            ASSERT_EQ(remainder, n - q * d) << n << " / " << d;
            const int64_t c = raster::ceilDivWithRemainder(n, d, remainder);
            ASSERT_EQ(c, raster::ceilDiv(n, d)) << n << " / " << d;
            ASSERT_EQ(remainder, c * d - n) << n << " / " << d;
        }
    }
}

// The stored Z straight from a double is clampZ() of its fixed-point Z, for the largest Z of every
// depth format, over values below 0, near 0 and 1, next to whole numbers, about the largest Z, about
// 2^40 and 2^56 where the fixed point is clamped, and the infinities and NaN.
TEST(DepthValues, StoredZFromADoubleIsThatOfItsFixedPoint) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  std::nextafter(1.0, 0.0),
                                  std::nextafter(0.0, 1.0),
                                  -std::nextafter(0.0, 1.0),
                                  1099511627776.0,
                                  72057594037927936.0,
                                  1.0e300,
                                  -1.0e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (const double whole : {2.0, 65535.0, 65536.0, 16777215.0, 16777216.0, 4294967295.0, 4294967296.0,
                               1099511627775.0, 1099511627776.0, 72057594037927935.0})
        for (const double near : {std::nextafter(whole, 0.0), whole, std::nextafter(whole, 1.0e300)})
            values.push_back(near), values.push_back(-near);
    std::mt19937_64 random(11);
    for (int k = 0; k < 20000; ++k) {
        const int exponent = static_cast<int>(random() % 80) - 20;
        values.push_back(std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0, exponent));
        values.push_back(static_cast<double>(static_cast<uint32_t>(random())) +
                         static_cast<double>(random() >> 11) / 9007199254740992.0);
    }
    for (const uint32_t max : {0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu})
        for (const double z : values)
            ASSERT_EQ(raster::clampZOf(z, max), raster::clampZ(raster::toZFixed(z), max))
                << z << " max " << max;
}

// A vertex's colour values are each channel plus the bias, for channels over the whole uint32 range,
// those at and above 2^31 included, which the lanes convert from signed integers.
TEST(VertexValues, ColourChannelsOverTheirWholeRange) {
    const uint32_t channels[] = {0,           1,           255,         0x7FFFFFFEu, 0x7FFFFFFFu,
                                 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 123456789u};
    for (const uint32_t c : channels) {
        Vertex colour;
        colour.r = c, colour.g = ~c, colour.b = c / 3, colour.a = c ^ 0x80000000u;
        double out[5];
        raster::depthAndColourValues(Vertex{}, colour, out);
        const uint32_t expected[] = {colour.r, colour.g, colour.b, colour.a};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[k + 1], double(expected[k]) + raster::kColourBias) << c << " channel " << k;
    }
}

} // namespace
} // namespace host::gs
