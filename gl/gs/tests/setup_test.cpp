// GS set-up, placement, clears and buffer selection as they reach the hardware.
#include "gl/gs/backend.h"
#include "gl/tests/capture.h"

#include <gtest/gtest.h>

namespace {

using capture::Config;
using capture::Entry;
using recording::Event;
using recording::Kind;
namespace reg = hw::gsreg;

// Any other field an event may carry is left out of the comparison, so a difference there goes
// unnoticed.
bool sameEvent(const Event& a, const Event& b) {
    return a.kind == b.kind && a.address == b.address && a.value == b.value;
}

// Events of the given kinds, in order.
std::vector<Event> eventsOf(std::initializer_list<Kind> kinds) {
    std::vector<Event> result;
    // The record is walked once in the outer loop, so events keep their recorded order whatever
    // the order of the kinds. A kind listed twice would add its events twice.
    for (const Event& e : recording::events())
        for (Kind k : kinds)
            if (e.kind == k) result.push_back(e);
    return result;
}

// Compares a prefix only: events after the expected ones are accepted. The size assertion keeps
// the indexing in range, but as a fatal assertion in a helper it returns from here alone and the
// calling test carries on.
void expectEvents(const std::vector<Event>& actual, const std::vector<Event>& expected) {
    ASSERT_GE(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameEvent(actual[i], expected[i]))
            << "event " << i << ": " << recording::describe(actual[i]) << ", expected "
            << recording::describe(expected[i]);
}

// One video mode with the values it must lead to. The addresses are byte offsets that grow by one
// 4-byte-a-pixel buffer: 640 x 448 x 4 = 0x118000, then 0x230000 for depth and 0x348000 for
// textures.
struct ModeCase {
    int32_t height;
    int32_t videoMode;
    uint64_t display2;
    uint32_t buffer1, depth, texture;
};

class GsSetup : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GsSetup, HardwareSequenceAndPlacement) {
    const ModeCase& m = GetParam();
    // The checks below count from the first recorded event and transfer, so the machine has to be
    // reset before glInit runs.
    recording::resetMachine();
    Config config;
    config.height = m.height;
    config.videoMode = m.videoMode;
    GLContext& context = capture::freshContext(config);
    ASSERT_EQ(glInit(&context), 1);

    // The DMA controller is reset first, in its order, before anything reaches the GS.
    const std::vector<Event> dmaReset = {
        {Kind::Write32, hw::D2_SADR, 0},     {Kind::Write32, hw::D2_CHCR, 0},
        {Kind::Write32, hw::D2_TADR, 0},     {Kind::Write32, hw::D2_MADR, 0},
        {Kind::Write32, hw::D2_ASR1, 0},     {Kind::Write32, hw::D2_ASR0, 0},
        {Kind::Write32, hw::D_STAT, 0xFF1F}, {Kind::Read32, hw::D_STAT, 0xFF1F},
        {Kind::Write32, hw::D_STAT, 0xFF1F}, {Kind::Write32, hw::D_CTRL, 0},
        {Kind::Write32, hw::D_PCR, 0},       {Kind::Write32, hw::D_SQWC, 0},
        {Kind::Write32, hw::D_RBOR, 0},      {Kind::Write32, hw::D_RBSR, 0},
        {Kind::Read32, hw::D_CTRL, 0},       {Kind::Write32, hw::D_CTRL, 1},
    };
    // Checked against the unfiltered record, so an additional read or write among these steps
    // fails the test too.
    expectEvents(recording::events(), dmaReset);

