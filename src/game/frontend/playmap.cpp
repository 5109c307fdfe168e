// The briefing map drawing: background, title strip and caption box (flat map), grid,
// highlight marks, typed tags and flight-group icons, either straight into the room's
// canvas or into a 320 x 200 picture mapped onto the briefing table's quadrilateral.
#include "game/frontend/player.h"

#include "game/frontend/frontimage.h"
#include "game/frontend/shellext.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xinput.h"
#include "ravik/xpaint.h"
#include "ravik/xview.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"
#include "services/vek_snapshot.h"

#include <cstdlib>
#include <cstring>

// Draws the current briefing state as a tactical map and finds the flight group nearest a pointer
// position. player_idraw_Map takes one of two paths: straight into the frame, or, when
// brief_poly_used is set, into player_brief_buffer, whose picture is then mapped onto brief_poly.
// Both run player_Draw_Display_Map, which lays down stars, text strips, grid, highlights, tags and
// icons, so later layers cover earlier ones. Positions come from the centre and zoom in map_state
// through one shared projection formula. The plan functions work out shades, lengths and offsets
// without painting, and the drawing functions carry them out.
extern RavikActor* player_icon_actors[4];
extern RavikActor* player_stars_actor;
extern RavikHandle player_star_buffer;
extern RavikBitmap player_brief_buffer;

namespace {

void lib_hline(int16_t x, int16_t y, int16_t length, int16_t colour) { (void)xpaint_Horiz_Clipped_Line(x, y, length, colour); }
void lib_vline(int16_t x, int16_t y, int16_t length, int16_t colour) { (void)xpaint_Vert_Clipped_Line(x, y, length, colour); }
const PlayerPaintOps kLibraryPaint = {lib_hline, lib_vline};
// Not null at any time, because player_Set_Paint_Ops swaps a null for the library table; the grid
// calls through it unchecked.
const PlayerPaintOps* s_paint = &kLibraryPaint;

// Saturates instead of wrapping, so a point far off the map stays far off. A plain cast would turn
// 40000 into -25536 and could bring a distant point back from the other side.
int16_t clamp16(int32_t v) { return (int16_t)(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); }

// Zoom is pixels per 256 map units, measured from the middle of the rectangle. With a rectangle 0
// to 292, centre 0 and zoom 16, map x 256 lands at 146 + 256 * 16 / 256 = 162. For 16-bit x,
// centre and zoom the product still fits in 32 bits.
int32_t screen_x(const RavikRect* r, int32_t x)
{
    return r->left + ((r->right - r->left) >> 1) + (x - map_state.centre_x) * map_state.zoom_x / 256;
}
int32_t screen_y(const RavikRect* r, int32_t y)
{
    return r->top + ((r->bottom - r->top) >> 1) + (y - map_state.centre_y) * map_state.zoom_y / 256;
}

// Tests the index against both the loaded count and the array size before reading the group. A
// group without an enabled briefing waypoint is neither drawn as an icon nor found by the pointer.
bool group_shown(int16_t g)
{
    return g >= 0 && g < fgroup.count && g < PLAYER_GROUPS &&
           fgroup.group[g].waypoint_enabled[VEK_WAYPOINT_BRIEFING] != 0;
}

// Draws the icon actor at its frame centred on (x, y); nothing for a frame the actor
// does not have.
void draw_icon(RavikActor* icon, int16_t frame, int32_t x, int32_t y, const RavikRect* clip)
{
    if (!icon || !icon->draw || frame < 0 || frame >= icon->frame_count) return;
    // The frame is selected before the offset and size are read; keep this order, since either may
    // depend on the frame.
    xactor_Set_Actor_State(icon, frame, 0);
    int16_t ox = 0, oy = 0;
    xactor_Get_Actor_Offset(icon, &ox, &oy);
    int32_t dx = x - ox - icon->width / 2, dy = y - oy - icon->height / 2;
    (void)icon->draw(icon, clip, clip, clamp16(dx), clamp16(dy), 1);
}

} // namespace

