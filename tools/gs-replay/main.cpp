// gs-replay: plays a GS trace into the emulated GS, as a debugger of what the GS received: the
// displayed frames, a decoded listing, the registers at a draw, the picture after each draw, local
// memory as pictures. `gs-replay --help` describes every option.
//
// A malformed trace is reported with the byte offset of the fault (exit 1) before anything is
// written; a trace cut short is replayed up to its last whole record, with a warning that says
// where it ends. Bad arguments exit 2.
#include "platform/host/gs/gs.h"
#include "platform/host/png/png.h"
#include "platform/host/traces/trace.h"
#include "tools/gs-replay/print.h"
#include "tools/gs-replay/views.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: gs-replay TRACE ACTION [--frames LIST] [--draw N] [--gs-threads N]\n"
    "\n"
    "Plays a GS trace (recorded by the demo's --gs-trace FILE, compressed or not) into the emulated\n"
    "GS. Frame n is what the GS received up to its nth write of DISPFB1 or DISPFB2; what follows the\n"
    "last one is one more frame, never shown. Draw d of a frame begins at its dth PRIM write and runs\n"
    "to the next. Frames and draws count from 1.\n"
    "\n"
    "Actions (exactly one):\n"
    "  --dump DIR          write each displayed frame as DIR/frame-NNNNN.png\n"
    "                        gs-replay demo.gst --dump frames\n"
    "  --print             list the trace: frames, numbered draws, every register write with its\n"
    "                      fields decoded, image transfers summarised (size, format, destination,\n"
    "                      checksum)\n"
    "                        gs-replay demo.gst --print --frames 30 --draw 2\n"
    "  --state             the GS's registers after the PRIM write of --draw N of one frame (at the\n"
    "                      frame's end without --draw)\n"
    "                        gs-replay demo.gst --state --frames 30 --draw 2\n"
    "  --draws DIR         the buffer each draw of one frame drew into, after the draw, as\n"
    "                      DIR/frame-NNNNN-draw-DDD.png\n"
    "                        gs-replay demo.gst --draws draws --frames 30\n"
    "  --memory DIR        local memory after --draw N of one frame (its end without --draw) as\n"
    "                      pictures: display.png, frameC.png, zbufC.png (depth as grey), tex0_C.png\n"
    "                      for drawing context C, transfer-NN.png for each image transfer so far\n"
    "                        gs-replay demo.gst --memory memory --frames 30\n"
    "  --uncompressed FILE write the trace uncompressed to FILE (the form --gs-trace-uncompressed\n"
    "                      records), e.g. to compare two traces byte for byte\n"
    "                        gs-replay demo.gst --uncompressed demo.raw.gst\n"
    "\n"
    "Selection:\n"
    "  --frames LIST       frames A-B, a list A,B,C, or one frame N (default every frame);\n"
    "                      --state, --draws and --memory take one frame\n"
    "                        gs-replay demo.gst --dump frames --frames 10-20,40\n"
    "  --draw N            one draw of the frames (with --print, --state and --memory)\n"
    "\n"
    "Other:\n"
    "  --gs-threads N      draw on N threads, 0 on the processors (up to 8); default 1; the same\n"
    "                      pictures for every N\n"
    "  --help              this text\n"
    "\n"
    "A trace cut short (a recording killed) is replayed up to its last whole record with a warning\n"
    "that says where it ends; any other malformed trace is refused with the byte offset of the fault.\n"
    "Exit status: 0 done, 1 the trace or an output failed, 2 bad arguments.\n";

int usage(const std::string& message) {
    std::fprintf(stderr, "gs-replay: %s\n%s", message.c_str(), kHelp);
    return kUsage;
}

// Plain decimal digits only, at most a million million.
bool parseNumber(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 12) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// "A-B", "A,B,C" or a mixture; frames from 1; ranges of at most a million frames.
bool parseFrames(const std::string& text, std::vector<uint64_t>& frames) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        const size_t dash = part.find('-');
        uint64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parseNumber(part, first)) return false;
            last = first;
        } else if (!parseNumber(part.substr(0, dash), first) || !parseNumber(part.substr(dash + 1), last)) {
            return false;
        }
        if (first == 0 || last < first || last - first > 1000000) return false;
        for (uint64_t f = first; f <= last; ++f)
            frames.push_back(f);
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return !frames.empty();
}

int dump(const std::vector<host::traces::Record>& records, const gsreplay::Selection& selection,
         const std::string& dir, int threads) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "gs-replay: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return kFailure;
    }
    host::gs::Gs gs;
    gs.setDrawingThreads(threads);
    std::string error;
    bool failed = false;
    uint64_t written = 0;
    // Each selected frame is written before its write returns, so that a failure stops the replay there.
    auto wanted = [&](uint64_t frame) { return !failed && selection.hasFrame(frame); };
    gs.setDisplayListener(
        {[&](uint64_t frame) {
             const bool write = wanted(frame);
             return host::gs::FrameRequest{write, write};
         },
         [&](uint64_t frame, const host::gs::Picture& picture) {
             if (!wanted(frame)) return;
             char name[32];
             std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(frame));
             if (picture.rgba.empty()) {
                 error = std::string(name) + ": the display registers describe an empty picture";
                 failed = true;
             } else if (!host::png::writePng((std::filesystem::path(dir) / name).string(), picture, &error)) {
                 failed = true;
             } else {
                 ++written;
             }
         }});
    for (const auto& record : records) {
        host::traces::replay(gs, record);
        if (failed) {
            std::fprintf(stderr, "gs-replay: %s\n", error.c_str());
            return kFailure;
        }
    }
    std::printf("gs-replay: %llu frames written to %s\n", static_cast<unsigned long long>(written),
                dir.c_str());
    return 0;
}

