// Taking results off the console onto the development host through the host file device: a mesh
// as a text file of triangles, and the frame buffer as a TGA image.
#pragma once

#include <cstdint>

// Writes the name line and then one line per whole triangle of `vertices`. A file that cannot be
// opened gets nothing; a null block or a count below 9 gives the name line alone.
void exportMesh(const char* path, const char* name, const float* vertices, int32_t floatCount);

// Saves colour buffer 0 (GS address 0, display size, 24-bit colour) as "host:capture.tga".
void captureScreen();
