// The turning view that the sparks and shapes modes share: each frame's pad input, whose sticks
// turn the view, and the modelview the view gives.
#pragma once

#include <cstdint>

// The view's turns about X, Y and Z in degrees (unbounded: only the remainder of 360 is drawn).
struct ViewAngles {
    int32_t& x;
    int32_t& y;
    int32_t& z;
};

// One frame's read of the pad: the newly pressed buttons, 0 while the pad is not ready. In analog
// mode the left stick's Y and X and the right stick's X then add their turns to the angles.
uint32_t readFrameInput(ViewAngles angles);

// The modelview of a frame (from the identity): back by `distance`, then the turns about X, Y and Z.
void loadViewTransform(float distance, int32_t angleX, int32_t angleY, int32_t angleZ);
