// The GIF's tag machine: splits what DMA channel 2 delivers into tags and the register writes or
// image data they carry. A tag's remaining loops carry over from one transfer to the next.
#pragma once

#include "platform/host/gs/fields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host::gs {

// PACKED register descriptors.
namespace gifreg {
constexpr uint32_t PRIM = 0x0, RGBAQ = 0x1, ST = 0x2, UV = 0x3, XYZF2 = 0x4, XYZ2 = 0x5, TEX0_1 = 0x6,
                   TEX0_2 = 0x7, CLAMP_1 = 0x8, CLAMP_2 = 0x9, FOG = 0xA, XYZF3 = 0xC, XYZ3 = 0xD, AD = 0xE,
                   NOP = 0xF;
}

class GifSink {
  public:
    virtual ~GifSink() = default;
    virtual void tag(const GifTag& tag) = 0;
    // One PACKED quadword for `descriptor`, as its low and high 64 bits.
    virtual void packed(uint32_t descriptor, uint64_t low, uint64_t high) = 0;
    // `count` PACKED quadwords in a row for one `descriptor` (a tag of one register descriptor):
    // the same as packed() for each, in order.
    virtual void packedRun(uint32_t descriptor, const uint8_t* quadwords, size_t count) {
        for (size_t k = 0; k < count; ++k, quadwords += 16) {
            uint64_t low, high;
            std::memcpy(&low, quadwords, 8);
            std::memcpy(&high, quadwords + 8, 8);
            packed(descriptor, low, high);
        }
    }
    // One REGLIST value for register `descriptor`.
    virtual void reglist(uint32_t descriptor, uint64_t value) = 0;
    // IMAGE quadwords.
    virtual void image(const uint8_t* data, size_t qwords) = 0;
};

class GifParser {
  public:
    void reset() { *this = GifParser(); }
    // `Sink` is GifSink or a final class derived from it, whose calls then need no indirection: the
    // GS takes every quadword the renderer sends through here.
    template <class Sink> void feed(const uint8_t* data, size_t qwords, Sink& sink);
    // True between a tag and its last loop.
    bool insideTag() const { return remaining_ != 0; }

  private:
    GifTag tag_{};
    uint64_t remaining_ = 0; // PACKED/REGLIST: register values left; IMAGE: quadwords left
    uint32_t position_ = 0;  // PACKED/REGLIST: index of the next descriptor
    // The descriptors repeat every NREG (1 to 16) entries.
    void nextDescriptor() {
        if (++position_ == tag_.nreg) position_ = 0;
    }
    static uint64_t load64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
};

template <class Sink> void GifParser::feed(const uint8_t* data, size_t qwords, Sink& sink) {
    size_t i = 0;
    while (i < qwords) {
        const uint8_t* q = data + 16 * i;
        if (remaining_ == 0) {
            tag_ = GifTag::decode(load64(q), load64(q + 8));
            ++i;
            position_ = 0;
            remaining_ = tag_.flg >= GifTag::Image ? tag_.nloop : uint64_t{tag_.nloop} * tag_.nreg;
            sink.tag(tag_);
            continue;
        }
        switch (tag_.flg) {
        case GifTag::Packed: {
            // The loops of this transfer, one quadword each; with one descriptor it never changes.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, qwords - i));
            if (tag_.nreg == 1) {
                sink.packedRun(tag_.descriptor(0), q, n);
            } else {
                for (size_t k = 0; k < n; ++k, q += 16) {
                    sink.packed(tag_.descriptor(position_), load64(q), load64(q + 8));
                    nextDescriptor();
                }
            }
            remaining_ -= n;
            i += n;
            break;
        }
        case GifTag::Reglist:
            // Two values a quadword; with an odd count the last quadword's upper half is padding.
            for (int half = 0; half < 2 && remaining_ != 0; ++half) {
                sink.reglist(tag_.descriptor(position_), load64(q + 8 * half));
                nextDescriptor();
                --remaining_;
            }
            ++i;
            break;
        default: {
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, qwords - i));
            sink.image(q, n);
            remaining_ -= n;
            i += n;
            break;
        }
        }
    }
}

extern template void GifParser::feed<GifSink>(const uint8_t* data, size_t qwords, GifSink& sink);

} // namespace host::gs
