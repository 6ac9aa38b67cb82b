// The emulated Graphics Synthesizer as the rest of the host sees it: the privileged registers, the
// GIF input that DMA channel 2 feeds, local memory, and the picture that the display circuit shows.
// Drawing, the GIF tag machine and the memory layout live behind this in platform/host/gs/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::gs {

constexpr uint32_t kLocalMemorySize = 4u * 1024u * 1024u;

// What the enabled read circuit shows, as RGBA8 pixels (R in the lowest byte), row after row. The
// screen has no transparency: every pixel's alpha is 0xFF. Empty (0 x 0) when the display registers
// describe no pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgba;
};

// What the display listener asks of a frame when DISPFB1 or DISPFB2 is written.
struct FrameRequest {
    bool picture = false; // the displayed picture as the write shows it
    bool now = false;     // the frame is shown before the write returns
};

// The display listener, called on the writer's thread. request(frame) at each write of DISPFB1 or
// DISPFB2 (`frame` the count of such writes, that one included); show(frame, picture) for that
// frame, with the picture if asked for (else empty): before the write returns if asked `now` or
// with one drawing thread, else at the next write of DISPFB1 or DISPFB2 or the next change of
// listener, whichever comes first. Each frame is shown before the next is requested. The picture
// is local memory after the drawing sent before the write and none sent after it.
struct DisplayListener {
    std::function<FrameRequest(uint64_t frame)> request;
    std::function<void(uint64_t frame, const Picture& picture)> show;
};

class Gs {
  public:
    Gs();
    ~Gs();
    Gs(const Gs&) = delete;
    Gs& operator=(const Gs&) = delete;

    // CSR.RESET: drawing state, vertex queue and privileged registers; local memory is kept.
    void reset();
    void writePrivileged(uint32_t address, uint64_t value);
    uint64_t readPrivileged(uint32_t address);
    // SetGsCrt's video mode (2 NTSC, 3 PAL) and GsPutIMR's mask.
    void setCrt(int interlace, int mode, int field);
    void putImr(uint64_t mask);

    // One DMA transfer's worth of quadwords as the GIF receives them. A tag's remaining loops carry
    // over to the next call. The quadwords may be reused once it returns.
    void receiveGif(const uint8_t* quadwords, size_t qwordCount);

    // The displayed picture, and a counter that grows with each write of DISPFB1 or DISPFB2.
    Picture displayedPicture() const;
    uint64_t displayWrites() const;

    // Local memory (4 MiB) and one stored pixel of a buffer: `basePage` in 8 KiB pages (FBP),
    // `bufferWidth` in units of 64 pixels, `psm` a colour or Z format. Returns the raw stored
    // value (PSMCT24 and Z24 in the low 24 bits, PSMCT16 and Z16 in the low 16 bits).
    uint8_t* localMemory();
    const uint8_t* localMemory() const;
    uint32_t readPixel(uint32_t basePage, uint32_t bufferWidth, uint32_t psm, uint32_t x, uint32_t y) const;
    // The `width` x `height` pixels at (`left`, `top`) of a buffer at `baseBlock` (256-byte blocks,
    // as TBP0 and DBP count) as a picture: colour formats as the display shows them, Z formats as
    // grey (the format's top eight bits). Empty for a format local memory holds in no known layout.
    Picture bufferPicture(uint32_t baseBlock, uint32_t bufferWidth, uint32_t psm, uint32_t left, uint32_t top,
                          uint32_t width, uint32_t height) const;

    // The front end presents or dumps frames through it. A frame still to be shown is shown to the
    // listener being replaced.
    void setDisplayListener(DisplayListener listener);
    // Called when a CSR poll needs the next vertical blank; without one the next blank comes at once.
    void setVerticalBlankSource(std::function<void()> waitForBlank);

    // SetGsCrt's mode as vertical blanks a second (59.94 NTSC, 50 PAL).
    double verticalBlankRate() const;

    // A local-to-host transfer (TRXDIR XDIR 1): up to `maxBytes` of the rectangle's pixels in the
    // host-to-local packing; returns the bytes delivered, 0 once the rectangle is done.
    size_t readTransfer(uint8_t* out, size_t maxBytes);

    // Sees every privileged register write (including GsPutIMR's), for the GS trace.
    void setPrivilegedObserver(std::function<void(uint32_t address, uint64_t value)> observer);

    // Register names for traces and messages: general registers by A+D address, privileged ones by
    // memory address; null when the address names none.
    static const char* generalRegisterName(uint32_t address);
    static const char* privilegedRegisterName(uint32_t address);
    // A value of a register as its named fields, decoded as the GS decodes it ("FBP=0 FBW=10 ...");
    // the value in hexadecimal for an address that names no register.
    static std::string describeGeneral(uint32_t address, uint64_t value);
    static std::string describePrivileged(uint32_t address, uint64_t value);
    // A general register as last written (0 after a reset).
    uint64_t generalValue(uint32_t address) const;

    // Drawing can be switched off (benchmarks of the renderer's own cost): the GIF still decodes and
    // registers still take their values; no primitive or transfer writes a pixel.
    void setDrawingEnabled(bool enabled);

    // Drawing on `threads` workers in horizontal bands made of strips of `bandHeight` rows (1: on
    // the calling thread). Batches too small to wake the workers for are drawn on the GS's thread
    // unless `everyPrimitiveInBands`.
    // With more than one, the GS has a thread of its own: receiveGif() takes the quadwords into a
    // queue and returns, and the GS parses and draws them while the caller goes on. Privileged
    // register writes are applied in order with that data, and frames shown to the display
    // listener are pictures taken by the GS thread; the caller waits only where it sees what the
    // drawing did: local memory, pixels, pictures, a local-to-host transfer, a reset, and a read of
    // a register the GIF's data may have changed (CSR's SIGNAL and FINISH events, while a write
    // that raises one is queued). Pictures are the same bytes for every count, height and choice.
    // Waits for queued drawing.
    void setDrawingThreads(int threads, int bandHeight = 8, bool everyPrimitiveInBands = false);
    int drawingThreads() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Drawing threads for a count of 0: the processors the process may run on, at most 8.
int defaultDrawingThreads();

// The machine's one GS.
Gs& machineGs();

} // namespace host::gs
