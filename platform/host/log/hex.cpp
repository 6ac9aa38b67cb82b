/*
 * Formats into a fixed buffer: "0x", sixteen digits and the terminator need 19 of its 24 bytes.
 */
#include "platform/host/log/hex.h"

#include <cstdio>

namespace host {

std::string hex(uint64_t value, int digits, HexLetters letters) {
    char text[24];
    std::snprintf(text, sizeof text, letters == HexLetters::Upper ? "0x%0*llX" : "0x%0*llx", digits,
                  static_cast<unsigned long long>(value));
    return text;
}

} // namespace host
