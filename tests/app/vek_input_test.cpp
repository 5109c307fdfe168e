/*
 * Checks the game's input layer by feeding hand-built platform snapshots through it and comparing
 * the keys, modifier flags, joystick values and throttle commands that come out. Most keyboard
 * tests go through frame(), which fills a snapshot, updates the keyboard, runs the frame step and
 * empties the key queue. The game scene set beforehand decides between the classic translation and
 * the flight bindings. The input modules keep their state outside the fixture, so it is reset
 * around each test. The axis, dead zone, throttle and hook tests call the conversion functions
 * directly with tables of worked values.
 */
#include "app/vek_input.h"

#include "app/support/input_frames.h"
#include "game/flight/vek_axis_input_hook.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_mouse_flight.h"
#include "game/flight/vek_user_timing.h"
#include "platform/nimbra_input.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr uint8_t SHIFT = NIMBRA_MOD_SHIFT, ALT = NIMBRA_MOD_ALT;
using Keys = std::vector<int16_t>;

// Loops on KeyPending rather than on the value read, because ReadKey gives 0 both for an empty
// queue and for the first half of an extended key such as 0, 0x48.
Keys drain(void)
{
    Keys keys;
    while (VekGameShell_KeyPending()) keys.push_back(VekGameShell_ReadKey());
    return keys;
}

class VekInputTest : public ::testing::Test {
protected:
    // Starts in the frontend scene, so a test gets the classic translation unless it switches to
    // cockpit() or sets a scene of its own.
    void SetUp() override
    {
        reset();
        // The member has no initializer, so its bytes are indeterminate until cleared here.
        memset(&input, 0, sizeof(input));
        frontend();
    }
    // Resets again at the end so that bindings, queued keys or suppressed keys do not reach tests
    // of other suites in the same process.
    void TearDown() override { reset(); }
    void reset()
    {
        VekInput_Reset();
        VekKeyboardMapping_Reset();
        VekInputActions_Reset();
        VekMouseFlight_ResetAll();
        // The hook has a switch of its own, and the scale test at the end turns it off for some
        // cases. Setting it here keeps that from leaking into other tests.
        VekAxisInputHook_SetEnabled(true);
    }
    void frontend() { VekTestInput_GameSnapshot({VEK_SCENE_FRONTEND, 0, 0, 0, 0}); }
    void cockpit() { VekTestInput_GameSnapshot({VEK_SCENE_FLIGHT, 0, 0, 0, 0}); }
    // One display frame of keyboard input as the frame loop runs it.
    Keys frame(const std::function<void(NimbraInputSnapshot*)>& fill, bool block = false)
    {
        // The order matters: the frame is opened first, then filled, then read by the keyboard
        // update. The keys are drained after VekInput_BeginFrame, so whatever that step queues is
        // in the result too.
        VekTestInput_BeginFrame(&input);
        fill(&input);
        VekInput_UpdateKeyboard(&input, block);
        VekInput_BeginFrame(16667);
        return drain();
    }
    // One snapshot serves the whole test, which lets a key go down in one frame and repeat or come
    // up in a later one.
    NimbraInputSnapshot input;
};

// --- Key queue ---------------------------------------------------------------------------

TEST_F(VekInputTest, QueueHoldsSixtyThreeKeys)
{
    EXPECT_FALSE(VekGameShell_KeyPending());
    EXPECT_EQ(VekGameShell_ReadKey(), 0);
    // Offers 64 keys, 100 to 163. The queue takes 63, so 163 is the one lost and 162 is the last
    // one read; a full queue drops the new key and keeps the old ones.
    for (int i = 0; i < 64; ++i) VekInput_EnqueueKey((int16_t)(100 + i));
    EXPECT_EQ(VekInput_KeyCount(), 63);
    Keys keys = drain();
    ASSERT_EQ(keys.size(), 63u);
    EXPECT_EQ(keys.front(), 100);
    EXPECT_EQ(keys.back(), 162);
    EXPECT_EQ(VekGameShell_ReadKey(), 0);

    // The ring wraps: after reading, the freed entries take keys again.
    for (int i = 0; i < 40; ++i) VekInput_EnqueueKey(1);
    // Leaves 10 of the 40 keys queued, so 53 of the next 60 fit and the count ends at 63 again.
    for (int i = 0; i < 30; ++i) VekGameShell_ReadKey();
    for (int i = 0; i < 60; ++i) VekInput_EnqueueKey(2);
    EXPECT_EQ(VekInput_KeyCount(), 63);
    VekGameShell_ClearKeys();
    EXPECT_FALSE(VekGameShell_KeyPending());
}

