// Hexadecimal numbers in the host's messages: addresses, register values, file offsets.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class HexLetters { Upper, Lower };

// "0x" and `value` in hexadecimal, zero-padded to at least `digits` digits ("0x1000A000" for a
// 32-bit address with 8 digits).
std::string hex(uint64_t value, int digits = 0, HexLetters letters = HexLetters::Upper);

} // namespace host
