#include "ravik/xio.h"

#include "ravik/xerror.h"
#include "ravik/xjoy.h"
#include "ravik/xmouse.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

RavikRect R(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

int16_t escape_seven(void) { return 7; }
int s_screenshots = 0;
void count_screenshot(void) { s_screenshots++; }

// A host with a mouse, the input module, a paused-able current view and the pointer
// at (100, 100) inside 320x200.
class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_screenshots = 0; // counts this case's screenshots only
        ASSERT_TRUE(host.install());
        xtimer_Create_Timer_Interrupt();
        xio_Create_IO_Module();
        RavikRect limits = R(0, 0, 320, 200);
        xio_Set_Mouse_Limits(&limits);
        xio_Set_Mouse_Position(100, 100);
        memset(&view, 0, sizeof view);
        xview_Set_Current_View(&view);
        frame(); // settle: a frame with nothing
    }
    void TearDown() override
    {
        xview_Set_Current_View(nullptr);
        xio_Destroy_IO_Module();
        xio_Set_Screenshot_Hook(nullptr); // the program installs it once; a case's own hook goes with the case
        xerror_Set_Ravik_Escape_Function(nullptr);
        xerror_Clear_Ravik_Exit();
        ngstickflag = 0;
        host.uninstall();
    }
    // One fast poll that sees these buttons after moving the pointer.
    void fast(int16_t buttons, int16_t dx = 0, int16_t dy = 0)
    {
        host.mouse_script.push_back({buttons, dx, dy});
        xio_Poll_Fast_Input();
    }
    void frame() { xio_Poll_Input(); }
    // One cursor service: the clock moves on by the cursor rate first.
    void service()
    {
        host.advance_us((int)XIO_CURSOR_RATE * RAVIK_TICK_US);
        xio_Poll_Fast_Input();
    }
    FakeHost host;
    RavikView view;
};

TEST_F(Input, QuickClickIsOneFrameAtThePressPosition)
{
    fast(0, 2, 0);
    fast(XIO_BUTTON_LEFT, 3, 1); // pressed at (105, 101)
    fast(0, 5, 0);               // released at (110, 101)
    frame();
    EXPECT_EQ(xio_Left_Button(), XIO_BUTTON_LEFT);
    EXPECT_EQ(xio_Mouse_X(), 105);
    EXPECT_EQ(xio_Mouse_Y(), 101);
    EXPECT_TRUE(xio_Button_Changed());
    EXPECT_EQ(xio_Any_Button_Release(), 0);
    frame();
    EXPECT_EQ(xio_Any_Button(), 0);
    EXPECT_EQ(xio_Left_Button_Release(), XIO_BUTTON_LEFT);
    EXPECT_EQ(xio_Mouse_X(), 110) << "no button: the pointer position";
    EXPECT_TRUE(xio_Mouse_Moved());
    frame();
    EXPECT_EQ(xio_Any_Button_Release(), 0);
    EXPECT_FALSE(xio_Input_Changed());
}

TEST_F(Input, RepressBetweenFramesGivesAFrameWithoutTheButton)
{
    fast(XIO_BUTTON_RIGHT);
    frame();
    EXPECT_EQ(xio_Right_Button(), XIO_BUTTON_RIGHT);
    fast(XIO_BUTTON_RIGHT, 1, 0); // held: no release seen
    frame();
    EXPECT_EQ(xio_Right_Button(), XIO_BUTTON_RIGHT);
    EXPECT_EQ(xio_Mouse_X(), 101) << "held: the press position follows";
    fast(0);                      // up
    fast(XIO_BUTTON_RIGHT, 4, 0); // and down again before the frame
    frame();
    EXPECT_EQ(xio_Any_Button(), 0);
    EXPECT_EQ(xio_Right_Button_Release(), XIO_BUTTON_RIGHT);
    EXPECT_EQ(xio_Mouse_X(), 105);
    fast(XIO_BUTTON_RIGHT);
    frame();
    EXPECT_EQ(xio_Right_Button(), XIO_BUTTON_RIGHT) << "the second press";
}

TEST_F(Input, KeysWaitUntilNoButtonInThisOrThePreviousFrame)
{
    host.keys = {'a'};
    fast(XIO_BUTTON_LEFT);
    frame();
    EXPECT_EQ(xio_Get_Free_Key(), 0);
    frame(); // the previous frame had a button
    EXPECT_EQ(xio_Get_Free_Key(), 0);
    EXPECT_EQ(host.keys.size(), 1u);
    frame();
    EXPECT_EQ(xio_Get_Free_Key(), 'a');
}

