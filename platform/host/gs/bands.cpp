#include "platform/host/gs/bands.h"

#include "platform/host/gs/codes.h"
#include "platform/host/gs/gs.h"

#include <algorithm>
#include <chrono>
#if defined(__linux__)
#include <sched.h>
#endif

namespace host::gs {
namespace {

// Rows that a scissor can reach.
constexpr int64_t kRows = 2048;

// Whether no two pixels (0 ..= maxX, any y) of `buffer` in different rows share a word, given the
// words they lie in: the buffer is at least maxX + 1 pixels wide (with a narrower one, pixel (x, y)
// lies on the words of (x - 64 BW, y + page height), and with BW 0 every page row on the first) and
// the pixels do not run round the end of local memory. The two halfwords of a 16-bit word are
// neighbours in one row.
bool rowsApart(const layout::Buffer& buffer, uint32_t maxX, const layout::WordRange& words) {
    return !words.wraps && uint64_t{maxX / 64 + 1} * buffer.pageSize() <= buffer.pageRowStride();
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a thread waits awake before it sleeps, where each thread has a processor of its own. A
// sleeping thread takes tens of microseconds to wake, up to hundreds on a virtual machine, so a
// worker stays awake for about a frame at full speed, inside a batch and between batches alike: for
// the gaps in a batch in which the calling thread does other work than queuing, and between the
// batches of frames drawn back to back. At 60 frames a second it sleeps between frames and is woken
// ahead of each batch.
constexpr auto kSpin = std::chrono::microseconds(1000);

// Waits awake until `ready()` or `spinTime` has passed; true when ready.
template <typename Ready> bool spinUntil(std::chrono::microseconds spinTime, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + spinTime;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (ready()) return true;
            pause();
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

bool overlaps(uint32_t lowA, uint32_t highA, uint32_t lowB, uint32_t highB) {
    return lowA < highB && lowB < highA;
}

} // namespace

// A WebAssembly build without threads has only the calling thread: everything is drawn there.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreadsAvailable = false;
#else
constexpr bool kThreadsAvailable = true;
#endif

// The processors this process may run on (its affinity, as a container or taskset narrows it),
// not every processor of the machine.
unsigned availableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

int defaultDrawingThreads() {
    return static_cast<int>(std::clamp<unsigned>(availableProcessors(), 1, BandDrawer::kMaxDefaultThreads));
}

void BandDrawer::Batch::reserve(int workers) {
    states.clear();
    states.reserve(kBatchSize);
    commands.clear();
    commands.reserve(kBatchSize);
    bins.assign(static_cast<size_t>(workers), {});
    for (auto& bin : bins)
        bin.reserve(kBatchSize);
    published = std::make_unique<Published[]>(static_cast<size_t>(workers));
    bandStart.assign(static_cast<size_t>(workers) + 1, 0);
    clear();
}

void BandDrawer::Batch::clear() {
    states.clear();
    commands.clear();
    for (size_t k = 0; k < bins.size(); ++k) {
        bins[k].clear();
        published[k].count.store(0, std::memory_order_relaxed);
    }
    sealed.store(false, std::memory_order_relaxed);
    std::fill(strips.begin(), strips.end(), 0);
    words = nullptr;
}

BandDrawer::~BandDrawer() {
    stop();
}

void BandDrawer::stop() {
    finish();
    stopping_.store(true, std::memory_order_seq_cst);
    for (size_t k = 0; k < workers_.size(); ++k)
        batch_.published[k].bell.ring();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    stopping_.store(false, std::memory_order_seq_cst);
}

void BandDrawer::configure(int threads, int bandHeight, bool everyPrimitive) {
    stop();
    queueCost_ = everyPrimitive ? 0 : kQueueCost;
    startCost_ = everyPrimitive ? 0 : kStartCost;
    threads_ = kThreadsAvailable ? std::max(1, threads) : 1;
    bandHeight_ = std::max(1, bandHeight);
    const auto strips = static_cast<size_t>((kRows + bandHeight_ - 1) / bandHeight_);
    batch_.strips.assign(strips, 0);
    batch_.stripOwner.assign(strips, 0);
    // Following a batch as it grows and waiting awake pay only while every worker and the calling
    // thread have a processor of their own; with fewer, a waiting thread takes the time of the one it
    // waits for, and the workers get each batch whole at finish().
    follow_ = static_cast<unsigned>(threads_) < availableProcessors();
    epoch_ = ~uint64_t{0};
    if (threads_ == 1) return;
    batch_.reserve(threads_);
    // Workers wait for the next batch after the last one handed out, not for the ones before them.
    const uint64_t handedOut = generation_.load();
    for (int k = 0; k < threads_; ++k)
        workers_.emplace_back([this, k, handedOut] { work(k, handedOut); });
}

bool BandDrawer::admits(const DrawState& st, bool& inBands) {
    // What the state writes, and what it reads as a texture.
    Written frame{}, depth{};
    const uint32_t maxX = static_cast<uint32_t>(std::max(st.scissorX1, 0));
    bool allRowsApart = true;
    auto describe = [&](const layout::Buffer& b, Written& w) {
        const layout::WordRange words = st.scissoredWords(b);
        allRowsApart = rowsApart(b, maxX, words) && allRowsApart;
        w.low = words.first, w.high = words.end;
        w.base = b.base(), w.width = b.pageRowStride(), w.psm = static_cast<uint32_t>(b.kind());
    };
    const bool writesFrame = st.frameWrite;
    const bool writesDepth = st.depthFormat != DrawState::DepthFormat::None;
    if (writesFrame) describe(st.frame, frame);
    if (writesDepth) describe(st.depth, depth);
    const bool textured = st.texture != DrawState::TextureMode::None;
    const layout::WordRange texture = textured ? st.texelWords() : layout::WordRange{};
    const uint32_t textureLow = texture.first, textureHigh = texture.end;

    // Rows that share words, a frame and a depth buffer on the same pages, or a texture on the pages
    // that the state writes do not split into bands: pixels of one band would write words that
    // another band's pixels own or read, and the last writer would no longer be the last in order.
    inBands = allRowsApart &&
              !(writesFrame && writesDepth && overlaps(frame.low, frame.high, depth.low, depth.high));
    if (textured) {
        if (writesFrame && overlaps(textureLow, textureHigh, frame.low, frame.high)) inBands = false;
        if (writesDepth && overlaps(textureLow, textureHigh, depth.low, depth.high)) inBands = false;
    }
    // A queued primitive reads its texels when a worker draws it: nothing after it in the batch may
    // write them, and it may read nothing that the batch writes in another layout.
    bool clash = (writesFrame && overlaps(frame.low, frame.high, readLow_, readHigh_)) ||
                 (writesDepth && overlaps(depth.low, depth.high, readLow_, readHigh_));
    auto sameLayout = [](const Written& a, const Written& b) {
        return a.base == b.base && a.width == b.width && a.psm == b.psm;
    };
    for (const Written& w : written_) {
        if (textured && overlaps(textureLow, textureHigh, w.low, w.high)) clash = true;
        if (writesFrame && overlaps(frame.low, frame.high, w.low, w.high) && !sameLayout(frame, w))
            clash = true;
        if (writesDepth && overlaps(depth.low, depth.high, w.low, w.high) && !sameLayout(depth, w))
            clash = true;
    }
    if (clash) return false;
    auto remember = [&](const Written& w) {
        for (Written& known : written_)
            if (sameLayout(known, w)) {
                known.low = std::min(known.low, w.low), known.high = std::max(known.high, w.high);
                return;
            }
        written_.push_back(w);
    };
    if (inBands) {
        if (writesFrame) remember(frame);
        if (writesDepth) remember(depth);
        if (textured && textureLow < textureHigh) {
            readLow_ = readLow_ < readHigh_ ? std::min(readLow_, textureLow) : textureLow;
            readHigh_ = std::max(readHigh_, textureHigh);
        }
    }
    return true;
}

void BandDrawer::draw(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
                      uint32_t* words) {
    if (!parallel()) {
        drawPrimitive(state, Target{words}, type, vertices);
        return;
    }
    const int count = prim::kVertices[type & 7];
    if (count == 0) return;
    int64_t low = vertices[0].y, high = vertices[0].y;
    for (int k = 1; k < count; ++k)
        low = std::min<int64_t>(low, vertices[k].y), high = std::max<int64_t>(high, vertices[k].y);
    // Every kernel's rows lie between the rounded-down top and one past the rounded-down bottom.
    const int64_t rowLow = std::max<int64_t>(raster::floorDiv(low, 16), state.scissorY0);
    const int64_t rowHigh = std::min<int64_t>(raster::floorDiv(high, 16) + 1, state.scissorY1);
    if (rowLow > rowHigh) return;
    // A cheap primitive is drawn here, after what is queued, unless the queue already holds enough
    // to wake the workers for (they are being woken): then it joins the queue, as drawing the queue
    // here first would leave the frame's drawing to this thread in pieces too small to hand out.
    const int64_t cost = costOf(state, type, vertices, rowLow, rowHigh);
    if (cost < queueCost_) {
        const bool keeps = open_ || pendingCost_ >= startCost_ / kWakeShare;
        if (!keeps || ++cheapRun_ >= kCheapRun) {
            finish();
            drawPrimitive(state, Target{words}, type, vertices);
            return;
        }
    } else {
        cheapRun_ = 0;
    }
    if (stateEpoch != epoch_ || batch_.words != words || batch_.states.empty()) {
        bool inBands = true;
        if (!admits(state, inBands)) {
            finish();
            admits(state, inBands);
        }
        if (inBands && ((batch_.words != words && !batch_.commands.empty()) ||
                        batch_.states.size() == batch_.states.capacity()))
            finish();
        epoch_ = stateEpoch;
        epochInBands_ = inBands;
        if (inBands) {
            if (batch_.words != words) batch_.words = words; // only while the workers have no batch
            batch_.states.push_back(state);
        }
    }
    if (!epochInBands_) {
        finish();
        drawPrimitive(state, Target{words}, type, vertices);
        return;
    }
    Command command{static_cast<uint32_t>(batch_.states.size() - 1),
                    type,
                    {},
                    static_cast<int32_t>(rowLow),
                    static_cast<int32_t>(rowHigh)};
    for (int k = 0; k < count; ++k)
        command.vertices[k] = vertices[k];
    const uint32_t index = static_cast<uint32_t>(batch_.commands.size());
    batch_.commands.push_back(command);
    if (open_) {
        bin(index);
    } else {
        // The cost is spread over the strips that the primitive touches, for choosing the bands.
        const int64_t first = rowLow / bandHeight_, last = rowHigh / bandHeight_;
        const int64_t share = cost / (last - first + 1);
        for (int64_t strip = first; strip <= last; ++strip)
            batch_.strips[static_cast<size_t>(strip)] += share;
    }
    pendingCost_ += cost;
    // The workers start on the batch once it holds enough work to pay for waking them, and follow
    // it as it grows.
    if (follow_ && !open_ && pendingCost_ >= startCost_) open();
    // A sleeping thread takes long to wake, up to hundreds of microseconds on a virtual machine: the
    // workers are woken while the batch is still small, so that they are awake when it opens.
    if (follow_ && !open_ && !alarmed_ && pendingCost_ >= startCost_ / kWakeShare) {
        alarmed_ = true;
        alarms_.fetch_add(1, std::memory_order_seq_cst);
        batch_.published[0].bell.ring();
    }
    // Counts go out in steps, so that the workers' reads do not pull the line from under every store.
    if (open_ && batch_.commands.size() % kPublishEvery == 0) publish();
    if (batch_.commands.size() == batch_.commands.capacity()) finish();
}

int64_t BandDrawer::costOf(const DrawState& st, uint32_t type, const Vertex* v, int64_t rowLow,
                           int64_t rowHigh) {
    // Rough nanoseconds on one thread, measured on this emulation: a set-up per primitive (a
    // textured triangle's is the dearest) and a time per pixel; flat sprites fill whole rows at
    // memory speed.
    const bool textured = st.texture != DrawState::TextureMode::None;
    const int64_t perPixel = textured ? 13 : 3;
    const int count = prim::kVertices[type & 7];
    int64_t left = v[0].x, right = v[0].x;
    for (int k = 1; k < count; ++k)
        left = std::min<int64_t>(left, v[k].x), right = std::max<int64_t>(right, v[k].x);
    const int64_t width = std::min<int64_t>(raster::floorDiv(right, 16) - raster::floorDiv(left, 16) + 2,
                                            int64_t{st.scissorX1} - st.scissorX0 + 1);
    const int64_t height = rowHigh - rowLow + 1;
    if (width <= 0) return 0;
    switch (type) {
    case prim::Point:
        return 50;
    case prim::Line:
    case prim::LineStrip:
        return 60 + perPixel * std::max(width, height);
    case prim::Sprite:
        return 100 + (textured ? perPixel * width * height : width * height / 8);
    default: // triangles cover about half their bounding box
        return (textured ? 400 : 230) + perPixel * width * height / 2;
    }
}

template <typename Ready>
void BandDrawer::Bell::wait(bool spins, std::chrono::microseconds spinTime, Ready ready) {
    if (spins && spinUntil(spinTime, ready)) return;
    for (;;) {
        const uint32_t seen = rings.load(std::memory_order_seq_cst);
        sleeping.store(true, std::memory_order_seq_cst);
        // What the ringer changed before it looked at `sleeping` is seen here, or it rings.
        if (ready()) break;
        rings.wait(seen, std::memory_order_seq_cst);
        sleeping.store(false, std::memory_order_relaxed);
        if (ready()) return;
    }
    sleeping.store(false, std::memory_order_relaxed);
}

void BandDrawer::Bell::ring() {
    if (!sleeping.load(std::memory_order_seq_cst)) return;
    rings.fetch_add(1, std::memory_order_seq_cst);
    rings.notify_one();
}

void BandDrawer::chooseBands() {
    // Worker w's band ends at the first strip where the cost so far reaches (w + 1) / N of the whole.
    const auto workers = static_cast<size_t>(threads_);
    int64_t total = 0;
    for (int64_t cost : batch_.strips)
        total += cost;
    std::vector<int32_t>& start = batch_.bandStart;
    start.assign(workers + 1, static_cast<int32_t>(kRows));
    start[0] = 0;
    size_t next = 1;
    int64_t sum = 0;
    for (size_t strip = 0; strip < batch_.strips.size(); ++strip) {
        batch_.stripOwner[strip] = static_cast<uint16_t>(next - 1);
        sum += batch_.strips[strip];
        for (; next < workers && sum * static_cast<int64_t>(workers) >= total * static_cast<int64_t>(next);
             ++next)
            start[next] = static_cast<int32_t>(std::min<int64_t>((strip + 1) * bandHeight_, kRows));
    }
    for (uint32_t index = 0; index < batch_.commands.size(); ++index)
        bin(index);
}

void BandDrawer::bin(uint32_t index) {
    const Command& command = batch_.commands[index];
    const std::vector<int32_t>& start = batch_.bandStart;
    for (size_t w = batch_.stripOwner[static_cast<size_t>(command.rowLow / bandHeight_)];
         w < static_cast<size_t>(threads_) && start[w] <= command.rowHigh; ++w)
        if (start[w] < start[w + 1]) batch_.bins[w].push_back(index);
}

void BandDrawer::open() {
    chooseBands();
    publish();
    running_.store(threads_, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    // Waking a thread costs the waker too: the calling thread wakes the first worker, and each
    // worker two more as it starts.
    batch_.published[0].bell.ring();
    open_ = true;
}

void BandDrawer::publish() {
    for (size_t k = 0; k < batch_.bins.size(); ++k)
        batch_.published[k].count.store(static_cast<uint32_t>(batch_.bins[k].size()),
                                        std::memory_order_seq_cst);
    ringFollowers();
}

void BandDrawer::ringFollowers() {
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    for (size_t k = 0; k < batch_.bins.size(); ++k)
        if (batch_.published[k].taken.load(std::memory_order_seq_cst) == generation)
            batch_.published[k].bell.ring();
}

bool BandDrawer::take(int worker, uint64_t generation) {
    std::atomic<uint64_t>& taken = batch_.published[static_cast<size_t>(worker)].taken;
    uint64_t last = taken.load(std::memory_order_relaxed);
    while (last < generation)
        if (taken.compare_exchange_weak(last, generation, std::memory_order_acq_rel)) return true;
    return false;
}

uint32_t BandDrawer::drawBin(int worker, uint32_t done, DrawState& clipped, uint32_t& clippedState) const {
    const auto me = static_cast<size_t>(worker);
    const uint32_t published = batch_.published[me].count.load(std::memory_order_acquire);
    const uint32_t* bin = batch_.bins[me].data();
    const int32_t bandLow = batch_.bandStart[me], bandHigh = batch_.bandStart[me + 1] - 1;
    for (; done < published; ++done) {
        const Command& command = batch_.commands.data()[bin[done]];
        // One copy of each state, with the scissor cut to the band.
        if (command.state != clippedState) {
            const DrawState& state = batch_.states.data()[command.state];
            clipped = state, clippedState = command.state;
            clipped.scissorY0 = std::max(state.scissorY0, bandLow);
            clipped.scissorY1 = std::min(state.scissorY1, bandHigh);
        }
        drawPrimitive(clipped, Target{batch_.words}, command.type, command.vertices);
    }
    return done;
}

void BandDrawer::work(int worker, uint64_t seen) {
    const auto me = static_cast<size_t>(worker);
    Bell& bell = batch_.published[me].bell;
    DrawState clipped;
    uint32_t alarm = alarms_.load(std::memory_order_relaxed);
    auto ringNext = [&] {
        for (size_t next : {2 * me + 1, 2 * me + 2})
            if (next < static_cast<size_t>(threads_)) batch_.published[next].bell.ring();
    };
    for (;;) {
        auto handedOut = [&] {
            return generation_.load(std::memory_order_seq_cst) != seen ||
                   stopping_.load(std::memory_order_seq_cst);
        };
        bell.wait(follow_, kSpin,
                  [&] { return handedOut() || alarms_.load(std::memory_order_seq_cst) != alarm; });
        if (!handedOut()) {
            // Woken ahead of a batch: awake, it starts as soon as the batch is handed out.
            alarm = alarms_.load(std::memory_order_relaxed);
            ringNext();
            bell.wait(follow_, kSpin, handedOut);
        }
        if (stopping_.load(std::memory_order_seq_cst)) return;
        seen = generation_.load(std::memory_order_acquire);
        alarm = alarms_.load(std::memory_order_relaxed);
        ringNext();
        // The calling thread draws a bin itself when its worker has not taken it by finish().
        if (!take(worker, seen)) continue;
        // Commands up to the published count are complete; the count only grows until the batch is
        // sealed, and the one read after the seal is the last.
        uint32_t done = 0, clippedState = ~0u;
        for (;;) {
            const bool sealed = batch_.sealed.load(std::memory_order_seq_cst);
            done = drawBin(worker, done, clipped, clippedState);
            if (sealed) break;
            bell.wait(follow_, kSpin, [&] {
                return batch_.sealed.load(std::memory_order_seq_cst) ||
                       batch_.published[me].count.load(std::memory_order_seq_cst) != done;
            });
        }
        if (running_.fetch_sub(1, std::memory_order_seq_cst) == 1) finished_.ring();
    }
}

void BandDrawer::finish() {
    if (!parallel()) return;
    if (!open_ && batch_.states.empty() && written_.empty()) return; // nothing queued since the last
    // Without processors to follow batches, the workers get a batch whole, if it is worth it.
    if (!open_ && !batch_.commands.empty() && pendingCost_ >= startCost_) open();
    if (open_) {
        const uint64_t generation = generation_.load(std::memory_order_relaxed);
        for (size_t k = 0; k < batch_.bins.size(); ++k)
            batch_.published[k].count.store(static_cast<uint32_t>(batch_.bins[k].size()),
                                            std::memory_order_seq_cst);
        batch_.sealed.store(true, std::memory_order_seq_cst);
        ringFollowers();
        // Bins that no worker has started on yet are drawn here rather than waited for, the last
        // first: the workers wake from the first.
        DrawState clipped;
        for (int k = threads_ - 1; k >= 0; --k) {
            if (!take(k, generation)) continue;
            uint32_t clippedState = ~0u;
            drawBin(k, 0, clipped, clippedState);
            running_.fetch_sub(1, std::memory_order_seq_cst);
        }
        finished_.wait(follow_, kSpin, [&] { return running_.load(std::memory_order_seq_cst) == 0; });
        open_ = false;
    } else {
        // A batch too small to wake the workers for is drawn here, in arrival order.
        for (const Command& command : batch_.commands)
            drawPrimitive(batch_.states[command.state], Target{batch_.words}, command.type, command.vertices);
    }
    batch_.clear();
    written_.clear();
    readLow_ = readHigh_ = 0;
    epoch_ = ~uint64_t{0};
    cheapRun_ = 0;
    pendingCost_ = 0;
    alarmed_ = false;
}

} // namespace host::gs
