// Drawing in bands and the kernels' choice against the GS's own order, where memory is shared in ways
// the demo never draws: rows that share words, a texture that a later primitive of the same batch
// overwrites, a texture on the pages of its own frame or depth buffer. Each shrunk trace draws the
// same bytes on 1, 2, 4 and 8 threads, again and again, and on every kernel its states can take; a
// differential run over random traces of every primitive, format, wrap, test and transfer holds the
// same on bands against one thread and on the straight kernels against the generic ones, and random
// frames that interleave drawing with privileged writes, CSR polls and SIGNAL and FINISH events show
// the same pictures and read the same values on the GS's own thread as on the caller's.
#include "platform/host/gs/codes.h"
#include "platform/host/gs/tests/kernel_sets.h"
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace host::gs {
namespace {

using namespace testing;

// A trace as the GS receives it: register writes, image data for a host-to-local transfer, and the
// privileged registers' writes and reads between them.
struct Item {
    uint8_t address = 0;
    uint64_t value = 0;
    std::vector<uint32_t> image; // not empty: an IMAGE transfer of these pixels
    uint32_t privileged = 0;     // not 0: a write of `value` to this privileged register, or a read
    bool read = false;
};
using Trace = std::vector<Item>;

// Registers of drawing context `c` (0 or 1): each _2 register follows its _1.
uint8_t inContext(uint8_t reg1, int c) {
    return static_cast<uint8_t>(reg1 + c);
}

class Builder {
  public:
    Builder& ad(uint8_t address, uint64_t value) {
        trace.push_back({address, value, {}});
        return *this;
    }
    Builder& rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q = 1.0f) {
        return ad(reg::RGBAQ,
                  r | g << 8 | b << 16 | uint64_t{a} << 24 | uint64_t{std::bit_cast<uint32_t>(q)} << 32);
    }
    Builder& st(float s, float t) {
        return ad(reg::ST, std::bit_cast<uint32_t>(s) | uint64_t{std::bit_cast<uint32_t>(t)} << 32);
    }
    Builder& uv(uint32_t u, uint32_t v) { return ad(reg::UV, (u & 0x3FFF) | uint64_t{v & 0x3FFF} << 16); }
    // In 1/16 pixel, the offset being 0.
    Builder& xyz(uint32_t x16, uint32_t y16, uint32_t z) {
        return ad(reg::XYZ2, (x16 & 0xFFFF) | uint64_t{y16 & 0xFFFF} << 16 | uint64_t{z} << 32);
    }
    Builder& xy(uint32_t x, uint32_t y, uint32_t z = 0) { return xyz(x * 16, y * 16, z); }
    // Host-to-local transfer of w x h pixels of `psm` at (x, y) of the buffer at block `dbp`.
    Builder& upload(uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    std::mt19937& rng) {
        ad(reg::BITBLTBUF, uint64_t{dbp} << 32 | uint64_t{dbw} << 48 | uint64_t{psm} << 56);
        ad(reg::TRXPOS, uint64_t{x} << 32 | uint64_t{y} << 48);
        ad(reg::TRXREG, w | uint64_t{h} << 32);
        ad(reg::TRXDIR, 0);
        const uint32_t bytes = w * h * (psm == PSMCT32 ? 4 : psm == PSMCT24 ? 3 : 2);
        Item data;
        data.image.resize((bytes + 15) / 16 * 4);
        for (uint32_t& word : data.image)
            word = static_cast<uint32_t>(rng());
        if (!data.image.empty()) trace.push_back(std::move(data));
        return *this;
    }
    Trace trace;
};

// The values that privileged reads return go to `reads`.
void replay(Gs& gs, const Trace& trace, std::vector<uint64_t>* reads = nullptr) {
    Packet packet;
    bool empty = true;
    auto flush = [&] {
        if (!empty) packet.sendTo(gs);
        packet = Packet();
        empty = true;
    };
    for (const Item& item : trace) {
        if (item.privileged != 0) {
            flush();
            if (!item.read)
                gs.writePrivileged(item.privileged, item.value);
            else if (reads)
                reads->push_back(gs.readPrivileged(item.privileged));
            continue;
        }
        if (!item.image.empty()) {
            flush();
            sendWords(gs, imageWords(item.image));
            continue;
        }
        packet.ad(item.address, item.value);
        empty = false;
    }
    flush();
}

// The same trace with every alpha test that passes each pixel as a per-pixel test that passes each
// pixel (GEQUAL 0): the same drawing, through the generic kernels.
Trace perPixelAlphaTest(const Trace& trace) {
    Trace out = trace;
    for (Item& item : out) {
        if (!item.image.empty() || (item.address != reg::TEST_1 && item.address != reg::TEST_2)) continue;
        const Test test = Test::decode(item.value);
        if (test.ate && test.atst != atst::Always) continue;
        item.value = (item.value & ~uint64_t{0xFFF}) | 1 | uint64_t{atst::GEqual} << 1; // AREF 0
    }
    return out;
}

// Local memory after the trace, from `start`, drawn on `threads` with every primitive in bands.
std::vector<uint8_t> drawn(Gs& gs, const Trace& trace, const std::vector<uint8_t>& start) {
    gs.reset();
    std::memcpy(gs.localMemory(), start.data(), kLocalMemorySize);
    replay(gs, trace);
    const uint8_t* memory = gs.localMemory();
    return std::vector<uint8_t>(memory, memory + kLocalMemorySize);
}

// drawn() with the drawing states prepared from kernel set `set`.
std::vector<uint8_t> drawnWith(KernelSet set, Gs& gs, const Trace& trace, const std::vector<uint8_t>& start) {
    UsingKernelSet using_(set);
    return drawn(gs, trace, start);
}

std::vector<uint8_t> startingMemory(uint32_t seed) {
    std::vector<uint8_t> memory(kLocalMemorySize);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < memory.size(); i += 4) {
        const uint32_t word = static_cast<uint32_t>(rng());
        std::memcpy(memory.data() + i, &word, 4);
    }
    return memory;
}

