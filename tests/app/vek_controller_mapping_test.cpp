/*
 * Tests the controller mapping, which turns controller slots in an input snapshot into held
 * actions, queued keys, scaled axis values and throttle readings. The first group calls the
 * validation, comparison and conversion functions directly on option sets made by the small
 * builders at the top. The second installs option sets and feeds hand-written snapshots to the
 * update, so a button change counts once a frame has run. The last group drives the same path
 * through SDL virtual joysticks and the platform layer. The mapping keeps its state between calls,
 * so the fixtures reset it around each test.
 */
#include "app/vek_controller_mapping.h"

#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kPadGuid = "030000005e0400008e02000010010000";
const char* const kStickGuid = "03000000441d00004a04000011010000";

// Builds a connected gamepad at rest: the memset leaves no button held and the sticks and triggers
// at 0, so a test sets just the inputs it cares about. Slots made with the same guid belong to the
// same model; the id tells the devices apart.
NimbraControllerSlot pad_slot(uint32_t id, const char* guid = kPadGuid, const char* name = "Pad")
{
    NimbraControllerSlot s;
    memset(&s, 0, sizeof(s));
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_GAMEPAD;
    s.device_id = id;
    snprintf(s.name, sizeof(s.name), "%s", name);
    snprintf(s.guid, sizeof(s.guid), "%s", guid);
    s.axis_count = 6;
    s.button_count = 15;
    // One bit per control: 0x3F covers axes 0 to 5, and (1 << 15) - 1 = 0x7FFF covers buttons 0 to
    // 14.
    s.gamepad_axes_available = 0x3F;
    s.gamepad_buttons_available = (1u << 15) - 1;
    return s;
}

// Builds a connected joystick at rest. Its small size matters to the tests: a binding to axis 4 or
// above, button 8 or above, or hat 1 or above names a control this device lacks.
NimbraControllerSlot stick_slot(uint32_t id, const char* guid = kStickGuid)
{
    NimbraControllerSlot s;
    memset(&s, 0, sizeof(s));
    s.connected = 1;
    s.kind = NIMBRA_CONTROLLER_JOYSTICK;
    s.device_id = id;
    snprintf(s.name, sizeof(s.name), "Stick");
    snprintf(s.guid, sizeof(s.guid), "%s", guid);
    s.axis_count = 4;
    s.button_count = 8;
    s.hat_count = 1;
    return s;
}

// Builds a model whose profile holds just the defaults for its layout. Those differ between
// layouts: the throttle starts inverted for a joystick (1) and not inverted for a gamepad (2).
VekControllerModel model(const char* guid, int32_t layout, const char* name = "Model")
{
    VekControllerModel m;
    memset(&m, 0, sizeof(m));
    snprintf(m.guid, sizeof(m.guid), "%s", guid);
    snprintf(m.name, sizeof(m.name), "%s", name);
    m.layout = layout;
    VekControllerMapping_ClearProfile(&m.profile, layout);
    return m;
}

// Appends one binding in the struct's field order: kind, index, hat direction, threshold, action.
// The raw initialisers in the table below use the same order. There is no capacity check, so the
// caller must keep the count within the array.
void bind(VekControllerModel& m, int32_t kind, uint8_t index, int32_t action, uint8_t hat = 0, float threshold = 0.5f)
{
    m.profile.bindings[m.profile.binding_count++] = VekControllerBinding{kind, index, hat, threshold, action};
}

// Copies the models, in the order given, into a zeroed set on the heap. Order matters to the
// lookup tests, since a model's position is the index they expect back. The caller must pass no
// more than the 8 models a set can hold.
std::unique_ptr<VekControllerOptions> options(std::initializer_list<VekControllerModel> models)
{
    auto o = std::make_unique<VekControllerOptions>();
    memset(o.get(), 0, sizeof(*o));
    for (const VekControllerModel& m : models) o->models[o->count++] = m;
    return o;
}

// Folds the result and the message into one string, so a test compares a single value: "ok" on
// success, otherwise the reason the validator wrote.
std::string validate(const VekControllerOptions* o)
{
    char message[256] = "";
    return VekControllerMapping_OptionsValid(o, message, sizeof(message)) ? "ok" : message;
}

// Empties the key queue and returns what was in it, so each call sees just the keys queued since
// the previous one. An empty result right after a frame means that the frame pressed no key
// action.
std::vector<int16_t> drain_keys(void)
{
    std::vector<int16_t> keys;
    while (VekGameShell_KeyPending()) keys.push_back(VekGameShell_ReadKey());
    return keys;
}

// Bit 0 of the virtual buttons is the one the fire action holds. Unlike a queued key, it is a
// level that stays set for as long as the action is held.
bool fire_held(void) { return (VekInputActions_VirtualButtons() & 1) != 0; }

// --- Validation -------------------------------------------------------------------------------

