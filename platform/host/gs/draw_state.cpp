// The drawing state of a primitive: the drawing context's registers resolved into the plain values
// the rasterizer reads (formats, scissor, tests folded into writes, texture addressing and wrap).
#include "platform/host/gs/gs_state.h"

#include "platform/host/gs/codes.h"
#include "platform/host/log/hex.h"
#include "platform/host/log/log.h"

#include <cstdio>
#include <string>

namespace host::gs {

using log::hex;
using log::logOnce;

// Resolves the registers of the context that the primitive selects into `st`, and returns false as
// soon as it is known that no pixel can be drawn. Scissor and frame come first, then depth,
// because the alpha test that follows may still turn off writes the earlier steps settled;
// texturing comes last, once something is sure to be drawn. `st` must arrive with its default
// values: `alphaTest` and `frameWrite`, for example, are set in one direction only, so a reused
// record would keep old settings. After a false return it is only partly filled.
bool Gs::State::makeDrawState(const PrimAttributes& attr, DrawState& st) const {
    using FF = DrawState::FrameFormat;
    using DF = DrawState::DepthFormat;
    using TM = DrawState::TextureMode;
    const DrawingContext& c = contexts[attr.ctxt];
    if (attr.fge) logOnce("fog (PRIM FGE) is not emulated; primitives are drawn without it");
    if (attr.abe) logOnce("alpha blending (PRIM ABE) is not emulated; primitives are drawn without it");
    if (attr.aa1) logOnce("antialiasing (PRIM AA1) is not emulated; primitives are drawn without it");
    if (dthe) logOnce("dithering (DTHE) is not emulated; primitives are drawn without it");
    if (c.test.date) logOnce("the destination alpha test (TEST DATE) is not emulated; it is treated as off");

    st.scissorX0 = static_cast<int32_t>(c.scissor.x0);
    st.scissorX1 = static_cast<int32_t>(c.scissor.x1);
    st.scissorY0 = static_cast<int32_t>(c.scissor.y0);
    st.scissorY1 = static_cast<int32_t>(c.scissor.y1);
    // Both bounds are inclusive, so equal ones still leave one column or row; only crossed bounds
    // make an empty window.
    if (st.scissorX0 > st.scissorX1 || st.scissorY0 > st.scissorY1) return false;

    // FBP counts pages while the buffer's base is in blocks, hence the conversion; TEX0's TBP0
    // below is passed on without one.
    st.frame = layout::Buffer(layout::pageToBlock(c.frame.fbp), c.frame.fbw, c.frame.psm);
    st.frameMask = c.frame.fbmsk;
    switch (c.frame.psm) {
    case PSMCT32:
        st.frameFormat = FF::Ct32;
        break;
    case PSMCT24:
        st.frameFormat = FF::Ct24;
        // Set mask bits protect frame bits, so this keeps the top byte of each word, which is no
        // part of a 24-bit pixel, from being overwritten.
        st.frameMask |= 0xFF000000u;
        break;
    case PSMCT16:
        st.frameFormat = FF::Ct16;
        break;
    default:
        logOnce("frame format FRAME PSM " + hex(c.frame.psm) + " is not emulated; nothing is drawn into it");
        return false;
    }

    if (c.test.zte) {
        switch (c.zbuf.psm) {
        case PSMZ32:
            st.depthFormat = DF::Z32, st.depthMax = 0xFFFFFFFFu;
            break;
        case PSMZ24:
            st.depthFormat = DF::Z24, st.depthMax = 0xFFFFFFu;
            break;
        case PSMZ16:
            st.depthFormat = DF::Z16, st.depthMax = 0xFFFFu;
            break;
        default:
            logOnce("depth format ZBUF PSM " + hex(c.zbuf.psm) +
                    " is not emulated; nothing is drawn with it");
            return false;
        }
        // The ZBUF record has no width of its own: the depth buffer shares the frame's.
        st.depth = layout::Buffer(layout::pageToBlock(c.zbuf.zbp), c.frame.fbw, c.zbuf.psm);
        st.depthWrite = c.zbuf.zmsk == 0;
        // The biases let one comparison, z + bias > stored, serve every method: 1 turns "greater"
        // into "greater or equal", and 2^33 exceeds any 32-bit stored depth, so the test passes
        // even for z = 0. The sum needs 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 in 32.
        switch (c.test.ztst) {
        case ztst::Never:
            return false; // no pixel passes
        case ztst::Always:
            st.depthBias = uint64_t{1} << 33;
            break;
        case ztst::GEqual:
            st.depthBias = 1;
            break;
        default: // ztst::Greater
            st.depthBias = 0;
            break;
        }
    }

    if (c.test.ate) {
        switch (c.test.atst) {
        case atst::Always:
            break;
        case atst::Never: // every pixel takes the AFAIL road
            switch (c.test.afail) {
            case afail::Keep:
                return false;
            case afail::FbOnly:
                st.depthWrite = false;
                break;
            case afail::ZbOnly:
                st.frameWrite = false;
                break;
            default: // afail::RgbOnly
                st.depthWrite = false;
                // Ct24 has these bits masked already, and with Ct16 the mask stays as it is, so
                // there the mode acts like FbOnly.
                if (st.frameFormat == FF::Ct32) st.frameMask |= 0xFF000000u;
                break;
            }
            break;
        // The remaining methods depend on each pixel's alpha, so they can't be folded into the
        // write flags and are handed on.
        default:
            st.alphaTest = true;
            st.alphaMethod = c.test.atst;
            st.alphaRef = c.test.aref;
            st.alphaFail = c.test.afail;
            break;
        }
    }
    // Must precede the check below: with ZTE off and an alpha test of Never with ZbOnly, neither
    // buffer is written, which shows only once this flag is cleared.
    if (st.depthFormat == DF::None) st.depthWrite = false;
    if (st.drawsNothing()) return false;

    st.gouraud = attr.iip != 0;
    if (attr.tme) {
        const Tex0& tex = c.tex0;
        // Unlike an unknown frame or depth format, this one doesn't reject the primitive: the
        // texture fields keep their defaults and the result is still true.
        if (!isStorableFormat(tex.psm)) {
            logOnce("texture format TEX0 PSM " + hex(tex.psm) +
                    " is not emulated; primitives are drawn untextured");
        } else {
            if (tex.psm != PSMCT32 && tex.psm != PSMZ32)
                logOnce("texture alpha expansion (TEXA) is not emulated; 24 and 16-bit texels get alpha 0x80 "
                        "or 0");
            st.bilinear = c.tex1.mmag != 0;
            // Only PSMCT32 has a mode for each filter; for the other formats the choice travels in
            // `bilinear`.
            st.texture = tex.psm == PSMCT32 ? (st.bilinear ? TM::Bilinear32 : TM::Nearest32) : TM::Generic;
            st.texturePsm = tex.psm;
            st.texels = layout::Buffer(tex.tbp0, tex.tbw, tex.psm);
            st.textureFixedPoint = attr.fst != 0;
            // Fixed-point coordinates already count texels; the others are fractions of the
            // texture, so TW = 8 scales them by 256.
            st.scaleU = st.textureFixedPoint ? 1.0f : static_cast<float>(1u << tex.tw);
            st.scaleV = st.textureFixedPoint ? 1.0f : static_cast<float>(1u << tex.th);
            // Gives a lower and an upper limit, then bits to keep and bits to set. For a size of
            // 256, Repeat keeps the low eight bits, taking 260 to 4 and -1 to 255, while Clamp
            // limits 300 to 255 and its mask of -1 keeps every bit.
            auto wrap = [](uint32_t mode, uint32_t sizeLog, uint32_t minimum, uint32_t maximum) {
                const int32_t size = int32_t{1} << sizeLog;
                switch (mode) {
                case wrap::Repeat:
                    return Wrap{INT32_MIN, INT32_MAX, size - 1, 0};
                case wrap::Clamp:
                    return Wrap{0, size - 1, -1, 0};
                case wrap::RegionClamp:
                    return Wrap{int32_t(minimum), int32_t(maximum), -1, 0};
                // Here the two register fields are masks, not limits, and the texture size plays
                // no part: with 15 and 32, coordinate 50 becomes (50 & 15) | 32 = 34.
                default: // wrap::RegionRepeat
                    return Wrap{INT32_MIN, INT32_MAX, int32_t(minimum), int32_t(maximum)};
                }
            };
            st.wrapU = wrap(c.clamp.wms, tex.tw, c.clamp.minu, c.clamp.maxu);
            st.wrapV = wrap(c.clamp.wmt, tex.th, c.clamp.minv, c.clamp.maxv);
            if (tex.tfx >= 2)
                logOnce("texture functions HIGHLIGHT and HIGHLIGHT2 are not emulated; MODULATE is used");
            st.decal = tex.tfx == 1; // DECAL
            st.textureAlpha = tex.tcc != 0;
        }
    }
    return true;
}

} // namespace host::gs
