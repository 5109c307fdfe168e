// Push buttons, check boxes, captions and frames.
#include "ravik/xbtnpush.h"

#include "ravik/xstyle.h"
#include "ravik/xfont.h"
#include "ravik/xbtnchk.h"
#include "ravik/xbtntext.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/inpt_builder.h"
#include "ravik/support/input_frames.h"
#include "ravik/support/recording_sink.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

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

// Counts the handles that lock to a non-null pointer. The scan starts at 1 because 0 stands for no
// handle, as the cleared caption in the tests below shows.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h)
        if (xmemhdl_Lock_Handle(RavikHandle(h)))
            ++n;
    return n;
}

// Fixture with a small screen and the resource, input and button modules running. A test adds
// inputs to the system, drives them with frame and looks at their state or at the pixels. Whatever
// is still in the system at the end is freed in TearDown; an input that was never added, or was
// removed again, has to be freed by the test.
class Buttons : public ::testing::Test {
protected:
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        // The pixel checks below index the screen as y * 64 + x, and screen passes 64 as the row
        // length, so this width cannot change alone.
        o.canvas_width = 64;
        o.canvas_height = 48;
        return o;
    }
    Buttons() : rig(small()) {}
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xres_Create_Resource_Module();
        ASSERT_TRUE(xinput_Create_Input_Module());
        ASSERT_TRUE(xbtnpush_Create_Button_Module());
        ASSERT_TRUE(xbtnchk_Create_Check_Button_Module());
        ASSERT_TRUE(xbtntext_Create_Text_Button_Module());
        xinpcall_Clear_Active_Input();
        InputFrameReset();
        InputTestGreyPalette();
        // Taken once the modules exist but compared after they are gone, so the two counts agree
        // only if the modules keep no handles of their own and the test leaves none behind.
        handles_before = live_handles();
    }
    void TearDown() override
    {
        // Goes first, while the button modules still exist, because freeing an input also releases
        // its caption. The modules then go in the reverse of the order in which they were created.
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        xbtntext_Destroy_Text_Button_Module();
        xbtnchk_Destroy_Check_Button_Module();
        xbtnpush_Destroy_Button_Module();
        xinput_Destroy_Input_Module();
        xres_Destroy_Resource_Module();
        InputFrameReset();
        EXPECT_EQ(live_handles(), handles_before);
    }
    // Runs one update with the given pointer state. A press is down = 1; the release is a frame of
    // its own, with down = 0 and released = 1.
    void frame(int16_t x, int16_t y, int16_t down, int16_t released = 0)
    {
        InputFrameSet(x, y, down, released);
        xinput_Update_System_Inputs();
    }
    std::vector<std::string> screen(int x, int y, int w, int h)
    {
        return ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), 64, x, y, w, h);
    }
    ClassicVideo rig;
    int handles_before = 0;
};

TEST_F(Buttons, PushButtonIsSelectedOnlyWhenReleasedOverItself)
{
    RavikRect f = rect(10, 10, 30, 20);
    RavikInput* b = xbtnpush_Alloc_Button(nullptr, &f, 0, nullptr, "OK", 7);
    ASSERT_NE(b, nullptr);
    xinput_Add_Input_To_System(b);
    EXPECT_EQ(b->type, RAVIK_INPUT_TYPE_BUTN);
    EXPECT_EQ(b->mode, RAVIK_INPUT_MODE_DRAG);
    EXPECT_EQ(b->id, 7);
    struct Step {
        int16_t x, y, down, released;
        int16_t pressed;
    };
    // Off and released outside: not selected.
    Step away[] = {{12, 12, 1, 0, 1}, {40, 30, 1, 0, 0}, {40, 30, 0, 1, 0}};
    // The button looks pressed only while the pointer is over it: 1 at (12, 12), 0 at (40, 30).
    // The release out there must not select it.
    for (const Step& s : away) {
        frame(s.x, s.y, s.down, s.released);
        EXPECT_EQ(xbtnpush_Extra(b)->pressed, s.pressed) << s.x;
    }
    EXPECT_EQ(xinpattr_Get_Input_Selected(b), 0);
    // Off and back on before the release: selected.
    Step back[] = {{12, 12, 1, 0, 1}, {40, 30, 1, 0, 0}, {29, 19, 1, 0, 1}, {29, 19, 0, 1, 0}};
    // (29, 19) is the last pixel inside the frame 10, 10, 30, 20, so the button is pressed again
    // and the release there counts.
    for (const Step& s : back) {
        frame(s.x, s.y, s.down, s.released);
        EXPECT_EQ(xbtnpush_Extra(b)->pressed, s.pressed) << s.x;
    }
    EXPECT_EQ(xinpattr_Get_Input_Selected(b), 1);
    // Reading the selection also clears it, so the same click is reported once.
    EXPECT_EQ(xinpattr_Get_Input_Selected(b), 0);
    // Keys are not taken.
    RavikRect clip = f;
    // Calls the update handler directly with a key; the result 0 leaves the key for others.
    EXPECT_EQ(xbtnpush_iupdate_Button(b, &f, &clip, 'a', 0, 0, 0, 0), 0);
}

