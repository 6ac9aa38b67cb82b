// compare-llvmpipe: one recorded frame of a GS trace drawn by the emulated GS and by Mesa's llvmpipe
// (a general-purpose software OpenGL, through OSMesa), for the speed of the one against the other.
// scripts/llvmpipe-compare.sh records the textured shapes, runs both in turn and prints the ratio.
//
// The GS side plays the frame's records as they were received: its clear sprite, its primitives and
// its display write, then waits for the drawing threads. The OpenGL side draws the same primitives
// from the frame's vertices in immediate mode (glBegin, glTexCoord2f, glColor4ub, glVertex4f) into a
// 640 x 448 RGBA buffer with the deepest depth buffer OSMesa gives (24 bits; `--describe` says),
// then glFinish:
//   - XYZ2 is 12.4 fixed point less XYOFFSET; the GS samples a pixel at its integer corner and
//     OpenGL at its centre, so each vertex moves by half a pixel. Z (32 bits) is the window depth
//     Z / 2^32 under the same test (GREATER, GEQUAL, ALWAYS or NEVER) and the same depth mask; the
//     GS keeps all 32 bits of it.
//   - A perspective vertex (ST with RGBAQ's Q) becomes the clip coordinates (x w, y w, depth w, w)
//     with w = 1 / Q and the texture coordinates S / Q, T / Q: OpenGL's perspective-correct
//     interpolation then divides S and T by the interpolated Q at each pixel, as the GS does.
//   - The texture of the frame's first textured primitive is uploaded once, before the timing, with
//     its filter (bilinear for the demo) and its wrap; MODULATE takes the vertex colour as
//     RGBA / 128 (128 meaning 1.0), clamped to 1.0 as OpenGL clamps vertex colours.
//   - A sprite that covers the 640 x 448 screen with depth test ALWAYS is glClear of the colour and
//     depth buffers; other sprites are quads.
// Not matched, so the pictures are close but not byte-equal: OpenGL interpolates colour with
// perspective where the GS interpolates it in screen space; a vertex colour above 128 (brighter than
// the texture) saturates at the texture's colour; the GS's filter and rounding are its own; the GS
// swaps between two frame buffers and OpenGL draws into one. Alpha blending, fog, antialiasing, the
// alpha tests and the second drawing context are not drawn on the OpenGL side: `--describe` names
// any that the frame uses (the textured shapes use none).
//
// Both times include feeding the renderer: the GS's parsing of the frame's A+D quadwords, and the
// immediate-mode calls and llvmpipe's vertex work.
//
// Threads: `THREADS` drawing threads for the GS (setDrawingThreads) and LP_NUM_THREADS for llvmpipe,
// set before its screen is made. Pinning is the caller's (taskset).
#include "platform/hardware.h"
#include "platform/host/gs/fields.h"
#include "platform/host/gs/gs.h"
#include "platform/host/gs/raster.h"
#include "platform/host/png/png.h"
#include "platform/host/traces/trace.h"
#include "tools/gs-replay/walk.h"

#include <GL/osmesa.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using host::traces::Kind;
using host::traces::Record;
namespace reg = hw::gsreg;

