// Drawing on several threads in horizontal bands of the window. Each worker owns one band of rows for
// a batch, made of whole strips of the band height and chosen, when the workers get the batch, so
// that the drawing queued so far is shared about evenly; each primitive goes to the workers whose
// bands it touches, as it arrives once the bands are chosen (cheap ones in runs, to the bands that
// the run touches, as the run closes), and a worker draws its primitives in arrival order with the
// scissor cut to its band.
// Pixels of different rows are independent in every kernel (row start values come from the plane
// equations, the edge walk is exact integer arithmetic that starts at any row, sprite rows and line
// pixels stand alone), so where no two rows share a word and no band reads what another writes, the
// pictures are the same bytes as drawing on one thread; other states are drawn on the calling thread.
// BandPlanner decides where each primitive is drawn, BandQueue holds the batch and its workers, and
// BandDrawer carries out the planner's decisions on the queue.
#pragma once

#include "platform/host/gs/codes.h"
#include "platform/host/gs/raster.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace host::gs {

// Every constant that tunes drawing in bands. None of them changes a byte drawn: each moves drawing
// between the calling thread and the workers, or time between waiting and working.
struct BandTuning {
    // Rows of a strip by default: bands start and end on strips. Eight rows are a block of every pixel
    // format, so that two workers never write one cache line; taller strips share a batch out more
    // coarsely.
    static constexpr int kStripRows = 8;
    // Drawing threads by default, fewer where the process has fewer processors: more cost more to wake
    // and to wait for at the end of each batch than they save on the frames of this program.
    static constexpr int kMaxDefaultThreads = 8;
    // Primitives of a batch, and states: storage reserved once, so that nothing moves while the
    // workers read it; a full batch is finished where it stands. Larger ones cost memory (about 6 MB
    // a set at this size); smaller ones are handed out more often, and each hand-off waits for the
    // slowest worker to wake and finish. Measured on the textured shapes at 4 threads: 4096 slower
    // than 8192, 16384 faster, 32768 no faster.
    static constexpr size_t kBatchSize = 16384;
    // Primitives ahead of the one being queued whose storage is claimed for writing: far enough for
    // the lines to arrive from the workers' caches before the stores to them.
    static constexpr size_t kClaimAhead = 64;
    // A bin's count of complete entries goes out once so many primitives are binned since the last:
    // more often, the workers' reads pull the cache line from under the calling thread's stores; less
    // often, the workers wait longer behind it.
    static constexpr size_t kPublishEvery = 32;
    // How long a thread waits awake before it sleeps, where each thread has a processor of its own: a
    // processor burned against the time to wake a sleeping thread, tens of microseconds, up to
    // hundreds on a virtual machine. About a frame at full speed, for the gaps in a batch in which the
    // calling thread does other work than queuing and between the batches of frames drawn back to
    // back; at 60 frames a second a worker sleeps between frames and is woken ahead of each batch.
    static constexpr std::chrono::microseconds kSpin{1000};
    // How long a thread waits awake, giving its processor to any other thread ready to run there,
    // before it sleeps, where threads share processors: work that comes meanwhile, as the next batch
    // of frames drawn back to back, starts without the time to wake the thread, and the threads that
    // share lose little; a longer wait takes them more processor time in system calls.
    static constexpr std::chrono::microseconds kYield{100};
    // A primitive that costs less than this to draw (nanoseconds, by costOf()) costs less to draw
    // than to bin on its own: it joins a run of such primitives of its state, binned once for the
    // rows of them all.
    static constexpr int64_t kQueueCost = 300;
    // Primitives of a run at most: a longer run is binned less often, but puts more primitives of
    // other bands before each band's worker to pass over, and a worker that follows the batch waits
    // longer for the run to close.
    static constexpr uint32_t kRunSize = 32;
    // The workers get a batch once it holds this much drawing (nanoseconds): waking them, waiting for
    // them and reading back the pixels that they wrote cost more than a smaller batch takes on the
    // calling thread, which draws it at finish(). Measured with every cheap primitive queued: a
    // frame of the demo's sparks (about 320000 by costOf()) is slower in bands than on the calling
    // thread, one of its textured shapes (about 1400000) faster, on two processors.
    static constexpr int64_t kStartCost = 600000;
    // The same where the process has more than two processors: the program's thread and the GS
    // thread then leave processors to the workers. Measured on 3 and 4: the grid's frames (about
    // 275000) in 0.6 to 0.8 of the time, the sparks' in 0.9 to 1.0, the others alike; on two, the
    // sparks' took 1.2 times as long.
    static constexpr int64_t kStartCostSpare = 200000;
    // Once a batch holds 1/kWakeShare of kStartCost the workers are woken ahead, so that they are
    // awake when it opens: an earlier wake spins the workers longer for batches that never open.
    static constexpr int64_t kWakeShare = 8;
    // The cost model, rough nanoseconds on one thread measured on this emulation: a set-up per
    // primitive (a textured triangle's is the dearest) and a time per pixel; flat sprites fill whole
    // rows at memory speed, and triangles cover about half their bounding box. It sets what the
    // thresholds above weigh, and the bands' shares of a batch.
    struct Cost {
        static constexpr int64_t kTexturedPixel = 13, kFlatPixel = 3;
        static constexpr int64_t kPoint = 50, kLine = 60, kSprite = 100;
        static constexpr int64_t kFlatSpritePixelsPerUnit = 8;
        static constexpr int64_t kTexturedTriangle = 400, kFlatTriangle = 230;
    };
};

