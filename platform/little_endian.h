// Little-endian fields of file and image records: the layout is the record's, byte by byte, whatever
// the byte order and alignment of the machine reading it. Shared by the loader's packed image, the
// GS trace and the screenshot's TGA header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

template <typename T> struct [[gnu::packed]] LittleEndian {
    uint8_t bytes[sizeof(T)] = {};

    constexpr LittleEndian() = default;
    constexpr LittleEndian(T value) { set(value); }

    constexpr T get() const {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
        return value;
    }
    constexpr void set(T value) {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

using Le16 = LittleEndian<uint16_t>;
using Le32 = LittleEndian<uint32_t>;
using Le64 = LittleEndian<uint64_t>;
static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && sizeof(Le64) == 8 && alignof(Le32) == 1);
static_assert(Le32(0x12345678).bytes[0] == 0x78 && Le32(0x12345678).get() == 0x12345678);

} // namespace record
