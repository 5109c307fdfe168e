/*
 * Exercises the reader and writer of the controller section of a YAML configuration: the options a
 * text turns into, the message a bad text yields, and the text the writer produces. The read tests
 * edit kTwoModels by text replacement, parse the result into a Doc and pass it through
 * read_options, which folds success or the error message into one string. The write tests go the
 * other way, putting options into a Doc and querying its paths or reading its serialized form
 * back. Messages are compared word for word, some with line and column, so rewording one or moving
 * a line of kTwoModels breaks expectations. No mutable state is shared between tests; each builds
 * its own options and documents.
 */
#include "app/vek_controller_config.h"

#include "app/support/config_tree.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Owns one parsed config file for the length of a scope, so a test that leaves early through an
// ASSERT still destroys it.
struct Doc {
    NimbraConfigFile* file = nullptr;
    // The name "config.yaml" is what the expected messages quote, as in "config.yaml:8:55". EXPECT
    // rather than ASSERT is used because a constructor cannot take the plain return that ASSERT
    // compiles to; a parse failure is therefore recorded and the test carries on. Edited texts
    // must stay valid YAML, or this expectation fails ahead of the one about controllers.
    explicit Doc(const std::string& text)
    {
        NimbraConfigError error;
        EXPECT_TRUE(NimbraConfigFile_ParseYaml(1, "config.yaml", text.data(), text.size(), &file, &error))
            << error.message;
    }
    ~Doc() { NimbraConfigFile_Destroy(file); }
    // A copy would hold the same pointer, and both destructors would destroy one file.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

// Must match the first guid in kTwoModels; kStickGuid likewise matches the second. Both are in
// lower case, the form the reader stores.
const char* const kPadGuid = "030000005e0400008e02000010010000";
const char* const kStickGuid = "03000000441d00004a04000011010000";

// A gamepad owning yaw and pitch and a joystick owning roll and throttle.
const std::string kTwoModels = R"(version: 6
input:
  controllers:
    - guid: 030000005e0400008e02000010010000
      name: Test Pad
      layout: gamepad
      axes:
        yaw: {source: leftx, invert: false, deadzone: 0.1}
        pitch: {source: lefty, invert: true, deadzone: 0.2}
        roll: {source: none, invert: false, deadzone: 0}
        throttle: {source: none, invert: false}
      buttons:
        fire_weapon: south
        target_next: [east, {axis: rightx, direction: positive}]
    - guid: 03000000441d00004a04000011010000
      name: Test Stick
      layout: joystick
      axes:
        yaw: {source: none, invert: false, deadzone: 0}
        pitch: {source: none, invert: false, deadzone: 0}
        roll: {source: 2, invert: false, deadzone: 0.05}
        throttle: {source: 3, invert: true, deadzone: 0.3}
      buttons:
        fire_weapon: {button: 0}
        view_forward: [{hat: 0, direction: up}, {hat: 0, direction: left}]
        throttle_up: {axis: 5, direction: negative, threshold: 0.8}
)";

// The order the writer puts bindings in: action, kind, index, hat direction.
void sort_bindings(VekControllerOptions* o)
{
    // Sorts in place within each model. The order of the models themselves is left alone, because
    // the writer keeps it.
    for (uint64_t m = 0; m < o->count; ++m) {
        VekControllerProfile& p = o->models[m].profile;
        // Limited to the first binding_count entries, since the rest of the fixed array holds no
        // bindings. Entries that tie on all four keys, differing at most in threshold, keep their
        // relative order because the sort is stable.
        std::stable_sort(p.bindings, p.bindings + p.binding_count,
                         [](const VekControllerBinding& a, const VekControllerBinding& b) {
                             // Compares the numeric action values, not the names in the file. In
                             // kTwoModels the stick lists view_forward before throttle_up, but
                             // throttle_up has the lower value, so its binding moves from position
                             // 3 to position 1 and the two hat bindings shift down.
                             if (a.action != b.action) return a.action < b.action;
                             if (a.kind != b.kind) return a.kind < b.kind;
                             if (a.index != b.index) return a.index < b.index;
                             return a.hat_direction < b.hat_direction;
                         });
    }
}

// Yields the two-model text with one fragment exchanged. The fragment must match the text exactly,
// including the indentation after a line break.
std::string with(const std::string& from, const std::string& to) { return VekTestConfig_Replace(kTwoModels, from, to); }

