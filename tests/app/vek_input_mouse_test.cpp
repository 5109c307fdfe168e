/*
 * Tests how the bridge turns input snapshots into the DOS mouse, without a window. Each simulated
 * frame fills a snapshot, runs the keyboard, decides on pointer capture and starts the input
 * frame; the test then reads buttons, position and movement as the game would. Without capture the
 * cursor follows the pointer's place in the picture, with capture it follows relative motion or
 * feeds the mouse-flight stick. Calls to the host pointer end in a recording fake that can be told
 * to fail.
 */
#include "app/vek_input.h"

#include "app/support/input_frames.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_mouse_flight.h"
#include "platform/nimbra_input.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint8_t CTRL = NIMBRA_MOD_CTRL, ALT = NIMBRA_MOD_ALT;
constexpr uint8_t LEFT = 1, MIDDLE = 2, RIGHT = 3; // SDL button numbers

// Records the host pointer calls and fails them on request.
struct FakePointer {
    // Calls are kept in order, including refused ones, so a test can tell a retry from a call that
    // was never made.
    std::vector<bool> relative_calls;
    std::vector<std::pair<int32_t, int32_t>> warps;
    std::vector<bool> visibility_calls;
    bool fail_relative = false;
    bool fail_warp = false;
    bool fail_visibility = false;
};
// The operations table below holds the address of this object, so a test resets its contents and
// never replaces the object itself.
FakePointer s_pointer;

using Point = std::pair<int16_t, int16_t>;
// Narrows to the 16-bit pair that the position and movement helpers return, so expectations can be
// written with plain integers.
Point P(int32_t x, int32_t y) { return Point((int16_t)x, (int16_t)y); }

// The first member is handed back to each callback as its user pointer. The callbacks switch
// relative mode, warp the pointer and change its visibility, and they report failure by returning
// false.
const VekInputPointerOps kFakeOps = {
    &s_pointer,
    [](void* u, bool on) {
        auto* p = (FakePointer*)u;
        p->relative_calls.push_back(on);
        return !p->fail_relative;
    },
    [](void* u, int32_t x, int32_t y) {
        auto* p = (FakePointer*)u;
        p->warps.push_back({x, y});
        return !p->fail_warp;
    },
    [](void* u, bool visible) {
        auto* p = (FakePointer*)u;
        p->visibility_calls.push_back(visible);
        return !p->fail_visibility;
    },
};

// Holds one input snapshot and one game state that last through a test. What a test sets in one
// frame, such as a pointer position or a screen number, stays in force until it is changed.
class VekInputMouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        // Clears the recorded calls and the failure flags after the reset, so that calls made by
        // the reset are not counted.
        s_pointer = FakePointer{};
        VekInput_SetPointerOps(&kFakeOps);
        memset(&input, 0, sizeof(input));
        VekTestInput_BeginFrame(&input);
        // Begins in the front end, where the pointer is tracked by its position and not captured.
        game = {VEK_SCENE_FRONTEND, 0, 0, 0, 0};
    }
    void TearDown() override
    {
        reset();
        VekInput_SetPointerOps(nullptr);
    }
    void reset()
    {
        VekInput_Reset();
        VekKeyboardMapping_Reset();
        VekInputActions_Reset();
        VekMouseFlight_ResetAll();
    }
    // Only the switch and the mode vary; the two other options stay the same in all tests here.
    void mouse_flight(uint8_t enabled, int32_t mode = VEK_MOUSE_FLIGHT_CLASSIC)
    {
        const VekMouseFlightOptions o = {enabled, mode, 5, 1};
        VekMouseFlight_SetOptions(&o);
    }
    // One display frame: the input events, the capture decision, the keyboard and the
    // frame start, in the frame loop's order.
    template <typename F>
    void frame(F fill, bool settings_open = false)
    {
        // Starts a new frame in the same snapshot. A button pressed in an earlier frame stays down
        // until a later one releases it.
        VekTestInput_BeginFrame(&input);
        fill(&input);
        const VekSnapshot* s = VekTestInput_GameSnapshot(game);
        VekInput_UpdateKeyboard(&input, settings_open);
        VekInput_UpdateCapture(s, settings_open);
        // While the settings window is open the input frame is not started, although the keyboard
        // and the capture decision still run. The elapsed time is 16000 microseconds per frame.
        if (!settings_open) VekInput_BeginFrame(16000);
    }
    void frame() { frame([](NimbraInputSnapshot*) {}); }
    void pointer_at(int32_t x, int32_t y)
    {
        input.mouse_x = x;
        input.mouse_y = y;
    }
    // Reading the buttons also uses up a short click that was waiting, so a second call within a
    // test can give another answer.
    int16_t buttons()
    {
        int16_t b = -1;
        VekInput_GetMousePosition(&b, nullptr, nullptr);
        return b;
    }
    std::pair<int16_t, int16_t> position()
    {
        int16_t x = -1, y = -1;
        VekInput_GetMousePosition(nullptr, &x, &y);
        return {x, y};
    }
    // Reading takes the pending movement away. Tests therefore call it once for each value they
    // want, or just to clear it.
    std::pair<int16_t, int16_t> movement()
    {
        int16_t x = -1, y = -1;
        VekInput_GetMouseMovement(&x, &y);
        return {x, y};
    }
    NimbraInputSnapshot input;
    VekTestGameState game;
};

