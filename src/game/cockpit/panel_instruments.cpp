/*
 * Refreshes the instruments of the player's cockpit from the craft, camera, target and mission
 * state, and redraws a reading when it differs from the one remembered in oldinstruments.
 * panel_updatepanel is the per-frame entry: it clears the lock flag, drops a lost target, then
 * runs the updates that belong to the current camera view. The guns must be updated before the
 * gunsight, because they raise the lock flag that the gunsight shows. panel_initpanel forgets the
 * remembered readings first, so the same path then draws everything. An instrument whose cockpit
 * system has failed shows its kept reading, if panel_keepreadings supplied one, and is otherwise
 * left alone.
 */
#include "game/cockpit/panel_instruments.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/collide.h"
#include "game/flight/gate.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fsfx.h"
#include "services/vek_snapshot.h"

#include <cstring>
#include <initializer_list>

// Is 1 only while panel_initpanel runs its full drawing, and 0 again when that returns.
uint8_t initpanelflag;
// The percentage last drawn by update_recorder, or -1 once the field has been blanked; this, not
// oldinstruments, decides whether the recorder is redrawn.
int16_t panel_recorderpercent = PANEL_NEVER_DRAWN;
uint8_t lockflag;
int32_t panel_damageupdates;
int32_t panel_initpanels;
// Entries 0 to 9 are indexed by the levels of panel_shieldlevel; entry 10 is the colour of an arc
// blinking from a hit.
const uint8_t shieldcolor[11] = {44, 53, 54, 55, 57, 58, 59, 61, 62, 63, 47};
// Runs from an empty segment (entry 0) to a full one (entry 3); draw_beam_bar picks the entry.
const uint8_t beamcolors[4] = {48, 45, 49, 50};

namespace {

enum : uint16_t {
    NO_TARGET = 0xFFFF,
    // Handles from here up index staticobjects after this base is subtracted; lower ones index
    // objects.
    STATIC_BASE = 0x3800,
    I_LASER_BAR = 3,
    I_WARHEAD_LIGHT = 11,
    I_WARHEAD_COUNT = 15,
    I_SHIELD_FRONT = 19,
    I_HULL = 23,
    I_SPEED = 24,
    I_THROTTLE = 25,
    I_ENGINE = 26,
    I_LASER_POWER = 27,
    I_SHIELD_POWER = 28,
    I_BEAM_POWER = 29,
    I_CLOCK = 30,
    I_RECORDER_LIGHT = 31,
    I_RECORDER = 32,
    I_BEAM = 35,
    I_GUNSIGHT = 36,
    I_FIRING = 37,
    I_SYSTEMS = 45,
    I_LASERS_AIMED = 66,
    I_GUNS_TRAINED = 67,
    I_WARHEAD_ATTACK = 68,
    I_COVER_SHIELD = 83,
    I_COVER_BEAM_A = 84,
    I_COVER_BEAM_B = 85,
    I_BEAM_ON = 91,
    OVERDRIVE_ON = 0,
    TIMER_SHIELD_HIT = 4,
    TIMER_HULL_HIT = 5,
    WARHEAD_ATTACK = 23,
};

bool mode19(void) { return flightResolution == 19; }
int16_t digit_width(void) { return mode19() ? 4 : 8; }
bool present(uint16_t i) { return instruments[i].x != 0 || instruments[i].y != 0; }
// A part number past the buffer table gives null, which both drawing helpers skip, so a bad part
// number draws nothing.
const uint8_t* part_picture(uint32_t part) { return part < VEK_FAR_BUFFER_SLOTS ? farbufferptrs[part] : nullptr; }

VekCraft* me(void) { return pstate.craft; }
// Without a craft every bit reads as 0, so all cockpit systems count as failed.
uint16_t cockpit_working(void) { return me() ? me()->systems2 : 0; }
bool cockpit_bit(int32_t bit) { return (cockpit_working() >> bit) & 1; }

// Stores the new value as it compares, so a second call with the same value returns false. Call it
// only when the drawing follows at once, or the change is lost until the next full drawing.
bool changed(uint16_t instrument, int16_t value)
{
    if (oldinstruments[instrument] == value) return false;
    oldinstruments[instrument] = value;
    return true;
}

void draw_part(uint32_t part, int16_t x, int16_t y, uint8_t colour, uint8_t mirror = 0)
{
    const uint8_t* shape = part_picture(part);
    if (shape) drawshape(shape, (uint16_t)x, (uint16_t)y, colour, mirror);
}

void draw_mono(uint32_t part, int16_t x, int16_t y, uint8_t colour)
{
    const uint8_t* shape = part_picture(part);
    if (shape) rtsvga2_drawmonoshapeVGA(shape, (uint16_t)x, (uint16_t)y, 253, colour);
}

void full_bound(void) { festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes); }