TEST_F(VekInputTest, DosKeysBelowAndAbove256)
{
    // A code up to 255 takes one entry. A larger one takes two, a 0 and then its high byte: 0x5300
    // becomes 0, 0x53, and 0x0100, the smallest here, becomes 0, 0x01.
    VekInput_EnqueueDosKey('a');
    VekInput_EnqueueDosKey(255);
    VekInput_EnqueueDosKey(0x5300); // Delete
    VekInput_EnqueueDosKey(0x0100);
    EXPECT_EQ(drain(), (Keys{'a', 255, 0, 0x53, 0, 0x01}));
    // With 62 entries used one is free. The extended key must not leave a lone 0 behind, which a
    // reader would take for the start of a pair, so it is dropped whole; 'b' then still fits.
    for (int i = 0; i < 62; ++i) VekInput_EnqueueKey('a');
    VekInput_EnqueueDosKey(0x4800);
    EXPECT_EQ(VekInput_KeyCount(), 62) << "an extended key needs two free entries";
    VekInput_EnqueueDosKey('b');
    EXPECT_EQ(VekInput_KeyCount(), 63);
}

// --- Classic translation -------------------------------------------------------------------

TEST_F(VekInputTest, ClassicTranslation)
{
    using Fill = std::function<void(NimbraInputSnapshot*)>;
    // One frame's input and the exact queue content expected from it; the name is printed on a
    // mismatch.
    struct Case {
        const char* name;
        Fill fill;
        Keys keys;
    };
    // Extended keys appear in the expected lists as a 0 followed by their code. The order of the
    // calls in a fill often differs from the expected order on purpose, to show that table keys
    // are queued by scancode and not by time of arrival.
    const Case cases[] = {
        {"text after table keys",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Key(s, NIMBRA_KEY_A, 0, true);
             VekTestInput_Text(s, "a");
             // Up is tapped after the text arrives and still comes out before it.
             VekTestInput_Tap(s, NIMBRA_KEY_UP);
         },
         {0, 0x48, 'a'}},
        {"table keys in scancode order",
         [](NimbraInputSnapshot* s) {
             // Left is tapped first and Return last, yet the result is Return, Right, Left, which
             // is their scancode order.
             VekTestInput_Tap(s, NIMBRA_KEY_LEFT);
             VekTestInput_Tap(s, NIMBRA_KEY_RIGHT);
             VekTestInput_Tap(s, NIMBRA_KEY_RETURN);
         },
         {13, 0, 0x4D, 0, 0x4B}},
        {"plain control codes",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Tap(s, NIMBRA_KEY_TAB);
             VekTestInput_Tap(s, NIMBRA_KEY_BACKSPACE);
             VekTestInput_Tap(s, NIMBRA_KEY_ESCAPE);
         },
         {27, 8, 9}},
        {"navigation block",
         [](NimbraInputSnapshot* s) {
             // Relies on the scancodes from Insert to Up being consecutive, so the ten expected
             // pairs follow the order Insert, Home, Page Up, Delete, End, Page Down, Right, Left,
             // Down, Up.
             for (int32_t sc = NIMBRA_KEY_INSERT; sc <= NIMBRA_KEY_UP; ++sc) VekTestInput_Tap(s, sc);
         },
         {0, 0x52, 0, 0x47, 0, 0x49, 0, 0x53, 0, 0x4F, 0, 0x51, 0, 0x4D, 0, 0x4B, 0, 0x50, 0, 0x48}},
        {"F1 and F10", [](NimbraInputSnapshot* s) {
             VekTestInput_Tap(s, NIMBRA_KEY_F1);
             VekTestInput_Tap(s, NIMBRA_KEY_F10);
             // F11 has no entry in the classic table, so it adds nothing after the pairs for F1
             // and F10.
             VekTestInput_Tap(s, NIMBRA_KEY_F11);
         },
         {0, 0x3B, 0, 0x44}},
        {"Shift+F1 and Shift+F10",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Key(s, NIMBRA_KEY_RSHIFT, SHIFT, true);
             // With Shift the function keys move to a second range: F1 changes from 0x3B to 0x54,
             // and F10 from 0x44 to 0x5D.
             VekTestInput_Tap(s, NIMBRA_KEY_F1, SHIFT);
             VekTestInput_Tap(s, NIMBRA_KEY_F10, SHIFT);
         },
         {0, 0x54, 0, 0x5D}},
        {"Alt+E suppresses the frame's text",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Key(s, NIMBRA_KEY_LALT, ALT, true);
             VekTestInput_Tap(s, NIMBRA_KEY_E, ALT);
             // Without the Alt rule this text would add an 'e' after the pair 0, 0x12.
             VekTestInput_Text(s, "e");
         },
         {0, 0x12}},
        {"Alt+T and Alt+V",
         [](NimbraInputSnapshot* s) {
             // V goes first here, but T has the lower scancode and so 0x14 leads the result.
             VekTestInput_Tap(s, NIMBRA_KEY_V, ALT);
             VekTestInput_Tap(s, NIMBRA_KEY_T, ALT);
         },
         {0, 0x14, 0, 0x2F}},
        {"another Alt combination queues nothing and still silences text",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Tap(s, NIMBRA_KEY_A, ALT);
             // Up normally queues 0, 0x48; with Alt held it gives nothing, so the result stays
             // empty.
             VekTestInput_Tap(s, NIMBRA_KEY_UP, ALT);
             VekTestInput_Text(s, "xy");
         },
         {}},
        {"Alt on one of two presses",
         [](NimbraInputSnapshot* s) {
             // Two presses of one key in one frame are told apart by their modifiers: the plain
             // one queues its pair, the one with Alt does not.
             VekTestInput_Tap(s, NIMBRA_KEY_UP);
             VekTestInput_Tap(s, NIMBRA_KEY_UP, ALT);
         },
         {0, 0x48}},
        {"auto-repeat queues again",
         [](NimbraInputSnapshot* s) {
             VekTestInput_Key(s, NIMBRA_KEY_DOWN, 0, true);
             // The last argument marks an auto-repeat. One press and two repeats in the same frame
             // give three pairs, so the count of down events matters, not just whether the key
             // went down.
             VekTestInput_Key(s, NIMBRA_KEY_DOWN, 0, true, true);
             VekTestInput_Key(s, NIMBRA_KEY_DOWN, 0, true, true);
         },
         {0, 0x50, 0, 0x50, 0, 0x50}},
        {"text bytes outside 32..126 are skipped",
         [](NimbraInputSnapshot* s) { VekTestInput_Text(s, "a\xc3\xa9~ \x7f" "B"); },
         {'a', '~', ' ', 'B'}},
        {"a letter key without text queues nothing",
         [](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_A); },
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.fill), c.keys) << c.name;
}

