// Primitive drawing: vertex entries, the attribute and test registers derived from the GL state, and
// the texture upload.
#include "gl/gl.h"
#include "gl/gs/backend.h"
#include "gl/gs/registers.h"
#include "platform/console.h"
#include "platform/hardware.h"

#include <bit>
#include <cmath>

namespace {

using namespace gsfield;
namespace reg = hw::gsreg;

GLContext& context() {
    return *glCurrentContext;
}

// The primitive-space position of a whole pixel, held to the 16-bit 12.4 field: a vertex beyond the
// 4096-pixel GS space sits on its edge instead of wrapping into the neighbouring field.
uint64_t fixedPoint(int64_t pixels) {
    const int64_t value = pixels * 16;
    if (value < 0) return 0;
    if (value > 0xFFFF) return 0xFFFF;
    return static_cast<uint64_t>(value);
}

uint64_t bitsOf(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Number of right shifts that bring the value to 0: 8 for 255, so a size 2^k gives k.
int32_t bitLength(uint16_t value) {
    return static_cast<int32_t>(std::bit_width(value));
}

constexpr uint32_t kTextureBufferWidth = 8; // 512 texels
constexpr uint32_t kLocalMemorySize = 4u * 1024u * 1024u;
constexpr uint32_t kPageSize = 8192; // a PSMCT32 page holds 64 x 32 texels

bool boundResident() {
    return context().textures[context().boundTexture % kTextureTableSize].resident == 1;
}

const TextureObject& boundObject() {
    return context().textures[context().boundTexture % kTextureTableSize];
}

} // namespace

uint64_t gsPrimitiveType(uint32_t glMode) {
    // GL_LINE_LOOP is drawn as an open strip: the GS has no closing segment.
    constexpr uint64_t kTypes[] = {prim::kPoint,    prim::kLine,          prim::kLineStrip,  prim::kLineStrip,
                                   prim::kTriangle, prim::kTriangleStrip, prim::kTriangleFan};
    return glMode < 7 ? kTypes[glMode] : 0;
}

// zNdc outside [0, 1] is held to it: nearer than 0 draws at the nearest depth and farther than 1 at
// the clear depth, so depths never wrap round and always order by distance; an undefined depth (NaN,
// from a clip w of 0) takes the clear depth and hides nothing. The count is held to zMax as well:
// with 24-bit depth, 1 x 16777215.0 + 0.5 rounds up to 2^24 in single precision.
uint32_t gsDepthValue(float zNdc) {
    const GLContext& c = context();
    if (zNdc != zNdc || zNdc >= 1.0f) return 0;
    if (zNdc <= 0.0f) return static_cast<uint32_t>(c.zMax);
    const float zf = zNdc * static_cast<float>(c.zMax) + 0.5f;
    uint64_t zc = zf >= 4294967296.0f ? 0xFFFFFFFFull : static_cast<uint64_t>(zf);
    if (zc > c.zMax) zc = c.zMax;
    return static_cast<uint32_t>(c.zMax - zc);
}

void gsBeginPrimitive(uint32_t glMode) {
    // A PRIM write also empties the GS vertex queue, so no earlier vertex joins this primitive.
    gsPacketAppend(vertexPacket, reg::PRIM, gsPrimitiveType(glMode));
}

void gsEmitVertex(int32_t xw, int32_t yw, float zNdc, float s, float t, float q, const uint8_t colour[4]) {
    const GLContext& c = context();
    // Window y points up, the GS's down: the screen height flips it.
    const uint64_t x = fixedPoint(int64_t{c.xOffset} + xw);
    const uint64_t y = fixedPoint(int64_t{c.yOffset} + c.height - yw);
    gsPacketAppend3(vertexPacket, reg::ST, st::S::put(bitsOf(s)) | st::T::put(bitsOf(t)), reg::RGBAQ,
                    rgbaq::R::put(colour[0]) | rgbaq::G::put(colour[1]) | rgbaq::B::put(colour[2]) |
                        rgbaq::A::put(colour[3]) | rgbaq::Q::put(bitsOf(q)),
                    reg::XYZ2, xyz::X::put(x) | xyz::Y::put(y) | xyz::Z::put(gsDepthValue(zNdc)));
}

void gsApplyShadeModel() {
    GLContext& c = context();
    c.iip = c.shadeModel == GL_FLAT ? 0 : 1;
    gsPacketAppend(vertexPacket, reg::PRMODE,
                   prmode::Iip::put(static_cast<uint64_t>(c.iip)) |
                       prmode::Tme::put(static_cast<uint64_t>(c.tme)));
}

void gsApplyTextureEnable() {
    GLContext& c = context();
    c.tme = c.texture2DEnabled == 1 ? 1 : 0;
    gsPacketAppend(vertexPacket, reg::PRMODE,
                   prmode::Iip::put(static_cast<uint64_t>(c.iip)) |
                       prmode::Tme::put(static_cast<uint64_t>(c.tme)));
}

void gsApplyDepthTest() {
    GLContext& c = context();
    // Depth writes are not separate from testing on this path: a masked depth turns the test off.
    c.zte = (c.depthTestEnabled == 1 && c.depthMask == 1) ? 1 : 0;
    gsSendTest();
}

void gsApplyDepthFunc() {
    GLContext& c = context();
    // Nearer points carry larger Z, so the GL comparisons are reversed.
    switch (c.depthFunc) {
    case GL_NEVER:
        c.ztst = test::kZtstNever;
        break;
    case GL_LEQUAL:
        c.ztst = test::kZtstGequal;
        break;
    case GL_ALWAYS:
        c.ztst = test::kZtstAlways;
        break;
    default:
        c.ztst = test::kZtstGreater;
        break;
    }
    gsSendTest();
}

void gsApplyTexEnv() {
    GLContext& c = context();
    c.tfx = c.texEnvMode == GL_DECAL ? 1 : 0;
    gsSendTex0();
}

void gsApplyTexFilter() {
    GLContext& c = context();
    const TextureObject& object = boundObject();
    c.mmin = object.minFilter == GL_LINEAR ? 1 : 0;
    c.mmag = object.magFilter == GL_LINEAR ? 1 : 0;
    if (boundResident()) gsSendTex1();
}

void gsApplyTexWrap() {
    GLContext& c = context();
    const TextureObject& object = boundObject();
    c.wms = object.wrapS == GL_REPEAT ? 0 : 1;
    c.wmt = object.wrapT == GL_REPEAT ? 0 : 1;
    if (boundResident()) gsSendClamp();
}

namespace {

uint64_t field(int32_t value) {
    return static_cast<uint64_t>(static_cast<uint32_t>(value));
}

uint64_t tex0Value() {
    const GLContext& c = context();
    return tex0::Tbp0::put(field(c.tbp0)) | tex0::Tbw::put(field(c.tbw)) | tex0::Psm::put(field(c.tpsm)) |
           tex0::Tw::put(field(c.tw)) | tex0::Th::put(field(c.th)) | tex0::Tcc::put(field(c.tcc)) |
           tex0::Tfx::put(field(c.tfx));
}

uint64_t tex1Value() {
    return tex1::Mmag::put(field(context().mmag)) | tex1::Mmin::put(field(context().mmin));
}

uint64_t clampValue() {
    return clamp::Wms::put(field(context().wms)) | clamp::Wmt::put(field(context().wmt));
}

void sendOne(uint8_t address, uint64_t value) {
    gsPacketReset(registerPacket);
    gsPacketAppend(registerPacket, address, value);
    gsPacketSend(registerPacket);
}

} // namespace

void gsSendTest() {
    sendOne(reg::TEST_1, test::Zte::put(field(context().zte)) | test::Ztst::put(field(context().ztst)));
}
void gsSendTex0() {
    sendOne(reg::TEX0_1, tex0Value());
}
void gsSendTex1() {
    sendOne(reg::TEX1_1, tex1Value());
}
void gsSendClamp() {
    sendOne(reg::CLAMP_1, clampValue());
}

void gsUploadTexture(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void* pixels, uint32_t gsAddress) {
    GLContext& c = context();
    if (c.texture2DEnabled == 0) return;

    gsPacketReset(registerPacket);
    gsPacketAppend(registerPacket, reg::BITBLTBUF,
                   bitbltbuf::Dbp::put(gsAddress >> 8) | bitbltbuf::Dbw::put(kTextureBufferWidth) |
                       bitbltbuf::Dpsm::put(kPsmct32));
    gsPacketAppend(registerPacket, reg::TRXPOS, trxpos::Dsax::put(x) | trxpos::Dsay::put(y));
    gsPacketAppend(registerPacket, reg::TRXREG, trxreg::Rrw::put(w) | trxreg::Rrh::put(h));
    gsPacketAppend(registerPacket, reg::TRXDIR, 0); // host to local
    gsPacketSend(registerPacket);

    // Four texels a quadword; a remainder of one to three texels is not sent.
    const uint32_t total = static_cast<uint32_t>(w) * h / 4;
    const auto* source = static_cast<const uint8_t*>(pixels);
    uint32_t chunk = total % kImageChunkQwords;
    if (chunk == 0) chunk = kImageChunkQwords;
    for (uint32_t sent = 0; sent < total; sent += chunk, chunk = kImageChunkQwords) {
        gsSendImageTag(chunk);
        gsDmaSend(source + static_cast<size_t>(sent) * 16, chunk);
    }

    c.tbp0 = static_cast<int32_t>(gsAddress >> 8);
    c.tbw = kTextureBufferWidth;
    c.tpsm = 0;
    c.tw = bitLength(static_cast<uint16_t>(w - 1));
    c.th = bitLength(static_cast<uint16_t>(h - 1));
    c.tcc = 1;

    gsPacketReset(registerPacket);
    gsPacketAppend(registerPacket, reg::TEXFLUSH, 0x42); // any value flushes the texture cache
    gsPacketAppend(registerPacket, reg::TEX0_1, tex0Value());
    gsPacketAppend(registerPacket, reg::TEX1_1, tex1Value());
    gsPacketAppend(registerPacket, reg::CLAMP_1, clampValue());
    gsPacketSend(registerPacket);
}

// Pages are laid out row by row, kTextureBufferWidth to a row; the rectangle ends in the page of
// its last row and column.
bool gsTextureFits(uint16_t w, uint16_t h) {
    const uint32_t base = context().textureAreaAddress;
    if (base > kLocalMemorySize) return false;
    if (w == 0 || h == 0) return true;
    const uint32_t pages = (uint32_t(h + 31) / 32 - 1) * kTextureBufferWidth + uint32_t(w + 63) / 64;
    return pages * kPageSize <= kLocalMemorySize - base;
}
