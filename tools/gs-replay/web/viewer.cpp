// The viewer page's side in WebAssembly: the trace the page was given, and gs-replay's listing,
// register state and views of any frame and draw of it, for the page's script to show.
#include "platform/host/traces/trace.h"
#include "tools/gs-replay/print.h"
#include "tools/gs-replay/views.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

struct Loaded {
    std::vector<uint8_t> bytes;
    std::vector<gsreplay::Record> records;
    gsreplay::Index index;
};

Loaded& loaded() {
    static Loaded trace;
    return trace;
}
std::string& message() {
    static std::string text;
    return text;
}
std::string& text() {
    static std::string out;
    return out;
}
std::vector<gsreplay::View>& views() {
    static std::vector<gsreplay::View> list;
    return list;
}

bool validPoint(int frame, int draw) {
    const auto& frames = loaded().index.frames;
    return frame >= 1 && static_cast<size_t>(frame) <= frames.size() && draw >= 0 &&
           static_cast<size_t>(draw) <= frames[frame - 1].draws.size();
}

// What a printer writes to a FILE, as the page's text.
template <class Print> const char* captured(Print print) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out) return "";
    print(out);
    std::fclose(out);
    text().assign(buffer, size);
    std::free(buffer);
    return text().c_str();
}

} // namespace

extern "C" {

// The page's bytes of a trace file, compressed or not: 1 when it can be replayed (with a warning in
// the message when it was cut short), 0 with the reason in the message.
EMSCRIPTEN_KEEPALIVE int viewerLoad(const uint8_t* data, size_t size) {
    try {
        Loaded trace;
        std::vector<uint8_t> file(data, data + size);
        host::traces::Ending ending, recordEnding;
        std::string error;
        if (!host::traces::decode(file, &trace.bytes, &error, &ending) ||
            !host::traces::parse(trace.bytes, &trace.records, &error, &recordEnding)) {
            message() = error;
            return 0;
        }
        message() = ending.cut ? ending.message : recordEnding.message;
        if (ending.cut && recordEnding.cut) message() += "; " + recordEnding.message;
        trace.index = gsreplay::indexTrace(trace.records);
        loaded() = std::move(trace);
        return 1;
    } catch (const std::bad_alloc&) {
        message() = "the trace does not fit in the page's memory";
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE const char* viewerMessage() {
    return message().c_str();
}
EMSCRIPTEN_KEEPALIVE int viewerFrames() {
    return static_cast<int>(loaded().index.frames.size());
}
EMSCRIPTEN_KEEPALIVE int viewerShownFrames() {
    return static_cast<int>(loaded().index.shownFrames);
}
EMSCRIPTEN_KEEPALIVE int viewerDraws(int frame) {
    return validPoint(frame, 0) ? static_cast<int>(loaded().index.frames[frame - 1].draws.size()) : 0;
}

// The listing of a draw (0: the whole frame) and the registers after its PRIM write (0: at the
// frame's end).
EMSCRIPTEN_KEEPALIVE const char* viewerListing(int frame, int draw) {
    if (!validPoint(frame, draw)) return "";
    gsreplay::Selection selection;
    selection.frames = {static_cast<uint64_t>(frame)};
    selection.draw = static_cast<uint64_t>(draw);
    return captured([&](FILE* out) { gsreplay::printTrace(loaded().records, selection, out); });
}
EMSCRIPTEN_KEEPALIVE const char* viewerState(int frame, int draw) {
    if (!validPoint(frame, draw)) return "";
    return captured(
        [&](FILE* out) { gsreplay::printState(loaded().records, loaded().index, frame, draw, out); });
}

// Makes the views of a point: after draw `draw` the buffer it drew into first, then local memory;
// returns their count. Each view's pixels are RGBA8, row after row.
EMSCRIPTEN_KEEPALIVE int viewerViews(int frame, int draw) {
    views().clear();
    if (!validPoint(frame, draw)) return 0;
    const Loaded& trace = loaded();
    if (draw != 0) {
        std::vector<gsreplay::View> drawn = gsreplay::drawViews(trace.records, trace.index, frame, 1);
        views().push_back(std::move(drawn[static_cast<size_t>(draw) - 1]));
    }
    for (auto& view : gsreplay::memoryViews(trace.records, trace.index, frame, draw, 1))
        views().push_back(std::move(view));
    return static_cast<int>(views().size());
}
EMSCRIPTEN_KEEPALIVE const char* viewerViewCaption(int i) {
    return i >= 0 && static_cast<size_t>(i) < views().size() ? views()[i].caption.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE int viewerViewWidth(int i) {
    return i >= 0 && static_cast<size_t>(i) < views().size() ? views()[i].picture.width : 0;
}
EMSCRIPTEN_KEEPALIVE int viewerViewHeight(int i) {
    return i >= 0 && static_cast<size_t>(i) < views().size() ? views()[i].picture.height : 0;
}
EMSCRIPTEN_KEEPALIVE const uint32_t* viewerViewPixels(int i) {
    return i >= 0 && static_cast<size_t>(i) < views().size() ? views()[i].picture.rgba.data() : nullptr;
}

} // extern "C"