// Parses the text, reads the controllers and returns "ok" or the reader's message, so one string
// comparison covers both outcomes and a mismatch prints the reason. Without out the options go to
// a scratch object. With out the caller looks at them after the Doc is gone, so the options must
// not point into the parsed file.
std::string read_options(const std::string& text, VekControllerOptions* out = nullptr)
{
    auto local = std::make_unique<VekControllerOptions>();
    if (!out) out = local.get();
    Doc doc(text);
    char message[512] = "";
    // The return copies the char buffer into a std::string before the buffer and the Doc go out of
    // scope.
    if (!VekControllerConfig_Read(doc.file, out, message, sizeof(message))) return message;
    return "ok";
}

// Walks both models of kTwoModels field by field. Axis slots are fixed as 0 yaw, 1 pitch, 2 roll
// and 3 throttle, whatever the source is, while bindings keep the order of the file.
TEST(VekControllerConfig, ReadsEveryField)
{
    auto o = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(kTwoModels, o.get()), "ok");
    ASSERT_EQ(o->count, 2u);
    const VekControllerModel& pad = o->models[0];
    EXPECT_STREQ(pad.guid, kPadGuid);
    EXPECT_STREQ(pad.name, "Test Pad");
    EXPECT_EQ(pad.layout, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    // Gamepad axis names become indices: leftx is 0, lefty is 1 and, in the binding below, rightx
    // is 2. A source of none becomes a separate constant, so that it cannot be taken for axis 0.
    EXPECT_EQ(pad.profile.axes[0].source, 0);
    EXPECT_EQ(pad.profile.axes[1].source, 1);
    EXPECT_EQ(pad.profile.axes[1].invert, 1);
    EXPECT_FLOAT_EQ(pad.profile.axes[1].deadzone, 0.2f);
    EXPECT_EQ(pad.profile.axes[2].source, VEK_CONTROLLER_SOURCE_NONE);
    EXPECT_EQ(pad.profile.axes[3].source, VEK_CONTROLLER_SOURCE_NONE);
    // Three bindings from two actions: south for fire_weapon, then east and the positive half of
    // rightx for target_next. A list under one action is flattened into consecutive entries that
    // carry the same action.
    ASSERT_EQ(pad.profile.binding_count, 3u);
    const VekControllerBinding& axis = pad.profile.bindings[2];
    // The direction of a digital axis is part of the binding's kind, not a field of its own, so
    // the two halves of one axis count as different sources.
    EXPECT_EQ(axis.kind, VEK_CONTROLLER_AXIS_POSITIVE);
    EXPECT_EQ(axis.index, 2);
    EXPECT_FLOAT_EQ(axis.threshold, 0.5f);  // absent threshold
    EXPECT_EQ(axis.action, VEK_ACTION_TARGET_NEXT);
    EXPECT_EQ(pad.profile.bindings[0].kind, VEK_CONTROLLER_BUTTON);
    EXPECT_EQ(pad.profile.bindings[0].index, NIMBRA_GAMEPAD_SOUTH);
    EXPECT_EQ(pad.profile.bindings[1].index, NIMBRA_GAMEPAD_EAST);

    const VekControllerModel& stick = o->models[1];
    EXPECT_EQ(stick.layout, VEK_CONTROLLER_LAYOUT_JOYSTICK);
    EXPECT_EQ(stick.profile.axes[3].source, 3);
    EXPECT_EQ(stick.profile.axes[3].invert, 1);
    EXPECT_EQ(stick.profile.axes[3].deadzone, 0.0f);  // 0.3 in the file: a throttle has none
    // Button 0, hat 0 up, hat 0 left and axis 5 negative, in that order. The two hat entries share
    // an index and differ only in hat_direction.
    ASSERT_EQ(stick.profile.binding_count, 4u);
    EXPECT_EQ(stick.profile.bindings[1].kind, VEK_CONTROLLER_HAT);
    EXPECT_EQ(stick.profile.bindings[1].hat_direction, NIMBRA_HAT_UP);
    EXPECT_EQ(stick.profile.bindings[2].hat_direction, NIMBRA_HAT_LEFT);
    EXPECT_EQ(stick.profile.bindings[3].kind, VEK_CONTROLLER_AXIS_NEGATIVE);
    EXPECT_EQ(stick.profile.bindings[3].index, 5);
    EXPECT_FLOAT_EQ(stick.profile.bindings[3].threshold, 0.8f);
}

// Hex digits in a GUID are accepted in either case but stored in lower case, so later comparisons
// can be plain string comparisons.
TEST(VekControllerConfig, UpperCaseGuidReadsLowerCase)
{
    auto o = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(with("guid: 03000000441d00004a04", "guid: 03000000441D00004A04"), o.get()), "ok");
    EXPECT_STREQ(o->models[1].guid, kStickGuid);
}

