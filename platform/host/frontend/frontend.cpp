// The front end of a host run: a window or a headless run, the pad's source (a script, the
// keyboard and controllers, or the built-in attract script), and what happens at each displayed
// frame (present, dump, snapshot, frame limit, end of the script).
#include "platform/host/frontend/frontend.h"

#include "platform/host/files/host_files.h"
#include "platform/host/frontend/attract.h"
#include "platform/host/frontend/controls.h"
#include "platform/host/frontend/pad_script.h"
#include "platform/host/frontend/window.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/log.h"
#include "platform/host/png/png.h"
#include "platform/host/runtime/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace host::frontend {
namespace {

struct Run {
    runtime::Options options;
    std::unique_ptr<Window> window;
    bool attract = false;
    bool endPending = false;      // the script's end read has come: end at the next frame
    bool snapshotPending = false; // keep the next displayed frame in the output folder
    // What the frame written last is for, as the run stood at its write: the GS shows each frame
    // before it requests the next.
    struct Frame {
        bool dump = false, snapshot = false, last = false;
    } frame;
    long snapshotsWritten = 0;
    // The pad script as the options check read it: a pipe can be read only once.
    std::optional<PadScript> script;
    std::string scriptPath;
};

Run& run() {
    static Run instance;
    return instance;
}

// A closed window or Escape ends the run from wherever the events were looked at.
void pumpWindow() {
    if (run().window && !run().window->pumpEvents()) runtime::endRun(0);
}

class LivePad final : public pad::Source {
  public:
    bool present(int64_t) override {
        pumpWindow();
        if (run().window->padPresent()) return true;
        // Set-up asks again at once while the pad is out; give the machine a breath between asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    }
    pad::Reading read(int64_t) override {
        pumpWindow();
        return run().window->padReading();
    }
};

std::string ensureDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error || !std::filesystem::is_directory(directory))
        return log::escaped(directory) + ": cannot create the folder" + (error ? ": " + error.message() : "");
    return {};
}

bool writeFrame(const std::string& directory, uint64_t frame, const gs::Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        log::logOnce("the display shows no picture: frames are not written");
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(frame));
    std::string error;
    if (png::writePng(directory + "/" + name, picture, &error)) return true;
    // The frames asked for cannot be had: the run ends rather than go on without them.
    std::fprintf(stderr, "%s: cannot write frames to %s: %s\n", log::programName(), directory.c_str(),
                 error.c_str());
    runtime::endRun(1);
}

// A frame that is written to a file, or that ends the run, is handled before its write returns:
// a file that cannot be written ends the run there, and the run ends at the same write whatever the
// GS's threads. A frame only presented is presented when the GS has drawn it, while the program
// goes on with the next.
gs::FrameRequest onDisplayWrite(uint64_t frame) {
    Run& r = run();
    Run::Frame& f = r.frame;
    f.dump = !r.options.dumpDir.empty() && frame % static_cast<uint64_t>(r.options.dumpEvery) == 0;
    f.snapshot = r.snapshotPending;
    r.snapshotPending = false;
    f.last = r.endPending || (r.options.frames > 0 && static_cast<int64_t>(frame) >= r.options.frames);
    return {r.window || f.dump || f.snapshot, f.dump || f.snapshot || f.last};
}

void onDisplayedFrame(uint64_t frame, const gs::Picture& picture) {
    Run& r = run();
    const Run::Frame f = r.frame;
    if (r.window) {
        r.window->present(picture);
        pumpWindow();
    }
    if (f.dump) writeFrame(r.options.dumpDir, frame, picture);
    if (f.snapshot) {
        std::error_code ignored;
        bool alreadyThere =
            f.dump && std::filesystem::equivalent(r.options.dumpDir, r.options.outDir, ignored);
        if (alreadyThere || writeFrame(r.options.outDir, frame, picture)) ++r.snapshotsWritten;
    }
    if (f.last) runtime::endRun(0);
}

void onScriptEvent(ScriptEvent event) {
    if (event == ScriptEvent::End)
        run().endPending = true;
    else
        run().snapshotPending = true;
}

// The run's summary of the host files: those written and where they are, those that failed. A run
// given its host folder says it only when a file failed or the folder is no longer where it was.
void reportHostFiles(bool always) {
    std::string written, failed;
    for (const files::Outcome& outcome : files::outcomes()) {
        std::string name = outcome.path.substr(outcome.path.find(':') + 1);
        if (outcome.failure.empty())
            written += (written.empty() ? "" : ", ") + name;
        else
            failed += (failed.empty() ? "" : ", ") + name + " (" + outcome.failure + ")";
    }
    if (!always && failed.empty() && files::folderLocation() == runtime::options().hostDir) return;
    if (!written.empty())
        std::fprintf(stderr, "%s: host files written to %s: %s\n", log::programName(),
                     files::folderLocation().c_str(), written.c_str());
    else if (failed.empty())
        std::fprintf(stderr, "%s: no host files were written\n", log::programName());
    if (!failed.empty())
        std::fprintf(stderr, "%s: host files not written: %s\n", log::programName(), failed.c_str());
}

