// DMA controller register semantics and the hardware register map.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/dma/dma.h"
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

namespace host::dma {
namespace {

using gs::testing::Packet;
namespace reg = hw::gsreg;

// Room for 32 quadwords, aligned to one and zero-filled, so words past a loaded packet are zero.
struct alignas(16) Buffer {
    uint64_t words[64] = {};
};

// Each test gets its own GS and controller, not the machine's shared ones. The GS is declared
// before the controller, which holds a reference to it and so must be built later and destroyed
// earlier.
class Dma : public ::testing::Test {
  protected:
    Dma() : dmac(gs) {
        // Records the size of each transfer and the last source pointer, so a test can tell
        // "nothing sent" from "sent but without effect".
        dmac.setTransferObserver([this](const uint8_t* data, size_t qwords) {
            sent.push_back(qwords);
            lastData = data;
        });
    }
    // A packet that raises CSR.SIGNAL when the GS receives it.
    void loadSignalPacket() {
        // One quadword of tag and one for each register write: three in all, hence the QWC of 3 in
        // the tests below.
        auto w = Packet().ad(reg::SIGNAL, 0).ad(reg::FINISH, 0).words();
        std::copy(w.begin(), w.end(), buffer.words);
    }
    bool gsReceived() { return gs.readPrivileged(hw::GS_CSR) & 1; }
    gs::Gs gs;
    Controller dmac;
    Buffer buffer;
    std::vector<size_t> sent;
    const uint8_t* lastData = nullptr;
};

TEST_F(Dma, NormalTransferFeedsTheGifAndLeavesTheRegistersDone) {
    loadSignalPacket();
    dmac.write(hw::D_CTRL, 1);
    dmac.write(hw::D2_QWC, 3);
    dmac.writeAddress(hw::D2_MADR, buffer.words);
    // 0x101 is direction 1 (bit 0), mode 0 and STR (bit 8).
    dmac.write(hw::D2_CHCR, 0x101);
    EXPECT_TRUE(gsReceived());
    EXPECT_EQ(sent, std::vector<size_t>{3});
    EXPECT_EQ(lastData, reinterpret_cast<const uint8_t*>(buffer.words));
    EXPECT_EQ(dmac.read(hw::D2_CHCR) & 0x100, 0u);
    // STR alone is cleared; the direction bit stays.
    EXPECT_EQ(dmac.read(hw::D2_CHCR), 0x1u);
    EXPECT_EQ(dmac.read(hw::D2_QWC), 0u);
    // Three quadwords are 48 bytes. The sum is cut to 32 bits because the register shows only the
    // low half of a host pointer.
    EXPECT_EQ(dmac.read(hw::D2_MADR), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.words) + 48));
    EXPECT_EQ(dmac.read(hw::D_STAT) & 4, 4u);
}

// Here the start bit is written before DMA is enabled. It must stay set as a pending request,
// which the later D_CTRL write then carries out.
TEST_F(Dma, NothingMovesUntilDmaIsEnabled) {
    loadSignalPacket();
    dmac.write(hw::D2_QWC, 3);
    dmac.writeAddress(hw::D2_MADR, buffer.words);
    dmac.write(hw::D2_CHCR, 0x101);
    EXPECT_FALSE(gsReceived());
    EXPECT_EQ(dmac.read(hw::D2_CHCR) & 0x100, 0x100u);
    dmac.write(hw::D_CTRL, 1);
    EXPECT_TRUE(gsReceived());
    EXPECT_EQ(dmac.read(hw::D2_CHCR) & 0x100, 0u);
}

TEST_F(Dma, ChainAndInterleaveModesEndWithoutSending) {
    loadSignalPacket();
    dmac.write(hw::D_CTRL, 1);
    // Bits 2-3 hold the mode: 0x105 selects 1 (chain) and 0x109 selects 2 (interleave). Both still
    // carry STR, which has to clear although no data moves.
    for (uint32_t chcr : {0x105u, 0x109u}) {
        dmac.write(hw::D2_QWC, 3);
        dmac.writeAddress(hw::D2_MADR, buffer.words);
        dmac.write(hw::D2_CHCR, chcr);
        EXPECT_EQ(dmac.read(hw::D2_CHCR) & 0x100, 0u) << std::hex << chcr;
    }
    // Checked on both sides: the observer was not called and the GS raised no signal.
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(gsReceived());
}

