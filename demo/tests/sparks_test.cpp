// The random source, the spark step and colours, the control table and the frame of sparks mode.
#include "demo/pad.h"
#include "demo/sparks.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks sparks mode from its random source up to whole frames. Spark positions are compared for
// exact equality with values predicted by Lcg, which replays the generator from the same state, so
// the number and order of draws and the grouping of the float arithmetic count as behaviour. The
// control tests work on local states, while the frame tests start the global sparksState and queue
// pad reports that runSparksFrame reads one per frame. Settings and spark system are global, so
// the base fixture restores the first before a test and deletes the second after it.
class SparksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        // The frame tests depend on the 2000 sparks: 4000 vertices are drawn in a frame and 6000
        // random numbers in a step.
        sparkSettings = {2000, 0.0f, 0.0f, 0.0f, 0.01f};
    }
    void TearDown() override {
        delete sparksState.sparkSystem;
        sparksState.sparkSystem = nullptr;
    }
};

// An independent copy of the generator, for predicting the draws.
struct Lcg {
    uint64_t state = 1;
    int32_t next() {
        state = state * 1103515245ull + 12345ull;
        // The draw is bits 16 to 30. From state 1 the next state is 1103527590, and shifted right
        // by 16 that gives 16838, the first value expected below.
        return int32_t((state >> 16) & 0x7FFF);
    }
    float range(float lo, float hi) { return lo + float(next()) * ((hi - lo) / 32767.0f); }
};

TEST_F(SparksTest, RandomSourceFromStateOne) {
    for (int32_t expected : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419})
        EXPECT_EQ(nextRandom(), expected);
}

TEST_F(SparksTest, RandomRangeReachesBothEndsAndDrawsWhenEmpty) {
    randomState = 1;
    EXPECT_FLOAT_EQ(randomRange(-1.0f, 1.0f), -1.0f + 16838.0f * (2.0f / 32767.0f));
    EXPECT_EQ(randomRange(3.0f, 3.0f), 3.0f);
    EXPECT_NE(randomState, 1u);
    // Only the low 32 bits of the state matter.
    Lcg a, b;
    a.state = 77;
    // Carries in the multiply and add only move upwards, so a difference from bit 32 on never
    // reaches the bits a draw is taken from.
    b.state = 77 + (uint64_t(5) << 32);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.next(), b.next());
}

TEST_F(SparksTest, NewSystemIsStillAndScatteredInTheBox) {
    SparkSystem system(50, 1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 4.0f);
    Lcg lcg;
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(system.current[i].stepLength, 0.0f);
        EXPECT_EQ(system.previous[i].stepLength, 0.0f);
        // The constructor takes a centre and full widths: 1 with width 1 gives 0.5 to 1.5. Draws
        // go x, y, z for one spark before the next.
        EXPECT_EQ(system.current[i].x, lcg.range(0.5f, 1.5f)) << i;
        EXPECT_EQ(system.current[i].y, lcg.range(1.0f, 3.0f)) << i;
        EXPECT_EQ(system.current[i].z, lcg.range(1.0f, 5.0f)) << i;
        EXPECT_EQ(system.previous[i].x, system.current[i].x);
        EXPECT_EQ(system.previous[i].z, system.current[i].z);
    }
    EXPECT_EQ(randomState, lcg.state);
}