TEST(VekControllerConfig, DuplicatesUnderOneActionAreKeptOnce)
{
    auto o = std::make_unique<VekControllerOptions>();
    // Button names ignore case, so all three items name the same source and collapse into one
    // binding. The count stays at 3: south, east and rightx positive. The same source under two
    // different actions is an error instead, as the error table checks.
    ASSERT_EQ(read_options(with("fire_weapon: south", "fire_weapon: [south, South, south]"), o.get()), "ok");
    EXPECT_EQ(o->models[0].profile.binding_count, 3u);
    // An empty list is a valid way to leave an action unbound. target_next adds nothing here, so
    // entry 1 is the east button under eject. The same options object is read into again, which
    // shows that a read replaces the earlier contents.
    ASSERT_EQ(read_options(with("target_next: [east,", "target_next: []\n        eject: [east,"), o.get()), "ok");
    EXPECT_EQ(o->models[0].profile.bindings[1].action, VEK_ACTION_EJECT);
}

// Each row makes one edit to the valid text and names the exact result. Rows come in pairs around
// a limit where there is one: raw axis 15 passes and 16 fails, button 63 passes and 64 fails, hat
// 3 passes and 4 fails, threshold 1 passes while 0 and 1.01 fail.
TEST(VekControllerConfig, ReadErrorTable)
{
    // Some rows guard less obvious rules. A throttle's deadzone may be missing and is not kept,
    // yet a value of 2 is still refused by the range check. Giving the pad's roll a source clashes
    // with the stick, which already owns roll, because a logical axis may have one owning model.
    // Gamepad layouts take named sources and joystick layouts take numbered ones, so the same form
    // can be right for one model and malformed for the other.
    const struct {
        // The fragment has to pick out the intended model. "fire_weapon: south" edits the pad, for
        // example, and "fire_weapon: {button: 0}" edits the stick.
        const char* from;
        const char* to;
        // Null means that the edited text must read successfully.
        const char* expected;
    } cases[] = {
        {"throttle: {source: 3, invert: true, deadzone: 0.3}", "throttle: {source: 3, invert: true, deadzone: 2}",
         "setting 'input.controllers[1].axes.throttle.deadzone' is outside [0, 1] at config.yaml:22:55"},
        {"yaw: {source: leftx, invert: false, deadzone: 0.1}", "yaw: {source: leftx, invert: false, deadzone: 1.5}",
         "setting 'input.controllers[0].axes.yaw.deadzone' is outside [0, 1] at config.yaml:8:55"},
        {"yaw: {source: leftx, invert: false, deadzone: 0.1}", "yaw: {source: leftx, invert: false}",
         "missing required setting 'input.controllers[0].axes.yaw.deadzone' in config.yaml: expected a number in [0, 1]"},
        {"yaw: {source: leftx, invert: false, deadzone: 0.1}", "yaw: {source: leftx, invert: false, deadzone: x}",
         "setting 'input.controllers[0].axes.yaw.deadzone' must be numeric at config.yaml:8:55: expected a number in [0, 1]"},
        {"yaw: {source: leftx, invert: false,", "yaw: {source: leftx,",
         "missing required setting 'input.controllers[0].axes.yaw.invert' in config.yaml: expected true or false"},
        {"yaw: {source: leftx, invert: false,", "yaw: {source: leftx, invert: 0,",
         "invalid setting 'input.controllers[0].axes.yaw.invert' at config.yaml:8:38: expected true or false"},
        {"yaw: {source: leftx,", "yaw: {source: leftz,", "unknown gamepad axis 'leftz'"},
        {"yaw: {source: leftx,", "yaw: {source: 0,",
         "'input.controllers[0].axes.yaw.source' must be a gamepad axis name"},
        {"roll: {source: 2,", "roll: {source: x,",
         "'input.controllers[1].axes.roll.source' must be an axis index or none"},
        {"roll: {source: 2,", "roll: {source: 16,",
         "raw axis in 'input.controllers[1].axes.roll.source' is out of range"},
        {"roll: {source: 2,", "roll: {source: 15,", nullptr},
        {"roll: {source: 2,", "roll: {source: 2, gain: 2,", "unknown controller field 'gain'"},
        {"        yaw: {source: leftx, invert: false, deadzone: 0.1}\n", "",
         "missing required setting 'input.controllers[0].axes.yaw'"},
        {"        yaw: {source: leftx, invert: false, deadzone: 0.1}\n", "        yaw: leftx\n",
         "expected controller mapping"},
        {"        yaw: {source: leftx, invert: false, deadzone: 0.1}\n",
         "        yaw: {source: leftx, invert: false, deadzone: 0.1}\n        twist: {}\n",
         "unknown controller field 'twist'"},
        {"      axes:\n        yaw: {source: leftx", "      axis:\n        yaw: {source: leftx",
         "unknown controller field 'axis'"},
        {"      layout: gamepad\n", "", "layout must be gamepad or joystick"},
        {"      layout: gamepad\n", "      layout: pad\n", "layout must be gamepad or joystick"},
        {"      name: Test Pad\n", "",
         "missing required setting 'input.controllers[0].name' in config.yaml: expected text of at most 127 characters"},
        {"      name: Test Pad\n", "      name: 5\n",
         "invalid setting 'input.controllers[0].name' at config.yaml:5:13: expected text of at most 127 characters"},
        {"guid: 030000005e0400008e02000010010000", "guid: 030000005e0400008e020000100100000",
         "setting 'input.controllers[0].guid' is too long at config.yaml:4:13: expected at most 32 characters"},
        {"guid: 030000005e0400008e02000010010000", "guid: 030000005e0400008e0200001001000",
         "invalid controller model identity"},
        {"guid: 030000005e0400008e02000010010000", "guid: \"00000000000000000000000000000000\"",
         "invalid controller model identity"},
        {"guid: 030000005e0400008e02000010010000", "guid: 03000000441d00004a04000011010000",
         "duplicate controller model GUID"},
        {"      buttons:\n        fire_weapon: south\n", "      colour: red\n      buttons:\n        fire_weapon: south\n",
         "unknown controller field 'colour'"},
        {"fire_weapon: south", "fire_weapon: cross", "unknown gamepad button 'cross'"},
        {"fire_weapon: south", "fire_weapon: 3", "controller binding must be a source mapping"},
        {"fire_weapon: south", "fire_weapon: {button: 3}", "malformed raw button source"},
        {"fire_weapon: south", "fire_weapon: {hat: 0, direction: up}", "malformed raw hat source"},
        {"fire_weapon: south", "fire_weapon: {axis: 0, direction: positive}", "gamepad axis source must be named"},
        {"fire_weapon: south", "fire_weapon: {axis: leftq, direction: positive}", "unknown gamepad axis 'leftq'"},
        {"fire_weapon: south", "fire_weapon: {key: 1}", "unknown controller source form"},
        {"fire_weapon: south", "fire_weapon: south\n        fire: east", "unknown action 'fire'"},
        {"fire_weapon: south", "fire_weapon: east", "physical source is bound to multiple actions"},
        {"{axis: rightx, direction: positive}", "{axis: rightx}", "malformed digital axis source"},
        {"{axis: rightx, direction: positive}", "{axis: rightx, direction: positive, dead: 1}",
         "malformed digital axis source"},
        {"{axis: rightx, direction: positive}", "{axis: rightx, direction: right}",
         "axis direction must be positive or negative"},
        {"{axis: rightx, direction: positive}", "{axis: rightx, direction: positive, threshold: 0}",
         "axis threshold must be in (0, 1]"},
        {"{axis: rightx, direction: positive}", "{axis: rightx, direction: positive, threshold: 1.01}",
         "axis threshold must be in (0, 1]"},
        {"{axis: rightx, direction: positive}", "{axis: rightx, direction: positive, threshold: 1}", nullptr},
        {"fire_weapon: {button: 0}", "fire_weapon: {button: 63}", nullptr},
        {"fire_weapon: {button: 0}", "fire_weapon: {button: 64}", "raw button index is out of range"},
        {"fire_weapon: {button: 0}", "fire_weapon: {button: -1}", "raw button index is out of range"},
        {"fire_weapon: {button: 0}", "fire_weapon: {button: 0, hat: 1}", "malformed raw button source"},
        {"fire_weapon: {button: 0}", "fire_weapon: {button: \"0\"}", "malformed raw button source"},
        {"fire_weapon: {button: 0}", "fire_weapon: south", "controller binding must be a source mapping"},
        {"{hat: 0, direction: up}", "{hat: 4, direction: up}", "raw hat index is out of range"},
        {"{hat: 0, direction: up}", "{hat: 3, direction: up}", nullptr},
        {"{hat: 0, direction: up}", "{hat: 0, direction: upleft}", "hat direction must be up/right/down/left"},
        {"{hat: 0, direction: up}", "{hat: 0}", "malformed raw hat source"},
        {"{axis: 5, direction: negative", "{axis: 16, direction: negative", "raw axis index is out of range"},
        {"{axis: 5, direction: negative", "{axis: x, direction: negative", "raw axis index is out of range"},
        {"roll: {source: none, invert: false, deadzone: 0}", "roll: {source: rightx, invert: false, deadzone: 0}",
         "logical axis has multiple model owners"},
        {"pitch: {source: lefty,", "pitch: {source: leftx,", "controller axis source is assigned more than once"},
        {"      buttons:\n        fire_weapon: south\n        target_next: [east, {axis: rightx, direction: positive}]\n",
         "      buttons: [south]\n", "invalid setting 'input.controllers[0].buttons' at config.yaml:12:16: expected a mapping of actions to controls"},
        {"      buttons:\n        fire_weapon: south\n        target_next: [east, {axis: rightx, direction: positive}]\n",
         "", "missing required setting 'input.controllers[0].buttons'"},
        {"  controllers:\n    - guid: 030000005e", "  controllers:\n    - 5\n    - guid: 030000005e",
         "expected controller mapping"},
    };
    for (const auto& c : cases) {
        // Names the edit in any failure, since every row fails at the same source line.
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(read_options(with(c.from, c.to)), c.expected ? c.expected : "ok");
    }
    // The section itself: a scalar is refused with its position, a missing list is refused without
    // one, and an empty list is valid and means no controllers.
    EXPECT_EQ(read_options("version: 6\ninput:\n  controllers: 5\n"),
              "invalid setting 'input.controllers' at config.yaml:3:16: expected a list of controller models");
    EXPECT_EQ(read_options("version: 6\n"), "missing required setting 'input.controllers'");
    EXPECT_EQ(read_options("version: 6\ninput:\n  controllers: []\n"), "ok");
}

