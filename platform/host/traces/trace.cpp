#include "platform/host/traces/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host::traces {
namespace {

const char* kindName(uint32_t kind) {
    switch (kind) {
    case 1:
        return "a privileged write";
    case 2:
        return "a transfer";
    default:
        return "a reset";
    }
}

// A record header as a recording writes it: a known kind with a payload length that fits it.
bool wellFormed(uint32_t kind, uint64_t length) {
    return (kind == 1 && length == sizeof(PrivilegedWrite)) || (kind == 2 && length % 16 == 0) ||
           (kind == 3 && length == 0);
}

} // namespace

bool parse(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* error,
           Ending* ending) {
    auto fail = [&](uint64_t offset, const std::string& what) {
        if (error) *error = "malformed GS trace at byte offset " + std::to_string(offset) + ": " + what;
        return false;
    };
    if (ending) *ending = Ending{};
    if (bytes.size() < sizeof kMagic) {
        if (ending && (bytes.empty() || std::memcmp(bytes.data(), kMagic, bytes.size()) == 0)) {
            ending->cut = true;
            ending->message = "the trace ends at byte offset " + std::to_string(bytes.size()) +
                              ", inside its \"GSTRACE1\" header; there is nothing to replay";
            records->clear();
            return true;
        }
        return fail(0, "truncated before the end of the \"GSTRACE1\" header");
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return fail(0, "the file does not start with \"GSTRACE1\" (nor \"GSTRACZ1\", a compressed trace)");
    std::vector<Record> result;
    size_t offset = sizeof kMagic;
    auto cut = [&](const std::string& what) {
        ending->cut = true;
        ending->message = "the trace ends at byte offset " + std::to_string(bytes.size()) + ", inside " +
                          what + " at byte offset " + std::to_string(offset) + "; replayed up to that record";
        *records = std::move(result);
        return true;
    };
    while (offset < bytes.size()) {
        if (bytes.size() - offset < sizeof(RecordHeader)) {
            uint32_t kind = 0;
            const bool kindKnown = bytes.size() - offset >= 4;
            for (int i = 0; kindKnown && i < 4; ++i)
                kind |= uint32_t{bytes[offset + i]} << (8 * i);
            if (ending && (!kindKnown || (kind >= 1 && kind <= 3))) return cut("the header of the record");
            return fail(offset, "truncated record header");
        }
        RecordHeader header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const uint32_t kind = header.kind.get();
        const uint64_t length = header.length.get();
        const size_t payload = offset + sizeof header;
        if (bytes.size() - payload < length) {
            if (ending && wellFormed(kind, length))
                return cut(std::string(kindName(kind)) + " record of " + std::to_string(length) + " bytes");
            return fail(offset, "record payload of " + std::to_string(length) +
                                    " bytes runs past the end of the file");
        }
        Record r{static_cast<Kind>(kind), offset};
        switch (kind) {
        case 1: {
            if (length != sizeof(PrivilegedWrite))
                return fail(offset,
                            "a privileged write record must carry 16 bytes, not " + std::to_string(length));
            PrivilegedWrite write;
            std::memcpy(&write, bytes.data() + payload, sizeof write);
            if (write.zero.get() != 0)
                return fail(offset + 12, "the word after the register address must be 0");
            r.address = write.address.get();
            r.value = write.value.get();
            break;
        }
        case 2:
            if (length % 16 != 0)
                return fail(offset, "a transfer record must carry whole quadwords, not " +
                                        std::to_string(length) + " bytes");
            r.data = bytes.data() + payload;
            r.qwords = static_cast<size_t>(length / 16);
            break;
        case 3:
            if (length != 0)
                return fail(offset,
                            "a reset record carries no payload, not " + std::to_string(length) + " bytes");
            break;
        default:
            return fail(offset, "unknown record kind " + std::to_string(kind));
        }
        result.push_back(r);
        offset = payload + static_cast<size_t>(length);
    }
    *records = std::move(result);
    return true;
}

bool decode(const std::vector<uint8_t>& file, std::vector<uint8_t>* raw, std::string* error, Ending* ending) {
    if (ending) *ending = Ending{};
    if (ending && file.size() < sizeof kCompressedMagic && !file.empty() &&
        std::memcmp(file.data(), kCompressedMagic, file.size()) == 0 &&
        std::memcmp(file.data(), kMagic, file.size()) != 0) {
        ending->cut = true;
        ending->message = "the file ends at byte offset " + std::to_string(file.size()) +
                          ", inside its \"GSTRACZ1\" header";
        raw->clear();
        return true;
    }
    if (file.size() < sizeof kCompressedMagic ||
        std::memcmp(file.data(), kCompressedMagic, sizeof kCompressedMagic) != 0) {
        *raw = file; // parse() judges an uncompressed trace and any other start
        return true;
    }
    auto fail = [&](uint64_t offset, const std::string& what) {
        if (error)
            *error = "malformed compressed GS trace at byte offset " + std::to_string(offset) + ": " + what;
        return false;
    };
    std::vector<uint8_t> bytes;
    size_t offset = sizeof kCompressedMagic;
    while (offset < file.size()) {
        const size_t left = file.size() - offset;
        BlockHeader header;
        if (left >= sizeof header) std::memcpy(&header, file.data() + offset, sizeof header);
        const uint64_t rawLength = left >= sizeof header ? header.rawLength.get() : 0;
        const uint64_t packedLength = left >= sizeof header ? header.packedLength.get() : 0;
        if (left >= sizeof header) {
            if (rawLength == 0 || rawLength > lz::kMaxBlock)
                return fail(offset, "a block must hold 1 to " + std::to_string(lz::kMaxBlock) +
                                        " bytes, not " + std::to_string(rawLength));
            if (packedLength == 0 || packedLength > rawLength)
                return fail(offset, "a block's code of " + std::to_string(packedLength) +
                                        " bytes is longer than its " + std::to_string(rawLength) + " bytes");
        }
        if (left < sizeof header || left - sizeof header < packedLength) {
            if (!ending) return fail(offset, "the block runs past the end of the file");
            ending->cut = true;
            ending->message = "the file ends at byte offset " + std::to_string(file.size()) +
                              ", inside the compressed block at byte offset " + std::to_string(offset) +
                              "; replayed up to that block";
            break;
        }
        if (bytes.size() + rawLength > kMaxTraceBytes)
            return fail(offset, "the trace holds more than the " + std::to_string(kMaxTraceBytes >> 20) +
                                    " MiB a trace may hold");
        const uint8_t* code = file.data() + offset + sizeof header;
        const size_t start = bytes.size();
        bytes.resize(start + rawLength);
        if (packedLength == rawLength)
            std::memcpy(bytes.data() + start, code, rawLength);
        else if (!lz::decompress(code, packedLength, bytes.data() + start, rawLength))
            return fail(offset, "the block's code is damaged");
        if (lz::checksum(bytes.data() + start, rawLength) != header.checksum.get())
            return fail(offset, "the block's bytes do not match its checksum");
        offset += sizeof header + packedLength;
    }
    *raw = std::move(bytes);
    return true;
}

namespace {

// Reads on until the end of the file or until `content` holds more than `limit` bytes; false
// (with errno) on a read error.
bool readUpTo(int fd, std::vector<uint8_t>& content, uint64_t limit) {
    uint8_t buffer[65536];
    while (content.size() <= limit) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit + 1 - content.size()));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        content.insert(content.end(), buffer, buffer + got);
    }
    return true;
}

} // namespace