TEST_F(VekInputMouseTest, StartValues)
{
    EXPECT_EQ(position(), P(160, 100));
    // Before any input the cursor stands in the middle of the 320 x 200 framebuffer.
    float fx = 0, fy = 0;
    VekInput_CursorFramebufferPosition(&fx, &fy);
    EXPECT_EQ(fx, 160.0f);
    EXPECT_EQ(fy, 100.0f);
    EXPECT_EQ(buttons(), 0) << "no input snapshot yet";
    EXPECT_FALSE(VekInput_CaptureActive());
    EXPECT_FALSE(VekInput_AbsoluteCursorActive());
    // Both outputs may be null; the call still answers whether a stick is active.
    EXPECT_FALSE(VekGameShell_ReadMouseStick(nullptr, nullptr));
}

TEST_F(VekInputMouseTest, PointerMapsIntoTheFramebuffer)
{
    struct Case {
        int32_t lx, ly;
        int16_t x, y;
    };
    // The picture starts at 240 and has 4.5 by 5.4 units per pixel. At 244, 5 the offsets give
    // 0.89 and 0.93, still pixel 0, 0; at 245, 6 both give 1.11, pixel 1, 1. Points in the side
    // bars are held at the nearest edge, so 0 gives column 0 and 1919 gives 319.
    const Case cases[] = {
        {240, 0, 0, 0},      {1679, 1079, 319, 199}, {960, 540, 160, 100}, {244, 5, 0, 0},
        {245, 6, 1, 1},      {0, 500, 0, 92},        {1919, 1079, 319, 199},
    };
    for (const Case& c : cases) {
        pointer_at(c.lx, c.ly);
        frame();
        EXPECT_TRUE(VekInput_AbsoluteCursorActive());
        EXPECT_EQ(position(), P(c.x, c.y)) << c.lx << "," << c.ly;
        // The movement is the pointer's distance from the game's cursor (at 0, 0).
        EXPECT_EQ(movement(), P(c.x, c.y)) << c.lx << "," << c.ly;
        EXPECT_EQ(movement(), P(0, 0)) << "read once";
    }
    // Following the pointer by position must not touch the relative mode at all.
    EXPECT_TRUE(s_pointer.relative_calls.empty());
}

TEST_F(VekInputMouseTest, LayoutAndFramebufferSize)
{
    // A window without side bars: logical and classic area are the same, so 719 maps to 719 * 640
    // / 1440 = 319.6, which is pixel 319.
    const VekInputRect logical = {0, 0, 1440, 1080}, classic = {0, 0, 1440, 1080};
    VekInput_SetClassicLayout(&logical, &classic);
    VekInput_SetFramebufferSize(640, 480);
    pointer_at(719, 539);
    frame();
    EXPECT_EQ(position(), P(319, 239));

    // Ignored layouts and sizes.
    const VekInputRect empty = {0, 0, 0, 1080};
    // Empty or null rectangles and sizes of zero or less leave the former mapping in place, so the
    // same pointer still gives the same pixel.
    VekInput_SetClassicLayout(&empty, &classic);
    VekInput_SetClassicLayout(&logical, &empty);
    VekInput_SetClassicLayout(nullptr, &classic);
    VekInput_SetFramebufferSize(0, 200);
    VekInput_SetFramebufferSize(320, -1);
    frame();
    EXPECT_EQ(position(), P(319, 239));

    // A new size rescales the cursor.
    VekInput_SetFramebufferSize(320, 200);
    float fx, fy;
    VekInput_CursorFramebufferPosition(&fx, &fy);
    // The rescaling happens in the size call itself, with no frame in between. It keeps the
    // fraction: 319.56 of 640 becomes 159.78 of 320.
    EXPECT_FLOAT_EQ(fx, 719.0f * 640.0f / 1440.0f * 0.5f);
    EXPECT_FLOAT_EQ(fy, 539.0f * 480.0f / 1080.0f * (200.0f / 480.0f));
}