// Offsets of the bytes that differ, the first few, for the message.
std::string firstDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::string out;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && count++ < 4) out += " " + std::to_string(i);
    return std::to_string(count) + " bytes differ, at" + out;
}

constexpr uint32_t kZAlways = 1u << 16 | ztst::Always << 17, kZGequal = 1u << 16 | ztst::GEqual << 17;

// Context `c` drawing into the frame at page `fbp`, `fbw` x 64 pixels wide, Z32 at page `zbp`, the
// scissor over (0, 0) .. (x1, y1), attributes from PRIM, no offset.
void context(Builder& b, int c, uint32_t fbp, uint32_t fbw, uint32_t zbp, uint32_t x1, uint32_t y1,
             uint32_t test) {
    b.ad(reg::PRMODECONT, 1)
        .ad(inContext(reg::FRAME_1, c), fbp | uint64_t{fbw} << 16)
        .ad(inContext(reg::ZBUF_1, c), zbp)
        .ad(inContext(reg::XYOFFSET_1, c), 0)
        .ad(inContext(reg::SCISSOR_1, c), uint64_t{x1} << 16 | uint64_t{y1} << 48)
        .ad(inContext(reg::TEST_1, c), test);
}

uint64_t primOf(uint32_t type, bool gouraud, bool textured, bool uv, int c) {
    return type | uint64_t{gouraud} << 3 | uint64_t{textured} << 4 | uint64_t{uv} << 8 | uint64_t(c) << 9;
}

// Gouraud triangles over rows 0 .. 127 of the scissor, overlapping, each with its own colours and
// depths: where rows share words, the later row of the later triangle must win.
void overlappingTriangles(Builder& b, int c, uint32_t width, std::mt19937& rng) {
    auto coordinate = [&](uint32_t n) { return static_cast<uint32_t>(rng() % (n * 16)); };
    for (int k = 0; k < 30; ++k) {
        b.ad(reg::PRIM, primOf(prim::Triangle, true, false, false, c));
        for (int v = 0; v < 3; ++v) {
            b.rgbaq(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, 0x80);
            b.xyz(coordinate(width), coordinate(128), static_cast<uint32_t>(rng()));
        }
    }
    b.ad(reg::PRIM, primOf(prim::Sprite, false, false, false, c)).rgbaq(9, 8, 7, 6);
    b.xy(1, 3, 5).xy(width - 2, 125, 5);
}

// The scissor `width` pixels wide over a buffer of `fbw` x 64: FBW 0 puts every page row on the first,
// a scissor wider than the buffer puts (x, y) on the words of (x - 64 FBW, y + 32).
Trace rowsSharingWords(int c, uint32_t fbw, uint32_t width, uint32_t test) {
    Builder b;
    std::mt19937 rng(11 + 10 * fbw + c);
    context(b, c, 0, fbw, 100, width - 1, 127, test);
    overlappingTriangles(b, c, width, rng);
    return b.trace;
}

