// A spinning, lit, textured cube driven by the pad: a small program of its own on the console
// services (platform/console.h) and the GL-style renderer (gl/gl.h).
//
// The renderer has no lighting: each face's brightness is worked out here from its normal, turned
// by the model-view matrix, and a fixed light, and given as the face's colour, which the texture
// is modulated by.
//
// Pad: LEFT/RIGHT and UP/DOWN turn the cube (or the left stick), CROSS stops and starts the spin,
// SQUARE switches the texture off and on, TRIANGLE flips between flat and smooth shading. Program
// arguments (after "--" on the host): --speed N, the spin in degrees a frame (default 2).
#include "gl/gl.h"
#include "platform/console.h"
#include "platform/hardware.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;
constexpr int kTextureSide = 64; // a power of two: coordinate 1 spans the texture exactly

GLContext context;
alignas(16) uint8_t texels[kTextureSide * kTextureSide * 4];
alignas(64) uint8_t padArea[PAD_DMA_AREA_SIZE];

// A checkerboard of eight squares a side in two warm colours, with a light border per square.
void makeTexture() {
    for (int y = 0; y < kTextureSide; ++y)
        for (int x = 0; x < kTextureSide; ++x) {
            uint8_t* texel = &texels[(y * kTextureSide + x) * 4];
            const bool dark = ((x / 8) + (y / 8)) % 2 != 0;
            const bool edge = x % 8 == 0 || y % 8 == 0;
            texel[0] = edge ? 250 : dark ? 200 : 240;
            texel[1] = edge ? 240 : dark ? 80 : 190;
            texel[2] = edge ? 220 : dark ? 40 : 90;
            texel[3] = 255;
        }
}

// Waits for the pad and puts it in its DualShock mode where it has one; false without a pad library.
bool setUpPad() {
    sifInitRpc(0);
    if (sifLoadModule("rom0:SIO2MAN", 0, nullptr) < 0 || sifLoadModule("rom0:PADMAN", 0, nullptr) < 0) {
        consolePrintf("cube: no pad modules, the cube spins on its own\n");
        return false;
    }
    padLibraryInit(0);
    if (padOpenPort(0, 0, padArea) == 0) return false;
    auto settled = [] {
        const int state = padPortState(0, 0);
        return state == PAD_STATE_STABLE || state == PAD_STATE_FINDCTP1;
    };
    while (!settled()) {
    }
    if (padModeInfo(0, 0, PAD_MODE_INFO_TABLE, -1) > 0) {
        padSetMainMode(0, 0, PAD_MAIN_MODE_DUALSHOCK, PAD_MODE_LOCKED);
        while (!settled()) {
        }
    }
    return true;
}

struct Pad {
    uint32_t held = 0;
    uint32_t pressed = 0; // newly held this frame
    int leftX = 0;        // stick from centre, -128 to 127
    int leftY = 0;
};

void readPad(Pad& pad) {
    uint8_t report[PAD_REPORT_SIZE] = {};
    if (padReadReport(0, 0, report) == 0) {
        pad.pressed = 0;
        return;
    }
    const uint32_t held = 0xFFFFu ^ ((uint32_t(report[2]) << 8) | report[3]);
    pad.pressed = held & ~pad.held;
    pad.held = held;
    pad.leftX = int(report[6]) - 128;
    pad.leftY = int(report[7]) - 128;
}

struct Face {
    float normal[3];
    float corners[4][3]; // counter-clockwise seen from outside
};

