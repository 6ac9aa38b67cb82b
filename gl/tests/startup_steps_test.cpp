// The demo's renderer start-up (clears, texture, projection) performed against the recording
// console: what the GS receives and the state it leaves. Its calls are written out here, as the
// example cube writes them too, on purpose: the renderer's tests link the renderer, not the demo.
#include "assets/surface_image.h"
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

namespace {

namespace reg = hw::gsreg;

TEST(StartupSteps, ClearsBothBuffersUploadsTheSurfaceAndSetsTheProjection) {
    recording::resetMachine();
    ASSERT_EQ(glInit(&capture::freshContext()), 1);
    GLContext& c = *glCurrentContext;
    recording::clearRecord();

    glClearColor(0.0f, 0.0f, 0.5f, -0.8f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glSwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    GLuint surfaceTexture = 0;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &surfaceTexture);
    glBindTexture(GL_TEXTURE_2D, surfaceTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, GLsizei(surfaceImage.width), GLsizei(surfaceImage.height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, surfaceImage.pixels);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8448.0f);
    glDisable(GL_TEXTURE_2D);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, 640, 448);
    glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 200.0);

    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    // Buffer 1 cleared, then (after the swap) buffer 0, both dark blue with A = 0x80.
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1), (std::vector<uint64_t>{0xA0000}));
    const auto colours = capture::valuesOf(reg::RGBAQ);
    EXPECT_EQ(colours, (std::vector<uint64_t>{0x80800000, 0x80800000}));
    // One upload of the whole image straight from the embedded record.
    const auto chunks = capture::imageChunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].qwords, 16384u);
    EXPECT_EQ(chunks[0].source, surfaceImage.pixels);
    EXPECT_EQ(surfaceTexture, 1u);
    EXPECT_EQ(c.tw, 8);
    EXPECT_EQ(c.th, 8);
    EXPECT_EQ(c.matrixMode, GL_PROJECTION);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0);
    EXPECT_EQ(c.texEnvMode, GL_MODULATE);
    EXPECT_EQ(c.projectionStack[0][14], float(-400.0 / 199.0));
}

} // namespace
