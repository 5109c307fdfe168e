/*
 * Tests message boxes and folder dialogs without a person having to answer them. Most message box
 * tests go through a hook that records each box and answers with a preset id; one test removes the
 * hook to reach SDL's own failure. The folder dialog tests run on SDL's dummy video driver and
 * deliver answers with Nimbra_CompleteFolderDialog before they poll. A poll returns 1 for a chosen
 * folder, 2 for a cancelled dialog and 3 for a failure. The hook, its answer and its list of boxes
 * are shared between tests, so each test sets up what it relies on.
 */
#include "platform/nimbra_dialog.h"
#include "platform/nimbra_log.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The ids differ from the positions 0 and 1, so a test can tell a returned id from a returned
// index.
const NimbraMessageBoxButton kYesNo[] = {
    {10, "Yes", 1, 0},
    {20, "No", 0, 1},
};

// The box only points to the buttons and texts. They are static, so the returned copy stays valid.
NimbraMessageBox yes_no_box()
{
    NimbraMessageBox box = {};
    box.kind = 1;
    box.title = "Question";
    box.message = "Really?";
    box.buttons = kYesNo;
    box.button_count = 2;
    return box;
}

TEST(NimbraMessageBox, GoesThroughHookAndReturnsPressedId)
{
    VekTest_ClearBoxes();
    VekTest_SetBoxAnswer(20);
    NimbraMessageBox box = yes_no_box();
    int chosen = 0;
    ASSERT_TRUE(Nimbra_ShowMessageBox(&box, &chosen));
    EXPECT_EQ(chosen, 20);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].kind, 1);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Question");
    EXPECT_EQ(VekTest_Boxes()[0].text, "Really?");
    // Closed without a button, and no output wanted.
    VekTest_SetBoxAnswer(-1);
    ASSERT_TRUE(Nimbra_ShowMessageBox(&box, &chosen));
    // Closing the box without a button is still a success: the call returns true and the id is -1.
    EXPECT_EQ(chosen, -1);
    EXPECT_TRUE(Nimbra_ShowMessageBox(&box, nullptr));
    // The preset answer outlives the test, so -1 must not be left behind.
    VekTest_SetBoxAnswer(0);
}

TEST(NimbraMessageBox, InvalidOptions)
{
    // Passed with a count of 9 to go over the limit, and further down with 8 to reach it exactly.
    NimbraMessageBoxButton nine[9];
    for (int i = 0; i < 9; ++i) nine[i] = {i, "B", 0, 0};
    // The faulty button comes second, so a check of the first button alone would miss it.
    const NimbraMessageBoxButton empty_text[] = {{1, "Ok", 0, 0}, {2, "", 0, 0}};
    const NimbraMessageBoxButton null_text[] = {{1, nullptr, 0, 0}};

    // Each row breaks one rule in an otherwise valid box, and the error text shows which check
    // refused it. Kinds 0 to 2 are valid, so 3 and -1 are the nearest values outside.
    struct Case {
        const char* what;
        NimbraMessageBox box;
        const char* error;
    } cases[] = {
        {"nine buttons", {0, "t", "m", nine, 9}, "invalid Nimbra message box options"},
        {"no buttons", {0, "t", "m", kYesNo, 0}, "invalid Nimbra message box options"},
        {"null buttons", {0, "t", "m", nullptr, 1}, "invalid Nimbra message box options"},
        {"null title", {0, nullptr, "m", kYesNo, 2}, "invalid Nimbra message box options"},
        {"null message", {0, "t", nullptr, kYesNo, 2}, "invalid Nimbra message box options"},
        {"kind 3", {3, "t", "m", kYesNo, 2}, "invalid Nimbra message box kind"},
        {"kind -1", {-1, "t", "m", kYesNo, 2}, "invalid Nimbra message box kind"},
        {"empty button", {0, "t", "m", empty_text, 2}, "invalid Nimbra message box button"},
        {"null button", {0, "t", "m", null_text, 1}, "invalid Nimbra message box button"},
    };
    VekTest_ClearBoxes();
    for (const auto& c : cases) {
        // A value no button has, to show that a refused call leaves the output alone.
        int chosen = 77;
        EXPECT_FALSE(Nimbra_ShowMessageBox(&c.box, &chosen)) << c.what;
        EXPECT_STREQ(SDL_GetError(), c.error) << c.what;
        EXPECT_EQ(chosen, 77) << c.what;
    }
    EXPECT_FALSE(Nimbra_ShowMessageBox(nullptr, nullptr));
    EXPECT_STREQ(SDL_GetError(), "invalid Nimbra message box options");
    // The checks run before the hook, so no refused box was recorded.
    EXPECT_TRUE(VekTest_Boxes().empty());
    // Eight buttons are allowed.
    NimbraMessageBox eight = {2, "t", "m", nine, 8};
    EXPECT_TRUE(Nimbra_ShowMessageBox(&eight, nullptr));
}

// Restores an environment variable when it goes out of scope.
class EnvGuard {
public:
    // Also removes the variable, so it is absent for as long as the guard lives.
    explicit EnvGuard(const char* name) : name_(name)
    {
        const char* v = getenv(name);
        // Tells a variable that was set to nothing from one that was not set at all.
        had_ = v != nullptr;
        // Copied before unsetenv, because the pointer from getenv may not stay valid after it.
        if (had_) value_ = v;
        unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_) setenv(name_, value_.c_str(), 1);
    }

private:
    // Only the pointer is kept, so the name has to outlive the guard; the literals used here do.
    const char* name_;
    bool had_ = false;
    std::string value_;
};

