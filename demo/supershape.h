// Supershapes: closed triangle meshes from two superformula profiles, one over longitude and one
// over latitude, combined as a spherical product.
#pragma once

#include <cstdint>

struct SuperformulaProfile {
    float m;  // symmetry number: the angle is multiplied by m/4
    float n1; // outer exponent
    float n2; // exponent of the cosine term
    float n3; // exponent of the sine term
};

// The two profiles of a mesh: over longitude and over latitude.
struct ExampleShape {
    SuperformulaProfile first;
    SuperformulaProfile second;
};

// The four example meshes that start-up builds into slots 1 to 4.
inline constexpr ExampleShape kExampleShapes[4] = {
    {{7, 0.2f, 1.7f, 1.7f}, {7, 0.2f, 1.7f, 1.7f}},
    {{5, 0.1f, 1.7f, 1.7f}, {1, 0.3f, 0.5f, 0.5f}},
    {{6, 60, 55, 1000}, {6, 250, 100, 100}},
    {{8, 60, 100, 30}, {2, 10, 10, 10}},
};

struct SupershapeMesh {
    float* vertices;    // packed x, y, z; every three vertices one independent triangle
    int32_t floatCount; // floats written, 18 per emitted grid cell
};

// Builds a mesh over the grid that the five integers (degrees) give. Returns a new 16-byte aligned
// block of N1 x N2 x 72 bytes, or null when the allocation fails (the count is then 0).
float* generateSupershape(int32_t lonStart, int32_t lonEnd, int32_t latStart, int32_t latEnd, int32_t step,
                          SuperformulaProfile first, SuperformulaProfile second);

// The float count of the most recent generation.
int32_t generatedFloatCount();
