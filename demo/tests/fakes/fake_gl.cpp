// The renderer entry points the demo calls, each recorded with its arguments.
#include "fakes.h"

#include "demo/pad.h"
#include "demo/scroll.h"
#include "demo/shapes.h"
#include "demo/sparks.h"
#include "gl/gl.h"

namespace fake {

// Replaces the renderer with functions that draw nothing and append their name and arguments to
// one shared list, in call order. Tests read that list directly when order matters, or through
// callsNamed and countCalls when one entry point is of interest. The list grows until reset()
// empties it, so a test has to reset before it drives the demo. A few functions also give back
// what the demo goes on to use: the current context, texture names and a transformed point.
std::vector<Call> calls;

std::vector<Call> callsNamed(const std::string& name) {
    // The matches are copies in call order, so they stay valid after the list is cleared.
    std::vector<Call> found;
    for (const Call& c : calls)
        if (c.name == name) found.push_back(c);
    return found;
}

size_t countCalls(const std::string& name) {
    return callsNamed(name).size();
}

void reset() {
    // The console services are reset first; the lines below restore the demo's own globals, which
    // would otherwise carry over between tests.
    resetServices();
    calls.clear();
    pad = {};
    scrollEnabled = 1;
    // Null means the scroll has not begun: the next advance starts at the beginning of the
    // message.
    scrollPosition = nullptr;
    scrollOffset = 0;
    // A fixed start value makes random draws repeatable and lets a test see that none were made.
    randomState = 1;
}

} // namespace fake

namespace {
void record(const char* name, std::vector<double> args = {}) {
    // Arguments are held as double, so a float is compared as its widened value: -0.8f matches
    // -0.8f, not -0.8.
    fake::calls.push_back({name, std::move(args)});
}
} // namespace

GLContext* glCurrentContext = nullptr;

int32_t glInit(GLContext* context) {
    // Keeps the pointer itself, so a test can check which context object was passed.
    glCurrentContext = context;
    record("glInit");
    return 1;
}
void glEnable(GLenum c) {
    // The cast is needed because an integer variable in a braced list of doubles is a narrowing
    // conversion; float arguments widen without one.
    record("glEnable", {double(c)});
}
void glDisable(GLenum c) {
    record("glDisable", {double(c)});
}
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    record("glClearColor", {r, g, b, a});
}
void glClear(GLbitfield mask) {
    record("glClear", {double(mask)});
}
void glViewport(GLint x, GLint y, GLint w, GLint h) {
    record("glViewport", {double(x), double(y), double(w), double(h)});
}
void glShadeModel(GLenum mode) {
    record("glShadeModel", {double(mode)});
}
void glFlush() {
    record("glFlush");
}
void glSwapBuffers() {
    record("glSwapBuffers");
}
void glMatrixMode(GLenum mode) {
    record("glMatrixMode", {double(mode)});
}
void glLoadIdentity() {
    record("glLoadIdentity");
}
void glRotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) {
    record("glRotated", {a, x, y, z});
}
void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    record("glTranslated", {x, y, z});
}
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    record("glFrustum", {l, r, b, t, n, f});
}
// Stands for a model-view matrix holding a translation by (1, 2, 3).
void glTransformPoint(GLfloat* x, GLfloat* y, GLfloat* z) {
    // Recorded before the change, so the list holds the input: (0, 0, 0) is recorded and (1, 2, 3)
    // comes back.
    record("glTransformPoint", {*x, *y, *z});
    *x += 1.0f, *y += 2.0f, *z += 3.0f;
}
void glBegin(GLenum mode) {
    record("glBegin", {double(mode)});
}
void glEnd() {
    record("glEnd");
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    record("glColor3f", {r, g, b});
}
void glColor3d(GLdouble r, GLdouble g, GLdouble b) {
    record("glColor3d", {r, g, b});
}
void glTexCoord2f(GLfloat s, GLfloat t) {
    record("glTexCoord2f", {s, t});
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    record("glVertex3f", {x, y, z});
}
void glVertex3i(GLint x, GLint y, GLint z) {
    record("glVertex3i", {double(x), double(y), double(z)});
}
void glGenTextures(GLsizei n, GLuint* names) {
    record("glGenTextures", {double(n)});
    // Names start at 1 on every call, so two calls for one texture each both return 1.
    for (GLsizei i = 0; i < n; ++i)
        names[i] = 1 + i;
}
void glBindTexture(GLenum target, GLuint name) {
    record("glBindTexture", {double(target), double(name)});
}
void glTexImage2D(GLenum target, GLint level, GLint components, GLsizei w, GLsizei h, GLint border,
                  GLenum format, GLenum type, const void*) {
    // The pixel pointer is left out; the eight recorded values follow the parameter order.
    record("glTexImage2D", {double(target), double(level), double(components), double(w), double(h),
                            double(border), double(format), double(type)});
}
void glTexParameteri(GLenum target, GLenum name, GLint value) {
    record("glTexParameteri", {double(target), double(name), double(value)});
}
void glTexEnvf(GLenum target, GLenum name, GLfloat value) {
    record("glTexEnvf", {double(target), double(name), value});
}
