// Console services: everything demo/, gl/ and loader/ may use of the console's kernel, hardware,
// input-output processor services and system libraries. The system's code reaches the machine only
// through these declarations; a console implementation of this header replaces the host one without
// touching the callers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Kernel calls
// ---------------------------------------------------------------------------------------------------

// Replaces the running program with the one in main memory at `entry`, passing argc and argv on.
// Returns only when the hand-over failed.
int ExecPS2(uint32_t entry, uint32_t globalPointer, int argc, char** argv);

// Mode 0 writes every dirty data-cache line back to main memory before returning.
void FlushCache(int mode);

// Programs the display timing: interlace, video mode (2 NTSC, 3 PAL) and field mode, low bytes used.
void SetGsCrt(int16_t interlace, int16_t mode, int16_t field);

// Sets the GS interrupt mask; 0xFF00 masks every source. Returns the previous mask.
uint64_t GsPutIMR(uint64_t mask);

// ---------------------------------------------------------------------------------------------------
// Memory-mapped hardware: the DMA controller (channel 2 and common registers), the GS privileged
// registers and the boot ROM. Addresses are the console's physical addresses (platform/hardware.h).
// ---------------------------------------------------------------------------------------------------

uint32_t hwRead32(uint32_t address);
void hwWrite32(uint32_t address, uint32_t value);
// A 32-bit store of a memory address into an address register (D2_MADR): the console stores the
// buffer's physical address, the host its pointer.
void hwWriteAddress(uint32_t address, const void* pointer);
uint64_t hwRead64(uint32_t address);
void hwWrite64(uint32_t address, uint64_t value);
// Orders the stores before it ahead of everything after it (the processor's sync).
void memoryBarrier();
// One byte of the boot ROM region (0x1FC00000 up).
uint8_t bootRomByte(uint32_t address);

// Main memory, addressed from 0 as the kernel and the loader see it.
constexpr uint32_t kMainMemorySize = 32u * 1024u * 1024u;
uint8_t* mainMemory();

// ---------------------------------------------------------------------------------------------------
// Input-output processor services over SIF
// ---------------------------------------------------------------------------------------------------

void sifInitRpc(int mode);
// Loads and starts a module: a positive identifier on success, a negative code on any failure.
int sifLoadModule(const char* path, int argLength, const char* args);

// Pad library, port 0 slot 0 in this system.
enum PadLibraryState : int {
    PAD_STATE_DISCONNECT = 0,
    PAD_STATE_FINDPAD = 1,
    PAD_STATE_FINDCTP1 = 2,
    PAD_STATE_EXECCMD = 5,
    PAD_STATE_STABLE = 6,
    PAD_STATE_ERROR = 7,
};
constexpr int PAD_MODE_INFO_ID = 2;    // kind: current extended mode identifier, index 0
constexpr int PAD_MODE_INFO_TABLE = 4; // kind: mode table; index -1 gives the entry count
constexpr int PAD_TYPE_DUALSHOCK = 7;
constexpr int PAD_MAIN_MODE_DUALSHOCK = 1;
constexpr int PAD_MODE_LOCKED = 3;
constexpr int PAD_DMA_AREA_SIZE = 256; // aligned to 64 bytes
constexpr int PAD_REPORT_SIZE = 32;
// The button word: the report's two button bytes (bytes 2 and 3), first byte high, inverted so
// that 1 = held (the report itself has 0 for a held button).
enum PadButton : uint32_t {
    PAD_L2 = 0x0001,
    PAD_R2 = 0x0002,
    PAD_L1 = 0x0004,
    PAD_R1 = 0x0008,
    PAD_TRIANGLE = 0x0010,
    PAD_CIRCLE = 0x0020,
    PAD_CROSS = 0x0040,
    PAD_SQUARE = 0x0080,
    PAD_SELECT = 0x0100,
    PAD_L3 = 0x0200,
    PAD_R3 = 0x0400,
    PAD_START = 0x0800,
    PAD_UP = 0x1000,
    PAD_RIGHT = 0x2000,
    PAD_DOWN = 0x4000,
    PAD_LEFT = 0x8000,
};

int padLibraryInit(int mode);
// Opens a port with the caller's DMA area, which the library keeps filling; 0 means failure.
int padOpenPort(int port, int slot, void* dmaArea);
int padPortState(int port, int slot);
int padModeInfo(int port, int slot, int kind, int index);
int padSetMainMode(int port, int slot, int mode, int lock);
// Copies the latest report into `report` (32 bytes) and returns the bytes delivered; 0 leaves the
// buffer as it was.
int padReadReport(int port, int slot, uint8_t* report);

// Host file device: paths beginning "host:".
constexpr int FIO_O_WRONLY = 0x0002;
constexpr int FIO_O_CREAT = 0x0200;
constexpr int FIO_O_TRUNC = 0x0400;
// A descriptor of 0 or more, or a negative code.
int fioOpen(const char* path, int flags);
int fioWrite(int fd, const void* data, int length);
int fioClose(int fd);

// ---------------------------------------------------------------------------------------------------
// Console libraries
// ---------------------------------------------------------------------------------------------------

// Saves a rectangle of GS local memory (byte address, size in pixels, storage format 0 PSMCT32,
// 1 PSMCT24, 2 PSMCT16) as an uncompressed true-colour TGA file through the host file device.
int gsSaveScreenshot(const char* file, uint32_t gsAddress, int width, int height, int psm);

// Resets the DMA controller and the GS and sets the region's video mode; nothing is printed on it.
void debugScreenInit();
// The debug-text library's 8 x 8 font: 256 glyphs of 8 bytes, a byte per row from the top,
// bit 7 the leftmost pixel.
const uint8_t* debugFont();

// Formatted output to the console output.
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 16-byte aligned allocation that returns null on exhaustion; the release accepts null.
void* alignedAlloc(size_t alignment, size_t size);
void alignedFree(void* block);

// The loader's halt: the console spins for ever; it never returns.
[[noreturn]] void haltSystem(const char* reason);
// The loader's halt on an image whose bytes fail its check, damaged since it was packed: the
// console spins for ever as at any halt.
[[noreturn]] void haltDamagedImage(const char* reason);

// ---------------------------------------------------------------------------------------------------
// Provided by the program: the main routine that the standard start-up calls.
// ---------------------------------------------------------------------------------------------------
int programMain(int argc, char** argv);