constexpr int kWidth = 640, kHeight = 448;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: compare-llvmpipe TRACE FRAME gs|llvmpipe THREADS [FRAMES] [--picture FILE.png] [--gs-kernels "
    "SET]\n"
    "       compare-llvmpipe TRACE FRAME --describe\n"
    "\n"
    "Draws frame FRAME (from 1, as gs-replay counts) of a GS trace FRAMES times (default 50) after\n"
    "5 untimed ones, on the emulated GS or on Mesa's llvmpipe, on THREADS drawing threads, and prints\n"
    "the mean time of one frame in microseconds. --picture writes the last frame drawn.\n"
    "--describe prints what the frame draws and what of it the OpenGL side does not match.\n"
    "--gs-kernels chooses the GS's kernel set: sse2, avx2 or auto (the processor's best).\n";

// One OpenGL vertex: clip coordinates, texture coordinates and colour.
struct Vertex {
    float x, y, z, w;
    float s, t;
    uint8_t r, g, b, a;
};

// What one run of OpenGL primitives needs set; a new run starts where any of it changes.
struct DrawState {
    GLenum mode = GL_TRIANGLES;
    bool textured = false;
    bool gouraud = true;
    bool depthTest = false;
    GLenum depthFunc = GL_ALWAYS;
    bool depthWrite = true;
    bool operator==(const DrawState&) const = default;
};

// A glClear, or one glBegin/glEnd run.
struct Step {
    bool clear = false;
    float colour[4] = {};
    double depth = 0;
    bool clearDepth = true;
    DrawState state;
    std::vector<Vertex> vertices;
};

struct Texture {
    bool present = false;
    host::gs::Tex0 tex0{};
    host::gs::Tex1 tex1{};
    host::gs::Clamp clamp{};
    uint64_t tex0Bits = 0;
};

// The frame as OpenGL draws it, and what it holds.
struct GlFrame {
    std::vector<Step> steps;
    Texture texture;
    std::map<std::string, uint64_t> counts;    // primitives by kind
    std::map<std::string, uint64_t> unmatched; // primitives with a feature OpenGL does not draw here
    // The area of the screen that the textured triangles cover, overlaps counted each time: about
    // the pixels that they draw, as each pixel whose sample point lies inside is drawn once.
    double texturedTriangleArea = 0;
};

// The area of triangle a, b, c (pixels, on OpenGL's pixel centres) inside the screen: the triangle
// cut by each of the screen's four edges in turn.
double areaOnScreen(const float (&a)[2], const float (&b)[2], const float (&c)[2]) {
    std::vector<std::array<double, 2>> polygon = {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}};
    // Each edge keeps the points with axis coordinate at least `low` (sign 1) or at most `low` (-1).
    const struct {
        int axis;
        double low, sign;
    } edges[] = {{0, 0.0, 1}, {0, double(kWidth), -1}, {1, 0.0, 1}, {1, double(kHeight), -1}};
    for (const auto& e : edges) {
        std::vector<std::array<double, 2>> kept;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const auto& p = polygon[i];
            const auto& q = polygon[(i + 1) % polygon.size()];
            const double dp = (p[e.axis] - e.low) * e.sign, dq = (q[e.axis] - e.low) * e.sign;
            if (dp >= 0) kept.push_back(p);
            if ((dp < 0) != (dq < 0)) {
                const double t = dp / (dp - dq);
                kept.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
            }
        }
        polygon = std::move(kept);
    }
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const auto& p = polygon[i];
        const auto& q = polygon[(i + 1) % polygon.size()];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return std::abs(twice) / 2;
}

GLenum depthFunction(uint32_t ztst) {
    constexpr GLenum kFunctions[] = {GL_NEVER, GL_ALWAYS, GL_GEQUAL, GL_GREATER};
    return kFunctions[ztst & 3];
}

// The general registers and the vertex queue as the GS keeps them, from the trace's start; the
// primitives kicked inside the frame become OpenGL steps.
class Converter final : public gsreplay::Visitor {
  public:
    Converter(gsreplay::Point start, gsreplay::Point end) : start_(start), end_(end) {}

    void record(size_t, const Record& r) override {
        if (r.kind == Kind::Reset ||
            (r.kind == Kind::Privileged && r.address == hw::GS_CSR && (r.value & host::gs::csr::RESET)))
            std::fill(std::begin(registers_), std::end(registers_), 0);
    }
    void image(const uint8_t*, size_t) override {
        if (inside_) ++frame.unmatched["image transfers (the GS side uploads them again each frame)"];
    }
    // The renderer sends every register as A+D; other PACKED data is not read here.
    void packed(uint32_t descriptor, uint64_t, uint64_t) override {
        if (inside_ && descriptor != host::gs::gifreg::AD && descriptor != host::gs::gifreg::NOP)
            ++frame.unmatched["PACKED register data other than A+D (not read)"];
    }
    void general(uint32_t address, uint64_t value, gsreplay::Point at) override {
        inside_ = start_ <= at && at < end_;
        registers_[address & 0xFF] = value;
        switch (address) {
        case reg::PRIM:
            queued_ = 0;
            break;
        case reg::XYZ2:
        case reg::XYZF2:
        case reg::XYZ3:
        case reg::XYZF3:
            vertex(address, value);
            break;
        default:
            break;
        }
    }

    GlFrame frame;

  private:
    struct GsVertex {
        float x, y;    // pixels, on OpenGL's pixel centres
        double depth;  // 0 to 1
        float s, t, q; // ST and RGBAQ's Q
        uint32_t u, v; // UV, for FST
        host::gs::Rgbaq colour;
    };

