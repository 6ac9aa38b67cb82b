// Matrix stacks and transforms.
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

namespace {

using Matrix = std::array<float, 16>;

// Reads matrices straight from the context's stacks, so the tests see the stored floats. They are
// column-major: elements 12 to 14 hold the translation.
class Matrices : public capture::Renderer {
  protected:
    // The depth is the index of the current matrix, 0 when nothing has been pushed. Returning a
    // copy lets a test keep a matrix while later calls change the stack.
    Matrix top(const float (*stack)[16], int32_t depth) {
        Matrix m;
        std::memcpy(m.data(), stack[depth], sizeof m);
        return m;
    }
    Matrix modelview() { return top(c().modelviewStack, c().modelviewDepth); }
    Matrix projection() { return top(c().projectionStack, c().projectionDepth); }
};

void expectNear(const Matrix& actual, const Matrix& expected) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "index " << i;
}

TEST_F(Matrices, FrustumOfTheDemo) {
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 200.0);
    Matrix expected{};
    expected[0] = 1;
    expected[5] = 1;
    // With near 1 and far 200 this is -(200 + 1) / (200 - 1), and element 14 is -2 * 200 * 1 /
    // 199.
    expected[10] = static_cast<float>(-201.0 / 199.0);
    expected[11] = -1;
    expected[14] = static_cast<float>(-400.0 / 199.0);
    EXPECT_EQ(projection(), expected); // each element rounded once from double precision
    glFrustum(-1, 1, -1, 1, 0, 200);   // near 0 is accepted
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Matrices, Ortho) {
    // No mode is selected first, so the product lands on the modelview stack.
    glOrtho(0, 640, 0, 448, -1, 1);
    Matrix expected{};
    expected[0] = static_cast<float>(2.0 / 640);
    expected[5] = static_cast<float>(2.0 / 448);
    expected[10] = -1;
    expected[12] = -1;
    expected[13] = -1;
    // -(1 + -1) / 2; a negative zero would also compare equal.
    expected[14] = 0;
    expected[15] = 1;
    EXPECT_EQ(modelview(), expected);
}

TEST_F(Matrices, TranslateThenScaleMultipliesOnTheRight) {
    glTranslatef(1, 2, 3);
    glScaled(2, 2, 2);
    // The scale reaches a point before the translation, so 1, 2, 3 stay unscaled. The opposite
    // order would give 2, 4, 6.
    EXPECT_EQ(modelview(), (Matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}));
}

TEST_F(Matrices, Rotations) {
    glRotatef(90, 0, 0, 1);
    const Matrix quarterTurn = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectNear(modelview(), quarterTurn);
    // The sine elements must be exact; the tolerance above is for cosines that may miss zero
    // slightly.
    EXPECT_EQ(modelview()[1], 1.0f);
    EXPECT_EQ(modelview()[4], -1.0f);

    glLoadIdentity();
    glRotated(90, 0, 0, 2); // the axis is normalised
    expectNear(modelview(), quarterTurn);

    glLoadIdentity();
    glRotatef(120, 3, 3, 3); // about the diagonal: x to y, y to z, z to x
    expectNear(modelview(), {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1});

    // A zero-length axis names no rotation: the matrix stays as it is, free of NaNs.
    glLoadIdentity();
    // Starting from a translation shows a matrix wrongly reset to identity, which a plain identity
    // would hide.
    glTranslatef(1, 2, 3);
    const Matrix before = modelview();
    glRotatef(45, 0, 0, 0);
    EXPECT_EQ(modelview(), before);
}

TEST_F(Matrices, MultiplyingByTheCurrentMatrixItself) {
    glTranslatef(1, 2, 3);
    // The argument is also the destination, so a product written in place would overwrite elements
    // still to be read.
    glMultMatrixf(c().modelviewStack[c().modelviewDepth]);
    EXPECT_EQ(modelview(), (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 4, 6, 1}));
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0, 0, 1};
    glLoadMatrixd(m);
    EXPECT_EQ(modelview()[12], 0.1f);
}

TEST_F(Matrices, StackLimitsPerMode) {
    // Sizes include the matrix already there: projection takes seven pushes, to depth 7, and
    // refuses the eighth.
    const std::pair<GLenum, int> stacks[] = {{GL_MODELVIEW, 32}, {GL_PROJECTION, 8}, {GL_TEXTURE, 8}};
    for (auto [mode, size] : stacks) {
        SCOPED_TRACE(mode);
        glMatrixMode(mode);
        glPopMatrix();
        EXPECT_EQ(glGetError(), GL_STACK_UNDERFLOW);
        for (int i = 1; i < size; ++i)
            glPushMatrix();
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        glPushMatrix();
        EXPECT_EQ(glGetError(), GL_STACK_OVERFLOW);
        // These pops return to depth 0 only if the refused push left the depth alone.
        for (int i = 1; i < size; ++i)
            glPopMatrix();
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
    EXPECT_EQ(c().modelviewDepth, 0);
    EXPECT_EQ(c().projectionDepth, 0);
    EXPECT_EQ(c().textureDepth, 0);
}

TEST_F(Matrices, PopRestoresTheMatrixBeforeThePush) {
    glTranslatef(5, 0, 0);
    const Matrix before = modelview();
    glPushMatrix();
    glRotatef(30, 1, 0, 0);
    glScalef(3, 3, 3);
    glPopMatrix();
    EXPECT_EQ(modelview(), before);
    // A rejected mode must leave the earlier selection in force.
    glMatrixMode(0x1703);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(c().matrixMode, GL_MODELVIEW);
}

TEST_F(Matrices, TransformPointUsesTheModelviewWhateverTheMode) {
    glTranslatef(5, 0, 0);
    glMatrixMode(GL_PROJECTION);
    // Were the projection used instead, x would stay 1 and z would become -601/199.
    glFrustum(-1, 1, -1, 1, 1, 200);
    float x = 1, y = 1, z = 1;
    glTransformPoint(&x, &y, &z);
    EXPECT_EQ(x, 6.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 1.0f);
}

TEST_F(Matrices, TextureMatrixDoesNotReachTheGs) {
    glMatrixMode(GL_TEXTURE);
    glScalef(4, 4, 4);
    glTranslatef(1, 1, 1);
    glTexCoord2f(0.25f, 0.5f);
    glVertex2f(0, 0);
    const auto e = flushedEntries();
    ASSERT_EQ(e.size(), 3u);
    // ST holds s in the low half and t in the high half. Applying the texture matrix would have
    // given 5 and 6.
    EXPECT_EQ(e[0].data, std::bit_cast<uint32_t>(0.25f) | uint64_t(std::bit_cast<uint32_t>(0.5f)) << 32);
}

} // namespace
