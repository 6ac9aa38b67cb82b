# A 16-bit frame (RGBA5551) with a Z16 buffer: a sprite, and a Gouraud fan clipped by a scissor.
ad PRMODECONT 1
ad FRAME_1 0x2020000            # 128 wide, PSMCT16
ad ZBUF_1 0x2000010             # page 16, Z16
ad XYOFFSET_1 0
ad SCISSOR_1 0x3F0000007F0000
ad TEST_1 0x30000
ad PRIM 6
rgbaq 40 40 80 0x80
xyz 0 0 0
xyz 128 64 0
ad SCISSOR_1 0x37000800700008   # 8..112 x 8..55
ad TEST_1 0x50000               # GEQUAL
ad PRIM 0xD                     # fan, Gouraud
rgbaq 255 255 255 0x80
xyz 64 32 0x8000
rgbaq 255 0 0 0x80
xyz 0 0 0x1000
rgbaq 0 255 0 0x80
xyz 128 0 0x1000
rgbaq 0 0 255 0x80
xyz 128 64 0x1000
rgbaq 255 255 0 0x80
xyz 0 64 0x1000
rgbaq 255 0 0 0x80
xyz 0 0 0x1000
priv PMODE 0x2
priv DISPLAY2 0x3F07F00000000
priv DISPFB2 0x10400            # width 2 x 64, PSMCT16
