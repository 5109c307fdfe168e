// What the frontend's rooms tell the frontend snapshot about their pictures, read at
// the end of every tick: the title crawl's lines and their starting rows, the logo's
// sprites (the actor render states the logo film stamps into its background, and the
// fighters still flying in), and the briefing map's view, which the briefing rooms
// write into the snapshot whenever they update the map. A room that is not running
// leaves its part empty. Main thread only.
#pragma once

#include <cstdint>

#include "ravik/ravik_render.h"

struct RavikActor;
struct RavikInput;

enum {
    VEK_TITLE_SNAPSHOT_LINES = 18,
    VEK_LOGO_SNAPSHOT_SLOTS = 96,
    VEK_LOGO_SNAPSHOT_FIGHTERS = 32,
    VEK_LOGO_STAMPED = 0x0001,  // flags bit of a stamped sprite
    VEK_MAP_OVERLAY_ORDER = 32766,
};

// Title crawl: forgets every line's row (the title room's first step and its end).
void VekTitleSnapshot_Reset(void);
// Stores the starting row of crawl line 0..17; other lines are ignored.
void VekTitleSnapshot_SetOrigin(int32_t line, int16_t row);
// The row stored for a line; false when none was (or the line is out of range).
bool VekTitleSnapshot_GetOrigin(int32_t line, int32_t* row);
// The crawl's lines (0 when negative) while the title text is loaded, else 0.
int32_t VekTitleSnapshot_LineCount(void);
// Line `index` of the title text (paragraph group 0) into `buffer`, cut to `size`, and
// its origin. False without the title text, for a null buffer or out, a size of 0, an
// index above 17 or not below the line count, or when the text cannot be locked.
bool VekTitleSnapshot_ReadLine(int32_t index, char* buffer, uint32_t size, float* y);

// Logo: forgets the stamps (the logo room's steps and its end).
void VekLogoSnapshot_Reset(void);
// While fewer than 96 are kept: keeps the actor's render state with the stamped bit.
void VekLogoSnapshot_Stamp(const RavikActor* actor);
int32_t VekLogoSnapshot_StampCount(void);
// The first min(capacity, count) stamps, then, while room remains and the logo's
// fighter actor exists, one record for each fighter still flying (fighter j's frame,
// stamped, moved by its offset). The fighter actor's frame is left as it was. 0 for a
// null out or a capacity below 1.
int32_t VekLogoSnapshot_ReadActors(RavikRenderActor* out, int32_t capacity);

// The briefing map's view as the briefing reads it (all zero when no map is shown).
struct VekMapSnapshotView {
    uint8_t active;
    uint8_t mode;          // 1 scene 133, 2 scene 134, 3 scene 123, else 0
    uint8_t polygon_used;
    int16_t width, height;
    int16_t polygon[8];
    int32_t briefing_time;
};
// Fills the view; false only for a null out.
bool VekRecoveredMap_ReadSnapshotView(VekMapSnapshotView* out);
// Binds the map input whose rectangle places the map (the briefing display's start);
// null unbinds it (its release).
void VekMapSnapshot_SetInput(const RavikInput* input);
const RavikInput* VekMapSnapshot_Input(void);
// Writes the map section of the snapshot being built and sets its scene clock to the
// briefing time; without a map input or a shown map the section is inactive.
void VekMapSnapshot_Capture(void);
