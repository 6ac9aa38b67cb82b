// The screenshot service against a known pattern uploaded into GS memory, and the font table.
#include "platform/console.h"
#include "platform/host/gs/gs.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/screen/tga.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One buffer-width unit wide, the smallest width the service accepts; three rows are enough to
// tell a flipped picture from an upright one.
constexpr int kWidth = 64, kHeight = 3;
constexpr uint32_t kPage = 3; // the pattern lies at byte address 3 x 8 KiB

// Each channel depends on the position, so swapped channels or rows show up. Pixel (5, 2) has r
// 0x05, g 0x50, b 0xC5 and a 0x12, which gives 0x12C55005.
uint32_t patternPixel(int x, int y) {
    uint32_t r = static_cast<uint32_t>(x), g = static_cast<uint32_t>(y * 40),
             b = 0xC0u ^ static_cast<uint32_t>(x);
    uint32_t a = 0x10u + static_cast<uint32_t>(y);
    return r | g << 8 | b << 16 | a << 24;
}

// Adds one 16-byte quadword, low half first and each half low byte first, whatever the host's byte
// order.
void appendQuad(std::vector<uint8_t>& out, uint64_t low, uint64_t high) {
    for (uint64_t half : {low, high})
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(half >> (8 * i)));
}

// A host-to-local transfer of the pattern as PSMCT32, as the renderer uploads a texture.
void uploadPattern() {
    constexpr uint64_t kAd = 0xE, kPacked = 0, kImage = 2;
    std::vector<uint8_t> gif;
    // The tag announces four quadwords with one register descriptor each. Descriptor 0xE makes
    // every one of them a register write: the value in the low half, the register number in the
    // high half.
    appendQuad(gif, 4 | 1ull << 15 | kPacked << 58 | 1ull << 60, kAd);
    // The destination is counted in blocks of 256 bytes: 3 * 8192 / 256 = 96.
    uint64_t block = kPage * 8192 / 256;
    appendQuad(gif, block << 32 | uint64_t{kWidth / 64} << 48 | uint64_t{0} << 56, 0x50); // BITBLTBUF
    appendQuad(gif, 0, 0x51);                                                             // TRXPOS
    appendQuad(gif, uint64_t{kWidth} | uint64_t{kHeight} << 32, 0x52);                    // TRXREG
    // Writing this register starts the transfer, so the destination, position and size have to be
    // set before it.
    appendQuad(gif, 0, 0x53);                                                             // TRXDIR
    constexpr int kQuads = kWidth * kHeight / 4;
    // Four 32-bit pixels fill a quadword, so the 192 pixels need 48 quadwords of image data after
    // this tag.
    appendQuad(gif, kQuads | 1ull << 15 | kImage << 58, 0);
    // Two pixels, 8 bytes, are added per step. The width is even, so both lie in the same row.
    for (int i = 0; i < kWidth * kHeight; i += 2) {
        uint64_t first = patternPixel(i % kWidth, i / kWidth),
                 second = patternPixel((i + 1) % kWidth, i / kWidth);
        for (uint64_t pixel : {first, second})
            for (int b = 0; b < 4; ++b)
                gif.push_back(static_cast<uint8_t>(pixel >> (8 * b)));
    }
    host::gs::machineGs().receiveGif(gif.data(), gif.size() / 16);
}

class Screenshot : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        host::runtime::setHostDirectory(dir_.path().string());
    }

    static bool patternStored() {
        uploadPattern();
        return host::gs::machineGs().readPixel(kPage, 1, 0, 1, 0) == patternPixel(1, 0);
    }
    // The file's header, then its pixels as 32-bit blue, green, red, alpha in file order.
    std::string capture(int psm) {
        EXPECT_EQ(gsSaveScreenshot("host:capture.tga", kPage * 8192, kWidth, kHeight, psm), 0);
        return quarnel::testing::readFile(dir_.path() / "capture.tga");
    }

    quarnel::testing::TempDir dir_;
};