TEST(NimbraMessageBox, SystemFailureIsLogged)
{
    // Without a display and without the test hook SDL cannot show the box.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EnvGuard display("DISPLAY");
    EnvGuard wayland("WAYLAND_DISPLAY");
    Nimbra_SetMessageBoxHook(nullptr, nullptr);
    VekTestLogCapture cap;
    NimbraMessageBox box = yes_no_box();
    int chosen = 5;
    bool shown = Nimbra_ShowMessageBox(&box, &chosen);
    // Put back before the checks, because a failed ASSERT leaves the test at once and later tests
    // would run without the hook.
    VekTest_InstallBoxHook();
    EXPECT_FALSE(shown);
    EXPECT_EQ(chosen, 5);
    // SDL may log lines of its own; ours is the last one.
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_EQ(cap.count("could not show message box"), 1u);
    // rfind with start position 0 matches only at the beginning, so this tests the prefix; the
    // reason after it comes from the system.
    EXPECT_EQ(cap.lines().back().text.rfind("nimbra.dialog: could not show message box: ", 0), 0u)
        << cap.lines().back().text;
    EXPECT_EQ(cap.lines().back().priority, (int)SDL_LOG_PRIORITY_ERROR);
}

class NimbraFolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dummy driver needs no display. The hint has to be set before the video subsystem
        // starts, which is when the driver is chosen.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    // The last test expects video to be down, so each start has to be balanced.
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(NimbraFolderDialogTest, SystemWithoutFolderDialogFailsWithReason)
{
    NimbraFolderDialogOptions options = {"Pick", "Use", "Back", "/tmp"};
    // A missing system dialog does not make this call fail: it still returns a dialog, and the
    // reason comes with the first poll.
    NimbraFolderDialog* dialog = Nimbra_ShowOpenFolderDialog(&options);
    ASSERT_NE(dialog, nullptr);
    char path[64] = "untouched";
    char error[256] = "";
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 3);
    EXPECT_STREQ(path, "untouched");
    EXPECT_STREQ(error, "this system has no folder dialog; choose the folder in the built-in file picker");
    Nimbra_DestroyFolderDialog(dialog);

    dialog = Nimbra_ShowOpenFolderDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    // A caller that wants only the state may pass null buffers of size 0.
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, nullptr, 0, nullptr, 0), 3);
    Nimbra_DestroyFolderDialog(dialog);
}

// One dialog takes several answers in turn, each replacing the one before. Polling does not use an
// answer up, as the second poll with the short buffer shows.
TEST_F(NimbraFolderDialogTest, AnswersAsDelivered)
{
    NimbraFolderDialog* dialog = Nimbra_ShowOpenFolderDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    char path[NIMBRA_FOLDER_DIALOG_PATH_MAX];
    char error[NIMBRA_FOLDER_DIALOG_ERROR_MAX];

    // Cancelled: both buffers stay untouched.
    const char* const none[] = {nullptr};
    Nimbra_CompleteFolderDialog(dialog, none, nullptr);
    strcpy(path, "p");
    strcpy(error, "e");
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 2);
    EXPECT_STREQ(path, "p");
    EXPECT_STREQ(error, "e");

    // Chosen: only the first path counts; the error buffer stays untouched.
    const char* const two[] = {"/games/vek", "/other", nullptr};
    Nimbra_CompleteFolderDialog(dialog, two, nullptr);
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 1);
    EXPECT_STREQ(path, "/games/vek");
    EXPECT_STREQ(error, "e");
    // A short buffer gets the path cut and terminated.
    char small[4];
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, small, sizeof(small), nullptr, 0), 1);
    // Four bytes hold three characters and the terminator.
    EXPECT_STREQ(small, "/ga");

    // A path of 1024 characters or more fails; 1023 is fine.
    std::string longest(1023, 'a');
    const char* const fits[] = {longest.c_str(), nullptr};
    Nimbra_CompleteFolderDialog(dialog, fits, nullptr);
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 1);
    // 1023 characters and the terminator take 1024 bytes, so the path comes back whole.
    EXPECT_EQ(std::string(path), longest);
    std::string too_long(1024, 'a');
    const char* const over[] = {too_long.c_str(), nullptr};
    Nimbra_CompleteFolderDialog(dialog, over, nullptr);
    // A path that is too long becomes a failure and is not cut, unlike one that merely exceeds the
    // caller's buffer.
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 3);
    EXPECT_STREQ(error, "selected path is too long");

    // The system's own failure text.
    Nimbra_CompleteFolderDialog(dialog, nullptr, "portal went away");
    EXPECT_EQ(Nimbra_PollFolderDialog(dialog, path, sizeof(path), error, sizeof(error)), 3);
    EXPECT_STREQ(error, "portal went away");
    Nimbra_DestroyFolderDialog(dialog);
}

TEST(NimbraFolderDialog, NullAndUninitialised)
{
    char error[32] = "x";
    EXPECT_EQ(Nimbra_PollFolderDialog(nullptr, nullptr, 0, error, sizeof(error)), 3);
    // Without a dialog there is no reason to report, so the buffer keeps its text.
    EXPECT_STREQ(error, "x");
    Nimbra_DestroyFolderDialog(nullptr);
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Here no dialog is created at all, and the reason is in SDL's error instead of a poll result.
    EXPECT_EQ(Nimbra_ShowOpenFolderDialog(nullptr), nullptr);
    EXPECT_STREQ(SDL_GetError(), "the Nimbra platform is not initialised");
}

} // namespace
