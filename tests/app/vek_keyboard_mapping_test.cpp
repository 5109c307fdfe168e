/*
 * Feeds hand-made key events to the keyboard mapping and checks what reaches the game: codes in
 * the shell's key queue for key actions, bits in the virtual button mask for held ones. A test
 * installs a binding list, enables the mapping with a snapshot of the keys already down, sends
 * events, then drains the queue or reads the buttons. Install leaves the mapping disabled, so that
 * order matters. Mapping, actions and input keep global state, which the fixture resets around
 * each test.
 */
#include "app/vek_keyboard_mapping.h"

#include "app/support/input_frames.h"
#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t SHIFT = NIMBRA_MOD_SHIFT, CTRL = NIMBRA_MOD_CTRL, ALT = NIMBRA_MOD_ALT, GUI = NIMBRA_MOD_GUI;
constexpr int32_t SPACE = NIMBRA_KEY_SPACE, T = NIMBRA_KEY_T;

// Reads until nothing is pending, so each check in a test sees only the codes queued since the
// drain before it.
std::vector<int16_t> drain(void)
{
    std::vector<int16_t> keys;
    while (VekGameShell_KeyPending()) keys.push_back(VekGameShell_ReadKey());
    return keys;
}

// The modifiers travel inside the event: Shift+T is one event with the SHIFT bit set and needs no
// Shift key event before it. Releases carry modifiers too, which some tests use to change them
// between press and release.
NimbraKeyEvent key(int32_t scancode, uint8_t mods, bool down, bool repeat = false)
{
    return NimbraKeyEvent{(uint16_t)scancode, mods, (uint8_t)(down ? 1 : 0), (uint8_t)(repeat ? 1 : 0)};
}

// Goes straight to the mapping and leaves the fixture's snapshot as it was. A test that needs a
// key to show as held in the snapshot must also add it there with VekTestInput_Key.
void send(NimbraKeyEvent e, bool suppressed = false) { VekKeyboardMapping_Event(&e, suppressed); }

VekKeyboardBindings bindings(std::initializer_list<VekKeyboardBinding> list)
{
    // Entries keep the order given, with no sorting or duplicate check, which the list tests rely
    // on. Zeroing first makes count start at 0; the list must fit the bindings array.
    VekKeyboardBindings b;
    memset(&b, 0, sizeof(b));
    for (const VekKeyboardBinding& e : list) b.bindings[b.count++] = e;
    return b;
}

class VekKeyboardMappingTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs before a test as well as after it, so a test does not depend on what ran earlier in the
    // process.
    void reset()
    {
        VekKeyboardMapping_Reset();
        VekInputActions_Reset();
        VekInput_Reset();
    }
    // Installs the bindings and enables the mapping with nothing held.
    void install(const VekKeyboardBindings& b)
    {
        // Enable has to come second because Install disables the mapping. The snapshot is zeroed
        // since a key shown as held at enable is blocked until its release, which would swallow a
        // test's first press.
        VekKeyboardMapping_Install(&b);
        NimbraInputSnapshot* s = &input;
        memset(s, 0, sizeof(*s));
        VekKeyboardMapping_Enable(true, s);
    }
    NimbraInputSnapshot input;
};

