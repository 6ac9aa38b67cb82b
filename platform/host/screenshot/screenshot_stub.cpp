// Placeholder until the screenshot service and the debug-text font land.
#include "platform/console.h"

int gsSaveScreenshot(const char*, uint32_t, int, int, int) { return -1; }
const uint8_t* debugFont() {
    static const uint8_t font[256 * 8] = {};
    return font;
}