TEST_F(Input, KeyCodesFromTheHost)
{
    struct Case {
        std::deque<int32_t> reads;
        uint16_t key;
        size_t left;
    } cases[] = {
        {{'x'}, 'x', 0},
        {{0x1E61}, 0x61, 0},         // a character with its scan code: the character
        {{0, 0x48}, 0x4800, 0},      // extended key: 0, then the scan code
        {{0x4B00}, 0x4B00, 0},       // zero low byte: used as it is
        {{'a', 'a'}, 'a', 1},        // not collapsed: the pending slot answers 1
        {{1, 1, 'b'}, 1, 0},         // code 1 equals the pending answer: the queue is dropped
        {{1, 0, 0x50}, 1, 0},        // dropped extended keys take both reads
    };
    for (const Case& c : cases) {
        host.keys = c.reads;
        frame();
        EXPECT_EQ(xio_Get_Free_Key(), c.key) << std::hex << c.key;
        EXPECT_EQ(host.keys.size(), c.left) << std::hex << c.key;
        host.keys.clear();
        xio_Clear_Key();
    }
}

TEST_F(Input, TakenKeysLastOneFrame)
{
    host.keys = {'q'};
    frame();
    EXPECT_EQ(xio_Get_Key(), 'q');
    EXPECT_EQ(xio_Get_Free_Key(), 'q') << "still there in the same frame";
    EXPECT_TRUE(xio_Input_Changed());
    frame();
    EXPECT_EQ(xio_Get_Free_Key(), 0) << "gone after a frame that read no key";
    host.keys = {'r'};
    frame();
    frame();
    EXPECT_EQ(xio_Get_Free_Key(), 'r') << "an untaken key stays";
    EXPECT_EQ(xio_Wait_For_Key(), 'r');
    host.keys = {0, 0x3B};
    EXPECT_EQ(xio_Wait_For_Key(), 0x3B00) << "taken: the host is read directly";
    EXPECT_EQ(xio_Get_Free_Key(), 0x3B00);
    host.keys = {'z'};
    EXPECT_TRUE(xio_Test_Key());
    EXPECT_EQ(xio_Wait_Key(), 'z');
    EXPECT_FALSE(xio_Test_Key());
}

TEST_F(Input, SpecialKeys)
{
    // Enter as the right button.
    xio_Set_Key_Buttons();
    EXPECT_TRUE(xio_Is_Key_Buttons());
    host.keys = {0x0D};
    frame();
    EXPECT_EQ(xio_Right_Button(), XIO_BUTTON_RIGHT);
    EXPECT_EQ(xio_Get_Free_Key(), 0);
    frame();
    EXPECT_EQ(xio_Right_Button_Release(), XIO_BUTTON_RIGHT);
    xio_Clear_Key_Buttons();
    host.keys = {0x0D};
    frame();
    EXPECT_EQ(xio_Get_Free_Key(), 0x0D) << "without key buttons Enter is a key";
    EXPECT_EQ(xio_Any_Button(), 0);

    // Escape runs the escape request and stays the frame key.
    xerror_Set_Ravik_Escape_Function(escape_seven);
    host.keys = {0x1B};
    frame();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 7);
    EXPECT_EQ(xio_Get_Free_Key(), 0x1B);

    // The screenshot key calls the hook when there is one.
    xio_Set_Screenshot_Hook(count_screenshot);
    host.keys = {0, 0x18};
    frame();
    EXPECT_EQ(s_screenshots, 1);
    EXPECT_EQ(xio_Get_Free_Key(), 0x1800);
    xio_Set_Screenshot_Hook(nullptr);
    host.keys = {0, 0x18};
    frame();
    EXPECT_EQ(s_screenshots, 1);

    // Modifier bits.
    host.modifiers = 0x80 | 0x08 | 0x02;
    frame();
    EXPECT_TRUE(xio_Is_Insert_Key_Down());
    EXPECT_TRUE(xio_Is_Alt_Key_Down());
    EXPECT_TRUE(xio_Is_Left_Shift_Key_Down());
    EXPECT_TRUE(xio_Is_Shift_Key_Down());
    EXPECT_FALSE(xio_Is_Right_Shift_Key_Down());
    EXPECT_FALSE(xio_Is_Ctrl_Key_Down());
    EXPECT_FALSE(xio_Is_Caps_Lock_Down());
    EXPECT_EQ(xio_Special_Keys(), 0x8A);
}

TEST_F(Input, PauseAndSingleStep)
{
    host.keys = {0, 0x52};
    frame();
    EXPECT_EQ(view.paused, 1);
    EXPECT_EQ(xio_Get_Free_Key(), XIO_KEY_INSERT);
    host.keys = {0, 0x52};
    frame();
    EXPECT_EQ(view.paused, 0) << "Insert twice: running again";

    host.keys = {0, 0x53};
    frame();
    EXPECT_EQ(view.paused, 0) << "Delete while running does nothing";
    view.paused = 1;
    host.keys = {0, 0x53};
    frame();
    int updated_frames = view.paused ? 0 : 1;
    for (int i = 0; i < 3; i++) {
        frame();
        updated_frames += view.paused ? 0 : 1;
    }
    EXPECT_EQ(updated_frames, 1) << "Delete lets exactly one frame update";
    EXPECT_EQ(view.single_step, 0);
}

