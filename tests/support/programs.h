// Running a built program to its end with its output captured, and a private X server for window
// tests. Every test that starts a program of this build does it through runProgram, so that one
// environment variable can put a wrapper command in front of all of them: QUARNEL_TEST_WRAPPER
// (e.g. "qemu-mipsel-static" or "node"), empty or unset to run the programs directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnel::testing {

// The whole file, empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// The whole file as bytes, empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

// The words of `text` split at spaces (the tests' argument lists hold no quoting).
std::vector<std::string> words(const std::string& text);

// The wrapper command from QUARNEL_TEST_WRAPPER, split into words; empty when there is none.
std::vector<std::string> wrapperCommand();

// The program a test names by its path in this build, or the same program of another build:
// QUARNEL_TEST_PROGRAMS names that build's program folder and QUARNEL_TEST_PROGRAM_SUFFIX the
// ending of its programs' files (".js" for the node build), so that this build's tests check
// programs that cannot start programs themselves. Unchanged when neither is set.
std::string programPath(const std::string& program);

struct ProgramRun {
    int status = -1; // the exit status, -1 when the program did not exit normally
    std::string out, err;
};

struct RunOptions {
    std::filesystem::path directory;                // working directory; empty: the test's own
    std::map<std::string, std::string> environment; // changes; an empty value unsets the variable
    bool errorIntoOutput = false;                   // standard error goes into `out` as well
    std::string name;                               // argv[0] of a program run directly
    std::vector<std::string> under;                 // commands of this machine that run the
                                                    // program, wrapper and all (timeout, prlimit)
    bool ofThisMachine = false;                     // `args` is a command of this machine (a shell
                                                    // line that puts the wrapper in itself)
};

// `program` as a shell line runs it: behind the wrapper command where there is one.
std::string shellWord(const std::string& program);

// Runs `args` (the program's path, then its arguments) with standard input from /dev/null and
// waits for it to end.
ProgramRun runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs `program` with `arguments` split at spaces, its standard error merged into `out` as a user
// sees both in a terminal.
ProgramRun runWithOutput(const std::string& program, const std::string& arguments);

// Runs `args` in `directory` with `environment` changes (an empty value unsets the variable).
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::filesystem::path& directory,
                             const std::map<std::string, std::string>& environment = {}) {
    RunOptions options;
    options.directory = directory;
    options.environment = environment;
    return runProgram(args, options);
}

// The folder of a run that the test processes of this build share. ctest starts every test case in
// a process of its own, so a demo run that several cases check would be made once per case: here
// the first process that asks for `name` makes it, under a lock that the others wait on, and every
// later one reads what it left. `make` fills the empty folder it is given. A folder made for
// another `identity` (another program file, wrapper or input; see programIdentity) is made anew.
// The folders stay in the build tree's scratch folder for the next test run of the same identity.
std::filesystem::path sharedRun(const std::string& name, const std::string& identity,
                                const std::function<void(const std::filesystem::path&)>& make);

// What makes runs of `program` differ between test runs: the file that runProgram starts (with its
// size and time of change) and the wrapper in front of it.
std::string programIdentity(const std::string& program);

// A fresh folder under the system's temporary directory, its name `prefix` and a unique ending,
// removed with everything in it at the end of the test. The path is empty when none can be made.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "quarnel-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An Xvfb server on a display number it picks itself, stopped when this goes.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Empty when the server did not come up.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace quarnel::testing
