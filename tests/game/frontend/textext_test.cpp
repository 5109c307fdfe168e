/*
 * Checks the caption and numbered-text code on a small in-memory library, where the strings are
 * made up so that each spells out its own table and index. The fixture builds three text files and
 * a font, opens the texts, and leaves the scene to the test. A test opens a scene, hands frame
 * numbers to the update call and reads back the lines it produced, their colours, their snapshot
 * records or the pixels drawn. Two globals, an option word and the digital sound flag, decide
 * whether some captions show, so the fixture sets both to 0 before and after each test.
 */
#include "game/frontend/textext.h"

#include "game/frontend/foption.h"
#include "game/sound/gamesnd.h"
#include "ravik/xactcust.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives prefix0 up to prefix(n-1). A wrong lookup then names the entry it really hit: "e6" can
// only be entry 6 of the "e" table.
std::vector<std::string> numbered(const std::string& prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

class FrontendText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xres_Create_Resource_Module();
        xfont_Create_Font_Module();
        xactor_Create_Actor_Module();
        xactcust_Create_Custom_Actor_Module();
        std::vector<std::string> file1_captions = numbered("d", 48);
        file1_captions[1] = std::string(40, 'A');  // scene 573's rows 109 and 110: wide lines
        file1_captions[2] = std::string(40, 'A');
        // The table sizes fix the numbering used below. Texts run 0-266 in file 0, 267-273 in file
        // 1 and 274-287 in file 2. Caption rows run 0-107, 108-155 and 156-215 in the same files,
        // so row 160 is string 160 - 156 = 4 of file 2, "e4".
        rig.host.add_file(0, "resource/vektext0.rxa",
                          RxaBuilder()
                              .add("TEXT", "vektext0",
                                   TextResource({numbered("t", 267), numbered("c", 108), numbered("ship", 3),
                                                 numbered("train", 5), numbered("arm", 2)}))
                              .add("FONT", "font0",
                                   FontBuilder('A', 8, 7).glyph(5, {"###", "#.#", "###"}).build())
                              .build());
        rig.host.add_file(0, "resource/vektext1.rxa",
                          RxaBuilder().add("TEXT", "vektext1", TextResource({numbered("u", 7), file1_captions})).build());
        rig.host.add_file(0, "resource/vektext2.rxa",
                          RxaBuilder().add("TEXT", "vektext2", TextResource({numbered("v", 14), numbered("e", 60)})).build());
        // The font sits in the same container as the first text file. The container is opened only
        // to load it and closed at once; the tests go on using font 0 afterwards.
        RavikResFile* fonts = xres_Open_Resource("resource/vektext0.rxa");
        ASSERT_NE(fonts, nullptr);
        ASSERT_EQ(xfont_Res_Font("font0", 0), 1);
        xres_Close_Resource(fonts);
        xfont_Set_Font(0);
        textext_Reset();
        textext_Open_Text_Ext();
        // With no digital sound, captions of all modes show whatever the option word holds. Tests
        // that care about speech set both globals themselves.
        options_gbl.word[6] = 0;
        digital_exists = 0;
    }
    void TearDown() override
    {
        textext_Close_Text_Ext_Scene(0);
        textext_Close_Text_Ext();
        textext_Reset();
        // One test makes a local view current, so the pointer is dropped here before another test
        // can meet it.
        xview_Set_Current_View(nullptr);
        // The caption actors belong to the scene's view; here the test frees them.
        while (actor_list_gbl) {
            // The list head is read anew on each pass, because taking the actor out of the system
            // is what moves the head on and ends the loop. It must come before the actor itself is
            // freed.
            RavikActor* a = actor_list_gbl;
            xactor_Free_Actor_From_System(a);
            xactor_Free_Actor(a);
        }
        // The modules go down in the reverse of the order SetUp created them.
        xactcust_Destroy_Custom_Actor_Module();
        xactor_Destroy_Actor_Module();
        xfont_Destroy_Font_Module();
        xres_Destroy_Resource_Module();
        options_gbl.word[6] = 0;
        digital_exists = 0;
    }
    std::vector<int> colours_at(int scene, std::initializer_list<int> frames)
    {
        textext_Open_Text_Ext_Scene(int16_t(scene));
        std::vector<int> out;
        for (int f : frames) {
            textext_user_Text_Actor(nullptr, f);
            out.push_back(textext_Line_Count() > 0 ? textext_Line(0)->colour : -1);
        }
        textext_Close_Text_Ext_Scene(0);
        return out;
    }
    ClassicVideo rig;
};

