// Pad scripts: what the parser accepts, the file and line it names for what it refuses, and how a
// script plays as the pad library's source.
#include "platform/host/frontend/pad_script.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace host::frontend {
namespace {

// Feeds script text to the parser and checks either the script it builds or the message it refuses
// with, then plays parsed scripts through ScriptedPad. Text goes in as string literals under an
// invented file name, so the error prefix can be checked exactly. Playback makes two kinds of
// numbered calls, present for queries and read for readings, and a script's absent range applies
// to the first while its changes and nodata lines apply to the second. Tests assert that a script
// exists before dereferencing it, since a refused text leaves only the error.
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
    // The count comes first in the text and the start second: "absent 4 from 3" is four queries
    // beginning with query 3.
    EXPECT_EQ(s.absentFrom, 3);
    EXPECT_EQ(s.absentCount, 4);
    EXPECT_FALSE(s.digital);
    // Reads 0, 10, 20 and 30 are the changes. The nodata and end lines are kept apart in noData
    // and endAfter, which is why "30 end" may share its number with "30 -".
    ASSERT_EQ(s.changes.size(), 4u);
    EXPECT_EQ(s.changes.at(10).buttons, pad::kUp | pad::kCross);
    // Sticks left out of a line are at rest, 128, rather than 0, which would be a full push left
    // or up.
    EXPECT_EQ(s.changes.at(10).leftX, 128);
    // The line names sixteen buttons, one bit each, so together they fill the 16-bit mask.
    EXPECT_EQ(s.changes.at(20).buttons, 0xFFFF);
    EXPECT_EQ(s.changes.at(20).leftX, 0);
    EXPECT_EQ(s.changes.at(20).leftY, 255);
    EXPECT_EQ(s.changes.at(20).rightX, 7);
    EXPECT_EQ(s.noData, std::set<int64_t>{25});
    EXPECT_EQ(s.endAfter, 30);
}

TEST(PadScript, RefusesBadLinesNamingFileAndLine) {
    struct Case {
        std::string text;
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
        {"+5 UP\n", "bad.pad:1: ", "'+5' is neither a read number"},
        {"1 UP 10 +20 5\n", "bad.pad:1: ", "'+20' is not a whole number"},
        {"absent +3\n", "bad.pad:1: ", "'+3' is not a number of state queries"},
        {"absent 3 from 0x10\n", "bad.pad:1: ", "'0x10' is not a state query number"},
        // The script's bytes reach the message escaped: no terminal control, bell or NUL raw.
        {"\x1b]0;owned\x07 UP\n", "bad.pad:1: ", "'\\x1B]0;owned\\x07' is neither a read number"},
        {"1 UP+\x1b[2J\n", "bad.pad:1: ", "unknown button '\\x1B[2J'"},
        {std::string("1 L\0R\n", 7), "bad.pad:1: ", "unknown button 'L\\x00R'"},
        {"1 UP 1 2 \x9b"
         "31m\n",
         "bad.pad:1: ", "stick value '\\x9B31m'"},
        {"1 \\x41\n", "bad.pad:1: ", "unknown button '\\\\x41'"},
    };
    for (const Case& c : cases) {
        ParsedScript parsed = parsePadScript(c.text, "bad.pad");
        EXPECT_FALSE(parsed.script) << c.text;
        EXPECT_EQ(parsed.error.rfind(c.where, 0), 0u) << c.text << " -> " << parsed.error;
        EXPECT_NE(parsed.error.find(c.what), std::string::npos) << c.text << " -> " << parsed.error;
        for (char byte : parsed.error)
            EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "raw byte " << int(byte) << " in " << parsed.error;
    }
}

