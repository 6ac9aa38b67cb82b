// The screenshot service: a rectangle of GS local memory saved as a TGA file through the host file
// device.
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/host/gs/gs.h"
#include "platform/host/log/log.h"
#include "platform/host/screen/tga.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using host::screen::TgaHeader;

// The three storage formats a picture can be saved from; validRequest refuses the rest, so
// toFilePixel needs only one special layout.
constexpr int kPsmct32 = hw::psm::PSMCT32, kPsmct24 = hw::psm::PSMCT24, kPsmct16 = hw::psm::PSMCT16;
constexpr uint32_t kPageBytes = 8192;
constexpr int kBufferWidthUnit = 64;
// The GS addresses at most 2048 pixels in each direction.
constexpr int kLargestSide = 2048;
constexpr int kFailed = -1;

void logOnce(const std::string& message) {
    host::log::logOnce("screenshot: " + message);
}

// Repeats the top three bits below the five, so the full range is reached: 0 gives 0, 16 gives 132
// and 31 gives 255. The mask drops higher bits, so callers only shift.
uint8_t widen5(uint32_t value) {
    return static_cast<uint8_t>((value & 0x1F) << 3 | (value & 0x1F) >> 2);
}

// One stored pixel as the file's blue, green, red, alpha.
void toFilePixel(uint32_t stored, int psm, uint8_t* out) {
    switch (psm) {
    case kPsmct16:
        // Red is stored in bits 0 to 4, green in 5 to 9, blue in 10 to 14: 0x83E0 becomes 0, 255,
        // 0 with alpha 0x80.
        out[0] = widen5(stored >> 10);
        out[1] = widen5(stored >> 5);
        out[2] = widen5(stored);
        // The alpha bit stands for the GS's full alpha, 0x80.
        out[3] = (stored & 0x8000) ? 0x80 : 0x00;
        return;
    default:
        out[0] = static_cast<uint8_t>(stored >> 16);
        out[1] = static_cast<uint8_t>(stored >> 8);
        out[2] = static_cast<uint8_t>(stored);
        // The 24-bit format has no alpha of its own, so the picture is made opaque. The 32-bit
        // alpha is copied unscaled: a stored 0x80 stays 0x80.
        out[3] = psm == kPsmct24 ? 0xFF : static_cast<uint8_t>(stored >> 24);
    }
}

bool validRequest(const char* file, uint32_t gsAddress, int width, int height, int psm) {
    if (!file) return logOnce("no file name"), false;
    if (psm != kPsmct32 && psm != kPsmct24 && psm != kPsmct16)
        return logOnce("storage format " + std::to_string(psm) + " is not a colour format"), false;
    // A width under 64 would make the buffer width 0. The upper limit keeps the largest image at
    // 16,777,234 bytes, which still fits the int passed to fioWrite.
    if (width < kBufferWidthUnit || height <= 0 || width > kLargestSide || height > kLargestSide)
        return logOnce("a " + std::to_string(width) + " x " + std::to_string(height) +
                       " picture cannot be saved (width 64 to 2048, height 1 to 2048)"),
               false;
    // This is logged but not refused: address 25000 is read from page 3, which starts at 24576.
    if (gsAddress % kPageBytes != 0)
        logOnce("address " + std::to_string(gsAddress) + " is not on a page: the page below it is read");
    return true;
}

} // namespace

int gsSaveScreenshot(const char* file, uint32_t gsAddress, int width, int height, int psm) {
    if (!validRequest(file, gsAddress, width, height, psm)) return kFailed;
    const host::gs::Gs& gs = host::gs::machineGs();
    uint32_t basePage = gsAddress / kPageBytes;
    uint32_t bufferWidth = static_cast<uint32_t>(width / kBufferWidthUnit);

    TgaHeader header;
    header.imageType = host::screen::kTgaTrueColour;
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    header.bitsPerPixel = host::screen::kTgaBitsPerPixel;
    header.descriptor = host::screen::kTgaDescriptor;

    std::vector<uint8_t> image(sizeof header + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    std::memcpy(image.data(), &header, sizeof header);
    uint8_t* pixel = image.data() + sizeof header;
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x, pixel += 4)
            toFilePixel(gs.readPixel(basePage, bufferWidth, static_cast<uint32_t>(psm),
                                     static_cast<uint32_t>(x), static_cast<uint32_t>(y)),
                        psm, pixel);

    // Truncating: a capture smaller than the file already there must not keep that file's tail. The
    // file device says what failed, with the name and the cause.
    int fd = fioOpen(file, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    if (fd < 0) return fd;
    int written = fioWrite(fd, image.data(), static_cast<int>(image.size()));
    int closed = fioClose(fd);
    if (written != static_cast<int>(image.size()) || closed < 0) return kFailed;
    return 0;
}
