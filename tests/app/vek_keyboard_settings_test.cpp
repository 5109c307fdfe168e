/*
 * Tests the editing of key bindings at three levels: the shared bindings editor with fixed rows,
 * the Keyboard page against a fake settings host, and a commit through the real configuration in a
 * temporary directory. On the page, captures, replacements, removals and restores change only a
 * draft; Commit then writes it or removes the user's section, and installs the result. The
 * interface is redrawn each frame and clicks use the positions recorded in the last one, so a test
 * draws, sends input, then draws again before it checks.
 */
#include "app/vek_keyboard_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/support/config_tree.h"
#include "app/support/settings_host_fake.h"
#include "app/vek_app_config.h"
#include "app/vek_bindings_editor.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

const NimbraUiWindowOptions kWindow = {980.0f, 1000.0f, 0.0f, 0.0f, 1, 0};

uint32_t Id(const char* label) { return VekUiTest_Id(label); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Appends without sorting or looking for duplicates. Callers sort afterwards wherever the order
// counts, as it does for Equal.
void Add(VekKeyboardBindings* list, uint32_t source, int32_t action)
{
    list->bindings[list->count++] = VekKeyboardBinding{source, action};
}

// Clicks row `row` of the list recorded in the last frame under `id`.
bool ClickRow(VekUiHarness& h, uint32_t id, int row)
{
    // Rows are one scaled row height apart and the click aims at the middle of one: row 2 is hit
    // 2.5 heights below the top of the list. This holds only while the list is not scrolled.
    const float e = h.ui->theme.row_height * h.ui->scale;
    for (int32_t i = 0; i < h.ui->record_count; ++i) {
        const NimbraUiWidgetRecord& r = h.ui->records[i];
        if (r.id != id) continue;
        h.click(r.x + 20.0f, r.y + e * ((float)row + 0.5f));
        return true;
    }
    // Tells the caller that the list was not drawn, instead of clicking somewhere else.
    return false;
}

// Uses the page's own formatter, so expected texts follow the key names and the policy in force.
std::string Format(uint32_t source)
{
    char text[128];
    VekKeyboardMapping_FormatSource(text, sizeof(text), source);
    return text;
}

// --- The shared editor ------------------------------------------------------------------

TEST(BindingsEditor, SelectingAnActionTakesItsCategoryAndRow)
{
    // The row is the action's position within its own category, not among all actions.
    const struct {
        int32_t action, category;
        int64_t row;
    } cases[] = {
        {VEK_ACTION_FIRE_WEAPON, VEK_ACTION_CATEGORY_WEAPONS, 0},
        {VEK_ACTION_CYCLE_WEAPON_GROUP, VEK_ACTION_CATEGORY_WEAPONS, 1},
        {VEK_ACTION_TOGGLE_COMPONENT_TRACKING, VEK_ACTION_CATEGORY_TARGETING, 9},
        {VEK_ACTION_VIEW_FORWARD, VEK_ACTION_CATEGORY_VIEW, 15},
        {VEK_ACTION_INFO_NEXT_ITEM, VEK_ACTION_CATEGORY_INFORMATION, 8},
    };
    for (const auto& c : cases) {
        VekBindingsEditor e;
        VekBindingsEditor_Init(&e);
        // A row left over from another action. Select must reset it to -1, or it would point into
        // the new action's bindings.
        e.binding_row = 3;
        VekBindingsEditor_Select(&e, c.action, false);
        EXPECT_EQ(e.action, c.action);
        EXPECT_EQ(e.category, c.category) << c.action;
        EXPECT_EQ(e.action_row, c.row) << c.action;
        EXPECT_EQ(e.binding_row, -1);
        EXPECT_EQ(e.detail_open, 0);
        // Selecting the same action again with true only adds the open detail.
        VekBindingsEditor_Select(&e, c.action, true);
        EXPECT_EQ(e.detail_open, 1);
    }
    VekBindingsEditor e;
    VekBindingsEditor_Init(&e);
    // A fresh editor has no selection: rows use -1 for none, because 0 is a real row, while the
    // action uses 0.
    EXPECT_EQ(e.category, 0);
    EXPECT_EQ(e.action_row, -1);
    EXPECT_EQ(e.binding_row, -1);
    EXPECT_EQ(e.action, 0);
}

TEST(BindingsEditor, AppendTakesOnlyWholeItems)
{
    char text[12] = "";
    // The separator goes only between items, so the first one is stored without the three spaces.
    EXPECT_TRUE(VekBindingsEditor_Append(text, sizeof(text), "   ", "F1"));
    EXPECT_STREQ(text, "F1");
    EXPECT_TRUE(VekBindingsEditor_Append(text, sizeof(text), "   ", "Ctrl"));
    EXPECT_STREQ(text, "F1   Ctrl"); // 9 characters
    // 9 characters plus 2 and 1 make 12, which leaves no byte of the 12 for the terminator. The
    // separator is not written either, so the text stays as it was.
    EXPECT_FALSE(VekBindingsEditor_Append(text, sizeof(text), ", ", "X")); // 12 with the terminator
    EXPECT_STREQ(text, "F1   Ctrl");
    // With an empty separator this makes 10 characters, and the terminator fits behind them.
    EXPECT_TRUE(VekBindingsEditor_Append(text, sizeof(text), "", "X")); // exactly 11
    EXPECT_STREQ(text, "F1   CtrlX");
    EXPECT_FALSE(VekBindingsEditor_Append(nullptr, 4, "", "X"));
}

class BindingsEditorUi : public ::testing::Test {
protected:
    void Frame(const std::function<void(NimbraUi*)>& body)
    {
        // The body runs between the begin and end of one window, so the tests draw only the
        // widgets they are about.
        h.frame([&](NimbraUi* ui) {
            NimbraUi_BeginWindow(ui, "Settings", &kWindow);
            body(ui);
            NimbraUi_EndWindow(ui);
        });
    }
    float RecordHeight(uint32_t id)
    {
        for (int32_t i = 0; i < h.ui->record_count; ++i) {
            if (h.ui->records[i].id == id) return h.ui->records[i].h;
        }
        // No drawn widget has this height, so a missing one fails the comparison instead of
        // passing by chance.
        return -1.0f;
    }

    VekUiHarness h;
    VekBindingsEditor e = {};
    // Ready-made rows in place of those a page would build. They are only part of the targeting
    // category, so an index here need not be the action's row in its category.
    VekBindingsRow rows[3] = {{VEK_ACTION_TARGET_NEXT, "Next Target", "T"},
                              {VEK_ACTION_TARGET_PREV, "Previous Target", "Y"},
                              {VEK_ACTION_TARGET_CLEAR, "Clear Target", "Not Bound"}};
};

TEST_F(BindingsEditorUi, TheActionsListFillsTheHeightLeftButNeverFallsBelow180)
{
    VekBindingsEditor_Init(&e);
    for (float reserved : {143.0f, 700.0f, 900.0f}) {
        float available = 0.0f;
        Frame([&](NimbraUi* ui) {
            // Measured just before the list is drawn, because the list itself uses up that height.
            available = NimbraUi_AvailableHeight(ui);
            VekBindingsEditor_Actions(&e, ui, rows, 3, reserved);
        });
        // With 800 available, for example, 143 reserved gives a list of 657, while 700 reserved
        // would leave 100 and the list takes 180.
        const float expected = available - reserved > 180.0f ? available - reserved : 180.0f;
        EXPECT_FLOAT_EQ(RecordHeight(Id("Actions")), expected) << reserved;
    }
}

TEST_F(BindingsEditorUi, ActivatingARowSelectsItsActionAndOpensTheDetail)
{
    VekBindingsEditor_Init(&e);
    e.category = VEK_ACTION_CATEGORY_TARGETING;
    auto body = [&](NimbraUi* ui) {
        VekBindingsEditor_Actions(&e, ui, rows, 3, 143.0f);
        // Begin returns true only while the detail is open, and End is called only after a true
        // Begin.
        if (VekBindingsEditor_BeginDetail(&e, ui)) {
            VekBindingsEditor_List(&e, ui, nullptr, 0, "Nothing here.");
            VekBindingsEditor_EndDetail(&e, ui);
        }
    };
    Frame(body);
    h.press(NIMBRA_KEY_DOWN);
    // With nothing selected the first Down reaches row 0 and the second row 1, both handled by the
    // next frame. Moving the selection alone must not open the detail.
    h.press(NIMBRA_KEY_DOWN);
    Frame(body);
    h.hold(NIMBRA_KEY_DOWN, false);
    EXPECT_EQ(e.action_row, 1);
    EXPECT_EQ(e.detail_open, 0);
    h.press(NIMBRA_KEY_RETURN);
    Frame(body);
    h.hold(NIMBRA_KEY_RETURN, false);
    EXPECT_EQ(e.action, VEK_ACTION_TARGET_PREV);
    EXPECT_EQ(e.detail_open, 1);
    // Return opened the detail in the frame before; this one draws it, so that its text can be
    // read.
    Frame(body);
    // The detail is a modal titled with the action's name, with the empty message.
    const std::string text = VekUiTest_SpriteText(h.ui);
    // The text is collected from the drawn glyphs and has no spaces, hence the run-together
    // strings in these tests.
    EXPECT_TRUE(Contains(text, "PreviousTarget"));
    EXPECT_TRUE(Contains(text, "CurrentBindings"));
    EXPECT_TRUE(Contains(text, "Nothinghere."));
    // Input now goes to the modal's layer rather than to the page beneath.
    EXPECT_EQ(h.ui->input_layer, 1);
    EXPECT_TRUE(h.click_on(Id("Done")));
    Frame(body);
    EXPECT_EQ(e.detail_open, 0);
}

// A player who clicks an action means to change its keys: one click opens the detail
// as the activate key does.
TEST_F(BindingsEditorUi, ClickingARowSelectsItsActionAndOpensTheDetail)
{
    VekBindingsEditor_Init(&e);
    e.category = VEK_ACTION_CATEGORY_TARGETING;
    int result = 0;
    auto body = [&](NimbraUi* ui) {
        result = VekBindingsEditor_Actions(&e, ui, rows, 3, 143.0f);
        if (VekBindingsEditor_BeginDetail(&e, ui)) VekBindingsEditor_EndDetail(&e, ui);
    };
    Frame(body);
    ASSERT_TRUE(ClickRow(h, Id("Actions"), 2));
    // Handles the click. The result is checked before another frame is drawn, since each frame
    // overwrites it.
    Frame(body);
    EXPECT_EQ(result, NIMBRA_UI_LIST_CHANGED | NIMBRA_UI_LIST_CLICKED);
    EXPECT_EQ(e.action, VEK_ACTION_TARGET_CLEAR);
    // A second editor supplies the expected row. The clicked index is 2 in the short list above,
    // but action_row must hold the row in the full category.
    VekBindingsEditor selected;
    VekBindingsEditor_Init(&selected);
    VekBindingsEditor_Select(&selected, VEK_ACTION_TARGET_CLEAR, true);
    EXPECT_EQ(e.action_row, selected.action_row); // the row of the action in its category
    EXPECT_EQ(e.detail_open, 1);
    Frame(body);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "ClearTarget"));
    EXPECT_EQ(h.ui->input_layer, 1);
}