TEST_F(VekKeyboardMappingTest, ReservedShortcutsByPolicy)
{
    struct Case {
        int32_t policy;
        bool grave;
        int32_t key;
        uint8_t mods;
        int32_t shortcut;
    };
    // Expected 0 means the policy leaves the combination free. An extra Shift does not free a
    // shortcut, but a missing modifier does: Ctrl+Alt+M gives 5 with or without Shift, Ctrl+M and
    // Alt+M give 0. Alt+Return is reserved under policies 1 and 2 but free under 0, where
    // Ctrl+GUI+F gives 3 instead.
    const Case cases[] = {
        {1, false, NIMBRA_KEY_ESCAPE, 0, 1},
        {1, false, NIMBRA_KEY_ESCAPE, SHIFT, 1},
        {0, false, NIMBRA_KEY_ESCAPE, CTRL | ALT | GUI, 1},
        {1, false, NIMBRA_KEY_GRAVE, 0, 0},
        {1, true, NIMBRA_KEY_GRAVE, 0, 2},
        {1, true, NIMBRA_KEY_GRAVE, SHIFT, 2},
        {1, false, NIMBRA_KEY_RETURN, ALT, 3},
        {2, false, NIMBRA_KEY_RETURN, ALT | SHIFT, 3},
        {0, false, NIMBRA_KEY_RETURN, ALT, 0},
        {1, false, NIMBRA_KEY_RETURN, 0, 0},
        {1, false, NIMBRA_KEY_RETURN, CTRL, 0},
        {1, false, NIMBRA_KEY_KP_ENTER, ALT, 3},
        {0, false, NIMBRA_KEY_KP_ENTER, ALT, 0},
        {2, false, NIMBRA_KEY_F11, 0, 3},
        {2, false, NIMBRA_KEY_F11, CTRL, 3},
        {1, false, NIMBRA_KEY_F11, 0, 0},
        {0, false, NIMBRA_KEY_F11, 0, 0},
        {0, false, NIMBRA_KEY_F, CTRL | GUI, 3},
        {0, false, NIMBRA_KEY_F, CTRL | GUI | SHIFT, 3},
        {0, false, NIMBRA_KEY_F, GUI, 0},
        {0, false, NIMBRA_KEY_F, CTRL, 0},
        {1, false, NIMBRA_KEY_F, CTRL | GUI, 0},
        {1, false, NIMBRA_KEY_P, GUI, 4},
        {1, false, NIMBRA_KEY_P, GUI | SHIFT, 4},
        {0, false, NIMBRA_KEY_P, GUI, 4},
        {1, false, NIMBRA_KEY_P, CTRL, 0},
        {1, false, NIMBRA_KEY_M, CTRL | ALT, 5},
        {1, false, NIMBRA_KEY_M, CTRL | ALT | SHIFT, 5},
        {1, false, NIMBRA_KEY_M, CTRL, 0},
        {1, false, NIMBRA_KEY_M, ALT, 0},
        {1, false, T, CTRL | ALT | SHIFT | GUI, 0},
    };
    for (const Case& c : cases) {
        // The policy is global and read by the lookup, so it is set again for each row.
        VekKeyboardMapping_SetPolicy(c.policy, c.grave);
        EXPECT_EQ(VekKeyboardMapping_Shortcut(VekKeySource(c.key, c.mods)), c.shortcut)
            << "policy " << c.policy << " key " << c.key << " mods " << (int)c.mods;
    }
}

TEST_F(VekKeyboardMappingTest, SourceValidity)
{
    struct Case {
        uint32_t source;
        bool valid;
    };
    // No policy is set first, so the table counts on the one in force after the reset: Alt+Return
    // is reserved, plain grave is free. A modifier key may be bound alone but not together with
    // modifiers, not even its own bit. 15 is the largest modifier value accepted, and a scancode
    // must be nonzero, below 512 and have a platform name.
    const Case cases[] = {
        {VekKeySource(NIMBRA_KEY_ESCAPE, 0), false},
        {VekKeySource(NIMBRA_KEY_LSHIFT, 0), true},
        {VekKeySource(NIMBRA_KEY_RGUI, 0), true},
        {VekKeySource(NIMBRA_KEY_LSHIFT, CTRL), false},
        {VekKeySource(NIMBRA_KEY_LSHIFT, SHIFT), false},
        {VekKeySource(0, 0), false},
        {512, false},
        {VekKeySource(511, 0), false}, // no platform name
        {VekKeySource(T, 0), true},
        {VekKeySource(T, 15), true},
        {VekKeySource(T, 16), false},
        {VekKeySource(NIMBRA_KEY_M, CTRL | ALT), false},
        {VekKeySource(NIMBRA_KEY_M, CTRL), true},
        {VekKeySource(NIMBRA_KEY_RETURN, ALT), false},
        {VekKeySource(NIMBRA_KEY_RETURN, 0), true},
        {VekKeySource(NIMBRA_KEY_GRAVE, 0), true},
    };
    for (const Case& c : cases) EXPECT_EQ(VekKeyboardMapping_SourceValid(c.source), c.valid) << std::hex << c.source;
    // The plain grave accepted in the table above turns invalid once the flag reserves it:
    // validity depends on the current policy as well as on the source.
    VekKeyboardMapping_SetPolicy(1, true);
    EXPECT_FALSE(VekKeyboardMapping_SourceValid(VekKeySource(NIMBRA_KEY_GRAVE, 0)));
}

