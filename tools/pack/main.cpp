// quarnel-pack: writes, lists, checks and unpacks the packed program images that the loader carries.
#include "tools/pack/packer.h"

#include "platform/host/log/hex.h"
#include "platform/host/log/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using host::log::escaped;
using host::log::hex;
using host::log::HexLetters;

namespace {

// Covers faults in the input or image and also failed reads and writes; main returns it for every
// exception other than ArgumentError.
constexpr int kExitBadImage = 1;
constexpr int kExitBadArguments = 2;

// The most any input (a file to pack, an image) may hold: an image and what it unpacks to fit in
// the console's 32 MiB of main memory, and an executable with its debug information is well below
// this. A longer input, or an endless device, is refused once this much has been read.
constexpr size_t kLargestInput = size_t{64} << 20;

const char* kUsage =
    "Usage:\n"
    "  quarnel-pack pack INPUT -o IMAGE [options]   pack a file (or an ELF's loadable segments)\n"
    "  quarnel-pack list IMAGE                      show the header, sections and blocks\n"
    "  quarnel-pack test IMAGE                      run the loader's checks, verify the image's\n"
    "                                               integrity check and unpack it whole\n"
    "  quarnel-pack unpack IMAGE -o DIR             write each section's bytes to DIR/section-N.bin\n"
    "\n"
    "pack options:\n"
    "  --load-address ADDR   where the section is placed (default 0x100000)\n"
    "  --zero-size N         bytes to clear after the section (default 0)\n"
    "  --entry ADDR          where execution starts (default the load address, or the ELF entry)\n"
    "  --elf                 one section per loadable segment of an ELF input, with its zero tail\n"
    "  --force               pack an ELF that the loader cannot hand over to (another machine's,\n"
    "                        or one with no ELF headers at the entry address)\n"
    "  --fast                compress with lzo1x_1 instead of lzo1x_999\n"
    "  --quiet               print nothing on success\n"
    "\n"
    "An input or image longer than 64 MiB is refused.\n";

// Thrown for a faulty command line. It does not derive from std::exception, so main needs its own
// handler for it, which adds the usage text and exits with 2.
struct ArgumentError {
    std::string text;
};

struct PackOptions {
    std::string input, output;
    std::optional<uint32_t> loadAddress, zeroSize, entry;
    bool elf = false, quiet = false, force = false;
    pack::Compressor compressor = pack::Compressor::Best;
};

// Plain decimal digits, or 0x and hexadecimal digits: no sign, space or other base.
uint32_t parseWord(const std::string& option, const std::string& text) {
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hexadecimal ? 2 : 0;
    uint64_t value = 0;
    bool sound = text.size() > first;
    for (size_t i = first; sound && i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'                  ? c - '0'
                          : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
        value = value * (hexadecimal ? 16 : 10) + uint64_t(digit);
        sound = digit >= 0 && value <= UINT32_MAX;
    }
    if (!sound)
        throw ArgumentError{option + " takes a 32-bit number (decimal or 0x hex), not '" + text + "'"};
    return uint32_t(value);
}

std::vector<uint8_t> readFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw pack::PackError(path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int cause = errno;
            close(fd);
            throw pack::PackError(path + ": cannot read: " + std::strerror(cause));
        }
        if (got == 0) break;
        if (size_t(got) > kLargestInput - bytes.size()) {
            close(fd);
            throw pack::PackError(path + ": longer than " + std::to_string(kLargestInput >> 20) +
                                  " MiB, the most quarnel-pack reads");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(fd);
    return bytes;
}

// Repeats short writes until nothing is left: if 60 of 100 bytes go out, the next call starts at
// byte 60 with 40 left. On failure it closes fd and removes the temporary file, if one is named,
// before throwing. On success fd stays open, and the caller must close it and check the result.
void writeAll(int fd, const std::string& path, std::span<const uint8_t> bytes, const std::string& temporary) {
    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO is reported in its place.
            int cause = written < 0 ? errno : EIO;
            close(fd);
            if (!temporary.empty()) unlink(temporary.c_str());
            throw pack::PackError(path + ": cannot write: " + std::strerror(cause));
        }
        data += written;
        left -= size_t(written);
    }
}