// Textured primitives of every kind reading texture block `tbp0` (64 x 64, buffer width 1).
void texturedPrimitives(Builder& b, int c, uint32_t tbp0, bool bilinear, std::mt19937& rng) {
    b.ad(inContext(reg::TEX0_1, c),
         tbp0 | uint64_t{1} << 14 | uint64_t{6} << 26 | uint64_t{6} << 30 | uint64_t{1} << 34);
    b.ad(inContext(reg::TEX1_1, c), uint64_t{bilinear} << 5 | uint64_t{bilinear} << 6);
    b.ad(inContext(reg::CLAMP_1, c), 0);
    auto at = [&](uint32_t n) { return static_cast<uint32_t>(rng() % (n * 16)); };
    auto texture = [&](bool uv) {
        if (uv) {
            b.uv(static_cast<uint32_t>(rng() % 1024), static_cast<uint32_t>(rng() % 1024));
        } else {
            const float q = 0.5f + static_cast<float>(rng() % 100) / 50.0f;
            b.rgbaq(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, q);
            b.st(static_cast<float>(rng() % 1000) / 1000.0f * q,
                 static_cast<float>(rng() % 1000) / 1000.0f * q);
        }
    };
    for (int k = 0; k < 24; ++k) {
        const bool uv = k % 3 == 0, gouraud = k % 2 == 0;
        // Wide triangles and narrow ones (at most eight pixels across), sprites and lines.
        const uint32_t kind = k % 4;
        const uint32_t type = kind == 2 ? prim::Sprite : kind == 3 ? prim::Line : prim::Triangle;
        b.ad(reg::PRIM, primOf(type, gouraud, true, uv, c));
        const int vertices = type == prim::Triangle ? 3 : 2;
        const uint32_t left = at(56);
        for (int v = 0; v < vertices; ++v) {
            texture(uv);
            b.xyz(kind == 1 ? left + at(8) : at(64), at(64), static_cast<uint32_t>(rng()));
        }
    }
}

// A texture that a later primitive of the same batch overwrites: the earlier primitives sample the
// texels as they were, the later ones as overwritten.
Trace textureOverwrittenLater(int c, bool bilinear) {
    Builder b;
    std::mt19937 rng(31 + c);
    constexpr uint32_t kTexturePage = 200;
    context(b, c, 0, 1, 100, 63, 63, 0);
    b.upload(kTexturePage * 32, 1, PSMCT32, 0, 0, 64, 64, rng);
    texturedPrimitives(b, c, kTexturePage * 32, bilinear, rng);
    // Into the texture's pages, then back.
    b.ad(inContext(reg::FRAME_1, c), kTexturePage | uint64_t{1} << 16);
    b.ad(reg::PRIM, primOf(prim::Triangle, true, false, false, c));
    for (int v = 0; v < 3; ++v)
        b.rgbaq(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, 0x80).xy(v == 1 ? 64 : 0, v == 2 ? 64 : 0);
    b.ad(inContext(reg::FRAME_1, c), uint64_t{1} << 16);
    texturedPrimitives(b, c, kTexturePage * 32, bilinear, rng);
    return b.trace;
}

// A texture on the pages that its primitives write, as frame or as depth: each pixel reads its
// texels after the writes of the pixel before.
Trace textureOnItsOwnPages(int c, bool bilinear, bool onDepth, uint32_t zpsm = 0) {
    Builder b;
    std::mt19937 rng(41 + c + 2 * bilinear + 4 * onDepth + 8 * zpsm);
    constexpr uint32_t kFramePage = 0, kDepthPage = 8;
    context(b, c, kFramePage, 1, kDepthPage | zpsm << 24, 63, 63, onDepth ? kZAlways : 0);
    const uint32_t page = onDepth ? kDepthPage : kFramePage;
    b.upload(page * 32, 1, PSMCT32, 0, 0, 64, 64, rng);
    texturedPrimitives(b, c, page * 32, bilinear, rng);
    // Sprites whose pixels read the texels that the pixel two to their left writes: the frame's
    // pixel (x, y) is texel (x, y), the depth buffer's texel (x ^ 32, y ^ 16).
    const uint32_t u = onDepth ? 34 : 2, v = onDepth ? 16 : 0;
    for (uint32_t y : {0u, 8u}) {
        b.ad(reg::PRIM, primOf(prim::Sprite, false, true, true, c));
        b.uv(u * 16, (v + y) * 16).rgbaq(0x80, 0x80, 0x80, 0x80).xy(4, y, 0x100 + y);
        b.uv((u + 24) * 16, (v + y + 8) * 16).xy(28, y + 8, 0x100 + y);
    }
    return b.trace;
}

// A frame and a depth buffer on the same pages: each pixel writes its depth, then its colour.
Trace frameOnItsDepthPages(int c, uint32_t zpsm) {
    Builder b;
    std::mt19937 rng(51 + c + 2 * zpsm);
    context(b, c, 0, 1, zpsm << 24, 63, 63, kZAlways);
    b.ad(reg::PRIM, primOf(prim::Sprite, false, false, false, c)).rgbaq(1, 2, 3, 4).xy(0, 0, 0x12345678);
    b.xy(64, 64, 0x12345678);
    overlappingTriangles(b, c, 64, rng);
    return b.trace;
}

