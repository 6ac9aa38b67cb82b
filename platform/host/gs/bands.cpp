#include "platform/host/gs/bands.h"

#include "platform/host/gs/codes.h"
#include "platform/host/gs/gs.h"

#include <algorithm>
#include <chrono>
#include <span>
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

// Takes a cache line for writing ahead of the stores to it. A batch's storage was last read by the
// workers on other processors, and each store to a line that must first be fetched from them holds
// up every later store of this thread, since stores complete in order.
[[gnu::always_inline]] inline void claimLine(const void* line) {
#if defined(__x86_64__) || defined(__i386__)
    // PREFETCHW, which processors without it take as a no-op.
    asm volatile("prefetchw %0" ::"m"(*static_cast<const char*>(line)));
#else
    __builtin_prefetch(line, 1);
#endif
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits awake until `ready()` or `spinTime` has passed; true when ready. With `yields` the processor
// goes to any other thread ready to run on it between looks.
template <typename Ready> bool spinUntil(std::chrono::microseconds spinTime, bool yields, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + spinTime;
    for (;;) {
        if (yields) {
            if (ready()) return true;
            std::this_thread::yield();
        } else {
            for (int k = 0; k < 64; ++k) {
                if (ready()) return true;
                pause();
            }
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
    return static_cast<int>(std::clamp<unsigned>(availableProcessors(), 1, BandTuning::kMaxDefaultThreads));
}

// ---- what decides ----

BandFootprint footprintOf(const DrawState& st) {
    BandFootprint f;
    const uint32_t maxX = static_cast<uint32_t>(std::max(st.scissorX1, 0));
    bool allRowsApart = true;
    auto describe = [&](const layout::Buffer& b, BandWrite& w) {
        const layout::WordRange words = st.scissoredWords(b);
        allRowsApart = rowsApart(b, maxX, words) && allRowsApart;
        w.low = words.first, w.high = words.end;
        w.base = b.base(), w.width = b.pageRowStride(), w.psm = static_cast<uint32_t>(b.kind());
    };
    f.writesFrame = st.frameWrite;
    f.writesDepth = st.depthFormat != DrawState::DepthFormat::None;
    if (f.writesFrame) describe(st.frame, f.frame);
    if (f.writesDepth) describe(st.depth, f.depth);
    f.textured = st.texture != DrawState::TextureMode::None;
    if (f.textured) {
        const layout::WordRange texture = st.texelWords();
        f.textureLow = texture.first, f.textureHigh = texture.end;
    }
    // Pixels of one band would write words that another band's pixels own or read, and the last
    // writer would no longer be the last in order.
    f.inBands = allRowsApart && !(f.writesFrame && f.writesDepth &&
                                  overlaps(f.frame.low, f.frame.high, f.depth.low, f.depth.high));
    if (f.textured) {
        if (f.writesFrame && overlaps(f.textureLow, f.textureHigh, f.frame.low, f.frame.high))
            f.inBands = false;
        if (f.writesDepth && overlaps(f.textureLow, f.textureHigh, f.depth.low, f.depth.high))
            f.inBands = false;
    }
    return f;
}

bool BandPlanner::clashes(const BandFootprint& f) const {
    bool clash = (f.writesFrame && overlaps(f.frame.low, f.frame.high, readLow_, readHigh_)) ||
                 (f.writesDepth && overlaps(f.depth.low, f.depth.high, readLow_, readHigh_));
    for (const BandWrite& w : written_) {
        if (f.textured && overlaps(f.textureLow, f.textureHigh, w.low, w.high)) clash = true;
        if (f.writesFrame && overlaps(f.frame.low, f.frame.high, w.low, w.high) && !f.frame.sameLayout(w))
            clash = true;
        if (f.writesDepth && overlaps(f.depth.low, f.depth.high, w.low, w.high) && !f.depth.sameLayout(w))
            clash = true;
    }
    return clash;
}

BandPlanner::StateFit BandPlanner::decideState(const DrawState& state, const uint32_t* words,
                                               const BandQueueView& queue) const {
    const BandFootprint footprint = footprintOf(state);
    if (!footprint.inBands) return {false, false};
    return {true, clashes(footprint) || (words != queue.words && queue.holdsPrimitives) || queue.statesFull};
}

void BandPlanner::remember(const BandFootprint& f, uint64_t stateEpoch) {
    epoch_ = stateEpoch;
    auto join = [&](const BandWrite& w) {
        for (BandWrite& known : written_)
            if (known.sameLayout(w)) {
                known.low = std::min(known.low, w.low), known.high = std::max(known.high, w.high);
                return;
            }
        written_.push_back(w);
    };
    if (f.writesFrame) join(f.frame);
    if (f.writesDepth) join(f.depth);
    if (f.textured && f.textureLow < f.textureHigh) {
        readLow_ = readLow_ < readHigh_ ? std::min(readLow_, f.textureLow) : f.textureLow;
        readHigh_ = std::max(readHigh_, f.textureHigh);
    }
}

void BandPlanner::finished() {
    epoch_ = ~uint64_t{0};
    written_.clear();
    readLow_ = readHigh_ = 0;
}

// ---- the decisions carried out ----

void BandDrawer::configure(int threads, int bandHeight, bool everyPrimitive) {
    finish();
    queue_.configure(threads, bandHeight, everyPrimitive);
    planner_.finished();
    direct_ = false;
    directCost_ = 0;
    frameCost_ = 0;
    frameDrawn_ = false;
}

void BandDrawer::drawDirect(const DrawState& state, uint64_t stateEpoch, uint32_t type,
                            const Vertex* vertices, uint32_t* words) {
    // Only with workers. Nothing is queued while drawing goes straight through, so that the order
    // stays the order of arrival.
    frameDrawn_ = true;
    const int64_t cost = BandPlanner::estimate(state, type, vertices);
    directCost_ += cost;
    if (directCost_ < queue_.startCost()) {
        frameCost_ += cost;
        drawPrimitive(state, queue_.targetHere(words), type, vertices);
        return;
    }
    direct_ = false;
    drawPlanned(state, stateEpoch, type, vertices, words);
}

void BandDrawer::drawPlanned(const DrawState& state, uint64_t stateEpoch, uint32_t type,
                             const Vertex* vertices, uint32_t* words) {
    frameDrawn_ = true;
    const BandDecision d = planner_.decide(state, stateEpoch, type, vertices, words, queue_.view());
    frameCost_ += d.cost;
    switch (d.route) {
    case BandDecision::Route::None:
        return;
    case BandDecision::Route::DrawNow:
        finish();
        drawPrimitive(state, queue_.targetHere(words), type, vertices);
        return;
    case BandDecision::Route::Queue:
        break;
    }
    // Queued primitives may be drawn on other threads, after the pixels that wait on this one.
    queue_.drawWaitingHere();
    if (d.finishFirst) finish();
    planner_.admit(d, state, stateEpoch);
    if (d.newState) queue_.addState(state, words);
    if (queue_.add(type, vertices, prim::kVertices[type & 7], static_cast<int32_t>(d.rowLow),
                   static_cast<int32_t>(d.rowHigh), d.cost, d.inRun)) {
        // The next batch is drawn after this one: no later primitive can overtake what it holds.
        queue_.handOff();
        planner_.finished();
    }
}

void BandDrawer::drawWaiting() {
    queue_.drawWaitingHere();
}

void BandDrawer::finish() {
    queue_.drawWaitingHere();
    if (!parallel()) return;
    const bool queued = !queue_.empty() || planner_.remembers();
    if (!queued && directCost_ == 0) return; // nothing drawn since the last
    // Frames of one scene are alike: a batch too small for the workers is followed by another.
    direct_ = directCost_ + queue_.pendingCost() < queue_.startCost();
    directCost_ = 0;
    if (!queued) return;
    queue_.finish();
    planner_.finished();
}

void BandDrawer::endFrame() {
    queue_.drawWaitingHere();
    // A frame ends at the first privileged write after its primitives: a swap writes several.
    if (!parallel() || !frameDrawn_) return;
    frameDrawn_ = false;
    const bool small = frameCost_ < queue_.startCost();
    frameCost_ = 0;
    if (small) {
        finish();
    } else {
        directCost_ = 0;
    }
    direct_ = small;
}

// ---- what queues ----

void BandQueue::Batch::reserve(int workers) {
    for (Primitives& set : sets) {
        set.states.clear();
        set.states.reserve(BandTuning::kBatchSize);
        set.primitives.assign(BandTuning::kBatchSize + 1, {});
        set.commands.assign(BandTuning::kBatchSize, {});
        set.words = nullptr;
    }
    bins.assign(static_cast<size_t>(workers), std::vector<uint32_t>(BandTuning::kBatchSize));
    published = std::make_unique<Published[]>(static_cast<size_t>(workers));
    bandStart.assign(static_cast<size_t>(workers) + 1, 0);
}

BandQueue::~BandQueue() {
    stop();
}

void BandQueue::stop() {
    finish();
    stopping_.store(true, std::memory_order_seq_cst);
    for (size_t k = 0; k < workers_.size(); ++k)
        batch_.published[k].bell.ring();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    stopping_.store(false, std::memory_order_seq_cst);
}

void BandQueue::configure(int threads, int bandHeight, bool everyPrimitive) {
    stop();
    // The vertices that a strip or fan keeps go to the spare slot before the storage is made
    // again; with workers, startFilling() takes them on to the first primitive.
    if (slot_ != spare_.vertices) std::copy_n(slot_, 3, spare_.vertices);
    slot_ = spare_.vertices;
    startCost_ = everyPrimitive              ? 0
                 : availableProcessors() > 2 ? BandTuning::kStartCostSpare
                                             : BandTuning::kStartCost;
    threads_ = kThreadsAvailable ? std::max(1, threads) : 1;
    bandHeight_ = std::max(1, bandHeight);
    const auto strips = static_cast<size_t>((kRows + bandHeight_ - 1) / bandHeight_);
    batch_.strips.assign(strips, 0);
    batch_.stripOwner.assign(strips, 0);
    stripOfRow_.resize(kRows);
    for (size_t row = 0; row < stripOfRow_.size(); ++row)
        stripOfRow_[row] = static_cast<uint16_t>(row / static_cast<size_t>(bandHeight_));
    // Following a batch as it grows and waiting awake pay only while every worker and the calling
    // thread have a processor of their own; with fewer, a waiting thread takes the time of the one it
    // waits for, and the workers get each batch whole when it is handed off.
    follow_ = static_cast<unsigned>(threads_) < availableProcessors();
    if (threads_ == 1) return;
    batch_.reserve(threads_);
    binned_.assign(static_cast<size_t>(threads_), 0);
    fill_ = static_cast<uint32_t>((generation_.load() + 1) % 2);
    startFilling();
    // Workers wait for the next batch after the last one handed out, not for the ones before them.
    const uint64_t handedOut = generation_.load();
    for (int k = 0; k < threads_; ++k)
        workers_.emplace_back([this, k, handedOut] { work(k, handedOut); });
}

void BandQueue::addState(const DrawState& state, uint32_t* words) {
    // Written only when it changes, which is only while the workers have no batch: they read it.
    Primitives& f = filling();
    if (f.words != words) f.words = words;
    f.states.push_back(state);
}

// Inline in BandDrawer::draw(), its one caller, for every primitive queued.
[[gnu::always_inline]] inline bool BandQueue::add(uint32_t type, const Vertex* vertices, int count,
                                                  int32_t rowLow, int32_t rowHigh, int64_t cost, bool inRun) {
    Primitives& f = filling();
    const auto state = static_cast<uint32_t>(f.states.size() - 1);
    if (run_.count != 0 && (!inRun || run_.state != state || run_.count == BandTuning::kRunSize)) closeRun();
    const uint32_t index = queued_++;
    Primitive& primitive = f.primitives[index];
    if (index + BandTuning::kClaimAhead < BandTuning::kBatchSize) {
        const auto* ahead = reinterpret_cast<const char*>(&f.primitives[index + BandTuning::kClaimAhead]);
        for (size_t offset = 0; offset < sizeof(Primitive); offset += 64)
            claimLine(ahead + offset);
        claimLine(&f.commands[commands_ + BandTuning::kClaimAhead]);
    }
    slot_ = f.primitives[queued_].vertices;
    primitive.type = type, primitive.rowLow = rowLow, primitive.rowHigh = rowHigh;
    // Vertices written in the slot are in place. Copies of a size known here, not a loop: a
    // triangle's are most of what is queued.
    if (vertices != primitive.vertices) {
        switch (count) {
        case 3:
            std::copy_n(vertices, 3, primitive.vertices);
            break;
        case 2:
            std::copy_n(vertices, 2, primitive.vertices);
            break;
        default:
            primitive.vertices[0] = vertices[0];
            break;
        }
    }
    if (inRun) {
        if (run_.count == 0) run_ = {state, index, 0, rowLow, rowHigh};
        ++run_.count;
        run_.rowLow = std::min(run_.rowLow, rowLow), run_.rowHigh = std::max(run_.rowHigh, rowHigh);
    } else {
        f.commands[commands_] = {state, index, 1, rowLow, rowHigh};
        if (open_) bin(commands_);
        ++commands_;
    }
    if (!open_) {
        // The cost is spread over the strips that the primitive touches, for choosing the bands.
        const uint32_t first = stripOfRow_[static_cast<size_t>(rowLow)];
        const uint32_t last = stripOfRow_[static_cast<size_t>(rowHigh)];
        // Most primitives touch one strip or two, shared without a division.
        const int64_t share = first == last ? cost : first + 1 == last ? cost / 2 : cost / (last - first + 1);
        for (uint32_t strip = first; strip <= last; ++strip)
            batch_.strips[strip] += share;
    }
    pendingCost_ += cost;
    // The workers start on the batch once it holds enough work to pay for waking them and are done
    // with the last, and follow it as it grows.
    if (follow_ && !open_ && pendingCost_ >= startCost_ &&
        (!inFlight_ || running_.load(std::memory_order_acquire) == 0))
        open();
    // A sleeping thread takes long to wake: the workers are woken while the batch is still small, so
    // that they are awake when it opens.
    if (follow_ && !open_ && !alarmed_ && pendingCost_ >= startCost_ / BandTuning::kWakeShare) {
        alarmed_ = true;
        alarms_.fetch_add(1, std::memory_order_seq_cst);
        batch_.published[0].bell.ring();
    }
    // Counts go out in steps, so that the workers' reads do not pull the line from under every store.
    if (unpublished_ >= BandTuning::kPublishEvery) publish();
    return queued_ == BandTuning::kBatchSize;
}

void BandQueue::closeRun() {
    if (run_.count == 0) return;
    filling().commands[commands_] = run_;
    if (open_) bin(commands_);
    ++commands_;
    run_.count = 0;
}

template <typename Ready>
void BandQueue::Bell::wait(bool spins, std::chrono::microseconds spinTime, Ready ready) {
    if (spins ? spinUntil(spinTime, false, ready) : spinUntil(BandTuning::kYield, true, ready)) return;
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

void BandQueue::Bell::ring() {
    if (!sleeping.load(std::memory_order_seq_cst)) return;
    rings.fetch_add(1, std::memory_order_seq_cst);
    rings.notify_one();
}

void BandQueue::chooseBands() {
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
    for (uint32_t index = 0; index < commands_; ++index)
        bin(index);
}

[[gnu::always_inline]] inline void BandQueue::bin(uint32_t index) {
    const Command& command = filling().commands[index];
    unpublished_ += command.count;
    const std::vector<int32_t>& start = batch_.bandStart;
    for (size_t w = batch_.stripOwner[stripOfRow_[static_cast<size_t>(command.rowLow)]];
         w < static_cast<size_t>(threads_) && start[w] <= command.rowHigh; ++w)
        if (start[w] < start[w + 1]) batch_.bins[w][binned_[w]++] = index;
}

void BandQueue::open() {
    settle();
    std::fill(binned_.begin(), binned_.end(), 0);
    batch_.sealed.store(false, std::memory_order_relaxed);
    chooseBands();
    publish();
    running_.store(threads_, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    // Waking a thread costs the waker too: the calling thread wakes the first worker, and each
    // worker two more as it starts.
    batch_.published[0].bell.ring();
    open_ = true;
}

void BandQueue::publish() {
    unpublished_ = 0;
    for (size_t k = 0; k < binned_.size(); ++k)
        batch_.published[k].count.store(binned_[k], std::memory_order_seq_cst);
    ringFollowers();
}

void BandQueue::ringFollowers() {
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    for (size_t k = 0; k < batch_.bins.size(); ++k)
        if (batch_.published[k].taken.load(std::memory_order_seq_cst) == generation)
            batch_.published[k].bell.ring();
}

bool BandQueue::take(int worker, uint64_t generation) {
    std::atomic<uint64_t>& taken = batch_.published[static_cast<size_t>(worker)].taken;
    uint64_t last = taken.load(std::memory_order_relaxed);
    while (last < generation)
        if (taken.compare_exchange_weak(last, generation, std::memory_order_acq_rel)) return true;
    return false;
}

uint32_t BandQueue::drawBin(const Primitives& set, int worker, uint32_t done, DrawState& clipped,
                            uint32_t& clippedState, PendingPixels& pending) const {
    const auto me = static_cast<size_t>(worker);
    const uint32_t published = batch_.published[me].count.load(std::memory_order_acquire);
    const uint32_t* bin = batch_.bins[me].data();
    const int32_t bandLow = batch_.bandStart[me], bandHigh = batch_.bandStart[me + 1] - 1;
    for (; done < published; ++done) {
        const Command& command = set.commands.data()[bin[done]];
        // One copy of each state, with the scissor cut to the band.
        if (command.state != clippedState) {
            pending.draw();
            const DrawState& state = set.states.data()[command.state];
            clipped = state, clippedState = command.state;
            clipped.scissorY0 = std::max(state.scissorY0, bandLow);
            clipped.scissorY1 = std::min(state.scissorY1, bandHigh);
        }
        // A primitive of a run whose rows miss the band draws nothing in it.
        const Primitive* primitive = set.primitives.data() + command.first;
        for (const Primitive* end = primitive + command.count; primitive != end; ++primitive)
            if (primitive->rowLow <= bandHigh && primitive->rowHigh >= bandLow)
                drawPrimitive(clipped, Target{set.words, &pending}, primitive->type, primitive->vertices);
    }
    pending.draw();
    return done;
}

void BandQueue::work(int worker, uint64_t seen) {
    const auto me = static_cast<size_t>(worker);
    Bell& bell = batch_.published[me].bell;
    DrawState clipped;
    PendingPixels pending;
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
        bell.wait(follow_, BandTuning::kSpin,
                  [&] { return handedOut() || alarms_.load(std::memory_order_seq_cst) != alarm; });
        if (!handedOut()) {
            // Woken ahead of a batch: awake, it starts as soon as the batch is handed out.
            alarm = alarms_.load(std::memory_order_relaxed);
            ringNext();
            bell.wait(follow_, BandTuning::kSpin, handedOut);
        }
        if (stopping_.load(std::memory_order_seq_cst)) return;
        seen = generation_.load(std::memory_order_acquire);
        const Primitives& set = batch_.sets[seen % 2];
        alarm = alarms_.load(std::memory_order_relaxed);
        ringNext();
        // The calling thread draws a bin itself when its worker has not taken it by the time it waits for
        // the batch.
        if (!take(worker, seen)) continue;
        // Commands up to the published count are complete; the count only grows until the batch is
        // sealed, and the one read after the seal is the last.
        uint32_t done = 0, clippedState = ~0u;
        for (;;) {
            const bool sealed = batch_.sealed.load(std::memory_order_seq_cst);
            done = drawBin(set, worker, done, clipped, clippedState, pending);
            if (sealed) break;
            bell.wait(follow_, BandTuning::kSpin, [&] {
                return batch_.sealed.load(std::memory_order_seq_cst) ||
                       batch_.published[me].count.load(std::memory_order_seq_cst) != done;
            });
        }
        if (running_.fetch_sub(1, std::memory_order_seq_cst) == 1) finished_.ring();
    }
}

void BandQueue::handOff() {
    closeRun();
    if (!open_) {
        if (queued_ == 0) {
            startFilling();
            return;
        }
        // Without processors to follow batches, the workers get a batch whole, if it is worth it.
        if (pendingCost_ < startCost_) {
            settle();
            drawHere();
            startFilling();
            return;
        }
        open();
    }
    for (size_t k = 0; k < binned_.size(); ++k)
        batch_.published[k].count.store(binned_[k], std::memory_order_seq_cst);
    batch_.sealed.store(true, std::memory_order_seq_cst);
    ringFollowers();
    open_ = false;
    inFlight_ = true;
    fill_ ^= 1;
    startFilling();
}

void BandQueue::finish() {
    if (empty()) return;
    handOff();
    settle();
}

void BandQueue::settle() {
    if (!inFlight_) return;
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    const Primitives& set = batch_.sets[generation % 2];
    // Bins that no worker has started on yet are drawn here rather than waited for, the last first:
    // the workers wake from the first.
    DrawState clipped;
    for (int k = threads_ - 1; k >= 0; --k) {
        if (!take(k, generation)) continue;
        uint32_t clippedState = ~0u;
        drawBin(set, k, 0, clipped, clippedState, pendingHere_);
        running_.fetch_sub(1, std::memory_order_seq_cst);
    }
    finished_.wait(follow_, BandTuning::kSpin, [&] { return running_.load(std::memory_order_seq_cst) == 0; });
    inFlight_ = false;
}

void BandQueue::drawHere() {
    const Primitives& f = filling();
    for (const Command& command : std::span(f.commands.data(), commands_))
        for (uint32_t k = command.first; k < command.first + command.count; ++k) {
            const Primitive& primitive = f.primitives[k];
            drawPrimitive(f.states[command.state], targetHere(f.words), primitive.type, primitive.vertices);
        }
    // The batch's states go with it.
    drawWaitingHere();
}

void BandQueue::startFilling() {
    Primitives& f = filling();
    Vertex* const first = f.primitives[0].vertices;
    if (slot_ != first) std::copy_n(slot_, 3, first);
    slot_ = first;
    f.states.clear();
    f.words = nullptr;
    queued_ = 0;
    commands_ = 0;
    std::fill(batch_.strips.begin(), batch_.strips.end(), 0);
    pendingCost_ = 0;
    unpublished_ = 0;
    alarmed_ = false;
}

} // namespace host::gs
