#include "game/flight/support/flight_scenario.h"

#include "app/vek_classic_display.h"
#include "services/vek_profile.h"
#include "services/vek_sim_clock.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/laser.h"
#include "game/flight/create_debris.h"
#include "game/render/anim.h"
#include "game/render/vek_camera.h"
#include "game/flight/fediskio.h"
#include "game/flight/gate.h"
#include "game/flight/math2.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_files.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/support/vek_writer.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fscript.h"
#include "ravik/ravik_task.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xerror.h"
#include "ravik/xmem.h"
#include "game/flight/trig2.h"
#include "ravik/xpal.h"
#include "ravik/xvesa.h"
#include "game/render/rtsvga2.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int32_t {
    kTickUs = 14286,          // one runtime tick per harness frame (a 70 Hz display)
    kAfterFrames = 64,        // ticks allowed for the after-flight phases
    kFighter = 1,             // craft type and species of the synthetic fighter
    kHyperFighter = 2,        // the same with a hyperdrive
    kAgileFighter = 3,        // a fighter that accelerates, turns and banks
    kGunFighter = 4,          // a fighter with a bank of two lasers
    kEscortFighter = 5,       // an agile fighter with a hyperdrive
    kBoarder = 6,             // an agile craft that docks with others
    kTransport = 17,          // a transport (genus 1)
    kCarrier = 26,            // a carrier of other groups (genus 3)
    kPlayerStorage = 1,
};

// Set while a scenario runs on the shipped catalogue (else the harness's own rows).
bool s_shipped = true;
// The pilot has started the jump out of the area.
bool s_jumped = false;

// A craft type of the synthetic rows as the shipped catalogue has it: the synthetic
// hyperdrive fighter (2) is the shipped shield fighter (5), which has a hyperdrive.
int8_t craft_type(int8_t synthetic)
{
    if (!s_shipped) return synthetic;
    return synthetic == kHyperFighter ? (int8_t)5 : synthetic;
}

struct Scenario {
    const char* name;
    void (*build)(VekFileSpec* spec);
    bool fill_slots;  // every object slot in use once the flight runs
    uint64_t golden;  // 300 frames, native rate, VEK95 edition, shipped catalogue
    void (*species)(void) = nullptr;  // catalogue rows only this scenario uses
    void (*each_frame)(void) = nullptr;  // before every frame while flying (the pilot's hands)
    void (*shipped)(void) = nullptr;  // set-up on the shipped catalogue (rows stay as shipped)
};

EFGStruct group(int8_t type, int8_t count, uint8_t side)
{
    EFGStruct f{};
    f.craft_type = craft_type(type);
    f.craft_per_wave = count;
    f.skill = 2;
    f.side = side;
    f.presence = 0;
    return f;
}

void waypoints(EFGStruct* f, int32_t n, int16_t base)
{
    for (int32_t w = 0; w < n && w < VEK_WAYPOINTS; ++w) {
        f->waypoint_x[w] = (int16_t)(base + 40 * w);
        f->waypoint_y[w] = (int16_t)(base - 25 * w);
        f->waypoint_z[w] = (int16_t)(10 * w);
        f->waypoint_enabled[w] = 1;
    }
}

void build_one_group(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    waypoints(&player, 1, 0);
    spec->groups.push_back(player);
    EFGStruct flight = group(kFighter, 3, 1);
    waypoints(&flight, 4, 100);
    spec->groups.push_back(flight);
    spec->header.body.time_minutes = 5;
}

void build_hyperspace_arrival(VekFileSpec* spec)
{
    EFGStruct player = group(kHyperFighter, 1, 1);
    player.player_flag = 1;
    waypoints(&player, 1, 0);
    spec->groups.push_back(player);
    EFGStruct escort = group(kFighter, 2, 1);
    waypoints(&escort, 2, -50);
    spec->groups.push_back(escort);
}

// On the shipped catalogue the battle is fought: side 1 flies shield fighters and
// side 2 line fighters and interceptors, each group ordered to attack the other side.
void battle_orders(EFGStruct* f, uint8_t side, int32_t g)
{
    f->craft_type = side == 1 ? (int8_t)5 : (int8_t)(g == 3 ? 1 : 2);
    f->skill = (uint8_t)(3 + (g & 2) / 2);
    VekOrder* o = &f->orders[0];
    o->code = 7;
    o->throttle = 10;
    o->params[0] = 0;  // attack until the group is told otherwise
    o->params[4] = 5;  // target set A: the other side (either test)
    o->params[6] = (uint8_t)(side == 1 ? 2 : 1);
    o->params[8] = 1;
}

void build_battle(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    waypoints(&player, 1, 0);
    spec->groups.push_back(player);
    // 31 more craft in groups of four and three, on both sides.
    for (int32_t g = 0; g < 8; ++g) {
        const uint8_t side = (uint8_t)(g & 1 ? 2 : 1);
        EFGStruct f = group(kFighter, g == 7 ? 3 : 4, side);
        waypoints(&f, 3, (int16_t)(-400 + 100 * g));
        if (s_shipped) battle_orders(&f, side, g);
        spec->groups.push_back(f);
    }
    // An 8 x 8 mine field: the 64 statics.
    EFGStruct mines = group(86, 8, 2);
    waypoints(&mines, 1, 300);
    spec->groups.push_back(mines);
}

// A flight of four in formation on its course: the leader flies course points 4 to 7
// (a loop, as order 2 does), the others follow it in formation.
void build_formation_waypoints(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    waypoints(&player, 1, -200);
    spec->groups.push_back(player);
    EFGStruct flight = group(kAgileFighter, 4, 1);
    flight.formation = 0;
    flight.formation_spacing = 1;
    flight.skill = 4;  // a look four times a second: it does not fly past a course point between looks
    flight.orders[0].code = 2;
    flight.orders[0].throttle = 8;
    flight.orders[0].params[0] = 10;  // laps before the order is complete
    // About 6.6 s a leg at 80 % of top speed: a lap of four legs in under half a minute.
    const int16_t course[][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                 {400, 0, 0}, {400, 400, 20}, {0, 400, 10}, {0, 0, 0}};
    for (int32_t w = 0; w < 8; ++w) {
        if (w >= 1 && w <= 3) continue;
        flight.waypoint_x[w] = course[w][0];
        flight.waypoint_y[w] = course[w][1];
        flight.waypoint_z[w] = course[w][2];
        flight.waypoint_enabled[w] = 1;
    }
    spec->groups.push_back(flight);
    spec->header.body.time_minutes = 5;
}

// The catalogue has no motion values for the fighters the other scenarios use: this one
// accelerates, turns, banks and pushes.
void agile_spec(VekSpec& d)
{
    d.hull_strength = 300;
    d.disable_level = 120;
    d.shield_strength = 100;
    d.shield_generator = 1;
    d.top_speed = 1000;
    d.acceleration = 300;
    d.deceleration = 0x4000;
    d.rate0 = 0x2000;
    d.rate1 = 0x4000;
    d.rate2 = 0x2000;
    d.bank_factor = 0x3000;
    d.push_limit = 500;
    d.extents[0] = 10;
    d.extents[1] = 20;
    d.extents[2] = 30;
}

