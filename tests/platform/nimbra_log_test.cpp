/*
 * Checks logging, the quit and fatal error flags, message boxes, application paths, string copying
 * and error text. Log lines are read back through a capture object that must exist before the call
 * under test, and boxes through the test's hook, which records them in a list. The flags, the box
 * list, the hook and the headless name outlive a single test. The fixture therefore resets the
 * flags and the list, while a test that changes the hook or the headless name restores them itself
 * or works in a child process.
 */
#include "platform/nimbra_log.h"
#include "platform/nimbra_dialog.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

class NimbraLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    // Clears the flags again so that a fatal error requested here does not carry over into
    // whatever runs next in the same process.
    void TearDown() override { Nimbra_ResetQuitFlags(); }
};

TEST_F(NimbraLogTest, LongTextIsCutAfterCategory)
{
    VekTestLogCapture cap;
    std::string text(2000, 'x');
    Nimbra_LogInfo("nimbra.vfs", "%s", text.c_str());
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The limit applies to the formatted message and not to the prefix: 12 characters of
    // "nimbra.vfs: " and 1023 of the 2000 x's make a line of 1035.
    EXPECT_EQ(lines[0].text, "nimbra.vfs: " + std::string(1023, 'x'));
}

TEST_F(NimbraLogTest, LevelsMapToPriorities)
{
    // TRACE and VERBOSE share SDL's lowest priority here. The bare levels 9 and -3 come out as
    // INFO, so an unknown level still logs its line.
    struct Case {
        int32_t level;
        SDL_LogPriority priority;
    } cases[] = {
        {NIMBRA_LOG_TRACE, SDL_LOG_PRIORITY_VERBOSE}, {NIMBRA_LOG_VERBOSE, SDL_LOG_PRIORITY_VERBOSE},
        {NIMBRA_LOG_DEBUG, SDL_LOG_PRIORITY_DEBUG},   {NIMBRA_LOG_INFO, SDL_LOG_PRIORITY_INFO},
        {NIMBRA_LOG_WARN, SDL_LOG_PRIORITY_WARN},     {NIMBRA_LOG_ERROR, SDL_LOG_PRIORITY_ERROR},
        {NIMBRA_LOG_CRITICAL, SDL_LOG_PRIORITY_CRITICAL}, {9, SDL_LOG_PRIORITY_INFO},
        {-3, SDL_LOG_PRIORITY_INFO},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that lines[0] is that case's own line.
        VekTestLogCapture cap;
        Nimbra_LogMessage(c.level, "cat", "level %d", (int)c.level);
        auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << c.level;
        EXPECT_EQ(lines[0].priority, (int)c.priority) << c.level;
        EXPECT_EQ(lines[0].text, "cat: level " + std::to_string(c.level));
    }
}

TEST_F(NimbraLogTest, NullCategoryAndFormat)
{
    VekTestLogCapture cap;
    // A null category becomes "nimbra", and a null format leaves the text after the prefix empty.
    Nimbra_LogMessage(NIMBRA_LOG_WARN, nullptr, nullptr);
    Nimbra_LogWarn(nullptr, "hello %s", "there");
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "nimbra: ");
    EXPECT_EQ(lines[1].text, "nimbra: hello there");
}

TEST_F(NimbraLogTest, FatalRequestedOnceShowsOneBox)
{
    VekTestLogCapture cap;
    EXPECT_FALSE(Nimbra_QuitRequested());
    EXPECT_FALSE(Nimbra_FatalErrorRequested());
    Nimbra_RequestFatalError("Configuration Error", "first");
    // The first request wins: this one adds neither a box nor a second "fatal: " line, and the
    // title and text stay those of the first.
    Nimbra_RequestFatalError("Other", "second");
    EXPECT_TRUE(Nimbra_QuitRequested());
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].kind, 2);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Configuration Error");
    EXPECT_EQ(VekTest_Boxes()[0].text, "first");
    EXPECT_EQ(cap.count("fatal: "), 1u);
    EXPECT_TRUE(cap.contains("nimbra: fatal: first"));
    EXPECT_EQ(cap.lines()[0].priority, (int)SDL_LOG_PRIORITY_CRITICAL);
}

TEST_F(NimbraLogTest, FatalDefaultsAndPlainBox)
{
    // Shows a box without setting a flag, so the request below still counts as the first and shows
    // its own box, which makes two.
    Nimbra_FatalError(nullptr, nullptr);
    EXPECT_FALSE(Nimbra_QuitRequested());
    Nimbra_RequestFatalError(nullptr, nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 2u);
    for (const auto& box : VekTest_Boxes()) {
        EXPECT_EQ(box.title, "Nimbra");
        EXPECT_EQ(box.text, "Fatal error");
    }
}

