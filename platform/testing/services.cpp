/*
 * Stands in for the pad, file, screenshot, console, allocation and module services with state that
 * a test sets beforehand and inspects afterwards. Pad reads and states are queues consumed one
 * entry per call, while files, screenshots and console text pile up as the code under test runs.
 * All of it is global, so one test's script and results reach the next unless resetServices is
 * called between them.
 */
#include "platform/testing/services.h"

#include "platform/console.h"
#include "platform/hardware.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

std::deque<std::optional<Report>> padReads;
std::deque<int> padStates;
int padOpenResult = 1;
std::vector<int> padModeTable;
int padExtendedMode = 0;
int padMainModeCalls = 0;
std::map<std::string, File> files;
std::set<std::string> unopenable;
std::vector<Screenshot> screenshots;
std::string console;
int liveBlocks = 0;
uint8_t regionByte = 'A';
std::set<std::string> failingModules;
std::array<uint8_t, 2048> font = {};

Report report(uint32_t held, uint8_t leftX, uint8_t leftY, uint8_t rightX) {
    Report r = {};
    // Buttons are active low in the report: held 0x4001 becomes 0xBFFE, stored high byte first as
    // 0xBF, 0xFE.
    uint32_t wire = ~held & 0xFFFF;
    r[2] = static_cast<uint8_t>(wire >> 8);
    r[3] = static_cast<uint8_t>(wire);
    r[4] = rightX;
    r[5] = 128;
    r[6] = leftX;
    r[7] = leftY;
    return r;
}

std::string File::content() const {
    std::string all;
    for (const std::string& w : writes)
        all += w;
    return all;
}

namespace {
// A descriptor is an index into this list. Closing removes nothing and resetServices does not
// clear it, so numbers are not reused.
std::vector<std::string> openPaths; // by descriptor
int allocationsToFail = 0;
} // namespace

void failNextAllocations(int count) {
    allocationsToFail = count;
}

// Leaves liveBlocks and font alone; blocks still allocated stay counted, so a leak check should
// compare against an earlier count.
void resetServices() {
    padReads.clear();
    padStates.clear();
    padOpenResult = 1;
    padModeTable.clear();
    padExtendedMode = 0;
    padMainModeCalls = 0;
    files.clear();
    unopenable.clear();
    screenshots.clear();
    console.clear();
    regionByte = 'A';
    failingModules.clear();
    allocationsToFail = 0;
}

} // namespace fake

// ---- pad library ----

int padLibraryInit(int) {
    return 1;
}
int padOpenPort(int, int, void*) {
    return fake::padOpenResult;
}
int padPortState(int, int) {
    // Once the scripted states run out, the pad reports stable.
    if (fake::padStates.empty()) return PAD_STATE_STABLE;
    int state = fake::padStates.front();
    fake::padStates.pop_front();
    return state;
}
int padModeInfo(int, int, int kind, int index) {
    // Index -1 asks for the number of entries in the table; an index past the end gives 0.
    if (kind == PAD_MODE_INFO_TABLE && index == -1) return static_cast<int>(fake::padModeTable.size());
    if (kind == PAD_MODE_INFO_TABLE)
        return index < static_cast<int>(fake::padModeTable.size()) ? fake::padModeTable[index] : 0;
    if (kind == PAD_MODE_INFO_ID) return fake::padExtendedMode;
    return 0;
}
int padSetMainMode(int, int, int, int) {
    ++fake::padMainModeCalls;
    return 1;
}
int padReadReport(int, int, uint8_t* report) {
    // An empty queue and a queued nullopt both return 0 and leave the caller's buffer untouched,
    // but the nullopt is used up, so one failed read can be placed between good ones.
    if (fake::padReads.empty()) return 0;
    std::optional<fake::Report> next = fake::padReads.front();
    fake::padReads.pop_front();
    if (!next) return 0;
    std::memcpy(report, next->data(), next->size());
    return PAD_REPORT_SIZE;
}

// ---- host files ----

int fioOpen(const char* path, int flags) {
    // Checked before the map is touched, so a refused path leaves no entry in files.
    if (fake::unopenable.count(path)) return -5;
    fake::File& file = fake::files[path];
    file.flags = flags;
    // Without FIO_O_TRUNC, new writes follow those of earlier opens.
    if (flags & FIO_O_TRUNC) file.writes.clear();
    fake::openPaths.push_back(path);
    return static_cast<int>(fake::openPaths.size() - 1);
}
int fioWrite(int fd, const void* data, int length) {
    // Each call adds its own element, so a test can see how the output was split; at() throws on a
    // descriptor that was never given out.
    fake::files[fake::openPaths.at(fd)].writes.emplace_back(static_cast<const char*>(data), length);
    return length;
}
int fioClose(int) {
    return 0;
}

// ---- the rest ----

int gsSaveScreenshot(const char* file, uint32_t gsAddress, int width, int height, int psm) {
    fake::screenshots.push_back({file, gsAddress, width, height, psm});
    return 1;
}

int consolePrintf(const char* format, ...) {
    // Longer output is cut to 511 characters in the captured text, while the return value is still
    // the full length.
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fake::console += text;
    return n;
}

void* alignedAlloc(size_t alignment, size_t size) {
    if (fake::allocationsToFail > 0) {
        --fake::allocationsToFail;
        return nullptr;
    }
    void* block = nullptr;
    // posix_memalign needs an alignment of at least the pointer size, so 4 is raised to 8 on a
    // 64-bit host. A size of 0 becomes 1 so that success gives a real block.
    if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1) != 0)
        return nullptr;
    ++fake::liveBlocks;
    return block;
}
void alignedFree(void* block) {
    // Freeing null is allowed and must not lower the count.
    if (block) --fake::liveBlocks;
    std::free(block);
}

uint8_t bootRomByte(uint32_t address) {
    return address == hw::ROM_REGION_BYTE ? fake::regionByte : 0;
}
const uint8_t* debugFont() {
    return fake::font.data();
}
void sifInitRpc(int) {}
int sifLoadModule(const char* path, int, const char*) {
    return fake::failingModules.count(path) ? -201 : 1;
}
