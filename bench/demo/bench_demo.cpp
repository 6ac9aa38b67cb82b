// Frames per second of each display mode on the emulated machine, headless, and the share of the
// demo's own work. "draw" 1 runs the emulated GS in full; 0 decodes what it receives but writes no
// pixel, which leaves the demo and the renderer.
#include "demo/pad.h"
#include "demo/shapes.h"
#include "demo/sparks.h"
#include "demo/startup.h"
#include "demo/supershape.h"
#include "platform/console.h"
#include "platform/host/gs/gs.h"
#include "platform/host/start/start.h"
#include "tests/support/programs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The demo's start-up without its endless main loop and without a pad (the modules fail to load),
// so that no read ever changes what a frame does.
void startDemo() {
    static bool started = false;
    if (started) return;
    started = true;
    static const quarnel::testing::TempDir folder("quarnel-bench-demo");
    const std::string script = (folder.path() / "pad.txt").string();
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs("0 -\n", f);
        std::fclose(f);
    }
    host::runtime::Options options;
    options.headless = true;
    options.padScript = script;
    options.failModules = {"rom0:PADMAN"};
    host::start::startMachine(options, host::start::nativeDevices());
    for (int k = 0; k < 4; ++k) {
        shapeMeshes[k].vertices =
            generateSupershape(-180, 180, -90, 90, 10, kExampleShapes[k].first, kExampleShapes[k].second);
        shapeMeshes[k].floatCount = generatedFloatCount();
    }
    initSystem();
    setUpDisplay();
}

// Argument 0: drawing on or off; the last argument: the GS's drawing threads.
void setDrawing(benchmark::State& state, int threadsArgument) {
    host::gs::machineGs().setDrawingEnabled(state.range(0) != 0);
    host::gs::machineGs().setDrawingThreads(static_cast<int>(state.range(threadsArgument)));
}

void SparksFrame(benchmark::State& state) {
    startDemo();
    setDrawing(state, 1);
    sparkSettings = {2000, 0.0f, 0.0f, 0.0f, 0.01f};
    startSparks(sparksState);
    // The cloud leaves its small box and spreads over the attractor in the first few hundred frames.
    for (int i = 0; i < 600; ++i)
        runSparksFrame();
    for (auto _ : state)
        runSparksFrame();
    delete sparksState.sparkSystem;
    sparksState.sparkSystem = nullptr;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time: with drawing threads the calling thread's processor time leaves out their work.
BENCHMARK(SparksFrame)
    ->ArgNames({"draw", "threads"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({1, 8})
    ->Args({0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void ShapesFrame(benchmark::State& state) {
    startDemo();
    setDrawing(state, 2);
    startShapes();
    shapesState.textured = state.range(1) != 0;
    shapesState.autoRotateY = shapesState.autoRotateZ = true;
    for (auto _ : state)
        runShapesFrame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ShapesFrame)
    ->ArgNames({"draw", "textured", "threads"})
    ->Args({1, 1, 1})
    ->Args({1, 1, 2})
    ->Args({1, 1, 4})
    ->Args({1, 1, 8})
    ->Args({1, 0, 1})
    ->Args({1, 0, 4})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The demo's own arithmetic of a sparks frame: one Euler step of 2000 sparks with noise draws.
void SparksStep(benchmark::State& state) {
    SparkSystem system(2000, 0, 0, 0, 1, 1, 1);
    for (auto _ : state)
        system.step(0.01f, 50.0f);
}
BENCHMARK(SparksStep)->Unit(benchmark::kMicrosecond);

// The demo's own arithmetic of a shapes frame: the shade of every vertex of an example mesh.
void ShapesShading(benchmark::State& state) {
    float* mesh =
        generateSupershape(-180, 180, -90, 90, 10, kExampleShapes[0].first, kExampleShapes[0].second);
    int32_t count = generatedFloatCount();
    for (auto _ : state) {
        float sum = 0;
        for (int32_t i = 0; i < count; i += 3)
            sum += shadeFactor(mesh[i], mesh[i + 1], mesh[i + 2], 0, -50, -100);
        benchmark::DoNotOptimize(sum);
    }
    alignedFree(mesh);
}
BENCHMARK(ShapesShading)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
