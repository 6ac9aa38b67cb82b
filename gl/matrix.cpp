// Matrix stacks: 16 floats column-major, element (row i, column j) at 4j + i; every operation
// multiplies the current matrix on the right, so the new matrix acts first on vertices.
#include "gl/internal.h"

#include <cmath>
#include <cstring>

using gl::guarded;
using gl::recordError;

namespace {

// A view into the context rather than a copy: entries points at the context's own array of
// 16-float rows and depth at its own counter, so writing through either changes the context. The
// depth is the index of the top matrix, 0 when only the base matrix is there.
struct Stack {
    float (*entries)[16];
    int32_t* depth;
    int32_t size;
};

// A mode other than GL_PROJECTION or GL_TEXTURE selects the modelview stack, so a stack is
// returned even for a mode that glMatrixMode would reject.
Stack selectedStack(GLContext& c) {
    switch (c.matrixMode) {
    case GL_PROJECTION:
        return {c.projectionStack, &c.projectionDepth, kProjectionStackSize};
    case GL_TEXTURE:
        return {c.textureStack, &c.textureDepth, kTextureStackSize};
    default:
        return {c.modelviewStack, &c.modelviewDepth, kModelviewStackSize};
    }
}

// Replaces a with a times m. The result goes through a separate array because each result column
// reads all four columns of a. With a scaling by 2 and m translating x by 1, product[12] is 2 * 1
// + 0 * 1 = 2: the translation is itself scaled.
void multiply(float* a, const float* m) {
    float product[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            product[4 * j + i] = a[i] * m[4 * j] + a[4 + i] * m[4 * j + 1] + a[8 + i] * m[4 * j + 2] +
                                 a[12 + i] * m[4 * j + 3];
    std::memcpy(a, product, sizeof product);
}

// Holds the begin guard for the callers that build a matrix first; when the guard refuses, that
// matrix is dropped and the stack keeps its contents.
void multiplyCurrent(const float* m) {
    GLContext* c = guarded();
    if (!c) return;
    multiply(gl::currentMatrix(*c), m);
}

void toFloats(const double* source, float* target) {
    for (int i = 0; i < 16; ++i)
        target[i] = static_cast<float>(source[i]);
}

} // namespace

// The pointer leads into the context's storage. After a push it refers to the saved entry, no
// longer to the top, so fetch it anew after a change of depth or mode.
float* gl::currentMatrix(GLContext& c) {
    const Stack stack = selectedStack(c);
    return stack.entries[*stack.depth];
}

// Takes the context without the begin guard, so the mode can change while a primitive is open. A
// rejected mode leaves the earlier selection standing.
void glMatrixMode(GLenum mode) {
    GLContext* c = glCurrentContext;
    if (!c) return;
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE)
        return recordError(*c, GL_INVALID_ENUM);
    c->matrixMode = mode;
}

