// GS set-up, buffer placement and selection, vertical blank and the sprite clears.
#include "gl/gl.h"
#include "gl/gs/backend.h"
#include "gl/gs/registers.h"
#include "platform/console.h"
#include "platform/hardware.h"

namespace {

using namespace gsfield;
namespace reg = hw::gsreg;

GLContext& context() {
    return *glCurrentContext;
}

// Bytes per pixel for placement and the storage format of the colour buffers (`colorBits`).
struct ColourFormat {
    int32_t bits;
    uint64_t psm;
    uint32_t bytesPerPixel;
};
constexpr ColourFormat kColourFormats[] = {{32, kPsmct32, 4}, {24, kPsmct24, 4}, {16, kPsmct16, 2}};

struct DepthFormat {
    int32_t bits;
    int32_t zpsm;
    uint64_t zMax;
    uint32_t bytesPerPixel;
};
constexpr DepthFormat kDepthFormats[] = {{32, 0, 0xFFFFFFFFull, 4}, {24, 1, 0xFFFFFF, 4}, {16, 2, 0xFFFF, 2}};

const ColourFormat* colourFormat(int32_t bits) {
    for (const ColourFormat& f : kColourFormats)
        if (f.bits == bits) return &f;
    return nullptr;
}

const DepthFormat* depthFormat(int32_t bits) {
    for (const DepthFormat& f : kDepthFormats)
        if (f.bits == bits) return &f;
    return nullptr;
}

// A context whose set-up was rejected stays current; its registers are then built as PSMCT32.
uint64_t colourPsm() {
    const ColourFormat* format = colourFormat(context().colorBits);
    return format ? format->psm : kPsmct32;
}
uint64_t bufferWidth() {
    return static_cast<uint64_t>(context().width / 64);
}

constexpr uint32_t kDisplayX = 656;
constexpr uint32_t kDisplayY = 36;
constexpr uint32_t kDisplayClocks = 2560; // video clocks across one line

// The read circuit magnifies each pixel horizontally by MAGH + 1; below 160 pixels the ratio no
// longer fits the 4-bit field, so the largest magnification is kept and the picture is narrower.
uint64_t displayValue(int32_t width, int32_t height) {
    uint32_t magnification = kDisplayClocks / static_cast<uint32_t>(width);
    if (magnification > 16) magnification = 16;
    return display::Dx::put(kDisplayX) | display::Dy::put(kDisplayY) | display::Magh::put(magnification - 1) |
           display::Magv::put(0) | display::Dw::put(static_cast<uint64_t>(width) * magnification - 1) |
           display::Dh::put(static_cast<uint64_t>(height) - 1);
}

uint64_t frameValue(uint32_t address) {
    return frame::Fbp::put(address >> 13) | frame::Fbw::put(bufferWidth()) | frame::Psm::put(colourPsm()) |
           frame::Fbmsk::put(0);
}

uint64_t testValue() {
    return test::Zte::put(static_cast<uint64_t>(context().zte)) |
           test::Ztst::put(static_cast<uint64_t>(context().ztst));
}

uint64_t prmodeValue() {
    return prmode::Iip::put(static_cast<uint64_t>(context().iip)) |
           prmode::Tme::put(static_cast<uint64_t>(context().tme));
}

uint64_t xyzValue(int64_t xPixels, int64_t yPixels) {
    return xyz::X::put(static_cast<uint64_t>(xPixels * 16)) |
           xyz::Y::put(static_cast<uint64_t>(yPixels * 16));
}

// Colour and depth writes of the full-screen sprite are steered by the alpha and depth tests; the
// last two entries put the drawing state back from the shadows.
void clearSprite(uint64_t testForClear, uint8_t r, uint8_t g, uint8_t b) {
    const GLContext& c = context();
    gsPacketReset(registerPacket);
    gsPacketAppend(registerPacket, reg::PRMODE, 0);
    gsPacketAppend(registerPacket, reg::TEST_1, testForClear);
    gsPacketAppend(registerPacket, reg::PRIM, prim::Type::put(prim::kSprite));
    gsPacketAppend(registerPacket, reg::RGBAQ,
                   rgbaq::R::put(r) | rgbaq::G::put(g) | rgbaq::B::put(b) | rgbaq::A::put(0x80));
    gsPacketAppend(registerPacket, reg::XYZ2, xyzValue(c.xOffset, c.yOffset));
    gsPacketAppend(registerPacket, reg::XYZ2,
                   xyzValue(int64_t{c.xOffset} + c.width, int64_t{c.yOffset} + c.height));
    gsPacketAppend(registerPacket, reg::TEST_1, testValue());
    gsPacketAppend(registerPacket, reg::PRMODE, prmodeValue());
    gsPacketSend(registerPacket);
}

uint8_t clearByte(float component) {
    return lowByteOfTruncation(component * 255.0f + 0.5f);
}

// Alpha test NEVER with FB_ONLY: every pixel fails and only the colour is written.
constexpr uint64_t kTestColourOnly = test::Ate::put(1) | test::Atst::put(test::kAtstNever) |
                                     test::Aref::put(0x80) | test::Afail::put(test::kAfailFbOnly) |
                                     test::Zte::put(0) | test::Ztst::put(test::kZtstAlways);
// Alpha test NEVER with ZB_ONLY: only the depth, 0, is written.
constexpr uint64_t kTestDepthOnly = test::Ate::put(1) | test::Atst::put(test::kAtstNever) |
                                    test::Aref::put(0x80) | test::Afail::put(test::kAfailZbOnly) |
                                    test::Zte::put(1) | test::Ztst::put(test::kZtstAlways);
// No alpha test: colour and depth 0 are written.
constexpr uint64_t kTestColourAndDepth = test::Zte::put(1) | test::Ztst::put(test::kZtstAlways);
static_assert(kTestColourOnly == 0x21801 && kTestDepthOnly == 0x32801 && kTestColourAndDepth == 0x30000);

} // namespace

