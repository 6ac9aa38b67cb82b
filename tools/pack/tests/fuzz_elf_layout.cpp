// Arbitrary bytes as an executable for the packer's segment mode (and the host's hand-over, which
// reads the same layout): either sections come out or a PackError names the fault.
#include "tools/pack/packer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        pack::ElfProgram program = pack::sectionsFromElf({data, size});
        for (const pack::SectionInput& section : program.sections)
            if (uint64_t(section.loadAddress) + section.bytes.size() + section.zeroSize > UINT32_MAX)
                std::abort();
    } catch (const pack::PackError&) {
    }
    return 0;
}