// Keeps the pointer, not a copy, so the caller's table must outlive its use here.
void player_Set_Paint_Ops(const PlayerPaintOps* ops) { s_paint = ops ? ops : &kLibraryPaint; }

// The index is one that player_Side_Icon returns, 0 to 3. An entry may itself be null, which
// draw_icon tolerates.
RavikActor* player_Icon_Actor(int16_t n) { return n >= 0 && n < 4 ? player_icon_actors[n] : nullptr; }
RavikHandle player_Star_Buffer(void) { return player_star_buffer; }
RavikBitmap* player_Brief_Buffer(void) { return &player_brief_buffer; }

void player_Map_To_Screen_Pos(const RavikRect* rect, int16_t x, int16_t y, int16_t* sx, int16_t* sy)
{
    *sx = clamp16(screen_x(rect, x));
    *sy = clamp16(screen_y(rect, y));
}

// Inverse of player_Map_To_Screen_Pos, up to rounding. With a rectangle 0 to 292, centre 0 and
// zoom 16, screen x 162 gives (162 - 146) * 256 / 16 = 256. Multiplying before dividing keeps the
// fraction that a zoom below 256 needs.
void player_Screen_To_Map_Pos(const RavikRect* rect, int16_t sx, int16_t sy, int16_t* x, int16_t* y)
{
    // A zoom of 0 counts as 1 to avoid dividing by zero.
    int32_t zx = map_state.zoom_x ? map_state.zoom_x : 1, zy = map_state.zoom_y ? map_state.zoom_y : 1;
    *x = clamp16((sx - rect->left - ((rect->right - rect->left) >> 1)) * 256 / zx + map_state.centre_x);
    *y = clamp16((sy - rect->top - ((rect->bottom - rect->top) >> 1)) * 256 / zy + map_state.centre_y);
}

// Each block is eight palette entries long, and the mark plan adds 1 to 7 to its start. Sides are
// grouped here exactly as in player_Side_Icon, so a change to one switch needs the same change in
// the other.
int16_t player_Side_Base(int16_t iff)
{
    switch (iff) {
    case 1:
    case 4: return 232;
    case 2: return 248;
    case 3:
    case 5: return 240;
    default: return 224;
    }
}

int16_t player_Side_Icon(int16_t iff)
{
    switch (iff) {
    case 1:
    case 4: return 1;
    case 2: return 2;
    case 3:
    case 5: return 3;
    default: return 0;
    }
}

// Two icon sets share one actor: below zoom 32 the frames start at 87, from 32 on they start at 0
// for craft type 1. Craft type 5 is frame 92 at zoom 16 and frame 4 at zoom 32. The -1 for craft
// type 0 makes draw_icon skip it.
int16_t player_Icon_Frame(int16_t craft_type, int16_t zoom_x)
{
    if (zoom_x < 32) return (int16_t)(craft_type + 87);
    return craft_type == 0 ? -1 : (int16_t)(craft_type - 1);
}

