// Immediate mode: colour bytes, texture coordinates and the vertex path to window coordinates, read
// back from the XYZ2, RGBAQ and ST entries that reach the GS.
#include "gl/gs/backend.h"
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <functional>

namespace {

using Bytes = std::array<uint8_t, 4>;
using Floats = std::array<float, 4>;
namespace reg = hw::gsreg;

class Vertices : public capture::Renderer {
  protected:
    Bytes bytes() {
        return {c().currentColorBytes[0], c().currentColorBytes[1], c().currentColorBytes[2],
                c().currentColorBytes[3]};
    }
    Floats colour() {
        return {c().currentColor[0], c().currentColor[1], c().currentColor[2], c().currentColor[3]};
    }
    Floats texCoord() {
        return {c().currentTexCoord[0], c().currentTexCoord[1], c().currentTexCoord[2],
                c().currentTexCoord[3]};
    }
    // Window coordinates back from the XYZ2 entry of the one vertex `submit` emits.
    std::pair<int, int> window(const std::function<void()>& submit) {
        submit();
        const auto e = flushedEntries();
        EXPECT_EQ(e.size(), 3u);
        const uint64_t xyz = e.back().data;
        return {int(xyz & 0xFFFF) / 16 - 1024, c().height - (int((xyz >> 16) & 0xFFFF) / 16 - 1024)};
    }
};

TEST_F(Vertices, ColourBytes) {
    const struct {
        const char* name;
        std::function<void()> set;
        Floats floats;
        Bytes bytes;
    } cases[] = {
        {"glColor3f(1, 0.5, 0)", [] { glColor3f(1, 0.5f, 0); }, {1, 0.5f, 0, 1}, {0xFF, 0x80, 0x00, 0x80}},
        {"glColor4f(0, 0, 0, 0.5)", [] { glColor4f(0, 0, 0, 0.5f); }, {0, 0, 0, 0.5f}, {0, 0, 0, 0x40}},
        {"glColor4f(1, 1, 1, 1)", [] { glColor4f(1, 1, 1, 1); }, {1, 1, 1, 1}, {0xFF, 0xFF, 0xFF, 0x80}},
        // Not clamped: the low 8 bits decide.
        {"glColor4f(1.5, -0.5, 1e20, 2)",
         [] { glColor4f(1.5f, -0.5f, 1e20f, 2); },
         {1.5f, -0.5f, 1e20f, 2},
         {0x7F, 0x81, 0x00, 0x00}},
        {"glColor3d(255, 128, 64)",
         [] { glColor3d(255, 128, 64); },
         {255, 128, 64, 1},
         {0x01, 0x80, 0xC0, 0x80}},
        {"glColor3ub(255, 128, 0)",
         [] { glColor3ub(255, 128, 0); },
         {1, 128.0f / 255.0f, 0, 1},
         {0xFF, 0x80, 0x00, 0x80}},
        {"glColor3b(127, 0, -128)", [] { glColor3b(127, 0, -128); }, {1, 0, -1, 1}, {0xFF, 0x00, 0x02, 0x80}},
        {"glColor4sv",
         [] {
             const GLshort v[4] = {32767, -32768, 0, 16384};
             glColor4sv(v);
         },
         {1, -1, 0, 16384.0f / 32767.0f},
         {0xFF, 0x02, 0x00, 0x40}},
        {"glColor3i(INT_MAX, INT_MIN, 0)",
         [] { glColor3i(INT_MAX, INT_MIN, 0); },
         {1, -1, 0, 1},
         {0xFF, 0x02, 0x00, 0x80}},
        {"glColor4us(65535, 0, 32768, 65535)",
         [] { glColor4us(65535, 0, 32768, 65535); },
         {1, 0, 32768.0f / 65535.0f, 1},
         {0xFF, 0x00, 0x80, 0x80}},
        // 2^32 - 1 is 2^32 in single precision: exactly 1.
        {"glColor3uiv",
         [] {
             const GLuint v[3] = {0xFFFFFFFFu, 0x80000000u, 0};
             glColor3uiv(v);
         },
         {1, 0.5f, 0, 1},
         {0xFF, 0x80, 0x00, 0x80}},
        {"glColor4ubv",
         [] {
             const GLubyte v[4] = {0, 51, 255, 255};
             glColor4ubv(v);
         },
         {0, 0.2f, 1, 1},
         {0x00, 0x33, 0xFF, 0x80}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        glColor4f(0.3f, 0.3f, 0.3f, 0.3f);
        k.set();
        EXPECT_EQ(colour(), k.floats);
        EXPECT_EQ(bytes(), k.bytes);
    }
    // The bytes reach RGBAQ as R, G, B, A.
    glColor3f(1, 0.5f, 0);
    glVertex2f(0, 0);
    EXPECT_EQ(flushedEntries()[1].data & 0xFFFFFFFF, 0x800080FFu);
}

TEST_F(Vertices, TextureCoordinatesFillTheMissingComponents) {
    glTexCoord2f(0.25f, 0.75f);
    EXPECT_EQ(texCoord(), (Floats{0.25f, 0.75f, 0, 1}));
    glTexCoord1f(0.5f);
    EXPECT_EQ(texCoord(), (Floats{0.5f, 0, 0, 1}));
    glTexCoord4i(1, 2, 3, 4); // integers by value, unscaled
    EXPECT_EQ(texCoord(), (Floats{1, 2, 3, 4}));
    const GLdouble d[3] = {0.1, 0.2, 0.3};
    glTexCoord3dv(d);
    EXPECT_EQ(texCoord(), (Floats{0.1f, 0.2f, 0.3f, 1}));
    const GLshort s[2] = {-7, 9};
    glTexCoord2sv(s);
    EXPECT_EQ(texCoord(), (Floats{-7, 9, 0, 1}));
    EXPECT_TRUE(recording::transfers().empty()); // nothing is sent until a vertex
}

TEST_F(Vertices, WindowCoordinatesOfTheVertexPath) {
    using W = std::pair<int, int>;
    EXPECT_EQ(window([] { glVertex2f(0, 0); }), (W{320, 224}));
    EXPECT_EQ(window([] { glVertex2f(-1, -1); }), (W{0, 0}));
    EXPECT_EQ(window([] { glVertex4f(1, 1, 0, 2); }), (W{480, 336}));
    EXPECT_EQ(window([] {
                  const GLint v[3] = {1, -1, 0};
                  glVertex3iv(v);
              }),
              (W{640, 0}));
    EXPECT_EQ(window([] { glVertex4d(-0.5, 0.5, 0, 1); }), (W{160, 336}));
    EXPECT_EQ(window([] { glVertex2s(1, 1); }), (W{640, 448}));

    glViewport(0, 0, 639, 447); // odd sizes lose their half: 319 and 223
    EXPECT_EQ(window([] { glVertex2f(1, 1); }), (W{638, 446}));
    glViewport(10, 20, 100, 50);
    EXPECT_EQ(window([] { glVertex2f(0, 0); }), (W{60, 45}));
    glViewport(-20, -20, 5000, 5000); // accepted without clamping
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_EQ(window([] { glVertex2f(-1, -1); }), (W{-19, -19})); // -19.5 truncates toward zero
}

TEST_F(Vertices, ModelviewThenProjectionThenDivide) {
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1, 1, -1, 1, 1, 200);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -4);
    glTexCoord2f(1, 1);
    glVertex3f(2, -2, 0); // eye (2, -2, -4), clip w 4: ndc (0.5, -0.5)
    const auto e = flushedEntries();
    ASSERT_EQ(e.size(), 3u);
    const uint64_t xyz = e[2].data;
    EXPECT_EQ(int(xyz & 0xFFFF) / 16 - 1024, 480);
    EXPECT_EQ(448 - (int((xyz >> 16) & 0xFFFF) / 16 - 1024), 112);
    // Depth between the near and far planes orders by distance: nearer points get larger Z.
    const uint32_t z = uint32_t(xyz >> 32);
    EXPECT_GT(z, 0u);
    EXPECT_LT(z, 0xFFFFFFFFu);
    // Texture coordinates and q divided by clip w.
    EXPECT_EQ(e[0].data, std::bit_cast<uint32_t>(0.25f) | uint64_t(std::bit_cast<uint32_t>(0.25f)) << 32);
    EXPECT_EQ(e[1].data >> 32, std::bit_cast<uint32_t>(0.25f));
}

