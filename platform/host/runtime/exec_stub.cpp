// Placeholder until the host's program hand-over lands.
#include "platform/console.h"

#include <cstdio>

int ExecPS2(uint32_t entry, uint32_t, int, char**) {
    std::fprintf(stderr, "quarnel: ExecPS2(0x%x): no program hand-over on this host yet\n", entry);
    return -1;
}