// A narrow textured triangle over pixels (x, y) .. (x + 2, y + 2), six pixels in rows of three, two
// and one.
void narrowTriangle(Builder& b, uint32_t x, uint32_t y, std::mt19937& rng) {
    const uint32_t z = static_cast<uint32_t>(rng());
    for (int v = 0; v < 3; ++v) {
        const float q = 0.5f + static_cast<float>(rng() % 100) / 50.0f;
        b.rgbaq(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, q);
        b.st(static_cast<float>(rng() % 1000) / 1000.0f * q, static_cast<float>(rng() % 1000) / 1000.0f * q);
        b.xy(x + (v == 1 ? 3 : 0), y + (v == 2 ? 3 : 0), z);
    }
}

// Three of them, each over the last, in context `c`: the straight kernels leave the last two of
// their 18 pixels, (x + 1, y + 1) and (x, y + 2), waiting for the next triangle's.
void narrowTriangles(Builder& b, int c, bool gouraud, uint32_t x, uint32_t y, std::mt19937& rng) {
    b.ad(reg::PRIM, primOf(prim::Triangle, gouraud, true, false, c));
    for (int k = 0; k < 3; ++k)
        narrowTriangle(b, x, y, rng);
}

constexpr uint32_t kStreamTexturePage = 200;

// Context `c` drawing into the 64 x 64 frame at page 0 over Z32 at page 100, depth test ALWAYS, so
// that the last pixel drawn at a place is the one seen, with the bilinear texture at
// kStreamTexturePage and texture function `tfx`; the scissor ends at column `x1`.
void streamContext(Builder& b, int c, uint32_t tfx, uint32_t x1 = 63) {
    context(b, c, 0, 1, 100, x1, 63, kZAlways);
    b.ad(inContext(reg::TEX0_1, c), kStreamTexturePage * 32 | uint64_t{1} << 14 | uint64_t{6} << 26 |
                                        uint64_t{6} << 30 | uint64_t{1} << 34 | uint64_t{tfx} << 35);
    b.ad(inContext(reg::TEX1_1, c), 1 << 5 | 1 << 6);
    b.ad(inContext(reg::CLAMP_1, c), 0);
}

// Narrow triangles of the second context at (8, 8), then `next`, over the pixels that wait.
template <typename Next> Trace narrowTrianglesThen(bool gouraud, Next next) {
    Builder b;
    std::mt19937 rng(61 + gouraud);
    streamContext(b, 0, 0);
    streamContext(b, 1, 0);
    b.upload(kStreamTexturePage * 32, 1, PSMCT32, 0, 0, 64, 64, rng);
    narrowTriangles(b, 1, gouraud, 8, 8, rng);
    next(b, rng);
    return b.trace;
}

// Each case runs on one kernel set, against what the reference set draws on one thread.
class Hazards : public OnEveryKernelSet {};

struct HazardCase {
    std::string name;
    Trace trace;
};

// Each case draws the same bytes on 1, 2, 4 and 8 threads, again and again, on the generic kernels
// and on the reference set.
void expectTheSameEverywhere(const std::vector<HazardCase>& cases) {
    const std::vector<uint8_t> start = startingMemory(5);
    Gs one, reference;
    one.setDrawingThreads(1);
    std::vector<std::unique_ptr<Gs>> banded;
    for (int threads : {2, 4, 8}) {
        banded.push_back(std::make_unique<Gs>());
        banded.back()->setDrawingThreads(threads, 8, true);
    }
    for (const HazardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = drawn(one, c.trace, start);
        ASSERT_NE(expected, start) << "the trace draws";
        EXPECT_TRUE(drawnWith(kReferenceSet, reference, c.trace, start) == expected)
            << "against the reference set";
        const std::vector<uint8_t> generic = drawn(one, perPixelAlphaTest(c.trace), start);
        EXPECT_TRUE(generic == expected) << "generic kernels: " << firstDifferences(generic, expected);
        for (int run = 0; run < 3; ++run)
            for (auto& gs : banded) {
                const std::vector<uint8_t> actual = drawn(*gs, c.trace, start);
                EXPECT_TRUE(actual == expected) << gs->drawingThreads() << " threads, run " << run << ": "
                                                << firstDifferences(actual, expected);
            }
    }
}

