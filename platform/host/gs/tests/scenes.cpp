#include "platform/host/gs/tests/scenes.h"

#include "platform/hardware.h"
#include "tests/support/gif_builder.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace host::gs::testing {

namespace fs = std::filesystem;

namespace {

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

} // namespace

std::vector<fs::path> sceneFolders() {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QUARNEL_GOLDEN_DIR, error))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

void playScene(const fs::path& folder, Gs& gs) {
    const fs::path path = folder / "scene.gs";
    std::ifstream file(path);
    if (!file) throw std::runtime_error(path.string() + ": cannot open");
    Packet packet;
    bool pending = false;
    std::vector<uint32_t> image;
    auto flush = [&] {
        if (pending) packet.sendTo(gs);
        packet = Packet();
        pending = false;
        if (!image.empty()) sendWords(gs, imageWords(image));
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

} // namespace host::gs::testing