TEST_F(SparksTest, StepIsExplicitEulerWithThreeDrawsPerSpark) {
    // With no noise the three draws per spark must still be made, so the random sequence does not
    // depend on the setting.
    for (float noise : {0.0f, 50.0f}) {
        randomState = 1;
        SparkSystem system(3, 0, 0, 0, 1, 1, 1);
        uint64_t before = randomState;
        spark old[3];
        for (int i = 0; i < 3; ++i)
            old[i] = system.current[i];
        system.step(0.01f, noise);
        Lcg lcg;
        lcg.state = before;
        for (int i = 0; i < 3; ++i) {
            float x = old[i].x, y = old[i].y, z = old[i].z;
            // A step of the Lorenz equations in which each delta uses the old x, y and z. The
            // noise is added before the time factor, so it is scaled by 0.01 too. Without noise,
            // (1, 2, 3) moves by 0.1, 0.23 and about -0.06.
            float dx = 0.01f * ((10.0f * (y - x)) + lcg.range(-noise, noise));
            float dy = 0.01f * (((x * (28.0f - z)) - y) + lcg.range(-noise, noise));
            float dz = 0.01f * (((x * y) - (z * 2.6666667f)) + lcg.range(-noise, noise));
            EXPECT_EQ(system.current[i].x, x + dx);
            EXPECT_EQ(system.current[i].y, y + dy);
            EXPECT_EQ(system.current[i].z, z + dz);
            EXPECT_EQ(system.current[i].stepLength, std::sqrt((dx * dx + dy * dy) + dz * dz));
            EXPECT_EQ(system.previous[i].x, x);
            EXPECT_EQ(system.previous[i].stepLength, 0.0f);
        }
        EXPECT_EQ(randomState, lcg.state) << noise;
    }
}

