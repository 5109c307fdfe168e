// Real SDL events through the started platform (window, event queue, frame begin and
// its mouse mapping) into the classic key queue and the DOS mouse.
#include "app/vek_input.h"

#include "app/support/input_frames.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_mouse_flight.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_window.h"
#include "platform/support/platform_env.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Keys = std::vector<int16_t>;

// Builds the event as SDL would deliver it for the main window. The modifiers travel inside the
// event, so a test can set them without pressing the modifier key first.
SDL_Event key_event(bool down, SDL_Scancode code, Uint16 mod = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(Nimbra_MainWindow());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    return e;
}

// SDL reports typed characters apart from key presses, so a test that types a letter has to push
// both events.
SDL_Event text_event(const char* text)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(Nimbra_MainWindow());
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    return e;
}

SDL_Event button_event(bool down, Uint8 button)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(Nimbra_MainWindow());
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    return e;
}

// SDL_PushEvent returns 1 when the event was queued and 0 when a filter dropped it, so a filtered
// event also counts as a failure.
void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

Keys drain(void)
{
    Keys keys;
    while (VekGameShell_KeyPending()) keys.push_back(VekGameShell_ReadKey());
    return keys;
}

// Runs against a real window, which needs keyboard focus and a settled pointer before a test can
// begin. Bridge state is reset around the platform's lifetime, because it is not tied to the
// window.
class VekInputDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        // 640 x 360 points showing a 1920 x 1080 logical window without bars: the
        // classic picture is the middle 1440 x 1080.
        NimbraInitDesc desc = VekPlatform_Desc(640, 360, 1920, 1080);
        desc.asset_root = assets.path().c_str();
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << SDL_GetError();
        // Mouse flight is off, so a cockpit snapshot does not capture the pointer in these tests.
        const VekMouseFlightOptions no_mouse_flight = {0, VEK_MOUSE_FLIGHT_CLASSIC, 5, 1};
        VekMouseFlight_SetOptions(&no_mouse_flight);
        ASSERT_TRUE(focus_and_point_at(960, 540)) << "the window got no focus or the pointer kept moving";
    }
    void TearDown() override
    {
        Nimbra_Shutdown();
        reset();
    }
    void reset()
    {
        VekInput_Reset();
        // With no replacement operations the bridge uses the platform's own pointer calls, which
        // the warp test depends on.
        VekInput_SetPointerOps(nullptr);
        VekKeyboardMapping_Reset();
        VekInputActions_Reset();
        VekMouseFlight_ResetAll();
    }
    // Gives the window keyboard focus and puts the host pointer over a logical point;
    // true once a frame begin sees both.
    bool focus_and_point_at(int32_t lx, int32_t ly)
    {
        SDL_Window* window = Nimbra_MainWindow();
        // The window system grants focus and moves the pointer in its own time, so the request is
        // repeated, with 10 ms between tries and at most 50 of them.
        for (int attempt = 0; attempt < 50; ++attempt) {
            SDL_RaiseWindow(window);
            SDL_SetWindowInputFocus(window);
            Nimbra_WarpMouseLogical(lx, ly);
            SDL_Delay(10);
            Nimbra_BeginFrame();
            const NimbraInputSnapshot* s = Nimbra_InputSnapshot();
            // 1920 logical units over 640 window points make three units per point. Dividing by 3
            // accepts a position anywhere inside the wanted point, as the pointer cannot be placed
            // more finely.
            if (s->window_focus && s->pointer_in_view && s->mouse_x / 3 == lx / 3 && s->mouse_y / 3 == ly / 3) {
                return true;
            }
        }
        return false;
    }
    // One display frame as the frame loop runs the input bridge.
    void frame()
    {
        const uint64_t elapsed = Nimbra_BeginFrame();
        NimbraInputSnapshot* s = Nimbra_InputSnapshot();
        VekInput_UpdateCapture(VekSnapshot_Current(), false);
        VekInput_UpdateKeyboard(s, false);
        VekInput_BeginFrame(elapsed);
    }
    VekTempDir assets;
};

