// Sprites: rows of a rectangle, and the fill of whole pages and blocks that clears a buffer.
#include "platform/host/gs/fill_bytes.h"
#include "platform/host/gs/raster_span.h"

namespace host::gs::raster {
namespace {

// Whether the frame and the depth buffer have no word in common inside the scissor rectangle.
bool buffersApart(const DrawState& st) {
    return !st.scissoredWords(st.frame).overlaps(st.scissoredWords(st.depth));
}

// Spans of one colour and one Z over whole block rows: the sprite clear. Each pixel writes its depth
// and then its colour, so the two buffers are filled one after the other only where they lie apart.
bool canFill(const DrawState& st) {
    return st.texture == TM::None && !st.alphaTest && st.frameMask == 0 &&
           (st.depthFormat == DF::None || st.depthBias > 0xFFFFFFFFull) &&
           (!st.frameWrite || !st.depthWrite || buffersApart(st));
}

// Joins runs that follow each other in memory into one, so that a rectangle over whole pages side by
// side (a full-screen clear) becomes one long store.
template <typename Store> class JoinedRuns {
  public:
    explicit JoinedRuns(Store& store) : store_(store) {}
    JoinedRuns(const JoinedRuns&) = delete;
    JoinedRuns& operator=(const JoinedRuns&) = delete;
    ~JoinedRuns() { flush(); }
    void operator()(uint32_t index, uint32_t count) {
        if (count_ != 0 && index == start_ + count_) {
            count_ += count;
            return;
        }
        flush();
        start_ = index, count_ = count;
    }

  private:
    void flush() {
        if (count_ != 0) store_(start_, count_);
        count_ = 0;
    }
    Store& store_;
    uint32_t start_ = 0, count_ = 0;
};

// Calls store(index, count) over the rectangle's pixels in runs that lie side by side in memory:
// whole pages and whole blocks where the rectangle covers them, block rows at its edges.
template <typename Store>
void fillRows(const layout::Buffer& buffer, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Store storeRun) {
    JoinedRuns<Store> store(storeRun);
    const uint32_t run = buffer.runLength(); // block width; a block is 8 rows
    const uint32_t blockSize = run * 8;
    const uint32_t pageHeight = buffer.pageHeight();
    const uint32_t pageSize = buffer.pageSize();
    auto alignUp = [](uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); };
    auto alignDown = [](uint32_t v, uint32_t a) { return v & ~(a - 1); };
    auto rowRuns = [&](uint32_t y, uint32_t from, uint32_t to) {
        if (from >= to) return;
        const uint32_t row = buffer.row(y);
        for (uint32_t x = from; x < to;) {
            uint32_t n = std::min(to - x, run - (x & (run - 1)));
            store((row + buffer.column(x)) & buffer.mask(), n);
            x += n;
        }
    };
    // Columns from..to of rows y..y+7 (y a multiple of 8): whole blocks inside, runs at the edges.
    // A rectangle over whole pages has no edges: their bands are skipped, not walked row by row.
    auto blockBand = [&](uint32_t y, uint32_t from, uint32_t to) {
        if (from >= to) return;
        const uint32_t innerLeft = std::min(to, alignUp(from, run));
        const uint32_t innerRight = std::max(innerLeft, alignDown(to, run));
        for (uint32_t k = 0; k < 8; ++k) {
            rowRuns(y + k, from, innerLeft);
            rowRuns(y + k, innerRight, to);
        }
        for (uint32_t x = innerLeft; x < innerRight; x += run)
            store(buffer.index(x, y), blockSize);
    };
    const uint32_t left = static_cast<uint32_t>(x0), right = static_cast<uint32_t>(x1);
    const uint32_t pageLeft = std::min(right, alignUp(left, 64));
    const uint32_t pageRight = std::max(pageLeft, alignDown(right, 64));
    for (uint32_t y = static_cast<uint32_t>(y0); y < static_cast<uint32_t>(y1);) {
        if (y % pageHeight == 0 && y + pageHeight <= static_cast<uint32_t>(y1) && pageLeft < pageRight) {
            for (uint32_t band = y; band < y + pageHeight; band += 8) {
                blockBand(band, left, pageLeft);
                blockBand(band, pageRight, right);
            }
            for (uint32_t x = pageLeft; x < pageRight; x += 64)
                store(buffer.index(x, y) & ~(pageSize - 1), pageSize);
            y += pageHeight;
        } else if ((y & 7) == 0 && y + 8 <= static_cast<uint32_t>(y1)) {
            blockBand(y, left, right);
            y += 8;
        } else {
            rowRuns(y, left, right);
            ++y;
        }
    }
}

// Stores one value into n consecutive words: short runs in vector stores, long ones (whole pages side
// by side) with memset or the processor's string store, at the speed of memory.
inline void fillWords(uint32_t* p, uint32_t n, uint32_t value) {
    constexpr uint32_t kLong = 256;
    if (n >= kLong) {
        if ((value & 0xFF) * 0x01010101u == value) {
            fillBytes(p, static_cast<int>(value & 0xFF), size_t{n} * 4);
            return;
        }
#if defined(__x86_64__) && defined(__GNUC__)
        void* q = p;
        size_t count = n;
        asm volatile("rep stosl" : "+D"(q), "+c"(count) : "a"(value) : "memory");
        return;
#endif
    }
    uint32_t i = 0;
#if defined(__SSE2__)
    const I32x4 v = I32x4::splat(static_cast<int32_t>(value));
    for (; i + 4 <= n; i += 4)
        v.store(p + i);
#endif
    for (; i < n; ++i)
        p[i] = value;
}

// The same for 24-bit values that keep each word's top byte.
inline void fillLow24(uint32_t* p, uint32_t n, uint32_t value) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const I32x4 v = I32x4::splat(static_cast<int32_t>(value & 0xFFFFFFu));
    const I32x4 keep = I32x4::splat(static_cast<int32_t>(0xFF000000u));
    for (; i + 4 <= n; i += 4)
        ((I32x4::load(p + i) & keep) | v).store(p + i);
#endif
    for (; i < n; ++i)
        p[i] = (p[i] & 0xFF000000u) | (value & 0xFFFFFFu);
}