TEST(VekControllerMappingValidation, ProfileTable)
{
    struct Case {
        const char* name;
        int32_t layout;
        // A captureless lambda converts to this function pointer, so each row can carry its own
        // change to a profile that is valid before the edit.
        void (*edit)(VekControllerProfile&);
        // The exact message the validator must give, or null when the edited profile must still
        // pass.
        const char* expected;
    };
    // Most rows come in pairs around a limit, the last accepted value next to the first refused
    // one. Binding initialisers read kind, index, hat, threshold, action, where kind 1 is a
    // button, 2 and 3 are the two directions of an axis, and 4 is a hat. Each refused row breaks
    // one rule, so the message shows which check caught it.
    const Case cases[] = {
        {"cleared gamepad", 2, [](VekControllerProfile&) {}, nullptr},
        {"layout 0", 0, [](VekControllerProfile&) {}, "invalid controller profile"},
        {"113 bindings", 1, [](VekControllerProfile& p) { p.binding_count = 113; }, "controller binding capacity exceeded"},
        {"gamepad axis 5", 2, [](VekControllerProfile& p) { p.axes[0].source = 5; }, nullptr},
        {"gamepad axis 6", 2, [](VekControllerProfile& p) { p.axes[0].source = 6; }, "controller axis binding is invalid"},
        {"joystick axis 15", 1, [](VekControllerProfile& p) { p.axes[0].source = 15; }, nullptr},
        {"joystick axis 16", 1, [](VekControllerProfile& p) { p.axes[0].source = 16; }, "controller axis binding is invalid"},
        {"source 128", 1, [](VekControllerProfile& p) { p.axes[0].source = 128; }, "controller axis binding is invalid"},
        {"dead zone 1", 1, [](VekControllerProfile& p) { p.axes[1].deadzone = 1.0f; }, nullptr},
        {"dead zone above 1", 1, [](VekControllerProfile& p) { p.axes[1].deadzone = 1.001f; },
         "controller axis binding is invalid"},
        {"dead zone NaN", 1, [](VekControllerProfile& p) { p.axes[1].deadzone = NAN; }, "controller axis binding is invalid"},
        {"throttle dead zone 0.1", 1, [](VekControllerProfile& p) { p.axes[3].deadzone = 0.1f; }, nullptr},
        {"throttle dead zone 0.11", 1, [](VekControllerProfile& p) { p.axes[3].deadzone = 0.11f; },
         "controller axis binding is invalid"},
        {"same source twice", 1,
         [](VekControllerProfile& p) {
             // Sources 3 and 3 on logical axes 0 and 3 are each in range; the clash between them
             // is the error. One raw axis may feed one logical axis of a profile.
             p.axes[0].source = 3;
             p.axes[3].source = 3;
         },
         "controller axis source is assigned more than once"},
        {"action 0", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 0, 0, 0.5f, 0}; },
         "controller action binding is invalid"},
        {"action 82", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 0, 0, 0.5f, 82}; },
         "controller action binding is invalid"},
        {"threshold 0", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 0, 0, 0.0f, 1}; },
         "controller digital threshold is invalid"},
        {"threshold 1", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {2, 0, 0, 1.0f, 1}; }, nullptr},
        {"gamepad button 25", 2, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 25, 0, 0.5f, 1}; },
         nullptr},
        {"gamepad button 26", 2, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 26, 0, 0.5f, 1}; },
         "controller button index is out of range"},
        {"joystick button 64", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {1, 64, 0, 0.5f, 1}; },
         "controller button index is out of range"},
        {"gamepad axis direction 6", 2,
         [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {3, 6, 0, 0.5f, 1}; },
         "controller digital axis is invalid"},
        {"hat on a gamepad", 2, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {4, 0, 1, 0.5f, 1}; },
         "controller hat binding is invalid"},
        {"hat 4", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {4, 4, 1, 0.5f, 1}; },
         "controller hat binding is invalid"},
        {"diagonal hat", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {4, 0, 3, 0.5f, 1}; },
         "controller hat binding is invalid"},
        {"kind 5", 1, [](VekControllerProfile& p) { p.bindings[p.binding_count++] = {5, 0, 0, 0.5f, 1}; },
         "controller source kind is invalid"},
        {"one button twice", 1,
         [](VekControllerProfile& p) {
             // The two actions differ (1 and 3), yet the pair is refused: uniqueness goes by the
             // physical source, not by the action it triggers.
             p.bindings[p.binding_count++] = {1, 3, 0, 0.5f, 1};
             p.bindings[p.binding_count++] = {1, 3, 0, 0.5f, 3};
         },
         "controller source is bound more than once"},
        {"one hat, two directions", 1,
         [](VekControllerProfile& p) {
             // The direction is part of a hat source, so up (1) and down (4) of hat 0 count as two
             // sources.
             p.bindings[p.binding_count++] = {4, 0, 1, 0.5f, 1};
             p.bindings[p.binding_count++] = {4, 0, 4, 0.5f, 3};
         },
         nullptr},
        {"both directions of an axis", 1,
         [](VekControllerProfile& p) {
             // The kind is part of the source too, so kinds 2 and 3 on axis 0 can trigger separate
             // actions.
             p.bindings[p.binding_count++] = {2, 0, 0, 0.5f, 1};
             p.bindings[p.binding_count++] = {3, 0, 0, 0.5f, 3};
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile is built with a usable layout even for the layout 0 row, so in that row the
        // layout argument given to the validator is the one thing wrong.
        VekControllerModel m = model(kStickGuid, c.layout == 0 ? 1 : c.layout);
        c.edit(m.profile);
        char message[256] = "";
        // The layout is passed next to the profile because the index limits depend on it: axis 6
        // is refused for a gamepad, while a joystick may go up to axis 15.
        const bool ok = VekControllerMapping_Profilevalidate(&m.profile, c.layout, message, sizeof(message));
        if (c.expected) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(message, c.expected);
        } else {
            EXPECT_TRUE(ok) << message;
        }
    }
}

// Checks the rules that span a whole option set: model identity, unique GUIDs, one owner per
// logical axis, and the model limit. A null set is valid and stands for no controllers configured.
TEST(VekControllerMappingValidation, OptionsTable)
{
    VekControllerModel pad = model(kPadGuid, 2);
    pad.profile.axes[0].source = 0;
    VekControllerModel stick = model(kStickGuid, 1);
    stick.profile.axes[3].source = 2;
    EXPECT_EQ(validate(options({pad, stick}).get()), "ok");
    EXPECT_EQ(validate(nullptr), "ok");

    // The pad already feeds logical axis 0 from its raw axis 0. Giving the stick a source for the
    // same logical axis makes two owners, even though the raw axis numbers differ and each profile
    // is valid by itself.
    VekControllerModel yaw_too = stick;
    yaw_too.profile.axes[0].source = 1;
    EXPECT_EQ(validate(options({pad, yaw_too}).get()), "logical axis has multiple model owners");
    // Two copies of the pad also both own logical axis 0, so the duplicate GUID must be reported
    // ahead of the axis conflict.
    EXPECT_EQ(validate(options({pad, pad}).get()), "duplicate controller model GUID");
    // Stored GUIDs must be lower case. The lookup in the next test is more lenient and finds a
    // model by an upper-case GUID.
    VekControllerModel upper = model("030000005E0400008E02000010010000", 2);
    EXPECT_EQ(validate(options({upper}).get()), "invalid controller model identity");
    VekControllerModel zero = model("00000000000000000000000000000000", 2);
    EXPECT_EQ(validate(options({zero}).get()), "invalid controller model identity");
    // This GUID has 31 digits, one short of the required 32.
    VekControllerModel short_guid = model("030000005e0400008e0200001001000", 2);
    EXPECT_EQ(validate(options({short_guid}).get()), "invalid controller model identity");
    VekControllerModel unterminated = pad;
    // Fills the whole array and so leaves no terminator; the validator has to notice this without
    // reading past the field.
    memset(unterminated.name, 'n', sizeof(unterminated.name));
    EXPECT_EQ(validate(options({unterminated}).get()), "invalid controller model identity");
    // A fault inside one model's profile surfaces from the set's validator with the profile's own
    // message.
    VekControllerModel hat_pad = pad;
    bind(hat_pad, VEK_CONTROLLER_HAT, 0, 1, NIMBRA_HAT_UP);
    EXPECT_EQ(validate(options({hat_pad}).get()), "controller hat binding is invalid");
    auto nine = options({});
    // Raises the count alone and leaves the models zeroed. Capacity has to be tested before the
    // entries are looked at, or the empty models would fail with an identity message instead.
    nine->count = 9;
    EXPECT_EQ(validate(nine.get()), "controller model capacity exceeded");
}

