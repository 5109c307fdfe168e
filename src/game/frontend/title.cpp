/*
 * Plays the opening title on one counter, film_time, which title_end_View advances once per view
 * update. title_Title loads the text and pictures, creates the actors and hands the view to
 * VekTitle_RunView; after that the user functions move things and the draw functions paint them.
 * For the crawl, title_user_Back sets the lines up on frame 0, title_draw_Back renders each line
 * flat into a band of title_background, title_user_Title moves it and title_draw_Title scales the
 * band onto the canvas. These steps share s_crawl, which must be reset before the actors run.
 */
#include "game/frontend/title.h"

#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfont.h"
#include "ravik/xmem.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"
#include "services/vek_profile.h"

#include <algorithm>
#include <cstring>

// The thresholds are scattered so that a shrinking line loses rows from all over its height. At
// line_y 178 the value is 276 and all 20 rows show; at 100 it is 120 and 8 rows show; at 42 it is
// 4 and none do.
const int16_t title_scale_table[TITLE_BAND_ROWS] = {276, 116, 238, 38,  188, 132, 248, 70,  260, 100,
                                                    228, 54,  178, 22,  214, 148, 164, 202, 6,   86};

namespace {

// The frame numbers here are for VEK95 data; compare film_time with them through at(), which adds
// the delay.
enum {
    kAlongEnd = 38,
    kStarsFade = 38,
    kShow = 39,
    kLogoFade = 84,
    kLogoGone = 100,
    kFadeOut = 620,
    kStop = 689,
    kEnd = 690,
    kFirstRow = 300,
    kVek98FirstRow = 304,
    kLineGap = 28,
    kStartScale = 460,
    kWidth = 320,
    kHeight = 200,
};

VekTitleCrawl s_crawl;
RavikHandle title_text;
RavikBitmap title_background;
int16_t s_delay;  // 0 on VEK95 data, 4 on VEK98 data

int16_t at(int16_t frame) { return (int16_t)(frame + s_delay); }

void reset_crawl(bool vek98)
{
    // Leaves num_lines at 0, so the crawl draws nothing until title_user_Back has run. The scale
    // tables are part of s_crawl and must be filled after this.
    memset(&s_crawl, 0, sizeof(s_crawl));
    s_delay = vek98 ? TITLE_VEK98_DELAY : 0;
    s_crawl.font = vek98 ? 4 : 2;
    s_crawl.scale_amount = 12;
    title_Fill_Scale_Tables();
}

RavikRect whole_screen(void)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, kWidth, kHeight);
    return r;
}

} // namespace

const VekTitleCrawl* VekTitle_Crawl(void) { return &s_crawl; }

RavikHandle VekTitle_Text(void) { return title_text; }

void VekTitle_ResetCrawl(bool vek98) { reset_crawl(vek98); }

void title_Fill_Scale_Tables(void)
{
    s_crawl.scale_skip[0] = 0;
    s_crawl.scale_skipf[0] = 0;
    for (int32_t w = 1; w < TITLE_WIDTHS; w++) {
        // Splits the source step 320 / w into a whole part less one and a 16-bit fraction. Width
        // 200 needs 1.6 source bytes per pixel: 0 here and 39321 below.
        s_crawl.scale_skip[w] = (int16_t)(kWidth / w - 1);
        s_crawl.scale_skipf[w] = (uint16_t)((kWidth % w) * 65536 / w);
    }
}

void slant_Scale_Line(const uint8_t* source, int32_t source_x, int32_t source_y, int32_t step_minus_1,
                      uint16_t step_fraction, int32_t x, int32_t y, int32_t width, uint8_t colour)
{
    // source_y is not checked; the caller must pass a row that exists in the source bitmap.
    if (!source || !draw_buff_gbl || y < clip_top_gbl || y >= clip_bottom_gbl || source_x < 0 || source_x >= kWidth)
        return;
    const uint8_t* row = source + source_y * kWidth;
    uint8_t* out = draw_buff_gbl + (int32_t)y * draw_w_gbl;
    int32_t s = source_x;
    uint32_t accumulator = (uint16_t)step_minus_1;
    for (int32_t i = 0; i < width && s < kWidth; i++) {
        int32_t tx = x + i;
        // Clipped pixels are skipped one by one while the source still advances, so a line cut at
        // the left keeps its shape. Zero bytes are transparent.
        if (row[s] != 0 && tx >= clip_left_gbl && tx < clip_right_gbl) out[tx] = colour;
        s += step_minus_1 + 1;
        accumulator += step_fraction;
        // A carry out of 16 bits takes one extra source byte. For width 200 the source positions
        // run 0, 1, 3.
        if (accumulator > 0xFFFF) {
            accumulator -= 0x10000;
            s++;
        }
    }
}

