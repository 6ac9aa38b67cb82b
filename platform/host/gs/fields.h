// Bit fields of GS registers and GIF tags. Each register is decoded once, where it is written, into a
// record of named fields; nothing else in the emulator handles raw masks.
//
// These decodings are written from the hardware's description independently of the renderer's
// encoder (gl/gs/registers.h) on purpose: each catches the other's mistakes, so neither includes
// the other.
#pragma once

#include "platform/hardware.h"
#include "platform/host/log/bit_fields.h"

#include <bit>
#include <cstdint>

namespace host::gs {

inline float floatBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// How a field reads in a listing besides a plain number: 12.4 fixed point, a pixel format by its
// name, a mask in hexadecimal, a primitive type by its name.
struct Fixed4 {
    uint32_t value;
};
struct PsmName {
    uint32_t value;
};
struct Hex {
    uint64_t value;
};
struct PrimName {
    uint32_t value;
};

// Pixel storage formats the emulator draws into, reads and transfers; the colour formats that the
// system names too are the console's facts in platform/hardware.h.
enum Psm : uint32_t {
    PSMCT32 = hw::psm::PSMCT32,
    PSMCT24 = hw::psm::PSMCT24,
    PSMCT16 = hw::psm::PSMCT16,
    PSMCT16S = 0x0A,
    PSMZ32 = 0x30,
    PSMZ24 = 0x31,
    PSMZ16 = 0x32,
};

struct PrimAttributes {
    uint32_t iip, tme, fge, abe, aa1, fst, ctxt, fix;
    // PRIM bits 3-10, and PRMODE's same bits.
    static constexpr PrimAttributes decode(uint64_t v) {
        return {log::field<3, 3>(v), log::field<4, 4>(v), log::field<5, 5>(v), log::field<6, 6>(v),
                log::field<7, 7>(v), log::field<8, 8>(v), log::field<9, 9>(v), log::field<10, 10>(v)};
    }
    template <class F> void each(F&& f) const {
        f("IIP", iip), f("TME", tme), f("FGE", fge), f("ABE", abe), f("AA1", aa1), f("FST", fst);
        f("CTXT", ctxt), f("FIX", fix);
    }
};

struct Rgbaq {
    uint32_t r, g, b, a;
    float q;
    static Rgbaq decode(uint64_t v) {
        return {log::field<0, 7>(v), log::field<8, 15>(v), log::field<16, 23>(v), log::field<24, 31>(v),
                floatBits(log::field<32, 63>(v))};
    }
    template <class F> void each(F&& f) const { f("R", r), f("G", g), f("B", b), f("A", a), f("Q", q); }
};

struct XyOffset {
    uint32_t ofx, ofy;
    static constexpr XyOffset decode(uint64_t v) { return {log::field<0, 15>(v), log::field<32, 47>(v)}; }
    template <class F> void each(F&& f) const { f("OFX", Fixed4{ofx}), f("OFY", Fixed4{ofy}); }
};

struct Scissor {
    uint32_t x0, x1, y0, y1;
    static constexpr Scissor decode(uint64_t v) {
        return {log::field<0, 10>(v), log::field<16, 26>(v), log::field<32, 42>(v), log::field<48, 58>(v)};
    }
    template <class F> void each(F&& f) const {
        f("SCAX0", x0), f("SCAX1", x1), f("SCAY0", y0), f("SCAY1", y1);
    }
};

struct Frame {
    uint32_t fbp, fbw, psm, fbmsk;
    static constexpr Frame decode(uint64_t v) {
        return {log::field<0, 8>(v), log::field<16, 21>(v), log::field<24, 29>(v), log::field<32, 63>(v)};
    }
    template <class F> void each(F&& f) const {
        f("FBP", fbp), f("FBW", fbw), f("PSM", PsmName{psm}), f("FBMSK", Hex{fbmsk});
    }
};

struct Zbuf {
    uint32_t zbp, psm, zmsk;
    // PSM holds the Z formats' low four bits; the stored format is 0x30 | psm.
    static constexpr Zbuf decode(uint64_t v) {
        return {log::field<0, 8>(v), 0x30u | log::field<24, 27>(v), log::field<32, 32>(v)};
    }
    template <class F> void each(F&& f) const { f("ZBP", zbp), f("PSM", PsmName{psm}), f("ZMSK", zmsk); }
};

struct Test {
    uint32_t ate, atst, aref, afail, date, datm, zte, ztst;
    static constexpr Test decode(uint64_t v) {
        return {log::field<0, 0>(v),   log::field<1, 3>(v),   log::field<4, 11>(v),  log::field<12, 13>(v),
                log::field<14, 14>(v), log::field<15, 15>(v), log::field<16, 16>(v), log::field<17, 18>(v)};
    }
    template <class F> void each(F&& f) const {
        f("ATE", ate), f("ATST", atst), f("AREF", aref), f("AFAIL", afail), f("DATE", date), f("DATM", datm);
        f("ZTE", zte), f("ZTST", ztst);
    }
};

struct Tex0 {
    uint32_t tbp0, tbw, psm, tw, th, tcc, tfx, cbp, cpsm, csm, csa, cld;
    static constexpr Tex0 decode(uint64_t v) {
        return {log::field<0, 13>(v),  log::field<14, 19>(v), log::field<20, 25>(v), log::field<26, 29>(v),
                log::field<30, 33>(v), log::field<34, 34>(v), log::field<35, 36>(v), log::field<37, 50>(v),
                log::field<51, 54>(v), log::field<55, 55>(v), log::field<56, 60>(v), log::field<61, 63>(v)};
    }
    template <class F> void each(F&& f) const {
        f("TBP0", tbp0), f("TBW", tbw), f("PSM", PsmName{psm}), f("TW", tw), f("TH", th), f("TCC", tcc);
        f("TFX", tfx), f("CBP", cbp), f("CPSM", cpsm), f("CSM", csm), f("CSA", csa), f("CLD", cld);
    }
};

struct Tex1 {
    uint32_t lcm, mxl, mmag, mmin, mtba, l, k;
    static constexpr Tex1 decode(uint64_t v) {
        return {log::field<0, 0>(v), log::field<2, 4>(v),   log::field<5, 5>(v),  log::field<6, 8>(v),
                log::field<9, 9>(v), log::field<19, 20>(v), log::field<32, 43>(v)};
    }
    template <class F> void each(F&& f) const {
        f("LCM", lcm), f("MXL", mxl), f("MMAG", mmag), f("MMIN", mmin), f("MTBA", mtba), f("L", l), f("K", k);
    }
};

struct Clamp {
    uint32_t wms, wmt, minu, maxu, minv, maxv;
    static constexpr Clamp decode(uint64_t v) {
        return {log::field<0, 1>(v),   log::field<2, 3>(v),   log::field<4, 13>(v),
                log::field<14, 23>(v), log::field<24, 33>(v), log::field<34, 43>(v)};
    }
    template <class F> void each(F&& f) const {
        f("WMS", wms), f("WMT", wmt), f("MINU", minu), f("MAXU", maxu), f("MINV", minv), f("MAXV", maxv);
    }
};

struct Alpha {
    uint32_t a, b, c, d, fix;
    static constexpr Alpha decode(uint64_t v) {
        return {log::field<0, 1>(v), log::field<2, 3>(v), log::field<4, 5>(v), log::field<6, 7>(v),
                log::field<32, 39>(v)};
    }
    template <class F> void each(F&& f) const { f("A", a), f("B", b), f("C", c), f("D", d), f("FIX", fix); }
};

struct BitBltBuf {
    uint32_t sbp, sbw, spsm, dbp, dbw, dpsm;
    static constexpr BitBltBuf decode(uint64_t v) {
        return {log::field<0, 13>(v),  log::field<16, 21>(v), log::field<24, 29>(v),
                log::field<32, 45>(v), log::field<48, 53>(v), log::field<56, 61>(v)};
    }
    template <class F> void each(F&& f) const {
        f("SBP", sbp), f("SBW", sbw), f("SPSM", PsmName{spsm}), f("DBP", dbp), f("DBW", dbw),
            f("DPSM", PsmName{dpsm});
    }
};

struct TrxPos {
    uint32_t ssax, ssay, dsax, dsay, dir;
    static constexpr TrxPos decode(uint64_t v) {
        return {log::field<0, 10>(v), log::field<16, 26>(v), log::field<32, 42>(v), log::field<48, 58>(v),
                log::field<59, 60>(v)};
    }
    template <class F> void each(F&& f) const {
        f("SSAX", ssax), f("SSAY", ssay), f("DSAX", dsax), f("DSAY", dsay), f("DIR", dir);
    }
};

struct TrxReg {
    uint32_t rrw, rrh;
    static constexpr TrxReg decode(uint64_t v) { return {log::field<0, 11>(v), log::field<32, 43>(v)}; }
    template <class F> void each(F&& f) const { f("RRW", rrw), f("RRH", rrh); }
};

struct Prim {
    uint32_t type;
    PrimAttributes attributes;
    static constexpr Prim decode(uint64_t v) { return {log::field<0, 2>(v), PrimAttributes::decode(v)}; }
    template <class F> void each(F&& f) const {
        f("PRIM", PrimName{type});
        attributes.each(f);
    }
};

struct St {
    float s, t;
    static St decode(uint64_t v) {
        return {floatBits(log::field<0, 31>(v)), floatBits(log::field<32, 63>(v))};
    }
    template <class F> void each(F&& f) const { f("S", s), f("T", t); }
};

struct Uv {
    uint32_t u, v;
    static constexpr Uv decode(uint64_t value) {
        return {log::field<0, 13>(value), log::field<16, 29>(value)};
    }
    template <class F> void each(F&& f) const { f("U", Fixed4{u}), f("V", Fixed4{v}); }
};

// XYZ2 and XYZ3: a 32-bit Z.
struct Xyz {
    uint32_t x, y, z;
    static constexpr Xyz decode(uint64_t v) {
        return {log::field<0, 15>(v), log::field<16, 31>(v), log::field<32, 63>(v)};
    }
    template <class F> void each(F&& f) const { f("X", Fixed4{x}), f("Y", Fixed4{y}), f("Z", z); }
};

// XYZF2 and XYZF3: a 24-bit Z and the fog coefficient.
struct Xyzf {
    uint32_t x, y, z, f;
    static constexpr Xyzf decode(uint64_t v) {
        return {log::field<0, 15>(v), log::field<16, 31>(v), log::field<32, 55>(v), log::field<56, 63>(v)};
    }
    template <class F> void each(F&& fn) const {
        fn("X", Fixed4{x}), fn("Y", Fixed4{y}), fn("Z", z), fn("F", f);
    }
};

// The registers of one field: a record each, alike by design, so that every register's fields are
// read from its layout in one place and listed under their own names.
struct Fog {
    uint32_t f;
    static constexpr Fog decode(uint64_t v) { return {log::field<56, 63>(v)}; }
    template <class F> void each(F&& fn) const { fn("F", f); }
};

struct Prmodecont {
    uint32_t ac;
    static constexpr Prmodecont decode(uint64_t v) { return {log::field<0, 0>(v)}; }
    template <class F> void each(F&& f) const { f("AC", ac); }
};

struct Colclamp {
    uint32_t clamp;
    static constexpr Colclamp decode(uint64_t v) { return {log::field<0, 0>(v)}; }
    template <class F> void each(F&& f) const { f("CLAMP", clamp); }
};

struct Dthe {
    uint32_t dthe;
    static constexpr Dthe decode(uint64_t v) { return {log::field<0, 0>(v)}; }
    template <class F> void each(F&& f) const { f("DTHE", dthe); }
};

struct TrxDir {
    uint32_t xdir;
    static constexpr TrxDir decode(uint64_t v) { return {log::field<0, 1>(v)}; }
    template <class F> void each(F&& f) const { f("XDIR", xdir); }
};

// Registers whose value is no set of fields (TEXFLUSH, SIGNAL, HWREG, ...): the value as it is.
struct Whole {
    uint64_t value;
    static constexpr Whole decode(uint64_t v) { return {v}; }
    template <class F> void each(F&& f) const { f("value", Hex{value}); }
};

// ---- privileged registers ----

struct Pmode {
    uint32_t en1, en2, crtmd, mmod, amod, slbg, alp;
    static constexpr Pmode decode(uint64_t v) {
        return {log::field<0, 0>(v), log::field<1, 1>(v), log::field<2, 4>(v), log::field<5, 5>(v),
                log::field<6, 6>(v), log::field<7, 7>(v), log::field<8, 15>(v)};
    }
    template <class F> void each(F&& f) const {
        f("EN1", en1), f("EN2", en2), f("CRTMD", crtmd), f("MMOD", mmod), f("AMOD", amod), f("SLBG", slbg);
        f("ALP", alp);
    }
};

struct DispFb {
    uint32_t fbp, fbw, psm, dbx, dby;
    static constexpr DispFb decode(uint64_t v) {
        return {log::field<0, 8>(v), log::field<9, 14>(v), log::field<15, 19>(v), log::field<32, 42>(v),
                log::field<43, 53>(v)};
    }
    template <class F> void each(F&& f) const {
        f("FBP", fbp), f("FBW", fbw), f("PSM", PsmName{psm}), f("DBX", dbx), f("DBY", dby);
    }
};

struct Display {
    uint32_t dx, dy, magh, magv, dw, dh;
    static constexpr Display decode(uint64_t v) {
        return {log::field<0, 11>(v),  log::field<12, 22>(v), log::field<23, 26>(v),
                log::field<27, 28>(v), log::field<32, 43>(v), log::field<44, 54>(v)};
    }
    template <class F> void each(F&& f) const {
        f("DX", dx), f("DY", dy), f("MAGH", magh), f("MAGV", magv), f("DW", dw), f("DH", dh);
    }
};

struct BgColor {
    uint32_t r, g, b;
    static constexpr BgColor decode(uint64_t v) {
        return {log::field<0, 7>(v), log::field<8, 15>(v), log::field<16, 23>(v)};
    }
    template <class F> void each(F&& f) const { f("R", r), f("G", g), f("B", b); }
};

// CSR bits: the event flags (write 1 to clear), RESET, and the read-only fields.
namespace csr {
constexpr uint64_t SIGNAL = 1u << 0;
constexpr uint64_t FINISH = 1u << 1;
constexpr uint64_t HSINT = 1u << 2;
constexpr uint64_t VSINT = hw::csr::VSINT;
constexpr uint64_t EDWINT = 1u << 4;
constexpr uint64_t EVENTS = 0x1F;
constexpr uint64_t FLUSH = 1u << 8;
constexpr uint64_t RESET = 1u << 9;
constexpr unsigned NFIELD_SHIFT = 12;
constexpr unsigned FIELD_SHIFT = 13;
constexpr unsigned FIFO_SHIFT = 14;
constexpr unsigned REV_SHIFT = 16;
constexpr unsigned ID_SHIFT = 24;
} // namespace csr

// ---- GIF tag ----

struct GifTag {
    enum Flag : uint32_t { Packed = 0, Reglist = 1, Image = 2, Disabled = 3 };
    uint32_t nloop, eop, pre, prim, flg, nreg;
    uint64_t regs;
    // Descriptor i (0..15) of REGS.
    constexpr uint32_t descriptor(uint32_t i) const { return static_cast<uint32_t>((regs >> (4 * i)) & 0xF); }
    static constexpr GifTag decode(uint64_t low, uint64_t high) {
        uint32_t nreg = log::field<60, 63>(low);
        return {log::field<0, 14>(low),
                log::field<15, 15>(low),
                log::field<46, 46>(low),
                log::field<47, 57>(low),
                log::field<58, 59>(low),
                nreg == 0 ? 16u : nreg,
                high};
    }
};

} // namespace host::gs
