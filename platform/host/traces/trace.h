// GS traces: everything the GS receives, recorded by a run and replayed by gs-replay.
//
// A trace is the 8 bytes "GSTRACE1", then records of a u32 kind, a u32 payload length in bytes and
// the payload, all little-endian. Kind 1: a privileged register write (u32 address, u32 zero,
// u64 value). Kind 2: one DMA channel-2 transfer as the GIF received it (16 bytes a quadword).
// Kind 3: the reset of the DMA controller and the GS by the debug-text screen set-up (no payload).
#pragma once

#include "platform/host/gs/gs.h"
#include "platform/little_endian.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host::gs::trace {

inline constexpr char kMagic[8] = {'G', 'S', 'T', 'R', 'A', 'C', 'E', '1'};

enum class Kind : uint32_t { Privileged = 1, Transfer = 2, Reset = 3 };

// Explicit little-endian fields: the layout is the file's, whatever the host's byte order.
using ::record::LittleEndian;

struct [[gnu::packed]] RecordHeader {
    LittleEndian<uint32_t> kind;
    LittleEndian<uint32_t> length;
};
static_assert(sizeof(RecordHeader) == 8);

struct [[gnu::packed]] PrivilegedWrite {
    LittleEndian<uint32_t> address;
    LittleEndian<uint32_t> zero;
    LittleEndian<uint64_t> value;
};
static_assert(sizeof(PrivilegedWrite) == 16);

// One record of a parsed trace; `data` points into the trace's bytes.
struct Record {
    Kind kind;
    uint64_t offset; // of the record header in the file
    uint32_t address = 0;
    uint64_t value = 0;
    const uint8_t* data = nullptr;
    size_t qwords = 0;
};

// Checks a whole trace and splits it into records. On a malformed trace returns false with a
// message that names the byte offset of the fault.
bool parse(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* error);

// Reads and parses a trace file; the message names the file.
bool load(const std::string& path, std::vector<uint8_t>* bytes, std::vector<Record>* records,
          std::string* error);

// Plays one record into a GS. A Reset record resets the GS (the DMA controller has no state that
// reaches the picture).
void replay(Gs& gs, const Record& record);

// Records into a file.
class Writer {
  public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return file_ != nullptr; }
    // A write has failed: the trace cannot be whole.
    bool failed() const { return failed_; }
    void privileged(uint32_t address, uint64_t value);
    void transfer(const uint8_t* data, size_t qwords);
    void reset();
    // Flushes and closes; false (with the message) when the host could not write the whole trace.
    bool close(std::string* error);

  private:
    void record(Kind kind, const void* payload, size_t length);
    FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
    int cause_ = 0; // errno of the first write that failed
};

} // namespace host::gs::trace
