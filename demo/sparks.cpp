/*
 * Moves a cloud of points along the Lorenz equations and draws them as short coloured lines. A
 * frame reads the pad, turns the view, applies at most one control, draws and then steps, so a
 * picture shows the state left by the preceding frame's step. startSparks must run before the
 * first frame, which uses the system without checking it, and the last frame deletes it. Random
 * numbers for placement, noise and mesh regeneration come from one shared state, so the order of
 * draws decides what a caller gets.
 */
#include "demo/sparks.h"

#include "demo/pad.h"
#include "demo/scroll.h"
#include "demo/view.h"
#include "gl/gl.h"
#include "platform/vu0.h"

uint64_t randomState = 1;
SparkSettings sparkSettings = {};
SparksState sparksState = {};

int32_t nextRandom() {
    // The state wraps modulo 2^64, and bits 16 to 30 are returned because the low bits of such a
    // generator repeat after short periods. From state 1 the next state is 1103527590, which gives
    // 16838.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

float randomRange(float lo, float hi) {
    float r = static_cast<float>(nextRandom());
    // A draw of 0 gives exactly lo and 32767 gives hi up to rounding. Between -5 and 5, a draw of
    // 16838 gives about 0.139.
    return lo + r * ((hi - lo) / 32767.0f);
}

// ---- the spark system -------------------------------------------------------------------------

SparkSystem::SparkSystem(int32_t count, float cx, float cy, float cz, float sx, float sy, float sz)
    : current(count), previous(count) {
    // scatter leaves step lengths alone, so they are zeroed here. The first picture is drawn
    // before any step and reads them.
    for (int32_t i = 0; i < current.size(); ++i) {
        current[i].stepLength = 0.0f;
        previous[i].stepLength = 0.0f;
    }
    scatter(cx, cy, cz, sx, sy, sz);
}

void SparkSystem::scatter(float cx, float cy, float cz, float sx, float sy, float sz) {
    for (int32_t i = 0; i < current.size(); ++i) {
        float x = randomRange(cx - sx * 0.5f, cx + sx * 0.5f);
        float y = randomRange(cy - sy * 0.5f, cy + sy * 0.5f);
        float z = randomRange(cz - sz * 0.5f, cz + sz * 0.5f);
        // Both copies get the same place, so a line drawn before the next step has no length
        // instead of stretching back to the old position.
        current[i].x = previous[i].x = x;
        current[i].y = previous[i].y = y;
        current[i].z = previous[i].z = z;
    }
}

void SparkSystem::step(float dt, float noise) {
    for (int32_t i = 0; i < current.size(); ++i) {
        // Saved before the update, step length included, so the tail of the line keeps the colour
        // of the step before.
        previous[i] = current[i];
        float x = current[i].x, y = current[i].y, z = current[i].z;
        // The noise is added to the velocity and so is scaled by dt. From (1, 1, 1) with dt 0.01
        // and no noise the move is (0, 0.26, -0.0167), a step length of about 0.26.
        float dx = dt * ((10.0f * (y - x)) + randomRange(-noise, noise));
        float dy = dt * (((x * (28.0f - z)) - y) + randomRange(-noise, noise));
        float dz = dt * (((x * y) - (z * 2.6666667f)) + randomRange(-noise, noise));

        spark& s = current[i];
        s.position[0] = x, s.position[1] = y, s.position[2] = z, s.position[3] = 0.0f;
        s.delta[0] = dx, s.delta[1] = dy, s.delta[2] = dz, s.delta[3] = 0.0f;
        // The addition has to come first: the length is then written over delta, and its first
        // component is read back as the step length.
        vu0Add(s.position, s.position, s.delta);
        vu0Length(s.delta, s.delta);
        s.x = s.position[0], s.y = s.position[1], s.z = s.position[2];
        s.stepLength = s.delta[0];
    }
}

namespace {

void emitSpark(newstd::array<spark>& sparks, int32_t i) {
    // Each end is coloured by its own step length, and smooth shading blends the two along the
    // line.
    SparkColour c = sparkColour(sparks[i].stepLength);
    glColor3f(c.red, c.green, c.blue);
    glVertex3f(sparks[i].x, sparks[i].y, sparks[i].z);
}

} // namespace

void SparkSystem::draw() {
    glBegin(GL_LINES);
    for (int32_t i = 0; i < current.size(); ++i) {
        emitSpark(current, i);
        emitSpark(previous, i);
    }
    glEnd();
}

SparkColour sparkColour(float stepLength) {
    constexpr float kFraction = 0.00390625f; // 1 / 256
    // The factor is 400, so the colour bands change at lengths 0.64 and 1.28. A length of 0.8
    // gives t = 320: green 0.25 and blue 0.75.
    float t = (stepLength * 4.0f) / 0.01f;
    // A length that is not a number shows as the slowest colour rather than an undefined one.
    if (!(t >= 0.0f)) t = 0.0f;
    // Everything from a length of about 1.92 upwards shares the last colour, which keeps the
    // components within 0 to 1.
    if (t > 767.0f) t = 767.0f;
    if (t < 256.0f) return {0.0f, 0.0f, t * kFraction};
    if (t < 512.0f) return {0.0f, (t - 256.0f) * kFraction, (512.0f - t) * kFraction};
    return {(t - 512.0f) * kFraction, (768.0f - t) * kFraction, 0.0f};
}

// ---- controls ---------------------------------------------------------------------------------

namespace {

using Row = ControlRow<SparksState>;

void toggle(bool& flag) {
    flag = !flag;
}

// Row order is priority, as only the first acting row is applied. The conditions are tested before
// the change, so noise at 195 may still rise to 200 but no further.
const Row kSparksControls[] = {
    {PAD_RIGHT, true, [](const SparksState& s) { return s.noiseAmplitude <= 195.0f; },
     [](SparksState& s) { s.noiseAmplitude += 5.0f; }},
    {PAD_LEFT, true, [](const SparksState& s) { return s.noiseAmplitude >= 5.0f; },
     [](SparksState& s) { s.noiseAmplitude -= 5.0f; }},
    {PAD_DOWN, true, [](const SparksState& s) { return s.cameraDistance < 200.0f; },
     [](SparksState& s) { s.cameraDistance += 1.0f; }},
    {PAD_UP, true, [](const SparksState& s) { return s.cameraDistance > 0.0f; },
     [](SparksState& s) { s.cameraDistance -= 1.0f; }},
    {PAD_CROSS, false, nullptr, [](SparksState& s) { toggle(s.autoRotateY); }},
    {PAD_SQUARE, false, nullptr, [](SparksState& s) { toggle(s.autoRotateZ); }},
    {PAD_START, false, nullptr, [](SparksState& s) { toggle(s.paused); }},
    {PAD_CIRCLE, false, nullptr,
     [](SparksState& s) { s.sparkSystem->scatter(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f); }},
    {PAD_TRIANGLE, false, nullptr,
     [](SparksState& s) {
         // The old cloud is released before the new one is allocated, and the pointer is cleared
         // so that it does not dangle if the allocation throws.
         delete s.sparkSystem;
         s.sparkSystem = nullptr;
         startSparks(s);
     }},
    {PAD_SELECT, false, nullptr, [](SparksState& s) { s.leaveRequested = true; }},
};

void drawSparksFrame(SparksState& s) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScrollMessage();
    // The scroller leaves its own transform in the matrix, so the view is loaded after it and
    // before the sparks are emitted.
    loadViewTransform(s.cameraDistance, s.angleX, s.angleY, s.angleZ);
    s.sparkSystem->draw();
    glFlush();
    glSwapBuffers();
}

} // namespace