TEST_F(VekKeyboardMappingTest, DisplayText)
{
    char text[64];
    VekKeyboardMapping_SetPolicy(1, false);
    // Modifiers print in a fixed order, Ctrl, Alt, Shift, then GUI, however they were combined.
    // The policy changes only the word for GUI: Super under 1, Command under 0.
    VekKeyboardMapping_FormatSource(text, sizeof(text), VekKeySource(T, SHIFT | CTRL | ALT | GUI));
    EXPECT_STREQ(text, "Ctrl+Alt+Shift+Super+T");
    VekKeyboardMapping_FormatSource(text, sizeof(text), VekKeySource(NIMBRA_KEY_LSHIFT, 0));
    EXPECT_STREQ(text, "Left Shift");
    VekKeyboardMapping_FormatSource(text, sizeof(text), VekKeySource(T, SHIFT | GUI));
    EXPECT_STREQ(text, "Shift+Super+T");
    VekKeyboardMapping_SetPolicy(0, false);
    VekKeyboardMapping_FormatSource(text, sizeof(text), VekKeySource(T, SHIFT | CTRL | ALT | GUI));
    EXPECT_STREQ(text, "Ctrl+Alt+Shift+Command+T");
    // A size of 8 leaves room for 7 characters and the terminator, so the text is cut to "Ctrl+Al"
    // and stays terminated.
    VekKeyboardMapping_FormatSource(text, 8, VekKeySource(T, SHIFT | CTRL | ALT | GUI));
    EXPECT_STREQ(text, "Ctrl+Al");
    // Scancode 0 has no name to print, so only the modifier prefix remains.
    VekKeyboardMapping_FormatSource(text, sizeof(text), VekKeySource(0, ALT));
    EXPECT_STREQ(text, "Alt+");
}

TEST_F(VekKeyboardMappingTest, ListOperations)
{
    VekKeyboardBindings list = bindings({
        {VekKeySource(T, SHIFT), 3},
        {VekKeySource(T, 0), 4},
        {VekKeySource(SPACE, 0), 1},
        {VekKeySource(NIMBRA_KEY_A, 0), 3},
    });
    // Find needs key and modifiers to match and returns the index: plain T is entry 1 although
    // Shift+T stands before it, and Ctrl+T is not found at all.
    EXPECT_EQ(VekKeyboardMapping_Find(&list, VekKeySource(T, 0)), 1);
    EXPECT_EQ(VekKeyboardMapping_Find(&list, VekKeySource(T, SHIFT)), 0);
    EXPECT_EQ(VekKeyboardMapping_Find(&list, VekKeySource(T, CTRL)), -1);
    // Bits above the modifier byte take no part in the comparison.
    EXPECT_EQ(VekKeyboardMapping_Find(&list, VekKeySource(SPACE, 0) | 0x01000000u), 2);
    EXPECT_EQ(VekKeyboardMapping_Find(nullptr, VekKeySource(T, 0)), -1);

    VekKeyboardBindings sorted = list;
    VekKeyboardMapping_Sort(&sorted);
    // The order is by action first, then by key: Space leads with action 1, A comes before Shift+T
    // within action 3, and plain T is last with action 4.
    const VekKeyboardBindings expected = bindings({
        {VekKeySource(SPACE, 0), 1},
        {VekKeySource(NIMBRA_KEY_A, 0), 3},
        {VekKeySource(T, SHIFT), 3},
        {VekKeySource(T, 0), 4},
    });
    EXPECT_TRUE(VekKeyboardMapping_Equal(&sorted, &expected));
    EXPECT_FALSE(VekKeyboardMapping_Equal(&sorted, &list)); // order counts

    // With action and key equal, the modifiers break the tie, so plain T moves ahead of Shift+T.
    VekKeyboardBindings same_key_mods = bindings({{VekKeySource(T, SHIFT), 2}, {VekKeySource(T, 0), 2}});
    VekKeyboardMapping_Sort(&same_key_mods);
    EXPECT_EQ(same_key_mods.bindings[0].source, VekKeySource(T, 0));

    // One thing is changed at a time, an action, a source, then the count, to show that each alone
    // makes the lists unequal. With count 3 the remaining entries still match.
    VekKeyboardBindings other = expected;
    other.bindings[3].action = 5;
    EXPECT_FALSE(VekKeyboardMapping_Equal(&other, &expected));
    other = expected;
    other.bindings[2].source = VekKeySource(T, CTRL);
    EXPECT_FALSE(VekKeyboardMapping_Equal(&other, &expected));
    other = expected;
    other.count = 3;
    EXPECT_FALSE(VekKeyboardMapping_Equal(&other, &expected));

    // The list has entries 0 to 3, so 4 and -1 lie just outside it and must change nothing.
    VekKeyboardMapping_Remove(&sorted, 4);
    VekKeyboardMapping_Remove(&sorted, -1);
    EXPECT_TRUE(VekKeyboardMapping_Equal(&sorted, &expected));
    // Removing from the middle closes the gap and keeps the order of the rest; removing index 2
    // afterwards takes the last of the three left.
    VekKeyboardMapping_Remove(&sorted, 1);
    const VekKeyboardBindings removed = bindings({
        {VekKeySource(SPACE, 0), 1},
        {VekKeySource(T, SHIFT), 3},
        {VekKeySource(T, 0), 4},
    });
    EXPECT_TRUE(VekKeyboardMapping_Equal(&sorted, &removed));
    VekKeyboardMapping_Remove(&sorted, 2);
    EXPECT_EQ(sorted.count, 2u);
}

