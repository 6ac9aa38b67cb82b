// The mesh text format byte for byte, and what reaches the host file device.
#include "demo/export.h"
#include "demo/supershape.h"
#include "fakes/fakes.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

// Runs the mesh export and the screen capture against the in-memory host fakes and compares what
// arrived there. Each test starts from fake::reset(), calls exportMesh or captureScreen, then
// looks in fake::files or fake::screenshots. A fake file is found by its full host path and keeps
// its writes apart as well as joined, so both the text and the way it was cut into writes can be
// checked.
class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// One number as the standard %f conversion prints it, formatted here on its own.
std::string fixed(float v) {
    // The longest float, -FLT_MAX, takes 47 characters here (sign, 39 digits, point, 6 decimals),
    // so 64 leaves room for the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    return text;
}

TEST_F(ExportTest, ExampleMeshByteForByte) {
    float* mesh = generateSupershape(-180, 180, -90, 90, 10, {7, 0.2f, 1.7f, 1.7f}, {7, 0.2f, 1.7f, 1.7f});
    int32_t count = generatedFloatCount();
    // 11664 floats are 1296 triangles of 9, which matches 36 by 18 steps of ten degrees with two
    // triangles each.
    ASSERT_EQ(count, 11664);
    exportMesh("host:sshape1.raw", "supershape1", mesh, count);

    std::string expected = "supershape1\n";
    for (int32_t t = 0; t < count / 9; ++t) {
        for (int v = 0; v < 3; ++v) {
            const float* p = mesh + 9 * t + 3 * v;
            // A space goes before each number and two spaces after each vertex, so neighbouring
            // vertices stand three spaces apart and a line ends in two.
            expected += " " + fixed(p[0]) + " " + fixed(p[1]) + " " + fixed(p[2]) + "  ";
        }
        expected += "\n";
    }
    const fake::File& file = fake::files.at("host:sshape1.raw");
    EXPECT_EQ(file.flags, 0x0602);
    EXPECT_EQ(file.content(), expected);
    // One line of name and 1296 of triangles; one write for the name, each vertex and each line end.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1297);
    EXPECT_EQ(file.writes.size(), 1u + 3888u + 1296u);
    EXPECT_EQ(file.writes[0], "supershape1\n");
    // Writes 1 to 3 are the first triangle's vertices, so its line end is write 4.
    EXPECT_EQ(file.writes[4], "\n");
    // The mesh belongs to the caller once it is generated.
    alignedFree(mesh);
}

TEST_F(ExportTest, LongestNumbersAreWrittenInFull) {
    // The third value rounds to zero at six decimals but keeps its sign, hence the expected
    // -0.000000.
    const float triangle[9] = {-FLT_MAX, FLT_MAX,  -0.0000001f, 1.5f,    -2.25f,
                               0.0f,     -FLT_MAX, -FLT_MAX,    -FLT_MAX};
    exportMesh("host:big.raw", "big", triangle, 9);
    const fake::File& file = fake::files.at("host:big.raw");
    ASSERT_EQ(file.writes.size(), 5u);
    EXPECT_EQ(file.writes[1], " -340282346638528859811704183484516925440.000000"
                              " 340282346638528859811704183484516925440.000000 -0.000000  ");
    EXPECT_EQ(file.writes[2], " 1.500000 -2.250000 0.000000  ");
    // Three numbers of 47 characters, each with its leading space, plus the two closing spaces: 3
    // * 48 + 2 = 146.
    EXPECT_EQ(file.writes[3].size(), 146u);
}

TEST_F(ExportTest, EmptyMeshGivesTheNameLineOnly) {
    const float triangle[9] = {};
    // A null mesh must not be read even with a full count, and a valid mesh with count 0 must add
    // no line.
    exportMesh("host:a.raw", "supershape2", nullptr, 11664);
    exportMesh("host:b.raw", "supershape3", triangle, 0);
    EXPECT_EQ(fake::files.at("host:a.raw").content(), "supershape2\n");
    EXPECT_EQ(fake::files.at("host:b.raw").content(), "supershape3\n");
}

TEST_F(ExportTest, UnopenableFileGetsNothing) {
    fake::unopenable.insert("host:sshape1.raw");
    const float triangle[9] = {};
    exportMesh("host:sshape1.raw", "supershape1", triangle, 9);
    EXPECT_TRUE(fake::files.empty());
}

TEST_F(ExportTest, SecondExportReplacesTheFirst) {
    const float one[18] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    exportMesh("host:sshape4.raw", "supershape4", one, 18);
    // The second mesh is shorter, so a file that was not emptied on opening would still show the
    // triangle of twos.
    exportMesh("host:sshape4.raw", "supershape4", one, 9);
    EXPECT_EQ(fake::files.at("host:sshape4.raw").content(),
              "supershape4\n 1.000000 1.000000 1.000000   1.000000 1.000000 1.000000   1.000000 1.000000 "
              "1.000000  \n");
}

TEST_F(ExportTest, CaptureAsksForBufferZeroAtTheDisplaySize) {
    captureScreen();
    ASSERT_EQ(fake::screenshots.size(), 1u);
    EXPECT_EQ(fake::screenshots[0].file, "host:capture.tga");
    EXPECT_EQ(fake::screenshots[0].address, 0u);
    EXPECT_EQ(fake::screenshots[0].width, 640);
    EXPECT_EQ(fake::screenshots[0].psm, 1);
}

} // namespace
