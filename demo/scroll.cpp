/*
 * Scrolls a long message through a 14-character window, drawing each set font bit as a small
 * square of two triangles. Each frame first advances the shared window, message position and
 * offset, then draws the window at the shift that step returned. Set-up happens on the first
 * enabled frame, and the message starts over after its last window.
 */
#include "demo/scroll.h"

#include "demo/pad.h"
#include "gl/gl.h"
#include "platform/console.h"

#include <cmath>
#include <cstring>

// Parts: an empty window, the opening, the first help, greetings and closing remarks, a pause of
// 15 spaces, the question, the button help, the farewell and an empty window.
const char scrollMessage[] =
    "              "
    "Welcome to Quarnel, a small real-time demo by Ondrak. Thank you for watching, and sorry for the plain "
    "old scroller: it was the quickest thing to write and it does the job. "
    "You can press L2 to turn it off anytime. SELECT toggles sparks/shapes. Most of the pad buttons do "
    "something as do the analog sticks. Just wiggle and push, you should figure them out in no time."
    " Greetings fly out to Vextra, Mossling, Kilnbeard, Pixelfen, Oblong Jo, Quillet, Tarrow and the whole "
    "Marsh Basement crew. Ondrak signing off the chatter: this was made on cold evenings with far too much "
    "tea, the sparks were the most fun to tune, and the meshes still surprise me every time CIRCLE rolls the "
    "dice. Keep the pad close and the volume of your imagination up high."
    "               "
    "Have you found the button that scatters the sparks yet? "
    "Here are some other buttons: L1, captures screen to host:capture.tga; R1, saves 'supershape' mesh to "
    "host:shape(1-4).raw; DPad UP/DOWN zoom in/out; SQUARE/CROSS toggle auto rotation; CIRCLE will generate "
    "a new mesh; the rest I'll leave to your nimble fingers."
    " That is all for now, take good care and do see you in the next one!"
    "              ";
// Ties the text to the length in the header, plus the closing zero; the last window's start is
// computed from that length.
static_assert(sizeof scrollMessage == kScrollMessageLength + 1);

char scrollWindow[16] = {};
const char* scrollPosition = nullptr;
int32_t scrollOffset = 0;

namespace {

constexpr const char* kLastWindowStart = scrollMessage + kScrollMessageLength - kScrollWindowChars;

// Every window start up to the last one has 14 characters after it; the window's last two bytes
// stay 0, so it stays a 14-character string.
void fillWindow() {
    std::memcpy(scrollWindow, scrollPosition, kScrollWindowChars);
}

void drawWindow(int32_t shift) {
    int32_t n = static_cast<int32_t>(std::strlen(scrollWindow));
    glLoadIdentity();
    glTranslated(static_cast<double>(-(n / 2) * 8), 0.0, -55.0);
    // The half-turn about x makes glyph rows run downwards on the screen.
    glRotated(180.0, 1.0, 0.0, 0.0);
    // One batch holds the whole window, so the glyph code below may only send colours and
    // vertices.
    glBegin(GL_TRIANGLES);
    for (int32_t k = 0; k < n; ++k)
        drawGlyph(shift + 8 * k, scrollBaseline(k, n), 0, scrollWindow[k]);
    glEnd();
}

void emitPixel(int32_t x, int32_t y, int32_t z) {
    glVertex3i(x, y, z);
    glVertex3i(x + 1, y, z);
    glVertex3i(x + 1, y + 1, z);
    glVertex3i(x + 1, y + 1, z);
    glVertex3i(x, y + 1, z);
    glVertex3i(x, y, z);
}

} // namespace

ScrollStep advanceScroll() {
    // Position and offset stay as they are while the scroller is off, so it resumes where it
    // stopped.
    if (!scrollEnabled) return {false, 0};
    if (!scrollPosition) {
        std::memset(scrollWindow, 0, sizeof scrollWindow);
        scrollPosition = scrollMessage;
        fillWindow();
    }
    // Four calls give shifts 4, 2, 0 and -2. The fifth moves the window on by one character, which
    // is 8 units, so its shift of 4 puts the text where -4 would have put it before.
    if (scrollOffset < 8) {
        ScrollStep step{true, 4 - scrollOffset};
        scrollOffset += 2;
        return step;
    }
    // The first and last windows are both blank, so the jump back to the start does not show.
    scrollPosition = scrollPosition == kLastWindowStart ? scrollMessage : scrollPosition + 1;
    fillWindow();
    scrollOffset = 0;
    return {true, 4};
}

// `column` must be below `count`, or the division fails. The quotient is taken in radians and the
// sum is cut towards zero: with 14 characters, column 0 gives sin(180), about -0.80, and so -50,
// while column 13 gives sin(2520), about 0.43, and so -49.
int32_t scrollBaseline(int32_t column, int32_t count) {
    int32_t m = count - column;
    return static_cast<int32_t>(-50.0 + std::sin(static_cast<double>(2520 / m)));
}

void drawScrollMessage() {
    ScrollStep step = advanceScroll();
    if (step.drawn) drawWindow(step.shift);
}

void drawGlyph(int32_t x, int32_t y, int32_t z, char c) {
    // Eight bytes per glyph, one for each row. The cast keeps character codes above 127 from
    // indexing backwards where char is signed.
    const uint8_t* glyph = debugFont() + 8 * static_cast<uint8_t>(c);
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t b = glyph[r];
        // The top bit is the leftmost pixel, and the row ends once no set bits remain: 0xC0 draws
        // pixels 0 and 1 and stops.
        for (int32_t j = 0; b != 0 && j < 8; ++j) {
            if (b & 0x80) {
                glColor3d(255.0, 128.0, 64.0);
                emitPixel(x + j, y + r, z);
            }
            b = static_cast<uint8_t>(b << 1);
        }
    }
}
