/*
 * Tests the controller module in two ways: with SDL virtual joysticks, and with slots filled by
 * hand that need no device. The fixture tests attach devices, have them opened by
 * Nimbra_ControllersInit or by device events, set virtual values and call read_frame, then check
 * the shared snapshot that slot() points into. A value set on a virtual device reaches the
 * snapshot only through read_frame, so that call comes before the checks. The plain tests call the
 * query functions directly on slots they built. Rumble requests end in a list shared by the file,
 * which the fixture empties before each test.
 */
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// SDL hands a rumble callback only the two motor strengths and times the duration itself, so there
// is no duration to record.
struct RumbleCall {
    Uint16 low;
    Uint16 high;
};
std::vector<RumbleCall> s_rumbles;
// Makes record_rumble report failure; the call is still recorded first.
bool s_rumble_fails = false;

// SDL_SetError returns -1, so one expression both fails the request and leaves the text that the
// Rumble test expects in the log.
int SDLCALL record_rumble(void*, Uint16 low, Uint16 high)
{
    s_rumbles.push_back({low, high});
    return s_rumble_fails ? SDL_SetError("motor stalled") : 0;
}

// Attaches a virtual device and returns its instance id (-1 on failure).
SDL_JoystickID attach(Uint16 type, int axes, int buttons, int hats, const char* name, bool rumble = false,
                      Uint32 button_mask = 0, Uint32 axis_mask = 0)
{
    SDL_VirtualJoystickDesc desc;
    // Zeroing leaves callbacks that are not set at null, so a device attached without rumble
    // offers none to SDL.
    SDL_zero(desc);
    // SDL refuses a description whose version it does not know.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = type;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.nhats = (Uint16)hats;
    // The masks say which standard gamepad controls the device has. attach_stick leaves both at 0.
    desc.button_mask = button_mask;
    desc.axis_mask = axis_mask;
    desc.name = name;
    if (rumble) desc.Rumble = record_rumble;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    // A device index shifts when other devices come or go, while the instance id stays the same
    // until the device is removed, so the tests keep the id.
    return SDL_JoystickGetDeviceInstanceID(index);
}

// The default counts stay below the limits of a slot (16 axes, 64 buttons, 4 hats), so nothing is
// cut unless a test asks for more.
SDL_JoystickID attach_stick(const char* name, int axes = 4, int buttons = 8, int hats = 1)
{
    return attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons, hats, name);
}

// A virtual gamepad with the standard layout except the misc and paddle buttons.
SDL_JoystickID attach_pad(const char* name, bool rumble)
{
    Uint32 buttons = 0;
    // DPAD_RIGHT is button 14, so this sets bits 0 to 14, giving 0x7fff, the mask the init test
    // expects back in the slot.
    for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) buttons |= 1u << b;
    // The button count is the last index plus one, 15. With six standard axes the axis mask is (1
    // << 6) - 1 = 0x3f.
    return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0,
                  name, rumble, buttons, (1u << SDL_CONTROLLER_AXIS_MAX) - 1);
}

// SDL's detach and SDL_IsGameController calls want an index, so it is looked up right before use;
// an index kept from earlier may point to another device by then. Returns -1 for an id that is no
// longer attached.
int device_index(SDL_JoystickID id)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    }
    return -1;
}

// Hands every pending device event to the controller module.
void pump_device_events()
{
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) Nimbra_HandleControllerEvent(&e);
}

// Makes the values set on virtual devices visible and reads them into the snapshot.
void read_frame()
{
    // SDL has to take over the virtual values before the snapshot is read, otherwise the module
    // would see the previous state. Each call counts as one frame: a second call with nothing
    // changed clears the pressed and released bits.
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    Nimbra_UpdateControllers(Nimbra_InputSnapshot());
}

// Points into the live snapshot, so a later frame or event shows through the same pointer. The
// index is not checked and must be a valid slot.
NimbraControllerSlot* slot(int i) { return &Nimbra_InputSnapshot()->controllers[i]; }

// Gives each test a started game controller subsystem and an emptied snapshot. The tests count on
// slots being filled from 0 in the order in which they attach devices.
class NimbraControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hints are set before the subsystem starts, so its joystick drivers come up with
        // them in place.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // Lets joystick input through although the test has no focused window.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        Nimbra_ResetInputSnapshot(Nimbra_InputSnapshot());
        s_rumbles.clear();
        s_rumble_fails = false;
        // Device events left over from an earlier test would otherwise reach the module through
        // pump_device_events.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The slots are closed while SDL is still running, because joystick handles must not be
        // used after the subsystem has quit.
        Nimbra_ControllersShutdown();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        // SDL counts subsystem starts, so this balances the one in SetUp.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
};