// Covers the helpers that compare sets, find a model by GUID, set profile defaults and work out an
// axis's real direction. Each inequality case starts from a fresh copy of the same set, so exactly
// one field differs.
TEST(VekControllerMappingValidation, EqualityAndLookup)
{
    VekControllerModel pad = model(kPadGuid, 2);
    bind(pad, VEK_CONTROLLER_BUTTON, 0, 1);
    auto a = options({pad});
    auto b = options({pad});
    EXPECT_TRUE(VekControllerMapping_Optionsequal(a.get(), b.get()));
    EXPECT_TRUE(VekControllerMapping_Optionsequal(nullptr, nullptr));
    EXPECT_FALSE(VekControllerMapping_Optionsequal(a.get(), nullptr));
    b->models[0].profile.bindings[0].threshold = 0.6f;
    EXPECT_FALSE(VekControllerMapping_Optionsequal(a.get(), b.get()));
    b = options({pad});
    b->models[0].profile.axes[1].invert = 1;
    EXPECT_FALSE(VekControllerMapping_Optionsequal(a.get(), b.get()));
    b = options({pad});
    snprintf(b->models[0].name, sizeof(b->models[0].name), "Other");
    EXPECT_FALSE(VekControllerMapping_Optionsequal(a.get(), b.get()));
    // Hat bits count only for hats.
    b = options({pad});
    // The binding is a button, so its hat field has no effect on behaviour and must not make
    // otherwise equal sets look different.
    b->models[0].profile.bindings[0].hat_direction = 4;
    EXPECT_TRUE(VekControllerMapping_Optionsequal(a.get(), b.get()));

    // The result is the index into the set, or -1 when the GUID is unknown or the set is null.
    EXPECT_EQ(VekControllerMapping_FindModel(a.get(), kPadGuid), 0);
    EXPECT_EQ(VekControllerMapping_FindModel(a.get(), "030000005E0400008E02000010010000"), 0);
    EXPECT_EQ(VekControllerMapping_FindModel(a.get(), kStickGuid), -1);
    EXPECT_EQ(VekControllerMapping_FindModel(nullptr, kPadGuid), -1);

    VekControllerProfile p;
    VekControllerMapping_ClearProfile(&p, 1);
    EXPECT_EQ(p.axes[3].invert, 1);
    EXPECT_EQ(p.axes[0].invert, 0);
    EXPECT_EQ(p.axes[2].source, VEK_CONTROLLER_SOURCE_NONE);
    // Clears the same profile again with the other layout, so the inverted throttle left by the
    // first call has to be overwritten.
    VekControllerMapping_ClearProfile(&p, 2);
    EXPECT_EQ(p.axes[3].invert, 0);
    EXPECT_EQ(p.binding_count, 0u);

    // The arguments are layout, logical axis and configured invert. Pitch (axis 1) of a gamepad is
    // flipped once by itself, so the configured flag toggles it: false gives true and true gives
    // false. The other two cases, a joystick's pitch and a gamepad's yaw, return the flag
    // unchanged.
    EXPECT_TRUE(VekControllerMapping_EffectiveAxisInvert(2, 1, false));
    EXPECT_FALSE(VekControllerMapping_EffectiveAxisInvert(2, 1, true));
    EXPECT_FALSE(VekControllerMapping_EffectiveAxisInvert(1, 1, false));
    EXPECT_TRUE(VekControllerMapping_EffectiveAxisInvert(2, 0, true));
}

