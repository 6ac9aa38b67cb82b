// The pad library as the demo uses it, driven by a pad source answering from tables: state codes
// through set-up, the mode table, and the 32-byte reports.
#include "platform/console.h"
#include "platform/host/pad/pad_device.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace host::pad {
namespace {

alignas(64) uint8_t dmaArea[PAD_DMA_AREA_SIZE];

// A pad absent for `absentCount` state queries from query `absentFrom`, holding what `changes`
// says from each read on, and delivering nothing at the reads in `noData`.
struct TablePad final : Source {
    int64_t absentFrom = 0, absentCount = 0;
    bool digital = false;
    std::map<int64_t, Reading> changes;
    std::set<int64_t> noData;

    bool present(int64_t query) override { return query < absentFrom || query - absentFrom >= absentCount; }
    Reading read(int64_t read) override {
        if (noData.count(read)) {
            Reading nothing;
            nothing.delivered = false;
            return nothing;
        }
        auto after = changes.upper_bound(read);
        return after == changes.begin() ? Reading{} : std::prev(after)->second;
    }
    bool hasDualShock() const override { return !digital; }
};

Reading holding(uint16_t buttons, uint8_t leftX, uint8_t leftY, uint8_t rightX) {
    Reading reading;
    reading.held = buttons;
    reading.leftX = leftX;
    reading.leftY = leftY;
    reading.rightX = rightX;
    return reading;
}

void attachPad(const TablePad& table = {}) {
    attach(std::make_shared<TablePad>(table));
}

bool settled(int state) {
    return state == PAD_STATE_STABLE || state == PAD_STATE_FINDCTP1;
}

// The calls and order of the demo's pad set-up; returns every state answer in order and says
// where the final wait began.
struct SetUpRun {
    std::vector<int> states;
    size_t finalWaitStart = 0;
    bool analog = false;
};

SetUpRun runSetUp() {
    SetUpRun run;
    auto waitReady = [&] {
        int state;
        do
            run.states.push_back(state = padPortState(0, 0));
        while (!settled(state) && run.states.size() < 1000);
    };
    padLibraryInit(0);
    EXPECT_EQ(padOpenPort(0, 0, dmaArea), 1);
    waitReady();
    int entries = padModeInfo(0, 0, PAD_MODE_INFO_TABLE, -1);
    bool dualShock = false;
    for (int i = 0; i < entries; ++i)
        dualShock |= padModeInfo(0, 0, PAD_MODE_INFO_TABLE, i) == PAD_TYPE_DUALSHOCK;
    if (entries > 0 && dualShock && padModeInfo(0, 0, PAD_MODE_INFO_ID, 0) != 0) {
        run.analog = true;
        padSetMainMode(0, 0, PAD_MAIN_MODE_DUALSHOCK, PAD_MODE_LOCKED);
        waitReady();
    }
    run.finalWaitStart = run.states.size();
    waitReady();
    return run;
}

size_t disconnectsFrom(const SetUpRun& run, size_t start) {
    size_t count = 0;
    for (size_t i = start; i < run.states.size(); ++i)
        count += run.states[i] == PAD_STATE_DISCONNECT;
    return count;
}

TEST(PadLibrary, DualShockSetUpWaitsForTheModeChange) {
    attachPad();
    SetUpRun run = runSetUp();
    EXPECT_TRUE(run.analog);
    EXPECT_EQ(run.states,
              (std::vector<int>{PAD_STATE_STABLE, PAD_STATE_EXECCMD, PAD_STATE_STABLE, PAD_STATE_STABLE}));
    EXPECT_EQ(run.finalWaitStart, 3u);
}

TEST(PadLibrary, AbsenceAtStartIsWaitedOutSilentlyAndLaterOneIsReported) {
    // Absent from the first query: the first wait swallows it, the final wait sees a pad.
    TablePad absentAtStart;
    absentAtStart.absentCount = 5;
    attachPad(absentAtStart);
    SetUpRun early = runSetUp();
    EXPECT_EQ(disconnectsFrom(early, 0), 5u);
    EXPECT_EQ(disconnectsFrom(early, early.finalWaitStart), 0u);
    EXPECT_EQ(early.states[5], PAD_STATE_FINDPAD); // found again before it settles

    // Absent from the final wait's first query on: each of those is a "Pad is disconnected".
    TablePad absentLater;
    absentLater.absentFrom = 3;
    absentLater.absentCount = 4;
    attachPad(absentLater);
    SetUpRun late = runSetUp();
    EXPECT_EQ(late.finalWaitStart, 3u);
    EXPECT_EQ(disconnectsFrom(late, late.finalWaitStart), 4u);
    EXPECT_EQ(late.states.back(), PAD_STATE_STABLE);
}

TEST(PadLibrary, ReportsCarryButtonsActiveLowAndTheSticks) {
    TablePad table;
    table.changes[0] = holding(kL2 | kCircle | kStart | kLeft, 10, 20, 30);
    table.noData = {2};
    table.changes[3] = {}; // all let go
    attachPad(table);
    runSetUp();
    std::array<uint8_t, PAD_REPORT_SIZE> report;
    report.fill(0xAA);
    ASSERT_EQ(padReadReport(0, 0, report.data()), PAD_REPORT_SIZE);
    EXPECT_EQ(report[1], 0x73);                                     // DualShock, three half-words
    EXPECT_EQ(report[2], 0x77);                                     // START and LEFT held: 0x88 low
    EXPECT_EQ(report[3], 0xDE);                                     // L2 and CIRCLE held: 0x21 low
    EXPECT_EQ(report[4], 30);                                       // right stick horizontal
    EXPECT_EQ(report[6], 10);                                       // left stick horizontal
    EXPECT_EQ(report[7], 20);                                       // left stick vertical
    ASSERT_EQ(padReadReport(0, 0, report.data()), PAD_REPORT_SIZE); // read 1: still held
    EXPECT_EQ(report[2], 0x77);

    report.fill(0xAA);
    EXPECT_EQ(padReadReport(0, 0, report.data()), 0); // read 2 delivers nothing
    for (uint8_t byte : report)
        EXPECT_EQ(byte, 0xAA);

    ASSERT_EQ(padReadReport(0, 0, report.data()), PAD_REPORT_SIZE); // read 3: all let go
    EXPECT_EQ(report[2], 0xFF);
    EXPECT_EQ(report[3], 0xFF);
    EXPECT_EQ(report[4], 128);
    EXPECT_EQ(report[6], 128);
    EXPECT_EQ(report[7], 128);
}

TEST(PadLibrary, DigitalPadHasNoDualShockModeAndNoSticks) {
    TablePad table;
    table.digital = true;
    table.changes[0] = holding(kCross, 0, 0, 0);
    attachPad(table);
    SetUpRun run = runSetUp();
    EXPECT_FALSE(run.analog);
    EXPECT_EQ(padModeInfo(0, 0, PAD_MODE_INFO_TABLE, -1), 1);
    EXPECT_EQ(padModeInfo(0, 0, PAD_MODE_INFO_ID, 0), 0);
    EXPECT_EQ(padSetMainMode(0, 0, PAD_MAIN_MODE_DUALSHOCK, PAD_MODE_LOCKED), 0);
    std::array<uint8_t, PAD_REPORT_SIZE> report{};
    ASSERT_EQ(padReadReport(0, 0, report.data()), PAD_REPORT_SIZE);
    EXPECT_EQ(report[1], 0x41);
    EXPECT_EQ(report[3], 0xBF);
    EXPECT_EQ(report[4], 128);
    EXPECT_EQ(report[6], 128);
}

TEST(PadLibrary, OnlyAnOpenPortZeroSlotZeroAnswers) {
    attachPad();
    std::array<uint8_t, PAD_REPORT_SIZE> report{};
    EXPECT_EQ(padOpenPort(0, 0, dmaArea), 0); // not initialised
    padLibraryInit(0);
    EXPECT_EQ(padPortState(0, 0), PAD_STATE_DISCONNECT);
    EXPECT_EQ(padReadReport(0, 0, report.data()), 0);
    EXPECT_EQ(padOpenPort(0, 0, dmaArea + 1), 0); // the area must be aligned to 64 bytes
    EXPECT_EQ(padOpenPort(1, 0, dmaArea), 0);
    ASSERT_EQ(padOpenPort(0, 0, dmaArea), 1);
    EXPECT_EQ(padPortState(1, 0), PAD_STATE_DISCONNECT);
    EXPECT_EQ(padReadReport(0, 1, report.data()), 0);
    EXPECT_EQ(padPortState(0, 0), PAD_STATE_STABLE);
}

} // namespace
} // namespace host::pad
