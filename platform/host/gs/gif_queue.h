// The GIF's input queue and the GS's own thread. A DMA transfer ends when the GIF has taken its
// quadwords into the queue, as on the console; the GS thread parses them and draws, in arrival
// order, while the program goes on. Whoever reads or writes the GS's state from outside the GIF
// drains the queue first: after drain() the GS thread is idle and everything it did happened before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host::gs {

class GifQueue {
  public:
    using Consumer = std::function<void(const uint8_t* quadwords, size_t count)>;

    GifQueue() = default;
    ~GifQueue();
    GifQueue(const GifQueue&) = delete;
    GifQueue& operator=(const GifQueue&) = delete;

    // Starts the GS thread, which hands each transfer's quadwords to `consume`.
    void start(Consumer consume);
    // Drains the queue and ends the thread; with no thread, nothing.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Takes a copy of the quadwords; waits while the queue holds kLimit bytes or more.
    void push(const uint8_t* quadwords, size_t count);
    // Returns once every quadword pushed is consumed.
    void drain();

  private:
    // Bytes the queue holds at most before a push waits: four of the largest texture transfers.
    static constexpr size_t kLimit = 4u << 20;
    void run();

    std::mutex mutex_;
    std::condition_variable arrived_, consumed_;
    std::deque<std::vector<uint8_t>> transfers_;
    std::vector<std::vector<uint8_t>> spare_; // storage of consumed transfers, for the next ones
    size_t bytes_ = 0;
    bool busy_ = false, stopping_ = false;
    Consumer consume_;
    std::thread thread_;
};

} // namespace host::gs