// Both devices are attached before the module starts, so it finds them in SDL's list: the stick
// goes to slot 0, the pad to slot 1.
TEST_F(NimbraControllerTest, InitOpensListedDevicesAsJoystickOrGamepad)
{
    SDL_JoystickID stick = attach_stick("Flight Stick");
    SDL_JoystickID pad = attach_pad("Virtual Pad", false);
    ASSERT_GE(stick, 0);
    ASSERT_GE(pad, 0);
    // The gamepad checks below mean something only if SDL itself takes the pad for a game
    // controller.
    ASSERT_TRUE(SDL_IsGameController(device_index(pad))) << "virtual gamepads are game controllers";
    // The capture has to exist before the module starts, since the lines are logged while the
    // devices are opened.
    VekTestLogCapture cap;
    Nimbra_ControllersInit();
    EXPECT_EQ(slot(0)->connected, 1);
    EXPECT_EQ(slot(0)->kind, NIMBRA_CONTROLLER_JOYSTICK);
    EXPECT_EQ(slot(0)->device_id, (uint32_t)stick);
    EXPECT_STREQ(slot(0)->name, "Flight Stick");
    // An SDL GUID has 16 bytes, written as two hex digits each.
    EXPECT_EQ(strlen(slot(0)->guid), 32u);
    EXPECT_EQ(slot(0)->axis_count, 4);
    EXPECT_EQ(slot(0)->button_count, 8);
    EXPECT_EQ(slot(0)->hat_count, 1);
    EXPECT_EQ(slot(0)->truncated, 0);
    // A plain joystick offers no standard gamepad axes, so its mask stays 0 although it has four
    // raw axes.
    EXPECT_EQ(slot(0)->gamepad_axes_available, 0u);
    EXPECT_EQ(slot(1)->kind, NIMBRA_CONTROLLER_GAMEPAD);
    EXPECT_EQ(slot(1)->device_id, (uint32_t)pad);
    // One bit for each standard axis, 0 to 5.
    EXPECT_EQ(slot(1)->gamepad_axes_available, 0x3fu);
    // SDL2 has no misc2..misc6, and this pad has no misc1, paddles or touchpad.
    EXPECT_EQ(slot(1)->gamepad_buttons_available, 0x7fffu);
    EXPECT_EQ(slot(2)->connected, 0);
    char line[256];
    snprintf(line, sizeof(line),
             "nimbra.input: Opened controller slot 0 id=%u kind=joystick name='Flight Stick' axes=4 buttons=8 hats=1 "
             "rumble=no",
             (unsigned)stick);
    EXPECT_TRUE(cap.contains(line)) << line;
    // Compares only part of the line, without the leading tag and the control counts.
    snprintf(line, sizeof(line), "Opened controller slot 1 id=%u kind=gamepad name='Virtual Pad'", (unsigned)pad);
    EXPECT_TRUE(cap.contains(line)) << line;
    // Opening again changes nothing.
    Nimbra_ControllersInit();
    // Had the second start opened a device again, it would have landed in slot 2, the first free
    // one.
    EXPECT_EQ(slot(2)->connected, 0);
}

TEST_F(NimbraControllerTest, HotPlugFifthDeviceAndFreedSlot)
{
    // Nothing is attached yet, so the sticks below can reach the slots only as device events.
    Nimbra_ControllersInit();
    VekTestLogCapture cap;
    SDL_JoystickID ids[5];
    for (int i = 0; i < 5; ++i) {
        ids[i] = attach_stick(("Stick " + std::to_string(i)).c_str());
        ASSERT_GE(ids[i], 0);
    }
    pump_device_events();
    // Sticks 0 to 3 fill the four slots in order of arrival, which leaves none for the fifth.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slot(i)->device_id, (uint32_t)ids[i]) << i;
    char line[128];
    snprintf(line, sizeof(line), "nimbra.input: Ignoring controller %u: no free Nimbra controller slot",
             (unsigned)ids[4]);
    EXPECT_TRUE(cap.contains(line)) << line;

    // Unplug the second; its slot is cleared and logged.
    ASSERT_EQ(SDL_JoystickDetachVirtual(device_index(ids[1])), 0);
    pump_device_events();
    snprintf(line, sizeof(line), "nimbra.input: Closed controller slot 1 id=%u", (unsigned)ids[1]);
    EXPECT_TRUE(cap.contains(line)) << line;
    // The fifth stick is still attached but is not moved into the freed slot, which stays empty
    // until another device is added.
    EXPECT_EQ(slot(1)->connected, 0);
    // The next added device takes the freed slot.
    SDL_JoystickID next = attach_stick("Late Stick");
    pump_device_events();
    // This also shows that the other slots did not move up: had they done so, slot 1 would now
    // hold the third stick.
    EXPECT_EQ(slot(1)->device_id, (uint32_t)next);
    EXPECT_STREQ(slot(1)->name, "Late Stick");
    // A removal of an id no slot holds does nothing.
    SDL_Event e;
    SDL_zero(e);
    // The module answers true for a removal even when no slot matches, so the result tells what
    // sort of event it was, not whether a slot changed.
    e.type = SDL_JOYDEVICEREMOVED;
    e.jdevice.which = 999999;
    EXPECT_TRUE(Nimbra_HandleControllerEvent(&e));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slot(i)->connected, 1);
    // A key event is not the module's concern and gets false.
    e.type = SDL_KEYDOWN;
    EXPECT_FALSE(Nimbra_HandleControllerEvent(&e));
}

