#include "tests/support/programs.h"

#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>

extern char** environ;

namespace quarnel::testing {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

std::vector<std::string> wrapperCommand() {
    const char* wrapper = std::getenv("QUARNEL_TEST_WRAPPER");
    return wrapper ? words(wrapper) : std::vector<std::string>{};
}

std::string programPath(const std::string& program) {
    const char* folder = std::getenv("QUARNEL_TEST_PROGRAMS");
    const char* suffix = std::getenv("QUARNEL_TEST_PROGRAM_SUFFIX");
    // With the folder "alt" and the suffix ".elf", "out/demo" becomes "alt/demo.elf"; with the
    // suffix alone its own folder stays.
    if ((!folder || !*folder) && (!suffix || !*suffix)) return program;
    std::filesystem::path path(program);
    if (folder && *folder) path = std::filesystem::path(folder) / path.filename();
    return path.string() + (suffix ? suffix : "");
}

std::string programIdentity(const std::string& program) {
    std::string identity;
    for (const std::string& word : wrapperCommand())
        identity += word + " ";
    const std::string path = programPath(program);
    identity += path;
    struct stat file {};
    if (stat(path.c_str(), &file) == 0)
        identity += " " + std::to_string(file.st_size) + " " + std::to_string(file.st_mtim.tv_sec) + "." +
                    std::to_string(file.st_mtim.tv_nsec);
    return identity;
}

std::filesystem::path sharedRun(const std::string& name, const std::string& identity,
                                const std::function<void(const std::filesystem::path&)>& make) {
    namespace fs = std::filesystem;
    const fs::path scratch = QUARNEL_TEST_SCRATCH;
    const fs::path folder = scratch / name, stamp = scratch / (name + ".identity");
    fs::create_directories(scratch);
    // The lock is held until the folder is whole, so that no process reads a run still being made.
    const int lock = open((scratch / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    // The test program itself is part of what the run depends on: it makes the run.
    std::error_code noSelf;
    const fs::path self = fs::read_symlink("/proc/self/exe", noSelf);
    struct stat selfFile {};
    const std::string whole =
        identity + "\n" + self.string() + " " +
        (stat(self.c_str(), &selfFile) == 0 ? std::to_string(selfFile.st_mtim.tv_sec) : "");
    if (readFile(stamp) != whole || !fs::is_directory(folder)) {
        std::error_code ignored;
        fs::remove(stamp, ignored);
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        make(folder);
        std::ofstream(stamp, std::ios::binary) << whole;
    }
    if (lock >= 0) close(lock); // and with it the lock
    return folder;
}

ProgramRun runProgram(const std::vector<std::string>& programArgs, const RunOptions& options) {
    ProgramRun run;
    if (programArgs.empty()) return run;
    std::vector<std::string> args = programArgs;
    if (!options.ofThisMachine) args[0] = programPath(args[0]);
    TempDir capture;
    if (capture.path().empty()) return run;
    const std::filesystem::path outPath = capture.path() / "stdout", errPath = capture.path() / "stderr";

    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        size_t eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : options.environment) {
        // An empty value removes the variable instead of setting it to nothing, so a caller can
        // hide one that the tests inherited.
        if (value.empty())
            env.erase(name);
        else
            env[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);

    std::vector<std::string> command = options.under;
    std::vector<std::string> wrapper = options.ofThisMachine ? std::vector<std::string>{} : wrapperCommand();
    command.insert(command.end(), wrapper.begin(), wrapper.end());
    const bool wrapped = !command.empty();
    command.insert(command.end(), args.begin(), args.end());
    // These hold pointers into command and envText, so neither may change from here until the
    // exec.
    std::vector<char*> argv, envp;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Only the name the program sees changes; the exec below still takes its path from command[0].
    // Under a wrapper argv[0] belongs to the wrapper and is left alone.
    if (!wrapped && !options.name.empty()) argv[0] = const_cast<char*>(options.name.c_str());
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // Status 126 means the child's setup failed and 127 that the exec did. _exit keeps the
        // child from running the test process's exit handlers or flushing its buffers a second
        // time.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sharing one descriptor shares the file offset, so both streams land in the order
        // written. No stderr file is then made, and run.err reads as empty.
        int err = options.errorIntoOutput ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The wrapper is looked for on PATH; a program run directly is named by its path.
        if (wrapped)
            execvpe(command[0].c_str(), argv.data(), envp.data());
        else
            execve(command[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // A child ended by a signal leaves run.status at its initial value. Waiting before reading
    // cannot deadlock, as the output goes to files and not to pipes that could fill.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::string shellWord(const std::string& program) {
    std::string line;
    for (const std::string& word : wrapperCommand())
        line += word + " ";
    return line + programPath(program);
}

ProgramRun runWithOutput(const std::string& program, const std::string& arguments) {
    std::vector<std::string> args = words(arguments);
    args.insert(args.begin(), program);
    RunOptions options;
    options.errorIntoOutput = true;
    return runProgram(args, options);
}

} // namespace quarnel::testing