TEST_F(Input, PointerStaysInsideTheLimits)
{
    fast(0, 1000, 1000);
    EXPECT_EQ(mouse_cursor_x_gbl, 319);
    EXPECT_EQ(mouse_cursor_y_gbl, 199);
    fast(0, -2000, -2000);
    EXPECT_EQ(mouse_cursor_x_gbl, 0);
    EXPECT_EQ(mouse_cursor_y_gbl, 0);
    RavikRect back;
    xio_Get_Mouse_Limits(&back);
    EXPECT_EQ(back.right, 320);
    EXPECT_EQ(back.bottom, 200);
    xio_Set_Mouse_Position(50, 60);
    EXPECT_EQ(host.mouse_x, 50) << "the host pointer moves too";
    EXPECT_EQ(host.mouse_y, 60);
}

TEST_F(Input, FlushDiscardsPendingClicks)
{
    fast(XIO_BUTTON_LEFT, 5, 5);
    fast(0);
    xio_Flush_Input();
    EXPECT_EQ(xio_Any_Button(), 0);
    frame();
    EXPECT_EQ(xio_Any_Button(), 0);
    EXPECT_EQ(xio_Any_Button_Release(), 0);

    // Calc_Mouse_Pos consumes the fast buttons without touching the frame.
    fast(XIO_BUTTON_LEFT, 1, 0);
    int16_t x = 0, y = 0, b = 0;
    xio_Calc_Mouse_Pos(&x, &y, &b);
    EXPECT_EQ(b, XIO_BUTTON_LEFT);
    EXPECT_EQ(x, 106);
    EXPECT_EQ(xio_Any_Button(), 0);
    frame();
    EXPECT_EQ(xio_Any_Button(), 0) << "the click was consumed";
}

// The mouse driver calls are thin: positions, movement, placement and visibility go to
// the host's mouse slots; the driver always reports a present two-button mouse.
TEST(MouseDriver, CallsReachTheHostMouseSlots)
{
    FakeHost host;
    ASSERT_TRUE(host.install());
    EXPECT_TRUE(xmouse_MS_Initialize_Mouse());
    EXPECT_TRUE(xmouse_MS_Reset_Mouse());
    EXPECT_EQ(xmouse_MS_Get_Number_Of_Buttons(), 2);

    host.mouse_x = 40;
    host.mouse_y = 50;
    host.mouse_script.push_back({XIO_BUTTON_RIGHT, 3, -2});
    int16_t b = 0, x = 0, y = 0, dx = 0, dy = 0;
    xmouse_MS_Get_Mouse_Pos(&b, &x, &y);
    EXPECT_EQ(b, XIO_BUTTON_RIGHT);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    xmouse_MS_Mouse_Movement(&dx, &dy);
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, -2);
    xmouse_MS_Mouse_Movement(&dx, &dy);
    EXPECT_EQ(dx, 0) << "movement since the previous call";

    xmouse_MS_Set_Mouse_Pos(7, 8);
    EXPECT_EQ(host.mouse_x, 7);
    EXPECT_EQ(host.mouse_y, 8);
    xmouse_MS_Hide_Mouse();
    EXPECT_FALSE(host.mouse_visible);
    xmouse_MS_Show_Mouse();
    EXPECT_TRUE(host.mouse_visible);

    int calls_before = 0;
    for (int c : host.calls) calls_before += c;
    xmouse_MS_Set_Mouse_X_Limits(0, 100);
    xmouse_MS_Set_Mouse_Y_Limits(0, 100);
    xmouse_MS_Set_Mouse_Sensitivity(1, 1, 1);
    int calls_after = 0;
    for (int c : host.calls) calls_after += c;
    EXPECT_EQ(calls_after, calls_before) << "limits and sensitivity do nothing";

    // Null outputs are allowed.
    xmouse_MS_Get_Mouse_Pos(nullptr, nullptr, nullptr);
    xmouse_MS_Mouse_Movement(nullptr, nullptr);
    host.uninstall();
}