void player_Mark_Plan(int16_t age, int16_t b, PlayerMarkPlan* plan)
{
    // Zeroing first means a negative age yields no box and no passes, so nothing is drawn.
    memset(plan, 0, sizeof(*plan));
    if (age < 0) return;
    // Ages 0 to 3 add one ring of copies per tick, the outermost staying at 16 pixels. Age 0 has
    // offset 16 in b + 7; age 3 has offsets 16, 14, 12, 10 in b + 1, b + 3, b + 5, b + 7.
    if (age <= 3) {
        plan->passes = (int16_t)(age + 1);
        for (int k = 0; k < plan->passes; k++) {
            plan->n[k] = (int16_t)(16 - 2 * k);
            plan->colour[k] = (int16_t)(b - 2 * age + 7 + 2 * k);
        }
    } else if (age <= 7) {
        // Four rings now close in by two pixels a tick: offsets 14, 12, 10, 8 at age 4 and 8, 6,
        // 4, 2 at age 7.
        plan->passes = 4;
        for (int k = 0; k < 4; k++) {
            plan->n[k] = (int16_t)(2 * (11 - age) - 2 * k);
            plan->colour[k] = (int16_t)(b + 1 + 2 * k);
        }
    } else if (age <= 11) {
        // The box opens while the rings run out. At age 8 the inset is 3 and the offsets are 6, 4,
        // 2, 0; at age 11 the inset is 0 and a single pass at offset 0 is left. The outline climbs
        // from b + 2 to b + 5.
        plan->box = 1;
        plan->box_inset = (int16_t)(11 - age);
        plan->box_fill = (int16_t)(b + 2);
        plan->box_outline = (int16_t)(b - 6 + age);
        plan->passes = (int16_t)(12 - age);
        for (int k = 0; k < plan->passes; k++) {
            plan->n[k] = (int16_t)(2 * (11 - age) - 2 * k);
            plan->colour[k] = (int16_t)(b + 1 + 2 * k);
        }
    } else {
        // Resting state from age 12 on: the box grown by two pixels and no icon copies, so later
        // ages look the same.
        plan->box = 1;
        plan->box_inset = -2;
        plan->box_fill = (int16_t)(b + 2);
        plan->box_outline = (int16_t)(b + 6);
    }
}

// Turns a typing count into overlapping passes. Each pass is one character shorter and one shade
// higher than the one before, so painting them in order leaves the newest characters in the lowest
// shades. With 10 of 20 characters typed, lengths 10 down to 4 get base + 0 up to base + 6. The
// count must not be negative; player_Draw_Readout_Text ensures that.
void player_Readout_Plan(int16_t length, int32_t n, int16_t base, PlayerReadoutPlan* plan)
{
    memset(plan, 0, sizeof(*plan));
    int32_t l = length;
    // Once typing is over, the whole text settles in a single pass: base + 7, base + 6 and base +
    // 5 at counts l + 2, l + 3 and l + 4, then base + 4 for good.
    if (n > l + 1) {
        plan->passes = 1;
        plan->length[0] = length;
        plan->colour[0] = (int16_t)(n <= l + 4 ? base + 9 + l - n : base + 4);
        plan->shown = length;
        return;
    }
    int32_t shown = n < l ? n : l;
    plan->shown = (int16_t)shown;
    // The first counts start at a higher shade: base + 4 at count 1, base + 2 at 2, and base from
    // 3 on.
    int32_t s = base + 6 - 2 * (n < 3 ? n : 3);
    for (int32_t k = 0; plan->passes < PLAYER_READOUT_PASSES && s + k <= base + 6 && shown - k > 0; k++) {
        plan->length[plan->passes] = (int16_t)(shown - k);
        plan->colour[plan->passes] = (int16_t)(s + k);
        plan->passes++;
    }
    // The cursor goes as soon as the last character is out, while the trailing shades last one
    // more count.
    plan->cursor = n < l ? 1 : 0;
}

