#include "demo/shapes.h"

#include "demo/export.h"
#include "demo/pad.h"
#include "demo/scroll.h"
#include "demo/sparks.h"
#include "demo/startup.h"
#include "demo/supershape.h"
#include "demo/view.h"
#include "gl/gl.h"
#include "platform/console.h"

#include <cmath>

ShapesState shapesState = {};
float lightVector[3] = {};

namespace {

constexpr double kShadeScale = 0.4;
constexpr double kBlueLift = 0.4;
constexpr float kMeshTexCoords[3][2] = {{0.5f, 0.95f}, {0.25f, 0.5f}, {0.75f, 0.5f}};

struct ExportTarget {
    const char* path;
    const char* name;
};
constexpr ExportTarget kExportTargets[4] = {
    {"host:sshape1.raw", "supershape1"},
    {"host:sshape2.raw", "supershape2"},
    {"host:sshape3.raw", "supershape3"},
    {"host:sshape4.raw", "supershape4"},
};

// Bounds of the eight random values of a regeneration, in the order first m, n1, n2, n3, then
// second m, n1, n2, n3. Slots 3 and 4 take whole numbers.
struct RegenerationBounds {
    bool wholeNumbers;
    float range[8][2];
};
constexpr RegenerationBounds kRegenerationBounds[4] = {
    {false, {{0.1f, 6.0f}, {1, 20}, {1, 10}, {1, 5}, {0.1f, 10.0f}, {1, 5}, {1, 10}, {1, 20}}},
    {false, {{0.1f, 6.0f}, {1, 5}, {1, 10}, {1, 15}, {1, 20}, {1, 5}, {1, 10}, {1, 15}}},
    {true, {{1, 10}, {1, 15}, {1, 15}, {1, 15}, {1, 10}, {1, 15}, {1, 15}, {1, 10}}},
    {true, {{1, 20}, {1, 10}, {1, 10}, {1, 10}, {1, 20}, {1, 10}, {1, 10}, {1, 10}}},
};

// The light's length, from its components as shadeFactor takes them.
float lightLength(float lx, float ly, float lz) {
    return std::sqrt((lx * lx + ly * ly) + lz * lz);
}

// shadeFactor with the light's length given: a mesh's vertices share it.
float shadeFactorOfLength(float px, float py, float pz, float lx, float ly, float lz, float l) {
    float d = ((px * lx) + (py * ly)) + (pz * lz);
    float p = std::sqrt((px * px + py * py) + pz * pz);
    float lengths = p * l;
    if (lengths == 0.0f) return 0.0f;
    float c = d / lengths;
    // Facing away (and a cosine that is not a number) is unlit; rounding can carry |c| past 1.
    if (!(c < 0.0f)) return 0.0f;
    return c < -1.0f ? 1.0f : -c;
}

// lightVector as a mesh is drawn, with its length.
struct Light {
    float x, y, z, length;
};

Light currentLight() {
    return {lightVector[0], lightVector[1], lightVector[2],
            lightLength(lightVector[0], lightVector[1], lightVector[2])};
}

float shadeGrey(const float* p, const Light& light) {
    float s = shadeFactorOfLength(p[0], p[1], p[2], light.x, light.y, light.z, light.length);
    return static_cast<float>(static_cast<double>(s) * kShadeScale);
}

int32_t vertexCount(const float* vertices, int32_t floatCount) {
    return vertices ? floatCount / 3 : 0;
}

} // namespace

float shadeFactor(float px, float py, float pz, float lx, float ly, float lz) {
    return shadeFactorOfLength(px, py, pz, lx, ly, lz, lightLength(lx, ly, lz));
}

void drawMeshLines(const float* vertices, int32_t floatCount) {
    const Light light = currentLight();
    glBegin(GL_LINES);
    for (int32_t i = 0; i < vertexCount(vertices, floatCount); ++i) {
        const float* p = vertices + 3 * i;
        float g = shadeGrey(p, light);
        glColor3f(g, g, g);
        glVertex3f(p[0], p[1], p[2]);
    }
    glEnd();
}

