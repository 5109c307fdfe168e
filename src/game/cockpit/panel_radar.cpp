// The radar scopes, object names, the HUD's craft status and the threat display.
#include "game/cockpit/panel_instruments.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_mission_file.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Plots objects on the two radar scopes, builds object names and draws the threat display for the
// player's target. A radar update swaps a pair of blip lists, lets panel_addbliptoradar fill the
// new ones, then takes the old blips off the screen and puts the new ones on. The threat display
// works by change: lasttargetnum, oldinstruments and two local values remember what is on screen,
// and a new target resets those of the text rows. Distances come back in globals, so each must be
// read before the next measurement. Names are built in tempstring, which the next name overwrites.
uint8_t bracketflag;
uint8_t blipboxflag;
// Counts of blips to draw in the front and rear lists. They run from 0 to 47, one less than the
// arrays hold.
uint16_t newleftlistsize;
uint16_t newrightlistsize;

namespace {

enum : uint16_t {
    NO_TARGET = 0xFFFF,
    // Handles from here up are static objects, with the slot in staticobjects as the difference:
    // 0x3805 is static 5. Below it a handle indexes objects directly.
    STATIC_BASE = 0x3800,
    BLIPS = 48,
    I_THREAT_NAME = 69,
    I_THREAT_CARGO = 70,
    I_THREAT_DIST = 71,
    I_THREAT_HUNDREDTHS = 72,
    I_THREAT_LASERS = 73,
    I_THREAT_IONS = 74,
    I_THREAT_WARHEADS = 75,
    I_THREAT_BEAM = 76,
    I_THREAT_SHIELDS = 77,
    I_THREAT_HULL = 78,
    I_THREAT_ORDER = 79,
    I_THREAT_TARGET = 80,
    I_THREAT_TARGET_DIST = 81,
    I_THREAT_TIME = 82,
};

// Two lists for each scope: one holds the blips on screen, needed to remove them, while the other
// is filled for the next drawing.
VekRadarBlip s_left[2][BLIPS];
VekRadarBlip s_right[2][BLIPS];
VekRadarBlip* s_newleft = s_left[0];
VekRadarBlip* s_newright = s_right[0];
VekRadarBlip* s_oldleft = s_left[1];
VekRadarBlip* s_oldright = s_right[1];
uint16_t s_oldleftsize, s_oldrightsize;
// Says which of the two lists is filled next: 0 picks list 1, 1 picks list 0. It flips at the end
// of each radar update.
uint8_t s_blipptrflag;
uint16_t s_blipcolor;

// The threat display's remembered kinds and values (instruments 70-82 use
// oldinstruments; these keep what does not fit there).
int32_t s_threat_target_dist = -1;
// -1 forces a redraw, -2 means the "unknown" text is showing, and any other value is the seconds
// last drawn.
int32_t s_threat_seconds = -1;

bool mode19(void) { return flightResolution == 19; }
bool vek98(void) { return VekProfile_UsesVek98Logic(); }
const VekPanelInstrument& at(uint16_t i) { return instruments[i]; }

// Summed in 64 bits, because a 16-bit matrix entry times a world distance does not fit in 32.
int64_t dot(const int16_t* row, const int64_t d[3]) { return (int64_t)row[0] * d[0] + (int64_t)row[1] * d[1] + (int64_t)row[2] * d[2]; }

// The range test comes first so that objects is not read past the craft slots. Callers rely on a
// true result before they index crafts with the same handle.
bool is_craft(uint16_t handle) { return handle < VEK_CRAFT_SLOTS && objects[handle].species != 0 && objects[handle].family == 0; }

// Palette pair for a side: the first colour is for the type name, the second for the flight group.
// Sides 1 and 4 share a pair, and a side without a case of its own gets 85 and 86.
void side_colours(uint8_t side, uint8_t* type, uint8_t* group)
{
    if (side == 0) *type = 81, *group = 82;
    else if (side == 1 || side == 4) *type = 73, *group = 74;
    else if (side == 2) *type = 69, *group = 70;
    else *type = 85, *group = 86;
}

// Adds two bytes to the string being built, the escape and the colour, so that a single name can
// change colour part way through when it is drawn.
void colour_code(uint8_t colour)
{
    festring_farstradd((char)FESTRING_COLOR_ESCAPE);
    festring_farstradd((char)colour);
}

void group_name(uint8_t group)
{
    if (group >= VEK_FLIGHT_GROUPS) return;
    char name[16];
    VekMissionText_Copy(name, sizeof name, fg_array[group].name, sizeof fg_array[group].name);
    festring_farstrcat(name);
}

// Covers a null table and a negative index only. The upper end is not tested, so the caller must
// have limited the index to the table.
const char* text_or_empty(const char* const* run, int32_t index) { return run && index >= 0 ? run[index] : ""; }

// The text bound stays on the cleared box afterwards. Code that then writes elsewhere has to widen
// it again, as panel_updatethreatname does with the full screen.
void clear_box(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    festring_setbound(left, top, right, bottom);
    clearwindow();
}

// Width in pixels of one character of the read-outs in the current resolution.
int16_t digit(void) { return mode19() ? 4 : 8; }

// Two 2-digit numbers "ii.hh" of the threat distance scale at an instrument's place.
void distance_text(uint16_t value, char out[12]) { std::snprintf(out, 12, "%u.%02u", (unsigned)(value / 100), (unsigned)(value % 100)); }

} // namespace

