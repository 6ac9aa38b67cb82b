// The renderer drawing through the emulated GS: the pixels that land in the drawing buffer.
#include "gl/gl.h"
#include "gl/gs/backend.h"
#include "tests/support/context_config.h"
#include "platform/host/gs/gs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

struct Rgba {
    int r, g, b, a;
};

class EmulatedGs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(glInit(&freshContext()), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A pixel of the buffer being drawn into, at GS row `y` (row 0 at the top of the screen).
    Rgba pixel(uint32_t x, uint32_t y) {
        const uint32_t page = glCurrentContext->frameBufferAddress[glCurrentContext->drawIndex] >> 13;
        const uint32_t v = host::gs::machineGs().readPixel(page, 10, 0, x, y);
        return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
    }
    // A pixel at window coordinates, y counted upwards as the renderer's callers count.
    Rgba windowPixel(int x, int y) { return pixel(uint32_t(x), uint32_t(448 - y)); }
    uint32_t windowDepth(int x, int y) {
        constexpr uint32_t kZ32 = 0x30;
        return host::gs::machineGs().readPixel(glCurrentContext->depthBufferAddress >> 13, 10, kZ32,
                                               uint32_t(x), uint32_t(448 - y));
    }
};

TEST_F(EmulatedGs, NearerTriangleHidesTheFartherGouraudOne) {
    glEnable(GL_DEPTH_TEST);
    glBegin(GL_TRIANGLES);
    // Near (zNdc 0.2), plain white, drawn first: window (240, 112), (400, 112), (320, 224).
    glColor3f(1, 1, 1);
    glVertex3f(-0.25f, -0.5f, 0.2f);
    glVertex3f(0.25f, -0.5f, 0.2f);
    glVertex3f(0, 0, 0.2f);
    // Far (zNdc 0.6), red, green and blue corners around it: window (80, 56), (560, 56), (320, 392).
    glColor3f(1, 0, 0);
    glVertex3f(-0.75f, -0.75f, 0.6f);
    glColor3f(0, 1, 0);
    glVertex3f(0.75f, -0.75f, 0.6f);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0.75f, 0.6f);
    glEnd();
    glFlush();
    ASSERT_EQ(glGetError(), GL_NO_ERROR);

    const Rgba inNear = windowPixel(320, 150);
    EXPECT_EQ(inNear.r, 255);
    EXPECT_EQ(inNear.g, 255);
    EXPECT_EQ(inNear.b, 255);
    EXPECT_EQ(inNear.a, 0x80);

    const struct {
        int x, y;
        int channel; // 0 red, 1 green, 2 blue: the corner colour that dominates
    } corners[] = {{100, 62, 0}, {540, 62, 1}, {320, 380, 2}};
    for (const auto& k : corners) {
        const Rgba p = windowPixel(k.x, k.y);
        const int c[3] = {p.r, p.g, p.b};
        SCOPED_TRACE(k.channel);
        EXPECT_GT(c[k.channel], 200);
        EXPECT_LT(c[(k.channel + 1) % 3], 60);
        EXPECT_LT(c[(k.channel + 2) % 3], 60);
    }
    // Between the corners the colours blend: the far triangle's middle is neither pure nor empty.
    const Rgba middle = windowPixel(200, 150);
    EXPECT_GT(middle.r, 40);
    EXPECT_GT(middle.g, 20);
    EXPECT_GT(middle.b, 20);
    // Outside both triangles the clear colour stays.
    const Rgba outside = windowPixel(10, 10);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0);
    EXPECT_EQ(outside.a, 0x80);

    // The depth buffer holds larger values for nearer points and the clear depth 0 elsewhere.
    EXPECT_EQ(windowDepth(320, 150), gsDepthValue(0.2f));
    EXPECT_EQ(windowDepth(320, 380), gsDepthValue(0.6f));
    EXPECT_GT(gsDepthValue(0.2f), gsDepthValue(0.6f));
    EXPECT_EQ(windowDepth(10, 10), 0u);
}

TEST_F(EmulatedGs, ClearFillsTheWholeBufferWhateverTheViewport) {
    glViewport(10, 10, 50, 50);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (auto [x, y] : {std::pair{0u, 0u}, {639u, 447u}, {639u, 0u}, {0u, 447u}, {320u, 224u}}) {
        const Rgba p = pixel(x, y);
        EXPECT_EQ(p.r, 51);
        EXPECT_EQ(p.g, 102);
        EXPECT_EQ(p.b, 153);
        EXPECT_EQ(p.a, 0x80); // the clear alpha never reaches the buffer
    }
}

alignas(16) uint8_t texels[16 * 16 * 4];

TEST_F(EmulatedGs, ModulatedTexturedQuads) {
    // Four 8 x 8 blocks of one colour each.
    const uint8_t blocks[4][3] = {{200, 100, 50}, {50, 200, 100}, {100, 50, 200}, {120, 120, 120}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* colour = blocks[(y / 8) * 2 + x / 8];
            uint8_t* t = &texels[(y * 16 + x) * 4];
            t[0] = colour[0];
            t[1] = colour[1];
            t[2] = colour[2];
            t[3] = 128;
        }
    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 640, 0, 448, -1, 1); // object units are window pixels
    glMatrixMode(GL_MODELVIEW);
    // Two 64 x 64 quads, texture row 0 at the top; the first modulated by 0x80 (unchanged texels),
    // the second by 0x40, 0x80, 0xFF.
    const float shades[2][3] = {{0.5f, 0.5f, 0.5f}, {0.25f, 0.5f, 1.0f}};
    for (int q = 0; q < 2; ++q) {
        const float x0 = 100.0f + 200.0f * q, x1 = x0 + 64.0f;
        glColor3f(shades[q][0], shades[q][1], shades[q][2]);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(x0, 164);
        glTexCoord2f(1, 0);
        glVertex2f(x1, 164);
        glTexCoord2f(0, 1);
        glVertex2f(x0, 100);
        glTexCoord2f(1, 1);
        glVertex2f(x1, 100);
        glEnd();
    }
    glFlush();
    glDisable(GL_TEXTURE_2D);
    ASSERT_EQ(glGetError(), GL_NO_ERROR);

    // The quads cover GS rows 284 to 347; each texel is 4 x 4 pixels.
    const int centres[4][2] = {{116, 300}, {148, 300}, {116, 332}, {148, 332}};
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const Rgba plain = pixel(uint32_t(centres[b][0]), uint32_t(centres[b][1]));
        EXPECT_EQ(plain.r, blocks[b][0]);
        EXPECT_EQ(plain.g, blocks[b][1]);
        EXPECT_EQ(plain.b, blocks[b][2]);
        EXPECT_EQ(plain.a, 128);
        const Rgba tinted = pixel(uint32_t(centres[b][0] + 200), uint32_t(centres[b][1]));
        EXPECT_EQ(tinted.r, (blocks[b][0] * 0x40) >> 7);
        EXPECT_EQ(tinted.g, blocks[b][1]);
        EXPECT_EQ(tinted.b, std::min(255, (blocks[b][2] * 0xFF) >> 7));
    }
    // Just outside the first quad nothing was drawn.
    EXPECT_EQ(pixel(99, 300).r, 0);
    EXPECT_EQ(pixel(116, 283).r, 0);
}

} // namespace