TEST_F(FrontendText, NumbersFilesAndStrings)
{
    // The edges of each file's range: 267 is the first number past file 0, 274 = 267 + 7 the first
    // past file 1, and 288 = 274 + 14 is past them all. Numbers outside 0-287 give "*".
    struct Case {
        int number;
        const char* text;
    } cases[] = {{0, "t0"},   {258, "t258"}, {266, "t266"}, {267, "u0"}, {273, "u6"},
                 {274, "v0"}, {287, "v13"},  {-1, "*"},     {288, "*"},  {46 + 300, "*"}};
    for (const Case& c : cases)
        EXPECT_STREQ(textext_Get_Text(int16_t(c.number)), c.text) << c.number;
    EXPECT_EQ(textext_Text_File(266), 0);
    EXPECT_EQ(textext_Text_File(267), 1);
    EXPECT_EQ(textext_Text_File(273), 1);
    EXPECT_EQ(textext_Text_File(274), 2);
    EXPECT_EQ(textext_Text_String(273), 6);
    EXPECT_EQ(textext_Text_String(274), 0);

    // Four bytes hold three characters and the terminator, so "t258" is cut to "t25".
    char small[4] = "zz";
    textext_Copy_Text(small, sizeof small, 258);
    EXPECT_STREQ(small, "t25");
    char buf[8] = "ab";
    // The size is that of the whole buffer, not of the room left. "abu0" plus "t266" would need
    // nine bytes; eight leave room for "abu0t26" and the terminator.
    textext_Cat_Text(buf, sizeof buf, 267);
    EXPECT_STREQ(buf, "abu0");
    textext_Cat_Text(buf, sizeof buf, 266);
    EXPECT_STREQ(buf, "abu0t26");
    char joy[16] = "keep";
    // Index 3 is out of range and leaves the buffer as it was, where a bad text number gives "*".
    // Index 2 reads text 258 + 2 = 260.
    textext_Copy_Joy_Text(joy, sizeof joy, 3);
    EXPECT_STREQ(joy, "keep");
    textext_Copy_Joy_Text(joy, sizeof joy, 2);
    EXPECT_STREQ(joy, "t260");
    textext_Get_Train_Text(joy, sizeof joy, 4);
    EXPECT_STREQ(joy, "train4");
    EXPECT_EQ(textext_Count_Train_Text_Lines(), 5);
    textext_Get_Ship_Text(joy, sizeof joy, 1);
    EXPECT_STREQ(joy, "ship1");
    textext_Get_Weapon_Select_Text(joy, sizeof joy, 0);
    EXPECT_STREQ(joy, "arm0");

    // Once closed, numbers that were valid before give "*" as well. TearDown closes a second time,
    // so closing must bear being repeated.
    textext_Close_Text_Ext();
    EXPECT_STREQ(textext_Get_Text(0), "*");
    EXPECT_STREQ(textext_Get_Text(280), "*");
}

TEST_F(FrontendText, CaptionColoursOverFrames)
{
    // Scene 10, row 0: mode 0 from 4 to 100; rows 2-3: mode 1 from 130 to 190.
    EXPECT_EQ(colours_at(10, {3, 4, 5, 18, 19, 20, 85, 86, 99, 100}),
              (std::vector<int>{-1, 16, 17, 30, 31, 31, 31, 30, 17, -1}));
    // Mode 1 fades twice as fast, two colours a frame: 137 gives 16 + 2 * 7 = 30, and 138 would
    // give 32 but is held at 31.
    EXPECT_EQ(colours_at(10, {130, 131, 137, 138, 182, 183, 189, 190}),
              (std::vector<int>{16, 18, 30, 31, 31, 30, 18, -1}));
    // Modes 2 and 3: fixed colours.
    options_gbl.word[6] = 1;
    EXPECT_EQ(colours_at(30, {4}), std::vector<int>{13});
    EXPECT_EQ(colours_at(50, {150}), std::vector<int>{3});
}

TEST_F(FrontendText, SpeechHidesModesTwoAndThree)
{
    struct Case {
        // Only digital sound together with option word 0 hides the lines; either one alone leaves
        // all three.
        int word6, digital, lines;
    } cases[] = {{0, 1, 0}, {1, 1, 3}, {0, 0, 3}};
    for (const Case& c : cases) {
        options_gbl.word[6] = int16_t(c.word6);
        digital_exists = int16_t(c.digital);
        // The scene is opened after the globals are set and closed again for each case, so no case
        // inherits lines from the one before.
        textext_Open_Text_Ext_Scene(50);
        textext_user_Text_Actor(nullptr, 10);
        EXPECT_EQ(textext_Line_Count(), c.lines) << c.word6 << c.digital;
        textext_Close_Text_Ext_Scene(0);
    }
    // Mode 1 rows show whatever the speech.
    digital_exists = 1;
    // The last case left the option word at 0, so this is the very combination that hid scene 50.
    EXPECT_EQ(colours_at(20, {4}), std::vector<int>{16});
}

