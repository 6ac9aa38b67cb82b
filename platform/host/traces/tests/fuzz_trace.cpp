// Arbitrary bytes as a trace file, compressed or not: decoded, split into records (a trace cut
// short taken up to its last whole record) and played into a GS. A decoded trace must hold whole
// records only, and a strict read must agree with the lenient one wherever nothing was cut.
#include "platform/host/traces/trace.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace host::traces;
    static host::gs::Gs gs;
    const std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> raw;
    Ending ending;
    if (!decode(file, &raw, nullptr, &ending)) return 0;
    std::vector<Record> records;
    Ending recordEnding;
    if (!parse(raw, &records, nullptr, &recordEnding)) return 0;
    std::vector<Record> strict;
    if (!recordEnding.cut && !parse(raw, &strict, nullptr)) __builtin_trap();
    for (const Record& r : records) {
        if (r.kind == Kind::Transfer &&
            (r.data < raw.data() || r.data + 16 * r.qwords > raw.data() + raw.size()))
            __builtin_trap();
    }
    gs.reset();
    // A bounded replay: the GS's own fuzz target covers what the records carry.
    size_t quadwords = 0;
    for (const Record& r : records) {
        if (r.kind == Kind::Transfer && (quadwords += r.qwords) > 4096) break;
        replay(gs, r);
    }
    return 0;
}
