/*
 * Drives string buttons, the text fields of the input system, on an 80 by 60 screen. The fixture
 * brings up the resource, input and string button modules, and its helpers turn mouse and key
 * values into single frames that the input system then processes. Some tests skip that route and
 * call the field's update handler directly, to see its return value. Focus, the input lists and
 * the current frame are shared state, so the fixture resets them around each test.
 */
#include "ravik/xbtnstr.h"

#include "ravik/xstyle.h"
#include "ravik/xio.h"
#include "ravik/xcanvas.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/inpt_builder.h"
#include "ravik/support/input_frames.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

class TextFields : public ::testing::Test {
protected:
    // The cursor test computes pixel addresses with a row length of 80, so this size can't change
    // alone.
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        o.canvas_width = 80;
        o.canvas_height = 60;
        return o;
    }
    TextFields() : rig(small()) {}
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xres_Create_Resource_Module();
        ASSERT_TRUE(xinput_Create_Input_Module());
        ASSERT_TRUE(xbtnstr_Create_String_Button_Module());
        xinpcall_Clear_Active_Input();
        InputFrameReset();
        InputTestGreyPalette();
    }
    void TearDown() override
    {
        // Several tests leave their field in the system, so the lists go first, while the modules
        // behind them still exist.
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        xbtnstr_Destroy_String_Button_Module();
        xinput_Destroy_Input_Module();
        xres_Destroy_Resource_Module();
        InputFrameReset();
    }
    void frame(int16_t x, int16_t y, int16_t down, int16_t released = 0, uint16_t key = 0)
    {
        InputFrameSet(x, y, down, released, key);
        xinput_Update_System_Inputs();
    }
    // Two frames at one spot: button down, then up with the release reported. Fields in release
    // mode need the second one.
    void click(int16_t x, int16_t y)
    {
        frame(x, y, 1);
        frame(x, y, 0, 1);
    }
    std::string name(RavikInput* field)
    {
        char out[RAVIK_STRING_BLOCK];
        xbtnstr_Get_Clipped_String_Button_Name(field, out, sizeof(out));
        return out;
    }
    // The field is already in the system when it is returned. A test either removes and frees it
    // or leaves it to TearDown.
    RavikInput* field(uint8_t filter, const char* text = "")
    {
        RavikRect f = rect(0, 0, 60, 14);
        RavikInput* s = xbtnstr_Alloc_String_Button(nullptr, &f, 0, nullptr, text, filter, 1);
        xinput_Add_Input_To_System(s);
        return s;
    }
    // Keys typed into a focused field, one per frame.
    void type(const std::vector<uint16_t>& keys)
    {
        // The point (70, 50) lies outside the fields used here, so a key can reach one through the
        // focus but not through the mouse position.
        for (uint16_t k : keys)
            frame(70, 50, 0, 0, k);
    }
    ClassicVideo rig;
};

TEST_F(TextFields, FiltersDecideWhatIsTyped)
{
    // Each row gives a filter, the starting text, the keys and the text expected. A minus sign
    // counts as a number character just at the start: "-1-a2" gives "-12", and after "5" it is
    // dropped. Codes 8 and 0x5300 each delete the last character, so "abc" shrinks to "a" before
    // the x. Filter 9 lets neither key in.
    struct Case {
        uint8_t filter;
        std::string start;
        std::vector<uint16_t> keys;
        std::string result;
    } cases[] = {
        {RAVIK_FILTER_NUMBER, "", {'-', '1', '-', 'a', '2'}, "-12"},
        {RAVIK_FILTER_NUMBER, "5", {'-', '0'}, "50"},
        {RAVIK_FILTER_FILE_NAME, "", {'a', '.', '/', 'Z', '9', '-', '_', ' '}, "aZ9-_"},
        {RAVIK_FILTER_LETTERS, "", {'a', '1', 'B', '_'}, "aB"},
        {RAVIK_FILTER_PRINTABLE, "", {' ', '~', 31, 127, 0x4B00}, " ~"},
        {9, "", {'a', '1'}, ""},
        {RAVIK_FILTER_PRINTABLE, "abc", {8, 0x5300, 'x'}, "ax"},
    };
    for (const Case& c : cases) {
        RavikInput* s = field(c.filter, c.start.c_str());
        xinpcall_Select_View_Shared_Key_Input(s);
        type(c.keys);
        EXPECT_EQ(name(s), c.result) << int(c.filter) << " " << c.start;
        // Unlinked before it is freed, so the input lists keep no pointer to it and the next row
        // has the focus to itself.
        xinput_Remove_Input_From_System(s);
        xinput_Free_Input(s);
    }
}