// Covers the two ways a model enters a set: adding one slot's model by hand, and filling in
// defaults for the gamepads found in a snapshot.
TEST(VekControllerMappingValidation, AddModelAndNewGamepads)
{
    auto o = options({});
    char message[256] = "";
    // A name of 140 characters is longer than a model can store; 127 of them plus the terminator
    // must remain.
    NimbraControllerSlot pad = pad_slot(7, kPadGuid, std::string(140, 'x').c_str());
    ASSERT_TRUE(VekControllerMapping_AddModel(o.get(), &pad, message, sizeof(message))) << message;
    ASSERT_EQ(o->count, 1u);
    EXPECT_EQ(strlen(o->models[0].name), 127u);
    EXPECT_EQ(o->models[0].layout, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    // Adding a slot whose GUID is already in the set succeeds and leaves the count alone, so a
    // caller need not look first.
    ASSERT_TRUE(VekControllerMapping_AddModel(o.get(), &pad, message, sizeof(message)));
    EXPECT_EQ(o->count, 1u);
    NimbraControllerSlot stick = stick_slot(8);
    ASSERT_TRUE(VekControllerMapping_AddModel(o.get(), &stick, message, sizeof(message)));
    EXPECT_EQ(o->models[1].layout, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    EXPECT_EQ(o->models[1].profile.axes[3].invert, 1);
    NimbraControllerSlot bad = pad_slot(9, "030000005E0400008E02000010010000");
    EXPECT_FALSE(VekControllerMapping_AddModel(o.get(), &bad, message, sizeof(message)));
    EXPECT_STREQ(message, "controller has no usable model GUID");
    bad = pad_slot(9, "00000000000000000000000000000000");
    EXPECT_FALSE(VekControllerMapping_AddModel(o.get(), &bad, message, sizeof(message)));
    // Forces the set to look full. The next slot needs a GUID the set does not hold, since a known
    // GUID would succeed without using any space.
    o->count = 8;
    NimbraControllerSlot other = pad_slot(9, "050000005e0400008e02000010010000");
    EXPECT_FALSE(VekControllerMapping_AddModel(o.get(), &other, message, sizeof(message)));
    EXPECT_STREQ(message, "controller model capacity exceeded");

    // New gamepads in GUID order get the defaults; axes a model already owns stay
    // with it.
    auto input = std::make_unique<NimbraInputSnapshot>();
    memset(input.get(), 0, sizeof(*input));
    // The slot order is deliberately not the GUID order: "Later" comes first here, but its GUID
    // starts with 05 and must sort after 03. The joystick must not get gamepad defaults, and
    // "Twin" shares a GUID with "Earlier", so four slots lead to two new models.
    input->controllers[0] = pad_slot(21, "050000005e0400008e02000010010000", "Later");
    input->controllers[1] = stick_slot(22);
    input->controllers[2] = pad_slot(23, "030000005e0400008e02000010010000", "Earlier");
    input->controllers[3] = pad_slot(24, "030000005e0400008e02000010010000", "Twin");
    VekControllerProfile defaults;
    VekControllerMapping_ClearProfile(&defaults, 2);
    defaults.axes[0].source = 0;
    defaults.axes[1].source = 1;
    defaults.axes[3].source = 5;
    defaults.binding_count = 1;
    defaults.bindings[0] = {VEK_CONTROLLER_BUTTON, 0, 0, 0.5f, 1};
    VekControllerModel owner = model(kStickGuid, 1);
    // The stick already owns pitch, which the defaults also want. Handing it to a new pad would
    // give that axis two owners and make the set invalid.
    owner.profile.axes[1].source = 1;
    o = options({owner});
    ASSERT_TRUE(VekControllerMapping_InitializeGamepads(o.get(), &defaults, input.get(), message, sizeof(message)))
        << message;
    // One existing model plus two distinct gamepad GUIDs. The existing model keeps index 0 and the
    // new ones follow it.
    ASSERT_EQ(o->count, 3u);
    EXPECT_STREQ(o->models[1].name, "Earlier");
    EXPECT_STREQ(o->models[2].name, "Later");
    // The first new pad takes yaw and throttle; pitch stays with the stick.
    EXPECT_EQ(o->models[1].profile.axes[0].source, 0);
    EXPECT_EQ(o->models[1].profile.axes[1].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(o->models[1].profile.axes[3].source, 5);
    // Bindings are not exclusive the way axes are, so the pad receives the default binding
    // although it lost an axis.
    EXPECT_EQ(o->models[1].profile.binding_count, 1u);
    // The second has every axis owned already.
    for (int a = 0; a < 4; ++a) EXPECT_EQ(o->models[2].profile.axes[a].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(validate(o.get()), "ok");
    // Known pads add nothing.
    ASSERT_TRUE(VekControllerMapping_InitializeGamepads(o.get(), &defaults, input.get(), message, sizeof(message)));
    EXPECT_EQ(o->count, 3u);
}

// Checks the conversion of a raw axis value to a throttle position from 0 to 65535. The value is
// first brought to u in the same range: u = raw + 32768 for an ordinary axis, while a gamepad
// trigger uses its positive half. Then u up to 328 gives 0, u from 65207 gives 65535, and the
// expected numbers between fit (u - 328) * 65535 / 64879, rounded. For raw 1000, u = 33768 and
// 33440 * 65535 / 64879 = 33778.1, so 33778.
TEST(VekControllerMappingValidation, ThrottleConversion)
{
    const struct {
        int16_t raw;
        int32_t layout;
        uint8_t source;
        bool invert;
        uint16_t expected;
    } cases[] = {
        {-32768, 2, 5, false, 0},        // trigger at rest
        {32767, 2, 5, false, 65535},     // trigger fully pressed
        {0, 2, 5, false, 0},
        {-32768, 2, 5, true, 65535},
        {16384, 2, 4, false, 32769},     // u = 32769
        {0, 1, 2, false, 32768},         // u = 32768
        {0, 1, 2, true, 32767},          // u = 32767
        {-32768, 1, 2, false, 0},
        {32767, 1, 2, false, 65535},
        {-32440, 1, 2, false, 0},        // u = 328: inside the low dead band
        {-32439, 1, 2, false, 1},        // u = 329
        {32438, 1, 2, false, 65534},     // u = 65206
        {32439, 1, 2, false, 65535},     // u = 65207: inside the high dead band
        {0, 2, 3, false, 32768},         // a stick axis of a gamepad counts from full negative
        {1000, 1, 5, false, 33778},      // a joystick axis 5 is no trigger: u = 33768
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.raw) + " layout " + std::to_string(c.layout) + " source " +
                     std::to_string(c.source) + (c.invert ? " inverted" : ""));
        EXPECT_EQ(VekControllerMapping_ThrottlePosition(c.raw, c.layout, c.source, c.invert), c.expected);
    }
}

// --- Running with synthetic controller slots ------------------------------------------------------

class VekControllerMappingTest : public ::testing::Test {
protected:
    // Starts from a clean mapping and a zeroed snapshot, which has no controllers. Focus has to be
    // set, since without it the mapping releases what is held and presses nothing.
    void SetUp() override
    {
        reset();
        input = std::make_unique<NimbraInputSnapshot>();
        memset(input.get(), 0, sizeof(*input));
        input->window_focus = 1;
    }
    void TearDown() override { reset(); }
    void reset()
    {
        VekControllerMapping_Reset();
        VekInputActions_Reset();
        VekInput_Reset();
        VekKeyboardMapping_Reset();
    }
    // Builds and installs a set in one step. The set is freed when this returns, so the mapping
    // must not depend on the caller's pointer afterwards. A failed assertion here leaves this
    // helper but does not stop the test that called it.
    void install(std::initializer_list<VekControllerModel> models)
    {
        auto o = options(models);
        ASSERT_TRUE(VekControllerMapping_SetOptions(o.get()));
    }
    // Runs one update over the fixture's snapshot. The snapshot persists between frames, so
    // whatever a test put in a slot stays in effect until the test changes it.
    void frame() { VekControllerMapping_Update(input.get()); }
    NimbraControllerSlot& slot(int i) { return input->controllers[i]; }

    // Owned by the fixture and kept on the heap. The slots returned by slot() are references into
    // it, so edits through them are what the next frame sees.
    std::unique_ptr<NimbraInputSnapshot> input;
};

// A control that is already down when its device appears must not act. The first frame just
// records the state, and the control has to be seen released in a later frame before a press
// counts.
TEST_F(VekControllerMappingTest, FirstFrameOnlyArms)
{
    VekControllerModel pad = model(kPadGuid, 2);
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_EAST, VEK_ACTION_TARGET_NEXT);
    install({pad});
    slot(0) = pad_slot(5);
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;  // held when plugged in
    frame();
    EXPECT_FALSE(fire_held());
    frame();
    EXPECT_FALSE(fire_held());
    slot(0).gamepad_buttons_held = 0;
    frame();
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    frame();
    EXPECT_TRUE(fire_held());
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 1);
    // The assignment replaces the whole mask, so one frame carries both the release of South and
    // the press of East.
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_EAST;
    frame();
    EXPECT_FALSE(fire_held());
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'t'});
    frame();  // still held: no repeat
    EXPECT_TRUE(drain_keys().empty());
}