// A number field at an instrument: box, clear, number.
void draw_number(uint16_t instrument, uint16_t value, uint16_t width, uint16_t digits, uint8_t colour)
{
    const VekPanelInstrument& in = instruments[instrument];
    // The bound is set before the clear so that only this field is wiped. Two digits of 8 pixels
    // give a box 17 wide. The background colour and font size are left to the caller.
    festring_setbound(in.x, in.y, (int16_t)(in.x + width * digit_width() + 1), (int16_t)(in.y + fontheight));
    clearwindow();
    festring_settextcolor(colour);
    festring_setcursor(in.x, in.y);
    panelrts_outnum(value, width, digits);
    // The record's digit count is the field's cells as printed (held to 1-5), not the
    // least digits shown: the remastered cockpit prints the value in that many cells.
    const uint16_t cells = width < 1 ? 1 : width > 5 ? 5 : width;
    VekHudSnapshot_RecordInstrumentDisplay(instrument, (int16_t)value, colour, (uint8_t)cells);
}

// The shield strength that counts as 100 percent; doubled at difficulty 0. A spec out of range
// gives 0, for which panel_shieldlevel reports empty arcs.
int32_t capacity_of(const VekCraft& c)
{
    if (c.spec >= VEK_SPEC_COUNT) return 0;
    int32_t cap = spec_data[c.spec].shield_strength;
    if (mission.difficulty == 0) cap *= 2;
    return cap;
}

// The readings a full drawing gives the instruments of failed cockpit systems (null:
// none; panel_keepreadings).
const int16_t* s_kept;

// The kept reading of instrument i, when there is one.
bool kept(uint16_t i, int16_t* value)
{
    // On false the caller's value is untouched. PANEL_NEVER_DRAWN marks an instrument that had no
    // reading to keep.
    if (!s_kept || !present(i) || s_kept[i] == PANEL_NEVER_DRAWN) return false;
    *value = s_kept[i];
    return true;
}

// ---- Lasers ----

// A gun's charge bar: ten segments, the first `level` of them lit, in colour set `set`
// (state = level | set << 8).
void draw_laser_bar(uint16_t bar, int16_t state)
{
    // A state of 0x0104 is set 1 with four segments lit.
    const uint16_t level = (uint16_t)(state & 0xFF), set = (uint16_t)((uint16_t)state >> 8);
    const VekPanelInstrument& in = instruments[bar];
    const int16_t step = mode19() ? 3 : 6;
    const bool left = in.colour != 0;
    for (int32_t i = 0; i < 10; ++i) {
        // The sets overlap by one picture: set 0 uses part and part + 1, set 1 uses part + 1 and
        // part + 2. An unlit segment of set 1 therefore looks like a lit one of set 0, as if the
        // second charge were laid over a full first one.
        const uint32_t part = (uint32_t)in.part + set + ((uint32_t)i < level ? 1 : 0);
        // A non-zero colour field is used here as a direction: the bar grows to the left with
        // mirrored pictures.
        const int16_t x = (int16_t)(left ? in.x - i * step : in.x + i * step);
        draw_part(part, x, in.y, 253, left ? 1 : 0);
    }
    VekHudSnapshot_RecordLaserCharge(bar, (int16_t)level, (uint8_t)set);
}

// Does three jobs for each gun: its charge bar, its firing light and the lock test. Bars and
// lights are drawn in view 0 only, but the lock test also runs in view 19, where update_gunsight
// needs its result.
void update_lasers(void)
{
    VekCraft* c = me();
    if (!c) return;
    const bool view0 = camera.view == 0;
    const bool bars = view0 && cockpit_bit(1) && cockpit_bit(2);
    const bool working = (c->systems & VEK_SYSTEM_LASERS) != 0;
    // The last hardpoint of the first laser group: with a split of 1, guns 0 and 1 are group 0 and
    // guns 2 and 3 are group 1.
    const uint8_t split = c->spec < VEK_SPEC_COUNT ? spec_data[c->spec].laser_last[0] : 0;
    // Eight guns at most keep the bars within instruments 3 to 10 and the lights within 37 to 44;
    // a ninth would run into the warhead lights and the system pictures.
    const int32_t guns = c->laser_hardpoints > 8 ? 8 : c->laser_hardpoints;
    for (int32_t j = 0; j < guns; ++j) {
        const uint16_t bar = (uint16_t)(I_LASER_BAR + j);
        // A gun without a bar on this panel is skipped altogether, its light and lock test
        // included.
        if (!present(bar)) continue;
        const int32_t g = j > split ? 1 : 0;
        const VekHardpoint& hp = c->hardpoints[j];
        if (bars) {
            uint16_t level = 0, set = 0;
            panel_laserlevel(hp.charge, working, &level, &set);
            const int16_t state = (int16_t)(level | set << 8);
            if (changed(bar, state)) draw_laser_bar(bar, state);
        } else if (int16_t held = 0; view0 && kept(bar, &held) && changed(bar, held)) {
            // With cockpit bit 1 or 2 gone the bar holds its kept state, which is already packed
            // as level and set.
            draw_laser_bar(bar, held);
        }
        // Light states: 0 for a gun that is empty, not working or not selected, 1 for one waiting
        // its turn, 2 for one due to fire but cooling down, 3 for one ready now.
        uint16_t state = 0;
        if (hp.charge > 0 && working && pstate.warheads_selected == 0 && pstate.warhead_bank == g) {
            const uint8_t mode = c->fire_mode[g];
            const int32_t next = c->next_hardpoint[g];
            bool one = false;
            // In mode 2 the gun two places after the next one fires with it on craft of four or
            // more guns: with next at 0, guns 0 and 2 are due and guns 1 and 3 wait.
            if (mode == 1) one = j != next;
            else if (mode == 2) one = j != next && !(guns >= 4 && j == next + 2);
            state = one ? 1 : (c->laser_cooldown[g] == 0 ? 3 : 2);
        }
        const uint16_t light = (uint16_t)(I_FIRING + j);
        if (view0 && present(light) && changed(light, (int16_t)state))
            draw_part((uint32_t)instruments[light].part + state, instruments[light].x, instruments[light].y,
                      instruments[light].colour);
        // One gun in range is enough. Nothing in this loop lowers the flag, so it depends on
        // update_panel having cleared it at the start of the frame.
        if ((c->systems & VEK_SYSTEM_TARGETING) && hp.charge > 0 && pstate.target != NO_TARGET &&
            collide_targetinrange(pstate.slot, pstate.target, (uint16_t)j))
            lockflag = 1;
    }
}