TEST_F(Buttons, CaptionsAreExactHandlesAndCopiedOutBounded)
{
    RavikRect f = rect(0, 0, 10, 10);
    RavikInput* b = xbtnpush_Alloc_Small_Button(nullptr, &f, 0, nullptr, "Launch", 1);
    EXPECT_EQ(b->type, RAVIK_INPUT_TYPE_SBTN);
    // Six letters and the terminator.
    EXPECT_EQ(xmemhdl_Get_Handle_Size(xbtnpush_Extra(b)->caption), 7u);
    char out[16];
    xbtnpush_Get_Button_Name(b, out, sizeof out);
    EXPECT_STREQ(out, "Launch");
    // The size includes the terminator: 4 bytes hold "Lau" and the closing zero.
    xbtnpush_Get_Button_Name(b, out, 4);
    EXPECT_STREQ(out, "Lau");
    // Cleared by hand so that the check after the renaming shows that the renaming set it.
    b->flags = uint16_t(b->flags & ~RAVIK_INPUT_REFRESH);
    xbtnpush_Set_Button_Name(b, "Abort mission");
    EXPECT_EQ(xmemhdl_Get_Handle_Size(xbtnpush_Extra(b)->caption), 14u);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(b), 1);
    // A null name drops the caption and leaves handle 0, which reads back as an empty string.
    xbtnpush_Set_Button_Name(b, nullptr);
    EXPECT_EQ(xbtnpush_Extra(b)->caption, 0);
    // Old contents make sure that the empty name is really written to the buffer.
    std::strcpy(out, "junk");
    xbtnpush_Get_Button_Name(b, out, sizeof out);
    EXPECT_STREQ(out, "");
    // Gives the input a caption again, so that freeing it has something to release; a leak would
    // show in the handle count of TearDown.
    xbtnpush_Set_Button_Name(b, "x");
    xinput_Free_Input(b);  // the free handler releases the caption
}

TEST_F(Buttons, GeneratedFromAnInptResource)
{
    // Builds a frame that holds a push button and a check box, packs it as a resource and checks
    // that the generated tree carries the fields over.
    InptNode butn;
    butn.type = "BUTN";
    butn.frame(2, 3, 40, 15).text = "Fire";
    butn.id = 31;
    butn.z = 4;
    butn.data = 99;
    butn.attributes = 0x11;
    InptNode chck;
    chck.type = "CHCK";
    chck.frame(2, 20, 40, 32).text = "Sound";
    chck.flags = 0x000B;
    // The word at 27 comes back as the colour 40 and the word at 29 as the state 1.
    chck.ext_word(27, 40).ext_word(29, 1);
    InptNode text;
    text.type = "FRAM";
    text.frame(0, 0, 64, 48).text = "Panel";
    text.ext_word(27, 12);
    text.children = {butn, chck};
    rig.host.add_file(0, "ui.rxa", RxaBuilder().add("INPT", "panel", InptBuild({{text}})).build());
    ASSERT_NE(xres_Open_Resource("ui.rxa"), nullptr);
    RavikHandle h = xinput_Res_Input_Handle("panel");
    RavikInput* top = xinput_Generate_Input_Handle(h, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->type, RAVIK_INPUT_TYPE_FRAM);
    EXPECT_EQ(xbtntext_Get_Text_Button_Color(top), 12);
    // A frame takes no input, so it has no update handler.
    EXPECT_EQ(top->update, nullptr);
    RavikInput* b = xinpcall_Find_Input_With_ID(top, 31);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, RAVIK_INPUT_TYPE_BUTN);
    // The node sets no flags of its own, yet the button comes out with 0x002B, while the check box
    // below keeps the 0x000B of its header.
    EXPECT_EQ(b->flags, 0x002B);
    EXPECT_EQ(b->attributes, 0x11);
    EXPECT_EQ(b->data, 99);
    EXPECT_EQ(b->z, 4);
    EXPECT_EQ(b->user, nullptr);
    char out[8];
    xbtnpush_Get_Button_Name(b, out, sizeof out);
    EXPECT_STREQ(out, "Fire");
    RavikInput* c = nullptr;
    // The check box was given no id, so it is found by walking the children of the frame.
    for (RavikInput* n = top->child; n; n = n->next)
        if (n->type == RAVIK_INPUT_TYPE_CHCK)
            c = n;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, 0x000B) << "a check box takes the header's flags unchanged";
    EXPECT_EQ(xbtnchk_Extra(c)->colour, 40);
    EXPECT_EQ(xbtnchk_Get_Check_Button_State(c), 1);
    // Frees the whole tree. The resource handle is not part of it and has to be freed separately,
    // or the handle count in TearDown would not match.
    xinput_Free_Inputs(top);
    xmemhdl_Free_Handle(h);
}

