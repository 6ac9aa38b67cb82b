// The drawing pipeline. A primitive's drawing state is snapshot once into a DrawState (formats,
// tests and texture resolved into plain values), then the rasterizer walks the pixels that the
// primitive covers inside the scissor rectangle with an inner loop specialised for that state.
#pragma once

#include "platform/host/gs/fields.h"
#include "platform/host/gs/memory_layout.h"

#include <cstddef>
#include <cstdint>

namespace host::gs {

namespace raster {
struct Kernels;

// The channels of a 16-bit colour as 8-bit ones (red in the low byte): each field's five bits
// shifted up, the low three zero. The alpha bit is the caller's to place.
inline uint32_t rgbOf16(uint32_t c) {
    return ((c & 0x1F) << 3) | ((c & 0x3E0) << 6) | ((c & 0x7C00) << 9);
}

// Quotients rounded up and down (toward plus and minus infinity) for d > 0.
inline int64_t ceilDiv(int64_t n, int64_t d) {
    return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}
inline int64_t floorDiv(int64_t n, int64_t d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}
// ceilDiv(n, 16) for n <= INT64_MAX - 15: ceil(n / 16) = floor((n + 15) / 16) for whole n, and the
// arithmetic shift floors.
inline int64_t ceilDiv16(int64_t n) {
    return (n + 15) >> 4;
}
} // namespace raster

// A queued vertex: window position in 1/16 pixel (X - OFX, Y - OFY), and what RGBAQ, ST and UV held
// when its XYZ was written.
struct Vertex {
    int32_t x = 0, y = 0;
    uint32_t z = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    float s = 0, t = 0, q = 1;
    uint32_t u = 0, v = 0; // UV, texels in 10.4 fixed point
};

struct DrawingContext {
    XyOffset xyoffset{};
    Scissor scissor{};
    Alpha alpha{};
    Test test{};
    Frame frame{};
    Zbuf zbuf{};
    Tex0 tex0{};
    Tex1 tex1{};
    Clamp clamp{};
};

// Texture coordinate wrap on one axis: ((clamp(i, lo, hi) & mask) | bits).
struct Wrap {
    int32_t lo, hi, mask, bits;
    int32_t apply(int32_t i) const { return ((i < lo ? lo : i > hi ? hi : i) & mask) | bits; }

    // The highest coordinate that apply() gives for any i, its result read as unsigned, as texels are
    // addressed: UINT32_MAX where it can be negative. The clamp gives lo ..= hi, or only lo or hi
    // where they cross; & mask keeps a coordinate c >= 0 at most c, and a mask >= 0 keeps any at most
    // mask; | bits sets no bit above the highest of its operands.
    uint32_t highest() const {
        if (bits < 0) return UINT32_MAX;
        uint32_t top = mask >= 0 ? static_cast<uint32_t>(mask | bits) : UINT32_MAX;
        if (lo >= 0 && hi >= 0) {
            uint32_t clamped = static_cast<uint32_t>(lo > hi ? lo : hi);
            if (bits != 0) {
                for (int shift = 1; shift < 32; shift *= 2)
                    clamped |= clamped >> shift; // every bit below the highest
                clamped |= static_cast<uint32_t>(bits);
            }
            if (clamped < top) top = clamped;
        }
        return top;
    }
    // Whether every coordinate that apply() gives lies in 0 ..= 2047 (11 bits).
    bool narrow() const { return highest() < 2048; }
};

struct DrawState {
    enum class FrameFormat { Ct32, Ct24, Ct16 };
    enum class DepthFormat { None, Z32, Z24, Z16 };
    enum class TextureMode { None, Nearest32, Bilinear32, Generic };

    // Scissor rectangle in window pixels, inclusive.
    int32_t scissorX0 = 0, scissorX1 = -1, scissorY0 = 0, scissorY1 = -1;

    FrameFormat frameFormat = FrameFormat::Ct32;
    layout::Buffer frame;
    bool frameWrite = true;
    uint32_t frameMask = 0; // bits of the 32-bit colour not written (FBMSK, plus what the format keeps)

    DepthFormat depthFormat = DepthFormat::None; // None: no depth test and no depth write
    layout::Buffer depth;
    bool depthWrite = false;
    uint64_t depthBias = 0; // a pixel passes when z + depthBias > stored
    uint32_t depthMax = 0;

    // Alpha test done per pixel; tests that always pass or always fail are folded into the writes.
    bool alphaTest = false;
    uint32_t alphaMethod = 0, alphaRef = 0, alphaFail = 0;

    bool gouraud = false;
    TextureMode texture = TextureMode::None;
    bool textureFixedPoint = false; // FST: UV in texels rather than S/Q, T/Q
    bool bilinear = false;
    uint32_t texturePsm = 0;
    layout::Buffer texels;
    float scaleU = 1, scaleV = 1; // texels per unit of S/Q and T/Q (2^TW, 2^TH), 1 with UV
    Wrap wrapU{}, wrapV{};
    bool decal = false;
    bool textureAlpha = true; // TCC

