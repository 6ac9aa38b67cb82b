// The renderer's configuration as the application writes it into a zeroed context, shared by the
// tests (recording or emulated machine) and the renderer's benchmark.
#pragma once

#include "gl/gl.h"

#include <cstdint>

struct Config {
    int32_t width = 640;
    int32_t height = 448;
    int32_t colorBits = 32;
    int32_t bufferCount = 2;
    int32_t depthBits = 32;
    uint8_t waitVSync = 0;
    int32_t videoMode = 2;
};

// The one context of a test or benchmark, zero-filled and configured as the application does.
GLContext& freshContext(const Config& config = {});