TEST_F(Screenshot, HeaderAndBottomUpBgraPixelsIn32BitFormat) {
    if (!patternStored()) GTEST_SKIP() << "the GS emulation does not store uploads yet";
    std::string file = capture(0);
    ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
    const uint8_t expectedHeader[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 32, 8};
    EXPECT_EQ(std::memcmp(file.data(), expectedHeader, 18), 0);
    host::screen::TgaHeader header;
    std::memcpy(&header, file.data(), sizeof header);
    EXPECT_EQ(header.width.get(), kWidth);
    EXPECT_EQ(header.height.get(), kHeight);
    const auto* pixels = reinterpret_cast<const uint8_t*>(file.data() + 18);
    for (int row = 0; row < kHeight; ++row) {
        int y = kHeight - 1 - row; // the last screen row comes first
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = pixels + (row * kWidth + x) * 4;
            uint32_t expected = patternPixel(x, y);
            ASSERT_EQ(p[0], (expected >> 16) & 0xFF) << x << "," << y;
            ASSERT_EQ(p[1], (expected >> 8) & 0xFF) << x << "," << y;
            ASSERT_EQ(p[2], expected & 0xFF) << x << "," << y;
            ASSERT_EQ(p[3], expected >> 24) << x << "," << y;
        }
    }
}

TEST_F(Screenshot, ReplacesALargerEarlierFileWhole) {
    std::ofstream(dir_.path() / "capture.tga", std::ios::binary) << std::string(100000, 'x');
    std::string file = capture(0);
    ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
    EXPECT_EQ(file.find('x', 18), std::string::npos); // no tail of the earlier file
}

TEST_F(Screenshot, TwentyFourBitFormatHasOpaqueAlpha) {
    if (!patternStored()) GTEST_SKIP() << "the GS emulation does not store uploads yet";
    std::string file = capture(1);
    ASSERT_EQ(file.size(), 18u + kWidth * kHeight * 4);
    const auto* pixels = reinterpret_cast<const uint8_t*>(file.data() + 18);
    // Pixel 5 of the first file row is screen pixel (5, 2), because the bottom row is written
    // first.
    uint32_t expected = patternPixel(5, kHeight - 1);
    EXPECT_EQ(pixels[5 * 4 + 0], (expected >> 16) & 0xFF);
    EXPECT_EQ(pixels[5 * 4 + 2], expected & 0xFF);
    // The uploaded alphas are 0x10 to 0x12, so a stored alpha that leaked into the file would be
    // noticed here.
    for (int i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(pixels[i * 4 + 3], 0xFF) << i;
}

TEST_F(Screenshot, RefusedRequestsWriteNothing) {
    struct Case {
        const char* file;
        int width, height, psm;
    } cases[] = {
        {"host:capture.tga", kWidth, kHeight, 5},    {"host:capture.tga", 32, kHeight, 0},
        {"host:capture.tga", kWidth, 0, 0},          {"host:capture.tga", 4096, kHeight, 0},
        {"host:../capture.tga", kWidth, kHeight, 0}, {nullptr, kWidth, kHeight, 0},
    };
    for (const Case& c : cases)
        EXPECT_LT(gsSaveScreenshot(c.file, kPage * 8192, c.width, c.height, c.psm), 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "capture.tga"));
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "capture.tga"));
}

TEST(DebugFont, PrintableGlyphsAreLitAndDistinctTheRestEmpty) {
    const uint8_t* font = debugFont();
    // The explicit length of 8 keeps zero rows, which would otherwise end the string early.
    auto glyph = [&](int code) { return std::string(reinterpret_cast<const char*>(font + 8 * code), 8); };
    const std::string empty(8, '\0');
    std::set<std::string> seen;
    for (int code = 0; code < 256; ++code) {
        // Codes 33 to 126 must be lit; the space and code 127 belong to the empty ones.
        if (code > ' ' && code < 127) {
            EXPECT_NE(glyph(code), empty) << code;
            // insert reports false in second when an equal glyph is already in the set.
            EXPECT_TRUE(seen.insert(glyph(code)).second) << "glyph " << code << " repeats another";
        } else {
            EXPECT_EQ(glyph(code), empty) << code;
        }
    }
    // Every glyph leaves the rightmost column dark, so characters 8 pixels apart never touch.
    for (int i = 0; i < 256 * 8; ++i)
        EXPECT_EQ(font[i] & 1, 0) << "glyph " << i / 8 << " row " << i % 8;
}

} // namespace
