// Running a program to its end with its output captured, and a private X server for window tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts child processes for tests and cleans up after them. A program run to its end writes its
// output to files in its working directory, which are read back once it has exited and then
// removed. The display server instead lives as long as its object and reports its display number
// through a pipe. The environment declared here is the test process's own, the base to which a
// run's changes are applied.
extern char** environ;

namespace quarnel::testing {

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ProgramRun {
    int status = -1; // the exit status, -1 when the program did not exit normally
    std::string out, err;
};

// Runs `args` in `directory` with `environment` changes (an empty value unsets the variable).
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::filesystem::path& directory,
                             const std::map<std::string, std::string>& environment = {}) {
    // The names are fixed, so two runs in one directory must not overlap.
    std::filesystem::path outPath = directory / ".run-stdout", errPath = directory / ".run-stderr";
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Only the first equals sign splits an entry: "A=b=c" becomes A with the value "b=c".
        size_t eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty())
            env.erase(name);
        else
            env[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    // These arrays point into args and envText, so envText must be complete first: growing it
    // later could move its strings. execve needs both to end in a null pointer, and does not
    // search PATH, so args[0] must be a path.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit so that it does not flush the parent's copied buffers or
        // run its exit handlers. Status 126 means the directory could not be entered, 127 that the
        // program could not be started.
        if (chdir(directory.c_str()) != 0) _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    // A failed fork or a death by signal leaves the status at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

// A fresh folder under the system's temporary directory, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place; on failure the path stays
        // empty and the destructor removes nothing.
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
            // The pipe's write end stays open across exec, so the server can be told its number.
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's copy closed, a server that dies early ends the pipe, and the read
        // below stops at once instead of waiting out the deadline.
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            // Waiting in 200 ms slices lets the deadline be checked again while the server is
            // silent.
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            // The number arrives as digits and a newline: "5" and a newline make the display ":5".
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        // The guard matters: kill with -1 would signal every process it may. Waiting afterwards
        // reaps the server, leaving no zombie.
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