TEST(Joystick, DeadZone)
{
    struct Case {
        int16_t in, out;
    } cases[] = {{20, 8}, {12, 0}, {13, 1}, {-12, 0}, {-13, -1}, {0, 0}, {127, 115}, {-127, -115}};
    for (const Case& c : cases)
        EXPECT_EQ(xjoy_Apply_Dead_Zone(c.in), c.out) << c.in;
    FakeHost host;
    ASSERT_TRUE(host.install());
    host.joystick_count = 1;
    host.joystick_axes[0][0] = 20;
    host.joystick_axes[0][1] = -13;
    host.joystick_buttons[0] = 0x13;
    int16_t x = 0, y = 0;
    EXPECT_EQ(xjoy_Joystick_Read(&x, &y, 0), 0x3) << "buttons masked to bits 0-3";
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, -1);
    ngstickflag = 1;
    EXPECT_EQ(xjoy_Joystick_Read(&x, &y, 0), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ngstickflag = 0;
    host.joystick_count = 5;
    EXPECT_EQ(xjoy_Joystick_Init(), 2);
    host.uninstall();
}

TEST_F(Input, JoystickMovesThePointer)
{
    host.joystick_count = 1;
    xio_Poll_Fast_Input();
    EXPECT_EQ(xio_Is_Joystick_Input(), 1) << "counted again by the fast poll";
    EXPECT_EQ(joy_port_gbl, 0);
    // Within the dead zone: idle, nothing moves however long.
    host.joystick_axes[0][0] = 12;
    for (int i = 0; i < 20; i++)
        service();
    EXPECT_EQ(mouse_cursor_x_gbl, 100);
    EXPECT_EQ(joy_move_gbl, 0);
    // -13 reads -1; masked to -8 it moves the pointer left as it accelerates.
    host.joystick_axes[0][0] = -13;
    for (int i = 0; i < 12; i++)
        service();
    EXPECT_LT(mouse_cursor_x_gbl, 100);
    EXPECT_EQ(mouse_cursor_y_gbl, 100);
    // Full deflection runs into the edge (no canvas yet: the mouse limits).
    host.joystick_axes[0][0] = 127;
    for (int i = 0; i < 40; i++)
        service();
    EXPECT_EQ(mouse_cursor_x_gbl, 319);
    host.joystick_buttons[0] = 1;
    service();
    frame();
    EXPECT_EQ(xio_Left_Button(), XIO_BUTTON_LEFT) << "joystick buttons are buttons";
}

// A long gap between cursor services with the stick held does not wrap the step round:
// the pointer runs to the edge it is pushed towards.
TEST_F(Input, LongGapWithTheStickHeldRunsToTheEdge)
{
    host.joystick_count = 1;
    host.joystick_axes[0][0] = 127;
    host.joystick_axes[0][1] = 60;
    for (int i = 0; i < 40; i++)
        service(); // acceleration at its top
    xio_Set_Mouse_Position(100, 100);
    host.advance_us(uint64_t(10000) * RAVIK_TICK_US); // 40 seconds without a service
    xio_Poll_Fast_Input();
    EXPECT_EQ(mouse_cursor_x_gbl, 319);
    EXPECT_EQ(mouse_cursor_y_gbl, 199);
    host.joystick_axes[0][0] = -127;
    host.joystick_axes[0][1] = -60;
    host.advance_us(uint64_t(10000) * RAVIK_TICK_US);
    xio_Poll_Fast_Input();
    EXPECT_EQ(mouse_cursor_x_gbl, 0);
    EXPECT_EQ(mouse_cursor_y_gbl, 0);
    EXPECT_GT(joy_xf_gbl, -256);
    EXPECT_LT(joy_xf_gbl, 256);
}

TEST_F(Input, TwoJoysticksReadTheSecond)
{
    host.joystick_count = 2;
    host.joystick_buttons[1] = XIO_BUTTON_RIGHT;
    service();
    EXPECT_EQ(joy_port_gbl, 1);
    frame();
    EXPECT_EQ(xio_Right_Button(), XIO_BUTTON_RIGHT);
}

TEST_F(Input, BlinkAndSpeed)
{
    host.now_us = 0;
    xtimer_Create_Timer_Interrupt();
    int32_t base = xtimer_Current_Time();
    int16_t blink0 = xio_Blink();
    int16_t fast0 = xio_Fast_Blink();
    host.advance_us(16 * RAVIK_TICK_US);
    if (((base + 16) & 16) != (base & 16)) {
        EXPECT_NE(xio_Fast_Blink(), fast0);
    }
    EXPECT_TRUE(xio_Blink() == 0 || xio_Blink() == 1);
    (void)blink0;
    EXPECT_TRUE(xio_Is_System_Fast_Enough(4));
    EXPECT_FALSE(xio_Is_System_Fast_Enough(5));
    xio_Set_System_Speed(6);
    EXPECT_TRUE(xio_Is_System_Slower_Than(7));
    EXPECT_FALSE(xio_Is_System_Slower_Than(6));
    xio_Set_System_Speed(XIO_SYSTEM_SPEED);
}

} // namespace
