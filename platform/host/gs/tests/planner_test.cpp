// Where the band planner sends a primitive, by hazard and by cost. A missed hazard shows in the
// pictures only when the workers' timing lets one band read or write another's words first, and a
// primitive kept from the workers, or one queued in a run or on its own, shows in none: each case here
// is decided the same every time.
#include "platform/host/gs/bands.h"
#include "platform/host/gs/codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace host::gs {
namespace {

using Route = BandDecision::Route;

constexpr uint32_t kPage = 32; // blocks
uint32_t memory[4];            // the queue's local memory: only its address is read

// A 32-bit frame of `frameWidth` x 64 pixels at page `framePage`, and a Z32 buffer and a 64 x 64
// texture where given, drawing in the scissor (0, 0) .. (x1, y1).
struct Buffers {
    uint32_t framePage = 0, frameWidth = 4;
    std::optional<uint32_t> depthPage, texturePage;
    int32_t x1 = 255, y1 = 223;
    Buffers& frame(uint32_t page, uint32_t width = 4) { return framePage = page, frameWidth = width, *this; }
    Buffers& depth(uint32_t page) { return depthPage = page, *this; }
    Buffers& texture(uint32_t page) { return texturePage = page, *this; }
    Buffers& scissor(int32_t x, int32_t y) { return x1 = x, y1 = y, *this; }
};
DrawState stateOf(const Buffers& b) {
    DrawState st;
    st.scissorX1 = b.x1, st.scissorY1 = b.y1;
    st.frame = layout::Buffer(b.framePage * kPage, b.frameWidth, PSMCT32);
    if (b.depthPage) {
        st.depthFormat = DrawState::DepthFormat::Z32;
        st.depth = layout::Buffer(*b.depthPage * kPage, b.frameWidth, PSMZ32);
    }
    if (b.texturePage) {
        st.texture = DrawState::TextureMode::Nearest32;
        st.texels = layout::Buffer(*b.texturePage * kPage, 1, PSMCT32);
        st.wrapU = st.wrapV = Wrap{INT32_MIN, INT32_MAX, 63, 0};
    }
    return st;
}

// In 1/16 pixel.
const std::vector<Vertex> kLargeTriangle{{0, 0}, {4096, 0}, {0, 3584}};
const std::vector<Vertex> kPoint{{160, 160}};

struct Primitive {
    uint32_t type;
    std::vector<Vertex> vertices;
};
const Primitive kLarge{prim::Triangle, kLargeTriangle}, kCheap{prim::Point, kPoint};

// A state queued first, then the state and primitive decided.
struct Case {
    const char* what;
    std::optional<Buffers> queued;
    Buffers state;
    Primitive primitive;
    Route route;
    bool finishFirst;
};

TEST(BandsPlanner, HazardsKeepAStateFromTheBandsOrFinishTheQueueFirst) {
    const Case cases[] = {
        {"buffers apart", {}, Buffers().depth(64).texture(128), kLarge, Route::Queue, false},
        {"frame narrower than the scissor", {}, Buffers().frame(0, 2), kLarge, Route::DrawNow, false},
        {"frame round the end of local memory", {}, Buffers().frame(510), kLarge, Route::DrawNow, false},
        {"frame and depth on one page", {}, Buffers().depth(27), kLarge, Route::DrawNow, false},
        {"texture on the frame's pages", {}, Buffers().texture(5), kLarge, Route::DrawNow, false},
        {"texture on the depth's pages", {}, Buffers().depth(64).texture(70), kLarge, Route::DrawNow, false},
        {"texture on a queued frame", Buffers(), Buffers().frame(256).texture(0), kLarge, Route::Queue, true},
        {"texture on a queued depth buffer", Buffers().depth(64), Buffers().frame(256).texture(64), kLarge,
         Route::Queue, true},
        {"frame on queued texels", Buffers().texture(128), Buffers().frame(128), kLarge, Route::Queue, true},
        {"frame over a queued frame of another width", Buffers(), Buffers().frame(0, 8).scissor(511, 223),
         kLarge, Route::Queue, true},
        {"depth over a queued frame", Buffers(), Buffers().frame(256).depth(0), kLarge, Route::Queue, true},
        {"frame over a queued frame of the same layout", Buffers().scissor(255, 100), Buffers(), kLarge,
         Route::Queue, false},
        {"texture beside a queued frame", Buffers(), Buffers().frame(256).texture(128), kLarge, Route::Queue,
         false},
    };
    for (const Case& c : cases) {
        BandPlanner planner;
        BandQueueView view;
        if (c.queued) {
            const BandDecision first =
                planner.decide(stateOf(*c.queued), 1, kLarge.type, kLarge.vertices.data(), memory, view);
            ASSERT_EQ(first.route, Route::Queue) << c.what;
            planner.admit(first, stateOf(*c.queued), 1);
            view = {true, true, false, memory};
        }
        const BandDecision d =
            planner.decide(stateOf(c.state), 2, c.primitive.type, c.primitive.vertices.data(), memory, view);
        EXPECT_EQ(d.route, c.route) << c.what;
        if (d.route == Route::Queue) {
            EXPECT_EQ(d.finishFirst, c.finishFirst) << c.what;
            EXPECT_TRUE(d.newState) << c.what;
        }
    }
}

TEST(BandsPlanner, CheapPrimitivesAreQueuedInRunsAndOthersOnTheirOwn) {
    const Primitive smallFlatTriangle{prim::Triangle, {{160, 160}, {192, 160}, {160, 192}}};
    const Primitive shortLine{prim::Line, {{160, 160}, {240, 176}}};
    const Primitive longLine{prim::Line, {{0, 0}, {4000, 16}}};
    const Primitive offScissor{prim::Triangle, {{0, 4000}, {100, 4000}, {0, 4100}}};
    uint32_t otherMemory[4];
    struct Row {
        const char* what;
        Buffers state;
        bool newState; // of another epoch than the queued state
        const uint32_t* words;
        Primitive primitive;
        Route route;
        bool inRun, finishFirst;
    };
    const Row rows[] = {
        {"a large triangle", Buffers(), false, memory, kLarge, Route::Queue, false, false},
        {"a point", Buffers(), false, memory, kCheap, Route::Queue, true, false},
        {"a short line", Buffers(), false, memory, shortLine, Route::Queue, true, false},
        {"a short textured line", Buffers().texture(128), true, memory, shortLine, Route::Queue, true, false},
        {"a line across the window", Buffers(), false, memory, longLine, Route::Queue, false, false},
        {"a small flat triangle", Buffers(), false, memory, smallFlatTriangle, Route::Queue, true, false},
        {"a small textured triangle", Buffers().texture(128), true, memory, smallFlatTriangle, Route::Queue,
         false, false},
        {"a point of a new state", Buffers().depth(64), true, memory, kCheap, Route::Queue, true, false},
        {"a point into other local memory", Buffers(), true, otherMemory, kCheap, Route::Queue, true, true},
        {"a point of a state kept from the bands", Buffers().frame(0, 2), true, memory, kCheap,
         Route::DrawNow, false, false},
        {"no row inside the scissor", Buffers(), false, memory, offScissor, Route::None, false, false},
    };
    for (const Row& row : rows) {
        BandPlanner planner;
        const BandDecision first =
            planner.decide(stateOf(Buffers()), 1, kLarge.type, kLarge.vertices.data(), memory, {});
        ASSERT_EQ(first.route, Route::Queue) << row.what;
        planner.admit(first, stateOf(Buffers()), 1);
        const BandQueueView queued{true, true, false, memory};
        const BandDecision d = planner.decide(stateOf(row.state), row.newState ? 2 : 1, row.primitive.type,
                                              row.primitive.vertices.data(), row.words, queued);
        EXPECT_EQ(d.route, row.route) << row.what;
        if (d.route != Route::Queue) continue;
        EXPECT_EQ(d.inRun, row.inRun) << row.what << ", cost " << d.cost;
        EXPECT_EQ(d.newState, row.newState) << row.what;
        EXPECT_EQ(d.finishFirst, row.finishFirst) << row.what;
    }
}

} // namespace
} // namespace host::gs
