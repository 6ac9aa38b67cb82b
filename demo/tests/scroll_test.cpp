// The message text, the window's walk through it, the baselines and the glyph squares.
#include "demo/pad.h"
#include "demo/scroll.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Follows the scrolling message from its text to the squares drawn for it. advanceScroll moves
// scrollPosition and scrollOffset and fills scrollWindow with 14 characters; drawScrollMessage
// advances once itself, then places the window and draws its glyphs. This state is global, so each
// test begins with fake::reset(), which leaves the position null. Tests that need a certain place
// set scrollPosition by hand and scrollOffset to 8, which makes the next advance move on by one
// character.
class ScrollTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

const std::string kHelp =
    "You can press L2 to turn it off anytime. SELECT toggles sparks/shapes. Most of the pad "
    "buttons do something as do the analog sticks. Just wiggle and push, you should figure "
    "them out in no time.";
const std::string kButtons =
    "Here are some other buttons: L1, captures screen to host:capture.tga; R1, saves "
    "'supershape' mesh to host:shape(1-4).raw; DPad UP/DOWN zoom in/out; SQUARE/CROSS "
    "toggle auto rotation; CIRCLE will generate a new mesh; the rest I'll leave to your "
    "nimble fingers.";

TEST_F(ScrollTest, MessageShape) {
    std::string m = scrollMessage;
    // The wrap test builds on this length: the last full window starts at 1167 - 14 = 1153.
    ASSERT_EQ(m.size(), 1167u);
    for (char c : m)
        EXPECT_TRUE(c >= 32 && c <= 122) << int(c);
    // The blanks at both ends are one window wide, so the text enters from an empty window and the
    // wrap goes from blank to blank.
    EXPECT_EQ(m.substr(0, 14), std::string(14, ' '));
    EXPECT_NE(m[14], ' ');
    EXPECT_EQ(m.substr(m.size() - 14), std::string(14, ' '));
    EXPECT_NE(m[m.size() - 15], ' ');
    size_t help = m.find(kHelp);
    size_t buttons = m.find(kButtons);
    ASSERT_NE(help, std::string::npos);
    ASSERT_NE(buttons, std::string::npos);
    EXPECT_LT(help, buttons);
    // The run of 15 spaces sits between the two passages, before the question.
    size_t run = m.find(std::string(15, ' '), 14);
    // The search starts at 14 to pass the leading blanks, and the closing run of 14 is too short
    // to match.
    ASSERT_NE(run, std::string::npos);
    EXPECT_GT(run, help + kHelp.size());
    EXPECT_NE(m[run + 15], ' ');
    EXPECT_NE(m.find('?', run), std::string::npos);
    EXPECT_LT(m.find('?', run), buttons);
    EXPECT_NE(m.find("Ondrak"), std::string::npos);
    EXPECT_LT(m.find("Ondrak"), help);
}

TEST_F(ScrollTest, FirstFramesAndTheFiveFrameCharacter) {
    std::vector<int32_t> shifts;
    for (int i = 0; i < 11; ++i)
        shifts.push_back(advanceScroll().shift);
    // A character lasts five frames, with shifts 4, 4, 2, 0, -2. The first one lacks a 4 because
    // the opening frame already leaves the offset at 2. Eleven frames are thus 4 + 5 + 2, which
    // puts the window at the third character.
    EXPECT_EQ(shifts, (std::vector<int32_t>{4, 2, 0, -2, 4, 4, 2, 0, -2, 4, 4}));
    EXPECT_EQ(scrollPosition, scrollMessage + 2);
    EXPECT_EQ(scrollOffset, 2);
    EXPECT_EQ(std::string(scrollWindow), std::string(scrollMessage + 2, 14));
    // The 14 characters are followed by two zero bytes, so the window can be read as a string.
    EXPECT_EQ(scrollWindow[14], 0);
    EXPECT_EQ(scrollWindow[15], 0);
}

TEST_F(ScrollTest, FirstFrameLeavesOffsetTwoAtTheStart) {
    ScrollStep step = advanceScroll();
    EXPECT_TRUE(step.drawn);
    EXPECT_EQ(step.shift, 4);
    EXPECT_EQ(scrollPosition, scrollMessage);
    EXPECT_EQ(scrollOffset, 2);
}

TEST_F(ScrollTest, WrapsFromTheLastWindowToTheStart) {
    advanceScroll();
    // The last full window; with offset 8 the next advance has nowhere further to go and must
    // wrap.
    scrollPosition = scrollMessage + 1167 - 14;
    scrollOffset = 8;
    advanceScroll();
    EXPECT_EQ(scrollPosition, scrollMessage);
    EXPECT_EQ(std::string(scrollWindow), std::string(14, ' '));
    // One pass takes 1154 window positions.
    int advances = 0;
    while (scrollPosition != scrollMessage + 1167 - 14) {
        // Forcing the offset skips the frames in between, so each pass of the loop is one whole
        // character.
        scrollOffset = 8;
        advanceScroll();
        ++advances;
    }
    // 1153 moves lead from the first window to the last, and the wrap back makes 1154.
    EXPECT_EQ(advances, 1153);
}