// With lasers selected it reads the lock flag left by update_lasers; with warheads selected it
// overwrites that flag from the warhead lock. The sound call gets the state on every update, while
// the picture changes only with the state.
void update_gunsight(void)
{
    uint16_t state;
    if (pstate.warheads_selected == 0) {
        state = lockflag ? 4 : 0;
    } else if (pstate.target == NO_TARGET) {
        state = 1;
        lockflag = 0;
    } else {
        // Lock states 0, 1 and 2 become pictures 1, 2 and 3, so 0 and 4 stay free for the lasers;
        // only lock state 2 counts as a lock.
        state = (uint16_t)(pstate.lock_state + 1);
        lockflag = pstate.lock_state == 2 ? 1 : 0;
    }
    fsfx_triggergunsightsfx(state);
    panel_updatelever(I_GUNSIGHT, state);
}

// ---- Warheads ----

// A launcher's warhead count: two digits on the four-launcher craft, one otherwise.
void draw_warhead_count(uint16_t number, uint16_t count, bool four)
{
    festring_setfontsize(2);
    full_bound();
    festring_setbackcolor(0);
    draw_number(number, count, four ? 2 : 1, 1, 74);
}

void update_warheads(void)
{
    VekCraft* c = me();
    // A failed display goes on only during a drawing that has kept readings; otherwise its last
    // picture stays as it is.
    const bool failed = c && !cockpit_bit(3);
    if (!c || (failed && !s_kept) || c->spec >= VEK_SPEC_COUNT) return;
    const VekSpec& s = spec_data[c->spec];
    if (s.warhead_species[0] == 0 && s.warhead_species[1] == 0) return;
    const bool four = c->spec == spec_getspecnum(12);
    // Launchers 0 and 1 are the first and last mounts of bank 0, launchers 2 and 3 those of bank
    // 1, which is why the bank is found from b >= 2 and the side from b & 1.
    const uint8_t mounts[4] = {s.warhead_first[0], s.warhead_last[0], s.warhead_first[1], s.warhead_last[1]};
    for (int32_t b = 0; b < (four ? 4 : 2); ++b) {
        const int32_t g = b >= 2 ? 1 : 0;
        // A mount number of 16 or more falls back to hardpoint 0 rather than being used as an
        // index.
        const uint8_t n = mounts[b] < 16 ? mounts[b] : 0;
        const uint16_t count = c->warhead_banks > 0 ? c->hardpoints[n].count : 0;
        const uint16_t number = (uint16_t)(I_WARHEAD_COUNT + b);
        if (failed) {
            int16_t held = 0;
            if (kept(number, &held) && changed(number, held)) draw_warhead_count(number, (uint16_t)held, four);
            if (kept((uint16_t)(I_WARHEAD_LIGHT + b), &held)) panel_updatelever((uint16_t)(I_WARHEAD_LIGHT + b), (uint16_t)held);
            continue;
        }
        if (present(number) && changed(number, (int16_t)count)) draw_warhead_count(number, count, four);
        // 0 is empty or not working, 1 loaded, 2 next to fire.
        uint16_t light = 0;
        if (count != 0 && (c->systems & VEK_SYSTEM_WARHEADS)) {
            if (pstate.warheads_selected == 0 || pstate.warhead_bank != g) light = 1;
            else if ((c->launcher[g] & 0x7F) == 3 || ((c->launcher[g] >> 7) & 1) == (b & 1)) light = 2;
            else light = 1;
        }
        panel_updatelever((uint16_t)(I_WARHEAD_LIGHT + b), light);
    }
}

// ---- Shields and hull ----

