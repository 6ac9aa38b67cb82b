// The viewer's control table and limits, the regeneration's draws, the shade and the two mesh
// styles, and one frame's view.
#include "demo/pad.h"
#include "demo/shapes.h"
#include "demo/sparks.h"
#include "demo/startup.h"
#include "demo/supershape.h"
#include "fakes/fakes.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Exercises the shapes mode at two levels: single functions called on a local ShapesState or small
// hand-made meshes, and whole frames run on the global shapesState. Pad reports are queued in the
// fake platform, and the resulting GL calls are read back from its log. The mesh slots are global,
// so the fixture frees and empties them on both sides of a test. A test that points a slot at a
// local array must empty it before returning, because TearDown passes whatever is left to
// alignedFree.
class ShapesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        for (SupershapeMesh& m : shapeMeshes) {
            alignedFree(m.vertices);
            m = {};
        }
    }
    void TearDown() override {
        for (SupershapeMesh& m : shapeMeshes) {
            alignedFree(m.vertices);
            m = {};
        }
    }
};

ShapesState entryState() {
    // Filled by position, so reordering the fields of ShapesState would change its meaning.
    // Distance 4.0 and the textured style are the two values that are not zero or false.
    return ShapesState{0, 4.0f, 0, 0, 0, false, false, true, false, 0};
}

TEST_F(ShapesTest, TwentyUpStepsEndJustBelowZero) {
    ShapesState s = entryState();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(applyShapesControls(s, 0, PAD_UP), uint32_t(PAD_UP)) << i;
    EXPECT_LT(s.cameraDistance, 0.0f);
    // Twenty steps of 0.2 from 4.0 should cancel, but single-precision rounding leaves about
    // -6.2e-7. That is no longer above zero, so the next UP is refused.
    EXPECT_NEAR(s.cameraDistance, -6.2e-7, 0.5e-7);
    EXPECT_EQ(applyShapesControls(s, PAD_UP, 0), 0u);
}

TEST_F(ShapesTest, DownStopsNearEighty) {
    ShapesState s = entryState();
    int steps = 0;
    while (applyShapesControls(s, PAD_DOWN, 0) == PAD_DOWN)
        ++steps;
    // 380 steps bring 4.0 to a nominal 80.0, and one more is still accepted from there, so the
    // distance settles near 80.2 instead of 80.
    EXPECT_EQ(steps, 381);
    EXPECT_NEAR(s.cameraDistance, 80.2, 1e-3);
}

TEST_F(ShapesTest, FirstActingRowWins) {
    struct Case {
        uint32_t pressed;
        int32_t selected;
        uint32_t acted;
    };
    // A button whose action is blocked gives way to the next row: LEFT on mesh 0 and RIGHT on mesh
    // 3 cannot move the selection, so DOWN and UP act, while on mesh 2 the same pairs do move it.
    for (const Case& c :
         {Case{PAD_CROSS | PAD_SQUARE, 0, PAD_CROSS}, Case{PAD_SQUARE | PAD_START, 0, PAD_SQUARE},
          Case{PAD_START | PAD_SELECT, 0, PAD_START}, Case{PAD_LEFT | PAD_DOWN, 0, PAD_DOWN},
          Case{PAD_RIGHT | PAD_UP, 3, PAD_UP}, Case{PAD_LEFT | PAD_DOWN, 2, PAD_LEFT},
          Case{PAD_RIGHT | PAD_UP, 2, PAD_RIGHT}, Case{PAD_SELECT | PAD_R1, 0, PAD_SELECT},
          Case{PAD_TRIANGLE | PAD_L3, 0, 0}}) {
        ShapesState s = entryState();
        s.selectedMesh = c.selected;
        EXPECT_EQ(applyShapesControls(s, c.pressed, 0), c.acted) << std::hex << c.pressed;
        EXPECT_EQ(s.autoRotateY, c.acted == PAD_CROSS);
        EXPECT_EQ(s.autoRotateZ, c.acted == PAD_SQUARE);
        EXPECT_EQ(s.textured, c.acted != PAD_START);
        EXPECT_EQ(s.leaveRequested, c.acted == PAD_SELECT);
        float distance = c.acted == PAD_DOWN ? 4.2f : c.acted == PAD_UP ? 3.8f : 4.0f;
        EXPECT_FLOAT_EQ(s.cameraDistance, distance);
    }
    // Selection moves only on a new press.
    ShapesState s = entryState();
    EXPECT_EQ(applyShapesControls(s, 0, PAD_RIGHT), 0u);
    EXPECT_EQ(applyShapesControls(s, 0, PAD_RIGHT | PAD_DOWN), uint32_t(PAD_DOWN));
}

