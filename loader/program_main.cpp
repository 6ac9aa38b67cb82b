// The loader's main routine: rebuilds the program carried in the packed image and hands over to it.
#include "loader/embedded_image.h"
#include "loader/image_reader.h"
#include "platform/console.h"

int programMain(int argc, char** argv) {
    const loader::MainMemory memory{{mainMemory(), kMainMemorySize}};
    const loader::LoaderServices services{ExecPS2, haltSystem, haltDamagedImage};
    return loader::runLoader(loader::embeddedImage(), memory, services, argc, argv);
}