void player_Draw_Readout_Text(const char* text, int16_t font, int16_t x, int16_t y, uint16_t count, int16_t colour)
{
    // Bit 15 marks a negative age that was cast to unsigned, which draws nothing.
    if (!text || (count & 0x8000)) return;
    // Colours 0 to 3 give 224, 232, 240 and 248, the same blocks as the sides. Colour 4 would
    // start at 256 and is turned away below.
    int32_t base = 224 + 8 * (int32_t)colour;
    // The shades used run from B to B + 7: a colour number from the file whose block
    // leaves the palette draws nothing.
    if (base < 0 || base + 7 > 255) return;
    char work[PLAYER_TAG_SIZE + 2];
    // Text beyond PLAYER_TAG_SIZE is cut, which keeps both work buffers large enough for the
    // characters and the terminator.
    size_t l = strnlen(text, PLAYER_TAG_SIZE);
    memcpy(work, text, l);
    work[l] = '\0';
    // Brackets become the font's one-byte highlight codes. The length stays the same, so a bracket
    // takes up a step of the typing count like a visible character.
    for (size_t i = 0; i < l; i++) {
        if (work[i] == '[') work[i] = 2;
        if (work[i] == ']') work[i] = 1;
    }
    PlayerReadoutPlan plan;
    player_Readout_Plan((int16_t)l, count, (int16_t)base, &plan);
    char part[PLAYER_TAG_SIZE + 2];
    for (int k = 0; k < plan.passes; k++) {
        memcpy(part, work, (size_t)plan.length[k]);
        part[plan.length[k]] = '\0';
        (void)xfont_Print_Clipped_Text(part, x, y, (uint16_t)font, plan.colour[k]);
    }
    if (plan.cursor) {
        memcpy(part, work, (size_t)plan.shown);
        part[plan.shown] = '\0';
        // The width call takes no font argument, so the font has to be selected before measuring.
        xfont_Set_Font((uint16_t)font);
        int16_t w = plan.shown > 0 ? xfont_Get_String_Width(part) : 0;
        RavikRect block;
        xrect_Set_Rect(&block, (int16_t)(x + w + 2), y, (int16_t)(x + w + 8), (int16_t)(y + 6));
        (void)xpaint_Paint_Clipped_Rect(&block, (int16_t)(base + 7));
    }
}

void player_Draw_Double_Readout_Text(const char* text, int16_t font, int16_t x, int16_t y, uint16_t count,
                                     int16_t colour)
{
    // Doubling must stay below bit 15, or player_Draw_Readout_Text would reject the count, so bit
    // 14 is refused along with bit 15. Age 5 passes on as count 10, two characters per tick.
    if (count & 0xC000) return;
    player_Draw_Readout_Text(text, font, x, y, (uint16_t)(count * 2), colour);
}

// Copies characters one at a time and measures the line after each, breaking at the last space, at
// a '$', or within a word that has no space before it. Two '$' in a row give an empty line, while
// one at the very end adds none. Text left over after `max` lines is dropped.
int16_t player_Break_Paragraph(const char* text, int16_t box_width, char (*lines)[PLAYER_STRING_SIZE + 4], int16_t max)
{
    enum { kCap = PLAYER_STRING_SIZE + 4 };
    int16_t count = 0;
    if (!text) return 0;
    xfont_Set_Font(0);
    bool span = false;
    const char* s = text;
    while (*s && count < max) {
        char* line = lines[count];
        int len = 0;
        bool centred = *s == '>';
        // A highlight left open by the previous line is reopened here, since each line is printed
        // separately. A centred line goes without it because '>' must stay in the first byte,
        // where player_Draw_Map_Paragraph looks for it.
        if (span && !centred) line[len++] = 2;
        int start = len;
        line[len] = '\0';
        const char* p = s;
        const char* space = nullptr;
        int space_len = 0;
        bool span_at_space = span;
        bool line_span = span;
        const char* next = nullptr;
        for (; *p && *p != '$'; p++) {
            // Leaves room for the terminator. The character at p is not consumed, so the next line
            // starts with it.
            if (len >= kCap - 1) break;
            bool before = line_span;
            char c = *p == '[' ? 2 : (*p == ']' ? 1 : *p);
            if (*p == '[') line_span = true;
            if (*p == ']') line_span = false;
            if (*p == ' ') {
                space = p;
                // The length before the space is copied, so a break here drops the space from the
                // end of the line.
                space_len = len;
                span_at_space = before;
            }
            line[len++] = c;
            line[len] = '\0';
            // The '>' mark is not printed, so it must not count towards the width.
            const char* measured = line[0] == '>' ? line + 1 : line;
            if (xfont_Get_String_Width(measured) >= box_width) {
                // Cuts back to the last space and restores the highlight state from that point,
                // because brackets after it will be read again on the next line. A space at the
                // very start does not count, as cutting there would leave an empty line.
                if (space && space_len > start) {
                    len = space_len;
                    line_span = span_at_space;
                    next = space + 1;
                } else if (len > start + 1) {
                    // No usable space: the character that overflowed moves to the next line, and
                    // so does any change of highlight it made.
                    len--;
                    line_span = before;
                    next = p;
                }
                break;
            }
        }
        line[len] = '\0';
        if (!next) next = *p == '$' ? p + 1 : p;
        // The character stays on this line and is stepped over; without this the loop would
        // produce the same line until `max`.
        if (next == s) next = s + 1;  // a character wider than the box on its own
        span = line_span;
        s = next;
        count++;
    }
    return count;
}

