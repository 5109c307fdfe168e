/*
 * Drives the controller settings page through whole UI frames against a fake host and checks what
 * reaches the draft, the installed options and the configuration. A test puts saved models in the
 * configuration and devices in the harness input, opens the page, then draws frames in which
 * discovery, the page and its modals run in that order. Clicks and captured controls edit the
 * draft; a valid edit is installed at the host at once, while the configuration changes on commit.
 * The page must be opened before the first frame, and a row must have been drawn before it can be
 * clicked.
 */
#include "app/vek_controller_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/support/settings_host_fake.h"
#include "app/vek_app_config.h"
#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

const NimbraUiWindowOptions kWindow = {980.0f, 1000.0f, 0.0f, 0.0f, 1, 0};
// Models are looked up by these strings: slots built with the same constant share one model, and
// slots with different constants get separate ones.
const char* const kPadGuid = "030000005e0400008e02000010010000";
const char* const kStickGuid = "03000000d8110000ff20000000000000";
const char* const kRudderGuid = "03000000d8110000ff21000000000000";

uint32_t Id(const char* label) { return VekUiTest_Id(label); }

// The ID of a label declared with one value pushed on the ID stack.
uint32_t PushedId(int32_t value, const char* label)
{
    // This is 32-bit FNV-1a over the four bytes of the value, lowest byte first, so 1 is hashed as
    // 1, 0, 0, 0. It has to give the same seed as the UI does for a pushed integer, otherwise the
    // clicks aimed at such a row would find nothing.
    uint32_t seed = 2166136261u;
    for (int32_t i = 0; i < 4; ++i) {
        seed ^= ((uint32_t)value >> (8 * i)) & 0xFFu;
        seed *= 16777619u;
    }
    return ui_make_child_id(seed, label);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

NimbraControllerSlot Gamepad(uint32_t device, const char* guid = kPadGuid, const char* name = "Pad")
{
    // Zeroing leaves all axes at rest, no button held and the truncated flag clear, so a test sets
    // just what it wants to differ.
    NimbraControllerSlot s = {};
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_GAMEPAD;
    s.device_id = device;
    std::snprintf(s.name, sizeof(s.name), "%s", name);
    std::snprintf(s.guid, sizeof(s.guid), "%s", guid);
    // Bits 0 to 5 stand for the six pad axes. Tests clear bits to take an axis away: 0x1F removes
    // axis 5, and 0x0F removes axes 4 and 5.
    s.gamepad_axes_available = 0x3F;
    // Sets bits 0 to 14, so buttons 0 to 14 exist and a binding to button 20 counts as
    // unavailable.
    s.gamepad_buttons_available = (1u << 15) - 1;
    return s;
}

NimbraControllerSlot Stick(uint32_t device, const char* guid = kStickGuid, const char* name = "Stick")
{
    NimbraControllerSlot s = {};
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_JOYSTICK;
    s.device_id = device;
    std::snprintf(s.name, sizeof(s.name), "%s", name);
    std::snprintf(s.guid, sizeof(s.guid), "%s", guid);
    // Raw controls are available by count, not by mask: axes 0 to 3, buttons 0 to 11 and hat 0
    // exist, and axis 4, button 12 and hat 1 are the first ones beyond the device.
    s.axis_count = 4;
    s.button_count = 12;
    s.hat_count = 1;
    return s;
}

VekControllerModel Model(const char* guid, const char* name, int32_t layout)
{
    VekControllerModel m = {};
    std::snprintf(m.guid, sizeof(m.guid), "%s", guid);
    std::snprintf(m.name, sizeof(m.name), "%s", name);
    m.layout = layout;
    // Clearing leaves the axes at VEK_CONTROLLER_SOURCE_NONE rather than at 0, which would be a
    // real axis. Tests can therefore assign one axis and rely on the others being unassigned.
    VekControllerMapping_ClearProfile(&m.profile, layout);
    return m;
}

void Bind(VekControllerProfile* p, int32_t kind, uint8_t index, int32_t action, uint8_t hat = 0)
{
    // Appends at the old count without looking for duplicates or a full array. That lets a test
    // build an invalid profile on purpose, such as one button with two actions, but the caller has
    // to stay within the capacity.
    p->bindings[p->binding_count++] = VekControllerBinding{kind, index, hat, 0.5f, action};
}

// Each test gets a fresh fixture, so the counters of the host start again and no draft is carried
// from one test to the next.
class ControllerSettingsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        config.reset(new VekAppConfig());
        // These defaults are the profile that discovery gives to a gamepad without a model. Their
        // one binding, South to fire, is why a newly discovered pad has a binding count of 1.
        VekControllerMapping_ClearProfile(&config->gamepad_defaults, VEK_CONTROLLER_LAYOUT_GAMEPAD);
        Bind(&config->gamepad_defaults, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
        state.reset(new VekControllerSettingsState());
    }
    void Open() { VekControllerSettings_Open(state.get(), config.get()); }
    void Frame()
    {
        h.frame([&](NimbraUi* ui) {
            // Discovery comes before the window, so a model it adds is already there when the page
            // is drawn in the same frame.
            if (discover) VekControllerSettings_Discover(state.get(), ui, &h.input, config.get());
            NimbraUi_BeginWindow(ui, "Settings", &kWindow);
            VekControllerSettings_Draw(state.get(), ui, &h.input);
            VekControllerSettings_DrawModals(state.get(), ui, &h.input, config.get());
            NimbraUi_EndWindow(ui);
        });
    }
    // What the first frame changes while it is drawn is seen by the second from its start, so
    // clicks and text checks after this meet the page in its new state.
    void Settle()
    {
        Frame();
        Frame();
    }
    void Click(uint32_t id)
    {
        Settle();
        // A fatal assertion in a helper leaves the helper alone; the calling test runs on and
        // fails at its own later checks too.
        ASSERT_TRUE(h.click_on(id));
        Frame();
    }
    // Starts the capture row, then changes the device and lets the row see it.
    void Capture(uint32_t row, const std::function<void(NimbraControllerSlot&)>& act, int32_t slot_index = 0)
    {
        Settle();
        ASSERT_TRUE(h.click_on(row));
        Frame();
        ASSERT_EQ(h.ui->controller_capture.id, row);
        // Takes the pointer off the row, so that the device is the only input that changes while
        // the capture waits.
        h.move(-100.0f, -100.0f);
        act(h.input.controllers[slot_index]);
        Frame();
        // An ID of 0 means that no capture is running: the row has to accept the control in the
        // first frame that shows it.
        ASSERT_EQ(h.ui->controller_capture.id, 0u);
    }
    VekControllerModel& DraftModel(const char* guid)
    {
        const int32_t m = VekControllerMapping_FindModel(&state->draft, guid);
        EXPECT_GE(m, 0) << guid;
        // The expectation above records a failure but does not stop, so a missing model falls back
        // to index 0 instead of indexing with -1. The result refers into the draft itself: writing
        // through it edits the draft, but installs nothing until the draft is applied.
        return state->draft.models[m < 0 ? 0 : m];
    }
    // The expected strings have no spaces, not even between a label and its value: a source row
    // showing axis 1 reads "SourceAxis1".
    std::string Text() { return VekUiTest_SpriteText(h.ui); }

    VekUiHarness h;
    // Counts the installs and the writes to the configuration and keeps the options installed
    // last. A test sets its analog field to choose the device reported as driving the axes, and a
    // non-empty refuse text makes the next writes fail with that message.
    VekTestSettingsHost host;
    std::unique_ptr<VekAppConfig> config;
    std::unique_ptr<VekControllerSettingsState> state;
    // Turned off by tests that need a connected gamepad to stay without a model.
    bool discover = true;
};

