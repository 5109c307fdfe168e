/*
 * Lays out a looping course of twelve gates, detects when the player flies through the next one,
 * and draws the gates and the training read-outs. gate_createtraininggates has to fill the craft
 * slots before gate_settraininglevel, which sets the clock and the component states of the gates
 * it finds. After that gate_updategateanimations is the step to call per frame: it turns the
 * components and then looks for a crossing, or, while bonus_countdown_active is set, runs the
 * countdown that ends by starting the next level. Progress is shared through currentgate and the
 * mission fields.
 */
#include "game/flight/gate.h"

#include "services/vek_profile.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/create.h"
#include "game/flight/modelmesh.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/frontend/rooms.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/sound/fsfx.h"
#include "ravik/ravik_task.h"
#include "game/vek_game_vek98.h"

#include <cstdio>

// Zero until gate_settraininglevel sets it to 1. gate_updatecourseprogress takes a value below 1
// or from 12 up as leading to gate 1.
int16_t currentgate;
// Timer 0 turns components of type 17, timer 1 those of type 2, and timer 2 those of types 18 and
// 19. Each holds the ticks left before its next angle step.
int16_t gatetimer[3];
// Ticks per angle step, so a smaller number turns the components faster. The training level can
// grow past the table, so index it through capped_level.
const uint8_t gatespeed[GATE_LEVELS] = {24, 24, 24, 24, 20, 16, 14, 14, 14, 12, 12, 12, 10, 8, 6, 6, 6, 6, 6, 6};
uint16_t gate_render_reference_object;
int32_t gatepreviousx[GATE_HISTORY], gatepreviousy[GATE_HISTORY], gatepreviousz[GATE_HISTORY];
uint16_t gatepreviousheading[GATE_HISTORY], gatepreviouspitch[GATE_HISTORY], gatepreviousroll[GATE_HISTORY];