TEST(VekControllerConfig, CapacitiesOfModelsAndBindings)
{
    // Builds one minimal joystick entry. Its GUID differs for each i, because duplicates are
    // refused, and every axis source is none, because several models owning one axis would also be
    // refused. That leaves the number of models as the only thing that can fail.
    auto model = [](int i) {
        // 28 fixed digits, 4 from the counter and the terminating null: 33 bytes.
        char guid[33];
        snprintf(guid, sizeof(guid), "0300000000000000000000000000%04x", i + 1);
        return std::string("    - guid: ") + guid + "\n      name: Stick " + std::to_string(i) +
               "\n      layout: joystick\n      axes:\n"
               "        yaw: {source: none, invert: false, deadzone: 0}\n"
               "        pitch: {source: none, invert: false, deadzone: 0}\n"
               "        roll: {source: none, invert: false, deadzone: 0}\n"
               "        throttle: {source: none, invert: true}\n      buttons: {}\n";
    };
    std::string eight = "version: 6\ninput:\n  controllers:\n";
    for (int i = 0; i < 8; ++i) eight += model(i);
    EXPECT_EQ(read_options(eight), "ok");
    // The ninth entry, with i = 8, has a new GUID and is valid by itself, so the error comes from
    // the limit of eight models.
    EXPECT_EQ(read_options(eight + model(8)), "controller model capacity exceeded");

    // A joystick has exactly 112 digital sources (64 buttons, 16 axes in two
    // directions, 4 hats in four): all of them read, one more is a second binding of
    // a source, and a sequence of 113 items is refused before it is decoded.
    auto sources = [](int n) {
        // Lists n distinct sources: buttons 0 to 63 first, then the axes, positive half before
        // negative. For example i = 64 gives axis 0 positive, i = 65 gives axis 0 negative and i =
        // 95 gives axis 15 negative, so 96 items use up the buttons and axes. Beyond that the axis
        // number leaves its range; i = 96 would be axis 16.
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            if (i) list += ", ";
            list += i < 64 ? "{button: " + std::to_string(i) + "}"
                           : "{axis: " + std::to_string((i - 64) / 2) + ", direction: " +
                                 ((i & 1) ? "negative" : "positive") + "}";
        }
        return list + "]";
    };
    auto o = std::make_unique<VekControllerOptions>();
    // All of the stick's bindings are replaced together, since button 0, two directions of hat 0
    // and axis 5 negative would otherwise collide with the generated list. The spacing must match
    // kTwoModels.
    const std::string base = "fire_weapon: {button: 0}\n        view_forward: [{hat: 0, direction: up}, {hat: 0, "
                             "direction: left}]\n        throttle_up: {axis: 5, direction: negative, threshold: 0.8}";
    // 96 buttons and axis halves plus 16 hat directions make 112. Axes 2 and 3 also drive the
    // stick's roll and throttle here, so a raw axis may serve as a logical axis and as a digital
    // binding at the same time.
    ASSERT_EQ(read_options(with(base, "fire_weapon: " + sources(96) + "\n        eject: [{hat: 0, direction: up}, "
                                          "{hat: 0, direction: down}, {hat: 1, direction: up}, {hat: 1, direction: "
                                          "down}, {hat: 2, direction: up}, {hat: 2, direction: down}, {hat: 3, "
                                          "direction: up}, {hat: 3, direction: down}, {hat: 0, direction: left}, "
                                          "{hat: 1, direction: left}, {hat: 2, direction: left}, {hat: 3, direction: "
                                          "left}, {hat: 0, direction: right}, {hat: 1, direction: right}, {hat: 2, "
                                          "direction: right}, {hat: 3, direction: right}]"),
                           o.get()),
              "ok");
    EXPECT_EQ(o->models[1].profile.binding_count, 112u);
    // The extra pause entry would be binding 113, but it reuses button 0 from fire_weapon. The
    // expected message is the one about a shared source, not the one about capacity.
    EXPECT_EQ(read_options(with(base, "fire_weapon: " + sources(96) + "\n        eject: [{hat: 0, direction: up}, "
                                          "{hat: 0, direction: down}, {hat: 1, direction: up}, {hat: 1, direction: "
                                          "down}, {hat: 2, direction: up}, {hat: 2, direction: down}, {hat: 3, "
                                          "direction: up}, {hat: 3, direction: down}, {hat: 0, direction: left}, "
                                          "{hat: 1, direction: left}, {hat: 2, direction: left}, {hat: 3, direction: "
                                          "left}, {hat: 0, direction: right}, {hat: 1, direction: right}, {hat: 2, "
                                          "direction: right}, {hat: 3, direction: right}]\n        pause: {button: "
                                          "0}")),
              "physical source is bound to multiple actions");
    // Items 97 to 113 name axes 16 and up, which would give a range error if they were decoded.
    // The capacity message shows that the length of the list is checked first.
    EXPECT_EQ(read_options(with(base, "fire_weapon: " + sources(113))), "controller binding capacity exceeded");
}

