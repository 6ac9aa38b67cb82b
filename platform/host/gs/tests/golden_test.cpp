// Golden images: each folder under golden/ holds a scene (scene.gs), its baseline picture
// (baseline.png) and a tolerance (tolerance.txt: "channel N" and "pixels M": at most M pixels may
// differ by more than N in a channel); each folder is one test case. A failing scene writes its
// picture and a difference image into golden-out/ of the build folder. QUARNEL_UPDATE_BASELINES=1
// rewrites the baselines.
//
// scene.gs has one command a line ('#' starts a comment); numbers are decimal or 0x hex:
//   ad REGISTER VALUE     an A+D write to a general register, by name
//   priv REGISTER VALUE   a privileged register write, by name
//   rgbaq R G B A [Q]     an RGBAQ write
//   st S T                an ST write (floats)
//   uv U V                a UV write in texels (fractions allowed)
//   xyz X Y Z             an XYZ2 write, X and Y in pixels of primitive space (fractions allowed)
//   image WORD...         an IMAGE transfer of 32-bit words (continued by further image lines)
#include "platform/hardware.h"
#include "platform/host/png/png.h"
#include "tests/support/gif_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host::gs {
namespace {

namespace fs = std::filesystem;
using testing::Packet;

uint32_t generalAddress(const std::string& name) {
    for (uint32_t a = 0; a < 256; ++a)
        if (const char* n = Gs::generalRegisterName(a); n && name == n) return a;
    throw std::runtime_error("unknown general register '" + name + "'");
}

uint32_t privilegedAddress(const std::string& name) {
    for (uint32_t a = 0x12000000; a <= 0x12001010; a += 0x10)
        if (const char* n = Gs::privilegedRegisterName(a); n && name == n) return a;
    throw std::runtime_error("unknown privileged register '" + name + "'");
}

uint64_t number(std::istringstream& in) {
    std::string text;
    if (!(in >> text)) throw std::runtime_error("a number is missing");
    size_t used = 0;
    uint64_t v = std::stoull(text, &used, 0);
    if (used != text.size()) throw std::runtime_error("'" + text + "' is not a number");
    return v;
}

double real(std::istringstream& in) {
    double v;
    if (!(in >> v)) throw std::runtime_error("a number is missing");
    return v;
}

// Plays a scene into the GS; throws with the line number on a fault.
void playScene(const fs::path& path, Gs& gs) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error(path.string() + ": cannot open");
    Packet packet;
    bool pending = false;
    std::vector<uint32_t> image;
    auto flush = [&] {
        if (pending) packet.sendTo(gs);
        packet = Packet();
        pending = false;
        if (!image.empty()) testing::sendWords(gs, testing::imageWords(image));
        image.clear();
    };
    std::string line;
    for (int lineNumber = 1; std::getline(file, line); ++lineNumber) {
        try {
            line = line.substr(0, line.find('#'));
            std::istringstream in(line);
            std::string command;
            if (!(in >> command)) continue;
            if (command != "image" && !image.empty()) flush();
            if (command == "ad") {
                std::string name;
                in >> name;
                uint32_t address = generalAddress(name);
                packet.ad(static_cast<uint8_t>(address), number(in));
                pending = true;
            } else if (command == "priv") {
                std::string name;
                in >> name;
                uint32_t address = privilegedAddress(name);
                uint64_t value = number(in);
                flush();
                gs.writePrivileged(address, value);
            } else if (command == "rgbaq") {
                uint64_t r = number(in), g = number(in), b = number(in), a = number(in);
                double q = 1.0;
                in >> q;
                packet.rgbaq(uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a), float(q));
                pending = true;
            } else if (command == "st") {
                double s = real(in), t = real(in);
                packet.st(float(s), float(t));
                pending = true;
            } else if (command == "uv") {
                double u = real(in), v = real(in);
                packet.ad(hw::gsreg::UV, uint64_t(u * 16) | uint64_t(v * 16) << 16);
                pending = true;
            } else if (command == "xyz") {
                double x = real(in), y = real(in);
                packet.xyz(x, y, static_cast<uint32_t>(number(in)));
                pending = true;
            } else if (command == "image") {
                if (pending) packet.sendTo(gs), packet = Packet(), pending = false;
                while (in >> std::ws && !in.eof())
                    image.push_back(static_cast<uint32_t>(number(in)));
            } else {
                throw std::runtime_error("unknown command '" + command + "'");
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(path.string() + ":" + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    flush();
}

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

// The scene folders, in name order; the test binary carries the folder's place in the source tree.
std::vector<fs::path> sceneFolders() {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QUARNEL_GOLDEN_DIR, error))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

class GoldenImages : public ::testing::TestWithParam<fs::path> {};

TEST_P(GoldenImages, SceneMatchesItsBaseline) {
    const fs::path folder = GetParam();
    const bool update = std::getenv("QUARNEL_UPDATE_BASELINES") &&
                        std::string(std::getenv("QUARNEL_UPDATE_BASELINES")) == "1";
    const fs::path out = fs::current_path() / "golden-out";
    const std::string name = folder.filename().string();
    Gs gs;
    try {
        playScene(folder / "scene.gs", gs);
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

// One case per scene folder, named after it ("gouraud-depth" runs as gouraud_depth); no folder at
// all leaves the suite uninstantiated, which fails the run.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenImages, ::testing::ValuesIn(sceneFolders()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             std::string name = info.param.filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace host::gs

namespace host::gs {
namespace {

// Every scene drawn in bands on 2, 4 and 8 threads and bands of 1 to 256 rows, with cheap primitives
// and small batches on the calling thread or every primitive in bands, leaves local memory and the
// picture as drawing on one thread does, byte for byte.
TEST(GoldenImages, BandsDrawTheSameBytesAsOneThread) {
    const char* source = std::getenv("QUARNEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QUARNEL_SOURCE_DIR names the source tree";
    const fs::path root = fs::path(source) / "platform/host/gs/tests/golden";
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string();
        Gs one;
        playScene(entry.path() / "scene.gs", one);
        const std::vector<uint8_t> expected(one.localMemory(), one.localMemory() + kLocalMemorySize);
        const Picture expectedPicture = one.displayedPicture();
        for (int threads : {1, 2, 4, 8}) {
            for (int bandHeight : {1, 8, 32, 256}) {
                for (bool everyPrimitive : {false, true}) {
                    Gs gs;
                    gs.setDrawingThreads(threads, bandHeight, everyPrimitive);
                    playScene(entry.path() / "scene.gs", gs);
                    const Picture picture = gs.displayedPicture();
                    const std::string what = name + ": " + std::to_string(threads) + " threads, bands of " +
                                             std::to_string(bandHeight) +
                                             (everyPrimitive ? ", every primitive in bands" : "");
                    EXPECT_EQ(picture.rgba, expectedPicture.rgba) << what;
                    EXPECT_EQ(std::memcmp(gs.localMemory(), expected.data(), kLocalMemorySize), 0) << what;
                }
            }
        }
    }
}

// Cheap primitives that come while the workers hold a batch, or after a batch too small to wake them
// for, land in arrival order: large triangles, runs of short lines longer than the workers are left
// to finish, points and small sprites, every one in a colour of its own over the pixels before it.
TEST(Bands, CheapPrimitivesAmongQueuedOnesKeepTheirOrder) {
    auto draw = [](Gs& gs) {
        testing::setUpContext(gs, 256, 256);
        testing::Packet p;
        uint32_t colour = 0;
        auto next = [&] {
            ++colour;
            p.rgbaq(colour * 37 & 0xFF, colour * 91 & 0xFF, colour * 13 & 0xFF, 0x80);
        };
        for (int round = 0; round < 3; ++round) {
            p.ad(testing::reg::PRIM, 3);
            for (int k = 0; k < (round == 1 ? 1 : 4); ++k) {
                next();
                p.xyz(0, 0, 0).xyz(256, 10 + 40 * k, 0).xyz(50 * k, 256, 0);
            }
            p.ad(testing::reg::PRIM, 1);
            for (int k = 0; k < 100; ++k) {
                next();
                const double x = (k * 53) % 250, y = (k * 29 + round * 7) % 250;
                p.xyz(x, y, 0).xyz(x + 3, y + (k % 3), 0);
            }
            p.ad(testing::reg::PRIM, 0);
            for (int k = 0; k < 50; ++k) {
                next();
                p.xyz((k * 71) % 256, (k * 43) % 256, 0);
            }
            p.ad(testing::reg::PRIM, 6);
            for (int k = 0; k < 20; ++k) {
                next();
                const double x = (k * 61) % 240, y = (k * 37) % 240;
                p.xyz(x, y, 0).xyz(x + 4, y + 4, 0);
            }
        }
        p.sendTo(gs);
    };
    Gs one;
    draw(one);
    const std::vector<uint8_t> expected(one.localMemory(), one.localMemory() + kLocalMemorySize);
    for (int threads : {2, 4, 8}) {
        for (int bandHeight : {1, 8, 32}) {
            Gs gs;
            gs.setDrawingThreads(threads, bandHeight);
            draw(gs);
            EXPECT_EQ(std::memcmp(gs.localMemory(), expected.data(), kLocalMemorySize), 0)
                << threads << " threads, bands of " << bandHeight;
        }
    }
}

// Changing the thread count between scenes keeps drawing what one thread draws (each new set of
// workers waits for the next batch, not for batches handed to the workers before it).
TEST(GoldenImages, ThreadCountChangesBetweenScenes) {
    const char* source = std::getenv("QUARNEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QUARNEL_SOURCE_DIR names the source tree";
    const fs::path root = fs::path(source) / "platform/host/gs/tests/golden";
    Gs one, changing;
    for (int threads : {8, 1, 4, 2, 8}) {
        changing.setDrawingThreads(threads, 16);
        for (const auto& entry : fs::directory_iterator(root)) {
            if (!entry.is_directory()) continue;
            playScene(entry.path() / "scene.gs", one);
            playScene(entry.path() / "scene.gs", changing);
            EXPECT_EQ(std::memcmp(changing.localMemory(), one.localMemory(), kLocalMemorySize), 0)
                << entry.path().filename().string() << " after switching to " << threads << " threads";
        }
    }
}

} // namespace
} // namespace host::gs
