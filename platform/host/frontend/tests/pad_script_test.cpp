// Pad scripts: what the parser accepts, the file and line it names for what it refuses, and how a
// script plays as the pad library's source.
#include "platform/host/frontend/pad_script.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace host::frontend {
namespace {

TEST(PadScript, ReadsChangesSticksNodataEndAndSetUpLines) {
    ParsedScript parsed =
        parsePadScript("# a tour\n"
                       "absent 4 from 3\n"
                       "\n"
                       "0 -\n"
                       "10 up+Cross   # any case\n"
                       "20 L2+R2+L1+R1+TRIANGLE+CIRCLE+CROSS+SQUARE+SELECT+L3+R3+START+UP+RIGHT+DOWN+LEFT "
                       "0 255 7\n"
                       "25 nodata\n"
                       "30 -\n"
                       "30 end\n",
                       "tour.pad");
    ASSERT_TRUE(parsed.script) << parsed.error;
    const PadScript& s = *parsed.script;
    EXPECT_EQ(s.absentFrom, 3);
    EXPECT_EQ(s.absentCount, 4);
    EXPECT_FALSE(s.digital);
    ASSERT_EQ(s.changes.size(), 4u);
    EXPECT_EQ(s.changes.at(10).buttons, pad::kUp | pad::kCross);
    EXPECT_EQ(s.changes.at(10).leftX, 128);
    EXPECT_EQ(s.changes.at(20).buttons, 0xFFFF);
    EXPECT_EQ(s.changes.at(20).leftX, 0);
    EXPECT_EQ(s.changes.at(20).leftY, 255);
    EXPECT_EQ(s.changes.at(20).rightX, 7);
    EXPECT_EQ(s.noData, std::set<long>{25});
    EXPECT_EQ(s.endAfter, 30);
}

TEST(PadScript, RefusesBadLinesNamingFileAndLine) {
    struct Case {
        const char* text;
        const char* where;
        const char* what;
    };
    const Case cases[] = {
        {"0 UP\n5 JUMP\n", "bad.pad:2: ", "unknown button 'JUMP'"},
        {"# fine\n\n3 UP+\n", "bad.pad:3: ", "empty button name"},
        {"3 UP++DOWN\n", "bad.pad:1: ", "empty button name"},
        {"1 UP 10 20\n", "bad.pad:1: ", "all three"},
        {"1 UP 10 20 256\n", "bad.pad:1: ", "'256' is not a whole number from 0 to 255"},
        {"1 UP 10 -1 5\n", "bad.pad:1: ", "'-1'"},
        {"5 UP\n3 DOWN\n", "bad.pad:2: ", "must increase"},
        {"5 UP\n5 DOWN\n", "bad.pad:2: ", "must increase"},
        {"5 end\n6 UP\n", "bad.pad:2: ", "nothing may follow"},
        {"x UP\n", "bad.pad:1: ", "'x' is neither a read number"},
        {"-5 UP\n", "bad.pad:1: ", "'-5'"},
        {"99999999999999999999 UP\n", "bad.pad:1: ", "neither a read number"},
        {"4\n", "bad.pad:1: ", "needs buttons"},
        {"2 nodata please\n", "bad.pad:1: ", "nodata takes nothing"},
        {"absent\n", "bad.pad:1: ", "absent takes K [from S]"},
        {"absent 3 since 2\n", "bad.pad:1: ", "absent takes K [from S]"},
        {"absent 2\nabsent 3\n", "bad.pad:2: ", "absent given twice"},
        {"digital 1\n", "bad.pad:1: ", "digital takes nothing"},
    };
    for (const Case& c : cases) {
        ParsedScript parsed = parsePadScript(c.text, "bad.pad");
        EXPECT_FALSE(parsed.script) << c.text;
        EXPECT_EQ(parsed.error.rfind(c.where, 0), 0u) << c.text << " -> " << parsed.error;
        EXPECT_NE(parsed.error.find(c.what), std::string::npos) << c.text << " -> " << parsed.error;
    }
}

TEST(PadScript, UnreadableFileIsAnError) {
    ParsedScript parsed = loadPadScript("/nonexistent/quarnel.pad");
    EXPECT_FALSE(parsed.script);
    EXPECT_NE(parsed.error.find("/nonexistent/quarnel.pad"), std::string::npos);
}

TEST(PadScript, PlaysChangesNodataAbsenceAndEventsAtTheirReads) {
    ParsedScript parsed = parsePadScript("absent 2 from 1\n0 UP 1 2 3\n2 nodata\n3 -\n5 end\n", "test.pad");
    ASSERT_TRUE(parsed.script) << parsed.error;
    parsed.script->snapshots = {1, 5};
    std::vector<std::pair<long, ScriptEvent>> events;
    long reads = 0;
    ScriptedPad source(*parsed.script, [&](ScriptEvent event) { events.emplace_back(reads, event); });

    EXPECT_EQ((std::vector<bool>{source.present(0), source.present(1), source.present(2), source.present(3)}),
              (std::vector<bool>{true, false, false, true}));
    std::vector<pad::Reading> readings;
    for (; reads < 8; ++reads)
        readings.push_back(source.read(reads));
    EXPECT_TRUE(readings[1].delivered);
    EXPECT_EQ(readings[1].held, pad::kUp); // held from read 0 on
    EXPECT_EQ(readings[1].leftX, 1);
    EXPECT_EQ(readings[1].leftY, 2);
    EXPECT_EQ(readings[1].rightX, 3);
    EXPECT_FALSE(readings[2].delivered);
    EXPECT_TRUE(readings[3].delivered);
    EXPECT_EQ(readings[3].held, 0);
    EXPECT_EQ(readings[3].leftX, pad::kStickRest);
    EXPECT_EQ(events, (std::vector<std::pair<long, ScriptEvent>>{
                          {1, ScriptEvent::Snapshot}, {5, ScriptEvent::Snapshot}, {5, ScriptEvent::End}}));
}

} // namespace
} // namespace host::frontend