// The decoded trace to a file, written under a temporary name and renamed into place.
int writeUncompressed(const std::vector<uint8_t>& bytes, const std::string& path) {
    const std::string temporary = path + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            ok = false, errno = put < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(put);
    }
    int cause = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, cause = errno;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, cause = errno;
    if (!ok) {
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "gs-replay: cannot write %s: %s\n", path.c_str(), std::strerror(cause));
        return kFailure;
    }
    std::printf("gs-replay: %zu bytes of uncompressed trace written to %s\n", bytes.size(), path.c_str());
    return 0;
}

enum class Action { None, Dump, Print, State, Draws, Memory, Uncompressed };

int run(int argc, char** argv) {
    std::string tracePath, target;
    Action action = Action::None;
    gsreplay::Selection selection;
    int threads = 1;
    auto setAction = [&](Action a) -> std::string {
        if (action != Action::None)
            return "give only one of --dump, --print, --state, --draws, --memory and --uncompressed";
        action = a;
        return {};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";
        std::string problem;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--dump" || arg == "--draws" || arg == "--memory" || arg == "--uncompressed") {
            if (!hasValue || value.empty())
                return usage(arg + (arg == "--uncompressed" ? " needs a file name" : " needs a directory"));
            problem = setAction(arg == "--dump"     ? Action::Dump
                                : arg == "--draws"  ? Action::Draws
                                : arg == "--memory" ? Action::Memory
                                                    : Action::Uncompressed);
            target = value;
            ++i;
        } else if (arg == "--print" || arg == "--state") {
            problem = setAction(arg == "--print" ? Action::Print : Action::State);
        } else if (arg == "--frames") {
            if (!hasValue || !parseFrames(value, selection.frames))
                return usage("--frames takes frames from 1 as A-B, A,B,C or N, not '" + value + "'");
            ++i;
        } else if (arg == "--draw") {
            if (!hasValue || !parseNumber(value, selection.draw) || selection.draw == 0)
                return usage("--draw takes a draw number from 1, not '" + value + "'");
            ++i;
        } else if (arg == "--gs-threads") {
            uint64_t n = 0;
            if (!hasValue || !parseNumber(value, n) || n > 64)
                return usage("--gs-threads takes a thread count from 0 to 64");
            threads = n == 0 ? host::gs::defaultDrawingThreads() : static_cast<int>(n);
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option '" + arg + "'");
        } else if (tracePath.empty()) {
            tracePath = arg;
        } else {
            return usage("more than one trace given ('" + arg + "')");
        }
        if (!problem.empty()) return usage(problem);
    }
    if (tracePath.empty()) return usage("no trace given");
    if (action == Action::None)
        return usage(
            "give one of --dump DIR, --print, --state, --draws DIR, --memory DIR and --uncompressed FILE");
    const bool oneFrame = action == Action::State || action == Action::Draws || action == Action::Memory;
    if (oneFrame && selection.frames.size() != 1)
        return usage("--state, --draws and --memory take one frame: --frames N");
    if (selection.draw != 0 &&
        (action == Action::Dump || action == Action::Draws || action == Action::Uncompressed))
        return usage("--draw goes with --print, --state and --memory");

    std::vector<uint8_t> bytes;
    std::vector<host::traces::Record> records;
    std::string error;
    host::traces::Ending ending;
    if (!host::traces::load(tracePath, &bytes, &records, &error, &ending)) {
        std::fprintf(stderr, "gs-replay: %s\n", error.c_str());
        return kFailure;
    }
    if (ending.cut)
        std::fprintf(stderr, "gs-replay: warning: %s: %s\n", tracePath.c_str(), ending.message.c_str());

    if (action == Action::Uncompressed) return writeUncompressed(bytes, target);
    if (action == Action::Dump) return dump(records, selection, target, threads);
    if (action == Action::Print) {
        gsreplay::printTrace(records, selection, stdout);
        return 0;
    }
    const gsreplay::Index index = gsreplay::indexTrace(records);
    const uint64_t frame = selection.frames.front();
    if (frame > index.frames.size()) {
        std::fprintf(stderr, "gs-replay: the trace has %zu frames (%" PRIu64 " shown), not %" PRIu64 "\n",
                     index.frames.size(), index.shownFrames, frame);
        return kFailure;
    }
    const size_t draws = index.frames[frame - 1].draws.size();
    if (selection.draw > draws) {
        std::fprintf(stderr, "gs-replay: frame %" PRIu64 " has %zu draws, not %" PRIu64 "\n", frame, draws,
                     selection.draw);
        return kFailure;
    }
    if (action == Action::State) {
        gsreplay::printState(records, index, frame, selection.draw, stdout);
        return 0;
    }
    const std::vector<gsreplay::View> views =
        action == Action::Draws ? gsreplay::drawViews(records, index, frame, threads)
                                : gsreplay::memoryViews(records, index, frame, selection.draw, threads);
    if (action == Action::Draws && views.empty()) std::printf("frame %" PRIu64 " has no draws\n", frame);
    const bool ok = gsreplay::writeViews(views, target, stdout, &error);
    if (!ok) {
        std::fprintf(stderr, "gs-replay: %s\n", error.c_str());
        return kFailure;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a file's write fail, which is reported, rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "gs-replay: out of memory: the trace does not fit in this machine's memory\n");
        status = kFailure;
    }
    // What was printed must have reached the standard output whole.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gs-replay: cannot write the standard output: %s\n", std::strerror(errno));
        if (status == 0) status = kFailure;
    }
    return status;
}