// The device exceeds each limit: 20 axes are cut to 16, 80 buttons to 64 and 6 hats to 4. The slot
// holds the cut counts, while the opening log line gives the device's own.
TEST_F(NimbraControllerTest, LargeDevicesAreTruncated)
{
    SDL_JoystickID id = attach_stick("Cockpit Panel", 20, 80, 6);
    ASSERT_GE(id, 0);
    VekTestLogCapture cap;
    Nimbra_ControllersInit();
    EXPECT_EQ(slot(0)->axis_count, 16);
    EXPECT_EQ(slot(0)->button_count, 64);
    EXPECT_EQ(slot(0)->hat_count, 4);
    EXPECT_EQ(slot(0)->truncated, 1);
    char line[256];
    snprintf(line, sizeof(line),
             "Opened controller slot 0 id=%u kind=joystick name='Cockpit Panel' axes=20 buttons=80 hats=6 rumble=no",
             (unsigned)id);
    EXPECT_TRUE(cap.contains(line)) << line;
    snprintf(line, sizeof(line), "nimbra.input: Controller id=%u controls truncated to 16 axes, 64 buttons, and 4 hats",
             (unsigned)id);
    EXPECT_TRUE(cap.contains(line)) << line;
    // The warning about the cut comes after the line about opening, so it is the last one
    // captured.
    EXPECT_EQ(cap.lines().back().priority, (int)SDL_LOG_PRIORITY_WARN);

    // Button 63 is the last one read; buttons and axes past the cut are not.
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(joy, 63, 1);
    // Button 70 lies past the cut. If its bit position wrapped at 64 it would show up as bit 6,
    // which the exact comparisons of the masks below would catch.
    SDL_JoystickSetVirtualButton(joy, 70, 1);
    SDL_JoystickSetVirtualAxis(joy, 15, -1234);
    SDL_JoystickSetVirtualAxis(joy, 17, 5000);
    SDL_JoystickSetVirtualHat(joy, 3, SDL_HAT_LEFTUP);
    read_frame();
    // The cast is needed because shifting a 32-bit 1 by 63 is undefined.
    EXPECT_EQ(slot(0)->buttons_held, (uint64_t)1 << 63);
    EXPECT_EQ(slot(0)->buttons_pressed, (uint64_t)1 << 63);
    EXPECT_EQ(slot(0)->axes[15], -1234);
    // A diagonal is stored as the two direction bits together, not as a value of its own.
    EXPECT_EQ(slot(0)->hats[3], NIMBRA_HAT_LEFT | NIMBRA_HAT_UP);
    // Index 16 is the first one past the cut: it counts as unavailable, and its value reads as 0.
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(slot(0), 16));
    EXPECT_TRUE(Nimbra_ControllerAxisAvailable(slot(0), 15));
    EXPECT_EQ(Nimbra_ControllerAxisValue(slot(0), 15), -1234);
    EXPECT_EQ(Nimbra_ControllerAxisValue(slot(0), 16), 0);
}

