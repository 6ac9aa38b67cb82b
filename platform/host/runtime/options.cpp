#include "platform/host/runtime/options.h"

#include "platform/host/log/hex.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/runtime/termination.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

namespace host::runtime {
namespace {

// A count is a 64-bit whole number however wide the machine's `long` is.
bool parseCount(const std::string& text, int64_t minimum, int64_t& out) {
    int64_t value = 0;
    if (!parseDecimal(text, INT64_MAX, value) || value < minimum) return false;
    out = value;
    return true;
}

struct OptionEntry {
    const char* name;
    const char* valueName; // null for a flag
    const char* help;
    const char* idleHelp; // the help of a program without the attract run, when it differs
    // Applies the value; returns an error text, empty on success.
    std::function<std::string(Options&, const std::string&)> apply;
};

const std::vector<OptionEntry>& optionTable() {
    static const std::vector<OptionEntry> table = {
        {"--region", "ntsc|pal", "console region; pal shows 480 lines (default ntsc)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (v == "ntsc")
                 o.region = Region::Ntsc;
             else if (v == "pal")
                 o.region = Region::Pal;
             else
                 return "--region takes ntsc or pal, not '" + log::escaped(v) + "'";
             return {};
         }},
        {"--host-dir", "DIR",
         "directory of the host: file device (default ., the --out folder in an attract run)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "--host-dir needs a directory";
             o.hostDir = v;
             o.hostDirGiven = true;
             return {};
         }},
        {"--fail-module", "NAME",
         "make loading module NAME (e.g. rom0:PADMAN) fail; may repeat (default none)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             o.failModules.push_back(v);
             return {};
         }},
        {"--gs-trace", "FILE",
         "record everything the GS receives to FILE, compressed, for gs-replay (default none)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "--gs-trace needs a file name";
             o.gsTrace = v;
             return {};
         }},
        {"--gs-trace-uncompressed", nullptr,
         "write the --gs-trace file uncompressed, record after record (default compressed)", nullptr,
         [](Options& o, const std::string&) -> std::string {
             o.gsTraceUncompressed = true;
             return {};
         }},
        {"--gs-threads", "N",
         "draw on N threads in horizontal bands; 0: as many as the processors the run may use, up "
         "to 8 (the default; a run on one processor draws on the calling thread)",
         nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (!parseCount(v, 0, o.gsThreads) || o.gsThreads > 64)
                 return "--gs-threads takes a thread count from 0 to 64, not '" + log::escaped(v) + "'";
             return {};
         }},
        {"--gs-kernels", "sse2|avx2|auto",
         "the GS's inner loops, the same pictures from each: SSE2's, AVX2's (x86-64 processors with "
         "AVX2) or the faster that the processor runs (default auto)",
         nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (v == "sse2")
                 o.gsKernels = GsKernels::Sse2;
             else if (v == "avx2")
                 o.gsKernels = GsKernels::Avx2;
             else if (v == "auto")
                 o.gsKernels = GsKernels::Auto;
             else
                 return "--gs-kernels takes sse2, avx2 or auto, not '" + log::escaped(v) + "'";
             return {};
         }},
        {"--pad-script", "FILE",
         "drive the pad from a script (default keyboard and controllers; headless: attract script)",
         "drive the pad from a script (default keyboard and controllers; headless: an idle pad)",
         [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "--pad-script needs a file name";
             o.padScript = v;
             return {};
         }},
        {"--headless", nullptr,
         "run without a window even where a display is (default a window where one is)", nullptr,
         [](Options& o, const std::string&) -> std::string {
             o.headless = true;
             return {};
         }},
        {"--frames", "N", "end the run after N displayed frames (default: no limit)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (!parseCount(v, 1, o.frames))
                 return "--frames takes a whole number of 1 or more, not '" + log::escaped(v) + "'";
             return {};
         }},
        {"--dump", "DIR",
         "write displayed frames to DIR as frame-00001.png, frame-00002.png, ... (default none)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "--dump needs a directory";
             o.dumpDir = v;
             return {};
         }},
        {"--dump-every", "K", "with --dump, write every Kth displayed frame (default 1)", nullptr,
         [](Options& o, const std::string& v) -> std::string {
             if (!parseCount(v, 1, o.dumpEvery))
                 return "--dump-every takes a whole number of 1 or more, not '" + log::escaped(v) + "'";
             return {};
         }},
        {"--out", "DIR", "output folder of the built-in attract run (default quarnel-out)",
         "output folder of the demo's built-in attract run (default quarnel-out; not used here)",
         [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "--out needs a directory";
             o.outDir = v;
             return {};
         }},
    };
    return table;
}

} // namespace

bool parseDecimal(std::string_view text, int64_t largest, int64_t& out) {
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (value > (largest - (c - '0')) / 10) return false; // beyond `largest`, before it overflows
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

std::string usageText(const char* program) {
    std::string text = "Usage: ";
    text += program ? program : "quarnel";
    text += " [options] [-- program arguments]\n\nOptions:\n";
    for (const OptionEntry& entry : optionTable()) {
        std::string left = std::string("  ") + entry.name;
        if (entry.valueName) left += std::string(" ") + entry.valueName;
        if (left.size() < 26)
            left.resize(26, ' ');
        else
            left += "  ";
        text +=
            left + (entry.idleHelp && !runtime::program().attractRun ? entry.idleHelp : entry.help) + "\n";
    }
    text += "  --help                  show this text\n";
    text += "  --                      the arguments after it go to the program's main routine\n";
    const std::pair<int, const char*> statuses[] = {
        {0, "the run ended: frame limit, end of the pad script, window closed"},
        {1, "an output asked for (GS trace, frames, standard output) could not be written in full"},
        {2, "bad options, pad script or output folder: nothing ran"},
        {kAbortedStatus, "\"Program aborted.\": an exception found no handler"},
        {kHostFileFailedStatus,
         "a host: file the demo wrote (capture.tga, sshapeN.raw) could not be written"},
        {kHaltStatus, "the loader halted: a malformed packed image"},
        {kHandOverFailedStatus, "the loader could not start the program it rebuilt"},
        {kDamagedImageStatus, "the loader refused a packed image that fails its integrity check"},
    };
    text += "\nExit status:\n";
    for (const auto& [status, meaning] : statuses) {
        std::string number = std::to_string(status);
        number.resize(4, ' ');
        text += "  " + number + meaning + "\n";
    }
    return text;
}

ParseResult parseOptions(int argc, char** argv) {
    ParseResult result;
    result.programArguments = argc;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            result.programArguments = i + 1;
            return result;
        }
        if (arg == "--help" || arg == "-h") {
            result.action = ParseResult::Action::Help;
            return result;
        }
        std::string value;
        bool hasInlineValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& candidate : optionTable())
            if (arg == candidate.name) entry = &candidate;
        if (!entry) {
            result.action = ParseResult::Action::Error;
            result.error = "unknown option '" + log::escaped(argv[i]) + "'";
            return result;
        }
        if (entry->valueName && !hasInlineValue) {
            if (i + 1 >= argc) {
                result.action = ParseResult::Action::Error;
                result.error = std::string(entry->name) + " needs a value (" + entry->valueName + ")";
                return result;
            }
            value = argv[++i];
        } else if (!entry->valueName && hasInlineValue) {
            result.action = ParseResult::Action::Error;
            result.error = std::string(entry->name) + " takes no value";
            return result;
        }
        if (std::string error = entry->apply(result.options, value); !error.empty()) {
            result.action = ParseResult::Action::Error;
            result.error = error;
            return result;
        }
    }
    return result;
}

} // namespace host::runtime