void drawMeshTextured(const float* vertices, int32_t floatCount) {
    glBindTexture(GL_TEXTURE_2D, surfaceTexture);
    glEnable(GL_TEXTURE_2D);
    const Light light = currentLight();
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < vertexCount(vertices, floatCount); ++i) {
        const float* p = vertices + 3 * i;
        float g = shadeGrey(p, light);
        const float* st = kMeshTexCoords[i % 3];
        glTexCoord2f(st[0], st[1]);
        glColor3f(g, g, static_cast<float>(static_cast<double>(g) + kBlueLift));
        glVertex3f(p[0], p[1], p[2]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void regenerateMesh(int32_t index) {
    SupershapeMesh& slot = shapeMeshes[index];
    alignedFree(slot.vertices);
    slot.vertices = nullptr;
    slot.floatCount = 0;
    const RegenerationBounds& bounds = kRegenerationBounds[index];
    float values[8];
    for (int k = 0; k < 8; ++k) {
        values[k] = randomRange(bounds.range[k][0], bounds.range[k][1]);
        if (bounds.wholeNumbers) values[k] = std::trunc(values[k]);
    }
    SuperformulaProfile first{values[0], values[1], values[2], values[3]};
    SuperformulaProfile second{values[4], values[5], values[6], values[7]};
    slot.vertices = generateSupershape(-180, 180, -90, 90, 10, first, second);
    slot.floatCount = generatedFloatCount();
}

// ---- controls ---------------------------------------------------------------------------------

namespace {

using Row = ControlRow<ShapesState>;

void toggle(bool& flag) {
    flag = !flag;
}

void exportSelected(ShapesState& s) {
    const ExportTarget& target = kExportTargets[s.selectedMesh];
    const SupershapeMesh& mesh = shapeMeshes[s.selectedMesh];
    exportMesh(target.path, target.name, mesh.vertices, mesh.floatCount);
}

// The distance moves in double precision and is rounded back to float.
const Row kShapesControls[] = {
    {PAD_CROSS, false, nullptr, [](ShapesState& s) { toggle(s.autoRotateY); }},
    {PAD_SQUARE, false, nullptr, [](ShapesState& s) { toggle(s.autoRotateZ); }},
    {PAD_CIRCLE, false, nullptr, [](ShapesState& s) { regenerateMesh(s.selectedMesh); }},
    {PAD_START, false, nullptr, [](ShapesState& s) { toggle(s.textured); }},
    {PAD_SELECT, false, nullptr, [](ShapesState& s) { s.leaveRequested = true; }},
    {PAD_R1, false, nullptr, exportSelected},
    {PAD_LEFT, false, [](const ShapesState& s) { return s.selectedMesh >= 1; },
     [](ShapesState& s) { s.selectedMesh -= 1; }},
    {PAD_RIGHT, false, [](const ShapesState& s) { return s.selectedMesh <= 2; },
     [](ShapesState& s) { s.selectedMesh += 1; }},
    {PAD_DOWN, true, [](const ShapesState& s) { return static_cast<double>(s.cameraDistance) < 80.0; },
     [](ShapesState& s) {
         s.cameraDistance = static_cast<float>(static_cast<double>(s.cameraDistance) + 0.2);
     }},
    {PAD_UP, true, [](const ShapesState& s) { return static_cast<double>(s.cameraDistance) > 0.0; },
     [](ShapesState& s) {
         s.cameraDistance = static_cast<float>(static_cast<double>(s.cameraDistance) - 0.2);
     }},
};

// The light stays fixed in the eye's frame while the mesh turns: it is carried through the inverse
// of the mesh's rotations (the same turns backwards) before the mesh's own view is built.
void placeLight(const ShapesState& s) {
    lightVector[0] = 0.0f;
    lightVector[1] = -50.0f;
    lightVector[2] = -100.0f;
    glTranslated(0.0, 0.0, -static_cast<double>(s.cameraDistance));
    glRotated(static_cast<double>(360 - s.angleX % 360), 1.0, 0.0, 0.0);
    glRotated(static_cast<double>(360 - s.angleY % 360), 0.0, 1.0, 0.0);
    glRotated(static_cast<double>(360 - s.angleZ % 360), 0.0, 0.0, 1.0);
    glTransformPoint(&lightVector[0], &lightVector[1], &lightVector[2]);
}

void drawShapesFrame(const ShapesState& s) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScrollMessage();
    glLoadIdentity();
    placeLight(s);
    loadViewTransform(s.cameraDistance, s.angleX, s.angleY, s.angleZ);
    const SupershapeMesh& mesh = shapeMeshes[s.selectedMesh];
    if (s.textured)
        drawMeshTextured(mesh.vertices, mesh.floatCount);
    else
        drawMeshLines(mesh.vertices, mesh.floatCount);
    glFlush();
    glSwapBuffers();
}

} // namespace

uint32_t applyShapesControls(ShapesState& state, uint32_t pressed, uint32_t repeated) {
    return applyFirstControl(kShapesControls, state, pressed, repeated);
}

void startShapes() {
    shapesState = ShapesState{0, 4.0f, 0, 0, 0, false, false, true, false, 0};
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
    // The depth test stays on when the mode is left.
    glEnable(GL_DEPTH_TEST);
}

// A call of its own, whatever the compiler inlines: a WebAssembly engine swaps in a function's
// optimised code only between calls, and the mode's loop calls this for as long as the mode runs.
[[gnu::noinline]] bool runShapesFrame() {
    ShapesState& s = shapesState;
    s.pressed = readFrameInput({s.angleX, s.angleY, s.angleZ});
    if (s.autoRotateY) s.angleY += 1;
    if (s.autoRotateZ) s.angleZ += 2;
    applyShapesControls(s, s.pressed, pad.repeated);
    drawShapesFrame(s);
    return s.leaveRequested;
}

void runShapesMode() {
    startShapes();
    while (!runShapesFrame()) {
    }
}
