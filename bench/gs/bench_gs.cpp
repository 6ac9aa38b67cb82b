// Drawing speed of the emulated GS on the renderer's workload: the full-screen clear, Gouraud
// depth-tested triangles, perspective-correct bilinear MODULATE triangles and short depth-tested
// lines, 640 x 448 in 32-bit colour and 32-bit depth as the demo sets it up. `--gs-kernels
// sse2|avx2|auto` chooses the kernel set as the demo's option does; the other arguments are the
// benchmark library's.
#include "platform/hardware.h"
#include "platform/host/gs/raster.h"
#include "tests/support/gif_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using host::gs::Gs;
using host::gs::testing::Packet;
using host::gs::testing::sendWords;
namespace reg = hw::gsreg;

constexpr int kWidth = 640, kHeight = 448;
constexpr double kOffset = 1024;

void setUp(Gs& gs) {
    Packet()
        .ad(reg::PRMODECONT, 0)
        .ad(reg::FRAME_1, uint64_t{10} << 16)
        .ad(reg::XYOFFSET_1, 0x4000 | uint64_t{0x4000} << 32)
        .ad(reg::SCISSOR_1, uint64_t{kWidth - 1} << 16 | uint64_t{kHeight - 1} << 48)
        .ad(reg::ZBUF_1, 280)
        .ad(reg::TEST_1, 0x60000)
        .ad(reg::COLCLAMP, 1)
        .sendTo(gs);
}

std::vector<uint64_t> clearWords() {
    return Packet()
        .ad(reg::PRMODE, 0)
        .ad(reg::TEST_1, 0x30000)
        .ad(reg::PRIM, 6)
        .rgbaq(0x20, 0x40, 0x60, 0x80, 0)
        .xyz(kOffset, kOffset, 0)
        .xyz(kOffset + kWidth, kOffset + kHeight, 0)
        .ad(reg::TEST_1, 1u << 16 | 2u << 17)
        .ad(reg::PRMODE, 1 << 3)
        .words();
}

// A grid of cells x rows quads over the screen, two triangles each, rising in depth so that GEQUAL
// passes; textured with S/Q, T/Q over the texture and Q varying as under a perspective projection.
std::vector<uint64_t> gridWords(int cells, int rows, bool textured) {
    Packet p;
    p.ad(reg::PRMODE, 1 << 3 | (textured ? 1 << 4 : 0)).ad(reg::PRIM, 3);
    const double cw = double(kWidth) / cells, ch = double(kHeight) / rows;
    uint32_t z = 1000;
    auto vertex = [&](int i, int j) {
        const float q = 1.0f + 0.5f * float(i) / float(cells);
        const float s = float(i) / float(cells) * q, t = float(j) / float(rows) * q;
        p.st(s, t).rgbaq(uint32_t(i * 255 / cells), uint32_t(j * 255 / rows), 0x80, 0x80, q);
        p.xyz(kOffset + i * cw, kOffset + j * ch, z);
    };
    // One GIF tag for each row of cells: a tag's loop count has 15 bits.
    std::vector<uint64_t> words;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cells; ++i) {
            vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1);
            vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1);
            z += 10;
        }
        const auto row = p.words();
        words.insert(words.end(), row.begin(), row.end());
        p = Packet();
    }
    return words;
}

void uploadTexture(Gs& gs) {
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            texels[y * 256 + x] = (x ^ y) | (x << 8) | (y << 16) | 0x80000000u;
    Packet()
        .ad(reg::BITBLTBUF, uint64_t{0x348000 >> 8} << 32 | uint64_t{8} << 48)
        .ad(reg::TRXPOS, 0)
        .ad(reg::TRXREG, 256 | uint64_t{256} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    sendWords(gs, host::gs::testing::imageWords(texels));
    Packet()
        .ad(reg::TEX0_1,
            (0x348000 >> 8) | uint64_t{8} << 14 | uint64_t{8} << 26 | uint64_t{8} << 30 | uint64_t{1} << 34)
        .ad(reg::TEX1_1, 1 << 5 | 1 << 6)
        .ad(reg::CLAMP_1, 0)
        .sendTo(gs);
}

// The clear as the renderer sends it, and memset over the same bytes (colour and depth buffers) in
// the same run: `vs_memset` is the clear's time over memset's.
void BM_ClearColourAndDepth(benchmark::State& state) {
    static Gs gs;
    setUp(gs);
    const auto words = clearWords();
    for (auto _ : state) {
        sendWords(gs, words);
        benchmark::ClobberMemory();
    }
    const double pixels = double(kWidth) * kHeight;
    state.counters["px/s"] =
        benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);

    const size_t bytes = size_t(kWidth) * kHeight * 4;
    uint8_t* memory = gs.localMemory();
    const auto iterations = state.iterations();
    auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        std::memset(memory, int(i & 0x7F), bytes);
        std::memset(memory + 0x230000, int(i & 0x7F), bytes);
        benchmark::ClobberMemory();
    }
    const double memsetSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        sendWords(gs, words);
        benchmark::ClobberMemory();
    }
    const double clearSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["vs_memset"] = clearSeconds / memsetSeconds;
}
BENCHMARK(BM_ClearColourAndDepth)->Unit(benchmark::kMicrosecond);

