/*
 * Checks how diagnostics calls reach the log and the message boxes, using the test hooks that
 * record both. The log tests read one captured line per call, while the fatal tests look at the
 * quit flags and the recorded boxes. Those flags and boxes outlive a single test, so each fatal
 * test clears them before and after its work.
 */
#include "services/vek_diagnostics.h"

#include "platform/nimbra_log.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(VekDiagnostics, LevelsMapToLogPriorities)
{
    struct Case {
        int32_t level;
        int priority;
    };
    // Levels 4, 7 and -1 lie outside the mapped range 0 to 3 and fall back to info.
    const Case cases[] = {
        {0, SDL_LOG_PRIORITY_ERROR}, {1, SDL_LOG_PRIORITY_WARN},    {2, SDL_LOG_PRIORITY_INFO},
        {3, SDL_LOG_PRIORITY_VERBOSE}, {4, SDL_LOG_PRIORITY_INFO},  {7, SDL_LOG_PRIORITY_INFO},
        {-1, SDL_LOG_PRIORITY_INFO},
    };
    for (const Case& c : cases) {
        VekTestLogCapture capture;
        VekDiagnostics_Log(c.level, "[SHELL] scene %d\n", c.level);
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.level;
        EXPECT_EQ(lines[0].priority, c.priority) << c.level;
        // The prefix is added and the trailing newline dropped: level 2 gives "vek.classic:
        // [SHELL] scene 2".
        EXPECT_EQ(lines[0].text, "vek.classic: [SHELL] scene " + std::to_string(c.level));
    }
}

TEST(VekDiagnostics, LongLinesAreCutNotOverrun)
{
    std::string text(3000, 'x');
    VekTestLogCapture capture;
    VekDiagnostics_Log(2, "%s", text.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The limit counts the message alone, so the 13 characters of the prefix come on top of it.
    EXPECT_EQ(lines[0].text, "vek.classic: " + std::string(NIMBRA_LOG_TEXT_MAX, 'x'));
}

TEST(VekDiagnostics, FatalRequestsOnceAndReturns)
{
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    VekDiagnostics_Fatal("Mission data is damaged.");
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    EXPECT_TRUE(Nimbra_QuitRequested());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Corvane");
    EXPECT_EQ(VekTest_Boxes()[0].text, "Mission data is damaged.");

    // A second request of the run shows nothing.
    VekDiagnostics_Fatal("again");
    // Both entry points share the once-only rule, so a renderer failure after a fatal error adds
    // no box either.
    VekDiagnostics_RendererFailure("flight marker initialization");
    EXPECT_EQ(VekTest_Boxes().size(), 1u);
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
}

TEST(VekDiagnostics, RendererFailureNamesThePhase)
{
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    VekDiagnostics_RendererFailure("classic framebuffer layer submission");
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_NE(VekTest_Boxes()[0].text.find(
                  "An unexpected rendering error occurred during classic framebuffer layer submission."),
              std::string::npos);
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
}

} // namespace