TEST_F(VekInputTest, FullQueueDropsTheRest)
{
    // Leaves two entries free. Return takes one, the pair for Up no longer fits, and the single
    // 'a' takes the last. A dropped pair therefore does not stop shorter keys that come after it.
    for (int i = 0; i < 61; ++i) VekInput_EnqueueKey('q');
    VekTestInput_BeginFrame(&input);
    VekTestInput_Tap(&input, NIMBRA_KEY_RETURN);  // 62nd entry
    VekTestInput_Tap(&input, NIMBRA_KEY_UP);      // needs two: dropped
    VekTestInput_Text(&input, "ab");                   // a fits, b does not
    VekInput_UpdateKeyboard(&input, false);
    VekInput_BeginFrame(16667);
    Keys keys = drain();
    ASSERT_EQ(keys.size(), 63u);
    EXPECT_EQ(keys[61], 13);
    EXPECT_EQ(keys[62], 'a');
}

TEST_F(VekInputTest, ShiftFlags)
{
    EXPECT_EQ(VekInput_ModifierKeys(), 0) << "no snapshot yet";
    struct Case {
        std::vector<int32_t> held;
        int32_t flags;
    };
    // Either Shift key sets both low bits (3), Ctrl adds 4 and Alt adds 8, whichever side is held.
    // Shift with Alt is 3 + 8 = 11, and all three together are 15. The GUI key and letters add
    // nothing.
    const Case cases[] = {
        {{}, 0},
        {{NIMBRA_KEY_LSHIFT}, 3},
        {{NIMBRA_KEY_RSHIFT}, 3},
        {{NIMBRA_KEY_LSHIFT, NIMBRA_KEY_RALT}, 11},
        {{NIMBRA_KEY_RCTRL}, 4},
        {{NIMBRA_KEY_LCTRL, NIMBRA_KEY_LALT, NIMBRA_KEY_RSHIFT}, 15},
        {{NIMBRA_KEY_LGUI, NIMBRA_KEY_A}, 0},
    };
    for (const Case& c : cases) {
        // The same snapshot serves all cases, so keys held by the previous case must be cleared
        // first.
        memset(input.key_held, 0, sizeof(input.key_held));
        for (int32_t sc : c.held) input.key_held[sc] = 1;
        VekInput_UpdateKeyboard(&input, false);
        EXPECT_EQ(VekInput_ModifierKeys(), c.flags);
    }
}