// Goes through three frames, press, hold and release, on a raw button of the stick and a standard
// button of the pad.
TEST_F(NimbraControllerTest, FrameEdgesOfRawAndGamepadButtons)
{
    SDL_JoystickID stick = attach_stick("Stick");
    SDL_JoystickID pad = attach_pad("Pad", false);
    Nimbra_ControllersInit();
    // SDL finds a joystick by its instance id only while it is open, so the module must have been
    // started first.
    SDL_Joystick* sj = SDL_JoystickFromInstanceID(stick);
    SDL_Joystick* pj = SDL_JoystickFromInstanceID(pad);
    ASSERT_TRUE(sj && pj);

    SDL_JoystickSetVirtualButton(sj, 2, 1);
    SDL_JoystickSetVirtualButton(pj, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualAxis(pj, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(pj, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    read_frame();
    // Button 2 is bit 2, and 1 << 2 is 4.
    EXPECT_EQ(slot(0)->buttons_pressed, 4u);
    EXPECT_EQ(slot(0)->buttons_held, 4u);
    EXPECT_EQ(slot(0)->gamepad_buttons_held, 0u);
    // START is button 6 in SDL's order, hence bit 6.
    EXPECT_EQ(slot(1)->gamepad_buttons_pressed, 1u << 6);
    EXPECT_EQ(slot(1)->gamepad_buttons_held, 1u << 6);
    // Standard axis 5 is the right trigger and axis 0 the left stick's x.
    EXPECT_EQ(slot(1)->gamepad_axes[5], 32767);
    EXPECT_EQ(slot(1)->gamepad_axes[0], -20000);
    EXPECT_EQ(Nimbra_ControllerAxisValue(slot(1), 0), -20000);
    EXPECT_TRUE(Nimbra_ControllerAxisAvailable(slot(1), 5));
    // Six standard axes exist, so 6 is the first index past them; a negative index is refused as
    // well.
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(slot(1), 6));
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(slot(1), -1));

    // Nothing was changed since the last frame, so the pressed bits go back to 0 while the held
    // bit stays.
    read_frame();
    EXPECT_EQ(slot(0)->buttons_pressed, 0u);
    EXPECT_EQ(slot(0)->buttons_held, 4u);
    EXPECT_EQ(slot(1)->gamepad_buttons_pressed, 0u);

    SDL_JoystickSetVirtualButton(sj, 2, 0);
    SDL_JoystickSetVirtualButton(pj, SDL_CONTROLLER_BUTTON_START, 0);
    read_frame();
    // The released bit appears in the same frame in which the held bit goes away.
    EXPECT_EQ(slot(0)->buttons_released, 4u);
    EXPECT_EQ(slot(0)->buttons_held, 0u);
    EXPECT_EQ(slot(1)->gamepad_buttons_released, 1u << 6);

    // A slot freed behind the snapshot's back is cleared by the next frame.
    Nimbra_ControllersShutdown();
    EXPECT_EQ(slot(0)->connected, 0);
    // Marks the slot as connected with no device open behind it, so the next frame has to notice
    // the mismatch.
    slot(0)->connected = 1;
    read_frame();
    EXPECT_EQ(slot(0)->connected, 0);
}

TEST_F(NimbraControllerTest, FaceButtonsArePositional)
{
    // SDL's virtual pads are labelled like an Xbox pad; position and label agree, and
    // the first face button is the south one.
    SDL_JoystickID pad = attach_pad("Pad", false);
    Nimbra_ControllersInit();
    SDL_Joystick* pj = SDL_JoystickFromInstanceID(pad);
    SDL_JoystickSetVirtualButton(pj, SDL_CONTROLLER_BUTTON_A, 1);
    read_frame();
    // "south" is button 0. The direction and threshold fields play no part for a button source and
    // stay 0.
    NimbraDigitalSource south = {NIMBRA_SOURCE_BUTTON, (uint8_t)Nimbra_GamepadButtonFromName("south"), 0, 0.0f};
    EXPECT_TRUE(Nimbra_ControllerDigitalSourceDown(slot(0), &south, false));
    // With labels in use, SDL would swap A with B and X with Y on pads that have Nintendo's
    // layout. SDL_GetHint returns null for a hint that has no value, so "0" shows that it was
    // really set.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS), "0");
}

// A connected joystick slot with all controls at rest. The first indices out of range are axis 4,
// button 10 and hat 2.
NimbraControllerSlot raw_slot()
{
    NimbraControllerSlot s;
    memset(&s, 0, sizeof(s));
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_JOYSTICK;
    s.axis_count = 4;
    s.button_count = 10;
    s.hat_count = 2;
    return s;
}

NimbraControllerSlot pad_slot()
{
    NimbraControllerSlot s;
    memset(&s, 0, sizeof(s));
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_GAMEPAD;
    s.gamepad_axes_available = 0x1f; // no right trigger
    // 21 bits, buttons 0 to 20, so button 21 is the first one missing.
    s.gamepad_buttons_available = 0x1fffff;
    return s;
}

// With a threshold of 0.5 the source goes down at 16384 (16384 / 32767 is just over 0.5) but not
// at 16383. Once down it holds as far as 13107 (just over 0.4) and lets go at 13106, so the
// release point is 0.1 below the threshold. After the release, 16383 is again too little.
TEST(NimbraDigitalSource, AxisHysteresis)
{
    NimbraControllerSlot s = raw_slot();
    NimbraDigitalSource src = {NIMBRA_SOURCE_AXIS_POSITIVE, 1, 0, 0.5f};
    struct Step {
        int16_t value;
        bool down;
    } steps[] = {
        {16383, false}, {16384, true}, {13107, true}, {13106, false}, {16383, false}, {32767, true}, {0, false},
    };
    bool down = false;
    for (const auto& st : steps) {
        s.axes[1] = st.value;
        // The function keeps no state: the caller passes in the last result, and that selects the
        // press point or the release point.
        down = Nimbra_ControllerDigitalSourceDown(&s, &src, down);
        EXPECT_EQ(down, st.down) << st.value;
    }
}

// The rows write the source kind as a number: 1 button, 2 axis in positive direction, 3 axis in
// negative direction, 4 hat. After it come the index, the hat direction and the axis threshold.
TEST(NimbraDigitalSource, SourceTable)
{
    NimbraControllerSlot raw = raw_slot();
    raw.axes[0] = -32768;
    raw.axes[2] = 32767;
    // Button 12 is held but lies past the count of 10, so it has to read as up.
    raw.buttons_held = (1u << 3) | (1u << 12);
    raw.hats[0] = NIMBRA_HAT_UP | NIMBRA_HAT_RIGHT;
    raw.hats[1] = NIMBRA_HAT_DOWN;
    raw.hats[2] = NIMBRA_HAT_DOWN; // past the hat count
    NimbraControllerSlot pad = pad_slot();
    pad.gamepad_axes[1] = -16384;
    pad.gamepad_axes[5] = 32767; // not available
    // Button 21 is held but missing from the available mask 0x1fffff, so it must not count.
    pad.gamepad_buttons_held = (1u << 0) | (1u << 21);
    pad.axes[0] = 32767;
    // A gamepad slot answers no hat source, even when its raw hat fields are filled in.
    pad.hat_count = 1;
    pad.hats[0] = NIMBRA_HAT_UP;
    NimbraControllerSlot empty;
    memset(&empty, 0, sizeof(empty));

    // A threshold must be above 0 and at most 1; 0, 1.5 and NaN leave the source up even at full
    // travel. NaN needs care because each ordered comparison with it is false. A hat source must
    // name exactly one direction: 3 combines two, and 0 names none.
    struct Case {
        const char* what;
        const NimbraControllerSlot* slot;
        NimbraDigitalSource source;
        bool was_down;
        bool down;
    } cases[] = {
        {"raw button", &raw, {1, 3, 0, 0}, false, true},
        {"raw button up", &raw, {1, 4, 0, 0}, false, false},
        {"raw button past count", &raw, {1, 12, 0, 0}, false, false},
        {"negative full at threshold 1", &raw, {3, 0, 0, 1.0f}, false, true},
        {"positive of negative value", &raw, {2, 0, 0, 0.1f}, false, false},
        {"positive full", &raw, {2, 2, 0, 1.0f}, false, true},
        {"axis past count", &raw, {2, 5, 0, 0.5f}, false, false},
        {"threshold 0", &raw, {2, 2, 0, 0.0f}, false, false},
        {"threshold above 1", &raw, {2, 2, 0, 1.5f}, false, false},
        {"threshold NaN", &raw, {2, 2, 0, __builtin_nanf("")}, false, false},
        {"hat up of diagonal", &raw, {4, 0, NIMBRA_HAT_UP, 0}, false, true},
        {"hat right of diagonal", &raw, {4, 0, NIMBRA_HAT_RIGHT, 0}, false, true},
        {"hat diagonal direction", &raw, {4, 0, 3, 0}, false, false},
        {"hat down", &raw, {4, 1, NIMBRA_HAT_DOWN, 0}, false, true},
        {"hat past count", &raw, {4, 2, NIMBRA_HAT_DOWN, 0}, false, false},
        {"hat no direction", &raw, {4, 1, 0, 0}, false, false},
        {"unknown kind", &raw, {9, 0, 0, 0.5f}, false, false},
        {"pad button", &pad, {1, 0, 0, 0}, false, true},
        {"pad button not available", &pad, {1, 21, 0, 0}, false, false},
        {"pad button past layout", &pad, {1, 40, 0, 0}, false, false},
        {"pad negative axis", &pad, {3, 1, 0, 0.5f}, false, true},
        {"pad unavailable axis", &pad, {2, 5, 0, 0.5f}, false, false},
        {"pad axis past layout", &pad, {2, 6, 0, 0.5f}, false, false},
        {"pad hat", &pad, {4, 0, NIMBRA_HAT_UP, 0}, false, false},
        {"empty slot", &empty, {1, 0, 0, 0}, false, false},
        {"null slot", nullptr, {1, 0, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nimbra_ControllerDigitalSourceDown(c.slot, &c.source, c.was_down), c.down) << c.what;
    }
    EXPECT_FALSE(Nimbra_ControllerDigitalSourceDown(&raw, nullptr, false));
}

TEST(NimbraDigitalSource, LowThresholdComesUpAtRest)
{
    // A threshold of 0.1 or less drops to 0 while held; the axis at rest still
    // releases it.
    NimbraControllerSlot s = raw_slot();
    // Lowering by 0.1 gives -0.05 for the first threshold and 0 for the second, so both end up
    // with a release point of 0.
    for (float threshold : {0.05f, 0.1f}) {
        NimbraDigitalSource src = {NIMBRA_SOURCE_AXIS_NEGATIVE, 0, 0, threshold};
        // About a quarter of full travel, well above both thresholds.
        s.axes[0] = -8000;
        bool down = Nimbra_ControllerDigitalSourceDown(&s, &src, false);
        EXPECT_TRUE(down);
        // The smallest push in the right direction still holds, because it is above 0.
        s.axes[0] = -1;
        EXPECT_TRUE(Nimbra_ControllerDigitalSourceDown(&s, &src, down));
        // The value has to be greater than the release point, not equal to it, or an axis at rest
        // would stay down.
        s.axes[0] = 0;
        EXPECT_FALSE(Nimbra_ControllerDigitalSourceDown(&s, &src, down)) << threshold;
        // A push to the opposite side does not count for a negative source.
        s.axes[0] = 300;
        EXPECT_FALSE(Nimbra_ControllerDigitalSourceDown(&s, &src, down)) << threshold;
    }
}

// The kind of the slot decides which array is read: raw axes for a joystick, standard axes for a
// gamepad.
TEST(NimbraControllerAxis, AvailabilityAndValues)
{
    NimbraControllerSlot raw = raw_slot();
    raw.axes[3] = 77;
    raw.gamepad_axes[0] = 5;
    EXPECT_TRUE(Nimbra_ControllerAxisAvailable(&raw, 3));
    EXPECT_EQ(Nimbra_ControllerAxisValue(&raw, 3), 77);
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(&raw, 4));
    // An axis that does not exist reads as 0, the same as one at rest, so only the availability
    // check can tell them apart.
    EXPECT_EQ(Nimbra_ControllerAxisValue(&raw, 4), 0);
    NimbraControllerSlot pad = pad_slot();
    pad.gamepad_axes[4] = 9000;
    // Index 4 gets a different value in each array, so the result shows which one was read.
    pad.axes[4] = 1;
    EXPECT_EQ(Nimbra_ControllerAxisValue(&pad, 4), 9000);
    // The mask 0x1f ends at bit 4.
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(&pad, 5));
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(nullptr, 0));
    NimbraControllerSlot empty;
    memset(&empty, 0, sizeof(empty));
    EXPECT_FALSE(Nimbra_ControllerAxisAvailable(&empty, 0));
}