void player_Draw_Map_Paragraph(const RavikRect* box, const char* text, int16_t plain)
{
    (void)plain;
    // Static storage of 16 lines, overwritten by each call, so nothing may hold on to it.
    static char lines[16][PLAYER_STRING_SIZE + 4];
    int16_t n = player_Break_Paragraph(text, (int16_t)(box->right - box->left), lines, 16);
    xfont_Enable_FontID_Shadow(0);
    int16_t top = box->top;
    for (int16_t i = 0; i < n; i++) {
        if (lines[i][0] == '>') {
            RavikRect band;
            xrect_Set_Rect(&band, box->left, (int16_t)(top + 1), box->right, (int16_t)(top + 11));
            (void)xfont_Print_Centered_Text(lines[i] + 1, &band, 0, 14);
        } else {
            (void)xfont_Print_Clipped_Text(lines[i], (int16_t)(box->left + 2), (int16_t)(top + 2), 0, 31);
        }
        top = (int16_t)(top + 10);
    }
}

void player_Draw_Display_Grid(const RavikRect* map, const RavikRect* clip)
{
    (void)clip;
    int16_t w = (int16_t)(map->right - map->left), h = (int16_t)(map->bottom - map->top);
    if (w <= 0 || h <= 0) return;
    s_paint->hline(map->left, map->top, w, 232);
    s_paint->hline(map->left, (int16_t)(map->bottom - 1), w, 232);
    s_paint->vline(map->left, map->top, h, 232);
    s_paint->vline((int16_t)(map->right - 1), map->top, h, 232);
    // The frame is already drawn at this point; a zoom of zero or less skips just the inner lines
    // and keeps the divisions below valid.
    int16_t zx = map_state.zoom_x, zy = map_state.zoom_y;
    if (zx <= 0 || zy <= 0) return;
    // The multiples of 256 map units inside the area, in both directions.
    int32_t cx = map->left + (w >> 1), cy = map->top + (h >> 1);
    int32_t x0 = map_state.centre_x + (int32_t)(map->left - cx) * 256 / zx;
    int32_t x1 = map_state.centre_x + (int32_t)(map->right - cx) * 256 / zx;
    int32_t y0 = map_state.centre_y + (int32_t)(map->top - cy) * 256 / zy;
    int32_t y1 = map_state.centre_y + (int32_t)(map->bottom - cy) * 256 / zy;
    bool quad = brief_poly_used != 0;
    // Minor lines go first so that major ones cover them where they cross. Major lines fall on
    // every fourth multiple of 256, that is every 1024 map units.
    for (int pass = 0; pass < 2; pass++) {
        bool major = pass == 1;
        if (!major && zx < 16) continue;
        for (int dir = 0; dir < 2; dir++) {
            // The division truncates towards zero, so one extra line is taken at each end and the
            // pixel test drops what falls outside. With width 292, zoom 16 and centre 0, x0 is
            // -2336 and lo is -9 - 1 = -10.
            int32_t lo = (dir == 0 ? x0 : y0) / 256 - 1, hi = (dir == 0 ? x1 : y1) / 256 + 1;
            // Switched on and off in pairs around each direction; a return added between the two
            // calls would leave it on for later painting.
            if (quad) xpaint_Set_Thickness_Duplicate(true);
            for (int32_t i = lo; i <= hi; i++) {
                // Gives a remainder of 0 to 3 for negative multiples too: -2 % 4 is -2 in C++,
                // which becomes 2.
                int32_t m = ((i % 4) + 4) % 4;
                if (major != (m == 0)) continue;
                // From zoom 16 to 31 just the line halfway between two majors is kept. At zoom 16
                // that leaves a line every 32 pixels instead of every 16.
                if (!major && zx < 32 && m != 2) continue;
                int16_t colour = major ? 234 : 232;
                if (dir == 0) {
                    int32_t sx = screen_x(map, i * 256);
                    if (sx < map->left || sx >= map->right) continue;
                    s_paint->vline((int16_t)sx, map->top, h, colour);
                } else {
                    int32_t sy = screen_y(map, i * 256);
                    if (sy < map->top || sy >= map->bottom) continue;
                    s_paint->hline(map->left, (int16_t)sy, w, colour);
                }
            }
            if (quad) xpaint_Set_Thickness_Duplicate(false);
        }
    }
}

