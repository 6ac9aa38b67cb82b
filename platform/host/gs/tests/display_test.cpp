// The privileged registers: the displayed picture, display writes, CSR events and reset.
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

namespace host::gs {
namespace {

using namespace testing;

// DISPLAY holds width and height minus one, the width before horizontal magnification is divided
// out. In 0x1BF9FF01824290 bits 32 to 43 are 2559 and bits 23 to 26 are 3, a magnification of 4,
// so the width is 2560 / 4 = 640; bits 44 to 54 are 447, giving 448 lines.
TEST(Display, PictureSizeFollowsDisplayAndMagnification) {
    struct Case {
        uint64_t display;
        int width, height;
    };
    const Case cases[] = {{0x1BF9FF01824290ull, 640, 448}, {0x1DF9FF01824290ull, 640, 480}};
    for (const Case& c : cases) {
        Gs gs;
        // Bit 1 of 0xFF66 enables the second circuit and bit 0 leaves the first off, so DISPLAY2
        // and DISPFB2 decide the picture.
        gs.writePrivileged(hw::GS_PMODE, 0xFF66);
        gs.writePrivileged(hw::GS_DISPLAY2, c.display);
        gs.writePrivileged(hw::GS_DISPFB2, 10 << 9);
        Picture p = gs.displayedPicture();
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.rgba.size(), size_t(c.width) * c.height);
    }
}

TEST(Display, ShowsTheEnabledCircuitsBufferOrTheBackground) {
    Gs gs;
    // Frame buffer at page 2, 64 wide, with a pixel at (3, 1); DISPFB2 starts at (1, 1).
    setUpContext(gs, 64, 64);
    Packet()
        .ad(reg::FRAME_1, 2 | uint64_t{1} << 16)
        .ad(reg::PRIM, 0)
        .rgbaq(10, 20, 30, 0x80)
        .xyz(3, 1, 0)
        .sendTo(gs);
    const uint64_t display = uint64_t{63} << 32 | uint64_t{15} << 44; // 64 x 16, no magnification
    gs.writePrivileged(hw::GS_DISPLAY2, display);
    gs.writePrivileged(hw::GS_PMODE, 0x2);
    gs.writePrivileged(hw::GS_DISPFB2, 2 | 1 << 9 | uint64_t{1} << 32 | uint64_t{1} << 43);
    Picture p = gs.displayedPicture();
    ASSERT_EQ(p.width, 64);
    // Starting at (1, 1) moves buffer pixel (3, 1) to picture position (2, 0). Red sits in the low
    // byte, so 10, 20, 30 reads 1E140A, and alpha comes out as 0xFF although 0x80 was drawn.
    EXPECT_EQ(p.rgba[0 * 64 + 2], 0xFF1E140Au);
    EXPECT_EQ(p.rgba[0], 0xFF000000u);

    // With neither circuit enabled the same position must change from the drawn pixel to the
    // background colour.
    gs.writePrivileged(hw::GS_PMODE, 0);
    gs.writePrivileged(hw::GS_BGCOLOR, 0x332211);
    p = gs.displayedPicture();
    EXPECT_EQ(p.rgba[2], 0xFF332211u);
}

TEST(Display, EachDispfbWriteCountsAndCallsTheListener) {
    Gs gs;
    std::vector<uint64_t> seen;
    gs.setDisplayListener({[&](uint64_t frame) {
                               seen.push_back(frame);
                               return FrameRequest{};
                           },
                           {}});
    gs.writePrivileged(hw::GS_DISPFB2, 0);
    gs.writePrivileged(hw::GS_DISPLAY2, 0);
    gs.writePrivileged(hw::GS_DISPFB1, 0);
    gs.writePrivileged(hw::GS_DISPFB2, 0);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(Csr, VerticalBlankComesAtTheNextPollAfterClearing) {
    Gs gs;
    constexpr uint64_t vsint = 8;
    EXPECT_TRUE(gs.readPrivileged(hw::GS_CSR) & vsint);
    // Writing a 1 to an event bit clears it.
    gs.writePrivileged(hw::GS_CSR, vsint);
    EXPECT_TRUE(gs.readPrivileged(hw::GS_CSR) & vsint); // headless: at once

    int blanks = 0;
    gs.setVerticalBlankSource([&] { ++blanks; });
    EXPECT_TRUE(gs.readPrivileged(hw::GS_CSR) & vsint);
    EXPECT_EQ(blanks, 0); // still pending: no wait
    gs.writePrivileged(hw::GS_CSR, vsint);
    EXPECT_TRUE(gs.readPrivileged(hw::GS_CSR) & vsint);
    // The source runs only when a read finds the bit clear, so two reads with one clear between
    // them call it once.
    EXPECT_EQ(blanks, 1);
}

TEST(Csr, SignalFinishAndResetKeepsLocalMemory) {
    Gs gs;
    Packet().ad(reg::SIGNAL, 0).ad(reg::FINISH, 0).sendTo(gs);
    EXPECT_EQ(gs.readPrivileged(hw::GS_CSR) & 3, 3u);
    gs.writePrivileged(hw::GS_CSR, 1);
    // Only the SIGNAL bit was written, so FINISH stays pending and 3 becomes 2.
    EXPECT_EQ(gs.readPrivileged(hw::GS_CSR) & 3, 2u);

    setUpContext(gs, 64, 64);
    Packet().ad(reg::PRIM, 0).rgbaq(1, 2, 3, 4).xyz(0, 0, 0).sendTo(gs);
    gs.writePrivileged(hw::GS_PMODE, 0xFF66);
    // Bit 9 is the reset: PMODE returns to 0, but the pixel drawn before it survives.
    gs.writePrivileged(hw::GS_CSR, 0x200);
    EXPECT_EQ(gs.readPrivileged(hw::GS_PMODE), 0u);
    EXPECT_EQ(gs.readPixel(0, 1, PSMCT32, 0, 0), 0x04030201u);
    // Drawing state is gone: the scissor is back to a single pixel at the origin... and FRAME to 0.
    Packet().ad(reg::PRIM, 0).rgbaq(9, 9, 9, 9).xyz(0, 0, 0).sendTo(gs);
    // The address of pixel (0, 0) doesn't depend on the buffer width, so reading with width 1
    // finds it whatever width the reset left in FRAME.
    EXPECT_EQ(gs.readPixel(0, 1, PSMCT32, 0, 0), 0x09090909u);
}

TEST(Registers, NamesComeFromOneTable) {
    EXPECT_STREQ(Gs::generalRegisterName(0x4C), "FRAME_1");
    EXPECT_STREQ(Gs::generalRegisterName(0x53), "TRXDIR");
    // A number without a name gives a null pointer, not an empty string, so callers must check
    // before printing.
    EXPECT_EQ(Gs::generalRegisterName(0x0B), nullptr);
    EXPECT_STREQ(Gs::privilegedRegisterName(hw::GS_DISPFB2), "DISPFB2");
    EXPECT_EQ(Gs::privilegedRegisterName(0x12000010), nullptr);
}

TEST(Registers, UnknownAddressesAreStoredAndReadZero) {
    Gs gs;
    EXPECT_EQ(gs.readPrivileged(0x12000010), 0u);
    Packet().ad(0x0B, 123).ad(0x7F, 5).sendTo(gs);
    EXPECT_EQ(gs.readPrivileged(0x12000010), 0u);
}

} // namespace
} // namespace host::gs