// Writes through a temporary file beside the target and renames it, so a failure leaves no
// half-written file behind. A target that is no regular file (a device, a pipe) is written into
// as it is: renaming over it would replace it.
void writeFileWhole(const std::string& path, std::span<const uint8_t> bytes) {
    struct stat status {};
    // A failed stat counts as no existing target. If the path itself is unusable, creating the
    // temporary file below fails and reports it.
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        throw pack::PackError(path + ": cannot write: " + std::strerror(EISDIR));
    if (exists && !S_ISREG(status.st_mode)) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) throw pack::PackError(path + ": cannot write: " + std::strerror(errno));
        writeAll(fd, path, bytes, {});
        // Some write errors show up no earlier than at close, so its result counts as part of the
        // write.
        if (close(fd) != 0) throw pack::PackError(path + ": cannot write: " + std::strerror(errno));
        return;
    }
    // Being in the target's own folder keeps both names on one file system, which rename needs.
    // mkstemp replaces the six X characters, which must end the name.
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) throw pack::PackError(path + ": cannot create: " + std::strerror(errno));
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value goes straight back. It belongs to
    // the whole process, and files made by another thread in between would get the wrong mode.
    umask(mask);
    // With a mask of 022 the file gets mode 0644.
    fchmod(fd, 0666 & ~mask);
    writeAll(fd, path, bytes, temporary);
    // A failed close skips the rename, so the old target stays as it was. The cause is saved
    // before unlink can change errno.
    if (close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        int cause = errno;
        unlink(temporary.c_str());
        throw pack::PackError(path + ": cannot write: " + std::strerror(cause));
    }
}

PackOptions parsePackOptions(const std::vector<std::string>& args) {
    PackOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *std::exchange(inlineValue, std::nullopt);
            if (i + 1 >= args.size()) throw ArgumentError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "-o")
            options.output = value();
        else if (arg == "--load-address")
            options.loadAddress = parseWord(arg, value());
        else if (arg == "--zero-size")
            options.zeroSize = parseWord(arg, value());
        else if (arg == "--entry")
            options.entry = parseWord(arg, value());
        else if (arg == "--elf")
            options.elf = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--fast")
            options.compressor = pack::Compressor::Fast;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg.starts_with("-"))
            throw ArgumentError{"unknown option '" + args[i] + "'"};
        else if (options.input.empty())
            options.input = arg;
        else
            throw ArgumentError{"more than one input ('" + options.input + "', '" + arg + "')"};
        if (inlineValue) throw ArgumentError{arg + " takes no value"};
    }
    if (options.input.empty()) throw ArgumentError{"pack needs an INPUT file"};
    if (options.output.empty()) throw ArgumentError{"pack needs -o IMAGE"};
    if (options.elf && (options.loadAddress || options.zeroSize))
        throw ArgumentError{
            "--elf takes load addresses and zero sizes from the segments; drop --load-address "
            "and --zero-size"};
    return options;
}