uint16_t panel_threatdistance(uint32_t distance)
{
    // Widened to 64 bits before the multiplication, since a large 32-bit distance times 161 would
    // wrap. A distance of 100000 gives 16100000, and divided by 65536 that is 245, shown as 2.45.
    const uint64_t t = (uint64_t)distance * 161u;
    // 655360000 is 10000 x 65536, the first product whose result would need five digits, so the
    // read-out stops at 99.99.
    if (t >= 655360000u) return 9999;
    return (uint16_t)(t / 65536u);
}

// Turns the offset from the player to the object into the player's own axes, picks the scope by
// whether it lies ahead or behind, and appends a blip to that scope's list. panel_updateradar must
// have emptied the lists first. The handle is not range checked here.
void panel_addbliptoradar(uint16_t handle)
{
    const VekObject* player = pstate.object;
    if (!player) return;
    int64_t d[3];
    bool is_static = handle >= STATIC_BASE;
    if (is_static) {
        const VekStaticObject& s = staticobjects[handle - STATIC_BASE];
        // Static positions are kept in units 256 times coarser than object positions, so they are
        // scaled up before the subtraction.
        for (int32_t a = 0; a < 3; ++a) d[a] = (int64_t)s.pos[a] * 256 - player->pos[a];
    } else {
        // The subtraction is done unsigned so that it wraps in 32 bits instead of overflowing, and
        // the result is then read as signed.
        for (int32_t a = 0; a < 3; ++a) d[a] = (int64_t)(int32_t)((uint32_t)objects[handle].pos[a] - (uint32_t)player->pos[a]);
    }
    if (!vek98())
        for (int64_t& v : d) v /= 256;
    const int16_t* m = player->matrix;
    // The matrix rows are fractions of 32768, which the shift by 15 takes out again. Row 0 points
    // forward and row 1 right; row 2 is negated to give a downward offset.
    const int32_t forward = (int32_t)(dot(m, d) >> 15);
    const int32_t right = (int32_t)(dot(m + 3, d) >> 15);
    const int32_t down = (int32_t)-(dot(m + 6, d) >> 15);
    // An object exactly abeam, with forward 0, goes to the front scope. The depth passed on is the
    // absolute value, so both scopes use the same projection.
    const bool front = forward >= 0;
    const int32_t depth = forward < 0 ? -forward : forward;

    uint8_t colour;
    if (is_static || objects[handle].genus == 9) colour = 47;
    else if (objects[handle].family == 1) colour = 59;
    else {
        const uint8_t side = objects[handle].side;
        colour = side == 0 ? 63 : (side == 1 || side == 4) ? 55 : side == 2 ? 51 : 209;
    }
    // Leaves its result in roughdistance, which the next line reads.
    pai_roughdistancebetween(pstate.slot, handle);
    // Two distance steps darken or shift the blip. The 209 range counts upwards and the others
    // downwards: beyond 122166 a side 0 blip goes from 63 to 61, a 209 blip to 211.
    int32_t shade = roughdistance > 122166 ? 2 : roughdistance > 61083 ? 1 : 0;
    if (colour == 209) colour = (uint8_t)(209 + shade);
    else colour = (uint8_t)(colour - shade);
    s_blipcolor = colour;

    math2_getradarcoord(right, down, depth);
    const VekPanelInstrument& centre = at(front ? 0 : 1);
    uint16_t& size = front ? newleftlistsize : newrightlistsize;
    VekRadarBlip* list = front ? s_newleft : s_newright;
    const uint16_t index = size;
    list[index] = VekRadarBlip{(uint16_t)(centre.x + radarx), (uint16_t)(centre.y + radary), colour};
    VekHudSnapshot_RecordRadarBlip(front ? 0 : 1, index, colour, radarx, radary);
    // The count stops at 47 so that the index never leaves the 48-entry array. Once it is reached,
    // further blips reuse entry 47, which lies past the count given to the drawing.
    if (size < BLIPS - 1) ++size;
    // The bracket takes its place from the blip just stored, so it follows the target on whichever
    // scope shows it.
    if (handle == pstate.target) {
        bracketx = list[index].x;
        brackety = list[index].y;
        VekHudSnapshot_RecordRadarBracket(front ? 0 : 1, radarx, radary);
    }
}

