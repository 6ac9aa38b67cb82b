#include "platform/host/png/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace host::gs {
namespace {

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

struct PngErrorState {
    char message[256] = {};
};

void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Encodes into an open file; false with `state.message` set on a libpng failure.
// No object with a destructor lives in this frame: libpng reports errors by longjmp.
bool encode(FILE* file, const Picture& picture, std::vector<uint8_t>& row, PngErrorState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!state.message[0]) std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* source = picture.rgba.data() + static_cast<size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            uint32_t pixel = source[x];
            row[4 * x + 0] = static_cast<uint8_t>(pixel);
            row[4 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            row[4 * x + 2] = static_cast<uint8_t>(pixel >> 16);
            row[4 * x + 3] = static_cast<uint8_t>(pixel >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const std::string& path, const Picture& picture, std::string* error) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        setError(error, path + ": the picture is empty or its size does not match its pixels");
        return false;
    }
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    PngErrorState state;
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 4);
    bool encoded = encode(file, picture, row, state);
    bool closed = std::fclose(file) == 0;
    if (!encoded || !closed) {
        std::remove(temporary.c_str());
        setError(error,
                 path + ": " + (encoded ? std::string(std::strerror(errno)) : std::string(state.message)));
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        setError(error, path + ": " + std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool readPng(const std::string& path, Picture* picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        setError(error, path + ": " + image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    Picture result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgba.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr)) {
        setError(error, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    *picture = std::move(result);
    return true;
}

} // namespace host::gs
