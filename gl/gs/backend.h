// The renderer's GS back end: set-up, buffer selection and clears, primitive drawing state, texture
// upload, and the GIF packets that carry every general register write over DMA channel 2. All of it
// works on the current GLContext.
#pragma once

#include <cmath>
#include <cstdint>

// The low 8 bits of the integer that truncating `value` toward zero gives. Every float of magnitude
// 2^31 or more is a multiple of 256, so its low byte is 0; NaN gives 0 as well.
inline uint8_t lowByteOfTruncation(float value) {
    if (!(std::fabs(value) < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

// ---- packets and DMA ------------------------------------------------------------------------------

// A GIF packet of A+D register writes: words 0 and 1 are the tag, then (data, address) per entry.
struct GsPacket {
    uint64_t* words; // 16-byte aligned storage of (capacity + 1) quadwords
    int64_t wordIndex;
    int64_t qwordCount;
    int64_t entryCount;
    int64_t capacity;
};

constexpr int64_t kVertexPacketCapacity = 1000;
constexpr int64_t kRegisterPacketCapacity = 20;
// Largest IMAGE chunk: the GIF tag's NLOOP holds at most 0x7FFF, and the chunking keeps to 16384.
constexpr uint32_t kImageChunkQwords = 16384;

// Queues the drawing stream; sent when full and at glFlush.
extern GsPacket vertexPacket;
// Immediate register settings, built from empty and sent by each operation that uses it.
extern GsPacket registerPacket;

void gsPacketReset(GsPacket& packet);
// Sends the packet as it stands and returns when the transfer is complete.
void gsPacketSend(GsPacket& packet);

// Appends one A+D entry; a packet that reaches its capacity is sent and emptied at once, so it is
// never left full. Inline: every vertex costs three of these.
inline void gsPacketAppend(GsPacket& packet, uint8_t reg, uint64_t data) {
    packet.words[packet.wordIndex] = data;
    packet.words[packet.wordIndex + 1] = reg;
    packet.wordIndex += 2;
    packet.qwordCount += 1;
    packet.entryCount += 1;
    if (packet.entryCount == packet.capacity) {
        gsPacketSend(packet);
        gsPacketReset(packet);
    }
}

// One append at a time, for entries that meet the end of the packet.
void gsPacketAppendEach(GsPacket& packet, uint8_t reg0, uint64_t data0, uint8_t reg1, uint64_t data1,
                        uint8_t reg2, uint64_t data2);
// Sends a full packet and empties it.
void gsPacketSendFull(GsPacket& packet);

// Appends three entries in order with one capacity test. Where all three fit, only the last can
// fill the packet, so it is sent at the same entry as with one append at a time.
inline void gsPacketAppend3(GsPacket& packet, uint8_t reg0, uint64_t data0, uint8_t reg1, uint64_t data1,
                            uint8_t reg2, uint64_t data2) {
    if (packet.entryCount + 3 > packet.capacity)
        return gsPacketAppendEach(packet, reg0, data0, reg1, data1, reg2, data2);
    uint64_t* words = packet.words + packet.wordIndex;
    words[0] = data0;
    words[1] = reg0;
    words[2] = data1;
    words[3] = reg1;
    words[4] = data2;
    words[5] = reg2;
    packet.wordIndex += 6;
    packet.qwordCount += 3;
    packet.entryCount += 3;
    if (packet.entryCount == packet.capacity) gsPacketSendFull(packet);
}

void gsFlushVertexPacket();
// Sends `count` quadwords from a 16-byte aligned address over the GIF channel and waits.
void gsDmaSend(const void* address, uint32_t count);
// Sends an IMAGE tag for `qwords` quadwords of texture data, which the next transfer carries.
void gsSendImageTag(uint32_t qwords);
int32_t gsDmaReset();

// ---- set-up, buffers, clears ----------------------------------------------------------------------

int32_t gsSetup();
void gsShutdown();
void gsSelectDrawBuffer(int32_t index);
void gsSelectDisplayBuffer(int32_t index);
void gsWaitVSync();
void gsClearColorBuffer(float red, float green, float blue);
void gsClearDepthBuffer();
void gsClearBuffers(float red, float green, float blue);
uint32_t gsTextureAreaAddress();

// ---- primitive drawing ----------------------------------------------------------------------------

// GS primitive type for a glBegin mode; modes outside the table draw points.
uint64_t gsPrimitiveType(uint32_t glMode);
// Starts a primitive of a glBegin mode in the vertex packet.
void gsBeginPrimitive(uint32_t glMode);
void gsEmitVertex(int32_t xw, int32_t yw, float zNdc, float s, float t, float q, const uint8_t colour[4]);
// Z for a normalised-device depth: zMax at 0 falling to 0 at 1, nearer points larger.
uint32_t gsDepthValue(float zNdc);

void gsApplyShadeModel();
void gsApplyTextureEnable();
void gsApplyDepthTest();
void gsApplyDepthFunc();
void gsApplyTexEnv();
void gsApplyTexFilter();
void gsApplyTexWrap();
void gsSendTest();
void gsSendTex0();
void gsSendTex1();
void gsSendClamp();
void gsUploadTexture(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void* pixels, uint32_t gsAddress);
// Whether a w x h texture at texel (0, 0) of the 512-wide texture area lies inside GS memory.
bool gsTextureFits(uint16_t w, uint16_t h);