// Needs both bits of 0x180 in systems2; with either missing it returns before touching the lists,
// and the scopes stay as they are.
void panel_updateradar(void)
{
    const VekCraft* me = pstate.craft;
    if (!me || (me->systems2 & 0x180) != 0x180) return;
    // What was drawn last time becomes the old list before the new pointers move to the other
    // array. Reversing these steps would lose the positions needed to remove the old blips.
    s_oldleft = s_newleft, s_oldright = s_newright;
    s_oldleftsize = newleftlistsize, s_oldrightsize = newrightlistsize;
    oldbracketx = bracketx, oldbrackety = brackety;
    s_newleft = s_left[s_blipptrflag ? 0 : 1];
    s_newright = s_right[s_blipptrflag ? 0 : 1];
    newleftlistsize = newrightlistsize = 0;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        if (s == pstate.slot || o.species == 0 || !(species_table[o.species].flags & 1)) continue;
        // A craft in state 3 gets no blip, even though its slot is still occupied.
        if (o.family == 0 && crafts[s].state == 3) continue;
        panel_addbliptoradar(s);
    }
    // The slots after the craft, up to 80, hold other objects. They have no entry in crafts, so
    // the state test above is left out.
    for (uint16_t s = VEK_CRAFT_SLOTS; s < 80; ++s) {
        const VekObject& o = objects[s];
        if (o.species != 0 && (species_table[o.species].flags & 1)) panel_addbliptoradar(s);
    }
    for (uint16_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        const VekStaticObject& st = staticobjects[i];
        // The species is checked against the table size before it is used as an index.
        if (st.species != 0 && st.species < VEK_SPECIES_COUNT && (species_table[st.species].flags & 1))
            panel_addbliptoradar((uint16_t)(STATIC_BASE + i));
    }
    // The bracket is drawn last, over the blips, so it is taken off first, and then each scope
    // loses its old blips before it gets the new ones.
    if (bracketflag) rtsvga2_removebracket();
    if (s_oldleftsize) rtsvga2_removeblipsVGA(s_oldleft, s_oldleftsize);
    if (newleftlistsize) rtsvga2_drawblipsVGA(s_newleft, newleftlistsize);
    if (s_oldrightsize) rtsvga2_removeblipsVGA(s_oldright, s_oldrightsize);
    if (newrightlistsize) rtsvga2_drawblipsVGA(s_newright, newrightlistsize);
    blipboxflag = 0;
    if (pstate.target != NO_TARGET) {
        rtsvga2_drawbracket();
        bracketflag = 1;
    } else {
        bracketflag = 0;
    }
    s_blipptrflag ^= 1;
}