void agile_species(void)
{
    species_table[kAgileFighter].spec = 2;
    species_table[kAgileFighter].size = 40;
    species_table[kAgileFighter].flags = 0x03;
    agile_spec(spec_data[2]);
}

// The player's fighter holds its trigger on a transport flying ahead of it on the same
// line, until the transport is destroyed.
void build_fighter_attacks_transport(VekFileSpec* spec)
{
    EFGStruct player = group(kGunFighter, 1, 1);
    if (s_shipped) player.craft_type = 5;  // the shield fighter: four lasers and a hyperdrive
    player.player_flag = 1;
    player.waypoint_x[0] = 0;
    player.waypoint_y[0] = 0;
    player.waypoint_enabled[0] = 1;
    player.waypoint_x[4] = 0;
    player.waypoint_y[4] = -400;
    player.waypoint_enabled[4] = 1;
    spec->groups.push_back(player);
    EFGStruct transport = group(kTransport, 1, 2);
    transport.waypoint_x[0] = 0;
    transport.waypoint_y[0] = -20;
    transport.waypoint_enabled[0] = 1;
    transport.waypoint_x[4] = 0;
    transport.waypoint_y[4] = -400;
    transport.waypoint_enabled[4] = 1;
    transport.orders[0].code = 2;
    transport.orders[0].throttle = 2;
    transport.orders[0].params[0] = 10;  // laps before the order is complete
    if (s_shipped) transport.goal_primary_code = 2;  // destroy it
    spec->groups.push_back(transport);
    spec->header.body.time_minutes = 5;
}

void gun_fighter_species(void)
{
    species_table[kGunFighter].spec = 3;
    species_table[kGunFighter].size = 40;
    species_table[kGunFighter].flags = 0x03;
    VekSpec& d = spec_data[3];
    agile_spec(d);
    d.laser_type[0] = 137;
    d.laser_first[0] = 0;
    d.laser_last[0] = 1;
    d.laser_count[0] = 2;
    d.hardpoints[0].pos[0] = -12;
    d.hardpoints[0].pos[2] = 20;
    d.hardpoints[1].pos[0] = 12;
    d.hardpoints[1].pos[2] = 20;
    species_table[kTransport].spec = 4;
    species_table[kTransport].size = 300;
    species_table[kTransport].flags = 0x03;
    VekSpec& t = spec_data[4];
    t.points = 4;
    t.hull_strength = 1800;
    t.disable_level = 900;
    t.top_speed = 200;
    t.acceleration = 100;
    t.deceleration = 0x4000;
    t.rate0 = 0x800;
    t.rate1 = 0x800;
    t.rate2 = 0x800;
}

// The pilot's jump out of the area, as the hyperspace key starts it (on the shipped
// catalogue only: the synthetic scenarios keep flying until the harness ends them).
void jump_out(void)
{
    if (!s_shipped || hyperspaceflag != 0 || mission.end_state != 0) return;
    hyperspaceflag = 1;
    hyperabortflag = 1;
    hyperticks = 0;
    s_jumped = true;
}

// Once the primary goals are complete the pilot leaves (and tries again when
// something ahead stopped the jump).
void leave_when_done(void)
{
    if (mission.goal_set_state[0] == 1) jump_out();
}

// The pilot's craft has a hyperdrive to leave with, but the scenario starts in the
// area: no arrival by hyperspace first.
void start_in_the_area(void) { transitions_on = 0; }

// Ten seconds after the arrival the pilot jumps on.
void leave_after_ten_seconds(void)
{
    if (date.minutes * 60 + date.seconds >= 10) jump_out();
}

void hold_trigger(void)
{
    if (!s_jumped) laser_fireplayerweapon();
    leave_when_done();
}

// A mine field of four mines (side 2) and a flight of two fighters (side 1) flying at
// it; the player waits far away. The mines fire on the nearest fighter every 472 ticks.
enum : int32_t { kMine = 75 };

void build_minefield(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    waypoints(&player, 1, -1200);
    spec->groups.push_back(player);
    EFGStruct mines = group(kMine, 2, 2);
    mines.waypoint_enabled[0] = 1;
    // Target set A: side 1 (either test).
    mines.orders[0].params[4] = 5;
    mines.orders[0].params[6] = 1;
    mines.orders[0].params[8] = 1;
    spec->groups.push_back(mines);
    EFGStruct flight = group(kAgileFighter, 2, 1);
    flight.orders[0].code = 2;
    flight.orders[0].throttle = 8;
    flight.waypoint_x[0] = 40;
    flight.waypoint_y[0] = 210;
    flight.waypoint_enabled[0] = 1;
    flight.waypoint_x[4] = 0;
    flight.waypoint_y[4] = 0;
    flight.waypoint_enabled[4] = 1;
    spec->groups.push_back(flight);
    spec->header.body.time_minutes = 5;
}

void minefield_species(void)
{
    agile_species();
    species_table[kMine].flags = 0x80 | 0x02;
    species_table[kMine].genus = 8;
    species_table[kMine].size = 60;
}

// A training flight at level 8: the player's craft in slot 0, the twelve gates after
// it; the pilot's hands steer at the next gate.
enum : int32_t { kGateLength = 600, kGateDepth = 100 };

// Entries of one species archive for scenarios that need shapes (empty: none), and
// which of the three it is.
std::vector<uint8_t> s_species_archive;
int32_t s_species_archive_number = 0;

// A classic shape with no components, as a species archive entry (two bytes skipped):
// its y and z lengths and its depth below the origin.
std::vector<uint8_t> gate_shape(int32_t ylen, int32_t zlen, int32_t zoff)
{
    std::vector<uint8_t> b(2 + 40, 0);
    uint8_t* shape = b.data() + 2;
    shape[31] = 1;  // one order tree entry
    auto put = [&](int32_t at, int32_t v) {
        shape[at] = (uint8_t)(v & 0xFF);
        shape[at + 1] = (uint8_t)((v >> 8) & 0xFF);
    };
    put(2 + 6, ylen);
    put(2 + 8, zlen);
    put(2 + 20, zoff);
    return b;
}

void build_training(VekFileSpec* spec)
{
    EFGStruct player = group(kAgileFighter, 1, 1);
    player.player_flag = 1;
    player.waypoint_enabled[0] = 1;
    player.waypoint_y[0] = 8;
    spec->groups.push_back(player);
}

// On the shipped catalogue: the gate shapes stand at the archive entries the catalogue
// gives species 98 and 99; the player flies the interceptor (no hyperdrive: no
// arrival before the course).
void training_shipped(void)
{
    mission.training_craft = 1;
    mission.training_level = 8;
    const VekSpecies& a = species_table[98];
    const VekSpecies& b = species_table[99];
    RxaBuilder archive;
    const int32_t last = a.entry > b.entry ? a.entry : b.entry;
    for (int32_t e = 0; e <= last; ++e) {
        if (e == a.entry) archive.add("SHIP", "gatea", gate_shape(kGateLength, kGateDepth, 0));
        else if (e == b.entry) archive.add("SHIP", "gateb", gate_shape(kGateLength, kGateDepth, 40));
        else archive.add("SHIP", "other", gate_shape(kGateLength, kGateDepth, 0));
    }
    s_species_archive = archive.build();
    s_species_archive_number = a.archive;
}

