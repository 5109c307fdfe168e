/*
 * Feeds hand-made SDL events into one shared input snapshot and checks what it records for a
 * frame. Small builders make zeroed events, the fixture resets the snapshot and opens a first
 * frame, and tests then apply events and read the fields. Order matters: Nimbra_BeginInputFrame
 * clears the per-frame fields while held state stays, so a test that needs "held before, event
 * now" opens a new frame in between. Mouse positions pass through a second step, Nimbra_MapMouse,
 * which turns window coordinates into logical ones. The key name and modifier lookups use no
 * snapshot.
 */
#include "platform/nimbra_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fills in the scancode but not the key symbol, so a passing test shows that the scancode alone is
// enough. The repeat flag is separate from the down flag, which lets a test send a second key-down
// that is not marked as a repeat.
SDL_Event key_event(bool down, SDL_Scancode code, Uint16 mod = 0, bool repeat = false)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event window_event(Uint8 what)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// SDL counts clicks in the event itself: 1 for a single click, 2 for the second press of a double
// click. Tests that check the position pass their own x and y.
SDL_Event button_event(bool down, Uint8 button, Uint8 clicks = 1, int x = 10, int y = 20)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// SDL2's text field holds 32 bytes with the terminator, so SDL_strlcpy keeps at most 31 bytes and
// silently drops the rest. Longer text has to be split into pieces of 31 bytes by the caller.
SDL_Event text_event(const char* text)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    return e;
}

class NimbraInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same snapshot comes back for every test, so it still holds what the previous test
        // left. The reset therefore comes first, and beginning a frame after it makes the frame
        // number 1. Focus is set after the reset so that the test starts focused whatever value
        // the reset leaves.
        s = Nimbra_InputSnapshot();
        Nimbra_ResetInputSnapshot(s);
        s->window_focus = 1;
        Nimbra_BeginInputFrame(s);
    }
    // Also checks that the event was taken as input. Events that must be refused go straight to
    // Nimbra_ApplyInputEvent, because a false result here counts as a failure.
    void feed(const SDL_Event& e) { EXPECT_TRUE(Nimbra_ApplyInputEvent(s, &e)); }
    NimbraInputSnapshot* s = nullptr;
};

TEST_F(NimbraInputTest, SnapshotIsOneForTheRun)
{
    EXPECT_EQ(Nimbra_InputSnapshot(), s);
    EXPECT_EQ(s->frame, 1u);
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->frame, 2u);
}

TEST_F(NimbraInputTest, AutoRepeatIsNotAPress)
{
    // The first press came in an earlier frame; this frame only repeats.
    feed(key_event(true, SDL_SCANCODE_W));
    // Without this new frame the first press would still show in key_pressed and the check for 0
    // below would fail.
    Nimbra_BeginInputFrame(s);
    for (int i = 0; i < 5; ++i) feed(key_event(true, SDL_SCANCODE_W, 0, true));
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_W], 0);
    // Repeats do count as key-down events: five repeats give 5 here while key_pressed stays 0.
    EXPECT_EQ(s->key_down_events[SDL_SCANCODE_W], 5);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_W], 1);
    ASSERT_EQ(s->key_event_count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->key_events[i].scancode, SDL_SCANCODE_W);
        EXPECT_EQ(s->key_events[i].down, 1);
        EXPECT_EQ(s->key_events[i].repeat, 1);
    }
}

TEST_F(NimbraInputTest, FirstPressAndRelease)
{
    feed(key_event(true, SDL_SCANCODE_A));
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_A], 1);
    EXPECT_EQ(s->key_down_events[SDL_SCANCODE_A], 1);
    feed(key_event(false, SDL_SCANCODE_A));
    EXPECT_EQ(s->key_released[SDL_SCANCODE_A], 1);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_A], 0);
    // A second press while held (a lost key-up) is no first press.
    Nimbra_BeginInputFrame(s);
    feed(key_event(true, SDL_SCANCODE_B));
    Nimbra_BeginInputFrame(s);
    // This key-down carries no repeat flag, so it is the held state from the earlier frame that
    // keeps it from counting as a first press.
    feed(key_event(true, SDL_SCANCODE_B));
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_B], 0);
    // A key-up of a key that was not held releases nothing.
    feed(key_event(false, SDL_SCANCODE_C));
    EXPECT_EQ(s->key_released[SDL_SCANCODE_C], 0);
    // The per-frame fields are cleared by the next frame, held keys kept.
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_A], 0);
    EXPECT_EQ(s->key_released[SDL_SCANCODE_A], 0);
    EXPECT_EQ(s->key_down_events[SDL_SCANCODE_B], 0);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_B], 1);
    EXPECT_EQ(s->key_event_count, 0);
}