TEST_F(Buttons, CheckBoxFlipsOnClickAndPreviewsWhilePressed)
{
    RavikRect f = rect(4, 4, 40, 24);
    RavikInput* c = xbtnchk_Alloc_Check_Button(nullptr, &f, 0, nullptr, "Music", 2);
    xinput_Add_Input_To_System(c);
    EXPECT_EQ(xbtnchk_Extra(c)->colour, 26);
    RavikRect box;
    // The frame is 20 high and the inset takes 4 from the top and from the bottom: 8 to 20, a
    // square of 12. The frame of 11 below is used in full, but its box is still 12 wide.
    xbtnchk_Check_Box_Rect(&f, &box);
    EXPECT_TRUE(xrect_Equal_Rect(&box, &(const RavikRect&)rect(4, 8, 16, 20))) << "20 high: inset by 4";
    RavikRect small = rect(0, 0, 30, 11);
    xbtnchk_Check_Box_Rect(&small, &box);
    EXPECT_TRUE(xrect_Equal_Rect(&box, &(const RavikRect&)rect(0, 0, 12, 11))) << "11 high: no inset";

    // Erases first so that only the new drawing decides. Unchecked and pressed is lit, checked and
    // pressed is dark: the box shows what a release would give. The sampled pixel (10, 14) is the
    // middle of 4, 8, 16, 20.
    auto inside_lit = [&] {
        xbm_Erase_Bitmap(&screen_bm_gbl);
        xinput_Draw_System_Inputs(1);
        // The centre of the box shows remap colour 1 exactly when pressed differs from state.
        return xbm_Lock_Bitmap(&screen_bm_gbl)[14 * 64 + 10] == uint8_t(xremap_Get_Remap(1));
    };
    EXPECT_FALSE(inside_lit());
    frame(6, 10, 1);
    EXPECT_TRUE(inside_lit()) << "pressed: previews the checked state";
    frame(6, 10, 0, 1);
    EXPECT_EQ(xbtnchk_Get_Check_Button_State(c), 1);
    EXPECT_EQ(xinpattr_Get_Input_Selected(c), 1);
    EXPECT_TRUE(inside_lit()) << "checked";
    frame(6, 10, 1);
    EXPECT_FALSE(inside_lit()) << "pressed while checked: previews unchecked";
    frame(6, 10, 0, 1);
    EXPECT_EQ(xbtnchk_Get_Check_Button_State(c), 0) << "two clicks: back to the first state";
    // Dragged off before the release: no flip.
    frame(6, 10, 1);
    // (60, 40) is outside the frame, so the release that follows must leave the state alone.
    frame(60, 40, 1);
    frame(60, 40, 0, 1);
    EXPECT_EQ(xbtnchk_Get_Check_Button_State(c), 0);
    // Cleared so that the next check proves that setting the state requests a redraw.
    c->flags = uint16_t(c->flags & ~RAVIK_INPUT_REFRESH);
    xbtnchk_Set_Check_Button_State(c, 1);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(c), 1);
}

