/*
 * Drives the immediate-mode UI through scripted frames and checks how keyboard, mouse and gamepad
 * input move focus and trigger buttons. Input is queued on the harness first, then h.frame runs a
 * body that declares the widgets, and results are read afterwards from h.ui, from Buttons::pressed
 * or from counters copied inside the body. Focus, the pressed widget, the stick direction and the
 * repeat timing carry over from one frame to the next, so the steps within a test depend on their
 * order.
 */
#include "ui/nimbra_ui_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_hooks.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Content at x 118, rows from y 114, 50 pixels apart.
const NimbraUiWindowOptions kPlaced = {736.0f, 800.0f, 100.0f, 50.0f, 0, 0};

// Gives a y that lies 20 pixels below the top of row i, so the pointer lands inside the button and
// not in the gap: RowY(1) is 114 + 50 + 20 = 184.
float RowY(int i) { return 114.0f + 50.0f * (float)i + 20.0f; }

// A frame body that keeps its results. Pass it with std::ref, because a copy would fill its own
// pressed and the test would read stale values. An empty enabled list means all buttons are
// enabled; otherwise it needs one entry per label, since it is indexed by the same i.
struct Buttons {
    std::vector<std::string> labels;
    std::vector<int> enabled;
    std::vector<int> pressed;
    void operator()(NimbraUi* ui)
    {
        // Clearing on every run keeps an activation from an earlier frame from being mistaken for
        // a new one.
        pressed.assign(labels.size(), 0);
        NimbraUi_BeginWindow(ui, "Nav", &kPlaced);
        for (size_t i = 0; i < labels.size(); ++i) {
            pressed[i] = NimbraUi_ButtonEnabled(ui, labels[i].c_str(), enabled.empty() ? 1 : enabled[i]);
        }
        NimbraUi_EndWindow(ui);
    }
};

// Hashes the label from the FNV-1a offset basis, which is the seed while the ID stack is empty. It
// matches a widget's ID only if no PushId is in effect; the window title does not enter into it.
uint32_t Id(const char* label) { return ui_make_child_id(2166136261u, label); }

TEST(NimbraUiNavigation, VerticalMovesWrapAndSkipDisabled)
{
    VekUiHarness h;
    Buttons b{{"A", "B", "C", "D"}, {1, 0, 1, 1}, {}};
    h.frame(std::ref(b));
    EXPECT_EQ(h.ui->focused, Id("A")); // the first focusable widget
    struct Step {
        int32_t key;
        int32_t count;
        const char* focus;
    } steps[] = {
        {UI_KEY_DOWN, 1, "C"},  // B is disabled
        {UI_KEY_DOWN, 1, "D"},
        {UI_KEY_DOWN, 1, "A"},  // wraps to the first
        {UI_KEY_UP, 1, "D"},    // and back to the last
        {UI_KEY_DOWN, 3, "D"},  // presses with repeats all count: A, C, D
        {UI_KEY_UP, 2, "A"},
    };
    // Focus carries over between steps, so each expected label starts from the one before. For the
    // last row, two Ups from D pass C and land on A, because B is skipped in this direction too.
    for (const Step& s : steps) {
        h.press(s.key, s.count);
        h.frame(std::ref(b));
        // Released after the frame so that the key is not still down when the next step presses it
        // or another one.
        h.hold(s.key, false);
        EXPECT_EQ(h.ui->focused, Id(s.focus)) << s.focus;
    }
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_MOVE);

    // With nothing focusable, focus becomes 0 instead of staying on a widget of the previous
    // frame, and a Down press has to cope with finding no target.
    Buttons disabled{{"X", "Y"}, {0, 0}, {}};
    h.frame(std::ref(disabled));
    EXPECT_EQ(h.ui->focused, 0u);
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(disabled));
    EXPECT_EQ(h.ui->focused, 0u);

    h.frame(nullptr); // no window: focus dropped
    EXPECT_EQ(h.ui->focused, 0u);
}

