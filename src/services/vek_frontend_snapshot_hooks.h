// What the frontend's rooms tell the remaster presentation about their pictures: the
// starting rows of the title crawl's lines, the logo actors stamped into the logo's
// background, and the briefing or debriefing map whose view the map snapshot reads.
// The snapshot records built from these come with the remaster's frontend captures;
// until then the hooks only keep what they are told.
#pragma once

#include <cstdint>

struct RavikActor;
struct RavikInput;

enum {
    VEK_TITLE_SNAPSHOT_LINES = 18,
    VEK_LOGO_SNAPSHOT_SLOTS = 96,
};

// Title crawl: forget every line's row.
void VekTitleSnapshot_Reset(void);
// Records the starting row of a title-crawl line (0 to 17); other lines are ignored.
void VekTitleSnapshot_SetOrigin(int32_t line, int32_t row);
// The row recorded for a line; false when none was (or the line is out of range).
bool VekTitleSnapshot_GetOrigin(int32_t line, int32_t* row);

// Logo: forget every stamped actor.
void VekLogoSnapshot_Reset(void);
// Takes the next of the 96 slots for an actor stamped into the background; nothing
// once every slot is used (or for no actor).
void VekLogoSnapshot_Stamp(const RavikActor* actor);
int32_t VekLogoSnapshot_StampCount(void);
const RavikActor* VekLogoSnapshot_StampedActor(int32_t slot);

// Map: binds the map input whose view the snapshot reads; null unbinds it.
void VekMapSnapshot_SetInput(const RavikInput* input);
const RavikInput* VekMapSnapshot_Input(void);
// Fills the map block for this tick. Nothing of the briefing player is readable yet,
// so the block is marked inactive.
void VekMapSnapshot_Capture(void);
// Whether the last capture marked the map block active.
bool VekMapSnapshot_Active(void);
