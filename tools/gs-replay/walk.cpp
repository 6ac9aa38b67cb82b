#include "tools/gs-replay/walk.h"

#include "platform/hardware.h"

namespace gsreplay {
namespace {

using host::gs::GifTag;
namespace gifreg = host::gs::gifreg;
namespace reg = hw::gsreg;
using host::traces::Kind;

bool isDisplayWrite(const Record& r) {
    return r.kind == Kind::Privileged && (r.address == hw::GS_DISPFB1 || r.address == hw::GS_DISPFB2);
}

// The GS's own parser beside the walk: it resets where the GS does.
bool resetsTheGs(const Record& r) {
    return r.kind == Kind::Reset ||
           (r.kind == Kind::Privileged && r.address == hw::GS_CSR && (r.value & host::gs::csr::RESET));
}

// Forwards the GIF's events to the visitor and tells it of the general register writes and draws.
class Walk final : public host::gs::GifSink {
  public:
    explicit Walk(Visitor& visitor) : visitor_(visitor) {}
    void run(const std::vector<Record>& records) {
        bool frameOpen = false;
        for (size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if (!frameOpen) {
                visitor_.frame(++frame_, Point{i, 0});
                draws_ = 0;
                frameOpen = true;
            }
            visitor_.record(i, r);
            if (r.kind == Kind::Transfer) {
                for (size_t q = 0; q < r.qwords; ++q) {
                    at_ = Point{i, q};
                    parser_.feed(r.data + 16 * q, 1, *this);
                }
            }
            if (resetsTheGs(r)) parser_.reset();
            if (isDisplayWrite(r)) frameOpen = false;
        }
    }

    // A PRIM write begins its draw before the write itself is reported.
    void tag(const GifTag& t) override {
        const bool prim = t.flg == GifTag::Packed && t.pre;
        if (prim) visitor_.draw(++draws_, t.prim, at_);
        visitor_.tag(t);
        if (prim) visitor_.general(reg::PRIM, t.prim, at_);
    }
    void packed(uint32_t descriptor, uint64_t low, uint64_t high) override {
        const bool ad = descriptor == gifreg::AD;
        const uint32_t address = ad ? static_cast<uint32_t>(high & 0xFF) : reg::PRIM;
        const uint64_t value = ad ? low : low & 0x7FF;
        const bool write = ad || descriptor == gifreg::PRIM;
        if (write && address == reg::PRIM) visitor_.draw(++draws_, value, at_);
        visitor_.packed(descriptor, low, high);
        if (write) visitor_.general(address, value, at_);
    }
    void reglist(uint32_t descriptor, uint64_t value) override {
        const bool write = descriptor != gifreg::AD && descriptor != gifreg::NOP;
        if (write && descriptor == reg::PRIM) visitor_.draw(++draws_, value, at_);
        visitor_.reglist(descriptor, value);
        if (write) visitor_.general(descriptor, value, at_);
    }
    void image(const uint8_t* data, size_t qwords) override { visitor_.image(data, qwords); }

  private:
    Visitor& visitor_;
    host::gs::GifParser parser_;
    uint64_t frame_ = 0, draws_ = 0;
    Point at_;
};

class Indexer final : public Visitor {
  public:
    explicit Indexer(const std::vector<Record>& records) : records_(records) {}
    void frame(uint64_t, Point at) override {
        closeFrame(at);
        index.frames.push_back(Frame{at, at, false, {}});
    }
    void record(size_t, const Record& r) override {
        if (isDisplayWrite(r)) {
            index.frames.back().shown = true;
            ++index.shownFrames;
        }
    }
    void draw(uint64_t, uint64_t prim, Point at) override {
        index.frames.back().draws.push_back(Draw{at, prim});
    }
    void general(uint32_t address, uint64_t value, Point at) override {
        switch (address) {
        case reg::BITBLTBUF:
            buffer_ = host::gs::BitBltBuf::decode(value);
            break;
        case reg::TRXPOS:
            position_ = host::gs::TrxPos::decode(value);
            break;
        case reg::TRXREG:
            size_ = host::gs::TrxReg::decode(value);
            break;
        case reg::TRXDIR:
            if (host::gs::TrxDir::decode(value).xdir == 0)
                index.uploads.push_back(Upload{at, buffer_, position_, size_});
            break;
        default:
            break;
        }
    }
    void finish() { closeFrame(Point{records_.size(), 0}); }
    Index index;

  private:
    void closeFrame(Point end) {
        if (!index.frames.empty()) index.frames.back().end = end;
    }
    const std::vector<Record>& records_;
    host::gs::BitBltBuf buffer_{};
    host::gs::TrxPos position_{};
    host::gs::TrxReg size_{};
};

} // namespace

void walk(const std::vector<Record>& records, Visitor& visitor) {
    Walk(visitor).run(records);
}

Index indexTrace(const std::vector<Record>& records) {
    Indexer indexer(records);
    walk(records, indexer);
    indexer.finish();
    return std::move(indexer.index);
}

void Player::playTo(Point point) {
    while (at_.record < point.record && at_.record < records_.size()) {
        const Record& r = records_[at_.record];
        if (r.kind == Kind::Transfer) {
            gs_.receiveGif(r.data + 16 * at_.qword, r.qwords - at_.qword);
        } else {
            if (r.kind == Kind::Privileged) privileged_[r.address] = r.value;
            if (resetsTheGs(r)) privileged_.clear();
            host::traces::replay(gs_, r);
        }
        at_ = Point{at_.record + 1, 0};
    }
    if (at_.record == point.record && at_.record < records_.size() && point.qword > at_.qword) {
        const Record& r = records_[at_.record];
        const size_t end = std::min(point.qword, r.qwords);
        if (end > at_.qword) gs_.receiveGif(r.data + 16 * at_.qword, end - at_.qword);
        at_.qword = end;
    }
}

} // namespace gsreplay