// The modifier bits are 1 for shift, 2 for control, 4 for alt and 8 for the GUI key, with left and
// right giving the same bit. Combined modifiers are added up: left shift with right alt is 1 + 4 =
// 5. Num lock and caps lock give no bit.
TEST_F(NimbraInputTest, ModifierBitsAndAltCounter)
{
    struct Case {
        Uint16 mod;
        uint8_t bits;
    } cases[] = {
        {KMOD_NONE, 0},         {KMOD_LSHIFT, 1},          {KMOD_RSHIFT, 1}, {KMOD_LCTRL, 2},
        {KMOD_RCTRL, 2},        {KMOD_LALT, 4},            {KMOD_RALT, 4},   {KMOD_LGUI, 8},
        {KMOD_RGUI, 8},         {KMOD_LSHIFT | KMOD_RALT, 5}, {KMOD_NUM | KMOD_CAPS, 0},
    };
    for (const auto& c : cases) {
        Nimbra_BeginInputFrame(s);
        feed(key_event(true, SDL_SCANCODE_RETURN, c.mod));
        ASSERT_EQ(s->key_event_count, 1);
        EXPECT_EQ(s->key_events[0].modifiers, c.bits) << c.mod;
        // The alt counter goes up just when bit 4 is set among the modifiers, so the combined case
        // 5 counts as well.
        EXPECT_EQ(s->key_down_events_alt[SDL_SCANCODE_RETURN], (c.bits & 4) ? 1 : 0) << c.mod;
        // Return has to come up again, or the next round would find it already held.
        feed(key_event(false, SDL_SCANCODE_RETURN, c.mod));
        EXPECT_EQ(s->key_events[1].down, 0);
    }
    // Alt+Enter pressed once.
    Nimbra_BeginInputFrame(s);
    feed(key_event(true, SDL_SCANCODE_LALT, KMOD_LALT));
    feed(key_event(true, SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_EQ(s->key_down_events_alt[SDL_SCANCODE_RETURN], 1);
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_RETURN], 1);
}

TEST_F(NimbraInputTest, CountersSaturate)
{
    // The first of the 300 key-downs is a real press and the other 299 are repeats. Both counters
    // must stop at 255; an 8-bit counter that wrapped round would end at 300 - 256 = 44.
    for (int i = 0; i < 300; ++i) feed(key_event(true, SDL_SCANCODE_X, KMOD_RALT, i > 0));
    EXPECT_EQ(s->key_down_events[SDL_SCANCODE_X], 255);
    EXPECT_EQ(s->key_down_events_alt[SDL_SCANCODE_X], 255);
}

TEST_F(NimbraInputTest, KeyEventListOverflows)
{
    // 300 events over 150 keys: each pressed and released.
    int n = 0;
    // Key k puts its press at list index 2 * (k - 4) and its release one after it. Index 255 is
    // therefore the release of key 4 + 127, the last event that fits in a list of 256.
    for (int k = 4; k < 4 + 150; ++k) {
        feed(key_event(true, (SDL_Scancode)k));
        feed(key_event(false, (SDL_Scancode)k));
        n += 2;
    }
    ASSERT_EQ(n, 300);
    EXPECT_EQ(s->key_event_count, 256);
    EXPECT_EQ(s->key_event_overflow, 1);
    // The list holds the first 256 in arrival order.
    EXPECT_EQ(s->key_events[255].scancode, 4 + 127);
    EXPECT_EQ(s->key_events[255].down, 0);
    // The arrays are right for all 300, including those past the list.
    for (int k = 4; k < 4 + 150; ++k) {
        EXPECT_EQ(s->key_held[k], 0) << k;
        EXPECT_EQ(s->key_pressed[k], 1) << k;
        EXPECT_EQ(s->key_released[k], 1) << k;
    }
    // Held state of events past the list.
    feed(key_event(true, SDL_SCANCODE_Z));
    EXPECT_EQ(s->key_held[SDL_SCANCODE_Z], 1);
    EXPECT_EQ(s->key_event_count, 256);
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->key_event_overflow, 0);
    EXPECT_EQ(s->key_event_count, 0);
}

