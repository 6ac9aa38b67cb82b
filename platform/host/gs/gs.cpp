// The emulated GS: general register writes (from the GIF), the privileged registers, the vertex
// queue, the display and the vertical blank.
#include "platform/host/gs/gs_state.h"

#include "platform/host/gs/describe.h"

#include "platform/hardware.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/log.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace host::gs {

using log::hex;
using log::logOnce;

namespace {

// CSR's fixed revision and identifier, and its FIFO field: the host's FIFO is always empty.
constexpr uint64_t kRevision = 0x1B, kIdentifier = 0x55, kFifoEmpty = 1;

// Copies the bytes instead of casting the pointer, which strict aliasing forbids. packed() needs
// the raw pattern to put a float Q in the upper half of an RGBAQ value: 1.0f becomes 0x3F800000.
uint32_t toBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

namespace reg = hw::gsreg;

// One row a register, alike by design: each register's address, name, handler and field decoding
// stand together, and only here.
constexpr Gs::State::GeneralRegister Gs::State::kGeneralRegisters[] = {
    {reg::PRIM, "PRIM", &State::handle<&State::writePrim>, &describeAs<Prim>},
    {reg::RGBAQ, "RGBAQ", &State::handle<&State::writeRgbaq>, &describeAs<Rgbaq>},
    {reg::ST, "ST", &State::handle<&State::writeSt>, &describeAs<St>},
    {reg::UV, "UV", &State::handle<&State::writeUv>, &describeAs<Uv>},
    {reg::XYZF2, "XYZF2", &State::handle<&State::writeXyzf2>, &describeAs<Xyzf>},
    {reg::XYZ2, "XYZ2", &State::handle<&State::writeXyz2>, &describeAs<Xyz>},
    {reg::TEX0_1, "TEX0_1", &State::handle<&State::writeTex0<0>>, &describeAs<Tex0>},
    {reg::TEX0_2, "TEX0_2", &State::handle<&State::writeTex0<1>>, &describeAs<Tex0>},
    {reg::CLAMP_1, "CLAMP_1", &State::handle<&State::writeClamp<0>>, &describeAs<Clamp>},
    {reg::CLAMP_2, "CLAMP_2", &State::handle<&State::writeClamp<1>>, &describeAs<Clamp>},
    {reg::FOG, "FOG", &State::handle<&State::writeStored>, &describeAs<Fog>},
    {reg::XYZF3, "XYZF3", &State::handle<&State::writeXyzf3>, &describeAs<Xyzf>},
    {reg::XYZ3, "XYZ3", &State::handle<&State::writeXyz3>, &describeAs<Xyz>},
    {reg::TEX1_1, "TEX1_1", &State::handle<&State::writeTex1<0>>, &describeAs<Tex1>},
    {reg::TEX1_2, "TEX1_2", &State::handle<&State::writeTex1<1>>, &describeAs<Tex1>},
    {reg::XYOFFSET_1, "XYOFFSET_1", &State::handle<&State::writeXyOffset<0>>, &describeAs<XyOffset>},
    {reg::XYOFFSET_2, "XYOFFSET_2", &State::handle<&State::writeXyOffset<1>>, &describeAs<XyOffset>},
    {reg::PRMODECONT, "PRMODECONT", &State::handle<&State::writePrmodecont>, &describeAs<Prmodecont>},
    {reg::PRMODE, "PRMODE", &State::handle<&State::writePrmode>, &describeAs<PrimAttributes>},
    {reg::TEXFLUSH, "TEXFLUSH", &State::handle<&State::writeStored>, &describeAs<Whole>},
    {reg::SCISSOR_1, "SCISSOR_1", &State::handle<&State::writeScissor<0>>, &describeAs<Scissor>},
    {reg::SCISSOR_2, "SCISSOR_2", &State::handle<&State::writeScissor<1>>, &describeAs<Scissor>},
    {reg::ALPHA_1, "ALPHA_1", &State::handle<&State::writeAlpha<0>>, &describeAs<Alpha>},
    {reg::ALPHA_2, "ALPHA_2", &State::handle<&State::writeAlpha<1>>, &describeAs<Alpha>},
    {reg::DIMX, "DIMX", &State::handle<&State::writeStored>, &describeAs<Whole>},
    {reg::DTHE, "DTHE", &State::handle<&State::writeDthe>, &describeAs<Dthe>},
    {reg::COLCLAMP, "COLCLAMP", &State::handle<&State::writeColclamp>, &describeAs<Colclamp>},
    {reg::TEST_1, "TEST_1", &State::handle<&State::writeTest<0>>, &describeAs<Test>},
    {reg::TEST_2, "TEST_2", &State::handle<&State::writeTest<1>>, &describeAs<Test>},
    {reg::FRAME_1, "FRAME_1", &State::handle<&State::writeFrame<0>>, &describeAs<Frame>},
    {reg::FRAME_2, "FRAME_2", &State::handle<&State::writeFrame<1>>, &describeAs<Frame>},
    {reg::ZBUF_1, "ZBUF_1", &State::handle<&State::writeZbuf<0>>, &describeAs<Zbuf>},
    {reg::ZBUF_2, "ZBUF_2", &State::handle<&State::writeZbuf<1>>, &describeAs<Zbuf>},
    {reg::BITBLTBUF, "BITBLTBUF", &State::handle<&State::writeBitbltbuf>, &describeAs<BitBltBuf>},
    {reg::TRXPOS, "TRXPOS", &State::handle<&State::writeTrxpos>, &describeAs<TrxPos>},
    {reg::TRXREG, "TRXREG", &State::handle<&State::writeTrxreg>, &describeAs<TrxReg>},
    {reg::TRXDIR, "TRXDIR", &State::handle<&State::writeTrxdir>, &describeAs<TrxDir>},
    {reg::HWREG, "HWREG", &State::handle<&State::writeHwreg>, &describeAs<Whole>},
    {reg::SIGNAL, "SIGNAL", &State::handle<&State::writeSignal>, &describeAs<Whole>},
    {reg::FINISH, "FINISH", &State::handle<&State::writeFinish>, &describeAs<Whole>},
};

// One row a register, alike by design, as in kGeneralRegisters.
const Gs::State::PrivilegedRegister Gs::State::kPrivilegedRegisters[] = {
    {hw::GS_PMODE, "PMODE", &State::storePrivileged<&State::pmode>, &State::loadPrivileged<&State::pmode>,
     &describeAs<Pmode>},
    {hw::GS_SMODE2, "SMODE2", &State::storePrivileged<&State::smode2>, &State::loadPrivileged<&State::smode2>,
     &describeAs<Whole>},
    {hw::GS_DISPFB1, "DISPFB1", &State::storePrivileged<&State::dispfb1>,
     &State::loadPrivileged<&State::dispfb1>, &describeAs<DispFb>},
    {hw::GS_DISPLAY1, "DISPLAY1", &State::storePrivileged<&State::display1>,
     &State::loadPrivileged<&State::display1>, &describeAs<Display>},
    {hw::GS_DISPFB2, "DISPFB2", &State::storePrivileged<&State::dispfb2>,
     &State::loadPrivileged<&State::dispfb2>, &describeAs<DispFb>},
    {hw::GS_DISPLAY2, "DISPLAY2", &State::storePrivileged<&State::display2>,
     &State::loadPrivileged<&State::display2>, &describeAs<Display>},
    {hw::GS_BGCOLOR, "BGCOLOR", &State::storePrivileged<&State::bgcolor>,
     &State::loadPrivileged<&State::bgcolor>, &describeAs<BgColor>},
    {hw::GS_CSR, "CSR", &State::writeCsr, &State::readCsr, &describeAs<Whole>},
    {hw::GS_IMR, "IMR", &State::storePrivileged<&State::imr>, &State::loadPrivileged<&State::imr>,
     &describeAs<Whole>},
};

// A linear search, unlike the general registers' direct lookup: the addresses are sparse memory
// addresses and the table is short. Callers have to handle null, which means that the address is
// not emulated.
const Gs::State::PrivilegedRegister* Gs::State::findPrivileged(uint32_t address) {
    for (const auto& r : kPrivilegedRegisters)
        if (r.address == address) return &r;
    return nullptr;
}

// Every address's row of the table, or null: one load for a register's name.
constexpr std::array<const Gs::State::GeneralRegister*, 256> Gs::State::kGeneralByAddress = [] {
    // Value-initialized, so an address without a row stays null. A row's address is a uint8_t and
    // cannot index past the 256 entries.
    std::array<const GeneralRegister*, 256> byAddress{};
    for (const auto& r : kGeneralRegisters)
        byAddress[r.address] = &r;
    return byAddress;
}();

// The range is checked here, not masked as in writeGeneral(): 0x100 names no register, while a
// write to 0x100 would reach address 0.
const Gs::State::GeneralRegister* Gs::State::findGeneral(uint32_t address) {
    return address < 256 ? kGeneralByAddress[address] : nullptr;
}

Gs::State::State() {
    reset();
}

void Gs::State::reset() {
    bands.finish();
    general.fill(0);
    primType = 0;
    primAttributes = {};
    prmode = {};
    attributesFromPrim = true;
    next = Vertex{};
    packedQ = 1.0f;
    contexts = {};
    colclamp = dthe = 0;
    queued = 0;
    drawStateCurrent = false;
    bitbltbuf = {};
    trxpos = {};
    trxreg = {};
    transfer = {};
    pmode = smode2 = dispfb1 = display1 = dispfb2 = display2 = bgcolor = 0;
    imr = 0xFF00;
    events = 0;
    oddField = 0;
    gif.reset();
    queuedEvents.startFrom(gif);
}

void Gs::State::drain() {
    gifQueue.drain();
    queuedEvents.drained();
}

void Gs::State::showPendingFrame() {
    if (!pendingFrame) return;
    const PendingFrame frame = *pendingFrame;
    pendingFrame.reset();
    Picture picture;
    if (frame.picture) {
        gifQueue.waitFor(frame.record);
        picture = std::move(shown);
    }
    if (displayListener.show) displayListener.show(frame.frame, picture);
}

// ---- general registers ----

namespace {
// Registers that only make vertices: writing them leaves the drawing state as it was.
constexpr bool makesVerticesOnly(uint32_t address) {
    switch (address) {
    case reg::RGBAQ:
    case reg::ST:
    case reg::UV:
    case reg::XYZF2:
    case reg::XYZ2:
    case reg::XYZF3:
    case reg::XYZ3:
    case reg::FOG:
        return true;
    // PRIM falls here although it begins a run of vertices, because it also carries the attributes
    // that the drawing state is built from. A register wrongly listed above would let later
    // primitives draw with a stale state.
    default:
        return false;
    }
}
// By address, so that a write tests one byte.
constexpr std::array<bool, 256> kKeepsDrawState = [] {
    std::array<bool, 256> keeps{};
    for (uint32_t address = 0; address < 256; ++address)
        keeps[address] = makesVerticesOnly(address);
    return keeps;
}();
} // namespace

// The table's handlers as the cases of one switch on the address, each handler inline in its case,
// rather than a call through a table of functions: a WebAssembly engine checks such a call's table
// bounds and signature through a chain of loads on every write.
template <size_t... I>
[[gnu::always_inline]] inline bool Gs::State::dispatchGeneral(uint32_t address, uint64_t value,
                                                              std::index_sequence<I...>) {
    // The fold over || tries the rows in turn and stops at the first match. The handler returns
    // void, so the comma expression supplies the true that ends the search; the result is false
    // only when no row has the address.
    return ((address == kGeneralRegisters[I].address && (kGeneralRegisters[I].write(*this, value), true)) ||
            ...);
}

// Inline where registers arrive: an A+D run writes one a quadword, and the other callers mostly name
// the register, so that the dispatch folds to its handler.
[[gnu::always_inline]] inline void Gs::State::writeGeneral(uint32_t address, uint64_t value) {
    address &= 0xFF;
    general[address] = value;
    if (!kKeepsDrawState[address]) drawStateCurrent = false;
    if (!dispatchGeneral(address, value, std::make_index_sequence<std::size(kGeneralRegisters)>{}))
        unemulatedGeneral(address);
}

// Apart from writeGeneral(), which so builds no message frame and inlines where registers arrive.
void Gs::State::unemulatedGeneral(uint32_t address) {
    logOnce("GS register " + hex(address) + " is not emulated; its writes are stored and have no effect");
}

void Gs::State::writePrim(uint64_t value) {
    const Prim prim = Prim::decode(value);
    primType = prim.type;
    primAttributes = prim.attributes;
    queued = 0;
}
void Gs::State::writeRgbaq(uint64_t value) {
    const Rgbaq rgbaq = Rgbaq::decode(value);
    next.r = rgbaq.r;
    next.g = rgbaq.g;
    next.b = rgbaq.b;
    next.a = rgbaq.a;
    next.q = rgbaq.q;
}
void Gs::State::writeSt(uint64_t value) {
    const St st = St::decode(value);
    next.s = st.s;
    next.t = st.t;
}
void Gs::State::writeUv(uint64_t value) {
    const Uv uv = Uv::decode(value);
    next.u = uv.u;
    next.v = uv.v;
}
void Gs::State::writeXyzf2(uint64_t value) {
    const Xyzf v = Xyzf::decode(value);
    queueVertex(v.x, v.y, v.z, true);
}
void Gs::State::writeXyz2(uint64_t value) {
    const Xyz v = Xyz::decode(value);
    queueVertex(v.x, v.y, v.z, true);
}
void Gs::State::writeXyzf3(uint64_t value) {
    const Xyzf v = Xyzf::decode(value);
    queueVertex(v.x, v.y, v.z, false);
}
void Gs::State::writeXyz3(uint64_t value) {
    const Xyz v = Xyz::decode(value);
    queueVertex(v.x, v.y, v.z, false);
}
template <int C> void Gs::State::writeTex0(uint64_t value) {
    contexts[C].tex0 = Tex0::decode(value);
}
template <int C> void Gs::State::writeClamp(uint64_t value) {
    contexts[C].clamp = Clamp::decode(value);
}
template <int C> void Gs::State::writeTex1(uint64_t value) {
    contexts[C].tex1 = Tex1::decode(value);
}
template <int C> void Gs::State::writeXyOffset(uint64_t value) {
    contexts[C].xyoffset = XyOffset::decode(value);
}
template <int C> void Gs::State::writeScissor(uint64_t value) {
    contexts[C].scissor = Scissor::decode(value);
}
template <int C> void Gs::State::writeAlpha(uint64_t value) {
    contexts[C].alpha = Alpha::decode(value);
}
template <int C> void Gs::State::writeTest(uint64_t value) {
    contexts[C].test = Test::decode(value);
}
template <int C> void Gs::State::writeFrame(uint64_t value) {
    contexts[C].frame = Frame::decode(value);
}
template <int C> void Gs::State::writeZbuf(uint64_t value) {
    contexts[C].zbuf = Zbuf::decode(value);
}
void Gs::State::writePrmodecont(uint64_t value) {
    attributesFromPrim = Prmodecont::decode(value).ac != 0;
}
void Gs::State::writePrmode(uint64_t value) {
    prmode = PrimAttributes::decode(value);
}
// COLCLAMP acts on the alpha blend's result; with blending not emulated, colours stay in 0..255.
void Gs::State::writeColclamp(uint64_t value) {
    colclamp = Colclamp::decode(value).clamp;
}
void Gs::State::writeDthe(uint64_t value) {
    dthe = Dthe::decode(value).dthe;
}
// TEXFLUSH, FOG, DIMX: kept in `general` only; the texture cache needs no flush on the host.
void Gs::State::writeStored(uint64_t) {}
void Gs::State::writeBitbltbuf(uint64_t value) {
    bitbltbuf = BitBltBuf::decode(value);
}
void Gs::State::writeTrxpos(uint64_t value) {
    trxpos = TrxPos::decode(value);
}
void Gs::State::writeTrxreg(uint64_t value) {
    trxreg = TrxReg::decode(value);
}
void Gs::State::writeTrxdir(uint64_t value) {
    startTransfer(TrxDir::decode(value).xdir);
}
void Gs::State::writeHwreg(uint64_t value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    receiveImage(bytes, 8);
}
void Gs::State::writeSignal(uint64_t) {
    events |= csr::SIGNAL;
}
// Drawing is finished the moment it is received.
void Gs::State::writeFinish(uint64_t) {
    events |= csr::FINISH;
}

// ---- GIF input ----

void Gs::State::tag(const GifTag& tag) {
    // Each tag starts with Q = 1 for PACKED ST/RGBAQ pairs.
    packedQ = 1.0f;
    // Goes through writeGeneral() rather than setting the type directly, so that a tag's PRIM also
    // empties the vertex queue and marks the drawing state stale, before the tag's own data
    // arrives.
    if (tag.flg == GifTag::Packed && tag.pre) writeGeneral(reg::PRIM, tag.prim);
    // The comparison is >= because both format codes from Image upwards are treated as image data.
    // A tag with no loops carries none, so it gives no message.
    if (tag.flg >= GifTag::Image && tag.nloop != 0 && transfer.direction != Transfer::Direction::HostToLocal)
        logOnce("GIF IMAGE data arrived without a host-to-local transfer; it is discarded");
}

// PACKED spreads a register's fields over 128 bits. Each case gathers them into the 64-bit layout
// that the register itself has, so writeGeneral() and its handlers see one format whatever way the
// data came.
void Gs::State::packed(uint32_t descriptor, uint64_t low, uint64_t high) {
    switch (descriptor) {
    case gifreg::PRIM:
        writeGeneral(reg::PRIM, low & 0x7FF);
        break;
    case gifreg::RGBAQ:
        // Each colour component sits in the low byte of its own 32-bit word, and Q comes from the
        // last PACKED ST, or is 1 if the tag has had none. With R 0x10, G 0x20, B 0x30, A 0x80 and
        // Q 1.0 the value is 0x3F80000080302010.
        writeGeneral(reg::RGBAQ, (low & 0xFF) | ((low >> 32) & 0xFF) << 8 | (high & 0xFF) << 16 |
                                     ((high >> 32) & 0xFF) << 24 | uint64_t{toBits(packedQ)} << 32);
        break;
    case gifreg::ST:
        // ST must come before RGBAQ in a vertex for its Q to count: the value is only remembered
        // here and reaches `next` with the following PACKED RGBAQ.
        packedQ = floatBits(static_cast<uint32_t>(high));
        writeGeneral(reg::ST, low);
        break;
    case gifreg::UV:
        writeGeneral(reg::UV, (low & 0x3FFF) | ((low >> 32) & 0x3FFF) << 16);
        break;
    case gifreg::XYZF2:
    case gifreg::XYZF3: {
        // ADC (bit 111) turns the entry into a vertex that does not draw.
        bool noDraw = descriptor == gifreg::XYZF3 || ((high >> 47) & 1);
        // Z starts at bit 68 and the fog value at bit 100 of the quadword, hence the shifts of 4
        // and 36 in the upper half; they move to bits 32 and 56 of the register.
        uint64_t value = (low & 0xFFFF) | ((low >> 32) & 0xFFFF) << 16 | ((high >> 4) & 0xFFFFFF) << 32 |
                         ((high >> 36) & 0xFF) << 56;
        writeGeneral(noDraw ? reg::XYZF3 : reg::XYZF2, value);
        break;
    }
    case gifreg::XYZ2:
    case gifreg::XYZ3: {
        bool noDraw = descriptor == gifreg::XYZ3 || ((high >> 47) & 1);
        uint64_t value = (low & 0xFFFF) | ((low >> 32) & 0xFFFF) << 16 | (high & 0xFFFFFFFF) << 32;
        writeGeneral(noDraw ? reg::XYZ3 : reg::XYZ2, value);
        break;
    }
    case gifreg::TEX0_1:
    case gifreg::TEX0_2:
    case gifreg::CLAMP_1:
    case gifreg::CLAMP_2:
        // These descriptors have the same numbers as their register addresses and their data is
        // already in register layout, so both pass through unchanged.
        writeGeneral(descriptor, low);
        break;
    case gifreg::FOG:
        writeGeneral(reg::FOG, ((high >> 36) & 0xFF) << 56);
        break;
    case gifreg::AD:
        // The upper half names the register in its low byte, so one descriptor can reach any
        // general register, including those with no descriptor of their own.
        writeGeneral(static_cast<uint32_t>(high & 0xFF), low);
        break;
    case gifreg::NOP:
        break;
    default:
        logOnce("GIF PACKED descriptor " + hex(descriptor) + " is reserved; its data is ignored");
        break;
    }
}

// A+D runs are what the renderer sends: the descriptor is tested once for the run.
void Gs::State::packedRun(uint32_t descriptor, const uint8_t* quadwords, size_t count) {
    // Any other descriptor takes the base class's general path. For A+D the loop below must do the
    // same as the AD case of packed(), so a change to one belongs in both.
    if (descriptor != gifreg::AD) return GifSink::packedRun(descriptor, quadwords, count);
    for (size_t k = 0; k < count; ++k, quadwords += 16) {
        uint64_t low, high;
        // Copying avoids both an alignment requirement on the incoming bytes and an aliasing
        // violation.
        std::memcpy(&low, quadwords, 8);
        std::memcpy(&high, quadwords + 8, 8);
        writeGeneral(static_cast<uint32_t>(high & 0xFF), low);
    }
}

// REGLIST values are already in 64-bit register layout and the descriptor serves as the address.
// NOP and A+D are caught first, because their numbers would otherwise be taken for register
// addresses.
void Gs::State::reglist(uint32_t descriptor, uint64_t value) {
    if (descriptor == gifreg::NOP) return;
    if (descriptor == gifreg::AD) {
        logOnce("GIF REGLIST with the A+D descriptor: the value is ignored");
        return;
    }
    writeGeneral(descriptor, value);
}

void Gs::State::image(const uint8_t* data, size_t qwords) {
    receiveImage(data, 16 * qwords);
}

// ---- the GS thread's records ----

void Gs::State::quadwords(const uint8_t* quadwords, size_t count) {
    gif.feed(quadwords, count, *this);
}

void Gs::State::privileged(const PrivilegedRecord& write) {
    writePrivileged(write.address, write.value);
    if (!write.picture) return;
    // The picture waits for the drawing queued before the write, perhaps on every drawing thread.
    gifQueue.hold(true);
    shown = picture();
    gifQueue.hold(false);
}

// ---- vertex queue and drawing ----

// queueVertex() writes a vertex as these four-byte values in this order.
static_assert(sizeof(Vertex) == 48 && offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 &&
              offsetof(Vertex, z) == 8 && offsetof(Vertex, r) == 12 && offsetof(Vertex, g) == 16 &&
              offsetof(Vertex, b) == 20 && offsetof(Vertex, a) == 24 && offsetof(Vertex, s) == 28 &&
              offsetof(Vertex, t) == 32 && offsetof(Vertex, q) == 36 && offsetof(Vertex, u) == 40 &&
              offsetof(Vertex, v) == 44);

// Inline in the XYZ registers' handlers, for every vertex.
[[gnu::always_inline]] inline void Gs::State::queueVertex(uint32_t x, uint32_t y, uint32_t z, bool drawing) {
    // The context bit alone, not a copy of the attributes: this runs for every vertex.
    const uint32_t ctxt = attributesFromPrim ? primAttributes.ctxt : prmode.ctxt;
    const XyOffset& offset = contexts[ctxt].xyoffset;
    // The vertex as three 16-byte stores of values loaded four bytes at a time. Each load reads what
    // one store of a register handler wrote, so that it takes the value from that store rather than
    // waiting for the store to reach the cache, which waits in turn for the stores before it; the
    // stores are three, not twelve.
    using Lanes = uint32_t __attribute__((vector_size(16)));
    const Lanes head = {x - offset.ofx, y - offset.ofy, z, next.r};
    const Lanes middle = {next.g, next.b, next.a, std::bit_cast<uint32_t>(next.s)};
    const Lanes tail = {std::bit_cast<uint32_t>(next.t), std::bit_cast<uint32_t>(next.q), next.u, next.v};
    auto* const vertex = reinterpret_cast<unsigned char*>(bands.slot() + queued);
    std::memcpy(vertex, &head, 16);
    std::memcpy(vertex + 16, &middle, 16);
    std::memcpy(vertex + 32, &tail, 16);
    ++queued;
    if (queued < prim::kVertices[primType]) return;
    primitiveMade(drawing);
}

// Apart from queueVertex(), so that a vertex that completes no primitive saves no register.
void Gs::State::primitiveMade(bool drawing) {
    const Vertex* const queue = bands.slot();
    if (drawing && drawingEnabled) drawQueued();
    // The drawer's slot moves on where the primitive was queued; the kept vertices go with it.
    Vertex* const kept = bands.slot();
    switch (primType) {
    case prim::LineStrip: // keeps the last vertex
        kept[0] = queue[1];
        queued = 1;
        break;
    case prim::TriangleStrip: // keeps the last two
        kept[0] = queue[1];
        kept[1] = queue[2];
        queued = 2;
        break;
    case prim::TriangleFan: // keeps the first and the last
        if (kept != queue) kept[0] = queue[0];
        kept[1] = queue[2];
        queued = 2;
        break;
    default:
        queued = 0;
        break;
    }
}

// Inline in primitiveMade(), for every primitive drawn while drawing is enabled.
[[gnu::always_inline]] inline void Gs::State::drawQueued() {
    if (primType == prim::Reserved) {
        logOnce("GS primitive type 7 is reserved; nothing is drawn");
        return;
    }
    if (!drawStateCurrent) newDrawState();
    if (!drawStateDraws) return;
    bands.draw(drawState, drawStateEpoch, primType, bands.slot(), memory.data());
}

void Gs::State::newDrawState() {
    // The pixels waiting to be drawn read the state they were queued with.
    bands.drawWaiting();
    drawState = DrawState{};
    drawStateDraws = makeDrawState(attributes(), drawState);
    prepareKernels(drawState);
    ++drawStateEpoch;
    drawStateCurrent = true;
}

// ---- privileged registers ----

// Nothing drawn depends on the privileged registers, nor they on what is drawn: the drawing queued
// before a write goes on while later drawing is queued, and a reset finishes it. A write ends a
// frame's drawing (the swap, the wait for the blank).
void Gs::State::writePrivileged(uint32_t address, uint64_t value) {
    bands.endFrame();
    if (const PrivilegedRegister* r = findPrivileged(address)) {
        (this->*(r->write))(value);
        return;
    }
    logOnce("GS privileged register " + hex(address) + " is not emulated; the write is ignored");
}

uint64_t Gs::State::readPrivileged(uint32_t address) {
    bands.finish();
    if (const PrivilegedRegister* r = findPrivileged(address)) return (this->*(r->read))();
    logOnce("GS privileged register " + hex(address) + " is not emulated; it reads 0");
    return 0;
}

void Gs::State::writeCsr(uint64_t value) {
    // Events are cleared by writing ones: a write of only the VSINT bit clears that event and
    // leaves a pending FINISH set. RESET comes after and clears them all.
    events &= ~(value & csr::EVENTS);
    if (value & csr::RESET) reset();
}

// A poll that finds the vertical-blank event cleared waits for the next blank: in a window the front
// end's source paces it, headless it comes at once.
uint64_t Gs::State::readCsr() {
    // Once set, the event stays until writeCsr() clears it, so repeated reads return at once and
    // do not flip the field. A program that clears it and polls again therefore gets exactly one
    // new blank and the other field.
    if (!(events & csr::VSINT)) {
        if (verticalBlank) verticalBlank();
        events |= csr::VSINT;
        oddField ^= 1;
    }
    return events | uint64_t{oddField} << csr::FIELD_SHIFT | kFifoEmpty << csr::FIFO_SHIFT |
           kRevision << csr::REV_SHIFT | kIdentifier << csr::ID_SHIFT;
}

// ---- display ----

namespace {
uint32_t displayColour(uint32_t raw, uint32_t psm) {
    if (psm == PSMCT16 || psm == PSMCT16S) return raster::rgbOf16(raw) | 0xFF000000u;
    return (raw & 0xFFFFFFu) | 0xFF000000u;
}
// A depth as grey: the top eight bits of the format's range.
uint32_t depthGrey(uint32_t raw, uint32_t psm) {
    const uint32_t top = psm == PSMZ32 ? raw >> 24 : psm == PSMZ24 ? raw >> 16 : raw >> 8;
    return (top & 0xFF) * 0x010101u | 0xFF000000u;
}
} // namespace

// Builds the picture anew on each call from the registers and local memory. Its size is known
// before the circuit and format checks, so the background and black pictures have the same
// dimensions as a real one.
Picture Gs::State::picture() {
    bands.finish();
    const Pmode mode = Pmode::decode(pmode);
    if (mode.en1 && mode.en2)
        logOnce("both read circuits are enabled: merging is not emulated, circuit 2 is shown");
    // Circuit 1 is used only when it alone is enabled. With both off, circuit 2 still supplies the
    // size of the background picture.
    const bool second = mode.en2 || !mode.en1;
    const Display display = Display::decode(second ? display2 : display1);
    Picture picture;
    // DW counts video clocks less one and MAGH is the magnification less one: 2559 and 3 give 2560
    // / 4 = 640 pixels. The division drops a remainder and can give 0, which leaves an empty
    // picture.
    picture.width = static_cast<int>((display.dw + 1) / (display.magh + 1));
    picture.height = static_cast<int>((display.dh + 1) / (display.magv + 1));
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    if (!mode.en1 && !mode.en2) {
        const BgColor bg = BgColor::decode(bgcolor);
        picture.rgba.assign(count, bg.r | bg.g << 8 | bg.b << 16 | 0xFF000000u);
        return picture;
    }
    const DispFb fb = DispFb::decode(second ? dispfb2 : dispfb1);
    // Z formats can be stored but not displayed, so they are refused here although readPixel()
    // accepts them.
    if (!isStorableFormat(fb.psm) || layout::isZ(fb.psm)) {
        logOnce("display format DISPFB PSM " + hex(fb.psm) + " is not emulated; the picture is black");
        picture.rgba.assign(count, 0xFF000000u);
        return picture;
    }
    picture.rgba.resize(count);
    const layout::Buffer buffer(layout::pageToBlock(fb.fbp), fb.fbw, fb.psm);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.rgba[static_cast<size_t>(y) * picture.width + x] =
                displayColour(loadPixel(memory.data(), buffer, fb.psm, fb.dbx + x, fb.dby + y), fb.psm);
    return picture;
}

// ---- the public face ----

Gs::Gs() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete; in the header the unique_ptr could not delete it.
Gs::~Gs() = default;

void Gs::reset() {
    state_->drain();
    state_->reset();
}

// Seen by the observer at once, applied in order with the GIF's data. CSR is the caller's: its
// events are read and cleared here once no queued write can raise one, and a reset waits for the
// queue.
void Gs::writePrivileged(uint32_t address, uint64_t value) {
    State& state = *state_;
    if (state.privilegedObserver) state.privilegedObserver(address, value);
    if (address == hw::GS_CSR) {
        if (state.queuedEvents.raised() || (value & csr::RESET)) state.drain();
        state.writeCsr(value);
        return;
    }
    const bool frame = address == hw::GS_DISPFB1 || address == hw::GS_DISPFB2;
    FrameRequest request;
    if (frame) {
        state.showPendingFrame();
        ++state.displayWrites;
        if (state.displayListener.request) request = state.displayListener.request(state.displayWrites);
    }
    const PrivilegedRecord write{address, value, request.picture};
    uint64_t record = 0;
    if (state.gifQueue.running())
        record = state.gifQueue.push(write);
    else
        state.privileged(write);
    if (!frame) return;
    state.pendingFrame = State::PendingFrame{state.displayWrites, record, request.picture};
    if (request.now || !state.gifQueue.running()) state.showPendingFrame();
}

uint64_t Gs::readPrivileged(uint32_t address) {
    State& state = *state_;
    if (address == hw::GS_CSR) {
        if (state.queuedEvents.raised()) state.drain();
        return state.readCsr();
    }
    state.drain();
    return state.readPrivileged(address);
}

// The mode is kept even when it is unknown; verticalBlankRate() treats everything but 3 as NTSC.
void Gs::setCrt(int interlace, int mode, int field) {
    if (mode != 2 && mode != 3)
        logOnce("SetGsCrt video mode " + std::to_string(mode) + " is not emulated; NTSC timing is used");
    state_->interlace = interlace;
    state_->videoMode = mode;
    state_->fieldMode = field;
}

void Gs::putImr(uint64_t mask) {
    writePrivileged(hw::GS_IMR, mask);
}

void Gs::receiveGif(const uint8_t* quadwords, size_t qwordCount) {
    if (!quadwords || !qwordCount) return;
    if (state_->gifQueue.running()) {
        state_->queuedEvents.follow(quadwords, qwordCount);
        state_->gifQueue.push(quadwords, qwordCount);
    } else
        state_->gif.feed(quadwords, qwordCount, *state_);
}

Picture Gs::displayedPicture() const {
    state_->drain();
    return state_->picture();
}
uint64_t Gs::displayWrites() const {
    return state_->displayWrites;
}
uint8_t* Gs::localMemory() {
    state_->drain();
    state_->bands.finish();
    return reinterpret_cast<uint8_t*>(state_->memory.data());
}
const uint8_t* Gs::localMemory() const {
    state_->drain();
    state_->bands.finish();
    return reinterpret_cast<const uint8_t*>(state_->memory.data());
}

uint32_t Gs::readPixel(uint32_t basePage, uint32_t bufferWidth, uint32_t psm, uint32_t x, uint32_t y) const {
    state_->drain();
    state_->bands.finish();
    if (!isStorableFormat(psm)) return 0;
    return loadPixel(state_->memory.data(),
                     layout::Buffer(layout::pageToBlock(basePage & 0x1FF), bufferWidth & 0x3F, psm), psm, x,
                     y);
}

Picture Gs::bufferPicture(uint32_t baseBlock, uint32_t bufferWidth, uint32_t psm, uint32_t left, uint32_t top,
                          uint32_t width, uint32_t height) const {
    state_->drain();
    state_->bands.finish();
    Picture picture;
    if (!isStorableFormat(psm)) return picture;
    picture.width = static_cast<int>(std::min<uint32_t>(width, layout::kCoordinateMask + 1));
    picture.height = static_cast<int>(std::min<uint32_t>(height, layout::kCoordinateMask + 1));
    picture.rgba.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    const layout::Buffer buffer(baseBlock & 0x3FFF, bufferWidth & 0x3F, psm);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t raw = loadPixel(state_->memory.data(), buffer, psm, left + x, top + y);
            picture.rgba[static_cast<size_t>(y) * picture.width + x] =
                layout::isZ(psm) ? depthGrey(raw, psm) : displayColour(raw, psm);
        }
    return picture;
}

