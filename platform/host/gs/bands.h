// Drawing on several threads in horizontal bands of the window. Each worker owns one band of rows for
// a batch, made of whole strips of the band height and chosen, when the workers get the batch, so
// that the drawing queued so far is shared about evenly; each primitive goes to the workers whose
// bands it touches, as it arrives once the bands are chosen, and a worker draws its primitives in
// arrival order with the scissor cut to its band.
// Pixels of different rows are independent in every kernel (row start values come from the plane
// equations, the edge walk is exact integer arithmetic that starts at any row, sprite rows and line
// pixels stand alone), so where no two rows share a word and no band reads what another writes, the
// pictures are the same bytes as drawing on one thread; other states are drawn on the calling thread.
#pragma once

#include "platform/host/gs/raster.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace host::gs {

class BandDrawer {
  public:
    // Rows of a strip: bands start and end on strips. Eight rows are a block of every pixel format,
    // so that two workers never write one cache line.
    static constexpr int kDefaultBandHeight = 8;
    // Fewer when the machine has fewer cores.
    static constexpr int kMaxDefaultThreads = 8;

    BandDrawer() = default;
    ~BandDrawer();
    BandDrawer(const BandDrawer&) = delete;
    BandDrawer& operator=(const BandDrawer&) = delete;

    // Workers and strip height (rows, at least 1); 1 worker draws on the calling thread. With
    // `everyPrimitive` every primitive goes to the workers, however cheap and however small the
    // batch (for tests of the bands themselves). Finishes what is queued first.
    void configure(int threads, int bandHeight, bool everyPrimitive = false);
    int threads() const { return threads_; }
    bool parallel() const { return threads_ > 1; }

    // Queues primitive `type` with `state` (copied when its epoch changes) for drawing into `words`.
    // Draws at once, after what is queued, where a state could not be drawn in bands without
    // changing a byte: rows that share words (a buffer narrower than the scissor, or running round
    // the end of local memory), a frame and a depth buffer that share pages, or a texture on the
    // pages that the state writes. Finishes what is queued first where the state would write the
    // texels of a queued primitive or read what queued primitives write. The workers get a batch only once it
    // holds enough drawing to pay for waking them; finish() draws a smaller one on the calling thread. A
    // primitive that costs less to draw than to queue and bin (a point, a short line, a few untextured
    // pixels) is drawn at once after what is queued when the workers hold nothing, and after a run of them
    // what the workers hold is finished so that the rest of the run is drawn at once.
    void draw(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
              uint32_t* words);
    // Returns when every queued primitive is drawn: before local memory is read or written by
    // anything else. A worker's share that it has not started on by then is drawn on the calling
    // thread rather than waited for.
    void finish();

  private:
    struct Command {
        uint32_t state;
        uint32_t type;
        Vertex vertices[3];
        int32_t rowLow, rowHigh; // rows the primitive may touch, inclusive
    };
    // The primitives since the last finish(), in arrival order, and each worker's share. Storage is
    // reserved for kBatchSize, so that nothing moves while the workers read it.
    static constexpr size_t kBatchSize = 8192;
    static constexpr size_t kPublishEvery = 32;
    // A thread's doorbell: it sleeps on `rings` once `sleeping` is set and what it waits for is
    // still not there; whoever changes that rings it if it sleeps.
    struct Bell {
        std::atomic<uint32_t> rings{0};
        std::atomic<bool> sleeping{false};
        // Waits for `ready()`: awake for `spinTime` (none when `spins` is false), then asleep.
        template <typename Ready> void wait(bool spins, std::chrono::microseconds spinTime, Ready ready);
        void ring();
    };
    // A bin's complete entries, the last batch whose bin was taken (by its worker or, when the
    // worker has not started on it by finish(), by the calling thread) and the worker's bell; on a
    // cache line of their own.
    struct alignas(64) Published {
        std::atomic<uint32_t> count{0};
        std::atomic<uint64_t> taken{0};
        Bell bell;
    };
    struct Batch {
        std::vector<DrawState> states;
        std::vector<Command> commands;
        std::vector<std::vector<uint32_t>> bins;     // command indices by worker
        std::vector<int64_t> strips;                 // drawing queued by strip, in nanoseconds
        std::vector<int32_t> bandStart;              // worker w's band: [bandStart[w], bandStart[w + 1])
        std::vector<uint16_t> stripOwner;            // the worker whose band holds each strip
        std::unique_ptr<Published[]> published;      // bins' complete entries
        alignas(64) std::atomic<bool> sealed{false}; // no more commands come
        uint32_t* words = nullptr;
        void reserve(int workers);
        void clear();
    };
    // Local memory that a buffer of a queued state may write, in words, and the buffer's layout.
    struct Written {
        uint32_t low, high; // [low, high)
        uint32_t base, width, psm;
    };

    void stop();
    void work(int worker, uint64_t seen);
    // Takes bin `worker` of batch `generation` for the calling thread; false when it is taken.
    bool take(int worker, uint64_t generation);
    // Draws bin `worker` from entry `done` up to the published count; returns the new count drawn.
    uint32_t drawBin(int worker, uint32_t done, DrawState& clipped, uint32_t& clippedState) const;
    // Hands the batch to the workers.
    void open();
    void publish();
    // Chooses the bands from the drawing queued so far and bins what is queued.
    void chooseBands();
    void bin(uint32_t index);
    // Wakes the workers sleeping in the open batch: it has grown or is sealed.
    void ringFollowers();
    // About how long the primitive takes to draw on one thread, in nanoseconds.
    static int64_t costOf(const DrawState& state, uint32_t type, const Vertex* vertices, int64_t rowLow,
                          int64_t rowHigh);
    // Whether `state` may be queued with what is queued, and drawn in bands at all.
    bool admits(const DrawState& state, bool& inBands);

    int threads_ = 1;
    bool follow_ = false; // the workers follow a batch as it grows; else they get it at finish()
    int bandHeight_ = kDefaultBandHeight;
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> generation_{0}; // batches handed out
    std::atomic<int> running_{0};         // bins of the last batch not yet drawn
    Bell finished_;                       // the calling thread's, for running_ reaching 0
    std::atomic<bool> stopping_{false};   // the workers end
    Batch batch_;
    bool open_ = false; // the workers have the batch
    uint64_t epoch_ = ~uint64_t{0};
    bool epochInBands_ = true;
    // A primitive that costs less to draw than to queue and bin is cheap: it is drawn on the calling
    // thread while the queue holds little, and kCheapRun of them in a row finish what is queued.
    static constexpr int64_t kQueueCost = 300;
    static constexpr int kCheapRun = 32;
    int64_t queueCost_ = kQueueCost;
    int cheapRun_ = 0;
    // The workers are woken for a batch once it holds kStartCost of drawing: waking them, waiting for
    // them and reading back the pixels that they wrote cost more than a smaller batch takes on the
    // calling thread, which draws it at finish().
    static constexpr int64_t kStartCost = 300000;
    int64_t startCost_ = kStartCost;
    int64_t pendingCost_ = 0;
    // The workers are woken ahead, and cheap primitives are queued, once a batch holds this share of
    // kStartCost.
    static constexpr int64_t kWakeShare = 8;
    std::atomic<uint32_t> alarms_{0};     // workers woken ahead of a batch
    bool alarmed_ = false;                // for the batch being queued
    std::vector<Written> written_;        // since the last finish()
    uint32_t readLow_ = 0, readHigh_ = 0; // words that queued primitives may read as texels: [low, high)
};

} // namespace host::gs