inline void fillHalves(uint32_t* words, uint32_t index, uint32_t n, uint16_t value) {
    uint8_t* p = reinterpret_cast<uint8_t*>(words) + 2 * size_t{index};
    uint32_t i = 0;
#if defined(__SSE2__)
    const U16x8 v = U16x8::splat(value);
    for (; i + 8 <= n; i += 8)
        v.store(p + 2 * i);
#endif
    for (; i < n; ++i)
        std::memcpy(p + 2 * i, &value, 2);
}

void fillRect(const DrawState& st, uint32_t* w, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
              uint32_t colour, uint32_t z) {
    if (st.frameWrite) {
        switch (st.frameFormat) {
        case FF::Ct32:
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillWords(w + i, n, colour); });
            break;
        case FF::Ct24:
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillLow24(w + i, n, colour); });
            break;
        case FF::Ct16: {
            const uint16_t c = to5551(colour);
            fillRows(st.frame, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillHalves(w, i, n, c); });
            break;
        }
        }
    }
    if (st.depthWrite) {
        switch (st.depthFormat) {
        case DF::None:
            break;
        case DF::Z32:
            fillRows(st.depth, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillWords(w + i, n, z); });
            break;
        case DF::Z24:
            fillRows(st.depth, x0, x1, y0, y1, [&](uint32_t i, uint32_t n) { fillLow24(w + i, n, z); });
            break;
        case DF::Z16:
            fillRows(st.depth, x0, x1, y0, y1,
                     [&](uint32_t i, uint32_t n) { fillHalves(w, i, n, static_cast<uint16_t>(z)); });
            break;
        }
    }
}

} // namespace
} // namespace host::gs::raster

namespace host::gs {

using namespace raster;

void drawSprite(const DrawState& st, Target target, const Vertex& v0, const Vertex& v1) {
    target.drawWaiting();
    const Vertex& left = v0.x <= v1.x ? v0 : v1;
    const Vertex& right = v0.x <= v1.x ? v1 : v0;
    const Vertex& upper = v0.y <= v1.y ? v0 : v1;
    const Vertex& lower = v0.y <= v1.y ? v1 : v0;
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(ceilDiv(left.x, 16), st.scissorX0));
    const int32_t x1 =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv(right.x, 16), int64_t{st.scissorX1} + 1));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(ceilDiv(upper.y, 16), st.scissorY0));
    const int32_t y1 =
        static_cast<int32_t>(std::min<int64_t>(ceilDiv(lower.y, 16), int64_t{st.scissorY1} + 1));
    if (x0 >= x1 || y0 >= y1) return;

    // Colour and Z come from the second vertex.
    double values[8];
    vertexValues(st, v1, v1, values);
    if (canFill(st)) {
        fillRect(st, target.words, x0, x1, y0, y1,
                 pack(toByte(float(values[1])), toByte(float(values[2])), toByte(float(values[3])),
                      toByte(float(values[4]))),
                 clampZ(toZFixed(values[0]), st.depthMax));
        return;
    }
    // S runs from the left corner to the right one, T from the upper to the lower; Q is the second's.
    double l[3], r[3], u[3], d[3];
    textureCoordinates(st, left, l);
    textureCoordinates(st, right, r);
    textureCoordinates(st, upper, u);
    textureCoordinates(st, lower, d);
    const double width = (double(right.x) - left.x) / 16.0, height = (double(lower.y) - upper.y) / 16.0;
    const double ds = (r[0] - l[0]) / width, dt = (d[1] - u[1]) / height;
    SpriteSetup sprite{x0, x1, y0, y1, {}, kNoStep, u[1], dt, upper.y / 16.0};
    Attr& base = sprite.base;
    base.z = toZFixed(values[0]);
    base.r = float(values[1]);
    base.g = float(values[2]);
    base.b = float(values[3]);
    base.a = float(values[4]);
    base.q = float(values[7]);
    base.s = float(l[0] + ds * (x0 - left.x / 16.0));
    sprite.step.s = float(ds);
    flatKernelsOf(st).sprite(st, target.words, sprite);
}

} // namespace host::gs
