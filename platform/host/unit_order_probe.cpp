// Built only by the unit-order tests: the GS unit's library does not reach the DMA controller,
// which sits above it, so this include compiles only for a target that links the DMA unit.
#include "platform/host/dma/dma.h"
