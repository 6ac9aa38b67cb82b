// Vertices per second through glColor3f + glVertex3f into the vertex packet and on to the emulated
// GS, once drawing and once with the GS's drawing switched off, so the renderer's own cost shows.
#include "gl/gl.h"
#include "tests/support/context_config.h"
#include "platform/host/gs/gs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A frame's worth of small depth-tested triangles seen through the demo's projection, as the
// shapes mode draws them.
void setUp() {
    static bool ready = false;
    if (ready) return;
    glInit(&freshContext());
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1.0, 1.0, -1.0, 1.0, 1.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -6);
    glRotatef(30, 1, 1, 0);
    glEnable(GL_DEPTH_TEST);
    ready = true;
}

struct Vertex {
    float x, y, z, r, g, b;
};

// Triangles of about 6 x 6 pixels spread over the screen.
std::vector<Vertex> triangles(int count) {
    std::vector<Vertex> v;
    for (int i = 0; i < count; ++i) {
        const float a = 0.37f * float(i), cx = 2.5f * std::cos(a) * float(i % 97) / 97.0f,
                    cy = 2.5f * std::sin(a) * float(i % 89) / 89.0f, s = 0.12f;
        const float shade = float(i % 7) / 7.0f;
        v.push_back({cx, cy, 0, 1, shade, 0});
        v.push_back({cx + s, cy, 0, 0, 1, shade});
        v.push_back({cx, cy + s, 0, shade, 0, 1});
    }
    return v;
}

void submitFrame(benchmark::State& state, bool drawing) {
    setUp();
    host::gs::machineGs().setDrawingEnabled(drawing);
    const std::vector<Vertex> vertices = triangles(3000);
    for (auto _ : state) {
        glBegin(GL_TRIANGLES);
        for (const Vertex& v : vertices) {
            glColor3f(v.r, v.g, v.b);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        glFlush();
    }
    host::gs::machineGs().setDrawingEnabled(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices.size()));
}

void BM_VerticesDrawnByTheEmulatedGs(benchmark::State& state) {
    submitFrame(state, true);
}
void BM_VerticesWithGsDrawingOff(benchmark::State& state) {
    submitFrame(state, false);
}

BENCHMARK(BM_VerticesDrawnByTheEmulatedGs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerticesWithGsDrawingOff)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
