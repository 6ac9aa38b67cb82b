// Sparks mode: 2000 particles flowing along the Lorenz system, each drawn as a line from where it
// was one step ago to where it is, coloured by how far it moved. Also the program's one random
// source, which the shapes viewer draws from too.
#pragma once

#include "demo/newstd/array.h"

#include <cstdint>

// The random source: a linear congruential generator, never reseeded.
extern uint64_t randomState;
// 0 to 32767.
int32_t nextRandom();
// lo to hi inclusive; draws one number even when lo equals hi.
float randomRange(float lo, float hi);

struct spark {
    float stepLength; // length of the last step, 0 before the first
    float x, y, z;
    // Work vectors of the step; 16-byte aligned for the vector unit's quadword loads and stores.
    alignas(16) float position[4];
    alignas(16) float delta[4];
};

class SparkSystem {
  public:
    // Allocates both arrays (a failure releases what was already obtained), zeroes every step
    // length and scatters the sparks.
    SparkSystem(int32_t count, float cx, float cy, float cz, float sx, float sy, float sz);
    // Places every spark anew in the box of centre c and size s; step lengths are kept.
    void scatter(float cx, float cy, float cz, float sx, float sy, float sz);
    // One explicit Euler step of the Lorenz flow, with three noise draws per spark.
    void step(float dt, float noise);
    void draw();

    // Element i of both arrays is the same spark; destruction releases previous, then current.
    newstd::array<spark> current;
    newstd::array<spark> previous;
};

struct SparkColour {
    float red, green, blue;
};
// Dark blue for slow sparks through green to red for the fastest.
SparkColour sparkColour(float stepLength);

struct SparkSettings {
    int32_t count;
    float centreX, centreY, centreZ;
    float timeStep;
};

struct SparksState {
    SparkSystem* sparkSystem;
    bool autoRotateY;
    bool autoRotateZ;
    bool paused;
    bool leaveRequested;
    float noiseAmplitude; // 0 to 200 in steps of 5
    int32_t angleX, angleY, angleZ;
    float cameraDistance; // 0 to 200 in steps of 1
    uint32_t pressed;
};

extern SparkSettings sparkSettings;
extern SparksState sparksState;

// Applies the first acting control of the frame; returns its button, 0 when none acted.
uint32_t applySparksControls(SparksState& state, uint32_t pressed, uint32_t repeated);

// A new cloud and the view and controls of a fresh entry.
void startSparks(SparksState& state);
// One frame; true when it was the last one of the mode (the system is then destroyed).
bool runSparksFrame();
// Runs frames until SELECT is newly pressed.
void runSparksMode();