bool load(const std::string& path, std::vector<uint8_t>* bytes, std::vector<Record>* records,
          std::string* error, Ending* ending) {
    // Read to its end or refused: a folder or a read error is never taken for a short trace.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> content;
    // The start first: a file that is no trace (an endless device among them) is refused at once.
    bool ok = readUpTo(fd, content, sizeof kMagic);
    const bool known =
        content.size() > sizeof kMagic && (std::memcmp(content.data(), kMagic, sizeof kMagic) == 0 ||
                                           std::memcmp(content.data(), kCompressedMagic, sizeof kMagic) == 0);
    if (ok && known) ok = readUpTo(fd, content, kMaxTraceBytes);
    const int cause = errno;
    ::close(fd);
    if (!ok) {
        if (error) *error = path + ": cannot read: " + std::strerror(cause);
        return false;
    }
    if (known && content.size() > kMaxTraceBytes) {
        if (error)
            *error = path + ": the file is larger than the " + std::to_string(kMaxTraceBytes >> 20) +
                     " MiB a trace may hold";
        return false;
    }
    std::string message;
    std::vector<uint8_t> raw;
    if (!decode(content, &raw, &message, ending)) {
        if (error) *error = path + ": " + message;
        return false;
    }
    content = {};
    Ending recordEnding;
    if (!parse(raw, records, &message, ending ? &recordEnding : nullptr)) {
        if (error) *error = path + ": " + message;
        return false;
    }
    if (ending && recordEnding.cut)
        ending->message = ending->cut ? ending->message + "; " + recordEnding.message : recordEnding.message;
    if (ending) ending->cut = ending->cut || recordEnding.cut;
    *bytes = std::move(raw);
    // Records point into the bytes: a vector's move keeps its storage.
    return true;
}