TEST_F(BindingsEditorUi, TheConflictNamesBothActionsAndOnlyReplaceReportsTrue)
{
    for (const char* button : {"Replace", "Cancel"}) {
        int32_t open = 1;
        bool replaced = false;
        auto body = [&](NimbraUi* ui) {
            // Assigned anew each frame, so after the click it holds that frame's answer. Both
            // buttons close the modal through open; only the return value tells them apart.
            replaced = VekBindingsEditor_Conflict(ui, &open, "Ctrl+T", VEK_ACTION_TARGET_NEXT, VEK_ACTION_FIRE_WEAPON);
        };
        Frame(body);
        Frame(body); // the modal settles where its height puts it
        EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui),
                             "CONTROLALREADYBOUNDCtrl+TisassignedtoNextTarget.ReplaceitwithFireWeapon/Warhead?"));
        ASSERT_TRUE(h.click_on(Id(button)));
        Frame(body);
        EXPECT_EQ(open, 0) << button;
        EXPECT_EQ(replaced, std::string(button) == "Replace") << button;
    }
}

TEST_F(BindingsEditorUi, AChangedCategoryForgetsTheAction)
{
    VekBindingsEditor_Init(&e);
    VekBindingsEditor_Select(&e, VEK_ACTION_TARGET_NEXT, false);
    bool changed = false;
    // Drawing the selector without input must not count as a change, or the selected action would
    // be lost each frame.
    Frame([&](NimbraUi* ui) { changed = VekBindingsEditor_Category(&e, ui); });
    EXPECT_FALSE(changed);
    // Right moves from Targeting to the next category, Throttle. The selected action does not
    // belong there, so both action and row are cleared.
    h.press(NIMBRA_KEY_RIGHT);
    Frame([&](NimbraUi* ui) { changed = VekBindingsEditor_Category(&e, ui); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(e.category, VEK_ACTION_CATEGORY_THROTTLE);
    EXPECT_EQ(e.action, 0);
    EXPECT_EQ(e.action_row, -1);
}

// --- The Keyboard page ----------------------------------------------------------------------

const uint32_t kT = NIMBRA_KEY_T;
const uint32_t kY = NIMBRA_KEY_Y;
// A source holds the scancode in its low 16 bits and the modifiers from bit 16 up, so a plain
// key's source equals its scancode.
const uint32_t kCtrlF = NIMBRA_KEY_F | (NIMBRA_MOD_CTRL << 16);

class KeyboardSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        config.reset(new VekAppConfig());
        // Shipped: T next target, Y previous target, Space fire. The player moved fire
        // to Ctrl+F.
        Add(&config->shipped.keyboard, NIMBRA_KEY_SPACE, VEK_ACTION_FIRE_WEAPON);
        Add(&config->shipped.keyboard, kT, VEK_ACTION_TARGET_NEXT);
        Add(&config->shipped.keyboard, kY, VEK_ACTION_TARGET_PREV);
        Add(&config->live.keyboard, kCtrlF, VEK_ACTION_FIRE_WEAPON);
        Add(&config->live.keyboard, kT, VEK_ACTION_TARGET_NEXT);
        Add(&config->live.keyboard, kY, VEK_ACTION_TARGET_PREV);
        // Equal compares in order, and the page keeps its draft sorted. An unsorted list here
        // would make an unchanged draft look edited.
        VekKeyboardMapping_Sort(&config->live.keyboard);
        VekKeyboardMapping_Sort(&config->shipped.keyboard);
        state.reset(new VekKeyboardSettingsState());
        // Open takes the live list as the starting draft, so the configuration has to be complete
        // before this call. The frame after it records the widgets that the first click needs.
        VekKeyboardSettings_Open(state.get(), config.get());
        Frame();
    }
    void TearDown() override { VekKeyboardMapping_Reset(); }

    void Frame()
    {
        // The result is kept so that a test can see whether the window was asked to close in that
        // frame.
        last = h.frame([&](NimbraUi* ui) {
            NimbraUi_BeginWindow(ui, "Settings", &kWindow);
            VekKeyboardSettings_Draw(state.get(), ui);
            // Drawn after the page and inside the same window, so that an open modal lies on top.
            VekKeyboardSettings_DrawModals(state.get(), ui, config.get());
            NimbraUi_EndWindow(ui);
        });
    }
    // Two frames: a centred modal takes the height of its content a frame late, and
    // moves once more after its content changed.
    void Settle()
    {
        Frame();
        Frame();
    }
    // Clicks a widget where it settled.
    void Click(const char* label)
    {
        Settle();
        // A failed ASSERT in this helper, as in Capture, ends only the helper; the test that
        // called it runs on.
        ASSERT_TRUE(h.click_on(Id(label))) << label;
        Frame();
    }
    // Presses a combination in the capture row of that label.
    void Capture(const char* row, int32_t key, uint8_t modifiers = 0)
    {
        Settle();
        ASSERT_TRUE(h.click_on(Id(row))) << row;
        Frame();
        // The click must have started a capture for exactly this row, otherwise the key would go
        // to the page.
        ASSERT_EQ(h.ui->keyboard_capture.id, Id(row)) << row;
        // Takes the pointer off the widgets, so that in the frames below only the key can act.
        h.move(-100.0f, -100.0f);
        Frame();
        // The modifiers come with the key event itself, so a capture of Ctrl+F needs no Ctrl key
        // event.
        h.key_down(key, modifiers);
        Frame();
        h.key_up(key, modifiers);
        Frame();
        // One combination ends the capture, whether the page accepts it or reports an error.
        ASSERT_EQ(h.ui->keyboard_capture.id, 0u);
    }
    void OpenDetail(int32_t action)
    {
        // Sets the editor directly instead of clicking through category and list, so any action
        // can be opened from any state.
        VekBindingsEditor_Select(&state->editor, action, true);
        Frame();
    }
    int32_t ActionOf(uint32_t source)
    {
        // Looks in the draft, not in the configuration, so it shows edits that are not committed.
        // 0 stands for an unbound key, since no action has that number.
        const int32_t at = VekKeyboardMapping_Find(&state->draft, source);
        return at < 0 ? 0 : state->draft.bindings[at].action;
    }

    VekUiHarness h;
    // Counts the page's set, restore and install calls and keeps the lists passed to them. A
    // refuse text makes the commit fail with that message.
    VekTestSettingsHost host;
    std::unique_ptr<VekAppConfig> config;
    std::unique_ptr<VekKeyboardSettingsState> state;
    NimbraUiFrameResult last = {};
};

