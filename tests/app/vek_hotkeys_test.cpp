/*
 * Checks the shortcuts that work outside the game's own controls: Escape and Start for the
 * settings window, the pause key and the fullscreen toggle. Each test builds an input snapshot for
 * one frame, passes it through VekHotkeys_Process and looks at the result, the settings window or
 * the recorded video options. The pause and the last seen fullscreen state live in a
 * VekHotkeysState that carries over from frame to frame. The scene comes from the published game
 * snapshot, so a test chooses frontend or flight before it sends any key.
 */
#include "app/vek_hotkeys.h"

#include "app/support/input_frames.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_input.h"
#include "app/vek_video_options.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_switches.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "services/vek_snapshot.h"
#include "support/test_hooks.h"
#include "app/vek_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Options accepted by record_apply, in order. A refused request is not added, so the size counts
// the successful changes.
std::vector<VekVideoOptions> s_applied;
bool s_apply_fails;

// Takes the place of the real display change. When told to fail it fills in the message, which the
// tests then look for in the log.
bool record_apply(const VekVideoOptions*, const VekVideoOptions* next, VekAppConfig*, char* message, size_t size)
{
    if (s_apply_fails) {
        snprintf(message, size, "%s", "the display refused");
        return false;
    }
    s_applied.push_back(*next);
    return true;
}

// Saving always succeeds here, so that a failure can only come from the apply step.
bool record_persist(const VekVideoOptions*, VekAppConfig*, char*, size_t) { return true; }

VekVideoOptions video_options(uint8_t fullscreen)
{
    VekVideoOptions v{};
    v.fullscreen = fullscreen;
    v.sdr_content_gamma = VEK_GAMMA_2_2;
    v.paper_white_auto = 1;
    v.shadow_atlas_size = 4096;
    v.msaa_samples = 1;
    return v;
}

class VekHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_applied.clear();
        s_apply_fails = false;
        VekKeyboardMapping_SetPolicy(1, false);
        // Closes a window left open by an earlier test before the settings are marked available
        // again.
        VekSettings_Shutdown();
        VekSettings_SetAvailableForTest(true);
        VekSnapshot_Reset();
        VekHotkeys_Init(&state);
        // Kind 1 is a frontend scene; the tests switch to 3 for flight.
        scene(1);
    }
    void TearDown() override
    {
        VekSettings_Shutdown();
        VekVideoOptions_Shutdown();
        VekSnapshot_Reset();
    }
    void scene(int32_t kind)
    {
        VekTestGameState game{};
        game.scene_kind = kind;
        VekTestInput_GameSnapshot(game);
    }
    // One frame with the given events already applied by `fill`.
    template <typename Fill>
    VekHotkeysResult frame(Fill fill)
    {
        VekTestInput_BeginFrame(&input);
        // Controller slots are cleared by hand, so that a button pressed in the last frame does
        // not count as pressed again.
        for (NimbraControllerSlot& slot : input.controllers) slot = NimbraControllerSlot{};
        fill(&input);
        VekHotkeysResult result;
        VekHotkeys_Process(&result, &state, &input);
        return result;
    }
    VekHotkeysResult escape()
    {
        return frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_ESCAPE); });
    }
    VekHotkeysResult start_button()
    {
        return frame([](NimbraInputSnapshot* s) {
            // Slot 2 is used on purpose: the button has to work on a controller that is not in the
            // first slot.
            s->controllers[2].connected = 1;
            s->controllers[2].gamepad_buttons_pressed = 1u << NIMBRA_GAMEPAD_START;
        });
    }
    VekHotkeysResult pause(bool repeat = false)
    {
        return frame([repeat](NimbraInputSnapshot* s) {
            VekTestInput_Key(s, NIMBRA_KEY_P, NIMBRA_MOD_GUI, true, repeat);
        });
    }

    // Kept after the frame, so a test can pass the same input on to the game's keyboard and see
    // what the shortcuts left of it.
    NimbraInputSnapshot input{};
    VekHotkeysState state{};
};

TEST_F(VekHotkeysTest, NoStateGivesAnEmptyResult)
{
    VekHotkeysResult result;
    // Filled with nonzero bytes, so the zero sum below shows that Process writes the result even
    // without a state.
    memset(&result, 0xFF, sizeof(result));
    VekHotkeys_Process(&result, nullptr, &input);
    EXPECT_EQ(result.opened_now + result.settings_open + result.paused, 0);
}

