/*
 * Checks the action table and the dispatcher that turns actions into game input. A key action puts
 * one code, or a zero and a code, into the classic key queue on its press; a button action changes
 * a hold count, and a virtual button bit stays set while that count is above zero. Keyboard and
 * controller feed the same queue and counts, which live outside the tests, so the fixture clears
 * both modules before and after each test.
 */
#include "app/vek_input_actions.h"

#include "app/vek_input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class VekInputActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekInputActions_Reset();
        VekInput_Reset();
    }
    void TearDown() override
    {
        VekInputActions_Reset();
        VekInput_Reset();
    }
};

// Empties the queue in reading order. An extended key shows up as two entries, a zero followed by
// its code, so results can be compared entry by entry.
std::vector<int16_t> drain(void)
{
    std::vector<int16_t> keys;
    while (VekGameShell_KeyPending()) keys.push_back(VekGameShell_ReadKey());
    return keys;
}

TEST_F(VekInputActionsTest, TableRowsAreConsistent)
{
    // Row 0 stands for no action. Lookups return 0 for an unknown name, so no real action may use
    // this row.
    EXPECT_STREQ(g_action_defs[0].name, "none");
    EXPECT_STREQ(g_action_defs[0].label, "None");
    EXPECT_EQ(g_action_defs[0].category, VEK_ACTION_CATEGORY_SYSTEM);
    EXPECT_EQ(g_action_defs[0].kind, VEK_ACTION_KIND_NONE);
    // Inserting into a set reports false for a value it already holds, which is how a duplicate
    // name or label is caught.
    std::set<std::string> names, labels;
    int buttons = 0;
    for (int32_t i = 1; i <= VEK_INPUT_ACTION_LAST; ++i) {
        const VekInputActionDef& d = g_action_defs[i];
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        EXPECT_TRUE(labels.insert(d.label).second) << d.label;
        EXPECT_GE(d.category, 0) << d.name;
        EXPECT_LE(d.category, 6) << d.name;
        // Treats the kinds as one ascending range from button to extended key, so a row with the
        // kind none fails here.
        EXPECT_GE(d.kind, VEK_ACTION_KIND_BUTTON) << d.name;
        EXPECT_LE(d.kind, VEK_ACTION_KIND_EXTENDED_KEY) << d.name;
        // Names keep to lower-case letters, digits and underscores. The lookup compares exactly,
        // so a name outside this pattern would be easy to mistype.
        for (const char* c = d.name; *c; ++c) {
            EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_') << d.name;
        }
        if (d.kind == VEK_ACTION_KIND_BUTTON) ++buttons;
        // Every name leads back to its own row.
        EXPECT_EQ(VekInputActions_FromName(d.name), i);
    }
    // The two buttons are actions 1 and 2, which own the bits 1 and 2 of the virtual button word.
    EXPECT_EQ(buttons, 2);
}