// Round trip: options are written into a document that has no input section, serialized, parsed
// again and compared with the original. Afterwards the document is queried directly for the exact
// form of what was written.
TEST(VekControllerConfig, WriteReadsBackEqual)
{
    auto first = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(kTwoModels, first.get()), "ok");
    Doc doc("version: 6\n");
    NimbraConfigError error;
    ASSERT_TRUE(VekControllerConfig_Write(doc.file, first.get(), &error)) << error.message;
    char* text = nullptr;
    ASSERT_TRUE(NimbraConfigFile_SerializeYaml(doc.file, &text, nullptr, &error));
    // Copied first because the serialized buffer belongs to the caller and is released on the next
    // line.
    const std::string written = text;
    NimbraConfigFile_FreeSerialized(text);
    auto second = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(written, second.get()), "ok") << written;
    // Equality depends on binding order. The inequality also shows that writing sorts only the
    // output: the options passed in keep the order of the file they came from, and they match once
    // sort_bindings has applied the writer's order.
    EXPECT_FALSE(VekControllerMapping_Optionsequal(first.get(), second.get()));  // the stick's bindings moved
    sort_bindings(first.get());
    EXPECT_TRUE(VekControllerMapping_Optionsequal(first.get(), second.get())) << written;

    // Field order and forms of the written text.
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[0].layout", ""), "gamepad");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[0].axes.roll.source", ""), "none");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[0].axes.yaw.source", ""), "leftx");
    EXPECT_EQ(NimbraConfigFile_GetInt(doc.file, "input.controllers[1].axes.roll.source", -1), 2);
    // The throttle's deadzone is left out, as the reader does not require it there. The other
    // three axes need the field, so roll has it even when its value could be 0.
    EXPECT_FALSE(NimbraConfigFile_Has(doc.file, "input.controllers[1].axes.throttle.deadzone"));
    EXPECT_TRUE(NimbraConfigFile_Has(doc.file, "input.controllers[1].axes.roll.deadzone"));
    const NimbraConfigNode* model = NimbraConfigFile_GetNode(doc.file, "input.controllers[0]");
    const char* const order[] = {"guid", "name", "layout", "axes", "buttons"};
    for (uint64_t i = 0; i < 5; ++i) EXPECT_STREQ(NimbraConfigNode_MapKeyAt(model, i), order[i]);
    // An absent threshold is written as 0.5.
    const NimbraConfigNode* threshold = NimbraConfigFile_GetNode(doc.file, "input.controllers[0].buttons.target_next[1].threshold");
    ASSERT_EQ(NimbraConfigNode_Type(threshold), NIMBRA_CONFIG_FLOAT);
    // An exact comparison is fine because 0.5 has an exact binary representation.
    EXPECT_EQ(threshold->value.real, 0.5);
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[0].buttons.target_next[0]", ""), "east");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[1].buttons.view_forward[0].direction", ""), "up");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.controllers[1].buttons.view_forward[1].direction", ""),
                 "left");
    // The input had a single mapping here, but the writer puts even one binding into a list, hence
    // the [0] in the path.
    EXPECT_EQ(NimbraConfigFile_GetInt(doc.file, "input.controllers[1].buttons.fire_weapon[0].button", -1), 0);
    // Only actions with bindings are written, in action order.
    const NimbraConfigNode* buttons = NimbraConfigFile_GetNode(doc.file, "input.controllers[1].buttons");
    ASSERT_EQ(NimbraConfigNode_MapCount(buttons), 3u);
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(buttons, 0), "fire_weapon");
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(buttons, 1), "throttle_up");
    EXPECT_STREQ(NimbraConfigNode_MapKeyAt(buttons, 2), "view_forward");

    // An empty set is an empty sequence.
    auto none = std::make_unique<VekControllerOptions>();
    // Fresh options hold no models. Writing them over the two models already in this document must
    // leave an empty list in place, not the old entries and not a missing key, which the reader
    // would refuse.
    ASSERT_TRUE(VekControllerConfig_Write(doc.file, none.get(), &error));
    const NimbraConfigNode* list = NimbraConfigFile_GetNode(doc.file, "input.controllers");
    EXPECT_EQ(NimbraConfigNode_Type(list), NIMBRA_CONFIG_SEQUENCE);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(list), 0u);
}

