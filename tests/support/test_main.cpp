// Main of every test executable: no test may ever open a modal box.
#include "support/test_hooks.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    VekTest_InstallBoxHook();
    return RUN_ALL_TESTS();
}