void player_Draw_Map_Zoom(const RavikRect* map, const RavikRect* clip, int16_t group, int16_t age)
{
    // The group number comes from the briefing page, so it is checked before use. The waypoint's
    // enabled flag is not consulted, so a highlight can show where no icon is drawn.
    if (group < 0 || group >= fgroup.count || group >= PLAYER_GROUPS) return;
    const EFGStruct& g = fgroup.group[group];
    if (map_state.zoom_x >= 32 && g.craft_type == 0) return;
    int32_t x = screen_x(map, g.waypoint_x[VEK_WAYPOINT_BRIEFING]);
    int32_t y = screen_y(map, g.waypoint_y[VEK_WAYPOINT_BRIEFING]);
    PlayerMarkPlan plan;
    player_Mark_Plan(age, player_Side_Base(g.side), &plan);
    if (plan.box) {
        RavikRect box;
        // Nine pixels wide at inset 0, centred on the group; inset 3 makes it 3 wide and inset -2
        // makes it 13.
        xrect_Set_Rect(&box, clamp16(x - 4 + plan.box_inset), clamp16(y - 4 + plan.box_inset),
                       clamp16(x + 5 - plan.box_inset), clamp16(y + 5 - plan.box_inset));
        (void)xpaint_Paint_Clipped_Rect(&box, plan.box_fill);
        (void)xpaint_Frame_Clipped_Rect(&box, plan.box_outline);
    }
    // Icon actor 0 serves all sides here, because the remap colour supplies the side's shade.
    RavikActor* icon = player_icon_actors[0];
    int16_t frame = player_Icon_Frame(g.craft_type, map_state.zoom_x);
    if (!icon || plan.passes == 0) return;
    for (int k = 0; k < plan.passes; k++) {
        xactor_Set_Actor_Remap_Color(icon, plan.colour[k]);
        int32_t n = plan.n[k];
        draw_icon(icon, frame, x - n, y - n, clip);
        draw_icon(icon, frame, x + n, y - n, clip);
        draw_icon(icon, frame, x - n, y + n, clip);
        draw_icon(icon, frame, x + n, y + n, clip);
    }
    // The same actor draws the ordinary icons of base 224 sides afterwards, which would otherwise
    // come out in the last pass's single colour.
    xactor_Clear_Actor_Remap_Color(icon);
}