void training_species(void)
{
    agile_species();
    mission.training_craft = kAgileFighter;
    mission.training_level = 8;
    s_species_archive_number = 0;
    s_species_archive = RxaBuilder()
                            .add("SHIP", "gatea", gate_shape(kGateLength, kGateDepth, 0))
                            .add("SHIP", "gateb", gate_shape(kGateLength, kGateDepth, 40))
                            .build();
    for (int32_t i = 0; i < 2; ++i) {
        VekSpecies& g = species_table[98 + i];
        g.source_flags = 2;
        g.archive = 0;
        g.entry = (uint8_t)i;
        g.load_flags = 0x11;
        g.spec = VEK_SPEC_NONE;
        g.genus = 14;
        g.family = 6;
    }
}

// Aims the player's craft past the middle of the next gate at a steady speed.
void fly_the_course(void)
{
    if (pstate.slot >= VEK_CRAFT_SLOTS || objects[pstate.slot].species == 0) return;
    VekObject* p = &objects[pstate.slot];
    const uint16_t next = (uint16_t)(currentgate >= GATE_COUNT || currentgate < 1 ? 1 : currentgate + 1);
    const VekObject* g = &objects[next];
    const int32_t e = g->species == 98 ? 32 - kGateLength / 2 : 32;
    int32_t aim[3];
    // A little off the gate's axis: the gate's own point is its (zero-size) hull.
    const int32_t aside[3] = {37, 0, 23};
    for (int32_t a = 0; a < 3; ++a) {
        aim[a] = g->pos[a] + ((e * g->direction[a]) >> 15) * 2 + g->direction[a] / 64 + aside[a];
    }
    trig2_ctop(aim[0] - p->pos[0], aim[1] - p->pos[1], aim[2] - p->pos[2]);
    p->heading = trig2_xyangle;
    p->pitch = trig2_zangle;
    crafts[pstate.slot].work_pitch = trig2_zangle;
    crafts[pstate.slot].heading_copy = trig2_xyangle;
    p->roll = 0;
    p->dirdirty = 1;
    p->matrixdirty = 1;
    p->speed = 900;
    crafts[pstate.slot].throttle = 0xE666;
}

// Order target set B naming one flight group (either test).
void target_group(VekOrder* o, uint8_t g)
{
    o->params[10] = 1;
    o->params[11] = g;
    o->params[12] = 1;
    o->params[13] = g;
    o->params[14] = 1;
}

void place(EFGStruct* f, int32_t w, int16_t x, int16_t y, int16_t z)
{
    f->waypoint_x[w] = x;
    f->waypoint_y[w] = y;
    f->waypoint_z[w] = z;
    f->waypoint_enabled[w] = 1;
}

// A transport flies its course; two fighters escort it until their departure time,
// then the escort's leader jumps to hyperspace and its wingman joins the jump. The
// escort's goal is to leave the area.
void build_escort_hyperspace(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    if (s_shipped) player.craft_type = 5;  // a hyperdrive to leave with
    player.player_flag = 1;
    place(&player, 0, -300, 0, 0);
    spec->groups.push_back(player);
    EFGStruct transport = group(kTransport, 1, 1);
    place(&transport, 0, 0, 0, 0);
    place(&transport, 4, 0, -400, 0);
    transport.orders[0].code = 2;
    transport.orders[0].throttle = 4;
    transport.orders[0].params[0] = 10;
    spec->groups.push_back(transport);
    EFGStruct escort = group(kEscortFighter, 2, 1);
    escort.skill = 4;
    place(&escort, 0, 10, 6, 0);
    place(&escort, 13, 40, -20, 0);
    escort.orders[0].code = 10;
    escort.orders[0].throttle = 8;
    target_group(&escort.orders[0], 1);
    escort.departure_timer_seconds = 2;
    escort.goal_primary_code = 12;
    spec->groups.push_back(escort);
    spec->header.body.time_minutes = 5;
}

// A transport sits disabled; a boarding craft flies to it, docks, and captures it.
void build_boarding_capture(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    place(&player, 0, -300, 0, 0);
    spec->groups.push_back(player);
    EFGStruct transport = group(kTransport, 1, 2);
    place(&transport, 0, 0, 0, 0);
    transport.orders[0].code = 5;
    transport.orders[0].params[0] = 1;
    transport.goal_primary_code = 4;
    spec->groups.push_back(transport);
    EFGStruct boarder = group(kBoarder, 1, 1);
    boarder.skill = 4;
    place(&boarder, 0, 8, -6, 2);
    boarder.orders[0].code = 15;
    boarder.orders[0].params[0] = 1;  // docked 5 s
    boarder.orders[0].params[1] = 1;  // one boarding completes the order
    target_group(&boarder.orders[0], 1);
    spec->groups.push_back(boarder);
    spec->header.body.time_minutes = 5;
}

// A carrier flies to the drop point of a flight group it carries and puts its two craft
// into the world there, one after the other.
void build_carrier_dropoff(VekFileSpec* spec)
{
    EFGStruct player = group(kFighter, 1, 1);
    player.player_flag = 1;
    place(&player, 0, -300, 0, 0);
    spec->groups.push_back(player);
    EFGStruct carrier = group(kCarrier, 1, 1);
    carrier.skill = 4;
    place(&carrier, 0, 0, 0, 0);
    place(&carrier, 4, 0, -30, 0);
    carrier.orders[0].code = 18;
    carrier.orders[0].throttle = 6;
    carrier.orders[0].params[1] = 3;  // drops flight group 2 (counted from 1)
    spec->groups.push_back(carrier);
    EFGStruct dropped = group(kAgileFighter, 2, 1);
    place(&dropped, 0, 0, -30, 0);
    dropped.formation_spacing = 1;
    for (VekCondition& a : dropped.arrival) a.code = 10;  // only the carrier brings it
    spec->groups.push_back(dropped);
    spec->header.body.time_minutes = 5;
}

void transport_spec(VekSpec& t)
{
    t.points = 4;
    t.hull_strength = 1800;
    t.disable_level = 900;
    t.top_speed = 200;
    t.acceleration = 100;
    t.deceleration = 0x4000;
    t.rate0 = 0x800;
    t.rate1 = 0x800;
    t.rate2 = 0x800;
    t.max_pair[0] = 100;  // docking heights over the transport
    t.max_pair[1] = 200;
    t.extents[0] = 40;
    t.extents[1] = 60;
    t.extents[2] = 30;
}

// Slow enough to turn onto a docking or drop point within a few hundred units.
void slow_and_nimble(VekSpec& d)
{
    d.top_speed = 120;
    d.rate0 = 0x4000;
    d.rate1 = 0x4000;
    d.rate2 = 0x4000;
}

void craft_row(int32_t species, int32_t row, uint16_t size)
{
    species_table[species].spec = (uint8_t)row;
    species_table[species].size = size;
    species_table[species].flags = 0x03;
}