namespace {

enum : int32_t {
    SPECIES_GATE_A = 98,
    SPECIES_GATE_B = 99,
    GENUS_GATE = 14,
    FAMILY_GATE = 6,
    GATE_GROUP = 1,
    // Also caps the count on the vek98 logic, so loops over the component arrays never go past
    // index 39 on either logic.
    CLASSIC_COMPONENTS = 40,
    MESSAGE_LAP_DONE = 48,
    MESSAGE_NEXT_LEVEL = 49,
    SOUND_HUNDRED = 33,
    BONUS_PER_SECOND = 10,
    COUNTDOWN_TICKS = 4,   // flight ticks between two seconds of the countdown
};

// Heading, pitch and roll of gates 1-12.
const uint16_t kCourse[GATE_COUNT][3] = {
    {0, 0x4000, 0},      {0, 0x4000, 0},           {0, 0, 0},           {0x4000, 0, 0},
    {0xC000, 0x4000, 0}, {0xC000, 0x4000, 0x8000}, {0, 0x8000, 0},      {0x8000, 0x8000, 0},
    {0x8000, 0x4000, 0}, {0x8000, 0x4000, 0x4000}, {0x4000, 0x4000, 0}, {0x4000, 0x4000, 0x4000},
};

bool vek98(void) { return VekProfile_UsesVek98Logic(); }

// Keeps a level usable as a table index: level 25 reads entry 19.
uint8_t capped_level(uint8_t level) { return level < GATE_LEVELS ? level : (uint8_t)(GATE_LEVELS - 1); }

// Puts the word together byte by byte, low byte first, so p needs no alignment.
uint16_t u16_at(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// The measures a gate's shape gives the course (see gate_createtraininggates).
struct GateMeasures {
    int32_t top;     // largest y
    int32_t length;  // how far the course runs on along the gate's forward axis
    int32_t drop;    // g: how far the gate sits below the course along its up axis
    int32_t rise;    // h: how far the course climbs along the up axis after it
    int32_t scale;   // 2 on the classic logic (shape units are half world units)
};

// The classic shape's y and z lengths (object block words 6 and 8, after the x length)
// and the depth of the shape below its origin (object block word 20); false when the
// shape is not loaded.
bool classic_extent(uint8_t species, int32_t* ylen, int32_t* zlen, int32_t* zoff)
{
    // The lock call comes first because objectblockptr is read only after it succeeds. On false
    // the outputs are left untouched, so callers preset them.
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr) return false;
    *ylen = u16_at(objectblockptr + 6);
    *zlen = u16_at(objectblockptr + 8);
    *zoff = (int16_t)u16_at(objectblockptr + 20);
    return true;
}

GateMeasures measures(uint8_t species)
{
    GateMeasures m{};
    // The vek98 bounds are already in world units, hence scale 1, while the classic branch below
    // leaves the doubling to whoever uses the measures.
    if (vek98()) {
        m.scale = 1;
        // The y size comes from the model view's box, the other bounds from the raw
        // model's, as the model queries give them.
        m.top = modelbounds_getmaxy(species);
        const int32_t ylen = modelbounds_getsizey(species);
        // This species keeps drop and rise at 0, so it moves the course straight along its forward
        // axis.
        if (species == SPECIES_GATE_A) {
            m.length = ylen;
            return m;
        }
        // Species B is measured against the lowest z of species A. If A starts at -100 and B at
        // -160 with a z size of 400, drop is -60 and rise is 300.
        const int32_t z98 = modelbounds_getminz(SPECIES_GATE_A);
        m.drop = modelbounds_getminz(species) - z98;
        m.length = ylen + z98;
        m.rise = modelbounds_getsizez(species) + z98;
        return m;
    }
    m.scale = 2;
    int32_t ylen = 0, zlen = 0, zoff = 0;
    // With no shape loaded the lengths stay 0, so the gate lands on the running course point and
    // the course does not advance past it.
    if (!classic_extent(species, &ylen, &zlen, &zoff)) return m;
    // Half the length puts the gate's origin in the middle of its stretch: for ylen 200, top is
    // 100 and length 200, which the scale of 2 turns into 200 and 400 world units.
    m.top = ylen / 2;
    m.length = ylen;
    if (species == SPECIES_GATE_B) {
        m.length += zoff;
        m.rise = zoff + zlen;
    }
    return m;
}

int32_t component_count(uint8_t species)
{
    // The classic count is a fixed maximum, not the shape's own count. component_type returns 0
    // for the surplus indexes.
    if (!vek98()) return CLASSIC_COMPONENTS;
    const int32_t n = modelmesh_getcount(species) + 1;
    return n > CLASSIC_COMPONENTS ? CLASSIC_COMPONENTS : n;
}

// The type of component j of a gate: the model's mesh type, or the classic component
// record's first word; 0 when there is no such component.
int32_t component_type(uint8_t species, int32_t j)
{
    if (vek98()) return modelmesh_gettype(species, j);
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr || !componentblockptr) return 0;
    if (j >= objectblockptr[28]) return 0;
    return u16_at(componentblockptr + 64 * j);
}

// Saturates instead of wrapping: 11 * 24 = 264 becomes 255, where a plain cast would give 8.
uint8_t budget(int32_t v) { return (uint8_t)(v > 255 ? 255 : v); }

// The component settings of gate `slot` for a lap at `level`.
void set_components(uint16_t slot, uint8_t level)
{
    const uint8_t species = objects[slot].species;
    VekCraft* c = &crafts[slot];
    const int32_t n = component_count(species);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t type = component_type(species, j);
        uint8_t* state = &c->component_state[j];
        uint8_t* angle = &c->component_angle[j];
        uint8_t* left = &c->component_budget[j];
        // Gate 1 gets the same settings at every level and skips the switch below, so none of the
        // level thresholds apply to it.
        if (slot == 1) {
            *state = 2;
            *left = type == 1 ? 255 : 0;
            continue;
        }
        // State 0 begins at level 3 for type 2, level 2 for type 17, level 5 for type 18 and level
        // 7 for type 19; below that they get state 2 and an empty budget. These thresholds pair
        // with the ones in gate_updategateanimations, so change them together.
        switch (type) {
        case 1:
            *state = 2;
            break;
        case 2:
            create_enablecomponentexplosions(species, j);
            // The budget grows by 24 per level: 72 at level 3, 240 at level 10, and 255 from level
            // 11 on.
            if (level < 3) {
                *state = 2;
                *left = 0;
            } else {
                *state = 0;
                *angle = 0;
                *left = budget(level * 24);
            }
            break;
        // State 0 at any level, with a budget that starts at 0 on level 0 and reaches 38 on level
        // 19.
        case 5:
            *state = 0;
            *left = budget(level * 2);
            break;
        case 17:
            create_enablecomponentexplosions(species, j);
            if (level < 2) {
                *state = 2;
                *left = 0;
            } else {
                *state = 0;
                *angle = 0;
                *left = budget(level * 3);
            }
            break;
        case 18:
            if (level > 4) {
                *state = 0;
                *angle = vek98() ? 1 : 0;
                *left = 255;
            } else {
                *state = 2;
                *left = 0;
            }
            break;
        case 19:
            if (level < 7) {
                *state = 2;
                *left = 0;
            } else {
                *state = 0;
                *angle = 0;
                *left = 255;
            }
            break;
        // Other types, including the 0 of a component that does not exist, keep what
        // gate_createtraininggates or an earlier lap left in them.
        default:
            break;
        }
    }
}