// Walks through the ways a held action can end without the button coming up: unplugging, focus
// loss, suension of the mapping, and another device taking the slot. In each case the hold must be
// dropped, or the ship would go on firing.
TEST_F(VekControllerMappingTest, UnplugFocusLossAndSuspendRelease)
{
    VekControllerModel pad = model(kPadGuid, 2);
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
    install({pad});
    // Brings slot 0 to a held fire action in two frames: one with the button up, which arms it,
    // and one with it down. A single frame with the button down would not fire.
    auto press = [&] {
        slot(0) = pad_slot(5);
        frame();
        slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
        frame();
        ASSERT_TRUE(fire_held());
    };
    press();
    memset(&slot(0), 0, sizeof(slot(0)));  // unplugged
    frame();
    EXPECT_FALSE(fire_held());
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 0);

    press();
    // The button stays down in the snapshot, so the release can come from the lost focus alone.
    input->window_focus = 0;
    frame();
    EXPECT_FALSE(fire_held());
    // Focus back with the button still down: it acts only after a release.
    input->window_focus = 1;
    frame();
    frame();
    EXPECT_FALSE(fire_held());

    memset(&slot(0), 0, sizeof(slot(0)));
    frame();
    press();
    // Releases at once, without waiting for a frame, because no update does any work while
    // suspended.
    VekControllerMapping_Suspend();
    EXPECT_FALSE(fire_held());
    EXPECT_FALSE(VekControllerMapping_Present());
    // Released and pressed again while suspended, a sequence that would fire if these frames were
    // read.
    slot(0).gamepad_buttons_held = 0;
    frame();
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    frame();
    EXPECT_FALSE(fire_held());  // suspended: nothing is read
    VekControllerMapping_Resume();
    frame();
    EXPECT_FALSE(fire_held());  // a new first frame
    EXPECT_TRUE(VekControllerMapping_Present());

    // A device that changes its instance is another device.
    memset(&slot(0), 0, sizeof(slot(0)));
    frame();
    press();
    // The slot stays connected and the button stays down; just the instance changes. The old
    // device's hold ends, and the new device starts with an arming frame, so the button does not
    // fire.
    slot(0).device_id = 6;
    frame();
    EXPECT_FALSE(fire_held());
    // A null snapshot is accepted and presses nothing.
    VekControllerMapping_Update(nullptr);
    EXPECT_FALSE(fire_held());
}

// Because 0 is a real instance number, it cannot double as the mark for an empty slot or for
// having no throttle device. Both uses are checked here, the bindings and the throttle sample.
TEST_F(VekControllerMappingTest, InstanceZeroIsADevice)
{
    // SDL numbers the first joystick of a run 0.
    VekControllerModel pad = model(kPadGuid, 2);
    // The fields are source, invert and dead zone: the throttle comes from raw axis 5, not
    // inverted, with no dead zone.
    pad.profile.axes[3] = {5, 0, 0.0f};
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
    install({pad});
    slot(0) = pad_slot(0);
    frame();
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    frame();
    EXPECT_TRUE(fire_held());
    uint16_t position = 0;
    uint32_t generation = 0;
    ASSERT_TRUE(VekControllerMapping_ThrottleSample(&position, &generation));
    EXPECT_EQ(generation, 1u);
    memset(&slot(0), 0, sizeof(slot(0)));
    frame();
    EXPECT_FALSE(fire_held());
    EXPECT_FALSE(VekControllerMapping_ThrottleSample(&position, &generation));
    slot(0) = pad_slot(0);
    frame();
    ASSERT_TRUE(VekControllerMapping_ThrottleSample(&position, &generation));
    // Replugging with the same instance 0 still begins a new generation, so a reader comparing
    // generations sees the break even though the number is unchanged.
    EXPECT_EQ(generation, 2u);
}

// With two pads of one model, the analog axes come from a single device while the bindings work on
// both.
TEST_F(VekControllerMappingTest, TwoIdenticalPadsShareTheModel)
{
    VekControllerModel pad = model(kPadGuid, 2);
    pad.profile.axes[0] = {0, 0, 0.1f};
    pad.profile.axes[1] = {1, 0, 0.2f};
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
    install({pad});
    slot(0) = pad_slot(12);
    slot(2) = pad_slot(9);
    // The two pads report different values so that the result shows which one was read: slot 0
    // would give 127, slot 2 gives -63.
    slot(0).gamepad_axes[0] = 32767;
    slot(2).gamepad_axes[0] = -16384;
    frame();
    EXPECT_EQ(VekControllerMapping_AnalogInstance(kPadGuid), 9u);  // the lower instance
    // Prefilled with 9 to prove that Read writes every requested entry, including axes without a
    // source, which must come back as 0.
    int16_t axes[4] = {9, 9, 9, 9};
    uint16_t buttons = 9;
    VekControllerMapping_Read(axes, 4, &buttons);
    EXPECT_EQ(axes[0], -63);  // -16384 * 127 / 32767, truncated
    EXPECT_EQ(axes[1], 0);
    EXPECT_EQ(axes[3], 0);
    EXPECT_EQ(buttons, 0);
    const VekInputMapping* m = VekInput_Mapping();
    EXPECT_EQ(m->axes[0].source, 0);
    EXPECT_FLOAT_EQ(m->axes[0].dead_zone, 0.1f);
    EXPECT_EQ(m->axes[1].source, 1);
    // The profile says not inverted; the 1 comes from the built-in flip of a gamepad's pitch. A
    // negative source below marks a logical axis that nothing feeds.
    EXPECT_EQ(m->axes[1].invert, 1);  // a gamepad's pitch
    EXPECT_LT(m->axes[2].source, 0);
    EXPECT_LT(m->axes[3].source, 0);

    // A lower instance appearing does not take the axes over.
    slot(1) = pad_slot(3);
    frame();
    EXPECT_EQ(VekControllerMapping_AnalogInstance(kPadGuid), 9u);
    // Once the used pad goes, the lowest remaining one is used.
    memset(&slot(2), 0, sizeof(slot(2)));
    frame();
    EXPECT_EQ(VekControllerMapping_AnalogInstance(kPadGuid), 3u);

    // Every pad of the model fires; the action is held until both let go.
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    slot(1).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    frame();
    // The hold count rises once per pad, so letting go on one pad drops it from 2 to 1 and the
    // action stays held.
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 2);
    slot(1).gamepad_buttons_held = 0;
    frame();
    EXPECT_TRUE(fire_held());
    slot(0).gamepad_buttons_held = 0;
    frame();
    EXPECT_FALSE(fire_held());
}