void Gs::setDisplayListener(DisplayListener listener) {
    state_->showPendingFrame();
    state_->drain();
    state_->displayListener = std::move(listener);
}
void Gs::setVerticalBlankSource(std::function<void()> waitForBlank) {
    state_->drain();
    state_->verticalBlank = std::move(waitForBlank);
}
void Gs::setPrivilegedObserver(std::function<void(uint32_t, uint64_t)> observer) {
    state_->drain();
    state_->privilegedObserver = std::move(observer);
}
void Gs::setDrawingEnabled(bool enabled) {
    state_->drain();
    state_->bands.finish();
    state_->drawingEnabled = enabled;
}
double Gs::verticalBlankRate() const {
    return state_->videoMode == 3 ? 50.0 : 60000.0 / 1001.0;
}
size_t Gs::readTransfer(uint8_t* out, size_t maxBytes) {
    state_->drain();
    state_->bands.finish();
    return state_->readTransfer(out, maxBytes);
}

void Gs::setDrawingThreads(int threads, int bandHeight, bool everyPrimitiveInBands) {
    state_->gifQueue.stop();
    state_->queuedEvents.drained();
    state_->bands.configure(threads, bandHeight, everyPrimitiveInBands);
    // One thread draws on the calling thread, as the GIF's data arrives; more take the GS a thread
    // of its own.
    if (state_->bands.parallel()) {
        state_->queuedEvents.startFrom(state_->gif);
        state_->gifQueue.start(*state_);
    }
}
int Gs::drawingThreads() const {
    return state_->bands.threads();
}

