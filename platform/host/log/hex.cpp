#include "platform/host/log/hex.h"

#include <cstdio>

namespace host::log {

std::string hex(uint64_t value, int digits, HexLetters letters) {
    char text[24];
    std::snprintf(text, sizeof text, letters == HexLetters::Upper ? "0x%0*llX" : "0x%0*llx", digits,
                  static_cast<unsigned long long>(value));
    return text;
}

std::string escaped(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            shown += "\\\\";
        else if (byte >= 0x20 && byte <= 0x7E)
            shown += c;
        else
            shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    }
    return shown;
}

} // namespace host::log