int16_t title_Visible_Rows(int16_t line_y, int16_t line_yf, int16_t rows[TITLE_BAND_ROWS])
{
    // line_yf counts 4096ths of a row already moved upwards, so from half a row on the doubled
    // height is one less.
    int32_t v = 2 * line_y - 80 - (line_yf >= 2048 ? 1 : 0);
    int16_t j = line_y, shown = 0;
    for (int32_t k = 0; k < TITLE_BAND_ROWS; k++) {
        if (v < title_scale_table[k]) {
            rows[k] = -1;
            continue;
        }
        rows[k] = j++;
        shown++;
    }
    return shown;
}

void title_Free_Title(void)
{
    xbm_Free_Bitmap(&title_background);
    // The handle is zeroed after the free, so calling this twice does not free the text twice.
    if (title_text) xparagrp_Free_Paragraph(title_text);
    title_text = 0;
}

void title_Title(VekShellHead* head)
{
    bool vek98 = VekProfile_UsesVek98Frontend();
    reset_crawl(vek98);
    RavikResFile* resource = shellext_Open_Empire_Resource("title.rxa");
    if (!resource) {
        VekTitle_RunView(nullptr, nullptr, false);
        return;
    }
    RavikRect screen;
    xcanvas_Get_Drawing_Canvas_Bounds(&screen);
    bool ok = false;
    // The loop runs once; each break leaves ok false, and the room then runs without its title
    // view.
    do {
        title_text = xparagrp_Res_Paragraph(resource, "title");
        if (!title_text || !xfont_Res_Font("helv-20", (uint16_t)s_crawl.font)) break;
        if (!xbm_Alloc_Bitmap(&title_background, kWidth, kHeight)) break;
        xbm_Erase_Bitmap(&title_background);
        RavikActor* along = xactdelt_Res_Delta_Actor("along", &screen, 0, 0, 20);
        RavikActor* vantrel = xactdelt_Res_Delta_Actor("vantrel", &screen, 30, 32, 20);
        if (!along || !vantrel) break;
        xactor_Set_Actor_Time(along, 0, kAlongEnd);
        xactor_Set_Actor_User_Function(vantrel, title_user_Vantrel);
        RavikActor* stars = xactdelt_Res_Delta_Actor("stars", &screen, 0, 0, 100);
        if (!stars) break;
        xactor_Set_Actor_User_Function(stars, title_user_Stars);
        RavikActor* back = xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 10);
        RavikActor* crawl = xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 0);
        if (!back || !crawl) break;
        xactor_Set_Actor_User_Function(back, title_user_Back);
        xactor_Set_Actor_Draw_Function(back, title_draw_Back);
        xactor_Set_Actor_User_Function(crawl, title_user_Title);
        xactor_Set_Actor_Draw_Function(crawl, title_draw_Title);
        RavikPalette* palette = xpal_Res_Palette("title");
        if (!palette) break;
        xpal_Set_Dest_Palette(palette);
        // The head's palette, when there is one, is applied after the title's own, so this order
        // matters.
        if (head && head->palette) xpal_Set_Dest_Palette(head->palette);
        xfade_Start_Full_Fade(2, 2, 1, 0, 1);
        ok = true;
    } while (false);
    if (!ok) {
        VekTitle_RunView(resource, nullptr, false);
        return;
    }
    xview_Set_View_Update_Function(title_end_View);
    xview_Disable_Global_View_Erase();
    // The resource is not closed here; it goes to VekTitle_RunView on success and on failure
    // alike.
    VekTitle_RunView(resource, "title", true);
}