TEST_F(NimbraInputTest, ScancodesPastTheTableAreIgnored)
{
    // The tables have 512 places, 0 to 511. A scancode of 512 or more still returns true, as it is
    // a key event, but leaves no trace in the list; 511 is the last one recorded.
    SDL_Event e = key_event(true, (SDL_Scancode)512);
    EXPECT_TRUE(Nimbra_ApplyInputEvent(s, &e));
    e = key_event(true, (SDL_Scancode)1000);
    EXPECT_TRUE(Nimbra_ApplyInputEvent(s, &e));
    EXPECT_EQ(s->key_event_count, 0);
    e = key_event(true, (SDL_Scancode)511);
    EXPECT_TRUE(Nimbra_ApplyInputEvent(s, &e));
    EXPECT_EQ(s->key_event_count, 1);
    EXPECT_EQ(s->key_held[511], 1);
}

// Losing the focus has to let go of whatever is held, since the key-up may go to another window.
// Buttons 1 and 3 set bits 1 and 4, so the held mask must fall from 5 to 0.
TEST_F(NimbraInputTest, FocusLossReleasesEverything)
{
    feed(key_event(true, SDL_SCANCODE_W));
    feed(button_event(true, 1));
    feed(button_event(true, 3));
    // Opens a new frame so that the release seen below can come only from the focus loss.
    Nimbra_BeginInputFrame(s);
    feed(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(s->window_focus, 0);
    EXPECT_EQ(s->key_released[SDL_SCANCODE_W], 1);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_W], 0);
    EXPECT_EQ(s->buttons_held, 0u);
    feed(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(s->window_focus, 1);
    // Other window events are not input.
    SDL_Event moved = window_event(SDL_WINDOWEVENT_MOVED);
    EXPECT_FALSE(Nimbra_ApplyInputEvent(s, &moved));
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    EXPECT_FALSE(Nimbra_ApplyInputEvent(s, &quit));
    // A missing event or a missing snapshot gives false instead of being read.
    EXPECT_FALSE(Nimbra_ApplyInputEvent(s, nullptr));
    EXPECT_FALSE(Nimbra_ApplyInputEvent(nullptr, &quit));
}

TEST_F(NimbraInputTest, TextIsCutAt1023Bytes)
{
    // 1100 bytes arrive in events of 31 bytes (the most one event can carry).
    std::string all;
    const std::string chunk(31, 'q');
    // Runs 36 times, as 35 * 31 = 1085 is still below 1100 and 36 * 31 = 1116 is not. The first 33
    // events fill the text exactly, 33 * 31 = 1023, and the last three add nothing.
    while (all.size() < 1100) {
        std::string piece = chunk;
        // Starts each piece with the next letter of the alphabet, so a piece lost or put in the
        // wrong order shows up in the comparison.
        piece[0] = (char)('a' + all.size() / 31 % 26);
        feed(text_event(piece.c_str()));
        all += piece;
    }
    EXPECT_EQ(s->text_length, 1023u);
    EXPECT_EQ(std::string(s->text), all.substr(0, 1023));
    // A full text drops further events.
    feed(text_event("z"));
    EXPECT_EQ(s->text_length, 1023u);
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->text_length, 0u);
    EXPECT_STREQ(s->text, "");
    feed(text_event("h\xc3\xa9"));
    // The length counts bytes, not characters: one for the h and two for the accented letter in
    // UTF-8.
    EXPECT_EQ(s->text_length, 3u);
}

TEST_F(NimbraInputTest, TextCutMayEndInsideACharacter)
{
    std::string fill(1022, 'a');
    // Sends 32 full pieces and one of 30 bytes, 992 + 30 = 1022, which leaves room for a single
    // byte before the terminator.
    for (size_t i = 0; i < fill.size(); i += 31) feed(text_event(fill.substr(i, 31).c_str()));
    ASSERT_EQ(s->text_length, 1022u);
    feed(text_event("\xc3\xa9"));
    EXPECT_EQ(s->text_length, 1023u);
    // Just the first byte of the two-byte character fits, so a reader of the text must be ready
    // for an incomplete UTF-8 sequence at its end.
    EXPECT_EQ((unsigned char)s->text[1022], 0xc3);
    EXPECT_EQ(s->text[1023], '\0');
}

