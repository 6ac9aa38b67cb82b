// Options of the host executables (the demo and the shipped loader take the same ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::runtime {

enum class Region { Ntsc, Pal };
// The GS's inner loops: the fastest set that the processor runs, or one set by name.
enum class GsKernels { Auto, Sse2, Avx2 };

struct Options {
    Region region = Region::Ntsc;
    std::string hostDir = ".";            // where "host:NAME" files live
    bool hostDirGiven = false;            // --host-dir was given (an attract run keeps it)
    std::vector<std::string> failModules; // modules whose load fails
    std::string gsTrace;                  // record what the GS receives to this file
    bool gsTraceUncompressed = false;     // the trace in its uncompressed form
    int64_t gsThreads = 0;                // GS drawing threads (0: the processors, up to 8)
    GsKernels gsKernels{};                // the GS's inner loops (Auto)
    std::string padScript;                // drive the pad from this script
    bool headless = false;                // no window even where a display is
    int64_t frames = 0;                   // end after this many displayed frames (0: no limit)
    std::string dumpDir;                  // write displayed frames as PNG files here
    int64_t dumpEvery = 1;                // with dumpDir: every Kth displayed frame
    std::string outDir = "quarnel-out";   // output folder of the built-in attract run
};

struct ParseResult {
    enum class Action { Run, Help, Error } action = Action::Run;
    Options options;
    std::string error; // with Action::Error: what was wrong
    // argv index of the first argument after "--", which go to the program; argc when none.
    int programArguments = 0;
};

ParseResult parseOptions(int argc, char** argv);

// A number written as plain decimal digits, nothing before or after them (no sign, no space), of at
// most `largest`; false for any other text. Options and pad scripts spell their numbers so.
bool parseDecimal(std::string_view text, int64_t largest, int64_t& out);
// The options' part of --help: every option with its meaning and default.
std::string usageText(const char* program);

} // namespace host::runtime
