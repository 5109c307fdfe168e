#include "platform/nimbra_log.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class NimbraLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    void TearDown() override { Nimbra_ResetQuitFlags(); }
};

TEST_F(NimbraLogTest, LongTextIsCutAfterCategory)
{
    VekTestLogCapture cap;
    std::string text(2000, 'x');
    Nimbra_LogInfo("nimbra.vfs", "%s", text.c_str());
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "nimbra.vfs: " + std::string(1023, 'x'));
}

TEST_F(NimbraLogTest, LevelsMapToPriorities)
{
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
    Nimbra_FatalError(nullptr, nullptr);
    EXPECT_FALSE(Nimbra_QuitRequested());
    Nimbra_RequestFatalError(nullptr, nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 2u);
    for (const auto& box : VekTest_Boxes()) {
        EXPECT_EQ(box.title, "Nimbra");
        EXPECT_EQ(box.text, "Fatal error");
    }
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
    ASSERT_GE(path.size(), 8u);
    EXPECT_EQ(path.substr(path.size() - 8), "/shaders");

    EXPECT_FALSE(Nimbra_ApplicationPath("", buf, sizeof(buf)));
    EXPECT_STREQ(SDL_GetError(), "invalid application-relative path");
    EXPECT_FALSE(Nimbra_ApplicationPath(nullptr, buf, sizeof(buf)));
    EXPECT_FALSE(Nimbra_ApplicationPath("x", nullptr, 10));
    EXPECT_FALSE(Nimbra_ApplicationPath("x", buf, 0));

    char small[4];
    EXPECT_FALSE(Nimbra_ApplicationPath("shaders", small, sizeof(small)));
    EXPECT_STREQ(SDL_GetError(), "application-relative path is too long");
}

TEST_F(NimbraLogTest, CopyString)
{
    char buf[4] = {'z', 'z', 'z', 'z'};
    Nimbra_CopyString(buf, sizeof(buf), "abcdef");
    EXPECT_STREQ(buf, "abc");
    Nimbra_CopyString(buf, sizeof(buf), nullptr);
    EXPECT_STREQ(buf, "");
    Nimbra_CopyString(buf, 0, "q");
    Nimbra_CopyString(nullptr, 4, "q");
    Nimbra_CopyString(buf, 1, "q");
    EXPECT_STREQ(buf, "");
}

TEST_F(NimbraLogTest, ErrorTextIsSetReadAndCut)
{
    Nimbra_SetError("disk %d is %s", 3, "gone");
    EXPECT_STREQ(Nimbra_GetError(), "disk 3 is gone");
    EXPECT_STREQ(SDL_GetError(), "disk 3 is gone");
    SDL_SetError("from SDL");
    EXPECT_STREQ(Nimbra_GetError(), "from SDL");
    std::string longText(2000, 'x');
    Nimbra_SetError("%s", longText.c_str());
    EXPECT_EQ(strlen(Nimbra_GetError()), 1023u);
}

} // namespace
