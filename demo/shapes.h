// Shapes mode: a viewer for the four supershape meshes, lit from a fixed direction, drawn as a
// blue-tinted textured surface or as a grey grid, which the user turns, zooms, selects, regenerates
// from random profiles and exports.
#pragma once

#include <cstdint>

struct ShapesState {
    int32_t selectedMesh; // 0 to 3: slot 1 to 4 of shapeMeshes
    float cameraDistance;
    int32_t angleX, angleY, angleZ; // degrees, unbounded
    bool autoRotateY;
    bool autoRotateZ;
    bool textured;
    bool leaveRequested;
    uint32_t pressed;
};

extern ShapesState shapesState;
// The light direction the drawing routines read, recomputed every frame.
extern float lightVector[3];

// The cosine between the position vector and the light vector, turned into 0 (facing away) to 1
// (lit head-on). A vector of length zero has no direction and gets 0: unlit.
float shadeFactor(float px, float py, float pz, float lx, float ly, float lz);
void drawMeshLines(const float* vertices, int32_t floatCount);
void drawMeshTextured(const float* vertices, int32_t floatCount);

// Replaces slot index (0 to 3) by a mesh from eight random profile values.
void regenerateMesh(int32_t index);

// Applies the first acting control of the frame; returns its button, 0 when none acted.
uint32_t applyShapesControls(ShapesState& state, uint32_t pressed, uint32_t repeated);

// The state of a fresh entry and the renderer settings of the mode.
void startShapes();
// One frame; true when it was the last one of the mode.
bool runShapesFrame();
// Runs frames until SELECT is newly pressed.
void runShapesMode();