void mission_orders_species(void)
{
    agile_species();
    craft_row(kEscortFighter, 5, 40);
    agile_spec(spec_data[5]);
    spec_data[5].hyperdrive = 1;
    craft_row(kBoarder, 6, 40);
    agile_spec(spec_data[6]);
    slow_and_nimble(spec_data[6]);
    spec_data[6].min_pair[0] = 10;  // the boarder's own docking heights
    spec_data[6].min_pair[1] = 20;
    craft_row(kTransport, 4, 300);
    transport_spec(spec_data[4]);
    craft_row(kCarrier, 7, 900);
    agile_spec(spec_data[7]);
    slow_and_nimble(spec_data[7]);
    spec_data[7].hull_strength = 3000;
}

// Goldens: the world hash on the shipped catalogue after 300 frames at the native rate
// on VEK95, except the arrival's, taken after 1000 (its jump alone takes some 565
// frames).
const Scenario kScenarios[] = {
    {"one-group", build_one_group, false, 0x561fb66764fadd10ull},
    {"hyperspace-arrival", build_hyperspace_arrival, false, 0xc21d8e3dcaf48e90ull, nullptr, leave_after_ten_seconds},
    {"battle-120", build_battle, true, 0xcbdda9eabb19eeb2ull},
    {"formation-waypoints", build_formation_waypoints, false, 0xe66694e3ff6f3da4ull, agile_species},
    {"fighter-attacks-transport", build_fighter_attacks_transport, false, 0x16c45cee1c612a64ull, gun_fighter_species, hold_trigger, start_in_the_area},
    {"escort-hyperspace", build_escort_hyperspace, false, 0xde0966eda8ee2ab1ull, mission_orders_species, leave_when_done, start_in_the_area},
    {"boarding-capture", build_boarding_capture, false, 0xc88bf3197a688030ull, mission_orders_species},
    {"carrier-dropoff", build_carrier_dropoff, false, 0x4d376d9b5a5cc226ull, mission_orders_species},
    {"minefield", build_minefield, false, 0x7f80a1df9a10af48ull, minefield_species},
    {"training-lap", build_training, false, 0x45a65b8feab939cdull, training_species, fly_the_course, training_shipped},
};

const Scenario* find(const std::string& name)
{
    for (const Scenario& s : kScenarios) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// The catalogue rows the synthetic missions use.
void catalogue(void)
{
    for (int32_t sp : {kFighter, kHyperFighter}) {
        species_table[sp].spec = (uint8_t)(sp - 1);
        species_table[sp].size = 40;
        species_table[sp].flags = 0x03;
    }
    species_table[100].flags = 0x80;
    species_table[100].size = 20;
    for (int32_t s = 0; s < 2; ++s) {
        VekSpec& d = spec_data[s];
        d.hull_strength = 300;
        d.disable_level = 120;
        d.shield_strength = 100;
        d.shield_generator = 1;
        d.top_speed = 1000;
        d.extents[0] = 10;
        d.extents[1] = 20;
        d.extents[2] = 30;
        d.hyperdrive = (uint8_t)s;
    }
}

// Slots beyond the craft: projectiles, warheads, debris and explosions, each with its
// own position, so the battle holds 120 objects; `keep_free` slots of the computer
// craft's projectile range stay free.
void fill_object_slots(int32_t keep_free = 0)
{
    int32_t free_shots = 0;
    for (int32_t slot = VEK_MOVER_FIRST_SLOT + 16; slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++slot)
        free_shots += objects[slot].species == 0;
    for (int32_t slot = VEK_CRAFT_SLOTS; slot < VEK_OBJECT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        if (o.species != 0) continue;
        if (slot >= 48 && slot < 80) {
            if (free_shots <= keep_free) continue;
            --free_shots;
        }
        o.identity = idnumber++;
        o.species = (uint8_t)(slot < 48 ? 137 : slot < 80 ? 145 : slot < 96 ? 89 : slot < 112 ? 127 : 110);
        o.genus = (uint8_t)(slot < 48 ? 6 : slot < 80 ? 7 : slot < 96 ? 11 : slot < 112 ? 13 : 11);
        o.family = (uint8_t)(slot < 80 ? 1 : slot < 96 ? 3 : slot < 112 ? 5 : 3);
        o.pos[0] = (slot * 7919) % 20000 - 10000;
        o.pos[1] = (slot * 104729) % 20000 - 10000;
        o.pos[2] = (slot * 1299709) % 20000 - 10000;
        for (int32_t a = 0; a < 3; ++a) o.prev_pos[a] = o.pos[a];
        o.speed = (uint16_t)(slot * 13);
        o.life = 2000;
    }
}

void snapshot_craft(std::vector<FlightScenarioCraft>* out)
{
    out->clear();
    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        const VekObject& o = objects[slot];
        if (o.species == 0 || o.family != 0 || slot == pstate.slot) continue;
        FlightScenarioCraft c;
        c.slot = (uint16_t)slot;
        c.group = o.flight_group;
        c.leader = crafts[slot].leader;
        c.waypoint = (uint8_t)crafts[slot].waypoint;
        for (int32_t i = 0; i < 3; ++i) c.pos[i] = o.pos[i];
        c.heading = o.heading;
        // From +y toward +x, as headings count; the flight's own scratch stays untouched.
        const VekCraft& k = crafts[slot];
        const double a = std::atan2((double)k.target_point[0] - o.pos[0], (double)k.target_point[1] - o.pos[1]);
        c.bearing = (uint16_t)(int32_t)std::lround(a * 32768.0 / 3.14159265358979323846);
        out->push_back(c);
    }
}

