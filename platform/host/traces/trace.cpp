#include "platform/host/traces/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host::gs::trace {

bool parse(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* error) {
    auto fail = [&](uint64_t offset, const std::string& what) {
        if (error) *error = "malformed GS trace at byte offset " + std::to_string(offset) + ": " + what;
        return false;
    };
    if (bytes.size() < sizeof kMagic) return fail(0, "truncated before the end of the \"GSTRACE1\" header");
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return fail(0, "the file does not start with \"GSTRACE1\"");
    std::vector<Record> result;
    size_t offset = sizeof kMagic;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < sizeof(RecordHeader)) return fail(offset, "truncated record header");
        RecordHeader header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const uint32_t kind = header.kind.get();
        const uint64_t length = header.length.get();
        const size_t payload = offset + sizeof header;
        if (bytes.size() - payload < length)
            return fail(offset, "record payload of " + std::to_string(length) +
                                    " bytes runs past the end of the file");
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

bool load(const std::string& path, std::vector<uint8_t>* bytes, std::vector<Record>* records,
          std::string* error) {
    // Read to its end or refused: a folder or a read error is never taken for a short trace.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> content;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int cause = errno;
            ::close(fd);
            if (error) *error = path + ": cannot read: " + std::strerror(cause);
            return false;
        }
        if (got == 0) break;
        content.insert(content.end(), buffer, buffer + got);
    }
    ::close(fd);
    *bytes = std::move(content);
    std::string message;
    if (!parse(*bytes, records, &message)) {
        if (error) *error = path + ": " + message;
        return false;
    }
    return true;
}

void replay(Gs& gs, const Record& record) {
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

Writer::~Writer() {
    close(nullptr);
}

bool Writer::open(const std::string& path, std::string* error) {
    close(nullptr);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    cause_ = 0;
    failed_ = std::fwrite(kMagic, 1, sizeof kMagic, file_) != sizeof kMagic;
    return true;
}

void Writer::record(Kind kind, const void* payload, size_t length) {
    if (!file_) return;
    RecordHeader header;
    header.kind.set(static_cast<uint32_t>(kind));
    header.length.set(static_cast<uint32_t>(length));
    bool written = std::fwrite(&header, sizeof header, 1, file_) == 1 &&
                   (!length || std::fwrite(payload, 1, length, file_) == length);
    if (!written && !failed_) cause_ = errno;
    failed_ = failed_ || !written;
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
    if (!file_) return true;
    bool ok = !failed_ && std::fflush(file_) == 0;
    int saved = failed_ && cause_ ? cause_ : errno;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok && error)
        *error = path_ + ": the GS trace could not be written in full (" +
                 std::strerror(saved ? saved : errno) + ")";
    return ok;
}

} // namespace host::gs::trace