// Builds the name in tempstring. Flag 1 asks for the type or craft name, flag 2 for the flight
// group, and 3 for both with ": " between. A handle that fits no range leaves the string empty.
void panel_buildobjectname(uint16_t handle, uint16_t flags)
{
    tempstring[0] = 0;
    uint8_t type_colour, group_colour;
    // Bit 15 marks a waypoint, with the number in the other bits. It must be tested before
    // STATIC_BASE, because these handles are also above 0x3800. Waypoints have no group, so
    // without flag 1 nothing is written.
    if (handle & 0x8000) {
        if (!(flags & 1)) return;
        colour_code(67);
        const int32_t w = handle & 0x7FFF;
        if (waypointstrings && w < VEK_FLIGHT_STRING_CELLS - 530) festring_farstrcat(waypointstrings[w]);
        return;
    }
    if (handle >= STATIC_BASE) {
        const int32_t i = handle - STATIC_BASE;
        if (i >= VEK_STATIC_SLOTS) return;
        const VekStaticObject& s = staticobjects[i];
        // A group number outside the table falls back to group 0, which then supplies both the
        // side colours and the name.
        const uint8_t group = s.flight_group < VEK_FLIGHT_GROUPS ? s.flight_group : 0;
        side_colours(fg_array[group].side, &type_colour, &group_colour);
        colour_code(type_colour);
        if ((flags & 1) && s.species >= 70 && s.species <= 85) festring_farstrcat(text_or_empty(buoystr, s.species - 70));
        if ((flags & 3) == 3) festring_farstrcat(": ");
        if (flags & 2) {
            colour_code(group_colour);
            group_name(group);
        }
        return;
    }
    if (handle >= VEK_OBJECT_SLOTS) return;
    const VekObject& o = objects[handle];
    side_colours(o.side, &type_colour, &group_colour);
    colour_code(type_colour);
    // Objects that are not craft have only a type name: species 143 to 154 index the warhead names
    // from 0, and 70 to 84 the buoy names. Others add just the colour code.
    if (!is_craft(handle)) {
        if (flags & 1) {
            if (o.species >= 143 && o.species <= 154) festring_farstrcat(text_or_empty(warheadstrings, o.species - 143));
            else if (o.species >= 70 && o.species <= 84) festring_farstrcat(text_or_empty(buoystr, o.species - 70));
        }
        return;
    }
    const VekCraft& c = crafts[handle];
    if (flags & 1) {
        // One byte longer than the stored field, to leave room for a terminator when the field is
        // full.
        char name[sizeof spec_data[0].rsv_0 + 1];
        const uint8_t spec = c.spec < VEK_SPEC_COUNT ? c.spec : 0;
        VekMissionText_Copy(name, sizeof name, (const char*)spec_data[spec].rsv_0, sizeof spec_data[spec].rsv_0);
        festring_farstrcat(name);
    }
    if ((flags & 3) == 3) festring_farstrcat(": ");
    if (flags & 2) {
        colour_code(group_colour);
        group_name(o.flight_group);
        // The craft number appears only in groups with more than one craft per wave. member counts
        // from 0, so member 2 is shown as 3.
        if (o.flight_group < VEK_FLIGHT_GROUPS && fg_array[o.flight_group].craft_per_wave > 1) {
            festring_farstradd(' ');
            festring_farstradd((char)('1' + c.member));
        }
    }
}

// The first condition that holds wins, so the order is a ranking: a craft with no working systems
// reports 2 even while it is being boarded. 0 means that nothing applies, or that the slot is out
// of range.
uint16_t panel_getcraftstatus(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) return 0;
    const VekCraft& c = crafts[slot];
    if (c.systems == 0) return 2;
    if (c.boarding_count != 0) return 3;
    // A limit of 0 means the craft has none, so damage is not compared with it.
    if (c.disable_limit != 0 && c.damage >= c.disable_limit) return 7;
    // Empty shields count only for a craft type with a shield generator; otherwise each craft
    // built without one would report 6.
    const bool shields = c.spec < VEK_SPEC_COUNT && spec_data[c.spec].shield_generator;
    if (shields && c.shield[0] == 0 && c.shield[1] == 0) return 6;
    if (c.plan == 44 || c.plan == 64) return 8;
    return 0;
}