TEST_F(VekHotkeysTest, EscapeOpensTheSettingsWindowOnlyInFlight)
{
    VekHotkeysResult r = escape();  // a frontend scene
    EXPECT_FALSE(VekSettings_Open());
    EXPECT_EQ(r.opened_now, 0);
    scene(3);
    r = escape();
    EXPECT_TRUE(VekSettings_Open());
    EXPECT_EQ(r.opened_now, 1);
    EXPECT_EQ(r.settings_open, 1);
    r = escape();  // with the window open Escape does nothing here
    EXPECT_TRUE(VekSettings_Open());
    EXPECT_EQ(r.opened_now, 0);
    EXPECT_EQ(r.settings_open, 1);
}

// An in-flight room leaves by Escape, and so does the replay viewer opened from the film
// room: while one is open the key goes to the game (which reads it from the key queue)
// and the settings window stays closed. On the flight itself, the after-flight question
// and a live mission's viewer Escape opens the window.
TEST_F(VekHotkeysTest, EscapeIsTheOpenInFlightRoomsOwn)
{
    // The two replay viewer rows differ only in live_mission: with 1 Escape opens the window, with
    // 0 it stays with the game.
    const struct {
        int32_t screen;
        int16_t live_mission;  // maingameflag
        const char* what;
        bool window;
    } cases[] = {
        {VEK_FLIGHT_SCREEN_FLIGHT, 1, "the flight", true},
        {1, 1, "the goals room", false},
        {4, 1, "the damage room", false},
        {7, 1, "the settings room", false},
        {VEK_FLIGHT_SCREEN_REPLAY_QUESTION, 1, "the replay question", true},
        {VEK_FLIGHT_SCREEN_REPLAY_VIEWER, 1, "a live mission's replay viewer", true},
        {VEK_FLIGHT_SCREEN_REPLAY_VIEWER, 0, "the film room's replay viewer", false},
        {VEK_FLIGHT_SCREEN_REPLAY_QUESTION + 2, 0, "past the screens", true},
    };
    scene(3);
    const VekKeyboardBindings none{};
    // Installs a known mapping, so that the keys reaching the queue do not depend on what an
    // earlier test left behind.
    VekKeyboardMapping_Install(&none);
    const int16_t live_before = maingameflag;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with an empty queue and a closed window. A key left over would spoil the
        // count of escapes, and with the window still open Escape would not report opened_now.
        VekInput_Reset();
        VekSettings_Shutdown();
        VekSettings_SetAvailableForTest(true);
        maingameflag = c.live_mission;
        const int32_t before = VekFlightScreen_SetActive(c.screen);
        // The shortcuts run before the keyboard update below, because opening the window has to
        // take the key away from the game in the same frame.
        const VekHotkeysResult r = escape();
        EXPECT_EQ(VekSettings_Open(), c.window);
        EXPECT_EQ(r.opened_now, c.window ? 1 : 0);
        // What the game's key queue gets of the frame (the flight's keys go through the
        // keyboard mapping): the Escape (27) unless the window took it.
        VekInput_UpdateKeyboard(&input, false);
        VekInput_BeginFrame(0);
        int32_t escapes = 0;
        while (VekInput_KeyPending()) escapes += VekInput_ReadKey() == 27 ? 1 : 0;
        EXPECT_EQ(escapes, c.window ? 0 : 1);
        VekFlightScreen_SetActive(before);
    }
    // The flag is a global of the game. The loop uses only EXPECT checks, which do not return on
    // failure, so this line is reached even when a row fails.
    maingameflag = live_before;
    VekInput_Reset();
    VekKeyboardMapping_Reset();
}

TEST_F(VekHotkeysTest, EscapeNeedsFocusAndAnAvailableWindow)
{
    // In flight a plain Escape would open the window, so each frame below spoils one condition:
    // focus, a complete key list, a fresh press and finally an available window.
    scene(3);
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Tap(s, NIMBRA_KEY_ESCAPE);
        s->window_focus = 0;
    });
    EXPECT_FALSE(VekSettings_Open());
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Tap(s, NIMBRA_KEY_ESCAPE);
        // The tap is in the list, but a frame that lost key events is not acted on.
        s->key_event_overflow = 1;
    });
    EXPECT_FALSE(VekSettings_Open());
    frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_ESCAPE, 0, true, true); });
    EXPECT_FALSE(VekSettings_Open());  // a repeat is not a press
    VekSettings_SetAvailableForTest(false);
    escape();
    EXPECT_FALSE(VekSettings_Open());
}

