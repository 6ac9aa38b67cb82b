// What the fault tests share: the programs, a run of one in a scratch folder, and the folder's
// entries.
#pragma once

#include "platform/host/frontend/tests/programs.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace faults {

using quarnel::testing::ProgramRun;
using quarnel::testing::TempDir;
namespace fs = std::filesystem;

inline const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// Runs `args` in `dir`, ended after a minute: a program that blocks shows as status 124.
inline ProgramRun run(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "60"});
    return quarnel::testing::runProgram(args, dir.path(), kNoDisplay);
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
