// The host machine's run: its options and its end. Every emulated unit and the front end hang off
// this; the system's code never sees it.
#pragma once

#include "platform/host/runtime/options.h"

#include <cstdint>
#include <functional>
#include <string>

namespace host::runtime {

// The program a run starts, as its start-up names it.
struct Program {
    std::string name = "quarnel";  // starts every message of the run
    std::string title = "Quarnel"; // the window's title
    // Headless without a pad script: the built-in attract run (the demo's own), or else an idle pad
    // for kHeadlessFrames displayed frames unless --frames gives another count.
    bool attractRun = true;
};
constexpr int64_t kHeadlessFrames = 300;

const Program& program();
// Names the program (its messages too); the start-up does, before anything else runs.
void setProgram(const Program& program);

// The options of this run (defaults until the start-up sets them).
const Options& options();

// Moves the host: file device to `directory` (the attract run keeps its files in its output folder).
void setHostDirectory(const std::string& directory);

// Sets the options of this run (the start-up does, before anything of the machine runs).
void setOptions(const Options& options);

// Registers work for the end of the run (flushing a trace, closing the window); run in reverse order.
void atEndOfRun(std::function<void()> finish);

// An output the run was asked to write (a trace, frames) could not be written in full: the run's
// exit status becomes 1 where it would have been 0.
void outputFailed();

// A host: file the program wrote could not be written: the run's exit status becomes
// kHostFileFailedStatus where it would have been 0 (an output failure's 1 comes first).
void hostFileFailed();

// Ends the run: the end-of-run work, then the process exits with `status`. The console program
// never exits; its host run ends here (window closed, frame limit reached, pad script ended).
[[noreturn]] void endRun(int status);

// Exit status of a run that ended well but could not write a host: file.
constexpr int kHostFileFailedStatus = 4;

// Exit status of a run whose loader halted.
constexpr int kHaltStatus = 70;
// Exit status of a loader whose hand-over came back: the program it rebuilt could not be started.
constexpr int kHandOverFailedStatus = 71;
// Exit status of a run whose loader refused an image that fails its check.
constexpr int kDamagedImageStatus = 72;

} // namespace host::runtime