TEST(NimbraUiNavigation, ActivationByKeyClickAndGamepad)
{
    VekUiHarness h;
    Buttons b{{"A", "B"}, {}, {}};
    // This frame puts the focus on A, which gives the Return press below a target.
    h.frame(std::ref(b));
    h.press(UI_KEY_RETURN);
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{1, 0}));
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_ACTIVATE);
    // Slot 2 is the only pad connected, so activation must not depend on slot 0. The expected
    // vector equals the previous one, but pressed was refilled by this frame, so it does measure
    // the pad.
    h.pad_connect(2);
    h.pad_press(2, UI_PAD_SOUTH);
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{1, 0}));

    // Press on A, release over B: neither.
    h.mouse_down(200.0f, RowY(0));
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{0, 0}));
    // The widget that took the mouse press stays active until the release. The release clears it
    // even when the pointer has moved to another button.
    EXPECT_EQ(h.ui->active, Id("A"));
    h.mouse_up(200.0f, RowY(1));
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{0, 0}));
    EXPECT_EQ(h.ui->active, 0u);

    // Press and release on B in two frames, then in one.
    h.mouse_down(200.0f, RowY(1));
    h.frame(std::ref(b));
    // The press alone already moves the focus; the activation follows in the frame of the release.
    EXPECT_EQ(h.ui->focused, Id("B"));
    h.mouse_up(200.0f, RowY(1));
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{0, 1}));
    h.click(200.0f, RowY(0));
    h.frame(std::ref(b));
    EXPECT_EQ(b.pressed, (std::vector<int>{1, 0}));

    // A disabled button never activates and is never focused by the mouse.
    Buttons off{{"A", "B"}, {1, 0}, {}};
    // Focus is on A from the click before. Both ways for the mouse to move it, pointer movement
    // and a click, are tried on the disabled B in one frame.
    h.move(200.0f, RowY(1) + 3.0f);
    h.click(200.0f, RowY(1));
    h.frame(std::ref(off));
    EXPECT_EQ(off.pressed, (std::vector<int>{0, 0}));
    EXPECT_EQ(h.ui->focused, Id("A"));
}

TEST(NimbraUiNavigation, PointerMovementMovesFocus)
{
    VekUiHarness h;
    Buttons b{{"A", "B", "C"}, {}, {}};
    h.frame(std::ref(b));
    h.move(300.0f, RowY(2));
    h.frame(std::ref(b));
    EXPECT_EQ(h.ui->focused, Id("C"));
    EXPECT_EQ(h.ui->hovered, Id("C"));
    // The pointer still rests on C. If hovering alone claimed the focus, it would pull it back to
    // C and the key would have no effect.
    h.press(UI_KEY_UP);
    h.frame(std::ref(b)); // the pointer did not move: the key wins
    EXPECT_EQ(h.ui->focused, Id("B"));
    // With the pointer flagged as outside the view, its movement onto A's row must leave the focus
    // on B.
    h.input.pointer_in_view = 0;
    h.move(300.0f, RowY(0));
    h.frame(std::ref(b));
    EXPECT_EQ(h.ui->focused, Id("B"));
}

TEST(NimbraUiNavigation, RightMovesAcrossColumnsToTheNearestRow)
{
    VekUiHarness h;
    // Three rows on the left, two on the right and one full-width button underneath. The uneven
    // columns leave L2 without a partner in its own row, which is what makes the nearest-row
    // choice visible.
    auto body = [](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Cols", &kPlaced);
        NimbraUi_BeginColumns(ui, 2, nullptr);
        NimbraUi_Button(ui, "L0");
        NimbraUi_Button(ui, "L1");
        NimbraUi_Button(ui, "L2");
        NimbraUi_NextColumn(ui);
        NimbraUi_Button(ui, "R0");
        NimbraUi_Button(ui, "R1");
        NimbraUi_EndColumns(ui);
        NimbraUi_Button(ui, "Below");
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    h.press(UI_KEY_DOWN);
    h.frame(body);
    EXPECT_EQ(h.ui->focused, Id("L1"));
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(h.ui->focused, Id("R1"));
    h.press(UI_KEY_RIGHT);
    h.frame(body); // no third column
    EXPECT_EQ(h.ui->focused, Id("R1"));
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(h.ui->focused, Id("L1"));
    // Both presses fall in one frame, and the result depends on vertical moves being applied
    // first. The other order would go from L1 to R1 and then down to Below.
    h.press(UI_KEY_DOWN);
    h.press(UI_KEY_RIGHT);
    h.frame(body); // L2, then the nearest right row: R1
    EXPECT_EQ(h.ui->focused, Id("R1"));
    h.press(UI_KEY_DOWN, 2);
    h.frame(body);
    EXPECT_EQ(h.ui->focused, Id("L0")); // Below, then wrap
    h.press(UI_KEY_UP);
    h.frame(body);
    EXPECT_EQ(h.ui->focused, Id("Below"));
    h.press(UI_KEY_RIGHT);
    h.frame(body); // not in a column set: Right does nothing
    EXPECT_EQ(h.ui->focused, Id("Below"));
}

TEST(NimbraUiNavigation, StickHysteresis)
{
    VekUiHarness h;
    Buttons b{{"A", "B", "C", "D", "E"}, {}, {}};
    h.pad_connect(1);
    h.frame(std::ref(b));
    // The rows form one sequence. 9000 counts as held only because 13107 engaged the stick before
    // it; engaging takes at least 13107, while letting go takes a value under 8192.
    struct Step {
        int16_t y;
        int32_t down_counted; // steps of this frame
    } steps[] = {
        {13106, 0},  // not beyond the threshold
        {13107, 1},  // engages: one step
        {9000, 0},   // still held (no repeat yet)
        {8192, 0},   // still held
        {8191, 0},   // released
        {13107, 1},  // engages again
    };
    for (const Step& s : steps) {
        h.stick(1, 0, s.y);
        // Starts at -1 so that a frame whose body never ran cannot pass for a count of 0.
        int32_t counted = -1;
        h.frame([&](NimbraUi* ui) {
            counted = ui->nav_down;
            b(ui);
        });
        EXPECT_EQ(counted, s.down_counted) << s.y;
    }
    // Hysteresis moves one state per frame: from down through centre to up.
    h.pad_connect(0);
    // The last step left the direction at down. Slot 0 now points up while slot 1 is centred, so
    // the input jumps straight across, yet the direction has to read 0 for this frame.
    h.stick(0, 0, -20000);
    h.stick(1, 0, 0);
    h.frame([&](NimbraUi* ui) { EXPECT_EQ(ui->stick_y_dir, 0); });
    h.stick(0, 0, 0);
    h.frame(nullptr);
    // The slot pushed furthest wins; negative y is up.
    h.stick(0, 0, -20000);
    // Both slots are past the threshold, but 20000 outweighs 15000 in magnitude, so one Up is
    // counted and the weaker Down is not added.
    h.stick(1, 0, 15000);
    int32_t up = 0, down = 0;
    h.frame([&](NimbraUi* ui) {
        up = ui->nav_up;
        down = ui->nav_down;
    });
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, 0);
    h.stick(0, -20000, 0);
    h.stick(1, 0, 0);
    int32_t left = 0;
    h.frame([&](NimbraUi* ui) { left = ui->nav_left; });
    EXPECT_EQ(left, 1);
}

