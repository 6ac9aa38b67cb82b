// Placeholder until the pad library lands: a digital pad with nothing pressed.
#include "platform/console.h"

#include <cstring>

int padLibraryInit(int) { return 1; }
int padOpenPort(int, int, void*) { return 1; }
int padPortState(int, int) { return PAD_STATE_STABLE; }
int padModeInfo(int, int, int, int) { return 0; }
int padSetMainMode(int, int, int, int) { return 1; }
int padReadReport(int, int, uint8_t* report) {
    std::memset(report, 0, PAD_REPORT_SIZE);
    report[2] = report[3] = 0xFF;
    report[4] = report[5] = report[6] = report[7] = 0x80;
    return PAD_REPORT_SIZE;
}