// Shows how raw axes map to logical ones, and that inversion is reported through the input mapping
// instead of being applied to the values Read returns.
TEST_F(VekControllerMappingTest, ReadValues)
{
    VekControllerModel stick = model(kStickGuid, 1);
    // Yaw takes raw axis 1, inverted. Logical axis 2 takes raw axis 0, so the two numberings
    // cannot be confused without a check failing.
    stick.profile.axes[0] = {1, 1, 0.0f};
    stick.profile.axes[2] = {0, 0, 0.25f};
    install({stick});
    slot(0) = stick_slot(4);
    slot(0).axes[0] = -32768;
    slot(0).axes[1] = 32767;
    frame();
    int16_t axes[3];
    VekControllerMapping_Read(axes, 3, nullptr);
    EXPECT_EQ(axes[0], 127);   // yaw from raw axis 1
    EXPECT_EQ(axes[1], 0);
    EXPECT_EQ(axes[2], -127);  // -32768 * 127 / 32767 = -127.003, truncated
    const VekInputMapping* m = VekInput_Mapping();
    // Yaw read as +127 above although it is configured inverted, so the consumer of this mapping
    // has to apply the flag.
    EXPECT_EQ(m->axes[0].invert, 1);
    // The source here is the logical position in Read's output, 2, and not the raw axis 0 that
    // feeds it.
    EXPECT_EQ(m->axes[2].source, 2);
    EXPECT_EQ(m->axes[2].invert, 0);
    // A configured axis the device lacks reads nothing.
    slot(0).axis_count = 1;
    frame();
    VekControllerMapping_Read(axes, 2, nullptr);
    EXPECT_EQ(axes[0], 0);
    EXPECT_LT(VekInput_Mapping()->axes[0].source, 0);
    EXPECT_EQ(VekInput_Mapping()->axes[2].source, 2);
}

// A throttle command is sent when the position moves away from a baseline. This follows what
// resets that baseline, since otherwise plugging in a device or changing its settings would itself
// change the ship's throttle.
TEST_F(VekControllerMappingTest, ThrottleSampleAndGeneration)
{
    VekControllerModel stick = model(kStickGuid, 1);
    stick.profile.axes[3] = {3, 0, 0.0f};
    install({stick});
    uint16_t position = 1;
    uint32_t generation = 1;
    frame();
    // With no device in the snapshot there is nothing to sample, although the throttle is
    // configured.
    EXPECT_FALSE(VekControllerMapping_ThrottleSample(&position, &generation));

    slot(0) = stick_slot(4);
    frame();
    ASSERT_TRUE(VekControllerMapping_ThrottleSample(&position, &generation));
    EXPECT_EQ(position, 32768);
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);  // the first reading only sets the baseline
    slot(0).axes[3] = 10000;
    frame();
    // Raw 10000 gives u = 42768, and 42440 * 65535 / 64879 = 42869.1. The read also consumes the
    // change, so the next one returns -1.
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), 42869);  // u = 42768
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);

    // Another device is a new generation and a new baseline.
    slot(0).device_id = 8;
    frame();
    ASSERT_TRUE(VekControllerMapping_ThrottleSample(&position, &generation));
    EXPECT_EQ(generation, 2u);
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);

    // Reinstalling with a changed throttle resets the baseline; unchanged options do not.
    slot(0).axes[3] = 20000;
    frame();
    // The move to 20000 has not been read yet. Installing an equal set must keep the baseline, so
    // the pending change is still delivered afterwards.
    auto same = options({stick});
    ASSERT_TRUE(VekControllerMapping_SetOptions(same.get()));
    EXPECT_NE(VekGameShell_ReadThrottleCommand(true), -1);
    VekControllerModel inverted = stick;
    inverted.profile.axes[3].invert = 1;
    install({inverted});
    // The position moves as well as the direction. With the old baseline this would produce a
    // command; after the changed throttle settings it must count as a first reading.
    slot(0).axes[3] = 0;
    frame();
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);
}