// The handler returns 1 for a key it used and 0 for one it left. At 255 characters a letter is
// refused, but a backspace makes room and the same letter then fits.
TEST_F(TextFields, AFullFieldRejectsCharactersButNotBackspace)
{
    std::string full(RAVIK_STRING_MAX, 'k');
    RavikInput* s = field(RAVIK_FILTER_PRINTABLE, full.c_str());
    xinpcall_Select_View_Shared_Key_Input(s);
    RavikRect f = s->frame, clip = f;
    // Cleared so that the checks below show whether the handler itself sets the flag, which it
    // does just when the text changes.
    s->flags = uint16_t(s->flags & ~RAVIK_INPUT_SELECTED);
    EXPECT_EQ(xbtnstr_iupdate_String_Button(s, &f, &clip, 'z', 0, 0, 0, 0), 0) << "does not fit: not taken";
    EXPECT_EQ(xinpattr_Is_Input_Selected(s), 0);
    EXPECT_EQ(name(s), full) << "all 255 characters are given back";
    EXPECT_EQ(xbtnstr_iupdate_String_Button(s, &f, &clip, 8, 0, 0, 0, 0), 1);
    EXPECT_EQ(name(s).size(), size_t(RAVIK_STRING_MAX - 1));
    EXPECT_EQ(xinpattr_Is_Input_Selected(s), 1);
    EXPECT_EQ(xbtnstr_iupdate_String_Button(s, &f, &clip, 'z', 0, 0, 0, 0), 1);
    EXPECT_EQ(name(s).back(), 'z');
}

// This getter is given no buffer size, so it writes at most 255 bytes: 254 characters and the
// terminator, one character less than a full field holds.
TEST_F(TextFields, PlainGetterFitsA255ByteBuffer)
{
    std::string full(RAVIK_STRING_MAX, 'k');
    RavikInput* s = field(RAVIK_FILTER_PRINTABLE, full.c_str());
    // A guard byte right after the 255 bytes the caller sized for.
    char out[RAVIK_STRING_BLOCK];
    memset(out, 0x5a, sizeof(out));
    xbtnstr_Get_String_Button_Name(s, out);
    EXPECT_EQ(std::string(out), std::string(RAVIK_STRING_MAX - 1, 'k'));
    EXPECT_EQ(out[RAVIK_STRING_BLOCK - 1], 0x5a) << "nothing written past 255 bytes";
    xbtnstr_Set_String_Button_Name(s, "short");
    xbtnstr_Get_String_Button_Name(s, out);
    EXPECT_STREQ(out, "short");
    xinput_Remove_Input_From_System(s);
    xinput_Free_Input(s);
}

TEST_F(TextFields, TextsAreCutToTheBlock)
{
    RavikInput* s = field(RAVIK_FILTER_PRINTABLE);
    std::string longer(300, 'q');
    xbtnstr_Set_String_Button_Name(s, longer.c_str());
    EXPECT_EQ(name(s), std::string(RAVIK_STRING_MAX, 'q'));
    // Six bytes leave room for five characters and the terminator.
    char small[6];
    xbtnstr_Get_Clipped_String_Button_Name(s, small, sizeof small);
    EXPECT_STREQ(small, "qqqqq");
    char block[RAVIK_STRING_BLOCK] = "abc";
    EXPECT_EQ(xbtnstr_Add_Key_To_String(block, 'd'), 1);
    EXPECT_STREQ(block, "abcd");
    // With 254 characters in the block, the first y brings it to 255 and the second is refused,
    // leaving the length unchanged.
    std::memset(block, 'x', 254);
    block[254] = 0;
    EXPECT_EQ(xbtnstr_Add_Key_To_String(block, 'y'), 1);
    EXPECT_EQ(xbtnstr_Add_Key_To_String(block, 'y'), 0);
    EXPECT_EQ(std::strlen(block), size_t(RAVIK_STRING_MAX));
}