TEST_F(KeyboardSettingsTest, FindBindingSelectsTheRowOfAnExistingKey)
{
    // Y belongs to the previous target, which is row 2 of its category. Finding a key only selects
    // the action and leaves the detail closed.
    Capture("Find Binding...", NIMBRA_KEY_Y);
    EXPECT_EQ(state->editor.action, VEK_ACTION_TARGET_PREV);
    EXPECT_EQ(state->editor.category, VEK_ACTION_CATEGORY_TARGETING);
    EXPECT_EQ(state->editor.action_row, 2);
    EXPECT_EQ(state->editor.detail_open, 0);
    EXPECT_STREQ(state->error, "");

    // Reserved and unsupported combinations get their own message, although they are not bound
    // either. The last row succeeds and must clear the error left by the row before it.
    const struct {
        int32_t key;
        uint8_t modifiers;
        const char* error;
    } cases[] = {
        {NIMBRA_KEY_F, 0, "This key combination is not bound."},              // F alone is not Ctrl+F
        {NIMBRA_KEY_RETURN, NIMBRA_MOD_ALT, "This key combination is reserved for the application."},
        {NIMBRA_KEY_P, NIMBRA_MOD_GUI, "This key combination is reserved for the application."},
        {500, 0, "This key combination is not supported."},                   // a key without a name
        {NIMBRA_KEY_F, NIMBRA_MOD_CTRL, ""},
    };
    for (const auto& c : cases) {
        Capture("Find Binding...", c.key, c.modifiers);
        EXPECT_STREQ(state->error, c.error) << c.key;
    }
    // The last search, Ctrl+F, decides the selection. Searching never marks the draft as changed.
    EXPECT_EQ(state->editor.action, VEK_ACTION_FIRE_WEAPON);
    EXPECT_EQ(state->dirty, 0);
}

