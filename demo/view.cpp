/*
 * Adds each frame's stick steps to the caller's angles through the ViewAngles references, and
 * rebuilds a modelview from degree totals through the GL matrix calls.
 */
#include "demo/view.h"

#include "demo/pad.h"
#include "gl/gl.h"

uint32_t readFrameInput(ViewAngles angles) {
    if (!pad.padReady) return 0;
    const uint32_t pressed = readPad();
    if (!pad.padAnalog) return pressed;
    angles.x += stickStep(pad.report[kReportLeftStickY]);
    angles.y += stickStep(pad.report[kReportLeftStickX]);
    angles.z += stickStep(pad.report[kReportRightStickX]);
    return pressed;
}

void loadViewTransform(float distance, int32_t angleX, int32_t angleY, int32_t angleZ) {
    // Each call multiplies on the right, so a point turns about Z first, then Y, then X, and moves
    // back last.
    glLoadIdentity();
    glTranslated(0.0, 0.0, -static_cast<double>(distance));
    glRotated(static_cast<double>(angleX % 360), 1.0, 0.0, 0.0);
    glRotated(static_cast<double>(angleY % 360), 0.0, 1.0, 0.0);
    glRotated(static_cast<double>(angleZ % 360), 0.0, 0.0, 1.0);
}
