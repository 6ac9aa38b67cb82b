#include "platform/host/traces/lz.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host::traces::lz {
namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxDistance = 65535;
// The last bytes of a block are always literals, so that a match never reads past the input.
constexpr size_t kLiteralTail = 8;

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Byte order of the host: a little-endian load, so that the first differing byte is the lowest.
uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k)
        v |= uint64_t{p[k]} << (8 * k);
    return v;
}

// How many bytes from `earlier` and `here` agree (at least kMinMatch, which the caller has seen),
// up to `most`.
size_t commonLength(const uint8_t* earlier, const uint8_t* here, size_t most) {
    size_t length = kMinMatch;
    for (; length + 8 <= most; length += 8) {
        const uint64_t difference = load64(earlier + length) ^ load64(here + length);
        if (difference) return length + static_cast<size_t>(std::countr_zero(difference)) / 8;
    }
    while (length < most && earlier[length] == here[length])
        ++length;
    return length;
}

uint32_t hash(uint32_t fourBytes) {
    return (fourBytes * 2654435761u) >> (32 - Dictionary::kBits);
}

uint8_t* putLength(uint8_t* out, size_t extra) {
    while (extra >= 255) {
        *out++ = 255;
        extra -= 255;
    }
    *out++ = static_cast<uint8_t>(extra);
    return out;
}

uint8_t* putSequence(uint8_t* out, const uint8_t* literals, size_t literalCount, size_t matchLength,
                     size_t distance) {
    const size_t matchCode = matchLength ? matchLength - kMinMatch : 0;
    *out++ = static_cast<uint8_t>((literalCount < 15 ? literalCount : 15) << 4 |
                                  (matchCode < 15 ? matchCode : 15));
    if (literalCount >= 15) out = putLength(out, literalCount - 15);
    if (literalCount) std::memcpy(out, literals, literalCount);
    out += literalCount;
    if (matchLength == 0) return out;
    *out++ = static_cast<uint8_t>(distance);
    *out++ = static_cast<uint8_t>(distance >> 8);
    if (matchCode >= 15) out = putLength(out, matchCode - 15);
    return out;
}

// A length continued in bytes of 255; false when the code ends first.
bool getLength(const uint8_t*& in, const uint8_t* end, size_t& length) {
    for (;;) {
        if (in == end) return false;
        const uint8_t b = *in++;
        length += b;
        if (b != 255) return true;
    }
}

} // namespace

size_t compress(const uint8_t* in, size_t n, uint8_t* out, Dictionary& dictionary) {
    uint8_t* const start = out;
    size_t literalStart = 0;
    if (n > kLiteralTail + kMinMatch) {
        std::memset(dictionary.positions, 0xFF, sizeof dictionary.positions);
        const size_t limit = n - kLiteralTail;
        size_t i = 0;
        size_t misses = 0;
        while (i < limit) {
            const uint32_t h = hash(load32(in + i));
            const uint32_t candidate = dictionary.positions[h];
            dictionary.positions[h] = static_cast<uint32_t>(i);
            if (candidate == UINT32_MAX || i - candidate > kMaxDistance ||
                load32(in + candidate) != load32(in + i)) {
                // Bytes that keep finding nothing are stepped over faster (image data, mostly).
                i += 1 + (misses++ >> 5);
                continue;
            }
            misses = 0;
            const size_t length = commonLength(in + candidate, in + i, limit - i);
            out = putSequence(out, in + literalStart, i - literalStart, length, i - candidate);
            // Of the positions inside the match only one near its end is remembered, for the next.
            dictionary.positions[hash(load32(in + i + length - 2))] = static_cast<uint32_t>(i + length - 2);
            i += length;
            literalStart = i;
        }
    }
    out = putSequence(out, in + literalStart, n - literalStart, 0, 0);
    return static_cast<size_t>(out - start);
}

bool decompress(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t rawLength) {
    const uint8_t* in = packed;
    const uint8_t* const inEnd = packed + packedLength;
    size_t written = 0;
    while (in < inEnd) {
        const uint8_t token = *in++;
        size_t literals = token >> 4;
        if (literals == 15 && !getLength(in, inEnd, literals)) return false;
        if (literals > static_cast<size_t>(inEnd - in) || literals > rawLength - written) return false;
        if (literals) std::memcpy(out + written, in, literals);
        in += literals;
        written += literals;
        if (in == inEnd) break; // the last sequence: literals only
        if (inEnd - in < 2) return false;
        const size_t distance = in[0] | size_t{in[1]} << 8;
        in += 2;
        size_t length = token & 15;
        if (length == 15 && !getLength(in, inEnd, length)) return false;
        length += kMinMatch;
        if (distance == 0 || distance > written || length > rawLength - written) return false;
        // A reference may overlap the bytes it makes: the bytes from `from` repeat with the period
        // `distance`, so each copy may take all that lies between the two, twice as much each time.
        const uint8_t* from = out + written - distance;
        uint8_t* to = out + written;
        for (size_t left = length; left != 0;) {
            const size_t n = std::min(left, static_cast<size_t>(to - from));
            std::memcpy(to, from, n);
            to += n;
            left -= n;
        }
        written += length;
    }
    return written == rawLength;
}

uint32_t checksum(const uint8_t* data, size_t n) {
    // FNV-1a over 32-bit words, the tail bytewise: cheap, and every byte counts in order.
    uint32_t h = 2166136261u;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        h = (h ^ load32(data + i)) * 16777619u;
    for (; i < n; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace host::traces::lz