// ---- Threat display ----

namespace {

int16_t block_left(void) { return mode19() ? 66 : 132; }

void threat_line(uint16_t instrument, int16_t width)
{
    clear_box(at(instrument).x, at(instrument).y, (int16_t)(at(instrument).x + width), (int16_t)(at(instrument).y + fontheight));
}

void write_at(uint16_t instrument, int16_t dx, const char* text, uint8_t colour)
{
    festring_settextcolor(colour);
    festring_setcursor((int16_t)(at(instrument).x + dx), at(instrument).y);
    festring_outstring(text);
}

// The craft's own order code as shown.
uint16_t order_code(const VekCraft& c, const VekObject& o)
{
    uint16_t code = c.plan;
    // A craft with no working systems is shown with code 42 whatever its plan. A stopped craft on
    // plans 45 to 54 becomes 66, which below also hides its target and makes the time a wait.
    if (c.systems == 0) code = 42;
    else if (o.speed == 0 && code >= 45 && code <= 54) code = 66;
    return code;
}

// Returns 1 for unknown, 2 for known cargo and 3 for none. For 2 the text is left unset and the
// caller copies it from the craft, since the stored field needs a buffer of its own.
uint8_t cargo_kind(uint16_t handle, const char** text)
{
    if (!is_craft(handle)) {
        *text = nonestring ? nonestring : "";
        return 3;
    }
    const VekCraft& c = crafts[handle];
    if (!c.inspected) {
        *text = unknownstring ? unknownstring : "";
        return 1;
    }
    if (c.cargo[0] == 0) {
        *text = nonestring ? nonestring : "";
        return 3;
    }
    return 2;
}

} // namespace

