// The GIF tag machine: PACKED descriptors, REGLIST, IMAGE, loops carried across transfers.
#include "platform/host/gs/gif_queue.h"
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::gs {
namespace {

using namespace testing;

class Gif : public ::testing::Test {
  protected:
    void SetUp() override { setUpContext(gs, 64, 64); }
    uint32_t pixel(uint32_t x, uint32_t y) const { return frameAt(gs, 64, x, y); }
    Gs gs;
};

// The same point written with A+D and with the PACKED RGBAQ/ST/XYZ2 descriptors.
TEST_F(Gif, PackedDescriptorsUnpackTheirQuadwords) {
    // PACKED, NREG 3: PRIM, RGBAQ, XYZ2; one loop.
    std::vector<uint64_t> w = {0x3000000000008001ull,
                               0x510, // descriptors 0, 1, 5
                               0,
                               0, // PRIM = point
                               0x11 | uint64_t{0x22} << 32,
                               0x33 | uint64_t{0x44} << 32,
                               5 * 16 | uint64_t{6 * 16} << 32,
                               0};
    sendWords(gs, w);
    EXPECT_EQ(pixel(5, 6), 0x44332211u);

    // XYZ2 with ADC set queues without drawing; XYZF2 carries Z in bits 4-27 of the upper half.
    std::vector<uint64_t> adc = {0x1000000000008001ull, 0x5, 7 * 16 | uint64_t{7 * 16} << 32,
                                 uint64_t{1} << 47};
    sendWords(gs, adc);
    EXPECT_EQ(pixel(7, 7), 0u);
    Packet().ad(reg::TEST_1, 1u << 16 | 1u << 17).ad(reg::ZBUF_1, 256).sendTo(gs);
    std::vector<uint64_t> xyzf = {0x1000000000008001ull, 0x4, 8 * 16 | uint64_t{8 * 16} << 32,
                                  uint64_t{0xABCDEF} << 4};
    sendWords(gs, xyzf);
    EXPECT_EQ(gs.readPixel(256, 1, PSMZ32, 8, 8), 0xABCDEFu);
}

TEST_F(Gif, ReglistCarriesTwoValuesAQuadwordAndDropsThePadding) {
    // NREG 3 (PRIM, RGBAQ, XYZ2), NLOOP 1: three values in two quadwords, the last half padding.
    std::vector<uint64_t> w = {0x3400000000008001ull,           0x510,     0, 0x01020304,
                               9 * 16 | uint64_t{9 * 16} << 16, 0xDEADBEEF};
    sendWords(gs, w);
    EXPECT_EQ(pixel(9, 9), 0x01020304u);
    // The next quadword is a tag again: a PACKED A+D write that lands.
    Packet().ad(reg::PRIM, 0).rgbaq(1, 1, 1, 1).xyz(2, 2, 0).sendTo(gs);
    EXPECT_EQ(pixel(2, 2), 0x01010101u);
}

// Loops left over at the end of one transfer continue in the next, split anywhere: an IMAGE tag
// and its data, a vertex's entries.
TEST_F(Gif, LoopsCarryOverAcrossTransfers) {
    Packet()
        .ad(reg::BITBLTBUF, uint64_t{1} << 48)
        .ad(reg::TRXPOS, uint64_t{4} << 32)
        .ad(reg::TRXREG, 4 | uint64_t{1} << 32)
        .ad(reg::TRXDIR, 0)
        .sendTo(gs);
    auto image = imageWords({0xA1, 0xA2, 0xA3, 0xA4});
    gs.receiveGif(reinterpret_cast<const uint8_t*>(image.data()), 1);
    gs.receiveGif(reinterpret_cast<const uint8_t*>(image.data() + 2), 1);
    EXPECT_EQ(pixel(4, 0), 0xA1u);
    EXPECT_EQ(pixel(7, 0), 0xA4u);

    auto vertex = Packet().ad(reg::PRIM, 0).rgbaq(5, 6, 7, 8).xyz(3, 3, 0).words();
    for (size_t q = 0; q < vertex.size() / 2; ++q)
        gs.receiveGif(reinterpret_cast<const uint8_t*>(vertex.data() + 2 * q), 1);
    EXPECT_EQ(pixel(3, 3), 0x08070605u);
}

TEST_F(Gif, EmptyTagsAndNloopBeyondTheData) {
    // NLOOP 0 carries nothing: the next quadword is a tag.
    std::vector<uint64_t> w = {0x1000000000008000ull, 0xE};
    auto point = Packet().ad(reg::PRIM, 0).rgbaq(1, 2, 3, 4).xyz(1, 1, 0).words();
    w.insert(w.end(), point.begin(), point.end());
    sendWords(gs, w);
    EXPECT_EQ(pixel(1, 1), 0x04030201u);

    // NLOOP 5 with one entry given: the tag waits for the rest; the next transfer's first quadword
    // is taken as its second entry, not as a tag.
    std::vector<uint64_t> shortTag = {0x1000000000008005ull, 0xE, 0, reg::PRIM};
    sendWords(gs, shortTag);
    std::vector<uint64_t> rest = {0x04030201, reg::RGBAQ, 2 * 16 | 2 * 16 << 16, reg::XYZ2};
    sendWords(gs, rest);
    EXPECT_EQ(pixel(2, 2), 0x04030201u);
}

TEST_F(Gif, PreLoadsPrimFromTheTag) {
    // PRE with PRIM = sprite, then two XYZ2 entries.
    Packet().rgbaq(9, 9, 9, 9).sendTo(gs);
    std::vector<uint64_t> w = {0x1000000000008002ull | uint64_t{1} << 46 | uint64_t{6} << 47,
                               0xE,
                               0,
                               reg::XYZ2,
                               4 * 16 | 4 * 16 << 16,
                               reg::XYZ2};
    sendWords(gs, w);
    EXPECT_EQ(pixel(0, 0), 0x09090909u);
    EXPECT_EQ(pixel(3, 3), 0x09090909u);
    EXPECT_EQ(pixel(4, 4), 0u);
}

// With drawing threads the GIF takes each transfer into a queue and the GS draws on a thread of its
// own: the caller may reuse its quadwords at once, and whatever it reads next (CSR's FINISH event,
// a pixel) sees everything it sent before.
TEST(GifQueue, TransfersAreTakenWholeAndSeenByWhatIsReadNext) {
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Gs gs;
        gs.setDrawingThreads(threads);
        setUpContext(gs, 64, 64);
        for (uint32_t round = 0; round < 50; ++round) {
            // A sprite, then FINISH, from one buffer that is overwritten as soon as it is sent.
            std::vector<uint64_t> w = Packet()
                                          .ad(reg::PRIM, 6)
                                          .rgbaq(round, 2, 3, 4)
                                          .xyz(0, 0, 0)
                                          .xyz(64, 64, 0)
                                          .ad(reg::FINISH, 0)
                                          .words();
            sendWords(gs, w);
            std::fill(w.begin(), w.end(), 0);
            EXPECT_TRUE(gs.readPrivileged(hw::GS_CSR) & 2) << "FINISH event, round " << round;
            gs.writePrivileged(hw::GS_CSR, 2);
            EXPECT_EQ(frameAt(gs, 64, 63, 63), 0x04030200u | round) << "round " << round;
        }
    }
}

// A queue filled past its limit again and again by transfers of several sizes and privileged writes
// between them, each of which the GS thread takes while holding pushes back: each push that finds
// the queue full or held goes on once the GS thread has worked it down or let go, and the GS thread
// sees every record once, whole and in order.
TEST(GifQueue, PushesPastTheLimitAreTakenInOrder) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    GTEST_SKIP() << "the GS thread needs threads, which this build has not";
#endif
    struct Recorder final : GifQueue::Consumer {
        GifQueue* queue = nullptr;
        std::vector<uint64_t> seen; // first quadword's low word of each transfer, or a write's value
        size_t bytes = 0;
        void quadwords(const uint8_t* quadwords, size_t count) override {
            uint64_t first;
            std::memcpy(&first, quadwords, 8);
            uint64_t last;
            std::memcpy(&last, quadwords + (count - 1) * 16, 8);
            seen.push_back(first == last ? first : ~uint64_t{0});
            bytes += count * 16;
        }
        void privileged(const PrivilegedRecord& write) override {
            queue->hold(true);
            seen.push_back(write.value);
            queue->hold(false);
        }
    };
    // Quadwords a transfer: many small, one the size of the space above the resume mark, and one of
    // the whole limit.
    const size_t sizes[] = {1, 7, 4096, (GifQueue::kLimit - GifQueue::kResume) / 16, GifQueue::kLimit / 16};
    Recorder recorder;
    GifQueue queue;
    recorder.queue = &queue;
    queue.start(recorder);
    std::vector<uint64_t> expected;
    size_t bytes = 0;
    std::vector<uint8_t> transfer;
    for (uint64_t k = 0; bytes < 4 * GifQueue::kLimit; ++k) {
        const size_t count = sizes[k % std::size(sizes)];
        transfer.assign(count * 16, 0);
        for (size_t q = 0; q < count; ++q)
            std::memcpy(transfer.data() + q * 16, &k, 8);
        expected.push_back(k);
        EXPECT_EQ(queue.push(transfer.data(), count), expected.size());
        bytes += count * 16;
        if (k % 5 == 0) {
            expected.push_back(k << 32);
            EXPECT_EQ(queue.push(PrivilegedRecord{0, k << 32, false}), expected.size());
        }
    }
    queue.drain();
    EXPECT_EQ(recorder.seen, expected);
    EXPECT_EQ(recorder.bytes, bytes);
    queue.stop();
}

} // namespace
} // namespace host::gs
