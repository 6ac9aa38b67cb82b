// The kernel sets as a test parameter. Every set writes the bytes of every other, so the differential
// tests run on each; a row whose set the processor does not run is skipped.
#pragma once

#include "platform/host/gs/raster.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace host::gs {
namespace testing {

inline constexpr KernelSet kKernelSets[] = {KernelSet::Sse2, KernelSet::Avx2};
// The set that the others are held to.
inline constexpr KernelSet kReferenceSet = KernelSet::Sse2;

inline std::string kernelSetName(KernelSet set) {
    return set == KernelSet::Avx2 ? "avx2" : "sse2";
}

// `set` for the drawing states prepared while it lives (where the processor runs it), then the set
// chosen before it again.
class UsingKernelSet {
  public:
    explicit UsingKernelSet(KernelSet set) : before_(kernelSet()), runs_(useKernelSet(set)) {}
    ~UsingKernelSet() { useKernelSet(before_); }
    UsingKernelSet(const UsingKernelSet&) = delete;
    UsingKernelSet& operator=(const UsingKernelSet&) = delete;
    bool runs() const { return runs_; }

  private:
    KernelSet before_;
    bool runs_;
};

// A suite of one case per kernel set: the set is chosen for the whole case.
class OnEveryKernelSet : public ::testing::TestWithParam<KernelSet> {
  protected:
    void SetUp() override {
        if (!using_.runs())
            GTEST_SKIP() << "the processor does not run the " << kernelSetName(GetParam()) << " kernels";
    }
    UsingKernelSet using_{GetParam()};
};

inline std::string kernelSetCaseName(const ::testing::TestParamInfo<KernelSet>& info) {
    return kernelSetName(info.param);
}

} // namespace testing

// The set by name in GoogleTest's messages.
inline void PrintTo(KernelSet set, std::ostream* out) {
    *out << testing::kernelSetName(set);
}

} // namespace host::gs