// Draws the text rows for the player's target, each only when its remembered value differs.
// Objects that are not craft get name, distance and cargo, and the routine ends there.
void panel_updatethreatname(void)
{
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    festring_setfontsize(2);
    festring_setbackcolor(44);
    const uint16_t target = pstate.target;
    const bool new_target = lasttargetnum != (int16_t)target;
    // Has to be worked out before lasttargetnum is overwritten. The distance label is drawn only
    // when no target was showing, because it stays in place from one target to the next.
    const bool previous_none = lasttargetnum == (int16_t)NO_TARGET || lasttargetnum < 0;
    if (new_target) {
        lasttargetnum = (int16_t)target;
        for (uint16_t i : {70, 71, 72, 79, 80, 81, 82}) oldinstruments[i] = PANEL_NEVER_DRAWN;
        s_threat_target_dist = -1;
        s_threat_seconds = -1;
        VekHudSnapshot_ClearThreatTexts(hud);
        const int16_t width = mode19() ? 76 : 114;
        clear_box(at(I_THREAT_NAME).x, at(I_THREAT_NAME).y, (int16_t)(at(I_THREAT_NAME).x + width),
                  (int16_t)(at(I_THREAT_NAME).y + fontheight));
        if (target == NO_TARGET) return;
        panel_buildobjectname(target, 3);
        festring_settextcolor(73);
        festring_setautofill(1);
        festring_setcursor(at(I_THREAT_NAME).x, at(I_THREAT_NAME).y);
        festring_outstringcenter(tempstring);
        festring_setautofill(0);
        VekHudSnapshot_RecordInstrumentDisplay(I_THREAT_NAME, 0, 73, 0);
        // The craft rows are not reached for other objects, so what the previous target left there
        // is cleared here.
        if (!is_craft(target) || target >= 32)
            clear_box(block_left(), at(I_THREAT_ORDER).y, (int16_t)(mode19() ? 246 : 492),
                      (int16_t)(at(I_THREAT_TIME).y + fontheight));
    }
    if (target == NO_TARGET) return;
    // Clearing the name left the bound on that small box; the rows below lie outside it.
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    // Distance.
    if (new_target && previous_none) write_at(I_THREAT_DIST, (int16_t)(-3 * digit() - 40), diststring ? diststring : "", 73);
    pai_distancebetween(pstate.slot, target);
    // The distance is kept as two instruments, whole part and hundredths, so that a small change
    // redraws only the last two digits.
    const uint16_t w = panel_threatdistance((uint32_t)trig2_polardistance);
    festring_settextcolor(74);
    if (oldinstruments[I_THREAT_DIST] != (int16_t)(w / 100)) {
        oldinstruments[I_THREAT_DIST] = (int16_t)(w / 100);
        threat_line(I_THREAT_DIST, (int16_t)(2 * digit() + 1));
        festring_setcursor(at(I_THREAT_DIST).x, at(I_THREAT_DIST).y);
        panelrts_outnum((uint16_t)(w / 100), 2, 1);
        VekHudSnapshot_RecordInstrumentDisplay(I_THREAT_DIST, (int16_t)(w / 100), 74, 2);
    }
    if (oldinstruments[I_THREAT_HUNDREDTHS] != (int16_t)(w % 100)) {
        oldinstruments[I_THREAT_HUNDREDTHS] = (int16_t)(w % 100);
        // The hundredths are placed from the whole part's position, three characters and one pixel
        // to the right: 13 pixels in mode 19, otherwise 25.
        const int16_t x = (int16_t)(at(I_THREAT_DIST).x + 3 * digit() + 1);
        clear_box(x, at(I_THREAT_DIST).y, (int16_t)(x + 2 * digit() + 1), (int16_t)(at(I_THREAT_DIST).y + fontheight));
        festring_setcursor(x, at(I_THREAT_DIST).y);
        panelrts_outnum((uint16_t)(w % 100), 2, 2);
        VekHudSnapshot_RecordInstrumentDisplay(I_THREAT_HUNDREDTHS, (int16_t)(w % 100), 74, 2);
    }
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    // Cargo.
    const char* cargo = nullptr;
    char cargo_text[20];
    const uint8_t kind = cargo_kind(target, &cargo);
    if (kind == 2) {
        VekMissionText_Copy(cargo_text, sizeof cargo_text, crafts[target].cargo, sizeof crafts[target].cargo);
        cargo = cargo_text;
    }
    // The kind is compared, not the text. A new target resets the remembered kind, so two targets
    // with different known cargo are still both drawn.
    if (oldinstruments[I_THREAT_CARGO] != kind) {
        oldinstruments[I_THREAT_CARGO] = kind;
        threat_line(I_THREAT_CARGO, mode19() ? 50 : 75);
        write_at(I_THREAT_CARGO, 0, cargo, 70);
        if (hud) VekHudSnapshot_CopyText(hud->threat_text_1, sizeof hud->threat_text_1, cargo);
    }
    if (!is_craft(target)) return;
    const VekCraft& c = crafts[target];
    const VekObject& o = objects[target];
    const bool moving = o.speed != 0;
    // Order.
    const uint16_t code = order_code(c, o);
    if (oldinstruments[I_THREAT_ORDER] != (int16_t)code) {
        oldinstruments[I_THREAT_ORDER] = (int16_t)code;
        clear_box(block_left(), at(I_THREAT_ORDER).y, (int16_t)(block_left() + (mode19() ? 190 : 285)),
                  (int16_t)(at(I_THREAT_ORDER).y + fontheight));
        festring_settextcolor(mode19() ? 69 : 70);
        festring_setcursor(block_left(), at(I_THREAT_ORDER).y);
        festring_outstring(currentorderstring ? currentorderstring : "");
        // The label stands alone: which flight message tells each plan is not known to
        // this program, and a wrong order would mislead more than none. The code is still
        // followed, so the time line below changes with the plan.
        if (hud) VekHudSnapshot_CopyText(hud->threat_text_2, sizeof hud->threat_text_2, "");
        const uint16_t own = c.target;
        // NO_TARGET also has bit 15 set, so it must be ruled out before that bit is taken to mean
        // a waypoint.
        const char* label = !moving ? timeremstring : (own != NO_TARGET && (own & 0x8000)) ? timetodeststring : timetotargetstring;
        clear_box(block_left(), at(I_THREAT_TIME).y, (int16_t)(block_left() + (mode19() ? 100 : 150)),
                  (int16_t)(at(I_THREAT_TIME).y + fontheight));
        festring_settextcolor(mode19() ? 69 : 70);
        festring_setcursor(block_left(), at(I_THREAT_TIME).y);
        festring_outstring(label ? label : "");
        if (hud) VekHudSnapshot_CopyText(hud->threat_text_7, sizeof hud->threat_text_7, label);
    }
    // Its own target.
    uint16_t own = c.target;
    if (c.systems == 0 || code == 66) own = NO_TARGET;
    // No target is stored as -1 and never drawn as -2, so the "no target" text is still drawn the
    // first time.
    if (oldinstruments[I_THREAT_TARGET] != (int16_t)own) {
        oldinstruments[I_THREAT_TARGET] = (int16_t)own;
        s_threat_target_dist = -1;
        const bool waypoint = own != NO_TARGET && (own & 0x8000);
        const char* l1 = waypoint ? curdeststring : curtargetstring;
        const char* l2 = waypoint ? disttodeststring : distfromtargetstring;
        for (uint16_t i : {(uint16_t)I_THREAT_TARGET, (uint16_t)I_THREAT_TARGET_DIST})
            clear_box(block_left(), at(i).y, (int16_t)(mode19() ? 246 : 492), (int16_t)(at(i).y + fontheight));
        festring_settextcolor(mode19() ? 69 : 70);
        festring_setcursor(block_left(), at(I_THREAT_TARGET).y);
        festring_outstring(l1 ? l1 : "");
        festring_setcursor(block_left(), at(I_THREAT_TARGET_DIST).y);
        festring_outstring(l2 ? l2 : "");
        if (own != NO_TARGET) panel_buildobjectname(own, 3);
        else festring_farstrcpy(notargetstring ? notargetstring : "");
        threat_line(I_THREAT_TARGET, mode19() ? 100 : 150);
        festring_setcursor(at(I_THREAT_TARGET).x, at(I_THREAT_TARGET).y);
        festring_settextcolor(78);
        festring_outstring(tempstring);
        if (hud) {
            VekHudSnapshot_CopyText(hud->threat_text_3, sizeof hud->threat_text_3, l1);
            VekHudSnapshot_CopyText(hud->threat_text_5, sizeof hud->threat_text_5, l2);
            VekHudSnapshot_CopyFestringText(hud->threat_text_4, sizeof hud->threat_text_4, tempstring);
        }
    }
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    // Its distance to its target.
    uint32_t measured = (uint32_t)trig2_polardistance;
    if (own != NO_TARGET) {
        // On maneuver 10 the distance is measured from the leader, provided the leader is a valid
        // craft slot.
        const uint16_t from = (c.maneuver == 10 && c.leader < VEK_CRAFT_SLOTS) ? c.leader : target;
        pai_distancebetween(from, own);
        measured = (uint32_t)trig2_polardistance;
        const uint16_t tw = panel_threatdistance(measured);
        if (s_threat_target_dist < 0 || s_threat_target_dist % 100 != tw % 100) {
            s_threat_target_dist = tw;
            threat_line(I_THREAT_TARGET_DIST, mode19() ? 54 : 81);
            char text[12];
            distance_text(tw, text);
            write_at(I_THREAT_TARGET_DIST, 0, text, 74);
            if (hud) VekHudSnapshot_CopyText(hud->threat_text_6, sizeof hud->threat_text_6, text);
        }
    }
    // Time.
    int32_t seconds = -1;
    if (moving) {
        // Time is distance over 18 times the speed: at speed 100 a distance of 90000 gives 50
        // seconds.
        const uint32_t per = (uint32_t)o.speed * 18u;
        seconds = per ? (int32_t)(measured / per) : 0;
    } else if (c.plan == 35 || code == 66) {
        // The timer runs at 236 to the second, so 14160 shows as 01:00.
        seconds = c.wait_timer / 236;
    }
    // Redrawn when the seconds change (whole minutes alone do not), or the kind of text.
    const bool redraw = s_threat_seconds == -1 || (seconds < 0) != (s_threat_seconds == -2) ||
                        (seconds >= 0 && s_threat_seconds % 60 != seconds % 60);
    if (redraw) {
        s_threat_seconds = seconds < 0 ? -2 : seconds;
        threat_line(I_THREAT_TIME, mode19() ? 30 : 45);
        char text[12];
        if (seconds < 0) std::snprintf(text, sizeof text, "%s", unknownstring ? unknownstring : "");
        else std::snprintf(text, sizeof text, "%02u:%02u", (unsigned)(seconds / 60 % 100), (unsigned)(seconds % 60));
        write_at(I_THREAT_TIME, 0, text, 82);
        if (hud) VekHudSnapshot_CopyText(hud->threat_text_8, sizeof hud->threat_text_8, text);
    }
}

