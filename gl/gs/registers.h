// Field layouts of the GS registers the renderer writes. Every register value is assembled here from
// named fields; a value wider than its field is cut to the field, so it can never spill into the
// neighbouring one.
#pragma once

#include <cstdint>

namespace gsfield {

template <int Low, int Width> struct Field {
    static_assert(Low >= 0 && Width > 0 && Low + Width <= 64, "field outside the 64-bit register");
    static constexpr uint64_t kMask = Width == 64 ? ~0ull : (1ull << Width) - 1;
    static constexpr uint64_t put(uint64_t value) { return (value & kMask) << Low; }
    static constexpr uint64_t get(uint64_t reg) { return (reg >> Low) & kMask; }
};

// ---- GIF tag --------------------------------------------------------------------------------------
namespace giftag {
using Nloop = Field<0, 15>;
using Eop = Field<15, 1>;
using Flg = Field<58, 2>;
using Nreg = Field<60, 4>;
constexpr uint64_t kFlgPacked = 0;
constexpr uint64_t kFlgImage = 2;
constexpr uint64_t kAddressPlusData = 0xE; // register descriptor 0 = A+D
} // namespace giftag

// ---- privileged registers -------------------------------------------------------------------------
namespace pmode {
using En1 = Field<0, 1>;
using En2 = Field<1, 1>;
using Crtmd = Field<2, 3>;
using Mmod = Field<5, 1>;
using Amod = Field<6, 1>;
using Slbg = Field<7, 1>;
using Alp = Field<8, 8>;
} // namespace pmode

namespace dispfb {
using Fbp = Field<0, 9>;
using Fbw = Field<9, 6>;
using Psm = Field<15, 5>;
using Dbx = Field<32, 11>;
using Dby = Field<43, 11>;
} // namespace dispfb

namespace display {
using Dx = Field<0, 12>;
using Dy = Field<12, 11>;
using Magh = Field<23, 4>;
using Magv = Field<27, 2>;
using Dw = Field<32, 12>;
using Dh = Field<44, 11>;
} // namespace display

namespace csr {
constexpr uint64_t kVsint = 1u << 3;
constexpr uint64_t kReset = 1u << 9;
} // namespace csr

// ---- general registers ----------------------------------------------------------------------------
namespace prim {
using Type = Field<0, 3>;
constexpr uint64_t kSprite = 6;
} // namespace prim

namespace prmode {
using Iip = Field<3, 1>;
using Tme = Field<4, 1>;
} // namespace prmode

namespace rgbaq {
using R = Field<0, 8>;
using G = Field<8, 8>;
using B = Field<16, 8>;
using A = Field<24, 8>;
using Q = Field<32, 32>;
} // namespace rgbaq

namespace st {
using S = Field<0, 32>;
using T = Field<32, 32>;
} // namespace st

namespace xyz {
using X = Field<0, 16>;
using Y = Field<16, 16>;
using Z = Field<32, 32>;
} // namespace xyz

namespace xyoffset {
using Ofx = Field<0, 16>;
using Ofy = Field<32, 16>;
} // namespace xyoffset

namespace scissor {
using Scax0 = Field<0, 11>;
using Scax1 = Field<16, 11>;
using Scay0 = Field<32, 11>;
using Scay1 = Field<48, 11>;
} // namespace scissor

namespace frame {
using Fbp = Field<0, 9>;
using Fbw = Field<16, 6>;
using Psm = Field<24, 6>;
using Fbmsk = Field<32, 32>;
} // namespace frame

namespace zbuf {
using Zbp = Field<0, 9>;
using Psm = Field<24, 4>;
using Zmsk = Field<32, 1>;
} // namespace zbuf

namespace test {
using Ate = Field<0, 1>;
using Atst = Field<1, 3>;
using Aref = Field<4, 8>;
using Afail = Field<12, 2>;
using Zte = Field<16, 1>;
using Ztst = Field<17, 2>;
constexpr uint64_t kAtstNever = 0;
constexpr uint64_t kAfailFbOnly = 1;
constexpr uint64_t kAfailZbOnly = 2;
constexpr uint64_t kZtstAlways = 1;
} // namespace test

namespace tex0 {
using Tbp0 = Field<0, 14>;
using Tbw = Field<14, 6>;
using Psm = Field<20, 6>;
using Tw = Field<26, 4>;
using Th = Field<30, 4>;
using Tcc = Field<34, 1>;
using Tfx = Field<35, 2>;
} // namespace tex0

namespace tex1 {
using Mmag = Field<5, 1>;
using Mmin = Field<6, 3>;
} // namespace tex1

namespace clamp {
using Wms = Field<0, 2>;
using Wmt = Field<2, 2>;
} // namespace clamp

namespace bitbltbuf {
using Dbp = Field<32, 14>;
using Dbw = Field<48, 6>;
using Dpsm = Field<56, 6>;
} // namespace bitbltbuf

namespace trxpos {
using Dsax = Field<32, 11>;
using Dsay = Field<48, 11>;
} // namespace trxpos

namespace trxreg {
using Rrw = Field<0, 12>;
using Rrh = Field<32, 12>;
} // namespace trxreg

// Pixel storage formats.
constexpr uint64_t kPsmct32 = 0;
constexpr uint64_t kPsmct24 = 1;
constexpr uint64_t kPsmct16 = 2;

} // namespace gsfield

// The values the clears and the set-up rely on, checked against their documented encodings.
static_assert((gsfield::test::Ate::put(1) | gsfield::test::Atst::put(gsfield::test::kAtstNever) |
               gsfield::test::Aref::put(0x80) | gsfield::test::Afail::put(gsfield::test::kAfailFbOnly) |
               gsfield::test::Ztst::put(gsfield::test::kZtstAlways)) == 0x21801);
static_assert((gsfield::pmode::En2::put(1) | gsfield::pmode::Crtmd::put(1) | gsfield::pmode::Mmod::put(1) |
               gsfield::pmode::Amod::put(1) | gsfield::pmode::Alp::put(0xFF)) == 0xFF66);