bool is_gate(uint16_t slot)
{
    // The range test has to come first, since it guards the index into objects. A species of 0
    // marks a free slot, whatever genus it still holds.
    return slot < VEK_CRAFT_SLOTS && objects[slot].species != 0 && objects[slot].genus == GENUS_GATE;
}

bool is_640(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }

const char* text_or_empty(const char* s) { return s ? s : ""; }

void print_at(int16_t x, int16_t y, const char* text)
{
    festring_setcursor(x, y);
    festring_outstring(text);
}

// One second of the bonus countdown, or the end of it.
void countdown_step(VekBonusCountdownState* s)
{
    // s is null when there is no task on top. The step then works without a carried remainder and
    // without asking for a wait.
    if (s) s->wait = 0;
    // Tested before any time is taken, so the frame that finds 00:00 starts the next lap. argtable
    // has to be filled before the message that prints it, and gate_settraininglevel refills
    // timeleft.
    if (timeleft.minutes == 0 && timeleft.seconds == 0) {
        argtable[0] = (uint16_t)mission.bonus_points;
        msg_messageprintf(MESSAGE_NEXT_LEVEL);
        mission.training_level = (uint8_t)(mission.training_level + 1);
        gate_settraininglevel(mission.training_level);
        bonus_countdown_active = 0;
        return;
    }
    // Adds the ticks carried over from earlier calls. With 3 carried and 2 elapsed the sum is 5,
    // so a second is taken; with 1 carried and 2 elapsed the 3 are stored and the step waits.
    const uint32_t sum = (uint32_t)(s ? s->accumulated : 0) + xtimer_Time_Elapsed();
    if (sum < COUNTDOWN_TICKS) {
        if (s) {
            s->accumulated = (uint16_t)sum;
            s->wait = 1;
        }
        return;
    }
    if (timeleft.seconds > 0) {
        --timeleft.seconds;
    } else {
        // The minutes cannot be 0 here, because 00:00 has already returned above: 4:00 becomes
        // 3:59.
        --timeleft.minutes;
        timeleft.seconds = 59;
    }
    mission.bonus_points = (int16_t)(mission.bonus_points + BONUS_PER_SECOND);
    mission.score += BONUS_PER_SECOND;
    // The score grows in tens, so a full countdown second plays the sound only when it lands on a
    // multiple of 100.
    if (mission.score % 100 == 0) fsfx_triggersfx(SOUND_HUNDRED, 0xFFFF);
    gate_updatebonuspoints();
    if (s) s->accumulated = 0;
}

}  // namespace

void gate_laptime(uint8_t level, uint8_t* minutes, uint8_t* seconds)
{
    const uint8_t l = capped_level(level);
    // Half a minute less per level: level 0 gives 5:00, level 1 gives 4:30 and level 8 gives 1:00.
    // From level 9 it drops by five seconds, from 0:55 down to 0:05 at level 19.
    if (l < 9) {
        *minutes = (uint8_t)((10 - l) >> 1);
        *seconds = (uint8_t)((l & 1) ? 30 : 0);
    } else {
        *minutes = 0;
        *seconds = (uint8_t)(100 - 5 * l);
    }
}

