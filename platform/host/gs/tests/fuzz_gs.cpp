// Arbitrary bytes into the GS: the first byte of each chunk picks a GIF transfer, a privileged
// register write, a general register write, a local-to-host read, a DMA register write or a display
// read.
#include "platform/hardware.h"
#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPrivileged[] = {0x12000000, 0x12000020, 0x12000070, 0x12000080, 0x12000090,
                                    0x120000A0, 0x120000E0, 0x12001000, 0x12001010, 0x12000010};

// DMA registers; MADR only ever holds main-memory addresses here, which the controller checks.
constexpr uint32_t kDma[] = {hw::D2_CHCR, hw::D2_MADR, hw::D2_QWC, hw::D2_TADR, hw::D2_ASR0,
                             hw::D2_ASR1, hw::D2_SADR, hw::D_CTRL, hw::D_STAT,  hw::D_PCR,
                             hw::D_SQWC,  hw::D_RBSR,  hw::D_RBOR};

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::gs::Gs gs;
    static host::dma::Controller dmac(gs);
    gs.reset();
    dmac.reset();
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op % 6) {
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
        case 4: { // a DMA register write
            if (size - i < 5) return 0;
            uint32_t value;
            std::memcpy(&value, data + i + 1, 4);
            dmac.write(kDma[data[i] % 13], value);
            i += 5;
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
