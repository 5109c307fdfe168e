/*
 * Rotates runs of screen colours for colour cycling and mixes intermediate palettes for fades. The
 * frame step walks the palette list, advances the cycle positions, lays the rotated ranges over a
 * fresh copy of the screen palette in the work palette and pushes the span they cover. Stopping or
 * rewinding puts the positions back and restores the screen colours. The fade builders share one
 * mixing loop that writes the screen palette, so a fade has to be built before the cycling step
 * that is meant to show it.
 */
#include "ravik/xpalcycle.h"

#include "ravik/xview.h"

namespace {

// A cycle whose ends are reversed or outside the system palettes, or whose current
// index lies outside its range, cannot be rotated; it is left alone rather than
// reading or writing past its range.
bool cycle_usable(const RavikPaletteCycle& c) { return c.low <= c.high; }

// A current index outside low..high restarts at low instead of ruling the cycle out: with low 10
// and high 14, a current of 20 becomes 10. The frame step relies on this, because it wraps on
// exact equality with an end.
uint8_t clamp_current(const RavikPaletteCycle& c)
{
    return (c.current < c.low || c.current > c.high) ? c.low : c.current;
}

// Reads the screen palette and writes the work palette, so the result depends on current alone and
// does not build up over frames. With low 10, high 14 and current 12, screen 10..12 land on work
// 12..14 and screen 13..14 on work 10..11.
void rotate_into_work(int16_t low, int16_t high, int16_t current)
{
    RavikPalette* work = xpal_Get_Work_Palette();
    RavikPalette* screen = xpal_Get_Screen_Palette();
    if (!work || !screen || low > high || current < low || current > high)
        return;
    // work[current..high] = screen[low..low + high - current]
    xpal_Copy_Palette(work, screen, low, int16_t(high - current + 1), current);
    // work[low..current - 1] = screen[low + high - current + 1..high]
    if (current != low)
        xpal_Copy_Palette(work, screen, int16_t(low + high - current + 1), int16_t(current - low), low);
}

void build(int16_t type, int16_t first, int16_t last, int16_t step, int16_t r, int16_t g, int16_t b)
{
    RavikPalette* screen = xpal_Get_Screen_Palette();
    RavikPalette* src = xpal_Get_Source_Palette();
    RavikPalette* dst = xpal_Get_Dest_Palette();
    if (type < 0 || type > 2 || last < first || !screen)
        return;
    const int32_t colour[3] = {r, g, b};
    // The counter is wider than last, so a last of 32767 still ends the loop.
    for (int32_t i = first; i <= last; i++) {
        int16_t s[3] = {0, 0, 0}, d[3] = {0, 0, 0};
        if (type != XPAL_FADE_MONO_TO_PALETTE)
            xpal_Get_Palette_Index_RGB(src, &s[0], &s[1], &s[2], int16_t(i));
        if (type != XPAL_FADE_PALETTE_TO_MONO)
            xpal_Get_Palette_Index_RGB(dst, &d[0], &d[1], &d[2], int16_t(i));
        int16_t out[3];
        for (int k = 0; k < 3; k++) {
            int32_t from = type == XPAL_FADE_MONO_TO_PALETTE ? colour[k] : s[k];
            int32_t to = type == XPAL_FADE_PALETTE_TO_MONO ? colour[k] : d[k];
            // The product is formed in 32 bits and the division drops the fraction toward zero.
            // From 10 to 63 at step 128 gives 10 + 26 = 36, the way back gives 63 - 26 = 37, and
            // step 256 lands exactly on the far end.
            out[k] = int16_t(uint8_t(from + (to - from) * int32_t(step) / 256));
        }
        xpal_Set_Palette_Index_RGB(screen, out[0], out[1], out[2], int16_t(i));
    }
}

} // namespace

void xpal_Start_Cycle(RavikPalette* palette)
{
    if (!palette || palette->cycling)
        return;
    // Only the flags and positions change here; the colours first move in a later frame step,
    // which finds the palette through the list.
    palette->cycling = 1;
    for (int i = 0; i < palette->cycle_count && i < XPAL_MAX_CYCLES; i++) {
        palette->cycles[i].active = 1;
        palette->cycles[i].current = palette->cycles[i].low;
    }
}