// Button n owns bit n - 1, so button 3 gives 4 and button 32 the top bit. Buttons 0, 33 and 40
// have no place in a 32-bit mask: the event is accepted and the position recorded, but no mask
// changes.
TEST_F(NimbraInputTest, MouseButtons)
{
    struct Case {
        Uint8 button;
        uint32_t bit;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {32, 0x80000000u}, {33, 0}, {40, 0}, {0, 0}};
    for (const auto& c : cases) {
        Nimbra_BeginInputFrame(s);
        s->buttons_held = 0;
        feed(button_event(true, c.button, 1, 7, 9));
        EXPECT_EQ(s->buttons_held, c.bit) << (int)c.button;
        EXPECT_EQ(s->buttons_pressed, c.bit) << (int)c.button;
        EXPECT_EQ(s->buttons_double_clicked, 0u);
        EXPECT_EQ(s->mouse_window_x, 7);
        EXPECT_EQ(s->mouse_window_y, 9);
        feed(button_event(false, c.button));
        EXPECT_EQ(s->buttons_released, c.bit) << (int)c.button;
        EXPECT_EQ(s->buttons_held, 0u);
    }
    Nimbra_BeginInputFrame(s);
    feed(button_event(true, 1, 2));
    EXPECT_EQ(s->buttons_double_clicked, 1u);
    // Pressed and double-clicked last one frame, while held stays until the button comes up.
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->buttons_double_clicked, 0u);
    EXPECT_EQ(s->buttons_pressed, 0u);
    EXPECT_EQ(s->buttons_held, 1u);
}

TEST_F(NimbraInputTest, MotionAndWheelAreSummed)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 50;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    // The motion event carries the button state too. With no button event sent, the held mask
    // becomes 1 + 16 = 17 from the left and X2 bits, and the extra bit 7 is dropped.
    e.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK | (1u << 7);
    feed(e);
    // Position keeps the latest value, 104, while the relative movement adds up over the frame: 3
    // + 4 = 7 across and -2 - 2 = -4 down.
    e.motion.x = 104;
    e.motion.xrel = 4;
    feed(e);
    EXPECT_EQ(s->mouse_window_x, 104);
    EXPECT_EQ(s->mouse_window_y, 50);
    EXPECT_FLOAT_EQ(s->motion_x, 7.0f);
    EXPECT_FLOAT_EQ(s->motion_y, -4.0f);
    EXPECT_EQ(s->buttons_held, 1u | 16u);

    SDL_Event w;
    SDL_zero(w);
    w.type = SDL_MOUSEWHEEL;
    w.wheel.x = 1;
    w.wheel.y = -1;
    feed(w);
    w.wheel.y = -2;
    feed(w);
    EXPECT_EQ(s->wheel_x, 2);
    EXPECT_EQ(s->wheel_y, -3);
    Nimbra_BeginInputFrame(s);
    EXPECT_EQ(s->wheel_x, 0);
    EXPECT_FLOAT_EQ(s->motion_x, 0.0f);
    EXPECT_EQ(s->mouse_window_x, 104);
}

// A 1440 wide picture in a 1920 wide window leaves 480 pixels, so there is a bar of 240 on either
// side and the picture covers x from 240 to 1679.
NimbraMouseMapping wide_window(int32_t x, int32_t y)
{
    NimbraMouseMapping m = {};
    m.position_known = 1;
    m.x = x;
    m.y = y;
    m.window_width = 1920;
    m.window_height = 1080;
    m.logical_width = 1440;
    m.logical_height = 1080;
    m.rect = Nimbra_PresentationRectFor(1920, 1080, 1440, 1080, true);
    m.window_focus = 1;
    return m;
}

// The logical x is the window x less the left bar: 1679 - 240 = 1439 and 1000 - 240 = 760. The
// right edge is exclusive, so 1680 is already outside, as is 200 in the left bar.
TEST_F(NimbraInputTest, MouseMappingIntoTheLogicalPicture)
{
    NimbraMouseMapping m = wide_window(0, 0);
    ASSERT_EQ(m.rect.x, 240);
    ASSERT_EQ(m.rect.width, 1440);
    struct Case {
        int32_t x, y;
        int32_t in_view;
        int32_t lx, ly;
    } cases[] = {
        {1679, 540, 1, 1439, 540}, {240, 0, 1, 0, 0}, {1000, 1079, 1, 760, 1079}, {200, 540, 0, -1, -1},
        {1680, 540, 0, -1, -1},    {-5, 10, 0, -1, -1}, {1920, 10, 0, -1, -1},
    };
    for (const auto& c : cases) {
        // Sets up values that show what the mapping does: outside the picture the position stays
        // at -1, while movement and the four button masks are cleared. Inside, movement and masks
        // must come through untouched.
        s->mouse_x = -1;
        s->mouse_y = -1;
        s->motion_x = 5.0f;
        s->buttons_held = s->buttons_pressed = s->buttons_released = s->buttons_double_clicked = 1;
        m = wide_window(c.x, c.y);
        Nimbra_MapMouse(s, &m);
        EXPECT_EQ(s->pointer_in_view, c.in_view) << c.x;
        EXPECT_EQ(s->mouse_window_x, c.x);
        EXPECT_EQ(s->mouse_window_y, c.y);
        EXPECT_EQ(s->mouse_x, c.lx) << c.x;
        EXPECT_EQ(s->mouse_y, c.ly) << c.x;
        EXPECT_EQ(s->window_width, 1920);
        EXPECT_EQ(s->window_height, 1080);
        uint32_t masks = s->buttons_held | s->buttons_pressed | s->buttons_released | s->buttons_double_clicked;
        if (c.in_view) {
            EXPECT_FLOAT_EQ(s->motion_x, 5.0f);
            EXPECT_EQ(masks, 1u);
        } else {
            EXPECT_FLOAT_EQ(s->motion_x, 0.0f);
            EXPECT_EQ(masks, 0u);
        }
    }
}

