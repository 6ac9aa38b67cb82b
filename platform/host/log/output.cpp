#include "platform/host/log/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace host::log {

void keepRunningWhenWritesFail() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// `cause`: the errno of a write that failed before the flush, 0 when none did or it is not known.
bool flushedAndChecked(const char* program, int cause) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!cause) cause = errno;
    if (flushed && !std::ferror(stdout)) return true;
    // A write that failed earlier leaves its mark on the stream but no cause.
    std::fprintf(stderr, "%s: the standard output could not be written%s%s\n", program, cause ? ": " : "",
                 cause ? std::strerror(cause) : "");
    std::clearerr(stdout); // said once
    return false;
}

} // namespace

bool standardOutputWritten(const char* program) {
    return flushedAndChecked(program, 0);
}

bool printedOnStandardOutput(const std::string& text, const char* program) {
    errno = 0;
    const bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return flushedAndChecked(program, whole ? 0 : errno);
}

} // namespace host::log
