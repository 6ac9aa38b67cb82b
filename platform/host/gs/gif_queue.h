// The GIF's input queue and the GS's own thread. A DMA transfer ends when the GIF has taken its
// quadwords into the queue, as on the console, and a privileged register write is taken in after
// the quadwords sent before it; the GS thread parses, draws and applies them while the program
// goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace host::gs {

// A privileged register write as the GS thread applies it; `picture`: the display's picture after
// it is wanted (a write of DISPFB1 or DISPFB2 whose frame is shown).
struct PrivilegedRecord {
    uint32_t address = 0;
    uint64_t value = 0;
    bool picture = false;
};

// Invariant: records (a transfer's quadwords, a privileged write) are consumed one at a time, on
// the GS thread, in the order pushed, each numbered from 1 in that order; records 1 to done_ are
// consumed, the next may be in the consumer's hands, and the rest wait in `records_`. Once waitFor(n)
// returns, all that the consumer did for records 1 to n happens before the return; once drain() returns, the
// GS thread is idle until the next push.
class GifQueue {
  public:
    // One handler per record kind, called on the GS thread.
    class Consumer {
      public:
        virtual ~Consumer() = default;
        virtual void quadwords(const uint8_t* quadwords, size_t count) = 0;
        virtual void privileged(const PrivilegedRecord& write) = 0;
    };

    GifQueue() = default;
    ~GifQueue();
    GifQueue(const GifQueue&) = delete;
    GifQueue& operator=(const GifQueue&) = delete;

    // Starts the GS thread, which hands each record to `consumer`.
    void start(Consumer& consumer);
    // Drains the queue and ends the thread; with no thread, nothing.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Bytes the queue holds at most before a push waits: four of the largest texture transfers. A
    // push that finds it full waits until the GS thread has worked it down to kResume, so that the
    // two threads hand over in long stretches rather than at every record.
    static constexpr size_t kLimit = 4u << 20, kResume = kLimit / 2;

    // Each takes a record in and returns its number; a transfer's quadwords are copied. Both wait
    // while the queue holds kLimit bytes or more, until it holds kResume or fewer.
    uint64_t push(const uint8_t* quadwords, size_t count);
    uint64_t push(const PrivilegedRecord& write);
    // On the GS thread, around work that its drawing threads share: while held, a push into a queue
    // that holds more than kResume bytes waits too, so that a program far ahead of the drawing
    // leaves the processors to it.
    void hold(bool held);
    // Returns once records 1 to `record` are consumed.
    void waitFor(uint64_t record);
    // Returns once every record pushed is consumed.
    void drain();

  private:
    struct Record {
        std::vector<uint8_t> quadwords; // empty for a privileged write
        PrivilegedRecord write;
    };
    uint64_t pushRecord(Record record, std::unique_lock<std::mutex>& lock);
    // Waits while the queue is full (see kResume).
    void waitForRoom(std::unique_lock<std::mutex>& lock);
    void run();

    std::mutex mutex_;
    std::condition_variable arrived_, consumed_, room_;
    std::deque<Record> records_;
    std::vector<std::vector<uint8_t>> spare_; // storage of consumed transfers, for the next ones
    size_t bytes_ = 0;
    uint64_t pushed_ = 0, done_ = 0; // numbers of the last record pushed and consumed
    int waiting_ = 0;                // callers waiting on `consumed_`
    int full_ = 0;                   // pushes waiting on `room_`
    bool held_ = false;
    bool stopping_ = false;
    Consumer* consumer_ = nullptr;
    std::thread thread_;
};

} // namespace host::gs