TEST_F(Buttons, ButtonLooksComeFromTheStyle)
{
    RavikRect f = rect(4, 4, 30, 16);
    // No caption, because text would spoil the comparison with the bare style painting below.
    RavikInput* b = xbtnpush_Alloc_Button(nullptr, &f, 0, nullptr, nullptr, 1);
    xinput_Add_Input_To_System(b);
    struct Case {
        int32_t type;
        int16_t pressed;
    } cases[] = {{RAVIK_INPUT_TYPE_BUTN, 0}, {RAVIK_INPUT_TYPE_BUTN, 1}, {RAVIK_INPUT_TYPE_SBTN, 0},
                 {RAVIK_INPUT_TYPE_SBTN, 1}};
    for (const Case& c : cases) {
        // The same input is drawn under both types: the drawing follows the type field, and the
        // style's button or border painting serves as the reference picture.
        b->type = c.type;
        xbtnpush_Extra(b)->pressed = c.pressed;
        xbm_Erase_Bitmap(&screen_bm_gbl);
        xdirty_Clear_Master_Dirty_List();
        // Both records of dirty areas are emptied, so one draw must bring the count to exactly 1.
        num_working_rects_gbl = 0;
        xinput_Draw_System_Inputs(1);
        std::vector<std::string> drawn = screen(0, 0, 34, 20);
        EXPECT_EQ(num_working_rects_gbl, 1) << "a dirty button reports its clip";
        xbm_Erase_Bitmap(&screen_bm_gbl);
        // Opens the clip to the whole canvas, so that the reference is not cut by whatever clip
        // the drawing before it left.
        xcanvas_Max_Drawing_Canvas_Clip();
        RavikRect g = f;
        if (c.type == RAVIK_INPUT_TYPE_BUTN)
            xstyle_Style_Paint_Button(&g, c.pressed);
        else
            xstyle_Style_Paint_Border(&g, c.pressed);
        EXPECT_EQ(drawn, screen(0, 0, 34, 20)) << c.type << " " << c.pressed;
    }
    // Without refresh nothing is painted.
    xbm_Erase_Bitmap(&screen_bm_gbl);
    // With 0 a clean input is skipped; with 1, as in the loop above, it is painted regardless.
    xinput_Draw_System_Inputs(0);
    EXPECT_EQ(screen(4, 4, 1, 1), std::vector<std::string>{"."});
}

TEST_F(Buttons, CaptionAndFrameDrawing)
{
    RavikRect f = rect(2, 2, 40, 30);
    // Without a caption the outline is not lowered, so it runs along row 2, the top of the frame,
    // where it is sampled below.
    RavikInput* t = xbtntext_Alloc_Frame_Button(nullptr, &f, 0, nullptr, nullptr, 3);
    xinput_Add_Input_To_System(t);
    EXPECT_EQ(t->update, nullptr);
    EXPECT_EQ(xbtntext_Get_Text_Button_Color(t), 26);
    t->flags = uint16_t(t->flags & ~RAVIK_INPUT_REFRESH);
    xbtntext_Set_Text_Button_Color(t, 9);
    EXPECT_EQ(xinpattr_Is_Input_Refresh(t), 0) << "a colour change requests no refresh";
    // Arbitrary settings that drawing the frame must put back.
    xfont_Set_Font(3);
    xfont_Set_Font_Color(44);
    xbm_Erase_Bitmap(&screen_bm_gbl);
    // The refresh flag was cleared above, so the argument 1 is what gets the frame painted.
    xinput_Draw_System_Inputs(1);
    // Filled with the base colour, outlined in the frame's colour.
    EXPECT_EQ(xbm_Lock_Bitmap(&screen_bm_gbl)[10 * 64 + 10], uint8_t(xstyle_Get_Style_Base_Color()));
    EXPECT_EQ(xbm_Lock_Bitmap(&screen_bm_gbl)[2 * 64 + 10], 9);
    EXPECT_EQ(xfont_Get_Font(), 3) << "the selected font is restored";
    EXPECT_EQ(xfont_Get_Font_Color(), 44) << "the font colour is restored";
    xbtntext_Set_Text_Button_Name(t, "Log");
    char out[8];
    xbtntext_Get_Text_Button_Name(t, out, sizeof out);
    EXPECT_STREQ(out, "Log");
    xcanvas_Max_Drawing_Canvas_Clip();
}