void update_shields(void)
{
    VekCraft* c = me();
    if (!c) return;
    // Cockpit bit 5 covers the hull picture as well as the shields. The kept values of the four
    // arcs are colours, not levels, so they go straight to panel_updatemonolever.
    if (!cockpit_bit(5)) {
        int16_t held = 0;
        for (uint16_t arc = I_SHIELD_FRONT; arc < I_HULL; ++arc)
            if (kept(arc, &held)) panel_updatemonolever(arc, (uint8_t)held);
        if (kept(I_HULL, &held)) panel_updatelever(I_HULL, (uint16_t)held);
        return;
    }
    const int32_t cap = capacity_of(*c);
    const bool working = (c->systems & VEK_SYSTEM_SHIELDS) != 0;
    for (int32_t side = 0; side < 2; ++side) {
        int32_t strength = c->shield[side];
        if (strength < 0 || !working) strength = 0;
        uint16_t level = 0, over = 0;
        panel_shieldlevel(strength, cap, &level, &over);
        uint16_t li = level, oi = over;
        // A hit blinks one arc of the struck side: the overcharge arc while it still shows
        // something above full strength, otherwise the main arc.
        if (timers[TIMER_SHIELD_HIT] != 0 && shieldblink == side) {
            if (cap > 0 && strength >= cap && over != 0) oi = 10;
            else li = 10;
        }
        // Each side owns two neighbouring instruments, the main arc and then the overcharge arc:
        // 19 and 20 for side 0, 21 and 22 for side 1.
        const uint16_t arc = (uint16_t)(I_SHIELD_FRONT + side * 2);
        panel_updatemonolever(arc, shieldcolor[li]);
        panel_updatemonolever((uint16_t)(arc + 1), shieldcolor[oi]);
    }
    uint16_t hull;
    // A recent hit takes precedence over the damage reading. Strengths of 2 or less are settled
    // before the division, since a third of them is 0.
    if (timers[TIMER_HULL_HIT] != 0) hull = 3;
    else if (c->hull_strength <= 2) hull = 2;
    else {
        const int32_t third = c->hull_strength / 3;
        // With a hull strength of 90 a third is 30: damage below 30 gives 2, 30 to 59 gives 1, and
        // 60 or more gives 0.
        const int32_t h = 2 - c->damage / third;
        hull = (uint16_t)(h < 0 ? 0 : h);
    }
    panel_updatelever(I_HULL, hull);
}

// ---- Beam ----

void draw_beam_bar(int32_t charge);

void update_beam(void)
{
    VekCraft* c = me();
    if (!c) return;
    // Kept readings are the on light and the bar's charge, so the bar is rebuilt from the charge
    // rather than from stored colours.
    if (!cockpit_bit(4)) {
        int16_t held = 0;
        if (kept(I_BEAM_ON, &held)) panel_updatelever(I_BEAM_ON, (uint16_t)held);
        if (kept(I_BEAM, &held) && changed(I_BEAM, held)) draw_beam_bar(held);
        return;
    }
    // The beam counts as on only with a working system and the top bit of beam_effects set; when
    // it is off the bar is drawn empty whatever charge is stored.
    const bool on = (c->systems & VEK_SYSTEM_BEAM) && (c->beam_effects & 0x80);
    int32_t charge = c->beam_charge < 0 ? 0 : c->beam_charge;
    if (!on) charge = 0;
    panel_updatelever(I_BEAM_ON, on ? 1 : 0);
    if (!present(I_BEAM) || !changed(I_BEAM, (int16_t)charge)) return;
    draw_beam_bar(charge);
}

// The beam bar's nine segments for a charge, each also in the HUD snapshot.
void draw_beam_bar(int32_t charge)
{
    const VekPanelInstrument& in = instruments[I_BEAM];
    const bool big = flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    for (int32_t i = 0; i < 9; ++i) {
        uint8_t colour;
        // Each segment stands for 1000 units. A charge of 2500 fills segments 0 and 1 with entry
        // 3, gives segment 2 entry 500 / 333 = 1, and leaves the rest at entry 0.
        if (1000 * (i + 1) < charge) colour = beamcolors[3];
        else {
            const int32_t n = charge - 1000 * i;
            colour = n < 0 ? beamcolors[0] : beamcolors[(n > 1000 ? 1000 : n) / 333];
        }
        // The segments step diagonally towards the instrument's origin: segment 0 lies farthest
        // from it and segment 8 exactly on it.
        const int16_t dx = (int16_t)(big ? 24 - 3 * i : 16 - 2 * i);
        const int16_t dy = (int16_t)(big ? 24 - 3 * i : 8 - i);
        draw_mono((uint32_t)in.part + i, (int16_t)(in.x + dx), (int16_t)(in.y + dy), colour);
        if (hud) hud->beam_segments[i] = colour;
    }
}

// ---- Clock, speed, power ----

