// The debug-text screen's set-up: the library resets the DMA controller and the GS and sets the
// display mode of the console's region.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/bus/bus.h"
#include "platform/host/dma/dma.h"
#include "platform/host/gs/gs.h"
#include "platform/host/runtime/machine.h"

void debugScreenInit() {
    host::bus::resetMachine();
    host::dma::machineController().write(hw::D_CTRL, 1);
    host::gs::machineGs().setCrt(1, host::runtime::options().region == host::runtime::Region::Pal ? 3 : 2, 0);
}