TEST_F(VekInputDisplayTest, KeysAndTextReachTheClassicQueue)
{
    VekTestInput_GameSnapshot({VEK_SCENE_FRONTEND, 0, 0, 0, 0});
    frame();
    // Drops keys that reached the window while it was starting, so the comparison below sees only
    // the pushed ones.
    drain();
    push(key_event(true, SDL_SCANCODE_A));
    push(text_event("a"));
    push(key_event(false, SDL_SCANCODE_A));
    push(key_event(true, SDL_SCANCODE_UP));
    push(key_event(false, SDL_SCANCODE_UP));
    push(key_event(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
    push(key_event(true, SDL_SCANCODE_F2, KMOD_LSHIFT));
    push(key_event(false, SDL_SCANCODE_F2, KMOD_LSHIFT));
    frame();
    EXPECT_EQ(VekInput_ModifierKeys(), 3);
    // The letter was pushed first but comes last: within a frame the special keys are queued
    // before the typed text. Shift also changes the code of F2, here to 0x55.
    EXPECT_EQ(drain(), (Keys{0, 0x55, 0, 0x48, 'a'}));
    push(key_event(false, SDL_SCANCODE_LSHIFT));
    // Alt with a letter becomes an extended key, and the character that comes along with it must
    // not be queued as well.
    push(key_event(true, SDL_SCANCODE_E, KMOD_LALT));
    push(text_event("e"));
    frame();
    EXPECT_EQ(drain(), (Keys{0, 0x12}));
}

TEST_F(VekInputDisplayTest, FlightKeysGoThroughTheBindings)
{
    VekKeyboardBindings b;
    memset(&b, 0, sizeof(b));
    // The binding names Shift in general, so the right Shift key used below matches it.
    b.bindings[0] = {VekKeySource(NIMBRA_KEY_T, NIMBRA_MOD_SHIFT), VEK_ACTION_TARGET_PREV};
    b.bindings[1] = {VekKeySource(NIMBRA_KEY_SPACE, 0), VEK_ACTION_FIRE_WEAPON};
    b.count = 2;
    VekKeyboardMapping_Install(&b);
    VekTestInput_GameSnapshot({VEK_SCENE_FLIGHT, 0, 0, 0, 0});
    frame();
    push(key_event(true, SDL_SCANCODE_T, KMOD_RSHIFT));
    push(text_event("T"));
    push(key_event(false, SDL_SCANCODE_T, KMOD_RSHIFT));
    push(key_event(true, SDL_SCANCODE_SPACE));
    push(key_event(false, SDL_SCANCODE_SPACE));
    frame();
    // The bound action queues its own key, y. The typed T is not passed on during flight, or the
    // game would act on two keys.
    EXPECT_EQ(drain(), Keys{'y'});
    int16_t axes[3], buttons = 0;
    // Press and release of the space bar fell into the same frame, so without a latch the game
    // would read the button as up.
    VekInput_ReadJoystick(0, axes, 3, &buttons);
    EXPECT_EQ(buttons, 1) << "the short tap of fire is latched";
}

TEST_F(VekInputDisplayTest, ClickAndCursorWarp)
{
    VekTestInput_GameSnapshot({VEK_SCENE_FRONTEND, 0, 0, 160, 100});
    frame();
    // Values the call would not return here, so an output left unwritten shows up.
    int16_t b = -1, x = -1, y = -1;
    VekInput_GetMousePosition(&b, &x, &y);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 100);

    push(button_event(true, SDL_BUTTON_LEFT));
    push(button_event(false, SDL_BUTTON_LEFT));
    frame();
    VekInput_GetMousePosition(&b, &x, &y);
    EXPECT_EQ(b, VEK_MOUSE_BUTTON_LEFT);
    frame();
    VekInput_GetMousePosition(&b, nullptr, nullptr);
    EXPECT_EQ(b, 0);

    // The game moves its cursor to the top-left pixel: the host pointer follows to the
    // pixel's centre and the next frame still finds the cursor there.
    VekInput_SetMousePosition(0, 0);
    // One classic pixel covers 4.5 by 5.4 logical units. The centre of pixel 0, 0 lies at 240 +
    // 2.25 and 2.7, which is cut to 242 and 2.
    EXPECT_EQ(Nimbra_InputSnapshot()->mouse_x, 242);
    EXPECT_EQ(Nimbra_InputSnapshot()->mouse_y, 2);
    VekTestInput_GameSnapshot({VEK_SCENE_FRONTEND, 0, 0, 0, 0});
    bool settled = false;
    // The warp comes back through the window system and may take a few frames, so the position is
    // polled up to 20 times.
    for (int attempt = 0; attempt < 20 && !settled; ++attempt) {
        SDL_Delay(10);
        frame();
        VekInput_GetMousePosition(nullptr, &x, &y);
        settled = x == 0 && y == 0;
    }
    EXPECT_TRUE(settled) << x << "," << y;
}

} // namespace