int32_t gsSetup() {
    GLContext& c = context();
    c.ztst = test::kZtstGreater; // the nearer point passes until glDepthFunc chooses otherwise
    c.mmag = 1;
    c.wmt = 0;
    c.tme = 0;
    c.iip = 1;
    c.zte = 0;
    c.tfx = 0;
    c.mmin = 1;
    c.wms = 0;

    const ColourFormat* colour = colourFormat(c.colorBits);
    if (!colour) return 0;
    const DepthFormat* depth = depthFormat(c.depthBits);
    if (!depth) return 0;
    c.zMax = depth->zMax;
    c.zpsm = depth->zpsm;
    if (c.bufferCount != 1 && c.bufferCount != 2) return 0;

    c.yOffset = 1024;
    c.gsNextFree = 0;
    c.xOffset = 1024;

    gsDmaReset();
    hwWrite64(hw::GS_CSR, csr::kReset);
    memoryBarrier();
    GsPutIMR(0xFF00);
    SetGsCrt(static_cast<int16_t>(c.interlace & 0xFF), static_cast<int16_t>(c.videoMode & 0xFF),
             static_cast<int16_t>(c.fieldMode & 0xFF));

    // Read circuit 2 only, output alpha fixed at 0xFF.
    hwWrite64(hw::GS_PMODE, pmode::En1::put(0) | pmode::En2::put(1) | pmode::Crtmd::put(1) |
                                pmode::Mmod::put(1) | pmode::Amod::put(1) | pmode::Slbg::put(0) |
                                pmode::Alp::put(0xFF));
    hwWrite64(hw::GS_DISPFB2,
              dispfb::Fbp::put(0) | dispfb::Fbw::put(bufferWidth()) | dispfb::Psm::put(colour->psm));
    hwWrite64(hw::GS_DISPLAY2, displayValue(c.width, c.height));
    hwWrite64(hw::GS_BGCOLOR, 0);

    const uint64_t pixels = static_cast<uint64_t>(c.width) * static_cast<uint64_t>(c.height);
    const uint32_t frameSize = static_cast<uint32_t>(pixels * colour->bytesPerPixel);
    const uint32_t depthSize = static_cast<uint32_t>(pixels * depth->bytesPerPixel);

    gsPacketReset(registerPacket);
    // Primitive attributes come from PRMODE, so shading and texturing never ride in PRIM.
    gsPacketAppend(registerPacket, reg::PRMODECONT, 0);
    gsPacketAppend(registerPacket, reg::FRAME_1, frameValue(0));
    for (int32_t i = 0; i < c.bufferCount; ++i) {
        c.frameBufferAddress[i] = c.gsNextFree;
        c.gsNextFree += frameSize;
    }
    gsPacketAppend(registerPacket, reg::XYOFFSET_1,
                   xyoffset::Ofx::put(static_cast<uint64_t>(c.xOffset) * 16) |
                       xyoffset::Ofy::put(static_cast<uint64_t>(c.yOffset) * 16));
    gsPacketAppend(registerPacket, reg::SCISSOR_1,
                   scissor::Scax0::put(0) | scissor::Scax1::put(static_cast<uint64_t>(c.width) - 1) |
                       scissor::Scay0::put(0) | scissor::Scay1::put(static_cast<uint64_t>(c.height) - 1));
    gsPacketAppend(registerPacket, reg::ZBUF_1,
                   zbuf::Zbp::put(c.gsNextFree >> 13) | zbuf::Psm::put(static_cast<uint64_t>(c.zpsm)) |
                       zbuf::Zmsk::put(0));
    c.depthBufferAddress = c.gsNextFree;
    c.gsNextFree += depthSize;
    gsPacketAppend(registerPacket, reg::TEST_1, testValue());
    gsPacketAppend(registerPacket, reg::DTHE, 0);
    gsPacketAppend(registerPacket, reg::COLCLAMP, 1);
    c.textureAreaAddress = c.gsNextFree;
    gsPacketSend(registerPacket);

    // With one buffer the second selection points at buffer 0 again.
    gsSelectDrawBuffer(0);
    gsClearColorBuffer(0, 0, 0);
    gsSelectDrawBuffer(1);
    gsClearColorBuffer(0, 0, 0);
    gsClearDepthBuffer();

    gsPacketReset(vertexPacket);
    return 1;
}