// A vertex's three entries go out in order however they meet the end of the vertex packet: a full
// packet is sent at once, and entries that do not fit start the next one.
TEST_F(Vertices, VerticesCrossThePacketBoundaryInOrder) {
    constexpr int kVertices = 700; // 2,100 entries: two full packets and the rest at the flush
    for (int lead = 0; lead < 3; ++lead) {
        SCOPED_TRACE("entries before the vertices: " + std::to_string(lead + 1));
        start({});
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 640, 0, 448, -1, 1); // object x is window x
        recording::clearRecord();
        for (int k = 0; k < lead; ++k) {
            glBegin(GL_POINTS);
            glEnd();
        }
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < kVertices; ++i) {
            glColor3ub(uint8_t(i), uint8_t(i >> 8), 0);
            glVertex2i(i % 640, 0);
        }
        glEnd();
        glFlush();

        size_t total = 0;
        std::vector<capture::Entry> sent;
        const auto& transfers = recording::transfers();
        for (size_t t = 0; t < transfers.size(); ++t) {
            const auto entries = capture::entries(transfers[t]);
            if (t + 1 < transfers.size()) {
                EXPECT_EQ(int64_t(entries.size()), kVertexPacketCapacity) << t;
            }
            sent.insert(sent.end(), entries.begin(), entries.end());
            total += entries.size();
        }
        ASSERT_EQ(total, size_t(lead + 1 + 3 * kVertices));
        for (int k = 0; k <= lead; ++k)
            EXPECT_EQ(sent[k].reg, reg::PRIM);
        for (int i = 0; i < kVertices; ++i) {
            const capture::Entry* v = &sent[lead + 1 + 3 * i];
            ASSERT_EQ(v[0].reg, reg::ST) << i;
            ASSERT_EQ(v[1].reg, reg::RGBAQ) << i;
            ASSERT_EQ(v[2].reg, reg::XYZ2) << i;
            EXPECT_EQ(v[1].data & 0xFFFF, uint64_t(i)) << i;
            EXPECT_EQ(int(v[2].data & 0xFFFF) / 16 - 1024, i % 640) << i;
        }
    }
}

} // namespace