// The five view_forward sources are given out of order and must come back as button 2, button 9,
// axis 1, hat up, hat left. Kind is compared before index, so button 9 precedes axis 1, and up
// precedes left because its direction bit is lower.
TEST(VekControllerConfig, WriteSortsBindingsByActionThenSource)
{
    auto o = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(with("view_forward: [{hat: 0, direction: up}, {hat: 0, direction: left}]",
                                "view_forward: [{hat: 0, direction: left}, {axis: 1, direction: positive}, {button: 9}, "
                                "{hat: 0, direction: up}, {button: 2}]"),
                           o.get()),
              "ok");
    Doc doc("version: 6\n");
    NimbraConfigError error;
    ASSERT_TRUE(VekControllerConfig_Write(doc.file, o.get(), &error)) << error.message;
    // Each index is queried through the field that belongs to its kind, so an entry of another
    // kind returns the fallback and fails.
    const char* path = "input.controllers[1].buttons.view_forward";
    EXPECT_EQ(NimbraConfigFile_GetInt(doc.file, (std::string(path) + "[0].button").c_str(), -1), 2);
    EXPECT_EQ(NimbraConfigFile_GetInt(doc.file, (std::string(path) + "[1].button").c_str(), -1), 9);
    EXPECT_EQ(NimbraConfigFile_GetInt(doc.file, (std::string(path) + "[2].axis").c_str(), -1), 1);
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, (std::string(path) + "[3].direction").c_str(), ""), "up");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, (std::string(path) + "[4].direction").c_str(), ""), "left");
}

