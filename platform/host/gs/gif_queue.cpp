#include "platform/host/gs/gif_queue.h"

namespace host::gs {

GifQueue::~GifQueue() {
    stop();
}

void GifQueue::start(Consumer& consumer) {
    stop();
    consumer_ = &consumer;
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

void GifQueue::waitForRoom(std::unique_lock<std::mutex>& lock) {
    if (bytes_ < kLimit && !(held_ && bytes_ > kResume)) return;
    ++full_;
    if (bytes_ >= kLimit) room_.wait(lock, [&] { return bytes_ <= kResume; });
    room_.wait(lock, [&] { return !held_ || bytes_ <= kResume; });
    --full_;
}

void GifQueue::hold(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
    if (!held && full_ != 0) room_.notify_all();
}

uint64_t GifQueue::push(const uint8_t* quadwords, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForRoom(lock);
    Record record;
    if (!spare_.empty()) {
        record.quadwords = std::move(spare_.back());
        spare_.pop_back();
    }
    record.quadwords.assign(quadwords, quadwords + count * 16);
    bytes_ += record.quadwords.size();
    return pushRecord(std::move(record), lock);
}

uint64_t GifQueue::push(const PrivilegedRecord& write) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForRoom(lock);
    return pushRecord(Record{{}, write}, lock);
}

uint64_t GifQueue::pushRecord(Record record, std::unique_lock<std::mutex>& lock) {
    records_.push_back(std::move(record));
    const uint64_t number = ++pushed_;
    lock.unlock();
    arrived_.notify_one();
    return number;
}

void GifQueue::waitFor(uint64_t record) {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    consumed_.wait(lock, [&] { return done_ >= record; });
    --waiting_;
}

void GifQueue::drain() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    consumed_.wait(lock, [&] { return done_ == pushed_; });
    --waiting_;
}

void GifQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        arrived_.wait(lock, [&] { return !records_.empty() || stopping_; });
        if (records_.empty()) return; // stopping, and drained
        Record record = std::move(records_.front());
        records_.pop_front();
        lock.unlock();
        if (record.quadwords.empty())
            consumer_->privileged(record.write);
        else
            consumer_->quadwords(record.quadwords.data(), record.quadwords.size() / 16);
        lock.lock();
        ++done_;
        if (!record.quadwords.empty()) {
            bytes_ -= record.quadwords.size();
            spare_.push_back(std::move(record.quadwords));
        }
        if (waiting_ != 0) consumed_.notify_all();
        if (full_ != 0 && bytes_ <= kResume) room_.notify_all();
    }
}

} // namespace host::gs