TEST_F(NimbraInputTest, MouseMappingScalesAndHonoursRelativeMode)
{
    // A 2880 x 2160 window shows 1440 x 1080 at twice the size.
    NimbraMouseMapping m = {};
    m.position_known = 1;
    m.x = 2879;
    m.y = 3;
    m.window_width = 2880;
    m.window_height = 2160;
    m.logical_width = 1440;
    m.logical_height = 1080;
    m.rect = Nimbra_PresentationRectFor(2880, 2160, 1440, 1080, true);
    m.window_focus = 1;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 1);
    // The scale is 2 and the result is rounded down: 2879 / 2 gives 1439 and 3 / 2 gives 1.
    EXPECT_EQ(s->mouse_x, 1439);
    EXPECT_EQ(s->mouse_y, 1);

    // Relative mode: in view follows focus and the logical position stays.
    m.relative_mode = 1;
    // Would map to 5 if the position were used; the check for 1439 below proves it is not.
    m.x = 10;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 1);
    EXPECT_EQ(s->mouse_x, 1439);
    m.window_focus = 0;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 0);
    EXPECT_EQ(s->window_focus, 0);
    // Outside the window with relative mode and focus: still in view.
    m.window_focus = 1;
    m.x = -100;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 1);
    // An unknown window position keeps the old window position and counts as outside.
    m.relative_mode = 0;
    m.position_known = 0;
    m.x = 50;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 0);
    EXPECT_EQ(s->mouse_window_x, -100);
    // A zero-sized window has no pointer in view.
    m = wide_window(10, 10);
    m.window_width = 0;
    Nimbra_MapMouse(s, &m);
    EXPECT_EQ(s->pointer_in_view, 0);
}

TEST(NimbraKey, NamesAndModifiers)
{
    EXPECT_STREQ(NimbraKey_Name(0), "");
    EXPECT_STREQ(NimbraKey_Name(512), "");
    EXPECT_STREQ(NimbraKey_Name(-1), "");
    EXPECT_STREQ(NimbraKey_Name(SDL_SCANCODE_A), "A");
    EXPECT_STREQ(NimbraKey_Name(SDL_SCANCODE_RETURN), "Return");

    // An odd starting value shows whether a failed lookup writes to the output. The three failures
    // below must leave -7 in place.
    int32_t code = -7;
    EXPECT_TRUE(NimbraKey_FromName("Return", &code));
    EXPECT_EQ(code, SDL_SCANCODE_RETURN);
    // Key names are matched without regard to case.
    EXPECT_TRUE(NimbraKey_FromName("left shift", &code));
    EXPECT_EQ(code, SDL_SCANCODE_LSHIFT);
    code = -7;
    EXPECT_FALSE(NimbraKey_FromName("", &code));
    EXPECT_FALSE(NimbraKey_FromName(nullptr, &code));
    EXPECT_FALSE(NimbraKey_FromName("no such key", &code));
    EXPECT_EQ(code, -7);

    // Scancodes 224 to 231 are left control, shift, alt and GUI, then the same four on the right.
    // Their neighbours 223 and 232 must give no bit.
    const uint8_t expected[8] = {2, 1, 4, 8, 2, 1, 4, 8};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(NimbraKey_Modifier(224 + i), expected[i]) << 224 + i;
    EXPECT_EQ(NimbraKey_Modifier(230), 4);
    EXPECT_EQ(NimbraKey_Modifier(223), 0);
    EXPECT_EQ(NimbraKey_Modifier(232), 0);
    EXPECT_EQ(NimbraKey_Modifier(SDL_SCANCODE_A), 0);
}

} // namespace