TEST_F(VekKeyboardMappingTest, PressQueuesRepeatsQueueReleaseQueuesNothing)
{
    install(bindings({{VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    send(key(T, 0, true));
    EXPECT_EQ(drain(), std::vector<int16_t>{'t'});
    // Each repeat of a held key queues the code once more, so two repeats give two codes.
    send(key(T, 0, true, true));
    send(key(T, 0, true, true));
    EXPECT_EQ(drain(), (std::vector<int16_t>{'t', 't'}));
    send(key(T, 0, true)); // a second press of a held key changes nothing
    send(key(T, 0, false));
    EXPECT_TRUE(drain().empty());
    send(key(T, 0, true, true)); // a repeat of a key that is not down is ignored
    EXPECT_TRUE(drain().empty());
}

TEST_F(VekKeyboardMappingTest, ModifiersMatchExactly)
{
    // The queued code belongs to the action, not to the key: Shift+T is bound to the previous
    // target and queues 'y'. The event of a modifier key carries that key's own bit, which must be
    // dropped before comparing it with a binding stored without modifiers.
    install(bindings({
        {VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT},
        {VekKeySource(T, SHIFT), VEK_ACTION_TARGET_PREV},
        {VekKeySource(NIMBRA_KEY_LSHIFT, 0), VEK_ACTION_THROTTLE_UP},
        {VekKeySource(NIMBRA_KEY_RCTRL, 0), VEK_ACTION_THROTTLE_DOWN},
    }));
    struct Case {
        int32_t key;
        uint8_t mods;
        std::vector<int16_t> queued;
    };
    const Case cases[] = {
        {T, 0, {'t'}},
        {T, SHIFT, {'y'}},
        {T, SHIFT | CTRL, {}},
        {T, GUI, {}},
        {NIMBRA_KEY_LSHIFT, SHIFT, {'='}},   // its own bit is not part of the binding
        {NIMBRA_KEY_LSHIFT, SHIFT | CTRL, {}}, // another modifier is
        {NIMBRA_KEY_RCTRL, CTRL, {'-'}},
        {NIMBRA_KEY_RSHIFT, SHIFT, {}},
    };
    for (const Case& c : cases) {
        send(key(c.key, c.mods, true));
        // Without this release the next row with the same key would count as a second press of a
        // held key and queue nothing.
        send(key(c.key, c.mods, false));
        EXPECT_EQ(drain(), c.queued) << c.key << " mods " << (int)c.mods;
    }
}

TEST_F(VekKeyboardMappingTest, ActionIsFixedAtThePress)
{
    // Both bindings share Space. Looking the combination up again on each event would switch
    // actions at the repeat and fail to release fire.
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON},
                      {VekKeySource(SPACE, SHIFT), VEK_ACTION_TARGET_ROLL_THROTTLE_MODIFIER}}));
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    send(key(SPACE, SHIFT, true, true)); // Shift went down meanwhile: still fire
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    // The release carries Shift and so matches the other binding; it still has to end the action
    // its press began.
    send(key(SPACE, SHIFT, false));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    // The mask alone would not show a release that went to another action, so the count of holds
    // is checked as well.
    EXPECT_EQ(VekInputActions_HoldCount(VEK_ACTION_FIRE_WEAPON), 0);
}

