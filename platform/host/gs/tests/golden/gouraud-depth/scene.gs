# Two Gouraud triangles crossing in depth (GREATER, Z32), a flat line strip and points on top,
# drawn into a 128 x 64 frame with the renderer's offset of 1024 and shown through circuit 2.
ad PRMODECONT 0
ad FRAME_1 0x20000            # page 0, 128 wide, PSMCT32
ad ZBUF_1 0x20                # page 32, Z32
ad XYOFFSET_1 0x400000004000
ad SCISSOR_1 0x3F0000007F0000 # 0..127 x 0..63
ad TEST_1 0x30000
ad PRMODE 0
ad PRIM 6
rgbaq 16 16 48 0x80
xyz 1024 1024 0
xyz 1152 1088 0
ad TEST_1 0x70000             # depth test GREATER
ad PRMODE 8                   # Gouraud
ad PRIM 3
rgbaq 255 0 0 0x80
xyz 1034.5 1030 0x80000000
rgbaq 0 255 0 0x80
xyz 1110 1036.25 0x80000000
rgbaq 0 0 255 0x80
xyz 1050 1060 0x80000000
rgbaq 255 255 0 0x80
xyz 1040 1062 0x40000000
rgbaq 255 0 255 0x80
xyz 1070 1004 0xC0000000
rgbaq 0 255 255 0x80
xyz 1120 1058 0x40000000
ad PRMODE 0
ad TEST_1 0
ad PRIM 2
rgbaq 255 255 255 0x80
xyz 1030 1056 0
xyz 1060 1040 0
xyz 1090 1056 0
xyz 1120 1026 0
ad PRIM 0
xyz 1030 1030 0
xyz 1032 1030 0
xyz 1034 1030 0
priv PMODE 0xFF66
priv DISPLAY2 0x3F07F00000000     # 128 x 64
priv DISPFB2 0x400                # page 0, width 2 x 64
