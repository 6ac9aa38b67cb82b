// Arbitrary bytes as the loader's image, unpacked into a small main memory whose bounds the
// sanitizers enforce. Whatever the bytes, the loader either hands over or halts; a halt on a
// malformed image leaves memory untouched, and no image reaches the loader's own region.
#include "loader/image_reader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMemorySize = 0x50000; // room for one largest block and a loader region above it
constexpr uint32_t kReservedBegin = 0x48000;
constexpr uint32_t kReservedEnd = 0x4C000;
constexpr uint8_t kUntouched = 0xAA;

int handOvers = 0;
int halts = 0;
int countHandOver(uint32_t, uint32_t globalPointer, int, char**) {
    if (globalPointer != 0) std::abort();
    ++handOvers;
    return 0;
}
void countHalt(const char* reason) {
    if (!reason || !*reason) std::abort();
    ++halts;
}

// Whole-memory compares and fills go through the library: a byte loop here would be instrumented
// and slow every run down.
bool untouched(const std::vector<uint8_t>& memory, size_t begin, size_t end) {
    static const std::vector<uint8_t> pristine(kMemorySize, kUntouched);
    return std::memcmp(memory.data() + begin, pristine.data() + begin, end - begin) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> memory(kMemorySize);
    std::memset(memory.data(), kUntouched, memory.size());
    handOvers = halts = 0;
    const std::span<const uint8_t> image(data, size);
    const bool sound = !loader::checkImage(image, kMemorySize, kReservedBegin, kReservedEnd);
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    loader::runLoader(image, loader::MainMemory{memory, kReservedBegin, kReservedEnd},
                      {countHandOver, countHalt}, 1, argv);
    if (handOvers + halts != 1) std::abort();
    if (!sound && (halts != 1 || !untouched(memory, 0, kMemorySize))) std::abort();
    if (!untouched(memory, kReservedBegin, kReservedEnd)) std::abort();
    return 0;
}