// A lookup that finds nothing returns the number of names, 6 for axes and 26 for buttons, one past
// the last valid index.
TEST(NimbraGamepadNames, NamesAndFolding)
{
    EXPECT_STREQ(Nimbra_GamepadAxisName(0), "leftx");
    EXPECT_STREQ(Nimbra_GamepadAxisName(5), "righttrigger");
    EXPECT_EQ(Nimbra_GamepadAxisName(6), nullptr);
    EXPECT_EQ(Nimbra_GamepadAxisName(-1), nullptr);
    EXPECT_STREQ(Nimbra_GamepadButtonName(0), "south");
    EXPECT_STREQ(Nimbra_GamepadButtonName(16), "rightpaddle1");
    EXPECT_STREQ(Nimbra_GamepadButtonName(25), "misc6");
    EXPECT_EQ(Nimbra_GamepadButtonName(26), nullptr);

    // Letter case, spaces, "-" and "_" are ignored, so "Left Shoulder" matches leftshoulder,
    // button 9. Each name goes through both lookups, and a button name has to miss among the axes,
    // which gives 6.
    struct Case {
        const char* name;
        int32_t axis;
        int32_t button;
    } cases[] = {
        {"Left Shoulder", 6, 9}, {"right-trigger", 5, 26}, {"LEFT_TRIGGER", 4, 26}, {"dpad up", 6, 11},
        {"  South ", 6, 0},      {"misc6", 6, 25},         {"nothing", 6, 26},      {"", 6, 26},
        {nullptr, 6, 26},        {"left x", 0, 26},        {"Right-Y", 3, 26},      {"left paddle 2", 6, 19},
    };
    for (const auto& c : cases) {
        // Streaming a null character pointer is undefined, hence the replacement text.
        EXPECT_EQ(Nimbra_GamepadAxisFromName(c.name), c.axis) << (c.name ? c.name : "null");
        EXPECT_EQ(Nimbra_GamepadButtonFromName(c.name), c.button) << (c.name ? c.name : "null");
    }
    // Every name finds itself.
    for (int32_t a = 0; a < 6; ++a) EXPECT_EQ(Nimbra_GamepadAxisFromName(Nimbra_GamepadAxisName(a)), a);
    // If two names folded to the same text, both would give the same index and one of them would
    // fail here.
    for (int32_t b = 0; b < 26; ++b) EXPECT_EQ(Nimbra_GamepadButtonFromName(Nimbra_GamepadButtonName(b)), b);

    EXPECT_TRUE(Nimbra_GamepadNamesEqual("A-b_C d", "abcd"));
    EXPECT_TRUE(Nimbra_GamepadNamesEqual("", "- _"));
    EXPECT_FALSE(Nimbra_GamepadNamesEqual("abc", "abcd"));
    // Other punctuation is kept and has to match.
    EXPECT_FALSE(Nimbra_GamepadNamesEqual("a.b", "ab"));
    EXPECT_FALSE(Nimbra_GamepadNamesEqual(nullptr, "a"));
    EXPECT_FALSE(Nimbra_GamepadNamesEqual("a", nullptr));
    // Only ASCII letters fold.
    EXPECT_FALSE(Nimbra_GamepadNamesEqual("\xc3\x84", "\xc3\xa4"));
}

