// The scroll message: a fixed text moving right to left along the top of the screen, 14 characters
// at a time, each lit pixel of the 8 x 8 font drawn as a small square of two triangles.
#pragma once

#include <cstdint>

// 1167 printable characters (codes 32 to 122), one empty window's width of spaces at each end.
extern const char scrollMessage[];
constexpr int32_t kScrollMessageLength = 1167;
constexpr int32_t kScrollWindowChars = 14;

// The characters on show, NUL-terminated; the last two bytes stay 0.
extern char scrollWindow[16];
// Start of the window in scrollMessage; null until the first frame drawn with the scroll shown.
extern const char* scrollPosition;
// Shift of the window in font pixels, 0 to 8.
extern int32_t scrollOffset;

// Where the frame's window goes: not drawn at all (scroll hidden), or drawn with this shift.
struct ScrollStep {
    bool drawn;
    int32_t shift;
};
// Advances the scroll by one frame without drawing.
ScrollStep advanceScroll();

// Baseline of window column k of n: the fixed bumpy line the text moves along.
int32_t scrollBaseline(int32_t column, int32_t count);

// Draws this frame's window and advances the scroll. Leaves the current matrix holding the
// scroller's transform.
void drawScrollMessage();
// Emits two triangles per lit pixel of glyph c into the open triangle primitive, top-left corner
// at (x, y, z), one unit per font pixel.
void drawGlyph(int32_t x, int32_t y, int32_t z, char c);
