// Drawing in bands on several threads against drawing on one thread: the golden scenes, primitives
// cheap enough to stay on the calling thread among queued ones, and a recorded demo run (the
// scripted tour through the sparks, the textured shapes and the grid shapes), for each thread count
// and band height, with cheap primitives and small batches on the calling thread or every
// primitive in bands. Every displayed picture and local memory are the same bytes.
#include "platform/host/gs/bands.h"
#include "platform/host/gs/gs.h"
#include "platform/host/gs/tests/kernel_sets.h"
#include "platform/host/gs/tests/scenes.h"
#include "platform/host/traces/trace.h"
#include "tests/support/gif_builder.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>

namespace host::gs {
namespace {

namespace fs = std::filesystem;

// Every scene drawn in bands on 1, 2, 4 and 8 threads and bands of 1 to 256 rows, with cheap primitives
// and small batches on the calling thread or every primitive in bands, leaves local memory and the
// picture as drawing on one thread does, byte for byte: each kernel set as the reference set does.
class GoldenImagesOfEachSet : public testing::OnEveryKernelSet {};

TEST_P(GoldenImagesOfEachSet, BandsDrawTheSameBytesAsOneThread) {
    const std::vector<fs::path> scenes = testing::sceneFolders();
    ASSERT_FALSE(scenes.empty()) << "no golden scene";
    for (const fs::path& scene : scenes) {
        const std::string name = scene.filename().string();
        Gs one;
        {
            testing::UsingKernelSet reference(testing::kReferenceSet);
            testing::playScene(scene, one);
        }
        const std::vector<uint8_t> expected(one.localMemory(), one.localMemory() + kLocalMemorySize);
        const Picture expectedPicture = one.displayedPicture();
        for (int threads : {1, 2, 4, 8}) {
            for (int bandHeight : {1, 8, 32, 256}) {
                for (bool everyPrimitive : {false, true}) {
                    Gs gs;
                    gs.setDrawingThreads(threads, bandHeight, everyPrimitive);
                    testing::playScene(scene, gs);
                    const Picture picture = gs.displayedPicture();
                    const std::string what = name + ": " + std::to_string(threads) + " threads, bands of " +
                                             std::to_string(bandHeight) +
                                             (everyPrimitive ? ", every primitive in bands" : "");
                    EXPECT_EQ(picture.rgba, expectedPicture.rgba) << what;
                    EXPECT_EQ(std::memcmp(gs.localMemory(), expected.data(), kLocalMemorySize), 0) << what;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, GoldenImagesOfEachSet, ::testing::ValuesIn(testing::kKernelSets),
                         testing::kernelSetCaseName);

// Draws with `draw` on one thread, then on 2, 4 and 8 threads in bands of 1, 8 and 32 rows, and
// expects the same local memory from each.
template <typename Draw> void expectTheSameLocalMemoryInEveryBanding(Draw draw) {
    Gs one;
    draw(one);
    const std::vector<uint8_t> expected(one.localMemory(), one.localMemory() + kLocalMemorySize);
    for (int threads : {2, 4, 8}) {
        for (int bandHeight : {1, 8, 32}) {
            Gs gs;
            gs.setDrawingThreads(threads, bandHeight);
            draw(gs);
            EXPECT_EQ(std::memcmp(gs.localMemory(), expected.data(), kLocalMemorySize), 0)
                << threads << " threads, bands of " << bandHeight;
        }
    }
}

// The next of a run of colours, each its own, for the next primitive.
void nextColour(testing::Packet& p, uint32_t& colour) {
    ++colour;
    p.rgbaq(colour * 37 & 0xFF, colour * 91 & 0xFF, colour * 13 & 0xFF, 0x80);
}

// Cheap primitives that come while the workers hold a batch, or after a batch too small to wake them
// for, land in arrival order: large triangles, runs of short lines longer than the workers are left
// to finish, points and small sprites, every one in a colour of its own over the pixels before it.
TEST(Bands, CheapPrimitivesAmongQueuedOnesKeepTheirOrder) {
    auto draw = [](Gs& gs) {
        testing::setUpContext(gs, 256, 256);
        testing::Packet p;
        uint32_t colour = 0;
        auto next = [&] { nextColour(p, colour); };
        for (int round = 0; round < 3; ++round) {
            p.ad(testing::reg::PRIM, 3);
            for (int k = 0; k < (round == 1 ? 1 : 4); ++k) {
                next();
                p.xyz(0, 0, 0).xyz(256, 10 + 40 * k, 0).xyz(50 * k, 256, 0);
            }
            p.ad(testing::reg::PRIM, 1);
            for (int k = 0; k < 100; ++k) {
                next();
                const double x = (k * 53) % 250, y = (k * 29 + round * 7) % 250;
                p.xyz(x, y, 0).xyz(x + 3, y + (k % 3), 0);
            }
            p.ad(testing::reg::PRIM, 0);
            for (int k = 0; k < 50; ++k) {
                next();
                p.xyz((k * 71) % 256, (k * 43) % 256, 0);
            }
            p.ad(testing::reg::PRIM, 6);
            for (int k = 0; k < 20; ++k) {
                next();
                const double x = (k * 61) % 240, y = (k * 37) % 240;
                p.xyz(x, y, 0).xyz(x + 4, y + 4, 0);
            }
        }
        p.sendTo(gs);
    };
    expectTheSameLocalMemoryInEveryBanding(draw);
}

// Batches of every size one after another, each ended by a read of local memory: after a batch too
// small to wake the workers for, the next is drawn at once until it holds enough drawing for them,
// and the rest of it is queued. Large triangles, each in a colour of its own over the ones before,
// and short lines among them land in arrival order however the batches before them went.
TEST(Bands, BatchesOfEverySizeInTurnKeepTheirOrder) {
    struct Batch {
        int triangles, lines;
    };
    // Eight triangles over the whole target are more drawing than the workers get a batch for, two
    // are less; lines alone are far less.
    const Batch batches[] = {{0, 40}, {8, 40}, {2, 10}, {0, 5}, {12, 60}, {8, 0}, {1, 1}, {12, 30}, {0, 1}};
    auto draw = [&](Gs& gs) {
        testing::setUpContext(gs, 256, 256);
        uint32_t colour = 0;
        for (const Batch& batch : batches) {
            testing::Packet p;
            auto next = [&] { nextColour(p, colour); };
            const int steps = std::max(batch.triangles, 1);
            for (int step = 0; step < steps; ++step) {
                p.ad(testing::reg::PRIM, 1);
                for (int k = step * batch.lines / steps; k < (step + 1) * batch.lines / steps; ++k) {
                    next();
                    const double x = (k * 53 + colour) % 250, y = (k * 29 + colour * 7) % 250;
                    p.xyz(x, y, 0).xyz(x + 3, y + (k % 3), 0);
                }
                if (step >= batch.triangles) continue;
                p.ad(testing::reg::PRIM, 3);
                next();
                p.xyz(0, colour % 64, 0)
                    .xyz(256, 10 + (colour * 41) % 240, 0)
                    .xyz((colour * 23) % 256, 256, 0);
            }
            p.sendTo(gs);
            // Finishes the batch.
            gs.readPixel(0, 4, 0, 0, 0);
        }
    };
    expectTheSameLocalMemoryInEveryBanding(draw);
}

// Batches that the workers draw while the next fills, across frame ends: more primitives than two
// batches hold, small overlapping triangles each in a colour of its own, a frame end (a display
// write) every few thousand of them, and at the end of a full batch a render into a second buffer
// that the next batch's first primitives sample as a texture. Each batch is drawn
// after the one before, so the sprites read what the triangles before them wrote.
TEST(Bands, BatchesInFlightKeepTheirOrder) {
    constexpr uint32_t kTextureFbp = 64; // pages; the frame and its Z lie at 0 and 256
    constexpr int kTriangles = static_cast<int>(2 * BandTuning::kBatchSize) + 3000;
    auto draw = [&](Gs& gs) {
        testing::setUpContext(gs, 256, 256);
        testing::Packet p;
        uint32_t colour = 0;
        auto next = [&] { nextColour(p, colour); };
        auto triangle = [&](int k) {
            next();
            const double x = (k * 53) % 248, y = (k * 29 + k / 256) % 248;
            p.xyz(x, y, 0).xyz(x + 8, y + (k % 5), 0).xyz(x + (k % 7), y + 8, 0);
        };
        p.ad(testing::reg::PRIM, 3);
        int queued = 0;
        for (int k = 0; k < kTriangles; ++k) {
            // The last two primitives of the first batch shade the second buffer, a colour of its
            // own at each pixel, and fill the batch.
            if (queued == static_cast<int>(BandTuning::kBatchSize) - 2) {
                p.ad(testing::reg::FRAME_1, kTextureFbp | uint64_t{4} << 16);
                p.ad(testing::reg::PRIM, 3 | 1 << 3);
                p.rgbaq(255, 0, 0, 0x80).xyz(0, 0, 0).rgbaq(0, 255, 0, 0x80).xyz(256, 0, 0);
                p.rgbaq(0, 0, 255, 0x80).xyz(0, 256, 0).rgbaq(255, 255, 255, 0x80).xyz(256, 256, 0);
                p.rgbaq(0, 255, 0, 0x80).xyz(256, 0, 0).rgbaq(0, 0, 255, 0x80).xyz(0, 256, 0);
                p.ad(testing::reg::FRAME_1, uint64_t{4} << 16);
                // Sprites that sample it (PSMCT32, 256 x 256 texels, decal, texel coordinates) in
                // rows far from their own, which other bands hold.
                p.ad(testing::reg::TEX0_1, uint64_t{kTextureFbp * 32} | uint64_t{4} << 14 |
                                               uint64_t{8} << 26 | uint64_t{8} << 30 | uint64_t{1} << 34 |
                                               uint64_t{1} << 35);
                p.ad(testing::reg::PRIM, 6 | 1 << 4 | 1 << 8);
                for (int s = 0; s < 4; ++s) {
                    const uint64_t u = 50 * s, v = 60 * s + 40;
                    p.ad(testing::reg::UV, u * 16 | v * 16 << 16).xyz(s * 60, s * 8, 0);
                    p.ad(testing::reg::UV, (u + 16) * 16 | (v + 16) * 16 << 16)
                        .xyz(s * 60 + 16, s * 8 + 16, 0);
                }
                p.ad(testing::reg::PRIM, 3);
                queued += 6;
            }
            triangle(k);
            ++queued;
            if (k % 3000 == 2999) {
                p.sendTo(gs);
                p = testing::Packet();
                gs.writePrivileged(hw::GS_DISPFB2, 0);
            }
        }
        p.sendTo(gs);
    };
    expectTheSameLocalMemoryInEveryBanding(draw);
}

// The vertices that a strip or a fan keeps for its next primitive stay its own whatever moves the
// drawing batch between two vertices: the batch filling up, a finish, a frame end, a new count of
// threads. Rows of primitives a few pixels each over a 512 x 512 target, apart from each other and a
// colour of their own at each vertex (Gouraud), more of them than a batch holds: line strips and
// triangle strips row by row, and a fan of six triangles in each 8 x 8 cell.
TEST(Bands, KeptVerticesOutliveEveryMoveOfTheBatch) {
    enum class Move { BatchFull, Finish, FrameEnd, ThreadCount };
    struct Case {
        const char* what;
        Move move;
        int every; // vertices between moves
    };
    const Case cases[] = {
        {"a full batch", Move::BatchFull, 0},
        {"a read of local memory", Move::Finish, 101},
        {"a frame end", Move::FrameEnd, 53},
        {"a new thread count", Move::ThreadCount, 1499},
    };
    constexpr uint32_t kSize = 512;
    // PRIM: line strip, triangle strip, triangle fan, Gouraud.
    const uint64_t types[] = {2 | 1 << 3, 4 | 1 << 3, 5 | 1 << 3};
    // One vertex after another, in a colour of its own, with PRIM before each strip or fan.
    auto vertices = [&](uint64_t prim, auto emit) {
        uint32_t colour = 0;
        auto vertex = [&](testing::Packet& p, double x, double y) {
            nextColour(p, colour);
            p.xyz(x, y, 0);
        };
        if (prim != types[2]) {
            for (uint32_t row = 0; row < 24; ++row)
                for (uint32_t k = 0; k < kSize; ++k)
                    emit(k == 0 ? prim : 0, [&, row, k](testing::Packet& p) {
                        vertex(p, (k / 2) * 2.0, row * 12.0 + (k % 2) * 6.0);
                    });
            return;
        }
        // The centre, then seven points round it, the last the first again.
        const double rim[7][2] = {{-3, -3}, {0, -4}, {3, -3}, {3, 3}, {0, 4}, {-3, 3}, {-3, -3}};
        for (uint32_t cell = 0; cell < 1600; ++cell) {
            const double cx = (cell % 64) * 8.0 + 4, cy = (cell / 64) * 8.0 + 4;
            emit(prim, [&, cx, cy](testing::Packet& p) { vertex(p, cx, cy); });
            for (const auto& point : rim)
                emit(0, [&, cx, cy, point](testing::Packet& p) { vertex(p, cx + point[0], cy + point[1]); });
        }
    };
    for (uint64_t prim : types) {
        Gs one;
        testing::setUpContext(one, kSize, kSize);
        vertices(prim, [&](uint64_t newPrim, auto vertex) {
            testing::Packet p;
            if (newPrim) p.ad(testing::reg::PRIM, newPrim);
            vertex(p);
            p.sendTo(one);
        });
        const std::vector<uint8_t> expected(one.localMemory(), one.localMemory() + kLocalMemorySize);
        for (const Case& c : cases) {
            for (bool everyPrimitive : {false, true}) {
                Gs gs;
                gs.setDrawingThreads(4, 8, everyPrimitive);
                testing::setUpContext(gs, kSize, kSize);
                const int counts[] = {2, 8, 1, 4};
                int sent = 0, changes = 0;
                vertices(prim, [&](uint64_t newPrim, auto vertex) {
                    testing::Packet p;
                    if (newPrim) p.ad(testing::reg::PRIM, newPrim);
                    vertex(p);
                    p.sendTo(gs);
                    if (c.every == 0 || ++sent % c.every != 0) return;
                    switch (c.move) {
                    case Move::BatchFull:
                        break;
                    case Move::Finish:
                        gs.readPixel(0, kSize / 64, 0, 0, 0);
                        break;
                    case Move::FrameEnd:
                        gs.writePrivileged(hw::GS_DISPFB2, 0);
                        break;
                    case Move::ThreadCount:
                        gs.setDrawingThreads(counts[changes++ % 4], 8, everyPrimitive);
                        break;
                    }
                });
                EXPECT_EQ(std::memcmp(gs.localMemory(), expected.data(), kLocalMemorySize), 0)
                    << "PRIM " << prim << ", " << c.what
                    << (everyPrimitive ? ", every primitive in bands" : "");
            }
        }
    }
}

// Changing the thread count between scenes keeps drawing what one thread draws (each new set of
// workers waits for the next batch, not for batches handed to the workers before it).
TEST(GoldenImages, ThreadCountChangesBetweenScenes) {
    const std::vector<fs::path> scenes = testing::sceneFolders();
    ASSERT_FALSE(scenes.empty()) << "no golden scene";
    Gs one, changing;
    for (int threads : {8, 1, 4, 2, 8}) {
        changing.setDrawingThreads(threads, 16);
        for (const fs::path& scene : scenes) {
            testing::playScene(scene, one);
            testing::playScene(scene, changing);
            EXPECT_EQ(std::memcmp(changing.localMemory(), one.localMemory(), kLocalMemorySize), 0)
                << scene.filename().string() << " after switching to " << threads << " threads";
        }
    }
}

// The sparks until SELECT at frame 300, then the textured shapes until START at 400 turns texturing
// off for the grid shapes.
const std::string kTour = quarnel::testing::readFile(QUARNEL_TOURS_DIR "/modes.pad");
constexpr int kFrames = 460;
// Every fifth picture is compared, to keep the test quick; local memory is compared at the end.
constexpr uint64_t kEvery = 5;

// Pictures shown, one hash each (FNV-1a over the pixels), and local memory at the end.
struct Replay {
    std::vector<uint64_t> pictures;
    std::vector<uint8_t> memory;
};

Replay replay(const std::vector<traces::Record>& records, int threads, int bandHeight,
              bool everyPrimitive = false) {
    Gs gs;
    gs.setDrawingThreads(threads, bandHeight, everyPrimitive);
    Replay result;
    gs.setDisplayListener({[](uint64_t frame) {
                               return FrameRequest{frame % kEvery == 0, false};
                           },
                           [&](uint64_t frame, const Picture& picture) {
                               if (frame % kEvery != 0) return;
                               uint64_t hash = 1469598103934665603ull;
                               for (uint32_t pixel : picture.rgba)
                                   hash = (hash ^ pixel) * 1099511628211ull;
                               result.pictures.push_back(hash);
                           }});
    for (const auto& record : records)
        traces::replay(gs, record);
    gs.setDisplayListener({});
    result.memory.assign(gs.localMemory(), gs.localMemory() + kLocalMemorySize);
    return result;
}

// A replay as a file: the count of pictures, their hashes, then local memory.
void save(const Replay& replay, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    const uint64_t count = replay.pictures.size();
    out.write(reinterpret_cast<const char*>(&count), sizeof count);
    out.write(reinterpret_cast<const char*>(replay.pictures.data()),
              std::streamsize(count * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(replay.memory.data()), std::streamsize(replay.memory.size()));
}
Replay load(const fs::path& path) {
    const std::string text = quarnel::testing::readFile(path);
    Replay replay;
    uint64_t count = 0;
    if (text.size() < sizeof count) return replay;
    std::memcpy(&count, text.data(), sizeof count);
    if (text.size() != sizeof count + count * sizeof(uint64_t) + kLocalMemorySize) return replay;
    replay.pictures.resize(count);
    std::memcpy(replay.pictures.data(), text.data() + sizeof count, count * sizeof(uint64_t));
    replay.memory.assign(text.end() - kLocalMemorySize, text.end());
    return replay;
}

// One case per thread count and kernel set, so that the cases run side by side. They share one
// recorded run and its replay on one thread from the reference set, made once for all of them.
class Bands : public ::testing::TestWithParam<std::tuple<int, KernelSet>> {
  protected:
    static void SetUpTestSuite() {
        const fs::path dir = quarnel::testing::sharedRun(
            "bands-tour", quarnel::testing::programIdentity(QUARNEL_DEMO_EXE) + "\n" + kTour,
            [](const fs::path& dir) {
                std::ofstream(dir / "tour.pad") << kTour;
                const quarnel::testing::ProgramRun run = quarnel::testing::runProgram(
                    {QUARNEL_DEMO_EXE, "--headless", "--gs-threads", "1", "--pad-script", "tour.pad",
                     "--frames", std::to_string(kFrames), "--gs-trace", "tour.gst"},
                    dir);
                std::string error = run.err;
                std::vector<uint8_t> bytes;
                std::vector<traces::Record> records;
                const testing::UsingKernelSet reference(testing::kReferenceSet);
                if (traces::load((dir / "tour.gst").string(), &bytes, &records, &error))
                    save(replay(records, 1, 32), dir / "one-thread.replay");
                std::ofstream(dir / "error.txt") << error;
            });
        shared = new Shared;
        if (!traces::load((dir / "tour.gst").string(), &shared->bytes, &shared->records, &shared->error))
            shared->error += "\n" + quarnel::testing::readFile(dir / "error.txt");
        shared->expected = load(dir / "one-thread.replay");
    }
    static void TearDownTestSuite() { delete shared; }
    struct Shared {
        std::string error;
        std::vector<uint8_t> bytes;
        std::vector<traces::Record> records;
        Replay expected; // on one thread
    };
    static Shared* shared;
};
Bands::Shared* Bands::shared = nullptr;

TEST_P(Bands, DemoTourDrawsTheSameBytesOnEveryThreadCountAndBandHeight) {
    ASSERT_FALSE(kTour.empty()) << "no tour in " QUARNEL_TOURS_DIR;
    ASSERT_FALSE(shared->records.empty()) << shared->error;
    const Replay& expected = shared->expected;
    ASSERT_EQ(expected.memory.size(), kLocalMemorySize);
    ASSERT_GE(expected.pictures.size(), size_t{kFrames / kEvery / 2});
    const int threads = std::get<0>(GetParam());
    const testing::UsingKernelSet set(std::get<1>(GetParam()));
    if (!set.runs()) GTEST_SKIP() << "the processor does not run these kernels";
    for (int bandHeight : {8, 32, 100}) {
        for (bool everyPrimitive : {false, true}) {
            const Replay actual = replay(shared->records, threads, bandHeight, everyPrimitive);
            const std::string what = std::to_string(threads) + " threads, bands of " +
                                     std::to_string(bandHeight) +
                                     (everyPrimitive ? ", every primitive in bands" : "");
            EXPECT_EQ(actual.pictures, expected.pictures) << what;
            EXPECT_TRUE(actual.memory == expected.memory) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Bands,
                         ::testing::Combine(::testing::Values(2, 4, 8),
                                            ::testing::ValuesIn(testing::kKernelSets)),
                         [](const ::testing::TestParamInfo<std::tuple<int, KernelSet>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "_" +
                                    testing::kernelSetName(std::get<1>(info.param));
                         });

} // namespace
} // namespace host::gs