// Local memory that a buffer writes, in words, and the buffer's layout.
struct BandWrite {
    uint32_t low, high; // [low, high)
    uint32_t base, width, psm;
    bool sameLayout(const BandWrite& other) const {
        return base == other.base && width == other.width && psm == other.psm;
    }
};

// What a state writes and reads as texels in local memory, for the window it may draw in.
struct BandFootprint {
    // Its rows do not share words (no buffer narrower than the scissor or running round the end of
    // local memory), its frame and depth buffers do not share pages, and its texture is on no page
    // that it writes: pixels of one band write no word that another band's pixels own or read.
    bool inBands = true;
    bool writesFrame = false, writesDepth = false, textured = false;
    BandWrite frame{}, depth{};               // where written
    uint32_t textureLow = 0, textureHigh = 0; // where textured: [low, high)
};
BandFootprint footprintOf(const DrawState& state);

// Where one primitive is drawn.
struct BandDecision {
    enum class Route : uint8_t {
        None,    // it has no vertices or no row inside the scissor
        DrawNow, // on the calling thread, after what is queued is finished
        Queue,   // into the bands that rows [rowLow, rowHigh] touch, after a finish if `finishFirst`
    };
    Route route = Route::None;
    bool finishFirst = false;
    bool newState = false; // the state joins the batch
    bool inRun = false;    // cheap: where queued, in a run of cheap primitives rather than on its own
    int64_t rowLow = 0, rowHigh = -1;
    int64_t cost = 0; // about how long it takes to draw on one thread, in nanoseconds
};

// What a decision reads of the queue.
struct BandQueueView {
    bool holdsStates = false, holdsPrimitives = false, statesFull = false;
    const uint32_t* words = nullptr; // the local memory that the queued primitives draw into
};