TEST_F(KeyboardSettingsTest, AnotherActionsKeyAsksBeforeItMoves)
{
    // Cancel has to come first. The second round meets the same conflict only if the first one
    // left T with its owner.
    for (const char* answer : {"Cancel", "Replace"}) {
        OpenDetail(VEK_ACTION_FIRE_WEAPON);
        Capture("Add Binding...", NIMBRA_KEY_T);
        ASSERT_EQ(state->conflict_open, 1) << answer;
        EXPECT_EQ(state->conflict_owner, VEK_ACTION_TARGET_NEXT);
        EXPECT_EQ(state->conflict_source, kT);
        EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "TisassignedtoNextTarget.ReplaceitwithFireWeapon/Warhead?"));
        Click(answer);
        EXPECT_EQ(state->conflict_open, 0);
    }
    // Cancel changed nothing; Replace moved T to fire.
    EXPECT_EQ(ActionOf(kT), VEK_ACTION_FIRE_WEAPON);
    EXPECT_EQ(ActionOf(kCtrlF), VEK_ACTION_FIRE_WEAPON);
    EXPECT_EQ(ActionOf(kY), VEK_ACTION_TARGET_PREV);
    // Replace hands the existing entry for T to fire, so there are still three bindings, though
    // one action has none left.
    EXPECT_EQ(state->draft.count, 3u);
    EXPECT_EQ(state->dirty, 1);
    // The detail shows again, with both keys of fire.
    Frame();
    EXPECT_EQ(state->editor.detail_open, 1);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Ctrl+F"));
}

