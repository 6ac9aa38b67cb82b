// The GIF's tag machine: splits what DMA channel 2 delivers into tags and the register writes or
// image data they carry. A tag's remaining loops carry over from one transfer to the next.
#pragma once

#include "platform/host/gs/fields.h"

#include <cstddef>
#include <cstdint>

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
    // One REGLIST value for register `descriptor`.
    virtual void reglist(uint32_t descriptor, uint64_t value) = 0;
    // IMAGE quadwords.
    virtual void image(const uint8_t* data, size_t qwords) = 0;
};

class GifParser {
  public:
    void reset() { *this = GifParser(); }
    void feed(const uint8_t* data, size_t qwords, GifSink& sink);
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
};

} // namespace host::gs