    // Then the GS reset, the interrupt mask, the video mode and the display circuit.
    const uint64_t dispfb2 = 10u << 9; // FBW 640 / 64, PSMCT32, buffer 0
    const std::vector<Event> privileged = {
        {Kind::Write64, hw::GS_CSR, 0x200},
        {Kind::MemoryBarrier, 0, 0},
        {Kind::GsPutIMR, 0, 0xFF00},
        {Kind::SetGsCrt, 0, 1 | uint64_t(m.videoMode) << 16},
        {Kind::Write64, hw::GS_PMODE, 0xFF66},
        {Kind::Write64, hw::GS_DISPFB2, dispfb2},
        {Kind::Write64, hw::GS_DISPLAY2, m.display2},
        {Kind::Write64, hw::GS_BGCOLOR, 0},
    };
    // Only the order among these four kinds is checked. The 32-bit DMA accesses and all reads are
    // filtered out, so their position relative to these steps is not covered here.
    expectEvents(eventsOf({Kind::Write64, Kind::MemoryBarrier, Kind::GsPutIMR, Kind::SetGsCrt}), privileged);

    // The set-up packet, word for word: the first transfer.
    const auto& first = recording::transfers().at(0);
    // Widened before use because the scissor word shifts h - 1 left by 48, which a 32-bit value
    // cannot hold.
    const uint64_t h = uint64_t(m.height);
    // Two tag words, then eight pairs with the data word before its register address. The offset
    // 0x4000 is 1024 x 16, the origin the clears also start from, and the depth address is given
    // in units of 8192 bytes: 0x230000 >> 13 = 280.
    const std::vector<uint64_t> words = {
        0x1000000000008008ull,
        0xE, // PACKED, EOP, NLOOP 8, A+D
        0,
        reg::PRMODECONT, // attributes from PRMODE
        0xA0000,
        reg::FRAME_1, // FBP 0, FBW 10, PSMCT32
        0x0000400000004000ull,
        reg::XYOFFSET_1,
        639ull << 16 | (h - 1) << 48,
        reg::SCISSOR_1,
        m.depth >> 13,
        reg::ZBUF_1, // Z32, depth writes on
        0x60000,
        reg::TEST_1, // depth test off, GREATER
        0,
        reg::DTHE,
        1,
        reg::COLCLAMP,
    };
    EXPECT_EQ(first.words, words);

    EXPECT_EQ(context.frameBufferAddress[0], 0u);
    EXPECT_EQ(context.frameBufferAddress[1], m.buffer1);
    EXPECT_EQ(context.depthBufferAddress, m.depth);
    EXPECT_EQ(context.textureAreaAddress, m.texture);
    // With no texture loaded yet, the next free address is the very start of the texture area.
    EXPECT_EQ(context.gsNextFree, m.texture);
    EXPECT_EQ(gsTextureAreaAddress(), m.texture);

    // After the reset buffer 0 is shown and buffer 1 drawn into.
    EXPECT_EQ(capture::lastWrite64(hw::GS_DISPFB2), dispfb2);
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1).back(), 0xA0000 | (m.buffer1 >> 13));
}

// The first display value holds DX 656, MAGH 3 (2560 / 640 - 1), DW 2559 and DH 447; the second
// differs only in DH, 479. The name generator tells 448 from everything else, so another height
// needs its own name, as names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(
    NtscAndPal, GsSetup,
    ::testing::Values(ModeCase{448, 2, 0x1BF9FF01824290ull, 0x118000, 0x230000, 0x348000},
                      ModeCase{480, 3, 0x1DF9FF01824290ull, 0x12C000, 0x258000, 0x384000}),
    [](const auto& info) { return info.param.height == 448 ? "Ntsc640x448" : "Pal640x480"; });