TEST_F(KeyboardSettingsTest, ConflictCancelLeavesBothListsUntouched)
{
    OpenDetail(VEK_ACTION_FIRE_WEAPON);
    // A full copy, compared in order, also catches an entry that was removed and added back in
    // another place.
    const VekKeyboardBindings before = state->draft;
    Capture("Add Binding...", NIMBRA_KEY_Y);
    Click("Cancel");
    EXPECT_TRUE(VekKeyboardMapping_Equal(&before, &state->draft));
    EXPECT_EQ(state->dirty, 0);
}

TEST_F(KeyboardSettingsTest, AKeyTheActionHasSelectsItsRowInsteadOfAddingIt)
{
    // Written straight into the draft, past the page, so it must be sorted by hand before the
    // editor shows it.
    Add(&state->draft, NIMBRA_KEY_A, VEK_ACTION_FIRE_WEAPON);
    Add(&state->draft, NIMBRA_KEY_B, VEK_ACTION_FIRE_WEAPON);
    VekKeyboardMapping_Sort(&state->draft);
    OpenDetail(VEK_ACTION_FIRE_WEAPON);
    Capture("Add Binding...", NIMBRA_KEY_B);
    EXPECT_EQ(state->editor.binding_row, 1); // A, B, Ctrl+F
    // Three bindings from the setup and the two added here. Capturing B again must not make a
    // sixth.
    EXPECT_EQ(state->draft.count, 5u);
    EXPECT_EQ(state->conflict_open, 0);
    Capture("Add Binding...", NIMBRA_KEY_F, NIMBRA_MOD_CTRL);
    // Rows count within the action's own keys: A is 0, B is 1 and Ctrl+F is 2, whatever their
    // places in the whole draft.
    EXPECT_EQ(state->editor.binding_row, 2);
}

TEST_F(KeyboardSettingsTest, AddingAndRemovingKeysKeepsTheDraftSortedAndCleanWhenItMatches)
{
    OpenDetail(VEK_ACTION_TARGET_NEXT);
    Capture("Add Binding...", NIMBRA_KEY_N);
    EXPECT_EQ(ActionOf(NIMBRA_KEY_N), VEK_ACTION_TARGET_NEXT);
    EXPECT_EQ(state->dirty, 1);
    // Sorted by action, then key: fire, next target (N before T), previous target.
    EXPECT_EQ(state->draft.bindings[1].source, (uint32_t)NIMBRA_KEY_N);
    EXPECT_EQ(state->draft.bindings[2].source, kT);
    Frame();
    // Remove N again: the draft equals the committed list.
    state->editor.binding_row = 0;
    // Row 0 of this action is N, although N is entry 1 of the draft. The frame lets the page draw
    // with that row selected before the button is clicked.
    Frame();
    Click("Remove Binding");
    EXPECT_EQ(ActionOf(NIMBRA_KEY_N), 0);
    // Dirty comes from comparing the draft with the committed list, so undoing an edit by hand
    // makes the page unchanged again.
    EXPECT_EQ(state->dirty, 0);
    // Remove T and add it back: clean again.
    state->editor.binding_row = 0;
    Frame();
    Click("Remove Binding");
    EXPECT_EQ(state->dirty, 1);
    // The removed row is no longer there, so the selection is dropped rather than passed to the
    // next key.
    EXPECT_EQ(state->editor.binding_row, -1);
    // T has to return to its sorted place; added at the end, the list would hold the same keys and
    // still compare as different.
    Capture("Add Binding...", NIMBRA_KEY_T);
    EXPECT_EQ(state->dirty, 0);
    char message[256] = "x";
    EXPECT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    // Committing an unchanged draft succeeds without writing, restoring or installing anything.
    // The sum is 0 only if all three counts are.
    EXPECT_EQ(host.set_keyboard + host.restore_keyboard + host.install_keyboard, 0);
}

TEST_F(KeyboardSettingsTest, RestoreThenCommitRemovesTheUserSection)
{
    // The first button only opens the question; the draft changes when Restore is clicked.
    Click("Restore Defaults");
    EXPECT_EQ(state->restore_open, 1);
    Click("Restore");
    EXPECT_EQ(state->restore_open, 0);
    // Remembers that the draft is the shipped list by request, so that Commit removes the user's
    // section instead of writing a copy of the defaults.
    EXPECT_EQ(state->restore_pending, 1);
    EXPECT_EQ(state->dirty, 1);
    EXPECT_TRUE(VekKeyboardMapping_Equal(&state->draft, &config->shipped.keyboard));
    char message[256] = "";
    ASSERT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message))) << message;
    EXPECT_EQ(host.restore_keyboard, 1);
    EXPECT_EQ(host.set_keyboard, 0);
    // Restoring also has to install the list, or the running mapping would go on using the old
    // keys.
    EXPECT_EQ(host.install_keyboard, 1);
    EXPECT_TRUE(VekKeyboardMapping_Equal(host.installed_keyboard.get(), &config->shipped.keyboard));
    // The committed list moves along with the commit, which is what makes the page unchanged
    // again.
    EXPECT_TRUE(VekKeyboardMapping_Equal(&state->committed, &config->shipped.keyboard));
    EXPECT_EQ(state->dirty, 0);
    EXPECT_EQ(state->restore_pending, 0);
}

