// Compressed traces and traces cut short: the codec gives back every block byte for byte and never
// runs outside its buffers on damaged code; a compressed trace decodes to the uncompressed one; a
// trace cut anywhere keeps its whole records; SIGTERM leaves a trace that ends on a whole record.
#include "platform/hardware.h"
#include "platform/host/traces/lz.h"
#include "platform/host/traces/recording.h"
#include "platform/host/traces/trace.h"
#include "tests/support/gif_builder.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace host::traces {
namespace {

using quarnel::testing::readFile;
using quarnel::testing::TempDir;

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Blocks of the kinds a trace holds: register writes (16-byte records), image data, noise, runs.
std::vector<std::vector<uint8_t>> sampleBlocks() {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> blocks = {
        {}, {42}, std::vector<uint8_t>(13, 9), std::vector<uint8_t>(lz::kMaxBlock, 0)};
    std::vector<uint8_t> noise(100000), writes, mixed;
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    for (int i = 0; i < 20000; ++i) {
        const uint64_t data = random() % 4 ? uint64_t{random()} << 16 : 0x4000;
        for (int k = 0; k < 8; ++k)
            writes.push_back(static_cast<uint8_t>(data >> (8 * k)));
        writes.push_back(static_cast<uint8_t>(1 + i % 3 * 2));
        writes.insert(writes.end(), 7, 0);
    }
    for (int i = 0; i < 300; ++i) {
        const size_t run = random() % 600;
        if (random() % 2)
            mixed.insert(mixed.end(), run, static_cast<uint8_t>(random()));
        else
            mixed.insert(mixed.end(), noise.begin(), noise.begin() + run);
    }
    blocks.push_back(noise);
    blocks.push_back(writes);
    blocks.push_back(mixed);
    return blocks;
}

TEST(TraceCodec, BlocksComeBackByteForByte) {
    auto dictionary = std::make_unique<lz::Dictionary>();
    for (const auto& block : sampleBlocks()) {
        std::vector<uint8_t> code(lz::compressBound(block.size()));
        const size_t n = lz::compress(block.data(), block.size(), code.data(), *dictionary);
        ASSERT_LE(n, code.size());
        std::vector<uint8_t> back(block.size());
        ASSERT_TRUE(lz::decompress(code.data(), n, back.data(), back.size())) << block.size();
        EXPECT_EQ(back, block);
        // The wrong length is refused, whichever way it is wrong.
        if (!block.empty()) {
            std::vector<uint8_t> shorter(block.size() - 1), longer(block.size() + 1);
            EXPECT_FALSE(lz::decompress(code.data(), n, shorter.data(), shorter.size()));
            EXPECT_FALSE(lz::decompress(code.data(), n, longer.data(), longer.size()));
        }
    }
    EXPECT_LT(lz::compress(sampleBlocks()[5].data(), sampleBlocks()[5].size(),
                           std::vector<uint8_t>(lz::compressBound(320000)).data(), *dictionary),
              320000u / 2)
        << "register writes compress at least twofold";
}

// Damaged code is refused or decodes to a block of the asked length: never a read or write outside
// (the sanitizer builds check that).
TEST(TraceCodec, DamagedCodeStaysInsideItsBuffers) {
    auto dictionary = std::make_unique<lz::Dictionary>();
    std::mt19937 random(3);
    const std::vector<uint8_t> block = sampleBlocks()[6];
    std::vector<uint8_t> code(lz::compressBound(block.size()));
    code.resize(lz::compress(block.data(), block.size(), code.data(), *dictionary));
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> damaged(code.begin(),
                                     code.begin() + static_cast<long>(random() % (code.size() + 1)));
        for (int k = 0; k < 3 && !damaged.empty(); ++k)
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        std::vector<uint8_t> out(block.size());
        lz::decompress(damaged.data(), damaged.size(), out.data(), out.size());
    }
}

// A scene that spans several blocks: image data of two and a half blocks between register writes.
void recordLongScene(Writer& writer) {
    writer.reset();
    writer.privileged(hw::GS_PMODE, 0x2);
    std::vector<uint8_t> image(16 * (kBlockBytes * 5 / 2 / 16));
    // A texture of stripes 16 pixels wide, greener down the rows.
    for (size_t i = 0; i < image.size(); i += 4) {
        const size_t pixel = i / 4;
        image[i] = pixel / 16 % 2 ? 255 : 0, image[i + 1] = static_cast<uint8_t>(pixel / 4096);
        image[i + 3] = 0x80;
    }
    writer.transfer(image.data(), image.size() / 16);
    for (uint32_t frame = 0; frame < 300; ++frame)
        writer.privileged(hw::GS_DISPFB2, frame);
}