TEST_F(Dma, StatusFlagsClearAndMaskBitsToggleOnOnes) {
    struct Step {
        uint32_t write, expected;
    };
    loadSignalPacket();
    dmac.write(hw::D_CTRL, 1);
    // One quadword is enough, since this test needs only the flag that the end of a transfer sets.
    dmac.write(hw::D2_QWC, 1);
    dmac.writeAddress(hw::D2_MADR, buffer.words);
    dmac.write(hw::D2_CHCR, 0x101); // sets the channel 2 flag
    // The steps build on each other: each expected value starts from the register as the previous
    // step left it, so their order matters.
    const Step steps[] = {
        {0x00000000, 0x00000004}, // writing zeros changes nothing
        {0x00000002, 0x00000004}, // another channel's flag: not set, stays clear
        {0x00040000, 0x00040004}, // mask bit 18 toggles on
        {0x00040004, 0x00000000}, // and off, with the flag cleared by the same write
        {0x60000000, 0x60000000}, // masks 29-30
        {0x80001800, 0x60000000}, // bits outside both groups are ignored
        {0xFF1F, 0x60000000},     // the reset's write: flags only
    };
    for (const Step& s : steps) {
        dmac.write(hw::D_STAT, s.write);
        EXPECT_EQ(dmac.read(hw::D_STAT), s.expected) << std::hex << s.write;
    }
}

TEST_F(Dma, ConsoleAddressesReadMainMemoryAndStayInside) {
    auto w = Packet().ad(reg::SIGNAL, 0).words();
    // One register write makes a packet of two quadwords, tag included.
    std::memcpy(mainMemory() + 0x100000, w.data(), 16 * 2);
    dmac.write(hw::D_CTRL, 1);
    dmac.write(hw::D2_QWC, 2);
    dmac.write(hw::D2_MADR, 0x100000);
    dmac.write(hw::D2_CHCR, 0x101);
    EXPECT_TRUE(gsReceived());
    // 0x100000 plus 32 bytes.
    EXPECT_EQ(dmac.read(hw::D2_MADR), 0x100020u);

    // Past the end of main memory: nothing is sent, the channel still stops.
    sent.clear();
    dmac.write(hw::D2_QWC, 2);
    // The first quadword would still fit and the second would not; the transfer is rejected as a
    // whole, not cut short.
    dmac.write(hw::D2_MADR, kMainMemorySize - 16);
    dmac.write(hw::D2_CHCR, 0x101);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(dmac.read(hw::D2_CHCR) & 0x100, 0u);
}

TEST(DmaRegisters, OneTableAnswersEveryAddressAndName) {
    const std::pair<uint32_t, const char*> registers[] = {
        {hw::D2_CHCR, "D2_CHCR"}, {hw::D2_MADR, "D2_MADR"}, {hw::D2_QWC, "D2_QWC"},
        {hw::D2_TADR, "D2_TADR"}, {hw::D2_ASR0, "D2_ASR0"}, {hw::D2_ASR1, "D2_ASR1"},
        {hw::D2_SADR, "D2_SADR"}, {hw::D_CTRL, "D_CTRL"},   {hw::D_STAT, "D_STAT"},
        {hw::D_PCR, "D_PCR"},     {hw::D_SQWC, "D_SQWC"},   {hw::D_RBSR, "D_RBSR"},
        {hw::D_RBOR, "D_RBOR"},
    };
    gs::Gs gs;
    Controller dmac(gs);
    // Every register gets a different number, so two addresses sharing one storage location would
    // be noticed if the values were read back together. The numbers stay small enough for the
    // 16-bit QWC.
    uint32_t value = 0x10;
    for (const auto& [address, name] : registers) {
        EXPECT_TRUE(Controller::handles(address)) << name;
        EXPECT_STREQ(Controller::registerName(address), name);
        // These three do not simply store what is written: CHCR and D_CTRL can start a transfer,
        // and D_STAT clears and toggles bits.
        if (address == hw::D2_CHCR || address == hw::D_CTRL || address == hw::D_STAT) continue;
        dmac.write(address, value);
        EXPECT_EQ(dmac.read(address), value) << name; // each register keeps its own value
        ++value;
    }
    dmac.reset();
    // Covers the three registers skipped above as well.
    for (const auto& [address, name] : registers)
        EXPECT_EQ(dmac.read(address), 0u) << name;
    // Addresses between the registers belong to no register.
    for (uint32_t address : {hw::D2_CHCR + 4, hw::D2_SADR + 0x10, hw::D_RBOR + 0x10, 0u}) {
        EXPECT_FALSE(Controller::handles(address)) << std::hex << address;
        EXPECT_EQ(Controller::registerName(address), nullptr);
        // Reading an address that belongs to no register is harmless to the controller and gives
        // 0.
        EXPECT_EQ(dmac.read(address), 0u);
    }
}

} // namespace
} // namespace host::dma