TEST_F(VekInputTest, SuppressedKeyStaysSilentUntilReleased)
{
    // The suppression is set before the frame that shows the press. It then covers that press, the
    // repeats and the frame with the release; the next tap queues its pair again.
    VekInput_SuppressKey(NIMBRA_KEY_F1);
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_F1, 0, true); }).empty());
    for (int i = 0; i < 3; ++i) {
        const Keys keys = frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_F1, 0, true, true); });
        EXPECT_TRUE(keys.empty());
    }
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_F1, 0, false); }).empty());
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_F1); }), (Keys{0, 0x3B}));

    // A suppressed Alt key does not silence the text either.
    VekInput_SuppressKey(NIMBRA_KEY_E);
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) {
                  VekTestInput_Key(s, NIMBRA_KEY_E, ALT, true);
                  VekTestInput_Text(s, "z");
              }),
              Keys{'z'});
    // Neither value names a key of the table. The calls just have to return, as nothing is checked
    // after them.
    VekInput_SuppressKey(512);
    VekInput_SuppressKey(-1);
}

// The settings window's input: a key a shortcut took (the Return of Alt+Return) is
// neither pressed, held, released nor an event there until a frame shows it released;
// every other key, the text and the platform's own snapshot stay as they are.
TEST_F(VekInputTest, TheSettingsWindowDoesNotSeeAKeyAShortcutTook)
{
    EXPECT_EQ(VekInput_WindowSnapshot(nullptr), nullptr);
    VekTestInput_BeginFrame(&input);
    VekTestInput_Key(&input, NIMBRA_KEY_RETURN, ALT, true);
    EXPECT_EQ(VekInput_WindowSnapshot(&input), &input);  // nothing taken: the snapshot itself

    // One frame of the sequence. The flags say what Return does in it, and the last one says
    // whether the window may see that.
    struct Step {
        const char* what;
        bool return_down, return_up, return_repeat;
        bool window_sees_return;
    };
    // The frame with the release is still hidden, so the window does not get a release without the
    // press that belongs to it. Return shows up again from the next press on.
    const Step steps[] = {
        {"Alt+Return pressed, A typed", true, false, false, false},
        {"Return held and repeating", false, false, true, false},
        {"Return released", false, true, false, false},
        {"Return pressed again", true, false, false, true},
    };
    // VekInput_UpdateKeyboard is not called in this test, so the end of the suppression does not
    // depend on it.
    VekInput_SuppressKey(NIMBRA_KEY_RETURN);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        VekTestInput_BeginFrame(&input);
        if (step.return_down) VekTestInput_Key(&input, NIMBRA_KEY_RETURN, ALT, true);
        if (step.return_repeat) VekTestInput_Key(&input, NIMBRA_KEY_RETURN, ALT, true, true);
        if (step.return_up) VekTestInput_Key(&input, NIMBRA_KEY_RETURN, 0, false);
        VekTestInput_Tap(&input, NIMBRA_KEY_A);
        VekTestInput_Text(&input, "a");
        // Taken before the call, to show that hiding the key works on a separate snapshot and does
        // not write to the one passed in.
        const NimbraInputSnapshot copy = input;
        const NimbraInputSnapshot* seen = VekInput_WindowSnapshot(&input);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(memcmp(&copy, &input, sizeof(input)), 0);  // the platform's snapshot is left alone
        const int32_t r = NIMBRA_KEY_RETURN;
        // When Return may be seen, the window's value must equal the platform's; otherwise it must
        // be 0. The same pattern covers the other four per-key arrays.
        EXPECT_EQ(seen->key_pressed[r], step.window_sees_return ? input.key_pressed[r] : 0);
        EXPECT_EQ(seen->key_held[r], step.window_sees_return ? input.key_held[r] : 0);
        EXPECT_EQ(seen->key_released[r], step.window_sees_return ? input.key_released[r] : 0);
        EXPECT_EQ(seen->key_down_events[r], step.window_sees_return ? input.key_down_events[r] : 0);
        EXPECT_EQ(seen->key_down_events_alt[r], step.window_sees_return ? input.key_down_events_alt[r] : 0);
        // A is the window's; so are the text and the order of the events left.
        EXPECT_EQ(seen->key_pressed[NIMBRA_KEY_A], 1);
        EXPECT_EQ(seen->key_released[NIMBRA_KEY_A], 1);
        EXPECT_STREQ(seen->text, "a");
        std::vector<int32_t> events;
        for (uint32_t i = 0; i < seen->key_event_count; ++i) events.push_back(seen->key_events[i].scancode);
        const int32_t a = NIMBRA_KEY_A;
        // The tap of A leaves two events, down and up. In the last step the press of Return comes
        // before them; in the earlier steps its events are taken out and the rest close up.
        EXPECT_EQ(events, step.window_sees_return ? (std::vector<int32_t>{r, a, a}) : (std::vector<int32_t>{a, a}));
    }
    // Without a key taken the window reads the snapshot itself again.
    EXPECT_EQ(VekInput_WindowSnapshot(&input), &input);

    // A reset forgets a key taken.
    VekInput_SuppressKey(NIMBRA_KEY_A);
    // Unlike the steps above, no release of A is shown here; the reset alone ends the suppression.
    VekInput_Reset();
    EXPECT_EQ(VekInput_WindowSnapshot(&input), &input);
}