TEST_F(VekHotkeysTest, StartOpensInTheFrontendButNotInFlightAndClosesInBoth)
{
    VekHotkeysResult r = start_button();
    EXPECT_TRUE(VekSettings_Open());
    EXPECT_EQ(r.opened_now, 1);
    r = start_button();
    EXPECT_FALSE(VekSettings_Open());
    EXPECT_EQ(r.settings_open, 0);

    scene(3);
    start_button();
    EXPECT_FALSE(VekSettings_Open());
    // Start cannot open the window in flight, so Escape does it before Start is tried for closing.
    escape();
    ASSERT_TRUE(VekSettings_Open());
    start_button();
    EXPECT_FALSE(VekSettings_Open());
}

TEST_F(VekHotkeysTest, StartLeavesAWindowThatCapturesTheController)
{
    start_button();
    ASSERT_TRUE(VekSettings_Open());
    // The first flag is the keyboard capture, the second the controller capture. Each is tried
    // alone, and Start closes the window only once both are off.
    VekSettings_SetCapturesForTest(false, true);
    start_button();
    EXPECT_TRUE(VekSettings_Open());
    VekSettings_SetCapturesForTest(true, false);  // capturing the keyboard also keeps it open
    start_button();
    EXPECT_TRUE(VekSettings_Open());
    VekSettings_SetCapturesForTest(false, false);
    start_button();
    EXPECT_FALSE(VekSettings_Open());
}

TEST_F(VekHotkeysTest, PauseShortcutTwiceResumes)
{
    EXPECT_EQ(pause().paused, 1);
    EXPECT_EQ(pause(true).paused, 1);  // repeats do not flip it
    EXPECT_EQ(pause().paused, 0);
    // P without the GUI modifier is an ordinary key and leaves the pause off.
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_P); }).paused, 0);
    // While the settings window captures the keyboard the shortcut is left alone.
    start_button();
    VekSettings_SetCapturesForTest(true, false);
    // The pause was off before this press, so an obeyed shortcut would give 1 here.
    EXPECT_EQ(pause().paused, 0);
}

TEST_F(VekHotkeysTest, FullscreenShortcutTogglesThroughTheVideoOptions)
{
    VekVideoOptions defaults = video_options(0);
    ASSERT_TRUE(VekVideoOptions_Configure(&defaults, &defaults, record_apply, record_persist, nullptr));
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_RETURN, NIMBRA_MOD_ALT); });
    // One entry after one toggle also shows that Configure applies nothing by itself.
    ASSERT_EQ(s_applied.size(), 1u);
    EXPECT_EQ(s_applied[0].fullscreen, 1);  // no window is fullscreen, so the toggle asks for it

    s_apply_fails = true;
    // Starts again from the windowed defaults, since the first toggle has already moved the
    // options to fullscreen.
    VekVideoOptions_Configure(&defaults, &defaults, record_apply, record_persist, nullptr);
    VekTestLogCapture log;
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_RETURN, NIMBRA_MOD_ALT); });
    EXPECT_TRUE(log.contains("could not toggle fullscreen mode: the display refused"));
}

TEST_F(VekHotkeysTest, FullscreenStateChangedElsewhereIsReconciled)
{
    VekVideoOptions initial = video_options(1);
    ASSERT_TRUE(VekVideoOptions_Configure(&initial, &initial, record_apply, record_persist, nullptr));
    state.fullscreen = 1;  // last seen fullscreen; the platform has no fullscreen window now
    // No key is sent: the comparison with the platform's window runs in every processed frame, not
    // just on the shortcut.
    frame([](NimbraInputSnapshot*) {});
    ASSERT_EQ(s_applied.size(), 1u);
    EXPECT_EQ(s_applied[0].fullscreen, 0);
    EXPECT_EQ(state.fullscreen, 0);
    frame([](NimbraInputSnapshot*) {});
    EXPECT_EQ(s_applied.size(), 1u);  // nothing more to reconcile

    // The first half left the options windowed, so they are set back to fullscreen to give the
    // failing apply something to change.
    ASSERT_TRUE(VekVideoOptions_Configure(&initial, &initial, record_apply, record_persist, nullptr));
    s_apply_fails = true;
    state.fullscreen = 1;
    VekTestLogCapture log;
    frame([](NimbraInputSnapshot*) {});
    EXPECT_TRUE(log.contains("could not reconcile fullscreen mode: the display refused"));
    // Were it left at 1, the next frame would find the same difference and try the refused change
    // again.
    EXPECT_EQ(state.fullscreen, 0);  // taken either way
}

} // namespace
