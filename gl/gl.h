// The GL-style renderer: an OpenGL-1.x-like immediate-mode interface whose whole state lives in one
// record the application owns (GLContext). Vertices are transformed on the main processor and turned
// into GS register writes that reach the Graphics Synthesizer over DMA channel 2.
//
// Calling order: glInit once; then per frame glClear, drawing, glFlush, glSwapBuffers. Errors are
// recorded, never thrown or printed: the first one after the last glGetError wins.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------------

using GLenum = uint32_t;
using GLboolean = uint8_t; // 1 for true, 0 for false
using GLbitfield = uint32_t;
using GLbyte = int8_t;
using GLshort = int16_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLubyte = uint8_t;
using GLushort = uint16_t;
using GLuint = uint32_t;
using GLfloat = float;
using GLdouble = double;

// ---------------------------------------------------------------------------------------------------
// Enumerants (OpenGL values)
// ---------------------------------------------------------------------------------------------------

constexpr GLenum GL_NO_ERROR = 0;
constexpr GLboolean GL_FALSE = 0;
constexpr GLboolean GL_TRUE = 1;

// glBegin modes. GL_QUADS and above are not drawn as such: they fall back to points.
constexpr GLenum GL_POINTS = 0x0000;
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_LINE_LOOP = 0x0002;
constexpr GLenum GL_LINE_STRIP = 0x0003;
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_QUAD_STRIP = 0x0008;
constexpr GLenum GL_POLYGON = 0x0009;

// glClear mask bits.
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;

// Depth comparisons. Only NEVER, LESS, LEQUAL and ALWAYS are accepted by glDepthFunc.
constexpr GLenum GL_NEVER = 0x0200;
constexpr GLenum GL_LESS = 0x0201;
constexpr GLenum GL_EQUAL = 0x0202;
constexpr GLenum GL_LEQUAL = 0x0203;
constexpr GLenum GL_GREATER = 0x0204;
constexpr GLenum GL_NOTEQUAL = 0x0205;
constexpr GLenum GL_GEQUAL = 0x0206;
constexpr GLenum GL_ALWAYS = 0x0207;

// Draw buffers.
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;

// Error codes.
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_STACK_OVERFLOW = 0x0503;
constexpr GLenum GL_STACK_UNDERFLOW = 0x0504;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;

// Capabilities; GL_TEXTURE_2D is also the one texture target.
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;

// Pixel types and formats.
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;

// Matrix stacks.
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_TEXTURE = 0x1702;

// Shade models.
constexpr GLenum GL_FLAT = 0x1D00;
constexpr GLenum GL_SMOOTH = 0x1D01;

// Texture environment. GL_REPLACE is not supported (glTexEnvi records GL_INVALID_ENUM).
constexpr GLenum GL_REPLACE = 0x1E01;
constexpr GLenum GL_MODULATE = 0x2100;
constexpr GLenum GL_DECAL = 0x2101;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;

// Texture filters and wrap modes.
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_CLAMP = 0x2900;
constexpr GLenum GL_REPEAT = 0x2901;

// ---------------------------------------------------------------------------------------------------
// The context record
// ---------------------------------------------------------------------------------------------------

constexpr int kTextureTableSize = 1000; // names 0 to 999; 0 is the default binding (no texture)
constexpr int kModelviewStackSize = 32;
constexpr int kProjectionStackSize = 8;
constexpr int kTextureStackSize = 8;

// One entry of the texture table, indexed by texture name.
struct TextureObject {
    uint8_t used;  // 1 when the name is allocated
    GLenum target; // 0 until first bound, then GL_TEXTURE_2D
    GLenum magFilter;
    GLenum minFilter;
    GLenum wrapS;
    GLenum wrapT;
    int32_t width; // from the last glTexImage2D
    int32_t height;
    uint8_t resident;      // 1 while this object's pixels are the ones in the GS texture area
    const uint8_t* pixels; // the application's RGBA array, not copied; null when none
};

// The renderer's whole state. The application zero-fills it, writes the configuration fields
// (width to waitVSync, and interlace, videoMode, fieldMode) and hands it to glInit.
struct GLContext {
    // Configuration, written by the application.
    int32_t width;
    int32_t height;      // also flips window y for the GS
    int32_t colorBits;   // 32, 24 or 16
    int32_t bufferCount; // 1 or 2
    int32_t depthBits;   // 32, 24 or 16
    uint8_t waitVSync;   // 1: a buffer swap first waits for the vertical blank

