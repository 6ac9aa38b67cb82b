// The host file device: "host:NAME" names a file inside the run's host directory. Names that would
// leave that directory are refused, whatever they are made of; symbolic links are followed only
// while they stay inside it.
//
// A file opened for writing is written as a new file beside its name and put in place by a rename
// when it is closed: the earlier file stays whole until the new one is complete, and whatever stood
// at the name (a hard link to a file elsewhere, a FIFO, a socket) is replaced, never written through
// or opened. The device opens nothing that is not a regular file or a folder on the way to one, and
// never waits in an open.
#pragma once

#include "platform/console.h"

#include <string>
#include <vector>

namespace host::files {

// The console's open flags the device knows, beside console.h's FIO_O_WRONLY, FIO_O_CREAT and
// FIO_O_TRUNC: read-only, read-write (the access mask), append and exclusive creation.
constexpr int kReadOnly = 0x0001;
constexpr int kAccessMask = 0x0003;
constexpr int kAppend = 0x0100;
constexpr int kExclusive = 0x0800;
constexpr int kKnownFlags = kAccessMask | kAppend | FIO_O_CREAT | FIO_O_TRUNC | kExclusive;

// Error codes of the device (negative, as the console's file I/O returns them).
constexpr int kNoDevice = -19;     // the path does not begin "host:"
constexpr int kBadFlags = -22;     // an unknown flag or no access mode
constexpr int kRefused = -13;      // the name would leave the host directory, or is no regular file
constexpr int kNoDescriptor = -24; // every descriptor is in use
constexpr int kBadDescriptor = -9;

// A name the program gives after "host:" that plainly stays inside the folder: not empty, not
// absolute, no NUL and no ".." component. Both file devices check names by this one rule, so that
// the same name gets the same code from each; "a//b" and "a/./b" are "a/b".
bool plainlyInside(const std::string& name);
// The cause given for a name refused by that rule, or that leads out of the folder by its links.
inline constexpr char kLeadsOut[] = "the name leads out of the host folder";

// How names are resolved beneath the host directory: by the kernel (openat2 with RESOLVE_BENEATH)
// where it has it, or by the device's own walk, one component at a time, which kernels before 5.6
// get. Both give the same answers; tests choose the walk to show it.
enum class Resolution { Kernel, Walk };
void setResolution(Resolution resolution);

// A file the device has open. One opened for writing is the new file `temporary` in `folderFd`
// until `finish` renames it to `name` there.
struct OpenFile {
    int fd = -1;
    int folderFd = -1;     // the folder the name resolves into (writing only)
    std::string name;      // the file's name in that folder
    std::string temporary; // the new file's name while it is written; empty when reading
    std::string failure;   // why the open or a write failed, in words
    bool earlier = false;  // a regular file stood at the name, which a failed write keeps
};

// A host: file device. The console's file calls (fioOpen, fioWrite, fioClose) and the run's folder
// (openFolder, folderLocation below) reach the one the run uses.
class Device {
  public:
    virtual ~Device() = default;
    virtual std::string openFolder(const std::string& directory) = 0;
    virtual std::string folderLocation() = 0;
    // The console's fioOpen, fioWrite and fioClose, with their codes.
    virtual int open(const char* path, int consoleFlags) = 0;
    virtual int write(int fd, const void* data, int length) = 0;
    virtual int close(int fd) = 0;
};

// The device on disk: "host:NAME" is NAME in the run's host folder. A run uses it unless its start
// chose another.
Device& diskDevice();

// Makes `device` the one the run's file calls and folder reach.
void useDevice(Device& device);

// The host folder, open for the whole run. On disk every name is resolved beneath the folder opened
// here, never by its path again, so that a folder moved, replaced or removed during the run takes no
// write anywhere else, and the leftovers of ended runs in it are removed. Empty, or why the folder
// cannot be opened. Until it is called, the first host: open on disk opens the run's host directory.
std::string openFolder(const std::string& directory);

// Where the run's host folder is now, for messages: on disk its path as it was opened, or the path
// it has been moved to, or that it has been removed.
std::string folderLocation();

// Opens NAME (the part after "host:") beneath the open folder `folder` with the console's flags.
// Returns 0 with `file` filled in, or a negative code with the cause in `file.failure`.
int openInside(int folder, const std::string& name, int consoleFlags, OpenFile& file);

// Writes `length` bytes; returns how many were written, or a negative code when none were. A write
// that fails marks the file, so that `finish` keeps the earlier one.
int writeAll(OpenFile& file, const void* data, int length);

// Closes the file; a written file is put in place unless a write failed. 0, or a negative code
// (with the reason in `file.failure`).
int finish(OpenFile& file);

// Removes the new files that a run which ended before closing them left in the open folder.
void removeLeftovers(int folder);

// What became of each name the run wrote, in the order first written: its last write put in place,
// or failed with `failure`. The run's summary lists them.
struct Outcome {
    std::string path;    // as the program named it ("host:capture.tga")
    std::string failure; // empty when written
};
std::vector<Outcome> outcomes();

// Records a write's outcome, says a failure once on standard error with the name and the cause,
// and makes the run's end status say that a host file could not be written.
void recordOutcome(const std::string& path, const OpenFile& file, bool written);

} // namespace host::files