// --- Keyboard mode ---------------------------------------------------------------------------

TEST_F(VekInputTest, KeyboardModeAndBlocking)
{
    struct Case {
        int32_t kind;
        uint8_t screen, replay;
        int32_t focus;
        bool block;
        bool gameplay, blocked;
    };
    // Gameplay mode needs the flight scene; screens 0 and 6 keep it while 7 and 9 end it, and
    // replay value 1 keeps it while 2 ends it. Lost focus or the block argument sets the blocked
    // state but leaves the gameplay flag as it was.
    const Case cases[] = {
        {VEK_SCENE_FLIGHT, 0, 0, 1, false, true, false},
        {VEK_SCENE_FLIGHT, 6, 1, 1, false, true, false},
        {VEK_SCENE_FLIGHT, 7, 0, 1, false, false, false},
        {VEK_SCENE_FLIGHT, 9, 0, 1, false, false, false},
        {VEK_SCENE_FLIGHT, 0, 2, 1, false, false, false},
        {VEK_SCENE_FLIGHT_LOADING, 0, 0, 1, false, false, false},
        {VEK_SCENE_FRONTEND, 0, 0, 1, false, false, false},
        {VEK_SCENE_FLIGHT, 0, 0, 0, false, true, true},
        {VEK_SCENE_FLIGHT, 0, 0, 1, true, true, true},
    };
    for (const Case& c : cases) {
        VekTestInput_GameSnapshot({c.kind, c.screen, c.replay, 0, 0});
        input.window_focus = c.focus;
        VekInput_UpdateKeyboard(&input, c.block);
        EXPECT_EQ(VekInput_KeyboardGameplay(), c.gameplay) << c.kind << "/" << (int)c.screen << "/" << (int)c.replay;
        EXPECT_EQ(VekInput_KeyboardBlocked(), c.blocked) << c.kind << "/" << (int)c.screen;
        // The bindings are active when both conditions hold, so a blocked flight frame has the
        // mapping off although gameplay is still reported.
        EXPECT_EQ(VekKeyboardMapping_Enabled(), c.gameplay && !c.blocked);
    }
    // A missing snapshot counts as blocked, even with the block argument false.
    VekInput_UpdateKeyboard(nullptr, false);
    EXPECT_TRUE(VekInput_KeyboardBlocked());
}

TEST_F(VekInputTest, BlockingEmptiesTheQueueOnce)
{
    VekInput_EnqueueKey('a');
    frame([](NimbraInputSnapshot*) {});
    // The frame before this was not blocked, so the next update is a change of state and 'b' is
    // lost. The later 'c' survives because the queue is emptied on the change, not on every
    // blocked frame.
    VekInput_EnqueueKey('b');
    VekTestInput_BeginFrame(&input);
    VekInput_UpdateKeyboard(&input, true); // into the blocked state: emptied
    EXPECT_FALSE(VekGameShell_KeyPending());
    VekInput_EnqueueKey('c');
    VekInput_UpdateKeyboard(&input, true); // still blocked: kept
    EXPECT_EQ(drain(), Keys{'c'});
    // Blocked frames translate nothing.
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_RETURN); }, true).empty());

    EXPECT_EQ(frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_RETURN); }), Keys{13});
    VekInput_EnqueueKey('d');
    // Blocks at once, without waiting for a keyboard update, and empties the queue as the change
    // through a snapshot does.
    VekInput_BlockKeyboard();
    EXPECT_TRUE(VekInput_KeyboardBlocked());
    EXPECT_FALSE(VekGameShell_KeyPending());
}

