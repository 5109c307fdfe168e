/*
 * Plays the credits as a film of paragraphs over a star background. credits_Credits loads the
 * text, pictures and palette, captures the stars into a buffer and works out the film's length,
 * then hands a custom actor and a view update function to the view. On a drawing pass the actor's
 * function lays the stars down and asks VekCredits_Stage where every running paragraph stands.
 * Drawing just reads film_time; credits_end_View advances it, so repainting a frame does not move
 * the film. The handles and actors are file globals that must live until credits_Free_Credits.
 */
#include "game/frontend/credits.h"

#include "game/frontend/campaign.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfont.h"
#include "ravik/xmem.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "services/vek_profile.h"

#include <algorithm>

namespace {

// The star buffer covers half the screen at one byte a pixel, 320 * 100 = 32000 bytes, and is
// copied out twice to fill all 200 rows.
enum { kWidth = 320, kHeight = 200, kHalf = 100, kStarBytes = kWidth * kHalf };

VekCreditsState_ s_credits;
RavikHandle credits_text;
RavikHandle credits_star_buffer;
RavikActor* credits_stars_actor;
RavikActor* credits_red_bar;
RavikActor* credits_blue_bar;

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect out;
    xrect_Set_Rect(&out, l, t, r, b);
    return out;
}

RavikActor* image_actor(const char* name)
{
    RavikRect screen = rect(0, 0, kWidth, kHeight);
    RavikActor* a = xactdelt_Res_Delta_Actor(name, &screen, 0, 0, 100);
    if (a) xactor_Set_Actor_Time(a, 0, 0);
    return a;
}

// Clips to the canvas's current clip rather than the full screen, which is what lets
// draw_paragraph cut the blue bar short by narrowing that clip first.
void draw_actor_at(RavikActor* actor, int16_t x, int16_t y)
{
    if (!actor) return;
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    (void)xactdelt_Draw_Delta_Actor(actor, &actor->frame, &clip, x, y, 1);
}

// Here o is the paragraph's own age in frames, not the film time. The text box moves with the
// stage, while the bars keep fixed rows (79 and 91) and move only sideways.
void draw_paragraph(int16_t i, int32_t o)
{
    VekCreditsStage stage;
    if (!VekCredits_Stage(o, &stage)) return;
    int16_t n = xparagrp_Count_Paragraph_Strings(credits_text, (uint16_t)i);
    if (stage.bars) {
        // The bars cross in opposite directions, 8 pixels a frame. At o = 45 red is at -240 and
        // blue at 320, just off the right edge; at o = 75 red is at 0 and blue at 80.
        int16_t red_x = (int16_t)(8 * o - 600);
        draw_actor_at(credits_red_bar, red_x, 79);
        RavikRect saved;
        xcanvas_Get_Drawing_Canvas_Clip(&saved);
        // Ends the blue bar one row below the last text line at rest: with three lines the limit
        // is 113 and the last box ends at 112. If nothing of the clip remains, the blue bar is
        // skipped.
        RavikRect limit = rect(0, 0, kWidth, (int16_t)(10 * n + 83));
        RavikRect narrowed = saved;
        if (xrect_Clip_Rect(&narrowed, &limit)) {
            xcanvas_Set_Drawing_Canvas_Clip(&narrowed);
            draw_actor_at(credits_blue_bar, (int16_t)(80 - red_x), 91);
        }
        // Must run even when the blue bar was skipped or cut, or the text below and later
        // paragraphs would be drawn through the narrowed clip.
        xcanvas_Set_Drawing_Canvas_Clip(&saved);
    }
    RavikRect box = rect(0, stage.top, kWidth, stage.bottom);
    for (int16_t line = 0; line < n; line++) {
        char text[128];
        xparagrp_Get_Paragraph_String(credits_text, text, (uint16_t)i, (uint16_t)line, sizeof(text));
        (void)xfont_Print_Centered_Text(text, &box, 0, stage.colour);
        // The first line gets two extra rows beneath it as a heading: at rest the boxes start at
        // 80, 92, 102 and so on.
        int16_t down = line == 0 ? 12 : 10;
        box.top = (int16_t)(box.top + down);
        box.bottom = (int16_t)(box.bottom + down);
    }
}

} // namespace

