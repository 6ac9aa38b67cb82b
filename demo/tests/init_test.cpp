// System initialisation and the display set-up: the renderer's configuration per region, the pad
// set-up only with both modules, and the clears, texture and projection in their order.
#include "demo/pad.h"
#include "demo/startup.h"
#include "fakes/fakes.h"
#include "gl/gl.h"

#include <gtest/gtest.h>

namespace {

// Checks what initSystem puts into the render context and the pad state, and which renderer calls
// setUpDisplay makes. initSystem picks the display height from the region byte, and setUpDisplay
// uses that height for its viewport, so displayHeight is state that one test could pass to the
// next. The fixture therefore sets it to 448 beside fake::reset(), which does not assign it
// itself.
class InitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        displayHeight = 448;
    }
};

TEST_F(InitTest, RendererConfigurationPerRegion) {
    struct Case {
        uint8_t romByte;
        int32_t height, videoMode;
    };
    for (Case c : {Case{'E', 480, 3}, Case{'A', 448, 2}, Case{'J', 448, 2}}) {
        fake::reset();
        // Put back for each case, so a height of 480 can only come from this pass's initSystem.
        displayHeight = 448;
        fake::regionByte = c.romByte;
        renderContext.errorCode = 0x1234; // zero-filled before configuration
        initSystem();
        EXPECT_EQ(displayHeight, c.height);
        EXPECT_EQ(renderContext.width, 640);
        EXPECT_EQ(renderContext.height, c.height);
        EXPECT_EQ(renderContext.videoMode, c.videoMode);
        EXPECT_EQ(renderContext.colorBits, 32);
        EXPECT_EQ(renderContext.depthBits, 32);
        EXPECT_EQ(renderContext.bufferCount, 2);
        EXPECT_EQ(renderContext.waitVSync, 0);
        EXPECT_EQ(renderContext.interlace, 1);
        EXPECT_EQ(renderContext.fieldMode, 0);
        EXPECT_EQ(renderContext.errorCode, 0u);
        // glInit has to be the last renderer call, and it must receive the demo's own context
        // object.
        EXPECT_EQ(fake::calls.back().name, "glInit");
        EXPECT_EQ(glCurrentContext, &renderContext);
    }
    displayHeight = 448;
}

TEST_F(InitTest, PadIsSetUpOnlyWithBothModules) {
    // With either module failing, the other one alone must not be enough for the pad to be set up.
    for (const char* failing : {"rom0:SIO2MAN", "rom0:PADMAN", ""}) {
        fake::reset();
        fake::failingModules.insert(failing);
        // A stale word that initSystem must clear even when the pad set-up is skipped.
        pad.repeated = PAD_UP;
        initSystem();
        // True just for the pass that names no module to fail.
        bool loaded = *failing == '\0';
        EXPECT_EQ(padModulesLoaded, loaded ? 1 : 0) << failing;
        EXPECT_EQ(pad.padReady, loaded ? 1 : 0) << failing;
        EXPECT_EQ(pad.repeated, 0u);
        // The comparison is exact, so a failed load adds no message of its own.
        EXPECT_EQ(fake::console, "Loading modules for pad.\n");
    }
}

TEST_F(InitTest, DisplaySetUpOrder) {
    setUpDisplay();
    std::vector<std::string> names;
    for (const fake::Call& c : fake::calls)
        names.push_back(c.name);
    // The clears on either side of the swap reach both buffers of the double-buffered display.
    std::vector<std::string> expected = {
        "glClearColor",  "glClear",         "glSwapBuffers",   "glClear",      "glEnable",  "glGenTextures",
        "glBindTexture", "glTexParameteri", "glTexParameteri", "glTexImage2D", "glTexEnvf", "glDisable",
        "glMatrixMode",  "glLoadIdentity",  "glViewport",      "glFrustum"};
    EXPECT_EQ(names, expected);
    // The alpha is written as a float because the recorded value is a widened float; the double
    // -0.8 would not compare equal.
    EXPECT_EQ(fake::callsNamed("glClearColor")[0].args, (std::vector<double>{0.0, 0.0, 0.5, -0.8f}));
    // Index 1 is the clear after the swap, which covers colour and depth together.
    EXPECT_EQ(fake::callsNamed("glClear")[1].args, (std::vector<double>{0x4100}));
    EXPECT_EQ(fake::callsNamed("glTexImage2D")[0].args,
              (std::vector<double>{0x0DE1, 0, 4, 256, 256, 0, 0x1908, 0x1401}));
    // 8448 is 0x2100, GL_MODULATE, passed as a float because the call is glTexEnvf.
    EXPECT_EQ(fake::callsNamed("glTexEnvf")[0].args, (std::vector<double>{0x2300, 0x2200, 8448.0}));
    EXPECT_EQ(fake::callsNamed("glTexParameteri")[1].args, (std::vector<double>{0x0DE1, 0x2803, 0x2901}));
    EXPECT_EQ(fake::callsNamed("glBindTexture")[0].args[1], double(surfaceTexture));
    EXPECT_EQ(fake::callsNamed("glMatrixMode")[0].args, (std::vector<double>{0x1701}));
    // The 448 is displayHeight as the fixture left it, since initSystem has not run here.
    EXPECT_EQ(fake::callsNamed("glViewport")[0].args, (std::vector<double>{0, 0, 640, 448}));
    EXPECT_EQ(fake::callsNamed("glFrustum")[0].args, (std::vector<double>{-1, 1, -1, 1, 1, 200}));
}

} // namespace