TEST_P(Hazards, SharedMemoryDrawsTheSameOnEveryThreadCountAndKernel) {
    std::vector<HazardCase> cases;
    for (int c : {0, 1}) {
        const std::string ctx = " in context " + std::to_string(c + 1);
        cases.push_back({"rows sharing words through FBW 0" + ctx, rowsSharingWords(c, 0, 64, kZAlways)});
        cases.push_back({"rows sharing words through a scissor wider than FBW" + ctx,
                         rowsSharingWords(c, 1, 192, kZGequal)});
        for (bool bilinear : {false, true}) {
            const std::string filter = bilinear ? ", bilinear" : ", nearest";
            cases.push_back({"a texture overwritten later in the batch" + ctx + filter,
                             textureOverwrittenLater(c, bilinear)});
            cases.push_back({"a texture on its own frame pages" + ctx + filter,
                             textureOnItsOwnPages(c, bilinear, false)});
            cases.push_back(
                {"a texture on its own depth pages" + ctx + filter, textureOnItsOwnPages(c, bilinear, true)});
            cases.push_back({"a texture on its own 16-bit depth pages" + ctx + filter,
                             textureOnItsOwnPages(c, bilinear, true, 2)});
        }
        for (uint32_t zpsm : {0u, 1u, 2u})
            cases.push_back({"a frame on its own depth pages, Z format " + std::to_string(zpsm) + ctx,
                             frameOnItsDepthPages(c, zpsm)});
    }
    expectTheSameEverywhere(cases);
}

// The pixels that narrow triangles leave waiting are drawn before anything else reads or writes
// local memory: another primitive, a state that changes, a transfer, drawing at once before drawing
// in bands.
TEST_P(Hazards, WaitingPixelsAreDrawnBeforeWhatFollows) {
    std::vector<HazardCase> cases;
    for (bool gouraud : {false, true}) {
        const std::string shading = gouraud ? ", Gouraud" : ", flat";
        auto add = [&](const std::string& name, auto next) {
            cases.push_back({"narrow triangles" + name + shading, narrowTrianglesThen(gouraud, next)});
        };
        add(" alone", [](Builder&, std::mt19937&) {});
        add(" of changing colours", [&](Builder& b, std::mt19937& rng) {
            // Vertex registers keep the state.
            for (int k = 0; k < 4; ++k)
                for (int v = 0; v < 3; ++v)
                    b.rgbaq(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, 0x80)
                        .xy(8 + (v == 1 ? 3 : 0), 9 + (v == 2), k);
        });
        add(", then a sprite", [](Builder& b, std::mt19937&) {
            b.ad(reg::PRIM, primOf(prim::Sprite, false, false, false, 1)).rgbaq(1, 2, 3, 4);
            b.xy(7, 7, 5).xy(13, 13, 5);
        });
        add(", then a line", [](Builder& b, std::mt19937&) {
            b.ad(reg::PRIM, primOf(prim::Line, false, false, false, 1)).rgbaq(1, 2, 3, 4);
            b.xy(6, 10, 5).xy(13, 10, 5);
        });
        add(", then a point", [](Builder& b, std::mt19937&) {
            b.ad(reg::PRIM, primOf(prim::Point, false, false, false, 1)).rgbaq(1, 2, 3, 4).xy(8, 10, 5);
        });
        add(", then a wide one",
            [](Builder& b, std::mt19937&) { b.rgbaq(1, 2, 3, 4).xy(0, 0, 5).xy(40, 4, 5).xy(2, 30, 5); });
        // The later triangles lie apart from the pixels that wait, which would show drawn with
        // the later state.
        add(", then a new texture function", [&](Builder& b, std::mt19937& rng) {
            streamContext(b, 1, 1);
            narrowTriangles(b, 1, gouraud, 20, 8, rng);
        });
        add(", then a new frame", [&](Builder& b, std::mt19937& rng) {
            b.ad(reg::FRAME_2, 4 | uint64_t{1} << 16);
            narrowTriangles(b, 1, gouraud, 8, 8, rng);
        });
        add(" of both contexts in turn", [&](Builder& b, std::mt19937& rng) {
            streamContext(b, 0, 1);
            for (int k = 0; k < 4; ++k)
                narrowTriangles(b, k % 2, gouraud, 20 + 12 * k, 8, rng);
        });
        add(", then a transfer over them",
            [](Builder& b, std::mt19937& rng) { b.upload(0, 1, PSMCT32, 6, 6, 8, 8, rng); });
        add(", then a copy of them", [](Builder& b, std::mt19937&) {
            b.ad(reg::BITBLTBUF, uint64_t{1} << 16 | uint64_t{40 * 32} << 32 | uint64_t{1} << 48);
            b.ad(reg::TRXPOS, 6 | uint64_t{6} << 16);
            b.ad(reg::TRXREG, 8 | uint64_t{8} << 32);
            b.ad(reg::TRXDIR, 2);
        });
        // Rows that share words (a scissor wider than the frame) are drawn at once on the calling
        // thread, the next context's triangles in bands.
        add(" drawn at once, then ones in bands", [&](Builder& b, std::mt19937& rng) {
            streamContext(b, 0, 1, 191);
            narrowTriangles(b, 0, gouraud, 8, 8, rng);
            narrowTriangles(b, 1, gouraud, 8, 8, rng);
        });
    }
    expectTheSameEverywhere(cases);

    // A frame too small for the workers, so that the next is drawn at once on the calling thread
    // until its drawing reaches what they get, and then queued: the triangles of one state drawn at
    // once leave pixels waiting under the queued ones, which the workers draw while more are queued
    // elsewhere.
    {
        Trace trace = narrowTrianglesThen(true, [](Builder&, std::mt19937&) {});
        trace.push_back({0, 0, {}, hw::GS_BGCOLOR, false});
        std::mt19937 rng(71);
        Builder b;
        b.ad(reg::PRIM, primOf(prim::Triangle, true, true, false, 1));
        // In one GIF packet: its loop count has 15 bits.
        for (int k = 0; k < 3000; ++k)
            narrowTriangle(b, k < 450 ? 8 : 16 + k % 40, k < 450 ? 8 : 16 + k % 44, rng);
        trace.insert(trace.end(), b.trace.begin(), b.trace.end());
        const std::vector<uint8_t> start = startingMemory(5);
        Gs one, two;
        one.setDrawingThreads(1);
        two.setDrawingThreads(2);
        const std::vector<uint8_t> expected = drawn(one, trace, start);
        const std::vector<uint8_t> actual = drawn(two, trace, start);
        EXPECT_TRUE(actual == expected) << "2 threads: " << firstDifferences(actual, expected);
    }

    // A read sees the pixels that wait.
    const Trace trace = narrowTrianglesThen(true, [](Builder&, std::mt19937&) {});
    const std::vector<uint8_t> start = startingMemory(5);
    auto waitingPixels = [&](Gs& gs, const Trace& t) {
        gs.reset();
        std::memcpy(gs.localMemory(), start.data(), kLocalMemorySize);
        replay(gs, t);
        return std::vector<uint32_t>{gs.readPixel(0, 1, PSMCT32, 9, 9), gs.readPixel(0, 1, PSMCT32, 8, 10)};
    };
    Gs generic;
    const std::vector<uint32_t> expected = waitingPixels(generic, perPixelAlphaTest(trace));
    for (int threads : {1, 2, 4}) {
        Gs gs;
        gs.setDrawingThreads(threads, 8, true);
        EXPECT_EQ(waitingPixels(gs, trace), expected) << threads << " threads";
    }
}

