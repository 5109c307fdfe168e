/*
 * Checks the PNG writer by reading its files back with stb_image and comparing every picture byte,
 * then checks the arguments and the path it must refuse. Both cases take their pixels from one
 * pattern builder, whose padding shows up in the comparison if the writer ignores the stride.
 */
#include "support/png_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <vector>

namespace {

// A picture whose every byte differs from its neighbours', with `pad` bytes after each
// row that must not be written.
std::vector<uint8_t> picture(int w, int h, int components, int pad)
{
    // Padding keeps the value 0xEE. Seven RGB pixels and a pad of 3 give rows of 24 bytes, 21 of
    // them picture.
    std::vector<uint8_t> bytes((size_t)(w * components + pad) * h, 0xEE);
    // Values rise by 11 along a row and by 37 from row to row, modulo 256, so a shifted row or
    // swapped channels cannot match.
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * components; ++i) bytes[(size_t)y * (w * components + pad) + i] = (uint8_t)(y * 37 + i * 11 + 5);
    return bytes;
}

TEST(PngFile, RowsWithPaddingAreReadBackExactly)
{
    VekTempDir dir;
    for (int components : {3, 4}) {
        SCOPED_TRACE(components);
        const int w = 7, h = 5, pad = 3;
        const std::vector<uint8_t> bytes = picture(w, h, components, pad);
        const std::string path = dir.at("p" + std::to_string(components) + ".png");
        ASSERT_TRUE(VekTest_WritePngFile(path.c_str(), w, h, components, bytes.data(), w * components + pad));
        int rw = 0, rh = 0, rc = 0;
        // The last argument, 0, keeps the file's own channel count instead of converting to
        // another.
        uint8_t* back = stbi_load(path.c_str(), &rw, &rh, &rc, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        EXPECT_EQ(rc, components);
        // Rows read back are packed while the source rows are padded, hence two offsets: in RGB,
        // row 1 starts at byte 21 in one and 24 in the other.
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * components; ++i)
                ASSERT_EQ(back[(size_t)y * w * components + i], bytes[(size_t)y * (w * components + pad) + i]) << y << " " << i;
        stbi_image_free(back);
    }
}

TEST(PngFile, RefusesWhatItCannotWrite)
{
    VekTempDir dir;
    const std::vector<uint8_t> bytes = picture(4, 2, 4, 0);
    const std::string path = dir.at("x.png");
    EXPECT_FALSE(VekTest_WritePngFile(path.c_str(), 4, 2, 4, bytes.data(), 15)); // a row needs 16 bytes
    // The smallest stride that fits is accepted, which shows that the refusal above came from the
    // stride alone.
    EXPECT_TRUE(VekTest_WritePngFile(path.c_str(), 4, 2, 4, bytes.data(), 16));
    EXPECT_FALSE(VekTest_WritePngFile(path.c_str(), 0, 2, 4, bytes.data(), 16));
    EXPECT_FALSE(VekTest_WritePngFile(path.c_str(), 4, 0, 4, bytes.data(), 16));
    EXPECT_FALSE(VekTest_WritePngFile(path.c_str(), 4, 2, 2, bytes.data(), 16));
    EXPECT_FALSE(VekTest_WritePngFile(path.c_str(), 4, 2, 4, nullptr, 16));
    // The arguments are all valid here; the missing folder makes the write itself fail.
    EXPECT_FALSE(VekTest_WritePngFile(dir.at("no/such/folder/x.png").c_str(), 4, 2, 4, bytes.data(), 16));
}

} // namespace