// Changing options in mid-game should disturb just the models that changed. The pad keeps its held
// button across the reinstall, while the edited stick is released and armed again.
TEST_F(VekControllerMappingTest, ReinstallKeepsUnchangedModelsHeld)
{
    VekControllerModel pad = model(kPadGuid, 2);
    bind(pad, VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, VEK_ACTION_FIRE_WEAPON);
    VekControllerModel stick = model(kStickGuid, 1);
    bind(stick, VEK_CONTROLLER_HAT, 0, VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER, NIMBRA_HAT_UP);
    install({pad, stick});
    slot(0) = pad_slot(5);
    slot(1) = stick_slot(6);
    frame();
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    // The hat reports a diagonal. The up binding matches because its bit is contained in the
    // value; an equality test would miss it.
    slot(1).hats[0] = NIMBRA_HAT_UP | NIMBRA_HAT_RIGHT;
    frame();
    ASSERT_TRUE(fire_held());
    ASSERT_EQ(VekInputActions_HoldCount(VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER), 1);

    // Only the stick changes (and moves in front of the pad).
    VekControllerModel changed = stick;
    bind(changed, VEK_CONTROLLER_BUTTON, 2, VEK_ACTION_EJECT);
    // The order is swapped on purpose: the pad moves from index 0 to index 1. State tied to the
    // old index would be credited to the stick's model.
    install({changed, pad});
    EXPECT_TRUE(fire_held());
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER), 0);
    frame();
    EXPECT_TRUE(fire_held());
    // The pad's kept slot follows its model's new index: its release still arrives.
    slot(0).gamepad_buttons_held = 0;
    frame();
    EXPECT_FALSE(fire_held());
    // The stick is a new first frame: its held hat does not press again.
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER), 0);

    // A refused set changes nothing.
    VekTestLogCapture log;
    // Invalid because both entries have the same GUID. The refusal is logged, and the two models
    // installed before stay active.
    auto twice = options({pad, pad});
    EXPECT_FALSE(VekControllerMapping_SetOptions(twice.get()));
    EXPECT_TRUE(log.contains("vek.input: duplicate controller model GUID"));
    EXPECT_EQ(VekControllerMapping_Options()->count, 2u);
    // No options: everything is released.
    slot(0).gamepad_buttons_held = 1u << NIMBRA_GAMEPAD_SOUTH;
    frame();
    ASSERT_TRUE(fire_held());
    ASSERT_TRUE(VekControllerMapping_SetOptions(nullptr));
    EXPECT_FALSE(fire_held());
    EXPECT_EQ(VekControllerMapping_Options()->count, 0u);
}

// Covers an axis used as a button, with its gap between pressing and releasing, and the report
// logged when a device lacks controls its model is configured for.
TEST_F(VekControllerMappingTest, AxisDirectionsAndUnavailableControls)
{
    VekControllerModel stick = model(kStickGuid, 1);
    bind(stick, VEK_CONTROLLER_AXIS_NEGATIVE, 1, VEK_ACTION_THROTTLE_UP, 0, 0.5f);
    // The stick has 8 buttons, 1 hat and 4 axes, so button 12, hat 2 and yaw source 9 do not exist
    // on it: two bindings and one axis make the 3 in the report. The binding on axis 1 exists and
    // must go on working.
    bind(stick, VEK_CONTROLLER_BUTTON, 12, VEK_ACTION_EJECT);
    bind(stick, VEK_CONTROLLER_HAT, 2, VEK_ACTION_PAUSE, NIMBRA_HAT_DOWN);
    stick.profile.axes[0].source = 9;
    install({stick});
    VekTestLogCapture log;
    slot(0) = stick_slot(4);
    frame();
    EXPECT_TRUE(log.contains("vek.input: controller 'Stick': 3 unavailable configured controls"));
    EXPECT_FALSE(log.contains("truncated"));
    slot(0).axes[1] = -16384;  // exactly half way: down at threshold 0.5
    frame();
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'='});
    // The threshold is 0.5 and the release point 0.4. Here the deflection is 14000 / 32768 = 0.43,
    // between the two, so the action stays down and no second key is queued. This keeps an axis
    // resting near the threshold from repeating its key.
    slot(0).axes[1] = -14000;  // above threshold - 0.1: still down
    frame();
    EXPECT_TRUE(drain_keys().empty());
    // 9000 / 32768 = 0.27 is below 0.4, so the action comes up and the next push past 0.5 counts
    // as a new press.
    slot(0).axes[1] = -9000;   // released
    frame();
    slot(0).axes[1] = -20000;
    frame();
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'='});

    log.clear();
    memset(&slot(0), 0, sizeof(slot(0)));
    frame();
    // A new instance triggers a new report. The larger counts below now cover the configured
    // button, hat and axis, so the number falls to 0 and the truncation note has to appear from
    // the flag alone.
    slot(0) = stick_slot(5);
    slot(0).truncated = 1;
    slot(0).button_count = 64;
    slot(0).hat_count = 4;
    slot(0).axis_count = 16;
    frame();
    EXPECT_TRUE(log.contains("vek.input: controller 'Stick': 0 unavailable configured controls, hardware controls truncated"));
}

// --- Through SDL's virtual joysticks ---------------------------------------------------------

SDL_JoystickID attach(Uint16 type, int axes, int buttons, int hats, const char* name, Uint32 button_mask = 0,
                      Uint32 axis_mask = 0)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = type;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.nhats = (Uint16)hats;
    desc.button_mask = button_mask;
    desc.axis_mask = axis_mask;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // Attaching yields a device index, which can shift as devices come and go. The instance ID
    // keeps naming the same device, so the tests hold on to that.
    return index < 0 ? -1 : SDL_JoystickGetDeviceInstanceID(index);
}

// Describes a pad with the same controls as pad_slot: 15 buttons, mask 0x7FFF, and 6 axes, mask
// 0x3F.
SDL_JoystickID attach_pad(const char* name)
{
    Uint32 buttons = 0;
    for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) buttons |= 1u << b;
    return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0,
                  name, buttons, (1u << SDL_CONTROLLER_AXIS_MAX) - 1);
}

// Turns an instance ID back into the current device index, which SDL needs for detaching. Returns
// -1 if the device is gone.
int device_index(SDL_JoystickID id)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    }
    return -1;
}

// Runs the mapping on the platform layer's own snapshot, filled from SDL virtual joysticks,
// instead of on the hand-written one in the base fixture.
class VekControllerMappingDevices : public VekControllerMappingTest {
protected:
    void SetUp() override
    {
        VekControllerMappingTest::SetUp();
        // The hints are set before the subsystem starts so that they are in force when it opens
        // its drivers. Background events are needed because the test has no focused window, and
        // SDL would otherwise hold joystick input back.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The tests expect the virtual device to be the one controller present; a real one would
        // add slots and models of its own.
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        // The platform snapshot is shared by the whole process, so leftovers from an earlier test
        // are cleared. Focus is then set by hand, as there is no window to report it.
        Nimbra_ResetInputSnapshot(Nimbra_InputSnapshot());
        Nimbra_InputSnapshot()->window_focus = 1;
        // Drops events queued before the test attaches its device, so that the first frame handles
        // just the test's own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // Goes in the reverse order of the start: the platform layer lets go first, then SDL's
        // subsystem closes, and the base fixture resets the mapping last.
        Nimbra_ControllersShutdown();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        VekControllerMappingTest::TearDown();
    }
    // One frame as the platform and the input bridge run it.
    void device_frame()
    {
        // The order matters. Events come first, so that attached and detached devices are known;
        // the SDL updates then apply the virtual values the test has set; the platform copies them
        // into its snapshot; and the mapping reads that snapshot last. Values set on a virtual
        // joystick stay invisible until this has run.
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) Nimbra_HandleControllerEvent(&e);
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        Nimbra_UpdateControllers(Nimbra_InputSnapshot());
        VekControllerMapping_Update(Nimbra_InputSnapshot());
    }
    // Finds the connected slot of an instance, or null. The pointer refers to the live snapshot,
    // so a later device_frame changes what it shows.
    const NimbraControllerSlot* platform_slot(uint32_t id)
    {
        for (const NimbraControllerSlot& s : Nimbra_InputSnapshot()->controllers) {
            // The connected test is needed because an empty slot also has device id 0, which is a
            // valid instance.
            if (s.connected && s.device_id == id) return &s;
        }
        return nullptr;
    }
};

