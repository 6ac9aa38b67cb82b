#include "tools/gs-replay/views.h"

#include "platform/hardware.h"
#include "platform/host/gs/describe.h"
#include "platform/host/gs/memory_layout.h"
#include "platform/host/png/png.h"

#include <cinttypes>
#include <filesystem>
#include <set>
#include <tuple>

namespace gsreplay {
namespace {

using host::gs::Gs;
using host::gs::Picture;
namespace reg = hw::gsreg;

// The drawing context that a draw's attributes select (PRMODECONT.AC: from PRIM or from PRMODE).
uint32_t contextOf(const Gs& gs, uint64_t prim) {
    const bool fromPrim = host::gs::Prmodecont::decode(gs.generalValue(reg::PRMODECONT)).ac != 0;
    return fromPrim ? host::gs::Prim::decode(prim).attributes.ctxt
                    : host::gs::PrimAttributes::decode(gs.generalValue(reg::PRMODE)).ctxt;
}

// A context's frame buffer as far as its scissor reaches.
struct Area {
    host::gs::Frame frame;
    uint32_t width, height;
};
Area areaOf(const Gs& gs, uint32_t context) {
    const host::gs::Frame frame = host::gs::Frame::decode(gs.generalValue(reg::FRAME_1 + context));
    const host::gs::Scissor scissor = host::gs::Scissor::decode(gs.generalValue(reg::SCISSOR_1 + context));
    return {frame, std::min(frame.fbw * 64, scissor.x1 + 1), scissor.y1 + 1};
}

} // namespace

Point afterDraw(const Frame& frame, uint64_t draw) {
    if (draw == 0 || draw >= frame.draws.size()) return frame.end;
    return frame.draws[draw].at; // the next draw's PRIM write
}

void printState(const std::vector<Record>& records, const Index& index, uint64_t frame, uint64_t draw,
                FILE* out) {
    const Frame& f = index.frames[frame - 1];
    Point at = f.end;
    if (draw != 0) at = Point{f.draws[draw - 1].at.record, f.draws[draw - 1].at.qword + 1};
    Gs gs;
    Player player(records, gs);
    player.playTo(at);
    if (draw != 0)
        std::fprintf(out, "frame %" PRIu64 ", draw %" PRIu64 " (%s): the registers after its PRIM write\n",
                     frame, draw, host::gs::primName(host::gs::Prim::decode(f.draws[draw - 1].prim).type));
    else
        std::fprintf(out, "frame %" PRIu64 ": the registers at its end\n", frame);
    std::fprintf(out, "general registers:\n");
    for (uint32_t address = 0; address < 256; ++address) {
        const char* name = Gs::generalRegisterName(address);
        if (!name) continue;
        const uint64_t value = gs.generalValue(address);
        std::fprintf(out, "  %-10s 0x%016" PRIX64 "  %s\n", name, value,
                     Gs::describeGeneral(address, value).c_str());
    }
    std::fprintf(out, "privileged registers (as last written):\n");
    for (const auto& [address, value] : player.privileged()) {
        const char* name = Gs::privilegedRegisterName(address);
        char unknown[16];
        std::snprintf(unknown, sizeof unknown, "0x%08X", address);
        std::fprintf(out, "  %-10s 0x%016" PRIX64 "  %s\n", name ? name : unknown, value,
                     Gs::describePrivileged(address, value).c_str());
    }
}

std::vector<View> drawViews(const std::vector<Record>& records, const Index& index, uint64_t frame,
                            int threads) {
    const Frame& f = index.frames[frame - 1];
    std::vector<View> views;
    Gs gs;
    gs.setDrawingThreads(threads);
    Player player(records, gs);
    for (uint64_t d = 1; d <= f.draws.size(); ++d) {
        player.playTo(afterDraw(f, d));
        const uint32_t context = contextOf(gs, f.draws[d - 1].prim);
        const Area area = areaOf(gs, context);
        char name[48];
        std::snprintf(name, sizeof name, "frame-%05" PRIu64 "-draw-%03" PRIu64 ".png", frame, d);
        views.push_back({name,
                         "draw " + std::to_string(d) + " (" +
                             host::gs::primName(host::gs::Prim::decode(f.draws[d - 1].prim).type) +
                             ") into FRAME_" + std::to_string(context + 1) + " " +
                             host::gs::psmName(area.frame.psm) + " at FBP=" + std::to_string(area.frame.fbp),
                         gs.bufferPicture(host::gs::layout::pageToBlock(area.frame.fbp), area.frame.fbw,
                                          area.frame.psm, 0, 0, area.width, area.height)});
    }
    return views;
}

std::vector<View> memoryViews(const std::vector<Record>& records, const Index& index, uint64_t frame,
                              uint64_t draw, int threads) {
    const Frame& f = index.frames[frame - 1];
    const Point at = afterDraw(f, draw);
    Gs gs;
    gs.setDrawingThreads(threads);
    Player player(records, gs);
    player.playTo(at);
    std::vector<View> views;
    views.push_back({"display.png", "the displayed picture", gs.displayedPicture()});
    for (uint32_t c = 0; c < 2; ++c) {
        const std::string n = std::to_string(c + 1);
        const Area area = areaOf(gs, c);
        if (area.frame.fbw != 0) {
            views.push_back({"frame" + n + ".png",
                             "FRAME_" + n + " " + host::gs::psmName(area.frame.psm) +
                                 " at FBP=" + std::to_string(area.frame.fbp),
                             gs.bufferPicture(host::gs::layout::pageToBlock(area.frame.fbp), area.frame.fbw,
                                              area.frame.psm, 0, 0, area.width, area.height)});
            const host::gs::Zbuf zbuf = host::gs::Zbuf::decode(gs.generalValue(reg::ZBUF_1 + c));
            views.push_back({"zbuf" + n + ".png",
                             "ZBUF_" + n + " " + host::gs::psmName(zbuf.psm) +
                                 " at ZBP=" + std::to_string(zbuf.zbp) + " as grey",
                             gs.bufferPicture(host::gs::layout::pageToBlock(zbuf.zbp), area.frame.fbw,
                                              zbuf.psm, 0, 0, area.width, area.height)});
        }
        const host::gs::Tex0 tex = host::gs::Tex0::decode(gs.generalValue(reg::TEX0_1 + c));
        if (tex.tbw != 0)
            views.push_back(
                {"tex0_" + n + ".png",
                 "TEX0_" + n + " " + host::gs::psmName(tex.psm) + " at TBP0=" + std::to_string(tex.tbp0),
                 gs.bufferPicture(tex.tbp0, tex.tbw, tex.psm, 0, 0, 1u << std::min(tex.tw, 10u),
                                  1u << std::min(tex.th, 10u))});
    }
    // Each image transfer's rectangle once, as local memory now holds it.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>> seen;
    int n = 0;
    for (const Upload& u : index.uploads) {
        if (!(u.at < at)) break;
        if (!seen.insert({u.buffer.dbp, u.buffer.dbw, u.buffer.dpsm, u.position.dsax, u.position.dsay,
                          u.size.rrw, u.size.rrh})
                 .second)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "transfer-%02d.png", ++n);
        views.push_back({name,
                         std::string("image transfer into ") + host::gs::psmName(u.buffer.dpsm) +
                             " at DBP=" + std::to_string(u.buffer.dbp) + " (" +
                             std::to_string(u.position.dsax) + ", " + std::to_string(u.position.dsay) + ")",
                         gs.bufferPicture(u.buffer.dbp, u.buffer.dbw, u.buffer.dpsm, u.position.dsax,
                                          u.position.dsay, u.size.rrw, u.size.rrh)});
    }
    return views;
}

bool writeViews(const std::vector<View>& views, const std::string& dir, FILE* out, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    for (const View& v : views) {
        const std::filesystem::path path = std::filesystem::path(dir) / v.name;
        if (v.picture.rgba.empty()) {
            std::fprintf(out, "%s: %s holds no pixels in a known format; not written\n",
                         path.string().c_str(), v.caption.c_str());
            continue;
        }
        if (!host::png::writePng(path.string(), v.picture, error)) return false;
        std::fprintf(out, "%s: %s, %dx%d\n", path.string().c_str(), v.caption.c_str(), v.picture.width,
                     v.picture.height);
    }
    return true;
}

} // namespace gsreplay
