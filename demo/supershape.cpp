/*
 * Builds a triangle mesh by walking a grid of longitude and latitude cells. For a cell, rawValue
 * evaluates the two profiles at its edges, the reciprocals become radii, and putPoint combines
 * them into four corners, written as two triangles. The block belongs to the caller, while its
 * length is kept in a counter that generatedFloatCount returns.
 */
#include "demo/supershape.h"

#include "platform/console.h"

#include <cmath>
#include <initializer_list>

namespace {

// The one counter shared by every generation.
int32_t floatCount = 0;

constexpr double kPi = 3.1415927;
constexpr double kHalfPi = 1.57079635;

// (|cos(m a / 4)|^n2 + |sin(m a / 4)|^n3)^(1/n1), each step rounded to single precision.
float rawValue(const SuperformulaProfile& p, float angle) {
    // The result is the reciprocal of the radius. With n1, n2 and n3 all 2 the sum is cos^2 +
    // sin^2 = 1 at any angle, which gives a circle of radius 1.
    float t = (p.m * angle) * 0.25f;
    // The absolute value is needed because pow of a negative base with a fractional exponent is
    // not a number.
    float c = std::fabs(static_cast<float>(std::cos(static_cast<double>(t))));
    float pc = static_cast<float>(std::pow(static_cast<double>(c), static_cast<double>(p.n2)));
    float s = std::fabs(static_cast<float>(std::sin(static_cast<double>(t))));
    float ps = static_cast<float>(std::pow(static_cast<double>(s), static_cast<double>(p.n3)));
    float sum = pc + ps;
    float e = 1.0f / p.n1;
    return static_cast<float>(std::pow(static_cast<double>(sum), static_cast<double>(e)));
}

float singleCos(float a) {
    return static_cast<float>(std::cos(static_cast<double>(a)));
}
float singleSin(float a) {
    return static_cast<float>(std::sin(static_cast<double>(a)));
}

float* putPoint(float* out, float r1, float theta, float r2, float phi) {
    float cosTheta = singleCos(theta), sinTheta = singleSin(theta);
    float cosPhi = singleCos(phi), sinPhi = singleSin(phi);
    // r2 scales the whole point but r1 only x and y. With both radii 1 the points lie on the unit
    // sphere.
    out[0] = ((r1 * cosTheta) * r2) * cosPhi;
    out[1] = ((r1 * sinTheta) * r2) * cosPhi;
    out[2] = r2 * sinPhi;
    return out + 3;
}

} // namespace

float* generateSupershape(int32_t lonStart, int32_t lonEnd, int32_t latStart, int32_t latEnd, int32_t step,
                          SuperformulaProfile first, SuperformulaProfile second) {
    // A step of 0 gives no grid rather than a division by zero.
    int32_t n1 = step == 0 ? 0 : (lonEnd - lonStart) / step;
    int32_t n2 = step == 0 ? 0 : (latEnd - latStart) / step;
    floatCount = 0;
    // A cell takes 18 floats, 72 bytes. Ranges of 360 and 180 degrees with step 10 give 36 x 18 =
    // 648 cells and 46656 bytes. Counts of zero or less give no cells, so no negative number is
    // cast to a huge size.
    size_t cells = (n1 > 0 && n2 > 0) ? static_cast<size_t>(n1) * static_cast<size_t>(n2) : 0;
    float* block = static_cast<float*>(alignedAlloc(16, cells * 72));
    if (!block) return nullptr;

    float* out = block;
    for (int32_t i = 0; i < n1; ++i) {
        // The degree ranges set only the cell counts; the angle itself starts at -pi. A cell's
        // theta1 comes from the same expression as its neighbour's theta0, so shared edges match
        // exactly.
        float theta0 = static_cast<float>((2 * i * kPi) / n1 - kPi);
        float theta1 = static_cast<float>((2 * (i + 1) * kPi) / n1 - kPi);
        for (int32_t j = 0; j < n2; ++j) {
            // Latitude advances by the longitude's step, 2 pi / N1.
            float phi0 = static_cast<float>((2 * j * kPi) / n1 - kHalfPi);
            // The last row ends at +pi/2 when n2 is half of n1, as with 18 and 36.
            float phi1 = static_cast<float>((2 * (j + 1) * kPi) / n1 - kHalfPi);
            float raw1a = rawValue(first, theta0);
            float raw2a = rawValue(second, phi0);
            float raw1b = rawValue(first, theta1);
            float raw2b = rawValue(second, phi1);
            // An exact zero would make a radius infinite: the cell is left out.
            if (raw1a == 0.0f || raw2a == 0.0f || raw1b == 0.0f || raw2b == 0.0f) continue;
            float r1a = 1.0f / raw1a, r2a = 1.0f / raw2a, r1b = 1.0f / raw1b, r2b = 1.0f / raw2b;
            float a[3], b[3], c[3], d[3];
            putPoint(a, r1a, theta0, r2a, phi0);
            putPoint(b, r1b, theta1, r2a, phi0);
            putPoint(c, r1b, theta1, r2b, phi1);
            putPoint(d, r1a, theta0, r2b, phi1);
            // The corners run round the cell, and the diagonal a-c splits it into a, b, c and c,
            // d, a with the same winding.
            for (const float* v : {a, b, c, c, d, a}) {
                out[0] = v[0];
                out[1] = v[1];
                out[2] = v[2];
                out += 3;
            }
            // Cells left out add nothing, so the count can fall short of the block, and the floats
            // past it are never written.
            floatCount += 18;
        }
    }
    return block;
}

int32_t generatedFloatCount() {
    return floatCount;
}