TEST_F(VekInputActionsTest, LookupsAndTheirEdges)
{
    EXPECT_EQ(VekInputActions_FromName("fire_weapon"), 1);
    EXPECT_EQ(VekInputActions_FromName("info_next_item"), 81);
    // The lookup neither folds case nor trims blanks. The reserved name of row 0 also gives 0, the
    // same answer as an unknown name.
    EXPECT_EQ(VekInputActions_FromName("Fire_weapon"), 0);
    EXPECT_EQ(VekInputActions_FromName("fire_weapon "), 0);
    EXPECT_EQ(VekInputActions_FromName("none"), 0);
    EXPECT_EQ(VekInputActions_FromName(""), 0);
    EXPECT_EQ(VekInputActions_FromName(nullptr), 0);

    // The reverse lookup answers with a marker in angle brackets and not with the name stored in
    // row 0. The brackets cannot occur in a real name, so the marker cannot be taken for one.
    EXPECT_STREQ(VekInputActions_ToName(0), "<none>");
    EXPECT_STREQ(VekInputActions_ToName(1), "fire_weapon");
    EXPECT_STREQ(VekInputActions_ToName(81), "info_next_item");
    // 81 is the last action, so 82 and -1 test both ends of the range check.
    EXPECT_STREQ(VekInputActions_ToName(82), "<none>");
    EXPECT_STREQ(VekInputActions_ToName(-1), "<none>");
    EXPECT_STREQ(VekInputActions_DisplayName(0), "None");
    EXPECT_STREQ(VekInputActions_DisplayName(19), "Cannon Energy to Shields");
    EXPECT_STREQ(VekInputActions_DisplayName(82), "None");

    // Row 0 and numbers beyond the table share category 5, System, so a caller gets a usable
    // category for any of these.
    EXPECT_EQ(VekInputActions_Category(0), 5);
    EXPECT_EQ(VekInputActions_Category(1), 0);
    EXPECT_EQ(VekInputActions_Category(61), 6);
    EXPECT_EQ(VekInputActions_Category(82), 5);
    const char* const names[] = {"Weapons", "Targeting", "Throttle", "View", "Information", "System", "Communications"};
    for (int32_t c = 0; c < 7; ++c) EXPECT_STREQ(VekInputActions_CategoryName(c), names[c]);
    EXPECT_STREQ(VekInputActions_CategoryName(7), "System");
    EXPECT_STREQ(VekInputActions_CategoryName(-1), "System");

    EXPECT_EQ(VekInputActions_ButtonBit(1), 1);
    EXPECT_EQ(VekInputActions_ButtonBit(2), 2);
    // Action 3 is valid but no button; it gives 0 just like a number outside the table.
    EXPECT_EQ(VekInputActions_ButtonBit(3), 0);
    EXPECT_EQ(VekInputActions_ButtonBit(0), 0);
    EXPECT_EQ(VekInputActions_ButtonBit(82), 0);
}

TEST_F(VekInputActionsTest, PressesQueueTheGamesKeyCodes)
{
    // The queue entries expected from one press and release of the action.
    struct Case {
        int32_t action;
        std::vector<int16_t> queued;
    };
    // Plain keys give one entry and extended keys two. Eject gives 0 and 0x12. A button action,
    // action 0 and a number past the table leave the queue empty.
    const Case cases[] = {
        {VEK_ACTION_TARGET_NEXT, {'t'}},
        {VEK_ACTION_THROTTLE_FULL, {8}},
        {VEK_ACTION_XFER_CANNON_TO_SHIELDS, {'\''}},
        {VEK_ACTION_THROTTLE_ZERO, {'\\'}},
        {VEK_ACTION_COMM_STOP_AND_WAIT, {'W'}},
        {VEK_ACTION_CONFIRM, {' '}},
        {VEK_ACTION_EJECT, {0, 0x12}},
        {VEK_ACTION_AUTO_TARGET, {0, 0x78}}, // the same number as the letter x, as an extended key
        {VEK_ACTION_CYCLE_WEAPON_FIRING_MODE, {'x'}},
        {VEK_ACTION_TARGET_PRESET_STORE_3, {0, 0x5A}},
        {VEK_ACTION_INFO_NEXT_ITEM, {0, 0x50}},
        {VEK_ACTION_FIRE_WEAPON, {}},
        {0, {}},
        {82, {}},
    };
    for (const Case& c : cases) {
        VekInputActions_DispatchKeyboard(c.action, true, false);
        // The release must add nothing; a key action that also queued on release would show its
        // code twice in the drain below.
        VekInputActions_DispatchKeyboard(c.action, false, false);
        EXPECT_EQ(drain(), c.queued) << c.action;
        VekInputActions_DispatchController(c.action, true);
        VekInputActions_DispatchController(c.action, false);
        EXPECT_EQ(drain(), c.queued) << c.action;
    }
}

