// Any text given as a pad script is either parsed or refused with a message naming its line, and
// the parsed script plays without fault.
#include "platform/host/frontend/pad_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    host::frontend::ParsedScript parsed = host::frontend::parsePadScript(text, "fuzz.pad");
    if (!parsed.script) {
        if (parsed.error.rfind("fuzz.pad:", 0) != 0) std::abort();
        return 0;
    }
    host::frontend::ScriptedPad pad(*parsed.script, [](host::frontend::ScriptEvent) {});
    for (int64_t i = 0; i < 64; ++i) {
        pad.present(i);
        pad.read(i);
    }
    return 0;
}