TEST_F(KeyboardSettingsTest, RestorePlusAnEditWritesTheWholeList)
{
    Click("Restore Defaults");
    Click("Restore");
    OpenDetail(VEK_ACTION_TARGET_CLEAR);
    Capture("Add Binding...", NIMBRA_KEY_O);
    // After the edit the draft is no longer the shipped list. Had the pending restore stayed set,
    // Commit would remove the section and lose the new key.
    EXPECT_EQ(state->restore_pending, 0);
    EXPECT_EQ(state->dirty, 1);
    char message[256] = "";
    ASSERT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message))) << message;
    EXPECT_EQ(host.restore_keyboard, 0);
    ASSERT_EQ(host.set_keyboard, 1);
    // The whole list is written, not just the difference: the three shipped bindings and the added
    // O, in sorted order.
    VekKeyboardBindings expected = config->shipped.keyboard;
    Add(&expected, NIMBRA_KEY_O, VEK_ACTION_TARGET_CLEAR);
    VekKeyboardMapping_Sort(&expected);
    EXPECT_TRUE(VekKeyboardMapping_Equal(host.written_keyboard.get(), &expected));
    EXPECT_TRUE(VekKeyboardMapping_Equal(host.installed_keyboard.get(), &expected));
}

TEST_F(KeyboardSettingsTest, RestoreCancelChangesNothing)
{
    Click("Restore Defaults");
    Click("Cancel");
    // Closing the question must leave no pending restore behind, or a later commit could drop the
    // player's keys.
    EXPECT_EQ(state->restore_open, 0);
    EXPECT_EQ(state->restore_pending, 0);
    EXPECT_EQ(state->dirty, 0);
}

TEST_F(KeyboardSettingsTest, RowsShowOnlyTheKeysThatFitWhole)
{
    // Thirteen keys of 16 characters, three spaces apart, are 244 characters; a last
    // key of 8 makes exactly 255 and is shown, one of 9 would make 256 and is not.
    const struct {
        uint32_t last;
        size_t length;
    } cases[] = {
        {NIMBRA_KEY_F10 | (NIMBRA_MOD_CTRL << 16), 255},  // "Ctrl+F10"
        {NIMBRA_KEY_F10 | (NIMBRA_MOD_SHIFT << 16), 244}, // "Shift+F10"
    };
    for (const auto& c : cases) {
        state->draft = VekKeyboardBindings{};
        std::string all;
        for (int32_t k = 0; k < 13; ++k) {
            // 7 sets Ctrl, Alt and Shift, so the 13 letters from A to M each format to 16
            // characters.
            const uint32_t source = (uint32_t)(NIMBRA_KEY_A + k) | (7u << 16);
            Add(&state->draft, source, VEK_ACTION_FIRE_WEAPON);
            all += (all.empty() ? "" : "   ") + Format(source);
        }
        Add(&state->draft, c.last, VEK_ACTION_FIRE_WEAPON);
        // One more key of 8 characters. In the second case it would fit exactly, 244 + 3 + 8 =
        // 255, but the expected length stays 244: the row ends at the first key that does not fit
        // instead of skipping it.
        Add(&state->draft, NIMBRA_KEY_F11 | (NIMBRA_MOD_CTRL << 16), VEK_ACTION_FIRE_WEAPON);
        // Guards the arithmetic above: if the format changed, this fails before the lengths do.
        ASSERT_EQ(Format((uint32_t)NIMBRA_KEY_A | (7u << 16)), "Ctrl+Alt+Shift+A");
        // One slot for every action, so the rows of whichever category is chosen fit.
        VekBindingsRow rows[VEK_INPUT_ACTION_LAST];
        state->editor.category = VEK_ACTION_CATEGORY_WEAPONS;
        const size_t n = VekKeyboardSettings_ActionRows(state.get(), rows);
        ASSERT_GT(n, 1u);
        EXPECT_EQ(rows[0].id, VEK_ACTION_FIRE_WEAPON);
        EXPECT_STREQ(rows[0].label, "Fire Weapon / Warhead");
        const std::string expected = c.length == 255 ? all + "   " + Format(c.last) : all;
        EXPECT_EQ(std::string(rows[0].detail), expected);
        EXPECT_EQ(std::strlen(rows[0].detail), c.length);
        EXPECT_STREQ(rows[1].detail, "Not Bound");
    }
}

