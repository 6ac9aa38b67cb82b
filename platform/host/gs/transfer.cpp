// Transfers between the host and local memory (TRXDIR): host to local from IMAGE data or HWREG,
// local to host read back by the host, and local to local copies.
#include "platform/host/gs/gs_state.h"

#include "platform/host/log/log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace host::gs {

// Moves pixels between a host byte stream and the words of `memory`, or from one place in that
// memory to another. startTransfer copies the rectangle and format from the registers into
// `transfer`; receiveImage or readTransfer then works through it over as many calls as the data
// takes, and advanceTransfer ends it after the last pixel. Local-to-local copies run to completion
// inside startTransfer and leave no transfer active. All three paths reach memory through
// loadPixel and storePixel, so coordinate wrapping and 24-bit masking are settled there.
bool isStorableFormat(uint32_t psm) {
    switch (psm) {
    case PSMCT32:
    case PSMCT24:
    case PSMCT16:
    case PSMZ32:
    case PSMZ24:
    case PSMZ16:
        return true;
    default:
        return false;
    }
}

// Size of a pixel in the host's stream: a 24-bit pixel takes 3 bytes there but occupies a whole
// word in memory. Unrecognised formats fall through to 4, so callers check isStorableFormat as
// well.
uint32_t bytesPerPixel(uint32_t psm) {
    if (layout::is16Bit(psm)) return 2;
    return psm == PSMCT24 || psm == PSMZ24 ? 3 : 4;
}

uint32_t loadPixel(const uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x,
                   uint32_t y) {
    // Masking makes a rectangle that runs past the last coordinate wrap round to the first ones.
    const uint32_t i = buffer.index(x & layout::kCoordinateMask, y & layout::kCoordinateMask);
    if (!buffer.wide()) {
        uint16_t half;
        // For 16-bit formats the index counts halfwords, so index 5 is at byte 10.
        std::memcpy(&half, reinterpret_cast<const uint8_t*>(words) + 2 * size_t{i}, 2);
        return half;
    }
    return bytesPerPixel(psm) == 3 ? words[i] & 0xFFFFFFu : words[i];
}

void storePixel(uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x, uint32_t y,
                uint32_t value) {
    const uint32_t i = buffer.index(x & layout::kCoordinateMask, y & layout::kCoordinateMask);
    if (!buffer.wide()) {
        // Wider values are cut, not converted: 0x12345678 is stored as 0x5678.
        uint16_t half = static_cast<uint16_t>(value);
        std::memcpy(reinterpret_cast<uint8_t*>(words) + 2 * size_t{i}, &half, 2);
        return;
    }
    // 24-bit formats keep the word's top byte.
    words[i] = bytesPerPixel(psm) == 3 ? (words[i] & 0xFF000000u) | (value & 0xFFFFFFu) : value;
}

void Gs::State::startTransfer(uint32_t direction) {
    bands.finish();
    transfer = {};
    switch (direction) {
    case 0:
    case 1: {
        const bool toLocal = direction == 0;
        Transfer& x = transfer;
        x.direction = toLocal ? Transfer::Direction::HostToLocal : Transfer::Direction::LocalToHost;
        x.psm = toLocal ? bitbltbuf.dpsm : bitbltbuf.spsm;
        x.buffer = toLocal ? layout::Buffer(bitbltbuf.dbp, bitbltbuf.dbw, x.psm)
                           : layout::Buffer(bitbltbuf.sbp, bitbltbuf.sbw, x.psm);
        x.left = toLocal ? trxpos.dsax : trxpos.ssax;
        x.top = toLocal ? trxpos.dsay : trxpos.ssay;
        x.width = trxreg.rrw;
        x.pixelsLeft = uint64_t{trxreg.rrw} * trxreg.rrh;
        x.bytesPerPixel = isStorableFormat(x.psm) ? bytesPerPixel(x.psm) : 4;
        if (!isStorableFormat(x.psm)) {
            log::logOnce("transfers in format " + std::to_string(x.psm) +
                         " are not emulated; the data is discarded");
            x.discard = true;
        }
        if (x.pixelsLeft == 0) x.direction = Transfer::Direction::None;
        break;
    }
    case 2:
        copyLocalToLocal();
        break;
    default:
        break; // 3: no transfer; one in progress is left short
    }
}

