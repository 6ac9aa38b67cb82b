// Immediate mode: glBegin/glEnd, the current colour and texture coordinate, and the vertex path from
// object to window coordinates. Each vertex goes to the vertex packet at once; nothing is clipped.
#include "gl/gs/backend.h"
#include "gl/internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using gl::guarded;
using gl::recordError;

void glBegin(GLenum mode) {
    GLContext* c = guarded();
    if (!c) return;
    c->insideBegin = 1;
    gsBeginPrimitive(mode);
}

void glEnd() {
    GLContext* c = glCurrentContext;
    if (!c) return;
    if (!c->insideBegin) return recordError(*c, GL_INVALID_OPERATION);
    c->insideBegin = 0;
}

// ---- colour -----------------------------------------------------------------------------------------

namespace {

// Stores the colour and its GS bytes: 255 for full red, green and blue; 0x80 for an alpha of 1.
// Out-of-range components are not clamped: the low 8 bits decide.
void setColour(float r, float g, float b, float a, bool hasAlpha) {
    GLContext* c = glCurrentContext;
    if (!c) return;
    c->currentColor[0] = r;
    c->currentColor[1] = g;
    c->currentColor[2] = b;
    c->currentColor[3] = a;
    c->currentColorBytes[0] = lowByteOfTruncation(r * 255.0f + 0.5f);
    c->currentColorBytes[1] = lowByteOfTruncation(g * 255.0f + 0.5f);
    c->currentColorBytes[2] = lowByteOfTruncation(b * 255.0f + 0.5f);
    c->currentColorBytes[3] = hasAlpha ? lowByteOfTruncation(a * 128.0f + 0.5f) : 0x80;
}

void colour3(float r, float g, float b) {
    setColour(r, g, b, 1.0f, false);
}
void colour4(float r, float g, float b, float a) {
    setColour(r, g, b, a, true);
}

// The integer colour scales M: a component v becomes v / M above 0 and v / (M + 1) at or below 0,
// in single precision. For 32-bit signed values M + 1 rounds to M.
template <typename T> constexpr double kColourScale = 0;
template <> constexpr double kColourScale<int8_t> = 127;
template <> constexpr double kColourScale<int16_t> = 32767;
template <> constexpr double kColourScale<int32_t> = 2147483648.0;
template <> constexpr double kColourScale<uint8_t> = 255;
template <> constexpr double kColourScale<uint16_t> = 65535;
template <> constexpr double kColourScale<uint32_t> = 4294967296.0;

template <typename T> float unit(T v) {
    static_assert(kColourScale<T> > 0, "no colour scale for this type");
    const float value = static_cast<float>(v);
    return v > 0 ? value / static_cast<float>(kColourScale<T>)
                 : value / static_cast<float>(kColourScale<T> + 1);
}

float f(double v) {
    return static_cast<float>(v);
}

} // namespace