TEST_F(KeyboardSettingsTest, EscapeIsNeverBound)
{
    OpenDetail(VEK_ACTION_ESCAPE);
    const VekKeyboardBindings before = state->draft;
    // Shift+Escape must behave as plain Escape does; otherwise it could slip into the list as a
    // combination of its own.
    for (uint8_t modifiers : {(uint8_t)0, (uint8_t)NIMBRA_MOD_SHIFT}) {
        Click("Add Binding...");
        h.move(-100.0f, -100.0f);
        Frame();
        h.key_down(NIMBRA_KEY_ESCAPE, modifiers);
        Frame();
        h.key_up(NIMBRA_KEY_ESCAPE);
        EXPECT_EQ(h.ui->keyboard_capture.id, 0u);
        // Checked before another frame is drawn, because last still holds the result of the frame
        // that saw the press. Escape must end only the capture, not ask the window to close.
        EXPECT_EQ(last.close_requested, 0);
        Frame();
        // The detail is still open: Escape ended the capture only.
        EXPECT_EQ(state->editor.detail_open, 1);
    }
    EXPECT_TRUE(VekKeyboardMapping_Equal(&before, &state->draft));
    // Were it captured, the page would refuse it as the application's.
    EXPECT_NE(VekKeyboardMapping_Shortcut(NIMBRA_KEY_ESCAPE), VEK_SHORTCUT_NONE);
}

TEST_F(KeyboardSettingsTest, The257thBindingIsRefused)
{
    state->draft = VekKeyboardBindings{};
    for (uint32_t i = 0; i < VEK_KEYBOARD_BINDINGS_MAX; ++i) {
        // Makes distinct sources from twelve function keys and a rising modifier value: entry 13
        // is F2 with modifier value 1. The later values go beyond what a real binding may have,
        // which does not matter here, as they bypass the page's checks.
        Add(&state->draft, (uint32_t)(NIMBRA_KEY_F1 + i % 12) | ((i / 12) << 16), VEK_ACTION_PAUSE);
    }
    OpenDetail(VEK_ACTION_TARGET_NEXT);
    Capture("Add Binding...", NIMBRA_KEY_Q);
    EXPECT_STREQ(state->error, "The keyboard has reached its binding capacity.");
    // The refused key must not be stored past the end of the array, nor push out an existing
    // entry.
    EXPECT_EQ(state->draft.count, (uint64_t)VEK_KEYBOARD_BINDINGS_MAX);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Thekeyboardhasreacheditsbindingcapacity."));
    // A key already in the list is still found.
    Capture("Add Binding...", NIMBRA_KEY_F1);
    // Plain F1 is entry 0 and belongs to Pause. The search for an owner comes before the capacity
    // check, since replacing an entry needs no free place.
    EXPECT_EQ(state->conflict_open, 1);
}

TEST_F(KeyboardSettingsTest, ARefusedCommitReturnsTheConfigurationsMessageAndKeepsTheDraft)
{
    OpenDetail(VEK_ACTION_TARGET_CLEAR);
    Capture("Add Binding...", NIMBRA_KEY_O);
    const VekKeyboardBindings draft = state->draft;
    host.refuse = "config.yaml:4:7: keyboard binding is invalid";
    char message[256] = "";
    EXPECT_FALSE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "config.yaml:4:7: keyboard binding is invalid");
    // Installing follows only after a successful write, so the running keys never differ from the
    // saved ones because of a refusal.
    EXPECT_EQ(host.install_keyboard, 0);
    EXPECT_EQ(state->dirty, 1);
    EXPECT_TRUE(VekKeyboardMapping_Equal(&draft, &state->draft));
    // The draft was kept, so the same commit can simply be tried again once the refusal is gone.
    host.refuse.clear();
    EXPECT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message)));
    EXPECT_TRUE(VekKeyboardMapping_Equal(&state->committed, &draft));
    EXPECT_EQ(host.install_keyboard, 1);
}

// A key pressed where no capture waits is never dropped unnoticed: the page says how
// a key is bound, on the page and in an action's detail, naming the key. The
// application's shortcuts and the navigation keys do their own work.
TEST_F(KeyboardSettingsTest, AKeyNoCaptureTakesSaysHowKeysAreBound)
{
    // Sends a key without clicking a capture row first. The error is set in the frame that sees
    // the press and is drawn in the next.
    auto press = [&](int32_t key, uint8_t modifiers) {
        h.key_down(key, modifiers);
        Frame();
        h.key_up(key, modifiers);
    };
    press(NIMBRA_KEY_K, 0);
    EXPECT_STREQ(state->error,
                 "To bind K, open an action (click it, or select it and press Return), then choose Add Binding... and "
                 "press the key.");
    Frame();
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "TobindK,openanaction"));
    Click("Dismiss Error");
    // A shortcut of the application, a navigation key and a modifier on its own. The error was
    // dismissed just before, so an empty text shows that none of them set it.
    for (const auto& quiet : {std::pair<int32_t, uint8_t>{NIMBRA_KEY_P, NIMBRA_MOD_GUI}, {NIMBRA_KEY_DOWN, 0},
                              {NIMBRA_KEY_LCTRL, 0}}) {
        press(quiet.first, quiet.second);
        EXPECT_STREQ(state->error, "") << quiet.first;
    }
    // The message names the whole combination, not only the key.
    press(NIMBRA_KEY_K, NIMBRA_MOD_SHIFT);
    EXPECT_STREQ(state->error,
                 "To bind Shift+K, open an action (click it, or select it and press Return), then choose Add "
                 "Binding... and press the key.");
    Click("Dismiss Error");

    // A click on the first row of the weapons opens its detail; a key pressed there
    // changes nothing and says how to add it.
    state->editor.action_row = -1;
    Settle();
    ASSERT_TRUE(ClickRow(h, Id("Actions"), 0));
    Frame();
    ASSERT_EQ(state->editor.detail_open, 1);
    EXPECT_EQ(state->editor.action, VEK_ACTION_FIRE_WEAPON);
    Settle();
    const VekKeyboardBindings before = state->draft;
    press(NIMBRA_KEY_K, 0);
    // The action is already chosen here, so the text is shorter than on the page and goes straight
    // to the button.
    EXPECT_STREQ(state->error, "To add K, choose Add Binding... first, then press the key.");
    EXPECT_TRUE(VekKeyboardMapping_Equal(&before, &state->draft));
    Frame();
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "ToaddK,chooseAddBinding...first"));
    EXPECT_EQ(state->editor.detail_open, 1);
    // Through the capture the key is bound, and the line is gone.
    Capture("Add Binding...", NIMBRA_KEY_K);
    EXPECT_EQ(ActionOf(NIMBRA_KEY_K), VEK_ACTION_FIRE_WEAPON);
    // A successful capture clears the message, so that the advice does not remain after it was
    // followed.
    EXPECT_STREQ(state->error, "");
}