struct Recorder {
    std::vector<std::string>* lines;
    std::vector<FlightScenarioCraft>* start = nullptr;
    int32_t frame = 0;
    uint16_t messages_seen = 0;
    int32_t music_seen = 0;
    int32_t pilot_updates_seen = 0;
    uint8_t outcome_seen = 0;
    uint8_t end_seen = 0;
    int16_t error_seen = RAVIK_ERR_NONE;
    uint32_t explosions_seen = 0;
    int32_t kills_seen = 0;
    int32_t score_seen = 0;
    bool fill = false;
    bool flying = false;
    uint16_t static_bolt_seen = 0;   // identity of the last static's bolt reported
    int16_t gate_seen = 0;
    uint8_t level_seen = 0;
    uint8_t tallies_seen[VEK_FLIGHT_GROUPS][VEK_TALLY_SIZE] = {};
    uint8_t goals_seen[VEK_FLIGHT_GROUPS] = {};

    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[160];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        char head[32];
        snprintf(head, sizeof head, "frame %d ", frame);
        lines->push_back(std::string(head) + buf);
    }
    void events(void)
    {
        while (messages_seen < messagecnt && messages_seen < MSG_QUEUE) {
            line("message %u", (unsigned)messagequeue[messages_seen].number);
            ++messages_seen;
        }
        if (messagecnt < messages_seen) messages_seen = messagecnt;
        if (fscript_requestedsequence != music_seen) {
            music_seen = fscript_requestedsequence;
            line("music %d", music_seen);
        }
        if (fediskio_pilotrecordupdates != pilot_updates_seen) {
            pilot_updates_seen = fediskio_pilotrecordupdates;
            line("pilot update %d", pilot_updates_seen);
        }
        if (xerror_Get_Ravik_Error() != error_seen) {
            error_seen = xerror_Get_Ravik_Error();
            line("library error %d", (int)error_seen);
        }
        if (collide_explosioncount != explosions_seen) {
            explosions_seen = collide_explosioncount;
            line("explosions %u", (unsigned)explosions_seen);
        }
        int32_t kills = 0;
        for (const auto& side : mission.destroyed) {
            for (uint8_t n : side) kills += n;
        }
        if (kills != kills_seen) {
            kills_seen = kills;
            line("kills %d", kills);
        }
        if (mission.score != score_seen) {
            score_seen = mission.score;
            line("score %d", (int)score_seen);
        }
        for (int32_t slot = VEK_MOVER_FIRST_SLOT; slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++slot) {
            const VekObject& o = objects[slot];
            if (o.species == 0 || o.family != 1 || o.owner < VEK_HANDLE_STATIC ||
                o.owner >= (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS || (uint16_t)(o.identity - static_bolt_seen) > 0x7FFF ||
                o.identity == static_bolt_seen)
                continue;
            static_bolt_seen = o.identity;
            line("static %u fires %u at %u clock %u:%02u.%03d", (unsigned)(o.owner - VEK_HANDLE_STATIC), (unsigned)o.species,
                 (unsigned)warheads[slot - VEK_MOVER_FIRST_SLOT].target, (unsigned)date.minutes, (unsigned)date.seconds, (int)date.ticks);
        }
        if (mission.training && flying) {
            if (currentgate != gate_seen) {
                gate_seen = currentgate;
                line("gate %d time %u:%02u", (int)currentgate, (unsigned)timeleft.minutes, (unsigned)timeleft.seconds);
            }
            if (mission.training_level != level_seen) {
                level_seen = mission.training_level;
                line("level %u time %u:%02u bonus %d", (unsigned)level_seen, (unsigned)timeleft.minutes,
                     (unsigned)timeleft.seconds, (int)mission.bonus_points);
            }
        }
        for (int32_t g = 0; g < VEK_FLIGHT_GROUPS; ++g) {
            static const int32_t kTallies[] = {VEK_TALLY_CREATED,  VEK_TALLY_DESTROYED, VEK_TALLY_HYPERSPACE,
                                               VEK_TALLY_HANGAR,   VEK_TALLY_CAPTURED,  VEK_TALLY_INSPECTED,
                                               VEK_TALLY_BOARDED,  VEK_TALLY_BOARDING_DONE};
            for (int32_t t : kTallies) {
                if (fgstatus[g].tally[t] != tallies_seen[g][t]) {
                    tallies_seen[g][t] = fgstatus[g].tally[t];
                    line("group %d tally %d = %u", (int)g, (int)t, (unsigned)tallies_seen[g][t]);
                }
            }
            if (mission.group_goal[0][g] != goals_seen[g]) {
                goals_seen[g] = mission.group_goal[0][g];
                line("group %d goal %u", (int)g, (unsigned)goals_seen[g]);
            }
        }
        if (mission.outcome != outcome_seen || mission.end_state != end_seen) {
            outcome_seen = mission.outcome;
            end_seen = mission.end_state;
            line("outcome %u end %u", (unsigned)outcome_seen, (unsigned)end_seen);
        }
    }
};

Recorder* s_recorder = nullptr;

// The flight's text table, fonts and species archives.
void flight_files(FlightStorageFake* storage)
{
    for (const FlightFile& f : FlightFiles_Build(s_species_archive, s_species_archive_number))
        storage->put(kPlayerStorage, f.path, f.bytes);
}

void on_phase(const VekSimulatorTaskState* state, uint32_t from)
{
    if (!s_recorder) return;
    s_recorder->events();
    s_recorder->line("phase %u -> %u", (unsigned)from, (unsigned)state->phase);
    s_recorder->flying = state->phase == VEK_PHASE_FLYING;
    if (state->phase == VEK_PHASE_FLYING && s_recorder->start->empty()) snapshot_craft(s_recorder->start);
    if (state->phase == VEK_PHASE_FLYING && s_recorder->fill) fill_object_slots();
}

void reset_all(void)
{
    ravik_task_clear_all();
    xmem_Close_Memory();
    // Palette retrace bookings of an earlier run would hold the task stack back; the
    // raster layer and the classic video go back to their start so nothing points into
    // a picture buffer the display switch freed.
    xpal_Destroy_Palette_Module();
    rtsvga2_reset();
    xvesa_Destroy_VESA_Module();
    VekClassicDisplay_Reset();
    FlightWorld_Reset();
    VekFlightFrame_Reset();
    VekFlightScreen_Reset();
    VekFlightTiming_EndSession();
    VekFlightTimingState_Reset();
    VekAiLead_Reset();
    VekChaseCamera_Reset();
    VekSimClock_Init();
    VekFlightClock_Rebase();
    tickcounter = 0;
    frameticks = 0;
    lastcounter = 0;
    calcframerate = 0;
    replayviewmode = 0;
    replayavailable = 0;
    fediskio_pilotrecordupdates = 0;
    collide_explosioncount = 0;
    currentgate = 0;
    gate_render_reference_object = 0;
    for (int16_t& t : gatetimer) t = 0;
    for (int32_t i = 0; i < GATE_HISTORY; ++i) {
        gatepreviousx[i] = gatepreviousy[i] = gatepreviousz[i] = 0;
        gatepreviousheading[i] = gatepreviouspitch[i] = gatepreviousroll[i] = 0;
    }
    s_species_archive.clear();
    s_species_archive_number = 0;
    s_jumped = false;
    hyperspaceflag = 0;
    hyperabortflag = 0;
    hyperticks = 0;
    xerror_Clear_Ravik_Error();
    int16_t key;
    (void)VekFlightRequest_ConsumeInfoRoom();
    (void)VekFlightRequest_ConsumeRoomKey(&key);
    (void)VekFlightRequest_ConsumeReplayViewer();
}

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    template <class T>
    void value(const T& v)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
        for (size_t i = 0; i < sizeof v; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
};

uint64_t scenario_hash(void)
{
    Fnv f;
    f.value(FlightWorld_Hash());
    f.value(tickcounter);
    f.value(frameticks);
    f.value(framerate);
    f.value(lastcounter);
    f.value(calcframerate);
    f.value(hyperspaceflag);
    f.value(stars);
    f.value(currenttarget);
    f.value(blinkticks);
    f.value(targetblinkstate);
    return f.h;
}

