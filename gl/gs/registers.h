// Field layouts of the GS registers the renderer writes. Every register value is assembled here from
// named fields; a value wider than its field is cut to the field, so it can never spill into the
// neighbouring one.
//
// These layouts are written independently of the emulated GS's decoding (platform/host/gs/fields.h)
// on purpose: the renderer's encoding and the emulator's decoding each come from the hardware's
// description, so a mistake in one shows up as a disagreement with the other. Only the bits and
// formats that the host's other units need as well (CSR.VSINT, CHCR.STR, the colour formats) have
// one home, in platform/hardware.h.
#pragma once

#include "platform/hardware.h"

#include <cstdint>

namespace gsfield {

// Bits Low..High (inclusive) of a 64-bit register value, as the GS's register descriptions number them.
template <int Low, int High> struct Field {
    static_assert(Low >= 0 && Low <= High && High < 64, "field outside the 64-bit register");
    static constexpr int kWidth = High - Low + 1;
    static constexpr uint64_t kMask = kWidth == 64 ? ~0ull : (1ull << kWidth) - 1;
    static constexpr uint64_t put(uint64_t value) { return (value & kMask) << Low; }
    static constexpr uint64_t get(uint64_t reg) { return (reg >> Low) & kMask; }
};

// ---- GIF tag --------------------------------------------------------------------------------------
namespace giftag {
using Nloop = Field<0, 14>;
using Eop = Field<15, 15>;
using Flg = Field<58, 59>;
using Nreg = Field<60, 63>;
constexpr uint64_t kFlgPacked = 0;
constexpr uint64_t kFlgImage = 2;
constexpr uint64_t kAddressPlusData = 0xE; // register descriptor 0 = A+D
} // namespace giftag

// ---- privileged registers -------------------------------------------------------------------------
namespace pmode {
using En1 = Field<0, 0>;
using En2 = Field<1, 1>;
using Crtmd = Field<2, 4>;
using Mmod = Field<5, 5>;
using Amod = Field<6, 6>;
using Slbg = Field<7, 7>;
using Alp = Field<8, 15>;
} // namespace pmode

namespace dispfb {
using Fbp = Field<0, 8>;
using Fbw = Field<9, 14>;
using Psm = Field<15, 19>;
using Dbx = Field<32, 42>;
using Dby = Field<43, 53>;
} // namespace dispfb

namespace display {
using Dx = Field<0, 11>;
using Dy = Field<12, 22>;
using Magh = Field<23, 26>;
using Magv = Field<27, 28>;
using Dw = Field<32, 43>;
using Dh = Field<44, 54>;
} // namespace display

namespace csr {
constexpr uint64_t kVsint = hw::csr::VSINT;
constexpr uint64_t kReset = 1u << 9;
} // namespace csr

// ---- general registers ----------------------------------------------------------------------------
namespace prim {
using Type = Field<0, 2>;
constexpr uint64_t kPoint = 0;
constexpr uint64_t kLine = 1;
constexpr uint64_t kLineStrip = 2;
constexpr uint64_t kTriangle = 3;
constexpr uint64_t kTriangleStrip = 4;
constexpr uint64_t kTriangleFan = 5;
constexpr uint64_t kSprite = 6;
} // namespace prim

namespace prmode {
using Iip = Field<3, 3>;
using Tme = Field<4, 4>;
} // namespace prmode

namespace rgbaq {
using R = Field<0, 7>;
using G = Field<8, 15>;
using B = Field<16, 23>;
using A = Field<24, 31>;
using Q = Field<32, 63>;
} // namespace rgbaq

namespace st {
using S = Field<0, 31>;
using T = Field<32, 63>;
} // namespace st

namespace xyz {
using X = Field<0, 15>;
using Y = Field<16, 31>;
using Z = Field<32, 63>;
} // namespace xyz

namespace xyoffset {
using Ofx = Field<0, 15>;
using Ofy = Field<32, 47>;
} // namespace xyoffset

namespace scissor {
using Scax0 = Field<0, 10>;
using Scax1 = Field<16, 26>;
using Scay0 = Field<32, 42>;
using Scay1 = Field<48, 58>;
} // namespace scissor

namespace frame {
using Fbp = Field<0, 8>;
using Fbw = Field<16, 21>;
using Psm = Field<24, 29>;
using Fbmsk = Field<32, 63>;
} // namespace frame

namespace zbuf {
using Zbp = Field<0, 8>;
using Psm = Field<24, 27>;
using Zmsk = Field<32, 32>;
} // namespace zbuf

namespace test {
using Ate = Field<0, 0>;
using Atst = Field<1, 3>;
using Aref = Field<4, 11>;
using Afail = Field<12, 13>;
using Zte = Field<16, 16>;
using Ztst = Field<17, 18>;
constexpr uint64_t kAtstNever = 0;
constexpr uint64_t kAfailFbOnly = 1;
constexpr uint64_t kAfailZbOnly = 2;
// ZTST: the depth comparisons, for the GS's larger-is-nearer depth.
constexpr uint64_t kZtstNever = 0;
constexpr uint64_t kZtstAlways = 1;
constexpr uint64_t kZtstGequal = 2;
constexpr uint64_t kZtstGreater = 3;
} // namespace test

namespace tex0 {
using Tbp0 = Field<0, 13>;
using Tbw = Field<14, 19>;
using Psm = Field<20, 25>;
using Tw = Field<26, 29>;
using Th = Field<30, 33>;
using Tcc = Field<34, 34>;
using Tfx = Field<35, 36>;
} // namespace tex0

namespace tex1 {
using Mmag = Field<5, 5>;
using Mmin = Field<6, 8>;
} // namespace tex1

namespace clamp {
using Wms = Field<0, 1>;
using Wmt = Field<2, 3>;
} // namespace clamp

namespace bitbltbuf {
using Dbp = Field<32, 45>;
using Dbw = Field<48, 53>;
using Dpsm = Field<56, 61>;
} // namespace bitbltbuf

namespace trxpos {
using Dsax = Field<32, 42>;
using Dsay = Field<48, 58>;
} // namespace trxpos

namespace trxreg {
using Rrw = Field<0, 11>;
using Rrh = Field<32, 43>;
} // namespace trxreg

// Pixel storage formats.
constexpr uint64_t kPsmct32 = hw::psm::PSMCT32;
constexpr uint64_t kPsmct24 = hw::psm::PSMCT24;
constexpr uint64_t kPsmct16 = hw::psm::PSMCT16;

} // namespace gsfield

// The values the clears and the set-up rely on, checked against their documented encodings.
static_assert((gsfield::test::Ate::put(1) | gsfield::test::Atst::put(gsfield::test::kAtstNever) |
               gsfield::test::Aref::put(0x80) | gsfield::test::Afail::put(gsfield::test::kAfailFbOnly) |
               gsfield::test::Ztst::put(gsfield::test::kZtstAlways)) == 0x21801);
static_assert((gsfield::pmode::En2::put(1) | gsfield::pmode::Crtmd::put(1) | gsfield::pmode::Mmod::put(1) |
               gsfield::pmode::Amod::put(1) | gsfield::pmode::Alp::put(0xFF)) == 0xFF66);
