/*
 * Turns trace records into a text listing on an open stream. printTrace goes through the records
 * in order, writes a line headed by each record's offset, and passes transfer data to a GifParser,
 * which calls back into Printer for the tags, register writes and image data it finds. One parser
 * serves the whole listing, so what it holds after one transfer is still there for the next, until
 * a reset record resets it.
 */
#include "tools/gs-replay/print.h"

#include "platform/host/gs/gif.h"

#include <cinttypes>
#include <string>

namespace gsreplay {
namespace {

using host::gs::GifTag;
using host::gs::Gs;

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

class Printer final : public host::gs::GifSink {
  public:
    explicit Printer(FILE* out) : out_(out) {}
    void tag(const GifTag& t) override {
        static const char* const modes[4] = {"PACKED", "REGLIST", "IMAGE", "IMAGE"};
        std::fprintf(out_, "  tag %s NLOOP %u EOP %u NREG %u", modes[t.flg], t.nloop, t.eop, t.nreg);
        if (t.pre) std::fprintf(out_, " PRIM 0x%03X", t.prim);
        // IMAGE tags are followed by raw data, so their register list is left out.
        if (t.flg < GifTag::Image) {
            std::fprintf(out_, " REGS");
            for (uint32_t i = 0; i < t.nreg; ++i)
                std::fprintf(out_, " %s", descriptorName(t.descriptor(i)));
        }
        std::fprintf(out_, "\n");
    }
    void packed(uint32_t descriptor, uint64_t low, uint64_t high) override {
        // An A+D write carries its target in the low byte of the high half and the value in the
        // low half: high 0x4C lists the register at address 0x4C.
        if (descriptor == host::gs::gifreg::AD)
            std::fprintf(out_, "    %-10s 0x%016" PRIX64 "\n",
                         generalName(static_cast<uint32_t>(high & 0xFF)).c_str(), low);
        else
            std::fprintf(out_, "    %-10s 0x%016" PRIX64 "%016" PRIX64 " (packed)\n",
                         descriptorName(descriptor), high, low);
    }
    // The descriptor is looked up as a register address here, so the name comes from the register
    // table and not from descriptorName.
    void reglist(uint32_t descriptor, uint64_t value) override {
        std::fprintf(out_, "    %-10s 0x%016" PRIX64 "\n", generalName(descriptor).c_str(), value);
    }
    void image(const uint8_t*, size_t qwords) override {
        std::fprintf(out_, "    image data, %zu quadwords\n", qwords);
    }

  private:
    FILE* out_;
};

} // namespace

void printTrace(const std::vector<host::gs::trace::Record>& records, FILE* out) {
    using host::gs::trace::Kind;
    Printer printer(out);
    host::gs::GifParser parser;
    for (const auto& r : records) {
        switch (r.kind) {
        case Kind::Privileged: {
            const char* name = Gs::privilegedRegisterName(r.address);
            char unknown[16];
            std::snprintf(unknown, sizeof unknown, "0x%08X", r.address);
            std::fprintf(out, "@%" PRIu64 " privileged %s 0x%016" PRIX64 "\n", r.offset,
                         name ? name : unknown, r.value);
            break;
        }
        case Kind::Transfer:
            std::fprintf(out, "@%" PRIu64 " transfer %zu quadwords\n", r.offset, r.qwords);
            // The indented lines come out during this call, so the transfer's own line has to be
            // printed before it.
            parser.feed(r.data, r.qwords, printer);
            break;
        case Kind::Reset:
            std::fprintf(out, "@%" PRIu64 " reset of the DMA controller and the GS\n", r.offset);
            parser.reset();
            break;
        }
    }
}

} // namespace gsreplay
