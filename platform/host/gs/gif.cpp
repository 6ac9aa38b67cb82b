#include "platform/host/gs/gif.h"

#include <algorithm>
#include <cstring>

namespace host::gs {
namespace {

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

void GifParser::feed(const uint8_t* data, size_t qwords, GifSink& sink) {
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
        case GifTag::Packed:
            sink.packed(tag_.descriptor(position_), load64(q), load64(q + 8));
            nextDescriptor();
            --remaining_;
            ++i;
            break;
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

} // namespace host::gs