// The state a replay state image and the flight checkpoint carry, kept across a
// cleared world.
struct Saved {
    std::vector<uint8_t> checkpoint;
    VekObject objects_[VEK_OBJECT_SLOTS];
    VekCraft crafts_[VEK_CRAFT_SLOTS];
    VekMover warheads_[VEK_MOVER_RECORDS];
    VekStaticObject statics_[VEK_STATIC_SLOTS];
    MissionFile header_;
    EFGStruct groups_[VEK_FLIGHT_GROUPS];
    VekRadioMessage radio_[VEK_RADIO_MESSAGES];
    VekMissionGoal goals_[VEK_MISSION_GOALS];
    VekGroupStatus status_[VEK_FLIGHT_GROUPS];
    VekMissionState mission_;
    VekPlayerState player_;
    VekSpecies species_[VEK_SPECIES_COUNT];
    VekSpec spec_[VEK_SPEC_COUNT];
    int16_t timers_[VEK_TIMERS];
    VekMissionClock date_;
    VekTimeLeft timeleft_;
    uint8_t backdrop_position_[VEK_BACKDROP_SLOTS];
    uint8_t backdrop_species_[VEK_BACKDROP_SLOTS];
    uint16_t idnumber_;
    uint16_t seed_, altseed_, random_, altrandom_;
    uint16_t tickcounter_, frameticks_, framerate_, lastcounter_;
    uint8_t calcframerate_, hyperspace_;
    int16_t blinkticks_;
    uint16_t blinkstate_, currenttarget_;
    VekQueuedMessage queue_[MSG_QUEUE];
    uint16_t messagecnt_;
    decltype(camera) camera_;
    decltype(currentdebrisslot) debrisslot_;
    int16_t faces_[6];
    int16_t currentgate_;
    int16_t gatetimer_[3];
    int32_t gatex_[GATE_HISTORY], gatey_[GATE_HISTORY], gatez_[GATE_HISTORY];
    uint16_t gateh_[GATE_HISTORY], gatep_[GATE_HISTORY], gater_[GATE_HISTORY];
};

bool checkpoint_round_trip(FlightStorageFake* storage)
{
    static Saved s;
    if (fediskio_tryopenfile(kPlayerStorage, "scenario.chk", "wb", 0) != 1) return false;
    bool ok = VekFlightCheckpoint_Write(fileptr);
    fediskio_tryclosefile(0);
    if (!ok) return false;
    s.checkpoint = storage->get(kPlayerStorage, "scenario.chk");
#define KEEP(dst, src) memcpy(&(dst), &(src), sizeof(dst))
    KEEP(s.objects_, objects); KEEP(s.crafts_, crafts); KEEP(s.warheads_, warheads);
    KEEP(s.statics_, staticobjects); KEEP(s.header_, mission_file_header); KEEP(s.groups_, fg_array);
    KEEP(s.radio_, radiomsg); KEEP(s.goals_, cut); KEEP(s.status_, fgstatus); KEEP(s.mission_, mission);
    KEEP(s.player_, pstate); KEEP(s.species_, species_table); KEEP(s.spec_, spec_data);
    KEEP(s.timers_, timers); KEEP(s.date_, date); KEEP(s.timeleft_, timeleft);
    KEEP(s.backdrop_position_, backdropposition); KEEP(s.backdrop_species_, backdropspecies);
    KEEP(s.queue_, messagequeue);
    KEEP(s.gatetimer_, gatetimer); KEEP(s.gatex_, gatepreviousx); KEEP(s.gatey_, gatepreviousy);
    KEEP(s.gatez_, gatepreviousz); KEEP(s.gateh_, gatepreviousheading); KEEP(s.gatep_, gatepreviouspitch);
    KEEP(s.gater_, gatepreviousroll);
    s.currentgate_ = currentgate;
    s.messagecnt_ = messagecnt;
    KEEP(s.camera_, camera);
    s.debrisslot_ = currentdebrisslot;
    int16_t* const faces[6] = {&backdropfrontcnt, &backdropbackcnt, &backdropleftcnt,
                               &backdroprightcnt, &backdroptopcnt, &backdropbottomcnt};
    for (int32_t i = 0; i < 6; ++i) s.faces_[i] = *faces[i];
    s.idnumber_ = idnumber;
    s.seed_ = math2_randomseed; s.altseed_ = math2_altrandomseed;
    s.random_ = randomnumber; s.altrandom_ = altrandomnumber;
    s.tickcounter_ = tickcounter; s.frameticks_ = frameticks; s.framerate_ = framerate;
    s.lastcounter_ = lastcounter; s.calcframerate_ = calcframerate; s.hyperspace_ = hyperspaceflag;
    s.blinkticks_ = blinkticks; s.blinkstate_ = targetblinkstate; s.currenttarget_ = currenttarget;

    // Cleared state: the world, the timing and the frame globals. The star table is not
    // cleared: it comes from a fixed generator and is the same in every flight.
    const int32_t music = fscript_requestedsequence;
    const int32_t updates = fediskio_pilotrecordupdates;
    FlightWorld_Reset();
    VekFlightFrame_Reset();
    VekFlightTimingState_Reset();
    VekAiLead_Reset();
    VekChaseCamera_Reset();
    tickcounter = frameticks = framerate = lastcounter = 0;
    calcframerate = 0;
    currentgate = 0;
    memset(gatetimer, 0, sizeof gatetimer);
    memset(gatepreviousx, 0, sizeof gatepreviousx);
    memset(gatepreviousheading, 0, sizeof gatepreviousheading);
    fscript_requestedsequence = music;
    fediskio_pilotrecordupdates = updates;

    KEEP(objects, s.objects_); KEEP(crafts, s.crafts_); KEEP(warheads, s.warheads_);
    KEEP(staticobjects, s.statics_); KEEP(mission_file_header, s.header_); KEEP(fg_array, s.groups_);
    KEEP(radiomsg, s.radio_); KEEP(cut, s.goals_); KEEP(fgstatus, s.status_); KEEP(mission, s.mission_);
    KEEP(pstate, s.player_); KEEP(species_table, s.species_); KEEP(spec_data, s.spec_);
    KEEP(timers, s.timers_); KEEP(date, s.date_); KEEP(timeleft, s.timeleft_);
    KEEP(backdropposition, s.backdrop_position_); KEEP(backdropspecies, s.backdrop_species_);
    KEEP(messagequeue, s.queue_);
    KEEP(gatetimer, s.gatetimer_); KEEP(gatepreviousx, s.gatex_); KEEP(gatepreviousy, s.gatey_);
    KEEP(gatepreviousz, s.gatez_); KEEP(gatepreviousheading, s.gateh_); KEEP(gatepreviouspitch, s.gatep_);
    KEEP(gatepreviousroll, s.gater_);
    currentgate = s.currentgate_;
#undef KEEP
    messagecnt = s.messagecnt_;
    memcpy(&camera, &s.camera_, sizeof camera);
    currentdebrisslot = s.debrisslot_;
    for (int32_t i = 0; i < 6; ++i) *faces[i] = s.faces_[i];
    idnumber = s.idnumber_;
    math2_randomseed = s.seed_; math2_altrandomseed = s.altseed_;
    randomnumber = s.random_; altrandomnumber = s.altrandom_;
    tickcounter = s.tickcounter_; frameticks = s.frameticks_; framerate = s.framerate_;
    lastcounter = s.lastcounter_; calcframerate = s.calcframerate_; hyperspaceflag = s.hyperspace_;
    blinkticks = s.blinkticks_; targetblinkstate = s.blinkstate_; currenttarget = s.currenttarget_;

    storage->put(kPlayerStorage, "scenario.load", s.checkpoint);
    if (fediskio_tryopenfile(kPlayerStorage, "scenario.load", "rb", 0) != 1) return false;
    ok = VekFlightCheckpoint_Read(fileptr);
    fediskio_tryclosefile(0);
    return ok;
}