TEST(CompressedTrace, DecodesToTheUncompressedTrace) {
    TempDir dir;
    const std::string packed = (dir.path() / "packed.gst").string(),
                      plain = (dir.path() / "plain.gst").string();
    for (const auto& [path, format] :
         {std::pair{packed, Format::Compressed}, {plain, Format::Uncompressed}}) {
        Writer writer;
        ASSERT_TRUE(writer.open(path, nullptr, format));
        recordLongScene(writer);
        ASSERT_TRUE(writer.close(nullptr));
    }
    const std::string packedFile = readFile(packed), plainFile = readFile(plain);
    EXPECT_EQ(packedFile.compare(0, 8, "GSTRACZ1"), 0);
    EXPECT_EQ(plainFile.compare(0, 8, "GSTRACE1"), 0);
    EXPECT_LT(packedFile.size(), plainFile.size() / 2);
    std::vector<uint8_t> raw;
    std::string error;
    ASSERT_TRUE(decode(bytesOf(packedFile), &raw, &error)) << error;
    EXPECT_TRUE(raw == bytesOf(plainFile));
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
    ASSERT_TRUE(load(packed, &bytes, &records, &error)) << error;
    EXPECT_EQ(records.size(), 303u);
}

// Random traces of every record kind and size, across block boundaries: the compressed file
// decodes to the uncompressed one byte for byte.
TEST(CompressedTrace, RandomTracesDecodeToTheirUncompressedForm) {
    std::mt19937 random(21);
    for (int trial = 0; trial < 30; ++trial) {
        TempDir dir;
        const std::string packed = (dir.path() / "p.gst").string(), plain = (dir.path() / "u.gst").string();
        Writer writers[2];
        ASSERT_TRUE(writers[0].open(packed, nullptr, Format::Compressed));
        ASSERT_TRUE(writers[1].open(plain, nullptr, Format::Uncompressed));
        const int records = static_cast<int>(random() % 300);
        for (int i = 0; i < records; ++i) {
            const uint32_t kind = random() % 3;
            const uint32_t address = hw::GS_DISPFB2 + 16 * (random() % 4);
            const uint64_t value = uint64_t{random()} << 32 | random();
            // Transfers of noise, of a repeated pattern, or of both, up to about a block.
            std::vector<uint8_t> data(16 * (random() % (random() % 8 ? 64 : 20000)));
            const uint32_t pattern = random(), noisy = random() % 3;
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<uint8_t>(
                    noisy == 0 || (noisy == 2 && k % 7 == 0) ? random() : pattern >> (k % 4 * 8));
            for (Writer& w : writers) {
                if (kind == 0) w.privileged(address, value);
                if (kind == 1) w.transfer(data.data(), data.size() / 16);
                if (kind == 2) w.reset();
            }
        }
        ASSERT_TRUE(writers[0].close(nullptr));
        ASSERT_TRUE(writers[1].close(nullptr));
        std::vector<uint8_t> raw;
        std::string error;
        ASSERT_TRUE(decode(bytesOf(readFile(packed)), &raw, &error)) << error;
        ASSERT_TRUE(raw == bytesOf(readFile(plain))) << "trial " << trial;
    }
}