// A hat binding can be written only when its direction is exactly one of the four bits. Zero,
// combinations such as up with right, and the unknown bit 16 are refused, since the file format
// has a single direction word per binding.
TEST(VekControllerConfig, WriteSavesAHatOnlyForOneDirection)
{
    auto o = std::make_unique<VekControllerOptions>();
    ASSERT_EQ(read_options(kTwoModels, o.get()), "ok");
    // A reference into the options, so that each case below changes the direction the next write
    // sees. Entry 1 is the stick's first view_forward binding; the second one stays at left
    // throughout.
    VekControllerBinding& hat = o->models[1].profile.bindings[1];
    ASSERT_EQ(hat.kind, VEK_CONTROLLER_HAT);
    Doc doc("version: 6\ninput:\n  controllers: []\n");
    NimbraConfigError error;
    const struct {
        uint8_t bits;
        const char* written;  // null: refused
    } cases[] = {
        {NIMBRA_HAT_UP, "up"},  {NIMBRA_HAT_RIGHT, "right"}, {NIMBRA_HAT_DOWN, "down"}, {NIMBRA_HAT_LEFT, "left"},
        {NIMBRA_HAT_UP | NIMBRA_HAT_RIGHT, nullptr}, {0, nullptr}, {16, nullptr},
         {NIMBRA_HAT_DOWN | NIMBRA_HAT_LEFT, nullptr},
    };
    for (const auto& c : cases) {
        // Cast because a uint8_t would be printed as a character.
        SCOPED_TRACE((int)c.bits);
        hat.hat_direction = c.bits;
        const bool ok = VekControllerConfig_Write(doc.file, o.get(), &error);
        if (c.written) {
            ASSERT_TRUE(ok) << error.message;
            // The first of the two hat bindings sorts by its direction bit against
            // "left" (8): find it by value.
            bool found = false;
            for (int i = 0; i < 2; ++i) {
                std::string p = "input.controllers[1].buttons.view_forward[" + std::to_string(i) + "].direction";
                found = found || std::string(NimbraConfigFile_GetString(doc.file, p.c_str(), "")) == c.written;
            }
            EXPECT_TRUE(found);
        } else {
            // The invalid hat sits in the second model, so the count of 2 also shows that a
            // refused write does not leave a list with just the first model in it.
            EXPECT_FALSE(ok);
            EXPECT_STREQ(error.message, "controller hat binding is invalid");
            // Nothing was written over the previous section.
            EXPECT_EQ(NimbraConfigNode_SequenceCount(NimbraConfigFile_GetNode(doc.file, "input.controllers")), 2u);
        }
    }
}