TEST(NimbraSelectController, ByGuidPathAndOrdinal)
{
    // This is the snapshot the whole program shares, so it is reset before the test and again at
    // its end.
    NimbraInputSnapshot* snap = Nimbra_InputSnapshot();
    Nimbra_ResetInputSnapshot(snap);
    const char* guids[4] = {"aaaa", "bbbb", "aaaa", "aaaa"};
    const char* paths[4] = {"/dev/p0", "/dev/p1", "/dev/p2", "/dev/p3"};
    for (int i = 0; i < 4; ++i) {
        // Slot 3 has a matching GUID and path but is not connected, so no selector may return it.
        snap->controllers[i].connected = i != 3 ? 1 : 0;
        snap->controllers[i].kind = NIMBRA_CONTROLLER_JOYSTICK;
        strcpy(snap->controllers[i].guid, guids[i]);
        strcpy(snap->controllers[i].path, paths[i]);
    }
    // The ordinal counts matching connected slots from 0. GUID "aaaa" fits slots 0 and 2, so
    // ordinal 1 gives slot 2, and ordinal 2 finds nothing. GUID and path must both fit: "aaaa"
    // with /dev/p1 fails because that slot has "bbbb". A negative ordinal selects nothing.
    struct Case {
        const char* guid;
        const char* path;
        int32_t ordinal;
        int expected; // slot index, -1 for none
    } cases[] = {
        {"", "", 0, 0},       {"", "", 2, 2},         {"", "", 3, -1},       {"aaaa", "", 1, 2},
        {"aaaa", "", 2, -1},  {"bbbb", "", 0, 1},     {"", "/dev/p2", 0, 2}, {"aaaa", "/dev/p1", 0, -1},
        {"cccc", "", 0, -1},  {"", "", -1, -1},       {"aaaa", "/dev/p3", 0, -1},
    };
    for (const auto& c : cases) {
        NimbraControllerSelector sel;
        memset(&sel, 0, sizeof(sel));
        strcpy(sel.guid, c.guid);
        strcpy(sel.path, c.path);
        sel.ordinal = c.ordinal;
        NimbraControllerSlot* got = Nimbra_SelectController(snap, &sel);
        NimbraControllerSlot* want = c.expected < 0 ? nullptr : &snap->controllers[c.expected];
        EXPECT_EQ(got, want) << c.guid << " " << c.path << " " << c.ordinal;
    }
    NimbraControllerSelector sel;
    memset(&sel, 0, sizeof(sel));
    EXPECT_EQ(Nimbra_SelectController(nullptr, &sel), nullptr);
    EXPECT_EQ(Nimbra_SelectController(snap, nullptr), nullptr);
    Nimbra_ResetInputSnapshot(snap);
}

