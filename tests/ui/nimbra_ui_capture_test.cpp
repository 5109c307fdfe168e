/*
 * Drives the rows that wait for a key or a controller input to be bound, through a harness that
 * feeds input and runs one ui frame at a time. A test queues input, runs a frame in which a page
 * object draws its window, and then reads the row's result from that page. A row goes from idle to
 * started by a click or Return, and later reports a captured source or a cancellation in a single
 * frame. The running capture lives in the ui, so the tests also look at its id, the focus, the
 * sounds and the flags shared with navigation.
 */
#include "ui/nimbra_ui_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Content at x 118, rows from y 114, 50 pixels apart.
const NimbraUiWindowOptions kPlaced = {736.0f, 800.0f, 100.0f, 50.0f, 0, 0};

// Aims 20 pixels below the top of row i, so row 0 is clicked at y 134 and row 1 at 184.
float RowY(int i) { return 114.0f + 50.0f * (float)i + 20.0f; }

// The seed has to be the one the ui uses for the rows of a window. The window's title does not
// enter into it: "Bind" and "Second" are looked up the same way though they sit in different
// windows, so labels must differ across a page.
uint32_t Id(const char* label) { return ui_make_child_id(2166136261u, label); }

// The drawn text is collected from sprites and a space has none, so the parts searched for are
// written without spaces.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A missing widget is reported as a failure here, but the test runs on.
void ClickOn(VekUiHarness& h, uint32_t id) { EXPECT_TRUE(h.click_on(id)) << "no widget " << id; }

// A second window of one keyboard capture row "Second", below the first.
int SecondRow(NimbraUi* ui)
{
    // Moved down so that the two windows do not cover each other and each row can be clicked.
    NimbraUiWindowOptions below = kPlaced;
    below.y = 600.0f;
    NimbraUi_BeginWindow(ui, "More", &below);
    // No current text and no place for the source are both allowed; the row then shows a dash.
    const int result = NimbraUi_KeyboardCapture(ui, "Second", nullptr, nullptr);
    NimbraUi_EndWindow(ui);
    return result;
}

// A window with a keyboard capture row "Bind" and a button below it.
struct KeyboardPage {
    // The tests pass the page by std::ref, so the results of a frame are read from this very
    // object and switches such as draw_row act on the next frame.
    int result = 0;
    uint32_t source = 0;
    bool draw_row = true;
    bool other_pressed = false;
    void operator()(NimbraUi* ui)
    {
        NimbraUi_BeginWindow(ui, "Keys", &kPlaced);
        // Leaving the row out for a frame is how a test makes a running capture lose its row.
        result = draw_row ? NimbraUi_KeyboardCapture(ui, "Bind", "F", &source) : 0;
        other_pressed = NimbraUi_Button(ui, "Other") != 0;
        NimbraUi_EndWindow(ui);
    }
};

class KeyboardCaptureTest : public ::testing::Test {
protected:
    // Shows the page once (focus on the row) and starts the capture with a click.
    void Start()
    {
        // The row has to be laid out once before a click can hit it.
        h.frame(std::ref(page));
        h.click(300.0f, RowY(0));
        h.frame(std::ref(page));
        // A failed assertion leaves only this helper; the calling test still goes on.
        ASSERT_EQ(page.result, NIMBRA_UI_CAPTURE_STARTED);
        ASSERT_EQ(h.ui->keyboard_capture.id, Id("Bind"));
        // The pointer leaves the window and the start sound is dropped, so later frames see only
        // the input and sounds of the test itself.
        h.move(-100.0f, -100.0f);
        h.sounds.clear();
    }
    // Runs one frame and hands back the row's result; the result of the whole frame stays in last
    // for checks on closing and capturing.
    int Frame()
    {
        last = h.frame(std::ref(page));
        return page.result;
    }

    VekUiHarness h;
    KeyboardPage page;
    NimbraUiFrameResult last = {};
};

TEST_F(KeyboardCaptureTest, ModifierThenKeyCapturesTheKeyWithTheModifierBits)
{
    Start();
    h.key_down(NIMBRA_KEY_LCTRL, NIMBRA_MOD_CTRL);
    // A modifier on its own settles nothing yet: it may be the first half of a combination or, if
    // released alone, the key itself.
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    h.key_down(NIMBRA_KEY_C, NIMBRA_MOD_CTRL);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    // The key sits in the low 16 bits and the modifier mask above them, so Ctrl+C is one number
    // that differs from C alone.
    EXPECT_EQ(page.source, (uint32_t)NIMBRA_KEY_C | (NIMBRA_MOD_CTRL << 16));
    EXPECT_EQ(h.ui->keyboard_capture.id, 0u);
    EXPECT_EQ(h.sounds, std::vector<uint32_t>{NIMBRA_UI_SOUND_ACTIVATE});
    // Ended: the row is idle again and captures nothing more.
    h.key_up(NIMBRA_KEY_C, NIMBRA_MOD_CTRL);
    h.key_down(NIMBRA_KEY_D, NIMBRA_MOD_CTRL);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
}