    // The inner loops chosen for this state, set by prepareKernels(); without them each primitive
    // chooses its own. `flatKernels` draw points, lines and sprites, which take one colour.
    const raster::Kernels* kernels = nullptr;
    const raster::Kernels* flatKernels = nullptr;
    // Whether the texels it may read lie apart from the words it may write, set beside the kernels.
    bool texelsApart = false;
    // wrapU.narrow() and wrapV.narrow(), set beside the kernels.
    bool narrowColumns = false, narrowRows = false;

    // The words that the texture may be read from, at any texture coordinates.
    layout::WordRange texelWords() const { return texels.words(wrapU.highest(), wrapV.highest()); }
    // The words of `buffer` that pixels inside the scissor rectangle lie in.
    layout::WordRange scissoredWords(const layout::Buffer& buffer) const {
        return buffer.words(static_cast<uint32_t>(scissorX1 > 0 ? scissorX1 : 0),
                            static_cast<uint32_t>(scissorY1 > 0 ? scissorY1 : 0));
    }

    // True when the state touches no pixel at all.
    bool drawsNothing() const { return !frameWrite && !depthWrite; }
    // Anything beyond the straight path: a per-pixel alpha test, masked writes, a test without write.
    bool needsGenericPath() const;
};

// The pixels of textured triangles that wait to be drawn four at a time (at most three), and
// the constants of the state that queued them: they are kept from one triangle to the next that the
// same state draws, so that the next triangle's pixels fill the group and the constants are worked
// out once. One to a drawing thread, never shared between threads.
// Invariant, kept by every thread that draws through one: while pixels wait, the state that queued
// them lies at the same address with the same contents, and local memory is read or written only by
// the triangles that join them. So draw() comes first before every other primitive and every
// triangle drawn otherwise, before the state changes or another copy of it draws, and before anything
// else reads or writes local memory (a transfer, a read, the end of a bin, of a batch or of a frame).
// Pixels are drawn in the order they were queued, so depth tests and stores keep the primitives'
// order and their pixels'.
class PendingPixels {
  public:
    PendingPixels() = default;
    PendingPixels(const PendingPixels&) = delete;
    PendingPixels& operator=(const PendingPixels&) = delete;

    // Draws the waiting pixels, if any; then nothing is held.
    void draw() {
        if (drawHeld_) drawHeld_(*this);
    }

    // For the kernel whose pixels wait here: `drawHeld` draws them and calls release().
    using DrawHeld = void (*)(PendingPixels&);
    static constexpr size_t kBytes = 1536;
    bool heldBy(DrawHeld drawHeld, const DrawState& state, const uint32_t* words) const {
        return drawHeld_ == drawHeld && state_ == &state && words_ == words;
    }
    void hold(DrawHeld drawHeld, const DrawState& state, const uint32_t* words) {
        drawHeld_ = drawHeld, state_ = &state, words_ = words;
    }
    void release() { drawHeld_ = nullptr, state_ = nullptr, words_ = nullptr; }
    void* storage() { return storage_; }

  private:
    DrawHeld drawHeld_ = nullptr;
    const DrawState* state_ = nullptr;
    const uint32_t* words_ = nullptr;
    alignas(64) unsigned char storage_[kBytes];
};

// Local memory seen by the rasterizer (4 MiB as 32-bit words), and the drawing thread's waiting
// pixels: none where each triangle draws all of its own.
struct Target {
    uint32_t* words;
    PendingPixels* pending = nullptr;
    // Draws the waiting pixels: before anything but a triangle that joins them draws.
    void drawWaiting() const {
        if (pending) pending->draw();
    }
};

// The sets of inner loops, alike in every byte they write: SSE2's, the only one outside x86-64, and
// AVX2's, on the x86-64 processors that have it.
enum class KernelSet { Sse2, Avx2 };
// Whether this build has `set` and the processor runs it.
bool kernelSetRuns(KernelSet set);
// The set that prepareKernels() chooses from: from start-up the fastest one that the processor runs.
KernelSet kernelSet();
// Makes prepareKernels() choose from `set` from now on, if the processor runs it (else false, and
// nothing changes). States prepared before keep the kernels of their set.
bool useKernelSet(KernelSet set);

// Chooses `state`'s inner loops once, for all the primitives drawn with it; call again after a change.
void prepareKernels(DrawState& state);

void drawPoint(const DrawState& state, Target target, const Vertex& v);
void drawLine(const DrawState& state, Target target, const Vertex& v0, const Vertex& v1);
void drawTriangle(const DrawState& state, Target target, const Vertex& v0, const Vertex& v1,
                  const Vertex& v2);
void drawSprite(const DrawState& state, Target target, const Vertex& v0, const Vertex& v1);
// A primitive of PRIM type `type` (not the reserved one) from its vertices in queue order.
void drawPrimitive(const DrawState& state, Target target, uint32_t type, const Vertex* vertices);

// One texel as RGBA8 (R lowest) from a texture buffer of format `psm`.
uint32_t fetchTexel(const uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x,
                    uint32_t y);

} // namespace host::gs
