#include "platform/host/gs/bands.h"

#include "platform/host/gs/codes.h"
#include "platform/host/gs/gs.h"

#include <algorithm>
#include <chrono>

namespace host::gs {
namespace {

int64_t floorDiv16(int64_t n) {
    return n >= 0 ? n / 16 : -((-n + 15) / 16);
}

// Vertices each primitive type draws with.
constexpr int kVertices[8] = {1, 2, 2, 3, 3, 3, 2, 0};

// Highest index a wrapped texture coordinate can take.
uint32_t highestIndex(const Wrap& w) {
    const bool clamps = w.lo != INT32_MIN || w.hi != INT32_MAX;
    const int64_t high = clamps ? std::max<int64_t>(w.lo, w.hi) : (int64_t{w.mask} | w.bits);
    return static_cast<uint32_t>(std::clamp<int64_t>(high, 0, 0xFFFF));
}

// Words of local memory that pixels (0..maxX, 0..maxY) of `buffer` may lie in: [low, high).
void extent(const layout::Buffer& buffer, uint32_t maxX, uint32_t maxY, uint32_t& low, uint32_t& high) {
    const uint64_t pageHeight = buffer.wide() ? 32 : 64;
    const uint64_t pageSize = buffer.wide() ? layout::kWordsPerPage : layout::kHalvesPerPage;
    const uint64_t end =
        buffer.base() + (maxY / pageHeight) * uint64_t{buffer.pageRowStride()} + (maxX / 64 + 1) * pageSize;
    const uint64_t perWord = buffer.wide() ? 1 : 2;
    const uint64_t words = kLocalMemorySize / 4;
    const uint64_t wordEnd = (end + perWord - 1) / perWord;
    if (wordEnd > words) { // the index wraps round local memory
        low = 0, high = static_cast<uint32_t>(words);
        return;
    }
    low = static_cast<uint32_t>(buffer.base() / perWord);
    high = static_cast<uint32_t>(wordEnd);
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a thread waits awake before it sleeps: a sleeping thread can take a millisecond and more
// to wake on a busy machine, longer than most gaps between batches.
constexpr auto kSpinTime = std::chrono::microseconds(2000);

// Waits awake until `ready()` or kSpinTime has passed; true when ready.
template <typename Ready> bool spinUntil(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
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

int defaultDrawingThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(cores, 1, BandDrawer::kMaxDefaultThreads));
}

void BandDrawer::Batch::clear() {
    states.clear();
    commands.clear();
    for (auto& bin : bins)
        bin.clear();
}

BandDrawer::~BandDrawer() {
    stop();
}

void BandDrawer::stop() {
    finish();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    stopping_ = false;
}

void BandDrawer::configure(int threads, int bandHeight) {
    stop();
    threads_ = std::max(1, threads);
    bandHeight_ = std::max(1, bandHeight);
    for (auto& batch : batches_) {
        batch.clear();
        batch.bins.assign(static_cast<size_t>(threads_), {});
    }
    epoch_ = ~uint64_t{0};
    if (threads_ == 1) return;
    // Workers wait for the next batch after the last one handed out, not for the ones before them.
    const uint64_t handedOut = generation_.load();
    for (int k = 0; k < threads_; ++k)
        workers_.emplace_back([this, k, handedOut] { work(k, handedOut); });
}

bool BandDrawer::admits(const DrawState& st, bool& inBands) {
    // What the state writes, and what it reads as a texture.
    Written frame{}, depth{};
    const uint32_t maxX = static_cast<uint32_t>(std::max(st.scissorX1, 0));
    const uint32_t maxY = static_cast<uint32_t>(std::max(st.scissorY1, 0));
    auto describe = [&](const layout::Buffer& b, Written& w) {
        extent(b, maxX, maxY, w.low, w.high);
        w.base = b.base(), w.width = b.pageRowStride(), w.psm = static_cast<uint32_t>(b.kind());
    };
    const bool writesFrame = st.frameWrite;
    const bool writesDepth = st.depthFormat != DrawState::DepthFormat::None;
    if (writesFrame) describe(st.frame, frame);
    if (writesDepth) describe(st.depth, depth);
    uint32_t textureLow = 0, textureHigh = 0;
    const bool textured = st.texture != DrawState::TextureMode::None;
    if (textured) extent(st.texels, highestIndex(st.wrapU), highestIndex(st.wrapV), textureLow, textureHigh);

    // A frame and a depth buffer on the same pages do not split into bands: pixels of one row would
    // write words that another row's pixels own.
    inBands = !(writesFrame && writesDepth && overlaps(frame.low, frame.high, depth.low, depth.high));
    if (textured) {
        if (writesFrame && overlaps(textureLow, textureHigh, frame.low, frame.high)) inBands = false;
        if (writesDepth && overlaps(textureLow, textureHigh, depth.low, depth.high)) inBands = false;
    }
    bool clash = false;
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
    }
    return true;
}

void BandDrawer::draw(const DrawState& state, uint64_t stateEpoch, uint32_t type, const Vertex* vertices,
                      uint32_t* words) {
    if (!parallel()) {
        drawPrimitive(state, Target{words}, type, vertices);
        return;
    }
    Batch* batch = &batches_[filling_];
    if (stateEpoch != epoch_ || batch->words != words || batch->states.empty()) {
        bool inBands = true;
        if (!admits(state, inBands)) {
            finish();
            batch = &batches_[filling_];
            admits(state, inBands);
        }
        epoch_ = stateEpoch;
        epochInBands_ = inBands;
        if (inBands) {
            if (batch->words != words && !batch->commands.empty()) {
                finish();
                batch = &batches_[filling_];
            }
            batch->words = words;
            batch->states.push_back(state);
        }
    }
    if (!epochInBands_) {
        finish();
        drawPrimitive(state, Target{words}, type, vertices);
        return;
    }
    const int count = kVertices[type & 7];
    if (count == 0) return;
    int64_t low = vertices[0].y, high = vertices[0].y;
    for (int k = 1; k < count; ++k)
        low = std::min<int64_t>(low, vertices[k].y), high = std::max<int64_t>(high, vertices[k].y);
    // Every kernel's rows lie between the rounded-down top and one past the rounded-down bottom.
    const int64_t rowLow = std::max<int64_t>(floorDiv16(low), state.scissorY0);
    const int64_t rowHigh = std::min<int64_t>(floorDiv16(high) + 1, state.scissorY1);
    if (rowLow > rowHigh) return;
    Command command{static_cast<uint32_t>(batch->states.size() - 1),
                    type,
                    {},
                    static_cast<int32_t>(rowLow),
                    static_cast<int32_t>(rowHigh)};
    for (int k = 0; k < count; ++k)
        command.vertices[k] = vertices[k];
    const uint32_t index = static_cast<uint32_t>(batch->commands.size());
    batch->commands.push_back(command);
    const int64_t firstBand = rowLow / bandHeight_, lastBand = rowHigh / bandHeight_;
    const int64_t workers = threads_;
    for (int64_t band = firstBand; band <= std::min(lastBand, firstBand + workers - 1); ++band)
        batch->bins[static_cast<size_t>(band % workers)].push_back(index);
    constexpr size_t kBatchSize = 8192;
    if (batch->commands.size() >= kBatchSize) kick();
}

void BandDrawer::drawCommand(const Batch& batch, const Command& command, int worker) const {
    const DrawState& state = batch.states[command.state];
    const int64_t workers = threads_;
    const int64_t firstBand = command.rowLow / bandHeight_;
    // This worker's first band at or after the primitive's first.
    int64_t band = firstBand + ((worker - firstBand % workers) + workers) % workers;
    for (; band * bandHeight_ <= command.rowHigh; band += workers) {
        DrawState clipped = state;
        clipped.scissorY0 = std::max<int32_t>(state.scissorY0, static_cast<int32_t>(band * bandHeight_));
        clipped.scissorY1 =
            std::min<int32_t>(state.scissorY1, static_cast<int32_t>((band + 1) * bandHeight_ - 1));
        drawPrimitive(clipped, Target{batch.words}, command.type, command.vertices);
    }
}

void BandDrawer::work(int worker, uint64_t seen) {
    for (;;) {
        const Batch* batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A short spin first: the next batch often comes within microseconds, sooner than a
            // sleeping thread wakes.
            lock.unlock();
            spinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
            lock.lock();
            start_.wait(lock,
                        [&] { return stopping_ || generation_.load(std::memory_order_relaxed) != seen; });
            if (stopping_) return;
            seen = generation_.load(std::memory_order_relaxed);
            batch = drawing_;
        }
        for (uint32_t index : batch->bins[static_cast<size_t>(worker)])
            drawCommand(*batch, batch->commands[index], worker);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
        }
    }
}

void BandDrawer::waitIdle(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    spinUntil([&] { return running_.load(std::memory_order_acquire) == 0; });
    lock.lock();
    done_.wait(lock, [&] { return running_.load(std::memory_order_acquire) == 0; });
}

// Hands the batch being filled to the workers, once they are done with the one before.
void BandDrawer::kick() {
    Batch& batch = batches_[filling_];
    if (batch.commands.empty()) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        drawing_ = &batch;
        running_.store(threads_, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    start_.notify_all();
    filling_ ^= 1;
    Batch& next = batches_[filling_];
    next.clear();
    next.words = nullptr;
    epoch_ = ~uint64_t{0}; // the next primitive copies its state into the new batch
}

void BandDrawer::finish() {
    if (!parallel()) return;
    kick();
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    written_.clear();
    epoch_ = ~uint64_t{0};
}

} // namespace host::gs
