// Bit fields of the emulated hardware's registers, which each unit decodes once, where a register is
// written, into a record of named fields.
#pragma once

#include <cstdint>

namespace host::log {

// Bits lo..hi (inclusive) of a 64-bit register value.
template <unsigned lo, unsigned hi> constexpr uint32_t field(uint64_t value) {
    static_assert(lo <= hi && hi < 64 && hi - lo < 32, "a field lies inside one 64-bit register");
    return static_cast<uint32_t>((value >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1));
}

} // namespace host::log