// Decides where each primitive goes, from the primitive, its state and what is queued: nowhere, drawn
// at once on the calling thread, or queued into the bands, perhaps after finishing what is queued.
// decide() changes nothing; the caller carries a decision out, calling finished() when what is queued
// is finished and then admit().
class BandPlanner {
  public:
    BandDecision decide(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
                        const uint32_t* words, const BandQueueView& queue) const;
    // The decision is carried out: the primitive is queued, with `state`, the one decided on. Its
    // footprint is taken again for a new state, once for a run of primitives, so that a decision
    // stays a few values that the caller keeps in registers.
    void admit(const BandDecision& decision, const DrawState& state, uint64_t stateEpoch) {
        if (decision.newState) remember(footprintOf(state), stateEpoch);
    }
    // What is queued is finished.
    void finished();
    bool remembers() const { return !written_.empty(); }
    // About how long the primitive takes to draw on one thread, in nanoseconds: costOf() over the
    // rows it may touch, 0 where it touches none.
    static int64_t estimate(const DrawState& state, uint32_t type, const Vertex* vertices);

    // The box of a primitive's vertices, in 1/16 pixel.
    struct Box {
        int32_t left, right, top, bottom;
    };
    static Box boxOf(uint32_t type, const Vertex* vertices);
    // The rows [low, high] that a primitive in `box` may touch within the scissor; false where it
    // touches none.
    static bool rowsOf(const DrawState& state, const Box& box, int64_t& low, int64_t& high);
    // About how long the primitive takes to draw on one thread, in nanoseconds.
    static int64_t costOf(const DrawState& state, uint32_t type, const Box& box, int64_t rowLow,
                          int64_t rowHigh);

  private:
    // The part of decide() for a state that the queue does not hold yet: whether its primitives may
    // be drawn in bands, and whether what is queued must be finished first.
    struct StateFit {
        bool inBands, finishFirst;
    };
    StateFit decideState(const DrawState& state, const uint32_t* words, const BandQueueView& queue) const;
    void remember(const BandFootprint& footprint, uint64_t stateEpoch);
    // A queued primitive reads its texels when a worker draws it: nothing after it in the batch may
    // write them, and it may read nothing that the batch writes in another layout.
    bool clashes(const BandFootprint& footprint) const;

    // While the queue holds states: epoch_ is the last one's, written_ holds the words that the queued
    // states may write (one entry by layout) and [readLow_, readHigh_) the words they may read as
    // texels, where readLow_ < readHigh_.
    uint64_t epoch_ = ~uint64_t{0};
    std::vector<BandWrite> written_;
    uint32_t readLow_ = 0, readHigh_ = 0;
};

// The primitives queued since the last finish(), a batch at a time, and the workers that draw them
// in bands.
class BandQueue {
  public:
    BandQueue() = default;
    ~BandQueue();
    BandQueue(const BandQueue&) = delete;
    BandQueue& operator=(const BandQueue&) = delete;

    // Stops the workers and starts `threads` of them (none for 1), on strips of `bandHeight` rows; with
    // `everyPrimitive` the workers get every batch, however small. Nothing may be queued.
    void configure(int threads, int bandHeight, bool everyPrimitive);
    int threads() const { return threads_; }
    // The drawing a batch holds before the workers get it, in nanoseconds.
    int64_t startCost() const { return startCost_; }
    // The drawing queued in the batch, in nanoseconds.
    int64_t pendingCost() const { return pendingCost_; }
    bool empty() const { return !open_ && !inFlight_ && filling().states.empty(); }
    BandQueueView view() const {
        const Primitives& f = filling();
        return {!f.states.empty(), queued_ != 0, f.states.size() == f.states.capacity(), f.words};
    }
    // Later primitives are drawn with `state` into `words`. When `words` changes the queue holds no
    // primitive.
    void addState(const DrawState& state, uint32_t* words);
    // Where the next primitive's vertices may be written, so that add() takes them in place rather
    // than copying them: three vertices, which stay there until add() or, where the storage moves
    // (handOff(), finish(), configure()), move with it. Valid with any count of workers.
    Vertex* slot() const { return slot_; }
    // Queues a primitive of the last state, `inRun` in the run of them being queued, which it opens
    // where there is none; true when the batch is full and must be handed off. The run is closed and
    // binned when the state changes, when it holds BandTuning::kRunSize primitives, when a primitive
    // comes that is not `inRun` and at handOff().
    bool add(uint32_t type, const Vertex* vertices, int count, int32_t rowLow, int32_t rowHigh, int64_t cost,
             bool inRun);
    // Hands the batch to the workers and returns while they draw it: the next batch fills meanwhile,
    // and they get it once they are done with this one, so that the batches are drawn in order. A
    // batch too small to wake them for is drawn here, after the one they have. The queue then holds
    // no state.
    void handOff();
    // Returns when every queued primitive is drawn, and empties the queue. A worker's share that it has
    // not started on by then is drawn on the calling thread rather than waited for.
    void finish();
    // Local memory as the calling thread draws into it, through its own waiting pixels (the
    // workers' are their own). Pixels wait there only while nothing is queued: the batch's own,
    // drawn here, are drawn by the end of each bin and of the batch.
    Target targetHere(uint32_t* words) { return {words, &pendingHere_}; }
    void drawWaitingHere() { pendingHere_.draw(); }

