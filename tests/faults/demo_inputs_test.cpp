// The demo's inputs as a hostile user gives them. Only the demo runs here, so the node build's
// demo can stand in for this build's (label programs).
#include "tests/faults/faults.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

// What the demo makes of a hostile pad script or option: refused with the input's bytes escaped,
// never echoed raw to the terminal; a number is plain decimal digits; a script's absence of the pad,
// which set-up waits through before the first frame, is bounded. The node build runs the same rows.
TEST(DemoInputs, HostileScriptsAndNumbersAreRefusedAndShownEscaped) {
    struct Case {
        const char* what;
        std::string script;            // written to script.pad when not empty
        std::vector<std::string> args; // after the demo's own --headless
        int status;
        const char* message;
    };
    const std::vector<std::string> scripted = {"--frames", "3", "--pad-script", "script.pad"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = scripted;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        {"an endless device as the script",
         "",
         {"--frames", "3", "--pad-script", "/dev/zero"},
         2,
         "/dev/zero: the pad script is longer than 64 MiB"},
        {"an absence past the bound", "absent 1000000000000\n0 -\n", scripted, 2,
         "script.pad:1: '1000000000000' is not a number of state queries from 0 to 1000000"},
        {"the longest absence", "absent 1000000\n0 -\n2 end\n", scripted, 0, ""},
        {"an escape sequence and a bell", "0 -\n\x1b]2;owned\x07 UP\n", scripted, 2,
         "script.pad:2: '\\x1B]2;owned\\x07' is neither a read number"},
        {"a NUL byte in a button name", std::string("0 UP+L\0R\n", 10), scripted, 2,
         "script.pad:1: unknown button 'L\\x00R'"},
        {"a terminal's control sequence introducer",
         "0 - 1 2 \x9b"
         "2J\n",
         scripted, 2, "stick value '\\x9B2J'"},
        {"a signed read number", "+5 UP\n", scripted, 2, "'+5' is neither a read number"},
        {"a frame count after a space", "0 -\n", with({"--frames", " 1"}), 2,
         "--frames takes a whole number of 1 or more, not ' 1'"},
        {"a signed frame count", "0 -\n", with({"--frames", "+5"}), 2,
         "--frames takes a whole number of 1 or more, not '+5'"},
        {"a thread count after a tab", "0 -\n", with({"--gs-threads", "\t2"}), 2,
         "--gs-threads takes a thread count from 0 to 64, not '\\x092'"},
        {"an escape sequence in an option's value", "0 -\n", with({"--region", "\x1b[2Jpal"}), 2,
         "--region takes ntsc or pal, not '\\x1B[2Jpal'"},
        {"an escape sequence in a folder's name", "0 -\n", with({"--dump", "file/\x1b[2J"}), 2,
         "--dump file/\\x1B[2J: cannot create the folder"},
        {"an escape sequence in the pad script's name",
         "",
         {"--pad-script", "\x1b[2J.pad"},
         2,
         "\\x1B[2J.pad: cannot read the pad script: No such file or directory"},
    };
    TempDir dir;
    writeText(dir.path() / "file", "");
    for (const Case& c : cases) {
        writeText(dir.path() / "script.pad", c.script);
        std::vector<std::string> args = {QUARNEL_DEMO_EXE, "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run(dir, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.what << "\n" << r.err << r.out;
        for (char byte : r.err)
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte <= 0x7E))
                << c.what << ": raw byte " << int(byte) << " in\n"
                << r.err;
    }
}

} // namespace
} // namespace faults
