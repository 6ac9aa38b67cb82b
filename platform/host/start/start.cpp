#include "platform/host/start/start.h"

#include "platform/host/bus/bus.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/output.h"
#include "platform/host/runtime/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace host::start {
namespace {

// --help: the options, then the front end's controls.
std::string helpText(const char* program) {
    return runtime::usageText(program) + frontend::controlsHelp();
}

} // namespace

runtime::Options parseOptionsOrExit(int argc, char** argv, int* programArguments) {
    const char* program = argc > 0 ? argv[0] : "quarnel";
    if (const char* slash = program ? std::strrchr(program, '/') : nullptr) program = slash + 1;
#ifdef __EMSCRIPTEN__
    // Under node the program is named by its script, quarnel-demo.js: its messages use the
    // program's own name, as the native build's do.
    std::string name = program ? program : "quarnel";
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0) name.resize(name.size() - 3);
    program = name.c_str();
#endif
    runtime::ParseResult parsed = runtime::parseOptions(argc, argv);
    switch (parsed.action) {
    case runtime::ParseResult::Action::Help:
        std::exit(log::printedOnStandardOutput(helpText(program), program) ? 0 : 1);
    case runtime::ParseResult::Action::Error:
        std::fprintf(stderr, "%s: %s\n\n%s", program, parsed.error.c_str(), helpText(program).c_str());
        std::exit(2);
    case runtime::ParseResult::Action::Run:
        break;
    }
    if (programArguments) *programArguments = parsed.programArguments;
    // Every file the demo writes would be lost in a host folder that is not there.
    if (parsed.options.hostDirGiven) {
        struct stat status {};
        const char* dir = parsed.options.hostDir.c_str();
        const char* fault = stat(dir, &status) != 0    ? std::strerror(errno)
                            : !S_ISDIR(status.st_mode) ? "not a folder"
                                                       : nullptr;
        if (fault) {
            std::fprintf(stderr, "%s: --host-dir %s: %s\n", program, log::escaped(dir).c_str(), fault);
            std::exit(2);
        }
    }
    // A bad pad script or output folder is reported before anything runs or is written.
    if (std::string error = frontend::checkOptions(parsed.options); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    return parsed.options;
}

Devices nativeDevices() {
    return {&frontend::nativeDisplay(), &files::diskDevice()};
}

void startMachine(const runtime::Options& runOptions, const Devices& devices) {
    runtime::setOptions(runOptions);
    log::keepRunningWhenWritesFail();
    files::useDevice(*devices.files);
    bus::start(runOptions);
    frontend::start(runOptions, *devices.display);
}

} // namespace host::start