TEST_F(ControllerSettingsTest, TwoIdenticalGamepadsAreNumberedAndShareOneModel)
{
    h.input.controllers[0] = Gamepad(4);
    h.input.controllers[1] = Gamepad(9);
    h.input.controllers[2] = Stick(2);
    Open();
    Frame();
    // Discovery made one model for the two pads, with the shipped gamepad profile:
    // no change of the user's.
    ASSERT_EQ(state->draft.count, 1u);
    EXPECT_EQ(state->draft.models[0].profile.binding_count, 1u);
    EXPECT_EQ(state->dirty, 0);
    // The discovered model is installed although the draft is not dirty: installing follows what
    // the draft holds, while dirty follows what the user changed.
    EXPECT_EQ(host.install_controller, 1);
    // The first slot's device is selected, even though the stick in the third slot has a lower
    // device ID.
    EXPECT_EQ(state->selected_device, 4u);
    Frame();
    EXPECT_TRUE(Contains(Text(), "Pad#1"));
    EXPECT_TRUE(Contains(Text(), "Bindingssharedbyallcontrollersofthismodel."));
    // The help names the pad that drives the axes: the mapping's choice, else the
    // lowest instance.
    EXPECT_TRUE(Contains(Text(), "Analoginput:Pad#1"));
    // Device 9 is the second pad by slot order, so the same help line now has to name number 2.
    host.analog = 9;
    Frame();
    EXPECT_TRUE(Contains(Text(), "Analoginput:Pad#2"));
    // The next device in the selector is the second pad; the stick keeps its name.
    h.input.controllers[0].connected = 0;
    Frame();
    EXPECT_TRUE(Contains(Text(), "Pad"));
    // Numbers tell connected twins apart. With one pad left, both the number and the note about
    // shared bindings go, and the selection moves from device 4 to device 9.
    EXPECT_FALSE(Contains(Text(), "Pad#"));
    EXPECT_FALSE(Contains(Text(), "Bindingsshared"));
    EXPECT_EQ(state->selected_device, 9u);
}

