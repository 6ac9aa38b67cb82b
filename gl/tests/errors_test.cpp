// The error model: the begin guard, the first error winning until glGetError, and the invalid
// values of each entry point. An operation that records an error changes nothing else.
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The name appears in failure messages. The call may hold references to a test's local variables,
// so a table of operations must not outlive the test that builds it.
struct Operation {
    const char* name;
    std::function<void()> call;
};

// Room for 16 x 16 texels of 4 bytes. The last test also compares its address with a transfer's
// source to tell texel data from tags.
alignas(16) uint8_t pixels[16 * 16 * 4];
// Column-major: a scaling by 2 with the translation (1, 2, 3) in elements 12 to 14. It differs
// from the identity, so a load or multiplication that slips past the guard shows up in the context
// comparison.
const float kMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
const double kMatrixD[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};

// The inherited set-up gives each test a freshly initialised context and an empty record.
// expectRejected can then be called many times in one test, because it clears the error and the
// record for itself.
class Errors : public capture::Renderer {
  protected:
    // Calls the operation and checks that it recorded `code` and left every other field, the GS and
    // the vertex packet alone.
    void expectRejected(const Operation& op, GLenum code) {
        SCOPED_TRACE(op.name);
        // A byte copy of the whole context taken before the call, so a change to a field is caught
        // without naming the field here.
        auto before = std::make_unique<GLContext>(c());
        recording::clearRecord();
        op.call();
        // The field is read directly because glGetError would clear it, and inside a primitive
        // would return GL_NO_ERROR instead of the code.
        EXPECT_EQ(c().errorCode, code);
        // The error is the one field allowed to differ; putting the old value back lets the
        // comparison below cover everything else.
        c().errorCode = before->errorCode;
        EXPECT_EQ(std::memcmp(before.get(), &c(), sizeof(GLContext)), 0) << "the context changed";
        EXPECT_TRUE(recording::events().empty()) << "the hardware was touched";
        // Leaves no error pending for the next operation. Since the first error wins, a leftover
        // code would hide the one that the next call records.
        c().errorCode = GL_NO_ERROR;
    }
};

TEST_F(Errors, NoErrorAfterInit) {
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// Runs the whole table within a single open primitive. This works because a refused operation must
// leave the context as it was, so each entry starts from the same state as the one before.
TEST_F(Errors, GuardedOperationsInsideBeginDoNothing) {
    GLuint name = 0;
    GLint i = 0;
    GLfloat f = 0;
    const GLuint one = 1;
    // Queries check their answer inside the call itself: glIsEnabled and glIsTexture must return 0
    // and glGetError must return GL_NO_ERROR, while the refusal still shows up as a recorded
    // GL_INVALID_OPERATION.
    const Operation guarded[] = {
        {"glBegin", [] { glBegin(GL_LINES); }},
        {"glEnable", [] { glEnable(GL_DEPTH_TEST); }},
        {"glDisable", [] { glDisable(GL_TEXTURE_2D); }},
        {"glIsEnabled", [] { EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 0); }},
        {"glClearColor", [] { glClearColor(1, 1, 1, 1); }},
        {"glClear", [] { glClear(GL_COLOR_BUFFER_BIT); }},
        {"glViewport", [] { glViewport(1, 2, 3, 4); }},
        {"glShadeModel", [] { glShadeModel(GL_FLAT); }},
        {"glDepthFunc", [] { glDepthFunc(GL_ALWAYS); }},
        {"glDepthMask", [] { glDepthMask(0); }},
        {"glDrawBuffer", [] { glDrawBuffer(GL_FRONT); }},
        {"glFlush", [] { glFlush(); }},
        {"glLoadIdentity", [] { glLoadIdentity(); }},
        {"glLoadMatrixf", [] { glLoadMatrixf(kMatrix); }},
        {"glLoadMatrixd", [] { glLoadMatrixd(kMatrixD); }},
        {"glMultMatrixf", [] { glMultMatrixf(kMatrix); }},
        {"glMultMatrixd", [] { glMultMatrixd(kMatrixD); }},
        {"glRotatef", [] { glRotatef(90, 0, 0, 1); }},
        {"glRotated", [] { glRotated(90, 0, 0, 1); }},
        {"glScalef", [] { glScalef(2, 2, 2); }},
        {"glScaled", [] { glScaled(2, 2, 2); }},
        {"glTranslatef", [] { glTranslatef(1, 2, 3); }},
        {"glTranslated", [] { glTranslated(1, 2, 3); }},
        {"glOrtho", [] { glOrtho(0, 640, 0, 448, -1, 1); }},
        {"glFrustum", [] { glFrustum(-1, 1, -1, 1, 1, 200); }},
        {"glGenTextures", [&] { glGenTextures(1, &name); }},
        {"glDeleteTextures", [&] { glDeleteTextures(1, &one); }},
        {"glIsTexture", [] { EXPECT_EQ(glIsTexture(1), 0); }},
        {"glBindTexture", [] { glBindTexture(GL_TEXTURE_2D, 1); }},
        {"glTexImage2D",
         [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
        {"glTexParameteri", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); }},
        {"glTexEnvi", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }},
        {"glTexEnvf", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8449.0f); }},
        {"glTexEnviv", [&] { glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &i); }},
        {"glTexEnvfv", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &f); }},
        {"glGetTexEnviv", [&] { glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &i); }},
        {"glGetTexEnvfv", [&] { glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &f); }},
        {"glGetError", [] { EXPECT_EQ(glGetError(), GL_NO_ERROR); }},
    };
    glGenTextures(1, &name); // name 1 exists, so deleting or binding it would change something
    glBegin(GL_TRIANGLES);
    glFlush();
    for (const Operation& op : guarded)
        expectRejected(op, GL_INVALID_OPERATION);
    // The texture environment queries were given the addresses of i and f; the zeros show that a
    // refused query writes nothing to its output.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f, 0.0f);
    // The refused glBegin(GL_LINES), first in the table, must not have closed or replaced the
    // primitive opened above.
    EXPECT_EQ(c().insideBegin, 1);
}