// The frontend text capture: each caption line into its own snapshot record, in
// order, with its text, place and three colours each in their own field.
TEST_F(FrontendText, TheCaptureCopiesEachLineAndEachColourIntoItsOwnField)
{
    options_gbl.word[6] = 1;
    textext_Open_Text_Ext_Scene(600);
    textext_user_Text_Actor(nullptr, 200);  // rows 160-162: three lines
    ASSERT_EQ(textext_Line_Count(), 3);
    // Three different values, 3, 44 and 45, make a swapped field show up. They are set after the
    // update, so the capture has to take them from the font and not from the moment the lines were
    // made.
    xfont_Set_FontID_Bold_Color(0, 44);
    xfont_Set_FontID_Shadow_Color(0, 45);
    VekSnapshot_Reset();
    // The capture writes into the tick being built, so it must stand between begin and finalize;
    // the finished result is read afterwards.
    VekSnapshotBuilder_BeginTick();
    VekFrontendSnapshot_CaptureText();
    VekSnapshotBuilder_FinalizeTick();
    const VekSnapshot* s = VekSnapshot_Current();
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_UI_TEXTS], 3);
    for (int16_t i = 0; i < 3; ++i) {
        const TextextLine* l = textext_Line(i);
        const VekSnapshotUiText& t = s->ui_text_array[i];
        EXPECT_EQ(std::string(t.text), "e" + std::to_string(4 + i)) << i;
        EXPECT_EQ(t.x, l->x) << i;
        EXPECT_EQ(t.y, l->y) << i;
        EXPECT_EQ((std::vector<int>{t.colour, t.bold_colour, t.shadow_colour}), (std::vector<int>{3, 44, 45}))
            << "line " << i << ": colour, bold colour, shadow colour";
        EXPECT_EQ((std::vector<int>{t.shadow, t.font_id, t.kind, t.on_screen}), (std::vector<int>{1, 0, 0, 0})) << i;
    }
    EXPECT_NE(s->ui_text_array[0].y, s->ui_text_array[2].y) << "the lines stand one under the other";
    textext_Close_Text_Ext_Scene(0);
    VekSnapshot_Reset();
}

TEST_F(FrontendText, LinesPositionsAndSnapshot)
{
    options_gbl.word[6] = 1;
    textext_Open_Text_Ext_Scene(600);
    int16_t start, stop;
    textext_Get_Scene_Rows(&start, &stop);
    EXPECT_EQ(start, 156);
    EXPECT_EQ(stop, 165);
    textext_user_Text_Actor(nullptr, 200);  // rows 160-162: three lines
    ASSERT_EQ(textext_Line_Count(), 3);
    EXPECT_EQ(VekRecoveredText_SnapshotLineCount(), 3);
    const TextextLine* l = textext_Line(2);
    EXPECT_EQ(l->file, 2);
    EXPECT_EQ(l->string, 162 - 156);
    xfont_Set_Font(0);
    // The width is measured in the font the captions use, then halved around column 160, the
    // middle of a 320-pixel row.
    int16_t w = xfont_Get_String_Width("e6");
    EXPECT_EQ(l->w, w);
    EXPECT_EQ(l->x, 160 - w / 2);
    EXPECT_EQ(l->y, 30);
    EXPECT_EQ(l->h, xfont_Get_FontID_Height(0));

    VekRecoveredTextLine line;
    // The fill pattern shows that a refused read, whether for an index equal to the count, a
    // negative index or a null target, leaves the caller's record untouched byte for byte.
    memset(&line, 0x5A, sizeof line);
    EXPECT_FALSE(VekRecoveredText_ReadSnapshotLine(3, &line));
    EXPECT_FALSE(VekRecoveredText_ReadSnapshotLine(-1, &line));
    EXPECT_FALSE(VekRecoveredText_ReadSnapshotLine(0, nullptr));
    for (size_t i = 0; i < sizeof line; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t*>(&line)[i], 0x5A);
    xfont_Set_FontID_Bold_Color(0, 44);
    xfont_Set_FontID_Shadow_Color(0, 45);
    ASSERT_TRUE(VekRecoveredText_ReadSnapshotLine(2, &line));
    EXPECT_STREQ(line.text, "e6");
    // "e6" and its terminator take bytes 0-2. Zeros at 3 and 79 show that the rest of the field
    // was cleared over the 0x5A pattern, so no old bytes travel with the text.
    EXPECT_EQ(line.text[79], 0);
    EXPECT_EQ(line.text[3], 0);
    EXPECT_EQ(line.x, l->x);
    EXPECT_EQ(line.y, 30);
    EXPECT_EQ(line.colour, 3);
    EXPECT_EQ(line.bold_colour, 44);
    EXPECT_EQ(line.shadow_colour, 45);
    EXPECT_EQ(line.zero, 0);
    // Closing the scene drops its lines, so a snapshot taken between scenes finds none.
    textext_Close_Text_Ext_Scene(0);
    EXPECT_EQ(VekRecoveredText_SnapshotLineCount(), 0);

    // Scenes 406-408 show only their file-1 row; 409 has its own file-2 row.
    textext_Open_Text_Ext_Scene(406);
    textext_user_Text_Actor(nullptr, 1);
    ASSERT_EQ(textext_Line_Count(), 1);
    EXPECT_EQ(textext_Line(0)->file, 1);
    EXPECT_EQ(textext_Line(0)->string, 153 - 108);
    textext_Close_Text_Ext_Scene(0);
    textext_Open_Text_Ext_Scene(409);
    textext_user_Text_Actor(nullptr, 1);
    ASSERT_EQ(textext_Line_Count(), 1);
    EXPECT_EQ(textext_Line(0)->string, 213 - 156);
    textext_Close_Text_Ext_Scene(0);
    // A scene without rows.
    textext_Open_Text_Ext_Scene(999);
    textext_Get_Scene_Rows(&start, &stop);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(textext_Display_Actor(), nullptr);
}