  private:
    struct Primitive {
        uint32_t type;
        int32_t rowLow, rowHigh; // rows the primitive may touch, inclusive
        // On 16-byte boundaries, as the primitives are: no 16-byte part of a vertex straddles two
        // cache lines.
        alignas(16) Vertex vertices[3];
    };
    // Primitives [first, first + count) of the batch, of one state: one primitive, or a run of cheap
    // ones with the union of their rows.
    struct Command {
        uint32_t state;
        uint32_t first, count;
        int32_t rowLow, rowHigh; // rows the primitives may touch, inclusive
    };
    // A thread's doorbell: it sleeps on `rings` once `sleeping` is set and what it waits for is
    // still not there; whoever changes that rings it if it sleeps.
    struct Bell {
        std::atomic<uint32_t> rings{0};
        std::atomic<bool> sleeping{false};
        // Waits for `ready()`: awake for `spinTime` (for BandTuning::kYield, yielding, when `spins` is
        // false), then asleep.
        template <typename Ready> void wait(bool spins, std::chrono::microseconds spinTime, Ready ready);
        void ring();
    };
    // A bin's complete entries, the last batch whose bin was taken (by its worker or, when the
    // worker has not started on it by the time the calling thread waits for the batch, by that
    // thread) and the worker's bell; on a cache line of their own.
    struct alignas(64) Published {
        std::atomic<uint32_t> count{0};
        std::atomic<uint64_t> taken{0};
        Bell bell;
    };
    // A batch's primitives in arrival order. Storage is made for BandTuning::kBatchSize, so that
    // nothing moves while the workers read it, and filled in place: what the calling thread counts for
    // each primitive (queued_, commands_) lies apart from what the workers read. The commands cover
    // the first queued_ primitives in order, but for the open run's at the end.
    struct Primitives {
        std::vector<DrawState> states;
        // BandTuning::kBatchSize, the first queued_ in use, and one more: the slot once it is full.
        std::vector<Primitive> primitives;
        std::vector<Command> commands; // BandTuning::kBatchSize, the first commands_ in use
        uint32_t* words = nullptr;
    };
    // The batch being filled and the one last handed out, and each worker's share of the batch that
    // the workers have. Batch g's primitives are sets[g % 2]; at most one batch is open or in flight,
    // so the rest serves each batch in turn. Before a batch opens, `strips` holds the cost queued by
    // strip and the bins are empty; once it is open, every command is in the bin of each worker whose
    // band its rows touch, in arrival order, and a bin's published count, at most its binned_ entries,
    // only grows until the batch is sealed.
    struct Batch {
        Primitives sets[2];
        std::vector<std::vector<uint32_t>> bins;     // command indices by worker, binned_ of each in use
        std::vector<int64_t> strips;                 // drawing queued by strip, in nanoseconds
        std::vector<int32_t> bandStart;              // worker w's band: [bandStart[w], bandStart[w + 1])
        std::vector<uint16_t> stripOwner;            // the worker whose band holds each strip
        std::unique_ptr<Published[]> published;      // bins' complete entries
        alignas(64) std::atomic<bool> sealed{false}; // no more commands come
        void reserve(int workers);
    };
    Primitives& filling() { return batch_.sets[fill_]; }
    const Primitives& filling() const { return batch_.sets[fill_]; }