void update_clock(void)
{
    // Training missions show the time left, others the mission clock. Hours are not part of the
    // reading.
    const uint8_t minutes = mission.training ? timeleft.minutes : date.minutes;
    const uint8_t seconds = mission.training ? timeleft.seconds : date.seconds;
    if (!present(I_CLOCK) || !changed(I_CLOCK, (int16_t)(minutes * 60 + seconds))) return;
    festring_setfontsize(2);
    festring_setbackcolor(64);
    const uint8_t colour = mode19() ? 77 : 78;
    const VekPanelInstrument& in = instruments[I_CLOCK];
    // Minutes and seconds are cleared as two separate boxes, so the character cell between them is
    // never wiped and whatever the panel art has there survives.
    festring_setbound(in.x, in.y, (int16_t)(in.x + 2 * digit_width() + 1), (int16_t)(in.y + fontheight));
    clearwindow();
    festring_settextcolor(colour);
    festring_setcursor(in.x, in.y);
    panelrts_outnum(minutes, 2, 1);
    const int16_t sx = (int16_t)(in.x + 3 * digit_width() + (mode19() ? 0 : 1));
    festring_setbound(sx, in.y, (int16_t)(sx + 2 * digit_width() + 1), (int16_t)(in.y + fontheight));
    clearwindow();
    festring_setcursor(sx, in.y);
    // Seconds show at least two digits and minutes at least one, so 125 seconds reads 2 and 05.
    panelrts_outnum(seconds, 2, 2);
    VekHudSnapshot_RecordInstrumentDisplay(I_CLOCK, (int16_t)(minutes * 60 + seconds), colour, 2);
}

void update_power(void)
{
    VekCraft* c = me();
    if (!c) return;
    const bool shields = (c->fittedsystems & VEK_SYSTEM_SHIELDS) != 0;
    const bool beam = (c->fittedsystems & VEK_SYSTEM_BEAM) != 0;
    const uint16_t step = mode19() ? 2 : 6;
    // Redraws a power column from its kept value, which is already in segments and must not be
    // multiplied by 3 again.
    auto held = [step](uint16_t instrument) {
        int16_t v = 0;
        if (kept(instrument, &v)) panel_updatesetting((uint16_t)v, instrument, 12, step);
    };
    // A recharge setting of 4 fills all twelve segments, at three segments a step.
    if (cockpit_bit(9)) panel_updatesetting((uint16_t)(3 * c->laser_recharge), I_LASER_POWER, 12, step);
    else held(I_LASER_POWER);
    if (cockpit_bit(11) && shields) panel_updatesetting((uint16_t)(3 * c->shield_recharge), I_SHIELD_POWER, 12, step);
    else if (shields) held(I_SHIELD_POWER);
    if (cockpit_bit(12) && beam) panel_updatesetting((uint16_t)(3 * c->beam_recharge), I_BEAM_POWER, 12, step);
    else if (beam) held(I_BEAM_POWER);
    if (cockpit_bit(10)) {
        // The engine gets what the other systems leave, with 2 as the neutral setting for shields
        // and beam. All three at 2 give 6, all at 0 give 12, and all at 4 give 0. A system that
        // isn't fitted adds and takes nothing.
        int32_t engine = 8 - c->laser_recharge;
        if (shields) engine = engine - c->shield_recharge + 2;
        if (beam) engine = engine - c->beam_recharge + 2;
        panel_updatesetting((uint16_t)(engine < 0 ? 0 : engine), I_ENGINE, 12, step);
    } else {
        held(I_ENGINE);
    }
}

void update_warnings(void)
{
    uint16_t aimed = 0, trained = 0;
    int32_t attack = 0;
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        // Only other craft in use count: empty slots, other object families and the player's own
        // slot are passed over.
        if (o.species == 0 || o.family != 0 || s == pstate.slot) continue;
        const VekCraft& c = crafts[s];
        if (c.target == pstate.slot) {
            // At least one bank is examined even if the craft reports none, and never more than
            // two.
            for (int32_t g = 0; g < (c.laser_banks >= 2 ? 2 : 1); ++g)
                if ((c.laser_type[g] == 137 || c.laser_type[g] == 139) && c.fire_mode[g] != 0) aimed = 1;
            // The largest timer among the attackers wins, so the warning follows the most pressing
            // of them.
            if (c.maneuver == WARHEAD_ATTACK && c.maneuver_timer > attack) attack = c.maneuver_timer;
        }
        // Guns are tested by their own link to the player, whatever the craft itself is targeting.
        // A group number out of range leaves the gunners counted as active.
        const uint8_t group = o.flight_group;
        const bool gunners_off = group < VEK_FLIGHT_GROUPS && fg_array[group].skill == 5;
        if (!gunners_off)
            for (const VekHardpoint& hp : c.hardpoints)
                if (hp.weapon == 2 && hp.link == pstate.slot) trained = 1;
    }
    panel_updatelever(I_LASERS_AIMED, aimed);
    panel_updatelever(I_GUNS_TRAINED, trained);
    panel_updatelever(I_WARHEAD_ATTACK, panel_attackwarning(attack, tickcounter));
}

