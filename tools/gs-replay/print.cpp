#include "tools/gs-replay/print.h"

#include "platform/hardware.h"
#include "platform/host/gs/describe.h"
#include "platform/host/traces/lz.h"

#include <algorithm>
#include <cinttypes>
#include <string>

namespace gsreplay {
namespace {

using host::gs::GifTag;
using host::gs::Gs;
using host::traces::Kind;
namespace reg = hw::gsreg;

// An address the table has no name for is still listed, as 0x0B would be with reg_0x0B. Eight hex
// digits at most make 14 characters and the terminator, which fits the buffer.
std::string generalName(uint32_t address) {
    const char* name = Gs::generalRegisterName(address);
    if (name) return name;
    char text[16];
    std::snprintf(text, sizeof text, "reg_0x%02X", address);
    return text;
}

// The mask keeps the index within the 16 names, whatever the upper bits hold.
const char* descriptorName(uint32_t descriptor) {
    static const char* const names[16] = {"PRIM",   "RGBAQ",  "ST",      "UV",      "XYZF2", "XYZ2",
                                          "TEX0_1", "TEX0_2", "CLAMP_1", "CLAMP_2", "FOG",   "reserved",
                                          "XYZF3",  "XYZ3",   "A+D",     "NOP"};
    return names[descriptor & 0xF];
}

class Printer final : public Visitor {
  public:
    Printer(const Selection& selection, FILE* out) : selection_(selection), out_(out) {}

    void frame(uint64_t number, Point) override {
        frame_ = number;
        draw_ = 0;
        if (selected()) std::fprintf(out_, "frame %" PRIu64 "\n", number);
    }
    void record(size_t, const Record& r) override {
        char line[160];
        switch (r.kind) {
        case Kind::Privileged: {
            const char* name = Gs::privilegedRegisterName(r.address);
            char unknown[16];
            std::snprintf(unknown, sizeof unknown, "0x%08X", r.address);
            std::snprintf(line, sizeof line, "@%" PRIu64 " privileged %s 0x%016" PRIX64 "  ", r.offset,
                          name ? name : unknown, r.value);
            header_ = line + Gs::describePrivileged(r.address, r.value);
            break;
        }
        case Kind::Transfer:
            std::snprintf(line, sizeof line, "@%" PRIu64 " transfer %zu quadwords", r.offset, r.qwords);
            header_ = line;
            break;
        case Kind::Reset:
            std::snprintf(line, sizeof line, "@%" PRIu64 " reset of the DMA controller and the GS", r.offset);
            header_ = line;
            break;
        }
        if (r.kind != Kind::Transfer) line_("");
    }
    void draw(uint64_t number, uint64_t prim, Point) override {
        draw_ = number;
        line_("  draw " + std::to_string(number) + ": " +
              host::gs::primName(host::gs::Prim::decode(prim).type));
    }
    void tag(const GifTag& t) override {
        if (t.flg >= GifTag::Image) {
            imageLeft_ = t.nloop;
            imageQwords_ = t.nloop;
            image_.clear();
        }
        if (!selected()) return;
        static const char* const modes[4] = {"PACKED", "REGLIST", "IMAGE", "IMAGE"};
        char text[96];
        std::snprintf(text, sizeof text, "  tag %s NLOOP %u EOP %u NREG %u", modes[t.flg], t.nloop, t.eop,
                      t.nreg);
        std::string line = text;
        if (t.pre) {
            std::snprintf(text, sizeof text, " PRIM 0x%03X", t.prim);
            line += text;
        }
        if (t.flg < GifTag::Image) {
            line += " REGS";
            for (uint32_t i = 0; i < t.nreg; ++i)
                line += std::string(" ") + descriptorName(t.descriptor(i));
        }
        line_(line);
    }
    void packed(uint32_t descriptor, uint64_t low, uint64_t high) override {
        if (!selected()) return;
        char text[96];
        if (descriptor == host::gs::gifreg::AD) {
            const uint32_t address = static_cast<uint32_t>(high & 0xFF);
            std::snprintf(text, sizeof text, "    %-10s 0x%016" PRIX64 "  ", generalName(address).c_str(),
                          low);
            line_(text + Gs::describeGeneral(address, low));
        } else {
            std::snprintf(text, sizeof text, "    %-10s 0x%016" PRIX64 "%016" PRIX64 " (packed)",
                          descriptorName(descriptor), high, low);
            line_(text);
        }
    }
    void reglist(uint32_t descriptor, uint64_t value) override {
        if (!selected()) return;
        char text[96];
        std::snprintf(text, sizeof text, "    %-10s 0x%016" PRIX64 "  ", generalName(descriptor).c_str(),
                      value);
        line_(text + Gs::describeGeneral(descriptor, value));
    }
    void general(uint32_t address, uint64_t value, Point) override {
        if (address == reg::BITBLTBUF) buffer_ = host::gs::BitBltBuf::decode(value);
        if (address == reg::TRXPOS) position_ = host::gs::TrxPos::decode(value);
        if (address == reg::TRXREG) size_ = host::gs::TrxReg::decode(value);
    }
    void image(const uint8_t* data, size_t qwords) override {
        image_.insert(image_.end(), data, data + 16 * qwords);
        imageLeft_ -= std::min<uint64_t>(imageLeft_, qwords);
        if (imageLeft_ != 0 || !selected()) return;
        char text[200];
        std::snprintf(text, sizeof text,
                      "    image data, %" PRIu64 " quadwords, checksum 0x%08X: into a %ux%u %s rectangle at "
                      "(%u, %u) of DBP=%u DBW=%u",
                      imageQwords_, host::traces::lz::checksum(image_.data(), image_.size()), size_.rrw,
                      size_.rrh, host::gs::psmName(buffer_.dpsm), position_.dsax, position_.dsay, buffer_.dbp,
                      buffer_.dbw);
        line_(text);
    }

  private:
    bool selected() const {
        return selection_.hasFrame(frame_) && (selection_.draw == 0 || selection_.draw == draw_);
    }
    // A line of the listing, after its record's header when that is not out yet.
    void line_(const std::string& text) {
        if (!selected()) return;
        if (!header_.empty()) {
            std::fprintf(out_, "%s\n", header_.c_str());
            header_.clear();
        }
        if (!text.empty()) std::fprintf(out_, "%s\n", text.c_str());
    }
    const Selection& selection_;
    FILE* out_;
    uint64_t frame_ = 0, draw_ = 0;
    std::string header_;
    host::gs::BitBltBuf buffer_{};
    host::gs::TrxPos position_{};
    host::gs::TrxReg size_{};
    std::vector<uint8_t> image_;
    uint64_t imageLeft_ = 0, imageQwords_ = 0;
};

} // namespace

bool Selection::hasFrame(uint64_t frame) const {
    return frames.empty() || std::binary_search(frames.begin(), frames.end(), frame);
}

void printTrace(const std::vector<Record>& records, const Selection& selection, FILE* out) {
    Printer printer(selection, out);
    walk(records, printer);
}

} // namespace gsreplay