TEST_F(KeyboardSettingsTest, ErrorLineDismissAndCancelCapture)
{
    Capture("Find Binding...", NIMBRA_KEY_K);
    EXPECT_TRUE(Contains(VekUiTest_SpriteText(h.ui), "Thiskeycombinationisnotbound."));
    Click("Dismiss Error");
    EXPECT_STREQ(state->error, "");
    // Cancel: the running capture and every modal.
    OpenDetail(VEK_ACTION_FIRE_WEAPON);
    Click("Add Binding...");
    // Set by hand so that a single call finds the detail, both questions and a running capture,
    // and has to end them all.
    state->conflict_open = 1;
    state->restore_open = 1;
    h.frame([&](NimbraUi* ui) { VekKeyboardSettings_CancelCapture(state.get(), ui); });
    EXPECT_EQ(h.ui->keyboard_capture.id, 0u);
    EXPECT_EQ(state->editor.detail_open, 0);
    EXPECT_EQ(state->conflict_open, 0);
    EXPECT_EQ(state->restore_open, 0);
}

// Through the application's own configuration: the user document gets the whole
// keyboard section, or loses it on restore.
TEST(KeyboardSettingsConfig, CommitWritesAndRestoreRemovesTheUserSection)
{
    VekKeyboardMapping_Reset();
    VekTempDir dir;
    VekTestConfig_WriteResources(dir, VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
    NimbraVfs* vfs = VekTestConfig_CreateVfs(dir);
    ASSERT_NE(vfs, nullptr);
    auto config = std::make_unique<VekAppConfig>();
    char message[512] = "";
    // Loading reads through the virtual file system, so the resources have to be written and the
    // file system created first.
    ASSERT_TRUE(VekAppConfig_Load(vfs, config.get(), message, sizeof(message))) << message;
    auto state = std::make_unique<VekKeyboardSettingsState>();
    VekKeyboardSettings_Open(state.get(), config.get());
    // Nothing of the user's exists at the start, so a section found later can only come from the
    // commit.
    EXPECT_EQ(NimbraConfigFile_GetNode(config->user_document, "input.keyboard"), nullptr);

    Add(&state->draft, NIMBRA_KEY_K | (NIMBRA_MOD_ALT << 16), VEK_ACTION_INFO_HELP);
    VekKeyboardMapping_Sort(&state->draft);
    // The draft was edited past the page, so sorting and marking it are done by hand. A commit of
    // an unmarked draft would write nothing.
    state->dirty = 1;
    ASSERT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message))) << message;
    EXPECT_NE(NimbraConfigFile_GetNode(config->user_document, "input.keyboard"), nullptr);
    // The live list has to take the new key at once, without the configuration being loaded again.
    EXPECT_GE(VekKeyboardMapping_Find(&config->live.keyboard, NIMBRA_KEY_K | (NIMBRA_MOD_ALT << 16)), 0);
    EXPECT_TRUE(VekKeyboardMapping_Equal(&state->committed, &config->live.keyboard));

    state->draft = config->shipped.keyboard;
    // Repeats by hand what the Restore button leaves behind: the shipped list as draft, with a
    // pending restore and a changed page.
    state->restore_pending = 1;
    state->dirty = 1;
    ASSERT_TRUE(VekKeyboardSettings_Commit(state.get(), config.get(), message, sizeof(message))) << message;
    // The section must be gone altogether, not filled with the shipped keys, so that the defaults
    // apply again.
    EXPECT_EQ(NimbraConfigFile_GetNode(config->user_document, "input.keyboard"), nullptr);
    EXPECT_LT(VekKeyboardMapping_Find(&config->live.keyboard, NIMBRA_KEY_K | (NIMBRA_MOD_ALT << 16)), 0);

    // The configuration was loaded through the file system, so it is destroyed first.
    VekAppConfig_Destroy(config.get());
    NimbraVfs_Destroy(vfs);
    // The mapping is global, so the lists committed here must not reach the next test.
    VekKeyboardMapping_Reset();
}

} // namespace