TEST_F(VekInputMouseTest, PillarboxCursorReachesTheBars)
{
    // The first argument lets the cursor leave the classic picture for the side bars; it has to be
    // set before the frame that moves the pointer there.
    VekInput_UpdateCursor(true, 0, 0);
    pointer_at(0, 0);
    frame();
    float fx, fy;
    VekInput_CursorFramebufferPosition(&fx, &fy);
    // The bar is 240 units wide, which is 53.33 framebuffer pixels, so the drawn cursor stands at
    // a negative column.
    EXPECT_NEAR(fx, -240.0f * 320.0f / 1440.0f, 1e-3);
    EXPECT_EQ(fy, 0.0f);
    EXPECT_EQ(position(), P(0, 0)) << "the game still sees its framebuffer";
    pointer_at(1919, 1079);
    frame();
    VekInput_CursorFramebufferPosition(&fx, &fy);
    // The right edge lies 1680 units from the start of the picture, or 373.33 pixels. One pixel is
    // taken off, as for the last column inside the picture, which leaves 372.33.
    EXPECT_NEAR(fx, 1680.0f * 320.0f / 1440.0f - 1.0f, 1e-3) << "the window's right edge";
    EXPECT_EQ(fy, 199.0f);
    // Without pillarbox the next cursor update pulls it back.
    VekInput_UpdateCursor(false, 0, 0);
    VekInput_CursorFramebufferPosition(&fx, &fy);
    EXPECT_EQ(fx, 319.0f);
    EXPECT_EQ(fy, 199.0f);
}

TEST_F(VekInputMouseTest, GameCursorWarpsToThePixelCentre)
{
    // The position the game asks for, the logical point the pointer is sent to, and the position
    // the game reads afterwards.
    struct Case {
        int16_t x, y;
        int32_t wx, wy;
        int16_t fx, fy;
    };
    // The warp aims at the middle of the pixel: column 319 gives 240 + 319.5 * 4.5 = 1677.75, cut
    // to 1677. A request outside the framebuffer is clamped first, so -5, 300 is treated as 0,
    // 199.
    const Case cases[] = {
        {0, 0, 242, 2, 0, 0},
        {319, 199, 1677, 1077, 319, 199},
        {-5, 300, 242, 1077, 0, 199},
        {160, 100, 962, 542, 160, 100},
    };
    for (const Case& c : cases) {
        // One recorded warp per row is expected, so the list is emptied before each request.
        s_pointer.warps.clear();
        VekInput_SetMousePosition(c.x, c.y);
        ASSERT_EQ(s_pointer.warps.size(), 1u);
        EXPECT_EQ(s_pointer.warps[0], std::make_pair(c.wx, c.wy)) << c.x << "," << c.y;
        EXPECT_EQ(position(), P(c.fx, c.fy));
    }
    float fx, fy;
    VekInput_CursorFramebufferPosition(&fx, &fy);
    // The cut to whole units moves the cursor a little: 722 units give 160.44 rather than 160. The
    // game still reads 160, because the fraction is dropped.
    EXPECT_FLOAT_EQ(fx, 722.0f * 320.0f / 1440.0f); // recomputed from the warped point
    EXPECT_FLOAT_EQ(fy, 542.0f * 200.0f / 1080.0f);

    // A failed warp keeps the game's position.
    s_pointer.fail_warp = true;
    // With no warped point to recompute from, the cursor is exactly what the game asked for.
    VekInput_SetMousePosition(10, 20);
    VekInput_CursorFramebufferPosition(&fx, &fy);
    EXPECT_EQ(fx, 10.0f);
    EXPECT_EQ(fy, 20.0f);
}