TEST_F(VekKeyboardMappingTest, ReservedShortcutIsNeverDispatched)
{
    // Installing does not check sources; the press of a reserved shortcut still acts as
    // nothing of its binding.
    install(bindings({{VekKeySource(NIMBRA_KEY_M, CTRL | ALT), VEK_ACTION_INFO_MAP}}));
    send(key(NIMBRA_KEY_M, CTRL | ALT, true));
    send(key(NIMBRA_KEY_M, CTRL | ALT, true, true));
    send(key(NIMBRA_KEY_GRAVE, 0, true));
    send(key(NIMBRA_KEY_RETURN, ALT, true));
    EXPECT_TRUE(drain().empty());
}

// Escape, whatever its modifiers, is the game's Escape (27) when the settings window did
// not take it (an in-flight room leaves by it): once a press, never repeated, and nothing
// when suppressed (the window took it).
TEST_F(VekKeyboardMappingTest, EscapeNotTakenIsTheGamesEscapeOncePerPress)
{
    // Escape is not in this list, so the 27 comes from the mapping itself.
    install(bindings({{VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    send(key(NIMBRA_KEY_ESCAPE, 0, true));
    send(key(NIMBRA_KEY_ESCAPE, 0, true, true));
    send(key(NIMBRA_KEY_ESCAPE, 0, true, true));
    send(key(NIMBRA_KEY_ESCAPE, 0, false));
    EXPECT_EQ(drain(), std::vector<int16_t>{27});
    send(key(NIMBRA_KEY_ESCAPE, SHIFT, true));
    send(key(NIMBRA_KEY_ESCAPE, SHIFT, false));
    EXPECT_EQ(drain(), std::vector<int16_t>{27});
    // Only the press is suppressed. The plain release that follows must not bring the Escape back.
    send(key(NIMBRA_KEY_ESCAPE, 0, true), true);
    send(key(NIMBRA_KEY_ESCAPE, 0, false));
    EXPECT_TRUE(drain().empty());
}

TEST_F(VekKeyboardMappingTest, KeyHeldAtEnableWaitsForTheNextPress)
{
    const VekKeyboardBindings b = bindings({{VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}});
    VekKeyboardMapping_Install(&b);
    VekTestInput_BeginFrame(&input);
    // T is down in the snapshot passed to Enable, so it is blocked. Neither a repeat nor a fresh
    // press gets through until a release has been seen.
    VekTestInput_Key(&input, T, 0, true);
    VekKeyboardMapping_Enable(true, &input);
    EXPECT_TRUE(VekKeyboardMapping_Enabled());
    send(key(T, 0, true, true));
    send(key(T, 0, true));
    EXPECT_TRUE(drain().empty());
    send(key(T, 0, false));
    send(key(T, 0, true));
    EXPECT_EQ(drain(), std::vector<int16_t>{'t'});
}

TEST_F(VekKeyboardMappingTest, EnableAgainChangesNothingAndDisablingReleases)
{
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON}, {VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    send(key(SPACE, 0, true));
    send(key(T, 0, true));
    // Removes the 't' of the press, so that the empty queue further down can only mean that the
    // release queued nothing.
    drain();
    // The snapshot still shows no key down, because send does not touch it. Reading it again on
    // this second enable could lose the hold.
    VekKeyboardMapping_Enable(true, &input); // same state: the held fire stays held
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    VekKeyboardMapping_Enable(false, &input);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_TRUE(drain().empty()); // releasing a key action queues nothing
    send(key(T, 0, true));        // disabled: nothing
    EXPECT_TRUE(drain().empty());
    // The fire binding is still installed; the answer is false because the mapping is disabled.
    EXPECT_FALSE(VekKeyboardMapping_HasButtons());
}

TEST_F(VekKeyboardMappingTest, InstallReleasesAndDisables)
{
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON}}));
    EXPECT_TRUE(VekKeyboardMapping_HasButtons());
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    // Only the first entry survives: 600 is past the last scancode, 511, and 82 is no action. The
    // entry for 600 names fire, so keeping it by mistake would make HasButtons true.
    const VekKeyboardBindings keys_only = bindings({{VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT},
                                                    {VekKeySource(600, 0), VEK_ACTION_FIRE_WEAPON},
                                                    {VekKeySource(SPACE, 0), 82}});
    VekKeyboardMapping_Install(&keys_only);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_FALSE(VekKeyboardMapping_Enabled());
    VekKeyboardMapping_Enable(true, &input);
    EXPECT_FALSE(VekKeyboardMapping_HasButtons()); // the entries naming no valid key or action were left out
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_TRUE(drain().empty());
}