TEST_F(KeyboardCaptureTest, AModifierAloneIsCapturedOnItsReleaseWithoutBits)
{
    const struct {
        int32_t key;
        uint8_t bit;
    } cases[] = {{NIMBRA_KEY_LCTRL, NIMBRA_MOD_CTRL},
                 {NIMBRA_KEY_RSHIFT, NIMBRA_MOD_SHIFT},
                 {NIMBRA_KEY_LALT, NIMBRA_MOD_ALT},
                 {NIMBRA_KEY_RGUI, NIMBRA_MOD_GUI}};
    for (const auto& c : cases) {
        // The capture of the previous case has ended, so the same row can be started again by a
        // click.
        Start();
        h.key_down(c.key, c.bit);
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << c.key; // waits for the release
        h.key_down(c.key, c.bit, true);                      // its repeats change nothing
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << c.key;
        h.key_up(c.key, 0);
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED) << c.key;
        // Left and right modifiers keep their own key codes, and the upper 16 bits stay 0: a lone
        // Ctrl is not stored as Ctrl+Ctrl.
        EXPECT_EQ(page.source, (uint32_t)c.key) << c.key;
    }
}

TEST_F(KeyboardCaptureTest, ASecondModifierBreaksTheCombinationUntilEveryKeyIsUp)
{
    Start();
    h.key_down(NIMBRA_KEY_LSHIFT, NIMBRA_MOD_SHIFT);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    h.key_down(NIMBRA_KEY_LCTRL, NIMBRA_MOD_SHIFT | NIMBRA_MOD_CTRL);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_EQ(h.ui->keyboard_capture.broken, 1u);
    // Shift is still held, so this release must not be taken as a lone Ctrl.
    h.key_up(NIMBRA_KEY_LCTRL, NIMBRA_MOD_SHIFT);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    h.key_up(NIMBRA_KEY_LSHIFT, 0); // the pending modifier, released while broken
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    // Every key is up: a fresh combination may be entered.
    EXPECT_EQ(h.ui->keyboard_capture.broken, 0u);
    EXPECT_EQ(h.ui->keyboard_capture.pending_modifier, 0u);
    // Shows that nothing of the broken attempt lingers: a lone Ctrl now goes through press and
    // release as usual.
    h.key_down(NIMBRA_KEY_LCTRL, NIMBRA_MOD_CTRL);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    h.key_up(NIMBRA_KEY_LCTRL, 0);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.source, (uint32_t)NIMBRA_KEY_LCTRL);
}

TEST_F(KeyboardCaptureTest, StartedWithReturnWaitsForTheReleaseAndNeverCapturesReturn)
{
    h.frame(std::ref(page)); // the row takes the focus
    ASSERT_EQ(h.ui->focused, Id("Bind"));
    h.key_down(NIMBRA_KEY_RETURN);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_STARTED);
    // Return is still down in the start frame, so the row asks for its release first. A start by
    // click has no key held and shows the other prompt at once.
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Releasekeys(5s)"));
    // A repeat of the held Return must neither arm the capture nor be captured, or confirming a
    // row would bind Return to it.
    h.key_down(NIMBRA_KEY_RETURN, 0, true);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Releasekeys("));
    EXPECT_EQ(h.ui->keyboard_capture.armed, 0u);
    h.key_up(NIMBRA_KEY_RETURN);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_EQ(h.ui->keyboard_capture.armed, 1u);
    // One more frame runs before the prompt is read: the armed flag is required in the frame of
    // the release, the new wording only by the next one.
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressakeycombination("));
    h.key_down(NIMBRA_KEY_X);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.source, (uint32_t)NIMBRA_KEY_X);
}

TEST_F(KeyboardCaptureTest, TheStartFrameCapturesNothing)
{
    // A key pressed together with the click that starts the capture is not taken.
    h.frame(std::ref(page));
    h.click(300.0f, RowY(0));
    h.key_down(NIMBRA_KEY_X);
    h.key_up(NIMBRA_KEY_X);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_STARTED);
    // The key must not arrive late either: the frame after the start stays idle with the capture
    // still running.
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_EQ(h.ui->keyboard_capture.id, Id("Bind"));
}