    void stop();
    void work(int worker, uint64_t seen);
    // Takes bin `worker` of batch `generation` for the calling thread; false when it is taken.
    bool take(int worker, uint64_t generation);
    // Draws bin `worker` of the batch of `set` from entry `done` up to the published count; returns the
    // new count drawn.
    // Each thread draws through its own waiting pixels, `pending`, all drawn by the end: a bin
    // ends there, or more of it comes later.
    uint32_t drawBin(const Primitives& set, int worker, uint32_t done, DrawState& clipped,
                     uint32_t& clippedState, PendingPixels& pending) const;
    // Hands the batch being filled to the workers, once they are done with the last.
    void open();
    // Returns when the batch handed out last is drawn; a worker's share that it has not started on
    // is drawn here.
    void settle();
    // Draws the batch being filled here, in arrival order, and empties it.
    void drawHere();
    // Starts filling the other set of primitives, or the same again; the slot's vertices move to
    // its first primitive.
    void startFilling();
    void publish();
    // Chooses the bands from the drawing queued so far and bins what is queued.
    void chooseBands();
    void bin(uint32_t index);
    // Adds the open run, if any, to the commands, binned once the batch is open.
    void closeRun();
    // Wakes the workers sleeping in the open batch: it has grown or is sealed.
    void ringFollowers();

    int threads_ = 1;
    bool follow_ = false; // the workers follow a batch as it grows; else they get it whole
    int bandHeight_ = BandTuning::kStripRows;
    std::vector<uint16_t> stripOfRow_; // row / bandHeight_, without a division for each primitive
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> generation_{0}; // batches handed out
    std::atomic<uint32_t> alarms_{0};     // workers woken ahead of a batch
    std::atomic<int> running_{0};         // bins of the last batch not yet drawn
    Bell finished_;                       // the calling thread's, for running_ reaching 0
    std::atomic<bool> stopping_{false};   // the workers end
    Batch batch_;
    PendingPixels pendingHere_; // the calling thread's
    Primitive spare_{};         // the slot without workers
    // The calling thread's alone, written for each primitive: on cache lines of their own, as a line
    // that the workers read is taken from under every store to it, and each such store waits.
    alignas(64) bool open_ = false; // the workers have the batch being filled
    bool inFlight_ = false;         // the batch handed out last may still be drawing
    uint32_t fill_ = 1;             // the set being filled: generation_ + 1's
    int64_t startCost_ = BandTuning::kStartCost;
    int64_t pendingCost_ = 0;        // drawing queued in the batch, in nanoseconds
    uint32_t queued_ = 0;            // primitives of the batch
    uint32_t commands_ = 0;          // commands of the batch
    std::vector<uint32_t> binned_;   // entries of each worker's bin
    Command run_{};                  // the open run, at the end of the primitives; none when empty
    Vertex* slot_ = spare_.vertices; // filling().primitives[queued_], or spare_ without workers
    uint32_t unpublished_ = 0;       // primitives binned since the bins' counts last went out
    bool alarmed_ = false;           // for the batch being queued
};

// Inline: the calling thread runs them for each primitive.
template <int N> [[gnu::always_inline]] inline BandPlanner::Box boxOfVertices(const Vertex* v) {
    BandPlanner::Box box{v[0].x, v[0].x, v[0].y, v[0].y};
    for (int k = 1; k < N; ++k) {
        box.left = std::min(box.left, v[k].x), box.right = std::max(box.right, v[k].x);
        box.top = std::min(box.top, v[k].y), box.bottom = std::max(box.bottom, v[k].y);
    }
    return box;
}
// A line's or a sprite's two vertices come in either order: one comparison a coordinate, as the
// other bound is the sum less the first, so that no branch follows their order.
template <> [[gnu::always_inline]] inline BandPlanner::Box boxOfVertices<2>(const Vertex* v) {
    const int32_t left = std::min(v[0].x, v[1].x), top = std::min(v[0].y, v[1].y);
    return {left, v[0].x + v[1].x - left, top, v[0].y + v[1].y - top};
}