TEST_F(NimbraControllerTest, Rumble)
{
    SDL_JoystickID pad = attach_pad("Rumble Pad", true);
    SDL_JoystickID stick = attach_stick("Still Stick");
    Nimbra_ControllersInit();
    // Rumble calls take the device id, not the slot number.
    ASSERT_EQ(slot(0)->device_id, (uint32_t)pad);
    EXPECT_EQ(slot(0)->rumble, 1);
    EXPECT_EQ(slot(1)->rumble, 0);
    EXPECT_TRUE(Nimbra_ControllerHasRumble((uint32_t)pad));
    EXPECT_FALSE(Nimbra_ControllerHasRumble((uint32_t)stick));
    EXPECT_FALSE(Nimbra_ControllerHasRumble(424242));

    // Started after the devices were opened, so their log lines do not spoil the checks for an
    // empty log.
    VekTestLogCapture cap;
    EXPECT_TRUE(Nimbra_RumbleController((uint32_t)pad, 1000, 2000, 100));
    ASSERT_EQ(s_rumbles.size(), 1u);
    EXPECT_EQ(s_rumbles[0].low, 1000);
    EXPECT_EQ(s_rumbles[0].high, 2000);
    // A stop by zero duration sends zeros, not the intensities (a zero duration with
    // intensities would rumble without end).
    EXPECT_TRUE(Nimbra_RumbleController((uint32_t)pad, 1000, 2000, 0));
    ASSERT_EQ(s_rumbles.size(), 2u);
    EXPECT_EQ(s_rumbles[1].low, 0);
    EXPECT_EQ(s_rumbles[1].high, 0);
    // Zero strengths with a duration also count as a stop and succeed without a log line.
    EXPECT_TRUE(Nimbra_RumbleController((uint32_t)pad, 0, 0, 500));
    EXPECT_TRUE(cap.lines().empty());

    // Unsupported device: stop quietly false, start false with a warning.
    EXPECT_FALSE(Nimbra_RumbleController((uint32_t)stick, 0, 0, 0));
    EXPECT_TRUE(cap.lines().empty());
    // Any strength together with a duration is a start, which is what brings the warning.
    EXPECT_FALSE(Nimbra_RumbleController((uint32_t)stick, 10, 10, 10));
    char line[128];
    snprintf(line, sizeof(line), "nimbra.input: Rumble requested for unsupported controller id=%u", (unsigned)stick);
    EXPECT_TRUE(cap.contains(line)) << line;

    // No device: a stop is quiet, a start warns.
    cap.clear();
    EXPECT_FALSE(Nimbra_RumbleController(424242, 0, 0, 0));
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_FALSE(Nimbra_RumbleController(424242, 1, 1, 1));
    EXPECT_TRUE(cap.contains("nimbra.input: Rumble requested for disconnected controller id=424242"));

    // A device that refuses the request: false with SDL's reason.
    cap.clear();
    s_rumble_fails = true;
    EXPECT_FALSE(Nimbra_RumbleController((uint32_t)pad, 5, 6, 100));
    // "motor stalled" is the text record_rumble left as SDL's error.
    snprintf(line, sizeof(line), "nimbra.input: Rumble failed for controller id=%u: motor stalled", (unsigned)pad);
    EXPECT_TRUE(cap.contains(line)) << line;
    // The next request has to succeed, so the failure is switched off first.
    s_rumble_fails = false;

    // Closing a slot stops its rumble.
    EXPECT_TRUE(Nimbra_RumbleController((uint32_t)pad, 7, 8, 10000));
    // Cleared after the start, so whatever is recorded from here on comes from closing the slots.
    s_rumbles.clear();
    Nimbra_ControllersShutdown();
    ASSERT_FALSE(s_rumbles.empty());
    // Looks at the last call and not at the number of calls, so more than one stop on closing is
    // accepted.
    EXPECT_EQ(s_rumbles.back().low, 0);
    EXPECT_EQ(s_rumbles.back().high, 0);
    EXPECT_EQ(slot(0)->connected, 0);
}

} // namespace
