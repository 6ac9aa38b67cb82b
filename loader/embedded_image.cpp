// Links the packer's output into the loader's data as it stands, byte for byte. The build names
// the file in QUARNEL_PACKED_IMAGE.
#include "loader/embedded_image.h"

#ifndef QUARNEL_PACKED_IMAGE
#error "QUARNEL_PACKED_IMAGE names the packed image to embed"
#endif

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl quarnel_packed_image\n"
    "quarnel_packed_image:\n"
    ".incbin \"" QUARNEL_PACKED_IMAGE "\"\n"
    ".globl quarnel_packed_image_end\n"
    "quarnel_packed_image_end:\n"
    ".popsection\n");