void Gs::State::advanceTransfer() {
    // The count is unsigned and would wrap at zero; both callers' loops check it first.
    --transfer.pixelsLeft;
    if (++transfer.column == transfer.width) {
        transfer.column = 0;
        ++transfer.row;
    }
    if (transfer.pixelsLeft == 0) transfer.direction = Transfer::Direction::None;
}

void Gs::State::writeTransferPixel(uint32_t value) {
    // Only the store is skipped: the position still advances, keeping the stream in step.
    if (!transfer.discard && drawingEnabled)
        storePixel(memory.data(), transfer.buffer, transfer.psm, transfer.left + transfer.column,
                   transfer.top + transfer.row, value);
    advanceTransfer();
}

void Gs::State::receiveImage(const uint8_t* bytes, size_t count) {
    bands.finish();
    if (transfer.direction != Transfer::Direction::HostToLocal) return;
    const uint32_t size = transfer.bytesPerPixel;
    size_t i = 0;
    // Data beyond the rectangle is discarded; the transfer is over once its last pixel is in.
    while (i < count && transfer.pixelsLeft != 0) {
        // Pixels may straddle calls. With 3-byte pixels and 7 bytes, two are stored directly and
        // the last byte waits in `partial`; the next call's first two bytes complete it.
        if (transfer.partialBytes == 0 && count - i >= size) {
            // Cleared first because smaller formats fill only 2 or 3 of its bytes.
            uint32_t value = 0;
            std::memcpy(&value, bytes + i, size);
            i += size;
            writeTransferPixel(value);
            continue;
        }
        transfer.partial[transfer.partialBytes++] = bytes[i++];
        if (transfer.partialBytes == size) {
            uint32_t value = 0;
            std::memcpy(&value, transfer.partial, size);
            transfer.partialBytes = 0;
            writeTransferPixel(value);
        }
    }
}

size_t Gs::State::readTransfer(uint8_t* out, size_t maxBytes) {
    bands.finish();
    if (transfer.direction != Transfer::Direction::LocalToHost) return 0;
    const uint32_t size = transfer.bytesPerPixel;
    size_t written = 0;
    // Only whole pixels are written: room for 10 bytes takes two 4-byte pixels and returns 8. Room
    // for less than one returns 0 with the transfer still active.
    while (written + size <= maxBytes && transfer.pixelsLeft != 0) {
        uint32_t value = transfer.discard
                             ? 0
                             : loadPixel(memory.data(), transfer.buffer, transfer.psm,
                                         transfer.left + transfer.column, transfer.top + transfer.row);
        std::memcpy(out + written, &value, size);
        written += size;
        advanceTransfer();
    }
    return written;
}

void Gs::State::copyLocalToLocal() {
    if (!isStorableFormat(bitbltbuf.spsm) || !isStorableFormat(bitbltbuf.dpsm)) {
        log::logOnce("local-to-local transfers in these formats are not emulated; nothing is copied");
        return;
    }
    if (bytesPerPixel(bitbltbuf.spsm) != bytesPerPixel(bitbltbuf.dpsm))
        log::logOnce("local-to-local transfers between formats of different sizes copy the raw pixel values");
    if (!drawingEnabled) return;
    const layout::Buffer source(bitbltbuf.sbp, bitbltbuf.sbw, bitbltbuf.spsm);
    const layout::Buffer target(bitbltbuf.dbp, bitbltbuf.dbw, bitbltbuf.dpsm);
    for (uint32_t y = 0; y < trxreg.rrh; ++y)
        for (uint32_t x = 0; x < trxreg.rrw; ++x)
            storePixel(memory.data(), target, bitbltbuf.dpsm, trxpos.dsax + x, trxpos.dsay + y,
                       loadPixel(memory.data(), source, bitbltbuf.spsm, trxpos.ssax + x, trxpos.ssay + y));
}

} // namespace host::gs