TEST_F(VekKeyboardMappingTest, SuppressedPressReleasesAndBlocks)
{
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON}, {VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    send(key(SPACE, 0, true));
    // A suppressed event for a key already held ends its action at once. As no release has come
    // yet, the plain press after it stays blocked.
    send(key(SPACE, 0, true, true), true);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    // A first press that is suppressed blocks its key in the same way, until the release below.
    send(key(T, 0, true), true);
    send(key(T, 0, true));
    EXPECT_TRUE(drain().empty());
    send(key(T, 0, false));
    send(key(T, 0, true));
    EXPECT_EQ(drain(), std::vector<int16_t>{'t'});
}

TEST_F(VekKeyboardMappingTest, ShortTapLatchesUntilReadAndNextFrame)
{
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON}}));
    VekTestInput_BeginFrame(&input);
    VekKeyboardMapping_BeginFrame(&input);
    send(key(SPACE, 0, true));
    // Press and release fall within one frame, so the hold is gone before any read. The latch
    // keeps the bit until it has been read and another frame has begun.
    send(key(SPACE, 0, false));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    VekKeyboardMapping_BeginFrame(&input); // not read yet: stays latched
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 1);
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 1); // still this frame
    VekKeyboardMapping_BeginFrame(&input);
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 0);

    // A held button reads through the hold, a new tap of the same bit latches again.
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 1);
    // This frame start drops the latch, since the bit was read, but the key is still down and the
    // hold keeps the button at 1. That is why the release below reads 0 at once.
    VekKeyboardMapping_BeginFrame(&input);
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 1);
    send(key(SPACE, 0, false));
    EXPECT_EQ(VekKeyboardMapping_ReadButtons(), 0);
}

TEST_F(VekKeyboardMappingTest, OverflowReleasesAndBlocksHeldKeys)
{
    install(bindings({{VekKeySource(SPACE, 0), VEK_ACTION_FIRE_WEAPON}, {VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    VekTestInput_BeginFrame(&input);
    VekTestInput_Key(&input, SPACE, 0, true);
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);
    VekTestInput_BeginFrame(&input);
    // 300 events are more than one frame's snapshot holds, which sets the overflow flag. A release
    // may be among the lost events, so the mapping can no longer rely on what it believes is held.
    for (int i = 0; i < 300; ++i) VekTestInput_Key(&input, T, 0, true, true);
    ASSERT_EQ(input.key_event_overflow, 1);
    // Fire is released, and the keys the snapshot shows as down, Space and T, are blocked until
    // each is released. The mapping itself stays enabled.
    VekKeyboardMapping_BeginFrame(&input);
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_TRUE(VekKeyboardMapping_Enabled());
    send(key(SPACE, 0, true));
    send(key(T, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 0);
    EXPECT_TRUE(drain().empty());
    send(key(SPACE, 0, false));
    send(key(SPACE, 0, true));
    EXPECT_EQ(VekInputActions_VirtualButtons(), 1);

    // While disabled an overflow changes nothing.
    VekKeyboardMapping_Suspend();
    // The snapshot still carries the overflow flag from above; handling it must not switch a
    // suspended mapping back on.
    VekKeyboardMapping_BeginFrame(&input);
    EXPECT_FALSE(VekKeyboardMapping_Enabled());
}

TEST_F(VekKeyboardMappingTest, ScancodesAboveTheTableAreIgnored)
{
    install(bindings({{VekKeySource(T, 0), VEK_ACTION_TARGET_NEXT}}));
    // 512 is the first scancode past the table and 0xFFFF the largest an event can carry. Both
    // have to be turned away before anything is indexed by scancode.
    send(key(512, 0, true));
    send(key(0xFFFF, 0, true));
    EXPECT_TRUE(drain().empty());
}

} // namespace