TEST_F(KeyboardCaptureTest, EscapeFocusLossOverflowAndTheFifthSecondCancel)
{
    struct Case {
        // The causes capture nothing, so plain function pointers can hold them and one loop can
        // run every case.
        const char* name;
        void (*cause)(VekUiHarness&);
    } cases[] = {
        {"escape", [](VekUiHarness& h) { h.key_down(NIMBRA_KEY_ESCAPE); }},
        {"focus", [](VekUiHarness& h) { h.input.window_focus = 0; }},
        {"overflow", [](VekUiHarness& h) { h.input.key_event_overflow = 1; }},
    };
    for (const Case& c : cases) {
        Start();
        c.cause(h);
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED) << c.name;
        EXPECT_EQ(h.ui->keyboard_capture.id, 0u) << c.name;
        // Cancelling plays the back sound and nothing else; the sounds of the start were cleared
        // in Start.
        EXPECT_EQ(h.sounds, std::vector<uint32_t>{NIMBRA_UI_SOUND_BACK}) << c.name;
        EXPECT_EQ(last.close_requested, 0) << c.name; // Escape ends the capture, not the window
        EXPECT_EQ(page.source, 0u) << c.name;
        // One harness serves all the cases, so focus and the Escape key are put back before the
        // next start.
        h.input.window_focus = 1;
        h.key_up(NIMBRA_KEY_ESCAPE);
        // A further frame makes sure that the Escape is not handed to the window after the capture
        // has ended.
        Frame();
        EXPECT_EQ(last.close_requested, 0) << c.name;
    }
}

TEST_F(KeyboardCaptureTest, TheCaptureEndsAtFiveSecondsAndNotBefore)
{
    h.dt = 0.25f;
    Start();
    // The start frame does not count towards the limit: 19 frames of 0.25 s give 4.75 s, and 0.24
    // s more gives 4.99 s.
    for (int i = 1; i < 20; ++i) ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << i; // 4.75 s
    h.dt = 0.24f;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE); // 4.99 s
    // With 0.01 s left the prompt already rounds to 0 while the capture still runs.
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressakeycombination(0s)"));
    h.dt = 0.25f;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED);

    // The second run lands on the limit itself. Steps of 0.25 add up without rounding error in
    // binary, so twenty of them are exactly 5.0 and show that the limit is inclusive.
    Start();
    for (int i = 1; i < 20; ++i) ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << i;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED); // exactly 5.0 s
}

TEST_F(KeyboardCaptureTest, PromptCountsDownWholeSeconds)
{
    // Steps of 0.6 s tell the ways of rounding apart: 4.4 left must show 4, where rounding up
    // would give 5, and 3.8 left must show 4, where cutting off would give 3.
    h.dt = 0.6f;
    Start();
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressakeycombination(5s)"));
    Frame(); // 0.6 s: 4.4 left
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressakeycombination(4s)"));
    Frame(); // 1.2 s: 3.8 left
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressakeycombination(4s)"));
    h.key_down(NIMBRA_KEY_ESCAPE);
    Frame();
    // The row shows its label and current text again in the very frame that cancels.
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "BindF"));
}

TEST_F(KeyboardCaptureTest, NavigationNeitherMovesTheFocusNorClosesTheWindow)
{
    Start();
    // The pad is connected only after the capture has started, which must not disturb it.
    h.pad_connect(0);
    const struct {
        const char* name;
        void (*press)(VekUiHarness&);
    } inputs[] = {
        {"pad down", [](VekUiHarness& h) { h.pad_press(0, UI_PAD_DPAD_DOWN); }},
        {"pad back", [](VekUiHarness& h) { h.pad_press(0, UI_PAD_EAST); }},
        {"pad confirm", [](VekUiHarness& h) { h.pad_press(0, UI_PAD_SOUTH); }},
        {"stick", [](VekUiHarness& h) { h.stick(0, 0, 30000); }},
    };
    for (const auto& in : inputs) {
        in.press(h);
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << in.name;
        EXPECT_EQ(h.ui->focused, Id("Bind")) << in.name;
        EXPECT_EQ(last.close_requested, 0) << in.name;
        // The frame result tells the caller that a capture is running, even in frames where the
        // row itself reports idle.
        EXPECT_EQ(last.capturing, 1) << in.name;
        EXPECT_FALSE(page.other_pressed) << in.name;
        // Everything is released after each case, whichever input was used, so the next press
        // counts as a new one.
        h.pad_hold(0, UI_PAD_DPAD_DOWN, false);
        h.pad_hold(0, UI_PAD_EAST, false);
        h.pad_hold(0, UI_PAD_SOUTH, false);
        h.stick(0, 0, 0);
    }
    // Keys are the capture's: Down is captured, and the focus stays.
    h.key_down(NIMBRA_KEY_DOWN);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.source, (uint32_t)NIMBRA_KEY_DOWN);
    EXPECT_EQ(h.ui->focused, Id("Bind"));
}

TEST_F(KeyboardCaptureTest, ARowNoLongerDrawnLosesItsCapture)
{
    Start();
    page.draw_row = false;
    Frame();
    // The capture belongs to a drawn row: a frame that ends without it drops the capture, or keys
    // would stay taken with no prompt on screen.
    EXPECT_EQ(h.ui->keyboard_capture.id, 0u);
    // Cancelled at that frame's end: the active flag of the frame stays up until the
    // next frame begins without a capture.
    EXPECT_EQ(NimbraUi_KeyboardCaptureActive(h.ui), 1);
    // Drawing the row again does not bring the capture back.
    page.draw_row = true;
    Frame();
    EXPECT_EQ(NimbraUi_KeyboardCaptureActive(h.ui), 0);
    EXPECT_EQ(last.capturing, 0);
}