// Colour and depth sizes are varied together with the buffer count, and the default 640 x 448 is
// kept. At 16 bits a buffer takes 640 x 448 x 2 = 0x8C000 bytes, so two of them put depth at
// 0x118000 and textures at 0x1A4000.
TEST(GsSetupFormats, PlacementFollowsBytesPerPixel) {
    struct Case {
        int32_t colorBits, depthBits, bufferCount;
        uint32_t buffer1, depth, texture;
        int32_t zpsm;
        uint64_t zMax;
    };
    const Case cases[] = {
        {24, 24, 2, 0x118000, 0x230000, 0x348000, 1, 0xFFFFFF}, // 24-bit formats place 4 bytes a pixel
        {16, 16, 2, 0x8C000, 0x118000, 0x1A4000, 2, 0xFFFF},
        {32, 32, 1, 0, 0x118000, 0x230000, 0, 0xFFFFFFFF}, // one buffer: entry 1 stays 0
    };
    for (const Case& k : cases) {
        // Gives each case its own number in a failure message: 2402, 1602 and 3201.
        SCOPED_TRACE(k.colorBits * 100 + k.bufferCount);
        recording::resetMachine();
        Config config;
        config.colorBits = k.colorBits;
        config.depthBits = k.depthBits;
        config.bufferCount = k.bufferCount;
        GLContext& context = capture::freshContext(config);
        ASSERT_EQ(glInit(&context), 1);
        EXPECT_EQ(context.frameBufferAddress[1], k.buffer1);
        EXPECT_EQ(context.depthBufferAddress, k.depth);
        EXPECT_EQ(context.textureAreaAddress, k.texture);
        EXPECT_EQ(context.zpsm, k.zpsm);
        // The largest depth value is 2^depthBits - 1, so 24 bits give 0xFFFFFF although each pixel
        // occupies 4 bytes.
        EXPECT_EQ(context.zMax, k.zMax);
    }
}

TEST(GsSetupFormats, NarrowDisplayKeepsTheLargestMagnification) {
    // 2560 / 100 - 1 does not fit the 4-bit MAGH: it stays at 15 and the picture is 100 pixels wide.
    recording::resetMachine();
    Config config;
    config.width = 100;
    config.height = 100;
    ASSERT_EQ(glInit(&capture::freshContext(config)), 1);
    const uint64_t display2 = capture::lastWrite64(hw::GS_DISPLAY2);
    EXPECT_EQ((display2 >> 23) & 0xF, 15u);             // MAGH
    // Each pixel lasts MAGH + 1 = 16 units, so the width field is 100 x 16 - 1 = 1599.
    EXPECT_EQ((display2 >> 32) & 0xFFF, 100u * 16 - 1); // DW
    EXPECT_EQ((display2 >> 44) & 0x7FF, 99u);           // DH
    EXPECT_EQ(display2 & 0xFFF, 656u);                  // DX untouched
}

TEST(GsSetupFormats, RejectedConfigurationsTouchNoHardware) {
    struct Case {
        const char* what;
        Config config;
    };
    // Each configuration departs from the defaults in a single field, so a failure points at that
    // field's check.
    Config colour8, depth8, buffers3, buffers0, width0, negativeHeight;
    colour8.colorBits = 8;
    depth8.depthBits = 8;
    buffers3.bufferCount = 3;
    buffers0.bufferCount = 0;
    width0.width = 0;
    negativeHeight.height = -448;
    const Case cases[] = {{"colorBits 8", colour8},    {"depthBits 8", depth8},
                          {"bufferCount 3", buffers3}, {"bufferCount 0", buffers0},
                          {"width 0", width0},         {"height -448", negativeHeight}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        recording::resetMachine();
        GLContext& context = capture::freshContext(k.config);
        EXPECT_EQ(glInit(&context), 0);
        EXPECT_EQ(glCurrentContext, &context); // current, but unprepared
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty record.
        EXPECT_TRUE(recording::events().empty()) << recording::describe(recording::events().front());
    }
    // A null record changes nothing.
    GLContext* before = glCurrentContext;
    // The context left current by the last rejected configuration must survive the null call.
    EXPECT_EQ(glInit(nullptr), 0);
    EXPECT_EQ(glCurrentContext, before);
}

// ---- clears ---------------------------------------------------------------------------------------

class Clears : public capture::Renderer {};