    // Front-end state.
    float clearColor[4];      // r, g, b, a, each within [0, 1]
    float currentColor[4];    // r, g, b, a
    float currentTexCoord[4]; // s, t, r, q
    uint8_t depthTestEnabled;
    uint8_t depthMask;
    GLenum depthFunc;
    uint8_t doubleBuffered;
    GLenum drawBuffer;
    GLenum errorCode; // pending error, 0 for none
    GLenum matrixMode;
    GLenum shadeModel;
    int32_t viewport[4]; // x, y, width, height
    uint8_t texture2DEnabled;
    uint32_t boundTexture;
    GLenum texEnvMode;
    int32_t drawIndex;    // colour buffer drawn into, 0 or 1
    int32_t displayIndex; // colour buffer shown, 0 or 1
    uint8_t insideBegin;
    TextureObject textures[kTextureTableSize];
    int32_t modelviewDepth;                        // top index, 0 to 31
    int32_t projectionDepth;                       // top index, 0 to 7
    int32_t textureDepth;                          // top index, 0 to 7
    float modelviewStack[kModelviewStackSize][16]; // column-major
    float projectionStack[kProjectionStackSize][16];
    float textureStack[kTextureStackSize][16];

    // GS state block. interlace, videoMode and fieldMode are written by the application.
    int32_t interlace;            // SetGsCrt's interlace argument (low byte)
    int32_t videoMode;            // 2 NTSC, 3 PAL (low byte)
    int32_t fieldMode;            // SetGsCrt's field argument (low byte)
    uint8_t currentColorBytes[4]; // R, G, B (255 = full), A (0x80 = 1.0)
    uint32_t gsNextFree;          // next free GS byte address while buffers are placed
    uint32_t frameBufferAddress[2];
    uint32_t depthBufferAddress;
    uint32_t textureAreaAddress;
    int32_t xOffset; // drawing area origin in GS primitive space, whole pixels
    int32_t yOffset;
    int32_t zte;   // TEST_1.ZTE
    int32_t ztst;  // TEST_1.ZTST: 0 NEVER, 1 ALWAYS, 2 GEQUAL, 3 GREATER
    uint64_t zMax; // largest depth value, also the depth scale
    int32_t zpsm;  // ZBUF_1.PSM
    int32_t iip;   // PRMODE.IIP, 1 = Gouraud
    int32_t tme;   // PRMODE.TME
    int32_t tfx;   // TEX0_1.TFX: 0 MODULATE, 1 DECAL
    int32_t tbp0;  // TEX0_1 fields of the uploaded texture
    int32_t tbw;
    int32_t tpsm;
    int32_t tw;
    int32_t th;
    int32_t tcc;
    int32_t mmin; // TEX1_1.MMIN: 1 LINEAR, 0 NEAREST
    int32_t mmag; // TEX1_1.MMAG
    int32_t wms;  // CLAMP_1.WMS: 0 REPEAT, 1 CLAMP
    int32_t wmt;  // CLAMP_1.WMT
};

// The current context, set by glInit; null before the first glInit.
extern GLContext* glCurrentContext;

// ---------------------------------------------------------------------------------------------------
// Context and global state
// ---------------------------------------------------------------------------------------------------

// Makes `context` current and prepares the GS. 1 when the renderer is ready, 0 on failure.
int32_t glInit(GLContext* context);
void glShutdown();
GLenum glGetError();
void glEnable(GLenum capability);
void glDisable(GLenum capability);
GLboolean glIsEnabled(GLenum capability);
void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glClear(GLbitfield mask);
void glViewport(GLint x, GLint y, GLint width, GLint height);
void glShadeModel(GLenum mode);
void glDepthFunc(GLenum func);
void glDepthMask(GLboolean flag);
void glDrawBuffer(GLenum buffer);
// Sends the queued drawing and waits for the transfer.
void glFlush();
// Flips drawn and displayed buffer; does not send queued drawing (glFlush first).
void glSwapBuffers();

// ---------------------------------------------------------------------------------------------------
// Matrices: 16 floats, column-major; each operation multiplies the current matrix on the right.
// ---------------------------------------------------------------------------------------------------

void glMatrixMode(GLenum mode);
void glLoadIdentity();
void glLoadMatrixf(const GLfloat* m);
void glLoadMatrixd(const GLdouble* m);
void glMultMatrixf(const GLfloat* m);
void glMultMatrixd(const GLdouble* m);
void glPushMatrix();
void glPopMatrix();
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
void glScalef(GLfloat x, GLfloat y, GLfloat z);
void glScaled(GLdouble x, GLdouble y, GLdouble z);
void glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void glTranslated(GLdouble x, GLdouble y, GLdouble z);
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
// Transforms the point in place by the top of the modelview stack, whatever the matrix mode.
void glTransformPoint(GLfloat* x, GLfloat* y, GLfloat* z);

// ---------------------------------------------------------------------------------------------------
// Immediate mode
// ---------------------------------------------------------------------------------------------------

void glBegin(GLenum mode);
void glEnd();