void title_user_Stars(RavikActor* actor, int32_t frame)
{
    (void)frame;
    // Timed by film_time, not by the frame argument: the fade starts at frame 38 and the stars
    // appear at 39, or 42 and 43 on VEK98 data.
    int16_t t = s_crawl.film_time;
    if (t == 0) xactor_Hide_Actor(actor);
    if (t == at(kStarsFade)) xfade_Start_Full_Fade(2, 2, 1, 0, 1);
    if (t == at(kShow)) xactor_Show_Actor(actor);
}

void title_user_Vantrel(RavikActor* actor, int32_t frame)
{
    (void)frame;
    int16_t t = s_crawl.film_time;
    if (t == 0) {
        xactor_Hide_Actor(actor);
    } else if (t == at(kShow)) {
        xactor_Show_Actor(actor);
        xactor_Set_Actor_Scale(actor, kStartScale, kStartScale);
    } else if (t == at(kLogoFade)) {
        // Source and target both start from the palette on screen, and only entries 81 to 96 of
        // the target turn black, so the fade leaves the other colours alone.
        xpal_Screen_To_Src_Palette(0, 0, 255);
        xpal_Screen_To_Dest_Palette(0, 0, 255);
        xpal_Set_Dest_Pal_Color(81, 96, 0, 0, 0);
        xfade_Start_Full_Fade(2, 5, 1, 0, 0);
    } else if (t == at(kLogoGone)) {
        xactor_Hide_Actor(actor);
    }
    // The frame that sets the scale to 460 is left out, so shrinking starts one frame later. The
    // floor of 1 keeps the scale positive.
    if (t != at(kShow)) {
        actor->scale_x = (int16_t)std::max(1, actor->scale_x - s_crawl.scale_amount);
        actor->scale_y = (int16_t)std::max(1, actor->scale_y - s_crawl.scale_amount);
    }
    if (t > at(kShow) && t < at(kLogoGone)) {
        // Slows the shrinking by 48/256 per frame. Frames 40 to 45 take off 12 each, giving 388,
        // and then the step falls to 11; by frame 99 it is down to 1.
        s_crawl.scale_amount_f = (int16_t)(s_crawl.scale_amount_f + 48);
        if (s_crawl.scale_amount_f > 255) {
            s_crawl.scale_amount_f = (int16_t)(s_crawl.scale_amount_f - 256);
            s_crawl.scale_amount--;
        }
    }
}

void title_user_Back(RavikActor* actor, int32_t frame)
{
    (void)actor;
    if (frame != 0) return;
    s_crawl.num_lines = TITLE_LINES;
    // The four extra rows match the four frames of delay at one row per frame, so the lines enter
    // at the same point of the shifted timeline.
    int16_t first = s_delay ? kVek98FirstRow : kFirstRow;
    for (int16_t i = 0; i < TITLE_LINES; i++) {
        s_crawl.line_y[i] = (int16_t)(first + kLineGap * i);
        s_crawl.line_yf[i] = 0;
        s_crawl.line_yv[i] = 1;
        s_crawl.line_yvf[i] = 0;
        s_crawl.line_used[i] = 1;
        s_crawl.line_drawn[i] = 0;
        s_crawl.buff_y[i] = (int16_t)((i % TITLE_BANDS) * TITLE_BAND_ROWS);
        VekTitleSnapshot_SetOrigin(i, s_crawl.line_y[i]);
    }
}

int16_t title_draw_Back(RavikActor*, const RavikRect*, const RavikRect*, int16_t, int16_t,
                        int16_t)
{
    if (!title_background.pixels) return 0;
    bool pushed = false;
    for (int16_t i = 0; i < s_crawl.num_lines; i++) {
        // A line is rendered once, when it reaches row 200 just below the visible rows.
        if (s_crawl.line_drawn[i] || s_crawl.line_y[i] > kHeight) continue;
        if (!pushed) {
            if (!xcanvas_Push_Bitmap_Canvas(&title_background)) return 0;
            pushed = true;
        }
        RavikRect band;
        // The band is wiped to 0 first, since it may still hold the line that used it ten lines
        // earlier.
        xrect_Set_Rect(&band, 0, s_crawl.buff_y[i], kWidth, (int16_t)(s_crawl.buff_y[i] + TITLE_BAND_ROWS));
        (void)xpaint_Paint_Clipped_Rect(&band, 0);
        char text[128];
        xparagrp_Get_Paragraph_String(title_text, text, 0, (uint16_t)i, sizeof(text));
        (void)xfont_Print_Centered_Text(text, &band, (uint16_t)s_crawl.font, 15);
        s_crawl.line_drawn[i] = 1;
    }
    if (pushed) xcanvas_Pop_Bitmap_Canvas();
    return 1;
}

