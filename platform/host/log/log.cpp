#include "platform/host/log/log.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace host::log {
namespace {

std::string& nameOfProgram() {
    static std::string name = "quarnel";
    return name;
}

} // namespace

const char* programName() {
    return nameOfProgram().c_str();
}

void setProgramName(const char* name) {
    if (name && *name) nameOfProgram() = name;
}

void logOnce(const std::string& message) {
    static std::mutex lock;
    static std::unordered_set<std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (!seen.insert(message).second) return;
    std::fprintf(stderr, "%s: %s\n", programName(), message.c_str());
}

} // namespace host::log