TEST_F(Clears, EachClearIsOneEightEntryPacket) {
    glClearColor(0.0f, 0.0f, 0.5f, -0.8f);
    // The negative alpha is clamped to 0 when stored. The packets below still carry alpha 0x80, so
    // the clear alpha does not reach them.
    EXPECT_EQ(c().clearColor[3], 0.0f);
    const uint64_t blue = 0x80ull << 16 | 0x80ull << 24; // B = trunc(0.5 x 255 + 0.5), A = 0x80
    const uint64_t corner0 = 0x40004000;                 // (1024, 1024) x 16
    // The far corner is the origin plus the screen size, 1024 + 640 and 1024 + 448, in sixteenths
    // of a pixel.
    const uint64_t corner1 = uint64_t(1664 * 16) | uint64_t(1472 * 16) << 16;
    struct Case {
        GLbitfield mask;
        uint64_t test;
        uint64_t rgbaq;
    };
    // Bit 16 of the test value is ZTE: it is set in both cases that clear depth and unset in the
    // colour-only one. A depth-only clear sends black instead of the clear colour.
    const Case cases[] = {
        {GL_COLOR_BUFFER_BIT, 0x21801, blue},
        {GL_DEPTH_BUFFER_BIT, 0x32801, 0x80000000},
        {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, 0x30000, blue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mask);
        recording::clearRecord();
        glClear(k.mask | 0x400); // bits other than colour and depth are ignored
        ASSERT_EQ(recording::transfers().size(), 1u);
        const std::vector<Entry> expected = {
            {reg::PRMODE, 0},     {reg::TEST_1, k.test}, {reg::PRIM, 6},         {reg::RGBAQ, k.rgbaq},
            {reg::XYZ2, corner0}, {reg::XYZ2, corner1},  {reg::TEST_1, 0x60000}, {reg::PRMODE, 8},
        };
        EXPECT_EQ(capture::entries(recording::transfers()[0]), expected);
    }
    // A mask with neither known bit sends no packet at all, and the unknown bit raises no error.
    recording::clearRecord();
    glClear(0);
    glClear(0x400);
    EXPECT_TRUE(recording::transfers().empty());
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Clears, RestoreTheDrawingStateAndIgnoreTheViewport) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_FLAT);
    glEnable(GL_TEXTURE_2D);
    glViewport(10, 10, 100, 100);
    // Flushed before the record is emptied, so that nothing left over from the state calls can
    // take the place of the clear as transfer 0.
    glFlush();
    recording::clearRecord();
    glClear(GL_COLOR_BUFFER_BIT);
    const auto e = capture::entries(recording::transfers().at(0));
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[5], (Entry{reg::XYZ2, uint64_t(1664 * 16) | uint64_t(1472 * 16) << 16})); // whole screen
    // GL_LEQUAL turns into GEQUAL because larger depth values are nearer here. The two restored
    // entries must reflect the state set above, not the defaults seen in the previous test.
    EXPECT_EQ(e[6], (Entry{reg::TEST_1, 1u << 16 | 2u << 17}));                           // ZTE, GEQUAL
    EXPECT_EQ(e[7], (Entry{reg::PRMODE, 1u << 4}));                                       // flat, textured
}

// ---- buffer selection and swap --------------------------------------------------------------------

class Buffers : public capture::Renderer {};

// The same buffer width, 10, sits at bit 9 in the display register and at bit 16 in FRAME_1, hence
// the separate constants. Buffer 1 has base 140 in both, from 0x118000 >> 13.
constexpr uint64_t kDispfb0 = 10u << 9;
constexpr uint64_t kDispfb1 = kDispfb0 | 140;
constexpr uint64_t kFrame0 = 0xA0000;
constexpr uint64_t kFrame1 = 0xA0000 | 140;