TEST_F(VekInputMouseTest, ShortClickIsReportedOnce)
{
    // Down and up arrive in one frame, so the button is already up when the game looks; only the
    // remembered press can report it.
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Button(s, LEFT, true);
        VekTestInput_Button(s, LEFT, false);
    });
    frame(); // not read in between: still pending
    EXPECT_EQ(buttons(), VEK_MOUSE_BUTTON_LEFT);
    frame();
    EXPECT_EQ(buttons(), 0);

    // The right button stays down while the middle one is tapped. One read must join the held
    // state with the waiting click.
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Button(s, RIGHT, true);
        VekTestInput_Button(s, MIDDLE, true);
        VekTestInput_Button(s, MIDDLE, false);
    });
    EXPECT_EQ(buttons(), VEK_MOUSE_BUTTON_RIGHT | VEK_MOUSE_BUTTON_MIDDLE);
    frame();
    EXPECT_EQ(buttons(), VEK_MOUSE_BUTTON_RIGHT) << "held";

    // Without focus no press is taken and pending ones are dropped.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Button(s, LEFT, true); });
    // Focus goes in the same frame as the releases. The left press of the frame before was not
    // read yet and would otherwise still be reported.
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Button(s, LEFT, false);
        VekTestInput_Button(s, RIGHT, false);
        s->window_focus = 0;
    });
    EXPECT_EQ(buttons(), 0);
}

TEST_F(VekInputMouseTest, CockpitWithoutMouseFlightHidesButtonsWithTheCursor)
{
    mouse_flight(0);
    game = {VEK_SCENE_FLIGHT, 0, 0, 0, 0};
    VekInput_ShowCursor(false);
    // The press is made while the cursor is hidden and is kept down, so the later frame can tell
    // hidden from lost.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Button(s, LEFT, true); });
    EXPECT_EQ(buttons(), 0);
    EXPECT_FALSE(VekInput_CaptureActive());
    EXPECT_FALSE(VekInput_AbsoluteCursorActive());
    VekInput_ShowCursor(true);
    frame();
    EXPECT_EQ(buttons(), VEK_MOUSE_BUTTON_LEFT) << "held, shown again";
    EXPECT_TRUE(VekInput_AbsoluteCursorActive());
    // The map room is a capture screen whatever the mouse-flight setting.
    game.flight_screen = 2;
    VekInput_ShowCursor(false);
    frame();
    EXPECT_TRUE(VekInput_CaptureActive());
    EXPECT_EQ(buttons(), VEK_MOUSE_BUTTON_LEFT);
}

