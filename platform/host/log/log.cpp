/*
 * Remembers each distinct message in one process-wide set guarded by a mutex, so a repeat returns
 * before anything is printed.
 */
#include "platform/host/log/log.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace host {

void logOnce(const std::string& message) {
    static std::mutex lock;
    static std::unordered_set<std::string> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (!seen.insert(message).second) return;
    std::fprintf(stderr, "quarnel: %s\n", message.c_str());
}

} // namespace host