TEST_F(VekInputActionsTest, ExtendedKeyNeedsTwoFreeEntries)
{
    // The queue holds 63 entries, so 62 keys leave room for one.
    for (int i = 0; i < 62; ++i) VekInput_EnqueueKey('a');
    VekInputActions_DispatchKeyboard(VEK_ACTION_EJECT, true, false); // one entry left
    // An extended key goes in whole or not at all. A zero without its code would make the reader
    // take the next ordinary key for an extended one.
    EXPECT_EQ(VekInput_KeyCount(), 62);
    // The refused pair has not used the last entry, so a one-entry key still fits.
    VekInputActions_DispatchKeyboard(VEK_ACTION_TARGET_NEXT, true, false);
    EXPECT_EQ(VekInput_KeyCount(), 63);

    VekGameShell_ClearKeys();
    for (int i = 0; i < 61; ++i) VekInput_EnqueueKey('a');
    VekInputActions_DispatchKeyboard(VEK_ACTION_EJECT, true, false); // exactly two left
    std::vector<int16_t> keys = drain();
    ASSERT_EQ(keys.size(), 63u);
    EXPECT_EQ(keys[61], 0);
    EXPECT_EQ(keys[62], 0x12);
}

TEST_F(VekInputActionsTest, ButtonHeldUntilEverySourceReleases)
{
    // The count of the fire action goes 1, 2, 1, 2, 1, 0 through this test, and its bit clears
    // only at the last step.
    VekInputActions_DispatchKeyboard(VEK_ACTION_FIRE_WEAPON, true, false);
    VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, true);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 2);
    VekInputActions_DispatchKeyboard(VEK_ACTION_FIRE_WEAPON, false, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    // A second press from the same controller counts again, as two of its controls may be bound to
    // one action; each needs its own release.
    VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, true);
    VekInputActions_DispatchController(VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER, true);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 3);
    VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 3);
    VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 2);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 0);
    EXPECT_FALSE(VekGameShell_KeyPending());
}

TEST_F(VekInputActionsTest, ReleaseWithoutPressChangesNothing)
{
    // A stray release must not take the count below zero. At -1 the next real press would only
    // bring it back to 0 and the button would stay up.
    VekInputActions_DispatchKeyboard(VEK_ACTION_FIRE_WEAPON, false, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 0);
    VekInputActions_DispatchKeyboard(VEK_ACTION_FIRE_WEAPON, true, false);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 1);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
}

TEST_F(VekInputActionsTest, HoldCountSaturates)
{
    // Five presses more than a 16-bit count can hold. With wrapping the count would end at 4 and
    // the button would come up far too early.
    for (int i = 0; i < 65540; ++i) VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, true);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 65535);
    // After 65534 releases one hold is left, so the bit is still set; the presses beyond the limit
    // were not remembered.
    for (int i = 0; i < 65534; ++i) VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    VekInputActions_DispatchController(VEK_ACTION_FIRE_WEAPON, false);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
}

TEST_F(VekInputActionsTest, KeyboardRepeats)
{
    VekInputActions_DispatchKeyboard(VEK_ACTION_PAUSE, true, false);
    // The last argument marks a repeat of a held key. Pause ignores it, since a held key would
    // otherwise switch the pause on and off.
    VekInputActions_DispatchKeyboard(VEK_ACTION_PAUSE, true, true);
    EXPECT_EQ(drain(), std::vector<int16_t>{'p'});

    VekInputActions_DispatchKeyboard(VEK_ACTION_THROTTLE_UP, true, false);
    VekInputActions_DispatchKeyboard(VEK_ACTION_THROTTLE_UP, true, true);
    VekInputActions_DispatchKeyboard(VEK_ACTION_THROTTLE_UP, true, true);
    EXPECT_EQ(drain(), (std::vector<int16_t>{'=', '=', '='}));

    // The repeat arrives without a first press and still queues the pair, so an action that allows
    // repeats does not depend on an earlier press.
    VekInputActions_DispatchKeyboard(VEK_ACTION_EJECT, true, true);
    EXPECT_EQ(drain(), (std::vector<int16_t>{0, 0x12}));

    // A repeat must not count as a new hold: one release follows many repeats, and the button
    // would then never come up.
    VekInputActions_DispatchKeyboard(VEK_ACTION_FIRE_WEAPON, true, true);
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 0);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
}

} // namespace