TEST_F(VekInputMouseTest, CaptureDecisions)
{
    // The inputs come first: scene, screen, replay mode, mouse flight, cursor, focus and settings
    // window. The last three are the expected capture, absolute tracking and active mouse flight.
    struct Case {
        int32_t kind;
        uint8_t screen, replay;
        uint8_t mouse_flight;
        bool cursor_shown;
        int32_t focus;
        bool settings;
        bool capture, absolute, flight_active;
    };
    // The first row has what capture in the cockpit needs: flight scene, mouse flight on, hidden
    // cursor, focus and no settings window. Showing the cursor there leads to absolute tracking,
    // while losing focus or opening the settings leaves neither mode. Screens 2 and 9 capture with
    // mouse flight off. Screens 1 and 8, loading and the front end track the pointer even with the
    // game's cursor hidden.
    const Case cases[] = {
        {VEK_SCENE_FLIGHT, 0, 0, 1, false, 1, false, true, false, true},
        {VEK_SCENE_FLIGHT, 0, 2, 1, false, 1, false, true, false, false}, // viewing a replay: no mouse flight
        {VEK_SCENE_FLIGHT, 0, 0, 0, false, 1, false, false, false, false},
        {VEK_SCENE_FLIGHT, 0, 0, 0, true, 1, false, false, true, false},
        {VEK_SCENE_FLIGHT, 0, 0, 1, true, 1, false, false, true, false},
        {VEK_SCENE_FLIGHT, 0, 0, 1, false, 0, false, false, false, false},
        {VEK_SCENE_FLIGHT, 0, 0, 1, false, 1, true, false, false, false},
        {VEK_SCENE_FLIGHT, 2, 0, 0, false, 1, false, true, false, false},
        {VEK_SCENE_FLIGHT, 9, 0, 0, false, 1, false, true, false, false},
        {VEK_SCENE_FLIGHT, 1, 0, 1, false, 1, false, false, true, false},
        {VEK_SCENE_FLIGHT, 8, 0, 1, false, 1, false, false, true, false},
        {VEK_SCENE_FLIGHT_LOADING, 0, 0, 1, false, 1, false, false, true, false},
        {VEK_SCENE_FRONTEND, 2, 0, 1, false, 1, false, false, true, false},
        {VEK_SCENE_FRONTEND, 0, 0, 1, true, 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Runs the fixture's setup again, so no capture state, cursor setting or recorded call
        // passes from one row to the next.
        SetUp();
        mouse_flight(c.mouse_flight);
        VekInput_ShowCursor(c.cursor_shown);
        game = {c.kind, c.screen, c.replay, 0, 0};
        frame([&](NimbraInputSnapshot* s) { s->window_focus = c.focus; }, c.settings);
        EXPECT_EQ(VekInput_CaptureActive(), c.capture)
            << c.kind << "/" << (int)c.screen << " mf " << (int)c.mouse_flight;
        EXPECT_EQ(VekInput_AbsoluteCursorActive(), c.absolute) << c.kind << "/" << (int)c.screen;
        EXPECT_EQ(VekMouseFlight_FlightActive(), c.flight_active) << c.kind << "/" << (int)c.screen;
        // A capture takes exactly one relative-mode call. A row without capture makes none, since
        // there is nothing to switch off.
        EXPECT_EQ(s_pointer.relative_calls.size(), c.capture ? 1u : 0u);
    }
}

TEST_F(VekInputMouseTest, PointerReleaseAndTheEatenRecapturingClick)
{
    game = {VEK_SCENE_FLIGHT, 2, 0, 0, 0}; // the map room
    VekInput_ShowCursor(false);
    // The first frame takes the pointer, which the release below needs as its starting point.
    frame();
    ASSERT_TRUE(VekInput_CaptureActive());
    VekInput_SyncSystemCursor(false);
    EXPECT_TRUE(s_pointer.visibility_calls.empty()) << "the relative switch already hid it";

    // Ctrl+Alt+M hands the pointer back to the host without leaving the screen, and the capture
    // ends in the same frame.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_M, CTRL | ALT, true); });
    EXPECT_FALSE(VekInput_CaptureActive());
    EXPECT_TRUE(VekInput_PointerReleased());
    // The argument asks for a hidden pointer, but a released pointer is shown all the same, or the
    // user could not see it outside the game.
    VekInput_SyncSystemCursor(false);
    EXPECT_EQ(s_pointer.visibility_calls, std::vector<bool>{true});
    // The shortcut key was kept from the game: no 'm' in the map room's queue.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_M, CTRL | ALT, true, true); });
    EXPECT_FALSE(VekGameShell_KeyPending());
    EXPECT_FALSE(VekInput_CaptureActive()) << "a repeat is no toggle";

    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Key(s, NIMBRA_KEY_M, CTRL | ALT, false);
        VekTestInput_Button(s, LEFT, true);
    });
    EXPECT_TRUE(VekInput_CaptureActive()) << "captured again in the frame of the click";
    EXPECT_FALSE(VekInput_PointerReleased());
    EXPECT_EQ(buttons(), 0) << "the click is eaten";
    VekInput_SyncSystemCursor(false);
    EXPECT_EQ(s_pointer.visibility_calls, std::vector<bool>{true}) << "hidden already by the switch";
    // Lets go of the button that ended the release. A press that had merely been hidden for one
    // frame would surface here as a waiting click.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Button(s, LEFT, false); });
    EXPECT_EQ(buttons(), 0) << "the eaten press is not pending later";

    // A click outside the picture does not end a release.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT); });
    ASSERT_TRUE(VekInput_PointerReleased());
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Button(s, LEFT, true);
        // The pointer is outside the picture, so the click does not count as a return to the game.
        s->pointer_in_view = 0;
    });
    EXPECT_TRUE(VekInput_PointerReleased());
    // Two toggles in one frame cancel out.
    frame([](NimbraInputSnapshot* s) {
        VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT);
        VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT);
    });
    EXPECT_TRUE(VekInput_PointerReleased());
    // Leaving the capture screen forgets the release.
    game.flight_screen = 1;
    // Screen 1 does not capture, so a release has no meaning there. If it were kept, the next
    // capture screen would start with the pointer still free.
    frame();
    EXPECT_FALSE(VekInput_PointerReleased());
}