// Maps a paragraph's age to its text box, colour index and bars. Returns false, leaving out
// untouched, before the paragraph starts or once its time is over.
bool VekCredits_Stage(int32_t o, VekCreditsStage* out)
{
    if (o < 0 || o >= CREDITS_TEXT_LEN) return false;
    // The text rises one row a frame from 140, rests at 80 from o = 60 to 100, then rises again.
    // The branches meet without a jump: 81 at o = 59, 80 at 60, and 180 - 100 = 80. The colour
    // index does jump, from 186 at o = 90 to 198 at 91, and stops at 239 from o = 132.
    if (o < 60) {
        *out = {(int16_t)(140 - o), (int16_t)(150 - o), (int16_t)(o + 96), o >= 45};
    } else if (o <= 90) {
        *out = {80, 90, (int16_t)(o + 96), true};
    } else if (o < 100) {
        *out = {80, 90, (int16_t)(o + 107), true};
    } else {
        *out = {(int16_t)(180 - o), (int16_t)(190 - o), (int16_t)std::min<int32_t>(o + 107, 239), true};
    }
    return true;
}

const VekCreditsState_* VekCredits_State(void) { return &s_credits; }

// Zeroing each handle makes a repeated call do nothing. The actors are only forgotten here, not
// freed.
void credits_Free_Credits(void)
{
    if (credits_star_buffer) xmemhdl_Free_Handle(credits_star_buffer);
    credits_star_buffer = 0;
    if (credits_text) xparagrp_Free_Paragraph(credits_text);
    credits_text = 0;
    credits_stars_actor = credits_red_bar = credits_blue_bar = nullptr;
}

void credits_Credits(VekShellHead* head)
{
    s_credits = VekCreditsState_{};
    s_credits.next_scene = shellext_Get_Cur_Scene() == 90 ? (int16_t)100 : shipext_Next_Battle_Cutscene();
    RavikResFile* resource = shellext_Open_Empire_Resource("credits.rxa");
    RavikResFile* second = shellext_Open_Empire_Resource("vektext0.rxa");
    bool ok = false;
    // Runs once; a break at any step leaves ok false, and both resources then go to
    // VekCredits_RunView with false. Whatever was already loaded stays in the globals for
    // credits_Free_Credits.
    do {
        if (!resource || !second) break;
        credits_text = xparagrp_Res_Paragraph(second, "credits");
        if (!credits_text) break;
        credits_star_buffer = xmemhdl_Alloc_Clear_Handle(kStarBytes, 0);
        if (!credits_star_buffer) break;
        credits_stars_actor = image_actor("stars");
        credits_red_bar = image_actor("redbar");
        credits_blue_bar = image_actor("bluebar");
        if (!credits_stars_actor || !credits_red_bar || !credits_blue_bar) break;
        // Uses the top half of the canvas as scratch space: clear it, draw the stars, then copy
        // the result into the buffer. The clear must come first, or old canvas pixels would be
        // captured between the stars.
        RavikRect top = rect(0, 0, kWidth, kHalf);
        (void)xpaint_Paint_Clipped_Rect(&top, 0);
        if (credits_stars_actor->draw) {
            RavikRect clip;
            xcanvas_Get_Drawing_Canvas_Clip(&clip);
            (void)credits_stars_actor->draw(credits_stars_actor, &credits_stars_actor->frame, &clip, 0, 0, 1);
        }
        (void)stub_Copy_To_Clipped_Buffer(credits_star_buffer, &top, 0, 0, kWidth, kHalf);
        RavikRect screen = rect(0, 0, kWidth, kHeight);
        RavikActor* picture = xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 0);
        if (!picture) break;
        xactor_Set_Actor_Draw_Function(picture, credits_draw_Credit);
        RavikPalette* colours = xpal_Res_Palette("colors");
        if (!colours) break;
        xpal_Set_Dest_Palette(colours);
        // Applied after the file's own colours, so the shell's palette has the last word.
        if (head && head->palette) xpal_Set_Dest_Palette(head->palette);
        s_credits.dirty_rect = VekProfile_UsesVek98Frontend() ? rect(20, 40, 300, 160) : rect(40, 40, 280, 160);
        s_credits.num_credit_lines = (int16_t)xparagrp_Count_Paragraphs(credits_text);
        s_credits.text_len = CREDITS_TEXT_LEN;
        s_credits.film_time = 0;
        // The last paragraph starts at CREDITS_SPACING * (lines - 1), so it has one spacing plus
        // the tail to play out.
        s_credits.film_len = (int16_t)(CREDITS_SPACING * s_credits.num_credit_lines + CREDITS_TAIL);
        ok = true;
    } while (false);
    if (!ok) {
        VekCredits_RunView(resource, second, false);
        return;
    }
    xfade_Start_Full_Fade(2, 2, 1, 0, 1);
    xview_Set_View_Update_Function(credits_end_View);
    xview_Disable_Global_View_Erase();
    xtimer_Set_Frame_Rate(CREDITS_PERIOD);
    VekCredits_RunView(resource, second, true);
}

