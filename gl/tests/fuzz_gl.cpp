// Arbitrary sequences of renderer calls with arbitrary arguments (any float bit pattern, any enum,
// any size) against the recording console: nothing may fault, overflow or hit undefined behaviour,
// and everything sent must stay inside the packet buffers and the caller's arrays.
#include "gl/gl.h"
#include "platform/testing/recording.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstring>

namespace {

// Static, so the address given to glInit stays valid after configure returns and for all the calls
// that follow. The same object serves every input.
GLContext context;
// Holds 512 x 512 texels of 4 bytes, 1048576 bytes in all. The sizes offered below go up to 520,
// so an oversized image that was accepted could be read past the end of this array.
alignas(16) uint8_t texels[512 * 512 * 4];

// Reinterpreting raw bits also reaches NaNs, infinities, negative zero and denormals. Once the
// input has run out, the provider yields 0 and this becomes 0.0f.
float anyFloat(FuzzedDataProvider& in) {
    return std::bit_cast<float>(in.ConsumeIntegral<uint32_t>());
}
// Many of these values lie far outside the float range, which tests the narrowing in the double
// entry points.
double anyDouble(FuzzedDataProvider& in) {
    return std::bit_cast<double>(in.ConsumeIntegral<uint64_t>());
}

GLenum anyEnum(FuzzedDataProvider& in) {
    // Mostly values near the ones the renderer knows, sometimes anything.
    static const GLenum known[] = {GL_POINTS,         GL_TRIANGLES,
                                   GL_QUADS,          GL_DEPTH_TEST,
                                   GL_TEXTURE_2D,     GL_LESS,
                                   GL_LEQUAL,         GL_NEVER,
                                   GL_ALWAYS,         GL_FRONT,
                                   GL_BACK,           GL_MODELVIEW,
                                   GL_PROJECTION,     GL_TEXTURE,
                                   GL_FLAT,           GL_SMOOTH,
                                   GL_MODULATE,       GL_DECAL,
                                   GL_TEXTURE_ENV,    GL_TEXTURE_ENV_MODE,
                                   GL_LINEAR,         GL_TEXTURE_MIN_FILTER,
                                   GL_TEXTURE_WRAP_S, GL_REPEAT,
                                   GL_RGBA,           GL_UNSIGNED_BYTE};
    if (in.ConsumeBool())
        return known[in.ConsumeIntegralInRange<size_t>(0, sizeof known / sizeof known[0] - 1)];
    return in.ConsumeIntegral<GLenum>();
}

// Draws a configuration that may be valid or not: sizes can be zero or negative, and the depths
// include 8 colour bits, which glInit refuses.
void configure(FuzzedDataProvider& in) {
    static const int32_t bits[] = {32, 24, 16, 8, 0};
    // Wipes what the previous input left behind, so that a failure can be reproduced from its own
    // input alone.
    std::memset(&context, 0, sizeof context);
    context.width = in.ConsumeIntegralInRange<int32_t>(-8, 4096);
    context.height = in.ConsumeIntegralInRange<int32_t>(-8, 4096);
    context.colorBits = bits[in.ConsumeIntegralInRange<int>(0, 4)];
    context.depthBits = bits[in.ConsumeIntegralInRange<int>(0, 4)];
    context.bufferCount = in.ConsumeIntegralInRange<int32_t>(-1, 3);
    context.waitVSync = in.ConsumeIntegral<uint8_t>();
    context.interlace = in.ConsumeIntegral<int32_t>();
    context.videoMode = in.ConsumeIntegral<int32_t>();
    // The result is ignored on purpose: after a failed set-up the calls still run, and they must
    // cope with an unprepared context.
    glInit(&context);
}

void call(FuzzedDataProvider& in) {
    float m[16];
    double md[16];
    GLuint names[8];
    // The range has to match the labels: 0 to 30 have a case and 31 falls to the default. A new
    // case needs a larger upper bound, or the default would no longer be reached.
    switch (in.ConsumeIntegralInRange<int>(0, 31)) {
    case 0:
        glBegin(anyEnum(in));
        break;
    case 1:
        glEnd();
        break;
    case 2:
        glColor4f(anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in));
        break;
    case 3:
        glColor3d(anyDouble(in), anyDouble(in), anyDouble(in));
        break;
    case 4:
        glColor4i(in.ConsumeIntegral<GLint>(), in.ConsumeIntegral<GLint>(), 0, in.ConsumeIntegral<GLint>());
        break;
    case 5:
        glColor3ui(in.ConsumeIntegral<GLuint>(), in.ConsumeIntegral<GLuint>(), in.ConsumeIntegral<GLuint>());
        break;
    case 6:
        glTexCoord4f(anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in));
        break;
    case 7:
        glVertex4f(anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in));
        break;
    case 8:
        glVertex3d(anyDouble(in), anyDouble(in), anyDouble(in));
        break;
    case 9:
        glVertex2i(in.ConsumeIntegral<GLint>(), in.ConsumeIntegral<GLint>());
        break;
    case 10:
        glEnable(anyEnum(in));
        break;
    case 11:
        glDisable(anyEnum(in));
        break;
    case 12:
        glClearColor(anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in));
        break;
    case 13:
        glClear(in.ConsumeIntegral<GLbitfield>());
        break;
    case 14:
        glViewport(in.ConsumeIntegral<GLint>(), in.ConsumeIntegral<GLint>(), in.ConsumeIntegral<GLint>(),
                   in.ConsumeIntegral<GLint>());
        break;
    case 15:
        glShadeModel(anyEnum(in));
        break;
    case 16:
        glDepthFunc(anyEnum(in));
        break;
    case 17:
        glDepthMask(in.ConsumeIntegral<GLboolean>());
        break;
    case 18:
        glDrawBuffer(anyEnum(in));
        break;
    case 19:
        glFlush();
        break;
    case 20:
        glSwapBuffers();
        break;
    case 21:
        glMatrixMode(anyEnum(in));
        break;
    case 22:
        // Long runs of either call reach both ends of a stack, where the overflow and underflow
        // tests must keep the depth in range.
        in.ConsumeBool() ? glPushMatrix() : glPopMatrix();
        break;
    case 23:
        for (float& f : m)
            f = anyFloat(in);
        in.ConsumeBool() ? glLoadMatrixf(m) : glMultMatrixf(m);
        break;
    case 24:
        for (double& d : md)
            d = anyDouble(in);
        in.ConsumeBool() ? glLoadMatrixd(md) : glMultMatrixd(md);
        break;
    case 25:
        glRotatef(anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in));
        break;
    case 26:
        glFrustum(anyDouble(in), anyDouble(in), anyDouble(in), anyDouble(in), anyDouble(in), anyDouble(in));
        break;
    case 27: {
        float x = anyFloat(in), y = anyFloat(in), z = anyFloat(in);
        glTransformPoint(&x, &y, &z);
        break;
    }
    case 28: {
        // The upper bound is the length of names, so a valid count stays within the array; -1
        // tries the rejected case.
        const GLsizei n = in.ConsumeIntegralInRange<GLsizei>(-1, 8);
        // All eight are filled because glDeleteTextures reads them. The range runs past 1000, a
        // name the error tests expect glBindTexture to refuse.
        for (GLuint& name : names)
            name = in.ConsumeIntegralInRange<GLuint>(0, 1100);
        in.ConsumeBool() ? glGenTextures(n, names) : glDeleteTextures(n, names);
        break;
    }
    case 29:
        glBindTexture(anyEnum(in), in.ConsumeIntegralInRange<GLuint>(0, 1100));
        break;
    case 30:
        // Each range reaches just past what is accepted: level 1, component counts 0 and 5, sizes
        // below 0 and above 512, borders -1 and 2. The pixel pointer may also be null.
        glTexImage2D(anyEnum(in), in.ConsumeIntegralInRange<GLint>(-1, 1),
                     in.ConsumeIntegralInRange<GLint>(0, 5), in.ConsumeIntegralInRange<GLsizei>(-2, 520),
                     in.ConsumeIntegralInRange<GLsizei>(-2, 520), in.ConsumeIntegralInRange<GLint>(-1, 2),
                     anyEnum(in), anyEnum(in), in.ConsumeBool() ? texels : nullptr);
        break;
    default:
        if (in.ConsumeBool())
            glTexParameteri(anyEnum(in), anyEnum(in), in.ConsumeIntegral<GLint>());
        else
            glTexEnvf(anyEnum(in), anyEnum(in), anyFloat(in));
        break;
    }
}

} // namespace

// Plays one input from start to finish. The machine is reset before configure because glInit
// already works on it, and nothing is carried over from the input before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    recording::resetMachine();
    configure(in);
    // Ends because choosing the operation takes at least one byte while data remains; an operation
    // that runs short of data gets the lowest value of each range.
    while (in.remaining_bytes() > 0)
        call(in);
    glGetError();
    return 0;
}
