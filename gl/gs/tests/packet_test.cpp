// Packets and DMA transport: what each send puts on channel 2, when the vertex packet goes out, and
// how texture data is chunked.
#include "gl/gs/backend.h"
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using capture::Entry;
using recording::Event;
using recording::Kind;
namespace reg = hw::gsreg;

class Packets : public capture::Renderer {};

TEST_F(Packets, EmptyFlushSendsOneTagQuadwordInOrder) {
    glFlush();
    ASSERT_EQ(recording::transfers().size(), 1u);
    const auto& t = recording::transfers()[0];
    EXPECT_EQ(t.words, (std::vector<uint64_t>{0x1000000000008000ull, 0xE})); // NLOOP 0, EOP 1
    EXPECT_EQ(t.source, vertexPacket.words);
    // Cache written back, then QWC, MADR and CHCR in that order, then the completion poll.
    const auto& e = recording::events();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, Kind::FlushCache);
    EXPECT_EQ(e[0].value, 0u);
    EXPECT_TRUE(e[1].kind == Kind::Write32 && e[1].address == hw::D2_QWC && e[1].value == 1);
    EXPECT_TRUE(e[2].kind == Kind::WriteAddress && e[2].address == hw::D2_MADR);
    EXPECT_TRUE(e[3].kind == Kind::Write32 && e[3].address == hw::D2_CHCR && e[3].value == 0x101);
    EXPECT_TRUE(e[4].kind == Kind::Read32 && e[4].address == hw::D2_CHCR);
}

TEST_F(Packets, ThousandthEntrySendsAtOnceAndAVertexMayStraddle) {
    glShadeModel(GL_SMOOTH); // one PRMODE entry, so the 333rd vertex ends past the boundary
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 332; ++i)
        glVertex2f(0, 0);
    EXPECT_TRUE(recording::transfers().empty());
    glVertex2f(0.5f, 0.5f); // entries 999 (ST) and 1000 (RGBAQ) fill the packet; XYZ2 goes next
    ASSERT_EQ(recording::transfers().size(), 1u);
    const auto full = capture::entries(recording::transfers()[0]);
    ASSERT_EQ(full.size(), 1000u);
    EXPECT_EQ(capture::nloop(recording::transfers()[0]), 1000u);
    EXPECT_EQ(full[0].reg, reg::PRMODE);
    EXPECT_EQ(full[1], (Entry{reg::PRIM, 3}));
    EXPECT_EQ(full[998].reg, reg::ST);
    EXPECT_EQ(full[999].reg, reg::RGBAQ);
    glEnd();
    const auto rest = flushedEntries();
    ASSERT_EQ(rest.size(), 1u); // the next packet's NLOOP counts from 1
    EXPECT_EQ(rest[0].reg, reg::XYZ2);
    EXPECT_EQ(rest[0].data & 0xFFFF, uint64_t(1024 + 480) * 16);
}

TEST_F(Packets, RegisterPacketSendsAtItsCapacityWithinOneOperation) {
    gsPacketReset(registerPacket);
    for (int i = 0; i < 21; ++i)
        gsPacketAppend(registerPacket, reg::DTHE, uint64_t(i));
    ASSERT_EQ(recording::transfers().size(), 1u);
    EXPECT_EQ(capture::entries(recording::transfers()[0]).size(), 20u);
    gsPacketSend(registerPacket);
    ASSERT_EQ(recording::transfers().size(), 2u);
    EXPECT_EQ(capture::entries(recording::transfers()[1]), std::vector<Entry>{(Entry{reg::DTHE, 20})});
}

// ---- texture data ---------------------------------------------------------------------------------

alignas(16) uint8_t texels[512 * 512 * 4];

class Uploads : public capture::Renderer {
  protected:
    void SetUp() override { prepare({}); }
    void prepare(const capture::Config& config) {
        start(config);
        glEnable(GL_TEXTURE_2D);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        recording::clearRecord();
    }
    void image(int w, int h) {
        glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }
};