void gate_createtraininggates(void)
{
    mission.score = 0;
    mission.targets_hit = 0;
    // The running course point. Each gate is placed relative to it and then moves it on, so the
    // gates have to be built in order.
    int32_t p[3] = {0, 0, 0};
    for (uint16_t n = 1; n <= GATE_COUNT; ++n) {
        VekObject* o = &objects[n];
        VekCraft* c = &crafts[n];
        const uint8_t species = (uint8_t)((n & 1) ? SPECIES_GATE_A : SPECIES_GATE_B);
        *o = VekObject{};
        *c = VekCraft{};
        // Both records were cleared just above, so the link between object and craft has to be set
        // again.
        o->companion = c;
        o->identity = 1;
        o->family = FAMILY_GATE;
        o->genus = GENUS_GATE;
        o->species = species;
        o->flight_group = GATE_GROUP;
        o->weight = 0x7FFF;
        o->side = 0;
        o->heading = kCourse[n - 1][0];
        o->pitch = kCourse[n - 1][1];
        o->roll = kCourse[n - 1][2];
        c->hull_strength = 0x7FFF;
        c->damage = 0;
        c->disable_limit = 0x7FFF;
        c->shield[0] = 0x7FFF;
        c->fittedsystems = 1;
        c->systems = 1;
        c->spec = VEK_SPEC_NONE;
        const int32_t count = component_count(species);
        // Starting values only: gate_settraininglevel overwrites them by component type, but types
        // it does not handle keep state 0 and budget 255.
        for (int32_t j = 0; j < count; ++j) {
            c->component_state[j] = 0;
            c->component_budget[j] = 255;
        }
        fview_calcrotatemove(o->pitch, o->heading, o);
        fview_calcrotateorient(o->roll, 0, o);
        // The axes come from globals left by the two rotate calls above, so they are copied before
        // the next gate's rotation replaces them.
        const int32_t f[3] = {craftf1, craftf2, craftf3};
        const int32_t u[3] = {craftU1, craftU2, craftU3};
        const GateMeasures m = measures(species);
        for (int32_t a = 0; a < 3; ++a) {
            // Moves the gate down its up axis by drop and forward by top. The axes are 1.15
            // fractions, so a product is shifted by 15; the scale is applied after the shift,
            // which fixes the rounding.
            o->pos[a] = p[a] - ((u[a] * m.drop) >> 15) * m.scale - ((f[a] * -m.top) >> 15) * m.scale;
            o->prev_pos[a] = o->pos[a];
        }
        for (int32_t a = 0; a < 3; ++a) {
            p[a] += ((u[a] * m.rise) >> 15) * m.scale + ((f[a] * m.length) >> 15) * m.scale;
        }
    }
    fg_array[GATE_GROUP].status = 5;
}

void gate_settraininglevel(uint8_t level)
{
    // Gate 1 counts as already passed, so the first gate to cross is 2. A lap still takes twelve
    // crossings, since it closes by flying through gate 1 again.
    currentgate = 1;
    mission.gates_passed = 0;
    mission.gates_remaining = GATE_COUNT;
    gate_laptime(level, &timeleft.minutes, &timeleft.seconds);
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        if (is_gate(slot)) set_components(slot, level);
    }
    if (replayviewmode == 0) panel_initpanel();
}

void gate_updategateanimations(void)
{
    // While the countdown runs, neither the components nor the course progress move, so no gate
    // can be counted between two laps.
    if (bonus_countdown_active) {
        countdown_step(static_cast<VekBonusCountdownState*>(ravik_task_top()));
        return;
    }
    const uint8_t level = capped_level(mission.training_level);
    // The third timer uses the period of the level before: at level 4 the periods are 20, 20 and
    // 24.
    const uint8_t periods[3] = {gatespeed[level], gatespeed[level], gatespeed[level ? level - 1 : 0]};
    int32_t counts[3] = {0, 0, 0};
    for (int32_t i = 0; i < 3; ++i) {
        // Counts how many periods this frame used up and keeps the rest. With 5 ticks left, a
        // frame of 30 and a period of 24, t goes from -25 to -1 to 23 and the count is 2.
        int32_t t = gatetimer[i] - (int32_t)frameticks;
        while (t < 0) {
            t += periods[i];
            ++counts[i];
        }
        gatetimer[i] = (int16_t)t;
    }
    const uint8_t raw = mission.training_level;
    for (uint16_t slot = 1; slot <= GATE_COUNT; ++slot) {
        if (!is_gate(slot)) continue;
        const uint8_t species = objects[slot].species;
        VekCraft* c = &crafts[slot];
        const int32_t n = component_count(species);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t type = component_type(species, j);
            int32_t add = 0;
            // Types 17, 2 and 18 first turn one level after they first get state 0, so for one
            // level they stand still.
            if (type == 17 && raw >= 3) add = counts[0];
            if (type == 2 && raw >= 4) add = counts[1];
            if ((type == 18 || type == 19) && raw >= 6) add = counts[2];
            // The angle is a byte and wraps from 255 to 0, a full turn.
            c->component_angle[j] = (uint8_t)(c->component_angle[j] + add);
        }
    }
    gate_updatecourseprogress();
}