void replay(gs::Gs& gs, const Record& record) {
    switch (record.kind) {
    case Kind::Privileged:
        gs.writePrivileged(record.address, record.value);
        break;
    case Kind::Transfer:
        gs.receiveGif(record.data, record.qwords);
        break;
    case Kind::Reset:
        gs.reset();
        break;
    }
}

// Any error is dropped here; a caller who needs to know whether the trace is whole must call close
// first.
Writer::~Writer() {
    close(nullptr);
}

bool Writer::open(const std::string& path, std::string* error, Format format) {
    close(nullptr);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    format_ = format;
    failed_ = false;
    savedErrno_ = 0;
    block_.resize(kBlockBytes);
    if (format == Format::Compressed) {
        code_.resize(lz::compressBound(kBlockBytes));
        if (!dictionary_) dictionary_ = std::make_unique<lz::Dictionary>();
        writeAll(reinterpret_cast<const uint8_t*>(kCompressedMagic), sizeof kCompressedMagic);
    }
    used_ = 0;
    append(kMagic, sizeof kMagic);
    return true;
}

void Writer::writeAll(const uint8_t* bytes, size_t length) {
    while (length && !failed_) {
        ssize_t put = ::write(fd_, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
            savedErrno_ = put < 0 ? errno : ENOSPC;
            return;
        }
        bytes += put;
        length -= static_cast<size_t>(put);
    }
}

// Allocates nothing: it also runs in a signal handler.
void Writer::writeBlock() {
    if (used_ == 0) return;
    if (format_ == Format::Uncompressed) {
        writeAll(block_.data(), used_);
    } else {
        size_t packed = lz::compress(block_.data(), used_, code_.data(), *dictionary_);
        const bool stored = packed >= used_;
        if (stored) packed = used_;
        BlockHeader header;
        header.rawLength.set(static_cast<uint32_t>(used_));
        header.packedLength.set(static_cast<uint32_t>(packed));
        header.checksum.set(lz::checksum(block_.data(), used_));
        writeAll(reinterpret_cast<const uint8_t*>(&header), sizeof header);
        writeAll(stored ? block_.data() : code_.data(), packed);
    }
    used_ = 0;
}

void Writer::append(const void* bytes, size_t length) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (length) {
        const size_t n = std::min(length, kBlockBytes - used_);
        std::memcpy(block_.data() + used_, from, n);
        used_ += n;
        from += n;
        length -= n;
        if (used_ == kBlockBytes) writeBlock();
    }
}

void Writer::record(Kind kind, const void* payload, size_t length) {
    if (fd_ < 0) return;
    busy_ = 1;
    RecordHeader header;
    header.kind.set(static_cast<uint32_t>(kind));
    header.length.set(static_cast<uint32_t>(length));
    append(&header, sizeof header);
    if (length) append(payload, length);
    endRecord();
}

void Writer::endRecord() {
    busy_ = 0;
    if (const int signal = pendingSignal_) {
        endForSignal(signal);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

bool Writer::endForSignal(int signal) {
    if (fd_ < 0) return true;
    if (busy_) {
        pendingSignal_ = signal;
        return false;
    }
    busy_ = 1;
    writeBlock();
    ::close(fd_);
    fd_ = -1;
    return true;
}

void Writer::privileged(uint32_t address, uint64_t value) {
    PrivilegedWrite write;
    write.address.set(address);
    write.zero.set(0);
    write.value.set(value);
    record(Kind::Privileged, &write, sizeof write);
}

void Writer::transfer(const uint8_t* data, size_t qwords) {
    // A record's length is a u32: longer transfers are split, which the GIF cannot tell apart.
    constexpr size_t kMaxQwords = 0xFFFFFFF0u / 16;
    // Runs at least once, so an empty transfer still leaves a record of length 0. The largest
    // piece is 0x0FFFFFFF quadwords, or 0xFFFFFFF0 bytes, which fits the length field.
    do {
        size_t n = std::min(qwords, kMaxQwords);
        record(Kind::Transfer, data, 16 * n);
        data += 16 * n;
        qwords -= n;
    } while (qwords != 0);
}

void Writer::reset() {
    record(Kind::Reset, nullptr, 0);
}

bool Writer::close(std::string* error) {
    if (fd_ < 0) return true;
    busy_ = 1;
    writeBlock();
    bool ok = !failed_;
    int saved = savedErrno_;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    fd_ = -1;
    busy_ = 0;
    if (!ok && error)
        *error = path_ + ": the GS trace could not be written in full (" + std::strerror(saved) + ")";
    return ok;
}

} // namespace host::traces