TEST_F(VekInputTest, FlightModeGoesThroughTheBindings)
{
    VekKeyboardBindings b;
    memset(&b, 0, sizeof(b));
    // Covers three kinds of action: one that queues a plain key, one that drives a joystick button
    // and one that queues an extended key.
    b.bindings[0] = {VekKeySource(NIMBRA_KEY_T, 0), VEK_ACTION_TARGET_NEXT};
    b.bindings[1] = {VekKeySource(NIMBRA_KEY_SPACE, 0), VEK_ACTION_FIRE_WEAPON};
    b.bindings[2] = {VekKeySource(NIMBRA_KEY_UP, 0), VEK_ACTION_INFO_PREVIOUS_ITEM};
    b.count = 3;
    VekKeyboardMapping_Install(&b);
    cockpit();
    // The 't' comes from the binding of T and not from the text, otherwise it would appear twice.
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) {
                  VekTestInput_Tap(s, NIMBRA_KEY_T);
                  VekTestInput_Text(s, "t");
                  VekTestInput_Tap(s, NIMBRA_KEY_RETURN); // unbound: nothing in flight
                  VekTestInput_Tap(s, NIMBRA_KEY_UP);
              }),
              (Keys{'t', 0, 0x48}));
    EXPECT_EQ(VekInput_JoystickPresent(), 1) << "bindings hold a button action";

    // A short tap of fire reaches the game's button word once.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_SPACE); });
    // The axes start at 9 so that the zeros checked below prove they were written.
    int16_t axes[4] = {9, 9, 9, 9}, buttons = 0;
    VekInput_ReadJoystick(0, axes, 4, &buttons);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(axes[0], 0);
    EXPECT_EQ(axes[3], 0);
    // An empty frame ends the tap, so the button reads 1 for one frame and then 0.
    frame([](NimbraInputSnapshot*) {});
    VekInput_ReadJoystick(0, axes, 4, &buttons);
    EXPECT_EQ(buttons, 0);

    // A suppressed key is handed over as suppressed and stays blocked until released.
    VekInput_SuppressKey(NIMBRA_KEY_T);
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_T, 0, true); }).empty());
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_T, 0, false); }).empty());
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) { VekTestInput_Tap(s, NIMBRA_KEY_T); }), Keys{'t'});

    // An overflowed frame passes no events, and the mapping blocks the held keys.
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) {
                    VekTestInput_Key(s, NIMBRA_KEY_T, 0, true);
                    // 301 events are more than the snapshot's event list holds. T stays down
                    // throughout, so the repeat in the next frame shows that it remains blocked.
                    for (int i = 0; i < 300; ++i) VekTestInput_Key(s, NIMBRA_KEY_A, 0, true, true);
                }).empty());
    EXPECT_TRUE(frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_T, 0, true, true); }).empty());

    // Leaving flight releases held actions and goes back to the classic translation.
    frame([](NimbraInputSnapshot* s) { VekTestInput_Key(s, NIMBRA_KEY_SPACE, 0, true); });
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    frontend();
    EXPECT_EQ(frame([](NimbraInputSnapshot* s) { VekTestInput_Text(s, "t"); }), Keys{'t'});
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_EQ(VekInput_JoystickPresent(), 0);
}

// --- Joystick ---------------------------------------------------------------------------------

TEST_F(VekInputTest, JoystickReadsOfOtherSticksAreZero)
{
    // Starting from 5 shows that reading stick 1 overwrites the outputs. ORing them gives 0 only
    // if each one is 0.
    int16_t axes[3] = {5, 5, 5}, buttons = 5;
    VekInput_ReadJoystick(1, axes, 3, &buttons);
    EXPECT_EQ(axes[0] | axes[1] | axes[2] | buttons, 0);
    // Both output pointers may be null.
    VekInput_ReadJoystick(0, nullptr, 3, nullptr);
    VekInput_JoystickShutdown();
}

TEST_F(VekInputTest, MappingDefaultsAndFrameUpdates)
{
    const VekInputMapping* m = VekInput_Mapping();
    // The defaults take yaw, pitch and roll from sources 2, 3 and 0. A negative source means none,
    // which is the default for the throttle.
    EXPECT_EQ(m->axes[VEK_INPUT_AXIS_YAW].source, 2);
    EXPECT_EQ(m->axes[VEK_INPUT_AXIS_PITCH].source, 3);
    EXPECT_EQ(m->axes[VEK_INPUT_AXIS_ROLL].source, 0);
    EXPECT_LT(m->axes[VEK_INPUT_AXIS_THROTTLE].source, 0);
    VekInputMapping custom = *m;
    custom.axes[VEK_INPUT_AXIS_YAW] = {0, 1, 0.25f};
    VekInput_SetMapping(&custom);
    EXPECT_EQ(VekInput_Mapping()->axes[VEK_INPUT_AXIS_YAW].invert, 1);
    // Null brings the default mapping back, so yaw reads source 2 again.
    VekInput_SetMapping(nullptr);
    EXPECT_EQ(VekInput_Mapping()->axes[VEK_INPUT_AXIS_YAW].source, 2);

    // Every frame the controller mapping hands over its mapping; with no controller
    // models every source is none.
    frame([](NimbraInputSnapshot*) {});
    for (const VekInputAxisEntry& e : VekInput_Mapping()->axes) EXPECT_LT(e.source, 0);
}

