// The context record, initialisation and reset, errors and the global state operations. Entry points
// do nothing while there is no current context.
#include "gl/gs/backend.h"
#include "gl/internal.h"

#include <cstring>

GLContext* glCurrentContext = nullptr;

using gl::guarded;
using gl::recordError;

namespace {

// The gl calls below work on the current context and several send GS packets, so glInit makes `c`
// current and runs gsSetup first.
void reset(GLContext& c) {
    c.insideBegin = 0;
    if (c.bufferCount == 1) {
        c.doubleBuffered = 0;
        c.drawBuffer = GL_FRONT;
        gsSelectDisplayBuffer(0);
        c.displayIndex = 0;
        gsSelectDrawBuffer(0);
        c.drawIndex = 0;
    } else {
        // The shown and drawn buffers start opposite, at 0 and 1; glSwapBuffers turns each index
        // into 1 minus itself and so keeps them opposite.
        c.doubleBuffered = 1;
        c.drawBuffer = GL_BACK;
        gsSelectDisplayBuffer(0);
        c.displayIndex = 0;
        gsSelectDrawBuffer(1);
        c.drawIndex = 1;
    }
    // glLoadIdentity acts on the current matrix mode, so mode and depth are set before each call;
    // modelview comes last and so stays selected.
    c.matrixMode = GL_TEXTURE;
    c.textureDepth = 0;
    c.errorCode = GL_NO_ERROR;
    glLoadIdentity();
    c.matrixMode = GL_PROJECTION;
    c.projectionDepth = 0;
    glLoadIdentity();
    c.matrixMode = GL_MODELVIEW;
    c.modelviewDepth = 0;
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    glTexCoord4f(0, 0, 0, 1);
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_SMOOTH);
    glViewport(0, 0, c.width, c.height);
    glDepthMask(1);
    glDepthFunc(GL_LESS);
    std::memset(c.textures, 0, sizeof c.textures);
    c.textures[0].used = 1;
    c.boundTexture = 0;
    // glDepthMask(1) above leaves the mask on, but gsApplyDepthTest needs both flags at 1, so the
    // test ends off.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
}

float clampUnit(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

// The flag of a capability, or null for one the renderer does not know.
uint8_t* capabilityFlag(GLContext& c, GLenum capability) {
    switch (capability) {
    case GL_DEPTH_TEST:
        return &c.depthTestEnabled;
    case GL_TEXTURE_2D:
        return &c.texture2DEnabled;
    default:
        return nullptr;
    }
}

void setCapability(GLenum capability, uint8_t value) {
    GLContext* c = guarded();
    if (!c) return;
    uint8_t* flag = capabilityFlag(*c, capability);
    if (!flag) return recordError(*c, GL_INVALID_ENUM);
    *flag = value;
    // Both calls read the flag just stored. The depth test goes out at once in registerPacket,
    // ahead of vertices still queued, while the texture switch takes its place among them in
    // vertexPacket.
    if (capability == GL_DEPTH_TEST)
        gsApplyDepthTest();
    else
        gsApplyTextureEnable();
}

} // namespace

int32_t glInit(GLContext* context) {
    if (!context) return 0;
    // Set before the checks because gsSetup works on the current context; a failed call therefore
    // leaves this context current.
    glCurrentContext = context;
    GLContext& c = *context;
    // Sizes that are not positive cannot be placed or displayed.
    if (c.width <= 0 || c.height <= 0 || c.colorBits == 0 || c.bufferCount == 0 || c.bufferCount >= 3)
        return 0;
    if (gsSetup() != 1) {
        gsShutdown();
        return 0;
    }
    reset(c);
    return 1;
}

void glShutdown() {
    gsShutdown();
}

GLenum glGetError() {
    GLContext* c = guarded();
    if (!c) return GL_NO_ERROR;
    const GLenum code = c->errorCode;
    // Reading clears the code, which lets the next error be recorded.
    c->errorCode = GL_NO_ERROR;
    return code;
}

void glEnable(GLenum capability) {
    setCapability(capability, 1);
}
void glDisable(GLenum capability) {
    setCapability(capability, 0);
}

