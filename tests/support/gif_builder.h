// Small GIF packets for tests: A+D register writes, vertices and image data, sent straight to a GS
// as one DMA transfer would deliver them.
#pragma once

#include "platform/hardware.h"
#include "platform/host/gs/fields.h"
#include "platform/host/gs/gs.h"
#include "platform/host/gs/memory_layout.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::gs::testing {

namespace reg = hw::gsreg;

// GIF words (whole quadwords) sent to the GS as one transfer.
inline void sendWords(Gs& gs, const std::vector<uint64_t>& w) {
    gs.receiveGif(reinterpret_cast<const uint8_t*>(w.data()), w.size() / 2);
}

// A PACKED tag with one A+D descriptor, then the entries.
class Packet {
  public:
    Packet& ad(uint8_t address, uint64_t value) {
        entries_.push_back(value);
        entries_.push_back(address);
        return *this;
    }
    // XYZ2 from window pixels (12.4 fixed point, offset already added by the caller's XYOFFSET).
    Packet& xyz(double x, double y, uint32_t z, bool draw = true) {
        uint64_t fx = static_cast<uint64_t>(x * 16.0) & 0xFFFF, fy = static_cast<uint64_t>(y * 16.0) & 0xFFFF;
        return ad(draw ? reg::XYZ2 : reg::XYZ3, fx | fy << 16 | uint64_t{z} << 32);
    }
    Packet& rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q = 1.0f) {
        return ad(reg::RGBAQ,
                  r | g << 8 | b << 16 | uint64_t{a} << 24 | uint64_t{std::bit_cast<uint32_t>(q)} << 32);
    }
    Packet& st(float s, float t) {
        return ad(reg::ST, std::bit_cast<uint32_t>(s) | uint64_t{std::bit_cast<uint32_t>(t)} << 32);
    }
    std::vector<uint64_t> words() const {
        std::vector<uint64_t> w = {0x1000000000008000ull | (entries_.size() / 2), 0xE};
        w.insert(w.end(), entries_.begin(), entries_.end());
        return w;
    }
    void sendTo(Gs& gs) const { sendWords(gs, words()); }

  private:
    std::vector<uint64_t> entries_;
};

// An IMAGE tag followed by the data (32-bit words, four to a quadword; padded with zeros).
inline std::vector<uint64_t> imageWords(const std::vector<uint32_t>& pixels) {
    std::vector<uint32_t> padded = pixels;
    while (padded.size() % 4)
        padded.push_back(0);
    std::vector<uint64_t> w = {0x0800000000008000ull | (padded.size() / 4), 0};
    for (size_t i = 0; i < padded.size(); i += 2)
        w.push_back(padded[i] | uint64_t{padded[i + 1]} << 32);
    return w;
}

// Context 1 drawing into a 32-bit frame at page 0, `width` pixels wide (a multiple of 64), Z32 at
// page `zbp`, no offset, scissor over width x height, attributes from PRIM.
inline void setUpContext(Gs& gs, uint32_t width, uint32_t height, uint32_t framePsm = 0, uint32_t zbp = 256,
                         uint32_t zpsm = 0) {
    Packet()
        .ad(reg::PRMODECONT, 1)
        .ad(reg::FRAME_1, uint64_t{width / 64} << 16 | uint64_t{framePsm} << 24)
        .ad(reg::ZBUF_1, zbp | uint64_t{zpsm} << 24)
        .ad(reg::XYOFFSET_1, 0)
        .ad(reg::SCISSOR_1, uint64_t{width - 1} << 16 | uint64_t{height - 1} << 48)
        .ad(reg::TEST_1, 0)
        .sendTo(gs);
}

inline uint32_t frameAt(const Gs& gs, uint32_t width, uint32_t x, uint32_t y, uint32_t psm = 0) {
    return gs.readPixel(0, width / 64, psm, x, y);
}

} // namespace host::gs::testing