const char* Gs::generalRegisterName(uint32_t address) {
    const State::GeneralRegister* r = State::findGeneral(address);
    return r ? r->name : nullptr;
}
const char* Gs::privilegedRegisterName(uint32_t address) {
    const State::PrivilegedRegister* r = State::findPrivileged(address);
    return r ? r->name : nullptr;
}

std::string Gs::describeGeneral(uint32_t address, uint64_t value) {
    const State::GeneralRegister* r = State::findGeneral(address);
    return r ? r->describe(value) : describeAs<Whole>(value);
}
std::string Gs::describePrivileged(uint32_t address, uint64_t value) {
    const State::PrivilegedRegister* r = State::findPrivileged(address);
    return r ? r->describe(value) : describeAs<Whole>(value);
}
uint64_t Gs::generalValue(uint32_t address) const {
    state_->drain();
    return state_->general[address & 0xFF];
}

const char* psmName(uint32_t psm) {
    switch (psm) {
    case PSMCT32:
        return "PSMCT32";
    case PSMCT24:
        return "PSMCT24";
    case PSMCT16:
        return "PSMCT16";
    case PSMCT16S:
        return "PSMCT16S";
    case PSMZ32:
        return "PSMZ32";
    case PSMZ24:
        return "PSMZ24";
    case PSMZ16:
        return "PSMZ16";
    default:
        return "unknown";
    }
}

const char* primName(uint32_t type) {
    static const char* const names[8] = {"point",          "line",         "line-strip", "triangle",
                                         "triangle-strip", "triangle-fan", "sprite",     "reserved"};
    return names[type & 7];
}

// Built on the first call, which C++ makes happen once even if threads race to it; later calls
// return the same object.
Gs& machineGs() {
    static Gs gs;
    return gs;
}

} // namespace host::gs