void gate_updatecourseprogress(void)
{
    // Only this one gate is tested, so flying through a later gate out of order counts for
    // nothing.
    const uint16_t next = (uint16_t)(currentgate >= GATE_COUNT || currentgate < 1 ? 1 : currentgate + 1);
    if (!gate_checkgateedge(next)) return;
    ++mission.gates_passed;
    --mission.gates_remaining;
    currentgate = (int16_t)next;
    // Coming back to gate 1 closes the lap, with twelve passed and none remaining. The bonus is
    // cleared before it is drawn, so the read-out starts at 00000.
    if (next != 1) return;
    msg_messageprintf(MESSAGE_LAP_DONE);
    mission.bonus_points = 0;
    gate_updatebonuspoints();
    (void)VekBonusCountdown_Begin();
}

bool gate_checkgateedge(uint16_t gate)
{
    // The range tests stand before is_gate and the object reads because they guard the indexes.
    if (gate < 1 || gate > GATE_COUNT || !is_gate(gate) || pstate.slot >= VEK_OBJECT_SLOTS) return false;
    const VekObject* g = &objects[gate];
    const VekObject* p = &objects[pstate.slot];
    const GateMeasures m = measures(g->species);
    const int32_t d = g->species == SPECIES_GATE_A ? -m.top : 0;
    // Shifts the tested plane along the gate's forward axis: 32 units ahead for a gate still to be
    // passed, 1024 back for the gate passed last. gate_updatecourseprogress asks about the next
    // gate and so gets the 32.
    const int32_t e = gate == (uint16_t)currentgate ? d - 1024 : d + 32;
    const int32_t scale = vek98() ? 1 : 2;
    int32_t at[3];
    for (int32_t a = 0; a < 3; ++a) at[a] = g->pos[a] + ((e * g->direction[a]) >> 15) * scale;
    int64_t now[3], before[3];
    // Both ends of the movement have to lie in a box around the gate point. Without it, crossing
    // the endless plane far from the gate would count as a pass.
    for (int32_t a = 0; a < 3; ++a) {
        now[a] = (int64_t)p->pos[a] - at[a];
        before[a] = (int64_t)p->prev_pos[a] - at[a];
        if (now[a] > GATE_EDGE_BOX || now[a] < -GATE_EDGE_BOX) return false;
        if (before[a] > GATE_EDGE_BOX || before[a] < -GATE_EDGE_BOX) return false;
    }
    int64_t o = 0, t = 0;
    // Projects both ends on the forward axis; the signs tell on which side of the plane they lie.
    for (int32_t a = 0; a < 3; ++a) {
        o += now[a] * g->direction[a];
        t += before[a] * g->direction[a];
    }
    if (vek98()) {
        o >>= 15;
        t >>= 15;
    } else {
        // The classic logic narrows each sum to 1.15.
        auto narrow = [](int64_t v) -> int64_t { return v > 0x3FFFFFFF ? 32766 : v < -0x3FFFFFFF ? -32766 : v >> 15; };
        const bool t_beyond = t > 0x3FFFFFFF;
        o = narrow(o);
        t = narrow(t);
        if (t_beyond) return o <= 0;
    }
    // Opposite signs mean a crossing, in either direction. An end exactly on the plane counts too:
    // t = -5 and o = 0 is a pass.
    return (o >= 0 && t <= 0) || (t >= 0 && o <= 0);
}