void write_png(const std::string& path)
{
    enum { W = 256, H = 256 };
    static uint8_t pixels[W * H];
    static uint8_t palette[256 * 3];
    memset(pixels, 0, sizeof pixels);
    memset(palette, 0, sizeof palette);
    const uint8_t colours[][3] = {{0, 0, 0}, {10, 10, 16}, {63, 63, 63}, {20, 63, 20}, {63, 20, 20}, {63, 63, 10}, {20, 40, 63}};
    memcpy(palette, colours, sizeof colours);
    for (int32_t i = 0; i < W; i += 32) {
        for (int32_t j = 0; j < H; ++j) pixels[j * W + i] = pixels[i * W + j] = 1;
    }
    // Around the origin, 256 world units a pixel or as many more (a power of two) as
    // it takes to hold every object and static.
    long long reach = 0;
    for (const VekObject& o : objects) {
        if (o.species == 0) continue;
        reach = std::max({reach, std::llabs((long long)o.pos[0]), std::llabs((long long)o.pos[1])});
    }
    for (const VekStaticObject& st : staticobjects) {
        if (st.species == 0) continue;
        reach = std::max({reach, std::llabs((long long)st.pos[0] * 256), std::llabs((long long)st.pos[1] * 256)});
    }
    int32_t shift = 8;
    while (shift < 24 && (reach >> shift) >= W / 2 - 2) ++shift;
    auto plot = [&](int32_t x, int32_t y, uint8_t c) {
        int32_t px = W / 2 + (int32_t)((int64_t)x >> shift);
        int32_t py = H / 2 - (int32_t)((int64_t)y >> shift);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                int32_t qx = px + dx, qy = py + dy;
                if (qx >= 0 && qx < W && qy >= 0 && qy < H) pixels[qy * W + qx] = c;
            }
    };
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        const VekObject& o = objects[slot];
        if (o.species == 0) continue;
        uint8_t c = slot == pstate.slot ? 2 : slot < VEK_CRAFT_SLOTS ? (o.side == 1 ? 3 : 4) : 5;
        plot(o.pos[0], o.pos[1], c);
    }
    for (const VekStaticObject& s : staticobjects) {
        if (s.species != 0) plot(s.pos[0] * 256, s.pos[1] * 256, 6);
    }
    ClassicWritePng(path, pixels, W, H, W, palette);
}

}  // namespace

std::vector<std::string> FlightScenario_Names(void)
{
    std::vector<std::string> names;
    for (const Scenario& s : kScenarios) names.push_back(s.name);
    return names;
}

uint64_t FlightScenario_Golden(const std::string& name)
{
    const Scenario* s = find(name);
    return s ? s->golden : 0;
}

namespace {

// Everything one scenario flight holds while it runs: the fakes it runs on and the
// values it changed that are given back at the end.
struct Session {
    FakeHost host;
    FlightStorageFake storage;
    FatalCapture fatal;
    VekFlightProfile saved_profile{};
    VekFlightProfile profile{};
    uint16_t saved_resolution = 0;
    int32_t saved_pitch = 0;
    int32_t saved_bpp = 0;
    Recorder recorder;
    bool begun = false;
    bool catalogue_ok = true;
    std::string catalogue_error;
};

Session* s_session = nullptr;

// Sets up the scenario's world and files and pushes the flight task; the recorder
// writes into `result`.
void open_session(Session* ss, const Scenario* scenario, const FlightScenarioOptions& options,
                  FlightScenarioResult* result)
{
    ss->saved_profile = *VekProfile_Flight();
    ss->saved_resolution = flightResolution;
    reset_all();
    ss->host.install();
    ss->profile = FlightTime_Profile(options.edition, options.rate);
    VekProfile_SetFlight(&ss->profile);
    ss->saved_pitch = g_surfacePitch;
    ss->saved_bpp = g_flight16bppBytesPerPixel;
    if (options.edition == 1) {
        g_displayMode = VekClassicDisplay_FlightMode();
        g_flight16bppBytesPerPixel = 1;
        g_surfacePitch = 640;
    }
    s_shipped = !options.synthetic;
    if (s_shipped) {
        char why[VEK_CATALOGUE_MESSAGE_BYTES];
        ss->catalogue_ok = VekCatalogue_LoadShipped(nullptr, why, sizeof why);
        if (!ss->catalogue_ok) ss->catalogue_error = why;
    } else {
        VekCatalogue_Unload();
        catalogue();
        if (scenario->species) scenario->species();
    }
    transitions_on = 1;
    if (s_shipped && scenario->shipped) scenario->shipped();
    flight_files(&ss->storage);
    math2_randomseed = 0x2357;

    VekFileSpec spec;
    scenario->build(&spec);
    const std::string file = "mission/" + options.scenario + ".vek";
    ss->storage.put(kPlayerStorage, file, VekFile_Build(spec));
    snprintf(missionfilename, sizeof missionfilename, "%s", file.c_str());

    ss->recorder.lines = &result->lines;
    ss->recorder.fill = scenario->fill_slots;
    ss->recorder.start = &result->craft_at_start;
    s_recorder = &ss->recorder;
    VekFlightTask_SetPhaseObserver(on_phase);
    ss->begun = VekFlightTask_Begin(0) != nullptr;
}

// One runtime tick of `us` simulated microseconds; false after a fatal exit.
bool step_session(Session* ss, int32_t us)
{
    VekSimClock_Advance(us);
    ss->host.now_us = VekSimClock_NowUs();
    ss->fatal.run([] { ravik_task_run_frame(); });
    return ss->fatal.count() == 0;
}

void close_session(Session* ss)
{
    VekFlightTask_SetPhaseObserver(nullptr);
    s_recorder = nullptr;
    reset_all();
    VekCatalogue_Unload();
    VekProfile_SetFlight(&ss->saved_profile);
    flightResolution = ss->saved_resolution;
    g_surfacePitch = ss->saved_pitch;
    g_flight16bppBytesPerPixel = ss->saved_bpp;
    VekFlightTiming_EndSession();
}

}  // namespace

FlightScenarioResult FlightScenario_Run(const FlightScenarioOptions& options)
{
    FlightScenarioResult result;
    const Scenario* scenario = find(options.scenario);
    if (!scenario) {
        result.error = "unknown scenario \"" + options.scenario + "\"";
        return result;
    }
    if (options.frames < 0 || options.rate > 2 || options.edition > 1) {
        result.error = "frames, rate or edition out of range";
        return result;
    }
    Session ss;
    open_session(&ss, scenario, options, &result);
    Recorder& recorder = ss.recorder;
    FatalCapture& fatal = ss.fatal;

    bool ended = false;
    if (!ss.catalogue_ok) {
        result.error = "the shipped catalogue: " + ss.catalogue_error;
    } else if (!ss.begun) {
        result.error = "the flight task was refused";
    } else {
        const int32_t total = options.frames + kAfterFrames;
        for (int32_t f = 0; f < total && !ravik_task_stack_empty() && fatal.count() == 0; ++f) {
            recorder.frame = f;
            if (f == options.frames && !ended) {
                // The run's frames are over: the mission ends and the flight winds down.
                ended = true;
                snapshot_craft(&result.craft_at_end);
                if (mission.end_state == 0) {
                    mission.outcome = 3;
                    mission.end_state = 1;
                    recorder.line("harness ends the mission");
                }
            }
            const uint32_t before = vek_drawnframes;
            if (scenario->each_frame && recorder.flying && !ended) scenario->each_frame();
            step_session(&ss, kTickUs);
            result.frames_run += (int32_t)(vek_drawnframes - before);
            recorder.events();
            if (f + 1 == options.checkpoint_at) {
                if (!checkpoint_round_trip(&ss.storage)) {
                    result.error = "the checkpoint could not be written or read";
                    break;
                }
                recorder.line("checkpoint restored");
            }
        }
        if (result.error.empty() && fatal.count() != 0) result.error = "fatal exit: " + fatal.message();
        if (result.error.empty() && !ravik_task_stack_empty()) result.error = "the flight did not end";
    }
    if (xerror_Get_Ravik_Error() != RAVIK_ERR_NONE) {
        char buf[48];
        snprintf(buf, sizeof buf, "library error %d", (int)xerror_Get_Ravik_Error());
        result.lines.push_back(buf);
    }
    result.hash = scenario_hash();
    char buf[40];
    snprintf(buf, sizeof buf, "hash %016llx", (unsigned long long)result.hash);
    result.lines.push_back(buf);
    if (!options.png.empty()) write_png(options.png);
    result.ok = result.error.empty();

    close_session(&ss);
    return result;
}

