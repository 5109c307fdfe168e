#include "game/flight/support/flight_scenario.h"

#include "app/vek_classic_display.h"
#include "app/vek_input.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "remaster/vek_snapshot_capture.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/render/vek_billboard_capture.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "services/vek_sim_clock.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/cockpit/vek_panel_view_buffers.h"
#include "game/cockpit/panelrts.h"
#include "game/render/rtsvga2_stars.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/replay_viewer.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/laser.h"
#include "game/flight/create_debris.h"
#include "game/render/anim.h"
#include "game/render/vek_camera.h"
#include "game/flight/fediskio.h"
#include "game/flight/gate.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/math2.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/first_battle.h"
#include "game/flight/support/first_battle_models.h"
#include "game/flight/support/flight_files.h"
#include "game/cockpit/support/map_icons_builder.h"
#include "support/strings_file.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "app/vek_replay_timing.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/support/vek_writer.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_catalogue.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_world.h"
#include "game/frontend/rooms.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"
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
#include "game/render/vek_model_samples.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/logbuf2.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_surface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum : int32_t {
    kTickUs = 14286,          // one runtime tick per harness frame (a 70 Hz display)
    kAfterFrames = 64,        // ticks allowed for the after-flight phases
    kFlyingWithin = 1000,     // ticks a flight may take to fly once the frames are over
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
    uint64_t golden;  // golden_frames frames, native rate, VEK95 edition, shipped catalogue
    void (*species)(void) = nullptr;  // catalogue rows only this scenario uses
    void (*each_frame)(void) = nullptr;  // before every frame while flying (the pilot's hands)
    void (*shipped)(void) = nullptr;  // set-up on the shipped catalogue (rows stay as shipped)
    const char* keys = nullptr;  // the player's key script
    int32_t golden_frames = 300;  // the frames of the kept hash's run
    int32_t frames = 1500;  // the run's own length: what the scenario shows has happened by then
    void (*after_frame)(void) = nullptr;  // after every frame while flying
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