// The counterpart of the guarded table: matrix mode, push and pop, point transformation, vertex
// attributes and buffer swap are all accepted while a primitive is open.
TEST_F(Errors, UnguardedOperationsWorkInsideBegin) {
    glBegin(GL_TRIANGLES);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glPopMatrix();
    float x = 1, y = 1, z = 1;
    glTransformPoint(&x, &y, &z);
    glColor3f(1, 0, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glSwapBuffers();
    // The primitive is closed before the error is read. Inside it glGetError returns GL_NO_ERROR
    // whatever is pending, so the last check would prove nothing.
    glEnd();
    EXPECT_EQ(c().matrixMode, GL_PROJECTION);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Errors, GetErrorInsideBeginLeavesThePendingError) {
    glEnable(0x0BE2); // GL_BLEND: not a capability here
    glBegin(GL_TRIANGLES);
    // This call is itself refused and tries to record GL_INVALID_OPERATION, but GL_INVALID_ENUM is
    // already pending and stays. The read after glEnd therefore still finds the older error.
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    glEnd();
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
}

// The three bad calls would record GL_INVALID_ENUM, GL_INVALID_VALUE and GL_STACK_UNDERFLOW in
// turn. Only the first is kept, and reading it clears the field, so the second read finds nothing.
TEST_F(Errors, FirstErrorWinsUntilRead) {
    glEnable(0);
    glViewport(0, 0, -1, 10);
    glPopMatrix();
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    glBegin(GL_TRIANGLES);
    glBegin(GL_LINES); // recorded once; the first mode stays open
    glEnd();
    // The glEnd above closed the triangles, so this one has no open primitive and is an error too.
    // The error of the nested glBegin is still pending, so a single read clears the field for
    // both.
    glEnd();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

// Runs outside a primitive so that the guard lets each call through and the argument test decides.
// The cases share one context, which holds as long as each rejected call leaves it unchanged. A
// new case needs arguments that break one rule only, or the expected code depends on the order of
// the tests in the renderer.
TEST_F(Errors, InvalidArgumentsOfEachEntryPoint) {
    GLuint names[1] = {0};
    GLint i = 0;
    // Where a call passes a raw number, the name may give the symbol, as with GL_BLEND for 0x0BE2.
    // The image cases start from a 16 x 16 RGBA call and alter one argument each, and the two
    // glFrustum cases make one distance negative at a time.
    const struct {
        Operation op;
        GLenum code;
    } cases[] = {
        {{"glEnable(GL_BLEND)", [] { glEnable(0x0BE2); }}, GL_INVALID_ENUM},
        {{"glDisable(0)", [] { glDisable(0); }}, GL_INVALID_ENUM},
        {{"glIsEnabled(GL_CULL_FACE)", [] { EXPECT_EQ(glIsEnabled(0x0B44), 0); }}, GL_INVALID_ENUM},
        {{"glViewport(0, 0, -1, 10)", [] { glViewport(0, 0, -1, 10); }}, GL_INVALID_VALUE},
        {{"glViewport(0, 0, 10, -1)", [] { glViewport(0, 0, 10, -1); }}, GL_INVALID_VALUE},
        {{"glShadeModel(0x1D02)", [] { glShadeModel(0x1D02); }}, GL_INVALID_ENUM},
        {{"glDepthFunc(GL_GEQUAL)", [] { glDepthFunc(GL_GEQUAL); }}, GL_INVALID_ENUM},
        {{"glDepthFunc(GL_EQUAL)", [] { glDepthFunc(GL_EQUAL); }}, GL_INVALID_ENUM},
        {{"glDrawBuffer(0x408)", [] { glDrawBuffer(0x408); }}, GL_INVALID_ENUM},
        {{"glMatrixMode(0x1703)", [] { glMatrixMode(0x1703); }}, GL_INVALID_ENUM},
        {{"glPopMatrix at the bottom", [] { glPopMatrix(); }}, GL_STACK_UNDERFLOW},
        {{"glFrustum near -1", [] { glFrustum(-1, 1, -1, 1, -1, 200); }}, GL_INVALID_VALUE},
        {{"glFrustum far -1", [] { glFrustum(-1, 1, -1, 1, 1, -1); }}, GL_INVALID_VALUE},
        {{"glEnd without glBegin", [] { glEnd(); }}, GL_INVALID_OPERATION},
        {{"glGenTextures(-1)", [&] { glGenTextures(-1, names); }}, GL_INVALID_VALUE},
        {{"glDeleteTextures(-1)", [&] { glDeleteTextures(-1, names); }}, GL_INVALID_VALUE},
        {{"glBindTexture(0x0DE0, 1)", [] { glBindTexture(0x0DE0, 1); }}, GL_INVALID_ENUM},
        {{"glBindTexture(name 1000)", [] { glBindTexture(GL_TEXTURE_2D, 1000); }}, GL_INVALID_VALUE},
        {{"glTexImage2D target",
          [] { glTexImage2D(0x0DE0, 0, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_ENUM},
        {{"glTexImage2D level 1",
          [] { glTexImage2D(GL_TEXTURE_2D, 1, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D components 0",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 0, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D components 5",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 5, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D width 513",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 513, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D height -1",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, -1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D border 2",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D border -1",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, -1, GL_RGBA, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_VALUE},
        {{"glTexImage2D GL_RGB",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels); }},
         GL_INVALID_ENUM},
        {{"glTexImage2D GL_FLOAT",
          [] { glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGBA, GL_FLOAT, pixels); }},
         GL_INVALID_ENUM},
        {{"glTexParameteri target", [] { glTexParameteri(GL_TEXTURE, GL_TEXTURE_WRAP_S, GL_CLAMP); }},
         GL_INVALID_ENUM},
        {{"glTexParameteri name", [] { glTexParameteri(GL_TEXTURE_2D, 0x2804, GL_CLAMP); }}, GL_INVALID_ENUM},
        {{"glTexEnvi target", [] { glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_DECAL); }},
         GL_INVALID_ENUM},
        {{"glTexEnvi name", [] { glTexEnvi(GL_TEXTURE_ENV, 0x2201, GL_DECAL); }}, GL_INVALID_ENUM},
        {{"glTexEnvi GL_REPLACE", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); }},
         GL_INVALID_ENUM},
        {{"glTexEnvf 8450.0", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8450.0f); }},
         GL_INVALID_ENUM},
        {{"glTexEnvf 1e30", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 1e30f); }}, GL_INVALID_ENUM},
        {{"glGetTexEnviv target", [&] { glGetTexEnviv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, &i); }},
         GL_INVALID_ENUM},
    };
    for (const auto& k : cases)
        expectRejected(k.op, k.code);
    // The rejected query at the end of the table was given the address of i and must not have
    // stored a result.
    EXPECT_EQ(i, 0);
}