TEST_F(VekInputMouseTest, ReleasedPointerWithSettingsOpen)
{
    game = {VEK_SCENE_FLIGHT, 2, 0, 0, 0};
    VekInput_ShowCursor(false);
    // Captures first; the shortcut in the next frame then has a capture to end.
    frame();
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT); });
    ASSERT_TRUE(VekInput_PointerReleased());
    // With the settings window open the shortcut is not looked at, a click still ends
    // the release (and is eaten) but capture stays off until the window closes.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT); }, true);
    EXPECT_TRUE(VekInput_PointerReleased());
    frame([](NimbraInputSnapshot* s) { VekTestInput_Button(s, LEFT, true); }, true);
    EXPECT_FALSE(VekInput_PointerReleased());
    // The release is over, yet the open settings window alone is enough to keep the pointer free.
    EXPECT_FALSE(VekInput_CaptureActive());
    EXPECT_EQ(buttons(), 0);
    VekInput_SyncSystemCursor(true);
    EXPECT_EQ(s_pointer.visibility_calls.back(), true);
    // The window is closed in this frame, and capture returns without another click because the
    // release has already ended.
    frame();
    EXPECT_TRUE(VekInput_CaptureActive());
}

TEST_F(VekInputMouseTest, FailedSwitchIsRetriedAndCaptureEndSkipsAFrame)
{
    game = {VEK_SCENE_FLIGHT, 9, 0, 0, 0}; // the replay viewer
    VekInput_ShowCursor(false);
    // The host refuses the switch, so the bridge must not act as if it had the pointer.
    s_pointer.fail_relative = true;
    frame();
    EXPECT_FALSE(VekInput_CaptureActive());
    s_pointer.fail_relative = false;
    frame();
    EXPECT_TRUE(VekInput_CaptureActive());
    // One attempt per frame: the refused one and the one that succeeded. The later frames do not
    // repeat the call.
    EXPECT_EQ(s_pointer.relative_calls, (std::vector<bool>{true, true}));

    // Captured: relative motion moves the cursor, clamped to the framebuffer.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Motion(s, 30, -500); });
    // Starts from the centre: 160 + 30 is 190, while 100 - 500 stops at row 0.
    EXPECT_EQ(position(), P(190, 0));
    int16_t dx = 0, dy = 0;
    VekInput_GetMouseMovement(&dx, &dy); // the same motion per 64000 us of two frames
    // Two frames of 16000 make 32000 microseconds, so the motion is scaled by 64000 / 32000 = 2.
    // The 30 becomes 60, and -500 becomes -1000 although the cursor itself stopped at the edge.
    EXPECT_EQ(dx, 60);
    EXPECT_EQ(dy, -1000);

    // The game shows its cursor: capture ends, and the pointer position of the next
    // frame is not taken.
    VekInput_ShowCursor(true);
    pointer_at(960, 540);
    frame();
    EXPECT_FALSE(VekInput_CaptureActive());
    EXPECT_TRUE(VekInput_AbsoluteCursorActive());
    EXPECT_EQ(position(), P(190, 0)) << "one frame skipped";
    // The second frame after the capture takes the pointer again: 960, 540 is the middle of the
    // picture and gives 160, 100.
    frame();
    EXPECT_EQ(position(), P(160, 100));
}

TEST_F(VekInputMouseTest, CaptureChangesResetMouseFlight)
{
    // The virtual stick keeps its deflection between frames, which makes a missing reset visible;
    // the test needs a mode with such a memory.
    mouse_flight(1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK);
    game = {VEK_SCENE_FLIGHT, 0, 0, 0, 0};
    VekInput_ShowCursor(false);
    frame();
    ASSERT_TRUE(VekMouseFlight_FlightActive());
    int16_t x, y;
    ASSERT_TRUE(VekGameShell_ReadMouseStick(&x, &y));
    frame([](NimbraInputSnapshot* s) { VekTestInput_Motion(s, 40, 0); });
    ASSERT_TRUE(VekGameShell_ReadMouseStick(&x, &y));
    // The 40 units of motion come out as a deflection of 20 with the options used here.
    EXPECT_EQ(x, 20);
    // Starts at a value other than 0, so the zero below must have been written by the call.
    int16_t dx = 9, dy = 9;
    VekInput_GetMouseMovement(&dx, &dy);
    EXPECT_EQ(dx, 0) << "the stick takes the motion";

    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_M, CTRL | ALT); });
    EXPECT_FALSE(VekInput_CaptureActive());
    // While the pointer is released there is no stick, so the game cannot go on steering with the
    // last deflection.
    EXPECT_FALSE(VekGameShell_ReadMouseStick(&x, &y));
    frame([](NimbraInputSnapshot* s) { VekTestInput_Button(s, LEFT, true); });
    ASSERT_TRUE(VekInput_CaptureActive());
    ASSERT_TRUE(VekGameShell_ReadMouseStick(&x, &y));
    // Without the reset on recapture the old 20 would still be there and the ship would turn at
    // once.
    EXPECT_EQ(x, 0) << "centred again";
}