GLboolean glIsEnabled(GLenum capability) {
    GLContext* c = guarded();
    if (!c) return 0;
    const uint8_t* flag = capabilityFlag(*c, capability);
    // A result of 0 means either off or unknown; the recorded error tells the two apart.
    if (!flag) {
        recordError(*c, GL_INVALID_ENUM);
        return 0;
    }
    return *flag;
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GLContext* c = guarded();
    if (!c) return;
    c->clearColor[0] = clampUnit(red);
    c->clearColor[1] = clampUnit(green);
    c->clearColor[2] = clampUnit(blue);
    c->clearColor[3] = clampUnit(alpha);
}

void glClear(GLbitfield mask) {
    GLContext* c = guarded();
    if (!c) return;
    // Other mask bits are ignored, and a mask with neither of these two clears nothing. The stored
    // clear alpha is not passed on.
    const bool colour = (mask & GL_COLOR_BUFFER_BIT) != 0;
    const bool depth = (mask & GL_DEPTH_BUFFER_BIT) != 0;
    const float* rgb = c->clearColor;
    if (colour && depth) return gsClearBuffers(rgb[0], rgb[1], rgb[2]);
    if (colour) gsClearColorBuffer(rgb[0], rgb[1], rgb[2]);
    if (depth) gsClearDepthBuffer();
}

void glViewport(GLint x, GLint y, GLint width, GLint height) {
    GLContext* c = guarded();
    if (!c) return;
    // A negative size keeps the whole old viewport; zero sizes and negative origins are accepted.
    if (width < 0 || height < 0) return recordError(*c, GL_INVALID_VALUE);
    c->viewport[0] = x;
    c->viewport[1] = y;
    c->viewport[2] = width;
    c->viewport[3] = height;
}

void glShadeModel(GLenum mode) {
    GLContext* c = guarded();
    if (!c) return;
    if (mode != GL_FLAT && mode != GL_SMOOTH) return recordError(*c, GL_INVALID_ENUM);
    c->shadeModel = mode;
    // The new mode is queued in vertexPacket, so vertices queued earlier keep the old one.
    gsApplyShadeModel();
}

void glDepthFunc(GLenum func) {
    GLContext* c = guarded();
    if (!c) return;
    // The GS has a test for just these four; gsApplyDepthFunc would treat another value as
    // GL_LESS.
    if (func != GL_NEVER && func != GL_LESS && func != GL_LEQUAL && func != GL_ALWAYS)
        return recordError(*c, GL_INVALID_ENUM);
    c->depthFunc = func;
    gsApplyDepthFunc();
}

void glDepthMask(GLboolean flag) {
    GLContext* c = guarded();
    if (!c) return;
    c->depthMask = flag;
    gsApplyDepthTest();
}

void glDrawBuffer(GLenum buffer) {
    GLContext* c = guarded();
    if (!c) return;
    if (buffer != GL_FRONT && buffer != GL_BACK) return recordError(*c, GL_INVALID_ENUM);
    if (buffer == GL_BACK && !c->doubleBuffered) return recordError(*c, GL_INVALID_OPERATION);
    c->drawBuffer = buffer;
    // GL_BACK is the buffer not shown: with displayIndex 1, GL_FRONT gives 1 and GL_BACK gives 0.
    const int32_t index = buffer == GL_FRONT ? c->displayIndex : 1 - c->displayIndex;
    gsSelectDrawBuffer(index);
    c->drawIndex = index;
}

void glFlush() {
    if (!guarded()) return;
    gsFlushVertexPacket();
}

void glSwapBuffers() {
    GLContext* c = glCurrentContext;
    if (!c || !c->doubleBuffered) return;
    if (c->waitVSync == 1) gsWaitVSync();
    gsSelectDisplayBuffer(1 - c->displayIndex);
    c->displayIndex = 1 - c->displayIndex;
    // Flipping drawIndex by itself keeps a GL_FRONT choice across the swap: shown 0 and drawn 0
    // become 1 and 1.
    gsSelectDrawBuffer(1 - c->drawIndex);
    c->drawIndex = 1 - c->drawIndex;
}