void glLoadIdentity() {
    GLContext* c = guarded();
    if (!c) return;
    float* m = gl::currentMatrix(*c);
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void glLoadMatrixf(const GLfloat* m) {
    GLContext* c = guarded();
    if (!c) return;
    std::memcpy(gl::currentMatrix(*c), m, 16 * sizeof(float));
}

void glLoadMatrixd(const GLdouble* m) {
    GLContext* c = guarded();
    if (!c) return;
    toFloats(m, gl::currentMatrix(*c));
}

void glMultMatrixf(const GLfloat* m) {
    float copy[16]; // m may be the current matrix itself
    // The 16 floats are read before the guard runs, so m has to be readable even for a call that
    // is then refused.
    std::memcpy(copy, m, sizeof copy);
    multiplyCurrent(copy);
}

void glMultMatrixd(const GLdouble* m) {
    float converted[16];
    toFloats(m, converted);
    multiplyCurrent(converted);
}

// With size n there is room for n - 1 pushes: for size 2, the first moves the depth from 0 to 1
// and the second finds 1 >= 1 and records an overflow.
void glPushMatrix() {
    GLContext* c = glCurrentContext;
    if (!c) return;
    const Stack stack = selectedStack(*c);
    if (*stack.depth >= stack.size - 1) return recordError(*c, GL_STACK_OVERFLOW);
    // The new top starts as a copy of the old one, so later operations build on it while the entry
    // below keeps the state to return to.
    std::memcpy(stack.entries[*stack.depth + 1], stack.entries[*stack.depth], sizeof stack.entries[0]);
    ++*stack.depth;
}

// Only the index moves; the dropped matrix stays in the array until a push overwrites it. The base
// matrix at depth 0 cannot be popped.
void glPopMatrix() {
    GLContext* c = glCurrentContext;
    if (!c) return;
    const Stack stack = selectedStack(*c);
    if (*stack.depth <= 0) return recordError(*c, GL_STACK_UNDERFLOW);
    --*stack.depth;
}

// For 90 degrees about (0, 0, 2) the length is 2 and uz is 1; the cosine is about 0 and the sine
// about 1, so r[1] is about 1 and r[4] about -1: the x axis turns onto y. The guard runs first so
// that an open primitive is reported even for an axis that is ignored below.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (!guarded()) return;
    const float len = static_cast<float>(std::sqrt(static_cast<double>((x * x + y * y) + z * z)));
    // A zero-length (or non-finite) axis names no rotation: the matrix is left as it is rather than
    // filled with the NaNs of a division by zero.
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    const float a = angle / 57.29578f;
    const float cosine = static_cast<float>(std::cos(static_cast<double>(a)));
    const float sine = static_cast<float>(std::sin(static_cast<double>(a)));
    const float k = 1.0f - cosine;
    const float ux = x / len, uy = y / len, uz = z / len;
    float r[16] = {};
    r[0] = ux * ux * k + cosine;
    r[1] = ux * uy * k + uz * sine;
    r[2] = ux * uz * k - uy * sine;
    r[4] = ux * uy * k - uz * sine;
    r[5] = uy * uy * k + cosine;
    r[6] = uy * uz * k + ux * sine;
    r[8] = ux * uz * k + uy * sine;
    r[9] = uy * uz * k - ux * sine;
    r[10] = uz * uz * k + cosine;
    r[15] = 1.0f;
    multiplyCurrent(r);
}

void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    glRotatef(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    float s[16] = {};
    s[0] = x;
    s[5] = y;
    s[10] = z;
    s[15] = 1.0f;
    multiplyCurrent(s);
}

void glScaled(GLdouble x, GLdouble y, GLdouble z) {
    glScalef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    float t[16] = {};
    t[0] = t[5] = t[10] = t[15] = 1.0f;
    t[12] = x;
    t[13] = y;
    t[14] = z;
    multiplyCurrent(t);
}

void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Maps each range onto -1 to 1. With l = 0 and r = 640, m[0] is 2 / 640 and m[12] is -1, so x =
// 640 gives 2 - 1 = 1. The z factor is negative: larger object z ends up smaller.
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    double m[16] = {};
    m[0] = 2.0 / (r - l);
    m[5] = 2.0 / (t - b);
    m[10] = -2.0 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = 1.0;
    glMultMatrixd(m);
}

// The guard comes before the range test, so inside a primitive a negative distance records
// GL_INVALID_OPERATION. With n = 1 and f = 200, z = -1 gives (201 - 400) / 199 = -1 over w = 1,
// and z = -200 gives 200 over w = 200, which is 1.
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GLContext* c = guarded();
    if (!c) return;
    if (n < 0.0 || f < 0.0) return recordError(*c, GL_INVALID_VALUE);
    double m[16] = {};
    m[0] = 2.0 * n / (r - l);
    m[5] = 2.0 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    // Makes the resulting w equal to -z, which is what later divides distant points towards the
    // centre.
    m[11] = -1.0;
    m[14] = -(f * (2.0 * n)) / (f - n);
    m[15] = 0.0;
    glMultMatrixd(m);
}

// Uses the modelview matrix whatever mode is selected, and works inside a primitive. The fourth
// row is not applied, so there is no division by w.
void glTransformPoint(GLfloat* px, GLfloat* py, GLfloat* pz) {
    GLContext* c = glCurrentContext;
    if (!c) return;
    const float* m = c->modelviewStack[c->modelviewDepth];
    // All three inputs are read before the first write, since the new y and z still need the old
    // x.
    const float x = *px, y = *py, z = *pz;
    // Products summed in single precision; the translation is added in double precision.
    *px = static_cast<float>(static_cast<double>(m[0] * x + m[4] * y + m[8] * z) + m[12]);
    *py = static_cast<float>(static_cast<double>(m[1] * x + m[5] * y + m[9] * z) + m[13]);
    *pz = static_cast<float>(static_cast<double>(m[2] * x + m[6] * y + m[10] * z) + m[14]);
}