// Where the captions go: the check box's beside its box, centred on the font height; a
// caption centred in its whole frame; a frame's caption centred in a strip cleared at
// its top, the outline lowered by half the font height. Font 0 is 6 rows high and
// "AB" 9 pixels wide.
TEST_F(Buttons, CaptionsSitWhereTheirTypeSays)
{
    rig.host.add_file(0, "font.rxa",
                      RxaBuilder()
                          .add("FONT", "six", FontBuilder('A', 8, 6).glyph(4, {"####"}).glyph(4, {"####"}).build())
                          .build());
    ASSERT_NE(xres_Open_Resource("font.rxa"), nullptr);
    xfont_Create_Font_Module();
    ASSERT_EQ(xfont_Res_Font("six", 0), 1);
    RecordingSink sink;
    // From here on the sink records the text that is drawn, which gives the exact position, colour
    // and font.
    ASSERT_TRUE(sink.install());

    RavikRect fc = rect(4, 4, 40, 24), ft = rect(2, 2, 40, 12), ff = rect(2, 2, 40, 30);
    struct Case {
        const char* what;
        RavikInput* input;
        // Check box: the box ends at 16 and the text starts 4 further on, at 20; its row is the
        // middle 14 less half the font, 11. Caption: 2 + (38 - 9) / 2 = 16 across and 2 + (10 - 6)
        // / 2 = 4 down. The frame centres its text the same way across but keeps it on its top
        // row, 2.
        int16_t x, y, colour;
    } cases[] = {
        {"check box", xbtnchk_Alloc_Check_Button(nullptr, &fc, 0, nullptr, "AB", 1), 20, 11, 26},
        {"caption", xbtntext_Alloc_Text_Button(nullptr, &ft, 0, nullptr, "AB", 2), 16, 4, 26},
        {"frame", xbtntext_Alloc_Frame_Button(nullptr, &ff, 0, nullptr, "AB", 3), 16, 2, 9},
    };
    // Differs from the default 26, so the recorded colour shows that the text takes the colour of
    // its input.
    xbtntext_Set_Text_Button_Color(cases[2].input, 9);
    for (const Case& c : cases) {
        // One input at a time is in the system; otherwise the sink would record more than one text
        // per draw.
        xinput_Add_Input_To_System(c.input);
        xbm_Erase_Bitmap(&screen_bm_gbl);
        sink.clear();
        xinput_Draw_System_Inputs(1);
        ASSERT_EQ(sink.texts.size(), 1u) << c.what;
        EXPECT_STREQ(sink.texts[0].text, "AB") << c.what;
        EXPECT_EQ(sink.texts[0].x, c.x) << c.what;
        EXPECT_EQ(sink.texts[0].y, c.y) << c.what;
        EXPECT_EQ(sink.texts[0].colour, c.colour) << c.what;
        EXPECT_EQ(sink.texts[0].font_id, 0) << c.what;
        xinput_Remove_Input_From_System(c.input);
    }
    // The frame: its top row is the base colour, the outline runs along row 5 except
    // under the caption's strip (columns 14 to 26), which is cleared.
    const uint8_t* px = xbm_Lock_Bitmap(&screen_bm_gbl);
    uint8_t base = uint8_t(xstyle_Get_Style_Base_Color());
    EXPECT_EQ(px[2 * 64 + 10], base);
    EXPECT_EQ(px[5 * 64 + 10], 9);
    // The text covers columns 16 to 24 and the strip reaches 2 further on both sides, 14 to 26, so
    // the outline resumes at 27.
    EXPECT_EQ(px[5 * 64 + 14], base);
    EXPECT_EQ(px[5 * 64 + 26], base);
    EXPECT_EQ(px[5 * 64 + 27], 9);
    EXPECT_EQ(px[29 * 64 + 20], 9) << "bottom edge";
    // Removing an input from the system does not free it, so TearDown would no longer reach these
    // three.
    for (const Case& c : cases)
        xinput_Free_Input(c.input);
    sink.uninstall();
    xfont_Destroy_Font_Module();
    xcanvas_Max_Drawing_Canvas_Clip();
}

}  // namespace
