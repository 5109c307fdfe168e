/*
 * Gathers what the title, logo and briefing rooms show, in a form the snapshot can store. The
 * title and logo parts keep static records that are filled as the rooms run and emptied by the
 * reset calls; their readers combine these with live room data. The map part keeps just a pointer
 * to an input, works out its view on demand and writes it straight into the snapshot being built.
 */
#include "game/frontend/vek_frontend_snapshot_hooks.h"

#include <cstdio>
#include <cstring>

#include "game/frontend/player.h"
#include "game/frontend/shellext.h"
#include "game/frontend/title.h"
#include "game/frontend/veklogo.h"
#include "ravik/xactor.h"
#include "ravik/xinput.h"
#include "ravik/xmem.h"
#include "ravik/xparagrp.h"
#include "ravik/xrect.h"
#include "services/vek_snapshot.h"

namespace {
int16_t s_title_rows[VEK_TITLE_SNAPSHOT_LINES];
// Tells a stored row of 0 from a line that has no row yet, since both read 0 in s_title_rows.
bool s_title_set[VEK_TITLE_SNAPSHOT_LINES];
RavikRenderActor s_stamps[VEK_LOGO_SNAPSHOT_SLOTS];
int32_t s_stamp_count;
// Borrowed, not owned: the input must stay alive until VekMapSnapshot_SetInput replaces or clears
// it, because the capture reads its frame.
const RavikInput* s_map_input;
} // namespace

void VekTitleSnapshot_Reset(void)
{
    std::memset(s_title_rows, 0, sizeof(s_title_rows));
    std::memset(s_title_set, 0, sizeof(s_title_set));
}

void VekTitleSnapshot_SetOrigin(int32_t line, int16_t row)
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

int32_t VekTitleSnapshot_LineCount(void)
{
    if (!VekTitle_Text()) return 0;
    const int16_t n = VekTitle_Crawl()->num_lines;
    return n < 0 ? 0 : n;
}

// The crawl may have more lines than there are row slots: with 25 lines, indexes 0 to 17 can be
// read and 18 to 24 give false. A line without a stored row still succeeds, with y at 0.
bool VekTitleSnapshot_ReadLine(int32_t index, char* buffer, uint32_t size, float* y)
{
    const RavikHandle text = VekTitle_Text();
    if (!text || !buffer || size == 0 || !y) return false;
    if (index < 0 || index >= VEK_TITLE_SNAPSHOT_LINES || index >= VekTitleSnapshot_LineCount()) return false;
    const uint8_t* data = (const uint8_t*)xmemhdl_Lock_Handle(text);
    if (!data) return false;
    const char* line = xparagrp_Find_Paragraph_String(data, 0, (uint16_t)index);
    // Copied before the unlock because line points into the locked text; a paragraph that is not
    // found gives an empty string.
    std::snprintf(buffer, size, "%s", line ? line : "");
    xmemhdl_Unlock_Handle(text);
    *y = (float)s_title_rows[index];
    return true;
}

void VekLogoSnapshot_Reset(void) { s_stamp_count = 0; }

void VekLogoSnapshot_Stamp(const RavikActor* actor)
{
    if (!actor || s_stamp_count >= VEK_LOGO_SNAPSHOT_SLOTS) return;
    RavikRenderActor& r = s_stamps[s_stamp_count++];
    xactor_fill_render_state(actor, &r);
    r.flags |= VEK_LOGO_STAMPED;
}

int32_t VekLogoSnapshot_StampCount(void) { return s_stamp_count; }

int32_t VekLogoSnapshot_ReadActors(RavikRenderActor* out, int32_t capacity)
{
    if (!out || capacity <= 0) return 0;
    int32_t n = s_stamp_count < capacity ? s_stamp_count : capacity;
    std::memcpy(out, s_stamps, sizeof(RavikRenderActor) * (size_t)n);
    RavikActor* fighter = VekLogo_FighterActor();
    if (n >= capacity || !fighter) return n;
    const VekLogoFlyIn* fly = VekLogo_FlyIn();
    // One actor serves for all the flying fighters, so its own frame is saved here and put back
    // after the loop.
    const int16_t state = fighter->state, fraction = fighter->state_fraction;
    for (int32_t j = 0; j < VEK_LOGO_SNAPSHOT_FIGHTERS && n < capacity; ++j) {
        // A negative state marks a slot not in flight. With capacity 10 and 8 stamps, the first
        // two flying slots are added and the rest left out.
        if (fly->state[j] < 0) continue;
        RavikRenderActor& r = out[n++];
        std::memset(&r, 0, sizeof(r));
        xactor_Set_Actor_State(fighter, (int16_t)j, 0);
        xactor_fill_render_state(fighter, &r);
        r.flags |= VEK_LOGO_STAMPED;
        r.x = (int16_t)(r.x + fly->x[j]);
        r.y = (int16_t)(r.y + fly->y[j]);
    }
    xactor_Set_Actor_State(fighter, state, fraction);
    return n;
}

bool VekRecoveredMap_ReadSnapshotView(VekMapSnapshotView* out)
{
    if (!out) return false;
    std::memset(out, 0, sizeof(*out));
    if (!player_Display_Map_Shown()) return true;
    out->active = 1;
    switch (shellext_Get_Cur_Scene()) {
    case 133: out->mode = 1; break;
    case 134: out->mode = 2; break;
    case 123: out->mode = 3; break;
    default: out->mode = 0; break;
    }
    out->polygon_used = brief_poly_used ? 1 : 0;
    out->width = (int16_t)(map_state.rect.right - map_state.rect.left);
    out->height = (int16_t)(map_state.rect.bottom - map_state.rect.top);
    if (out->polygon_used) {
        // The four x values come first, then the four y values, not x and y in pairs.
        const int16_t poly[8] = {brief_poly.x1, brief_poly.x2, brief_poly.x3, brief_poly.x4,
                                 brief_poly.y1, brief_poly.y2, brief_poly.y3, brief_poly.y4};
        std::memcpy(out->polygon, poly, sizeof(poly));
    }
    out->briefing_time = brief.page.clock;
    return true;
}

void VekMapSnapshot_SetInput(const RavikInput* input) { s_map_input = input; }

const RavikInput* VekMapSnapshot_Input(void) { return s_map_input; }

void VekMapSnapshot_Capture(void)
{
    VekSnapshotMap* map = VekSnapshotBuilder_MapMut();
    if (!map) return;
    VekMapSnapshotView view;
    (void)VekRecoveredMap_ReadSnapshotView(&view);
    // Clears just the active flag; the other map fields and the scene clock are not written, so a
    // reader must test active first.
    if (!s_map_input || !view.active) {
        map->active = 0;
        return;
    }
    map->active = 1;
    map->mode = view.mode;
    map->polygon_used = view.polygon_used;
    map->width = view.width;
    map->height = view.height;
    // A polygon carries its own points, so the corner stays 0, 0. Without one, a frame with left
    // 10 and top 20 gives 11, 21.
    map->corner_x = map->corner_y = 0;
    if (!view.polygon_used) {
        // The input's rectangle, one pixel in; its first two words (top, left) give the
        // corner as (left, top).
        RavikRect inner = s_map_input->frame;
        xrect_Inset_Rect(&inner, 1, 1);
        map->corner_x = inner.left;
        map->corner_y = inner.top;
    }
    std::memcpy(map->polygon, view.polygon, sizeof(map->polygon));
    map->overlay_order = VEK_MAP_OVERLAY_ORDER;
    VekSnapshotBuilder_SetSceneClock((uint32_t)view.briefing_time, 0.0f, 0);
}
