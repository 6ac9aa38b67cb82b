// Addresses of the console hardware that the system reaches: where user memory begins, the DMA
// controller's channel 2 (the GIF path) and common registers, the GS privileged registers, the GS general register numbers
// used in A+D writes, and the boot ROM's region byte. Also the register bits and formats that both
// the system and the host's units rely on: each is written here once.
#pragma once

#include <cstdint>

namespace hw {

// Where user memory begins: the console's kernel keeps the first megabyte, and programs are loaded
// from here on.
constexpr uint32_t kUserMemoryBegin = 0x100000;

// DMA controller, channel 2 (GIF), 32-bit registers.
constexpr uint32_t D2_CHCR = 0x1000A000;
constexpr uint32_t D2_MADR = 0x1000A010;
constexpr uint32_t D2_QWC = 0x1000A020;
constexpr uint32_t D2_TADR = 0x1000A030;
constexpr uint32_t D2_ASR0 = 0x1000A040;
constexpr uint32_t D2_ASR1 = 0x1000A050;
constexpr uint32_t D2_SADR = 0x1000A080;
// D2_CHCR: STR is set to start a transfer and reads 1 until the transfer has ended.
namespace chcr {
constexpr uint32_t STR = 1u << 8;
} // namespace chcr

// DMA controller, common registers.
constexpr uint32_t D_CTRL = 0x1000E000;
constexpr uint32_t D_STAT = 0x1000E010;
constexpr uint32_t D_PCR = 0x1000E020;
constexpr uint32_t D_SQWC = 0x1000E030;
constexpr uint32_t D_RBSR = 0x1000E040;
constexpr uint32_t D_RBOR = 0x1000E050;

// GS privileged registers, 64-bit.
constexpr uint32_t GS_PMODE = 0x12000000;
constexpr uint32_t GS_SMODE2 = 0x12000020;
constexpr uint32_t GS_DISPFB1 = 0x12000070;
constexpr uint32_t GS_DISPLAY1 = 0x12000080;
constexpr uint32_t GS_DISPFB2 = 0x12000090;
constexpr uint32_t GS_DISPLAY2 = 0x120000A0;
constexpr uint32_t GS_BGCOLOR = 0x120000E0;
constexpr uint32_t GS_CSR = 0x12001000;
constexpr uint32_t GS_IMR = 0x12001010;

// GS_CSR: VSINT is set at each vertical blank and cleared by writing 1 to it.
namespace csr {
constexpr uint64_t VSINT = 1u << 3;
} // namespace csr

// Pixel storage formats of the colour buffers (FRAME, DISPFB, BITBLTBUF, TEX0 and the screenshot).
namespace psm {
constexpr uint32_t PSMCT32 = 0x00;
constexpr uint32_t PSMCT24 = 0x01;
constexpr uint32_t PSMCT16 = 0x02;
} // namespace psm

// GS general registers (A+D addresses).
namespace gsreg {
constexpr uint8_t PRIM = 0x00;
constexpr uint8_t RGBAQ = 0x01;
constexpr uint8_t ST = 0x02;
constexpr uint8_t UV = 0x03;
constexpr uint8_t XYZF2 = 0x04;
constexpr uint8_t XYZ2 = 0x05;
constexpr uint8_t TEX0_1 = 0x06;
constexpr uint8_t TEX0_2 = 0x07;
constexpr uint8_t CLAMP_1 = 0x08;
constexpr uint8_t CLAMP_2 = 0x09;
constexpr uint8_t FOG = 0x0A;
constexpr uint8_t XYZF3 = 0x0C;
constexpr uint8_t XYZ3 = 0x0D;
constexpr uint8_t TEX1_1 = 0x14;
constexpr uint8_t TEX1_2 = 0x15;
constexpr uint8_t XYOFFSET_1 = 0x18;
constexpr uint8_t XYOFFSET_2 = 0x19;
constexpr uint8_t PRMODECONT = 0x1A;
constexpr uint8_t PRMODE = 0x1B;
constexpr uint8_t TEXFLUSH = 0x3F;
constexpr uint8_t SCISSOR_1 = 0x40;
constexpr uint8_t SCISSOR_2 = 0x41;
constexpr uint8_t ALPHA_1 = 0x42;
constexpr uint8_t ALPHA_2 = 0x43;
constexpr uint8_t DIMX = 0x44;
constexpr uint8_t DTHE = 0x45;
constexpr uint8_t COLCLAMP = 0x46;
constexpr uint8_t TEST_1 = 0x47;
constexpr uint8_t TEST_2 = 0x48;
constexpr uint8_t FRAME_1 = 0x4C;
constexpr uint8_t FRAME_2 = 0x4D;
constexpr uint8_t ZBUF_1 = 0x4E;
constexpr uint8_t ZBUF_2 = 0x4F;
constexpr uint8_t BITBLTBUF = 0x50;
constexpr uint8_t TRXPOS = 0x51;
constexpr uint8_t TRXREG = 0x52;
constexpr uint8_t TRXDIR = 0x53;
constexpr uint8_t HWREG = 0x54;
constexpr uint8_t SIGNAL = 0x60;
constexpr uint8_t FINISH = 0x61;
} // namespace gsreg

// The boot ROM byte whose value 'E' marks a PAL console.
constexpr uint32_t ROM_REGION_BYTE = 0x1FC7FF52;

} // namespace hw