constexpr Face kFaces[6] = {
    {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
    {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
    {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
    {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
    {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
    {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
};
constexpr float kCornerTexCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// The light comes from the upper left, in front of the cube (eye space, unit length).
constexpr float kLight[3] = {-0.48f, 0.6f, 0.64f};
constexpr float kAmbient = 0.25f;

// The face's brightness: ambient light plus the diffuse share of its normal turned into eye space
// by the model-view matrix (column-major; a rotation here, so no renormalising).
float brightness(const Face& face, const float* modelview) {
    float eye[3];
    for (int row = 0; row < 3; ++row)
        eye[row] = modelview[row] * face.normal[0] + modelview[4 + row] * face.normal[1] +
                   modelview[8 + row] * face.normal[2];
    float diffuse = eye[0] * kLight[0] + eye[1] * kLight[1] + eye[2] * kLight[2];
    if (diffuse < 0) diffuse = 0;
    const float light = kAmbient + (1 - kAmbient) * diffuse;
    return light > 1 ? 1 : light;
}

void drawCube() {
    const float* modelview = context.modelviewStack[context.modelviewDepth];
    glBegin(GL_TRIANGLES);
    for (const Face& face : kFaces) {
        // In GL_MODULATE the GS takes a colour of 0.5 as 1: half the brightness leaves a fully lit
        // texel as it is (untextured, the face is drawn in half its grey).
        const float light = 0.5f * brightness(face, modelview);
        glColor3f(light, light, light);
        // Two triangles a face: the renderer draws no quads.
        for (int corner : {0, 1, 2, 0, 2, 3}) {
            glTexCoord2f(kCornerTexCoords[corner][0], kCornerTexCoords[corner][1]);
            glVertex3fv(face.corners[corner]);
        }
    }
    glEnd();
}

int spinFromArguments(int argc, char** argv) {
    int speed = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end == '\0' && value >= -45 && value <= 45)
                speed = int(value);
            else
                consolePrintf("cube: --speed takes degrees a frame from -45 to 45, not '%s'\n", argv[i]);
        } else {
            consolePrintf("cube: unknown argument '%s' (the cube takes --speed N)\n", argv[i]);
        }
    }
    return speed;
}

} // namespace

int programMain(int argc, char** argv) {
    const int speed = spinFromArguments(argc, argv);
    const bool padReady = setUpPad();

    // Double-buffered 32-bit colour and depth, interlaced NTSC (PAL where the boot ROM says so). The
    // set-up repeats the demo's (demo/startup.cpp) on purpose: an example is copied whole, so it
    // stands on its own.
    std::memset(&context, 0, sizeof context);
    context.width = kWidth;
    context.height = kHeight;
    context.colorBits = 32;
    context.bufferCount = 2;
    context.depthBits = 32;
    context.interlace = 1;
    context.videoMode = bootRomByte(hw::ROM_REGION_BYTE) == 'E' ? 3 : 2;
    if (context.videoMode == 3) context.height = 480;
    if (!glInit(&context)) {
        consolePrintf("cube: the renderer did not start\n");
        return 1;
    }

    // Texturing is enabled before the image is given: an image given while GL_TEXTURE_2D is off
    // never reaches the GS, and the cube would draw black. Written out as the demo's start-up does,
    // on purpose: the example stands on its own.
    makeTexture();
    GLuint texture = 0;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.05f, 0.05f, 0.15f, 0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = double(kWidth) / context.height;
    glFrustum(-0.5 * aspect, 0.5 * aspect, -0.5, 0.5, 1, 100);
    glMatrixMode(GL_MODELVIEW);

    Pad pad;
    int yaw = 30, pitch = 20;
    bool spinning = true, textured = true, smooth = false;
    for (;;) {
        if (padReady) readPad(pad);
        if (pad.pressed & PAD_CROSS) spinning = !spinning;
        if (pad.pressed & PAD_SQUARE) {
            textured = !textured;
            textured ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        }
        if (pad.pressed & PAD_TRIANGLE) {
            smooth = !smooth;
            glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
        }
        if (pad.held & PAD_LEFT) yaw -= 3;
        if (pad.held & PAD_RIGHT) yaw += 3;
        if (pad.held & PAD_UP) pitch -= 3;
        if (pad.held & PAD_DOWN) pitch += 3;
        yaw += pad.leftX / 32 + (spinning ? speed : 0);
        pitch += pad.leftY / 32;
        yaw %= 360;
        pitch %= 360;

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -5);
        glRotatef(float(pitch), 1, 0, 0);
        glRotatef(float(yaw), 0, 1, 0);
        drawCube();
        glFlush();
        glSwapBuffers();
    }
}