TEST(NimbraUiNavigation, HeldDpadRepeatsAfterTheDelay)
{
    VekUiHarness h;
    h.pad_connect(0);
    h.pad_hold(0, UI_PAD_DPAD_DOWN, true);
    std::vector<int> step_frames;
    for (int f = 0; f < 60; ++f) {
        h.frame([&](NimbraUi* ui) {
            if (ui->nav_down > 0) step_frames.push_back(f);
        });
    }
    // At once, after 0.49 s (frame 30 at 60 Hz; the time counts from frame 1),
    // then every 0.09 s.
    ASSERT_GE(step_frames.size(), 4u);
    EXPECT_EQ(step_frames[0], 0);
    EXPECT_EQ(step_frames[1], 30);
    // Repeats are timed from the previous due time, not from the frame that noticed it. At 60 Hz
    // they fall due at 0.49, 0.58 and 0.67 s, which is 29.4, 34.8 and 40.2 frames, hence 30, 35
    // and 41. Counting 0.09 s from frame 30 would give 36 instead of 35.
    EXPECT_EQ(step_frames[2], 35);
    EXPECT_EQ(step_frames[3], 41);
    h.pad_hold(0, UI_PAD_DPAD_DOWN, false);
    int32_t down = -1;
    h.frame([&](NimbraUi* ui) { down = ui->nav_down; });
    EXPECT_EQ(down, 0);
    // A disconnected slot's buttons count for nothing.
    h.pad_connect(0, false);
    h.pad_hold(0, UI_PAD_DPAD_DOWN, true);
    h.pad_press(0, UI_PAD_SOUTH);
    h.frame([&](NimbraUi* ui) {
        EXPECT_EQ(ui->nav_down, 0);
        EXPECT_EQ(ui->nav_activate, 0);
    });
}

TEST(NimbraUiNavigation, CountersTable)
{
    VekUiHarness h;
    h.pad_connect(0);
    h.pad_connect(3);
    // The member pointer lets one loop check different counters. A pad of -1 marks a key that has
    // no gamepad counterpart in this table.
    struct Case {
        int32_t key;
        int32_t pad;
        int32_t NimbraUi::*counter;
    } cases[] = {
        {UI_KEY_RETURN, UI_PAD_SOUTH, &NimbraUi::nav_activate},
        {UI_KEY_KP_ENTER, -1, &NimbraUi::nav_activate},
        {UI_KEY_SPACE, -1, &NimbraUi::nav_activate},
        {UI_KEY_ESCAPE, UI_PAD_EAST, &NimbraUi::nav_back},
        {UI_KEY_E, UI_PAD_RIGHT_SHOULDER, &NimbraUi::nav_tab_next},
        {UI_KEY_Q, UI_PAD_LEFT_SHOULDER, &NimbraUi::nav_tab_prev},
    };
    for (const Case& c : cases) {
        h.press(c.key);
        if (c.pad >= 0) {
            h.pad_press(0, c.pad);
            h.pad_press(3, c.pad);
        }
        int32_t value = 0, held = 0;
        h.frame([&](NimbraUi* ui) {
            value = ui->*c.counter;
            held = ui->nav_activate_held;
        });
        // The releases keep rows independent: a Space still held would leave nav_activate_held at
        // 1 and fail the Escape row, which expects 0.
        h.hold(c.key, false);
        if (c.pad >= 0) {
            h.pad_hold(0, c.pad, false);
            h.pad_hold(3, c.pad, false);
        }
        // Sources add up instead of being merged: one key press plus one press on each of two pads
        // gives 3.
        EXPECT_EQ(value, c.pad >= 0 ? 3 : 1) << c.key;
        EXPECT_EQ(held, c.counter == &NimbraUi::nav_activate ? 1 : 0) << c.key;
    }
}