TEST_F(VekInputTest, MapAxis)
{
    const int16_t values[4] = {40, -13, 127, -127};
    struct Case {
        int8_t source;
        uint8_t invert;
        float dead_zone;
        int32_t count;
        int32_t value;
    };
    // The dead zone is turned into counts as zone * 127 + 0.5 with the fraction cut off, and a
    // value passes only if its size is above that. What passes keeps its full value and is not
    // rescaled; inversion just changes the sign.
    const Case cases[] = {
        {0, 0, 0.0f, 4, 40},
        {0, 1, 0.0f, 4, -40},
        {1, 1, 0.0f, 4, 13},
        {3, 0, 0.0f, 4, -127},
        {3, 1, 0.0f, 4, 127},
        {3, 0, 0.0f, 3, 0},   // not below count
        {-1, 0, 0.0f, 4, 0},
        {1, 0, 0.1f, 4, 0},   // 12.7 + 0.5 -> 13 counts: 13 is not above it
        {1, 0, 0.09f, 4, -13}, // 11.43 + 0.5 -> 11 counts
        {0, 0, 0.311f, 4, 40},  // 39.497 + 0.5 -> 39 counts
        {0, 0, 0.3125f, 4, 0},  // 39.6875 + 0.5 -> 40 counts
        {0, 1, 0.3125f, 4, 0},
        {2, 0, 1.0f, 4, 0},
        {2, 0, 5.0f, 4, 0},     // held to the whole range
    };
    for (const Case& c : cases) {
        const VekInputAxisEntry e = {c.source, c.invert, c.dead_zone};
        EXPECT_EQ(VekInput_MapAxis(values, c.count, &e), c.value)
            << (int)c.source << " inv " << (int)c.invert << " dz " << c.dead_zone;
    }
    const VekInputAxisEntry e = {0, 0, 0.0f};
    EXPECT_EQ(VekInput_MapAxis(nullptr, 4, &e), 0);
    EXPECT_EQ(VekInput_MapAxis(values, 4, nullptr), 0);
    // A dead zone that is not a number acts as none, so 40 passes unchanged.
    const VekInputAxisEntry nan_zone = {0, 0, std::nanf("")};
    EXPECT_EQ(VekInput_MapAxis(values, 4, &nan_zone), 40);
}

TEST_F(VekInputTest, DeadZonePercentIncludesTheClassicTwelveCounts)
{
    // The percentage is the zone in counts plus 12, over 127. Zone 0 shows as 12 / 127, about 9.4
    // percent; zone 0.1 is 13 counts and shows as 25 / 127, about 19.7 percent.
    EXPECT_NEAR(VekInput_AxisDeadzonePercent(0.0f), 1200.0f / 127.0f, 1e-4);
    EXPECT_NEAR(VekInput_AxisDeadzonePercent(0.1f), 2500.0f / 127.0f, 1e-4);
    EXPECT_FLOAT_EQ(VekInput_AxisDeadzonePercent(1.0f), 100.0f);
    EXPECT_FLOAT_EQ(VekInput_AxisDeadzonePercent(0.95f), 100.0f); // 121 + 12 counts: capped

    EXPECT_EQ(VekInput_AxisDeadzoneFromPercent(0.0f), 0.0f);
    EXPECT_EQ(VekInput_AxisDeadzoneFromPercent(-5.0f), 0.0f);
    // The way back takes the 12 counts off again: 100 percent is 127 counts, which leaves 115.
    // Larger percentages are held to the same limit, and results below 0 become 0.
    EXPECT_FLOAT_EQ(VekInput_AxisDeadzoneFromPercent(100.0f), 115.0f / 127.0f);
    EXPECT_FLOAT_EQ(VekInput_AxisDeadzoneFromPercent(250.0f), 115.0f / 127.0f);
    EXPECT_EQ(VekInput_AxisDeadzoneFromPercent(9.0f), 0.0f);  // 11.43 + 0.5 -> 11 counts: within the 12
    EXPECT_EQ(VekInput_AxisDeadzoneFromPercent(10.0f), 1.0f / 127.0f); // 12.7 + 0.5 -> 13
    EXPECT_EQ(VekInput_AxisDeadzoneFromPercent(std::nanf("")), 0.0f);
    // The conversions meet: a dead zone shown as a percentage comes back unchanged.
    for (int n = 1; n <= 115; ++n) {
        const float dz = (float)n / 127.0f;
        EXPECT_FLOAT_EQ(VekInput_AxisDeadzoneFromPercent(VekInput_AxisDeadzonePercent(dz)), dz) << n;
    }
}

