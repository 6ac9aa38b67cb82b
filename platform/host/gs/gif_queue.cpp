#include "platform/host/gs/gif_queue.h"

#include <cstring>

namespace host::gs {

GifQueue::~GifQueue() {
    stop();
}

void GifQueue::start(Consumer consume) {
    stop();
    consume_ = std::move(consume);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void GifQueue::stop() {
    if (!thread_.joinable()) return;
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_one();
    thread_.join();
}

void GifQueue::push(const uint8_t* quadwords, size_t count) {
    const size_t bytes = count * 16;
    std::unique_lock<std::mutex> lock(mutex_);
    consumed_.wait(lock, [&] { return bytes_ < kLimit; });
    std::vector<uint8_t> transfer;
    if (!spare_.empty()) {
        transfer = std::move(spare_.back());
        spare_.pop_back();
    }
    transfer.assign(quadwords, quadwords + bytes);
    transfers_.push_back(std::move(transfer));
    bytes_ += bytes;
    lock.unlock();
    arrived_.notify_one();
}

void GifQueue::drain() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    consumed_.wait(lock, [&] { return transfers_.empty() && !busy_; });
}

void GifQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        arrived_.wait(lock, [&] { return !transfers_.empty() || stopping_; });
        if (transfers_.empty()) return; // stopping, and drained
        std::vector<uint8_t> transfer = std::move(transfers_.front());
        transfers_.pop_front();
        busy_ = true;
        lock.unlock();
        consume_(transfer.data(), transfer.size() / 16);
        lock.lock();
        busy_ = false;
        bytes_ -= transfer.size();
        spare_.push_back(std::move(transfer));
        if (transfers_.empty() || bytes_ < kLimit) consumed_.notify_all();
    }
}

} // namespace host::gs
