// CRC-32 of the packed image's check: the reflected 0xEDB88320 polynomial, initial and final
// value 0xFFFFFFFF, the sum zlib and LZO give. Taken eight bytes a step, the check of the shipped
// image costs the start-up a few hundred microseconds rather than over a millisecond.
#pragma once

#include <cstddef>
#include <cstdint>

namespace loader {

// The CRC-32 of `length` bytes at `data` following `crc`, the sum of the bytes before them (0 for
// none): crc32(crc32(0, a), b) is the sum of a and b together.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t length);

} // namespace loader