TEST_F(ShapesTest, R1ExportsTheMeshShown) {
    float blocks[4][9];
    for (int k = 0; k < 4; ++k) {
        // Each block is filled with its own number, so the exported text tells which slot was
        // read: slot 0 holds 1.0 and must come out as 1.000000.
        for (float& f : blocks[k])
            f = float(k + 1);
        shapeMeshes[k] = {blocks[k], 9};
    }
    for (int k = 0; k < 4; ++k) {
        ShapesState s = entryState();
        s.selectedMesh = k;
        applyShapesControls(s, PAD_R1, 0);
        std::string path = "host:sshape" + std::to_string(k + 1) + ".raw";
        ASSERT_TRUE(fake::files.count(path)) << path;
        std::string content = fake::files[path].content();
        std::string digit = std::to_string(k + 1);
        EXPECT_EQ(content.substr(0, 12), "supershape" + digit + "\n");
        EXPECT_EQ(content.substr(12, 10), " " + digit + ".000000 ");
    }
    for (SupershapeMesh& m : shapeMeshes)
        m = {};
}

// Modular inverse of the generator's multiplier, to set up the state that yields a chosen draw.
uint64_t inverse(uint64_t a) {
    // Newton's iteration modulo 2^64, which needs an odd a. The starting value is right in its low
    // 3 bits, and each round doubles that: 6, 12, 24, 48, then more than 64.
    uint64_t x = a;
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}
// Solves state * 1103515245 + 12345 = r * 65536 backwards, as a draw is taken from bit 16 upwards.
// r has to lie in 0 to 32767, the range of a draw.
void nextDrawIs(int32_t r) {
    randomState = (((uint64_t(r) << 16)) - 12345u) * inverse(1103515245u);
}

TEST_F(ShapesTest, WholeNumbersReachTheTopOnlyAtTheLargestDraw) {
    nextDrawIs(32767);
    EXPECT_EQ(nextRandom(), 32767);
    nextDrawIs(32767);
    EXPECT_EQ(std::trunc(randomRange(1, 20)), 20.0f);
    nextDrawIs(32766);
    // 32766 gives 1 + 32766 * 19 / 32767, about 19.9994, which truncates to 19; so 20 comes from a
    // single draw out of 32768.
    EXPECT_EQ(std::trunc(randomRange(1, 20)), 19.0f);
}

