/*
 * Checks how the flight input turns queued keys, joystick axes and mouse movement into key codes,
 * scaled deltas and button bits. A CockpitRig supplies the raw device values, a poll gathers and
 * combines them, and the results are read back from the input globals. The dead zones are checked
 * twice: alone on values written straight into the globals, and through feinput_getinput, which
 * does a whole poll in one call.
 */
#include "game/cockpit/feinput.h"

#include "app/vek_input.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "ravik/xio.h"
#include "ravik/xjoy.h"

#include <gtest/gtest.h>

namespace {

// One poll and its combination.
void poll(void)
{
    feinput_getrawinput();
    feinput_checkinput();
}

// The 0 prefix decides the result: after it, 72 and 141 both give 3 and 59 gives 59 + 128 = 187,
// while an unprefixed value such as 97 comes back unchanged.
TEST(FlightInputKeys, QueueValuesBecomeFlightKeyCodes)
{
    CockpitRig rig;
    const struct {
        int16_t first, second;  // second used only after a 0
        uint16_t code;
    } cases[] = {
        {0, 72, 3},  {0, 141, 3}, {0, 75, 1},   {0, 115, 1},  {0, 77, 2},   {0, 116, 2}, {0, 80, 4},
        {0, 145, 4}, {0, 59, 187}, {0, 68, 196}, {0, 63, 191}, {0, 120, 248}, {0, 18, 146}, {0, 20, 148},
        {0, 71, 199}, {97, 0, 97},  {13, 0, 13},  {27, 0, 27},  {222, 0, 222}, {255, 0, 255},
    };
    for (const auto& c : cases) {
        rig.key(c.first);
        if (c.first == 0) rig.key(c.second);
        EXPECT_EQ(feinput_getrawinput(), c.code) << c.first << "," << c.second;
        EXPECT_EQ(keypress, c.code);
        EXPECT_FALSE(VekGameShell_KeyPending()) << "an extended key takes both values";
    }
    EXPECT_EQ(feinput_getrawinput(), 0) << "an empty queue gives no key";
    EXPECT_EQ(keypress, 0);
}

// The prefix of an extended key arrives as a value of its own, so a returned 0 means either that
// prefix or an empty queue.
TEST(FlightInputKeys, GetCharHandsOverTheRawValues)
{
    CockpitRig rig;
    rig.ext(59);
    rig.key(97);
    EXPECT_EQ(FlightInput_GetChar(), 0);
    EXPECT_EQ(FlightInput_GetChar(), 59);
    EXPECT_EQ(FlightInput_GetChar(), 97);
    EXPECT_EQ(FlightInput_GetChar(), 0);
}

TEST(FlightInputDevices, SetUpCountsJoysticksLooksForAMouseAndFreesTheSwitch)
{
    CockpitRig rig;
    ngstickflag = 1;
    // Nonzero leftovers, so the zeros checked below must come from the set up.
    joybuttons = mousebuttons = 7;
    rig.host.joystick_count = 2;
    mouse_exists_gbl = 1;
    EXPECT_EQ(feinput_setupinputdevices(), 1);
    EXPECT_EQ(ngstickflag, 0);
    EXPECT_EQ(joystickcount, 2);
    EXPECT_EQ(joystickflag, 1);
    EXPECT_EQ(mouseflag, 1);
    EXPECT_EQ(joybuttons, 0);
    EXPECT_EQ(mousebuttons, 0);
    rig.host.joystick_count = 0;
    mouse_exists_gbl = 0;
    EXPECT_EQ(feinput_setupinputdevices(), 0);
    EXPECT_EQ(joystickflag, 0);
    EXPECT_EQ(mouseflag, 0);
}

// The joystick's axes lose the classic 12 counts, then scale by 120 (x, roll) and 50 (y).
TEST(FlightInputCombine, JoystickAxesAndButtonsScale)
{
    CockpitRig rig;
    rig.stick(50, -31, 13);
    rig.buttons(0x5);
    poll();
    EXPECT_EQ(inputdeltax, 38 * 120);
    EXPECT_EQ(inputdeltay, -19 * 50);
    EXPECT_EQ(inputdeltaroll, 1 * 120);
    EXPECT_EQ(inputbuttons, 0x5);
    // Without a joystick the poll has to write zeros; the earlier 38 * 120 = 4560 must not stay
    // behind.
    rig.host.joystick_count = 0;
    poll();
    EXPECT_EQ(inputdeltax, 0);
    EXPECT_EQ(inputdeltaroll, 0) << "no joystick, no roll";
    EXPECT_EQ(inputbuttons, 0);
}

// With a mouse and a joystick, each axis of the mouse that moves wins over the stick's.
TEST(FlightInputCombine, AMovingMouseAxisWinsOverTheJoystick)
{
    CockpitRig rig;
    rig.stick(40, 30, 0);
    rig.mouse(0, 0, 0);
    poll();
    EXPECT_EQ(inputdeltax, 28 * 120) << "the mouse is still";
    EXPECT_EQ(inputdeltay, 18 * 50);
    // Movement decides, not size: 5 * 128 = 640 replaces the stick's 28 * 120 = 3360.
    rig.mouse(5, 0, 2);
    poll();
    EXPECT_EQ(inputdeltax, 5 * 128);
    EXPECT_EQ(inputdeltay, 18 * 50) << "y still from the joystick";
    EXPECT_EQ(inputbuttons, 2) << "mouse buttons join the joystick's";
}

// x is held to 191 and y to 127 in both directions. 191 * 128 = 24448 fits an int16_t, which 300 *
// 128 = 38400 would not.
TEST(FlightInputCombine, MouseMovementIsHeldBeforeScaling)
{
    CockpitRig rig;
    const struct {
        int16_t dx, dy;
        int16_t x, y;
    } cases[] = {{300, -200, 191 * 128, -127 * 64}, {-191, 127, -191 * 128, 127 * 64}, {-192, 128, -191 * 128, 127 * 64},
                 {190, -126, 190 * 128, -126 * 64}};
    for (const auto& c : cases) {
        rig.mouse(c.dx, c.dy, 0);
        poll();
        EXPECT_EQ(inputdeltax, c.x) << c.dx;
        EXPECT_EQ(inputdeltay, c.y) << c.dy;
        EXPECT_EQ(inputdeltaroll, 0);
    }
}

// Key 222 holds the second button from the keyboard until 223; the poll that carries
// 223 already lacks it.
TEST(FlightInputCombine, KeyboardSecondButtonLatches)
{
    CockpitRig rig;
    const struct {
        int16_t key;
        uint16_t buttons;
    } polls[] = {{0, 0}, {222, 2}, {0, 2}, {'a', 2}, {223, 0}, {0, 0}};
    // The rows are one sequence, since the latch carries over from poll to poll; reordering them
    // changes the expected buttons.
    for (const auto& p : polls) {
        if (p.key) rig.key(p.key);
        poll();
        EXPECT_EQ(inputbuttons, p.buttons) << p.key;
        EXPECT_EQ(inputkey, (uint16_t)p.key);
    }
}

TEST(FlightInputDeadZones, FineZonesOfXAndY)
{
    const struct {
        int16_t in, x, y;
    } cases[] = {{64, 0, 64}, {65, 65, 65}, {-64, 0, -64}, {-65, -65, -65}, {24, 0, 0}, {25, 0, 25}, {-24, 0, 0}, {-25, 0, -25}, {0, 0, 0}};
    for (const auto& c : cases) {
        // The limits are inclusive, 64 for x and 24 for y, and a value beyond them is kept whole:
        // 65 stays 65.
        inputdeltax = inputdeltay = c.in;
        feinput_degitterinput();
        EXPECT_EQ(inputdeltax, c.x) << c.in;
        EXPECT_EQ(inputdeltay, c.y) << c.in;
    }
}

// The coarse zones of feinput_getinput: x within 2048 and y within 1536 are nothing.
TEST(FlightInputDeadZones, CoarseZonesOfTheWholePoll)
{
    CockpitRig rig;
    const struct {
        int16_t dx, dy;
        int16_t x, y;
    } cases[] = {{16, 24, 0, 0}, {17, 25, 17 * 128, 25 * 64}, {-16, -24, 0, 0}, {-17, -25, -17 * 128, -25 * 64}};
    for (const auto& c : cases) {
        rig.mouse(c.dx, c.dy, 0);
        // Only y is returned; x is read from its global. 16 * 128 = 2048 is still dropped, 17 *
        // 128 = 2176 passes.
        EXPECT_EQ(feinput_getinput(), c.y) << c.dy;
        EXPECT_EQ(inputdeltax, c.x) << c.dx;
    }
}

}  // namespace
