// What the disk and the page's memory file devices share: the rule for names, the record of what the
// run wrote, and the console's file calls, which reach the device the run uses.
#include "platform/host/files/host_files.h"

#include "platform/host/log/log.h"
#include "platform/host/runtime/machine.h"

#include <algorithm>

namespace host::files {
namespace {

std::vector<Outcome>& record() {
    static std::vector<Outcome> list;
    return list;
}

Device*& chosenDevice() {
    static Device* device = &diskDevice();
    return device;
}

} // namespace

void useDevice(Device& device) {
    chosenDevice() = &device;
}

std::string openFolder(const std::string& directory) {
    return chosenDevice()->openFolder(directory);
}

std::string folderLocation() {
    return chosenDevice()->folderLocation();
}

bool plainlyInside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

std::vector<Outcome> outcomes() {
    return record();
}

void recordOutcome(const std::string& path, const OpenFile& file, bool written) {
    std::vector<Outcome>& list = record();
    auto known = std::find_if(list.begin(), list.end(), [&](const Outcome& o) { return o.path == path; });
    if (known == list.end()) known = list.insert(list.end(), Outcome{path, {}});
    known->failure = written ? std::string() : file.failure.empty() ? "the write failed" : file.failure;
    if (written) return;
    log::logOnce(path + " could not be written (" + known->failure + ")" +
                 (file.earlier ? ": the earlier file is kept" : ""));
    runtime::hostFileFailed();
}

} // namespace host::files

int fioOpen(const char* path, int flags) {
    return host::files::chosenDevice()->open(path, flags);
}

int fioWrite(int fd, const void* data, int length) {
    return host::files::chosenDevice()->write(fd, data, length);
}

int fioClose(int fd) {
    return host::files::chosenDevice()->close(fd);
}