TEST_F(ShapesTest, RegenerationDrawsEightValuesInOrder) {
    // Slot 4 takes whole numbers, slot 1 the values as drawn.
    struct Case {
        int32_t index;
        float bounds[8][2];
        bool whole;
    };
    const Case cases[] = {
        {0, {{0.1f, 6.0f}, {1, 20}, {1, 10}, {1, 5}, {0.1f, 10.0f}, {1, 5}, {1, 10}, {1, 20}}, false},
        {3, {{1, 20}, {1, 10}, {1, 10}, {1, 10}, {1, 20}, {1, 10}, {1, 10}, {1, 10}}, true},
    };
    for (const Case& c : cases) {
        randomState = 99;
        float v[8];
        for (int k = 0; k < 8; ++k) {
            v[k] = randomRange(c.bounds[k][0], c.bounds[k][1]);
            if (c.whole) v[k] = std::trunc(v[k]);
        }
        // The state after eight draws from 99. regenerateMesh starts from 99 too and must end
        // here, so an extra or missing draw is caught even if the mesh comes out right.
        uint64_t after = randomState;
        float* expected =
            generateSupershape(-180, 180, -90, 90, 10, {v[0], v[1], v[2], v[3]}, {v[4], v[5], v[6], v[7]});
        int32_t count = generatedFloatCount();

        // The slot needs an old block for its release to be seen. Both this block and expected are
        // counted in live, so the total must stay the same.
        shapeMeshes[c.index].vertices = static_cast<float*>(alignedAlloc(16, 64));
        int live = fake::liveBlocks;
        randomState = 99;
        regenerateMesh(c.index);
        EXPECT_EQ(randomState, after);
        EXPECT_EQ(fake::liveBlocks, live); // the old block went, the new one came
        ASSERT_EQ(shapeMeshes[c.index].floatCount, count);
        EXPECT_EQ(std::memcmp(shapeMeshes[c.index].vertices, expected, size_t(count) * 4), 0) << c.index;
        alignedFree(expected);
    }
}

TEST_F(ShapesTest, ShadeFactor) {
    struct Case {
        float p[3], l[3];
        float shade;
    };
    // The factor is the cosine between p and the reversed l, with negatives cut to 0 and a
    // zero-length vector giving 0. For (1, 0, 0) and (-1, 1.732, 0) the dot product is -1 and the
    // lengths are 1 and 2, hence 0.5.
    for (const Case& c : {Case{{0, 0, 1}, {0, 0, -5}, 1.0f}, Case{{0, 0, 1}, {0, 0, 5}, 0.0f},
                          Case{{1, 0, 0}, {0, 3, 0}, 0.0f}, Case{{1, 0, 0}, {-1, 1.7320508f, 0}, 0.5f},
                          Case{{0, 0, 0}, {0, -50, -100}, 0.0f}, Case{{1, 2, 3}, {0, 0, 0}, 0.0f},
                          Case{{3, 4, 0}, {-6, -8, 0}, 1.0f}}) {
        float got = shadeFactor(c.p[0], c.p[1], c.p[2], c.l[0], c.l[1], c.l[2]);
        EXPECT_NEAR(got, c.shade, 1e-6) << c.p[0] << c.p[1] << c.p[2] << " " << c.l[0] << c.l[1] << c.l[2];
        EXPECT_GE(got, 0.0f);
        EXPECT_LE(got, 1.0f);
    }
}

TEST_F(ShapesTest, TexturedStyleCyclesTheCoordinateTriple) {
    surfaceTexture = 7;
    lightVector[0] = 0, lightVector[1] = 0, lightVector[2] = -1;
    // Four vertices, one more than a triangle, so the fourth has to start the coordinate cycle
    // again.
    const float mesh[12] = {0, 0, 1, 0, 0, -1, 1, 0, 0, 0, 0, 2};
    drawMeshTextured(mesh, 12);
    EXPECT_EQ(fake::calls.front().name, "glBindTexture");
    EXPECT_EQ(fake::calls.front().args, (std::vector<double>{0x0DE1, 7}));
    EXPECT_EQ(fake::calls.back().name, "glDisable");
    auto st = fake::callsNamed("glTexCoord2f");
    ASSERT_EQ(st.size(), 4u);
    EXPECT_EQ(st[0].args, (std::vector<double>{0.5f, 0.95f}));
    EXPECT_EQ(st[1].args, (std::vector<double>{0.25f, 0.5f}));
    EXPECT_EQ(st[2].args, (std::vector<double>{0.75f, 0.5f}));
    EXPECT_EQ(st[3].args, st[0].args);
    auto colours = fake::callsNamed("glColor3f");
    EXPECT_EQ(colours[0].args, (std::vector<double>{0.4f, 0.4f, 0.8f})); // lit head-on
    EXPECT_EQ(colours[1].args, (std::vector<double>{0.0f, 0.0f, 0.4f})); // facing away
}