// Read and query numbers are 64-bit on every machine: those past 32 bits are kept exactly, and the
// largest accepted number is the same everywhere.
TEST(PadScript, NumbersAtTheLimits) {
    struct Case {
        const char* text;
        int64_t read;       // the read of the script's one change, or -1 when the text is refused
        int64_t endAfter;   // 0: none
        int64_t absentFrom; // with absentCount
        int64_t absentCount;
    };
    const Case cases[] = {
        {"2147483647 UP\n", 2'147'483'647, 0, 0, 0},
        {"2147483648 UP\n", 2'147'483'648, 0, 0, 0},
        {"4294967296 UP\n4294967297 end\n", 4'294'967'296, 4'294'967'297, 0, 0},
        {"0999999999999 UP\n", 999'999'999'999, 0, 0, 0},
        {"1000000000000 UP\n", 1'000'000'000'000, 0, 0, 0},
        {"1000000000001 UP\n", -1, 0, 0, 0},
        {"9223372036854775808 UP\n", -1, 0, 0, 0},
        {"0 UP\n1000000000000 end\n", 0, 1'000'000'000'000, 0, 0},
        // Set-up waits through every query of an absence before the first frame: K is held to a
        // million, S may lie anywhere.
        {"0 UP\nabsent 1000000 from 2147483648\n", 0, 0, 2'147'483'648, 1'000'000},
        {"0 UP\nabsent 1000000 from 1000000000000\n", 0, 0, 1'000'000'000'000, 1'000'000},
        {"0 UP\nabsent 1000001\n", -1, 0, 0, 0},
        {"0 UP\nabsent 4294967296 from 2147483648\n", -1, 0, 0, 0},
        {"0 UP\nabsent 1000000000000\n", -1, 0, 0, 0},
        {"0 UP\nabsent 2 from 1000000000001\n", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParsedScript parsed = parsePadScript(c.text, "limits.pad");
        if (c.read < 0) {
            EXPECT_FALSE(parsed.script) << c.text;
            EXPECT_EQ(parsed.error.rfind("limits.pad:", 0), 0u) << c.text << " -> " << parsed.error;
            continue;
        }
        ASSERT_TRUE(parsed.script) << c.text << " -> " << parsed.error;
        const PadScript& s = *parsed.script;
        ASSERT_EQ(s.changes.size(), 1u) << c.text;
        EXPECT_EQ(s.changes.begin()->first, c.read) << c.text;
        EXPECT_EQ(s.endAfter.value_or(0), c.endAfter) << c.text;
        EXPECT_EQ(s.absentFrom, c.absentFrom) << c.text;
        EXPECT_EQ(s.absentCount, c.absentCount) << c.text;
    }
}

// The pad that plays a script answers queries and reads past 32 bits by their full number.
TEST(PadScript, PlaysQueriesAndReadsPast32Bits) {
    ParsedScript parsed = parsePadScript("absent 2 from 4294967295\n"
                                         "0 CROSS\n"
                                         "4294967296 UP\n"
                                         "6442450944 nodata\n",
                                         "far.pad");
    ASSERT_TRUE(parsed.script) << parsed.error;
    ScriptedPad pad(*parsed.script, {});
    struct Query {
        int64_t number;
        bool present;
    };
    // The absent range covers queries 4294967295 and 4294967296. The last query, 8589934591, has
    // 4294967295 as its low 32 bits, so a number cut to 32 bits would wrongly land in that range.
    for (const Query& q :
         {Query{0, true}, Query{4'294'967'294, true}, Query{4'294'967'295, false},
          Query{4'294'967'296, false}, Query{4'294'967'297, true}, Query{8'589'934'591, true}})
        EXPECT_EQ(pad.present(q.number), q.present) << q.number;
    struct Read {
        int64_t number;
        bool delivered;
        uint16_t held;
    };
    // Read 4294967296 is delivered although the query of that number finds no pad, because the two
    // are numbered separately. Cut to 32 bits it would be read 0, and the nodata read 6442450944
    // would be 2147483648, which must be delivered here.
    for (const Read& r : {Read{0, true, pad::kCross}, Read{2'147'483'648, true, pad::kCross},
                          Read{4'294'967'295, true, pad::kCross}, Read{4'294'967'296, true, pad::kUp},
                          Read{6'442'450'944, false, 0}, Read{6'442'450'945, true, pad::kUp}}) {
        pad::Reading reading = pad.read(r.number);
        EXPECT_EQ(reading.delivered, r.delivered) << r.number;
        if (r.delivered) {
            EXPECT_EQ(reading.held, r.held) << r.number;
        }
    }
}

TEST(PadScript, UnreadableFileIsAnError) {
    // No line can be blamed when the file cannot be opened, so the message has to name the path
    // instead.
    ParsedScript parsed = loadPadScript("/nonexistent/quarnel.pad");
    EXPECT_FALSE(parsed.script);
    EXPECT_NE(parsed.error.find("/nonexistent/quarnel.pad"), std::string::npos);
}

TEST(PadScript, PlaysChangesNodataAbsenceAndEventsAtTheirReads) {
    ParsedScript parsed = parsePadScript("absent 2 from 1\n0 UP 1 2 3\n2 nodata\n3 -\n5 end\n", "test.pad");
    ASSERT_TRUE(parsed.script) << parsed.error;
    // Snapshots are set on the script directly, not through its text, and before the pad is built
    // from it.
    parsed.script->snapshots = {1, 5};
    std::vector<std::pair<long, ScriptEvent>> events;
    long reads = 0;
    // The callback holds reads by reference, so each event is stamped with the number of the read
    // during which it fires.
    ScriptedPad source(*parsed.script, [&](ScriptEvent event) { events.emplace_back(reads, event); });

    // Elements of a braced list are evaluated left to right, so the queries are made in the order
    // 0 to 3. Two absent from 1 takes out queries 1 and 2.
    EXPECT_EQ((std::vector<bool>{source.present(0), source.present(1), source.present(2), source.present(3)}),
              (std::vector<bool>{true, false, false, true}));
    std::vector<pad::Reading> readings;
    // The counter rises only after read returns; raising it earlier would stamp events one read
    // late. The loop runs on past the end at read 5 to show that End is not sent again.
    for (; reads < 8; ++reads)
        readings.push_back(source.read(reads));
    EXPECT_TRUE(readings[1].delivered);
    EXPECT_EQ(readings[1].held, pad::kUp); // held from read 0 on
    EXPECT_EQ(readings[1].leftX, 1);
    EXPECT_EQ(readings[1].leftY, 2);
    EXPECT_EQ(readings[1].rightX, 3);
    // Nodata affects read 2 alone; read 3 is delivered again.
    EXPECT_FALSE(readings[2].delivered);
    EXPECT_TRUE(readings[3].delivered);
    // A line with "-" and no stick numbers lets go of everything: the buttons go to 0 and the
    // sticks pushed at read 0 return to rest.
    EXPECT_EQ(readings[3].held, 0);
    EXPECT_EQ(readings[3].leftX, pad::kStickRest);
    // At read 5 both events fall due, and the snapshot must come before the end.
    EXPECT_EQ(events, (std::vector<std::pair<long, ScriptEvent>>{
                          {1, ScriptEvent::Snapshot}, {5, ScriptEvent::Snapshot}, {5, ScriptEvent::End}}));
}

} // namespace
} // namespace host::frontend