void title_user_Title(RavikActor* actor, int32_t frame)
{
    (void)actor;
    (void)frame;
    for (int16_t i = 0; i < s_crawl.num_lines; i++) {
        if (!s_crawl.line_used[i]) continue;
        s_crawl.line_yf[i] = (int16_t)(s_crawl.line_yf[i] + s_crawl.line_yvf[i]);
        // Position and speed are both whole rows plus 4096ths; a full fraction moves the line up
        // one more row.
        if (s_crawl.line_yf[i] >= 4096) {
            s_crawl.line_yf[i] = (int16_t)(s_crawl.line_yf[i] - 4096);
            s_crawl.line_y[i]--;
        }
        s_crawl.line_y[i] = (int16_t)(s_crawl.line_y[i] - s_crawl.line_yv[i]);
        if (s_crawl.line_y[i] > 199) continue;
        // From row 199 on the speed drops by 16/4096 per frame. When the fraction runs out, 4080
        // (4096 - 16) is borrowed from the whole part; with nothing left to borrow, the line has
        // stopped and is dropped.
        if (s_crawl.line_yvf[i] - 16 >= 0) {
            s_crawl.line_yvf[i] = (int16_t)(s_crawl.line_yvf[i] - 16);
        } else if (s_crawl.line_yv[i] == 0) {
            s_crawl.line_used[i] = 0;
        } else {
            s_crawl.line_yvf[i] = (int16_t)(s_crawl.line_yvf[i] + 4080);
            s_crawl.line_yv[i]--;
        }
    }
}

int16_t title_draw_Title(RavikActor*, const RavikRect*, const RavikRect*, int16_t, int16_t,
                         int16_t)
{
    if (!title_background.pixels) return 0;
    for (int16_t i = 0; i < s_crawl.num_lines; i++) {
        if (!s_crawl.line_used[i]) continue;
        int16_t rows[TITLE_BAND_ROWS];
        title_Visible_Rows(s_crawl.line_y[i], s_crawl.line_yf[i], rows);
        for (int32_t k = 0; k < TITLE_BAND_ROWS; k++) {
            int32_t row = rows[k];
            if (row < 0 || row > 199) continue;
            // Width shrinks to 0 at row 40, the vanishing line. Row 100 gives width 120 starting
            // at x = 100, and row 199 gives 318, still inside the tables.
            int32_t w = 2 * row - 80;
            if (w <= 0) continue;
            // Nearer rows get higher colours: row 100 gives 126 while base_color is 0. A growing
            // base_color pushes the colours down to the floor of 96.
            int32_t colour = std::max(96, 96 - s_crawl.base_color + (row - 40) / 2);
            slant_Scale_Line(title_background.pixels, 0, s_crawl.buff_y[i] + k, s_crawl.scale_skip[w],
                             s_crawl.scale_skipf[w], 160 - w / 2, row, w, (uint8_t)colour);
        }
    }
    return 1;
}

void title_end_View(uint32_t frame_count)
{
    (void)frame_count;
    int16_t t = s_crawl.film_time;
    int16_t exit = 0;
    if (shellext_Check_Scene_Exit(&exit, 10, 100, t == at(kEnd) ? 1 : 0)) xerror_Set_Ravik_Exit(exit);
    if (t == at(kLogoGone)) {
        RavikRect screen = whole_screen();
        xview_Set_View_Frame(0, &screen);
        xview_Set_View_Pos(0, 0, 0);
    }
    // Adds 1 on odd frames only, 35 times by frame 689; rows down to 111 are then at colour 96.
    if (t >= at(kFadeOut) && (t & 1)) s_crawl.base_color++;
    if (t == at(kStop)) {
        for (int16_t i = 0; i < TITLE_LINES; i++) s_crawl.line_used[i] = 0;
    }
    // Advanced last, so the checks above see the value the actors used in this frame.
    s_crawl.film_time++;
}
