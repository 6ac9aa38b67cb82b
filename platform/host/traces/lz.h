// The block codec of compressed GS traces: an LZ77 code of literal runs and back references of up
// to 65535 bytes, byte-oriented so that it decodes alike on every host. Each sequence is a token
// (literal count in its high nibble, match length - 4 in its low one; 15 continues in bytes of 255
// and a last byte below 255), the literals, then the match's distance as a little-endian u16. The
// last sequence of a block is literals only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::traces::lz {

// The largest block the codec takes, and the output bound of a block of `n` bytes.
inline constexpr size_t kMaxBlock = size_t{1} << 20;
constexpr size_t compressBound(size_t n) {
    return n + n / 255 + 16;
}

// Working memory of the compressor, held by its caller so that compressing allocates nothing (a
// trace's last block is compressed in a signal handler).
struct Dictionary {
    static constexpr unsigned kBits = 14;
    uint32_t positions[1u << kBits];
};

// Compresses `n` bytes (at most kMaxBlock) into `out` (compressBound(n) bytes); returns the length.
size_t compress(const uint8_t* in, size_t n, uint8_t* out, Dictionary& dictionary);

// Decodes `packed` into exactly `rawLength` bytes at `out`; false when the code is damaged (a
// reference before the block's start, a run past either end, a length that does not match).
bool decompress(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t rawLength);

// A 32-bit checksum of a block's bytes (also what a trace listing shows for image data).
uint32_t checksum(const uint8_t* data, size_t n);

} // namespace host::traces::lz
