// The inside of the emulated GS: registers as decoded where they are written, the vertex queue, the
// transfer in progress, the privileged registers, and the GIF tag machine that feeds them.
#pragma once

#include "platform/host/gs/bands.h"
#include "platform/host/gs/codes.h"
#include "platform/host/gs/gif.h"
#include "platform/host/gs/gif_queue.h"
#include "platform/host/gs/gs.h"
#include "platform/host/gs/raster.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::gs {

// A transfer between host and local memory in progress (TRXDIR).
struct Transfer {
    enum class Direction { None, HostToLocal, LocalToHost };
    Direction direction = Direction::None;
    layout::Buffer buffer;
    uint32_t psm = 0;
    uint32_t bytesPerPixel = 4;
    uint32_t left = 0, top = 0, width = 0;
    uint32_t column = 0, row = 0; // of the next pixel inside the rectangle
    uint64_t pixelsLeft = 0;
    uint8_t partial[4] = {};
    uint32_t partialBytes = 0;
    bool discard = false; // a format the emulator does not transfer: data is consumed unused
};

// CSR's SIGNAL and FINISH events are raised by writes of SIGNAL and FINISH, which only a PACKED
// A+D entry can name (REGLIST and the other PACKED descriptors name the registers 0x0 to 0xF, and
// IMAGE data writes no register). VSINT and FIELD follow the vertical blank, which drawing does
// not touch.
constexpr bool raisesCsrEvent(uint32_t address) {
    return address == hw::gsreg::SIGNAL || address == hw::gsreg::FINISH;
}

// The GIF's tag machine followed on the caller's thread over the quadwords queued for the GS
// thread, from the GS's own state on: it knows, without waiting, whether a write that raises a CSR
// event was queued since the last drain.
class QueuedEvents final : public GifSink {
  public:
    void startFrom(const GifParser& tags) {
        tags_ = tags;
        raised_ = false;
    }
    void follow(const uint8_t* quadwords, size_t count) { tags_.feed(quadwords, count, *this); }
    bool raised() const { return raised_; }
    // The queue is drained: what it held is applied.
    void drained() { raised_ = false; }

    void tag(const GifTag&) override {}
    void packed(uint32_t descriptor, uint64_t, uint64_t high) override {
        if (descriptor == gifreg::AD && raisesCsrEvent(high & 0xFF)) raised_ = true;
    }
    void packedRun(uint32_t descriptor, const uint8_t* quadwords, size_t count) override {
        if (descriptor != gifreg::AD) return;
        for (size_t k = 0; k < count && !raised_; ++k)
            raised_ = raisesCsrEvent(quadwords[16 * k + 8]);
    }
    void reglist(uint32_t, uint64_t) override {}
    void image(const uint8_t*, size_t) override {}

  private:
    GifParser tags_;
    bool raised_ = false;
};

struct Gs::State final : GifSink, GifQueue::Consumer {
    // A plain function per register, which calls the member handler; writeGeneral() switches on
    // the table's addresses to these, each inline in its case.
    using Handler = void (*)(State&, uint64_t);
    template <void (State::*Write)(uint64_t)> static void handle(State& state, uint64_t value) {
        (state.*Write)(value);
    }
    // A value as its fields read in a listing (describe.h).
    using Describe = std::string (*)(uint64_t);
    struct GeneralRegister {
        uint8_t address;
        const char* name;
        Handler write;
        Describe describe;
    };
    using PrivilegedWrite = void (State::*)(uint64_t);
    using PrivilegedRead = uint64_t (State::*)();
    struct PrivilegedRegister {
        uint32_t address;
        const char* name;
        PrivilegedWrite write;
        PrivilegedRead read;
        Describe describe;
    };
    static const GeneralRegister kGeneralRegisters[];
    static const std::array<const GeneralRegister*, 256> kGeneralByAddress;
    static const PrivilegedRegister kPrivilegedRegisters[];
    static const GeneralRegister* findGeneral(uint32_t address);
    static const PrivilegedRegister* findPrivileged(uint32_t address);

    State();

    // ---- local memory ----
    std::vector<uint32_t> memory = std::vector<uint32_t>(kLocalMemorySize / 4);
    bool drawingEnabled = true;

    // ---- general registers, as last written, and decoded ----
    std::array<uint64_t, 256> general{};
    uint32_t primType = 0;
    PrimAttributes primAttributes{};
    PrimAttributes prmode{};
    bool attributesFromPrim = true; // PRMODECONT.AC
    // RGBAQ, ST and UV as last written: the vertex that the next XYZ write places.
    Vertex next{};
    float packedQ = 1.0f; // the Q that a PACKED ST leaves for the next PACKED RGBAQ
    std::array<DrawingContext, 2> contexts{};
    uint32_t colclamp = 0, dthe = 0;
    // Vertices of the primitive being made, the first `queued` of bands.slot(): in the drawer's
    // storage, where a queued primitive's vertices stay, so that each is written once.
    int queued = 0;
    // The drawing state of the last primitive, kept until a register other than a vertex's is written.
    DrawState drawState{};
    bool drawStateCurrent = false, drawStateDraws = false;
    uint64_t drawStateEpoch = 0; // grows with each new drawing state
    BitBltBuf bitbltbuf{};
    TrxPos trxpos{};
    TrxReg trxreg{};
    Transfer transfer;