TEST_F(KeyboardCaptureTest, CancelKeepsTheActiveFlagOfTheFrame)
{
    Start();
    h.frame([&](NimbraUi* ui) {
        page(ui);
        EXPECT_EQ(NimbraUi_KeyboardCaptureActive(ui), 1);
        // Cancelling in the middle of a frame clears the id at once, but the active flag holds
        // until the next frame, so code later in this frame still sees its keys as taken.
        NimbraUi_CancelKeyboardCapture(ui);
        EXPECT_EQ(ui->keyboard_capture.id, 0u);
        EXPECT_EQ(NimbraUi_KeyboardCaptureActive(ui), 1);
    });
    h.frame(std::ref(page));
    EXPECT_EQ(NimbraUi_KeyboardCaptureActive(h.ui), 0);
    // Both calls accept a null ui and do nothing with it.
    NimbraUi_CancelKeyboardCapture(nullptr);
    EXPECT_EQ(NimbraUi_KeyboardCaptureActive(nullptr), 0);
}

TEST_F(KeyboardCaptureTest, OnlyOneCaptureRunsAtATime)
{
    int second = -1;
    // The lambda captures by reference, so second is updated on each frame whichever copy of it
    // runs.
    auto two = [&](NimbraUi* ui) {
        page(ui);
        second = SecondRow(ui);
    };
    h.frame(two);
    h.click(300.0f, RowY(0));
    h.frame(two);
    ASSERT_EQ(h.ui->keyboard_capture.id, Id("Bind"));
    // The first row is still waiting, so this click is refused and leaves its capture untouched.
    ClickOn(h, Id("Second"));
    h.frame(two);
    EXPECT_EQ(second, NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_EQ(h.ui->keyboard_capture.id, Id("Bind"));
    // The same click starts it once the first capture has ended.
    h.key_down(NIMBRA_KEY_ESCAPE);
    h.frame(two);
    h.key_up(NIMBRA_KEY_ESCAPE);
    ClickOn(h, Id("Second"));
    h.frame(two);
    EXPECT_EQ(second, NIMBRA_UI_CAPTURE_STARTED);
    // Ends the second capture so that its row goes back to its idle text.
    h.key_down(NIMBRA_KEY_ESCAPE);
    h.frame(two);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Second-")); // idle text of a row without one
}

TEST_F(KeyboardCaptureTest, StartingEndsATextEditAndNothingRunsOutsideAFrame)
{
    h.frame(std::ref(page));
    // The id is set by hand to stand for a text edit in progress; any nonzero value would do. The
    // capture has to end it, or both would claim the same keys.
    h.ui->edit_id = 12345;
    h.click(300.0f, RowY(0));
    h.frame(std::ref(page));
    EXPECT_EQ(h.ui->edit_id, 0u);
    uint32_t source = 0;
    // The ui is valid here, but no frame is open, so the call returns 0 just as it does for a null
    // ui.
    EXPECT_EQ(NimbraUi_KeyboardCapture(h.ui, "Bind", nullptr, &source), 0);
    EXPECT_EQ(NimbraUi_KeyboardCapture(nullptr, "Bind", nullptr, &source), 0);
    h.frame([&](NimbraUi* ui) {
        // No window: no row to take.
        EXPECT_EQ(NimbraUi_KeyboardCapture(ui, "Bind", nullptr, &source), 0);
    });
}

// A key that nothing takes is reported once, with its modifiers; the navigation keys,
// modifiers on their own, repeats and every key while a capture or a text edit runs are
// taken.
TEST_F(KeyboardCaptureTest, AKeyNothingTakesIsReportedWithItsModifiers)
{
    int unused = -1;
    uint32_t source = 0;
    KeyboardPage* shown = &page;
    auto with_check = [&](NimbraUi* ui) {
        (*shown)(ui);
        // Cleared on each frame, so a value left from an earlier frame cannot pass for a new one.
        source = 0;
        // Asked after the page is drawn and within the same frame; outside a frame the call
        // reports nothing.
        unused = NimbraUi_UnusedKeyPressed(ui, &source);
    };
    h.frame(with_check);
    EXPECT_EQ(unused, 0);

    h.key_down(NIMBRA_KEY_K, NIMBRA_MOD_CTRL);
    h.frame(with_check);
    EXPECT_EQ(unused, 1);
    EXPECT_EQ(source, (uint32_t)NIMBRA_KEY_K | (NIMBRA_MOD_CTRL << 16));
    // The key is released first, so the next event differs from the first press only in its repeat
    // flag and missing Ctrl.
    h.key_up(NIMBRA_KEY_K, NIMBRA_MOD_CTRL);
    h.key_down(NIMBRA_KEY_K, 0, true); // a repeat
    h.frame(with_check);
    EXPECT_EQ(unused, 0);
    h.key_up(NIMBRA_KEY_K);
    h.frame(with_check);

    // Navigation keys and modifiers alone are taken; the first key left over counts.
    for (int32_t key : {NIMBRA_KEY_UP, NIMBRA_KEY_DOWN, NIMBRA_KEY_LEFT, NIMBRA_KEY_RIGHT, NIMBRA_KEY_RETURN,
                        NIMBRA_KEY_KP_ENTER, NIMBRA_KEY_SPACE, NIMBRA_KEY_ESCAPE, NIMBRA_KEY_E, NIMBRA_KEY_Q,
                        NIMBRA_KEY_HOME, NIMBRA_KEY_END, NIMBRA_KEY_PAGEUP, NIMBRA_KEY_PAGEDOWN, NIMBRA_KEY_LSHIFT,
                        NIMBRA_KEY_RALT}) {
        // Each key is pressed alone and released before the next, so a failure names the key that
        // was let through.
        h.key_down(key);
        h.frame(with_check);
        EXPECT_EQ(unused, 0) << key;
        h.key_up(key);
        h.frame(with_check);
    }
    // Three keys in one frame: Down is taken by navigation, Tab is the first one left over and is
    // reported, and F5 is dropped.
    h.key_down(NIMBRA_KEY_DOWN);
    h.key_down(NIMBRA_KEY_TAB);
    h.key_down(NIMBRA_KEY_F5);
    h.frame(with_check);
    EXPECT_EQ(unused, 1);
    EXPECT_EQ(source, (uint32_t)NIMBRA_KEY_TAB);
    h.key_up(NIMBRA_KEY_DOWN);
    h.key_up(NIMBRA_KEY_TAB);
    h.key_up(NIMBRA_KEY_F5);
    h.frame(with_check);

    // While a capture runs the key is the capture's, in its last frame too.
    Start();
    h.key_down(NIMBRA_KEY_K);
    h.frame(with_check);
    EXPECT_EQ(page.result, NIMBRA_UI_CAPTURE_CAPTURED);
    // The capture is over by now, yet its last key must not also be reported as unused, or one
    // press would act twice.
    EXPECT_EQ(unused, 0);
    h.key_up(NIMBRA_KEY_K);
    h.frame(with_check);
    // And while a text is edited.
    h.ui->edit_id = 99;
    // The same key was reported at the top of this test; only the edit id makes the difference
    // now.
    h.key_down(NIMBRA_KEY_K);
    h.frame(with_check);
    EXPECT_EQ(unused, 0);
    h.ui->edit_id = 0;
    EXPECT_EQ(NimbraUi_UnusedKeyPressed(nullptr, &source), 0);
    EXPECT_EQ(NimbraUi_UnusedKeyPressed(h.ui, &source), 0) << "outside a frame";
}

// --- Controller rows ---------------------------------------------------------------

NimbraControllerSlot Gamepad(uint32_t device)
{
    NimbraControllerSlot s = {};
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_GAMEPAD;
    s.device_id = device;
    std::strcpy(s.name, "Pad");
    // Bits 0 to 5 mark six axes as present, and the next line marks buttons 0 to 14; a test that
    // sets a bit beyond these expects it to be ignored.
    s.gamepad_axes_available = 0x3F;
    s.gamepad_buttons_available = (1u << 15) - 1;
    return s;
}

NimbraControllerSlot Stick(uint32_t device)
{
    NimbraControllerSlot s = {};
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_JOYSTICK;
    s.device_id = device;
    std::strcpy(s.name, "Stick");
    // The valid indices are therefore axes 0 to 3, buttons 0 to 11 and hats 0 to 1. The tests use
    // 4, 12 and 2 as the first index beyond each.
    s.axis_count = 4;
    s.button_count = 12;
    s.hat_count = 2;
    return s;
}

// Draws the controller row and a button below it. The request is a field, so a test can change the
// device or mode between two frames while a capture runs.
struct ControllerPage {
    NimbraUiControllerCaptureRequest request = {7, NIMBRA_UI_CAPTURE_PRESS_CONTROL};
    NimbraUiControllerCaptureResult out = {};
    int result = 0;
    int32_t tab_next_after = 0;
    void operator()(NimbraUi* ui)
    {
        NimbraUi_BeginWindow(ui, "Pads", &kPlaced);
        result = NimbraUi_ControllerCapture(ui, "Bind", "South", &request, &out);
        // Read right after the row is drawn, to show what the row has left of a tab key pressed in
        // the same frame.
        tab_next_after = ui->nav_tab_next;
        NimbraUi_Button(ui, "Other");
        NimbraUi_EndWindow(ui);
    }
};

class ControllerCaptureTest : public ::testing::Test {
public:
    void Start(const NimbraControllerSlot& slot, int32_t mode)
    {
        // The device goes into slot 1, not slot 0, so the row has to find it by its id. The values
        // in the slot at this moment are the rest position that later movement is measured from,
        // so a test must set them before calling Start.
        h.input.controllers[1] = slot;
        page.request = {(int32_t)slot.device_id, mode};
        h.frame(std::ref(page));
        h.click(300.0f, RowY(0));
        h.frame(std::ref(page));
        ASSERT_EQ(page.result, NIMBRA_UI_CAPTURE_STARTED);
        h.move(-100.0f, -100.0f);
        // Fills the result with a pattern, so a field that the capture does not write can be told
        // from one that it sets to 0.
        std::memset(&page.out, 0xEE, sizeof(page.out));
        h.sounds.clear();
    }
    // Gives the live input slot; a change made through it is seen by the next frame.
    NimbraControllerSlot& slot() { return h.input.controllers[1]; }
    int Frame()
    {
        h.frame(std::ref(page));
        return page.result;
    }

    VekUiHarness h;
    ControllerPage page;
};

TEST_F(ControllerCaptureTest, AnAxisMustTravelHalfItsRangeFromWhereItRested)
{
    // The distance from the rest value must reach 16384: 16384 to 32767 is one short, 16383 to
    // 32767 just enough. The direction comes from where the axis ends up, not from the way it
    // moved: -32768 to -16384 moves upwards but is still negative.
    const struct {
        int16_t rest, moved;
        int32_t source; // 0: nothing
    } cases[] = {
        {16384, 32767, 0},                             // 16383 further out
        {16383, 32767, NIMBRA_SOURCE_AXIS_POSITIVE},   // exactly 16384
        {16384, -16384, NIMBRA_SOURCE_AXIS_NEGATIVE},
        {0, 16383, 0},                                 // not half way out
        {0, 16384, NIMBRA_SOURCE_AXIS_POSITIVE},
        {0, -16384, NIMBRA_SOURCE_AXIS_NEGATIVE},
        {-32768, -16384, NIMBRA_SOURCE_AXIS_NEGATIVE}, // the sign is the value's
    };
    for (const auto& c : cases) {
        NimbraControllerSlot pad = Gamepad(7);
        pad.gamepad_axes[2] = c.rest;
        Start(pad, NIMBRA_UI_CAPTURE_PRESS_CONTROL);
        slot().gamepad_axes[2] = c.moved;
        const int r = Frame();
        if (c.source == 0) {
            EXPECT_EQ(r, NIMBRA_UI_CAPTURE_IDLE) << c.rest << " -> " << c.moved;
            // Nothing was captured, so the row is still waiting; it has to be cancelled before the
            // next case can start it again.
            h.key_down(NIMBRA_KEY_ESCAPE);
            Frame();
            h.key_up(NIMBRA_KEY_ESCAPE);
            continue;
        }
        ASSERT_EQ(r, NIMBRA_UI_CAPTURE_CAPTURED) << c.rest << " -> " << c.moved;
        EXPECT_EQ(page.out.source, c.source);
        EXPECT_EQ(page.out.index, 2);
        // This is the id of the device, not the number of its slot.
        EXPECT_EQ(page.out.device, 7);
        EXPECT_EQ(page.out.kind, NIMBRA_CONTROLLER_GAMEPAD);
        EXPECT_EQ(page.out.hat_direction, 0);
        EXPECT_FLOAT_EQ(page.out.threshold, 0.5f);
    }
}

TEST_F(ControllerCaptureTest, ButtonsComeBeforeAxesAndOnlyTheDeviceCanProduceThem)
{
    // Gamepad: a held button that the pad does not have is not taken; the first
    // available one is, before a moved axis.
    Start(Gamepad(7), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    // Button 20 lies outside the pad's availability mask, so the lowest of the remaining two, 9,
    // wins although axis 0 is fully out as well.
    slot().gamepad_buttons_held = (1u << 20) | (1u << 9) | (1u << 12);
    slot().gamepad_axes[0] = 32767;
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.source, NIMBRA_SOURCE_BUTTON);
    EXPECT_EQ(page.out.index, 9);

    // Joystick: buttons beyond its count are not read.
    NimbraControllerSlot stick = Stick(9);
    Start(stick, NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    // Bit 12 would be a thirteenth button on a stick that has twelve; bit 11 below is the last
    // valid one.
    slot().buttons_held = 1ull << 12;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    slot().buttons_held |= 1ull << 11;
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.source, NIMBRA_SOURCE_BUTTON);
    EXPECT_EQ(page.out.index, 11);
    EXPECT_EQ(page.out.device, 9);
    EXPECT_EQ(page.out.kind, NIMBRA_CONTROLLER_JOYSTICK);

    // Gamepad axes without their availability bit are not read.
    Start(Gamepad(7), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    // 0x3E clears bit 0 only, so the full swing of axis 0 goes unread.
    slot().gamepad_axes_available = 0x3E;
    slot().gamepad_axes[0] = 32767;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
}

TEST_F(ControllerCaptureTest, AHatHeldAtTheStartCountsOnlyAfterCentring)
{
    NimbraControllerSlot stick = Stick(9);
    // Held before the start, so this direction is part of the rest position and not an answer to
    // the prompt.
    stick.hats[0] = NIMBRA_HAT_UP;
    Start(stick, NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    // Going straight from one direction to another does not count; the hat has to pass through the
    // centre first.
    slot().hats[0] = NIMBRA_HAT_RIGHT;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    slot().hats[0] = 0;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    slot().hats[0] = NIMBRA_HAT_LEFT | NIMBRA_HAT_DOWN; // down comes before left
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.source, NIMBRA_SOURCE_HAT);
    EXPECT_EQ(page.out.index, 0);
    EXPECT_EQ(page.out.hat_direction, NIMBRA_HAT_DOWN);

    // A hat centred at the start counts at once; directions in the order up, right.
    Start(Stick(9), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    // A diagonal sets two bits, but just one direction is reported, and up is looked at before
    // right.
    slot().hats[1] = NIMBRA_HAT_RIGHT | NIMBRA_HAT_UP;
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.index, 1);
    EXPECT_EQ(page.out.hat_direction, NIMBRA_HAT_UP);

    // Hats beyond the joystick's count are not read.
    Start(Stick(9), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    slot().hats[2] = NIMBRA_HAT_UP;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
}

TEST_F(ControllerCaptureTest, MovingAnAxisTakesTheLargestChange)
{
    NimbraControllerSlot stick = Stick(9);
    stick.axes[1] = -32768; // a throttle resting at one end
    Start(stick, NIMBRA_UI_CAPTURE_MOVE_AXIS);
    // One short of the 16384 that an axis has to travel.
    slot().axes[0] = 16383;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    slot().axes[0] = 20000;
    // The change is -12768 - (-32768) = 20000, equal to that of axis 0, and a tie goes to the
    // lower index.
    slot().axes[1] = -12768; // 20000 as well: the first wins
    slot().axes[4] = 32767;  // beyond the axis count
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    // In this mode source holds the index of the axis, not one of the NIMBRA_SOURCE values used
    // for a pressed control.
    EXPECT_EQ(page.out.source, 0);
    EXPECT_EQ(page.out.device, 9);
    EXPECT_EQ(page.out.kind, NIMBRA_CONTROLLER_JOYSTICK);
    EXPECT_EQ(page.out.index, 0xEE); // not written for an axis
    EXPECT_EQ(page.out.hat_direction, 0xEE);

    Start(stick, NIMBRA_UI_CAPTURE_MOVE_AXIS);
    slot().axes[0] = 16384;
    // Only the change counts here, so an axis that ends at its centre can win. The difference of
    // 32768 does not fit into 16 bits and has to be computed in a wider type.
    slot().axes[1] = 0; // 32768 from its rest
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.source, 1);
    // Buttons do not count when an axis is asked for.
    Start(Gamepad(7), NIMBRA_UI_CAPTURE_MOVE_AXIS);
    // Even a held button that the pad really has leaves the capture waiting.
    slot().gamepad_buttons_held = 1;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE);
    slot().gamepad_axes[5] = 16384;
    ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_CAPTURED);
    EXPECT_EQ(page.out.source, 5);
}

