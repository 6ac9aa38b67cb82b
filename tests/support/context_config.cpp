/*
 * Hands out a single static context, zeroed and refilled on each call, so references from earlier
 * calls see the new settings and lose their previous state.
 */
#include "tests/support/context_config.h"

#include <cstring>

GLContext& freshContext(const Config& config) {
    static GLContext context;
    std::memset(&context, 0, sizeof context);
    context.width = config.width;
    context.height = config.height;
    context.colorBits = config.colorBits;
    context.bufferCount = config.bufferCount;
    context.depthBits = config.depthBits;
    context.waitVSync = config.waitVSync;
    context.interlace = 1;
    context.videoMode = config.videoMode;
    context.fieldMode = 0;
    return context;
}