// Reads a lone profile, which has axes and buttons but no guid, name or layout of its own; the
// caller passes the layout instead. The expected numbers mirror the gamepad defaults in the
// shipped YAML and must change together with it.
TEST(VekControllerConfig, GamepadDefaultsProfile)
{
    Doc doc(VekTestConfig_ShippedYaml());
    auto p = std::make_unique<VekControllerProfile>();
    char message[512] = "";
    ASSERT_TRUE(VekControllerConfig_ReadProfile(doc.file, "input.gamepad_defaults", VEK_CONTROLLER_LAYOUT_GAMEPAD,
                                                p.get(), message, sizeof(message)))
        << message;
    EXPECT_EQ(p->axes[0].source, 0);
    EXPECT_EQ(p->axes[2].invert, 1);
    EXPECT_FLOAT_EQ(p->axes[2].deadzone, 0.25f);
    EXPECT_EQ(p->axes[3].source, 5);
    ASSERT_EQ(p->binding_count, 4u);
    // Kind and index are separate here: the fourth binding is the negative half of axis 3, with
    // its own threshold of 0.75 instead of the default 0.5.
    EXPECT_EQ(p->bindings[3].kind, VEK_CONTROLLER_AXIS_NEGATIVE);
    EXPECT_EQ(p->bindings[3].index, 3);
    EXPECT_FLOAT_EQ(p->bindings[3].threshold, 0.75f);

    // A layout key is unknown at this level, since the layout is an argument. A scalar and a
    // missing section give the same message. Two rows move the old body under another key so that
    // the text remains valid YAML, and the hat row shows that the passed layout decides which
    // source forms are allowed.
    const struct {
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"  gamepad_defaults:\n    axes:", "  gamepad_defaults:\n    layout: gamepad\n    axes:",
         "unknown controller field 'layout'"},
        {"  gamepad_defaults:\n    axes:", "  gamepad_defaults: 5\n  unused:\n    axes:",
         "expected controller mapping"},
        {"  gamepad_defaults:\n    axes:", "  unused:\n    axes:", "expected controller mapping"},
        {"      fire_weapon: south\n", "      fire_weapon: {hat: 0, direction: up}\n", "malformed raw hat source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        Doc broken(VekTestConfig_Replace(VekTestConfig_ShippedYaml(), c.from, c.to));
        EXPECT_FALSE(VekControllerConfig_ReadProfile(broken.file, "input.gamepad_defaults",
                                                     VEK_CONTROLLER_LAYOUT_GAMEPAD, p.get(), message, sizeof(message)));
        EXPECT_STREQ(message, c.expected);
    }
    // Uses the intact document, so the layout value 3 is the only thing wrong with the call.
    EXPECT_FALSE(VekControllerConfig_ReadProfile(doc.file, "input.gamepad_defaults", 3, p.get(), message,
                                                 sizeof(message)));
    EXPECT_STREQ(message, "layout must be gamepad or joystick");
}

} // namespace
