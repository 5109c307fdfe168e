/*
 * Checks windows, text rows, buttons and value widgets by the values they change and the draw
 * records they leave. A test queues input in the harness, runs a frame whose body declares the
 * widgets, and then reads the caller's variables, the focus or the draw list. The window sits at a
 * fixed place, so clicks can be aimed by row and control position. Focus, a held mouse button and
 * the measured window height last from one frame to the next, so many tests need a first frame
 * before their input means anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_hooks.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Content at x 118, rows from y 114, 50 pixels apart; a form row's control spans
// x 434..810 (label 308 wide after 8 pixels of padding).
const NimbraUiWindowOptions kPlaced = {736.0f, 900.0f, 100.0f, 50.0f, 0, 0};
const float kControlX = 434.0f;

// The middle of row i: rows are 40 high with a gap of 10, so row 0 gives 134 and row 5 gives 384.
float RowY(int i) { return 114.0f + 50.0f * (float)i + 20.0f; }

uint32_t Id(const char* label) { return ui_make_child_id(2166136261u, label); }


// The n-th rounded-rectangle record of the list.
const NimbraDrawListRRectInstance& NthRRect(const NimbraUi* ui, int n)
{
    // n counts down on rounded rectangles alone, because && skips n-- for other kinds. The
    // reference points into the draw list, whose records the next frame rewrites, so read it
    // before then. With too few records the result is an all-zero one, and a test fails on its
    // values rather than reading out of bounds.
    const NimbraDrawList* list = VekUiTest_DrawList(ui);
    for (int32_t i = 0; i < list->record_count; ++i) {
        if (list->records[i].kind == NIMBRA_DRAW_RRECT && n-- == 0) return list->records[i].payload.rrect;
    }
    static NimbraDrawListRRectInstance none = {};
    return none;
}

template <typename Body>
std::function<void(NimbraUi*)> InWindow(Body body)
{
    // The body is copied into the returned function, but what it captured by reference is not, so
    // the test's variables must outlive it. The title "Widgets" comes first in the drawn text and
    // explains the offset 7 in later searches.
    return [body](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Widgets", &kPlaced);
        body(ui);
        NimbraUi_EndWindow(ui);
    };
}

// --- Windows and buttons ------------------------------------------------------------

TEST(NimbraUiWindow, DefaultWindowIsCentredAndFitsItsContentFromTheSecondFrame)
{
    VekUiHarness h;
    auto body = [](NimbraUi* ui) {
        EXPECT_EQ(NimbraUi_BeginWindow(ui, "Default", nullptr), 1);
        NimbraUi_Label(ui, "one");
        NimbraUi_Label(ui, "two");
        NimbraUi_EndWindow(ui);
    };
    h.frame(body);
    const NimbraDrawList* list = VekUiTest_DrawList(h.ui);
    const NimbraDrawListRecord& body1 = list->records[1]; // after the shadow
    // Without options the window is 720 wide and centred: (1920 - 720) / 2 = 600. No content has
    // been measured yet, so the height is the title and two paddings, 46 + 36 = 82, and the top is
    // (1080 - 82) / 2 = 499.
    EXPECT_FLOAT_EQ(body1.payload.rrect.rect[0], 600.0f);
    EXPECT_FLOAT_EQ(body1.payload.rrect.rect[2], 720.0f);
    EXPECT_FLOAT_EQ(body1.payload.rrect.rect[3], 82.0f);
    EXPECT_FLOAT_EQ(body1.payload.rrect.rect[1], 499.0f);
    h.frame(body);
    // Two label rows of 40 with one gap of 10 between them.
    EXPECT_FLOAT_EQ(list->records[1].payload.rrect.rect[3], 82.0f + 90.0f);
    // No frame is running here, so the call must be refused with 0.
    EXPECT_EQ(NimbraUi_BeginWindow(h.ui, "Outside", nullptr), 0);
}

TEST(NimbraUiWindow, HiddenTitleAndPlacement)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        NimbraUiWindowOptions o = {400.0f, 300.0f, 10.0f, 20.0f, 0, NIMBRA_UI_WINDOW_NO_TITLE};
        NimbraUi_BeginWindow(ui, "Bare", &o);
        // Without a title the 46 pixels of the title bar drop out, and the content starts one
        // padding below the window's top.
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->cursor_y, 20.0f + 18.0f);
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->x, 28.0f);
        NimbraUi_EndWindow(ui);
        // A caller's record without `centered` is placed, not centred.
        NimbraUiWindowOptions zeroed = {};
        NimbraUi_BeginWindow(ui, "Zeroed", &zeroed);
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->x, 18.0f);
        NimbraUi_EndWindow(ui);
        NimbraUiWindowOptions centred = {};
        centred.centered = 1;
        NimbraUi_BeginWindow(ui, "Centred", &centred);
        // A width of 0 falls back to 720, so the window starts at 600 and its content 18 further
        // in.
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->x, 618.0f);
        NimbraUi_EndWindow(ui);
    });
    VekTestLogCapture log;
    // An end without a begin has to be reported in the log and survived.
    h.frame([](NimbraUi* ui) { NimbraUi_EndWindow(ui); });
    EXPECT_TRUE(log.contains("unbalanced NimbraUi_EndWindow"));
}

TEST(NimbraUiWindow, TextRowsDrawTheirTextAndTitle)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "Title##hidden", &kPlaced);
        NimbraUi_Label(ui, "Label##x");
        NimbraUi_Header(ui, "Head");
        NimbraUi_EndWindow(ui);
    });
    // Everything from "##" on belongs to the id and is not drawn.
    EXPECT_EQ(VekUiTest_SpriteText(h.ui), "TitleLabelHead");
}

TEST(NimbraUiWindow, HelpWrapsIntoTheColumnAndMeasures)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        NimbraUiWindowOptions o = kPlaced;
        o.width = 136.0f; // 100 pixels of content: ten characters
        NimbraUi_BeginWindow(ui, "H", &o);
        // A width of 0 means the current column, here 100 pixels. "aaaa bbbb" takes 90 and "cccc"
        // moves to a second line, so two lines of 20 give 40. At 200 pixels all 140 fit on one
        // line.
        EXPECT_FLOAT_EQ(NimbraUi_MeasureHelpHeight(ui, "aaaa bbbb cccc", 0.0f), 40.0f);
        EXPECT_FLOAT_EQ(NimbraUi_MeasureHelpHeight(ui, "aaaa bbbb cccc", 200.0f), 20.0f);
        const float before = ui_layout_top(ui)->cursor_y;
        NimbraUi_Help(ui, "aaaa bbbb cccc");
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->cursor_y, before + 40.0f + 10.0f);
        NimbraUi_Error(ui, "x");
        NimbraUi_Spacer(ui, 0.0f);
        NimbraUi_Spacer(ui, 7.0f);
        // The error line adds 20 and a gap of 10, and the two spacers together add 17.
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->cursor_y, before + 50.0f + 30.0f + 17.0f);
        NimbraUi_EndWindow(ui);
        EXPECT_FLOAT_EQ(NimbraUi_MeasureHelpHeight(ui, "x", 0.0f), 0.0f); // no layout entry
    });
    // Spaces leave no sprite, so the words run together.
    EXPECT_EQ(VekUiTest_SpriteText(h.ui), "Haaaabbbbccccx");
}

// Each wrapped line of help text sits one line height below the one before.
TEST(NimbraUiWindow, HelpLinesStackDownwards)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        NimbraUiWindowOptions o = kPlaced;
        o.width = 136.0f; // ten characters per line
        NimbraUi_BeginWindow(ui, "H", &o);
        NimbraUi_Help(ui, "aaaa bbbb cccc dddd eeee");
        NimbraUi_EndWindow(ui);
    });
    // The first glyph of each line: a, c and e.
    std::vector<float> line_y;
    const NimbraDrawList* list = VekUiTest_DrawList(h.ui);
    char previous = 0;
    for (int32_t i = 0; i < list->record_count; ++i) {
        const NimbraDrawListRecord& r = list->records[i];
        // Sprites with another texture are not text and would decode to meaningless characters.
        if (r.kind != NIMBRA_DRAW_SPRITE || r.texture != VekUiTest_FakeTexture()) continue;
        // Turns a texture position back into a character: the test font has cells 10 pixels wide
        // in a 1024-pixel texture, starting at code 32. An 'a' sits in cell 65, at 650 / 1024,
        // which gives 32 + 65 = 97. The 0.5 rounds away float error.
        const char c = (char)(32 + (int)(r.payload.sprite.uv[0] * 1024.0f / 10.0f + 0.5f));
        // The text wraps as "aaaa bbbb", "cccc dddd" and "eeee". Checking against the previous
        // character takes one height for each run of equal letters.
        if ((c == 'a' || c == 'c' || c == 'e') && c != previous) line_y.push_back(r.payload.sprite.dest[1]);
        previous = c;
    }
    ASSERT_EQ(line_y.size(), 3u);
    EXPECT_FLOAT_EQ(line_y[1] - line_y[0], 20.0f);
    EXPECT_FLOAT_EQ(line_y[2] - line_y[1], 20.0f);
}

TEST(NimbraUiWindow, ButtonFacesFollowThePointer)
{
    VekUiHarness h;
    auto body = InWindow([](NimbraUi* ui) { NimbraUi_Button(ui, "Hold"); });
    h.mouse_down(200.0f, RowY(0));
    h.frame(body);
    // Rounded rectangles: shadow, body, title bar, button face, focus outline.
    const float* low = NimbraUi_DefaultTheme()->widget_bg_low;
    // Colours are scaled by the window's opening fade, which is not complete on the first frame,
    // so the expected value is scaled too.
    EXPECT_NEAR(NthRRect(h.ui, 3).fill_top[0], low[0] * h.ui->fade, 1e-6f);
    EXPECT_FLOAT_EQ(NthRRect(h.ui, 3).bevel_width, 0.0f); // pressed: no bevel
    EXPECT_FLOAT_EQ(NthRRect(h.ui, 4).border_width, 2.0f); // focused: the ring
    h.move(200.0f, RowY(5)); // still held, outside
    h.frame(body);
    // Leaving the button while holding it brings the raised face back, though the press is not
    // over yet.
    EXPECT_FLOAT_EQ(NthRRect(h.ui, 3).bevel_width, 2.0f);
    int pressed = -1;
    h.mouse_up(200.0f, RowY(5));
    // The same label gives the same id, so this new body continues the held press. Releasing
    // outside must not count, and the start value -1 shows that the button call ran.
    h.frame(InWindow([&](NimbraUi* ui) { pressed = NimbraUi_Button(ui, "Hold"); }));
    EXPECT_EQ(pressed, 0);
}

TEST(NimbraUiWindow, FocusRingIsAtLeastOnePixel)
{
    struct Case {
        int32_t height;
        // The width is 2 pixels at height 1080 and scales with it: 2160 gives 4, and 216 would
        // give 0.4 but is raised to 1.
        float width;
    } cases[] = {{1080, 2.0f}, {540, 1.0f}, {216, 1.0f}, {2160, 4.0f}};
    for (const Case& c : cases) {
        VekUiHarness h(c.height * 16 / 9, c.height);
        NimbraUiRect r = {10.0f, 10.0f, 50.0f, 20.0f};
        h.frame([&](NimbraUi* ui) { ui_draw_focus_outline(ui, &r, nullptr); });
        const NimbraDrawListRecord& ring = VekUiTest_DrawList(h.ui)->records[0];
        EXPECT_FLOAT_EQ(ring.payload.rrect.border_width, c.width) << c.height;
        // The ring lies outside the rectangle: it starts one ring width earlier and is two wider,
        // so it does not cover the widget. Its fill is fully transparent.
        EXPECT_FLOAT_EQ(ring.payload.rrect.rect[0], 10.0f - c.width);
        EXPECT_FLOAT_EQ(ring.payload.rrect.rect[2], 50.0f + 2.0f * c.width);
        EXPECT_FLOAT_EQ(ring.payload.rrect.fill_top[3], 0.0f);
    }
}

TEST(NimbraUiWindow, NoShadowWithoutSoftness)
{
    VekUiHarness h;
    NimbraUiTheme theme = *NimbraUi_DefaultTheme();
    theme.shadow_soft_px = 0.0f;
    NimbraUi_SetTheme(h.ui, &theme);
    h.frame([](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "W", &kPlaced);
        NimbraUi_EndWindow(ui);
    });
    // Body and title bar only.
    EXPECT_EQ(VekUiTest_CountRRects(h.ui), 2);
    // With the shadow gone the window body moves up to record 0.
    EXPECT_FLOAT_EQ(VekUiTest_DrawList(h.ui)->records[0].payload.rrect.rect[0], 100.0f);
    EXPECT_FLOAT_EQ(VekUiTest_DrawList(h.ui)->records[0].payload.rrect.softness, 1.0f);
}

// --- Sliders, toggles, selectors ---------------------------------------------------

TEST(NimbraUiValues, SliderIntStepsHomeEndAndDrag)
{
    VekUiHarness h;
    int32_t value = 8;
    int changed = 0;
    auto body = InWindow([&](NimbraUi* ui) { changed = NimbraUi_SliderInt(ui, "Volume", &value, 0, 16, 1, nullptr); });
    h.frame(body);
    EXPECT_EQ(VekUiTest_SpriteText(h.ui).find("Volume8"), 7u); // after the title
    struct Step {
        int32_t key;
        int32_t expected;
        int changed;
    } steps[] = {
        {UI_KEY_RIGHT, 9, 1}, {UI_KEY_HOME, 0, 1}, {UI_KEY_HOME, 0, 0}, {UI_KEY_END, 16, 1}, {UI_KEY_RIGHT, 16, 0},
        {UI_KEY_LEFT, 15, 1},
    };
    // The value carries over from row to row. A key that cannot move it, such as Home at 0 or
    // Right at 16, must report no change and play no sound.
    for (const Step& s : steps) {
        h.sounds.clear();
        h.press(s.key);
        h.frame(body);
        EXPECT_EQ(value, s.expected);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(h.sounds.size(), (size_t)s.changed);
    }
    // Both Home and End: End wins.
    h.press(UI_KEY_HOME);
    h.press(UI_KEY_END);
    // Starts away from both ends, so whichever key takes effect shows in the value.
    value = 3;
    h.frame(body);
    EXPECT_EQ(value, 16);

    int32_t coarse = 50;
    auto coarse_body = InWindow([&](NimbraUi* ui) { NimbraUi_SliderInt(ui, "Coarse", &coarse, 0, 100, 5, "%d%%"); });
    // The track is 256 pixels wide: 95 / 256 of 100 is 37.1, and the nearest multiple of 5 is 35.
    h.mouse_down(kControlX + 95.0f, RowY(0)); // 95 / 256 of the track: 37.1 -> 35
    h.frame(coarse_body);
    EXPECT_EQ(coarse, 35);
    h.move(kControlX + 200.0f, RowY(0)); // dragging: 78.1 -> 80
    h.frame(coarse_body);
    EXPECT_EQ(coarse, 80);
    h.mouse_up(kControlX + 200.0f, RowY(0));
    h.frame(coarse_body);
    h.move(kControlX + 10.0f, RowY(0)); // released: no drag
    h.frame(coarse_body);
    EXPECT_EQ(coarse, 80);

    int32_t bad = 5;
    // An empty range has no position to compute, so the slider reports no change.
    h.frame(InWindow([&](NimbraUi* ui) { EXPECT_EQ(NimbraUi_SliderInt(ui, "Bad", &bad, 3, 3, 1, nullptr), 0); }));
}

TEST(NimbraUiValues, SliderKeepsLeftAndRightFromTheColumns)
{
    VekUiHarness h;
    int32_t value = 5;
    auto body = InWindow([&](NimbraUi* ui) {
        NimbraUi_BeginColumns(ui, 2, nullptr);
        NimbraUi_SliderInt(ui, "Slider", &value, 0, 10, 1, nullptr);
        NimbraUi_NextColumn(ui);
        NimbraUi_Button(ui, "Beside");
        NimbraUi_EndColumns(ui);
    });
    h.frame(body);
    ASSERT_EQ(h.ui->focused, Id("Slider"));
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(h.ui->focused, Id("Slider"));
    // Focus is set directly so that the test does not depend on how navigation gets there.
    h.ui->focused = Id("Beside");
    h.press(UI_KEY_LEFT);
    h.frame(body); // a button passes Left on: the slider column
    EXPECT_EQ(h.ui->focused, Id("Slider"));
    // The key that moved the focus must not also step the slider it lands on.
    EXPECT_EQ(value, 6);
}

TEST(NimbraUiValues, SliderFloatStepsByAHundredthAndIgnoresTinyDrags)
{
    VekUiHarness h;
    float value = 0.5f;
    // A step of 0 means a hundredth of the range, here 0.01.
    auto body = InWindow([&](NimbraUi* ui) { NimbraUi_SliderFloat(ui, "Gain", &value, 0.0f, 1.0f, 0.0f, nullptr); });
    h.frame(body);
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_NEAR(value, 0.51f, 1e-6f);
    h.frame(body);
    EXPECT_EQ(VekUiTest_SpriteText(h.ui).find("Gain0.51"), 7u);

    float fine = 0.52f;
    int changed = -1;
    auto fine_body =
        InWindow([&](NimbraUi* ui) { changed = NimbraUi_SliderFloat(ui, "Fine", &fine, 0.0f, 1.0f, 0.1f, "%.3f"); });
    // The pointer is at 128 / 256 = 0.5, which differs from 0.52 by 0.02, less than a quarter step
    // of 0.025. Pressing the handle therefore does not disturb the stored value.
    h.mouse_down(kControlX + 128.0f, RowY(0)); // position 0.5: within a quarter step of 0.52
    h.frame(fine_body);
    EXPECT_EQ(changed, 0);
    EXPECT_FLOAT_EQ(fine, 0.52f);
    h.move(kControlX + 160.0f, RowY(0)); // 0.625 -> 0.6
    h.frame(fine_body);
    EXPECT_EQ(changed, 1);
    EXPECT_NEAR(fine, 0.6f, 1e-6f);
}

// A slider changes its value only when the user moves it: a stored value between its
// steps, or outside its range, is drawn where it lies and kept frame after frame
// (a page that shows it would otherwise change and save it unasked); the first move
// then snaps it to a step.
TEST(NimbraUiValues, ASliderLeavesAValueBetweenItsStepsUntilMoved)
{
    VekUiHarness h;
    int32_t volume = 37;  // steps of 5
    int32_t above = 120;  // beyond the range
    float fine = 0.5338f; // steps of 0.1, more than a quarter step (0.025) off 0.5
    float far = 1.5f;     // beyond the range
    int changed_volume = -1, changed_above = -1, changed_fine = -1, changed_far = -1;
    auto body = InWindow([&](NimbraUi* ui) {
        changed_volume = NimbraUi_SliderInt(ui, "Volume", &volume, 0, 100, 5, "%d%%");
        changed_above = NimbraUi_SliderInt(ui, "Above", &above, 0, 100, 1, nullptr);
        changed_fine = NimbraUi_SliderFloat(ui, "Fine", &fine, 0.0f, 1.0f, 0.1f, "%.3f");
        changed_far = NimbraUi_SliderFloat(ui, "Far", &far, 0.0f, 1.0f, 0.1f, "%.3f");
    });
    // Several frames without input, because a slider that rounded its value while drawing would
    // show it here as a change.
    for (int frame = 0; frame < 3; ++frame) {
        h.frame(body);
        EXPECT_EQ(changed_volume, 0);
        EXPECT_EQ(changed_above, 0);
        EXPECT_EQ(changed_fine, 0);
        EXPECT_EQ(changed_far, 0);
        EXPECT_EQ(volume, 37);
        EXPECT_EQ(above, 120);
        EXPECT_FLOAT_EQ(fine, 0.5338f);
        EXPECT_FLOAT_EQ(far, 1.5f);
    }
    EXPECT_NE(VekUiTest_SpriteText(h.ui).find("Volume37%"), std::string::npos);
    ASSERT_EQ(h.ui->focused, Id("Volume"));
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(changed_volume, 1);
    // Right from 37 gives 40, a multiple of 5, and not 42.
    EXPECT_EQ(volume, 40);
    h.ui->focused = Id("Fine");
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(changed_fine, 1);
    // Left from 0.5338 gives 0.4: a move is a whole step and ends on the step grid, so it does not
    // merely snap to 0.5.
    EXPECT_NEAR(fine, 0.4f, 1e-6f);
    h.ui->focused = Id("Above");
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(changed_above, 1);
    // The value is first brought to the range's end, so one step left of 120 is 100 - 1 = 99.
    EXPECT_EQ(above, 99);
    // A value beyond the range moves from the range's end.
    h.ui->focused = Id("Far");
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(changed_far, 1);
    EXPECT_NEAR(far, 0.9f, 1e-6f);
}

TEST(NimbraUiValues, ToggleTable)
{
    VekUiHarness h;
    int32_t on = 1;
    int changed = 0;
    auto body = InWindow([&](NimbraUi* ui) { changed = NimbraUi_Toggle(ui, "Vsync", &on); });
    h.frame(body);
    EXPECT_NE(VekUiTest_SpriteText(h.ui).find("On"), std::string::npos);
    // Right always means on and Left always off, so repeating either changes nothing, while Return
    // and Space flip the value.
    struct Step {
        int32_t key;
        int32_t value;
        int changed;
    } steps[] = {{UI_KEY_RIGHT, 1, 0}, {UI_KEY_LEFT, 0, 1}, {UI_KEY_LEFT, 0, 0}, {UI_KEY_RETURN, 1, 1},
                 {UI_KEY_SPACE, 0, 1}};
    for (const Step& s : steps) {
        h.press(s.key);
        h.frame(body);
        // Releasing the key makes the next row's press a new one, even when it is the same key.
        h.hold(s.key, false);
        EXPECT_EQ(on, s.value) << s.key;
        EXPECT_EQ(changed, s.changed) << s.key;
    }
    EXPECT_NE(VekUiTest_SpriteText(h.ui).find("Off"), std::string::npos);
    // x 300 is over the label, left of the control at 434, so the whole row takes the click.
    h.click(300.0f, RowY(0));
    h.frame(body);
    EXPECT_EQ(on, 1);
    on = 7; // any nonzero value is on; a change stores 0 or 1
    h.press(UI_KEY_RETURN);
    h.frame(body);
    EXPECT_EQ(on, 0);
}

TEST(NimbraUiValues, SelectorWrapsAndClicksByArrowZone)
{
    VekUiHarness h;
    const char* labels[] = {"Low", "Mid", "High"};
    int32_t index = 2;
    int changed = 0;
    auto body = InWindow([&](NimbraUi* ui) { changed = NimbraUi_Selector(ui, "Quality", &index, labels, 3); });
    h.frame(body);
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changed, 1);
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(index, 2);
    // 10 pixels in is inside the left arrow zone and steps back. The click at 200 is outside that
    // zone and steps forward, as Return does, which wraps from the last choice to the first.
    h.click(kControlX + 10.0f, RowY(0)); // left arrow zone (34 pixels)
    h.frame(body);
    EXPECT_EQ(index, 1);
    h.click(kControlX + 200.0f, RowY(0));
    h.frame(body);
    EXPECT_EQ(index, 2);
    h.press(UI_KEY_RETURN);
    h.frame(body);
    EXPECT_EQ(index, 0);
    EXPECT_NE(VekUiTest_SpriteText(h.ui).find("<>Low"), std::string::npos);

    int32_t out_of_range = 9;
    // With no labels there is nothing to choose, so the index must stay as it is, even out of
    // range.
    h.frame(InWindow([&](NimbraUi* ui) { EXPECT_EQ(NimbraUi_Selector(ui, "Q", &out_of_range, labels, 0), 0); }));
    EXPECT_EQ(out_of_range, 9);
}

TEST(NimbraUiValues, DisabledSelectorIsNotFocusedAndDimmed)
{
    VekUiHarness h;
    const char* labels[] = {"A", "B"};
    int32_t index = 0;
    auto body = InWindow([&](NimbraUi* ui) {
        NimbraUi_SelectorEnabled(ui, "Off", &index, labels, 2, 0);
        NimbraUi_Button(ui, "Next");
    });
    h.frame(body);
    // Focus skips the disabled selector and lands on the button after it.
    EXPECT_EQ(h.ui->focused, Id("Next"));
    h.click(kControlX + 200.0f, RowY(0));
    h.frame(body);
    EXPECT_EQ(index, 0);
    // The label is drawn in the dimmed colour.
    const NimbraDrawList* list = VekUiTest_DrawList(h.ui);
    const float dim = NimbraUi_DefaultTheme()->text_dim[0] * h.ui->fade;
    bool found = false;
    for (int32_t i = 0; i < list->record_count; ++i) {
        const NimbraDrawListRecord& r = list->records[i];
        // Looks for the glyph 'A', the current choice; no other text in this window contains that
        // letter. The factor 102.4 is 1024 / 10, from texture position to font cell.
        if (r.kind == NIMBRA_DRAW_SPRITE && std::lround(r.payload.sprite.uv[0] * 102.4f) == 'A' - 32) {
            EXPECT_NEAR(r.payload.sprite.tint[0], dim, 1e-6f);
            found = true;
        }
    }
    // Without this the test would pass even if the glyph was never drawn.
    EXPECT_TRUE(found);
}

TEST(NimbraUiValues, SegmentedSelectorTable)
{
    VekUiHarness h;
    const char* labels[] = {"One", "Two", "Three", "Four"};
    int32_t index = 3;
    auto body = InWindow([&](NimbraUi* ui) { NimbraUi_SegmentedSelector(ui, "Seg", &index, labels, 4); });
    h.frame(body);
    EXPECT_EQ(VekUiTest_SpriteText(h.ui), "WidgetsOneTwoThreeFour"); // the label is not drawn
    // Unlike the plain selector, the arrow keys stop at the ends; only Return wraps from the last
    // segment to the first.
    h.press(UI_KEY_RIGHT);
    h.frame(body);
    EXPECT_EQ(index, 3);
    h.press(UI_KEY_RETURN);
    h.frame(body);
    EXPECT_EQ(index, 0);
    h.press(UI_KEY_LEFT);
    h.frame(body);
    EXPECT_EQ(index, 0);
    // The segments share the full content width, 700 / 4 = 175 each, and 420 / 175 = 2.4 falls in
    // index 2.
    h.click(118.0f + 700.0f * 0.6f, RowY(0)); // segments 175 wide: the third
    h.frame(body);
    EXPECT_EQ(index, 2);
}

TEST(NimbraUiValues, MetersFormatTheirValues)
{
    VekUiHarness h;
    h.frame(InWindow([](NimbraUi* ui) {
        NimbraUi_PercentageMeter(ui, "P", 1.5f);
        NimbraUi_PercentageMeter(ui, "Q", std::nanf(""));
        NimbraUi_ControllerAxisMeter(ui, "A", -1.0f, 0.2f);
        NimbraUi_ControllerAxisMeter(ui, "B", 0.25f, std::nanf(""));
    }));
    // 1.5 is held at 100 percent and a NaN shows as 0. The axis value always carries its sign, and
    // a NaN as the last argument does not disturb its text.
    EXPECT_EQ(VekUiTest_SpriteText(h.ui), "WidgetsP100.0%Q0.0%A-1.00B+0.25");
}

} // namespace