[[noreturn]] void failStart(const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", log::programName(), error.c_str());
    runtime::endRun(2);
}

} // namespace

std::string checkOptions(const runtime::Options& options) {
    Run& r = run();
    if (!options.padScript.empty() && !(r.script && r.scriptPath == options.padScript)) {
        ParsedScript parsed = loadPadScript(options.padScript);
        if (!parsed.script) return parsed.error;
        r.script = std::move(parsed.script);
        r.scriptPath = options.padScript;
    }
    if (!options.dumpDir.empty()) {
        if (std::string error = ensureDirectory(options.dumpDir); !error.empty()) return "--dump " + error;
    }
    return {};
}

void start(const runtime::Options& options, const Display& display) {
    Run& r = run();
    r.options = options;
    if (std::string error = checkOptions(options); !error.empty()) failStart(error);
    std::optional<PadScript> script = std::move(r.script);
    r.script.reset();

    if (!options.headless && display.available()) {
        std::string error;
        r.window = display.open(runtime::program().title, &error);
        if (!r.window) log::logOnce("no window (" + error + "): running headless");
    }
    if (!r.window && !script && !runtime::program().attractRun) {
        // Nothing would end the run: the pad idles for a stated number of frames.
        script = PadScript{};
        if (r.options.frames == 0) {
            r.options.frames = runtime::kHeadlessFrames;
            std::fprintf(stderr,
                         "%s: headless run without a pad script: it ends after %lld frames (--frames N for "
                         "another count)\n",
                         log::programName(), static_cast<long long>(runtime::kHeadlessFrames));
        }
    }
    if (!r.window && !script) {
        ParsedScript parsed = parsePadScript(attractScript(), "attract script");
        if (!parsed.script) failStart(parsed.error);
        script = std::move(parsed.script);
        script->snapshots = attractSnapshotReads();
        if (std::string error = ensureDirectory(options.outDir); !error.empty()) failStart("--out " + error);
        if (!options.hostDirGiven) runtime::setHostDirectory(options.outDir);
        r.attract = true;
    }
    if (std::string error = files::openFolder(runtime::options().hostDir); !error.empty())
        failStart((options.hostDirGiven ? "--host-dir " : "the host folder ") + error);

    if (script)
        pad::attach(std::make_shared<ScriptedPad>(std::move(*script), onScriptEvent));
    else
        pad::attach(std::make_shared<LivePad>());

    gs::machineGs().setDisplayListener({onDisplayWrite, onDisplayedFrame});
    if (r.window) gs::machineGs().setVerticalBlankSource([] { run().window->waitForRefresh(); });
    runtime::atEndOfRun([] {
        Run& r = run();
        bool headless = !r.window;
        // A frame still to be presented goes unpresented, with the window.
        r.window.reset();
        gs::machineGs().setDisplayListener({});
        gs::machineGs().setVerticalBlankSource({});
        if (r.attract)
            std::fprintf(stderr, "%s: attract run: %ld frame%s in %s\n", log::programName(),
                         r.snapshotsWritten, r.snapshotsWritten == 1 ? "" : "s", r.options.outDir.c_str());
        if (headless) reportHostFiles(r.attract);
    });
}

std::string controlsHelp() {
    std::string buttons;
    for (const auto& [name, bit] : buttonNames())
        buttons += " " + name;
    return keyboardHelp() + modeControlsHelp() +
           "\nPad scripts (--pad-script FILE): one line per change, '#' starts a comment.\n"
           "  N BUTTONS [LX LY RX]    from pad read N on (0-based, every read counts) BUTTONS are held:\n"
           "                          names joined with +, or - for none; sticks 0-255, 128 if not given\n"
           "  N nodata                read N delivers nothing\n"
           "  N end                   the run ends at the displayed frame after read N\n"
           "  absent K [from S]       no pad for K state queries of set-up (K up to 1000000) from\n"
           "                          query S (default 0); set-up's last wait, which prints \"Pad is\n"
           "                          disconnected\", begins at query 3 (query 1 with digital)\n"
           "  digital                 a pad without its DualShock mode\n"
           "Buttons:" +
           buttons + "\n" +
           (runtime::program().attractRun
                ? "\nWithout a window (no display, or --headless) and without a pad script, the run plays a\n"
                  "built-in attract script and writes a few frames and the host files to the --out folder.\n"
                : "\nWithout a window (no display, or --headless) and without a pad script, the pad idles "
                  "and\n"
                  "the run ends after " +
                      std::to_string(runtime::kHeadlessFrames) +
                      " displayed frames (--frames N for another count).\n");
}

} // namespace host::frontend