int32_t panel_targetshieldcapacity(uint16_t slot)
{
    if (!is_craft(slot) || crafts[slot].spec >= VEK_SPEC_COUNT) return 0;
    const VekSpec& s = spec_data[crafts[slot].spec];
    if (mission.difficulty != 0) return 2 * s.shield_strength;
    const uint8_t side = objects[slot].side;
    if (side == 1) return 3 * s.shield_strength;
    // Five quarters of the strength, with 4 added before the division to round to nearest: 100
    // gives 125 and 50 gives 63.
    if (side == 0 || side == 4) return (2 * s.shield_strength * 5 + 4) / 8;
    return 2 * s.shield_strength;
}

// Works out all six values first and hands them to the generic drawers, which skip unchanged ones.
// Without a craft as target they stay 0, so the previous target's readings are replaced.
void panel_updatethreatweapons(void)
{
    const uint16_t t = pstate.target;
    uint16_t shields = 0, hull = 0, lasers = 0, ions = 0, warheads = 0, beam = 0;
    if (t != NO_TARGET && is_craft(t)) {
        const VekCraft& c = crafts[t];
        const int32_t cap = panel_targetshieldcapacity(t);
        if (cap > 0) {
            const int32_t mean = (c.shield[0] + c.shield[1]) / 2;
            // Both arguments are limited to 16 bits before the casts, which would otherwise drop
            // the high bits and give an unrelated percentage.
            const uint16_t pct = math2_percentage((uint16_t)(mean < 0 ? 0 : mean > 0xFFFF ? 0xFFFF : mean), (uint16_t)(cap > 0xFFFF ? 0xFFFF : cap));
            // Dividing before doubling leaves only even numbers: 16375 gives 25 and then 50.
            shields = (uint16_t)(pct / 655 * 2);
        }
        hull = c.hull_strength && c.damage < c.hull_strength
                   ? (uint16_t)(((int32_t)c.hull_strength - c.damage) * 100 / c.hull_strength)
                   : 0;
        // Flips between 0 and 1 every 59 ticks, so an active weapon alternates between lever
        // states 1 and 2.
        const uint16_t blink = (uint16_t)((tickcounter / 59) & 1);
        // Looks at the first bank even if the count is 0, and at no more than two. A bank with its
        // fire mode set takes the blinking state, while an idle one only raises 0 to 1 and so
        // keeps the blink of the bank before it.
        for (int32_t g = 0; g < (c.laser_banks >= 2 ? 2 : 1); ++g) {
            if (c.laser_type[g] == 137 || c.laser_type[g] == 139) lasers = c.fire_mode[g] ? (uint16_t)(1 + blink) : (lasers ? lasers : 1);
            if (c.laser_type[g] == 141) ions = c.fire_mode[g] ? (uint16_t)(1 + blink) : (ions ? ions : 1);
        }
        if (c.maneuver == 23)
            for (int32_t g = 0; g < (c.warhead_banks >= 2 ? 2 : 1); ++g)
                if (c.warhead_species[g] != 0) warheads = c.attack_warheads ? (uint16_t)(1 + blink) : (warheads ? warheads : 1);
        beam = (c.beam_effects & 0x80) ? 1 : 0;
    }
    festring_setfontsize(2);
    festring_setbackcolor(44);
    panel_updatevalue(I_THREAT_SHIELDS, shields, 1);
    panel_updatevalue(I_THREAT_HULL, hull, 1);
    panel_updatelever(I_THREAT_LASERS, lasers);
    panel_updatelever(I_THREAT_IONS, ions);
    panel_updatelever(I_THREAT_WARHEADS, warheads);
    panel_updatelever(I_THREAT_BEAM, beam);
}
