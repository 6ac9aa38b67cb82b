// The console services of the console fake other than the hardware (which platform/testing/
// recording.h records): a scriptable pad, host files kept in memory, recorded screenshots, captured
// console output, counted memory blocks, the boot ROM's region byte, module loads and the font.
// Tests set what the next calls answer and read back what was done.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake {

// ---- pad library ----
using Report = std::array<uint8_t, 32>;
// A report with these buttons held (active low on the wire) and the three stick axes.
Report report(uint32_t held, uint8_t leftX = 128, uint8_t leftY = 128, uint8_t rightX = 128);
// Reads pop from here; an empty entry (or an empty queue) delivers nothing.
extern std::deque<std::optional<Report>> padReads;
// States answered before the pad settles at STABLE.
extern std::deque<int> padStates;
extern int padOpenResult;
extern std::vector<int> padModeTable; // controller type of each mode-table entry
extern int padExtendedMode;
extern int padMainModeCalls;

// ---- host files ----
struct File {
    int flags;
    std::vector<std::string> writes; // one entry per write call
    std::string content() const;
};
extern std::map<std::string, File> files;
extern std::set<std::string> unopenable;

// ---- screenshots, console output, memory, boot ROM, font ----
struct Screenshot {
    std::string file;
    uint32_t address;
    int width, height, psm;
};
extern std::vector<Screenshot> screenshots;
extern std::string console;
extern int liveBlocks; // aligned blocks obtained and not yet released
extern uint8_t regionByte;
extern std::set<std::string> failingModules; // module loads that fail
extern std::array<uint8_t, 2048> font;

// Makes the next `count` aligned allocations return null, as on an exhausted heap.
void failNextAllocations(int count);

// Every service back to a quiet console: no reads queued, a stable pad, no files, no screenshots,
// no output, an NTSC console.
void resetServices();

} // namespace fake