TEST_F(ControllerCaptureTest, AChangedDeviceKindOrRequestCancels)
{
    // The changes act on the fixture itself, through its public members, because some touch the
    // input slot and others the page's request.
    struct Case {
        const char* name;
        void (*change)(ControllerCaptureTest&);
    } cases[] = {
        {"unplugged", [](ControllerCaptureTest& t) { t.slot().connected = 0; }},
        {"replaced", [](ControllerCaptureTest& t) { t.slot().device_id = 8; }},
        {"re-kinded", [](ControllerCaptureTest& t) { t.slot().kind = NIMBRA_CONTROLLER_JOYSTICK; }},
        {"mode", [](ControllerCaptureTest& t) { t.page.request.mode = NIMBRA_UI_CAPTURE_MOVE_AXIS; }},
        {"device", [](ControllerCaptureTest& t) { t.page.request.device = 8; }},
        {"no device", [](ControllerCaptureTest& t) { t.page.request.device = NIMBRA_UI_NO_DEVICE; }},
        {"escape", [](ControllerCaptureTest& t) { t.h.key_down(NIMBRA_KEY_ESCAPE); }},
    };
    for (const Case& c : cases) {
        Start(Gamepad(7), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
        // The change and a held button reach the same frame, so the cancellation must win over the
        // capture; otherwise an input could be bound to a device or mode that was not asked for.
        c.change(*this);
        slot().gamepad_buttons_held = 1; // would be captured otherwise
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED) << c.name;
        EXPECT_EQ(h.ui->controller_capture.id, 0u) << c.name;
        EXPECT_EQ(h.sounds, std::vector<uint32_t>{NIMBRA_UI_SOUND_BACK}) << c.name;
        // The slot and the request are set anew by Start; the Escape key and the button are put
        // back here.
        h.key_up(NIMBRA_KEY_ESCAPE);
        slot().gamepad_buttons_held = 0;
    }
}

