#include "app/vek_input.h"

#include <gtest/gtest.h>

namespace {

TEST(VekInputKeysTest, SixtyThreeKeysFitAndTheSixtyFourthIsDropped)
{
    VekInput_ClearKeys();
    EXPECT_FALSE(VekInput_KeyPending());
    EXPECT_EQ(VekInput_ReadKey(), 0);
    for (int32_t k = 1; k <= 64; ++k) VekInput_EnqueueKey(k);
    for (int32_t k = 1; k <= 63; ++k) EXPECT_EQ(VekInput_ReadKey(), k);
    EXPECT_FALSE(VekInput_KeyPending());
    EXPECT_EQ(VekInput_ReadKey(), 0);
}

TEST(VekInputKeysTest, TheQueueWrapsAndClears)
{
    VekInput_ClearKeys();
    for (int32_t round = 0; round < 100; ++round) {
        VekInput_EnqueueKey(round);
        VekInput_EnqueueKey(round + 1000);
        EXPECT_EQ(VekInput_ReadKey(), round);
        EXPECT_EQ(VekInput_ReadKey(), round + 1000);
    }
    VekInput_EnqueueKey('a');
    EXPECT_TRUE(VekInput_KeyPending());
    VekInput_ClearKeys();
    EXPECT_EQ(VekInput_ReadKey(), 0);
}

} // namespace