int commandPack(const std::vector<std::string>& args) {
    PackOptions options = parsePackOptions(args);
    std::vector<uint8_t> input = readFile(options.input);
    uint32_t entry = 0;
    std::vector<pack::SectionInput> sections;
    if (options.elf) {
        pack::ElfProgram program;
        try {
            program = pack::sectionsFromElf(input);
        } catch (const pack::PackError& error) {
            throw pack::PackError(options.input + ": " + error.what());
        }
        entry = options.entry.value_or(program.entry);
        sections = std::move(program.sections);
    } else {
        pack::SectionInput section;
        section.bytes = std::move(input);
        section.loadAddress = options.loadAddress.value_or(loader::kProgramLoadAddress);
        section.zeroSize = options.zeroSize.value_or(0);
        entry = options.entry.value_or(section.loadAddress);
        sections.push_back(std::move(section));
    }
    // An ELF input is a program for the loader to start: one it could not hand over to is refused
    // before anything is written. Other files are packed as the bytes they are.
    const bool isElf = options.elf || (sections.size() == 1 && sections[0].bytes.size() >= 4 &&
                                       std::memcmp(sections[0].bytes.data(),
                                                   "\x7f"
                                                   "ELF",
                                                   4) == 0);
    if (isElf && !options.force)
        if (std::string fault = pack::handOverFault(entry, sections); !fault.empty())
            throw pack::PackError(options.input + ": the loader cannot hand over to this program: " + fault +
                                  " (--force packs it anyway)");
    size_t inputBytes = 0;
    for (const auto& section : sections)
        inputBytes += section.bytes.size();
    std::vector<uint8_t> image;
    try {
        image = pack::packImage(entry, sections, options.compressor);
    } catch (const pack::PackError& error) {
        throw pack::PackError(options.input + ": " + error.what());
    }
    writeFileWhole(options.output, image);
    if (!options.quiet)
        std::printf("%s: %zu bytes in %zu section(s) packed into %zu bytes (%.1f%%) as %s\n",
                    escaped(options.input).c_str(), inputBytes, sections.size(), image.size(),
                    inputBytes ? 100.0 * double(image.size()) / double(inputBytes) : 0.0,
                    escaped(options.output).c_str());
    return 0;
}

std::string onlyImage(const std::vector<std::string>& args, const char* command) {
    if (args.size() != 1 || args[0].starts_with("-"))
        throw ArgumentError{std::string(command) + " takes exactly one IMAGE"};
    return args[0];
}

enum class Verify { No, Yes };

// Reads and checks an image file, and verifies it against its check where asked, naming the file
// in any fault.
pack::ImageView readImageFile(const std::string& path, std::vector<uint8_t>& bytes, Verify verify) {
    bytes = readFile(path);
    try {
        pack::ImageView view = pack::readImage(bytes);
        if (verify == Verify::Yes) pack::verifyImage(bytes);
        return view;
    } catch (const pack::PackError& error) {
        throw pack::PackError(path + ": " + error.what());
    }
}

std::string checkText(const pack::ImageView& view) {
    if (view.checkOffset == 0) return "no integrity check (packed before images carried one)";
    return "integrity check at byte " + std::to_string(view.checkOffset) + " for " +
           std::to_string(view.checkedBlocks) + " block(s)";
}

int commandList(const std::vector<std::string>& args) {
    const std::string path = onlyImage(args, "list");
    std::vector<uint8_t> bytes;
    pack::ImageView view = readImageFile(path, bytes, Verify::No);
    std::printf("image %s: %zu bytes, entry %s, %zu section(s)\n", escaped(path).c_str(), bytes.size(),
                hex(view.entry, 8, HexLetters::Lower).c_str(), view.sections.size());
    for (const pack::SectionView& section : view.sections) {
        const loader::PackedSection& r = section.record;
        std::printf(
            "section %u at byte %zu: load %s, unpacked %u, zero %u, stored_total %u, stream_length %u\n",
            section.index, section.recordOffset, hex(r.loadAddress.get(), 8, HexLetters::Lower).c_str(),
            r.unpackedSize.get(), r.zeroSize.get(), r.storedTotal.get(), r.streamLength.get());
        for (const pack::BlockView& block : section.blocks)
            std::printf("  block %u at byte %zu: usize %u, csize %u, %s, %.1f%%\n", block.index, block.offset,
                        block.usize, block.csize, block.stored() ? "stored" : "lzo1x",
                        100.0 * double(block.csize) / double(block.usize));
    }
    std::printf("%s\n", checkText(view).c_str());
    return 0;
}