    // ---- privileged registers ----
    uint64_t pmode = 0, smode2 = 0, dispfb1 = 0, display1 = 0, dispfb2 = 0, display2 = 0, bgcolor = 0;
    uint64_t imr = 0xFF00;
    // CSR's event bits. With a GS thread, it raises SIGNAL and FINISH; the caller's side reads
    // them, clears them and raises VSINT only while no write that raises an event is queued
    // (queuedEvents), and drains the queue first otherwise.
    uint64_t events = 0;
    uint32_t oddField = 0;

    // ---- the caller's side: the GS thread touches none of these ----
    uint64_t displayWrites = 0;
    int interlace = 1, videoMode = 2, fieldMode = 0;
    DisplayListener displayListener;
    std::function<void()> verticalBlank;
    std::function<void(uint32_t, uint64_t)> privilegedObserver;
    QueuedEvents queuedEvents;
    // The frame written last and not yet shown to the listener; `record`: its write's number in
    // the queue, after whose consumption `shown` holds its picture if one was asked for.
    struct PendingFrame {
        uint64_t frame = 0, record = 0;
        bool picture = false;
    };
    std::optional<PendingFrame> pendingFrame;
    // The picture of the last write that asked for one, taken where the write is applied.
    Picture shown;

    GifParser gif;

    // Draws the queued primitives, in bands on several threads where configured. Declared after
    // local memory, so its workers stop before the memory goes. Everything that reads or writes
    // local memory other than drawing calls bands.finish() first.
    BandDrawer bands;
    // Last, so that the GS thread ends before the rest goes.
    GifQueue gifQueue;

    void reset();
    // Waits for the queue to be consumed (with no GS thread, nothing).
    void drain();
    // Shows the pending frame to the listener, waiting for its picture if one was asked for.
    void showPendingFrame();
    void writeGeneral(uint32_t address, uint64_t value);
    template <size_t... I> bool dispatchGeneral(uint32_t address, uint64_t value, std::index_sequence<I...>);
    [[gnu::noinline, gnu::cold]] void unemulatedGeneral(uint32_t address);
    void writePrivileged(uint32_t address, uint64_t value);
    uint64_t readPrivileged(uint32_t address);
    Picture picture();

    // GifSink
    void tag(const GifTag& tag) override;
    void packed(uint32_t descriptor, uint64_t low, uint64_t high) override;
    void packedRun(uint32_t descriptor, const uint8_t* quadwords, size_t count) override;
    void reglist(uint32_t descriptor, uint64_t value) override;
    void image(const uint8_t* data, size_t qwords) override;

    // GifQueue::Consumer, on the GS thread
    void quadwords(const uint8_t* quadwords, size_t count) override;
    void privileged(const PrivilegedRecord& write) override;

    // ---- register handlers ----
    void writePrim(uint64_t v);
    void writeRgbaq(uint64_t v);
    void writeSt(uint64_t v);
    void writeUv(uint64_t v);
    void writeXyzf2(uint64_t v);
    void writeXyz2(uint64_t v);
    void writeXyzf3(uint64_t v);
    void writeXyz3(uint64_t v);
    template <int C> void writeTex0(uint64_t v);
    template <int C> void writeClamp(uint64_t v);
    template <int C> void writeTex1(uint64_t v);
    template <int C> void writeXyOffset(uint64_t v);
    template <int C> void writeScissor(uint64_t v);
    template <int C> void writeAlpha(uint64_t v);
    template <int C> void writeTest(uint64_t v);
    template <int C> void writeFrame(uint64_t v);
    template <int C> void writeZbuf(uint64_t v);
    void writePrmodecont(uint64_t v);
    void writePrmode(uint64_t v);
    void writeColclamp(uint64_t v);
    void writeDthe(uint64_t v);
    void writeStored(uint64_t v);
    void writeBitbltbuf(uint64_t v);
    void writeTrxpos(uint64_t v);
    void writeTrxreg(uint64_t v);
    void writeTrxdir(uint64_t v);
    void writeHwreg(uint64_t v);
    void writeSignal(uint64_t v);
    void writeFinish(uint64_t v);

    // ---- privileged register handlers ----
    template <uint64_t State::*R> void storePrivileged(uint64_t v) { this->*R = v; }
    template <uint64_t State::*R> uint64_t loadPrivileged() { return this->*R; }
    void writeCsr(uint64_t v);
    uint64_t readCsr();

    // ---- drawing ----
    PrimAttributes attributes() const { return attributesFromPrim ? primAttributes : prmode; }
    void queueVertex(uint32_t x, uint32_t y, uint32_t z, bool drawing);
    // The queue holds a primitive's vertices: drawn if `drawing`, and the vertices that the type
    // keeps for the next one kept.
    [[gnu::noinline]] void primitiveMade(bool drawing);
    void drawQueued();
    // The drawing state from the registers, after a register other than a vertex's was written.
    [[gnu::noinline]] void newDrawState();
    bool makeDrawState(const PrimAttributes& attributes, DrawState& state) const;

    // ---- transfers ----
    void startTransfer(uint32_t direction);
    void copyLocalToLocal();
    void receiveImage(const uint8_t* bytes, size_t count);
    void writeTransferPixel(uint32_t value);
    size_t readTransfer(uint8_t* out, size_t maxBytes);
    void advanceTransfer();
};

// Raw stored value of one pixel (24 and 16-bit formats in the low bits).
uint32_t loadPixel(const uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x, uint32_t y);
void storePixel(uint32_t* words, const layout::Buffer& buffer, uint32_t psm, uint32_t x, uint32_t y,
                uint32_t value);
// Formats local memory holds in a layout the emulator knows: 32, 24 and 16-bit colour and Z.
bool isStorableFormat(uint32_t psm);
uint32_t bytesPerPixel(uint32_t psm);

} // namespace host::gs