    void vertex(uint32_t address, uint64_t value) {
        const bool fog = address == reg::XYZF2 || address == reg::XYZF3;
        const bool kick = address == reg::XYZ2 || address == reg::XYZF2;
        uint32_t x, y, z;
        if (fog) {
            const auto f = host::gs::Xyzf::decode(value);
            x = f.x, y = f.y, z = f.z << 8;
        } else {
            const auto f = host::gs::Xyz::decode(value);
            x = f.x, y = f.y, z = f.z;
        }
        const auto offset = host::gs::XyOffset::decode(registers_[reg::XYOFFSET_1]);
        const auto st = host::gs::St::decode(registers_[reg::ST]);
        const auto uv = host::gs::Uv::decode(registers_[reg::UV]);
        const auto colour = host::gs::Rgbaq::decode(registers_[reg::RGBAQ]);
        const GsVertex v{(float(x) - float(offset.ofx)) / 16.0f + 0.5f,
                         (float(y) - float(offset.ofy)) / 16.0f + 0.5f,
                         double(z) / 4294967296.0,
                         st.s,
                         st.t,
                         colour.q,
                         uv.u,
                         uv.v,
                         colour};
        const auto prim = host::gs::Prim::decode(registers_[reg::PRIM]);
        // A fan keeps its first vertex, the oldest, for every triangle.
        if (!(prim.type == 5 && queued_ == 3)) queue_[2] = queue_[1];
        queue_[1] = queue_[0], queue_[0] = v;
        if (queued_ < 3) ++queued_;
        static constexpr int kNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 0};
        const int needed = kNeeded[prim.type];
        if (needed == 0 || queued_ < needed) return;
        if (kick && inside_) primitive(prim.type);
        // Lists start again; strips and fans keep what the next primitive shares.
        if (prim.type == 0 || prim.type == 1 || prim.type == 3 || prim.type == 6) queued_ = 0;
    }

    void primitive(uint32_t type) {
        const auto prim = host::gs::Prim::decode(registers_[reg::PRIM]);
        const auto attributes = host::gs::Prmodecont::decode(registers_[reg::PRMODECONT]).ac
                                    ? prim.attributes
                                    : host::gs::PrimAttributes::decode(registers_[reg::PRMODE]);
        const auto test = host::gs::Test::decode(registers_[reg::TEST_1]);
        const auto zbuf = host::gs::Zbuf::decode(registers_[reg::ZBUF_1]);
        static const char* const kNames[8] = {"points",          "lines",         "line strips", "triangles",
                                              "strip triangles", "fan triangles", "sprites",     ""};
        std::string kind = std::string(kNames[type]) + (attributes.tme ? ", textured" : "");
        if (attributes.abe) ++frame.unmatched["alpha-blended primitives"];
        if (attributes.fge) ++frame.unmatched["fogged primitives"];
        if (attributes.aa1) ++frame.unmatched["antialiased primitives"];
        if (attributes.ctxt) ++frame.unmatched["primitives of the second drawing context"];
        if (test.ate || test.date) ++frame.unmatched["primitives under an alpha test"];

        DrawState state;
        state.textured = attributes.tme != 0;
        state.gouraud = attributes.iip != 0;
        state.depthTest = test.zte != 0;
        state.depthFunc = depthFunction(test.ztst);
        state.depthWrite = zbuf.zmsk == 0;
        if (state.textured) texture();

        if (type == 6 && coversTheScreen() && (!state.depthTest || test.ztst == 1)) {
            Step step;
            step.clear = true;
            const auto& c = queue_[0].colour;
            step.colour[0] = float(c.r) / 255.0f, step.colour[1] = float(c.g) / 255.0f;
            step.colour[2] = float(c.b) / 255.0f, step.colour[3] = float(c.a) / 255.0f;
            step.depth = queue_[0].depth;
            step.clearDepth = state.depthWrite;
            frame.steps.push_back(step);
            ++frame.counts["screen clears"];
            return;
        }
        ++frame.counts[kind];
        state.mode = type == 0 ? GL_POINTS : type <= 2 ? GL_LINES : type == 6 ? GL_QUADS : GL_TRIANGLES;
        if (frame.steps.empty() || frame.steps.back().clear || !(frame.steps.back().state == state)) {
            frame.steps.push_back(Step{});
            frame.steps.back().state = state;
        }
        auto& out = frame.steps.back().vertices;
        const bool fst = attributes.fst != 0;
        if (type == 6) {
            // The corners of the rectangle, at the second vertex's depth and colour.
            GsVertex a = queue_[1], b = queue_[0];
            const GsVertex corners[4] = {a, corner(a, b, b.x, a.y, true, false), b,
                                         corner(a, b, a.x, b.y, false, true)};
            for (GsVertex c : corners) {
                c.depth = b.depth, c.colour = b.colour;
                out.push_back(glVertex(c, state, fst));
            }
            return;
        }
        const int n = type == 0 ? 1 : type <= 2 ? 2 : 3;
        if (n == 3 && state.textured) {
            const GsVertex &a = queue_[0], &b = queue_[1], &c = queue_[2];
            frame.texturedTriangleArea += areaOnScreen({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
        }
        for (int i = n - 1; i >= 0; --i)
            out.push_back(glVertex(queue_[i], state, fst));
    }

    // A sprite's corner at (x, y): the texture coordinates of one corner across, of the other down.
    static GsVertex corner(const GsVertex& a, const GsVertex& b, float x, float y, bool acrossFromB,
                           bool downFromB) {
        GsVertex c = a;
        c.x = x, c.y = y;
        c.s = acrossFromB ? b.s : a.s, c.u = acrossFromB ? b.u : a.u;
        c.t = downFromB ? b.t : a.t, c.v = downFromB ? b.v : a.v;
        c.q = 1.0f;
        return c;
    }

    bool coversTheScreen() const {
        const GsVertex &a = queue_[1], &b = queue_[0];
        return std::min(a.x, b.x) <= 0.5f && std::min(a.y, b.y) <= 0.5f &&
               std::max(a.x, b.x) >= kWidth + 0.5f && std::max(a.y, b.y) >= kHeight + 0.5f;
    }

    void texture() {
        const auto tex0 = host::gs::Tex0::decode(registers_[reg::TEX0_1]);
        if (!frame.texture.present) {
            frame.texture =
                Texture{true, tex0, host::gs::Tex1::decode(registers_[reg::TEX1_1]),
                        host::gs::Clamp::decode(registers_[reg::CLAMP_1]), registers_[reg::TEX0_1]};
            if (tex0.psm != host::gs::PSMCT32) ++frame.unmatched["textures not in PSMCT32"];
            if (tex0.tfx != 0) ++frame.unmatched["textures not modulated"];
        } else if (registers_[reg::TEX0_1] != frame.texture.tex0Bits) {
            ++frame.unmatched["primitives of a second texture (drawn with the first)"];
        }
    }

    Vertex glVertex(const GsVertex& v, const DrawState& state, bool fst) const {
        Vertex out{};
        float w = 1.0f;
        if (state.textured && fst) {
            out.s = float(v.u) / 16.0f / float(1u << frame.texture.tex0.tw);
            out.t = float(v.v) / 16.0f / float(1u << frame.texture.tex0.th);
        } else if (state.textured) {
            w = 1.0f / v.q;
            out.s = v.s / v.q, out.t = v.t / v.q;
        }
        out.x = v.x * w, out.y = v.y * w, out.z = float(v.depth) * w, out.w = w;
        // MODULATE: 128 is 1.0.
        auto channel = [&](uint32_t c) {
            return uint8_t(state.textured ? std::min<uint32_t>(255, (c * 255 + 64) / 128) : c);
        };
        out.r = channel(v.colour.r), out.g = channel(v.colour.g), out.b = channel(v.colour.b);
        out.a = channel(v.colour.a);
        return out;
    }

    gsreplay::Point start_, end_;
    bool inside_ = false;
    uint64_t registers_[256] = {};
    GsVertex queue_[3] = {}; // the newest first
    int queued_ = 0;
};

// ---- the two renderers ----

using Clock = std::chrono::steady_clock;

struct Timing {
    int warmUp = 5;
    int frames = 50;
};

// Mean microseconds of one frame.
template <class Draw> double timeFrames(const Timing& timing, Draw&& draw) {
    for (int i = 0; i < timing.warmUp; ++i)
        draw();
    const auto start = Clock::now();
    for (int i = 0; i < timing.frames; ++i)
        draw();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / timing.frames;
}

struct Loaded {
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
    gsreplay::Index index;
};

double runGs(const Loaded& trace, const gsreplay::Frame& frame, int threads, const Timing& timing,
             host::gs::Picture* picture) {
    host::gs::Gs gs;
    gs.setDrawingThreads(threads);
    gsreplay::Player(trace.records, gs).playTo(frame.start);
    const double us = timeFrames(timing, [&] {
        for (size_t i = frame.start.record; i < frame.end.record; ++i)
            host::traces::replay(gs, trace.records[i]);
        gs.localMemory(); // waits for the drawing threads
    });
    if (picture) *picture = gs.displayedPicture();
    return us;
}

// The texture of `texture` as the GS holds it at the frame's start.
std::vector<uint32_t> textureTexels(const Loaded& trace, const gsreplay::Frame& frame, const Texture& texture,
                                    int* width, int* height) {
    host::gs::Gs gs;
    gsreplay::Player(trace.records, gs).playTo(frame.start);
    *width = 1 << std::min(texture.tex0.tw, 10u);
    *height = 1 << std::min(texture.tex0.th, 10u);
    return gs
        .bufferPicture(texture.tex0.tbp0, texture.tex0.tbw, texture.tex0.psm, 0, 0, uint32_t(*width),
                       uint32_t(*height))
        .rgba;
}

void drawGl(const GlFrame& frame) {
    DrawState current;
    bool first = true;
    for (const Step& step : frame.steps) {
        if (step.clear) {
            glClearColor(step.colour[0], step.colour[1], step.colour[2], step.colour[3]);
            glClearDepth(step.depth);
            glDepthMask(step.clearDepth ? GL_TRUE : GL_FALSE);
            glClear(GL_COLOR_BUFFER_BIT | (step.clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
            first = true;
            continue;
        }
        const DrawState& s = step.state;
        if (first || s.textured != current.textured)
            s.textured ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        if (first || s.gouraud != current.gouraud) glShadeModel(s.gouraud ? GL_SMOOTH : GL_FLAT);
        if (first || s.depthTest != current.depthTest)
            s.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        if (first || s.depthFunc != current.depthFunc) glDepthFunc(s.depthFunc);
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
        current = s, first = false;
        glBegin(s.mode);
        if (s.textured) {
            for (const Vertex& v : step.vertices) {
                glTexCoord2f(v.s, v.t);
                glColor4ub(v.r, v.g, v.b, v.a);
                glVertex4f(v.x, v.y, v.z, v.w);
            }
        } else {
            for (const Vertex& v : step.vertices) {
                glColor4ub(v.r, v.g, v.b, v.a);
                glVertex4f(v.x, v.y, v.z, v.w);
            }
        }
        glEnd();
    }
    glFinish();
}

// The OpenGL context, its buffer and the texture, ready to draw; null with a message on failure.
struct GlContext {
    OSMesaContext context = nullptr;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    ~GlContext() {
        if (context) OSMesaDestroyContext(context);
    }
};

bool makeGl(GlContext& gl, int threads, std::string* error) {
    // llvmpipe reads its thread count when its screen is made, with the first context.
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    gl.context = OSMesaCreateContextExt(OSMESA_RGBA, 32, 0, 0, nullptr);
    if (!gl.context) return *error = "OSMesa made no context", false;
    if (!OSMesaMakeCurrent(gl.context, gl.pixels.data(), GL_UNSIGNED_BYTE, kWidth, kHeight))
        return *error = "OSMesa could not draw into a 640 x 448 buffer", false;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || !std::strstr(renderer, "llvmpipe"))
        return *error =
                   std::string("OSMesa draws with ") + (renderer ? renderer : "nothing") + ", not llvmpipe",
               false;
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Pixels with y down, and depth 0 to 1 as window depth 0 to 1.
    glOrtho(0, kWidth, kHeight, 0, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    return true;
}

void uploadTexture(const std::vector<uint32_t>& texels, int width, int height, const Texture& texture) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texture.tex1.mmag ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (texture.tex1.mmin & 1) ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texture.clamp.wms == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texture.clamp.wmt == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

double runGl(const Loaded& trace, const gsreplay::Frame& frame, const GlFrame& gl, int threads,
             const Timing& timing, host::gs::Picture* picture, std::string* error) {
    GlContext context;
    if (!makeGl(context, threads, error)) return -1;
    if (gl.texture.present) {
        int width = 0, height = 0;
        const auto texels = textureTexels(trace, frame, gl.texture, &width, &height);
        uploadTexture(texels, width, height, gl.texture);
    }
    const double us = timeFrames(timing, [&] { drawGl(gl); });
    if (picture) {
        picture->width = kWidth, picture->height = kHeight;
        picture->rgba = context.pixels;
        for (uint32_t& p : picture->rgba)
            p |= 0xFF000000u;
    }
    return us;
}

bool parseCount(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "compare-llvmpipe: %s\n%s", message.c_str(), kHelp);
    return kUsage;
}

int run(int argc, char** argv) {
    std::vector<std::string> args;
    std::string picturePath;
    bool describe = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--picture") {
            if (i + 1 >= argc) return usage("--picture needs a file name");
            picturePath = argv[++i];
        } else if (a == "--describe") {
            describe = true;
        } else if (a == "--gs-kernels") {
            if (i + 1 >= argc) return usage("--gs-kernels needs sse2, avx2 or auto");
            const std::string set = argv[++i];
            using host::gs::KernelSet;
            if (set != "auto" && set != "sse2" && set != "avx2")
                return usage("--gs-kernels takes sse2, avx2 or auto, not '" + set + "'");
            if (set != "auto" && !host::gs::useKernelSet(set == "avx2" ? KernelSet::Avx2 : KernelSet::Sse2))
                return usage("the processor does not run the " + set + " kernels");
        } else {
            args.push_back(a);
        }
    }
    long frameNumber = 0, threads = 1, frames = 50;
    if (args.size() < 2 || !parseCount(args[1].c_str(), 1, 1000000000, &frameNumber))
        return usage("give a trace and a frame number from 1");
    if (!describe) {
        if (args.size() < 4 || args.size() > 5 || (args[2] != "gs" && args[2] != "llvmpipe"))
            return usage("give gs or llvmpipe and a thread count");
        if (!parseCount(args[3].c_str(), 1, 64, &threads)) return usage("THREADS is 1 to 64");
        if (args.size() == 5 && !parseCount(args[4].c_str(), 1, 1000000, &frames))
            return usage("FRAMES is 1 to a million");
    }

    Loaded trace;
    std::string error;
    if (!host::traces::load(args[0], &trace.bytes, &trace.records, &error)) {
        std::fprintf(stderr, "compare-llvmpipe: %s\n", error.c_str());
        return 1;
    }
    trace.index = gsreplay::indexTrace(trace.records);
    if (size_t(frameNumber) > trace.index.frames.size()) {
        std::fprintf(stderr, "compare-llvmpipe: the trace has %zu frames, not %ld\n",
                     trace.index.frames.size(), frameNumber);
        return 1;
    }
    const gsreplay::Frame& frame = trace.index.frames[size_t(frameNumber) - 1];
    Converter converter(frame.start, frame.end);
    gsreplay::walk(trace.records, converter);
    const GlFrame& gl = converter.frame;

    if (describe) {
        std::printf("frame %ld:", frameNumber);
        const char* separator = " ";
        for (const auto& [kind, n] : gl.counts)
            std::printf("%s%llu %s", separator, static_cast<unsigned long long>(n), kind.c_str()),
                separator = "; ";
        std::printf("\n");
        std::printf("textured triangles cover %.0f pixels\n", gl.texturedTriangleArea);
        for (const auto& [what, n] : gl.unmatched)
            std::printf("not matched on the OpenGL side: %llu %s\n", static_cast<unsigned long long>(n),
                        what.c_str());
        GlContext context;
        if (!makeGl(context, 1, &error)) {
            std::fprintf(stderr, "compare-llvmpipe: %s\n", error.c_str());
            return 1;
        }
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        std::printf("OpenGL: %s, %s, %d-bit depth\n", glGetString(GL_RENDERER), glGetString(GL_VERSION),
                    depthBits);
        return 0;
    }

    const Timing timing{5, int(frames)};
    host::gs::Picture picture;
    host::gs::Picture* wanted = picturePath.empty() ? nullptr : &picture;
    const double us = args[2] == "gs" ? runGs(trace, frame, int(threads), timing, wanted)
                                      : runGl(trace, frame, gl, int(threads), timing, wanted, &error);
    if (us < 0) {
        std::fprintf(stderr, "compare-llvmpipe: %s\n", error.c_str());
        return 1;
    }
    if (wanted && !host::png::writePng(picturePath, picture, &error)) {
        std::fprintf(stderr, "compare-llvmpipe: %s\n", error.c_str());
        return 1;
    }
    std::printf("%.1f\n", us);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