void credits_Credit_Stars_To_Back(void)
{
    RavikRect part = rect(0, 0, kWidth, kHalf);
    (void)stub_Copy_From_Clipped_Buffer(credits_star_buffer, &part, 0, 0, kWidth, kHalf);
    part = rect(0, 0, kWidth, kHalf);
    (void)stub_Copy_From_Clipped_Buffer(credits_star_buffer, &part, 0, kHalf, kWidth, kHalf);
    if (credits_stars_actor) {
        xactor_emit_draw(credits_stars_actor, 0, 0);
        xactor_emit_draw(credits_stars_actor, 0, kHalf);
    }
}

int16_t credits_draw_Credit(RavikActor*, const RavikRect*, const RavikRect*, int16_t, int16_t,
                            int16_t flag)
{
    if (!flag) return 0;
    int32_t t = s_credits.film_time;
    // Testing with >= keeps the screen cleared on any frame drawn after the end, since film_time
    // goes on counting.
    if (t >= s_credits.film_len) {
        RavikRect all = rect(0, 0, kWidth, kHeight);
        (void)xpaint_Paint_Clipped_Rect(&all, 0);
        xcanvas_Invalid_Screen_Diff();
        xdirty_Max_Dirty_List();
        return 1;
    }
    credits_Credit_Stars_To_Back();
    for (int16_t i = 0; i < s_credits.num_credit_lines; i++) {
        int32_t o = t - CREDITS_SPACING * i;
        // Paragraphs start in order, so once one has not begun, none after it has. A finished one
        // is merely skipped, because later ones may still be showing.
        if (o < 0) break;
        if (o >= CREDITS_TEXT_LEN) continue;
        draw_paragraph(i, o);
    }
    if (VekProfile_UsesVek98Frontend()) {
        xdirty_Max_Dirty_List();
    } else {
        (void)xdirty_Dirty_Rect(&s_credits.dirty_rect);
    }
    return 1;
}

void credits_end_View(uint32_t frame_count)
{
    (void)frame_count;
    int16_t exit = 0;
    int16_t next = s_credits.next_scene;
    // The finished flag is 1 only on the call where film_time equals film_len. The increment comes
    // after the test; moved before it, the film would end a frame early.
    if (shellext_Check_Scene_Exit(&exit, next, next, s_credits.film_time == s_credits.film_len ? 1 : 0))
        xerror_Set_Ravik_Exit(exit);
    s_credits.film_time++;
}
