// Main of every test executable: no test may ever open a modal box, and only the
// display test executables may reach the X server.
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#ifndef VEK_TEST_USES_DISPLAY
#define VEK_TEST_USES_DISPLAY 0
#endif

int main(int argc, char** argv)
{
    if (!VEK_TEST_USES_DISPLAY) {
        // A window test in a plain test file then fails at once instead of
        // sharing the display with the display tests running one at a time.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ::testing::InitGoogleTest(&argc, argv);
    VekTest_InstallBoxHook();
    return RUN_ALL_TESTS();
}