void gsShutdown() {}

void gsSelectDrawBuffer(int32_t index) {
    gsPacketReset(registerPacket);
    gsPacketAppend(registerPacket, reg::FRAME_1, frameValue(context().frameBufferAddress[index & 1]));
    gsPacketSend(registerPacket);
}

void gsSelectDisplayBuffer(int32_t index) {
    const uint32_t address = context().frameBufferAddress[index & 1];
    hwWrite64(hw::GS_DISPFB2, dispfb::Fbp::put(address >> 13) | dispfb::Fbw::put(bufferWidth()) |
                                  dispfb::Psm::put(colourPsm()) | dispfb::Dbx::put(0) | dispfb::Dby::put(0));
}

void gsWaitVSync() {
    // Writing VSINT back clears a pending event, so the poll sees the start of the next blank.
    hwWrite64(hw::GS_CSR, hwRead64(hw::GS_CSR) & csr::kVsint);
    while (!(hwRead64(hw::GS_CSR) & csr::kVsint)) {
    }
}

void gsClearColorBuffer(float red, float green, float blue) {
    clearSprite(kTestColourOnly, clearByte(red), clearByte(green), clearByte(blue));
}

void gsClearDepthBuffer() {
    clearSprite(kTestDepthOnly, 0, 0, 0);
}

void gsClearBuffers(float red, float green, float blue) {
    clearSprite(kTestColourAndDepth, clearByte(red), clearByte(green), clearByte(blue));
}

uint32_t gsTextureAreaAddress() {
    return context().textureAreaAddress;
}
