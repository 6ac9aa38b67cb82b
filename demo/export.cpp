#include "demo/export.h"

#include "demo/startup.h"
#include "platform/console.h"
#include "platform/hardware.h"

#include <cstdio>
#include <cstring>

namespace {

// The GS's 24-bit colour storage format: the capture drops the buffer's alpha.
constexpr int kPsmct24 = hw::psm::PSMCT24;
constexpr int kExportFlags = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC;

// A float printed by %f takes up to 47 characters, so a vertex piece takes up to 146.
constexpr size_t kPieceCapacity = 160;

void writeVertex(int fd, const float* v) {
    char piece[kPieceCapacity];
    int length = std::snprintf(piece, sizeof piece, " %f %f %f  ", static_cast<double>(v[0]),
                               static_cast<double>(v[1]), static_cast<double>(v[2]));
    fioWrite(fd, piece, length);
}

// The name line goes out in one write; a name too long for the stack buffer is written from a
// heap copy rather than cut short.
void writeNameLine(int fd, const char* name) {
    size_t nameLength = std::strlen(name);
    char local[64];
    char* line = local;
    if (nameLength + 1 > sizeof local) {
        line = static_cast<char*>(alignedAlloc(16, nameLength + 1));
        if (!line) return;
    }
    std::memcpy(line, name, nameLength);
    line[nameLength] = '\n';
    fioWrite(fd, line, static_cast<int>(nameLength + 1));
    if (line != local) alignedFree(line);
}

} // namespace

void exportMesh(const char* path, const char* name, const float* vertices, int32_t floatCount) {
    int fd = fioOpen(path, kExportFlags);
    if (fd < 0) return;
    writeNameLine(fd, name);
    int32_t triangles = vertices ? floatCount / 9 : 0;
    for (int32_t t = 0; t < triangles; ++t) {
        const float* triangle = vertices + 9 * t;
        for (int k = 0; k < 3; ++k)
            writeVertex(fd, triangle + 3 * k);
        fioWrite(fd, "\n", 1);
    }
    fioClose(fd);
}

void captureScreen() {
    gsSaveScreenshot("host:capture.tga", 0, displayWidth, displayHeight, kPsmct24);
}
