#include "platform/host/png/png.h"

// One PNG codec for every build (native, cross and WebAssembly), so that a frame dumped by any of
// them is the same file byte for byte. The codec is compiled into this unit alone.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace host::png {
namespace {

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// Fast compression: frame dumps are written every frame of a long run.
constexpr int kCompressionLevel = 1;

struct Sink {
    FILE* file;
    bool ok = true;
};

void writeToSink(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (sink->ok && std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size))
        sink->ok = false;
}

} // namespace

bool writePng(const std::string& path, const gs::Picture& picture, std::string* error) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        setError(error, path + ": the picture is empty or its size does not match its pixels");
        return false;
    }
    // Pixels are kept as R in the low byte; in memory on a little-endian machine that is the byte
    // order R, G, B, A, but the codec is given explicit bytes so the word order never matters.
    std::vector<uint8_t> bytes(picture.rgba.size() * 4);
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
        uint32_t pixel = picture.rgba[i];
        bytes[4 * i + 0] = static_cast<uint8_t>(pixel);
        bytes[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(pixel >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(pixel >> 24);
    }
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    Sink sink{file};
    stbi_write_png_compression_level = kCompressionLevel;
    bool encoded = stbi_write_png_to_func(writeToSink, &sink, picture.width, picture.height, 4, bytes.data(),
                                          picture.width * 4) != 0;
    int writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (!encoded || !sink.ok || !closed) {
        std::remove(temporary.c_str());
        setError(error, path + ": " +
                            (encoded ? std::string(std::strerror(sink.ok ? errno : writeErrno))
                                     : std::string("the picture could not be encoded")));
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        setError(error, path + ": " + std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool readPng(const std::string& path, gs::Picture* picture, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || file.size() > static_cast<size_t>(INT32_MAX)) {
        setError(error, path + ": cannot be read");
        return false;
    }
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
    if (!pixels) {
        setError(error, path + ": not a PNG file it can read (" + stbi_failure_reason() + ")");
        return false;
    }
    gs::Picture result;
    result.width = width;
    result.height = height;
    result.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < result.rgba.size(); ++i) {
        const unsigned char* p = pixels + 4 * i;
        result.rgba[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    stbi_image_free(pixels);
    *picture = std::move(result);
    return true;
}

} // namespace host::png
