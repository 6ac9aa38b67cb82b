// Texture names, binding and residency (counted as uploads that reach the GS), parameters and the
// texture environment.
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace reg = hw::gsreg;

alignas(16) uint8_t imageA[256 * 256 * 4];
alignas(16) uint8_t imageB[32 * 32 * 4];

class Textures : public capture::Renderer {
  protected:
    GLuint gen() {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }
    // The source array of every upload sent since the last clearRecord.
    std::vector<const void*> uploads() {
        std::vector<const void*> sources;
        for (const auto& chunk : capture::imageChunks())
            sources.push_back(chunk.source);
        return sources;
    }
    void image(int size, const uint8_t* pixels) {
        glTexImage2D(GL_TEXTURE_2D, 0, 4, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    TextureObject& entry(GLuint name) { return c().textures[name]; }
};

TEST_F(Textures, NamesAreHandedOutLowestFirst) {
    EXPECT_EQ(gen(), 1u);
    EXPECT_EQ(gen(), 2u);
    const GLuint one = 1;
    glDeleteTextures(1, &one);
    EXPECT_EQ(glIsTexture(1), 0);
    EXPECT_EQ(gen(), 1u);
    EXPECT_EQ(entry(1).minFilter, GL_LINEAR);
    EXPECT_EQ(entry(1).wrapT, GL_REPEAT);
    EXPECT_EQ(glIsTexture(0), 0);
    EXPECT_EQ(glIsTexture(1000), 0);
    const GLuint skipped[2] = {5000, 2};
    glDeleteTextures(2, skipped); // names of 1000 or more are skipped
    EXPECT_EQ(glIsTexture(2), 0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Textures, RunningOutOfNamesKeepsThoseWritten) {
    std::vector<GLuint> names(997);
    glGenTextures(997, names.data());
    EXPECT_EQ(names.back(), 997u);
    GLuint more[3] = {0, 0, 12345};
    glGenTextures(3, more);
    EXPECT_EQ(more[0], 998u);
    EXPECT_EQ(more[1], 999u);
    EXPECT_EQ(more[2], 12345u); // left untouched
    EXPECT_EQ(glIsTexture(999), 1);
    EXPECT_EQ(glGetError(), GL_OUT_OF_MEMORY);
}

TEST_F(Textures, BindingUploadsOnlyWhatIsNotResident) {
    glEnable(GL_TEXTURE_2D);
    const GLuint a = gen(), b = gen();
    glBindTexture(GL_TEXTURE_2D, a);
    image(64, imageA);
    glBindTexture(GL_TEXTURE_2D, b);
    image(32, imageB);
    recording::clearRecord();
    glBindTexture(GL_TEXTURE_2D, b); // already bound: nothing
    EXPECT_TRUE(recording::transfers().empty());
    glBindTexture(GL_TEXTURE_2D, a);
    glBindTexture(GL_TEXTURE_2D, b);
    glBindTexture(GL_TEXTURE_2D, a);
    EXPECT_EQ(uploads(), (std::vector<const void*>{imageA, imageB, imageA}));
    EXPECT_EQ(entry(a).resident, 1);
    EXPECT_EQ(entry(b).resident, 0);
    // Binding name 0 leaves the GS texture state alone.
    recording::clearRecord();
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(recording::transfers().empty());
    EXPECT_EQ(entry(a).resident, 0);
}

TEST_F(Textures, ImageGivenWhileTexturingIsOffIsResidentButNotSent) {
    const GLuint a = gen(), b = gen();
    glBindTexture(GL_TEXTURE_2D, a);
    image(64, imageA);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(entry(a).resident, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, a);
    EXPECT_TRUE(uploads().empty());
    glBindTexture(GL_TEXTURE_2D, b); // no image: nothing to send
    glBindTexture(GL_TEXTURE_2D, a); // bound anew with texturing on
    EXPECT_EQ(uploads(), std::vector<const void*>{imageA});
}

TEST_F(Textures, ImageCasesWithoutUpload) {
    glEnable(GL_TEXTURE_2D);
    recording::clearRecord();
    image(64, imageA); // nothing bound: no error, nothing sent
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_TRUE(recording::transfers().empty());

    const GLuint a = gen();
    glBindTexture(GL_TEXTURE_2D, a);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(recording::transfers().empty()); // no source array: no transfer from address 0
    EXPECT_EQ(entry(a).resident, 0);

    glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 100, 1, GL_RGBA, GL_UNSIGNED_BYTE, imageA);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_EQ(entry(a).width, 256);
    EXPECT_EQ(entry(a).height, 100);
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(Textures, BindingAFreeNameCreatesItWithoutDefaults) {
    glBindTexture(GL_TEXTURE_2D, 7);
    EXPECT_EQ(glIsTexture(7), 1);
    EXPECT_EQ(entry(7).target, GL_TEXTURE_2D);
    EXPECT_EQ(entry(7).minFilter, 0u);
    EXPECT_EQ(entry(7).wrapS, 0u);
    const GLuint seven = 7;
    glDeleteTextures(1, &seven);
    EXPECT_EQ(c().boundTexture, 0u);
    EXPECT_EQ(glIsTexture(7), 0);
}

TEST_F(Textures, FiltersAndWrapModesAreGlobalAndSentWhenResident) {
    glEnable(GL_TEXTURE_2D);
    const GLuint a = gen(), b = gen();
    glBindTexture(GL_TEXTURE_2D, a);
    image(64, imageA);
    glBindTexture(GL_TEXTURE_2D, b);
    image(32, imageB);
    glBindTexture(GL_TEXTURE_2D, a);
    recording::clearRecord();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 12345); // any value other than GL_LINEAR: nearest
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ(capture::valuesOf(reg::TEX1_1), (std::vector<uint64_t>{1u << 5, 0}));
    EXPECT_EQ(capture::valuesOf(reg::CLAMP_1), std::vector<uint64_t>{1});
    EXPECT_EQ(entry(a).magFilter, 12345u);

    // B's stored modes are bilinear and repeat, yet it is drawn with the latest settings.
    recording::clearRecord();
    glBindTexture(GL_TEXTURE_2D, b);
    EXPECT_EQ(capture::valuesOf(reg::TEX1_1), std::vector<uint64_t>{0});
    EXPECT_EQ(capture::valuesOf(reg::CLAMP_1), std::vector<uint64_t>{1});

    // With the bound texture not resident the settings wait for the next upload.
    glBindTexture(GL_TEXTURE_2D, 0);
    recording::clearRecord();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    EXPECT_TRUE(recording::transfers().empty());
    EXPECT_EQ(c().wmt, 1);
    EXPECT_EQ(c().wms, 1); // entry 0's own wrap S is 0, which is not GL_REPEAT
}

TEST_F(Textures, EnvironmentModes) {
    recording::clearRecord();
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8449.7f); // truncated: GL_DECAL
    EXPECT_EQ(c().texEnvMode, GL_DECAL);
    EXPECT_EQ(capture::valuesOf(reg::TEX0_1), std::vector<uint64_t>{1ull << 35}); // only TFX before an upload
    GLint mode = 0;
    GLfloat modeF = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &modeF);
    EXPECT_EQ(mode, GLint(GL_DECAL));
    EXPECT_EQ(modeF, 8449.0f);
    const GLint modulate = GL_MODULATE;
    glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &modulate);
    EXPECT_EQ(capture::valuesOf(reg::TEX0_1).back(), 0u);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

} // namespace