void glColor3b(GLbyte r, GLbyte g, GLbyte b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3bv(const GLbyte* v) {
    glColor3b(v[0], v[1], v[2]);
}
void glColor4b(GLbyte r, GLbyte g, GLbyte b, GLbyte a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4bv(const GLbyte* v) {
    glColor4b(v[0], v[1], v[2], v[3]);
}
void glColor3s(GLshort r, GLshort g, GLshort b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3sv(const GLshort* v) {
    glColor3s(v[0], v[1], v[2]);
}
void glColor4s(GLshort r, GLshort g, GLshort b, GLshort a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4sv(const GLshort* v) {
    glColor4s(v[0], v[1], v[2], v[3]);
}
void glColor3i(GLint r, GLint g, GLint b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3iv(const GLint* v) {
    glColor3i(v[0], v[1], v[2]);
}
void glColor4i(GLint r, GLint g, GLint b, GLint a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4iv(const GLint* v) {
    glColor4i(v[0], v[1], v[2], v[3]);
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    colour3(r, g, b);
}
void glColor3fv(const GLfloat* v) {
    colour3(v[0], v[1], v[2]);
}
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    colour4(r, g, b, a);
}
void glColor4fv(const GLfloat* v) {
    colour4(v[0], v[1], v[2], v[3]);
}
void glColor3d(GLdouble r, GLdouble g, GLdouble b) {
    colour3(f(r), f(g), f(b));
}
void glColor3dv(const GLdouble* v) {
    colour3(f(v[0]), f(v[1]), f(v[2]));
}
void glColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
    colour4(f(r), f(g), f(b), f(a));
}
void glColor4dv(const GLdouble* v) {
    colour4(f(v[0]), f(v[1]), f(v[2]), f(v[3]));
}
void glColor3ub(GLubyte r, GLubyte g, GLubyte b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3ubv(const GLubyte* v) {
    glColor3ub(v[0], v[1], v[2]);
}
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4ubv(const GLubyte* v) {
    glColor4ub(v[0], v[1], v[2], v[3]);
}
void glColor3us(GLushort r, GLushort g, GLushort b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3usv(const GLushort* v) {
    glColor3us(v[0], v[1], v[2]);
}
void glColor4us(GLushort r, GLushort g, GLushort b, GLushort a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4usv(const GLushort* v) {
    glColor4us(v[0], v[1], v[2], v[3]);
}
void glColor3ui(GLuint r, GLuint g, GLuint b) {
    colour3(unit(r), unit(g), unit(b));
}
void glColor3uiv(const GLuint* v) {
    glColor3ui(v[0], v[1], v[2]);
}
void glColor4ui(GLuint r, GLuint g, GLuint b, GLuint a) {
    colour4(unit(r), unit(g), unit(b), unit(a));
}
void glColor4uiv(const GLuint* v) {
    glColor4ui(v[0], v[1], v[2], v[3]);
}

// ---- texture coordinate -----------------------------------------------------------------------------

namespace {

// Picked up by the next vertex; nothing is sent.
void setTexCoord(float s, float t, float r, float q) {
    GLContext* c = glCurrentContext;
    if (!c) return;
    c->currentTexCoord[0] = s;
    c->currentTexCoord[1] = t;
    c->currentTexCoord[2] = r;
    c->currentTexCoord[3] = q;
}

template <typename T> float v(T value) {
    return static_cast<float>(value);
}

} // namespace

void glTexCoord1s(GLshort s) {
    setTexCoord(v(s), 0, 0, 1);
}
void glTexCoord1sv(const GLshort* a) {
    glTexCoord1s(a[0]);
}
void glTexCoord2s(GLshort s, GLshort t) {
    setTexCoord(v(s), v(t), 0, 1);
}
void glTexCoord2sv(const GLshort* a) {
    glTexCoord2s(a[0], a[1]);
}
void glTexCoord3s(GLshort s, GLshort t, GLshort r) {
    setTexCoord(v(s), v(t), v(r), 1);
}
void glTexCoord3sv(const GLshort* a) {
    glTexCoord3s(a[0], a[1], a[2]);
}
void glTexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) {
    setTexCoord(v(s), v(t), v(r), v(q));
}
void glTexCoord4sv(const GLshort* a) {
    glTexCoord4s(a[0], a[1], a[2], a[3]);
}
void glTexCoord1i(GLint s) {
    setTexCoord(v(s), 0, 0, 1);
}
void glTexCoord1iv(const GLint* a) {
    glTexCoord1i(a[0]);
}
void glTexCoord2i(GLint s, GLint t) {
    setTexCoord(v(s), v(t), 0, 1);
}
void glTexCoord2iv(const GLint* a) {
    glTexCoord2i(a[0], a[1]);
}
void glTexCoord3i(GLint s, GLint t, GLint r) {
    setTexCoord(v(s), v(t), v(r), 1);
}
void glTexCoord3iv(const GLint* a) {
    glTexCoord3i(a[0], a[1], a[2]);
}
void glTexCoord4i(GLint s, GLint t, GLint r, GLint q) {
    setTexCoord(v(s), v(t), v(r), v(q));
}
void glTexCoord4iv(const GLint* a) {
    glTexCoord4i(a[0], a[1], a[2], a[3]);
}
void glTexCoord1f(GLfloat s) {
    setTexCoord(s, 0, 0, 1);
}
void glTexCoord1fv(const GLfloat* a) {
    glTexCoord1f(a[0]);
}
void glTexCoord2f(GLfloat s, GLfloat t) {
    setTexCoord(s, t, 0, 1);
}
void glTexCoord2fv(const GLfloat* a) {
    glTexCoord2f(a[0], a[1]);
}
void glTexCoord3f(GLfloat s, GLfloat t, GLfloat r) {
    setTexCoord(s, t, r, 1);
}
void glTexCoord3fv(const GLfloat* a) {
    glTexCoord3f(a[0], a[1], a[2]);
}
void glTexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    setTexCoord(s, t, r, q);
}
void glTexCoord4fv(const GLfloat* a) {
    glTexCoord4f(a[0], a[1], a[2], a[3]);
}
void glTexCoord1d(GLdouble s) {
    setTexCoord(v(s), 0, 0, 1);
}
void glTexCoord1dv(const GLdouble* a) {
    glTexCoord1d(a[0]);
}
void glTexCoord2d(GLdouble s, GLdouble t) {
    setTexCoord(v(s), v(t), 0, 1);
}
void glTexCoord2dv(const GLdouble* a) {
    glTexCoord2d(a[0], a[1]);
}
void glTexCoord3d(GLdouble s, GLdouble t, GLdouble r) {
    setTexCoord(v(s), v(t), v(r), 1);
}
void glTexCoord3dv(const GLdouble* a) {
    glTexCoord3d(a[0], a[1], a[2]);
}
void glTexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
    setTexCoord(v(s), v(t), v(r), v(q));
}
void glTexCoord4dv(const GLdouble* a) {
    glTexCoord4d(a[0], a[1], a[2], a[3]);
}

// ---- vertex -------------------------------------------------------------------------------------------

namespace {

// Truncation toward zero, held to the 32-bit range; NaN (a vertex with clip w 0) gives 0.
int32_t truncateToInt(float value) {
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return 0;
}

// Four floats, one per lane, for the matrix columns and the vectors they make. Each lane's sum is
// formed in the written order, as with one lane at a time, so every result is the same float. The
// lanes stay in one vector register where the target has them: the WebAssembly compiler does not
// gather the one-lane-at-a-time form into vectors by itself. Elsewhere they are scalar operations.
typedef float Lanes4 __attribute__((vector_size(16)));

Lanes4 column(const float* m) {
    Lanes4 v;
    std::memcpy(&v, m, sizeof v);
    return v;
}

// Object coordinates to window coordinates through the top modelview and projection matrices as
// they stand; the vertex is handed on whether or not a primitive is open.
void processVertex(float x, float y, float z, float w) {
    GLContext* c = glCurrentContext;
    if (!c) return;
    const float* mv = c->modelviewStack[c->modelviewDepth];
    const float* p = c->projectionStack[c->projectionDepth];
    const Lanes4 e = column(mv) * x + column(mv + 4) * y + column(mv + 8) * z + column(mv + 12) * w;
    const Lanes4 clip =
        column(p) * e[0] + column(p + 4) * e[1] + column(p + 8) * e[2] + column(p + 12) * e[3];
    // The divisions by clip w four lanes at a time, the clip coordinates in one vector division and
    // the texture coordinates s, t, q in another: each quotient is the correctly rounded one of its
    // own division, the same as one at a time (the lanes of w and after q go unused).
    const float cw = clip[3];
    const Lanes4 ndc = clip / cw;
    const float* tc = c->currentTexCoord;
    const Lanes4 texture = Lanes4{tc[0], tc[1], tc[3], 0.0f} / cw;
    const float ndcX = ndc[0];
    const float ndcY = ndc[1];
    const float ndcZ = ndc[2];
    // Half sizes by integer halving: an odd viewport size loses its half pixel.
    const int32_t* vp = c->viewport;
    const float halfW = static_cast<float>(vp[2] >> 1);
    const float halfH = static_cast<float>(vp[3] >> 1);
    const int32_t xw = truncateToInt((ndcX + 1.0f) * halfW + static_cast<float>(vp[0]) + 0.5f);
    const int32_t yw = truncateToInt((ndcY + 1.0f) * halfH + static_cast<float>(vp[1]) + 0.5f);
    gsEmitVertex(xw, yw, ndcZ, texture[0], texture[1], texture[2], c->currentColorBytes);
}

} // namespace

void glVertex2s(GLshort x, GLshort y) {
    processVertex(v(x), v(y), 0, 1);
}
void glVertex2sv(const GLshort* a) {
    glVertex2s(a[0], a[1]);
}
void glVertex3s(GLshort x, GLshort y, GLshort z) {
    processVertex(v(x), v(y), v(z), 1);
}
void glVertex3sv(const GLshort* a) {
    glVertex3s(a[0], a[1], a[2]);
}
void glVertex4s(GLshort x, GLshort y, GLshort z, GLshort w) {
    processVertex(v(x), v(y), v(z), v(w));
}
void glVertex4sv(const GLshort* a) {
    glVertex4s(a[0], a[1], a[2], a[3]);
}
void glVertex2i(GLint x, GLint y) {
    processVertex(v(x), v(y), 0, 1);
}
void glVertex2iv(const GLint* a) {
    glVertex2i(a[0], a[1]);
}
void glVertex3i(GLint x, GLint y, GLint z) {
    processVertex(v(x), v(y), v(z), 1);
}
void glVertex3iv(const GLint* a) {
    glVertex3i(a[0], a[1], a[2]);
}
void glVertex4i(GLint x, GLint y, GLint z, GLint w) {
    processVertex(v(x), v(y), v(z), v(w));
}
void glVertex4iv(const GLint* a) {
    glVertex4i(a[0], a[1], a[2], a[3]);
}
void glVertex2f(GLfloat x, GLfloat y) {
    processVertex(x, y, 0, 1);
}
void glVertex2fv(const GLfloat* a) {
    processVertex(a[0], a[1], 0, 1);
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    processVertex(x, y, z, 1);
}
void glVertex3fv(const GLfloat* a) {
    processVertex(a[0], a[1], a[2], 1);
}
void glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    processVertex(x, y, z, w);
}
void glVertex4fv(const GLfloat* a) {
    processVertex(a[0], a[1], a[2], a[3]);
}
void glVertex2d(GLdouble x, GLdouble y) {
    processVertex(v(x), v(y), 0, 1);
}
void glVertex2dv(const GLdouble* a) {
    glVertex2d(a[0], a[1]);
}
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    processVertex(v(x), v(y), v(z), 1);
}
void glVertex3dv(const GLdouble* a) {
    glVertex3d(a[0], a[1], a[2]);
}
void glVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
    processVertex(v(x), v(y), v(z), v(w));
}
void glVertex4dv(const GLdouble* a) {
    glVertex4d(a[0], a[1], a[2], a[3]);
}