// Highlights lie lowest, then tags, then icons, so a group stays visible on top of its own mark
// box.
void player_Draw_Display_Ship(const RavikRect* map, const RavikRect* clip)
{
    for (int s = 0; s < PLAYER_SLOTS; s++) {
        if (brief.hl_active[s]) player_Draw_Map_Zoom(map, clip, brief.hl_group[s], brief.hl_age[s]);
    }
    for (int s = 0; s < PLAYER_SLOTS; s++) {
        if (!brief.tag_active[s]) continue;
        int16_t sx, sy;
        player_Map_To_Screen_Pos(map, brief.tag_x[s], brief.tag_y[s], &sx, &sy);
        player_Draw_Double_Readout_Text(player_Tag_Text(brief.tag_number[s]), 1, sx, sy, (uint16_t)brief.tag_age[s],
                                        brief.tag_colour[s]);
    }
    int16_t count = fgroup.count < PLAYER_GROUPS ? fgroup.count : (int16_t)PLAYER_GROUPS;
    for (int16_t i = 0; i < count; i++) {
        if (!group_shown(i)) continue;
        const EFGStruct& g = fgroup.group[i];
        int32_t x = screen_x(map, g.waypoint_x[VEK_WAYPOINT_BRIEFING]);
        int32_t y = screen_y(map, g.waypoint_y[VEK_WAYPOINT_BRIEFING]);
        draw_icon(player_icon_actors[player_Side_Icon(g.side)], player_Icon_Frame(g.craft_type, map_state.zoom_x), x, y,
                  clip);
    }
}

int16_t player_Draw_Display_Map(const RavikRect* area, const RavikRect* clip)
{
    if (player_star_buffer) player_Stars_To_Back(area->top);
    RavikRect moved = map_state.rect;
    xrect_Offset_Rect(&moved, area->left, area->top);
    RavikRect map_area = moved;
    // On the flat map the strips are taken off the map area, moving its middle and so the
    // projection; in the table picture the map fills the whole rectangle. Twelve pixels suit one
    // text line and twenty-two suit two, with ten pixels per line and a margin of two.
    if (!brief_poly_used) {
        RavikRect strip = moved, box = moved;
        strip.bottom = (int16_t)(strip.top + 12);
        box.top = (int16_t)(box.bottom - 22);
        map_area.top = (int16_t)(moved.top + 12);
        map_area.bottom = (int16_t)(moved.bottom - 22);
        if (!shellext_Check_Cur_Scene(133)) {
            (void)xpaint_Paint_Clipped_Rect(&strip, 1);
            (void)xpaint_Paint_Clipped_Rect(&box, 1);
        }
        // Title and caption lie outside map_area, so they must be drawn before the canvas clip is
        // narrowed to it.
        if (brief.title_shown) player_Draw_Map_Paragraph(&strip, player_String_Text(brief.title_string), 0);
        if (brief.caption_shown) player_Draw_Map_Paragraph(&box, player_String_Text(brief.caption_string), 0);
    }
    RavikRect c = map_area;
    if (!xrect_Clip_Rect(&c, clip)) return 1;
    RavikRect saved;
    xcanvas_Get_Drawing_Canvas_Clip(&saved);
    xcanvas_Set_Drawing_Canvas_Clip(&c);
    player_Draw_Display_Grid(&map_area, &c);
    player_Draw_Display_Ship(&map_area, &c);
    xcanvas_Set_Drawing_Canvas_Clip(&saved);
    return 1;
}

