// GS traces: everything the GS receives, recorded by a run and replayed by gs-replay.
//
// A trace is the 8 bytes "GSTRACE1", then records of a u32 kind, a u32 payload length in bytes and
// the payload, all little-endian. Kind 1: a privileged register write (u32 address, u32 zero,
// u64 value). Kind 2: one DMA channel-2 transfer as the GIF received it (16 bytes a quadword).
// Kind 3: the reset of the DMA controller and the GS by the debug-text screen set-up (no payload).
//
// A compressed trace is the 8 bytes "GSTRACZ1", then blocks of a u32 length of the block's bytes,
// a u32 length of their code and a u32 checksum of the bytes (lz.h), then the code (the bytes
// themselves when the two lengths are equal). The blocks' bytes one after the other are a trace of
// the first form, magic and all; a block may end inside a record.
#pragma once

#include "platform/host/gs/gs.h"
#include "platform/host/traces/lz.h"
#include "platform/little_endian.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host::traces {

inline constexpr char kMagic[8] = {'G', 'S', 'T', 'R', 'A', 'C', 'E', '1'};
inline constexpr char kCompressedMagic[8] = {'G', 'S', 'T', 'R', 'A', 'C', 'Z', '1'};

// A trace (its file, and its bytes once decompressed) is read up to this size and refused beyond.
inline constexpr uint64_t kMaxTraceBytes = sizeof(size_t) >= 8 ? uint64_t{4} << 30 : uint64_t{1} << 30;

// Bytes of a trace that a compressed block holds as written by a recording.
inline constexpr size_t kBlockBytes = size_t{256} << 10;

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

struct [[gnu::packed]] BlockHeader {
    LittleEndian<uint32_t> rawLength;
    LittleEndian<uint32_t> packedLength;
    LittleEndian<uint32_t> checksum;
};
static_assert(sizeof(BlockHeader) == 12);

// One record of a parsed trace; `data` points into the trace's bytes.
struct Record {
    Kind kind;
    uint64_t offset; // of the record header in the (uncompressed) trace
    uint32_t address = 0;
    uint64_t value = 0;
    const uint8_t* data = nullptr;
    size_t qwords = 0;
};

// How a trace that was cut short ends: it is replayed up to its last complete record.
struct Ending {
    bool cut = false;
    std::string message; // where the trace ends and what of it is kept
};

// Checks a whole trace and splits it into records. On a malformed trace returns false with a
// message that names the byte offset of the fault. With `ending`, a trace whose last record is cut
// short (a header or payload that runs past the end, all else as a whole record would be) is
// taken up to the record before, and `ending` says where it ends; without, it is refused.
bool parse(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* error,
           Ending* ending = nullptr);

// A trace file's bytes, compressed or not, as the uncompressed trace (into `raw`). Damaged blocks
// are refused with the file's byte offset; with `ending`, a last block cut short is left out.
bool decode(const std::vector<uint8_t>& file, std::vector<uint8_t>* raw, std::string* error,
            Ending* ending = nullptr);

// Reads, decodes and parses a trace file (at most kMaxTraceBytes); the message names the file.
bool load(const std::string& path, std::vector<uint8_t>* bytes, std::vector<Record>* records,
          std::string* error, Ending* ending = nullptr);

// Plays one record into a GS. A Reset record resets the GS (the DMA controller has no state that
// reaches the picture).
void replay(gs::Gs& gs, const Record& record);

enum class Format { Compressed, Uncompressed };

// Records into a file, through a buffer of whole blocks.
class Writer {
  public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open(const std::string& path, std::string* error, Format format = Format::Uncompressed);
    bool isOpen() const { return fd_ >= 0; }
    // A write has failed: the trace cannot be whole.
    bool failed() const { return failed_; }
    void privileged(uint32_t address, uint64_t value);
    void transfer(const uint8_t* data, size_t qwords);
    void reset();
    // Flushes and closes; false (with the message) when the host could not write the whole trace.
    bool close(std::string* error);

    // For a signal that ends the process: writes what is buffered, up to the last whole record, and
    // closes. Safe in a signal handler; when the signal came inside a record, the record finishes
    // first and then raises `signal` again with its default action. True when done at once.
    bool endForSignal(int signal);
    // Inside a record (or a block's write).
    bool busy() const { return busy_ != 0; }

  private:
    void record(Kind kind, const void* payload, size_t length);
    void append(const void* bytes, size_t length);
    void writeBlock();
    void writeAll(const uint8_t* bytes, size_t length);
    void endRecord();

    int fd_ = -1;
    std::string path_;
    Format format_ = Format::Uncompressed;
    bool failed_ = false;
    int savedErrno_ = 0; // errno of the first write that failed
    // Buffered bytes of the trace, and the compressor's memory: allocated at open().
    std::vector<uint8_t> block_, code_;
    std::unique_ptr<lz::Dictionary> dictionary_;
    size_t used_ = 0;
    volatile std::sig_atomic_t busy_ = 0;
    volatile std::sig_atomic_t pendingSignal_ = 0;
};

} // namespace host::traces
