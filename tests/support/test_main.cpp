// Main of every test executable: no test may ever open a modal box, only the
// display test executables may reach the X server, and every case starts from the
// state of a fresh process, as it has when run alone.
#include "support/test_hooks.h"
#ifndef VEK_TEST_WITHOUT_LIBRARY
#include "support/process_state.h"
#endif

#include <gtest/gtest.h>

#include <stdlib.h>

#ifndef VEK_TEST_USES_DISPLAY
#define VEK_TEST_USES_DISPLAY 0
#endif

namespace {

// Before the fixture's own set-up: whatever an earlier case in this process left
// behind (a pending bail, an exit code, a retrace slot that never comes, a fatal
// error, recorded boxes) is gone.
class ProcessStateReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        VekTest_ResetHooks();
#ifndef VEK_TEST_WITHOUT_LIBRARY
        VekTest_ResetProcessState();
#endif
    }
};

} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    return RUN_ALL_TESTS();
}
