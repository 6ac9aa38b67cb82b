// Arbitrary bytes as the loader's image, unpacked into a small main memory whose bounds the
// sanitizers enforce. Whatever the bytes, the loader either hands over or halts; a halt on a
// malformed or damaged image leaves memory untouched, and no image reaches the loader's own region.
// Bytes that form a sound image without a check are run again with their check appended, which
// the loader verifies and unpacks to the same memory.
#include "loader/image_reader.h"
#include "tools/pack/packer.h"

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
int refusals = 0;
int countHandOver(uint32_t, uint32_t globalPointer, int, char**) {
    if (globalPointer != 0) std::abort();
    ++handOvers;
    return 0;
}
void countHalt(const char* reason) {
    if (!reason || !*reason) std::abort();
    ++halts;
}
void countRefusal(const char* reason) {
    if (!reason || !*reason) std::abort();
    ++refusals;
}

// Whole-memory compares and fills go through the library: a byte loop here would be instrumented
// and slow every run down.
bool untouched(const std::vector<uint8_t>& memory, size_t begin, size_t end) {
    static const std::vector<uint8_t> pristine(kMemorySize, kUntouched);
    return std::memcmp(memory.data() + begin, pristine.data() + begin, end - begin) == 0;
}

// One run of the loader on `image`; false when it hands over or halts other than once, or reaches
// the reserved region, or writes memory on a malformed or damaged image.
bool runOnce(std::span<const uint8_t> image, std::vector<uint8_t>& memory) {
    std::memset(memory.data(), kUntouched, memory.size());
    handOvers = halts = refusals = 0;
    const bool sound =
        !loader::checkImage(image, kMemorySize, kReservedBegin, kReservedEnd) && !loader::verifyImage(image);
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    loader::runLoader(image, loader::MainMemory{memory, kReservedBegin, kReservedEnd},
                      {countHandOver, countHalt, countRefusal}, 1, argv);
    if (handOvers + halts + refusals != 1) return false;
    if (!sound && (halts + refusals != 1 || !untouched(memory, 0, kMemorySize))) return false;
    return untouched(memory, kReservedBegin, kReservedEnd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> memory(kMemorySize), checkedMemory(kMemorySize);
    const std::span<const uint8_t> image(data, size);
    if (!runOnce(image, memory)) std::abort();
    if (loader::checkImage(image, kMemorySize, kReservedBegin, kReservedEnd) ||
        loader::checkOffset(image) != 0)
        return 0;
    const int plainHandOvers = handOvers;
    std::vector<uint8_t> checked(data, data + size);
    pack::appendCheck(checked);
    if (!runOnce(checked, checkedMemory) || refusals != 0 || handOvers != plainHandOvers) std::abort();
    if (std::memcmp(memory.data(), checkedMemory.data(), kMemorySize) != 0) std::abort();
    return 0;
}
