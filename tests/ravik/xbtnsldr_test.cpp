/*
 * Checks sliders in two ways: by calculation and by use. Some tests ask directly for the
 * rectangles of the arrows, track and thumb, or for the value that belongs to a thumb position.
 * Others put a slider into the input system, feed it one pointer state per update and read the
 * value back. The pointer tests build on the geometry: where a press lands decides whether the
 * slider steps, pages or drags.
 */
#include "ravik/xbtnsldr.h"

#include "ravik/xstyle.h"
#include "ravik/xcanvas.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/inpt_builder.h"
#include "ravik/support/input_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Puts the edges in the order left, top, right, bottom, so the table can hold plain strings and a
// failed check prints the rectangle.
std::string str(const RavikRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Fixture with an 80 by 80 screen and the slider module. TearDown frees the sliders still in the
// system before it destroys the modules, so a test that frees one itself must remove it first.
class Sliders : public ::testing::Test {
protected:
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        // Also the row length in the pixel checks of AnEmptyRangeTakesOnlyArrowPresses, which
        // index the screen as 5 * 80 + x.
        o.canvas_width = 80;
        o.canvas_height = 80;
        return o;
    }
    Sliders() : rig(small()) {}
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(xinput_Create_Input_Module());
        ASSERT_TRUE(xbtnsldr_Create_Slider_Button_Module());
        xinpcall_Clear_Active_Input();
        InputFrameReset();
        InputTestGreyPalette();
    }
    void TearDown() override
    {
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        xbtnsldr_Destroy_Slider_Button_Module();
        xinput_Destroy_Input_Module();
        InputFrameReset();
    }
    RavikInput* slider(RavikRect f, int16_t minimum, int16_t maximum, int16_t value, uint8_t step = 4)
    {
        RavikInput* s = xbtnsldr_Alloc_Slider_Button(nullptr, &f, 0, nullptr, step, 1);
        xinput_Add_Input_To_System(s);
        // The range goes first because setting a value clamps it to the range in force at that
        // moment.
        xbtnsldr_Set_Slider_Button_Range(s, minimum, maximum);
        xbtnsldr_Set_Slider_Button_Value(s, value);
        return s;
    }
    // One call is one update, so calling it repeatedly with the button down is how a test holds
    // the button.
    void frame(int16_t x, int16_t y, int16_t down, int16_t released = 0)
    {
        InputFrameSet(x, y, down, released);
        xinput_Update_System_Inputs();
    }
    ClassicVideo rig;
};

TEST_F(Sliders, Geometry)
{
    // The arrows are squares as wide as the frame is thick, and the track lies between them. The
    // thumb keeps 2 pixels clear all round. Its length is the track less 4 less the range, but at
    // least 6: 40 - 4 - 10 = 26, while a track of 12 gives 6. The rest is travel: 12 - 4 - 6 = 2
    // pixels for 10 units, so the value 5 moves it by 1, from 12 to 13.
    struct Case {
        RavikRect frame;
        int16_t minimum, maximum, value;
        const char *first, *second, *track, *thumb;
    } cases[] = {
        // Track 40, range 10: a thumb of 26 moving one pixel per unit.
        {rect(0, 0, 60, 10), 0, 10, 0, "0,0,10,10", "50,0,60,10", "10,0,50,10", "12,2,38,8"},
        {rect(0, 0, 60, 10), 0, 10, 10, "0,0,10,10", "50,0,60,10", "10,0,50,10", "22,2,48,8"},
        // Track 12: a thumb of 6 spread over the track.
        {rect(0, 0, 32, 10), 0, 10, 10, "0,0,10,10", "22,0,32,10", "10,0,22,10", "14,2,20,8"},
        {rect(0, 0, 32, 10), 0, 10, 5, "0,0,10,10", "22,0,32,10", "10,0,22,10", "13,2,19,8"},
        // Vertical: narrower than tall.
        {rect(5, 5, 15, 45), -5, 5, 0, "5,5,15,15", "5,35,15,45", "5,15,15,35", "7,22,13,28"},
        // A zero range on a short track: offset 2.
        {rect(0, 0, 24, 10), 3, 3, 3, "0,0,10,10", "14,0,24,10", "10,0,14,10", "12,2,18,8"},
    };
    for (const Case& c : cases) {
        RavikInput* s = slider(c.frame, c.minimum, c.maximum, c.value);
        RavikRect a, b, t, k;
        xbtnsldr_Calc_Slider_Button_Rects(s, &c.frame, &a, &b, &t, &k);
        EXPECT_EQ(str(a), c.first) << c.thumb;
        EXPECT_EQ(str(b), c.second) << c.thumb;
        EXPECT_EQ(str(t), c.track) << c.thumb;
        EXPECT_EQ(str(k), c.thumb);
        xinput_Remove_Input_From_System(s);
        xinput_Free_Input(s);
    }
}