// A headless program (a developer tool) has nobody to close a box: a requested fatal
// error ends it with exit code 1 at once, from whichever thread asked, its box written
// to standard error; without the test's hook a box would otherwise be shown and waited on.
TEST_F(NimbraLogTest, AHeadlessProgramEndsOnAFatalErrorWithExitCodeOne)
{
    const struct {
        const char* name;
        bool on_a_thread;
    } cases[] = {{"main thread", false}, {"another thread", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so removing the hook and going headless there
        // leaves this process as it was. If the request came back, _exit(0) would give the wrong
        // exit code and fail the check, also after the join in the thread case.
        EXPECT_EXIT(
            {
                Nimbra_SetMessageBoxHook(nullptr, nullptr);
                Nimbra_SetHeadless("probe");
                auto fatal = [] { Nimbra_RequestFatalError("Flight Asset Error", "billboard frame 2 of 2"); };
                if (c.on_a_thread) {
                    std::thread t(fatal);
                    t.join();
                } else {
                    fatal();
                }
                _exit(0);  // the program went on after its fatal error
            },
            ::testing::ExitedWithCode(1), "probe: Flight Asset Error: billboard frame 2 of 2");
    }
    // Not headless (and nothing exits): the same request only sets the flags and shows
    // the box, here to the test's hook.
    EXPECT_FALSE(Nimbra_Headless());
    Nimbra_RequestFatalError("Flight Asset Error", "billboard frame 2 of 2");
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
}

// Headless, the other boxes go to standard error and count as closed without a button;
// nothing ends the program but a fatal error request. A test's hook comes first.
TEST_F(NimbraLogTest, AHeadlessProgramWritesItsBoxesAndGoesOn)
{
    Nimbra_SetMessageBoxHook(nullptr, nullptr);
    Nimbra_SetHeadless("vek-tool");
    EXPECT_TRUE(Nimbra_Headless());
    const NimbraMessageBoxButton buttons[2] = {{7, "Retry", 1, 0}, {8, "Fail", 0, 1}};
    const NimbraMessageBox box = {1, "Flight Files", "cannot read m1.vek", buttons, 2};
    // Starts at 0, which is neither a button's id nor -1, so the -1 expected below must have been
    // written by the call.
    int chosen = 0;
    testing::internal::CaptureStderr();
    const bool shown = Nimbra_ShowMessageBox(&box, &chosen);
    Nimbra_FatalError("Corvane", "the box alone");
    const std::string err = testing::internal::GetCapturedStderr();
    const bool quit = Nimbra_QuitRequested() != 0;
    // Back as the test main had it before asserting anything.
    Nimbra_SetHeadless(nullptr);
    VekTest_InstallBoxHook();
    EXPECT_FALSE(Nimbra_Headless());
    EXPECT_TRUE(shown);
    EXPECT_EQ(chosen, -1);
    EXPECT_FALSE(quit);
    EXPECT_EQ(err, "vek-tool: Flight Files: cannot read m1.vek\nvek-tool: Corvane: the box alone\n");
    // With a hook installed the hook answers, headless or not.
    Nimbra_SetHeadless("vek-tool");
    VekTest_SetBoxAnswer(8);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Nimbra_ShowMessageBox(&box, &chosen));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Nimbra_SetHeadless(nullptr);
    // Puts the hook's answer back to -1, so that later boxes are not answered with button 8.
    VekTest_SetBoxAnswer(-1);
    EXPECT_EQ(chosen, 8);
    // Only the box shown after the hook came back is recorded; the two before it went to standard
    // error.
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Flight Files");
}

TEST_F(NimbraLogTest, QuitRequestLeavesFatalClear)
{
    Nimbra_RequestQuit();
    EXPECT_TRUE(Nimbra_QuitRequested());
    EXPECT_FALSE(Nimbra_FatalErrorRequested());
}

TEST_F(NimbraLogTest, ApplicationPath)
{
    char buf[4096];
    ASSERT_TRUE(Nimbra_ApplicationPath("shaders", buf, sizeof(buf)));
    std::string path(buf);
    // Needed before the substr below: with a path shorter than the 8 characters of "/shaders",
    // size() - 8 would wrap around to a huge position and throw.
    ASSERT_GE(path.size(), 8u);
    EXPECT_EQ(path.substr(path.size() - 8), "/shaders");

    EXPECT_FALSE(Nimbra_ApplicationPath("", buf, sizeof(buf)));
    EXPECT_STREQ(SDL_GetError(), "invalid application-relative path");
    EXPECT_FALSE(Nimbra_ApplicationPath(nullptr, buf, sizeof(buf)));
    EXPECT_FALSE(Nimbra_ApplicationPath("x", nullptr, 10));
    EXPECT_FALSE(Nimbra_ApplicationPath("x", buf, 0));

    // "shaders" alone needs 8 bytes with its terminator, so 4 are too few whatever folder comes
    // before it.
    char small[4];
    EXPECT_FALSE(Nimbra_ApplicationPath("shaders", small, sizeof(small)));
    EXPECT_STREQ(SDL_GetError(), "application-relative path is too long");
}

TEST_F(NimbraLogTest, CopyString)
{
    // Filled with z and without a terminator, so the "abc" below proves that the copy ends the
    // string itself: three characters and a zero in 4 bytes.
    char buf[4] = {'z', 'z', 'z', 'z'};
    Nimbra_CopyString(buf, sizeof(buf), "abcdef");
    EXPECT_STREQ(buf, "abc");
    Nimbra_CopyString(buf, sizeof(buf), nullptr);
    EXPECT_STREQ(buf, "");
    Nimbra_CopyString(buf, 0, "q");
    Nimbra_CopyString(nullptr, 4, "q");
    // A size of 1 has room for the terminator only, so "q" becomes the empty string. The two calls
    // before it have nowhere to write and must simply return.
    Nimbra_CopyString(buf, 1, "q");
    EXPECT_STREQ(buf, "");
}

TEST_F(NimbraLogTest, ErrorTextIsSetReadAndCut)
{
    Nimbra_SetError("disk %d is %s", 3, "gone");
    EXPECT_STREQ(Nimbra_GetError(), "disk 3 is gone");
    EXPECT_STREQ(SDL_GetError(), "disk 3 is gone");
    // Set through SDL and read through Nimbra, the reverse of the check above: both names give the
    // same error text.
    SDL_SetError("from SDL");
    EXPECT_STREQ(Nimbra_GetError(), "from SDL");
    std::string longText(2000, 'x');
    Nimbra_SetError("%s", longText.c_str());
    EXPECT_EQ(strlen(Nimbra_GetError()), 1023u);
}

} // namespace
