// The host's standard program start-up: reads the host options, brings up the emulated machine and
// calls the program's main routine, as the console's start-up would after setting up its thread
// and heap. Compiled into each program with its name (QUARNEL_PROGRAM_NAME), the title of its
// window (QUARNEL_PROGRAM_TITLE) and whether a headless run without a pad script plays the built-in
// attract run (QUARNEL_PROGRAM_ATTRACT_RUN, the demo's) or idles for a stated number of frames. A
// page (QUARNEL_PROGRAM_PAGE) runs on the page's devices, every other program on the native ones.
#include "platform/console.h"
#include "platform/host/runtime/machine.h"
#include "platform/host/runtime/termination.h"
#include "platform/host/start/start.h"

#include <vector>

#ifndef QUARNEL_PROGRAM_NAME
#define QUARNEL_PROGRAM_NAME "quarnel"
#endif
#ifndef QUARNEL_PROGRAM_TITLE
#define QUARNEL_PROGRAM_TITLE "Quarnel"
#endif
#ifndef QUARNEL_PROGRAM_ATTRACT_RUN
#define QUARNEL_PROGRAM_ATTRACT_RUN 1
#endif
#ifndef QUARNEL_PROGRAM_PAGE
#define QUARNEL_PROGRAM_PAGE 0
#endif

int main(int argc, char** argv) {
    host::runtime::Program program;
    program.name = QUARNEL_PROGRAM_NAME;
    program.title = QUARNEL_PROGRAM_TITLE;
    program.attractRun = QUARNEL_PROGRAM_ATTRACT_RUN != 0;
    host::runtime::setProgram(program);
    host::runtime::runToTermination([&] {
        int first = argc;
        host::runtime::Options options = host::start::parseOptionsOrExit(argc, argv, &first);
        host::runtime::installTerminationHandler();
#if QUARNEL_PROGRAM_PAGE
        host::start::startMachine(options, {&host::start::pageDisplay(), &host::start::pageFiles()});
#else
        host::start::startMachine(options, host::start::nativeDevices());
#endif
        // The program sees its own name and the arguments after "--", as the console's loader
        // passes a program its command line.
        std::vector<char*> arguments;
        if (argc > 0) arguments.push_back(argv[0]);
        for (int i = first; i < argc; ++i)
            arguments.push_back(argv[i]);
        const int count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        int status = programMain(count, arguments.data());
        host::runtime::endRun(status);
    });
}