TEST_F(ControllerCaptureTest, TheCaptureEndsAtFiveSecondsAndNotBefore)
{
    h.dt = 0.25f;
    Start(Gamepad(7), NIMBRA_UI_CAPTURE_MOVE_AXIS);
    // The prompt depends on the mode: this one asks for an axis, the second run below for a
    // control.
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Moveanaxis(5s)"));
    // As with the keyboard row, 19 frames make 4.75 s and the start frame is not counted. The
    // first run checks 4.99 s, the second cancels at exactly 5.0 s.
    for (int i = 1; i < 20; ++i) ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << i;
    h.dt = 0.24f;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE); // 4.99 s
    h.dt = 0.25f;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED);
    Start(Gamepad(7), NIMBRA_UI_CAPTURE_PRESS_CONTROL);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Pressacontrol(5s)"));
    h.dt = 0.25f;
    for (int i = 1; i < 20; ++i) ASSERT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << i;
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_CANCELLED);
}

TEST_F(ControllerCaptureTest, WithoutAConnectedDeviceTheRowIsInert)
{
    // Three ways to have no device: none requested, an id that no slot holds, and the right id on
    // a slot that is not connected.
    const struct {
        const char* name;
        int32_t device;
        int32_t connected;
    } cases[] = {{"no device", NIMBRA_UI_NO_DEVICE, 1}, {"absent", 8, 1}, {"unplugged", 7, 0}};
    for (const auto& c : cases) {
        h.input.controllers[1] = Gamepad(7);
        h.input.controllers[1].connected = c.connected;
        page.request = {c.device, NIMBRA_UI_CAPTURE_PRESS_CONTROL};
        h.frame(std::ref(page));
        EXPECT_EQ(h.ui->focused, Id("Other")) << c.name; // the row cannot take the focus
        // The row refuses the mouse as well, so no capture can begin that nothing could ever
        // answer.
        h.click(300.0f, RowY(0));
        EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_IDLE) << c.name;
        EXPECT_EQ(h.ui->controller_capture.id, 0u) << c.name;
    }
    // SDL numbers its first device 0: that is a device like any other.
    h.input.controllers[1] = Gamepad(0);
    // An id of 0 must not be mistaken for the lack of a device, so a plain test for zero would be
    // wrong here.
    page.request = {0, NIMBRA_UI_CAPTURE_PRESS_CONTROL};
    h.frame(std::ref(page));
    h.click(300.0f, RowY(0));
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_STARTED);
}