void glColor3b(GLbyte red, GLbyte green, GLbyte blue);
void glColor3bv(const GLbyte* v);
void glColor4b(GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha);
void glColor4bv(const GLbyte* v);
void glColor3s(GLshort red, GLshort green, GLshort blue);
void glColor3sv(const GLshort* v);
void glColor4s(GLshort red, GLshort green, GLshort blue, GLshort alpha);
void glColor4sv(const GLshort* v);
void glColor3i(GLint red, GLint green, GLint blue);
void glColor3iv(const GLint* v);
void glColor4i(GLint red, GLint green, GLint blue, GLint alpha);
void glColor4iv(const GLint* v);
void glColor3f(GLfloat red, GLfloat green, GLfloat blue);
void glColor3fv(const GLfloat* v);
void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glColor4fv(const GLfloat* v);
void glColor3d(GLdouble red, GLdouble green, GLdouble blue);
void glColor3dv(const GLdouble* v);
void glColor4d(GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha);
void glColor4dv(const GLdouble* v);
void glColor3ub(GLubyte red, GLubyte green, GLubyte blue);
void glColor3ubv(const GLubyte* v);
void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
void glColor4ubv(const GLubyte* v);
void glColor3us(GLushort red, GLushort green, GLushort blue);
void glColor3usv(const GLushort* v);
void glColor4us(GLushort red, GLushort green, GLushort blue, GLushort alpha);
void glColor4usv(const GLushort* v);
void glColor3ui(GLuint red, GLuint green, GLuint blue);
void glColor3uiv(const GLuint* v);
void glColor4ui(GLuint red, GLuint green, GLuint blue, GLuint alpha);
void glColor4uiv(const GLuint* v);

void glTexCoord1s(GLshort s);
void glTexCoord1sv(const GLshort* v);
void glTexCoord2s(GLshort s, GLshort t);
void glTexCoord2sv(const GLshort* v);
void glTexCoord3s(GLshort s, GLshort t, GLshort r);
void glTexCoord3sv(const GLshort* v);
void glTexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q);
void glTexCoord4sv(const GLshort* v);
void glTexCoord1i(GLint s);
void glTexCoord1iv(const GLint* v);
void glTexCoord2i(GLint s, GLint t);
void glTexCoord2iv(const GLint* v);
void glTexCoord3i(GLint s, GLint t, GLint r);
void glTexCoord3iv(const GLint* v);
void glTexCoord4i(GLint s, GLint t, GLint r, GLint q);
void glTexCoord4iv(const GLint* v);
void glTexCoord1f(GLfloat s);
void glTexCoord1fv(const GLfloat* v);
void glTexCoord2f(GLfloat s, GLfloat t);
void glTexCoord2fv(const GLfloat* v);
void glTexCoord3f(GLfloat s, GLfloat t, GLfloat r);
void glTexCoord3fv(const GLfloat* v);
void glTexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q);
void glTexCoord4fv(const GLfloat* v);
void glTexCoord1d(GLdouble s);
void glTexCoord1dv(const GLdouble* v);
void glTexCoord2d(GLdouble s, GLdouble t);
void glTexCoord2dv(const GLdouble* v);
void glTexCoord3d(GLdouble s, GLdouble t, GLdouble r);
void glTexCoord3dv(const GLdouble* v);
void glTexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q);
void glTexCoord4dv(const GLdouble* v);

void glVertex2s(GLshort x, GLshort y);
void glVertex2sv(const GLshort* v);
void glVertex3s(GLshort x, GLshort y, GLshort z);
void glVertex3sv(const GLshort* v);
void glVertex4s(GLshort x, GLshort y, GLshort z, GLshort w);
void glVertex4sv(const GLshort* v);
void glVertex2i(GLint x, GLint y);
void glVertex2iv(const GLint* v);
void glVertex3i(GLint x, GLint y, GLint z);
void glVertex3iv(const GLint* v);
void glVertex4i(GLint x, GLint y, GLint z, GLint w);
void glVertex4iv(const GLint* v);
void glVertex2f(GLfloat x, GLfloat y);
void glVertex2fv(const GLfloat* v);
void glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void glVertex3fv(const GLfloat* v);
void glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void glVertex4fv(const GLfloat* v);
void glVertex2d(GLdouble x, GLdouble y);
void glVertex2dv(const GLdouble* v);
void glVertex3d(GLdouble x, GLdouble y, GLdouble z);
void glVertex3dv(const GLdouble* v);
void glVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void glVertex4dv(const GLdouble* v);

// ---------------------------------------------------------------------------------------------------
// Texture objects and texture environment. Pixel arrays are RGBA bytes, rows top to bottom,
// 16-byte aligned, and stay in place for as long as their object may be bound again.
// ---------------------------------------------------------------------------------------------------

void glGenTextures(GLsizei n, GLuint* names);
void glDeleteTextures(GLsizei n, const GLuint* names);
GLboolean glIsTexture(GLuint name);
void glBindTexture(GLenum target, GLuint name);
// Records GL_OUT_OF_MEMORY for an image that would run past the end of GS memory from the texture
// area; such an image would wrap round onto the frame buffers.
void glTexImage2D(GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels);
void glTexParameteri(GLenum target, GLenum name, GLint value);
void glTexEnvi(GLenum target, GLenum name, GLint value);
void glTexEnvf(GLenum target, GLenum name, GLfloat value);
void glTexEnviv(GLenum target, GLenum name, const GLint* value);
void glTexEnvfv(GLenum target, GLenum name, const GLfloat* value);
void glGetTexEnviv(GLenum target, GLenum name, GLint* value);
void glGetTexEnvfv(GLenum target, GLenum name, GLfloat* value);
