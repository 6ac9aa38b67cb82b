// GIF packets and the DMA channel 2 transport. Every send is synchronous: the buffer is never touched
// while the DMA engine reads it.
#include "gl/gs/backend.h"
#include "gl/gs/registers.h"
#include "platform/console.h"
#include "platform/hardware.h"

namespace {

namespace tag = gsfield::giftag;

constexpr uint64_t kPackedTagLow = tag::Nreg::put(1) | tag::Flg::put(tag::kFlgPacked) | tag::Eop::put(1);
constexpr uint64_t kPackedTagHigh = tag::kAddressPlusData;
constexpr uint64_t kImageTagLow = tag::Flg::put(tag::kFlgImage) | tag::Eop::put(1);
static_assert(kPackedTagLow == 0x1000000000008000ull);
static_assert(kImageTagLow == 0x0800000000008000ull);

constexpr uint32_t kChcrStart = 0x101; // DIR from memory, normal mode, STR

// An empty packet from the start, so that nothing sent before the set-up is a malformed tag.
alignas(16) uint64_t vertexWords[2 * (kVertexPacketCapacity + 1)] = {kPackedTagLow, kPackedTagHigh};
alignas(16) uint64_t registerWords[2 * (kRegisterPacketCapacity + 1)] = {kPackedTagLow, kPackedTagHigh};

void idle() {
    for (int i = 0; i < 4; ++i)
        asm volatile("nop");
}

// Starts a normal-mode transfer of `count` quadwords and waits until STR clears.
void dmaTransfer(const void* address, uint32_t count) {
    hwWrite32(hw::D2_QWC, count);
    hwWriteAddress(hw::D2_MADR, address);
    hwWrite32(hw::D2_CHCR, kChcrStart);
    while (hwRead32(hw::D2_CHCR) & hw::chcr::STR)
        idle();
}

} // namespace

GsPacket vertexPacket{vertexWords, 2, 1, 0, kVertexPacketCapacity};
GsPacket registerPacket{registerWords, 2, 1, 0, kRegisterPacketCapacity};

void gsPacketReset(GsPacket& packet) {
    packet.words[0] = kPackedTagLow;
    packet.words[1] = kPackedTagHigh;
    packet.wordIndex = 2;
    packet.qwordCount = 1;
    packet.entryCount = 0;
}

void gsPacketSend(GsPacket& packet) {
    packet.words[0] |= tag::Nloop::put(static_cast<uint64_t>(packet.entryCount));
    FlushCache(0);
    dmaTransfer(packet.words, static_cast<uint32_t>(packet.qwordCount));
}

void gsPacketAppendEach(GsPacket& packet, uint8_t reg0, uint64_t data0, uint8_t reg1, uint64_t data1,
                        uint8_t reg2, uint64_t data2) {
    gsPacketAppend(packet, reg0, data0);
    gsPacketAppend(packet, reg1, data1);
    gsPacketAppend(packet, reg2, data2);
}

void gsPacketSendFull(GsPacket& packet) {
    gsPacketSend(packet);
    gsPacketReset(packet);
}

void gsFlushVertexPacket() {
    gsPacketSend(vertexPacket);
    gsPacketReset(vertexPacket);
}

void gsDmaSend(const void* address, uint32_t count) {
    dmaTransfer(address, count);
}

// Sends the IMAGE tag of one texture chunk from the register packet; the chunk's data follows in the
// next transfer, which the GIF takes as the tag's remaining loops.
void gsSendImageTag(uint32_t qwords) {
    registerPacket.words[0] = kImageTagLow | tag::Nloop::put(qwords);
    registerPacket.words[1] = 0;
    registerPacket.wordIndex = 2;
    registerPacket.qwordCount = 1;
    registerPacket.entryCount = qwords;
    FlushCache(0);
    dmaTransfer(registerPacket.words, 1);
}

int32_t gsDmaReset() {
    hwWrite32(hw::D2_SADR, 0);
    hwWrite32(hw::D2_CHCR, 0);
    hwWrite32(hw::D2_TADR, 0);
    hwWrite32(hw::D2_MADR, 0);
    hwWrite32(hw::D2_ASR1, 0);
    hwWrite32(hw::D2_ASR0, 0);
    // Ones clear the status flags of channels 0-4, 8 and 9 and the stall, MFIFO-empty and bus-error
    // flags; the mask bits above are left alone.
    hwWrite32(hw::D_STAT, 0xFF1F);
    hwWrite32(hw::D_STAT, hwRead32(hw::D_STAT) & 0xFF1F);
    hwWrite32(hw::D_CTRL, 0);
    hwWrite32(hw::D_PCR, 0);
    hwWrite32(hw::D_SQWC, 0);
    hwWrite32(hw::D_RBOR, 0);
    hwWrite32(hw::D_RBSR, 0);
    hwWrite32(hw::D_CTRL, hwRead32(hw::D_CTRL) | 1);
    return 0;
}
