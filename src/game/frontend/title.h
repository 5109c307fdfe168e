// The opening title (scene 8): a star field fades in, a line of text shows briefly,
// the title logo comes up large and shrinks away, then the 18 lines of the opening
// text scroll up the screen in perspective, narrowing and slowing towards a vanishing
// line until they stop and fade out. The room's task is the title task of rooms.h.
// Main thread only; one instance.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;
struct VekShellHead;

enum {
    TITLE_LINES = 18,
    TITLE_BANDS = 10,          // lines rendered into the background at once
    TITLE_BAND_ROWS = 20,
    TITLE_WIDTHS = 321,        // scale steps for target widths 0..320
    TITLE_VEK98_DELAY = 4,     // every timeline frame comes this much later on VEK98 data
};

// The crawl's state, readable by tests.
struct VekTitleCrawl {
    int16_t num_lines;
    int16_t font;
    int16_t film_time;
    int16_t base_color;
    int16_t scale_amount, scale_amount_f;
    int16_t line_y[TITLE_LINES], line_yf[TITLE_LINES];
    int16_t line_yv[TITLE_LINES], line_yvf[TITLE_LINES];
    int16_t line_used[TITLE_LINES], line_drawn[TITLE_LINES];
    int16_t buff_y[TITLE_LINES];
    int16_t scale_skip[TITLE_WIDTHS];
    uint16_t scale_skipf[TITLE_WIDTHS];  // reaches about 64700: unsigned
};
const VekTitleCrawl* VekTitle_Crawl(void);
// The crawl's text (paragraph group 0 holds its lines), 0 while none is loaded.
RavikHandle VekTitle_Text(void);

// The 20 rows of a text band are drawn while 2 x row - 80 reaches these thresholds.
extern const int16_t title_scale_table[TITLE_BAND_ROWS];

// Where the 20 rows of a line's band go on screen: rows[k] is the screen row of band
// row k, or -1 when the row is left out (2 x line_y - 80, one less when the fraction is
// 2048 or more, is below its threshold). Shown rows take consecutive screen rows from
// line_y down. Returns how many are shown.
int16_t title_Visible_Rows(int16_t line_y, int16_t line_yf, int16_t rows[TITLE_BAND_ROWS]);

// The per-width steps: for width w, 320 / w as the integer step minus one, and
// (320 mod w) x 65536 / w; entry 0 is 0.
void title_Fill_Scale_Tables(void);

// Draws one horizontally scaled row into the current canvas: for each of `width`
// target pixels from (x, y), a non-zero source byte paints `colour`; the source (rows
// of 320 bytes) steps by step_minus_1 + 1 and one more when a 16-bit accumulator that
// starts at step_minus_1 overflows by the fraction. Pixels outside the canvas clip and
// source bytes past the row's end are left out.
void slant_Scale_Line(const uint8_t* source, int32_t source_x, int32_t source_y, int32_t step_minus_1,
                      uint16_t step_fraction, int32_t x, int32_t y, int32_t width, uint8_t colour);

void title_Title(VekShellHead* head);
void title_end_View(uint32_t frame_count);
void title_user_Title(RavikActor* actor, int32_t frame);
int16_t title_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                         int16_t flag);
void title_user_Back(RavikActor* actor, int32_t frame);
int16_t title_draw_Back(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                        int16_t flag);
void title_user_Stars(RavikActor* actor, int32_t frame);
void title_user_Vantrel(RavikActor* actor, int32_t frame);
// The title task's end: frees the background bitmap and the text.
void title_Free_Title(void);
// Tests: the crawl as set up, without resources (VEK98 timing when vek98).
void VekTitle_ResetCrawl(bool vek98);