// A random valid trace: both contexts' buffers, tests, textures and wraps, transfers, and primitives
// of every type, over a small corner of the buffers so that each trace draws quickly.
Trace randomTrace(std::mt19937& rng) {
    Builder b;
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto chance = [&](uint32_t percent) { return pick(100) < percent; };
    constexpr uint32_t kColour[] = {PSMCT32, PSMCT24, PSMCT16};
    constexpr uint32_t kPages[] = {0, 4, 8, 16, 40, 200};
    auto setContext = [&](int c) {
        const uint64_t fbmsk = chance(15) ? uint64_t{static_cast<uint32_t>(rng())} << 32 : 0;
        b.ad(inContext(reg::FRAME_1, c),
             kPages[pick(6)] | uint64_t{pick(4)} << 16 | uint64_t{kColour[pick(3)]} << 24 | fbmsk);
        b.ad(inContext(reg::ZBUF_1, c),
             kPages[pick(6)] | uint64_t{pick(3)} << 24 | uint64_t{chance(20)} << 32);
        b.ad(inContext(reg::XYOFFSET_1, c), 0);
        const uint32_t x0 = pick(40), y0 = pick(40);
        b.ad(inContext(reg::SCISSOR_1, c),
             x0 | uint64_t{x0 + pick(220)} << 16 | uint64_t{y0} << 32 | uint64_t{y0 + pick(200)} << 48);
        const uint32_t ate = chance(50), zte = chance(70);
        b.ad(inContext(reg::TEST_1, c),
             ate | pick(8) << 1 | pick(256) << 4 | pick(4) << 12 | zte << 16 | pick(4) << 17);
        const uint32_t tw = 3 + pick(5), th = 3 + pick(5);
        const uint32_t tbp0 = chance(30) ? kPages[pick(6)] * 32 : pick(16384);
        b.ad(inContext(reg::TEX0_1, c), tbp0 | uint64_t{pick(3)} << 14 | uint64_t{kColour[pick(3)]} << 20 |
                                            uint64_t{tw} << 26 | uint64_t{th} << 30 |
                                            uint64_t{pick(2)} << 34 | uint64_t{pick(2)} << 35);
        const bool bilinear = chance(50);
        b.ad(inContext(reg::TEX1_1, c), uint64_t{bilinear} << 5 | uint64_t{bilinear} << 6);
        b.ad(inContext(reg::CLAMP_1, c), pick(4) | pick(4) << 2 | pick(256) << 4 | uint64_t{pick(256)} << 14 |
                                             uint64_t{pick(256)} << 24 | uint64_t{pick(256)} << 34);
    };
    b.ad(reg::PRMODECONT, 1).ad(reg::COLCLAMP, pick(2));
    setContext(0);
    setContext(1);
    auto coordinate = [&](uint32_t n) { return static_cast<uint32_t>(rng() % (n * 16)); };
    const int steps = 6 + static_cast<int>(pick(30));
    for (int step = 0; step < steps; ++step) {
        const uint32_t what = pick(100);
        if (what < 8) {
            setContext(static_cast<int>(pick(2)));
        } else if (what < 14) {
            const uint32_t psm = kColour[pick(3)], w = 1 + pick(40), h = 1 + pick(24);
            b.upload(kPages[pick(6)] * 32 + pick(64), 1 + pick(3), psm, pick(64), pick(64), w, h, rng);
        } else if (what < 17) { // local to local
            b.ad(reg::BITBLTBUF, kPages[pick(6)] * 32 | uint64_t{1 + pick(2)} << 16 |
                                     uint64_t{kColour[pick(3)]} << 24 | uint64_t{kPages[pick(6)] * 32} << 32 |
                                     uint64_t{1 + pick(2)} << 48 | uint64_t{kColour[pick(3)]} << 56);
            b.ad(reg::TRXPOS,
                 pick(64) | uint64_t{pick(64)} << 16 | uint64_t{pick(64)} << 32 | uint64_t{pick(64)} << 48);
            b.ad(reg::TRXREG, (1 + pick(64)) | uint64_t{1 + pick(64)} << 32);
            b.ad(reg::TRXDIR, 2);
        } else {
            const uint32_t type = pick(7);
            const int c = static_cast<int>(pick(2));
            const bool textured = chance(50), uv = chance(30);
            b.ad(reg::PRIM, primOf(type, chance(50), textured, uv, c));
            const int vertices = static_cast<int>(1 + pick(8));
            // Mostly small primitives, some across the whole corner.
            const uint32_t span = chance(25) ? 256 : 24, cx = pick(232), cy = pick(232);
            for (int v = 0; v < vertices; ++v) {
                const float q = 0.25f + static_cast<float>(pick(1000)) / 250.0f;
                b.rgbaq(pick(256), pick(256), pick(256), pick(256), q);
                if (uv)
                    b.uv(pick(4096), pick(4096));
                else
                    b.st((static_cast<float>(pick(3000)) / 1000.0f - 1.0f) * q,
                         (static_cast<float>(pick(3000)) / 1000.0f - 1.0f) * q);
                const uint32_t x = span == 256 ? coordinate(256) : cx * 16 + coordinate(span);
                const uint32_t y = span == 256 ? coordinate(256) : cy * 16 + coordinate(span);
                b.xyz(x, y, static_cast<uint32_t>(rng()));
            }
        }
    }
    return b.trace;
}

