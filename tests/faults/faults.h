// What the fault tests share: the programs, a run of one in a scratch folder, and the folder's
// entries.
#pragma once

#include "tests/support/programs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace faults {

using quarnel::testing::ProgramRun;
using quarnel::testing::TempDir;
namespace fs = std::filesystem;

inline const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// Runs `args` in `dir`, ended after a minute: a program that blocks shows as status 124.
// Commands of this machine in front of the program (prlimit, setpriv) run it, and the wrapper
// command with it, under them.
inline ProgramRun run(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string programs[] = {QUARNEL_DEMO_EXE, GS_REPLAY_EXE, QUARNEL_PACK_EXE};
    auto program = std::find_first_of(args.begin(), args.end(), std::begin(programs), std::end(programs));
    quarnel::testing::RunOptions options;
    options.directory = dir.path();
    options.environment = kNoDisplay;
    options.under = {"/usr/bin/timeout", "60"};
    if (program == args.end()) {
        options.ofThisMachine = true; // a shell line: it names the programs through shellWord
        return quarnel::testing::runProgram(args, options);
    }
    options.under.insert(options.under.end(), args.begin(), program);
    return quarnel::testing::runProgram(std::vector<std::string>(program, args.end()), options);
}

// The entries of a folder (names, sorted), without the run's own output files.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (name.rfind(".run-", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace faults
