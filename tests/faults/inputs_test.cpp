// Every input file of the programs that cannot be read to its end: a message naming it, the
// program's status for a bad input, and nothing written; never an abort and never an empty read.
#include "tests/faults/faults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace faults {
namespace {

constexpr const char* kInput = "@INPUT@";

struct Command {
    std::vector<std::string> args; // kInput stands for the input
    int status;                    // the program's status for an input it cannot use
};

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {{QUARNEL_DEMO_EXE, "--headless", "--frames", "3", "--pad-script", kInput}, 2},
        {{GS_REPLAY_EXE, kInput, "--print"}, 1},
        {{GS_REPLAY_EXE, kInput, "--dump", "frames"}, 1},
        {{QUARNEL_PACK_EXE, "pack", kInput, "-o", "image"}, 1},
        {{QUARNEL_PACK_EXE, "pack", kInput, "--elf", "-o", "image"}, 1},
        {{QUARNEL_PACK_EXE, "list", kInput}, 1},
        {{QUARNEL_PACK_EXE, "test", kInput}, 1},
        {{QUARNEL_PACK_EXE, "unpack", kInput, "-o", "sections"}, 1},
    };
    return list;
}

// Root reads a file whatever its mode: the program is then run without the capabilities that let
// it, where setpriv is there to drop them.
std::vector<std::string> withoutReadOverride() {
    if (geteuid() != 0) return {};
    if (access("/usr/bin/setpriv", X_OK) != 0) return {"skip"};
    return {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search"};
}

TEST(UnreadableInputs, AreRefusedByEveryProgramThatReadsAFile) {
    struct Input {
        const char* what;
        std::string path;
        bool permission = false;
    };
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    writeText(dir.path() / "secret", "0 -\n");
    chmod((dir.path() / "secret").c_str(), 0);
    const Input inputs[] = {
        {"a directory", "folder"},
        {"/proc/self/mem", "/proc/self/mem"},
        {"a missing file", "missing"},
        {"a file without read permission", "secret", true},
    };
    const std::vector<std::string> before = entries(dir.path());
    for (const Input& input : inputs) {
        std::vector<std::string> prefix =
            input.permission ? withoutReadOverride() : std::vector<std::string>{};
        if (prefix == std::vector<std::string>{"skip"}) {
            std::printf("skipped: %s (running as root, and setpriv is not there to drop the override)\n",
                        input.what);
            continue;
        }
        for (const Command& command : commands()) {
            std::vector<std::string> args = prefix;
            for (const std::string& arg : command.args)
                args.push_back(arg == kInput ? input.path : arg);
            ProgramRun r = run(dir, args);
            std::string shown = input.what + std::string(": ") + command.args[0] + " " + command.args[1];
            EXPECT_EQ(r.status, command.status) << shown << "\n" << r.err << r.out;
            EXPECT_NE((r.err + r.out).find(input.path), std::string::npos) << shown << "\n" << r.err << r.out;
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << shown;
            EXPECT_EQ(entries(dir.path()), before) << shown << ": something was written";
        }
    }
}

TEST(UnreadableInputs, APipeIsReadToItsEnd) {
    TempDir dir;
    // The script ends the run at once: a script lost on the way would let it run to the frame limit,
    // which the 1000 frames of the run make plain in its frame count.
    ProgramRun demo =
        run(dir, {"/bin/sh", "-c",
                  "printf '0 -\\n3 end\\n' | " + quarnel::testing::shellWord(QUARNEL_DEMO_EXE) +
                      " --headless --pad-script /dev/stdin --frames 1000 --gs-trace trace.gst"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    ProgramRun replay = run(
        dir, {"/bin/sh", "-c",
              "cat trace.gst | " + quarnel::testing::shellWord(GS_REPLAY_EXE) + " /dev/stdin --dump frames"});
    EXPECT_EQ(replay.status, 0) << replay.err << replay.out;
    size_t frames = entries(dir.path() / "frames").size();
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 20u) << "the pad script read through the pipe was not the one played";

    writeText(dir.path() / "input.bin", std::string(5000, 'q'));
    ProgramRun packed = run(dir, {"/bin/sh", "-c",
                                  "cat input.bin | " + quarnel::testing::shellWord(QUARNEL_PACK_EXE) +
                                      " pack /dev/stdin -o image --quiet"});
    EXPECT_EQ(packed.status, 0) << packed.out;
    ProgramRun listed =
        run(dir, {"/bin/sh", "-c",
                  "cat image | " + quarnel::testing::shellWord(QUARNEL_PACK_EXE) + " list /dev/stdin"});
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("unpacked 5000"), std::string::npos) << listed.out;
}

// An endless device given to the packer is read to its stated limit and refused there, with a
// message naming it; nothing is written and nothing aborts. (The demo's pad script: below.)
TEST(EndlessInputs, AreReadToTheStatedLimitAndRefused) {
    struct Command {
        const char* device;
        std::vector<std::string> args; // kInput stands for the device
        int status;
        const char* message;
    };
    const Command commands[] = {
        {"/dev/zero",
         {QUARNEL_PACK_EXE, "pack", kInput, "-o", "image"},
         1,
         ": longer than 64 MiB, the most quarnel-pack reads"},
        {"/dev/zero", {QUARNEL_PACK_EXE, "pack", kInput, "--elf", "-o", "image"}, 1, ": longer than 64 MiB"},
        {"/dev/zero", {QUARNEL_PACK_EXE, "list", kInput}, 1, ": longer than 64 MiB"},
        {"/dev/zero", {QUARNEL_PACK_EXE, "test", kInput}, 1, ": longer than 64 MiB"},
        {"/dev/zero", {QUARNEL_PACK_EXE, "unpack", kInput, "-o", "sections"}, 1, ": longer than 64 MiB"},
        // Endless and never the same: the same limit.
        {"/dev/urandom", {QUARNEL_PACK_EXE, "list", kInput}, 1, ": longer than 64 MiB"},
    };
    TempDir dir;
    for (const Command& command : commands) {
        std::vector<std::string> args;
        for (const std::string& arg : command.args)
            args.push_back(arg == kInput ? command.device : arg);
        ProgramRun r = run(dir, args);
        std::string shown = command.device + std::string(": ") + command.args[0] + " " + command.args[1];
        EXPECT_EQ(r.status, command.status) << shown << "\n" << r.err << r.out;
        EXPECT_NE(r.err.find(command.device + std::string(command.message)), std::string::npos)
            << shown << "\n"
            << r.err;
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << shown;
        EXPECT_TRUE(entries(dir.path()).empty()) << shown << ": something was written";
    }
}

} // namespace
} // namespace faults