TEST_P(Hazards, RandomTracesDrawTheSameInBandsAndOnEveryKernel) {
    const std::vector<uint8_t> start = startingMemory(9);
    Gs one, reference;
    one.setDrawingThreads(1);
    Gs two, four;
    two.setDrawingThreads(2, 8, true);
    four.setDrawingThreads(4, 1, true);
    // A longer run: QUARNEL_RANDOM_TRACES=20000 (and QUARNEL_RANDOM_SEED) in the environment.
    const char* count = std::getenv("QUARNEL_RANDOM_TRACES");
    const char* seed = std::getenv("QUARNEL_RANDOM_SEED");
    const int traces = count ? std::atoi(count) : 200;
    std::mt19937 rng(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 2024u);
    for (int k = 0; k < traces; ++k) {
        SCOPED_TRACE("trace " + std::to_string(k));
        const Trace trace = randomTrace(rng);
        const std::vector<uint8_t> expected = drawn(one, trace, start);
        const std::vector<uint8_t> referenceDrawn = drawnWith(kReferenceSet, reference, trace, start);
        ASSERT_TRUE(referenceDrawn == expected)
            << "against the reference set: " << firstDifferences(expected, referenceDrawn);
        const std::vector<uint8_t> generic = drawn(one, perPixelAlphaTest(trace), start);
        ASSERT_TRUE(generic == expected) << "generic kernels: " << firstDifferences(generic, expected);
        for (Gs* gs : {&two, &four}) {
            const std::vector<uint8_t> actual = drawn(*gs, trace, start);
            ASSERT_TRUE(actual == expected)
                << gs->drawingThreads() << " threads: " << firstDifferences(actual, expected);
        }
    }
}

