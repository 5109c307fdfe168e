/*
 * Drives list boxes, tab bars, scroll regions and modals with simulated keyboard, mouse and pad
 * input and checks the selection, scroll offset, focus, result flags and sounds that follow. Input
 * queued on the harness takes effect in the next frame call, which runs a page body that declares
 * the UI anew. Page structs go in through std::ref, so the test reads the state the frame wrote
 * and not that of a copy. Scroll offsets and focus live in the UI context and are looked up by
 * hashed label. Expected numbers follow from content 700 wide and rows of 40 with gaps of 10.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_hooks.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Content at x 118, rows from y 114, 50 pixels apart.
const NimbraUiWindowOptions kPlaced = {736.0f, 900.0f, 100.0f, 50.0f, 0, 0};

// Gives the id of a widget declared directly in a window or modal. The label is hashed from the
// root seed alone; the window or modal title does not go into it. Widgets between PushId and PopId
// get other ids and cannot be found this way.
uint32_t Id(const char* label) { return ui_make_child_id(2166136261u, label); }

// Builds one row per flag word. In these tests a flag of 1 disables a row and 0 leaves it enabled.
std::vector<NimbraUiListItem> Items(const std::vector<uint32_t>& flags)
{
    std::vector<NimbraUiListItem> items;
    // Static, because the rows keep pointers to these names after the return. Labels repeat from
    // row 20 on.
    static const char* names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9",
                                  "r10", "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19"};
    for (size_t i = 0; i < flags.size(); ++i) items.push_back({nullptr, names[i % 20], nullptr, flags[i]});
    return items;
}

// Frame body with a list between two buttons, so that tests can see focus enter and leave the list
// at both ends. The selection carries over between frames, while result holds the flags of the
// last frame alone.
struct ListPage {
    std::vector<NimbraUiListItem> items;
    size_t selected = NIMBRA_UI_LIST_NONE;
    float height = 200.0f; // five rows of 40
    int result = 0;
    void operator()(NimbraUi* ui)
    {
        NimbraUi_BeginWindow(ui, "Lists", &kPlaced);
        NimbraUi_Button(ui, "Above");
        result = NimbraUi_ListBox(ui, "List", items.data(), items.size(), &selected, height);
        NimbraUi_Button(ui, "Below");
        NimbraUi_EndWindow(ui);
    }
};


// The list starts at y 164 (after the button row) and is 200 high.
const float kListY = 164.0f;

// The list keeps its scroll offset in value0, in pixels from the top of the content: at 80 the
// first two rows of 40 are hidden.
float ListScroll(NimbraUi* ui) { return ui_state(ui, Id("List"))->value0; }

// --- List box -------------------------------------------------------------------------

TEST(NimbraUiListBox, MoveCountTable)
{
    // Rows 0, 2 and 4 are enabled, so one step down from 0 lands on 2. With no selection, a step
    // down enters at the first enabled row and a step up at the last, and entering counts as one
    // move.
    const auto items = Items({0, 1, 0, 1, 0});
    struct Case {
        size_t from;
        int32_t steps;
        size_t to;
        // Steps really taken. Five steps from row 0 end at row 4 with 2 moved, which tells the
        // caller that three were left over.
        int32_t moved;
    } cases[] = {
        {NIMBRA_UI_LIST_NONE, 1, 0, 1}, {NIMBRA_UI_LIST_NONE, -1, 4, 1}, {0, 1, 2, 1}, {0, 2, 4, 2},
        {0, 5, 4, 2},                   {4, -1, 2, 1},                   {4, -9, 0, 2}, {2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that leaves the count unwritten fails.
        int32_t moved = -1;
        EXPECT_EQ(list_move_count(items.data(), items.size(), c.from, c.steps, &moved), c.to) << c.from << c.steps;
        EXPECT_EQ(moved, c.moved);
    }
    const auto none = Items({1, 1});
    // Without an enabled row the selection stays at none. The count pointer may be null.
    EXPECT_EQ(list_move_count(none.data(), none.size(), NIMBRA_UI_LIST_NONE, 1, nullptr), NIMBRA_UI_LIST_NONE);
}

// A selection on a disabled row is dropped when there is no enabled row to take its place, and
// Home finds no row to select either.
TEST(NimbraUiListBox, AllDisabledHasNoSelection)
{
    VekUiHarness h;
    ListPage page;
    page.items = Items({1, 1, 1});
    page.selected = 1;
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, NIMBRA_UI_LIST_NONE);
    // Set by hand so that Home reaches the list, whatever the earlier Down did to the focus.
    h.ui->focused = Id("List");
    h.press(UI_KEY_HOME);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, NIMBRA_UI_LIST_NONE);
}

// Arrow steps are spent on rows first. Steps left over at either end of the list move the focus on
// to the neighbouring widget.
TEST(NimbraUiListBox, StepsPastTheEndsMoveFocusOn)
{
    VekUiHarness h;
    ListPage page;
    page.items = Items({0, 0, 0, 1});
    h.frame(std::ref(page));
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page)); // Above -> List
    EXPECT_EQ(h.ui->focused, Id("List"));
    EXPECT_EQ(page.selected, NIMBRA_UI_LIST_NONE);
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 0u);
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_CHANGED);
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_MOVE);
    // Two presses in one frame go from row 0 over row 1 to row 2.
    h.press(UI_KEY_DOWN, 2);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 2u); // the last enabled row
    EXPECT_EQ(h.ui->focused, Id("List"));
    // No enabled row is left below, so the step goes to the focus and the selection stays.
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 2u);
    EXPECT_EQ(h.ui->focused, Id("Below"));
    // Returns from Below to the list, where row 2 is still selected; the three steps that follow
    // start there.
    h.press(UI_KEY_UP);
    h.frame(std::ref(page));
    h.press(UI_KEY_UP, 3);
    h.frame(std::ref(page)); // two steps in the list, one left over
    EXPECT_EQ(page.selected, 0u);
    EXPECT_EQ(h.ui->focused, Id("Above"));
}

// Page keys move by as many enabled rows as fit in the view, 200 / 40 = 5. The view then scrolls
// just far enough to show the selected row.
TEST(NimbraUiListBox, PageKeysHomeEndAndScrolling)
{
    VekUiHarness h;
    ListPage page;
    std::vector<uint32_t> flags(20, 0);
    flags[2] = 1;
    page.items = Items(flags);
    page.selected = 0;
    h.frame(std::ref(page));
    h.ui->focused = Id("List");
    h.press(UI_KEY_PAGEDOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 6u); // five enabled rows: 1, 3, 4, 5, 6
    // Row 6 ends at 280; the view is 200 high: the row becomes the last visible one.
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 80.0f);
    h.press(UI_KEY_END);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 19u);
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 600.0f); // the most it scrolls: 800 - 200
    // Five rows up from 19 is row 14. Its top at 14 * 40 = 560 lies above the view, which starts
    // at 600.
    h.press(UI_KEY_PAGEUP);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 14u);
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 560.0f); // scrolled up to the row's top
    h.press(UI_KEY_HOME);
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 0u);
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 0.0f);

    // The wheel scrolls three rows a notch and, with a row selected, stays put.
    h.move(300.0f, kListY + 50.0f);
    // Two notches of three rows make 2 * 3 * 40 = 240. Row 0 stays selected although it is now out
    // of view.
    h.wheel(-2);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 240.0f);
    // A frame without input must not pull the selected row back into view, or the wheel could not
    // be used to look around.
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 240.0f);
    // 240 + 9 * 120 = 1320 is past the end and is held at 600.
    h.wheel(-9);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 600.0f);
}

TEST(NimbraUiListBox, RowsShowPrefixLabelAndDetail)
{
    VekUiHarness h;
    ListPage page;
    // The marked row draws a > before its label. The third row has a null label and an empty
    // detail and adds no text.
    page.items = {{nullptr, "alpha", "12", 0}, {nullptr, "beta", nullptr, NIMBRA_UI_LIST_MARKED},
                  {nullptr, nullptr, "", 0}};
    h.frame(std::ref(page));
    // Spaces have no image; the title, the buttons and the rows in order.
    EXPECT_EQ(VekUiTest_SpriteText(h.ui), "ListsAbovealpha12>betaBelow");
}

TEST(NimbraUiListBox, ClicksAndDoubleClicks)
{
    VekUiHarness h;
    ListPage page;
    std::vector<uint32_t> flags(20, 0);
    flags[3] = 1;
    page.items = Items(flags);
    h.frame(std::ref(page));
    // 85 / 40 falls in row 2. Nothing was selected before, so one frame reports the change, the
    // activation and the click together. The second double click finds the row already selected
    // and leaves out the change flag.
    h.double_click(300.0f, kListY + 85.0f); // row 2
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 2u);
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_CHANGED | NIMBRA_UI_LIST_ACTIVATED | NIMBRA_UI_LIST_CLICKED);
    EXPECT_EQ(h.ui->focused, Id("List"));
    h.double_click(300.0f, kListY + 85.0f);
    h.frame(std::ref(page));
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_ACTIVATED | NIMBRA_UI_LIST_CLICKED);
    // 125 / 40 falls in row 3. The click is not even reported as a click, and row 2 stays
    // selected.
    h.click(300.0f, kListY + 125.0f); // row 3 is disabled
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 2u);
    EXPECT_EQ(page.result, 0);
    // One click selects a row and says it was clicked; on the selected row it only says so.
    h.click(300.0f, kListY + 165.0f); // row 4
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 4u);
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_CHANGED | NIMBRA_UI_LIST_CLICKED);
    // Result flags last one frame: without new input the list reports 0.
    h.frame(std::ref(page));
    EXPECT_EQ(page.result, 0);
    h.click(300.0f, kListY + 165.0f);
    h.frame(std::ref(page));
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_CLICKED);
    // This is 4 pixels inside the content's right edge at 818. The height is that of the first
    // row, yet a press on the bar selects nothing.
    h.click(118.0f + 700.0f - 4.0f, kListY + 10.0f); // on the scroll bar
    h.frame(std::ref(page));
    EXPECT_EQ(page.selected, 4u);
    EXPECT_EQ(page.result, 0);
    // The list still has the focus, so the key activates row 4. The click flag stays out, which
    // lets a caller tell the key from the mouse.
    h.press(UI_KEY_RETURN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.result, NIMBRA_UI_LIST_ACTIVATED);
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_ACTIVATE);
}

// Pressing on the bar puts the centre of the thumb under the pointer, and the drag lasts until the
// button is released.
TEST(NimbraUiListBox, BarDragScrolls)
{
    VekUiHarness h;
    ListPage page;
    page.items = Items(std::vector<uint32_t>(20, 0));
    page.selected = 0;
    h.frame(std::ref(page));
    const float bar_x = 118.0f + 700.0f - 4.0f;
    h.mouse_down(bar_x, kListY + 100.0f);
    h.frame(std::ref(page));
    // Thumb 50 high (200^2 / 800): (100 - 25) / 150 of 600.
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 300.0f);
    // The drag goes on outside the list: (400 - 25) / 150 is above 1 and is held at the maximum.
    h.move(bar_x, kListY + 400.0f);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 600.0f);
    h.mouse_up(bar_x, kListY + 400.0f);
    h.frame(std::ref(page));
    // After the release the pointer moves to the top of the bar, and the offset stays at 600.
    h.move(bar_x, kListY);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 600.0f);
    EXPECT_EQ(page.selected, 0u);
}

TEST(NimbraUiListBox, InertBehindAModal)
{
    VekUiHarness h;
    ListPage page;
    page.items = Items(std::vector<uint32_t>(20, 0));
    page.selected = 1;
    int32_t open = 1;
    auto body = [&](NimbraUi* ui) {
        page(ui);
        if (NimbraUi_BeginModal(ui, "Dialog", &open, nullptr)) {
            NimbraUi_Button(ui, "OK");
            NimbraUi_EndModal(ui);
        }
    };
    // The list is declared before the modal, so this frame makes the modal known before any input
    // arrives.
    h.frame(body);
    h.move(300.0f, kListY + 50.0f);
    h.wheel(-1);
    h.click(300.0f, kListY + 10.0f);
    // Wheel, click and key are all queued for one frame. The key goes to the modal, where OK is
    // the sole widget and keeps the focus.
    h.press(UI_KEY_DOWN);
    h.frame(body);
    EXPECT_EQ(page.selected, 1u);
    EXPECT_FLOAT_EQ(ListScroll(h.ui), 0.0f);
    EXPECT_EQ(h.ui->focused, Id("OK"));

    h.frame([](NimbraUi* ui) {
        size_t sel = 0;
        // A null item array with a count of 3, and then a null selection pointer, both give 0.
        EXPECT_EQ(NimbraUi_ListBox(ui, "L", nullptr, 3, &sel, 100.0f), 0);
        EXPECT_EQ(NimbraUi_ListBox(ui, "L", nullptr, 0, nullptr, 100.0f), 0);
    });
}

// --- Tab bars -------------------------------------------------------------------------

TEST(NimbraUiTabBar, SwitchingTable)
{
    VekUiHarness h;
    const char* tabs[] = {"Game", "Video", "Audio"};
    int32_t tab = 2;
    // The button after the bar lets the test switch tabs while the focus is elsewhere.
    auto body = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Settings", &kPlaced);
        NimbraUi_BeginTabBar(ui, "Tabs", tabs, 3, &tab);
        NimbraUi_EndTabBar(ui);
        NimbraUi_Button(ui, "Page button");
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    h.ui->focused = Id("Page button");
    // E goes to the next tab and wraps from 2 to 0, although the button has the focus. Below, the
    // left shoulder wraps back from 0 to 2 and Q goes down to 1.
    h.press(UI_KEY_E);
    h.frame(body);
    EXPECT_EQ(tab, 0);
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_MOVE);
    h.pad_connect(0);
    h.pad_press(0, UI_PAD_LEFT_SHOULDER);
    h.frame(body);
    EXPECT_EQ(tab, 2);
    h.press(UI_KEY_Q);
    h.frame(body);
    EXPECT_EQ(tab, 1);
    h.ui->focused = Id("Tabs");
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(tab, 2);
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(tab, 2); // no wrap with arrows
    h.press(UI_KEY_RETURN);
    h.frame(body);
    EXPECT_EQ(tab, 0); // activate wraps
    // Three tabs share 700 pixels, about 233 each, so the middle at 350 falls in tab 1. The y of
    // 134 is the centre of the first row, 114 to 154.
    h.click(118.0f + 700.0f * 0.5f, 134.0f);
    h.frame(body);
    EXPECT_EQ(tab, 1);
    // The spacer of 4 after the bar.
    h.frame([&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Settings", &kPlaced);
        NimbraUi_BeginTabBar(ui, "Tabs", tabs, 3, &tab);
        NimbraUi_EndTabBar(ui);
        // A row of 40 and a gap of 10 make 50; the spacer of 4 and another gap make 14.
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->cursor_y, 114.0f + 50.0f + 14.0f);
        // A bar without tabs is refused with 0, and no EndTabBar follows.
        EXPECT_EQ(NimbraUi_BeginTabBar(ui, "T", tabs, 0, &tab), 0);
        NimbraUi_EndWindow(ui);
    });
}

// The tab keys work without focus, so the modal has to hold them back itself, even from a bar
// declared before it in the same window.
TEST(NimbraUiTabBar, TabsStayBehindAnOpenModal)
{
    VekUiHarness h;
    const char* tabs[] = {"Game", "Video", "Audio"};
    int32_t tab = 0, open = 1;
    auto body = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Settings", &kPlaced);
        NimbraUi_BeginTabBar(ui, "Tabs", tabs, 3, &tab);
        NimbraUi_EndTabBar(ui);
        if (NimbraUi_BeginModal(ui, "Ask", &open, nullptr)) {
            NimbraUi_Button(ui, "OK");
            NimbraUi_EndModal(ui);
        }
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    h.press(UI_KEY_E);
    h.frame(body);
    EXPECT_EQ(tab, 0);
    // A frame with the modal closed gives the input back to the window before E is pressed again.
    open = 0;
    h.frame(body);
    h.press(UI_KEY_E);
    h.frame(body);
    EXPECT_EQ(tab, 1);
}

// --- Scroll regions ---------------------------------------------------------------------

struct ScrollPage {
    int rows = 10;
    float height = 300.0f;
    // Starts at -1, so the 0 a test expects proves that the region was entered and the value
    // written.
    float available = -1.0f;
    void operator()(NimbraUi* ui)
    {
        NimbraUi_BeginWindow(ui, "Scroll", &kPlaced);
        if (NimbraUi_BeginScroll(ui, "Region", height)) {
            available = NimbraUi_AvailableHeight(ui);
            for (int i = 0; i < rows; ++i) {
                // The index goes into the id, which keeps the buttons apart although they share
                // one label.
                NimbraUi_PushId(ui, i);
                NimbraUi_Button(ui, "Row");
                NimbraUi_PopId(ui);
            }
            // Stays inside the if: after a BeginScroll that returned 0, this call would be
            // reported as unbalanced.
            NimbraUi_EndScroll(ui);
        }
        NimbraUi_EndWindow(ui);
    }
};

// Looks for a rounded rectangle whose left edge is exactly x. There is no tolerance, so x must be
// the number the layout yields, such as 810, which is 8 left of the content's right edge at 818.
bool HasRRectAt(const NimbraUi* ui, float x)
{
    const NimbraDrawList* list = VekUiTest_DrawList(ui);
    for (int32_t i = 0; i < list->record_count; ++i) {
        if (list->records[i].kind == NIMBRA_DRAW_RRECT && list->records[i].payload.rrect.rect[0] == x) return true;
    }
    return false;
}

// The region keeps its scroll offset in value0 and the height of its content in value1.
float RegionOffset(NimbraUi* ui) { return ui_state(ui, Id("Region"))->value0; }

TEST(NimbraUiScroll, WheelClampsToTheContent)
{
    VekUiHarness h;
    ScrollPage page;
    // Two frames run before the input, so that the content height measured in the first is known
    // when the second begins.
    h.frame(std::ref(page));
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(ui_state(h.ui, Id("Region"))->value1, 490.0f); // ten rows of 40, nine gaps of 10
    EXPECT_FLOAT_EQ(page.available, 0.0f);
    h.move(300.0f, 200.0f);
    h.wheel(-1);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 60.0f);
    // 60 + 5 * 60 = 360 is held at the maximum, 490 - 300 = 190.
    h.wheel(-5);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 190.0f);
    h.wheel(9);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 0.0f);

    // Two rows need 40 + 10 + 40 = 90 of the 300, so the wheel has nothing to scroll.
    ScrollPage small;
    small.rows = 2;
    VekUiHarness fits;
    fits.frame(std::ref(small));
    fits.move(300.0f, 200.0f);
    fits.wheel(-1);
    fits.frame(std::ref(small));
    EXPECT_FLOAT_EQ(RegionOffset(fits.ui), 0.0f);
    // Without overflow no bar is drawn; with it the thumb sits at the row's right edge.
    EXPECT_FALSE(HasRRectAt(fits.ui, 810.0f));
    // Twelve rows need 12 * 40 + 11 * 10 = 590 and overflow. The height measured so far is 90,
    // hence the two frames.
    small.rows = 12;
    fits.frame(std::ref(small));
    fits.frame(std::ref(small));
    EXPECT_TRUE(HasRRectAt(fits.ui, 810.0f));
}

// Moving the focus by key scrolls the region so that 50 pixels stay free beyond the focused row,
// as far as the content allows.
TEST(NimbraUiScroll, FocusIsScrolledIntoView)
{
    VekUiHarness h;
    ScrollPage page;
    h.frame(std::ref(page));
    h.frame(std::ref(page));
    // Rows at 114 + 50 i; the view is 114..414. Row 5 (364..404) fits; row 6 does not.
    h.press(UI_KEY_DOWN, 5);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 40.0f); // bottom 404 + margin 50 - 414
    // Unscrolled, row 6 ends at 114 + 6 * 50 + 40 = 454, and 454 + 50 - 414 = 90.
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 90.0f);
    h.press(UI_KEY_DOWN, 5); // wraps to row 1 after the last
    h.frame(std::ref(page));
    // Row 1 at 164 - 90 = 74; its top minus the margin lies above the view.
    EXPECT_FLOAT_EQ(RegionOffset(h.ui), 0.0f);
}

TEST(NimbraUiScroll, BarDragAndCaps)
{
    VekUiHarness h;
    ScrollPage page;
    h.frame(std::ref(page));
    h.frame(std::ref(page));
    const float bar_x = 118.0f + 700.0f - 3.0f;
    // The thumb is 300 * 300 / 490 high. (150 - 91.84) / (300 - 183.67) is one half, and half of
    // 190 is 95.
    h.mouse_down(bar_x, 114.0f + 150.0f); // thumb 183.67: centre to the middle
    h.frame(std::ref(page));
    EXPECT_NEAR(RegionOffset(h.ui), 95.0f, 0.01f);
    h.mouse_up(bar_x, 114.0f + 150.0f);
    h.frame(std::ref(page));

    VekTestLogCapture log;
    h.frame([](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Many", &kPlaced);
        // The regions follow one another and are not nested, so the cap of 4 counts the regions of
        // a frame. The fifth still returns 1 and has to be ended; the log alone shows that the cap
        // was hit.
        for (int i = 0; i < 5; ++i) {
            NimbraUi_PushId(ui, i);
            ASSERT_EQ(NimbraUi_BeginScroll(ui, "R", 20.0f), 1);
            NimbraUi_EndScroll(ui);
            NimbraUi_PopId(ui);
        }
        // A region of height 0 is refused. EndScroll is called all the same, to get the report of
        // an unbalanced call.
        EXPECT_EQ(NimbraUi_BeginScroll(ui, "Z", 0.0f), 0);
        NimbraUi_EndScroll(ui);
        NimbraUi_EndWindow(ui);
    });
    EXPECT_EQ(log.count("ui scroll cap (4) hit"), 1u);
    EXPECT_EQ(log.count("unbalanced NimbraUi_EndScroll"), 1u);
}

// --- Modals --------------------------------------------------------------------------------

struct ModalPage {
    // Set by the button and cleared when Escape closes the modal. BeginModal comes after the
    // button, so a press opens the modal within the same frame.
    int32_t open = 0;
    int pressed = 0;
    int32_t depth_open[3] = {0, 0, 0};
    void operator()(NimbraUi* ui)
    {
        NimbraUi_BeginWindow(ui, "Main", &kPlaced);
        NimbraUi_Button(ui, "First");
        if (NimbraUi_Button(ui, "Open")) open = 1;
        if (NimbraUi_BeginModal(ui, "Confirm", &open, nullptr)) {
            pressed = NimbraUi_Button(ui, "Yes");
            NimbraUi_Button(ui, "No");
            NimbraUi_EndModal(ui);
        }
        NimbraUi_EndWindow(ui);
    }
};

TEST(NimbraUiModal, EscapeClosesOnlyTheModalAndFocusReturns)
{
    VekUiHarness h;
    ModalPage page;
    h.frame(std::ref(page));
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(h.ui->focused, Id("Open"));
    h.press(UI_KEY_RETURN);
    h.frame(std::ref(page));
    EXPECT_EQ(page.open, 1);
    EXPECT_EQ(h.ui->focused, Id("Yes")); // the modal's first widget
    h.click(200.0f, 134.0f); // "First" lies under the modal: inert
    h.press(UI_KEY_DOWN);
    h.frame(std::ref(page));
    EXPECT_EQ(h.ui->focused, Id("No"));
    // The modal uses up this Escape: the frame result asks for no close, and the focus returns to
    // the button that opened the modal.
    h.press(UI_KEY_ESCAPE);
    NimbraUiFrameResult r = h.frame(std::ref(page));
    EXPECT_EQ(page.open, 0);
    EXPECT_EQ(r.close_requested, 0);
    EXPECT_EQ(h.ui->focused, Id("Open"));
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_MOVE);
    // With no modal open, the same key now shows up as a close request in the frame result.
    h.press(UI_KEY_ESCAPE);
    r = h.frame(std::ref(page));
    EXPECT_EQ(r.close_requested, 1);
}

// Opens modals inside one another. The window has layer 0, so three modals take layers 1 to 3 and
// the fourth is refused.
TEST(NimbraUiModal, ScrimAndModalLayers)
{
    VekUiHarness h;
    VekTestLogCapture log;
    int32_t open[4] = {1, 1, 1, 1};
    int shown[4] = {0, 0, 0, 0};
    h.frame([&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Main", &kPlaced);
        int depth = 0;
        for (int i = 0; i < 4; ++i) {
            NimbraUi_PushId(ui, i);
            shown[i] = NimbraUi_BeginModal(ui, "Nested", &open[i], nullptr);
            // Popped before the break, so the id stack stays balanced when a modal is refused.
            NimbraUi_PopId(ui);
            if (!shown[i]) break;
            ++depth;
            EXPECT_EQ(ui->current_layer, depth);
        }
        // Ends just the modals that opened. The extra EndModal after the loop is there to get the
        // unbalanced report.
        for (int i = 0; i < depth; ++i) NimbraUi_EndModal(ui);
        NimbraUi_EndModal(ui);
        NimbraUi_EndWindow(ui);
    });
    EXPECT_EQ(shown[0] + shown[1] + shown[2], 3);
    EXPECT_EQ(shown[3], 0);
    EXPECT_TRUE(log.contains("ui modal scope cap (4) hit"));
    EXPECT_TRUE(log.contains("unbalanced NimbraUi_EndModal"));
    EXPECT_EQ(h.ui->input_layer, 3); // the deepest modal, though nothing in it was recorded
    int32_t* none = nullptr;
    h.frame([&](NimbraUi* ui) { EXPECT_EQ(NimbraUi_BeginModal(ui, "X", none, nullptr), 0); });
}

// Input is blocked because the modal is open, not because it has a widget to focus. The focus
// stays at 0, meaning none, and does not fall back to the button behind.
TEST(NimbraUiModal, AModalWithoutWidgetsStillTakesTheInput)
{
    VekUiHarness h;
    int32_t open = 1;
    int pressed = 0;
    auto body = [&](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Main", &kPlaced);
        pressed = NimbraUi_Button(ui, "Behind");
        if (NimbraUi_BeginModal(ui, "Notice", &open, nullptr)) {
            NimbraUi_Label(ui, "Please wait");
            NimbraUi_EndModal(ui);
        }
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    EXPECT_EQ(h.ui->focused, 0u);
    h.click(200.0f, 134.0f);
    h.press(UI_KEY_RETURN);
    h.frame(body);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(h.ui->focused, 0u);
    // Escape closes the modal although nothing in it has the focus.
    h.press(UI_KEY_ESCAPE);
    h.frame(body);
    EXPECT_EQ(open, 0);
}

} // namespace