TEST_F(Uploads, A256SquareIsOneChunkBetweenItsRegisterPackets) {
    image(256, 256);
    ASSERT_EQ(glGetError(), GL_NO_ERROR);
    const auto& t = recording::transfers();
    ASSERT_EQ(t.size(), 4u); // transfer set-up, IMAGE tag, data, texture registers
    const uint64_t tbp = 0x348000 >> 8;
    EXPECT_EQ(capture::entries(t[0]), (std::vector<Entry>{
                                          {reg::BITBLTBUF, tbp << 32 | 8ull << 48}, // DBW 8, PSMCT32
                                          {reg::TRXPOS, 0},
                                          {reg::TRXREG, 256 | 256ull << 32},
                                          {reg::TRXDIR, 0}, // host to local
                                      }));
    EXPECT_EQ(t[1].words, (std::vector<uint64_t>{0x0800000000008000ull | 16384, 0}));
    EXPECT_EQ(t[2].qwordCount(), 16384u);
    EXPECT_EQ(t[2].source, texels); // straight from the application's array
    const uint64_t tex0 = tbp | 8ull << 14 | 8ull << 26 | 8ull << 30 | 1ull << 34;
    EXPECT_EQ(capture::entries(t[3]), (std::vector<Entry>{
                                          {reg::TEXFLUSH, 0x42},
                                          {reg::TEX0_1, tex0},
                                          {reg::TEX1_1, 0x60}, // bilinear both ways
                                          {reg::CLAMP_1, 0},   // repeat both ways
                                      }));
}

TEST_F(Uploads, ChunksAreAtMost16384QuadwordsRemainderFirst) {
    // A screen small enough to leave room for a 512 x 512 texture.
    capture::Config small;
    small.width = 320;
    small.height = 224;
    small.colorBits = 16;
    small.depthBits = 16;
    small.bufferCount = 1;
    prepare(small);
    struct Case {
        int w, h;
        std::vector<uint64_t> chunks;
        int tw, th;
    };
    const Case cases[] = {
        {512, 512, {16384, 16384, 16384, 16384}, 9, 9},
        {300, 300, {22500 - 16384, 16384}, 9, 9},
        {100, 60, {1500}, 7, 6},
        {3, 3, {2}, 2, 2}, // the ninth texel is not sent
        {1, 1, {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        recording::clearRecord();
        image(k.w, k.h);
        const auto chunks = capture::imageChunks();
        ASSERT_EQ(chunks.size(), k.chunks.size());
        const uint8_t* next = texels;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].qwords, k.chunks[i]);
            EXPECT_EQ(chunks[i].source, next);
            next += chunks[i].qwords * 16;
        }
        EXPECT_EQ(c().tw, k.tw);
        EXPECT_EQ(c().th, k.th);
        const uint64_t tex0 = capture::valuesOf(reg::TEX0_1).back();
        EXPECT_EQ((tex0 >> 26) & 0xF, uint64_t(k.tw));
        EXPECT_EQ((tex0 >> 30) & 0xF, uint64_t(k.th));
    }
}

TEST_F(Uploads, ImagesThatWouldRunPastGsMemoryAreRefused) {
    // 640 x 448 leaves 92 pages after the depth buffer: 512 x 256 takes 64, 512 x 512 would take 128.
    image(512, 512);
    EXPECT_EQ(glGetError(), GL_OUT_OF_MEMORY);
    EXPECT_TRUE(recording::transfers().empty());
    EXPECT_EQ(c().textures[c().boundTexture].pixels, nullptr);
    image(512, 256);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_EQ(capture::imageChunks().size(), 2u);

    // On a PAL screen the 256 x 256 surface fits in the 62 pages left, because pages, not rows, are
    // laid out: 7 full page rows and 4 pages of the eighth.
    capture::Config pal;
    pal.height = 480;
    prepare(pal);
    image(256, 256);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_EQ(capture::imageChunks().size(), 1u);
    image(512, 248); // 8 page rows of 8: 64 pages
    EXPECT_EQ(glGetError(), GL_OUT_OF_MEMORY);
}

TEST_F(Uploads, NothingIsTransferredWhileTexturingIsOff) {
    glDisable(GL_TEXTURE_2D);
    recording::clearRecord();
    image(64, 64);
    EXPECT_TRUE(recording::transfers().empty());
    EXPECT_EQ(c().textures[c().boundTexture].resident, 1); // still counts as resident
}

} // namespace
