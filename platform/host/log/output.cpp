#include "platform/host/log/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace host {

void keepRunningWhenWritesFail() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

bool standardOutputWritten(const char* program) {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int cause = errno;
    if (flushed && !std::ferror(stdout)) return true;
    // A write that failed earlier leaves its mark on the stream but no cause.
    std::fprintf(stderr, "%s: the standard output could not be written%s%s\n", program, cause ? ": " : "",
                 cause ? std::strerror(cause) : "");
    return false;
}

} // namespace host