int commandTest(const std::vector<std::string>& args) {
    const std::string path = onlyImage(args, "test");
    std::vector<uint8_t> bytes;
    pack::ImageView view = readImageFile(path, bytes, Verify::Yes);
    pack::LoaderRun run;
    try {
        run = pack::runLoaderInMemory(bytes);
    } catch (const pack::PackError& error) {
        throw pack::PackError(path + ": " + error.what());
    }
    uint64_t unpacked = 0;
    for (const auto& section : view.sections)
        unpacked += section.record.unpackedSize.get();
    std::printf("%s: sound; %zu section(s), %llu bytes unpacked, entry %s; %s\n", escaped(path).c_str(),
                view.sections.size(), static_cast<unsigned long long>(unpacked),
                hex(run.entry, 8, HexLetters::Lower).c_str(),
                view.checkOffset ? "integrity check verified" : checkText(view).c_str());
    return 0;
}

int commandUnpack(const std::vector<std::string>& args) {
    std::string path, directory;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) throw ArgumentError{"-o needs a directory"};
            directory = args[++i];
        } else if (args[i].starts_with("-")) {
            throw ArgumentError{"unknown option '" + args[i] + "'"};
        } else if (path.empty()) {
            path = args[i];
        } else {
            throw ArgumentError{"unpack takes one IMAGE"};
        }
    }
    if (path.empty() || directory.empty()) throw ArgumentError{"unpack needs IMAGE and -o DIR"};
    std::vector<uint8_t> bytes;
    pack::ImageView view = readImageFile(path, bytes, Verify::Yes);
    // Everything is verified and unpacked before anything is written.
    std::vector<std::vector<uint8_t>> sections;
    for (const pack::SectionView& section : view.sections) {
        try {
            sections.push_back(pack::unpackSectionBytes(bytes, section));
        } catch (const pack::PackError& error) {
            throw pack::PackError(path + ": " + error.what());
        }
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw pack::PackError(directory + ": cannot create: " + error.message());
    for (size_t i = 0; i < sections.size(); ++i) {
        std::string file = directory + "/section-" + std::to_string(i) + ".bin";
        writeFileWhole(file, sections[i]);
        std::printf("section %zu: %zu bytes for %s to %s\n", i, sections[i].size(),
                    hex(view.sections[i].record.loadAddress.get(), 8, HexLetters::Lower).c_str(),
                    escaped(file).c_str());
    }
    return 0;
}

} // namespace

int runCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "pack") return commandPack(args);
        if (command == "list") return commandList(args);
        if (command == "test") return commandTest(args);
        if (command == "unpack") return commandUnpack(args);
        if (command == "--help" || command == "-h")
            return host::log::printedOnStandardOutput(kUsage, "quarnel-pack") ? 0 : kExitBadImage;
        throw ArgumentError{command.empty() ? "no command given" : "unknown command '" + command + "'"};
    } catch (const ArgumentError& error) {
        std::fprintf(stderr, "quarnel-pack: %s\n\n%s", escaped(error.text).c_str(), kUsage);
        return kExitBadArguments;
    } catch (const pack::PackError& error) {
        std::fprintf(stderr, "quarnel-pack: %s\n", escaped(error.what()).c_str());
        return kExitBadImage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quarnel-pack: out of memory\n");
        return kExitBadImage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarnel-pack: %s\n", escaped(error.what()).c_str());
        return kExitBadImage;
    }
}

int main(int argc, char** argv) {
    // A file-size limit or a reader that has gone makes a write fail, which is reported, rather
    // than end the process.
    host::log::keepRunningWhenWritesFail();
    const int status = runCommand(argc, argv);
    // What a command prints is part of its result.
    if (!host::log::standardOutputWritten("quarnel-pack") && status == 0) return kExitBadImage;
    return status;
}
