// GS traces: what a run records plays back to the same pictures; malformed traces name the offset.
#include "platform/hardware.h"
#include "platform/host/traces/trace.h"
#include "tests/support/gif_builder.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

namespace host::traces {
namespace {

using gs::Gs;
using gs::Picture;
using gs::testing::Packet;
namespace reg = hw::gsreg;

// A small scene through a recording GS: a reset, display set-up, a red sprite, a display write.
void recordScene(Writer& writer, Gs& gs) {
    gs.setPrivilegedObserver([&](uint32_t a, uint64_t v) { writer.privileged(a, v); });
    writer.reset();
    gs.reset();
    gs.writePrivileged(hw::GS_PMODE, 0x2);
    gs.writePrivileged(hw::GS_DISPLAY2, uint64_t{31} << 32 | uint64_t{15} << 44);
    auto words = Packet()
                     .ad(reg::FRAME_1, uint64_t{1} << 16)
                     .ad(reg::SCISSOR_1, uint64_t{63} << 16 | uint64_t{63} << 48)
                     .ad(reg::PRIM, 6)
                     .rgbaq(255, 0, 0, 0x80)
                     .xyz(0, 0, 0)
                     .xyz(10, 10, 0)
                     .words();
    writer.transfer(reinterpret_cast<const uint8_t*>(words.data()), words.size() / 2);
    gs::testing::sendWords(gs, words);
    gs.writePrivileged(hw::GS_DISPFB2, 1 << 9);
}

TEST(GsTrace, RecordingReplaysToTheSamePicture) {
    const quarnel::testing::TempDir dir("quarnel-trace");
    const std::string path = (dir.path() / "round-trip.gstrace").string();
    Gs recorded;
    {
        Writer writer;
        ASSERT_TRUE(writer.open(path, nullptr));
        recordScene(writer, recorded);
        ASSERT_TRUE(writer.close(nullptr));
    }
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
    std::string error;
    ASSERT_TRUE(load(path, &bytes, &records, &error)) << error;
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, Kind::Reset);
    EXPECT_EQ(records[1].kind, Kind::Privileged);
    EXPECT_EQ(records[1].address, hw::GS_PMODE);
    EXPECT_EQ(records[3].kind, Kind::Transfer);
    EXPECT_EQ(records[3].qwords, 7u);

    Gs replayed;
    for (const Record& r : records)
        replay(replayed, r);
    Picture a = recorded.displayedPicture(), b = replayed.displayedPicture();
    EXPECT_EQ(a.width, 32);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_EQ(b.rgba[0], 0xFF0000FFu);
    EXPECT_EQ(replayed.displayWrites(), 1u);
}

std::vector<uint8_t> header() {
    return {'G', 'S', 'T', 'R', 'A', 'C', 'E', '1'};
}
// Low byte first, as in the file: 20 becomes 14 00 00 00.
void append32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(GsTrace, MalformedTracesNameTheOffset) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string offset;
    };
    std::vector<Case> cases;
    cases.push_back({{'G', 'S', 'T'}, "offset 0"});
    // Long enough to pass the length check, so the comparison with the magic has to refuse it.
    cases.push_back({{'G', 'S', 'T', 'R', 'A', 'C', 'E', '2'}, "offset 0"});
    auto truncatedHeader = header();
    // Only 4 of the 8 bytes of a record header.
    append32(truncatedHeader, 3);
    cases.push_back({truncatedHeader, "offset 8"});
    auto unknownKind = header();
    // A valid reset fills bytes 8 to 15, so the bad record starts at 16. This shows that the
    // offset follows the records and is not fixed at the first one.
    append32(unknownKind, 3), append32(unknownKind, 0), append32(unknownKind, 7), append32(unknownKind, 0);
    cases.push_back({unknownKind, "offset 16: unknown record kind 7"});
    auto shortPrivileged = header();
    // The payload is all there, but a privileged write needs 16 bytes and this one declares 8.
    append32(shortPrivileged, 1), append32(shortPrivileged, 8);
    for (int i = 0; i < 8; ++i)
        shortPrivileged.push_back(0);
    cases.push_back({shortPrivileged, "offset 8"});
    auto partialQuadword = header();
    // 20 bytes are one quadword and a quarter.
    append32(partialQuadword, 2), append32(partialQuadword, 20);
    for (int i = 0; i < 20; ++i)
        partialQuadword.push_back(0);
    cases.push_back({partialQuadword, "offset 8"});
    auto pastTheEnd = header();
    // Declares 32 bytes of payload and supplies 16.
    append32(pastTheEnd, 2), append32(pastTheEnd, 32);
    for (int i = 0; i < 16; ++i)
        pastTheEnd.push_back(0);
    cases.push_back({pastTheEnd, "offset 8"});
    auto resetWithPayload = header();
    append32(resetWithPayload, 3), append32(resetWithPayload, 4), append32(resetWithPayload, 0);
    cases.push_back({resetWithPayload, "offset 8"});
    for (const Case& c : cases) {
        std::vector<Record> records;
        std::string error;
        EXPECT_FALSE(parse(c.bytes, &records, &error));
        EXPECT_NE(error.find(c.offset), std::string::npos) << error;
    }
}

// Cut anywhere, a trace is either whole records or an error; never a crash or a partial record.
TEST(GsTrace, ATraceCutAnywhereParsesOnlyAtRecordBoundaries) {
    const quarnel::testing::TempDir dir("quarnel-trace");
    const std::string path = (dir.path() / "cut.gstrace").string();
    {
        Gs gs;
        Writer writer;
        ASSERT_TRUE(writer.open(path, nullptr));
        recordScene(writer, gs);
        ASSERT_TRUE(writer.close(nullptr));
    }
    const std::vector<uint8_t> whole = quarnel::testing::readBytes(path);
    std::vector<Record> records;
    ASSERT_TRUE(parse(whole, &records, nullptr));
    std::vector<size_t> boundaries = {8};
    for (size_t i = 0; i < records.size(); ++i)
        boundaries.push_back(i + 1 < records.size() ? records[i + 1].offset : whole.size());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        std::string error;
        bool ok = parse(part, &records, &error);
        bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(ok, boundary) << "cut at " << cut << ": " << error;
    }
}

} // namespace
} // namespace host::traces