TEST_F(ControllerCaptureTest, TheRowTakesNavigationButLeavesTheTabsAndRefusesASecondCapture)
{
    h.input.controllers[1] = Gamepad(7);
    h.frame(std::ref(page));
    ASSERT_EQ(h.ui->focused, Id("Bind"));
    // Three keys reach one frame: Return starts the capture, Down is swallowed so the focus stays
    // on the row, and E still gets through as the request for the next tab.
    h.key_down(NIMBRA_KEY_RETURN);
    h.key_down(NIMBRA_KEY_E);
    h.key_down(NIMBRA_KEY_DOWN);
    EXPECT_EQ(Frame(), NIMBRA_UI_CAPTURE_STARTED);
    EXPECT_EQ(page.tab_next_after, 1);
    EXPECT_EQ(h.ui->focused, Id("Bind"));
    // A keyboard row cannot start while the controller capture runs, not even by a
    // click (keys and buttons produce no activation while a capture runs).
    int keyboard = -1;
    auto both = [&](NimbraUi* ui) {
        page(ui);
        keyboard = SecondRow(ui);
    };
    h.key_up(NIMBRA_KEY_RETURN);
    // The second row must be drawn once before it can be found and clicked.
    h.frame(both);
    ClickOn(h, Id("Second"));
    h.frame(both);
    EXPECT_EQ(keyboard, NIMBRA_UI_CAPTURE_IDLE);
    EXPECT_EQ(h.ui->keyboard_capture.id, 0u);
    EXPECT_EQ(h.ui->controller_capture.id, Id("Bind"));
    // Escape ends the controller capture, and the same click that was refused before now starts
    // the keyboard row.
    h.key_down(NIMBRA_KEY_ESCAPE);
    h.frame(both);
    h.key_up(NIMBRA_KEY_ESCAPE);
    ClickOn(h, Id("Second"));
    h.frame(both);
    EXPECT_EQ(keyboard, NIMBRA_UI_CAPTURE_STARTED);
}

} // namespace