TEST_F(ScrollTest, HiddenScrollStandsStill) {
    scrollEnabled = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(advanceScroll().drawn);
    // Hidden from the start, the scroll does not even take up its first position.
    EXPECT_EQ(scrollPosition, nullptr);
    drawScrollMessage();
    EXPECT_TRUE(fake::calls.empty());
    // Shown again, it starts at the beginning.
    scrollEnabled = 1;
    advanceScroll();
    EXPECT_EQ(scrollPosition, scrollMessage);
    advanceScroll();
    scrollEnabled = 0;
    advanceScroll();
    scrollEnabled = 1;
    // The two visible advances gave shifts 4 and 2. The hidden one used up no step, so the next
    // shift is 0.
    EXPECT_EQ(advanceScroll().shift, 0);
}

TEST_F(ScrollTest, Baselines) {
    std::vector<int32_t> got;
    for (int32_t k = 0; k < 14; ++k)
        got.push_back(scrollBaseline(k, 14));
    // Neighbouring columns differ by at most one unit. The last value, -49 for column 13, is the
    // one the window test relies on.
    EXPECT_EQ(got,
              (std::vector<int32_t>{-50, -50, -49, -49, -49, -50, -49, -49, -50, -49, -49, -50, -50, -49}));
}

TEST_F(ScrollTest, GlyphRowsEndAtTheirLastLitPixel) {
    // The high bit is the leftmost pixel, and the byte's place within the glyph's eight is the
    // row.
    fake::font[8 * 'A' + 0] = 0xC0; // two leftmost pixels
    fake::font[8 * 'A' + 2] = 0x01; // rightmost pixel
    drawGlyph(10, 20, 3, 'A');
    EXPECT_EQ(fake::countCalls("glColor3d"), 3u);
    EXPECT_EQ(fake::callsNamed("glColor3d")[0].args, (std::vector<double>{255, 128, 64}));
    auto v = fake::callsNamed("glVertex3i");
    // Three lit pixels at two triangles each give 3 * 6 = 18 vertices; unlit pixels give none.
    ASSERT_EQ(v.size(), 18u);
    // The first square: (x, y), (x+1, y), (x+1, y+1), (x+1, y+1), (x, y+1), (x, y).
    std::vector<std::vector<double>> square = {{10, 20, 3}, {11, 20, 3}, {11, 21, 3},
                                               {11, 21, 3}, {10, 21, 3}, {10, 20, 3}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].args, square[i]);
    EXPECT_EQ(v[6].args, (std::vector<double>{11, 20, 3}));
    // The third square comes from bit 0 of row 2: x = 10 + 7, y = 20 + 2.
    EXPECT_EQ(v[12].args, (std::vector<double>{17, 22, 3}));
}

TEST_F(ScrollTest, HighCodesSelectTheUpperGlyphs) {
    fake::font[8 * 200 + 7] = 0x80;
    // Where char is signed, 200 arrives as -56, so the glyph index has to be taken as unsigned to
    // reach entry 8 * 200.
    drawGlyph(0, 0, 0, static_cast<char>(200));
    auto v = fake::callsNamed("glVertex3i");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].args, (std::vector<double>{0, 7, 0}));
}

TEST_F(ScrollTest, WindowIsPlacedAndDrawnInOnePrimitive) {
    fake::font[8 * ' '] = 0; // spaces are empty
    for (int i = 0; i < 8; ++i)
        fake::font[8 * 'W' + i] = 0xFF;
    advanceScroll();
    // After the advance the window starts 13 characters before the 'W', which puts it in column
    // 13.
    scrollPosition = std::strchr(scrollMessage, 'W') - 14; // one advance puts 'W' in the last column
    scrollOffset = 8;
    fake::calls.clear();
    drawScrollMessage();
    EXPECT_EQ(fake::callsNamed("glTranslated")[0].args, (std::vector<double>{-56, 0, -55}));
    // The half turn about x flips y, so glyph rows with growing y run down the screen.
    EXPECT_EQ(fake::callsNamed("glRotated")[0].args, (std::vector<double>{180, 1, 0, 0}));
    EXPECT_EQ(fake::callsNamed("glBegin")[0].args, (std::vector<double>{4}));
    EXPECT_EQ(fake::countCalls("glEnd"), 1u);
    // The first square of the 'W': column 13, shift 4, baseline -49.
    std::vector<fake::Call> v = fake::callsNamed("glVertex3i");
    ASSERT_FALSE(v.empty());
    // x is the shift plus eight units per column, 4 + 104 = 108. It can be the first vertex only
    // if the 13 columns before it draw nothing.
    EXPECT_EQ(v[0].args, (std::vector<double>{4 + 8 * 13, -49, 0}));
}

} // namespace
