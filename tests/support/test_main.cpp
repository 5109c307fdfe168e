// Main of every test executable: no test may ever open a modal box, only the
// display test executables may reach the X server, every case starts from the
// state of a fresh process, as it has when run alone, and a case that leaves a module
// pointer changed (a font, a buffer or a callback of its own) fails by its name.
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
        VekTest_RecordModulePointers(VEK_TEST_RECORD_CASE);
#endif
    }
#ifndef VEK_TEST_WITHOUT_LIBRARY
    // After the fixture's tear-down, before the case's result is printed: a failure
    // added here is the case's own.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        char names[1024];
        if (VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof names) > 0)
            ADD_FAILURE() << "the case left module pointers changed (put back now): " << names
                          << ". A case puts back what it changes: its fixture's tear-down or the module's reset "
                             "(tests/support/process_state.h).";
    }
    // Before the suite's own set-up, and after its tear-down: a failure added there is
    // the suite's ("Suite: SetUpTestSuite or TearDownTestSuite"), and the test runner
    // fails each of its cases with it.
    void OnTestSuiteStart(const ::testing::TestSuite&) override
    {
        VekTest_RecordModulePointers(VEK_TEST_RECORD_SUITE);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override
    {
        char names[1024];
        if (VekTest_ModulePointersLeft(VEK_TEST_RECORD_SUITE, names, sizeof names) > 0)
            ADD_FAILURE() << "the test suite left module pointers changed (put back now): " << names
                          << ". What a suite's set-up changes, its tear-down puts back "
                             "(tests/support/process_state.h).";
    }
#endif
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
