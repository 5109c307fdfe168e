// Motion matrices read from synthetic "MTRX" resources in an in-memory container.
#include "game/frontend/matrix.h"

#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// counts, then `frames` frames whose every word is (frame << 8) + word number.
std::vector<uint8_t> mtrx(uint16_t frames, uint16_t extra, uint16_t objects, int cut = 0)
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, frames);
    RxaPutLe16(out, extra);
    RxaPutLe16(out, objects);
    // Six words open a frame (three camera words, then heading, pitch and roll), each extra triple
    // adds three, and each object adds nine rotation and three position words. With no extras and
    // one object that is 18 words, or 36 bytes.
    int words = 6 + 3 * extra + 12 * objects;
    for (int f = 0; f < frames; f++)
        for (int w = 0; w < words; w++) RxaPutLe16(out, uint16_t((f << 8) + w));
    // A non-zero cut drops bytes from the end while the counts stay as they were, so the header
    // promises more data than follows.
    out.resize(out.size() - cut);
    return out;
}

class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
    }
    void TearDown() override
    {
        // The tests never close the file they open. Destroying the module has to come first,
        // because the count below expects the host to hold no open file afterwards.
        xres_Destroy_Resource_Module();
        EXPECT_EQ(host.open_file_count(), 0);
    }
    RavikResFile* open(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& items)
    {
        RxaBuilder rxa;
        for (auto& [name, bytes] : items) rxa.add("MTRX", name, bytes);
        host.add_file(0, "matrix.rxa", rxa.build());
        return xres_Open_Resource("matrix.rxa");
    }
    FakeHost host;
};

TEST_F(MatrixTest, OneObjectFramesAre36BytesAndFrameTwoStartsAtByte72)
{
    RavikResFile* file = open({{"trnfly1", mtrx(3, 0, 1)}});
    ASSERT_NE(file, nullptr);
    VekMotionMatrix* m = matrix_Res_Matrix(file, "trnfly1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(matrix_Frame_Bytes(m), 36);
    // Three frames of 36 bytes are 108, so the handle holds the frames without the six bytes of
    // counts.
    EXPECT_EQ(xmemhdl_Get_Handle_Size(m->data), 108u);
    const uint8_t* data = (const uint8_t*)xmemhdl_Lock_Handle(m->data);
    // Frame 2 starts at 2 * 36 = 72, and its word 0 is 0x200, stored low byte first as 00 02.
    EXPECT_EQ(data[72], 0);
    EXPECT_EQ(data[73], 2);  // frame 2, word 0
    VekMotionFrame f{};
    ASSERT_EQ(matrix_Get_Matrix_Frame(m, &f, 2), 1);
    EXPECT_EQ(f.camera[0], 0x200);
    EXPECT_EQ(f.camera[2], 0x202);
    EXPECT_EQ(f.heading, 0x203);
    EXPECT_EQ(f.pitch, 0x204);
    EXPECT_EQ(f.roll, 0x205);
    EXPECT_EQ(f.rotation[0][0], 0x206);
    EXPECT_EQ(f.rotation[0][8], 0x20E);
    EXPECT_EQ(f.position[0][0], 0x20F);
    EXPECT_EQ(f.position[0][2], 0x211);
    matrix_Free_Matrix(m);
}

TEST_F(MatrixTest, ExtraTriplesAreSkippedKeepingTheLast)
{
    RavikResFile* file = open({{"cmbtfly2", mtrx(2, 3, 2)}});
    VekMotionMatrix* m = matrix_Res_Matrix(file, "cmbtfly2");
    ASSERT_NE(m, nullptr);
    // Six fixed words are 12 bytes, three extra triples are 18, and two objects of twelve words
    // are 48.
    EXPECT_EQ(matrix_Frame_Bytes(m), 12 + 18 + 48);
    VekMotionFrame f{};
    ASSERT_EQ(matrix_Get_Matrix_Frame(m, &f, 1), 1);
    EXPECT_EQ(f.extra[0], 0x10C);  // third triple: words 12..14
    EXPECT_EQ(f.extra[2], 0x10E);
    EXPECT_EQ(f.rotation[0][0], 0x10F);
    // Object 0 begins at word 15 (0x10F). Its last position word lies 11 further on, and object 1
    // starts 12 further on.
    EXPECT_EQ(f.position[0][2], 0x10F + 11);
    EXPECT_EQ(f.rotation[1][0], 0x10F + 12);
    EXPECT_EQ(f.position[1][2], 0x10F + 23);
    matrix_Free_Matrix(m);
}

TEST_F(MatrixTest, AnIndexAtOrPastTheCountLeavesTheRecord)
{
    RavikResFile* file = open({{"m", mtrx(3, 0, 1)}});
    VekMotionMatrix* m = matrix_Res_Matrix(file, "m");
    ASSERT_NE(m, nullptr);
    VekMotionFrame f;
    // A fill pattern rather than zeros, so that a refused index which still wrote or cleared
    // anything shows in the comparison.
    memset(&f, 0x5A, sizeof f);
    VekMotionFrame before = f;
    for (int32_t index : {3, 4, -1}) {
        EXPECT_EQ(matrix_Get_Matrix_Frame(m, &f, index), 0) << index;
        EXPECT_EQ(memcmp(&f, &before, sizeof f), 0) << index;
    }
    EXPECT_EQ(matrix_Get_Matrix_Frame(m, &f, 2), 1);
    matrix_Free_Matrix(m);
}

TEST_F(MatrixTest, MoreThanFourObjectsUnpackFour)
{
    RavikResFile* file = open({{"m", mtrx(1, 0, 6)}});
    VekMotionMatrix* m = matrix_Res_Matrix(file, "m");
    ASSERT_NE(m, nullptr);
    VekMotionFrame f;
    memset(&f, 0x5A, sizeof f);
    ASSERT_EQ(matrix_Get_Matrix_Frame(m, &f, 0), 1);
    // Word 53 is the last word of the fourth object: 6 + 4 * 12 - 1. In frame 0 each value equals
    // its word number.
    EXPECT_EQ(f.position[3][2], 6 + 47);
    matrix_Free_Matrix(m);
}

TEST_F(MatrixTest, MissingShortAndEmptyResources)
{
    // "short" lacks one byte of its third frame, and "tiny" has three bytes where the counts alone
    // take six. "empty" is complete with zero frames.
    RavikResFile* file = open({{"short", mtrx(3, 0, 1, 1)}, {"exact", mtrx(3, 0, 1)}, {"empty", mtrx(0, 0, 1)},
                               {"tiny", std::vector<uint8_t>{1, 0, 0}}});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(matrix_Res_Matrix(file, "absent"), nullptr);
    EXPECT_EQ(matrix_Res_Matrix(file, "short"), nullptr);
    EXPECT_EQ(matrix_Res_Matrix(file, "tiny"), nullptr);
    VekMotionMatrix* exact = matrix_Res_Matrix(file, "exact");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->frame_count, 3);
    matrix_Free_Matrix(exact);
    // Zero frames still give a matrix that must be freed. Index 0 already equals the count, so no
    // frame can be read from it.
    VekMotionMatrix* empty = matrix_Res_Matrix(file, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frame_count, 0);
    VekMotionFrame f{};
    EXPECT_EQ(matrix_Get_Matrix_Frame(empty, &f, 0), 0);
    matrix_Free_Matrix(empty);
    EXPECT_EQ(matrix_Get_Matrix_Frame(nullptr, &f, 0), 0);
}

} // namespace