TEST_F(TextFields, KeysGoOnlyToTheFieldClickedLast)
{
    InptNode panel;
    panel.type = "BACK";
    panel.frame(0, 0, 80, 60);
    InptNode one;
    one.type = "STRG";
    one.frame(4, 4, 70, 18).text = "ab";
    one.id = 1;
    one.flags = 0x020B;  // takes keys in the file: the generator drops it
    InptNode two = one;
    two.frame(4, 30, 70, 44).text = "";
    two.id = 2;
    // Field one sets no filter byte and comes out with the file name filter; this byte gives field
    // two the number filter.
    two.ext_byte(27, RAVIK_FILTER_NUMBER);
    panel.children = {one, two};
    rig.host.add_file(0, "ui.rxa", RxaBuilder().add("INPT", "fields", InptBuild({{panel}})).build());
    ASSERT_NE(xres_Open_Resource("ui.rxa"), nullptr);
    RavikHandle h = xinput_Res_Input_Handle("fields");
    RavikInput* top = xinput_Generate_Input_Handle(h, 0);
    // The generated inputs are used long after this, so they don't depend on the resource handle.
    xmemhdl_Free_Handle(h);
    ASSERT_NE(top, nullptr);
    xinput_Add_Input_To_System(top);
    RavikInput* f1 = xinpcall_Find_Input_With_ID(top, 1);
    RavikInput* f2 = xinpcall_Find_Input_With_ID(top, 2);
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    // Generating turns 0x020B into 0x042B: bit 0x0200 goes, bits 0x0400 and 0x0020 are added.
    EXPECT_EQ(f1->flags, 0x042B) << "shares keys, takes none yet";
    EXPECT_EQ(f1->mode, RAVIK_INPUT_MODE_RELEASE);
    EXPECT_EQ(xbtnstr_Extra(f1)->filter, RAVIK_FILTER_FILE_NAME);
    EXPECT_EQ(xbtnstr_Extra(f2)->filter, RAVIK_FILTER_NUMBER);

    type({'x'});
    EXPECT_EQ(name(f1), "ab");
    EXPECT_FALSE(InputFrameKeyTaken()) << "no field has the focus: the key stays for the game";
    click(10, 10);
    EXPECT_EQ(xinpattr_Get_Input_Selected(f1), 1);
    type({'c'});
    EXPECT_TRUE(InputFrameKeyTaken());
    click(10, 35);
    // The number filter keeps the 7 and drops the d. Field one gets c before this and e after it,
    // hence "abce".
    type({'7', 'd'});
    click(10, 10);
    type({'e'});
    EXPECT_EQ(name(f1), "abce");
    EXPECT_EQ(name(f2), "7");
    EXPECT_EQ(f2->flags & RAVIK_INPUT_TAKES_KEYS, 0);
    EXPECT_NE(f1->flags & RAVIK_INPUT_TAKES_KEYS, 0);
}

TEST_F(TextFields, TheCursorIsDrawnWhileTheFieldHasTheFocus)
{
    RavikInput* s = field(RAVIK_FILTER_PRINTABLE, "");
    uint8_t* px = xbm_Lock_Bitmap(&screen_bm_gbl);
    auto redraw = [&] {
        // Filled with colour 7, so that a pixel drawn by the field stands out.
        std::memset(px, 7, size_t(80 * 60));
        xinput_Draw_System_Inputs(0);
        xcanvas_Max_Drawing_Canvas_Clip();
    };
    s->flags = uint16_t(s->flags & ~RAVIK_INPUT_REFRESH);
    redraw();
    EXPECT_EQ(px[11 * 80 + 4], 7) << "no focus: nothing without refresh";
    xinpcall_Select_View_Shared_Key_Input(s);
    s->flags = uint16_t(s->flags & ~RAVIK_INPUT_REFRESH);
    redraw();
    // The cursor blinks between two colours, so the expected one is worked out from the current
    // phase. It covers columns 4 to 9 of row 11.
    uint8_t want = uint8_t(xio_Blink() ? xstyle_Get_Style_Down_Color() : xremap_Get_Remap(0));
    for (int x = 4; x < 10; x++)
        EXPECT_EQ(px[11 * 80 + x], want) << x;
    EXPECT_EQ(px[11 * 80 + 10], 7);
    EXPECT_EQ(px[10 * 80 + 4], 7) << "nothing else without refresh";
    xinpattr_Deactivate_Input(s);
    redraw();
    EXPECT_EQ(px[11 * 80 + 4], 7);
}

TEST_F(TextFields, AFieldWithoutTextBlockTakesNothing)
{
    RavikInput* s = field(RAVIK_FILTER_PRINTABLE, "a");
    // Frees the text block but leaves the field in the system. The handler must then refuse input
    // and the getter must return an empty string.
    xbtnstr_Free_String_Button(s);
    RavikRect f = s->frame, clip = f;
    EXPECT_EQ(xbtnstr_iupdate_String_Button(s, &f, &clip, 'z', 0, 0, 0, 0), 0);
    EXPECT_EQ(xbtnstr_iupdate_String_Button(s, &f, &clip, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(name(s), "");
}

}  // namespace
