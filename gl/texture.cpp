// Texture objects and the texture environment. The GS texture area holds one texture at a time; the
// bound object's pixels are uploaded from the application's array whenever it is bound anew.
#include "gl/gs/backend.h"
#include "gl/internal.h"

#include <cstring>

using gl::guarded;
using gl::recordError;

namespace {

constexpr uint32_t kLargestTextureSize = 512;

TextureObject& boundEntry(GLContext& c) {
    return c.textures[c.boundTexture];
}

void upload(GLContext& c, TextureObject& object) {
    gsUploadTexture(0, 0, static_cast<uint16_t>(object.width), static_cast<uint16_t>(object.height),
                    object.pixels, c.textureAreaAddress);
    object.resident = 1;
}

bool environmentNamed(GLContext& c, GLenum target, GLenum name) {
    if (target == GL_TEXTURE_ENV && name == GL_TEXTURE_ENV_MODE) return true;
    recordError(c, GL_INVALID_ENUM);
    return false;
}

// Float values are truncated toward zero; a value outside the int range names no mode.
GLint truncatedMode(GLfloat value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return -1;
    return static_cast<GLint>(value);
}

} // namespace

void glGenTextures(GLsizei n, GLuint* names) {
    GLContext* c = guarded();
    if (!c) return;
    if (n < 0) return recordError(*c, GL_INVALID_VALUE);
    GLsizei written = 0;
    for (GLuint name = 1; name < kTextureTableSize && written < n; ++name) {
        TextureObject& object = c->textures[name];
        if (object.used) continue;
        object.used = 1;
        object.magFilter = GL_LINEAR;
        object.minFilter = GL_LINEAR;
        object.wrapS = GL_REPEAT;
        object.wrapT = GL_REPEAT;
        object.resident = 0;
        names[written++] = name;
    }
    if (written < n) recordError(*c, GL_OUT_OF_MEMORY);
}

void glDeleteTextures(GLsizei n, const GLuint* names) {
    GLContext* c = guarded();
    if (!c) return;
    if (n < 0) return recordError(*c, GL_INVALID_VALUE);
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = names[i];
        if (name >= kTextureTableSize) continue;
        if (name == c->boundTexture) c->boundTexture = 0;
        // The GS is not told: the image in the texture area stays there.
        std::memset(&c->textures[name], 0, sizeof(TextureObject));
    }
}

GLboolean glIsTexture(GLuint name) {
    GLContext* c = guarded();
    if (!c) return 0;
    return name >= 1 && name < kTextureTableSize && c->textures[name].used ? 1 : 0;
}

void glBindTexture(GLenum target, GLuint name) {
    GLContext* c = guarded();
    if (!c) return;
    if (target != GL_TEXTURE_2D) return recordError(*c, GL_INVALID_ENUM);
    if (name >= kTextureTableSize) return recordError(*c, GL_INVALID_VALUE);
    TextureObject& object = c->textures[name];
    if (name != 0) {
        // Binding creates the object, without the filter and wrap values of glGenTextures.
        object.used = 1;
        if (object.target == 0)
            object.target = GL_TEXTURE_2D;
        else if (object.target != GL_TEXTURE_2D)
            return recordError(*c, GL_INVALID_OPERATION);
    }
    if (name == c->boundTexture) return;
    boundEntry(*c).resident = 0;
    c->boundTexture = name;
    if (name == 0) return;
    if (!object.pixels || object.resident) return;
    upload(*c, object);
}

void glTexImage2D(GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    GLContext* c = guarded();
    if (!c) return;
    if (target != GL_TEXTURE_2D) return recordError(*c, GL_INVALID_ENUM);
    if (level != 0) return recordError(*c, GL_INVALID_VALUE); // no mipmaps
    if (components < 1 || components > 4) return recordError(*c, GL_INVALID_VALUE);
    // Compared as unsigned, so negative sizes and borders fail too.
    if (static_cast<uint32_t>(width) > kLargestTextureSize ||
        static_cast<uint32_t>(height) > kLargestTextureSize)
        return recordError(*c, GL_INVALID_VALUE);
    if (static_cast<uint32_t>(border) >= 2) return recordError(*c, GL_INVALID_VALUE);
    if (format != GL_RGBA) return recordError(*c, GL_INVALID_ENUM);
    if (type != GL_UNSIGNED_BYTE) return recordError(*c, GL_INVALID_ENUM);
    if (c->boundTexture == 0) return;
    // An image that would run past the end of GS memory would wrap round onto the frame buffers.
    if (!gsTextureFits(static_cast<uint16_t>(width), static_cast<uint16_t>(height)))
        return recordError(*c, GL_OUT_OF_MEMORY);
    TextureObject& object = boundEntry(*c);
    object.width = width;
    object.height = height;
    object.pixels = static_cast<const uint8_t*>(pixels);
    // Without an image there is nothing to send, and the texture area does not hold this object.
    if (!object.pixels) {
        object.resident = 0;
        return;
    }
    upload(*c, object);
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
    GLContext* c = guarded();
    if (!c) return;
    if (target != GL_TEXTURE_2D) return recordError(*c, GL_INVALID_ENUM);
    // With nothing bound this is entry 0, whose values feed the GS settings all the same.
    TextureObject& object = boundEntry(*c);
    const GLenum stored = static_cast<GLenum>(value);
    switch (name) {
    case GL_TEXTURE_MIN_FILTER:
        object.minFilter = stored;
        return gsApplyTexFilter();
    case GL_TEXTURE_MAG_FILTER:
        object.magFilter = stored;
        return gsApplyTexFilter();
    case GL_TEXTURE_WRAP_S:
        object.wrapS = stored;
        return gsApplyTexWrap();
    case GL_TEXTURE_WRAP_T:
        object.wrapT = stored;
        return gsApplyTexWrap();
    default:
        return recordError(*c, GL_INVALID_ENUM);
    }
}

void glTexEnvi(GLenum target, GLenum name, GLint value) {
    GLContext* c = guarded();
    if (!c) return;
    if (!environmentNamed(*c, target, name)) return;
    const GLenum mode = static_cast<GLenum>(value);
    if (mode != GL_MODULATE && mode != GL_DECAL) return recordError(*c, GL_INVALID_ENUM);
    c->texEnvMode = mode;
    gsApplyTexEnv();
}

void glTexEnvf(GLenum target, GLenum name, GLfloat value) {
    glTexEnvi(target, name, truncatedMode(value));
}
void glTexEnviv(GLenum target, GLenum name, const GLint* value) {
    glTexEnvi(target, name, value[0]);
}
void glTexEnvfv(GLenum target, GLenum name, const GLfloat* value) {
    glTexEnvf(target, name, value[0]);
}

void glGetTexEnviv(GLenum target, GLenum name, GLint* value) {
    GLContext* c = guarded();
    if (!c || !environmentNamed(*c, target, name)) return;
    value[0] = static_cast<GLint>(c->texEnvMode);
}

void glGetTexEnvfv(GLenum target, GLenum name, GLfloat* value) {
    GLContext* c = guarded();
    if (!c || !environmentNamed(*c, target, name)) return;
    value[0] = static_cast<GLfloat>(c->texEnvMode);
}