TEST_F(Buffers, SwapFlipsDisplayThenDrawBuffer) {
    glSwapBuffers();
    EXPECT_EQ(c().displayIndex, 1);
    EXPECT_EQ(c().drawIndex, 0);
    EXPECT_EQ(capture::lastWrite64(hw::GS_DISPFB2), kDispfb1);
    // Comparing the whole list shows that one swap writes FRAME_1 exactly once.
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1), std::vector<uint64_t>{kFrame0});
    // No vertical-blank wait was asked for: the CSR is never read.
    for (const Event& e : recording::events())
        EXPECT_NE(e.kind, Kind::Read64);
    glSwapBuffers();
    EXPECT_EQ(capture::lastWrite64(hw::GS_DISPFB2), kDispfb0);
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1).back(), kFrame1);
}

// GL_FRONT is tied to whichever buffer is displayed, not to a fixed index: drawing goes to 0, then
// to 1 after the swap. GL_BACK then picks the buffer not on display, which is 0 again.
TEST_F(Buffers, FrontBufferDrawingFollowsTheDisplayedBuffer) {
    glDrawBuffer(GL_FRONT);
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1).back(), kFrame0);
    glSwapBuffers();
    EXPECT_EQ(c().drawIndex, c().displayIndex);
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1).back(), kFrame1);
    glDrawBuffer(GL_BACK);
    EXPECT_EQ(capture::valuesOf(reg::FRAME_1).back(), kFrame0);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(Buffers, SwapWaitsForTheVerticalBlankWhenAsked) {
    Config config;
    config.waitVSync = 1;
    start(config);
    glSwapBuffers();
    // Reads and writes are kept in one list so that their relative order is checked. A blank
    // already pending is cleared first, so the swap waits for a fresh one, and only then does the
    // display address change.
    const auto seen = eventsOf({Kind::Read64, Kind::Write64});
    const std::vector<Event> expected = {
        {Kind::Read64, hw::GS_CSR, 8},  // VSINT pending
        {Kind::Write64, hw::GS_CSR, 8}, // cleared by writing it back
        {Kind::Read64, hw::GS_CSR, 8},  // the next blank
        {Kind::Write64, hw::GS_DISPFB2, kDispfb1},
    };
    expectEvents(seen, expected);
}

TEST_F(Buffers, SingleBufferedSwapDoesNothing) {
    Config config;
    config.bufferCount = 1;
    // The wait is requested on purpose: with one buffer the swap must return before it even reads
    // the CSR.
    config.waitVSync = 1;
    start(config);
    EXPECT_EQ(c().drawBuffer, GL_FRONT);
    EXPECT_EQ(c().frameBufferAddress[1], 0u);
    glSwapBuffers();
    EXPECT_TRUE(recording::events().empty());
    // There is no back buffer to select, so the call is refused with an error, while the swap
    // above is silently ignored.
    glDrawBuffer(GL_BACK);
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
}

TEST(SetupClears, BothInitialColourClearsHitBufferZeroWithOneBuffer) {
    recording::resetMachine();
    Config config;
    config.bufferCount = 1;
    ASSERT_EQ(glInit(&capture::freshContext(config)), 1);
    // Set-up packet, then: select 0, clear, select "1" (address 0), clear, depth clear.
    const auto& t = recording::transfers();
    // Guards the indexing up to t[5]; later transfers are allowed.
    ASSERT_GE(t.size(), 6u);
    // The inner parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(capture::entries(t[1]), std::vector<Entry>{(Entry{reg::FRAME_1, kFrame0})});
    // Entry 0 of a clear packet is PRMODE, so entry 1 is the test value that tells a colour clear
    // from a depth clear.
    EXPECT_EQ(capture::entries(t[2])[1], (Entry{reg::TEST_1, 0x21801}));
    EXPECT_EQ(capture::entries(t[3]), std::vector<Entry>{(Entry{reg::FRAME_1, kFrame0})});
    EXPECT_EQ(capture::entries(t[4])[1], (Entry{reg::TEST_1, 0x21801}));
    EXPECT_EQ(capture::entries(t[5])[1], (Entry{reg::TEST_1, 0x32801}));
}

} // namespace