bool FlightScenario_Open(const FlightScenarioOptions& options, std::string* error)
{
    static FlightScenarioResult s_lines;
    const Scenario* scenario = find(options.scenario);
    std::string why;
    if (s_session) why = "a scenario flight is open already";
    else if (!scenario) why = "unknown scenario \"" + options.scenario + "\"";
    else if (options.frames < 0 || options.rate > 2 || options.edition > 1) why = "frames, rate or edition out of range";
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    s_lines = FlightScenarioResult{};
    s_session = new Session;
    open_session(s_session, scenario, options, &s_lines);
    bool ok = s_session->begun && s_session->catalogue_ok;
    for (int32_t f = 0; ok && f < options.frames; ++f) {
        s_session->recorder.frame = f;
        ok = step_session(s_session, kTickUs) && !ravik_task_stack_empty();
    }
    ok = ok && FlightScenario_Flying();
    if (!ok) {
        if (error) *error = s_session->fatal.count() ? "fatal exit: " + s_session->fatal.message() : "the flight is not flying";
        FlightScenario_Close();
    }
    return ok;
}

bool FlightScenario_Step(int32_t us)
{
    return s_session && us > 0 && us <= VEK_SIM_CLOCK_MAX_ADVANCE_US && step_session(s_session, us);
}

bool FlightScenario_Flying(void)
{
    return s_session && s_session->fatal.count() == 0 && !ravik_task_stack_empty() && mission.end_state == 0 &&
           hyperspaceflag == 0 && ravik_task_depth() == 2;
}

void FlightScenario_Close(void)
{
    if (!s_session) return;
    close_session(s_session);
    delete s_session;
    s_session = nullptr;
}

int FlightScenario_Main(int argc, char** argv)
{
    FlightScenarioOptions options;
    auto usage = []() {
        fprintf(stderr,
                "usage: flight_scenario --scenario NAME --frames N [--rate native|vek95|unlocked] "
                "[--edition vek95|vek98] [--checkpoint-at K] [--png FILE] [--catalogue shipped|synthetic] | --list\n");
        return 2;
    };
    bool have_scenario = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            printf("usage: flight_scenario --scenario NAME --frames N [options] | --list\n"
                   "Runs a synthetic mission through the real flight task on a simulated clock and prints\n"
                   "the phase trace, the events by frame and the world hash.\n"
                   "  --scenario NAME                the scenario to fly (--list names them)\n"
                   "  --frames N                     frames of 4 ms to run\n"
                   "  --rate native|vek95|unlocked   the flight update rate\n"
                   "  --edition vek95|vek98          the flight logic's edition (default vek95)\n"
                   "  --checkpoint-at K              save a checkpoint at frame K, restore it and go on\n"
                   "  --png FILE                     the last frame's classic picture as PNG\n"
                   "  --catalogue shipped|synthetic  the flight catalogue to fly on (default shipped)\n"
                   "  --list                         prints the scenarios, one per line\n"
                   "  --help                         prints this help\n");
            return 0;
        } else if (a == "--list") {
            for (const std::string& n : FlightScenario_Names()) printf("%s\n", n.c_str());
            return 0;
        } else if (a == "--scenario" && value(&v)) {
            options.scenario = v;
            have_scenario = true;
        } else if ((a == "--frames" || a == "--checkpoint-at") && value(&v)) {
            char* end = nullptr;
            long n = strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 0 || n > 1000000) return usage();
            (a == "--frames" ? options.frames : options.checkpoint_at) = (int32_t)n;
        } else if (a == "--rate" && value(&v)) {
            if (v == "native") options.rate = 0;
            else if (v == "vek95") options.rate = 1;
            else if (v == "unlocked") options.rate = 2;
            else return usage();
        } else if (a == "--edition" && value(&v)) {
            if (v == "vek95") options.edition = 0;
            else if (v == "vek98") options.edition = 1;
            else return usage();
        } else if (a == "--png" && value(&v)) {
            options.png = v;
        } else if (a == "--catalogue" && value(&v)) {
            if (v == "shipped") options.synthetic = false;
            else if (v == "synthetic") options.synthetic = true;
            else return usage();
        } else {
            return usage();
        }
    }
    if (!have_scenario) return usage();
    FlightScenarioResult r = FlightScenario_Run(options);
    for (const std::string& line : r.lines) printf("%s\n", line.c_str());
    if (!r.ok) {
        fprintf(stderr, "flight_scenario: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

int32_t FlightScenario_Refill(int32_t free_shot_slots)
{
    if (!s_session) return 0;
    const uint16_t groups = mission_file_header.group_count;
    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        if (objects[slot].species != 0) continue;
        const uint8_t g = objects[slot].flight_group;
        if (g >= groups || g >= VEK_FLIGHT_GROUPS || fg_array[g].player_flag != 0 || fg_array[g].craft_type <= 0) continue;
        VekGroupStatus& st = fgstatus[g];
        // A new craft beyond the group's count: the tally makes room for one more.
        if (st.tally[VEK_TALLY_CREATED] >= 250) st.tally[VEK_TALLY_CREATED] = st.tally[VEK_TALLY_TO_CREATE] = 0;
        st.tally[VEK_TALLY_TO_CREATE] = (uint8_t)(st.tally[VEK_TALLY_CREATED] + 1);
        leaderflag = 255;
        for (int32_t k = 0; k < VEK_CRAFT_SLOTS; ++k) {
            if (objects[k].species != 0 && objects[k].family == 0 && objects[k].flight_group == g && crafts[k].leader == 255) {
                leaderflag = (uint8_t)k;
                break;
            }
        }
        fgcnt = g;
        const uint8_t member = crafts[slot].member;
        objects[slot].flight_group = 255;  // asked once: a refused creation is not retried
        (void)create_createflightgroup(member);
    }
    fill_object_slots(free_shot_slots);
    int32_t live = 0;
    for (const VekObject& o : objects) live += o.species != 0;
    return live;
}