TEST_F(VekInputTest, ThrottleBaselineAndThreshold)
{
    struct Step {
        bool enabled, present;
        uint16_t position;
        uint32_t generation;
        int32_t result;
    };
    // A result of -1 means no new command. A rejected reading leaves the baseline alone: 30050 is
    // ignored, yet 30100 counts because it is 100 from 30000. Likewise 65535 is just 65 above
    // 65470 and would be jitter anywhere but at the end stop.
    const Step steps[] = {
        {true, true, 30000, 1, -1},     // first reading: baseline only
        {true, true, 30050, 1, -1},     // 50: jitter
        {true, true, 30100, 1, 30100},  // 100 from the baseline
        {true, true, 30165, 1, -1},     // 65: not above the threshold
        {true, true, 30166, 1, 30166},  // 66
        {true, true, 30166, 1, -1},     // no change
        {true, true, 30100, 1, 30100},  // 66 down
        {true, true, 100, 2, -1},       // another device: new baseline
        {true, true, 0, 2, 0},          // the end stop always counts
        {true, true, 30, 2, -1},
        {true, true, 0, 2, -1},         // no change at the end stop
        {true, true, 65470, 2, 65470},  // far move
        {true, true, 65535, 2, 65535},  // rising to the top always counts
        {true, true, 65500, 2, -1},
        {false, true, 20000, 2, -1},    // disabled: baseline forgotten
        {true, true, 20000, 2, -1},
        {true, false, 0, 2, -1},        // no throttle: forgotten too
        {true, true, 0, 2, -1},
        {true, true, 60, 2, -1},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(VekInput_ApplyThrottleSample(s.enabled, s.present, s.position, s.generation), s.result)
            << "step " << i;
        ++i;
    }
    VekGameShell_ResetThrottle();
    EXPECT_EQ(VekInput_ApplyThrottleSample(true, true, 60, 2), -1) << "reset: a new baseline";
    // The distance is 60, below the threshold, so this passes by the end stop rule alone.
    EXPECT_EQ(VekInput_ApplyThrottleSample(true, true, 0, 2), 0) << "falling to 0 counts from any distance";
    VekGameShell_ResetThrottle();
    EXPECT_EQ(VekInput_ApplyThrottleSample(true, true, 30000, 2), -1);
    // Without a controller there is never a throttle.
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);
    // 40000 is 10000 away from the earlier 30000 and would count if that baseline were still
    // there.
    EXPECT_EQ(VekInput_ApplyThrottleSample(true, true, 40000, 2), -1) << "the read forgot the baseline";
    EXPECT_EQ(inputthrottle, -1);
}

TEST_F(VekInputTest, AxisInputHookScale)
{
    struct Case {
        bool enabled;
        uint16_t rate;
        int16_t input;
        int32_t result;
    };
    // Enabled, the input is signed and the result is rate * input / 32768 cut toward zero: 16384 *
    // -3 / 32768 is -1.5 and gives -1. Disabled, the same bits count as unsigned: -3 is 65533, and
    // half of that is 32766. Small positive inputs give the same result either way.
    const Case cases[] = {
        {true, 16384, -1, 0},      {false, 16384, -1, 32767}, {true, 16384, 2, 1},      {false, 16384, 2, 1},
        {true, 16384, -3, -1},     {false, 16384, -3, 32766}, {true, 65535, 32767, 65533},
        {true, 65535, -32768, -65535}, {false, 65535, -32768, 65535}, {true, 0, 1234, 0},
    };
    for (const Case& c : cases) {
        VekAxisInputHook_SetEnabled(c.enabled);
        EXPECT_EQ(VekAxisInputHook_Enabled(), c.enabled);
        EXPECT_EQ(VekAxisInputHook_Scale(c.rate, c.input), c.result) << c.enabled << " " << c.rate << " " << c.input;
    }
}

} // namespace
