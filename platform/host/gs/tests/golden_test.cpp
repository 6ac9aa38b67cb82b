// Golden images: each folder under golden/ holds a scene (scene.gs, see scenes.h), its baseline
// picture (baseline.png) and a tolerance (tolerance.txt: "channel N" and "pixels M": at most M
// pixels may differ by more than N in a channel); each folder is one test case. A failing scene
// writes its picture and a difference image into golden-out/ of the build folder.
// QUARNEL_UPDATE_BASELINES=1 rewrites the baselines.
#include "platform/host/gs/tests/kernel_sets.h"
#include "platform/host/gs/tests/scenes.h"
#include "platform/host/png/png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace host::gs {
namespace {

namespace fs = std::filesystem;

struct Tolerance {
    int channel = 0;
    size_t pixels = 0;
};

Tolerance readTolerance(const fs::path& path) {
    Tolerance t;
    std::ifstream in(path);
    std::string key;
    while (in >> key) {
        if (key == "channel")
            in >> t.channel;
        else if (key == "pixels")
            in >> t.pixels;
    }
    return t;
}

int channelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// A scene drawn from one kernel set.
class GoldenImages : public ::testing::TestWithParam<std::tuple<fs::path, KernelSet>> {};

TEST_P(GoldenImages, SceneMatchesItsBaseline) {
    const fs::path folder = std::get<0>(GetParam());
    const testing::UsingKernelSet set(std::get<1>(GetParam()));
    if (!set.runs()) GTEST_SKIP() << "the processor does not run these kernels";
    const bool update = std::getenv("QUARNEL_UPDATE_BASELINES") &&
                        std::string(std::getenv("QUARNEL_UPDATE_BASELINES")) == "1";
    const fs::path out = fs::current_path() / "golden-out";
    const std::string name = folder.filename().string();
    Gs gs;
    try {
        testing::playScene(folder, gs);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    const Picture actual = gs.displayedPicture();
    ASSERT_FALSE(actual.rgba.empty()) << name << ": the scene displays nothing";
    const fs::path baselinePath = folder / "baseline.png";
    std::string error;
    if (update) {
        ASSERT_TRUE(png::writePng(baselinePath.string(), actual, &error)) << error;
        return;
    }
    Picture baseline;
    ASSERT_TRUE(png::readPng(baselinePath.string(), &baseline, &error)) << error;
    const Tolerance tolerance = readTolerance(folder / "tolerance.txt");
    bool sameSize = baseline.width == actual.width && baseline.height == actual.height;
    size_t differing = 0;
    Picture difference = actual;
    if (sameSize) {
        for (size_t i = 0; i < actual.rgba.size(); ++i) {
            int d = channelDifference(actual.rgba[i], baseline.rgba[i]);
            if (d > tolerance.channel) ++differing;
            // Differences in red, scaled up; matching pixels as a dim copy of the picture.
            difference.rgba[i] = d > tolerance.channel ? 0xFF000000u | uint32_t(std::min(255, 64 + 4 * d))
                                                       : 0xFF000000u | ((actual.rgba[i] >> 2) & 0x3F3F3F);
        }
    }
    if (!sameSize || differing > tolerance.pixels) {
        fs::create_directories(out);
        png::writePng((out / (name + "-actual.png")).string(), actual, nullptr);
        if (sameSize) png::writePng((out / (name + "-difference.png")).string(), difference, nullptr);
        ADD_FAILURE() << name << ": "
                      << (sameSize ? std::to_string(differing) + " pixels differ by more than " +
                                         std::to_string(tolerance.channel)
                                   : std::string("the picture's size differs from the baseline"))
                      << "; see " << out.string();
    }
}

// One case per scene folder and kernel set, named after them ("gouraud-depth" on the AVX2 set runs
// as gouraud_depth_avx2); no folder at all leaves the suite uninstantiated, which fails the run.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenImages,
                         ::testing::Combine(::testing::ValuesIn(testing::sceneFolders()),
                                            ::testing::ValuesIn(testing::kKernelSets)),
                         [](const ::testing::TestParamInfo<std::tuple<fs::path, KernelSet>>& info) {
                             std::string name = std::get<0>(info.param).filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + "_" + testing::kernelSetName(std::get<1>(info.param));
                         });

} // namespace
} // namespace host::gs