TEST(NimbraUiNavigation, CaptureSuppressesCountersAndHeldDirections)
{
    VekUiHarness h;
    Buttons b{{"A", "B", "C"}, {}, {}};
    h.frame(std::ref(b));
    // Set directly between frames, so the next frame starts with the capture already in force. B
    // must still be declared in that frame, because a capture whose widget is absent gets dropped.
    h.ui->keyboard_capture.id = Id("B"); // a rebinding capture on B
    h.pad_connect(0);
    h.press(UI_KEY_RETURN);
    h.press(UI_KEY_ESCAPE);
    h.pad_hold(0, UI_PAD_DPAD_DOWN, true);
    NimbraUiFrameResult r = h.frame([&](NimbraUi* ui) {
        EXPECT_EQ(ui->nav_activate, 0);
        EXPECT_EQ(ui->nav_back, 0);
        EXPECT_EQ(ui->nav_down, 0);
        b(ui);
    });
    EXPECT_EQ(r.capturing, 1);
    EXPECT_EQ(r.close_requested, 0);
    // A direction held since the capture must not turn into a step when the capture ends,
    // otherwise the focus would leave A at once.
    h.ui->keyboard_capture.id = 0; // the capture ends; the d-pad is still held
    h.frame([&](NimbraUi* ui) {
        EXPECT_EQ(ui->nav_down, 0);
        b(ui);
    });
    EXPECT_EQ(h.ui->focused, Id("A"));

    // A capture whose widget disappeared is cancelled.
    h.ui->controller_capture.id = Id("Gone");
    h.frame(std::ref(b));
    EXPECT_EQ(h.ui->controller_capture.id, 0u);
}

TEST(NimbraUiNavigation, RecordCapIsWarnedOncePerFrame)
{
    NimbraUiDesc desc = {};
    // Of four buttons, A and B get records and two are dropped. Up from A therefore wraps to B,
    // the last recorded widget. The log count of 2 at the end is the total over two frames.
    desc.max_widgets = 2;
    VekUiHarness h(1920, 1080, &desc);
    VekTestLogCapture log;
    Buttons b{{"A", "B", "C", "D"}, {}, {}};
    h.frame(std::ref(b));
    EXPECT_EQ(log.count("ui widget cap (2) hit; dropping"), 1u);
    EXPECT_EQ(h.ui->record_dropped, 2);
    h.press(UI_KEY_UP);
    h.frame(std::ref(b));
    EXPECT_EQ(h.ui->focused, Id("B")); // C and D cannot be focused
    EXPECT_EQ(log.count("ui widget cap (2) hit; dropping"), 2u);
}

TEST(NimbraUiNavigation, MouseInHonoursTheClip)
{
    VekUiHarness h;
    h.move(15.0f, 15.0f);
    h.frame([](NimbraUi* ui) {
        const NimbraUiRect r{10.0f, 10.0f, 10.0f, 10.0f};
        EXPECT_TRUE(ui_mouse_in(ui, &r, nullptr));
        const NimbraRect clip{0, 0, 15, 100};
        EXPECT_FALSE(ui_mouse_in(ui, &r, &clip)); // half-open: x 15 is outside
        // A clip of zero width means no clipping, not an empty area that hides everything.
        const NimbraRect no_clip{0, 0, 0, 100};
        EXPECT_TRUE(ui_mouse_in(ui, &r, &no_clip));
        // The near edge is inclusive and the far edge exclusive: a rectangle starting at 15
        // contains the pointer at 15, one spanning 5 to 15 does not.
        const NimbraUiRect edge{15.0f, 15.0f, 1.0f, 1.0f};
        EXPECT_TRUE(ui_mouse_in(ui, &edge, nullptr));
        const NimbraUiRect before{5.0f, 5.0f, 10.0f, 10.0f};
        EXPECT_FALSE(ui_mouse_in(ui, &before, nullptr));
    });
}

} // namespace
