// What the renderer sent to the machine, read back from the recording console: the A+D entries of
// PACKED transfers, IMAGE chunks, and the privileged register writes. A small fixture brings up a
// renderer with the demo's configuration.
#pragma once

#include "gl/gl.h"
#include "tests/support/context_config.h"
#include "platform/hardware.h"
#include "platform/testing/recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace capture {

// The shared configuration helpers, under the names the recording tests use.
using ::Config;
using ::freshContext;

struct Entry {
    uint8_t reg;
    uint64_t data;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entry& entry);

constexpr uint64_t kPackedTag = 0x1000000000008000ull;

// GIF tag fields of a transfer's first quadword.
uint64_t nloop(const recording::Transfer& transfer);
bool isPacked(const recording::Transfer& transfer);
bool isImageTag(const recording::Transfer& transfer);

// The A+D entries of one PACKED transfer (checked: tag, A+D descriptor, NLOOP = quadwords - 1).
std::vector<Entry> entries(const recording::Transfer& transfer);
// The A+D entries of every PACKED transfer recorded so far, in order.
std::vector<Entry> allEntries();
// The entries of every transfer sent so far for the given register.
std::vector<uint64_t> valuesOf(uint8_t reg);

// 64-bit writes (privileged registers), in order.
std::vector<recording::Event> writes64();
uint64_t lastWrite64(uint32_t address);

// IMAGE chunks sent so far: each an IMAGE tag transfer followed by its data transfer.
struct ImageChunk {
    uint64_t qwords;
    const void* source;
};
std::vector<ImageChunk> imageChunks();

// A renderer brought up with the demo's configuration; the record starts empty after glInit.
class Renderer : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void start(const Config& config);
    GLContext& c() { return *glCurrentContext; }
    // Sends the vertex packet and returns the entries it carried.
    std::vector<Entry> flushedEntries();
};

} // namespace capture