TEST_F(Sliders, WithoutAFrameIsAnEmptyHorizontalSlider)
{
    // Never added to the system, so the test frees it itself. Range and value must work without a
    // frame.
    RavikInput* s = xbtnsldr_Alloc_Slider_Button(nullptr, nullptr, 0, nullptr, 1, 9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frame.right - s->frame.left, 0);
    xbtnsldr_Set_Slider_Button_Range(s, 0, 10);
    xbtnsldr_Set_Slider_Button_Value(s, 4);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 4);
    xinput_Free_Input(s);
}

TEST_F(Sliders, RangeAndValueAreClamped)
{
    RavikInput* s = slider(rect(0, 0, 60, 10), 0, 100, 50);
    // Narrowing the range pulls the value along, from 50 down to the new maximum of 10.
    xbtnsldr_Set_Slider_Button_Range(s, 0, 10);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 10);
    xbtnsldr_Set_Slider_Button_Value(s, -4);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0);
    xbtnsldr_Set_Slider_Button_Value(s, 7);
    s->flags = uint16_t(s->flags & ~RAVIK_INPUT_REFRESH);
    // The minimum is applied before the maximum: 7 rises to 10 and then falls to 0. The reversed
    // limits are stored as given, not swapped.
    xbtnsldr_Set_Slider_Button_Range(s, 10, 0);  // up to the minimum, then down to the maximum
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(s), 1);
    int16_t lo, hi;
    xbtnsldr_Get_Slider_Button_Range(s, &lo, &hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 0);
}

TEST_F(Sliders, ArrowsStepOnAShortClickAndRepeatWhenHeld)
{
    RavikInput* s = slider(rect(0, 0, 60, 10), 0, 10, 5);
    // The right arrow covers columns 50 to 59. Pressing it changes nothing yet; the step comes
    // with the release.
    frame(55, 5, 1);
    frame(55, 5, 0, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 6) << "a short click steps once, on release";
    EXPECT_EQ(xinpattr_Get_Input_Selected(s), 1);
    frame(3, 5, 1);
    std::vector<int16_t> seen;
    for (int i = 0; i < 7; i++) {
        frame(3, 5, 1);
        seen.push_back(xbtnsldr_Get_Slider_Button_Value(s));
    }
    // The press came before the loop. Four held frames pass without a change, then each further
    // frame takes one step.
    EXPECT_EQ(seen, (std::vector<int16_t>{6, 6, 6, 6, 5, 4, 3}));
    frame(3, 5, 0, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 3) << "no extra step after repeating";
    for (int i = 0; i < 8; i++)
        frame(3, 5, 1);
    frame(3, 5, 0, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0) << "clamped at the minimum";
}

TEST_F(Sliders, TheTrackPagesByTheStep)
{
    RavikInput* s = slider(rect(0, 0, 60, 10), 0, 10, 5, 3);
    // Thumb at 17..43: the track before it is 10..16.
    frame(12, 5, 1);
    // Unlike the arrows, the track acts on the press itself: 5 - 3 = 2.
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 2);
    for (int i = 0; i < 4; i++)
        frame(12, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 2);
    // The repeat starts on the fifth held frame. 2 - 3 would be -1 and is clamped to 0.
    frame(12, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0);
    frame(12, 5, 0, 1);
    // Column 49 is the last one of the track; a press behind the thumb adds the step, 0 + 3.
    frame(49, 5, 1);  // after the thumb (now 12..38)
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 3);
    frame(49, 5, 0, 1);
}

TEST_F(Sliders, TheThumbDrags)
{
    RavikInput* s = slider(rect(0, 0, 60, 10), 0, 10, 0);
    // Thumb 12..38; taken 4 pixels into it.
    frame(16, 5, 1);
    EXPECT_EQ(xbtnsldr_Extra(s)->part, RAVIK_SLIDER_THUMB);
    // The 4 pixel grip is kept: 21 - 4 = 17 puts the thumb 5 pixels past its start at 12, and one
    // pixel is one unit.
    frame(21, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 5);
    EXPECT_EQ(xinpattr_Get_Input_Selected(s), 1);
    // The drag goes on outside the track and even over an arrow; the value just stops at the end
    // of the range.
    frame(79, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 10);
    frame(0, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0);
    frame(0, 5, 0, 1);
    EXPECT_EQ(xbtnsldr_Extra(s)->part, RAVIK_SLIDER_NONE);
}

// A track of 10 pixels leaves a thumb of 6 no free travel: dragging it has no value
// to compute and must leave the value as it is (no division by zero).
TEST_F(Sliders, ThumbWithoutTravelKeepsItsValue)
{
    // The track runs from 10 to 20: less the margins of 4 and the thumb of 6, no travel is left.
    RavikInput* s = slider(rect(0, 0, 30, 10), 0, 10, 4);
    RavikRect f = rect(0, 0, 30, 10), a, b, t, k;
    xbtnsldr_Calc_Slider_Button_Rects(s, &f, &a, &b, &t, &k);
    EXPECT_EQ(str(t), "10,0,20,10");
    EXPECT_EQ(k.right - k.left, 6);
    EXPECT_EQ(xbtnsldr_Calc_Slider_Thumb_Value(s, &t, &k, 19, 5), 4);
    frame(int16_t(k.left + 1), 5, 1);
    // Without this check the frames below could pass without ever dragging the thumb.
    ASSERT_EQ(xbtnsldr_Extra(s)->part, RAVIK_SLIDER_THUMB);
    frame(25, 5, 1);
    frame(0, 5, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 4);
    frame(0, 5, 0, 1);
}