[[gnu::always_inline]] inline BandPlanner::Box BandPlanner::boxOf(uint32_t type, const Vertex* vertices) {
    static_assert(std::all_of(std::begin(prim::kVertices), std::end(prim::kVertices),
                              [](int count) { return count >= 1 && count <= 3; }),
                  "a primitive takes one to three vertices");
    switch (prim::kVertices[type & 7]) {
    case 1:
        return boxOfVertices<1>(vertices);
    case 2:
        return boxOfVertices<2>(vertices);
    default:
        return boxOfVertices<3>(vertices);
    }
}

[[gnu::always_inline]] inline bool BandPlanner::rowsOf(const DrawState& state, const Box& box,
                                                       int64_t& rowLow, int64_t& rowHigh) {
    // Every kernel's rows lie between the rounded-down top and one past the rounded-down bottom; an
    // arithmetic shift rounds down.
    rowLow = std::max<int64_t>(box.top >> 4, state.scissorY0);
    rowHigh = std::min<int64_t>((box.bottom >> 4) + 1, state.scissorY1);
    return rowLow <= rowHigh;
}

[[gnu::always_inline]] inline int64_t BandPlanner::costOf(const DrawState& st, uint32_t type, const Box& box,
                                                          int64_t rowLow, int64_t rowHigh) {
    using Cost = BandTuning::Cost;
    const bool textured = st.texture != DrawState::TextureMode::None;
    const int64_t perPixel = textured ? Cost::kTexturedPixel : Cost::kFlatPixel;
    const int64_t width = std::min<int64_t>(int64_t{box.right >> 4} - (box.left >> 4) + 2,
                                            int64_t{st.scissorX1} - st.scissorX0 + 1);
    const int64_t height = rowHigh - rowLow + 1;
    if (width <= 0) return 0;
    switch (type) {
    case prim::Point:
        return Cost::kPoint;
    case prim::Line:
    case prim::LineStrip:
        return Cost::kLine + perPixel * std::max(width, height);
    case prim::Sprite:
        return Cost::kSprite +
               (textured ? perPixel * width * height : width * height / Cost::kFlatSpritePixelsPerUnit);
    default:
        return (textured ? Cost::kTexturedTriangle : Cost::kFlatTriangle) + perPixel * width * height / 2;
    }
}

[[gnu::always_inline]] inline int64_t BandPlanner::estimate(const DrawState& state, uint32_t type,
                                                            const Vertex* vertices) {
    const Box box = boxOf(type, vertices);
    int64_t rowLow = 0, rowHigh = -1;
    return rowsOf(state, box, rowLow, rowHigh) ? costOf(state, type, box, rowLow, rowHigh) : 0;
}

[[gnu::always_inline]] inline BandDecision BandPlanner::decide(const DrawState& state, uint64_t stateEpoch,
                                                               uint32_t type, const Vertex* vertices,
                                                               const uint32_t* words,
                                                               const BandQueueView& queue) const {
    BandDecision d;
    const Box box = boxOf(type, vertices);
    int64_t rowLow = 0, rowHigh = -1;
    if (!rowsOf(state, box, rowLow, rowHigh)) return d;
    d.rowLow = rowLow, d.rowHigh = rowHigh;
    d.cost = costOf(state, type, box, rowLow, rowHigh);
    // A cheap primitive is queued too, in a run: drawing it at once would first finish the queue, and
    // leave the frame's drawing to this thread in pieces too small to hand out.
    d.inRun = d.cost < BandTuning::kQueueCost;
    d.route = BandDecision::Route::Queue;
    if (queue.holdsStates && stateEpoch == epoch_ && words == queue.words) return d;
    const StateFit fit = decideState(state, words, queue);
    if (!fit.inBands) {
        d.route = BandDecision::Route::DrawNow;
        return d;
    }
    d.newState = true;
    d.finishFirst = fit.finishFirst;
    return d;
}

