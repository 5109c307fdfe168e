/*
 * Holds three independent sets of state that are written through setters and read back: title
 * rows, stamped logo actors and a map input. Actors and the input are kept as bare pointers, so
 * they must stay alive until a reset or a null binding drops them.
 */
#include "services/vek_frontend_snapshot_hooks.h"

#include <cstring>

namespace {
int32_t s_title_rows[VEK_TITLE_SNAPSHOT_LINES];
// Kept apart from the row because 0 is a valid row and could not otherwise be told from a line
// never set.
bool s_title_set[VEK_TITLE_SNAPSHOT_LINES];
const RavikActor* s_logo[VEK_LOGO_SNAPSHOT_SLOTS];
int32_t s_logo_count;
const RavikInput* s_map_input;
bool s_map_active;
} // namespace

void VekTitleSnapshot_Reset(void)
{
    memset(s_title_rows, 0, sizeof(s_title_rows));
    memset(s_title_set, 0, sizeof(s_title_set));
}

void VekTitleSnapshot_SetOrigin(int32_t line, int32_t row)
{
    if (line < 0 || line >= VEK_TITLE_SNAPSHOT_LINES) return;
    s_title_rows[line] = row;
    s_title_set[line] = true;
}

bool VekTitleSnapshot_GetOrigin(int32_t line, int32_t* row)
{
    if (line < 0 || line >= VEK_TITLE_SNAPSHOT_LINES || !s_title_set[line]) return false;
    if (row) *row = s_title_rows[line];
    return true;
}

void VekLogoSnapshot_Reset(void)
{
    memset(s_logo, 0, sizeof(s_logo));
    s_logo_count = 0;
}

void VekLogoSnapshot_Stamp(const RavikActor* actor)
{
    if (!actor || s_logo_count >= VEK_LOGO_SNAPSHOT_SLOTS) return;
    s_logo[s_logo_count++] = actor;
}

int32_t VekLogoSnapshot_StampCount(void) { return s_logo_count; }

const RavikActor* VekLogoSnapshot_StampedActor(int32_t slot)
{
    // Tests against the number stamped, not the capacity: after 3 stamps, slots 0 to 2 answer and
    // slot 3 gives null.
    if (slot < 0 || slot >= s_logo_count) return nullptr;
    return s_logo[slot];
}

void VekMapSnapshot_SetInput(const RavikInput* input) { s_map_input = input; }
const RavikInput* VekMapSnapshot_Input(void) { return s_map_input; }
void VekMapSnapshot_Capture(void) { s_map_active = false; }
bool VekMapSnapshot_Active(void) { return s_map_active; }