// Follows one pad from attachment through default model creation to held actions, keys, axes and
// throttle, and then checks that detaching it clears them.
TEST_F(VekControllerMappingDevices, GamepadBindingsAndAxesFromAVirtualPad)
{
    const SDL_JoystickID id = attach_pad("Virtual Pad");
    ASSERT_GE(id, 0) << SDL_GetError();
    Nimbra_ControllersInit();
    // No options are installed yet, so this frame serves to fill the platform snapshot from which
    // the model is made.
    device_frame();
    const NimbraControllerSlot* s = platform_slot((uint32_t)id);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, NIMBRA_CONTROLLER_GAMEPAD);

    // The model the settings page would make for it, with the shipped-like defaults.
    auto o = options({});
    VekControllerProfile defaults;
    VekControllerMapping_ClearProfile(&defaults, 2);
    defaults.axes[0] = {0, 0, 0.1f};
    defaults.axes[3] = {5, 0, 0.0f};
    defaults.bindings[defaults.binding_count++] = {VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_SOUTH, 0, 0.5f, VEK_ACTION_FIRE_WEAPON};
    // Axis 4 is the left trigger, used here as a button; axis 5, the right trigger, is the
    // throttle. Neither shares a source with the other.
    defaults.bindings[defaults.binding_count++] = {VEK_CONTROLLER_AXIS_POSITIVE, 4, 0, 0.5f, VEK_ACTION_TARGET_NEXT};
    char message[256] = "";
    ASSERT_TRUE(VekControllerMapping_InitializeGamepads(o.get(), &defaults, Nimbra_InputSnapshot(), message,
                                                        sizeof(message)))
        << message;
    ASSERT_EQ(o->count, 1u);
    EXPECT_STREQ(o->models[0].name, "Virtual Pad");
    ASSERT_TRUE(VekControllerMapping_SetOptions(o.get()));

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // The left trigger must be below its threshold in the arming frame. If it were already
    // pressed, the full pull below would not count as a new press.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // at rest
    device_frame();  // the model's first frame: bindings armed
    EXPECT_TRUE(VekControllerMapping_Present());
    int16_t axes[3];
    VekControllerMapping_Read(axes, 3, nullptr);
    // Axes and throttle are live from the first frame. Arming holds back just the bindings.
    EXPECT_EQ(axes[0], 127);
    uint16_t position = 0;
    uint32_t generation = 0;
    ASSERT_TRUE(VekControllerMapping_ThrottleSample(&position, &generation));
    EXPECT_EQ(position, 65535);

    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    device_frame();
    EXPECT_TRUE(fire_held());
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'t'});

    // Unplugging the pad releases fire_weapon.
    ASSERT_EQ(SDL_JoystickDetachVirtual(device_index(id)), 0);
    device_frame();
    EXPECT_FALSE(fire_held());
    EXPECT_FALSE(VekControllerMapping_Present());
    EXPECT_FALSE(VekControllerMapping_ThrottleSample(&position, &generation));
}

// Does the same for a plain joystick, whose hat directions act as separate buttons, and then
// suspends and resumes the mapping with a button held.
TEST_F(VekControllerMappingDevices, JoystickHatsFromAVirtualStick)
{
    const SDL_JoystickID id = attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 8, 1, "Virtual Stick");
    ASSERT_GE(id, 0) << SDL_GetError();
    Nimbra_ControllersInit();
    device_frame();
    const NimbraControllerSlot* s = platform_slot((uint32_t)id);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, NIMBRA_CONTROLLER_JOYSTICK);
    auto o = options({});
    char message[256] = "";
    ASSERT_TRUE(VekControllerMapping_AddModel(o.get(), s, message, sizeof(message))) << message;
    // The bindings go into the model inside the set, so they must be added before the set is
    // installed below.
    VekControllerModel& m = o->models[0];
    bind(m, VEK_CONTROLLER_HAT, 0, VEK_ACTION_VIEW_FORWARD, NIMBRA_HAT_UP);
    bind(m, VEK_CONTROLLER_HAT, 0, VEK_ACTION_VIEW_REAR, NIMBRA_HAT_DOWN);
    bind(m, VEK_CONTROLLER_BUTTON, 7, VEK_ACTION_FIRE_WEAPON);
    ASSERT_TRUE(VekControllerMapping_SetOptions(o.get()));
    device_frame();  // the first frame arms the bindings

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_LEFTUP);  // a diagonal holds both directions
    SDL_JoystickSetVirtualButton(joystick, 7, 1);
    device_frame();
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'8'});
    EXPECT_TRUE(fire_held());
    // Moves straight from the diagonal to down, so one frame both releases the up binding and
    // presses the down one.
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_DOWN);
    device_frame();
    EXPECT_EQ(drain_keys(), std::vector<int16_t>{'2'});

    // The settings window suspends the mapping: everything is released.
    VekControllerMapping_Suspend();
    EXPECT_FALSE(fire_held());
    device_frame();
    EXPECT_FALSE(fire_held());
    VekControllerMapping_Resume();
    device_frame();  // the button is still down: armed only
    EXPECT_FALSE(fire_held());
    // The release has to be seen in a frame of its own before the next press counts.
    SDL_JoystickSetVirtualButton(joystick, 7, 0);
    device_frame();
    SDL_JoystickSetVirtualButton(joystick, 7, 1);
    device_frame();
    EXPECT_TRUE(fire_held());
}

} // namespace
