#include "demo/startup.h"

#include "demo/pad.h"
#include "platform/console.h"

#include <cstdio>

int32_t displayWidth = 640;
int32_t displayHeight = 448;
int32_t padModulesLoaded = 0;
SupershapeMesh shapeMeshes[4];
uint32_t surfaceTexture = 0;

namespace {

struct ExampleShape {
    SuperformulaProfile first;
    SuperformulaProfile second;
};

constexpr ExampleShape kExampleShapes[4] = {
    {{7, 0.2f, 1.7f, 1.7f}, {7, 0.2f, 1.7f, 1.7f}},
    {{5, 0.1f, 1.7f, 1.7f}, {1, 0.3f, 0.5f, 0.5f}},
    {{6, 60, 55, 1000}, {6, 250, 100, 100}},
    {{8, 60, 100, 30}, {2, 10, 10, 10}},
};

void buildExampleShapes() {
    for (int k = 1; k <= 4; ++k) {
        consolePrintf("Generating shape%d. ", k);
        const ExampleShape& shape = kExampleShapes[k - 1];
        float* vertices = generateSupershape(-180, 180, -90, 90, 10, shape.first, shape.second);
        shapeMeshes[k - 1].vertices = vertices;
        shapeMeshes[k - 1].floatCount = generatedFloatCount();
        consolePrintf(" Generated %i points\n", shapeMeshes[k - 1].floatCount);
    }
}

} // namespace

void initSystem() {
    sifInitRpc(0);
    padModulesLoaded = 0;
    pad.padReady = 0;
    consolePrintf("Loading modules for pad.\n");
    if (sifLoadModule("rom0:SIO2MAN", 0, nullptr) >= 0) {
        if (sifLoadModule("rom0:PADMAN", 0, nullptr) >= 0) padModulesLoaded = 1;
    }
}

int programMain(int, char**) {
    debugScreenInit();
    consolePrintf("Quarnel, by Ondrak.\nPlease wait, building example shapes.\n");
    buildExampleShapes();
    initSystem();
    std::fprintf(stderr, "quarnel: the renderer and the display modes are not built yet; "
                         "stopping after system initialisation\n");
    return 0;
}