TEST_F(SparksTest, ScatterKeepsStepLengthsAndCollapsesSegments) {
    SparkSystem system(4, 0, 0, 0, 1, 1, 1);
    // Scattering changes positions only: the length stays until the next step writes a new one.
    // The step comes first so that there is a nonzero length to keep.
    system.step(0.01f, 0.0f);
    float length = system.current[2].stepLength;
    ASSERT_GT(length, 0.0f);
    system.scatter(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(system.current[2].stepLength, length);
    EXPECT_EQ(system.previous[2].x, system.current[2].x);
    EXPECT_EQ(system.previous[2].y, system.current[2].y);
}

TEST_F(SparksTest, ColourRamp) {
    struct Case {
        float stepLength; // t = stepLength * 400
        SparkColour colour;
    };
    // Each stretch of 256 in t fades one colour into the next: 0.96 gives t = 384, half-way from
    // blue to green. Beyond the ramp t is held at 767, so 10.0 gives red 255/256 and green 1/256;
    // negative and NaN lengths give black.
    for (const Case& c :
         {Case{0.0f, {0, 0, 0}}, Case{-1.0f, {0, 0, 0}}, Case{0.32f, {0, 0, 0.5f}}, Case{0.64f, {0, 0, 1.0f}},
          Case{0.96f, {0, 0.5f, 0.5f}}, Case{1.28f, {0, 1.0f, 0}}, Case{1.6f, {0.5f, 0.5f, 0}},
          Case{10.0f, {255.0f / 256, 1.0f / 256, 0}}, Case{NAN, {0, 0, 0}}}) {
        SparkColour got = sparkColour(c.stepLength);
        EXPECT_NEAR(got.red, c.colour.red, 1e-5) << c.stepLength;
        EXPECT_NEAR(got.green, c.colour.green, 1e-5) << c.stepLength;
        EXPECT_NEAR(got.blue, c.colour.blue, 1e-5) << c.stepLength;
    }
}

SparksState quietState() {
    SparksState s = {};
    s.cameraDistance = 80.0f;
    return s;
}

TEST_F(SparksTest, NoiseReachesTwoHundredInFortyStepsAndStops) {
    SparksState s = quietState();
    int accepted = 0;
    for (int i = 0; i < 50; ++i)
        if (applySparksControls(s, 0, PAD_RIGHT) == PAD_RIGHT) ++accepted;
    EXPECT_EQ(accepted, 40);
    EXPECT_EQ(s.noiseAmplitude, 200.0f);
    for (int i = 0; i < 50; ++i)
        applySparksControls(s, PAD_LEFT, 0);
    EXPECT_EQ(s.noiseAmplitude, 0.0f);
}

TEST_F(SparksTest, DistanceStopsAtItsLimitsAndTheSearchGoesOn) {
    SparksState s = quietState();
    for (int i = 0; i < 150; ++i)
        applySparksControls(s, 0, PAD_DOWN);
    // Steps of 1 from 80 need 120 calls; the other 30 are refused. On the way back 200 calls reach
    // 0 and 50 are refused.
    EXPECT_EQ(s.cameraDistance, 200.0f);
    // At the limit DOWN does not act; the same frame's CROSS does.
    EXPECT_EQ(applySparksControls(s, PAD_DOWN | PAD_CROSS, 0), uint32_t(PAD_CROSS));
    EXPECT_TRUE(s.autoRotateY);
    for (int i = 0; i < 250; ++i)
        applySparksControls(s, PAD_UP, 0);
    EXPECT_EQ(s.cameraDistance, 0.0f);
    // Noise at zero: LEFT gives way to UP at zero, which gives way to SQUARE.
    EXPECT_EQ(applySparksControls(s, PAD_LEFT | PAD_UP | PAD_SQUARE, 0), uint32_t(PAD_SQUARE));
}

TEST_F(SparksTest, FirstActingRowWins) {
    struct Case {
        uint32_t pressed;
        uint32_t acted;
    };
    // The direction rows come before the toggles, and R1 and L3 have no row in this mode. START
    // loses wherever it is held, so paused stays false.
    for (const Case& c : {Case{PAD_CROSS | PAD_SQUARE, PAD_CROSS}, Case{PAD_RIGHT | PAD_CROSS, PAD_RIGHT},
                          Case{PAD_UP | PAD_START, PAD_UP},
                          Case{PAD_SQUARE | PAD_START | PAD_SELECT, PAD_SQUARE}, Case{PAD_R1 | PAD_L3, 0}}) {
        SparksState s = quietState();
        EXPECT_EQ(applySparksControls(s, c.pressed, 0), c.acted) << std::hex << c.pressed;
        EXPECT_EQ(s.autoRotateY, c.acted == PAD_CROSS);
        EXPECT_EQ(s.autoRotateZ, c.acted == PAD_SQUARE);
        EXPECT_FALSE(s.paused);
    }
    // A toggle counts only when newly pressed, never from the repeat word.
    SparksState s = quietState();
    EXPECT_EQ(applySparksControls(s, 0, PAD_CROSS), 0u);
}

// Frames of the running mode, with the pad ready.
class SparksFrameTest : public SparksTest {
  protected:
    void SetUp() override {
        SparksTest::SetUp();
        pad.padReady = 1;
        // startSparks builds the system from the settings, so the base SetUp must run first;
        // clearing the log then drops the start-up calls.
        startSparks(sparksState);
        fake::calls.clear();
    }
    void frameWith(uint32_t held) { fake::padReads.push_back(fake::report(held)); }
};

TEST_F(SparksFrameTest, FrameDrawsInOrderThenSteps) {
    frameWith(0);
    EXPECT_FALSE(runSparksFrame());
    std::vector<std::string> order;
    for (const fake::Call& c : fake::calls)
        if (c.name != "glColor3f" && c.name != "glVertex3f" && c.name != "glVertex3i" &&
            c.name != "glColor3d")
            order.push_back(c.name);
    // Clear, scroll message (identity, translate, half-turn, triangles), the view, the sparks.
    std::vector<std::string> expected = {"glClear",   "glLoadIdentity", "glTranslated",   "glRotated",
                                         "glBegin",   "glEnd",          "glLoadIdentity", "glTranslated",
                                         "glRotated", "glRotated",      "glRotated",      "glBegin",
                                         "glEnd",     "glFlush",        "glSwapBuffers"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(fake::countCalls("glVertex3f"), 4000u);
    auto rotations = fake::callsNamed("glRotated");
    // Index 0 is the scroll message's half-turn and 1 the view's x turn. The angles advance before
    // drawing, so the first frame already shows 1 and 2.
    EXPECT_EQ(rotations[2].args, (std::vector<double>{1, 0, 1, 0})); // auto-rotation y by 1
    EXPECT_EQ(rotations[3].args, (std::vector<double>{2, 0, 0, 1})); // and z by 2
    EXPECT_EQ(fake::callsNamed("glTranslated")[1].args, (std::vector<double>{0, 0, -80}));
    // Stepped after drawing: the first frame drew black zero-length segments.
    EXPECT_EQ(fake::callsNamed("glColor3f")[0].args, (std::vector<double>{0, 0, 0}));
    EXPECT_GT(sparksState.sparkSystem->current[0].stepLength, 0.0f);
}

TEST_F(SparksFrameTest, TriangleRebuildsWithoutDrawingOrStepping) {
    frameWith(PAD_RIGHT);
    runSparksFrame();
    frameWith(0);
    runSparksFrame();
    fake::calls.clear();
    frameWith(PAD_TRIANGLE);
    EXPECT_FALSE(runSparksFrame());
    EXPECT_EQ(fake::countCalls("glBegin"), 0u);
    EXPECT_EQ(fake::countCalls("glSwapBuffers"), 0u);
    // An ordinary frame makes no glMatrixMode call; the one here comes from starting the mode
    // again.
    EXPECT_EQ(fake::countCalls("glMatrixMode"), 1u);
    EXPECT_EQ(sparksState.noiseAmplitude, 0.0f);
    EXPECT_EQ(sparksState.angleY, 0);
    SparkSystem& system = *sparksState.sparkSystem;
    for (int32_t i = 0; i < 2000; i += 199) {
        EXPECT_EQ(system.current[i].stepLength, 0.0f);
        EXPECT_EQ(system.current[i].x, system.previous[i].x);
    }
}

TEST_F(SparksFrameTest, SelectFrameIsDrawnAndSteppedThenTheSystemGoes) {
    frameWith(PAD_SELECT);
    uint64_t before = randomState;
    EXPECT_TRUE(runSparksFrame());
    EXPECT_EQ(fake::countCalls("glSwapBuffers"), 1u);
    EXPECT_NE(randomState, before); // 6000 noise draws of the step
    EXPECT_EQ(sparksState.sparkSystem, nullptr);
}

TEST_F(SparksFrameTest, PausedCloudIsNotSteppedAndNoDataKeepsRepeating) {
    frameWith(PAD_START);
    runSparksFrame();
    ASSERT_TRUE(sparksState.paused);
    uint64_t before = randomState;
    frameWith(0);
    runSparksFrame();
    EXPECT_EQ(randomState, before);
    // DOWN held into its repeat; then reads that deliver nothing keep it acting.
    for (int i = 0; i < 22; ++i)
        frameWith(PAD_DOWN);
    for (int i = 0; i < 22; ++i)
        runSparksFrame();
    float distance = sparksState.cameraDistance;
    EXPECT_EQ(distance, 82.0f); // the press and the 21st frame
    runSparksFrame();           // nothing queued: nothing delivered
    // The repeat acts every second frame, here the 21st and 23rd. An empty read keeps DOWN held
    // and the count running, so the 23rd acts without a report.
    EXPECT_EQ(sparksState.cameraDistance, distance + 1.0f);
}

TEST_F(SparksFrameTest, SticksTurnTheViewInAnalogMode) {
    pad.padAnalog = 1;
    // The stick values are left horizontal, left vertical and right horizontal: 255 turns by 4, 0
    // by -4, and 100 is near enough to the middle to count as rest.
    fake::padReads.push_back(fake::report(0, 255, 0, 100));
    runSparksFrame();
    EXPECT_EQ(sparksState.angleX, -4);    // left stick vertical
    EXPECT_EQ(sparksState.angleY, 4 + 1); // left stick horizontal, plus auto-rotation
    EXPECT_EQ(sparksState.angleZ, 0 + 2); // right stick horizontal at rest
}

TEST_F(SparksFrameTest, WithoutAPadNothingActs) {
    pad.padReady = 0;
    frameWith(PAD_SELECT);
    EXPECT_FALSE(runSparksFrame());
    // The report stays queued because a pad that is not ready is not read, so the held SELECT
    // cannot end the mode.
    EXPECT_EQ(fake::padReads.size(), 1u);
}

} // namespace