// On the shipped catalogue the battle is fought: side 1 flies a flight of shield
// fighters and three of line fighters, side 2 line fighters and a flight of
// interceptors, each group ordered to attack the other side; both sides lose craft.
void battle_orders(EFGStruct* f, uint8_t side, int32_t g)
{
    f->craft_type = side == 1 ? (int8_t)(g == 0 ? 5 : 2) : (int8_t)(g == 3 ? 1 : 2);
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
    if (s_shipped) player.craft_type = 5;  // the shield fighter, which has a cockpit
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

// Entries of one species archive for scenarios that need shapes (empty: none), and
// which of the three it is.
std::vector<uint8_t> s_species_archive;
int32_t s_species_archive_number = 0;
// The VEK98 flight draws and measures the first battle's craft from the generated VEK98
// installation's model (set with the first battle's shapes).
bool s_first_battle_models = false;

// The battle's stand-ins: inert space dust of no flight group and no owner, which
// neither collides nor counts as anyone's shot, in the slots beyond the craft, each
// with its own place, so that the world holds 120 live objects between frames. The
// ranges the fight takes its objects from give their top slots back for each frame:
// the player's bolts, the computer craft's shots, loose components and explosions.
struct SlotRange {
    int32_t first, end, reserve;
};
const SlotRange kFightRanges[] = {{32, 48, 4}, {48, 80, 12}, {80, 96, 4}, {96, 112, 8}};
enum : uint8_t { kStandIn = 110 };  // space dust: a sprite, none of which the harness loads

bool is_stand_in(int32_t slot)
{
    const VekObject& o = objects[slot];
    return o.species == kStandIn && o.family == 3 && o.genus == 11 && o.owner == VEK_HANDLE_NONE && slot < 112;
}

// Every free slot beyond the craft takes a stand-in, but for the top `free_shots`
// slots of the computer craft's shots.
void fill_object_slots(int32_t free_shots = 0)
{
    for (int32_t slot = VEK_CRAFT_SLOTS; slot < VEK_OBJECT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        if (o.species != 0 || (slot >= 80 - free_shots && slot < 80)) continue;
        void* const companion = o.companion;
        o = VekObject{};
        o.companion = companion;
        o.identity = idnumber++;
        o.species = kStandIn;
        o.family = 3;
        o.genus = 11;
        o.owner = VEK_HANDLE_NONE;
        o.flight_group = 255;
        o.pos[0] = (slot * 7919) % 20000 - 10000;
        o.pos[1] = (slot * 104729) % 20000 - 10000;
        o.pos[2] = (slot * 1299709) % 20000 - 10000;
        for (int32_t a = 0; a < 3; ++a) o.prev_pos[a] = o.pos[a];
        o.life = 0x7FFF;
        o.dirdirty = 1;
        o.matrixdirty = 1;
    }
}

// The top slots of each range the fight takes from are given back where stand-ins
// hold them.
void free_fight_slots(void)
{
    for (const SlotRange& r : kFightRanges)
        for (int32_t slot = r.end - r.reserve; slot < r.end; ++slot)
            if (is_stand_in(slot)) objects[slot].species = 0;
}

// The battle between frames: every slot in use.
void fill_after_frame(void) { fill_object_slots(); }

// A craft's classic shape for the battle, as a species archive entry (two bytes
// skipped): the sample ship, its header carrying the craft's extents and size (twice
// the catalogue's half lengths), which the flight takes from a loaded shape.
std::vector<uint8_t> battle_ship(int32_t species)
{
    std::vector<uint8_t> entry = {0, 0};
    const std::vector<uint8_t> ship = vekmodel_ship_sample("ship");
    entry.insert(entry.end(), ship.begin(), ship.end());
    const VekSpecies& sp = species_table[species];
    const VekSpec& row = spec_data[sp.spec];
    // Lengths along the shape's x, y and z: the row keeps them as x, z, y.
    const uint16_t header[4] = {(uint16_t)(2 * row.extents[0]), (uint16_t)(2 * row.extents[2]),
                                (uint16_t)(2 * row.extents[1]), (uint16_t)(2 * sp.size)};
    for (int32_t i = 0; i < 4; ++i) {
        entry[2 + 6 + 2 * i] = (uint8_t)(header[i] & 0xFF);
        entry[2 + 7 + 2 * i] = (uint8_t)(header[i] >> 8);
    }
    return entry;
}

// The battle on the shipped catalogue: the pilot flies the shield fighter, with its
// cockpit, from where the battle starts (no arrival first), and every craft type of the
// battle has a classic shape, so that the pictures show the ships.
void battle_shipped(void)
{
    transitions_on = 0;
    if (VekProfile_UsesVek98Logic()) return;  // the VEK98 flight draws its models, not classic shapes
    std::map<int32_t, int32_t> entries;  // entry -> species
    int32_t archive = -1;
    for (const int8_t type : {1, 2, 5}) {
        const uint8_t species = speciesconvert[type];
        const VekSpecies& sp = species_table[species];
        entries[sp.entry] = species;
        archive = sp.archive;
    }
    RxaBuilder rxa;
    for (int32_t e = 0; e <= entries.rbegin()->first; ++e) {
        if (entries.count(e)) rxa.add("SHIP", "ship", battle_ship(entries[e]));
        else rxa.add("SHIP", "other", std::vector<uint8_t>(2, 0));
    }
    s_species_archive = rxa.build();
    s_species_archive_number = archive;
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
// gives species 98 and 99; the player flies the shield fighter, with its cockpit, and
// starts at the course (no arrival by hyperspace first).
void training_shipped(void)
{
    mission.training_craft = 5;
    transitions_on = 0;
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

// The player at the controls: a flight of two (the player and a wingman), a hostile
// pair of fighters and a transport ahead. The key script works the throttle, the views,
// the targets, the trigger, button chords, the energy and shield keys, the stick, the
// detail and brightness keys, a wingman order, time acceleration, the pause and a
// short press of button 2.
void build_player_controls(VekFileSpec* spec)
{
    EFGStruct player = group(kGunFighter, 2, 1);
    if (s_shipped) player.craft_type = 7;  // the assault fighter: two cannon banks, warheads, shields
    player.player_flag = 1;
    memcpy(player.name, "Red", 4);
    place(&player, 0, 0, 0, 0);
    spec->groups.push_back(player);
    EFGStruct raiders = group(kAgileFighter, 2, 2);
    memcpy(raiders.name, "Raider", 7);
    place(&raiders, 0, 2, -60, 0);
    spec->groups.push_back(raiders);
    EFGStruct transport = group(kTransport, 1, 2);
    memcpy(transport.name, "Hauler", 7);
    place(&transport, 0, -20, -120, 10);
    spec->groups.push_back(transport);
    memcpy(spec->header.body.side_names[0], "1Raiders", 9);  // side 2 is hostile
    spec->header.body.time_minutes = 5;
}

void player_controls_species(void)
{
    gun_fighter_species();
    agile_species();
    spec_data[3].shield_strength = 200;
}

const char kPlayerControlsKeys[] =
    "# throttle: full, down a step, a third\n"
    "160 key 8\n170 key 45\n180 key 91\n"
    "# views: left wing, forward, no cockpit and back\n"
    "190 key 52\n200 key 56\n210 key 46\n220 key 46\n"
    "# targets: nearest hostile, next, previous, store in preset 1, clear\n"
    "230 key 114\n240 key 116\n250 key 121\n260 ext 88\n270 key 111\n"
    "# a short press of button 2 picks what lies under the cross; clear it, recall preset 1\n"
    "280 buttons 2\n290 buttons 0\n300 key 111\n310 ext 63\n"
    "# the trigger\n"
    "320 buttons 1\n345 buttons 0\n"
    "# energy: cannon to shields, shields to cannon\n"
    "355 key 39\n365 key 59\n"
    "# chords: four buttons down to three (next weapon group), then released (shield mode)\n"
    "375 buttons 15\n385 buttons 7\n395 buttons 0\n"
    "# the stick\n"
    "405 stick 60 -30 20\n440 stick 0 0 0\n"
    "# shield mode by its key, detail, brightness\n"
    "450 key 115\n460 ext 32\n470 ext 48\n"
    "# the wingman is the first craft of the ring: tell it to wait, then to go on\n"
    "480 key 111\n490 key 116\n500 key 87\n520 key 71\n"
    "# time acceleration 2, 4, back to 1\n"
    "530 ext 20\n560 ext 20\n590 ext 20\n"
    "# pause and resume\n"
    "610 key 112\n650 key 112\n";

// The player's mission with goals to list: the transport to be destroyed (primary),
// all raiders too (secondary).
void build_rooms_tour(VekFileSpec* spec)
{
    build_player_controls(spec);
    spec->groups[2].goal_primary_code = 2;
    spec->groups[1].goal_secondary_code = 2;
}

// A walk round the in-flight rooms: the wingman targeted first, then the goals room,
// right round the ring (the map shown and left with the right arrow) to the message
// log, a line up there, on to the damage room, where the next system goes to the head
// of the repairs, on to the wingman room and the help room, back to the wingman room,
// where the second order is chosen with Enter and reaches the wingman after the visit,
// and at last the cockpit's Esc.
const char kRoomsTourKeys[] =
    "160 key 111\n170 key 116\n"
    "180 key 103\n190 ext 77\n"
    "193 ext 77\n"
    "196 ext 72\n198 ext 77\n"
    "200 ext 80\n210 key 13\n220 ext 77\n"
    "225 ext 77\n232 ext 75\n"
    "236 ext 80\n240 key 13\n"
    "280 key 27\n";

// The cockpit's views on the player-controls mission: the look keys around, the high
// angle and back, the cockpit hidden and shown, a target and its threat view and back,
// the cockpit redrawn (key 174) and the view straight up.
const char kCockpitViewsKeys[] =
    "# throttle a third; look left, right, back, forward\n"
    "150 key 91\n160 key 52\n180 key 54\n200 key 50\n220 key 56\n"
    "# the high angle on, a look left there, off again\n"
    "240 key 48\n260 key 52\n280 key 48\n300 key 56\n"
    "# the cockpit hidden and shown\n"
    "320 key 46\n340 key 46\n"
    "# the nearest hostile, its threat view, back to the cockpit\n"
    "360 key 114\n380 key 122\n440 key 122\n"
    "# the cockpit redrawn, the view straight up, forward\n"
    "460 ext 46\n480 key 53\n500 key 56\n";

// The first battle of a generated installation, flown without hands.
void build_first_battle(VekFileSpec* spec) { spec->groups = FirstBattle_Groups(); }

// Its craft drawn from the generated installation's shapes.
void first_battle_shapes(void)
{
    s_species_archive = FirstBattle_SpeciesArchive();
    s_species_archive_number = 0;
    s_first_battle_models = true;
}

// Goldens: the world hash on the shipped catalogue after 300 frames at the native rate
// on VEK95, except the arrival's, taken after 1000 (its jump alone takes some 565
// frames), the battle's, taken after 1000 (both sides have lost craft by then), and the
// player's controls', taken after 720 (the key script's length).
const Scenario kScenarios[] = {
    {"one-group", build_one_group, false, 0x6ade4daed63b1049ull, nullptr, nullptr, nullptr, nullptr, 300, 1500},
    // Ten seconds after the arrival the pilot jumps on: the flight ends itself near frame 2200.
    {"hyperspace-arrival", build_hyperspace_arrival, false, 0xdedbe57e10bb4304ull, nullptr, leave_after_ten_seconds,
     nullptr, nullptr, 1000, 2400},
    // Both sides have lost craft by frame 1000.
    {"battle-120", build_battle, true, 0x49543fb7ebc010adull, nullptr, free_fight_slots, battle_shipped, nullptr, 1000,
     3000, fill_after_frame},
    // A lap of the course takes under half a minute.
    {"formation-waypoints", build_formation_waypoints, false, 0x3f3bc2bd18db1db5ull, agile_species, nullptr, nullptr,
     nullptr, 300, 2240},
    // The transport is destroyed and the pilot leaves: the flight ends itself near frame 1440.
    {"fighter-attacks-transport", build_fighter_attacks_transport, false, 0x5c6bedb50b5b0d8bull, gun_fighter_species,
     hold_trigger, start_in_the_area, nullptr, 300, 1600},
    // The escort leaves, its goal is met and the pilot leaves: the flight ends itself near frame 2170.
    {"escort-hyperspace", build_escort_hyperspace, false, 0x6b2efc9d98b5347aull, mission_orders_species,
     leave_when_done, start_in_the_area, nullptr, 300, 2400},
    // The transport is captured near frame 1200.
    {"boarding-capture", build_boarding_capture, false, 0xf67627a9b458cc1bull, mission_orders_species, nullptr,
     nullptr, nullptr, 300, 1400},
    // The carrier has dropped both craft near frame 3580.
    {"carrier-dropoff", build_carrier_dropoff, false, 0x568374789b40ab63ull, mission_orders_species, nullptr,
     nullptr, nullptr, 300, 3700},
    // The mines' first two shots have hit near frame 900.
    {"minefield", build_minefield, false, 0x6f2f1f00913622aeull, minefield_species, nullptr, nullptr, nullptr, 300,
     1000},
    // Level 8's lap and level 9's start near frame 310.
    {"training-lap", build_training, false, 0x6899dd8e99de1434ull, training_species, fly_the_course, training_shipped,
     nullptr, 300, 500},
    // The key script is over at frame 650.
    {"player-controls", build_player_controls, false, 0x84525c131e4f86c3ull, player_controls_species, nullptr,
     start_in_the_area, kPlayerControlsKeys, 720, 800},
    // The key script is over at frame 280; the run goes on well past it, so that the
    // middle of the run, where a checkpoint is tried, lies after the visit.
    {"rooms-tour", build_rooms_tour, false, 0x76d7d0f27c8bbd8aull, player_controls_species, nullptr, start_in_the_area,
     kRoomsTourKeys, 320, 600},
    // The key script is over at frame 500.
    {"cockpit-views", build_player_controls, false, 0x1f4536a0529e4292ull, player_controls_species, nullptr, start_in_the_area,
     kCockpitViewsKeys, 540, 600},
    // Both sides have hit and destroyed craft of the other near frame 400.
    {"first-battle", build_first_battle, false, 0x7b6455d8d2ed6b46ull, nullptr, nullptr, first_battle_shapes, nullptr, 300, 700},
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
    const FlightScenarioOptions* options = nullptr;
    std::vector<FlightScenarioCraft>* start = nullptr;
    int32_t frame = 0;
    uint16_t message_seen = MSG_NONE;  // the message on the line and when it was made
    uint32_t message_made = 0;
    uint16_t target_seen = 0xFFFF;
    uint8_t view_seen = 0;
    int32_t music_seen = 0;
    int32_t mood_seen = 0;
    uint8_t combat_seen = 0;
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
        // A message reaches the line when it is made or when the one before it ran out.
        const VekRadioMessage& shown = messagequeue[0];
        const uint32_t made = (uint32_t)shown.ticks | (uint32_t)shown.seconds << 16 | (uint32_t)shown.minutes << 24;
        if (shown.number != MSG_NONE && (shown.number != message_seen || made != message_made)) {
            line("message %u", (unsigned)shown.number);
        }
        message_seen = shown.number;
        message_made = made;
        if (flying && pstate.target != target_seen) {
            target_seen = pstate.target;
            line("target %u", (unsigned)target_seen);
        }
        if (flying && camera.view != view_seen) {
            view_seen = camera.view;
            line("view %u", (unsigned)view_seen);
        }
        if (lastmusicstate != mood_seen) {
            mood_seen = lastmusicstate;
            line("mood %d", mood_seen);
        }
        if (entercombatflag != combat_seen) {
            combat_seen = entercombatflag;
            line("combat %u", (unsigned)combat_seen);
        }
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

std::vector<uint8_t> bytes_of(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 3);
    return b;
}

// The flight's text table, fonts, species archives, the map room's icons and the music bank.
// With room_orders the ten wingman orders follow the texts (cells 685-694), each
// carrying its flight key at characters 6 and 7.
void flight_files(FlightStorageFake* storage, bool room_orders = false)
{
    // The same bytes for the same species archive: built once for it (building them is
    // a good part of a session's setting up in the sanitizer build).
    static std::vector<FlightFile> s_files;
    static std::vector<uint8_t> s_files_archive;
    static int32_t s_files_number = -1;
    if (s_files.empty() || s_files_archive != s_species_archive || s_files_number != s_species_archive_number) {
        s_files = FlightFiles_Build(s_species_archive, s_species_archive_number);
        s_files_archive = s_species_archive;
        s_files_number = s_species_archive_number;
    }
    for (const FlightFile& f : s_files) storage->put(kPlayerStorage, f.path, f.bytes);
    if (room_orders) {
        std::vector<std::string> texts = FlightFiles_Texts(695);
        const char keys[] = "GWACHBEIRS";
        for (size_t i = 0; i < 10; ++i) texts[685 + i] = "order" + std::to_string(i) + keys[i] + keys[i];
        // The arrival report and the targeting message as an event and a radio message,
        // so that the message log has lines to show.
        texts[270 + 44] = "\x02" "t314 [arrived]";
        texts[270 + 177] = "\x01" "2t447";
        storage->put(kPlayerStorage, "strings.dat", VekStringsFile_Build(texts));
    }
    // The map room's icon files of both display sizes.
    static const std::vector<uint8_t> s_icons = MapIcons_File(false), s_icons640 = MapIcons_File(true);
    storage->put(kPlayerStorage, "RESOURCE\\mapicons.ico", s_icons);
    storage->put(kPlayerStorage, "RESOURCE\\icons640.ico", s_icons640);
    // The flight music bank (read with music on): one entry, no piece the script names,
    // so the script's loads fail quietly while the flight still picks its mood every 59
    // ticks.
    storage->put(kPlayerStorage, "RESOURCE\\adlib.rxa", RxaBuilder().add("GMID", "quiet", bytes_of(64, 3)).build());
}

void on_phase(const VekSimulatorTaskState* state, uint32_t from)
{
    if (!s_recorder) return;
    s_recorder->events();
    s_recorder->line("phase %u -> %u", (unsigned)from, (unsigned)state->phase);
    s_recorder->flying = state->phase == VEK_PHASE_FLYING;
    if (state->phase == VEK_PHASE_FLYING && s_recorder->start->empty()) snapshot_craft(s_recorder->start);
    if (state->phase == VEK_PHASE_FLYING && s_recorder->fill) fill_object_slots();
    if (s_recorder->options && s_recorder->options->on_phase) s_recorder->options->on_phase(from, state->phase);
}

void reset_all(void)
{
    ravik_task_clear_all();
    // What the snapshot captures keep between ticks.
    VekSnapshot_Reset();
    VekHudSnapshot_ResetRecorders();
    VekFlightSnapshot_ResetCameraBasis();
    VekBillboardCapture_BeginTick();
    // The cockpit's views and part pictures live in memory about to be released, and so
    // do the scan converter's edge stores.
    VekPanelViewBuffers_FreeAll();
    xtrans2_reset();
    // The flight's own release first: its handles and the pointers into them go back
    // to none.
    fediskio_FreeFlightHandles();
    xmem_Close_Memory();
    // Nor may the recorder's buffer or the far buffer point into the released memory.
    replaybufferstart = replayptr = nullptr;
    replaybuffercnt = 0;
    recordingreplay = 0;
    // Nor does the recording of an earlier run stay: a fresh process has none.
    replaytotalcnt = 0;
    replaytotalcntdown = 0;
    replayrandomseed = 0;
    VekReplayRecording_ResetDuration();
    farbufferptr = farbufferend = nullptr;
    for (uint8_t*& p : farbufferptrs) p = nullptr;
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
    s_first_battle_models = false;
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

// A 16-bit picture of the VEK98 display, through its pixel format.
bool write_surface_png(const std::string& path, int32_t w, int32_t h)
{
    const bool f555 = VekGameVek98_PixelFormat555();
    std::vector<uint8_t> pixels((size_t)w * h * 2);
    for (int32_t y = 0; y < h; ++y) memcpy(&pixels[(size_t)y * w * 2], vgapointer + lineaddressVGA[y], (size_t)w * 2);
    return ClassicWritePng16(path, pixels.data(), w, h, w * 2, f555);
}

// Runs `use` while the classic picture is readable. The VEK98 display's picture is
// readable only while its surface is locked: it is locked for the call and every
// pointer the lock set is put back.
template <class Use>
bool with_picture(Use use)
{
    if (vgapointer || !VekGameShell_DisplayUsesDx5()) return use();
    uint8_t* const keep_picture = vgapointer;
    uint8_t* const keep_base = xtrans2_videobaseptr;
    uint8_t* const keep_video = vesa_buff_gbl;
    VekGameVek98_LockFlightSurface();
    const bool done = use();
    VekGameVek98_UnlockFlightSurface();
    vgapointer = keep_picture;
    xtrans2_videobaseptr = keep_base;
    xvesa_Set_Video_Buffer(keep_video);
    return done;
}

// The flight palette as the pictures show it; entries 0-63 (the cockpit's), when no
// cockpit file has set them, as a grey ramp with a dark blue message line.
void picture_palette(uint8_t palette[768])
{
    memcpy(palette, rtsvga2_vgapalette, 768);
    bool cockpit_set = false;
    for (int32_t i = 0; i < 64 * 3; ++i) cockpit_set = cockpit_set || palette[i] != 0;
    if (cockpit_set) return;
    for (int32_t i = 0; i < 64; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = (uint8_t)i;
    const uint8_t line[3] = {4, 6, 18}, edge[3] = {16, 20, 40};
    memcpy(palette + 44 * 3, line, 3);
    memcpy(palette + 45 * 3, edge, 3);
}

// The classic flight picture as PNG: 8-bit through the flight palette, or the VEK98
// display's 16-bit picture.
bool write_classic_png(const std::string& path)
{
    return with_picture([&] {
        const int32_t w = rtsvga2_picturewidth(), h = rtsvga2_pictureheight();
        if (!vgapointer || w <= 0 || h <= 0) return false;
        if (rtsvga2_uses16bit()) return write_surface_png(path, w, h);
        std::vector<uint8_t> pixels((size_t)w * h);
        for (int32_t y = 0; y < h; ++y) memcpy(&pixels[(size_t)y * w], vgapointer + lineaddressVGA[y], (size_t)w);
        uint8_t palette[768];
        picture_palette(palette);
        return ClassicWritePng(path, pixels.data(), w, h, w, palette);
    });
}

// A part of the picture: rows top to bottom and columns left to right (exclusive).
struct PictureBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A hash of what the classic picture shows in rows `top` to `bottom` (exclusive, cut to
// the picture), leaving out the pixels of the `skip` boxes: the picture's size, the
// palette as the PNG has it and the rows' palette indexes, or the 16-bit pixels and
// their format. 0 when there is no picture.
uint64_t classic_picture_hash(int32_t top = 0, int32_t bottom = INT32_MAX, std::initializer_list<PictureBox> skip = {})
{
    uint64_t h = 0;
    (void)with_picture([&] {
        const int32_t w = rtsvga2_picturewidth(), ht = rtsvga2_pictureheight();
        if (!vgapointer || w <= 0 || ht <= 0) return false;
        uint64_t v = 0xcbf29ce484222325ull;
        // FNV-1a over 64-bit words: a picture is hashed every frame.
        auto mix = [&v](const uint8_t* bytes, size_t n) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t word;
                memcpy(&word, bytes + i, 8);  // a fixed size: one load, not a call
                v = (v ^ word) * 0x100000001b3ull;
            }
            if (i < n) {
                uint64_t word = 0;
                memcpy(&word, bytes + i, n - i);
                v = (v ^ word) * 0x100000001b3ull;
            }
        };
        const bool wide = rtsvga2_uses16bit();
        const int32_t size[4] = {w, ht, wide ? (VekGameVek98_PixelFormat555() ? 2 : 1) : 0, 0};
        mix(reinterpret_cast<const uint8_t*>(size), sizeof size);
        if (!wide) {
            uint8_t palette[768];
            picture_palette(palette);
            mix(palette, sizeof palette);
        }
        const size_t pixel = wide ? 2 : 1;
        std::vector<uint8_t> row((size_t)w * pixel);
        for (int32_t y = top < 0 ? 0 : top; y < ht && y < bottom; ++y) {
            const uint8_t* line = vgapointer + lineaddressVGA[y];
            bool skipped = false;
            for (const PictureBox& box : skip) skipped = skipped || (y >= box.top && y < box.bottom);
            if (!skipped) {
                mix(line, row.size());
                continue;
            }
            memcpy(row.data(), line, row.size());
            for (const PictureBox& box : skip)
                if (y >= box.top && y < box.bottom)
                    for (int32_t x = box.left < 0 ? 0 : box.left; x < box.right && x < w; ++x)
                        memset(&row[(size_t)x * pixel], 0, pixel);
            mix(row.data(), row.size());
        }
        h = v;
        return true;
    });
    return h;
}

// The places of the picture's two 3D views: the flight's and the target display's.
PictureBox view_box(void)
{
    const int32_t left = (int32_t)displaycorner_columns, top = (int32_t)displaycorner_lines;
    return PictureBox{left, top, left + pixelswide, top + pixelsdeep};
}

PictureBox target_display_box(void)
{
    const VekPanelInstrument& d = instruments[2];  // its size in the part and colour bytes
    return PictureBox{d.x, d.y, d.x + d.part, d.y + d.colour};
}

// A radar scope (0 the front, 1 the rear) with its blips and the target's bracket.
PictureBox radar_box(int32_t side)
{
    const VekPanelInstrument& c = instruments[side];
    const bool wide = flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
    const int32_t reach = (wide ? 44 : 18) + 8;
    return PictureBox{c.x - reach, c.y - reach, c.x + reach + 1, c.y + reach + 1};
}

int32_t parse_int(const std::string& word, int32_t low, int32_t high, bool* ok)
{
    char* end = nullptr;
    const long v = strtol(word.c_str(), &end, 10);
    if (word.empty() || *end || v < low || v > high) {
        *ok = false;
        return 0;
    }
    return (int32_t)v;
}

}  // namespace

bool FlightScenario_ParseKeys(const std::string& text, std::vector<FlightScenarioKey>* keys, std::string* error)
{
    std::vector<FlightScenarioKey> out;
    std::istringstream lines(text);
    std::string raw;
    for (int32_t number = 1; std::getline(lines, raw); ++number) {
        const size_t hash = raw.find('#');
        std::istringstream words(raw.substr(0, hash));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        bool ok = w.size() >= 2;
        FlightScenarioKey k;
        if (ok) k.frame = parse_int(w[0], 0, 1000000, &ok);
        size_t values = 0;
        int32_t low = 0, high = 0;
        if (!ok) {
        } else if (w[1] == "key") {
            k.kind = FlightScenarioKey::KEY, values = 1, low = 1, high = 255;
        } else if (w[1] == "ext") {
            k.kind = FlightScenarioKey::EXT, values = 1, low = 0, high = 255;
        } else if (w[1] == "buttons") {
            k.kind = FlightScenarioKey::BUTTONS, values = 1, low = 0, high = 15;
        } else if (w[1] == "stick") {
            k.kind = FlightScenarioKey::STICK, values = 3, low = -127, high = 127;
        } else {
            ok = false;
        }
        if (ok && w.size() != 2 + values) ok = false;
        for (size_t i = 0; ok && i < values; ++i) k.value[i] = (int16_t)parse_int(w[2 + i], low, high, &ok);
        if (!ok) {
            if (error) *error = "key script line " + std::to_string(number) + ": \"" + raw + "\"";
            return false;
        }
        out.push_back(k);
    }
    std::stable_sort(out.begin(), out.end(), [](const FlightScenarioKey& a, const FlightScenarioKey& b) { return a.frame < b.frame; });
    if (keys) *keys = out;
    return true;
}

std::vector<std::string> FlightScenario_Names(void)
{
    std::vector<std::string> names;
    for (const Scenario& s : kScenarios) names.push_back(s.name);
    return names;
}

int32_t FlightScenario_Frames(const std::string& name)
{
    const Scenario* s = find(name);
    return s ? s->frames : 0;
}

uint64_t FlightScenario_Golden(const std::string& name)
{
    const Scenario* s = find(name);
    return s ? s->golden : 0;
}

int32_t FlightScenario_GoldenFrames(const std::string& name)
{
    const Scenario* s = find(name);
    return s ? s->golden_frames : 0;
}

namespace {

// The shipped catalogue, read and parsed once in a process; each session installs it
// from the parsed document (parsing it again was most of setting a session up in the
// sanitizer build). False with the reason.
bool install_shipped_catalogue(char* why, size_t size)
{
    struct Parsed {
        NimbraConfigFile* document = nullptr;
        ~Parsed() { NimbraConfigFile_Destroy(document); }
    };
    static Parsed s_parsed;
    if (!s_parsed.document) {
        char folder[1024];
        if (!Nimbra_ApplicationPath("resources", folder, sizeof folder)) {
            snprintf(why, size, "the program's folder is not known");
            return false;
        }
        NimbraVfsDesc desc{};
        desc.resource_root = folder;
        desc.user_root = folder;  // never written
        NimbraVfs* vfs = NimbraVfs_Create(&desc);
        NimbraConfigError error{};
        const bool read = vfs && NimbraConfigFile_LoadYamlEx(vfs, NIMBRA_CONFIG_NO_ROOT, VEK_CATALOGUE_PATH,
                                                             &s_parsed.document, &error);
        if (vfs) NimbraVfs_Destroy(vfs);
        if (!read) {
            snprintf(why, size, "%s: %.200s", VEK_CATALOGUE_PATH, vfs ? error.message : "out of memory");
            return false;
        }
    }
    return VekCatalogue_Install(s_parsed.document, why, size);
}

// Everything one scenario flight holds while it runs: the fakes it runs on and the
// values it changed that are given back at the end.
struct Session {
    FlightScenarioOptions options;
    FakeHost host;
    FlightStorageFake storage;
    FatalCapture fatal;
    VekFlightProfile saved_profile{};
    VekFlightProfile profile{};
    uint16_t saved_resolution = 0;
    int32_t saved_pitch = 0;
    int32_t saved_bpp = 0;
    bool display_started = false;  // the VEK98 display's surfaces were made for the run
    bool display_opened = false;   // the VEK98 display was started, headless or not
    int32_t saved_sizes[4] = {};   // the VEK98 display's surface and display sizes
    Recorder recorder;
    VekSimulatorTaskState* sim = nullptr;  // the flight task's state on the stack
    bool begun = false;
    std::vector<FlightScenarioKey> keys;
    size_t next_key = 0;
    // The catalogue and the models the scenario flies on could be had (else the reason).
    bool setup_ok = true;
    std::string setup_error;
    FirstBattleModels* models = nullptr;  // a VEK98 first battle's model store
};

// The key script's events of harness frame f reach the key queue and the joystick.
// A run that starts at frame `first` (resumed from a checkpoint): the script's earlier
// events are over, but the joystick holds what its last button and stick events set.
// A button or stick event sets the fake host's first joystick, which holds it until the
// next one; other events leave it alone.
void hold_joystick(Session* ss, const FlightScenarioKey& k)
{
    if (k.kind == FlightScenarioKey::BUTTONS) {
        ss->host.joystick_count = 1;
        ss->host.joystick_buttons[0] = k.value[0];
    } else if (k.kind == FlightScenarioKey::STICK) {
        ss->host.joystick_count = 1;
        for (int32_t i = 0; i < 3; ++i) ss->host.joystick_axes[0][i] = k.value[i];
    }
}

void follow_keys(Session* ss, int32_t first)
{
    for (ss->next_key = 0; ss->next_key < ss->keys.size() && ss->keys[ss->next_key].frame < first; ++ss->next_key)
        hold_joystick(ss, ss->keys[ss->next_key]);
}

void feed_keys(Session* ss, int32_t f)
{
    for (; ss->next_key < ss->keys.size() && ss->keys[ss->next_key].frame <= f; ++ss->next_key) {
        const FlightScenarioKey& k = ss->keys[ss->next_key];
        if (k.frame < f) continue;
        switch (k.kind) {
        case FlightScenarioKey::KEY:
            VekInput_EnqueueKey(k.value[0]);
            break;
        case FlightScenarioKey::EXT:
            VekInput_EnqueueKey(0);
            VekInput_EnqueueKey(k.value[0]);
            break;
        case FlightScenarioKey::BUTTONS:
        case FlightScenarioKey::STICK:
            hold_joystick(ss, k);
            break;
        }
    }
}

Session* s_session = nullptr;

// Sets up the scenario's world and files and pushes the flight task; the recorder
// writes into `result`.
void open_session(Session* ss, const Scenario* scenario, const FlightScenarioOptions& options,
                  FlightScenarioResult* result, bool resuming = false)
{
    ss->saved_profile = *VekProfile_Flight();
    ss->saved_resolution = flightResolution;
    reset_all();
    ss->host.install();
    // The joystick's first three elements steer: x, y and roll.
    VekInputMapping identity{};
    for (int32_t a = 0; a < VEK_INPUT_AXIS_COUNT; ++a) identity.axes[a] = VekInputAxisEntry{(int8_t)(a < 3 ? a : -1), 0, 0.0f};
    VekInput_SetMapping(&identity);
    VekGameShell_ClearKeys();
    ss->profile = FlightTime_Profile(options.edition, options.rate);
    VekProfile_SetFlight(&ss->profile);
    ss->saved_pitch = g_surfacePitch;
    ss->saved_bpp = g_flight16bppBytesPerPixel;
    if (options.edition == 1) {
        g_displayMode = VekGameShell_FlightDisplayMode();
        g_flight16bppBytesPerPixel = 1;
        g_surfacePitch = 640;
        ss->saved_sizes[0] = g_surfaceWidth;
        ss->saved_sizes[1] = g_surfaceHeight;
        ss->saved_sizes[2] = g_displayWidth;
        ss->saved_sizes[3] = g_displayHeight;
        ss->display_opened = true;
        // A run that writes or hashes pictures draws the VEK98 flight on the display's
        // surfaces; any other run is headless, without surfaces by design, at the same
        // mode: the flight and its snapshots are the same either way.
        if (!options.out.empty() || options.picture_hashes)
            ss->display_started = Vek98Display_Startup((uint16_t)g_displayMode);
        else
            Vek98Display_StartHeadless((uint16_t)g_displayMode);
    }
    s_shipped = !options.synthetic;
    if (s_shipped) {
        char why[VEK_CATALOGUE_MESSAGE_BYTES];
        ss->setup_ok = install_shipped_catalogue(why, sizeof why);
        if (!ss->setup_ok) ss->setup_error = std::string("the shipped catalogue: ") + why;
    } else {
        VekCatalogue_Unload();
        catalogue();
        if (scenario->species) scenario->species();
    }
    transitions_on = 1;
    musicenabled = options.music ? 1 : 0;
    if (s_shipped && scenario->shipped) scenario->shipped();
    // A VEK98 flight measures its craft by their models: the first battle flies on the
    // generated VEK98 installation's.
    if (ss->setup_ok && options.edition == 1 && s_first_battle_models) {
        std::string why;
        ss->models = FirstBattleModels_Open(&why);
        if (!ss->models) {
            ss->setup_ok = false;
            ss->setup_error = why;
        }
    }
    flight_files(&ss->storage, scenario->keys == kRoomsTourKeys);
    math2_randomseed = 0x2357;

    VekFileSpec spec;
    scenario->build(&spec);
    const std::string file = "mission/" + options.scenario + ".vek";
    ss->storage.put(kPlayerStorage, file, VekFile_Build(spec));
    snprintf(missionfilename, sizeof missionfilename, "%s", file.c_str());

    ss->recorder.lines = &result->lines;
    ss->options = options;
    ss->recorder.options = &ss->options;
    ss->recorder.fill = scenario->fill_slots;
    ss->recorder.start = &result->craft_at_start;
    s_recorder = &ss->recorder;
    VekFlightTask_SetPhaseObserver(on_phase);
    ss->sim = static_cast<VekSimulatorTaskState*>(VekFlightTask_Begin(0));
    ss->begun = ss->sim != nullptr;
    if (ss->begun && !resuming && ss->options.before_start) ss->options.before_start();
}

// One runtime tick of `us` simulated microseconds; false after a fatal exit.
bool step_session(Session* ss, int32_t us)
{
    VekSimClock_Advance(us);
    ss->host.now_us = VekSimClock_NowUs();
    // A viewed replay is paced by the recorded frames' lengths, as the runtime's tick
    // does it; otherwise the time passes through untouched.
    (void)VekReplayTiming_SelectEngineDeltaUs(us);
    ss->fatal.run([] { ravik_task_run_frame(); });
    return ss->fatal.count() == 0;
}

void close_session(Session* ss)
{
    VekInput_SetMapping(nullptr);
    VekGameShell_ClearKeys();
    VekFlightTask_SetPhaseObserver(nullptr);
    musicenabled = 0;
    s_recorder = nullptr;
    reset_all();
    FirstBattleModels_Close(ss->models);
    ss->models = nullptr;
    if (ss->display_opened) {
        Vek98Display_Shutdown();
        g_surfaceWidth = ss->saved_sizes[0];
        g_surfaceHeight = ss->saved_sizes[1];
        g_displayWidth = ss->saved_sizes[2];
        g_displayHeight = ss->saved_sizes[3];
    }
    Vek98Display_SetHeadless(false);
    VekCatalogue_Unload();
    VekProfile_SetFlight(&ss->saved_profile);
    flightResolution = ss->saved_resolution;
    g_surfacePitch = ss->saved_pitch;
    g_flight16bppBytesPerPixel = ss->saved_bpp;
    VekFlightTiming_EndSession();
}

// ---- The checkpoint file ----
//
// "VKSC", version 4, then: the run (scenario name, frames, rate, edition, catalogue, the
// frame the checkpoint follows, whether the harness ended the mission), what runs around
// the flight (the simulated clock, the flight clock, the palette's retrace grid, the
// flight task's state and the task above it), both random generators, the message
// queue, the harness's own trace state and the flight counters it prints, the picture
// the flight holds (its width and height (u16), bytes a pixel (u8) and its rows, 0 by 0
// before the flight has a picture; the count (u16) of the target display's runs and
// each row's first and end column (i32), none where no target shows through the scan
// converter; the count (u16) of the main view's runs, 480 or none without a picture,
// and each row's first and end column (i32); the count (u16) of the stars its last
// drawing put and their places (u32)), the user's files the flight has written (the
// count (u16), then for each its storage class (u8: 3 the user's, 4 the flight's
// scratch, where the recorder keeps "start.rpy" and "input.spl"), its name's length (u8)
// and name, its length (u32) and bytes: a process that goes on from the file finds them
// where the flight left them), then the flight's state image and its extras record,
// which ends the file. Little-endian; a test tool's file, read back only by this
// harness, written whole through a temporary file. Versions 1 (without the retrace grid:
// a fresh screen's, none booked), 2 (without the picture: the 3D windows show what the
// fresh flight's start left there until the flight draws) and 3 (without the main
// view's runs and stars: the rebuilt cockpit's; without the user's files: none) are
// still read; a later version is refused as newer than this build reads.
//
// Earlier builds wrote version 1 with flight extras of version 1 (a body of 72 bytes),
// then of version 2 (268), then of version 3 (461), version 2 with version 3 extras of
// a 470-byte body, and version 3 with version 4 extras (473). The extras record gives
// its own length in its head, so the file is checked for that length and the record is
// handed to the extras reader as it is: which extras the flight still reads is that
// reader's to say, and a file whose record it refuses is refused with its reason.

enum : int32_t {
    kCheckpointVersion = 4,
    kNameBytes = 40,
    kUserFilesMax = 64,       // the user's files a file carries at most
    kTasksAbove = 2,          // the flight's tasks above its own at most
    kTaskMission = 1,
    kTaskHyperspace = 2,
    kTaskBonusCountdown = 3,  // the training's bonus count after a lap
};
const uint8_t kCheckpointMagic[4] = {'V', 'K', 'S', 'C'};

struct RunHeader {
    std::string scenario;
    int32_t frames = 0;
    uint32_t rate = 0, edition = 0;
    bool synthetic = false;
    bool music = false;
    int32_t frame = 0;   // the frames the run had made when the file was written
    bool ended = false;
    uint16_t version = kCheckpointVersion;  // of the file read
};

void put(std::vector<uint8_t>* out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
}
template <class T>
void put_le(std::vector<uint8_t>* out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i) out->push_back((uint8_t)((uint64_t)v >> (8 * i)));
}

struct Cursor {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    bool ok = true;
    void get(void* p, size_t n)
    {
        if (!ok || at + n > bytes->size()) {
            ok = false;
            memset(p, 0, n);
            return;
        }
        memcpy(p, bytes->data() + at, n);
        at += n;
    }
    template <class T>
    T le(void)
    {
        uint8_t b[sizeof(T)];
        get(b, sizeof b);
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= (uint64_t)b[i] << (8 * i);
        return (T)v;
    }
};

void put_recorder(std::vector<uint8_t>* out, const Recorder& r)
{
    put_le<uint16_t>(out, r.message_seen);
    put_le<uint32_t>(out, r.message_made);
    put_le<uint16_t>(out, r.target_seen);
    put_le<uint8_t>(out, r.view_seen);
    put_le<int32_t>(out, r.music_seen);
    put_le<int32_t>(out, r.mood_seen);
    put_le<uint8_t>(out, r.combat_seen);
    put_le<int32_t>(out, r.pilot_updates_seen);
    put_le<uint8_t>(out, r.outcome_seen);
    put_le<uint8_t>(out, r.end_seen);
    put_le<int16_t>(out, r.error_seen);
    put_le<uint32_t>(out, r.explosions_seen);
    put_le<int32_t>(out, r.kills_seen);
    put_le<int32_t>(out, r.score_seen);
    put_le<uint8_t>(out, r.flying ? 1 : 0);
    put_le<uint16_t>(out, r.static_bolt_seen);
    put_le<int16_t>(out, r.gate_seen);
    put_le<uint8_t>(out, r.level_seen);
    put(out, r.tallies_seen, sizeof r.tallies_seen);
    put(out, r.goals_seen, sizeof r.goals_seen);
}

void get_recorder(Cursor& c, Recorder* r)
{
    r->message_seen = c.le<uint16_t>();
    r->message_made = c.le<uint32_t>();
    r->target_seen = c.le<uint16_t>();
    r->view_seen = c.le<uint8_t>();
    r->music_seen = c.le<int32_t>();
    r->mood_seen = c.le<int32_t>();
    r->combat_seen = c.le<uint8_t>();
    r->pilot_updates_seen = c.le<int32_t>();
    r->outcome_seen = c.le<uint8_t>();
    r->end_seen = c.le<uint8_t>();
    r->error_seen = c.le<int16_t>();
    r->explosions_seen = c.le<uint32_t>();
    r->kills_seen = c.le<int32_t>();
    r->score_seen = c.le<int32_t>();
    r->flying = c.le<uint8_t>() != 0;
    r->static_bolt_seen = c.le<uint16_t>();
    r->gate_seen = c.le<int16_t>();
    r->level_seen = c.le<uint8_t>();
    c.get(r->tallies_seen, sizeof r->tallies_seen);
    c.get(r->goals_seen, sizeof r->goals_seen);
}

// ---- The picture the flight holds ----
//
// Until it draws its next frame the flight shows the picture its last frame drew, from
// the world as it stood before that frame moved it on: while it is paused or counts the
// training's level, for many frames. A flight carried to the same moment rebuilds its
// cockpit, but its 3D windows cannot be drawn again from the world it is given, which
// has moved since: the picture goes with the checkpoint, and the windows are put back
// from it over the rebuilt cockpit, through their masks. Only they: the flight's view is
// drawn whole at the next frame after a full drawing of the cockpit, while what the
// cockpit draws elsewhere (the instruments, the radar's blips and bracket) is drawn again
// only where it changed, by what the rebuilt cockpit remembers having drawn. The target
// display's scan converter, on the VEK95 flight, also draws only where its last drawing
// did (each row's run from the first to the last column it drew; what lies beside them
// in its window, an instrument's reading, it leaves alone): those runs go with the
// picture, the window is put back where either drawing drew, and its converter is given
// the runs of the picture it shows. The flight's next frame draws its main view whole,
// but the replay viewer's first frames draw a larger view over the picture the flight
// left, where the main view's converter clears only what the flight's last frame drew
// (by its own runs) and the star drawing wipes only the stars that frame put (by its
// list of their places): those runs and that list go with the picture too (from version
// 4 of the file).
struct HeldPicture {
    int32_t width = 0, height = 0, pixel = 0;
    std::vector<uint8_t> rows;
    std::vector<int32_t> target_runs;  // per row of the target display's window: first, end
    std::vector<int32_t> view_runs;    // per row of the main view: first, end (none before version 4)
    std::vector<uint32_t> stars;       // where the last drawing put its stars (none before version 4)
};

enum : int32_t { kStarListWords = RTSVGA2_STAR_ENTRIES * 2 };
const uint32_t kStarListEnd = 0xFFFFFFFFu;

// Whether the target display shows a target through the scan converter (the VEK95
// flight's targeting computer, outside training).
bool target_display_converted(void)
{
    return !VekProfile_UsesVek98Logic() && !mission.training && pstate.craft && (pstate.craft->systems2 & 1) != 0 &&
           pstate.target != 0xFFFF;
}

int32_t target_display_rows(void)
{
    const PictureBox window = target_display_box();
    return std::clamp(window.bottom - window.top, 0, (int32_t)XTRANS2_RUN_ROWS);
}

void put_held_picture(std::vector<uint8_t>* out, uint32_t phase)
{
    HeldPicture p;
    if (phase != VEK_PHASE_OPENING_WAIT) {
        (void)with_picture([&] {
            const int32_t w = rtsvga2_picturewidth(), h = rtsvga2_pictureheight();
            if (!vgapointer || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return false;
            p.width = w, p.height = h, p.pixel = rtsvga2_uses16bit() ? 2 : 1;
            const size_t row = (size_t)w * p.pixel;
            p.rows.resize(row * h);
            for (int32_t y = 0; y < h; ++y) memcpy(&p.rows[row * y], vgapointer + lineaddressVGA[y], row);
            return true;
        });
    }
    const int32_t runs = p.pixel && target_display_converted() ? target_display_rows() : 0;
    put_le<uint16_t>(out, (uint16_t)p.width);
    put_le<uint16_t>(out, (uint16_t)p.height);
    put_le<uint8_t>(out, (uint8_t)p.pixel);
    if (!p.rows.empty()) put(out, p.rows.data(), p.rows.size());
    put_le<uint16_t>(out, (uint16_t)runs);
    for (int32_t row = 0; row < runs; ++row) {
        put_le<int32_t>(out, leftsidedata2[row]);
        put_le<int32_t>(out, rightsidedata2[row]);
    }
    const int32_t view_rows = p.pixel ? (int32_t)XTRANS2_RUN_ROWS : 0;
    put_le<uint16_t>(out, (uint16_t)view_rows);
    for (int32_t row = 0; row < view_rows; ++row) {
        put_le<int32_t>(out, leftsidedata1[row]);
        put_le<int32_t>(out, rightsidedata1[row]);
    }
    std::vector<uint32_t> stars;
    for (int32_t k = 0; p.pixel && k < kStarListWords - 1; ++k) {
        uint32_t offset;
        memcpy(&offset, newstarptr + 4 * k, 4);
        if (offset == kStarListEnd) break;
        stars.push_back(offset);
    }
    put_le<uint16_t>(out, (uint16_t)stars.size());
    for (uint32_t offset : stars) put_le<uint32_t>(out, offset);
}

bool get_held_picture(Cursor& c, HeldPicture* p, bool view_runs)
{
    p->width = c.le<uint16_t>();
    p->height = c.le<uint16_t>();
    p->pixel = c.le<uint8_t>();
    if (!c.ok || p->pixel > 2 || (p->pixel == 0) != (p->width == 0 || p->height == 0)) return false;
    p->rows.resize((size_t)p->width * p->height * p->pixel);
    if (!p->rows.empty()) c.get(p->rows.data(), p->rows.size());
    const uint16_t runs = c.le<uint16_t>();
    if (!c.ok || runs > XTRANS2_RUN_ROWS || (runs && !p->pixel)) return false;
    p->target_runs.resize(2 * (size_t)runs);
    for (int32_t& v : p->target_runs) v = c.le<int32_t>();
    if (!view_runs) return c.ok;
    const uint16_t view_rows = c.le<uint16_t>();
    if (!c.ok || view_rows != (p->pixel ? XTRANS2_RUN_ROWS : 0)) return false;
    p->view_runs.resize(2 * (size_t)view_rows);
    for (int32_t& v : p->view_runs) v = c.le<int32_t>();
    const uint16_t stars = c.le<uint16_t>();
    if (!c.ok || stars >= kStarListWords || (stars && !p->pixel)) return false;
    p->stars.resize(stars);
    for (uint32_t& offset : p->stars) offset = c.le<uint32_t>();
    return c.ok;
}

// ---- The user's files ----
//
// What the flight has written into the user's storage (its scratch files and the user's
// own) stays on the disk when its process ends: the file carries it to the process that
// goes on.
struct UserFile {
    uint8_t storage_class = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

const int32_t kUserClasses[] = {3, 4};

bool put_user_files(std::vector<uint8_t>* out, const FlightStorageFake& storage, std::string* error)
{
    std::vector<UserFile> files;
    for (int32_t storage_class : kUserClasses) {
        for (const std::string& name : storage.names(storage_class))
            files.push_back(UserFile{(uint8_t)storage_class, name, storage.get(storage_class, name)});
    }
    if (files.size() > kUserFilesMax) {
        *error = std::to_string(files.size()) + " user files, more than a checkpoint file carries";
        return false;
    }
    put_le<uint16_t>(out, (uint16_t)files.size());
    for (const UserFile& f : files) {
        if (f.name.empty() || f.name.size() > 255 || f.bytes.size() > UINT32_MAX) {
            *error = "the user file '" + f.name + "' cannot be carried";
            return false;
        }
        put_le<uint8_t>(out, f.storage_class);
        put_le<uint8_t>(out, (uint8_t)f.name.size());
        put(out, f.name.data(), f.name.size());
        put_le<uint32_t>(out, (uint32_t)f.bytes.size());
        put(out, f.bytes.data(), f.bytes.size());
    }
    return true;
}

bool get_user_files(Cursor& c, std::vector<UserFile>* files)
{
    const uint16_t count = c.le<uint16_t>();
    if (!c.ok || count > kUserFilesMax) return false;
    files->resize(count);
    for (UserFile& f : *files) {
        f.storage_class = c.le<uint8_t>();
        const uint8_t length = c.le<uint8_t>();
        if (!c.ok || length == 0 || (f.storage_class != 3 && f.storage_class != 4)) return false;
        f.name.resize(length);
        c.get(f.name.data(), length);
        const uint32_t size = c.le<uint32_t>();
        if (!c.ok || size > c.bytes->size() - c.at) return false;
        f.bytes.resize(size);
        if (size) c.get(f.bytes.data(), size);
    }
    return c.ok;
}

// Calls `span(row, from, to)` for the columns of each row of a 3D window that its drawing
// shows, as the scan converter reads the window's mask: per row a flag byte (shown when
// not negative), then runs that take turns up to the window's width (1 byte; 0 and y:
// 255 + y; 0, 0 and y: 511 + y; past the data block a run reaches the border). Without
// the data block, every column.
template <class Span>
void window_spans(uint32_t mask_at, int32_t width, int32_t rows, Span span)
{
    const uint8_t* m = xtransdataptr ? xtransdataptr + mask_at : nullptr;
    const uint8_t* end = xtransdataptr ? xtransdataptr + XTRANS2_DATA_BYTES : nullptr;
    auto run = [&]() -> int32_t {
        if (!m || m >= end) return 0x10000;
        const uint8_t b = *m++;
        if (b) return b;
        if (m >= end) return 0x10000;
        const uint8_t c = *m++;
        if (c) return 255 + c;
        if (m >= end) return 0x10000;
        return 511 + *m++;
    };
    for (int32_t row = 0; row < rows && row < XTRANS2_RUN_ROWS; ++row) {
        bool shown = !m || (m < end && (int8_t)*m++ >= 0);
        for (int32_t x = 0; x < width;) {
            const int32_t to = std::min(width, x + run());
            if (shown && to > x) span(row, x, to);
            x = to;
            shown = !shown;
        }
    }
}

// Puts the flight's 3D windows back as the picture held them, where the rebuilt cockpit
// has them. False when the picture is not of the rebuilt flight's size or its target
// display's runs are not of its window.
bool put_back_held_windows(const HeldPicture& p)
{
    if (p.pixel == 0) return true;
    const bool converted = target_display_converted();
    const int32_t runs = converted ? target_display_rows() : 0;
    if ((int32_t)p.target_runs.size() != 2 * runs) return false;
    // Where either drawing of the target display drew, row by row.
    std::vector<std::pair<int32_t, int32_t>> drawn((size_t)runs);
    for (int32_t row = 0; row < runs; ++row) {
        const int32_t a0 = p.target_runs[2 * row], a1 = p.target_runs[2 * row + 1];
        const int32_t b0 = leftsidedata2[row], b1 = rightsidedata2[row];
        drawn[row] = a0 >= a1 ? std::make_pair(b0, b1) : b0 >= b1 ? std::make_pair(a0, a1)
                                                                   : std::make_pair(std::min(a0, b0), std::max(a1, b1));
    }
    const bool done = with_picture([&] {
        const int32_t w = rtsvga2_picturewidth(), h = rtsvga2_pictureheight();
        if (!vgapointer || w != p.width || h != p.height || (rtsvga2_uses16bit() ? 2 : 1) != p.pixel) return false;
        auto put_back = [&](const PictureBox& b, uint32_t mask_at, bool by_runs) {
            window_spans(mask_at, b.right - b.left, b.bottom - b.top, [&](int32_t row, int32_t from, int32_t to) {
                if (by_runs) {
                    if (row >= runs) return;
                    from = std::max(from, drawn[row].first), to = std::min(to, drawn[row].second);
                }
                const int32_t y = b.top + row, left = std::max(b.left + from, 0), right = std::min(b.left + to, w);
                if (y < 0 || y >= h || left >= right) return;
                const size_t at = (size_t)left * p.pixel;
                memcpy(vgapointer + lineaddressVGA[y] + at, &p.rows[(size_t)y * w * p.pixel + at],
                       (size_t)(right - left) * p.pixel);
            });
        };
        put_back(view_box(), LOGBUF2_MASK_MAIN, false);
        if (converted) put_back(target_display_box(), LOGBUF2_MASK_PIP, true);
        return true;
    });
    if (!done) return false;
    for (int32_t row = 0; row < runs; ++row) {
        leftsidedata2[row] = p.target_runs[2 * row];
        rightsidedata2[row] = p.target_runs[2 * row + 1];
    }
    for (size_t row = 0; 2 * row < p.view_runs.size(); ++row) {
        leftsidedata1[row] = p.view_runs[2 * row];
        rightsidedata1[row] = p.view_runs[2 * row + 1];
    }
    if (!p.view_runs.empty()) {
        size_t k = 0;
        for (; k < p.stars.size(); ++k) memcpy(newstarptr + 4 * k, &p.stars[k], 4);
        memcpy(newstarptr + 4 * k, &kStarListEnd, 4);
    }
    return true;
}

// The whole checkpoint file of the running flight; false when the flight's image cannot
// be built or the flight is not where a checkpoint can be taken (its task on top, or
// the mission or hyperspace task above it).
// The kinds of the tasks above the flight's own: the mission or the jump, and above the
// mission the training's bonus count; false when the flight is not where a checkpoint
// can be taken (a room or another task above it).
bool checkpoint_tasks(const Session* ss, uint8_t kinds[kTasksAbove])
{
    const int32_t depth = ravik_task_depth();
    for (int32_t i = 0; i < kTasksAbove; ++i) kinds[i] = 0;
    bool known = depth >= 1 && depth <= 1 + kTasksAbove;
    if (known && depth >= 2) {
        kinds[0] = ss->sim->phase == VEK_PHASE_HYPERSPACE ? kTaskHyperspace
                   : ss->sim->phase == VEK_PHASE_FLYING   ? kTaskMission
                                                           : 0;
        known = kinds[0] != 0;
    }
    if (known && depth == 3) {
        kinds[1] = kinds[0] == kTaskMission && bonus_countdown_active ? kTaskBonusCountdown : 0;
        known = kinds[1] != 0;
    }
    return known;
}

bool checkpoint_bytes(const Session* ss, const RunHeader& run, std::vector<uint8_t>* out, std::string* error)
{
    const int32_t depth = ravik_task_depth();
    uint8_t kinds[kTasksAbove] = {};
    if (!checkpoint_tasks(ss, kinds)) {
        *error = "the checkpoint frame is not one the flight can be resumed at (task depth " + std::to_string(depth) + ")";
        return false;
    }
    out->clear();
    put(out, kCheckpointMagic, 4);
    put_le<uint16_t>(out, kCheckpointVersion);
    char name[kNameBytes] = {};
    snprintf(name, sizeof name, "%s", run.scenario.c_str());
    put(out, name, sizeof name);
    put_le<int32_t>(out, run.frames);
    put_le<uint8_t>(out, (uint8_t)run.rate);
    put_le<uint8_t>(out, (uint8_t)run.edition);
    put_le<uint8_t>(out, run.synthetic ? 1 : 0);
    put_le<uint8_t>(out, run.music ? 1 : 0);
    put_le<int32_t>(out, run.frame);
    put_le<uint8_t>(out, run.ended ? 1 : 0);
    put_le<uint64_t>(out, VekSimClock_NowUs());
    put_le<int32_t>(out, VekSimClock_LastAdvanceUs());
    VekFlightClockState clock;
    VekFlightClock_Save(&clock);
    put_le<uint8_t>(out, clock.started);
    put_le<uint64_t>(out, clock.start_us);
    put_le<int32_t>(out, clock.remainder_us);
    uint64_t retrace_next = 0, retrace_wait = 0;
    xpal_Get_Retrace_Grid(&retrace_next, &retrace_wait);
    put_le<uint64_t>(out, retrace_next);
    put_le<uint64_t>(out, retrace_wait);
    put(out, ss->sim, sizeof(VekSimulatorTaskState));
    for (int32_t i = 0; i < kTasksAbove; ++i) {
        uint8_t state[RAVIK_TASK_STATE_SIZE] = {};
        if (kinds[i] != 0) memcpy(state, ravik_task_state(1 + i), sizeof state);
        put_le<uint8_t>(out, kinds[i]);
        put(out, state, sizeof state);
    }
    put_le<uint16_t>(out, math2_randomseed);
    put_le<uint16_t>(out, randomnumber);
    put_le<uint16_t>(out, math2_altrandomseed);
    put_le<uint16_t>(out, altrandomnumber);
    put(out, messagequeue, sizeof messagequeue);
    put_le<uint16_t>(out, messagecnt);
    put_recorder(out, ss->recorder);
    put_le<uint8_t>(out, s_jumped ? 1 : 0);
    put_le<int32_t>(out, fscript_requestedsequence);
    put_le<int32_t>(out, fediskio_pilotrecordupdates);
    put_le<uint32_t>(out, collide_explosioncount);
    put_held_picture(out, ss->sim->phase);
    if (!put_user_files(out, ss->storage, error)) return false;
    const size_t image_at = out->size();
    out->resize(image_at + VekReplayStateImage_Size() + VekReplayStateExtras_Size());
    if (!VekReplayStateImage_Encode(out->data() + image_at, VekReplayStateImage_Size()) ||
        !VekReplayStateExtras_Encode(out->data() + image_at + VekReplayStateImage_Size(), VekReplayStateExtras_Size())) {
        *error = "the flight's state image could not be built";
        return false;
    }
    return true;
}

// The run's head of a checkpoint file; false with the reason (a file of a later version
// is said to be newer than this build reads).
bool read_run_header(Cursor& c, RunHeader* run, std::string* why)
{
    uint8_t magic[4];
    c.get(magic, 4);
    run->version = c.le<uint16_t>();
    if (!c.ok || memcmp(magic, kCheckpointMagic, 4) != 0 || run->version < 1) {
        *why = "not a scenario checkpoint file";
        return false;
    }
    if (run->version > kCheckpointVersion) {
        *why = "a checkpoint file of version " + std::to_string(run->version) +
               ", newer than this build reads (versions 1 to " + std::to_string((int)kCheckpointVersion) + ")";
        return false;
    }
    char name[kNameBytes + 1] = {};
    c.get(name, kNameBytes);
    run->scenario = name;
    run->frames = c.le<int32_t>();
    run->rate = c.le<uint8_t>();
    run->edition = c.le<uint8_t>();
    run->synthetic = c.le<uint8_t>() != 0;
    run->music = c.le<uint8_t>() != 0;
    run->frame = c.le<int32_t>();
    run->ended = c.le<uint8_t>() != 0;
    return c.ok;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The file whole or not at all: written into a fresh temporary file beside it that is
// renamed over it (the platform's atomic write, as the game saves its own files), so a
// write that fails or is cut short, the process killed, leaves the old file as it was.
// False with the reason, naming the file.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why)
{
    const std::filesystem::path file(path);
    const std::string folder = file.parent_path().string(), name = file.filename().string();
    if (name.empty()) {
        *why = "the checkpoint file " + path + " names no file";
        return false;
    }
    NimbraVfsDesc desc{};
    desc.user_root = folder.c_str();  // "": the current folder
    desc.second_user_root = folder.c_str();
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    const bool ok = vfs && NimbraVfs_WriteAllAtomic(vfs, 1, name.c_str(), bytes.data(), bytes.size());
    if (!ok) *why = vfs ? std::string(Nimbra_GetError()) : "out of memory writing the checkpoint file " + path;
    NimbraVfs_Destroy(vfs);
    return ok;
}

// The length of the extras record at `at` as its head gives it ("QFSX", its version and
// its body's size, u16 each), or 0 when the bytes end before its head does.
size_t extras_length(const std::vector<uint8_t>& bytes, size_t at)
{
    enum : size_t { kHead = 8, kBodySizeAt = 6 };
    if (bytes.size() < at + kHead) return 0;
    return kHead + (bytes[at + kBodySizeAt] | (size_t)bytes[at + kBodySizeAt + 1] << 8);
}

// The picture of a flight carried to a checkpoint's moment, on a fresh screen: the
// cockpit is rebuilt as the game rebuilds a restored flight's (the view the pilot was
// in with its art, palette, 3D window and mask, its instruments drawn in full, the
// message line in its place with its message; during a jump the view the jump shows)
// under the drawing lock of the VEK98 display. The world does not see it: the retrace
// slots its palette changes book are given back afterwards (the grid of the moment put
// in its place), so the next frame runs when the unbroken run's did.
void rebuild_picture(uint32_t phase)
{
    if (phase == VEK_PHASE_OPENING_WAIT) return;
    const bool dx5 = VekGameShell_DisplayUsesDx5();
    if (dx5) VekGameVek98_LockFlightSurface();
    VekReplaySession_ShowRestoredFlight();
    if (dx5) VekGameVek98_UnlockFlightSurface();
}

// Carries a fresh session (set up, its flight task pushed) to the checkpoint's moment:
// the flight's first step loads the mission, species and files as any flight start
// does; then the clocks, the tasks, the generators, the image and its extras are put
// back, and what a flight re-entered from a recording prepares around an image (the
// cockpit panel and the voice bank) is prepared. False with the reason.
bool resume_session(Session* ss, const std::vector<uint8_t>& bytes, RunHeader* run, std::string* error)
{
    Cursor c{&bytes};
    if (!read_run_header(c, run, error)) return false;
    const uint64_t now = c.le<uint64_t>();
    const int32_t last = c.le<int32_t>();
    VekFlightClockState clock;
    clock.started = c.le<uint8_t>();
    clock.start_us = c.le<uint64_t>();
    clock.remainder_us = c.le<int32_t>();
    const bool grid = run->version >= 2;
    const uint64_t retrace_next = grid ? c.le<uint64_t>() : 0, retrace_wait = grid ? c.le<uint64_t>() : 0;
    VekSimulatorTaskState sim;
    c.get(&sim, sizeof sim);
    uint8_t kinds[kTasksAbove];
    uint8_t states[kTasksAbove][RAVIK_TASK_STATE_SIZE];
    for (int32_t i = 0; i < kTasksAbove; ++i) {
        kinds[i] = c.le<uint8_t>();
        c.get(states[i], sizeof states[i]);
    }
    const uint16_t seed = c.le<uint16_t>(), number = c.le<uint16_t>();
    const uint16_t altseed = c.le<uint16_t>(), altnumber = c.le<uint16_t>();
    decltype(messagequeue) queue;
    c.get(queue, sizeof queue);
    const uint16_t queued = c.le<uint16_t>();
    get_recorder(c, &ss->recorder);
    const bool jumped = c.le<uint8_t>() != 0;
    const int32_t sequence = c.le<int32_t>();
    const int32_t updates = c.le<int32_t>();
    const uint32_t explosions = c.le<uint32_t>();
    HeldPicture held;
    const bool held_ok = run->version < 3 || get_held_picture(c, &held, run->version >= 4);
    std::vector<UserFile> files;
    const bool files_ok = run->version < 4 || get_user_files(c, &files);
    const size_t image = (size_t)VekReplayStateImage_Size(), extras = extras_length(bytes, c.at + image);
    if (!c.ok || !held_ok || !files_ok || extras == 0 || bytes.size() != c.at + image + extras ||
        kinds[0] > kTaskHyperspace ||
        (kinds[1] != 0 && kinds[1] != kTaskBonusCountdown) || (kinds[0] == 0 && kinds[1] != 0) ||
        last > VEK_SIM_CLOCK_MAX_ADVANCE_US ||
        (uint64_t)last > now) {
        *error = "the checkpoint file is cut short or damaged";
        return false;
    }
    // The flight start, unrecorded, once the file is whole.
    Recorder* recorder = s_recorder;
    s_recorder = nullptr;
    ss->fatal.run([] { (void)ravik_task_step_once(); });
    s_recorder = recorder;
    if (ss->fatal.count() != 0 || ravik_task_depth() != 1) {
        *error = "the fresh flight did not start";
        return false;
    }
    for (const UserFile& f : files) ss->storage.put(f.storage_class, f.name, f.bytes);
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    if (!VekReplayStateImage_Decode(bytes.data() + c.at, image, why, sizeof why)) {
        *error = std::string("the flight's state image was refused: ") + why;
        return false;
    }
    if (!VekReplayStateExtras_Decode(bytes.data() + c.at + image, extras, why, sizeof why)) {
        *error = std::string("the flight's extras were refused: ") + why;
        return false;
    }
    // The simulated clock to the moment of the checkpoint, its last advance last.
    VekSimClock_Init();
    uint64_t left = now - (uint64_t)last;
    while (left > 0) {
        const int32_t step = left > VEK_SIM_CLOCK_MAX_ADVANCE_US ? VEK_SIM_CLOCK_MAX_ADVANCE_US : (int32_t)left;
        VekSimClock_Advance(step);
        left -= (uint64_t)step;
    }
    if (last > 0) VekSimClock_Advance(last);
    ss->host.now_us = VekSimClock_NowUs();
    VekFlightClock_Restore(&clock);
    *ss->sim = sim;
    // Pushing the mission task again drops a flight key a room left for the next frame
    // (a mission begun afresh takes none): the flight's requests are put back after.
    VekFlightRequestState requests;
    VekFlightRequest_Save(&requests);
    for (int32_t i = 0; i < kTasksAbove && kinds[i] != 0; ++i) {
        const bool pushed = kinds[i] == kTaskMission     ? VekFlightTask_BeginMission()
                            : kinds[i] == kTaskHyperspace ? VekFlightRuntime_BeginHyperspace()
                                                          : VekBonusCountdown_Begin() != nullptr;
        if (!pushed) {
            *error = "the flight's tasks could not be pushed again";
            return false;
        }
        memcpy(ravik_task_top(), states[i], RAVIK_TASK_STATE_SIZE);
    }
    VekFlightRequest_Restore(&requests);
    // What a flight re-entered from a recording prepares around its image.
    if (sim.phase != VEK_PHASE_OPENING_WAIT && panelsloadedflag == 0) {
        fsfx_loadvoicerxa();
        panel_loadpaneldata();
    }
    memcpy(messagequeue, queue, sizeof queue);
    messagecnt = queued;
    rebuild_picture(sim.phase);
    if (sim.phase != VEK_PHASE_OPENING_WAIT && !put_back_held_windows(held)) {
        *error = "the held picture is not of the restored flight's size";
        return false;
    }
    // The palette changes of the moment still waiting for their slots, not those of the
    // drawing.
    xpal_Set_Retrace_Grid(retrace_next, retrace_wait);
    math2_randomseed = seed;
    randomnumber = number;
    math2_altrandomseed = altseed;
    altrandomnumber = altnumber;
    s_jumped = jumped;
    fscript_requestedsequence = sequence;
    fediskio_pilotrecordupdates = updates;
    collide_explosioncount = explosions;
    return true;
}

// The checkpoint at the end of frame `frame`: the file written, the session torn down,
// a fresh one set up and carried to the same moment. False with the reason.
bool checkpoint_through_file(std::unique_ptr<Session>* ss, const Scenario* scenario, const RunHeader& run,
                             FlightScenarioResult* result, std::string* error)
{
    const FlightScenarioOptions options = (*ss)->options;
    if (options.at_checkpoint) options.at_checkpoint();
    std::vector<uint8_t> bytes;
    if (!checkpoint_bytes(ss->get(), run, &bytes, error)) return false;
    std::string path = options.checkpoint_file;
    bool temporary = false;
    if (path.empty()) {
        char name[] = "/tmp/vek_flight_checkpoint_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            *error = "no temporary checkpoint file";
            return false;
        }
        close(fd);
        path = name;
        temporary = true;
    }
    std::vector<uint8_t> back;
    const bool written = write_file(path, bytes, error);
    const bool read = written && read_file(path, &back);
    if (temporary) remove(path.c_str());
    if (!written) return false;
    if (!read) {
        *error = "the checkpoint file " + path + " could not be read back";
        return false;
    }
    if (options.stop_at_checkpoint) return true;
    const Recorder kept = (*ss)->recorder;
    const std::vector<FlightScenarioKey> keys = (*ss)->keys;
    close_session(ss->get());
    // The old fakes go first: each takes itself away from the flight when it goes.
    ss->reset();
    ss->reset(new Session);
    open_session(ss->get(), scenario, options, result, true);
    (*ss)->recorder.frame = kept.frame;
    (*ss)->recorder.start = kept.start;
    (*ss)->keys = keys;
    follow_keys(ss->get(), run.frame);
    RunHeader again;
    return (*ss)->begun && (*ss)->setup_ok && resume_session(ss->get(), back, &again, error);
}

// 64-bit FNV-1a over bytes.
struct SnapshotHash {
    uint64_t value = 0xcbf29ce484222325ull;
    void bytes(const void* data, size_t n)
    {
        const uint8_t* p = (const uint8_t*)data;
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
    }
};

// One snapshot tick with the flight and HUD captures, and its line: the part counts and
// a hash over the captured records and sections. The records are written whole (their
// spare bytes zero), so their bytes are their values. The flight frame counts on over
// the runs of one process, so it is left out.
void snapshot_line(Recorder* recorder)
{
    VekSnapshotBuilder_BeginTick();
    VekSnapshotCapture_Flight();
    VekSnapshotCapture_Hud();
    VekSnapshotBuilder_FinalizeTick();
    const VekSnapshot* s = VekSnapshot_Current();
    if (!s) return;
    const uint16_t* n = s->counts;
    SnapshotHash h;
    h.bytes(&s->classic_width, sizeof(s->classic_width));
    h.bytes(&s->classic_height, sizeof(s->classic_height));
    h.bytes(&s->replay_mode, sizeof(s->replay_mode));
    h.bytes(&s->legacy_render_convention, sizeof(s->legacy_render_convention));
    h.bytes(s->light_direction, sizeof(s->light_direction));
    h.bytes(&s->camera, sizeof(s->camera));
    h.bytes(s->flights, sizeof(*s->flights) * n[VEK_SNAPSHOT_FLIGHTS]);
    h.bytes(s->statics, sizeof(*s->statics) * n[VEK_SNAPSHOT_STATICS]);
    h.bytes(s->components, sizeof(*s->components) * n[VEK_SNAPSHOT_COMPONENTS]);
    h.bytes(s->billboards, sizeof(*s->billboards) * n[VEK_SNAPSHOT_BILLBOARDS]);
    h.bytes(s->hyperstars, sizeof(*s->hyperstars) * n[VEK_SNAPSHOT_HYPERSTARS]);
    h.bytes(s->stars, sizeof(*s->stars) * n[VEK_SNAPSHOT_STARS]);
    h.bytes(s->model_species, sizeof(*s->model_species) * n[VEK_SNAPSHOT_MODEL_SPECIES]);
    h.bytes(s->sprite_species, sizeof(*s->sprite_species) * n[VEK_SNAPSHOT_SPRITE_SPECIES]);
    h.bytes(s->events, sizeof(*s->events) * n[VEK_SNAPSHOT_EVENTS]);
    h.bytes(&s->hud, sizeof(s->hud));
    h.bytes(&s->cockpit, sizeof(s->cockpit));
    h.bytes(&s->backdrops, sizeof(s->backdrops));
    h.bytes(&s->hyperspace, sizeof(s->hyperspace));
    h.bytes(&s->battle_id, sizeof(s->battle_id));
    recorder->line("snapshot flights %u statics %u components %u billboards %u hyperstars %u stars %u models %u "
                   "sprites %u events %u %016llx",
                   (unsigned)n[VEK_SNAPSHOT_FLIGHTS], (unsigned)n[VEK_SNAPSHOT_STATICS],
                   (unsigned)n[VEK_SNAPSHOT_COMPONENTS], (unsigned)n[VEK_SNAPSHOT_BILLBOARDS],
                   (unsigned)n[VEK_SNAPSHOT_HYPERSTARS], (unsigned)n[VEK_SNAPSHOT_STARS],
                   (unsigned)n[VEK_SNAPSHOT_MODEL_SPECIES], (unsigned)n[VEK_SNAPSHOT_SPRITE_SPECIES],
                   (unsigned)n[VEK_SNAPSHOT_EVENTS], (unsigned long long)h.value);
}

}  // namespace

namespace {

// ---- The replay scenarios ----
//
// "replay-roundtrip": the player-controls world; the recorder starts at harness frame 10
// and runs past a spooled block with room visits, the detail key, targets, the trigger
// and time acceleration; after the live frames the harness ends the mission, answers
// the after-flight question with Y and plays the recording in the viewer to its end.
// "replay-reentry": the same recording saved as the clip "REENTRY" with the save
// dialogue, then played in a film-room flight to half, where the pilot flies on (S) and
// the rest of the key script follows. Lines: "live F H", "replay F H", "reentered F H"
// with F the record count since the recording started and H the world hash without the
// camera, which the viewer moves.

// The replay scenarios, flown by their own driver (no checkpoint and no world-hash
// golden of their own: their lines are the check).
const char* const kReplayScenarios[] = {"replay-roundtrip", "replay-reentry"};

bool is_replay_scenario(const std::string& name)
{
    for (const char* n : kReplayScenarios)
        if (name == n) return true;
    return false;
}

// The goals room ('g') and the damage room (reached from the map 'm' over the rooms
// that pass on at once) wait in flight for their leave key, Esc.
const char kReplayKeys[] =
    "10 key 99\n"
    "30 key 8\n"
    "60 key 114\n80 key 116\n"
    "100 buttons 1\n130 buttons 0\n"
    "150 ext 32\n"
    "170 ext 20\n200 ext 20\n230 ext 20\n"
    "260 key 103\n270 key 27\n"
    "300 stick 60 -30 20\n340 stick 0 0 0\n"
    "400 key 109\n410 key 27\n"
    "1200 key 121\n"
    "1500 buttons 1\n1530 buttons 0\n"
    "2000 stick -40 20 0\n2040 stick 0 0 0\n"
    "2500 key 109\n2510 key 27\n"
    "3000 key 116\n"
    "3150 buttons 1\n3170 buttons 0\n";
constexpr int32_t kReplayLiveFrames = 6000;

// The world hash without what the viewer's camera moves: the camera record and each
// craft's eye (its position as the camera sees it); and without the message line's
// timer, since the recorder's spool messages show in the live flight only.
uint64_t hash_without_camera(void)
{
    const VekCamera kept = camera;
    const int16_t message_timer = timers[0];
    timers[0] = 0;
    int32_t eyes[VEK_CRAFT_SLOTS][3];
    memset(&camera, 0, sizeof camera);
    for (int32_t c = 0; c < VEK_CRAFT_SLOTS; ++c) {
        memcpy(eyes[c], crafts[c].eye, sizeof eyes[c]);
        memset(crafts[c].eye, 0, sizeof crafts[c].eye);
    }
    const uint64_t h = FlightWorld_Hash();
    camera = kept;
    timers[0] = message_timer;
    for (int32_t c = 0; c < VEK_CRAFT_SLOTS; ++c) memcpy(crafts[c].eye, eyes[c], sizeof eyes[c]);
    return h;
}

void hash_line(Recorder* r, const char* what, uint32_t f, uint64_t h)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s %u %016llx", what, (unsigned)f, (unsigned long long)h);
    r->lines->push_back(buf);
}

// The replay viewer's files in both cockpit folders: the "FILM" and "CAMERA" pictures,
// colour 10 and 11 around their viewports, each with colour 0 of its own and a mask
// framing the viewport's first rows, and the 38 camera parts.
void viewer_files(FlightStorageFake* storage)
{
    for (const uint16_t width : {(uint16_t)320, (uint16_t)640}) {
        const CockpitBuilder cockpit(width);
        const bool large = width != 320;
        const uint16_t height = large ? 480 : 200;
        for (const bool film : {true, false}) {
            uint16_t x, y, w, h;
            if (film) x = large ? 28 : 0, y = large ? 16 : 8, w = large ? 584 : 320, h = large ? 298 : 123;
            else x = 0, y = large ? 40 : 17, w = large ? 640 : 320, h = large ? 325 : 135;
            CockpitViewArt art;
            art.width = width, art.height = height;
            art.picture.assign((size_t)width * height, film ? 10 : 11);
            for (uint16_t r = y; r < y + h; ++r) memset(&art.picture[(size_t)r * width + x], 253, w);
            art.mask = CockpitBuilder::MaskRows(w, h, 4, 6, large);
            art.palette.assign(2 + 64 * 3, 0);
            art.palette[0] = 0x40;
            art.palette[2] = film ? 40 : 80;
            storage->put(kPlayerStorage, cockpit.folder() + (film ? "/FILM.RXA" : "/CAMERA.RXA"), cockpit.ViewArtFile(art));
        }
        std::vector<uint8_t> parts;
        for (int32_t p = 0; p < 38; ++p) {
            const std::vector<uint8_t> shape = CockpitBuilder::RectShape(2, 2, (uint8_t)(100 + p));
            parts.insert(parts.end(), shape.begin(), shape.end());
        }
        storage->put(kPlayerStorage, cockpit.folder() + "/camerap.PNL", parts);
    }
}

struct ReplayDriver {
    bool reentry = false;
    uint32_t live_seen = 0, replay_seen = 0;
    bool answered = false, played = false, playing = false, exited = false, screen_seen = false;
    int32_t save_stage = 0;    // reentry: 0 not yet, 1 's' typed, 2 name typed
    bool film = false;         // the film-room flight runs
    bool flown_on = false;
    uint32_t reentry_at = 0;   // record count where the pilot flew on
    uint32_t reentered_frames = 0;
    uint32_t drawn_at_reentry = 0;
    std::map<uint32_t, int32_t> frame_of;  // record count -> live harness frame
    // The live flight's clock after each harness frame that recorded exactly one frame:
    // the pilot who flies on takes over with the timing the recording had there.
    struct Timing {
        VekFlightClockState clock;
        uint64_t now_us;
        uint16_t tickcounter, frameticks, framerate, lastcounter;
        uint8_t calcframerate;
    };
    std::map<uint32_t, Timing> timing_of;
    // Records after which the live flight's next frame kept the frame length: the
    // recorder's spool write is not frame time. The flown-on flight does not record, so
    // the harness gives it the same carry there.
    std::set<uint32_t> spooled_after;
    FlightScenarioResult* result = nullptr;  // where the pictures go
    int32_t reentry_frame = 0;             // the harness frame the key script goes on from
    // From the S key until the flown-on flight's clock first runs, the live timing after
    // the record flown on from is put back before each tick: the ticks the viewer's end
    // and the cockpit's return take count in no live frame.
    bool taking_over = false;
    Timing take{};
    VekFlightClockState applied{};
};

// The flight's clock and tick counters as the live flight had them after a record, with
// the clock moved to the present.
void apply_timing(ReplayDriver* d)
{
    const ReplayDriver::Timing& t = d->take;
    VekFlightClockState clock = t.clock;
    clock.start_us += VekSimClock_NowUs() - t.now_us;
    VekFlightClock_Restore(&clock);
    d->applied = clock;
    tickcounter = t.tickcounter;
    frameticks = t.frameticks;
    framerate = t.framerate;
    lastcounter = t.lastcounter;
    calcframerate = t.calcframerate;
}

// Whether the flown-on flight's clock ran in the tick just stepped.
bool clock_ran(const ReplayDriver* d)
{
    VekFlightClockState now{};
    VekFlightClock_Save(&now);
    return now.started != d->applied.started || now.start_us != d->applied.start_us ||
           now.remainder_us != d->applied.remainder_us;
}

// After the flight the goals room shows once more and waits for a key; the pilot leaves
// it with Return (in flight Return does not leave it).
bool leave_after_flight_room(void)
{
    const int32_t shown = VekFlightScreen_Active();
    if (mission.end_state == 0 || shown < 1 || shown > 7) return false;
    VekInput_EnqueueKey(13);
    return true;
}

void replay_keys(ReplayDriver* d, Session* ss, int32_t f)
{
    if (leave_after_flight_room()) return;
    const VekSimulatorTaskState* sim = static_cast<const VekSimulatorTaskState*>(ravik_task_state(0));
    if (sim && sim->mode == 0 && sim->phase == VEK_PHASE_REPLAY_ANSWER && !d->answered) {
        VekInput_EnqueueKey('y');
        d->answered = true;
        return;
    }
    const int32_t phase = VekReplaySession_Phase();
    if (phase != 3 || replayviewmode == 0) return;
    if (!d->screen_seen) {
        // The viewer's screen as it first shows: its picture, viewport and colour 0.
        d->screen_seen = true;
        ss->recorder.line("viewer screen %s %ux%u pixel %u colour %u", maingameflag ? "CAMERA" : "FILM",
                          (unsigned)pixelswide, (unsigned)pixelsdeep,
                          vgapointer ? (unsigned)vgapointer[lineaddressVGA[1] + 1] : 0u, (unsigned)rtsvga2_vgapalette[0]);
    }
    if (!d->played) {
        VekInput_EnqueueKey('p');
        d->played = true;
        return;
    }
    if (updateactionflag) d->playing = true;
    if (d->reentry && !d->film && d->save_stage == 0 && d->playing) {
        VekInput_EnqueueKey('s');
        for (const char* c = "reentry"; *c; ++c) VekInput_EnqueueKey(*c);
        VekInput_EnqueueKey(13);
        d->save_stage = 1;
        return;
    }
    if (d->reentry && d->film && !d->flown_on && replaytotalcntdown >= replaytotalcnt / 2 &&
        d->timing_of.count(replaytotalcntdown)) {
        // The viewer takes the key before it plays a frame; the flown-on flight's clock
        // then runs from the recording's timing.
        d->take = d->timing_of.at(replaytotalcntdown);
        d->taking_over = true;
        apply_timing(d);
        VekInput_EnqueueKey('s');
        d->flown_on = true;
        return;
    }
    if (d->playing && updateactionflag == 0 && replaytotalcntdown >= replaytotalcnt && !d->exited) {
        VekInput_EnqueueKey(d->film ? 27 : 'e');
        d->exited = true;
    }
    (void)ss;
    (void)f;
}

// The classic picture of a "live" or "reentered" line: its hashes when asked for (the
// cockpit above the message line without the recorder's corner, and the message line;
// the recorder runs in the live flight only, and there its light and percentage show,
// and its spool messages reach the line), and every K records a PNG in the output
// folder.
void picture_of(Session* ss, const char* what, uint32_t record, FlightScenarioResult* result, bool reentered)
{
    if (ss->options.picture_hashes) {
        const VekPanelInstrument& light = instruments[31];
        const VekPanelInstrument& field = instruments[32];
        const int32_t width = flightResolution == 19 ? 12 : 18;  // the percentage field
        const PictureBox recorder{std::min(light.x, field.x), std::min(light.y, field.y),
                                  std::max(light.x, field.x) + width, std::max(light.y, field.y) + fontheight};
        const int32_t line = msgLineTop - 1;  // the line's edge and the line
        (reentered ? result->reentered_pictures : result->pictures)[(int32_t)record] =
            classic_picture_hash(0, line, {recorder});
        (reentered ? result->reentered_message_lines : result->message_lines)[(int32_t)record] =
            classic_picture_hash(line);
    }
    if (ss->options.out.empty() || ss->options.png_every <= 0 || record % (uint32_t)ss->options.png_every != 0) return;
    char name[48];
    snprintf(name, sizeof name, "%s-%05u.png", what, (unsigned)record);
    const std::string path = (std::filesystem::path(ss->options.out) / name).string();
    std::error_code ec;
    std::filesystem::create_directories(ss->options.out, ec);
    if (write_classic_png(path)) result->files.push_back(path);
}

void replay_lines(ReplayDriver* d, Session* ss, int32_t f)
{
    if (recordingreplay && replaytotalcnt != d->live_seen) {
        if (replaytotalcnt == d->live_seen + 1) {
            ReplayDriver::Timing t{};
            VekFlightClock_Save(&t.clock);
            t.now_us = VekSimClock_NowUs();
            t.tickcounter = tickcounter, t.frameticks = frameticks, t.framerate = framerate;
            t.lastcounter = lastcounter, t.calcframerate = calcframerate;
            d->timing_of[replaytotalcnt] = t;
        }
        d->live_seen = replaytotalcnt;
        d->frame_of.emplace(replaytotalcnt, f);
        if (calcframerate == 0 && replaybuffercnt == 0) d->spooled_after.insert(replaytotalcnt);
        hash_line(&ss->recorder, "live", replaytotalcnt, hash_without_camera());
        picture_of(ss, "live", replaytotalcnt, d->result, false);
    }
    if (replayviewmode && replaytotalcntdown != 0 && replaytotalcntdown != d->replay_seen) {
        d->replay_seen = replaytotalcntdown;
        hash_line(&ss->recorder, "replay", replaytotalcntdown, hash_without_camera());
    }
}

// With --snapshot, after a harness frame that drew a flight frame (live, in the viewer
// or flown on): the snapshot line, as the other scenarios give it.
void replay_snapshot(const FlightScenarioOptions& options, Session* ss, int32_t f, uint32_t drawn_before)
{
    if (!options.snapshot || vek_drawnframes == drawn_before) return;
    snapshot_line(&ss->recorder);
    if (options.on_snapshot) options.on_snapshot(f + 1, VekSnapshot_Current());
}

FlightScenarioResult run_replay_scenario(const FlightScenarioOptions& given)
{
    FlightScenarioResult result;
    FlightScenarioOptions options = given;
    ReplayDriver d;
    d.reentry = options.scenario == "replay-reentry";
    d.result = &result;
    const Scenario* scenario = find("player-controls");
    if (options.frames == -1) options.frames = kReplayLiveFrames;
    if (options.frames < 0 || options.rate > 2 || options.edition > 1) {
        result.error = "frames, rate or edition out of range";
        return result;
    }
    std::unique_ptr<Session> ss(new Session);
    if (!FlightScenario_ParseKeys(options.keys.empty() ? kReplayKeys : options.keys, &ss->keys, &result.error)) {
        return result;
    }
    FlightScenarioOptions world = options;
    world.scenario = scenario->name;
    open_session(ss.get(), scenario, world, &result);
    viewer_files(&ss->storage);
    ss->options.scenario = options.scenario;
    if (!ss->setup_ok) result.error = ss->setup_error;
    else if (!ss->begun) result.error = "the flight task was refused";
    follow_keys(ss.get(), 0);
    bool ended = false;
    // The live part, then the after-flight phases with the viewer: as long as they take.
    const int32_t limit = options.frames * 4 + 4000;
    int32_t f = 0;
    for (; result.error.empty() && f < limit && !ravik_task_stack_empty() && ss->fatal.count() == 0; ++f) {
        ss->recorder.frame = f;
        if (f == options.frames && !ended) {
            ended = true;
            if (mission.end_state == 0) {
                mission.outcome = 3;
                mission.end_state = 1;
                ss->recorder.line("harness ends the mission");
            }
        }
        if (!ended) feed_keys(ss.get(), f);
        else replay_keys(&d, ss.get(), f);
        const uint32_t before = vek_drawnframes;
        step_session(ss.get(), kTickUs);
        ss->recorder.events();
        replay_lines(&d, ss.get(), f);
        replay_snapshot(options, ss.get(), f, before);
    }
    if (result.error.empty() && ss->fatal.count() != 0) result.error = "fatal exit: " + ss->fatal.message();
    if (result.error.empty() && !ravik_task_stack_empty()) result.error = "the flight did not end";
    if (result.error.empty() && !d.exited) result.error = "the viewer did not reach the recording's end";
    if (result.error.empty() && d.reentry) {
        // The film room: a flight started for the clip, flown on from its half.
        if (!ss->storage.has(3, "REENTRY.clp")) result.error = "the clip was not saved";
        snprintf(replayclipname, sizeof replayclipname, "REENTRY");
        d.film = true;
        d.played = d.playing = d.exited = d.screen_seen = false;
        d.replay_seen = 0;
        ss->sim = static_cast<VekSimulatorTaskState*>(VekFlightTask_Begin(1));
        if (!ss->sim) result.error = "the film-room flight was refused";
        bool feeding = false, reentered_ended = false;
        int32_t fed = 0;  // harness frames since the flown-on flight's clock first ran
        for (int32_t g = 0; result.error.empty() && g < limit && !ravik_task_stack_empty() && ss->fatal.count() == 0;
             ++g, ++f) {
            ss->recorder.frame = f;
            if (d.flown_on && replayviewmode == 0 && !feeding) {
                // Flying on: the key script goes on from the harness frame after the one
                // that recorded the record flown on from; it stays there until the
                // flight's clock runs again.
                feeding = true;
                d.reentry_at = replaytotalcntdown;
                d.drawn_at_reentry = vek_drawnframes;
                auto it = d.frame_of.find(d.reentry_at);
                d.reentry_frame = it == d.frame_of.end() ? options.frames : it->second + 1;
                follow_keys(ss.get(), d.reentry_frame);
            }
            if (d.taking_over) apply_timing(&d);
            const int32_t script_frame = feeding ? d.reentry_frame + fed : 0;
            if (feeding && !reentered_ended && script_frame >= options.frames && mission.end_state == 0) {
                mission.outcome = 3;
                mission.end_state = 1;
                reentered_ended = true;
                ss->recorder.line("harness ends the re-entered mission");
            }
            if (feeding && mission.end_state == 0 && !reentered_ended) feed_keys(ss.get(), script_frame);
            else if (!feeding) replay_keys(&d, ss.get(), f);
            else (void)leave_after_flight_room();
            // After the flown-on flight the viewer shows the clip again from its start.
            if (reentered_ended && VekReplaySession_Phase() == 3 && replayviewmode && !d.exited) {
                VekInput_EnqueueKey(27);
                d.exited = true;
            }
            const uint32_t drawn = vek_drawnframes;
            step_session(ss.get(), kTickUs);
            ss->recorder.events();
            if (d.taking_over && replayviewmode == 0 && clock_ran(&d)) d.taking_over = false;
            if (feeding && !d.taking_over) ++fed;
            if (feeding && !reentered_ended && replayviewmode == 0 && mission.end_state == 0 &&
                vek_drawnframes != drawn) {
                const uint32_t at = d.reentry_at + (vek_drawnframes - d.drawn_at_reentry);
                hash_line(&ss->recorder, "reentered", at, hash_without_camera());
                picture_of(ss.get(), "reentered", at, &result, true);
                if (d.spooled_after.count(at) && calcframerate != 0) {
                    calcframerate = 0;
                    ss->recorder.line("harness keeps the frame length after record %u as the live spool did", (unsigned)at);
                }
            } else if (!feeding) {
                replay_lines(&d, ss.get(), f);
            }
            replay_snapshot(options, ss.get(), f, drawn);
        }
        if (result.error.empty() && ss->fatal.count() != 0) result.error = "fatal exit: " + ss->fatal.message();
        if (result.error.empty() && !d.flown_on) result.error = "the pilot did not fly on";
    }
    result.frames_run = f;
    result.hash = scenario_hash();
    char buf[40];
    snprintf(buf, sizeof buf, "hash %016llx", (unsigned long long)result.hash);
    result.lines.push_back(buf);
    // The user files the flight wrote, into the output folder when one is given.
    for (int32_t storage_class : {3, 4}) {
        if (options.out.empty()) break;
        for (const std::string& name : ss->storage.names(storage_class)) {
            if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "..") continue;
            const std::filesystem::path dir = std::filesystem::path(options.out) / ("user" + std::to_string(storage_class));
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            const std::vector<uint8_t> bytes = ss->storage.get(storage_class, name);
            std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
            if (file) result.files.push_back((dir / name).string());
        }
    }
    result.ok = result.error.empty();
    close_session(ss.get());
    return result;
}

}  // namespace

FlightScenarioResult FlightScenario_Run(const FlightScenarioOptions& given)
{
    if (is_replay_scenario(given.scenario)) return run_replay_scenario(given);
    FlightScenarioResult result;
    FlightScenarioOptions options = given;
    // A run resumed from a file takes its scenario and options from it.
    std::vector<uint8_t> resume_bytes;
    RunHeader run;
    if (!options.resume.empty()) {
        Cursor c{&resume_bytes};
        std::string why = "it cannot be read";
        if (!read_file(options.resume, &resume_bytes) || !read_run_header(c, &run, &why)) {
            result.error = "cannot read the checkpoint file " + options.resume + ": " + why;
            return result;
        }
        options.scenario = run.scenario;
        options.frames = run.frames;
        options.rate = run.rate;
        options.edition = run.edition;
        options.synthetic = run.synthetic;
        options.music = run.music;
        options.checkpoint_at = -1;
    }
    const Scenario* scenario = find(options.scenario);
    if (!scenario) {
        result.error = "unknown scenario \"" + options.scenario + "\"";
        return result;
    }
    if (options.frames == -1) options.frames = scenario->frames;
    if (options.frames < 0 || options.rate > 2 || options.edition > 1) {
        result.error = "frames, rate or edition out of range";
        return result;
    }
    std::unique_ptr<Session> ss(new Session);
    if (!FlightScenario_ParseKeys(options.keys.empty() && scenario->keys ? scenario->keys : options.keys, &ss->keys,
                                  &result.error)) {
        return result;
    }
    std::filesystem::path out;
    if (!options.out.empty()) {
        std::error_code ec;
        out = options.out;
        std::filesystem::create_directories(out, ec);
        if (ec) {
            result.error = "cannot make the folder " + options.out;
            return result;
        }
    }
    auto picture = [&](const char* what) {
        if (out.empty()) return;
        const std::string path = (out / (options.scenario + "_" + what + ".png")).string();
        if (write_classic_png(path)) result.files.push_back(path);
    };
    open_session(ss.get(), scenario, options, &result, !resume_bytes.empty());

    bool ended = false;
    int32_t first = 0;
    if (!ss->setup_ok) {
        result.error = ss->setup_error;
    } else if (!ss->begun) {
        result.error = "the flight task was refused";
    } else if (!resume_bytes.empty()) {
        // A file refused: the run prints nothing but the refusal.
        std::string why;
        if (!resume_session(ss.get(), resume_bytes, &run, &why)) {
            result.error = "cannot resume from " + options.resume + ": " + why;
            result.lines.clear();
            close_session(ss.get());
            return result;
        }
        first = run.frame;
        ended = run.ended;
        // Labelled as the line that wrote the file: the frame the checkpoint followed.
        ss->recorder.frame = first > 0 ? first - 1 : 0;
        ss->recorder.line("checkpoint resumed");
    }
    follow_keys(ss.get(), first);
    bool stopped = false;
    // Checkpoints asked for and not yet taken.
    std::vector<std::string> pending_copies;
    bool pending_checkpoint = false;
    // Whether held pictures are also hashed without the world's parts (until a frame is
    // drawn).
    bool cockpits = options.picture_hashes;
    int32_t room_seen[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t last_screen = 0;
    if (result.error.empty() && ss->begun && ss->setup_ok) {
        // The run's frames are over: the mission ends and the flight winds down. A flight
        // that is not flying yet then (still in its opening wait or arriving through
        // hyperspace) would start its mission afresh, so the harness ends the mission once
        // the flight flies, and the after-flight frames count from then.
        int32_t total = options.frames + kAfterFrames;
        int32_t f = first;
        for (; f < total && !ravik_task_stack_empty() && ss->fatal.count() == 0; ++f) {
            ss->recorder.frame = f;
            if (f == options.frames && !ended) {
                ended = true;
                picture("last");
                snapshot_craft(&result.craft_at_end);
                if (mission.end_state == 0 && !ss->recorder.flying) {
                    ss->recorder.line("the frames are over before the flight flies: the harness ends the mission once it flies");
                    total = options.frames + kFlyingWithin;
                }
            }
            if (ended && mission.end_state == 0 && ss->recorder.flying) {
                mission.outcome = 3;
                mission.end_state = 1;
                ss->recorder.line("harness ends the mission");
                result.harness_ended_at = f;
                total = std::max(total, f + kAfterFrames);
            }
            const uint32_t before = vek_drawnframes;
            if (scenario->each_frame && ss->recorder.flying && !ended) scenario->each_frame();
            if (!ended) feed_keys(ss.get(), f);
            // After the flight the goals room shows once more; the pilot leaves it. Asked
            // whether to view the flight's recording, the pilot answers no.
            const int32_t shown = VekFlightScreen_Active();
            if (ended && shown >= 1 && shown <= 7) VekInput_EnqueueKey(13);
            if (ss->sim->phase == VEK_PHASE_REPLAY_ANSWER && !VekGameShell_KeyPending()) VekInput_EnqueueKey('n');
            const bool flying = ss->recorder.flying && !ended;
            step_session(ss.get(), kTickUs);
            if (scenario->after_frame && flying && ss->recorder.flying) scenario->after_frame();
            result.frames_run += (int32_t)(vek_drawnframes - before);
            // The flight ends its mission while it flies (an arrival through hyperspace
            // marks an end of its own for the jump, before it flies).
            if (!ended && ss->recorder.flying && mission.end_state != 0 && result.flight_ended_at < 0)
                result.flight_ended_at = f;
            ss->recorder.events();
            const bool png_here = std::find(options.png_at.begin(), options.png_at.end(), f + 1) != options.png_at.end();
            if (png_here || (!ended && options.png_every > 0 && (f + 1) % options.png_every == 0)) {
                char name[16];
                snprintf(name, sizeof name, "%05d", (int)(f + 1));
                picture(name);
            }
            const bool hashing = options.picture_hashes && f + 1 > options.picture_hashes_after;
            if (hashing && vek_drawnframes != before) {
                result.pictures[f + 1] = classic_picture_hash();
                cockpits = false;
            } else if (hashing && !ended && mission.end_state == 0 &&
                       (ss->sim->phase == VEK_PHASE_FLYING || ss->sim->phase == VEK_PHASE_HYPERSPACE)) {
                result.held_pictures[f + 1] = classic_picture_hash();
                if (cockpits)
                    result.held_cockpits[f + 1] =
                        classic_picture_hash(0, INT32_MAX, {radar_box(0), radar_box(1)});
            }
            if (std::find(options.cockpit_hashes_after.begin(), options.cockpit_hashes_after.end(), f + 1) !=
                options.cockpit_hashes_after.end())
                cockpits = true;
            if (options.after_frame) options.after_frame(f + 1);
            if (options.snapshot && vek_drawnframes != before) {
                snapshot_line(&ss->recorder);
                if (options.on_snapshot) options.on_snapshot(f + 1, VekSnapshot_Current());
            }
            // Each in-flight room's first full drawing (its screen is room + 1): a room
            // shows its background in the tick that opens it (the palette's retrace ends
            // that tick) and its own drawing in the next.
            const int32_t screen = VekFlightScreen_Active();
            if (!out.empty() && screen >= 1 && screen <= 7) {
                int32_t& seen = room_seen[screen - 1];
                if (seen < 0) {
                    seen = f;
                } else if (seen == f - 1 && screen == last_screen) {
                    const std::string path = (out / ("room-" + std::to_string(screen - 1) + ".png")).string();
                    if (write_classic_png(path)) result.files.push_back(path);
                }
            }
            last_screen = screen;
            const RunHeader here{options.scenario, options.frames, options.rate, options.edition,
                                 options.synthetic, options.music, f + 1, ended};
            // A checkpoint asked for where none can be taken (a room open, a task above the
            // flight's) waits for the next frame where one can.
            const auto copy = options.checkpoint_copies.find(f + 1);
            if (copy != options.checkpoint_copies.end()) pending_copies.push_back(copy->second);
            if (f + 1 == options.checkpoint_at ||
                std::find(options.checkpoints_at.begin(), options.checkpoints_at.end(), f + 1) !=
                    options.checkpoints_at.end())
                pending_checkpoint = true;
            // Nor with a key the pilot pressed still waiting in the game's queue: the queue
            // is the host's, not the flight's.
            uint8_t kinds[kTasksAbove];
            const bool possible = checkpoint_tasks(ss.get(), kinds) && !VekGameShell_KeyPending();
            for (const std::string& path : pending_copies) {
                if (!possible) break;
                std::vector<uint8_t> bytes;
                std::string why;
                if (!checkpoint_bytes(ss.get(), here, &bytes, &why) || !write_file(path, bytes, &why)) {
                    result.error = "checkpoint copy: " + why;
                    break;
                }
                result.checkpoint_copies_written[f + 1] = path;
            }
            if (!result.error.empty()) break;
            if (possible) pending_copies.clear();
            if (pending_checkpoint && possible) {
                pending_checkpoint = false;
                result.checkpoints_taken.push_back(f + 1);
                std::string why;
                if (!checkpoint_through_file(&ss, scenario, here, &result, &why)) {
                    result.error = "checkpoint: " + why;
                    break;
                }
                if (options.stop_at_checkpoint) {
                    ss->recorder.line("checkpoint written");
                    stopped = true;
                    break;
                }
                ss->recorder.line("checkpoint restored");
            }
            if (f + 1 == options.stop_after) {
                stopped = true;
                break;
            }
        }
        if (result.error.empty() && ss->fatal.count() != 0) result.error = "fatal exit: " + ss->fatal.message();
        if (result.error.empty() && pending_checkpoint && !stopped)
            result.error = "checkpoint: the flight was nowhere a checkpoint can be taken from the frame asked to its end";
        if (result.error.empty() && !stopped && !ravik_task_stack_empty()) {
            const std::string last = std::to_string(f - 1);
            if (result.harness_ended_at >= 0) {
                result.error = "the harness ended the mission at frame " + std::to_string(result.harness_ended_at) +
                               " (the frame limit), but the flight had not wound down by frame " + last;
            } else if (result.flight_ended_at >= 0) {
                result.error = "the flight ended the mission at frame " + std::to_string(result.flight_ended_at) +
                               ", but had not wound down by frame " + last;
            } else if (ended) {
                result.error = "the frame limit came at frame " + std::to_string(options.frames) +
                               " before the flight flew, and it was not flying by frame " + last;
            } else {
                result.error = "the flight had not ended by frame " + last;
            }
        }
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
    // The user storage the flight wrote: classes 3 and 4, each in its own folder.
    for (int32_t storage_class : {3, 4}) {
        if (out.empty()) break;
        for (const std::string& name : ss->storage.names(storage_class)) {
            std::string relative = name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            const std::filesystem::path rel = std::filesystem::path(relative).lexically_normal();
            if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") continue;  // stays in the folder
            const std::filesystem::path path = out / ("user" + std::to_string(storage_class)) / rel;
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            const std::vector<uint8_t> bytes = ss->storage.get(storage_class, name);
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
            if (file) result.files.push_back(path.string());
        }
    }
    result.ok = result.error.empty();

    close_session(ss.get());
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
    if (!FlightScenario_ParseKeys(options.keys.empty() && scenario->keys ? scenario->keys : options.keys,
                                  &s_session->keys, error)) {
        delete s_session;
        s_session = nullptr;
        return false;
    }
    open_session(s_session, scenario, options, &s_lines);
    bool ok = s_session->begun && s_session->setup_ok;
    for (int32_t f = 0; ok && f < options.frames; ++f) {
        s_session->recorder.frame = f;
        const bool flying = s_session->recorder.flying;
        if (scenario->each_frame && flying) scenario->each_frame();
        feed_keys(s_session, f);
        ok = step_session(s_session, kTickUs) && !ravik_task_stack_empty();
        if (scenario->after_frame && flying && s_session->recorder.flying) scenario->after_frame();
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
                "usage: flight_scenario --scenario NAME [--frames N] [--rate native|vek95|unlocked] "
                "[--edition vek95|vek98] [--checkpoint-at K [--checkpoint-file FILE] [--stop-at-checkpoint]] "
                "[--png FILE] [--keys FILE] [--out DIR [--png-every K]] [--catalogue shipped|synthetic] [--music] [--snapshot] "
                "| --resume FILE [--keys FILE] [--png FILE] | --list\n");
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
            printf("usage: flight_scenario --scenario NAME [options] | --resume FILE [--keys FILE] [--png FILE] | --list\n"
                   "Runs a synthetic mission through the real flight task on a simulated clock and prints\n"
                   "the phase trace and the events, each line \"frame F ...\" with the harness frame it\n"
                   "happened in, then what ended the mission (\"the frame limit ended the mission at frame\n"
                   "F\" or \"the flight ended the mission itself at frame F\") and last the world hash.\n"
                   "A harness frame is one runtime tick of 14.286 ms (one 70 Hz display frame); the flight\n"
                   "consumes its 4000 us flight ticks from it. Once the frames are over the harness ends\n"
                   "the mission (when the flight flies) and steps the flight to its teardown.\n"
                   "  --scenario NAME                the scenario to fly (--list names them)\n"
                   "  --frames N                     harness frames to run (default: the scenario's own)\n"
                   "  --rate native|vek95|unlocked   the flight update rate (default native)\n"
                   "  --edition vek95|vek98          the flight logic's edition (default vek95)\n"
                   "  --catalogue shipped|synthetic  the flight catalogue to fly on (default shipped)\n"
                   "  --music                        flight music on (a bank with no piece the script names)\n"
                   "  --keys FILE                    the player's key script: lines \"F key CODE\", \"F ext SCAN\",\n"
                   "                                 \"F buttons MASK\" and \"F stick X Y ROLL\" by harness frame\n"
                   "  --snapshot                     after each harness frame that drew a flight frame, the\n"
                   "                                 snapshot captures run and a line \"frame F snapshot ...\"\n"
                   "                                 gives the part counts and a hash of the records (none\n"
                   "                                 while the flight loads)\n"
                   "  --png FILE                     the last frame's picture of the world as PNG\n"
                   "  --out DIR                      the classic picture at the end and the user files\n"
                   "                                 into DIR (rooms-tour: also room-<n>.png)\n"
                   "  --png-every K                  with --out, also the classic picture every K frames\n"
                   "  --checkpoint-at K              after frame K-1 (K frames run) the state goes through\n"
                   "                                 a checkpoint file into a fresh flight and the run goes on\n"
                   "                                 (in a room: after the first frame out of it)\n"
                   "  --checkpoint-file FILE         the checkpoint file to write (default: a temporary one),\n"
                   "                                 whole or not at all (through a temporary file)\n"
                   "  --stop-at-checkpoint           end the run once the checkpoint file is written\n"
                   "  --resume FILE                  go on from a checkpoint file (scenario and options from\n"
                   "                                 it); its first line has the frame of the line that\n"
                   "                                 wrote the file. The files of earlier builds (file\n"
                   "                                 versions 1 to 3) are read, but for those whose flight\n"
                   "                                 extras record the flight no longer reads: those are\n"
                   "                                 refused with the extras reader's reason; a file of a\n"
                   "                                 later version is refused as newer than the build\n"
                   "                                 reads. A file refused prints only the reason (exit\n"
                   "                                 status 1). The key script is not in the file: give it\n"
                   "                                 again with --keys\n"
                   "  --list                         prints the scenarios, one per line\n"
                   "  --help                         prints this help\n");
            return 0;
        } else if (a == "--list") {
            for (const std::string& n : FlightScenario_Names()) printf("%s\n", n.c_str());
            for (const char* n : kReplayScenarios) printf("%s\n", n);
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
        } else if (a == "--snapshot") {
            options.snapshot = true;
        } else if (a == "--png" && value(&v)) {
            options.png = v;
        } else if (a == "--music") {
            options.music = true;
        } else if (a == "--checkpoint-file" && value(&v)) {
            options.checkpoint_file = v;
        } else if (a == "--stop-at-checkpoint") {
            options.stop_at_checkpoint = true;
        } else if (a == "--resume" && value(&v)) {
            options.resume = v;
            have_scenario = true;
        } else if (a == "--keys" && value(&v)) {
            std::ifstream file(v, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            if (!file) {
                fprintf(stderr, "flight_scenario: cannot read the key script %s\n", v.c_str());
                return 2;
            }
            options.keys = text.str();
            std::string why;
            if (options.keys.empty() || !FlightScenario_ParseKeys(options.keys, nullptr, &why)) {
                fprintf(stderr, "flight_scenario: %s\n", why.empty() ? "an empty key script" : why.c_str());
                return 2;
            }
        } else if (a == "--out" && value(&v)) {
            options.out = v;
        } else if (a == "--png-every" && value(&v)) {
            char* end = nullptr;
            long n = strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 1000000) return usage();
            options.png_every = (int32_t)n;
        } else if (a == "--catalogue" && value(&v)) {
            if (v == "shipped") options.synthetic = false;
            else if (v == "synthetic") options.synthetic = true;
            else return usage();
        } else {
            return usage();
        }
    }
    if (!have_scenario || (options.png_every > 0 && options.out.empty())) return usage();
    FlightScenarioResult r = FlightScenario_Run(options);
    for (size_t i = 0; i < r.lines.size(); ++i) {
        // What ended the mission, just before the hash (the last line).
        if (i + 1 == r.lines.size()) {
            if (r.harness_ended_at >= 0)
                printf("the frame limit ended the mission at frame %d\n", (int)r.harness_ended_at);
            else if (r.flight_ended_at >= 0)
                printf("the flight ended the mission itself at frame %d\n", (int)r.flight_ended_at);
        }
        printf("%s\n", r.lines[i].c_str());
    }
    if (!r.ok) {
        fprintf(stderr, "flight_scenario: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

int32_t FlightScenario_Refill(void)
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
    fill_object_slots();
    free_fight_slots();
    int32_t live = 0;
    for (const VekObject& o : objects) live += o.species != 0;
    return live;
}