TEST_F(ShapesTest, EmptySlotDrawsNothingInsideItsPrimitive) {
    // A null mesh must not be read even with a nonzero count, and glBegin and glEnd must still
    // pair up in both styles.
    drawMeshLines(nullptr, 11664);
    drawMeshTextured(nullptr, 0);
    EXPECT_EQ(fake::countCalls("glVertex3f"), 0u);
    EXPECT_EQ(fake::countCalls("glBegin"), 2u);
    EXPECT_EQ(fake::countCalls("glEnd"), 2u);
}

TEST_F(ShapesTest, FrameCarriesTheLightThroughTheInverseTurns) {
    float mesh[18] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1};
    shapeMeshes[0] = {mesh, 18};
    pad.padReady = 1;
    pad.padAnalog = 1;
    startShapes();
    // Set after startShapes, which resets the view. An angle beyond one full turn must be brought
    // back to -10 before GL gets it.
    shapesState.angleX = -370;
    fake::calls.clear();
    fake::padReads.push_back(fake::report(PAD_START, 128, 128, 0)); // grid style; right stick turns z by -4
    EXPECT_FALSE(runShapesFrame());
    auto rotations = fake::callsNamed("glRotated");
    ASSERT_EQ(rotations.size(), 7u); // the scroller's half-turn, three inverse turns, three turns
    EXPECT_EQ(rotations[1].args, (std::vector<double>{370, 1, 0, 0})); // 360 - (-10)
    EXPECT_EQ(rotations[3].args,
              (std::vector<double>{364, 0, 0, 1})); // 360 - (-4): no auto-rotation on entry
    EXPECT_EQ(rotations[4].args, (std::vector<double>{-10, 1, 0, 0}));
    EXPECT_EQ(rotations[6].args, (std::vector<double>{-4, 0, 0, 1}));
    EXPECT_EQ(fake::callsNamed("glTransformPoint")[0].args, (std::vector<double>{0, -50, -100}));
    // The transformed light, not the input's -50, has to reach lightVector, from which the
    // textured style takes its shade.
    EXPECT_EQ(lightVector[1], -48.0f); // transformed by the stand-in's translation
    EXPECT_EQ(fake::countCalls("glTexCoord2f"), 0u);
    EXPECT_EQ(fake::callsNamed("glBegin").back().args, (std::vector<double>{1}));
    EXPECT_EQ(fake::countCalls("glVertex3f"), 6u);
    EXPECT_EQ(fake::calls.back().name, "glSwapBuffers");
    shapeMeshes[0] = {};
}

TEST_F(ShapesTest, EntryResetsTheViewAndLeavesDepthTestOn) {
    shapesState.cameraDistance = 12.0f;
    shapesState.selectedMesh = 2;
    startShapes();
    EXPECT_EQ(shapesState.cameraDistance, 4.0f);
    EXPECT_EQ(shapesState.selectedMesh, 0);
    EXPECT_TRUE(shapesState.textured);
    EXPECT_EQ(fake::callsNamed("glEnable")[0].args, (std::vector<double>{0x0B71}));
    EXPECT_EQ(fake::callsNamed("glMatrixMode")[0].args, (std::vector<double>{0x1700}));
}

TEST_F(ShapesTest, SelectFrameIsStillDrawn) {
    pad.padReady = 1;
    startShapes();
    fake::calls.clear();
    fake::padReads.push_back(fake::report(PAD_SELECT));
    EXPECT_TRUE(runShapesFrame());
    EXPECT_EQ(fake::countCalls("glSwapBuffers"), 1u);
}

} // namespace