void player_idraw_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)refresh;
    VekSnapshotMap* snap = VekSnapshotBuilder_MapMut();
    if (snap && snap->active) snap->overlay_order = VekSnapshotBuilder_NextEmitZ();
    if (brief_poly_used) {
        if (!player_brief_buffer.pixels) return;
        // Must be on while the off-screen buffer is the canvas, and is turned off again even when
        // the push fails.
        xcanvas_Set_Render_Allow_Non_Screen(true);
        if (xcanvas_Push_Canvas(&player_brief_buffer)) {
            RavikRect area;
            xrect_Set_Rect(&area, 0, 0, PLAYER_MAP_WIDTH, PLAYER_MAP_HEIGHT);
            xcanvas_Set_Drawing_Canvas_Clip(&area);
            (void)player_Draw_Display_Map(&area, &area);
            xcanvas_Pop_Canvas();
            // Just the inner part of the picture goes onto the table, so the map's frame lines at
            // the edge are left out.
            RavikRect source = map_state.rect;
            xrect_Inset_Rect(&source, 32, 16);
            const uint8_t* image = xbm_Lock_Bitmap(&player_brief_buffer);
            if (image) (void)stub_Map_Clipped_Image(image, &brief_poly, &source, 320, 150);
            xbm_Unlock_Bitmap();
        }
        xcanvas_Set_Render_Allow_Non_Screen(false);
    } else {
        RavikRect area = *frame;
        xrect_Inset_Rect(&area, 1, 1);
        RavikRect c = area;
        if (xrect_Clip_Rect(&c, clip)) (void)player_Draw_Display_Map(&area, &c);
    }
    if (input && xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

int16_t player_Find_Ship_On_Screen(const RavikRect* map, int16_t x, int16_t y)
{
    // Distance is the larger of dx and dy. A group at (3, 10) sets best to 10, then one at (9, 9)
    // beats it, while (10, 2) would not. Ties keep the lower group number. There is no small pick
    // radius: a distance up to 998 pixels counts.
    int32_t best = 999;
    int16_t found = -1;
    int16_t count = fgroup.count < PLAYER_GROUPS ? fgroup.count : (int16_t)PLAYER_GROUPS;
    for (int16_t i = 0; i < count; i++) {
        if (!group_shown(i)) continue;
        const EFGStruct& g = fgroup.group[i];
        int32_t dx = abs((int32_t)screen_x(map, g.waypoint_x[VEK_WAYPOINT_BRIEFING]) - x);
        int32_t dy = abs((int32_t)screen_y(map, g.waypoint_y[VEK_WAYPOINT_BRIEFING]) - y);
        if (dx < best && dy < best) {
            best = dx > dy ? dx : dy;
            found = i;
        }
    }
    // With nothing found, the previous hovered group stays as it was.
    if (found < 0) return 0;
    map_state.hovered = found;
    return 1;
}

int16_t player_Update_Display_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                                  int16_t b2, int16_t x, int16_t y)
{
    (void)input;
    (void)frame;
    (void)clip;
    (void)flag;
    (void)b1;
    (void)b2;
    // Taking one off each coordinate matches the one-pixel inset player_idraw_Map applies to the
    // frame.
    if (player_Find_Ship_On_Screen(&map_state.rect, (int16_t)(x - 1), (int16_t)(y - 1))) xview_Refresh_View();
    return 1;
}

int16_t player_iupdate_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                           int16_t b2, int16_t x, int16_t y)
{
    if (flag != 0) return 0;
    return player_Update_Display_Map(input, frame, clip, flag, b1, b2, x, y);
}

void player_iuser_Map(RavikInput* input, int32_t frame)
{
    (void)input;
    (void)frame;
    // While paused, neither the map nor the page advances, and no snapshot is captured. When
    // playing, the capture comes last so that it records the state after both steps.
    if (!map_state.playing) return;
    player_Move_Display_Map();
    player_Step_Display_Map();
    VekMapSnapshot_Capture();
}

void player_Stars_To_Back(int16_t y)
{
    if (!player_star_buffer) return;
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 320, 150);
    (void)stub_Copy_From_Clipped_Buffer(player_star_buffer, &r, 0, y, 320, 150);
}

// Renders the actor once so that it can later be copied as a plain picture. The current canvas
// serves as scratch space: its top left 320 x 150 pixels are overwritten and not restored, though
// its clip is.
void player_Actor_To_Buffer(RavikActor* actor, RavikHandle buffer)
{
    if (!actor || !buffer) return;
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 320, 150);
    RavikRect saved;
    xcanvas_Get_Drawing_Canvas_Clip(&saved);
    xcanvas_Set_Drawing_Canvas_Clip(&r);
    (void)xpaint_Paint_Clipped_Rect(&r, actor->user_word1);
    if (actor->draw) (void)actor->draw(actor, &r, &r, actor->x, actor->y, 1);
    (void)stub_Copy_To_Clipped_Buffer(buffer, &r, 0, 0, 320, 150);
    xcanvas_Set_Drawing_Canvas_Clip(&saved);
}