uint32_t applySparksControls(SparksState& state, uint32_t pressed, uint32_t repeated) {
    return applyFirstControl(kSparksControls, state, pressed, repeated);
}

void startSparks(SparksState& s) {
    // The pointer is overwritten without a delete, so the caller must have released any earlier
    // system.
    s.sparkSystem = new SparkSystem(sparkSettings.count, sparkSettings.centreX, sparkSettings.centreY,
                                    sparkSettings.centreZ, 1.0f, 1.0f, 1.0f);
    s.autoRotateY = s.autoRotateZ = true;
    // leaveRequested is still true from the last visit and would end the mode after one frame if
    // it were not cleared.
    s.paused = s.leaveRequested = false;
    s.noiseAmplitude = 0.0f;
    s.angleX = s.angleY = s.angleZ = 0;
    s.cameraDistance = 80.0f;
    s.pressed = 0;
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
}

// A call of its own, whatever the compiler inlines: a WebAssembly engine swaps in a function's
// optimised code only between calls, and the mode's loop calls this for as long as the mode runs.
[[gnu::noinline]] bool runSparksFrame() {
    SparksState& s = sparksState;
    s.pressed = readFrameInput({s.angleX, s.angleY, s.angleZ});
    if (s.autoRotateY) s.angleY += 1;
    if (s.autoRotateZ) s.angleZ += 2;
    // The cloud and the view have just been replaced, so this frame ends undrawn and the new cloud
    // first shows in the next one.
    if (applySparksControls(s, s.pressed, pad.repeated) == PAD_TRIANGLE) return false;
    drawSparksFrame(s);
    // Pausing stops only the flow; rotation, controls and drawing go on.
    if (!s.paused) s.sparkSystem->step(sparkSettings.timeStep, s.noiseAmplitude);
    if (!s.leaveRequested) return false;
    delete s.sparkSystem;
    s.sparkSystem = nullptr;
    return true;
}

void runSparksMode() {
    // The settings are filled on the first entry (the count is 0 until then) and kept after.
    if (sparkSettings.count == 0) sparkSettings = {2000, 0.0f, 0.0f, 0.0f, 0.01f};
    startSparks(sparksState);
    while (!runSparksFrame()) {
    }
}