// Random frames: the random traces' drawing, with display registers written, CSR polled and cleared,
// and SIGNAL and FINISH sent in the GIF's data at random places between their items.
Trace randomFrames(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    constexpr uint32_t kPages[] = {0, 4, 8, 16, 40, 200};
    constexpr uint32_t kColour[] = {PSMCT32, PSMCT24, PSMCT16};
    Trace out;
    const int frames = 2 + static_cast<int>(pick(4));
    for (int frame = 0; frame < frames; ++frame) {
        for (Item& item : randomTrace(rng)) {
            out.push_back(std::move(item));
            const uint32_t what = pick(100);
            if (what < 3) {
                out.push_back({pick(2) ? reg::SIGNAL : reg::FINISH, rng(), {}, 0, false});
            } else if (what < 6) {
                out.push_back({0, 0, {}, hw::GS_CSR, true});
            } else if (what < 8) {
                out.push_back({0, pick(32), {}, hw::GS_CSR, false}); // clears events
            } else if (what < 10) {
                const uint32_t second = pick(2);
                out.push_back({0, pick(2) | pick(2) << 1, {}, hw::GS_PMODE, false});
                out.push_back({0,
                               uint64_t{pick(24)} | uint64_t{pick(2)} << 23 | uint64_t{pick(256)} << 32 |
                                   uint64_t{pick(128)} << 44,
                               {},
                               second ? hw::GS_DISPLAY2 : hw::GS_DISPLAY1,
                               false});
                out.push_back({0, pick(0x1000000), {}, hw::GS_BGCOLOR, false});
            }
        }
        // The frame shown: a buffer the drawing reaches, at an offset, in any colour format.
        out.push_back({0,
                       kPages[pick(6)] | uint64_t{1 + pick(3)} << 9 | uint64_t{kColour[pick(3)]} << 15 |
                           uint64_t{pick(32)} << 32 | uint64_t{pick(32)} << 43,
                       {},
                       pick(2) ? hw::GS_DISPFB2 : hw::GS_DISPFB1,
                       false});
        out.push_back({0, 0, {}, hw::GS_CSR, true});
        out.push_back({0, csr::VSINT, {}, hw::GS_CSR, false});
        out.push_back({0, 0, {}, hw::GS_CSR, true});
    }
    return out;
}

// What a run of frames shows: each frame the listener is shown (its number and picture, or none
// where none was asked for), the values read, the picture displayed and local memory at the end.
struct Shown {
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>> frames;
    std::vector<uint64_t> reads;
    std::vector<uint32_t> displayed;
    std::vector<uint8_t> memory;
    bool operator==(const Shown&) const = default;
};

Shown shown(Gs& gs, const Trace& trace, const std::vector<uint8_t>& start) {
    gs.reset();
    std::memcpy(gs.localMemory(), start.data(), kLocalMemorySize);
    Shown result;
    // Frames of every kind: pictures shown at once, later, and none.
    gs.setDisplayListener(
        {[](uint64_t frame) {
             return FrameRequest{frame % 3 != 1, frame % 4 == 0};
         },
         [&](uint64_t frame, const Picture& picture) { result.frames.emplace_back(frame, picture.rgba); }});
    replay(gs, trace, &result.reads);
    gs.setDisplayListener({});
    result.displayed = gs.displayedPicture().rgba;
    const uint8_t* memory = gs.localMemory();
    result.memory.assign(memory, memory + kLocalMemorySize);
    return result;
}

TEST_P(Hazards, RandomFramesShowTheSameOnTheGsThreadAsOnTheCallers) {
    const std::vector<uint8_t> start = startingMemory(13);
    Gs one, two, four, reference;
    one.setDrawingThreads(1);
    two.setDrawingThreads(2, 8, true);
    four.setDrawingThreads(4);
    std::mt19937 rng(77);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE("frames " + std::to_string(k));
        const Trace trace = randomFrames(rng);
        const Shown expected = shown(one, trace, start);
        ASSERT_FALSE(expected.frames.empty());
        {
            UsingKernelSet set(kReferenceSet);
            const Shown shownByReference = shown(reference, trace, start);
            ASSERT_TRUE(shownByReference.frames == expected.frames) << "against the reference set";
            ASSERT_TRUE(shownByReference.memory == expected.memory)
                << "against the reference set: "
                << firstDifferences(expected.memory, shownByReference.memory);
        }
        for (Gs* gs : {&two, &four}) {
            const Shown actual = shown(*gs, trace, start);
            ASSERT_EQ(actual.frames.size(), expected.frames.size()) << gs->drawingThreads() << " threads";
            for (size_t f = 0; f < expected.frames.size(); ++f)
                ASSERT_TRUE(actual.frames[f] == expected.frames[f])
                    << gs->drawingThreads() << " threads, frame " << expected.frames[f].first;
            EXPECT_EQ(actual.reads, expected.reads) << gs->drawingThreads() << " threads";
            EXPECT_TRUE(actual.displayed == expected.displayed) << gs->drawingThreads() << " threads";
            EXPECT_TRUE(actual.memory == expected.memory)
                << gs->drawingThreads() << " threads: " << firstDifferences(actual.memory, expected.memory);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, Hazards, ::testing::ValuesIn(kKernelSets), kernelSetCaseName);

} // namespace
} // namespace host::gs
