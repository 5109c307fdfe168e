// Colour cycles and fade palettes, both working on the system palettes. Cycling
// rotates ranges of entries once per view frame: the rotation is rebuilt every frame in
// the work palette from the unrotated screen palette and pushed from there, so the
// screen palette never holds rotated colours and fades show through the cycling. The
// fade builds write an intermediate screen palette between the source palette, the
// destination palette and a flat colour; they never push. Main thread only.
#pragma once

#include "ravik/xpal.h"

#include <cstdint>

// Fade build types.
enum : int16_t {
    XPAL_FADE_PALETTE_TO_PALETTE = 0, // source to destination
    XPAL_FADE_MONO_TO_PALETTE = 1,    // flat colour to destination
    XPAL_FADE_PALETTE_TO_MONO = 2,    // source to flat colour
};

// Turns the palette's cycles on from their low ends; nothing while it already cycles.
void xpal_Start_Cycle(RavikPalette* palette);
// Turns them off and shows the unrotated colours again; nothing while not cycling.
void xpal_Stop_Cycle(RavikPalette* palette);
// Every cycling palette of the list back to its start, with the unrotated colours shown.
void xpal_Cycles_To_Start(void);
// Every palette of the list stops cycling; all 256 screen entries are pushed.
void xpal_Stop_All_Cycles(void);
// One cycling step for the current view frame (the view task calls it per presented
// frame while the view is not paused).
void xpal_Cycle_Screen(void);
// Writes screen entries low..high rotated so that entry low shows at `current` into the
// work palette; no push, no cycle changes.
void xpal_Set_Cycle_Range(int16_t low, int16_t high, int16_t current);

// Screen entries first..last (inclusive) become a mix at step/256 (0 to 256) of the way
// from one end to the other; unknown types and reversed ranges do nothing.
void xpal_Build_Fade_Palette(int16_t type, int16_t first, int16_t last, int16_t step, int16_t r, int16_t g,
                             int16_t b);
void xpal_Build_Palette_To_Palette(int16_t first, int16_t last, int16_t step);
void xpal_Build_Mono_To_Palette(int16_t first, int16_t last, int16_t step, int16_t r, int16_t g, int16_t b);
void xpal_Build_Palette_To_Mono(int16_t first, int16_t last, int16_t step, int16_t r, int16_t g, int16_t b);
