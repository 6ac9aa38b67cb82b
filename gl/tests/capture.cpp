/*
 * Turns the recording console's log back into register entries, image chunks and write values that
 * tests can compare, and brings up a renderer whose log starts empty. A transfer is read as 64-bit
 * words, two to a quadword: the first quadword is the tag, and in a packed transfer each later one
 * is a data word followed by a register address. The readers scan the whole log at each call, so
 * what they return reaches back to the last time it was cleared.
 */
#include "gl/tests/capture.h"

#include <cstring>
#include <iomanip>

namespace capture {

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{reg 0x" << std::hex << int(entry.reg) << ", 0x" << entry.data << std::dec << "}";
}

uint64_t nloop(const recording::Transfer& transfer) {
    return transfer.words.at(0) & 0x7FFF;
}

// The low 15 bits are masked off because they hold the count: 0x1000000000008003 matches just as
// kPackedTag does, with a count of 3.
bool isPacked(const recording::Transfer& transfer) {
    return !transfer.words.empty() && (transfer.words[0] & ~0x7FFFull) == kPackedTag &&
           transfer.words[1] == 0xE;
}

bool isImageTag(const recording::Transfer& transfer) {
    return transfer.qwordCount() == 1 && (transfer.words[0] & ~0x7FFFull) == 0x0800000000008000ull &&
           transfer.words[1] == 0;
}

std::vector<Entry> entries(const recording::Transfer& transfer) {
    std::vector<Entry> result;
    EXPECT_TRUE(isPacked(transfer));
    EXPECT_EQ(nloop(transfer) + 1, transfer.qwordCount());
    for (size_t q = 1; q < transfer.qwordCount(); ++q) {
        EXPECT_LE(transfer.words[2 * q + 1], 0xFFu) << "address word holds more than the register";
        result.push_back({static_cast<uint8_t>(transfer.words[2 * q + 1]), transfer.words[2 * q]});
    }
    return result;
}

std::vector<Entry> allEntries() {
    std::vector<Entry> result;
    for (const auto& t : recording::transfers())
        if (isPacked(t))
            for (const Entry& e : entries(t))
                result.push_back(e);
    return result;
}

std::vector<uint64_t> valuesOf(uint8_t reg) {
    std::vector<uint64_t> result;
    for (const Entry& e : allEntries())
        if (e.reg == reg) result.push_back(e.data);
    return result;
}

std::vector<recording::Event> writes64() {
    std::vector<recording::Event> result;
    for (const auto& e : recording::events())
        if (e.kind == recording::Kind::Write64) result.push_back(e);
    return result;
}

// All ones stands for an address that was not written.
uint64_t lastWrite64(uint32_t address) {
    uint64_t value = ~0ull;
    for (const auto& e : writes64())
        if (e.address == address) value = e.value;
    return value;
}

std::vector<ImageChunk> imageChunks() {
    std::vector<ImageChunk> result;
    const auto& all = recording::transfers();
    for (size_t i = 0; i < all.size(); ++i)
        if (isImageTag(all[i])) {
            EXPECT_LT(i + 1, all.size()) << "IMAGE tag without data";
            // EXPECT_LT reports but does not stop, so this break keeps the next lines from reading
            // past the end.
            if (i + 1 >= all.size()) break;
            EXPECT_EQ(nloop(all[i]), all[i + 1].qwordCount());
            result.push_back({all[i + 1].qwordCount(), all[i + 1].source});
            // Steps over the data transfer so that its texels are not tested as if they were a
            // tag.
            ++i;
        }
    return result;
}

void Renderer::start(const Config& config) {
    recording::resetMachine();
    ASSERT_EQ(glInit(&freshContext(config)), 1);
    // Drawing state queued by the reset (PRMODE) is sent so each test starts from an empty packet.
    glFlush();
    recording::clearRecord();
}

// Expects the flush to add exactly one transfer, which makes the last one in the log the packet to
// decode.
std::vector<Entry> Renderer::flushedEntries() {
    const size_t before = recording::transfers().size();
    glFlush();
    EXPECT_EQ(recording::transfers().size(), before + 1);
    return entries(recording::transfers().back());
}

} // namespace capture
