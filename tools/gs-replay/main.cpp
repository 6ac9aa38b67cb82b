// gs-replay: plays a GS trace into the emulated GS and writes the displayed frames as PNG files, or
// lists the trace.
//
//   gs-replay TRACE --dump DIR   frame n (the picture after the nth DISPFB1/DISPFB2 write) goes to
//                                DIR/frame-0000n.png
//   gs-replay TRACE --print      a listing of the trace
//   --gs-threads N               draw on N threads, 0 on the processors (up to 8); default 1
//
// A malformed trace is reported with the byte offset of the fault (exit 1) before anything is
// written; bad arguments exit 2.
#include "platform/host/gs/gs.h"
#include "platform/host/png/png.h"
#include "platform/host/traces/trace.h"
#include "tools/gs-replay/print.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

int usage(const char* message) {
    if (message) std::fprintf(stderr, "gs-replay: %s\n", message);
    std::fprintf(stderr,
                 "usage: gs-replay TRACE --dump DIR [--gs-threads N]\n       gs-replay TRACE --print\n");
    return kUsage;
}

int dump(const std::vector<host::gs::trace::Record>& records, const std::string& dir, int threads) {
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
    gs.setDisplayListener([&] {
        if (failed) return;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05llu.png",
                      static_cast<unsigned long long>(gs.displayWrites()));
        const host::gs::Picture picture = gs.displayedPicture();
        if (picture.rgba.empty()) {
            error = std::string(name) + ": the display registers describe an empty picture";
            failed = true;
        } else if (!host::gs::writePng((std::filesystem::path(dir) / name).string(), picture, &error)) {
            failed = true;
        }
    });
    for (const auto& record : records) {
        host::gs::trace::replay(gs, record);
        if (failed) {
            std::fprintf(stderr, "gs-replay: %s\n", error.c_str());
            return kFailure;
        }
    }
    std::printf("gs-replay: %llu frames written to %s\n", static_cast<unsigned long long>(gs.displayWrites()),
                dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a frame's write fail, which is reported, rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string tracePath, dumpDir;
    bool print = false;
    int threads = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(nullptr);
            return 0;
        } else if (arg == "--dump") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage("--dump needs a directory");
            dumpDir = argv[++i];
        } else if (arg == "--gs-threads") {
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || n < 0 || n > 64)
                return usage("--gs-threads takes a thread count from 0 to 64");
            threads = n == 0 ? host::gs::defaultDrawingThreads() : static_cast<int>(n);
            ++i;
        } else if (arg == "--print") {
            print = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option '" + arg + "'").c_str());
        } else if (tracePath.empty()) {
            tracePath = arg;
        } else {
            return usage(("more than one trace given ('" + arg + "')").c_str());
        }
    }
    if (tracePath.empty()) return usage("no trace given");
    if (dumpDir.empty() == !print) return usage("give exactly one of --dump DIR and --print");

    std::vector<uint8_t> bytes;
    std::vector<host::gs::trace::Record> records;
    std::string error;
    if (!host::gs::trace::load(tracePath, &bytes, &records, &error)) {
        std::fprintf(stderr, "gs-replay: %s\n", error.c_str());
        return kFailure;
    }
    if (print) {
        gsreplay::printTrace(records, stdout);
        return 0;
    }
    return dump(records, dumpDir, threads);
}