TEST(CompressedTrace, DamagedBlocksNameTheirOffset) {
    TempDir dir;
    const std::string path = (dir.path() / "t.gst").string();
    {
        Writer writer;
        ASSERT_TRUE(writer.open(path, nullptr, Format::Compressed));
        recordLongScene(writer);
        ASSERT_TRUE(writer.close(nullptr));
    }
    const std::vector<uint8_t> whole = bytesOf(readFile(path));
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    auto flip = [](std::vector<uint8_t> b, size_t at) {
        b[at] ^= 0x10;
        return b;
    };
    const struct {
        std::vector<uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {put32(whole, 8, 0), "byte offset 8: a block must hold"},
        {put32(whole, 8, (1u << 20) + 1), "byte offset 8: a block must hold"},
        {put32(whole, 12, 0), "byte offset 8: a block's code"},
        {put32(whole, 12, static_cast<uint32_t>(kBlockBytes + 1)), "byte offset 8: a block's code"},
        {put32(whole, 16, 1), "byte offset 8: the block's bytes do not match"},
        {flip(whole, 8 + 12 + 40), "byte offset 8: the block's"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> raw;
        std::string error;
        EXPECT_FALSE(decode(c.bytes, &raw, &error, nullptr));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        Ending ending;
        EXPECT_FALSE(decode(c.bytes, &raw, &error, &ending)) << "damage is not a trace cut short";
    }
}

uint64_t recordEnd(const Record& r) {
    return r.offset + sizeof(RecordHeader) + (r.kind == Kind::Privileged ? 16 : 16 * r.qwords);
}

// Cut anywhere, a trace keeps every record that ends before the cut and says where it ends.
TEST(CutTrace, KeepsItsWholeRecordsAndSaysWhereItEnds) {
    for (Format format : {Format::Uncompressed, Format::Compressed}) {
        TempDir dir;
        const std::string path = (dir.path() / "t.gst").string();
        {
            Writer writer;
            ASSERT_TRUE(writer.open(path, nullptr, format));
            writer.reset();
            for (uint32_t i = 0; i < 40; ++i) {
                uint64_t words[4] = {0x1000000000008001ull, 0xE, i, hw::gsreg::RGBAQ};
                writer.transfer(reinterpret_cast<const uint8_t*>(words), 2);
                writer.privileged(hw::GS_DISPFB2, i);
            }
            ASSERT_TRUE(writer.close(nullptr));
        }
        const std::vector<uint8_t> whole = bytesOf(readFile(path));
        std::vector<uint8_t> fullRaw;
        std::vector<Record> full;
        ASSERT_TRUE(decode(whole, &fullRaw, nullptr));
        ASSERT_TRUE(parse(fullRaw, &full, nullptr));
        ASSERT_EQ(full.size(), 81u);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
            std::vector<uint8_t> raw;
            std::vector<Record> records;
            std::string error;
            Ending ending, recordEnding;
            ASSERT_TRUE(decode(part, &raw, &error, &ending)) << cut << ": " << error;
            ASSERT_TRUE(parse(raw, &records, &error, &recordEnding)) << cut << ": " << error;
            ASSERT_LE(records.size(), full.size());
            const size_t kept = records.size();
            // The records kept are the first ones; the next one, if any, runs past the end.
            const uint64_t keptEnd = kept == 0 ? 8 : recordEnd(full[kept - 1]);
            if (raw.size() >= 8) {
                EXPECT_LE(keptEnd, raw.size()) << cut;
            }
            if (kept < full.size()) {
                EXPECT_GT(recordEnd(full[kept]), raw.size()) << cut;
            }
            for (size_t i = 0; i < kept; ++i)
                EXPECT_EQ(records[i].offset, full[i].offset);
            const bool cutInside = ending.cut || recordEnding.cut;
            EXPECT_EQ(cutInside, raw.size() != keptEnd) << cut;
            if (recordEnding.cut) {
                EXPECT_NE(recordEnding.message.find("ends at byte offset " + std::to_string(raw.size())),
                          std::string::npos)
                    << recordEnding.message;
            }
            if (format == Format::Compressed && ending.cut) {
                EXPECT_NE(ending.message.find("file ends at byte offset " + std::to_string(cut)),
                          std::string::npos)
                    << ending.message;
            }
        }
    }
}

// SIGINT, SIGTERM or a fault in the middle of a recording: the file ends on a whole record, read
// without a warning, and the signal still ends the process. (A sanitizer keeps its own fault
// handler, which the recording leaves in place.)
TEST(CutTrace, SignalsEndTheRecordingOnAWholeRecord) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "no processes to signal";
#else
#ifdef __SANITIZE_ADDRESS__
    const std::vector<int> signals = {SIGINT, SIGTERM};
#else
    const std::vector<int> signals = {SIGINT, SIGTERM, SIGSEGV};
#endif
    for (int signal : signals) {
        for (Format format : {Format::Uncompressed, Format::Compressed}) {
            TempDir dir;
            const std::string path = (dir.path() / "t.gst").string();
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A test run from a shell without job control starts with SIGINT ignored.
                std::signal(signal, SIG_DFL);
                if (!traces::startRecording(path, nullptr, format)) _exit(3);
                // Bounded, so that a signal that does not end the recording fails the test
                // rather than filling the disk: about 1.6 GB at the most.
                std::vector<uint8_t> data(16 * 1001);
                for (uint64_t i = 0; i < 200000; ++i) {
                    data[i % data.size()] = static_cast<uint8_t>(i);
                    traces::machineWriter().transfer(data.data(), 1 + i % 1001);
                    traces::machineWriter().privileged(hw::GS_DISPFB2, i);
                    if (i == 2000 && write(ready[1], "r", 1) != 1) _exit(4);
                }
                _exit(5);
            }
            close(ready[1]);
            char byte = 0;
            const bool started = read(ready[0], &byte, 1) == 1;
            close(ready[0]);
            kill(child, signal);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(started) << "the recording did not start: " << status;
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            std::vector<uint8_t> bytes;
            std::vector<Record> records;
            std::string error;
            ASSERT_TRUE(load(path, &bytes, &records, &error)) << error;
            EXPECT_GT(records.size(), 4000u);
        }
    }
#endif
}

} // namespace
} // namespace host::traces