void gate_savegatelastpos(void)
{
    if (pstate.slot >= VEK_OBJECT_SLOTS) return;
    const VekObject* p = &objects[pstate.slot];
    // Runs from the oldest entry down, so that each value is copied before it is overwritten.
    for (int32_t i = GATE_HISTORY - 1; i > 0; --i) {
        gatepreviousx[i] = gatepreviousx[i - 1];
        gatepreviousy[i] = gatepreviousy[i - 1];
        gatepreviousz[i] = gatepreviousz[i - 1];
        gatepreviousheading[i] = gatepreviousheading[i - 1];
        gatepreviouspitch[i] = gatepreviouspitch[i - 1];
        gatepreviousroll[i] = gatepreviousroll[i - 1];
    }
    // Pairs the position before the last movement with the current angles.
    gatepreviousx[0] = p->prev_pos[0];
    gatepreviousy[0] = p->prev_pos[1];
    gatepreviousz[0] = p->prev_pos[2];
    gatepreviousheading[0] = p->heading;
    gatepreviouspitch[0] = p->pitch;
    gatepreviousroll[0] = p->roll;
}

void gate_restoreplayer(void)
{
    if (pstate.slot >= VEK_CRAFT_SLOTS) return;
    VekObject* p = &objects[pstate.slot];
    const int32_t i = GATE_HISTORY - 1;
    const int32_t at[3] = {gatepreviousx[i], gatepreviousy[i], gatepreviousz[i]};
    for (int32_t a = 0; a < 3; ++a) {
        p->pos[a] = at[a];
        // Setting both positions alike leaves no movement for gate_checkgateedge, so the jump
        // itself cannot be taken for a crossing.
        p->prev_pos[a] = at[a];
    }
    p->heading = gatepreviousheading[i];
    p->pitch = gatepreviouspitch[i];
    p->roll = gatepreviousroll[i];
    // The angles were written directly, so the direction and matrix have to be marked stale.
    p->dirdirty = 1;
    p->matrixdirty = 1;
    p->speed = 0;
    crafts[pstate.slot].throttle = 0;
}

void gate_setrenderreferenceobject(uint16_t slot) { gate_render_reference_object = slot; }

void gate_drawtraininggate(uint16_t slot)
{
    if (!is_gate(slot)) return;
    const uint16_t r = vek98() ? gate_render_reference_object : (uint16_t)currentgate;
    const uint16_t after = (uint16_t)(r >= GATE_COUNT ? 1 : r + 1);
    const bool passed = (int32_t)slot < currentgate;
    // Only the reference gate and the one after it are drawn whole. The others get a single
    // component from the code below.
    if (slot == r || slot == after) {
        if (vek98()) {
            draw_drawcomplexobject_vek98(slot);
            VekGameVek98_DrawObject(&objects[slot]);
        } else {
            draw_drawcomplexobject(slot);
        }
        if (passed) bluetarget = slot;
    } else {
        // The whole-object draw did not run for this gate, so parentobject, which is used as
        // currenttarget below, is set here.
        parentobject = (uint16_t)(slot + 0x7000);
    }
    // One component on its own: the first of type 1, else the last.
    const uint8_t species = objects[slot].species;
    int32_t n = 0;
    if (vek98()) {
        n = modelmesh_getcount(species);
    } else if (draw_Lockshipfileptrs(species) != 0 && objectblockptr) {
        n = objectblockptr[28];
    }
    if (n <= 0) return;
    int32_t pick = n - 1;
    for (int32_t j = 0; j < n; ++j) {
        if (component_type(species, j) == 1) {
            pick = j;
            break;
        }
    }
    // Borrowed for the one component and put back at the end, so later drawing sees the player's
    // own target and highlight.
    const uint16_t saved = currenttarget, saved_highlight = highlightcolor;
    currenttarget = parentobject;
    highlightcolor = passed ? 1 : 0;  // passed gates are drawn highlighted
    if (vek98()) {
        VekGameVek98_DrawObjectMesh(&objects[slot], pick);
    } else if (draw_Lockshipfileptrs(species) != 0 && shipimageptr) {
        uint8_t* detail = draw_getcomponentptr(shipimageptr, pick);
        uint8_t* shape = detail ? draw_getdetailptr(detail, objecteyez) : nullptr;
        if (shape) {
            // The size passed is what remains from the shape to the end of the ship data, not the
            // whole block.
            drawpol_drawpolyobject(shape, draw_shipsize() - (uint32_t)(shape - shipimageptr), objecteyex, objecteyey,
                                   objecteyez);
        }
    }
    currenttarget = saved;
    highlightcolor = saved_highlight;
}

