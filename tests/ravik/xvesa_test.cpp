// The diff copy of the classic picture against the byte-at-a-time loop it replaced:
// same bytes written, same count, for every size, pitch, alignment and density of
// change.
#include "ravik/xvesa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The byte loop: each source byte that differs from the destination byte is
// written and counted.
int32_t ByteLoopDiffCopy(int32_t rows, int32_t bytes_per_row, int32_t pitch, uint8_t* dst, const uint8_t* src)
{
    if (!dst || !src || rows <= 0 || bytes_per_row <= 0) return 0;
    int32_t written = 0;
    for (int32_t row = 0; row < rows; row++) {
        uint8_t* d = dst + int64_t(row) * pitch;
        const uint8_t* s = src + int64_t(row) * pitch;
        for (int32_t i = 0; i < bytes_per_row; i++) {
            if (d[i] != s[i]) {
                d[i] = s[i];
                written++;
            }
        }
    }
    return written;
}

TEST(XvesaDiffCopy, MatchesTheByteLoopOnRandomFrames)
{
    std::mt19937 rng(20261214);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Chance (in 1000) that a byte differs: none, single bytes, runs, everything.
    const int densities[] = {0, 1, 20, 300, 900, 1000};
    for (int round = 0; round < 3000; ++round) {
        const int32_t rows = pick(1, 6);
        const int32_t bytes_per_row = round < 200 ? round + 1 : pick(1, 700);
        const int32_t pitch = bytes_per_row + pick(0, 17);
        const int32_t offset = pick(0, 7); // alignment of both buffers
        const int density = densities[round % 6];
        const size_t size = size_t(offset) + size_t(rows) * size_t(pitch) + 8;
        std::vector<uint8_t> src(size), dst(size);
        for (size_t i = 0; i < size; ++i) {
            dst[i] = uint8_t(pick(0, 255));
            src[i] = pick(1, 1000) <= density ? uint8_t(dst[i] ^ uint8_t(pick(1, 255))) : dst[i];
        }
        std::vector<uint8_t> want = dst;
        const int32_t want_count =
            ByteLoopDiffCopy(rows, bytes_per_row, pitch, want.data() + offset, src.data() + offset);
        const int32_t count = xvesa_Copy_Diff_Bitmap_Data(rows, bytes_per_row, pitch, dst.data() + offset,
                                                          src.data() + offset);
        ASSERT_EQ(count, want_count) << "round " << round << ": " << rows << " rows of " << bytes_per_row
                                     << ", pitch " << pitch << ", offset " << offset;
        ASSERT_EQ(dst, want) << "round " << round << ": " << rows << " rows of " << bytes_per_row << ", pitch "
                             << pitch << ", offset " << offset;
    }
}

// A byte that differs only in its top bit, or only in its lowest, counts once, and
// one changed byte in each word position is found.
TEST(XvesaDiffCopy, EveryBytePositionAndBitCounts)
{
    for (int32_t n : {8, 31, 32, 33, 64, 65, 100}) {
        for (int32_t at = 0; at < n; ++at) {
            for (uint8_t bit : {uint8_t(0x01), uint8_t(0x80)}) {
                std::vector<uint8_t> dst(size_t(n), 0x5A), src(size_t(n), 0x5A);
                src[size_t(at)] ^= bit;
                EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(1, n, n, dst.data(), src.data()), 1) << n << " " << at;
                EXPECT_EQ(dst, src) << n << " " << at;
            }
        }
    }
}

TEST(XvesaDiffCopy, NothingForEmptyOrMissingInput)
{
    uint8_t a[8] = {1}, b[8] = {2};
    EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(0, 8, 8, a, b), 0);
    EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(1, 0, 8, a, b), 0);
    EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(1, 8, 8, nullptr, b), 0);
    EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(1, 8, 8, a, nullptr), 0);
    EXPECT_EQ(a[0], 1);
}

} // namespace