TEST_F(VekInputMouseTest, GameCursorIsAdoptedAfterThreeStillFrames)
{
    pointer_at(960, 540);
    frame(); // absolute tracking: cursor at 160, 100, the game's at 0, 0
    // This read also clears the movement, so the loop below starts with nothing pending.
    EXPECT_EQ(movement(), P(160, 100));
    // The game moves its cursor (snapshot and presentation agree) while the pointer moves.
    game.cursor_x = 50;
    game.cursor_y = 60;
    for (int i = 0; i < 5; ++i) {
        // Nine units are two framebuffer pixels, so five steps take the cursor from 160 to 170.
        pointer_at(960 + 9 * (i + 1), 540);
        frame();
        // Clears the pending movement in each pass, so that the moving pointer alone is what holds
        // the adoption back.
        movement();
        VekInput_UpdateCursor(false, 50, 60);
    }
    EXPECT_TRUE(s_pointer.warps.empty());
    EXPECT_EQ(position(), P(170, 100));
    // The pointer stands still, but the game has not followed: motion stays pending.
    frame();
    VekInput_UpdateCursor(false, 50, 60);
    EXPECT_TRUE(s_pointer.warps.empty());
    // The game follows the pointer: nothing pending, three still frames pass.
    game.cursor_x = 170;
    game.cursor_y = 100;
    // Now the game agrees with the pointer, and the count of still frames begins here.
    for (int i = 0; i < 2; ++i) {
        frame();
        VekInput_UpdateCursor(false, 175, 110); // not yet: only 1 and 2 still frames
    }
    EXPECT_TRUE(s_pointer.warps.empty());
    EXPECT_EQ(position(), P(170, 100));
    // The third still frame adopts the game's own move.
    frame();
    VekInput_UpdateCursor(false, 175, 110);
    ASSERT_EQ(s_pointer.warps.size(), 1u);
    // The pixel centre in whole numbers: 351 / 640 is 175.5 / 320 and 221 / 400 is 110.5 / 200.
    // That gives 240 + 789 = 1029 and 596, with the fractions cut off.
    EXPECT_EQ(s_pointer.warps[0], std::make_pair(240 + (351 * 1440) / 640, (221 * 1080) / 400));
    EXPECT_EQ(position(), P(175, 110));
}

TEST_F(VekInputMouseTest, HostPointerVisibilityIsAppliedOnChange)
{
    // The bridge does not know the host's state yet, so the first request goes through whatever it
    // asks for.
    VekInput_SyncSystemCursor(false);
    EXPECT_EQ(s_pointer.visibility_calls, std::vector<bool>{false}) << "nothing applied yet";
    VekInput_SyncSystemCursor(false);
    EXPECT_EQ(s_pointer.visibility_calls.size(), 1u);
    // A refused change is not remembered as done, so the same request reaches the host again on
    // the next call.
    s_pointer.fail_visibility = true;
    VekInput_SyncSystemCursor(true);
    VekInput_SyncSystemCursor(true);
    EXPECT_EQ(s_pointer.visibility_calls, (std::vector<bool>{false, true, true})) << "retried after a failure";
    s_pointer.fail_visibility = false;
    VekInput_SyncSystemCursor(true);
    VekInput_SyncSystemCursor(true);
    // One call to hide, two refused calls to show and one that worked make four. The last request
    // finds the pointer already visible and adds none.
    EXPECT_EQ(s_pointer.visibility_calls.size(), 4u);
}

} // namespace