void gate_updatebonuspoints(void)
{
    festring_setfontsize(1);
    festring_setbackcolor(44);
    festring_settextcolor(67);
    festring_setautofill(0);
    festring_state.drop = 1;
    // The read-out sets its own text window: the one the last text left behind (a
    // cockpit number's box) would hide it.
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    const bool big = is_640();
    const int16_t y = big ? 456 : 190;
    char text[16];
    snprintf(text, sizeof text, "%02u:%02u", (unsigned)timeleft.minutes, (unsigned)timeleft.seconds);
    print_at(big ? 360 : 200, y, text);
    snprintf(text, sizeof text, "%05d", (int)mission.bonus_points);
    print_at(big ? 465 : 255, y, text);
    // Left out in replay views, as in gate_settraininglevel, so the panel is not touched there.
    if (replayviewmode == 0) panel_updatepanel();
}

void gate_trainingupdatecrt(int16_t x, int16_t y, bool init)
{
    const bool big = is_640();
    const int16_t a = big ? 16 : 8, b = big ? 40 : 20, c = big ? 52 : 26, d = big ? 106 : 53, e = big ? 160 : 80,
                  f = big ? 90 : 45, g = big ? 150 : 75, h = big ? 180 : 90;
    y = (int16_t)(y - (big ? 10 : 6));
    if (big) x = (int16_t)(x + 10);
    const uint8_t spec = (uint8_t)(pstate.spec_word & 0xFF);
    const bool right = spec == 7 || spec == 8 || spec == 11 || spec == 15;
    // Moves the block sideways by a: right for specs 7, 8, 11 and 15, left for the others, and not
    // at all for spec 4 on vek98 unless the resolution is 19. Later x positions build on this
    // shifted value.
    if (!(vek98() && flightResolution != 19 && spec == 4)) x = (int16_t)(right ? x + a : x - a);
    festring_setfontsize(1);
    const int16_t line = big ? 21 : 9;
    char text[16];
    if (init) {
        festring_setautofill(1);
        festring_setbackcolor(48);
        festring_setbound((int16_t)(x + a), y, (int16_t)(x + e), (int16_t)(y + line));
        festring_settextcolor(73);
        print_at((int16_t)(x + c), y, text_or_empty(gatelevelstr));
        snprintf(text, sizeof text, "%02u", (unsigned)mission.training_level);
        festring_settextcolor(74);
        print_at((int16_t)(x + d), y, text);
        festring_settextcolor(69);
        print_at(x, (int16_t)(y + line), text_or_empty(gateremainstr));
        print_at(x, (int16_t)(y + 2 * line), text_or_empty(gatepassedstr));
        festring_settextcolor(77);
        print_at(x, (int16_t)(y + 3 * line), text_or_empty(targetshitstr));
        festring_settextcolor(81);
        print_at((int16_t)(x + b), (int16_t)(y + 4 * line), text_or_empty(scorestr));
    }
    // The numbers set their own text window, the read-out's five lines: the one the last
    // text left behind (the level's line above, a cockpit number's box, the message
    // line) would hide them.
    festring_setbound(x, y, (int16_t)(x + h), (int16_t)(y + 5 * line));
    festring_setbackcolor(48);
    festring_settextcolor(70);
    // The fixed width keeps the digits right-aligned, so 9 and 12 end in the same column.
    snprintf(text, sizeof text, "%3d", (int)mission.gates_remaining);
    print_at((int16_t)(x + g), (int16_t)(y + line), text);
    snprintf(text, sizeof text, "%3d", (int)mission.gates_passed);
    print_at((int16_t)(x + g), (int16_t)(y + 2 * line), text);
    festring_settextcolor(78);
    snprintf(text, sizeof text, "%3d", (int)mission.targets_hit);
    print_at((int16_t)(x + g), (int16_t)(y + 3 * line), text);
    festring_settextcolor(82);
    snprintf(text, sizeof text, "%6d", (int)mission.score);
    print_at((int16_t)(x + f), (int16_t)(y + 4 * line), text);
    // Leaves font size 2 behind for whatever text is drawn next.
    festring_setfontsize(2);
}