void update_recorder(void)
{
    panel_updatelever(I_RECORDER_LIGHT, recordingreplay ? 1 : 0);
    if (!present(I_RECORDER)) return;
    const VekPanelInstrument& in = instruments[I_RECORDER];
    const int16_t width = mode19() ? 12 : 18;
    if (!recordingreplay) {
        // After a full drawing the remembered value is PANEL_NEVER_DRAWN, not -1, so the field is
        // blanked once more and then left alone.
        if (panel_recorderpercent == -1) return;
        panel_recorderpercent = -1;
        oldinstruments[I_RECORDER] = -1;
        festring_setbound(in.x, in.y, (int16_t)(in.x + width), (int16_t)(in.y + fontheight));
        festring_setbackcolor(64);
        clearwindow();
        // The reading is gone: so are its display bytes, whatever the recording showed.
        VekHudSnapshot_RecordInstrumentDisplay(I_RECORDER, -1, 0, 0);
        return;
    }
    // The share of the recording still free: 250 used of 1000 gives 75. The product is taken in 64
    // bits so a long recording can't overflow it, and a maximum of 0 reads as 0. The limit of 99
    // keeps the number to two digits.
    int32_t left = replaymaxcnt ? 100 - (int32_t)((int64_t)100 * replaytotalcnt / replaymaxcnt) : 0;
    if (left > 99) left = 99;
    if (left < 0) left = 0;
    if (panel_recorderpercent == left) return;
    panel_recorderpercent = (int16_t)left;
    oldinstruments[I_RECORDER] = (int16_t)left;
    festring_setbound(in.x, in.y, (int16_t)(in.x + width), (int16_t)(in.y + fontheight));
    festring_setbackcolor(64);
    clearwindow();
    festring_settextcolor(78);
    festring_setcursor(in.x, in.y);
    panelrts_outnum((uint16_t)left, 3, 1);
    VekHudSnapshot_RecordInstrumentDisplay(I_RECORDER, (int16_t)left, 78, 3);
}

void draw_system_pictures(bool only_changes)
{
    VekCraft* c = me();
    if (!c) return;
    for (int32_t i = 0; i < 13; ++i) {
        if (!((c->fittedsystems2 >> i) & 1)) continue;
        const uint16_t in = (uint16_t)(I_SYSTEMS + i);
        // The picture of a failed system lies 13 parts after that of the working one, one for each
        // of the 13 systems.
        const int16_t state = ((c->systems2 >> i) & 1) ? 0 : 13;
        if (only_changes && oldinstruments[in] == state) continue;
        oldinstruments[in] = state;
        if (present(in))
            draw_part((uint32_t)instruments[in].part + state, instruments[in].x, instruments[in].y, instruments[in].colour);
    }
}

// Whether the target in `handle` is gone.
bool target_lost(uint16_t handle)
{
    // Both ranges are checked before indexing, so a handle outside the tables counts as lost.
    if (handle >= STATIC_BASE) {
        const uint16_t i = (uint16_t)(handle - STATIC_BASE);
        if (i >= VEK_STATIC_SLOTS) return true;
        return staticobjects[i].species == 0 || staticobjects[i].type == 13;
    }
    if (handle >= VEK_OBJECT_SLOTS) return true;
    const VekObject& o = objects[handle];
    if (o.species == 0 || o.genus == 13) return true;
    if (handle < VEK_CRAFT_SLOTS && o.family == 0 && (crafts[handle].state == 3 || crafts[handle].state == 4)) return true;
    return false;
}

// Drops the target when it is lost or when the player's targeting system no longer works. It runs
// before any drawing, so the frame's updates already see the target as gone.
void check_target(void)
{
    if (pstate.target == NO_TARGET) return;
    const bool targeting = me() && (me()->systems & VEK_SYSTEM_TARGETING);
    if (!target_lost(pstate.target) && targeting) return;
    // Must come before the target is cleared, or the last target would be lost.
    pstate.last_target = pstate.target;
    pstate.target = NO_TARGET;
    pstate.target_component = 0;
    if (camera.view != 20) return;
    // View 20 goes back to the pilot view on the player's own craft; while a replay view is in use
    // the camera is left where it is.
    if (replayviewmode == 0) {
        camera.external = 0;
        camera.target_view = 0;
        camera.steering = 0;
        camera.follow = pstate.slot;
        camera.pitch_offset = 0;
        camera.heading_offset = 0;
        lasttargetnum = -2;
        targetblinkflag = 0;
        panelrts_setnewpilotview(0);
    }
    msg_messageprintf(170);
}

} // namespace

// The values are matched to the struct by position, so a field added or moved there must be added
// or moved here, and also in VekPanelScratch_Restore.
void VekPanelScratch_Save(VekPanelScratch* s)
{
    *s = VekPanelScratch{trig2_xyangle, trig2_zangle, trig2_angleplane, trig2_polardistance, trig2_divisorhilo,
                         trig2_signx, trig2_signy, trig2_signz, trig2_signswap, roughdistance,
                         {worldlocx, worldlocy, worldlocz}, {rotatedx, rotatedy, rotatedz}, radarx, radary};
}

