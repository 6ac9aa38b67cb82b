// Playing a trace up to a point inside a transfer and on from there gives the GS the same bytes as
// playing it whole: over random streams of register writes, vertices and image data cut at random
// quadwords. The index finds every frame and draw.
#include "platform/hardware.h"
#include "tests/support/gif_builder.h"
#include "tools/gs-replay/walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace gsreplay {
namespace {

namespace reg = hw::gsreg;
using host::gs::testing::Packet;
using host::traces::Kind;

// Random drawing into a 64 x 64 frame: sprites, triangles and lines of random colours, an image
// transfer now and then, display writes between them. The records point into `storage`.
struct Counts {
    uint64_t prims = 0, uploads = 0, displayWrites = 0;
};
struct RandomTrace {
    std::vector<std::vector<uint64_t>> storage;
    std::vector<Record> records;
    Counts counts;
};
RandomTrace randomTrace(std::mt19937& random) {
    RandomTrace trace;
    std::vector<std::vector<uint64_t>>& storage = trace.storage;
    std::vector<Record>& records = trace.records;
    Counts& counts = trace.counts;
    auto transfer = [&](std::vector<uint64_t> words) {
        storage.push_back(std::move(words));
        Record r{Kind::Transfer, 0};
        r.data = reinterpret_cast<const uint8_t*>(storage.back().data());
        r.qwords = storage.back().size() / 2;
        records.push_back(r);
    };
    auto privileged = [&](uint32_t address, uint64_t value) {
        Record r{Kind::Privileged, 0};
        r.address = address;
        r.value = value;
        records.push_back(r);
    };
    privileged(hw::GS_PMODE, 2);
    privileged(hw::GS_DISPLAY2, uint64_t{63} << 32 | uint64_t{63} << 44);
    transfer(Packet()
                 .ad(reg::FRAME_1, uint64_t{1} << 16)
                 .ad(reg::SCISSOR_1, uint64_t{63} << 16 | uint64_t{63} << 48)
                 .ad(reg::TEST_1, 0)
                 .words());
    for (int part = 0; part < 12; ++part) {
        Packet p;
        const int primitives = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < primitives; ++k) {
            const uint32_t type = std::array<uint32_t, 4>{1, 3, 4, 6}[random() % 4];
            p.ad(reg::PRIM, type | (random() % 2) << 3);
            ++counts.prims;
            for (int v = 0; v < 2 + static_cast<int>(random() % 4); ++v)
                p.rgbaq(random() % 256, random() % 256, random() % 256, 0x80)
                    .xyz(static_cast<double>(random() % 80), static_cast<double>(random() % 80), 0);
        }
        std::vector<uint64_t> words = p.words();
        if (random() % 3 == 0) {
            const uint32_t w = 4 * (1 + random() % 4), h = 1 + random() % 8;
            auto upload = Packet()
                              .ad(reg::BITBLTBUF, uint64_t{random() % 64} << 32 | uint64_t{1} << 48)
                              .ad(reg::TRXPOS, uint64_t{random() % 32} << 32 | uint64_t{random() % 32} << 48)
                              .ad(reg::TRXREG, w | uint64_t{h} << 32)
                              .ad(reg::TRXDIR, 0)
                              .words();
            std::vector<uint32_t> pixels(w * h);
            for (auto& pixel : pixels)
                pixel = static_cast<uint32_t>(random());
            auto image = host::gs::testing::imageWords(pixels);
            ++counts.uploads;
            words.insert(words.end(), upload.begin(), upload.end());
            words.insert(words.end(), image.begin(), image.end());
        }
        // Split into transfers anywhere, tags straddling them as the renderer's packets do.
        for (size_t at = 0; at < words.size() / 2;) {
            const size_t n = std::min(words.size() / 2 - at, size_t{1} + random() % 40);
            transfer(std::vector<uint64_t>(words.begin() + 2 * at, words.begin() + 2 * (at + n)));
            at += n;
        }
        if (random() % 2) {
            privileged(hw::GS_DISPFB2, uint64_t{1} << 9);
            ++counts.displayWrites;
        }
    }
    return trace;
}

TEST(Player, StoppingInsideTransfersGivesTheSameMemoryAsPlayingWhole) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        const RandomTrace trace = randomTrace(random);
        const std::vector<Record>& records = trace.records;
        host::gs::Gs whole, stepped;
        for (const Record& r : records)
            host::traces::replay(whole, r);
        Player player(records, stepped);
        Point at;
        while (at.record < records.size()) {
            at.record += random() % 3;
            at.qword = at.record < records.size() ? random() % (records[at.record].qwords + 1) : 0;
            player.playTo(at);
        }
        player.playTo(Point{records.size(), 0});
        ASSERT_EQ(std::memcmp(whole.localMemory(), stepped.localMemory(), host::gs::kLocalMemorySize), 0)
            << "trial " << trial;
        for (uint32_t address = 0; address < 256; ++address)
            ASSERT_EQ(whole.generalValue(address), stepped.generalValue(address)) << trial << " " << address;
    }
}

TEST(Index, FindsEveryFrameDrawAndUpload) {
    std::mt19937 random(9);
    for (int trial = 0; trial < 20; ++trial) {
        const RandomTrace trace = randomTrace(random);
        const std::vector<Record>& records = trace.records;
        const Index index = indexTrace(records);
        EXPECT_EQ(index.shownFrames, trace.counts.displayWrites);
        const bool trailing = records.back().kind != Kind::Privileged;
        EXPECT_EQ(index.frames.size(), trace.counts.displayWrites + (trailing ? 1 : 0));
        uint64_t prims = 0;
        for (const Frame& f : index.frames) {
            prims += f.draws.size();
            for (size_t d = 1; d < f.draws.size(); ++d)
                EXPECT_TRUE(f.draws[d - 1].at < f.draws[d].at);
            for (const Draw& d : f.draws)
                EXPECT_TRUE(f.start <= d.at && d.at < f.end);
        }
        EXPECT_EQ(prims, trace.counts.prims);
        EXPECT_EQ(index.uploads.size(), trace.counts.uploads);
    }
}

} // namespace
} // namespace gsreplay
