// The page's host file device: "host:NAME" is a file in the page's memory. Each file is handed to
// the page when it is closed, which offers it for download (a file written again replaces it).
// The page's start chooses it in place of the disk device; it gives the same codes for the same faults.
#include "platform/host/files/host_files.h"
#include "platform/host/start/start.h"

#include "platform/console.h"

#include <emscripten.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

EM_JS(void, quarnel_web_host_file, (const char* name, const uint8_t* bytes, int size),
      { Module.quarnelPage.hostFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size)); });

namespace host::files {
namespace {

struct MemoryFile {
    bool open = false;
    std::string name;
    bool writes = false, appends = false;
    size_t position = 0;
};

struct Store {
    std::map<std::string, std::vector<uint8_t>> files;
    std::array<MemoryFile, 32> slots;
};

Store& store() {
    static Store instance;
    return instance;
}

// "a/./b", "a//b" and "a/b" are one file; a name that ends in a folder ("a/", "a/.") names no file
// and gives the empty key.
std::string normalised(const std::string& name) {
    std::string out, part;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        part = name.substr(start, end - start);
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return part.empty() || part == "." ? std::string() : out;
}

int openInMemory(const std::string& name, int consoleFlags) {
    if (consoleFlags & ~kKnownFlags || (consoleFlags & kAccessMask) == 0) return kBadFlags;
    if (!plainlyInside(name)) return kRefused;
    std::string key = normalised(name);
    if (key.empty()) return -EISDIR;
    Store& d = store();
    auto file = d.files.find(key);
    if (file == d.files.end()) {
        if (!(consoleFlags & FIO_O_CREAT)) return -ENOENT;
        file = d.files.emplace(key, std::vector<uint8_t>{}).first;
    } else if ((consoleFlags & FIO_O_CREAT) && (consoleFlags & kExclusive)) {
        return -EEXIST;
    }
    bool writes = (consoleFlags & kAccessMask) != kReadOnly;
    if (writes && (consoleFlags & FIO_O_TRUNC)) file->second.clear();
    for (size_t slot = 0; slot < d.slots.size(); ++slot) {
        if (d.slots[slot].open) continue;
        d.slots[slot] = {true, key, writes, (consoleFlags & kAppend) != 0, 0};
        return static_cast<int>(slot);
    }
    return kNoDescriptor;
}

// The page's memory is its folder: nothing of an earlier run is left in it, and nothing can move it.
class MemoryDevice final : public Device {
  public:
    std::string openFolder(const std::string&) override { return {}; }
    std::string folderLocation() override { return "the page"; }
    int open(const char* path, int flags) override;
    int write(int fd, const void* data, int length) override;
    int close(int fd) override;
};

int MemoryDevice::open(const char* path, int flags) {
    if (!path || std::strncmp(path, "host:", 5) != 0) return kNoDevice;
    int result = openInMemory(path + 5, flags);
    if (result < 0 && result != kBadFlags && (flags & kAccessMask) != kReadOnly) {
        OpenFile failed;
        failed.failure = result == kRefused ? kLeadsOut : std::strerror(-result);
        recordOutcome(path, failed, false);
    }
    return result;
}

int MemoryDevice::write(int fd, const void* data, int length) {
    Store& d = store();
    if (fd < 0 || static_cast<size_t>(fd) >= d.slots.size() || !d.slots[fd].open) return kBadDescriptor;
    if (length < 0 || (length > 0 && !data)) return kBadFlags;
    MemoryFile& open = d.slots[fd];
    if (!open.writes) return kBadDescriptor;
    std::vector<uint8_t>& bytes = d.files[open.name];
    if (open.appends) open.position = bytes.size();
    if (bytes.size() < open.position + static_cast<size_t>(length)) bytes.resize(open.position + length);
    if (length > 0) std::memcpy(bytes.data() + open.position, data, static_cast<size_t>(length));
    open.position += static_cast<size_t>(length);
    return length;
}

int MemoryDevice::close(int fd) {
    Store& d = store();
    if (fd < 0 || static_cast<size_t>(fd) >= d.slots.size() || !d.slots[fd].open) return kBadDescriptor;
    MemoryFile& open = d.slots[fd];
    if (open.writes) {
        const std::vector<uint8_t>& bytes = d.files[open.name];
        quarnel_web_host_file(open.name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
        recordOutcome("host:" + open.name, OpenFile{}, true);
    }
    open = {};
    return 0;
}

} // namespace

} // namespace host::files

host::files::Device& host::start::pageFiles() {
    static host::files::MemoryDevice device;
    return device;
}