void VekPanelScratch_Restore(const VekPanelScratch* s)
{
    trig2_xyangle = s->xyangle, trig2_zangle = s->zangle, trig2_angleplane = s->angleplane;
    trig2_polardistance = s->polardistance, trig2_divisorhilo = s->divisorhilo;
    trig2_signx = s->signx, trig2_signy = s->signy, trig2_signz = s->signz, trig2_signswap = s->signswap;
    roughdistance = s->roughdistance;
    worldlocx = s->worldloc[0], worldlocy = s->worldloc[1], worldlocz = s->worldloc[2];
    rotatedx = s->rotated[0], rotatedy = s->rotated[1], rotatedz = s->rotated[2];
    radarx = s->radarx, radary = s->radary;
}

// Judges only the target itself; unlike check_target it doesn't ask whether the targeting system
// works.
bool panel_targetvalid(uint16_t handle) { return handle != NO_TARGET && !target_lost(handle); }

// Splits a charge into two runs of ten segments. Charge 63 gives level 10 in set 0, charge 64
// starts set 1 at level 0, and charge 127 gives level 10 in set 1. Below 1, or with the lasers
// out, both results are 0.
void panel_laserlevel(int8_t charge, bool working, uint16_t* level, uint16_t* set)
{
    *level = 0, *set = 0;
    if (charge < 1 || !working) return;
    if (charge + 1 < 65) *level = (uint16_t)((charge + 1) / 6);
    else *level = (uint16_t)((charge - 63) / 6), *set = 1;
}

// The main level rises to 9 at full capacity, and only then does the overcharge level start. At
// twice the capacity or more both are 9.
void panel_shieldlevel(int32_t strength, int32_t capacity, uint16_t* level, uint16_t* overcharge)
{
    *level = 0, *overcharge = 0;
    if (capacity <= 0 || strength <= 0) return;
    if (strength < capacity) {
        *level = math2_fraction(9, math2_percentage((uint16_t)strength, (uint16_t)capacity));
        return;
    }
    *level = 9;
    const int32_t over = strength - capacity;
    *overcharge = over >= capacity ? 9 : math2_fraction(9, math2_percentage((uint16_t)over, (uint16_t)capacity));
}

// Multiplies by 4/9 in 16-bit fixed point and rounds to nearest: 225 gives 100. The product of any
// 16-bit speed fits in 32 bits.
uint16_t panel_speedvalue(uint16_t speed) { return (uint16_t)(((uint32_t)speed * 29127u + 32768u) >> 16); }
// Full throttle, 65535, gives 100, or 200 in overdrive.
uint16_t panel_throttlevalue(uint16_t throttle, bool overdrive) { return (uint16_t)((throttle / 655) * (overdrive ? 2 : 1)); }

// A timer above 944 gives a steady 2; from 944 down to 1 the result alternates between 0 and 1
// every 59 ticks of the clock.
uint16_t panel_attackwarning(int32_t timer, uint16_t clock)
{
    if (timer > 944) return 2;
    if (timer <= 0) return 0;
    return (uint16_t)((clock / 59) & 1);
}

// Five instruments have fixed colours for 0 and for 1 to 50; above 50 they use their own colour
// like the rest. Speed and throttle turn to 82 in overdrive.
uint8_t panel_valuecolor(uint16_t instrument, uint16_t value)
{
    if (value == 0) {
        if (instrument == 58 || instrument == 61 || instrument == 77) return 74;
        if (instrument == 62 || instrument == 78) return 78;
    } else if (value <= 50) {
        if (instrument == 58 || instrument == 61 || instrument == 62 || instrument == 77 || instrument == 78) return 78;
    }
    if ((instrument == I_SPEED || instrument == I_THROTTLE) && me() && me()->boost == OVERDRIVE_ON) return 82;
    return instrument < VEK_PANEL_INSTRUMENTS ? instruments[instrument].colour : 0;
}

void panel_updatevalue(uint16_t instrument, uint16_t value, uint16_t digits)
{
    // The value is remembered even if the instrument is absent from this panel.
    if (instrument >= VEK_PANEL_INSTRUMENTS || !changed(instrument, (int16_t)value) || !present(instrument)) return;
    // For a number field the part holds the width in digits, not a picture.
    draw_number(instrument, value, instruments[instrument].part, digits, panel_valuecolor(instrument, value));
}

// The state is added to the instrument's first part, so the pictures of a lever must lie in
// consecutive parts in state order.
void panel_updatelever(uint16_t instrument, uint16_t state)
{
    if (instrument >= VEK_PANEL_INSTRUMENTS || !changed(instrument, (int16_t)state)) return;
    const VekPanelInstrument& in = instruments[instrument];
    if (present(instrument)) draw_part((uint32_t)in.part + state, in.x, in.y, in.colour);
}

