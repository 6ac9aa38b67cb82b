// Arbitrary bytes into the GS: the first byte of each chunk picks a GIF transfer, a privileged
// register write, a general register write, a local-to-host read or a display read.
#include "platform/host/gs/gs.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPrivileged[] = {0x12000000, 0x12000020, 0x12000070, 0x12000080, 0x12000090,
                                    0x120000A0, 0x120000E0, 0x12001000, 0x12001010, 0x12000010};

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::gs::Gs gs;
    gs.reset();
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op % 5) {
        case 0: { // a GIF transfer of up to 255 quadwords, tags and data as given
            size_t qwords = std::min<size_t>((size - i) / 16, op >> 3);
            gs.receiveGif(data + i, qwords);
            i += 16 * qwords;
            break;
        }
        case 1:
            if (size - i < 9) return 0;
            gs.writePrivileged(kPrivileged[data[i] % 10], load64(data + i + 1));
            i += 9;
            break;
        case 2: { // one A+D write
            if (size - i < 9) return 0;
            uint64_t w[4] = {0x1000000000008001ull, 0xE, load64(data + i + 1), data[i]};
            gs.receiveGif(reinterpret_cast<const uint8_t*>(w), 2);
            i += 9;
            break;
        }
        case 3: {
            uint8_t out[256];
            gs.readTransfer(out, sizeof out);
            break;
        }
        default: {
            host::gs::Picture p = gs.displayedPicture();
            if (!p.rgba.empty() && p.rgba.size() != size_t(p.width) * size_t(p.height)) __builtin_trap();
            break;
        }
        }
    }
    return 0;
}