TEST_F(ControllerSettingsTest, YawTakenFromAnotherModelAsksFirstAndReplaceUnassignsItThere)
{
    // The rudder is saved but not connected. A conflict has to be found among all models of the
    // draft, not just among those of the devices present.
    config->live.controllers.models[0] = Model(kRudderGuid, "Rudder", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    config->live.controllers.models[0].profile.axes[VEK_CONTROLLER_AXIS_YAW].source = 2;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Stick(3);
    Open();
    Frame();
    ASSERT_EQ(state->selected_device, 3u);
    // A fresh state opens on the axes page with yaw as the flight axis, so the yaw row can be
    // captured without choosing it first.
    ASSERT_EQ(state->sub_page, VEK_CONTROLLER_PAGE_AXES);
    // Moving axis 1 close to its end makes it the proposed source. As yaw is taken elsewhere, the
    // choice is parked in pending_axis and pending_axis_source until the modal is answered.
    Capture(PushedId(VEK_CONTROLLER_AXIS_YAW, "Source"), [](NimbraControllerSlot& s) { s.axes[1] = 30000; });
    EXPECT_STREQ(state->conflict_text, "Yaw on Rudder");
    EXPECT_EQ(state->axis_conflict_open, 1);
    EXPECT_EQ(state->pending_axis, VEK_CONTROLLER_AXIS_YAW);
    EXPECT_EQ(state->pending_axis_source, 1u);
    Settle();
    EXPECT_TRUE(Contains(Text(), "AXISALREADYASSIGNEDReplacetheseassignmentswithYaw:YawonRudder?"));
    Click(Id("Replace"));
    EXPECT_EQ(state->axis_conflict_open, 0);
    // The draft held the rudder alone until now. Replace also creates the model of the stick, as
    // this device had none to write the axis into.
    ASSERT_EQ(state->draft.count, 2u);
    EXPECT_EQ(DraftModel(kRudderGuid).profile.axes[VEK_CONTROLLER_AXIS_YAW].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(DraftModel(kStickGuid).profile.axes[VEK_CONTROLLER_AXIS_YAW].source, 1);
    EXPECT_EQ(state->dirty, 1);
    EXPECT_TRUE(VekControllerMapping_Optionsequal(host.installed_controller.get(), &state->draft));
    Frame();
    EXPECT_TRUE(Contains(Text(), "SourceAxis1"));

    // Cancel leaves both models as they are.
    h.input.controllers[0].axes[1] = 0;
    // The sign does not matter when an axis is captured as a flight source: a move to -30000
    // selects axis 3 just as a positive one would. Yaw's former source in the same model is not a
    // conflict either, as yaw simply moves from 1 to 3.
    Capture(PushedId(VEK_CONTROLLER_AXIS_YAW, "Source"), [](NimbraControllerSlot& s) { s.axes[3] = -30000; });
    EXPECT_EQ(state->axis_conflict_open, 0); // nothing to replace: installed at once
    EXPECT_EQ(DraftModel(kStickGuid).profile.axes[VEK_CONTROLLER_AXIS_YAW].source, 3);
}

TEST_F(ControllerSettingsTest, PitchTakingRollsRawAxisListsRollAndMovesIt)
{
    VekControllerModel stick = Model(kStickGuid, "Stick", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    stick.profile.axes[VEK_CONTROLLER_AXIS_ROLL].source = 2;
    // Yaw sits on another raw axis and is not involved. It has to keep source 0 through both the
    // cancel and the replace.
    stick.profile.axes[VEK_CONTROLLER_AXIS_YAW].source = 0;
    config->live.controllers.models[0] = stick;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Stick(3);
    Open();
    // The ID of the source row depends on the flight axis shown, so pitch has to be on the page
    // before its row can be found.
    state->flight_axis = VEK_CONTROLLER_AXIS_PITCH;
    Frame();
    Capture(PushedId(VEK_CONTROLLER_AXIS_PITCH, "Source"), [](NimbraControllerSlot& s) { s.axes[2] = -20000; });
    // The other user of the raw axis is in the same model, so the text names the axis alone,
    // without the "on" and model name used for a conflict with another model.
    EXPECT_STREQ(state->conflict_text, "Roll");
    ASSERT_EQ(state->axis_conflict_open, 1);
    // Cancel first: nothing moves.
    Click(Id("Cancel"));
    EXPECT_EQ(DraftModel(kStickGuid).profile.axes[VEK_CONTROLLER_AXIS_ROLL].source, 2);
    EXPECT_EQ(DraftModel(kStickGuid).profile.axes[VEK_CONTROLLER_AXIS_PITCH].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(state->dirty, 0);
    // Back to rest, so that the second capture sees the axis move again.
    h.input.controllers[0].axes[2] = 0;
    Capture(PushedId(VEK_CONTROLLER_AXIS_PITCH, "Source"), [](NimbraControllerSlot& s) { s.axes[2] = -20000; });
    Click(Id("Replace"));
    const VekControllerProfile& p = DraftModel(kStickGuid).profile;
    EXPECT_EQ(p.axes[VEK_CONTROLLER_AXIS_PITCH].source, 2);
    EXPECT_EQ(p.axes[VEK_CONTROLLER_AXIS_ROLL].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(p.axes[VEK_CONTROLLER_AXIS_YAW].source, 0);
}

TEST_F(ControllerSettingsTest, ConflictTextStopsGrowingAt511Characters)
{
    // Seven other models with long names, all holding yaw.
    char name[128];
    for (int32_t m = 0; m < 7; ++m) {
        char guid[33];
        // The text is 32 characters with a single digit in it, which fills the array together with
        // the terminator. The digit keeps the seven models apart.
        std::snprintf(guid, sizeof(guid), "03000000d8110000ff3%d000000000000", m);
        // Each model's name repeats its own letter, so the start of the text shows which model was
        // listed first.
        std::memset(name, 'A' + m, 100);
        name[100] = '\0';
        state->draft.models[m] = Model(guid, name, VEK_CONTROLLER_LAYOUT_JOYSTICK);
        state->draft.models[m].profile.axes[VEK_CONTROLLER_AXIS_YAW].source = 0;
    }
    state->draft.count = 7;
    // Opening the page takes the draft from the configuration, so the models built in the draft
    // are copied there first.
    config->live.controllers = state->draft;
    h.input.controllers[0] = Stick(3);
    Open();
    Frame();
    Capture(PushedId(VEK_CONTROLLER_AXIS_YAW, "Source"), [](NimbraControllerSlot& s) { s.axes[0] = 30000; });
    // Each entry needs 7 characters for "Yaw on " and 100 for the name. Seven entries with six
    // separators of two make 7 * 107 + 12 = 761, so the list has to be cut to 511.
    EXPECT_EQ(std::strlen(state->conflict_text), 511u);
    // The first 110 characters are 7 for the prefix, 100 for the name and 3 for the separator and
    // the next Y, which shows that the cut takes the end of the list and leaves the beginning
    // whole.
    EXPECT_EQ(std::string(state->conflict_text).substr(0, 110), "Yaw on " + std::string(100, 'A') + ", Y");
}

TEST_F(ControllerSettingsTest, EditingADeviceWithoutAModelCarriesTheScratchProfileIntoANewModel)
{
    h.input.controllers[0] = Stick(3);
    Open();
    Frame();
    EXPECT_EQ(state->draft.count, 0u); // joysticks are not discovered
    // The edit is made in the scratch profile first. The new model then has to take that profile
    // with it, or the inversion that created it would be lost.
    Click(Id("Invert"));
    ASSERT_EQ(state->draft.count, 1u);
    const VekControllerModel& m = DraftModel(kStickGuid);
    EXPECT_STREQ(m.name, "Stick");
    EXPECT_EQ(m.layout, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    EXPECT_EQ(m.profile.axes[VEK_CONTROLLER_AXIS_YAW].invert, 1);
    EXPECT_EQ(state->dirty, 1);
    // Discovery installs nothing for a joystick, so this one install belongs to the edit.
    EXPECT_EQ(host.install_controller, 1);
    // The next edits go into the model.
    Click(Id("Invert"));
    EXPECT_EQ(DraftModel(kStickGuid).profile.axes[VEK_CONTROLLER_AXIS_YAW].invert, 0);
    EXPECT_EQ(state->draft.count, 1u);
    EXPECT_EQ(state->dirty, 1); // the new model is still a difference
}

TEST_F(ControllerSettingsTest, AHatOnAGamepadModelAndOtherControlsTheDeviceLacksAreUnavailable)
{
    NimbraControllerSlot pad = Gamepad(4);
    pad.gamepad_axes_available = 0x0F;                     // no triggers
    // Bits 0 to 10 remain, so button 10 is the last one present and button 11 the first one
    // absent. The cases below test both sides of that edge.
    pad.gamepad_buttons_available = (1u << 11) - 1;        // no d-pad
    NimbraControllerSlot stick = Stick(3);
    // Each case gives a slot, a binding as kind, index, hat direction, threshold and action, and
    // the text expected for it. Most come in pairs around a limit, such as stick buttons 11 and 12
    // of a device with 12 buttons.
    const struct {
        const char* name;
        const NimbraControllerSlot* slot;
        VekControllerBinding binding;
        const char* text;
    } cases[] = {
        {"hat on a pad", &pad, {VEK_CONTROLLER_HAT, 0, NIMBRA_HAT_UP, 0.5f, 1}, "Hat 0 Up (Unavailable)"},
        {"pad button", &pad, {VEK_CONTROLLER_BUTTON, 10, 0, 0.5f, 1}, "Right Shoulder"},
        {"pad button absent", &pad, {VEK_CONTROLLER_BUTTON, 11, 0, 0.5f, 1}, "D-pad Up (Unavailable)"},
        {"pad button unnamed", &pad, {VEK_CONTROLLER_BUTTON, 26, 0, 0.5f, 1}, "Button 26 (Unavailable)"},
        {"pad axis", &pad, {VEK_CONTROLLER_AXIS_NEGATIVE, 3, 0, 0.5f, 1}, "Right Y -"},
        {"pad trigger absent", &pad, {VEK_CONTROLLER_AXIS_POSITIVE, 5, 0, 0.5f, 1}, "Right Trigger + (Unavailable)"},
        {"pad axis 6", &pad, {VEK_CONTROLLER_AXIS_POSITIVE, 6, 0, 0.5f, 1}, "Axis 6 + (Unavailable)"},
        {"stick button", &stick, {VEK_CONTROLLER_BUTTON, 11, 0, 0.5f, 1}, "Button 11"},
        {"stick button beyond", &stick, {VEK_CONTROLLER_BUTTON, 12, 0, 0.5f, 1}, "Button 12 (Unavailable)"},
        {"stick axis", &stick, {VEK_CONTROLLER_AXIS_POSITIVE, 3, 0, 0.5f, 1}, "Axis 3 +"},
        {"stick axis beyond", &stick, {VEK_CONTROLLER_AXIS_NEGATIVE, 4, 0, 0.5f, 1}, "Axis 4 - (Unavailable)"},
        {"stick hat", &stick, {VEK_CONTROLLER_HAT, 0, NIMBRA_HAT_LEFT, 0.5f, 1}, "Hat 0 Left"},
        {"stick hat beyond", &stick, {VEK_CONTROLLER_HAT, 1, NIMBRA_HAT_DOWN, 0.5f, 1}, "Hat 1 Down (Unavailable)"},
        {"no slot", nullptr, {VEK_CONTROLLER_BUTTON, 0, 0, 0.5f, 1}, "Button 0"},
    };
    for (const auto& c : cases) {
        char text[96];
        VekControllerSettings_FormatDigitalSource(text, sizeof(text), &c.binding, c.slot);
        EXPECT_STREQ(text, c.text) << c.name;
        // Without a slot there is no device to measure the binding against, so the text carries no
        // mark and there is nothing to count.
        if (!c.slot) continue;
        VekControllerProfile p;
        // The kind of the slot is passed as the layout, which relies on the two sets of constants
        // having matching values.
        VekControllerMapping_ClearProfile(&p, c.slot->kind);
        p.bindings[p.binding_count++] = c.binding;
        // The expected count is read from the expected text, so the label and the counter are held
        // to the same judgement in each case.
        EXPECT_EQ(VekControllerSettings_UnavailableCount(&p, c.slot), Contains(c.text, "Unavailable") ? 1 : 0)
            << c.name;
    }
    // Axis assignments: a pad's axis outside its mask or above 5, a stick's beyond its count.
    VekControllerProfile p;
    VekControllerMapping_ClearProfile(&p, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    p.axes[0].source = 3;
    p.axes[1].source = 4;
    p.axes[2].source = 7;
    // With the mask 0x0F, source 3 is present, 4 is masked out and 7 is above the last pad axis,
    // which gives 2. Axes left unassigned are not counted.
    EXPECT_EQ(VekControllerSettings_UnavailableCount(&p, &pad), 2);
    EXPECT_EQ(VekControllerSettings_UnavailableCount(&p, &stick), 2); // 4 and 7 of 4 axes
}

TEST_F(ControllerSettingsTest, ThePageCountsUnavailableControlsAndATruncatedDevice)
{
    VekControllerModel pad = Model(kPadGuid, "Pad", VEK_CONTROLLER_LAYOUT_GAMEPAD);
    Bind(&pad.profile, VEK_CONTROLLER_HAT, 0, VEK_ACTION_FIRE_WEAPON, NIMBRA_HAT_UP); // never valid on a pad
    Bind(&pad.profile, VEK_CONTROLLER_BUTTON, 20, VEK_ACTION_TARGET_NEXT);
    config->live.controllers.models[0] = pad;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Gamepad(4);
    Open();
    Frame();
    // One control fails because of its kind and the other because button 20 is outside the 15
    // buttons of the pad; both go into the same count.
    EXPECT_TRUE(Contains(Text(), "2configuredcontrolsareunavailable."));
    h.input.controllers[0].truncated = 1;
    Frame();
    EXPECT_TRUE(Contains(Text(),
                         "2configuredcontrolsareunavailable;thiscontrolleralsoexposesmorecontrolsthanthegamesupports."));
    // Changes the draft behind the page's back: the count is taken anew from the draft in the next
    // frame, and the notice falls back to the truncation alone.
    state->draft.models[0].profile.binding_count = 0;
    Frame();
    EXPECT_TRUE(Contains(Text(), "Thiscontrollerexposesmorecontrolsthanthegamesupports."));
    EXPECT_FALSE(Contains(Text(), "unavailable"));
}

TEST_F(ControllerSettingsTest, AModelOfAnotherDeviceKindIsShownUntilItsBindingsAreCleared)
{
    // The GUID is the pad's but the layout is a joystick's. Discovery finds a model for this GUID
    // and leaves it alone, so the page has to deal with the mismatch.
    VekControllerModel saved = Model(kPadGuid, "Pad", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    Bind(&saved.profile, VEK_CONTROLLER_HAT, 0, VEK_ACTION_FIRE_WEAPON, NIMBRA_HAT_UP);
    saved.profile.axes[0].source = 9;
    config->live.controllers.models[0] = saved;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Gamepad(4);
    Open();
    Frame();
    EXPECT_TRUE(Contains(Text(), "Savedbindingsuseadifferentdevicetype.ClearBindingstoconfigurethisdevice."));
    // The page selector is held back while the layouts differ, so bindings of the wrong kind
    // cannot be edited.
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Controller Page")));
    Click(Id("Clear Bindings"));
    const VekControllerModel& m = DraftModel(kPadGuid);
    // Clearing takes the layout from the connected device, not from the saved model; this is what
    // ends the mismatch and brings the selector back below.
    EXPECT_EQ(m.layout, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    EXPECT_EQ(m.profile.binding_count, 0u);
    EXPECT_EQ(m.profile.axes[0].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(state->dirty, 1);
    Frame();
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("Controller Page")));
}

TEST_F(ControllerSettingsTest, WithoutDevicesOnlyTheHelpAndTheClearAllButtonShow)
{
    Open();
    Frame();
    EXPECT_TRUE(Contains(Text(), "Connectacontrollertoconfigureitscontrols."));
    // Clearing everything acts on saved models too, so it needs no connected device, unlike the
    // button that clears the selected one.
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("Clear All Controller Bindings")));
    EXPECT_FALSE(VekUiTest_Recorded(h.ui, Id("Clear Bindings")));
    EXPECT_EQ(state->selected_device, VEK_CONTROLLER_SETTINGS_NO_DEVICE);
}

TEST_F(ControllerSettingsTest, A113thBindingIsRefusedWithAnInertAddRow)
{
    // A joystick's 112 different controls: 64 buttons, 16 axes both ways, 4 hats four ways.
    VekControllerModel full = Model(kStickGuid, "Stick", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    for (uint8_t b = 0; b < 64; ++b) Bind(&full.profile, VEK_CONTROLLER_BUTTON, b, VEK_ACTION_PAUSE);
    for (uint8_t a = 0; a < 16; ++a) {
        Bind(&full.profile, VEK_CONTROLLER_AXIS_POSITIVE, a, VEK_ACTION_PAUSE);
        Bind(&full.profile, VEK_CONTROLLER_AXIS_NEGATIVE, a, VEK_ACTION_PAUSE);
    }
    for (uint8_t hat = 0; hat < 4; ++hat) {
        for (uint8_t d : {NIMBRA_HAT_UP, NIMBRA_HAT_RIGHT, NIMBRA_HAT_DOWN, NIMBRA_HAT_LEFT}) {
            Bind(&full.profile, VEK_CONTROLLER_HAT, hat, VEK_ACTION_PAUSE, d);
        }
    }
    ASSERT_EQ(full.profile.binding_count, 112u);
    config->live.controllers.models[0] = full;
    config->live.controllers.count = 1;
    char message[256] = "";
    // Proves that the full profile is valid in itself, so the refusal below comes from the
    // capacity and not from a bad binding.
    ASSERT_TRUE(VekControllerMapping_OptionsValid(&config->live.controllers, message, sizeof(message))) << message;
    NimbraControllerSlot stick = Stick(3);
    // The device is enlarged to match the profile; otherwise many of its bindings would count as
    // unavailable.
    stick.button_count = 64;
    stick.axis_count = 16;
    stick.hat_count = 4;
    h.input.controllers[0] = stick;
    Open();
    state->sub_page = VEK_CONTROLLER_PAGE_BINDINGS;
    Frame();
    // The last argument opens the detail of the action, where the row for adding a binding is
    // drawn.
    VekBindingsEditor_Select(&state->editor, VEK_ACTION_FIRE_WEAPON, true);
    Settle();
    EXPECT_TRUE(Contains(Text(), "Thiscontrollerhasreacheditsbindingcapacity."));
    EXPECT_TRUE(VekUiTest_Recorded(h.ui, Id("Add Binding...")));
    ASSERT_TRUE(h.click_on(Id("Add Binding...")));
    Frame();
    // The row is drawn and can be hit, but the click starts no capture and does not give it the
    // focus.
    EXPECT_EQ(h.ui->controller_capture.id, 0u);
    EXPECT_NE(h.ui->focused, Id("Add Binding..."));
    // One fewer: the row works again.
    state->draft.models[0].profile.binding_count = 111;
    Settle();
    EXPECT_FALSE(Contains(Text(), "bindingcapacity"));
    // Lowering the count dropped the last entry, which was hat 3 to the left. Capturing that same
    // control is therefore no duplicate, and it lands at index 111 with the selected action.
    Capture(Id("Add Binding..."), [](NimbraControllerSlot& s) { s.hats[3] = NIMBRA_HAT_LEFT; });
    EXPECT_EQ(state->draft.models[0].profile.binding_count, 112u);
    EXPECT_EQ(state->draft.models[0].profile.bindings[111].action, VEK_ACTION_FIRE_WEAPON);
}

TEST_F(ControllerSettingsTest, BindingsAreFoundAddedSelectedAndMovedBetweenActions)
{
    h.input.controllers[0] = Gamepad(4);
    Open();
    state->sub_page = VEK_CONTROLLER_PAGE_BINDINGS;
    Frame(); // discovery: South fires
    // Discovery has copied the default profile, so the searches below have South bound to fire and
    // nothing else.
    ASSERT_EQ(state->draft.count, 1u);

    // Find: South selects fire; an unbound button says so.
    Capture(Id("Find Binding..."), [](NimbraControllerSlot& s) { s.gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH; });
    h.input.controllers[0].gamepad_buttons_held = 0;
    // Finding selects the action that owns the control but does not open its detail, and it leaves
    // the bindings as they are.
    EXPECT_EQ(state->editor.action, VEK_ACTION_FIRE_WEAPON);
    EXPECT_EQ(state->editor.detail_open, 0);
    Capture(Id("Find Binding..."), [](NimbraControllerSlot& s) { s.gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_NORTH; });
    h.input.controllers[0].gamepad_buttons_held = 0;
    EXPECT_STREQ(state->error, "This control is not bound.");

    // Add the right trigger to next target; the rows show both.
    VekBindingsEditor_Select(&state->editor, VEK_ACTION_TARGET_NEXT, true);
    // A full trigger is captured as the positive half of axis 5. The threshold stored is the
    // default of 0.5, not the value the axis had reached.
    Capture(Id("Add Binding..."), [](NimbraControllerSlot& s) { s.gamepad_axes[5] = 32767; });
    h.input.controllers[0].gamepad_axes[5] = 0;
    VekControllerProfile* p = &DraftModel(kPadGuid).profile;
    ASSERT_EQ(p->binding_count, 2u);
    EXPECT_EQ(p->bindings[1].kind, VEK_CONTROLLER_AXIS_POSITIVE);
    EXPECT_EQ(p->bindings[1].index, 5);
    EXPECT_FLOAT_EQ(p->bindings[1].threshold, 0.5f);
    EXPECT_EQ(p->bindings[1].action, VEK_ACTION_TARGET_NEXT);
    // The successful addition also removes the message left by the failed search.
    EXPECT_STREQ(state->error, "");
    // Its threshold moves in steps of 5 %.
    state->editor.binding_row = 0;
    // The row counts within the bindings of the selected action, not within the profile: row 0
    // here is index 1 of the profile, after the binding for fire.
    Settle();
    EXPECT_TRUE(Contains(Text(), "AxisThreshold50%"));
    Settle();
    ASSERT_TRUE(h.click_on(Id("Axis Threshold")));
    Frame();
    h.move(-100.0f, -100.0f);
    EXPECT_EQ(h.ui->focused, Id("Axis Threshold"));
    h.press(NIMBRA_KEY_RIGHT);
    Frame();
    // Released before more frames run, so the key cannot step the slider again.
    h.hold(NIMBRA_KEY_RIGHT, false);
    // One step of 0.05 takes the threshold from 0.50 to 0.55.
    EXPECT_FLOAT_EQ(DraftModel(kPadGuid).profile.bindings[1].threshold, 0.55f);

    // The same trigger again selects its row; South asks before it moves.
    Capture(Id("Add Binding..."), [](NimbraControllerSlot& s) { s.gamepad_axes[5] = 32767; });
    h.input.controllers[0].gamepad_axes[5] = 0;
    // The trigger is recognised as the same control although its threshold is no longer the 0.5 of
    // a new capture, so its row is selected and no second binding appears.
    EXPECT_EQ(state->editor.binding_row, 0);
    EXPECT_EQ(DraftModel(kPadGuid).profile.binding_count, 2u);
    Capture(Id("Add Binding..."), [](NimbraControllerSlot& s) { s.gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH; });
    h.input.controllers[0].gamepad_buttons_held = 0;
    ASSERT_EQ(state->binding_conflict_open, 1);
    // The pending binding still carries the action that owns South now. The new owner is the
    // action selected in the editor, as the question below shows.
    EXPECT_EQ(state->pending_binding.action, VEK_ACTION_FIRE_WEAPON);
    Settle();
    EXPECT_TRUE(Contains(Text(), "SouthisassignedtoFireWeapon/Warhead.ReplaceitwithNextTarget?"));
    Click(Id("Replace"));
    p = &DraftModel(kPadGuid).profile;
    ASSERT_EQ(p->binding_count, 2u);
    // South's old entry is taken out, which moves the trigger from index 1 to 0, and South is
    // added behind it. The count stays 2.
    EXPECT_EQ(p->bindings[1].kind, VEK_CONTROLLER_BUTTON);
    EXPECT_EQ(p->bindings[1].index, NIMBRA_GAMEPAD_SOUTH);
    EXPECT_EQ(p->bindings[1].action, VEK_ACTION_TARGET_NEXT);
    EXPECT_TRUE(VekControllerMapping_Optionsequal(host.installed_controller.get(), &state->draft));

    // Rows of the category: both of next target's controls.
    VekBindingsRow rows[VEK_INPUT_ACTION_LAST];
    const size_t n = VekControllerSettings_ActionRows(state.get(), &h.input.controllers[0], rows);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(rows[1].id, VEK_ACTION_TARGET_NEXT);
    // Control names are joined in the order of the profile. The action in the row before has
    // nothing bound and says so.
    EXPECT_STREQ(rows[1].detail, "Right Trigger +, South");
    EXPECT_STREQ(rows[0].detail, "Not Bound");

    // Remove the trigger.
    state->editor.binding_row = 0;
    Click(Id("Remove Binding"));
    p = &DraftModel(kPadGuid).profile;
    ASSERT_EQ(p->binding_count, 1u);
    EXPECT_EQ(p->bindings[0].index, NIMBRA_GAMEPAD_SOUTH);
    // The removed row was the selected one, so -1 leaves none selected rather than pointing at the
    // binding that moved into its place.
    EXPECT_EQ(state->editor.binding_row, -1);
}

TEST_F(ControllerSettingsTest, ClearAllAddsModelsForPresentGamepadsAndClearsEveryProfile)
{
    VekControllerModel gone = Model(kRudderGuid, "Rudder", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    // The rudder has both an axis and a button but no device, which tests that clearing reaches
    // models that are not connected.
    gone.profile.axes[VEK_CONTROLLER_AXIS_YAW].source = 1;
    Bind(&gone.profile, VEK_CONTROLLER_BUTTON, 3, VEK_ACTION_PAUSE);
    VekControllerModel stick = Model(kStickGuid, "Stick", VEK_CONTROLLER_LAYOUT_GAMEPAD); // saved as a pad
    config->live.controllers.models[0] = gone;
    config->live.controllers.models[1] = stick;
    config->live.controllers.count = 2;
    h.input.controllers[0] = Stick(3);
    h.input.controllers[1] = Gamepad(4);
    discover = false; // the pad has no model yet
    Open();
    Frame();
    Click(Id("Clear All Controller Bindings"));
    ASSERT_EQ(state->clear_all_open, 1);
    Settle();
    EXPECT_TRUE(Contains(Text(), "Clearallsavedcontrollerbindings,includingdisconnectedmodels?"));
    Click(Id("Clear All"));
    EXPECT_EQ(state->clear_all_open, 0);
    // The two saved models and a new one for the pad, which was connected without a model.
    ASSERT_EQ(state->draft.count, 3u);
    EXPECT_EQ(DraftModel(kPadGuid).layout, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    // Saved with the pad layout, but a joystick is connected under this GUID, so the layout
    // follows the device. The absent rudder has no device to follow and keeps the layout it had.
    EXPECT_EQ(DraftModel(kStickGuid).layout, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    EXPECT_EQ(DraftModel(kRudderGuid).layout, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    for (uint64_t m = 0; m < state->draft.count; ++m) {
        const VekControllerProfile& p = state->draft.models[m].profile;
        EXPECT_EQ(p.binding_count, 0u);
        for (const VekControllerAxis& a : p.axes) EXPECT_EQ(a.source, VEK_CONTROLLER_SOURCE_NONE);
    }
    EXPECT_EQ(state->dirty, 1);
    // Adding a model, correcting a layout and clearing three profiles are installed together as
    // one change.
    EXPECT_EQ(host.install_controller, 1);
    EXPECT_STREQ(state->error, "");
}

TEST_F(ControllerSettingsTest, ClearAllChangesNothingWhenAModelCannotBeAdded)
{
    for (int32_t m = 0; m < VEK_CONTROLLER_MODELS_MAX; ++m) {
        char guid[33];
        // The digit gives distinct GUIDs for indices 0 to 9. A second digit would push the last
        // character out of the array, and index 10 would then read the same as index 1.
        std::snprintf(guid, sizeof(guid), "03000000d8110000ff4%d000000000000", m);
        config->live.controllers.models[m] = Model(guid, "Old", VEK_CONTROLLER_LAYOUT_JOYSTICK);
        Bind(&config->live.controllers.models[m].profile, VEK_CONTROLLER_BUTTON, 1, VEK_ACTION_PAUSE);
    }
    config->live.controllers.count = VEK_CONTROLLER_MODELS_MAX;
    h.input.controllers[0] = Gamepad(4);
    discover = false;
    Open();
    // A copy, not a reference, so the later comparison would notice a partly cleared draft.
    const VekControllerOptions before = state->draft;
    state->clear_all_open = 1;
    Click(Id("Clear All"));
    EXPECT_STREQ(state->error, "controller model capacity exceeded");
    // Either all of it happens or none: the bindings of the saved models stay too, although
    // clearing those needed no free place.
    EXPECT_TRUE(VekControllerMapping_Optionsequal(&before, &state->draft));
    // The question closes even after a failure, and the reason is left in the error text.
    EXPECT_EQ(state->clear_all_open, 0);
    EXPECT_EQ(host.install_controller, 0);
}

TEST_F(ControllerSettingsTest, DiscoveryFailureIsShownAndClearedOnceItSucceeds)
{
    for (int32_t m = 0; m < VEK_CONTROLLER_MODELS_MAX; ++m) {
        char guid[33];
        std::snprintf(guid, sizeof(guid), "03000000d8110000ff4%d000000000000", m);
        config->live.controllers.models[m] = Model(guid, "Old", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    }
    config->live.controllers.count = VEK_CONTROLLER_MODELS_MAX;
    h.input.controllers[0] = Gamepad(4);
    Open();
    Frame();
    EXPECT_EQ(state->discover_failed, 1);
    EXPECT_STREQ(state->error, "controller model capacity exceeded");
    // Gives up the last model to make one place free. Discovery tries again in the next frame,
    // fills that place with the pad and takes back its own message.
    state->draft.count = VEK_CONTROLLER_MODELS_MAX - 1;
    Frame();
    EXPECT_EQ(state->discover_failed, 0);
    EXPECT_STREQ(state->error, "");
    EXPECT_EQ(state->draft.count, (uint64_t)VEK_CONTROLLER_MODELS_MAX);
}

TEST_F(ControllerSettingsTest, AnInvalidDraftKeepsTheLastValidOptionsInstalled)
{
    h.input.controllers[0] = Stick(3);
    Open();
    Frame();
    VekControllerModel m = Model(kStickGuid, "Stick", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    Bind(&m.profile, VEK_CONTROLLER_BUTTON, 2, VEK_ACTION_PAUSE);
    Bind(&m.profile, VEK_CONTROLLER_BUTTON, 2, VEK_ACTION_EJECT); // one control, two actions
    state->draft.models[0] = m;
    state->draft.count = 1;
    // The draft was written directly, so it has to be applied by hand for validation, installation
    // and the dirty flag to follow.
    VekControllerSettings_ApplyDraft(state.get(), &h.input);
    char reason[512] = "";
    ASSERT_FALSE(VekControllerMapping_OptionsValid(&state->draft, reason, sizeof(reason)));
    EXPECT_STREQ(state->error, reason);
    EXPECT_EQ(host.install_controller, 0);
    EXPECT_EQ(state->dirty, 1); // the edit stays in the draft
    // An axis installation that would be invalid is not made.
    const VekControllerOptions before = state->draft;
    // The axis itself would be acceptable, but the draft still has one button with two actions, so
    // the result as a whole is invalid. The call returns false and has to leave the draft as it
    // was.
    EXPECT_FALSE(VekControllerSettings_InstallAxis(state.get(), &h.input, &h.input.controllers[0], 0, 1));
    EXPECT_TRUE(VekControllerMapping_Optionsequal(&before, &state->draft));
}

TEST_F(ControllerSettingsTest, CommitWritesAChangedDraftAndReportsARefusal)
{
    char message[256] = "";
    // A missing state and a missing configuration are both refused with a message instead of being
    // read.
    EXPECT_FALSE(VekControllerSettings_Commit(nullptr, config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "controller settings are unavailable");
    EXPECT_FALSE(VekControllerSettings_Commit(state.get(), nullptr, message, sizeof(message)));
    EXPECT_STREQ(message, "controller settings are unavailable");

    h.input.controllers[0] = Gamepad(4);
    Open();
    EXPECT_TRUE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_EQ(host.set_controller, 0); // nothing changed
    Frame();                           // the pad gets its model: still nothing changed
    ASSERT_EQ(state->draft.count, 1u);
    EXPECT_EQ(state->dirty, 0);
    EXPECT_TRUE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_EQ(host.set_controller, 0);

    DraftModel(kPadGuid).profile.axes[VEK_CONTROLLER_AXIS_YAW].invert = 1;
    VekControllerSettings_ApplyDraft(state.get(), &h.input);
    EXPECT_EQ(state->dirty, 1);
    host.refuse = "config.yaml:9:3: controller binding is invalid";
    EXPECT_FALSE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "config.yaml:9:3: controller binding is invalid");
    // A refused write leaves the draft dirty and the live options untouched, so the same commit
    // can simply be tried again.
    EXPECT_EQ(state->dirty, 1);
    EXPECT_EQ(config->live.controllers.count, 0u);
    host.refuse.clear();
    EXPECT_TRUE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    // The refused attempt is counted as well: one refusal and one success make 2.
    EXPECT_EQ(host.set_controller, 2);
    ASSERT_EQ(config->live.controllers.count, 1u);
    EXPECT_EQ(config->live.controllers.models[0].profile.axes[VEK_CONTROLLER_AXIS_YAW].invert, 1);
    // After a successful write the committed options equal what the configuration holds, and later
    // edits are measured against them.
    EXPECT_TRUE(VekControllerMapping_Optionsequal(&state->committed, &config->live.controllers));
    EXPECT_EQ(state->dirty, 0);
}

// A gamepad connected while the window is open gets the shipped profile, as given to
// the draft and the committed options alike: Close writes nothing for it until it is
// edited, and an edit put back is no change either. When another model is written,
// the pad's unedited model is left out of it (the next start gives it again).
TEST_F(ControllerSettingsTest, OnlyWhatTheUserChangedInADiscoveredPadIsWritten)
{
    VekControllerModel stick = Model(kStickGuid, "Stick", VEK_CONTROLLER_LAYOUT_JOYSTICK);
    Bind(&stick.profile, VEK_CONTROLLER_BUTTON, 2, VEK_ACTION_PAUSE);
    config->live.controllers.models[0] = stick;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Stick(3);
    h.input.controllers[1] = Gamepad(4);
    Open();
    Frame();
    ASSERT_EQ(state->draft.count, 2u);
    // The pad's model is in the committed options as well as in the draft, which is why the two
    // compare equal and nothing is dirty.
    ASSERT_EQ(state->committed.count, 2u);
    EXPECT_EQ(state->dirty, 0);
    EXPECT_EQ(host.install_controller, 1);
    char message[256] = "";

    // An edit put back as it was is no change.
    VekControllerModel& pad = DraftModel(kPadGuid);
    pad.profile.axes[VEK_CONTROLLER_AXIS_PITCH].invert = 1;
    VekControllerSettings_ApplyDraft(state.get(), &h.input);
    // The flag comes from comparing the draft with the committed options, not from an edit having
    // happened, so undoing the inversion below clears it again.
    EXPECT_EQ(state->dirty, 1);
    pad.profile.axes[VEK_CONTROLLER_AXIS_PITCH].invert = 0;
    VekControllerSettings_ApplyDraft(state.get(), &h.input);
    EXPECT_EQ(state->dirty, 0);
    EXPECT_TRUE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_EQ(host.set_controller, 0);

    // Inverts one axis of a model, commits, and checks what the configuration got: the
    // models in order, the edited one (at `at`) inverted.
    const auto edit = [&](const char* guid, int32_t axis, std::vector<const char*> written, size_t at) {
        DraftModel(guid).profile.axes[axis].invert = 1;
        VekControllerSettings_ApplyDraft(state.get(), &h.input);
        ASSERT_TRUE(VekControllerSettings_Commit(state.get(), config.get(), message, sizeof(message))) << message;
        ASSERT_EQ(config->live.controllers.count, written.size());
        // Both number and order matter: a pad that nobody edited would show here as an extra
        // model.
        for (size_t m = 0; m < written.size(); ++m) EXPECT_STREQ(config->live.controllers.models[m].guid, written[m]);
        EXPECT_EQ(config->live.controllers.models[at].profile.axes[axis].invert, 1);
    };
    // An edit of the stored stick writes the stick alone.
    edit(kStickGuid, VEK_CONTROLLER_AXIS_ROLL, {kStickGuid}, 0);
    EXPECT_EQ(host.set_controller, 1);

    // The pad comes back as given, still no change; an edit of it writes both.
    Frame();
    // The commit wrote the stick alone; one frame of discovery is enough to bring the pad back
    // into the draft.
    ASSERT_EQ(state->draft.count, 2u);
    EXPECT_EQ(state->dirty, 0);
    edit(kPadGuid, VEK_CONTROLLER_AXIS_YAW, {kStickGuid, kPadGuid}, 1);
    EXPECT_EQ(host.set_controller, 2);
}

TEST_F(ControllerSettingsTest, AxesPageShowsTheSourceLiveValueAndDeadzone)
{
    VekControllerModel pad = Model(kPadGuid, "Pad", VEK_CONTROLLER_LAYOUT_GAMEPAD);
    pad.profile.axes[VEK_CONTROLLER_AXIS_PITCH] = {1, 0, 0.0f};
    pad.profile.axes[VEK_CONTROLLER_AXIS_THROTTLE] = {5, 0, 0.0f};
    config->live.controllers.models[0] = pad;
    config->live.controllers.count = 1;
    h.input.controllers[0] = Gamepad(4);
    // Half of the negative range: -16384 / 32768 is -0.5. The profile itself does not invert
    // pitch, so the change of sign in the text below does not come from its setting.
    h.input.controllers[0].gamepad_axes[1] = -16384; // pushed half up
    h.input.controllers[0].gamepad_axes[5] = 32767;  // the trigger full
    Open();
    state->flight_axis = VEK_CONTROLLER_AXIS_PITCH;
    Frame();
    // A gamepad's pitch is inverted by the game: -0.5 shows as +0.50.
    EXPECT_TRUE(Contains(Text(), "LeftY"));
    EXPECT_TRUE(Contains(Text(), "Input+0.50"));
    EXPECT_TRUE(Contains(Text(), "Deadzone9.4%")); // the classic 12 counts of 127
    state->flight_axis = VEK_CONTROLLER_AXIS_THROTTLE;
    Frame();
    EXPECT_TRUE(Contains(Text(), "RightTrigger"));
    EXPECT_TRUE(Contains(Text(), "Position100.0%"));
    EXPECT_TRUE(Contains(Text(), "Movethethrottletotakecontrol."));
    // Clears bit 5, which is the right trigger. The assignment stays in the profile and is shown
    // as unavailable, and the position gives way to a hint.
    h.input.controllers[0].gamepad_axes_available = 0x1F;
    Frame();
    EXPECT_TRUE(Contains(Text(), "RightTrigger(Unavailable)"));
    EXPECT_TRUE(Contains(Text(), "Assignanavailablethrottleaxistoseeitsposition."));
    // Clear Binding unassigns it.
    Click(Id("Clear Binding"));
    // Clearing does need a write to the draft: losing the axis on the device had left the source
    // at 5.
    EXPECT_EQ(DraftModel(kPadGuid).profile.axes[VEK_CONTROLLER_AXIS_THROTTLE].source, VEK_CONTROLLER_SOURCE_NONE);
    Frame();
    EXPECT_TRUE(Contains(Text(), "SourceNotBound"));
}

TEST_F(ControllerSettingsTest, AnUnpluggedDeviceClosesTheModalsAndCancelsItsCapture)
{
    h.input.controllers[0] = Gamepad(4);
    h.input.controllers[1] = Stick(3);
    Open();
    state->sub_page = VEK_CONTROLLER_PAGE_BINDINGS;
    Frame();
    VekBindingsEditor_Select(&state->editor, VEK_ACTION_FIRE_WEAPON, true);
    Settle();
    ASSERT_TRUE(h.click_on(Id("Add Binding...")));
    Frame();
    // Makes sure that a capture is really running, so the 0 after unplugging means cancelled and
    // not never started.
    ASSERT_EQ(h.ui->controller_capture.id, Id("Add Binding..."));
    h.input.controllers[0].connected = 0;
    Frame();
    EXPECT_EQ(h.ui->controller_capture.id, 0u);
    // The detail belonged to the pad's bindings. It closes in the same frame that cancels the
    // capture, so no edit begun for the pad can end up in the model of the stick.
    EXPECT_EQ(state->editor.detail_open, 0);
    // The stick is selected in its place.
    EXPECT_EQ(state->selected_device, 3u);
}

} // namespace