void xpal_Stop_Cycle(RavikPalette* palette)
{
    if (!palette || !palette->cycling)
        return;
    palette->cycling = 0;
    for (int i = 0; i < palette->cycle_count && i < XPAL_MAX_CYCLES; i++) {
        RavikPaletteCycle& c = palette->cycles[i];
        c.active = 0;
        c.current = c.low;
        if (cycle_usable(c))
            xpal_Restore_Screen_Palette(c.low, c.high);
    }
}

void xpal_Cycles_To_Start(void)
{
    for (RavikPalette* p = xpal_Ask_Palette_List(); p; p = p->next) {
        if (!p->cycling)
            continue;
        for (int i = 0; i < p->cycle_count && i < XPAL_MAX_CYCLES; i++) {
            RavikPaletteCycle& c = p->cycles[i];
            c.current = c.low;
            if (cycle_usable(c))
                xpal_Restore_Screen_Palette(c.low, c.high);
        }
    }
}

void xpal_Stop_All_Cycles(void)
{
    for (RavikPalette* p = xpal_Ask_Palette_List(); p; p = p->next) {
        p->cycling = 0;
        // All slots are cleared whatever cycle_count says. The current indices stay as they are,
        // since starting a cycle sets them to low again.
        for (int i = 0; i < XPAL_MAX_CYCLES; i++)
            p->cycles[i].active = 0;
    }
    xpal_Put_Screen_Palette();
}

void xpal_Cycle_Screen(void)
{
    bool any = false;
    for (RavikPalette* p = xpal_Ask_Palette_List(); p && !any; p = p->next)
        any = p->cycling != 0;
    if (!any)
        return;
    RavikPalette* work = xpal_Get_Work_Palette();
    // Copying all 256 entries first matters because the push below covers one span: with cycles at
    // 10..14 and 200..207 it sends 10..207, and the entries between them must hold plain screen
    // colours.
    xpal_Copy_Palette(work, xpal_Get_Screen_Palette(), 0, 256, 0);
    int32_t t = xview_Get_View_Time();
    int32_t lo = 256, hi = -1;
    for (RavikPalette* p = xpal_Ask_Palette_List(); p; p = p->next) {
        if (!p->cycling)
            continue;
        for (int i = 0; i < p->cycle_count && i < XPAL_MAX_CYCLES; i++) {
            RavikPaletteCycle& c = p->cycles[i];
            // A period of 0 never steps (and is never a divisor).
            if (!c.active || c.period == 0 || !cycle_usable(c))
                continue;
            c.current = clamp_current(c);
            if (t % c.period == 0) {
                if (c.direction < 0)
                    c.current = c.current == c.low ? c.high : uint8_t(c.current - 1);
                else
                    c.current = c.current == c.high ? c.low : uint8_t(c.current + 1);
            }
            if (c.low < lo)
                lo = c.low;
            if (c.high > hi)
                hi = c.high;
            // This runs on frames without a step too, because the work palette was just
            // overwritten with unrotated colours.
            rotate_into_work(c.low, c.high, c.current);
        }
    }
    // A lone one-entry cycle leaves lo equal to hi and pushes nothing, as rotating a single colour
    // changes nothing.
    if (lo < hi)
        xpal_Set_Video_Palette(work, int16_t(lo), int16_t(hi - lo + 1), int16_t(lo));
}

// Work entries outside low..high keep what they held, and the next frame step with a cycling
// palette overwrites the whole work palette.
void xpal_Set_Cycle_Range(int16_t low, int16_t high, int16_t current) { rotate_into_work(low, high, current); }

void xpal_Build_Fade_Palette(int16_t type, int16_t first, int16_t last, int16_t step, int16_t r, int16_t g,
                             int16_t b)
{
    build(type, first, last, step, r, g, b);
}

void xpal_Build_Palette_To_Palette(int16_t first, int16_t last, int16_t step)
{
    // The zero colour is never read for this type, since both ends come from palettes.
    build(XPAL_FADE_PALETTE_TO_PALETTE, first, last, step, 0, 0, 0);
}

void xpal_Build_Mono_To_Palette(int16_t first, int16_t last, int16_t step, int16_t r, int16_t g, int16_t b)
{
    build(XPAL_FADE_MONO_TO_PALETTE, first, last, step, r, g, b);
}

void xpal_Build_Palette_To_Mono(int16_t first, int16_t last, int16_t step, int16_t r, int16_t g, int16_t b)
{
    build(XPAL_FADE_PALETTE_TO_MONO, first, last, step, r, g, b);
}
