// Hexadecimal numbers in the host's messages: addresses, register values, file offsets, and the
// bytes of an input that a message quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::log {

enum class HexLetters { Upper, Lower };

// "0x" and `value` in hexadecimal, zero-padded to at least `digits` digits ("0x1000A000" for a
// 32-bit address with 8 digits).
std::string hex(uint64_t value, int digits = 0, HexLetters letters = HexLetters::Upper);

// `bytes` as a message may show them on a terminal: printable ASCII as it is, a backslash doubled,
// every other byte (control characters, escape sequences, NUL, bytes above 0x7E) as \xHH.
std::string escaped(std::string_view bytes);

} // namespace host::log
