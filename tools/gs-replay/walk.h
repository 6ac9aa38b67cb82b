// A trace walked as the GS takes it: frames (each ends with a write of DISPFB1 or DISPFB2; what
// follows the last one is a frame that was never shown), draws (each begins with a PRIM write and
// runs to the next one or to the frame's end) and every register write, quadword by quadword.
#pragma once

#include "platform/host/gs/gif.h"
#include "platform/host/gs/gs.h"
#include "platform/host/traces/trace.h"

#include <cstdint>
#include <map>
#include <vector>

namespace gsreplay {

using host::traces::Record;

// A place in a trace: before quadword `qword` of record `record` (0 for a record that is not a
// transfer: before the record).
struct Point {
    size_t record = 0;
    size_t qword = 0;
    friend bool operator<(const Point& a, const Point& b) {
        return a.record != b.record ? a.record < b.record : a.qword < b.qword;
    }
    friend bool operator<=(const Point& a, const Point& b) { return !(b < a); }
};

// What a walk reports besides the GIF's own events; every hook is optional.
class Visitor : public host::gs::GifSink {
  public:
    virtual void frame(uint64_t /*number*/, Point /*at*/) {}
    virtual void record(size_t /*index*/, const Record& /*record*/) {}
    // The PRIM write that begins draw `number` (from 1) of the frame; `at` is its quadword.
    virtual void draw(uint64_t /*number*/, uint64_t /*prim*/, Point /*at*/) {}
    // A general register write carried as A+D, REGLIST or a tag's PRIM field, at quadword `at`.
    virtual void general(uint32_t /*address*/, uint64_t /*value*/, Point /*at*/) {}
    void tag(const host::gs::GifTag&) override {}
    void packed(uint32_t, uint64_t, uint64_t) override {}
    void reglist(uint32_t, uint64_t) override {}
    void image(const uint8_t*, size_t) override {}
};

// Walks every record in order.
void walk(const std::vector<Record>& records, Visitor& visitor);

struct Draw {
    Point at; // the PRIM write
    uint64_t prim = 0;
};

// A host-to-local transfer as its TRXDIR write started it.
struct Upload {
    Point at;
    host::gs::BitBltBuf buffer;
    host::gs::TrxPos position;
    host::gs::TrxReg size;
};

struct Frame {
    Point start;
    Point end; // past its display write (the trace's end for a frame never shown)
    bool shown = false;
    std::vector<Draw> draws;
};

struct Index {
    std::vector<Frame> frames;
    std::vector<Upload> uploads;
    uint64_t shownFrames = 0;
};

Index indexTrace(const std::vector<Record>& records);

// Plays a trace into a GS up to a point, forward only, and keeps the privileged registers as last
// written.
class Player {
  public:
    Player(const std::vector<Record>& records, host::gs::Gs& gs) : records_(records), gs_(gs) {}
    void playTo(Point point);
    const std::map<uint32_t, uint64_t>& privileged() const { return privileged_; }

  private:
    const std::vector<Record>& records_;
    host::gs::Gs& gs_;
    Point at_;
    std::map<uint32_t, uint64_t> privileged_;
};

} // namespace gsreplay
