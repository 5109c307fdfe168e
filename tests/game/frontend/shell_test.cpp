/*
 * Tests shell_programexit both ways: with a hook, which gets the message, and without one, where
 * the process exits with code 1.
 */
#include "game/frontend/shell.h"

#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

namespace {

jmp_buf s_return;
std::string s_message;
int s_calls;

void capture(const char* message)
{
    s_message = message;
    ++s_calls;
    // Jumps back to the setjmp in the test, so control does not return into shell_programexit;
    // setjmp then yields 1 and the call is not repeated.
    longjmp(s_return, 1);
}

TEST(ShellExitTest, TheHookReceivesTheMessageAfterItIsLogged)
{
    VekTestLogCapture log;
    s_calls = 0;
    shell_SetProgramExitHook(capture);
    if (setjmp(s_return) == 0) shell_programexit("Mission file has a negative message or goal count");
    shell_SetProgramExitHook(nullptr);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_message, "Mission file has a negative message or goal count");
    EXPECT_TRUE(log.contains("Mission file has a negative message or goal count"));
}

TEST(ShellExitTest, WithoutAHookTheProcessEndsWithExitCodeOne)
{
    shell_SetProgramExitHook(nullptr);
    EXPECT_EXIT(shell_programexit("fatal\n"), ::testing::ExitedWithCode(1), "");
}

} // namespace