TEST_F(FrontendText, SaveAndRestoreAroundWideCaptions)
{
    RavikView view;
    xview_Init_View(&view);
    // The save buffer exists only while the view does not erase everything each frame; the last
    // part of the test turns this round.
    view.global_erase = 0;
    xview_Set_Current_View(&view);
    options_gbl.word[6] = 1;
    RavikBitmap* bm = xcanvas_Get_Current_Canvas_Bitmap();
    uint8_t* px = xbm_Lock_Bitmap(bm);
    // Values 1-251 leave no zero pixels. Since 320 is not a multiple of 251, each row is shifted
    // against the one above, so a restore that lands a row off cannot pass.
    for (int i = 0; i < 320 * 200; ++i)
        px[i] = uint8_t(i % 251 + 1);
    std::vector<uint8_t> before(px, px + 320 * 200);

    // Scene 573 at frame 40: a line at y 190 and one at y 10, both wide, so the union
    // needs far more than the 12800-byte save area.
    textext_Open_Text_Ext_Scene(573);
    ASSERT_GT(textext_Save_Buffer(), 0);
    RavikActor* display = textext_Display_Actor();
    RavikActor* restore = textext_Restore_Actor();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(display->z_plane, -10000);
    EXPECT_EQ(restore->z_plane, 10000);
    textext_user_Text_Actor(display, 40);
    ASSERT_EQ(textext_Line_Count(), 2);
    // Nothing has been printed yet, so there is nothing to put back and the restore actor stays
    // hidden for the first frame.
    EXPECT_TRUE(xactor_Is_Actor_Visible(display));
    EXPECT_FALSE(xactor_Is_Actor_Visible(restore));
    EXPECT_EQ(textext_draw_Text_Actor(display, nullptr, nullptr, 0, 0, 0), 0) << "not a drawing pass";
    EXPECT_EQ(std::vector<uint8_t>(px, px + 320 * 200), before);
    textext_draw_Text_Actor(display, nullptr, nullptr, 0, 0, 1);
    EXPECT_NE(std::vector<uint8_t>(px, px + 320 * 200), before) << "the captions were printed";
    // The two lines lie 180 rows apart. At one byte a pixel, 12800 bytes would cover only about 71
    // columns over that height.
    EXPECT_GE(xmemhdl_Get_Handle_Size(textext_Save_Buffer()), 12800u);

    // The restore actor follows one frame behind: it shows at frame 41 because captions were drawn
    // at frame 40, and drawing it brings the old pixels back before new text is printed.
    textext_user_Text_Actor(display, 41);
    EXPECT_TRUE(xactor_Is_Actor_Visible(restore));
    textext_draw_Text_Actor(restore, nullptr, nullptr, 0, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 320 * 200), before) << "the restore puts the picture back whole";

    // No lines: the display actor hides first, then the restore actor.
    textext_user_Text_Actor(display, 400);
    EXPECT_FALSE(xactor_Is_Actor_Visible(display));
    EXPECT_TRUE(xactor_Is_Actor_Visible(restore));
    // The extra update gives the restore actor its turn to remove the last captions before it
    // hides too.
    textext_user_Text_Actor(display, 401);
    EXPECT_FALSE(xactor_Is_Actor_Visible(restore));
    textext_Close_Text_Ext_Scene(0);
    EXPECT_EQ(textext_Save_Buffer(), 0);

    // Global erase on: no save buffer.
    view.global_erase = 1;
    textext_Open_Text_Ext_Scene(10);
    EXPECT_EQ(textext_Save_Buffer(), 0);
}

} // namespace