// One picture in varying colours: the colour itself is the remembered value, which is why kept
// shield readings are colours.
void panel_updatemonolever(uint16_t instrument, uint8_t colour)
{
    if (instrument >= VEK_PANEL_INSTRUMENTS || !changed(instrument, colour)) return;
    const VekPanelInstrument& in = instruments[instrument];
    if (present(instrument)) draw_mono(in.part, in.x, in.y, colour);
}

void panel_updatesetting(uint16_t state, uint16_t instrument, uint16_t segments, uint16_t step)
{
    if (instrument >= VEK_PANEL_INSTRUMENTS || !changed(instrument, (int16_t)state)) return;
    const VekPanelInstrument& in = instruments[instrument];
    if (!present(instrument)) return;
    // Segments stack upwards from the instrument's position, the first `state` of them lit; a
    // state above the segment count simply lights them all.
    for (uint16_t i = 0; i < segments; ++i)
        draw_part((uint32_t)in.part + (i < state ? 1 : 0), in.x, (int16_t)(in.y - i * step), 253);
}

namespace {
void update_panel(void);
} // namespace

void panel_updatepanel(void)
{
    // The updates share these globals with other code, so whatever they leave there is undone and
    // the caller finds its own values again.
    VekPanelScratch scratch;
    VekPanelScratch_Save(&scratch);
    update_panel();
    VekPanelScratch_Restore(&scratch);
}

namespace {

void update_panel(void)
{
    // Cleared before the early return below, so a craft without a panel can't keep a lock from an
    // earlier frame.
    lockflag = 0;
    check_target();
    // A craft without cockpit files has no instruments to draw.
    if (pstate.out != 0 || !me() || panelname[0] == 0) return;
    const uint8_t view = camera.view;
    if (view == 0) {
        festring_setfontsize(2);
        panel_updateradar();
        update_lasers();
        update_gunsight();
        panel_updatecmd();
        update_warheads();
        update_shields();
        update_beam();
        update_clock();
        if (cockpit_bit(6)) {
            festring_setbackcolor(64);
            const VekObject* o = pstate.object;
            panel_updatevalue(I_SPEED, panel_speedvalue(o ? o->speed : 0), 1);
            // The remembered value is the number shown, so engaging overdrive doubles it and
            // thereby redraws it in the new colour.
            panel_updatevalue(I_THROTTLE, panel_throttlevalue(me()->throttle, me()->boost == OVERDRIVE_ON), 1);
        } else if (s_kept) {
            festring_setbackcolor(64);
            int16_t held = 0;
            for (uint16_t i : {I_SPEED, I_THROTTLE})
                if (kept(i, &held)) panel_updatevalue(i, (uint16_t)held, 1);
        }
        update_power();
        update_warnings();
        update_recorder();
    } else if (view == 19) {
        panel_updateradar();
        update_lasers();
        update_gunsight();
        update_warnings();
    } else if (view == 20) {
        panel_updatethreatname();
        panel_updatethreatweapons();
        // update_gunsight doesn't run in this view, so the gunsight sound is given the state for
        // no lock here.
        fsfx_triggergunsightsfx(0);
    } else {
        fsfx_triggergunsightsfx(0);
    }
}

} // namespace

void panel_initpanel(void)
{
    ++panel_initpanels;
    // No real reading equals this mark, so each instrument compares as changed and is drawn in the
    // pass below.
    for (int16_t& v : oldinstruments) v = PANEL_NEVER_DRAWN;
    panel_recorderpercent = PANEL_NEVER_DRAWN;
    newleftlistsize = newrightlistsize = 0;
    bracketflag = 0;
    blipboxflag = 0;
    initpanelflag = 1;
    lasttargetnum = -1;
    VekHudSnapshot_ForgetPip();
    const VekObject* o = pstate.object;
    // Cases with no fixed front-panel pictures to prepare: they get the normal update and skip the
    // covers and system pictures.
    if ((o && o->species == 5) || camera.view != 0 || !me() || panelname[0] == 0) {
        panel_updatepanel();
        initpanelflag = 0;
        return;
    }
    VekCraft* c = me();
    // Covers are drawn over the places of systems the craft was never fitted with; a fitted system
    // that has failed is not covered.
    if (!(c->fittedsystems & VEK_SYSTEM_BEAM)) {
        panel_updatelever(I_COVER_BEAM_A, 0);
        panel_updatelever(I_COVER_BEAM_B, 0);
    }
    if (!(c->fittedsystems & VEK_SYSTEM_SHIELDS)) panel_updatelever(I_COVER_SHIELD, 0);
    draw_system_pictures(false);
    lasttargetnum = -1;
    panel_updatepanel();
    initpanelflag = 0;
}

// Keeps the pointer, not a copy, so the array must stay alive and hold an entry for every
// instrument until this is called again with null.
void panel_keepreadings(const int16_t* shown) { s_kept = shown; }

// The counter goes up even when the view or the craft has no panel to redraw. Only system pictures
// whose state differs from the remembered one are drawn.
void panel_updatecockpitdamage(void)
{
    ++panel_damageupdates;
    if (camera.view != 0 || panelname[0] == 0) return;
    draw_system_pictures(true);
    lasttargetnum = -1;
}