// The whole 16-bit range over the widest frame a header can give: the thumb's offset
// and the dragged value are worked out without overflowing.
TEST_F(Sliders, TheFullRangeOnTheWidestFrame)
{
    // This frame is 65535 wide, more than a 16-bit signed difference can hold.
    RavikRect wide = rect(-32768, 0, 32767, 10);
    RavikInput* s = slider(wide, -32768, 32767, 32767);
    RavikRect a, b, t, k;
    xbtnsldr_Calc_Slider_Button_Rects(s, &wide, &a, &b, &t, &k);
    EXPECT_EQ(k.right - k.left, 6);
    // The thumb of 6 and its margin of 2 put its left edge 8 before the end of the track.
    EXPECT_EQ(int32_t(k.left), int16_t(t.left + (t.right - t.left) - 8)) << "the thumb at the track's end";
    // With no grip the pointer position counts as the left edge of the thumb. Both positions tried
    // below lie beyond its travel, so they must give the two limits.
    xbtnsldr_Extra(s)->grab = 0;
    EXPECT_EQ(xbtnsldr_Calc_Slider_Thumb_Value(s, &t, &k, t.right, 5), 32767);
    EXPECT_EQ(xbtnsldr_Calc_Slider_Thumb_Value(s, &t, &k, t.left, 5), -32768);
    xinput_Remove_Input_From_System(s);
    xinput_Free_Input(s);
}

TEST_F(Sliders, AnEmptyRangeTakesOnlyArrowPresses)
{
    RavikInput* s = slider(rect(0, 0, 60, 10), 5, 5, 5);
    // The middle of the track. With nothing to page or drag, the press is absorbed without
    // starting any part of the slider.
    frame(30, 5, 1);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_IGNORED) << "not taken: absorbed";
    EXPECT_EQ(xbtnsldr_Extra(s)->part, RAVIK_SLIDER_NONE);
    frame(30, 5, 0, 1);
    frame(55, 5, 1);
    // The arrow still takes the press, although its step on release is clamped back to 5.
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_CAPTURED);
    frame(55, 5, 0, 1);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 5);
    // No thumb is drawn: the whole track shows the base colour.
    xbm_Erase_Bitmap(&screen_bm_gbl);
    xinput_Draw_System_Inputs(1);
    const uint8_t* px = xbm_Lock_Bitmap(&screen_bm_gbl);
    for (int x = 10; x < 50; x++)
        EXPECT_EQ(px[5 * 80 + x], uint8_t(xstyle_Get_Style_Base_Color())) << x;
    xbtnsldr_Set_Slider_Button_Range(s, 0, 10);
    xbm_Erase_Bitmap(&screen_bm_gbl);
    xinput_Draw_System_Inputs(1);
    // With the range 0 to 10 and the value 5 the thumb starts at column 12 + 5 = 17.
    EXPECT_NE(px[5 * 80 + 17], uint8_t(xstyle_Get_Style_Base_Color())) << "now the thumb is painted";
    xcanvas_Max_Drawing_Canvas_Clip();
}

TEST_F(Sliders, GeneratedFromAHeader)
{
    InptNode n;
    n.type = "SLDR";
    n.frame(0, 0, 60, 10);
    n.id = 12;
    // The words at 27 and 29 come back as the range, the byte at 33 as the repeat and the byte at
    // 34 as the step. The value starts at 0, not at the 7 stored at 31.
    n.ext_word(27, -3).ext_word(29, 9).ext_word(31, 7).ext_byte(33, 2).ext_byte(34, 5);
    std::vector<uint8_t> packed = InptEncodeHeader(n);
    RavikInputHeader h;
    InputResourceHeader_decode(&h, packed.data(), int16_t(packed.size()));
    RavikInput* s = xbtnsldr_Generate_Slider_Button(nullptr, &h, "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, RAVIK_INPUT_TYPE_SLDR);
    EXPECT_EQ(s->user, nullptr);
    EXPECT_EQ(s->flags, 0x002B);
    int16_t lo, hi;
    xbtnsldr_Get_Slider_Button_Range(s, &lo, &hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 9);
    EXPECT_EQ(xbtnsldr_Get_Slider_Button_Value(s), 0);
    EXPECT_EQ(xbtnsldr_Extra(s)->repeat, 2);
    EXPECT_EQ(xbtnsldr_Extra(s)->step, 5);
    xinput_Free_Input(s);
    n.extension.clear();
    // The header is packed and decoded again, since the earlier bytes still hold the extension.
    packed = InptEncodeHeader(n);
    InputResourceHeader_decode(&h, packed.data(), int16_t(packed.size()));
    s = xbtnsldr_Generate_Slider_Button(nullptr, &h, "");
    EXPECT_EQ(xbtnsldr_Extra(s)->step, 4) << "without an extension the step is 4";
    xinput_Free_Input(s);
}

}  // namespace
