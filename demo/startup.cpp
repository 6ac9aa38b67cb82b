#include "demo/startup.h"

#include "assets/surface_image.h"
#include "demo/pad.h"
#include "demo/shapes.h"
#include "demo/sparks.h"
#include "gl/gl.h"
#include "platform/console.h"
#include "platform/hardware.h"

#include <cstring>

int32_t displayWidth = 640;
int32_t displayHeight = 448;
int32_t padModulesLoaded = 0;
SupershapeMesh shapeMeshes[4];
uint32_t surfaceTexture = 0;
GLContext renderContext;

namespace {

void buildExampleShapes() {
    for (int k = 1; k <= 4; ++k) {
        consolePrintf("Generating shape%d. ", k);
        const ExampleShape& shape = kExampleShapes[k - 1];
        float* vertices = generateSupershape(-180, 180, -90, 90, 10, shape.first, shape.second);
        shapeMeshes[k - 1].vertices = vertices;
        // Read straight after the generation, because the next one resets the shared counter. A
        // mesh with no cell left out has 36 x 18 cells of 18 floats, 11664 in all.
        shapeMeshes[k - 1].floatCount = generatedFloatCount();
        consolePrintf(" Generated %i points\n", shapeMeshes[k - 1].floatCount);
    }
}

// The renderer's configuration: double-buffered 32-bit colour and depth, interlaced, no wait for
// the vertical blank; the boot ROM's region byte chooses PAL (480 lines) or NTSC (448). The example
// cube (examples/cube) repeats it on purpose: an example stands on its own.
void configureRenderer() {
    // Fields not set below stay zero.
    std::memset(&renderContext, 0, sizeof renderContext);
    renderContext.width = displayWidth;
    renderContext.height = displayHeight;
    renderContext.colorBits = 32;
    renderContext.bufferCount = 2;
    renderContext.depthBits = 32;
    renderContext.waitVSync = 0;
    if (bootRomByte(hw::ROM_REGION_BYTE) == 'E') {
        displayHeight = 480;
        renderContext.height = 480;
        renderContext.videoMode = 3;
    } else {
        renderContext.videoMode = 2;
    }
    renderContext.interlace = 1;
    renderContext.fieldMode = 0;
}

// Both frame buffers start out dark blue; the clear colour's alpha is clamped to 0.
void clearBothBuffers() {
    glClearColor(0.0f, 0.0f, 0.5f, -0.8f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A clear reaches only the buffer being drawn to, so the swap brings up the other one for the
    // second clear.
    glSwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Texturing is switched on only while the textured mesh style draws.
void createSurfaceTexture() {
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &surfaceTexture);
    glBindTexture(GL_TEXTURE_2D, surfaceTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, static_cast<GLsizei>(surfaceImage.width),
                 static_cast<GLsizei>(surfaceImage.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 surfaceImage.pixels);
    // Texels are multiplied by the vertex colour, which is how the shading computed per vertex
    // shows on the textured mesh.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<float>(GL_MODULATE));
    glDisable(GL_TEXTURE_2D);
}

// A square 90-degree frustum on the full-screen viewport: the picture is stretched horizontally.
void setProjection() {
    // The matrix mode is still projection on return; the start routine of each mode switches to
    // modelview before anything is drawn.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, displayWidth, displayHeight);
    // Geometry nearer than 1 or farther than 200 units in front of the eye is clipped.
    glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 200.0);
}

} // namespace

void initSystem() {
    sifInitRpc(0);
    padModulesLoaded = 0;
    pad.padReady = 0;
    consolePrintf("Loading modules for pad.\n");
    // The second module is tried only when the first has loaded, and the pad is set up only when
    // both have. A failure does not stop the start-up.
    if (sifLoadModule("rom0:SIO2MAN", 0, nullptr) >= 0) {
        if (sifLoadModule("rom0:PADMAN", 0, nullptr) >= 0) padModulesLoaded = 1;
    }
    if (padModulesLoaded == 1) setUpPad();
    pad.repeated = 0;
    configureRenderer();
    glInit(&renderContext);
}

void setUpDisplay() {
    clearBothBuffers();
    createSurfaceTexture();
    setProjection();
}

int programMain(int, char**) {
    debugScreenInit();
    consolePrintf("Quarnel, by Ondrak.\nPlease wait, building example shapes.\n");
    buildExampleShapes();
    initSystem();
    setUpDisplay();
    // Each mode returns on SELECT. The meshes are not rebuilt between rounds, so a shape
    // regenerated in shapes mode is still there on the next visit.
    for (;;) {
        runSparksMode();
        runShapesMode();
    }
}