class BandDrawer {
  public:
    // Workers and strip height (rows, at least 1); 1 worker draws on the calling thread. With
    // `everyPrimitive` every primitive goes to the workers, however cheap and however small the
    // batch (for tests of the bands themselves). Finishes what is queued first.
    void configure(int threads, int bandHeight, bool everyPrimitive = false);
    int threads() const { return queue_.threads(); }
    bool parallel() const { return queue_.threads() > 1; }
    // Where the next primitive's vertices may be written, so that draw() queues them without a copy
    // (BandQueue::slot()): three vertices, kept there, or where the slot moves, until draw().
    Vertex* slot() const { return queue_.slot(); }

    // Queues primitive `type` with `state` (copied when its epoch changes) for drawing into `words`.
    // Draws at once, after what is queued, where a state could not be drawn in bands without
    // changing a byte: rows that share words (a buffer narrower than the scissor, or running round
    // the end of local memory), a frame and a depth buffer that share pages, or a texture on the
    // pages that the state writes. Finishes what is queued first where the state would write the
    // texels of a queued primitive or read what queued primitives write. The workers get a batch only
    // once it holds enough drawing to pay for waking them; finish() draws a smaller one on the calling
    // thread. A primitive that costs less to draw than to bin on its own (a point, a short line, a few
    // untextured pixels) is queued in a run of such primitives of its state, binned once for their
    // rows together, and each worker draws those of the run that touch its band.
    void draw(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
              uint32_t* words);
    // Returns when every queued primitive is drawn: before local memory is read or written by
    // anything else. A worker's share that it has not started on by then is drawn on the calling
    // thread rather than waited for.
    void finish();
    // Draws the pixels that wait on the calling thread: before the state that queued them changes.
    void drawWaiting();
    // Where a frame's drawing ends. A frame too small to wake the workers for is finished here, and
    // the next, as frames of one scene are alike, drawn at once on the calling thread; a larger one
    // stays queued, and the batch goes on to the next frame's, so that the workers get batches whole
    // (when it is full) while later ones are queued.
    void endFrame();

  private:
    // draw() on the direct path: drawn at once until the drawing reaches what the workers get.
    void drawDirect(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
                    uint32_t* words);
    // draw() off the direct path, with workers: the planner decides.
    void drawPlanned(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
                     uint32_t* words);

    BandPlanner planner_;
    BandQueue queue_;
    // The last batch held less drawing than the workers get: the next is drawn at once on the
    // calling thread, without queuing, until the drawing so far (`directCost_`, nanoseconds) reaches
    // what they get; later primitives of the batch are queued.
    bool direct_ = false;
    int64_t directCost_ = 0;
    int64_t frameCost_ = 0;   // the drawing of the frame so far, drawn at once or queued
    bool frameDrawn_ = false; // a primitive came since the frame's last end
};

// Inline where the GS makes primitives, with each path in a function of its own: the direct path,
// taken for every primitive of a frame too small to hand out, is short and needs few registers.
// Without workers a primitive is drawn at once, straight from here.
[[gnu::always_inline]] inline void BandDrawer::draw(const DrawState& state, uint64_t stateEpoch,
                                                    uint32_t type, const Vertex* vertices, uint32_t* words) {
    if (direct_)
        drawDirect(state, stateEpoch, type, vertices, words);
    else if (!parallel())
        drawPrimitive(state, queue_.targetHere(words), type, vertices);
    else
        drawPlanned(state, stateEpoch, type, vertices, words);
}

} // namespace host::gs