// Each iteration times `words` drawn on a screen cleared before it, untimed, up to the last pixel
// written on every drawing thread.
void timeOnClearedScreens(benchmark::State& state, Gs& gs, const std::vector<uint64_t>& words) {
    const auto clear = clearWords();
    for (auto _ : state) {
        state.PauseTiming();
        sendWords(gs, clear);
        state.ResumeTiming();
        sendWords(gs, words);
        gs.localMemory(); // waits for the drawing threads
        benchmark::ClobberMemory();
    }
}

void drawGrid(benchmark::State& state, bool textured, int cells, int rows, int threads = 1) {
    static Gs gs;
    gs.setDrawingThreads(threads);
    setUp(gs);
    if (textured) uploadTexture(gs);
    timeOnClearedScreens(state, gs, gridWords(cells, rows, textured));
    state.counters["px/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
    const double triangles = double(2 * cells * rows);
    state.counters["triangles"] = triangles;
    state.counters["per_triangle"] = benchmark::Counter(
        triangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["px_per_triangle"] = double(kWidth) * kHeight / triangles;
}
void drawGrid(benchmark::State& state, bool textured) {
    const int cells = int(state.range(0));
    drawGrid(state, textured, cells, cells * kHeight / kWidth);
}

void BM_GouraudDepthTestedTriangles(benchmark::State& state) {
    drawGrid(state, false);
}
BENCHMARK(BM_GouraudDepthTestedTriangles)->Arg(10)->Arg(40)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_PerspectiveBilinearModulateTriangles(benchmark::State& state) {
    drawGrid(state, true);
}
BENCHMARK(BM_PerspectiveBilinearModulateTriangles)->Arg(10)->Arg(40)->Arg(128)->Unit(benchmark::kMicrosecond);

// Bilinear textured triangles of a given size (the argument, in pixels) over the whole screen: the
// shapes mode's are about 17 pixels. `per_triangle` is the time of one triangle with its pixels.
void BM_BilinearTrianglesOfSize(benchmark::State& state) {
    const double side = std::sqrt(2.0 * double(state.range(0)));
    drawGrid(state, true, int(std::lround(kWidth / side)), int(std::lround(kHeight / side)),
             int(state.range(1)));
}
BENCHMARK(BM_BilinearTrianglesOfSize)
    ->ArgNames({"px", "threads"})
    ->Args({17, 1})
    ->Args({140, 1})
    ->Args({17, 4})
    ->Args({140, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Gouraud depth-tested lines of 2 to 9 pixels in every direction over the screen, their Z rising so
// that GEQUAL passes, as the grid mode's wireframe draws them. `per_line` is the time of one line
// with its pixels.
void BM_ShortDepthTestedLines(benchmark::State& state) {
    static Gs gs;
    setUp(gs);
    Packet p;
    p.ad(reg::PRMODE, 1 << 3).ad(reg::PRIM, 1 | 1 << 3);
    constexpr int kLines = 4000;
    uint32_t z = 1000, seed = 1;
    auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int k = 0; k < kLines; ++k) {
        const double x = next(kWidth - 20) + 10, y = next(kHeight - 20) + 10;
        const double length = 2 + next(8), angle = next(360) * 3.14159265358979 / 180;
        p.rgbaq(next(256), next(256), next(256), 0x80).xyz(kOffset + x, kOffset + y, z);
        z += 50;
        p.rgbaq(next(256), next(256), next(256), 0x80)
            .xyz(kOffset + x + length * std::cos(angle), kOffset + y + length * std::sin(angle), z);
    }
    timeOnClearedScreens(state, gs, p.words());
    state.counters["per_line"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShortDepthTestedLines)->Unit(benchmark::kMicrosecond);

// Takes --gs-kernels NAME (or --gs-kernels=NAME) out of argv and chooses that set; false on a name
// that is not a set of this build and processor.
bool chooseKernelSet(int& argc, char** argv) {
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        if (arg == "--gs-kernels" && i + 1 < argc)
            value = argv[++i];
        else if (arg.rfind("--gs-kernels=", 0) == 0)
            value = arg.substr(13);
        else {
            argv[kept++] = argv[i];
            continue;
        }
        using host::gs::KernelSet;
        if (value == "sse2" || value == "avx2") {
            ok = ok && host::gs::useKernelSet(value == "avx2" ? KernelSet::Avx2 : KernelSet::Sse2);
        } else if (value != "auto") {
            ok = false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (!chooseKernelSet(argc, argv)) {
        std::fprintf(stderr,
                     "bench-gs: --gs-kernels takes sse2, avx2 or auto, of a set the processor runs\n");
        return 1;
    }
    benchmark::AddCustomContext("gs_kernels",
                                host::gs::kernelSet() == host::gs::KernelSet::Avx2 ? "avx2" : "sse2");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