// Uses plain TEST because the fixture would create a context. The current context is global, so it
// is saved first and put back at the end for the tests that follow.
TEST(ErrorsBeforeInit, EntryPointsWithoutAContextDoNothing) {
    GLContext* saved = glCurrentContext;
    glCurrentContext = nullptr;
    // Emptied here so that the check for no events below speaks only of the calls in between.
    recording::clearRecord();
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glEnd();
    glFlush();
    glSwapBuffers();
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_TRUE(recording::events().empty());
    // Reached even when a check above fails, because EXPECT macros carry on; an ASSERT in their
    // place could leave the null context to later tests.
    glCurrentContext = saved;
}

} // namespace

namespace {

// A record that failed its set-up stays current; a frame drawn on it must not fault.
TEST(ErrorsBeforeInit, UnpreparedContextSurvivesAFrame) {
    // There is no fixture here, so the machine has to be reset by hand before a context is set up.
    recording::resetMachine();
    capture::Config config;
    config.colorBits = 8;
    GLContext& context = capture::freshContext(config);
    // The test depends on glInit turning down 8 colour bits; if it ever accepts them, the test
    // stops here instead of passing on a working context.
    ASSERT_EQ(glInit(&context), 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBegin(GL_TRIANGLES);
    // 400 vertices are 133 whole triangles and one vertex over, so the primitive also ends on an
    // incomplete triangle.
    for (int i = 0; i < 400; ++i)
        glVertex3f(0, 0, 0);
    glEnd();
    glFlush();
    glSwapBuffers();
    // Whatever was sent is well-formed GIF data: tags, or texels straight from the array.
    for (const auto& t : recording::transfers()) {
        // Texel data is recognised by its source address and left out, since its bytes need not
        // look like a tag. If nothing was sent, the loop has nothing to check and the test passes.
        if (t.source != pixels) {
            EXPECT_TRUE(capture::isPacked(t) || capture::isImageTag(t));
        }
    }
}

} // namespace
