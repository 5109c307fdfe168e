// The flight's world: fixed global tables that live for the process and are cleared
// and refilled for each mission. Every record is packed and its byte positions are a
// stored format: the replay state image copies the tables raw, so each size and the
// offsets of the fields other code relies on are pinned below. Pointers inside records
// (an object's companion record, the player's object and craft, a species' frame and
// palette data) are 8 bytes and are rebuilt after every restore.
//
// Fields named `rsv_<offset>` are bytes whose meaning belongs to the code that uses
// them (pilot AI and weapon registers, cockpit registers); their positions are fixed.
// Integers are little-endian; angles are u16 with 0x10000 a full turn; 1.15 fixed point
// is an i16 with 0x7FFF as 1.0. Main thread only.
#pragma once

#include "game/flight/vek_mission_file.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_OBJECT_SLOTS = 120,
    VEK_CRAFT_SLOTS = 32,
    VEK_MOVER_FIRST_SLOT = 32,
    VEK_MOVER_SLOTS = 48,         // object slots 32-79
    VEK_MOVER_RECORDS = 49,       // as the replay state image stores them (392 bytes)
    VEK_STATIC_SLOTS = 64,
    VEK_FLIGHT_GROUPS = 48,
    VEK_RADIO_MESSAGES = 16,
    VEK_MISSION_GOALS = 4,
    VEK_SPECIES_COUNT = 161,
    VEK_SPEC_COUNT = 69,
    VEK_TIMERS = 20,
    VEK_GENUS_COUNT = 15,
    VEK_BACKDROP_SLOTS = 64,      // as the replay state image stores them; missions use 22
    VEK_SIDES = 6,
    VEK_CRAFT_TYPES = 89,         // mission craft types 0-88
    VEK_SPEC_NONE = 255,
};

static_assert(sizeof(void*) == 8, "records hold 8-byte pointers");

#pragma pack(push, 1)

struct VekCraft;
struct VekMover;

struct VekObject {
    uint16_t identity;
    uint8_t family;        // 0 craft, 1 projectile, 2-3 static/inert, 4 backdrop, 5 explosion, 6 gate
    uint8_t genus;
    uint8_t species;       // 0: free slot
    uint8_t explosion_size;
    int32_t pos[3];
    int32_t prev_pos[3];
    uint16_t heading;
    uint16_t pitch;
    uint16_t roll;
    int16_t spin;
    uint16_t speed;
    uint16_t speed_fraction;
    uint16_t weight;
    int16_t life;
    int16_t age;
    uint16_t owner;
    uint8_t origin_species;
    uint8_t side;
    uint8_t model_variant;
    uint8_t flight_group;
    uint8_t anim_frame;
    uint8_t anim_kind;
    uint8_t dirdirty;
    uint8_t spare_57;
    int16_t direction[3];
    uint8_t matrixdirty;
    uint8_t ai_off;        // set: the object flies without AI (nothing in the flight sets it yet)
    int16_t matrix[9];
    void* companion;       // craft record (slots 0-31), mover record (32-79), else null
};

// One turn channel of the steering (pitch, roll or heading). The turn per second is
// rate x rate_fraction x turn_fraction, the fractions 0xFFFF for whole: the rate is the
// craft's own (from its craft-data row at creation), the maneuvers scale it through the
// rate fraction.
struct VekTurnChannel {
    uint16_t rate;
    uint16_t rate_fraction;
    uint8_t mode;
    uint8_t keep_going;    // pitch only; spare for roll and heading
    uint16_t target;
    uint16_t turn_fraction;
};

struct VekHardpoint {
    uint8_t weapon;        // 0 none, 2 turret gunner, else laser or warhead type
    int8_t charge;
    uint8_t count;
    uint8_t reload;
    uint16_t link;         // 0xFFFF none
};

struct VekCraft {
    uint8_t spec;
    uint8_t leader;        // 255: leads its group
    uint16_t proficiency;
    uint8_t wing_panels;   // folding wing panels: bit 0 moving, bit 1 open (else closing)
    uint8_t rsv_5;
    uint16_t work_pitch;
    uint16_t heading_copy;
    uint8_t rsv_10[4];
    int32_t eye[3];
    uint8_t beam_effects;
    uint8_t laser_inhibit;
    uint8_t order_index;
    uint8_t order_state[3];
    uint8_t order_progress[3];
    uint8_t plan;
    uint8_t base_plan;
    uint8_t waypoint;
    uint8_t saved_plan;    // the plan a wingman order interrupted
    uint8_t rsv_39;
    int16_t ai_period;
    int16_t ai_countdown;
    uint16_t target;
    uint16_t target_component;
    int32_t target_point[3];
    uint16_t player_target;
    uint16_t partner;
    uint16_t escorted_group;
    uint16_t threat;
    uint16_t spin_decay;
    uint8_t abort;
    uint8_t attack_warheads;
    uint8_t hits_taken;
    uint8_t boarding_count;
    uint8_t handled_count;
    uint8_t rsv_75;
    uint16_t handled[10];
    uint8_t state;
    uint8_t maneuver;
    uint8_t maneuver_stage;
    uint8_t rsv_99;
    int32_t wait_timer;
    int16_t maneuver_timer;
    uint16_t top_speed;
    uint8_t rsv_108[2];
    uint8_t climb;
    uint8_t dive_state;
    VekTurnChannel pitch_channel;
    VekTurnChannel roll_channel;
    VekTurnChannel heading_channel;
    uint8_t formation;
    uint8_t formation_spacing;
    uint8_t member;
    uint8_t rsv_145;
    int32_t push[3];
    uint16_t throttle;
    uint16_t boost;
    uint16_t damage;
    uint16_t disable_limit;
    uint16_t hull_strength;
    uint16_t fittedsystems2;
    uint16_t systems2;
    uint16_t fittedsystems;
    uint16_t systems;
    uint8_t rsv_176[2];
    int16_t weapons_hold;
    uint8_t rsv_180;
    uint8_t attacked;
    uint8_t disabled_once;
    uint8_t captured_by;
    uint8_t inspected;
    uint8_t docking;
    char cargo[16];
    int16_t shield[2];
    uint8_t shield_recharge;
    uint8_t shield_mode;
    uint8_t laser_banks;
    uint8_t laser_recharge;
    uint8_t laser_hardpoints;
    uint8_t laser_type[2];
    uint8_t fire_mode[2];
    uint8_t burst_left[2];
    uint8_t next_hardpoint[2];
    uint8_t rsv_219;
    int16_t laser_cooldown[2];
    uint8_t warhead_banks;
    uint8_t warhead_species[2];
    uint8_t launcher[2];
    uint8_t rsv_229;
    int16_t warhead_cooldown[2];
    int16_t lock_timer;
    uint8_t beam;
    uint8_t beam_recharge;
    int16_t beam_charge;
    uint16_t lasers_fired;
    uint16_t laser_hits;
    uint16_t ions_fired;
    uint16_t ion_hits;
    uint8_t warheads_fired;
    uint8_t warhead_hits;
    uint8_t kills[VEK_SPEC_COUNT];
    uint8_t rsv_319;
    uint16_t statics_destroyed;
    VekHardpoint hardpoints[16];
    uint8_t component_state[40];
    uint8_t component_angle[40];
    uint8_t component_budget[40];
};

struct VekMover {
    uint8_t guidance;
    uint8_t spare;
    uint16_t target_component;
    uint16_t target;
    uint16_t regain_speed;
};

struct VekStaticObject {
    uint16_t identity;
    uint8_t type;          // 8 platform part, 9 single object, 10 mine-field member
    uint8_t species;       // 0: free
    int16_t pos[3];        // units of 256 world units
    uint8_t heading;
    uint8_t pitch;
    uint8_t roll;
    uint8_t flight_group;
    uint16_t strength;
    uint8_t draw_state;
    uint8_t gun_countdown;
};

// Positions of the group tally (each a u8).
enum : int32_t {
    VEK_TALLY_TO_CREATE = 0,
    VEK_TALLY_CREATED = 1,
    VEK_TALLY_DESTROYED = 2,
    VEK_TALLY_HYPERSPACE = 3,
    VEK_TALLY_HANGAR = 4,
    VEK_TALLY_ATTACKED = 5,
    VEK_TALLY_LEFT_UNATTACKED = 6,
    VEK_TALLY_CAPTURED = 7,
    VEK_TALLY_LEFT_UNCAPTURED = 8,
    VEK_TALLY_INSPECTED = 9,
    VEK_TALLY_LEFT_UNINSPECTED = 10,
    VEK_TALLY_BOARDED = 11,
    VEK_TALLY_LEFT_UNBOARDED = 12,
    VEK_TALLY_BOARDING_DONE = 13,
    VEK_TALLY_LEFT_NO_BOARDING = 14,
    VEK_TALLY_DISABLED = 15,
    VEK_TALLY_LEFT_UNDISABLED = 16,
    VEK_TALLY_SIZE = 18,
};

struct VekGroupStatus {
    uint8_t created;
    uint8_t waves_left;
    int16_t arrival_delay;
    uint8_t arrival_triggered;
    uint8_t written_off;   // 1 once a lost mothership group wrote off this hangar group
    uint16_t waypoint;     // 0x8000 | w
    uint8_t tally[VEK_TALLY_SIZE];
    uint8_t special_tally[VEK_TALLY_SIZE];
    uint8_t goal_state[3];
    uint8_t rsv_47;
};

struct VekMissionState {
    uint8_t training;
    uint8_t training_craft;
    uint8_t training_level;
    uint8_t rsv_3;
    int32_t score;
    uint8_t rsv_8[2];
    int16_t gates_passed;
    uint8_t rsv_12[2];
    int16_t gates_remaining;
    int16_t targets_hit;
    int16_t bonus_points;
    uint8_t inspected[VEK_SPEC_COUNT];
    uint8_t captured[VEK_SPEC_COUNT];
    uint8_t destroyed[VEK_SIDES][VEK_SPEC_COUNT];
    uint8_t rsv_572[8];
    uint8_t new_rank;
    uint8_t rsv_581;
    uint8_t new_secret_level;
    uint8_t kind;          // 0 training, 1 and 5 combat chamber, 4 tour
    uint8_t outcome;
    uint8_t end_state;     // 0 running, 1 ended, 2 left by hyperspace
    uint8_t goal_set_state[3];
    uint8_t group_goal[3][VEK_FLIGHT_GROUPS];
    uint8_t global_goal[3];
    uint8_t radio_request;
    uint8_t rsv_737[2];
    uint8_t difficulty;
    uint8_t radio_sent[VEK_RADIO_MESSAGES];
    uint8_t radio_delay[VEK_RADIO_MESSAGES];
    uint8_t carryover[256];
    uint8_t beam_choice;
    uint8_t warhead_choice;
    uint8_t rsv_1030[2];
};

struct VekPlayerState {
    VekObject* object;
    VekCraft* craft;
    uint16_t slot;         // 255 before loading
    uint8_t flight_group;  // 255 none
    uint8_t out;
    uint8_t damage_quarter;
    uint8_t rsv_21;
    uint16_t spec_word;    // (cockpit class << 8) | craft-data row
    uint8_t target_display;  // the target box is drawn (key 'i'); 1 at mission creation
    uint8_t rsv_25;
    uint16_t target;
    uint16_t last_target;      // the target before the current one (0xFFFF none)
    uint16_t presets[3];       // stored targets of the three preset keys (0xFFFF empty)
    uint16_t buttons;          // the input buttons of the previous frame
    uint8_t lock_state;
    uint8_t warhead_bank;      // selected weapon group of its class
    uint8_t warheads_selected; // weapon class: 0 lasers, 1 warheads
    uint8_t rsv_41;
    uint16_t target_component;
    uint8_t rsv_44[2];
    uint8_t prompt;            // pending confirmation: 0 none, 1 incoming warhead, 2 end mission, 3 reinforcements
    uint8_t rsv_47;
    uint16_t warning_slot;     // the object the pending confirmation concerns
    uint16_t button2_ticks;    // ticks button 2 has been held alone
    uint16_t modifier;         // button 2 held alone (the roll and throttle modifier) last frame
    int16_t slew[3];           // stick x, y and roll as slewed toward the input
    uint16_t lasers_fired;
    uint16_t laser_hits;
    uint16_t ions_fired;
    uint16_t ion_hits;
    uint8_t warheads_fired;
    uint8_t warhead_hits;
    uint16_t kills[VEK_SPEC_COUNT];
    uint16_t statics_destroyed;
    uint8_t repair_priority[10];
    uint8_t rsv_220[2];
    uint16_t health[10];
    uint8_t rsv_242[2];
    uint16_t repair_countdown[10];
    uint8_t rsv_264[2];
    int32_t head[3];
    int32_t prev_head[3];
    uint8_t own_side_kills;
    uint8_t rsv_291[7];
    uint16_t leave_alone;
    uint16_t roll_rate;
    uint8_t rsv_302[18];
};

struct VekSpecies {
    uint8_t source_flags;  // bit 1: stored in a species archive
    uint8_t load_flags;    // bit 0 shape, 1 sprite, 3 always, 4 used, 6 training only
    uint8_t family;
    uint8_t genus;
    uint16_t size;
    uint16_t half_size;
    uint16_t shape_handle; // classic memory handle, 0 none
    uint8_t rsv_10[6];
    const uint16_t* frames;
    const uint8_t* palette;
    uint8_t flags;         // bit 0 radar, 1 AI target, 5 backdrop, 6 switch-node variant, 7 static
    uint8_t spec;          // 255: none
    uint8_t archive;
    uint8_t entry;
    uint8_t rsv_36[4];
};

struct VekSpecHardpoint {
    int16_t pos[3];
    uint8_t twin;          // 255 none
    uint8_t component;
};

struct VekSpec {
    uint8_t rsv_0[14];
    uint8_t points;
    uint8_t cockpit_class;
    uint8_t hyperdrive;
    uint8_t shield_generator;
    int16_t shield_strength;
    int16_t tow_hook_large_tower; // as a load: hook distance under a tower of genus 3 and up
    uint16_t hull_strength;
    uint16_t disable_level;
    uint16_t top_speed;
    uint16_t acceleration;        // speed units per second
    uint16_t deceleration;        // fraction
    uint16_t rate0;
    int16_t bank_factor;          // roll per unit of heading turn (fraction)
    uint16_t rate1;
    uint16_t rate2;
    int16_t tow_small_load;       // as a tower: hook distance for a load of genus 0-2
    uint16_t push_limit;
    int16_t eye_forward;          // pilot's eye, craft-local
    int16_t eye_up;
    int16_t tow_hook_height;      // as a load: height of its hook
    int16_t tow_hook_small_tower; // as a load: hook distance under a tower of genus 0-2
    uint8_t hit_tolerance;        // hits an attack run takes before it breaks off
    uint8_t laser_type[2];
    uint8_t laser_first[2];
    uint8_t laser_last[2];
    uint8_t laser_count[2];
    uint8_t laser_arrangement[2];
    uint8_t warhead_species[2];
    uint8_t warhead_first[2];
    uint8_t warhead_last[2];
    uint8_t warhead_count[2];
    uint8_t rsv_71;
    int16_t tow_large_load;       // as a tower: hook distance for a load of genus 3 and up
    VekSpecHardpoint hardpoints[16];
    // Special points of the shape, in the order the species loader writes them.
    int16_t point31[2];
    int16_t common_third;
    int16_t max_pair[2];
    int16_t min_pair[2];
    int16_t point25[3];    // first hangar point
    int16_t point26[3];    // second hangar point
    uint16_t scale_shift;
    uint16_t extents[3];   // x, z, y; each at most 640
};

// Mission clock: hours, minutes, seconds and the game ticks left in the second.
struct VekMissionClock {
    uint8_t rsv_0[3];
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    int16_t ticks;
};

// Time limit left.
struct VekTimeLeft {
    uint8_t rsv_0[3];
    uint8_t cleared;       // cleared at load
    uint8_t minutes;
    uint8_t seconds;
    uint8_t rsv_6[2];
};

#pragma pack(pop)

static_assert(sizeof(VekObject) == 92);
static_assert(offsetof(VekObject, species) == 4);
static_assert(offsetof(VekObject, pos) == 6);
static_assert(offsetof(VekObject, prev_pos) == 18);
static_assert(offsetof(VekObject, heading) == 30);
static_assert(offsetof(VekObject, speed) == 38);
static_assert(offsetof(VekObject, life) == 44);
static_assert(offsetof(VekObject, owner) == 48);
static_assert(offsetof(VekObject, side) == 51);
static_assert(offsetof(VekObject, flight_group) == 53);
static_assert(offsetof(VekObject, dirdirty) == 56);
static_assert(offsetof(VekObject, direction) == 58);
static_assert(offsetof(VekObject, matrixdirty) == 64);
static_assert(offsetof(VekObject, matrix) == 66);
static_assert(offsetof(VekObject, companion) == 84);
static_assert(sizeof(VekTurnChannel) == 10);
static_assert(sizeof(VekHardpoint) == 6);
static_assert(sizeof(VekCraft) == 538);
static_assert(offsetof(VekCraft, proficiency) == 2);
static_assert(offsetof(VekCraft, work_pitch) == 6);
static_assert(offsetof(VekCraft, eye) == 14);
static_assert(offsetof(VekCraft, beam_effects) == 26);
static_assert(offsetof(VekCraft, plan) == 35);
static_assert(offsetof(VekCraft, ai_period) == 40);
static_assert(offsetof(VekCraft, target) == 44);
static_assert(offsetof(VekCraft, target_point) == 48);
static_assert(offsetof(VekCraft, spin_decay) == 68);
static_assert(offsetof(VekCraft, handled) == 76);
static_assert(offsetof(VekCraft, state) == 96);
static_assert(offsetof(VekCraft, wait_timer) == 100);
static_assert(offsetof(VekCraft, top_speed) == 106);
static_assert(offsetof(VekCraft, pitch_channel) == 112);
static_assert(offsetof(VekCraft, roll_channel) == 122);
static_assert(offsetof(VekCraft, heading_channel) == 132);
static_assert(offsetof(VekCraft, formation) == 142);
static_assert(offsetof(VekCraft, push) == 146);
static_assert(offsetof(VekCraft, throttle) == 158);
static_assert(offsetof(VekCraft, damage) == 162);
static_assert(offsetof(VekCraft, fittedsystems2) == 168);
static_assert(offsetof(VekCraft, fittedsystems) == 172);
static_assert(offsetof(VekCraft, systems) == 174);
static_assert(offsetof(VekCraft, weapons_hold) == 178);
static_assert(offsetof(VekCraft, attacked) == 181);
static_assert(offsetof(VekCraft, docking) == 185);
static_assert(offsetof(VekCraft, cargo) == 186);
static_assert(offsetof(VekCraft, shield) == 202);
static_assert(offsetof(VekCraft, laser_type) == 211);
static_assert(offsetof(VekCraft, next_hardpoint) == 217);
static_assert(offsetof(VekCraft, laser_cooldown) == 220);
static_assert(offsetof(VekCraft, warhead_banks) == 224);
static_assert(offsetof(VekCraft, warhead_cooldown) == 230);
static_assert(offsetof(VekCraft, lock_timer) == 234);
static_assert(offsetof(VekCraft, beam) == 236);
static_assert(offsetof(VekCraft, beam_charge) == 238);
static_assert(offsetof(VekCraft, lasers_fired) == 240);
static_assert(offsetof(VekCraft, warheads_fired) == 248);
static_assert(offsetof(VekCraft, kills) == 250);
static_assert(offsetof(VekCraft, statics_destroyed) == 320);
static_assert(offsetof(VekCraft, hardpoints) == 322);
static_assert(offsetof(VekCraft, component_state) == 418);
static_assert(offsetof(VekCraft, component_angle) == 458);
static_assert(offsetof(VekCraft, component_budget) == 498);
static_assert(sizeof(VekMover) == 8);
static_assert(offsetof(VekMover, target) == 4);
static_assert(sizeof(VekStaticObject) == 18);
static_assert(offsetof(VekStaticObject, pos) == 4);
static_assert(offsetof(VekStaticObject, flight_group) == 13);
static_assert(offsetof(VekStaticObject, strength) == 14);
static_assert(offsetof(VekStaticObject, gun_countdown) == 17);
static_assert(sizeof(VekGroupStatus) == 48);
static_assert(offsetof(VekGroupStatus, waypoint) == 6);
static_assert(offsetof(VekGroupStatus, tally) == 8);
static_assert(offsetof(VekGroupStatus, special_tally) == 26);
static_assert(offsetof(VekGroupStatus, goal_state) == 44);
static_assert(sizeof(VekMissionState) == 1032);
static_assert(offsetof(VekMissionState, score) == 4);
static_assert(offsetof(VekMissionState, gates_passed) == 10);
static_assert(offsetof(VekMissionState, gates_remaining) == 14);
static_assert(offsetof(VekMissionState, bonus_points) == 18);
static_assert(offsetof(VekMissionState, inspected) == 20);
static_assert(offsetof(VekMissionState, captured) == 89);
static_assert(offsetof(VekMissionState, destroyed) == 158);
static_assert(offsetof(VekMissionState, new_rank) == 580);
static_assert(offsetof(VekMissionState, new_secret_level) == 582);
static_assert(offsetof(VekMissionState, kind) == 583);
static_assert(offsetof(VekMissionState, outcome) == 584);
static_assert(offsetof(VekMissionState, end_state) == 585);
static_assert(offsetof(VekMissionState, goal_set_state) == 586);
static_assert(offsetof(VekMissionState, group_goal) == 589);
static_assert(offsetof(VekMissionState, global_goal) == 733);
static_assert(offsetof(VekMissionState, radio_request) == 736);
static_assert(offsetof(VekMissionState, difficulty) == 739);
static_assert(offsetof(VekMissionState, radio_sent) == 740);
static_assert(offsetof(VekMissionState, radio_delay) == 756);
static_assert(offsetof(VekMissionState, carryover) == 772);
static_assert(offsetof(VekMissionState, beam_choice) == 1028);
static_assert(offsetof(VekMissionState, warhead_choice) == 1029);
static_assert(sizeof(VekPlayerState) == 320);
static_assert(offsetof(VekPlayerState, slot) == 16);
static_assert(offsetof(VekPlayerState, spec_word) == 22);
static_assert(offsetof(VekPlayerState, target) == 26);
static_assert(offsetof(VekPlayerState, last_target) == 28);
static_assert(offsetof(VekPlayerState, presets) == 30);
static_assert(offsetof(VekPlayerState, buttons) == 36);
static_assert(offsetof(VekPlayerState, lock_state) == 38);
static_assert(offsetof(VekPlayerState, target_component) == 42);
static_assert(offsetof(VekPlayerState, prompt) == 46);
static_assert(offsetof(VekPlayerState, warning_slot) == 48);
static_assert(offsetof(VekPlayerState, button2_ticks) == 50);
static_assert(offsetof(VekPlayerState, slew) == 54);
static_assert(offsetof(VekPlayerState, lasers_fired) == 60);
static_assert(offsetof(VekPlayerState, warhead_hits) == 69);
static_assert(offsetof(VekPlayerState, kills) == 70);
static_assert(offsetof(VekPlayerState, statics_destroyed) == 208);
static_assert(offsetof(VekPlayerState, repair_priority) == 210);
static_assert(offsetof(VekPlayerState, health) == 222);
static_assert(offsetof(VekPlayerState, repair_countdown) == 244);
static_assert(offsetof(VekPlayerState, head) == 266);
static_assert(offsetof(VekPlayerState, prev_head) == 278);
static_assert(offsetof(VekPlayerState, own_side_kills) == 290);
static_assert(offsetof(VekPlayerState, leave_alone) == 298);
static_assert(offsetof(VekPlayerState, roll_rate) == 300);
static_assert(sizeof(VekSpecies) == 40);
static_assert(offsetof(VekSpecies, size) == 4);
static_assert(offsetof(VekSpecies, shape_handle) == 8);
static_assert(offsetof(VekSpecies, frames) == 16);
static_assert(offsetof(VekSpecies, palette) == 24);
static_assert(offsetof(VekSpecies, flags) == 32);
static_assert(offsetof(VekSpecies, spec) == 33);
static_assert(offsetof(VekSpecies, entry) == 35);
static_assert(sizeof(VekSpecHardpoint) == 8);
static_assert(sizeof(VekSpec) == 236);
static_assert(offsetof(VekSpec, points) == 14);
static_assert(offsetof(VekSpec, shield_strength) == 18);
static_assert(offsetof(VekSpec, hull_strength) == 22);
static_assert(offsetof(VekSpec, top_speed) == 26);
static_assert(offsetof(VekSpec, rate0) == 32);
static_assert(offsetof(VekSpec, rate1) == 36);
static_assert(offsetof(VekSpec, rate2) == 38);
static_assert(offsetof(VekSpec, push_limit) == 42);
static_assert(offsetof(VekSpec, acceleration) == 28);
static_assert(offsetof(VekSpec, bank_factor) == 34);
static_assert(offsetof(VekSpec, eye_forward) == 44);
static_assert(offsetof(VekSpec, tow_large_load) == 72);
static_assert(offsetof(VekSpec, laser_type) == 53);
static_assert(offsetof(VekSpec, laser_arrangement) == 61);
static_assert(offsetof(VekSpec, warhead_species) == 63);
static_assert(offsetof(VekSpec, warhead_count) == 69);
static_assert(offsetof(VekSpec, hardpoints) == 74);
static_assert(offsetof(VekSpec, point31) == 202);
static_assert(offsetof(VekSpec, max_pair) == 208);
static_assert(offsetof(VekSpec, point25) == 216);
static_assert(offsetof(VekSpec, point26) == 222);
static_assert(offsetof(VekSpec, scale_shift) == 228);
static_assert(offsetof(VekSpec, extents) == 230);
static_assert(sizeof(VekMissionClock) == 8);
static_assert(offsetof(VekMissionClock, ticks) == 6);
static_assert(sizeof(VekTimeLeft) == 8);
static_assert(offsetof(VekTimeLeft, minutes) == 4);

// ---- The tables ----
extern VekObject objects[VEK_OBJECT_SLOTS];
extern VekCraft crafts[VEK_CRAFT_SLOTS];
extern VekMover warheads[VEK_MOVER_RECORDS];
extern VekStaticObject staticobjects[VEK_STATIC_SLOTS];
extern MissionFile mission_file_header;
extern EFGStruct fg_array[VEK_FLIGHT_GROUPS];
extern VekMissionRadioMessage radiomsg[VEK_RADIO_MESSAGES];
extern VekMissionGoal cut[VEK_MISSION_GOALS];
extern VekGroupStatus fgstatus[VEK_FLIGHT_GROUPS];
extern VekMissionState mission;
extern VekPlayerState pstate;
extern VekSpecies species_table[VEK_SPECIES_COUNT];
extern VekSpec spec_data[VEK_SPEC_COUNT];
extern int16_t timers[VEK_TIMERS];
extern VekMissionClock date;
extern VekTimeLeft timeleft;
extern uint8_t backdropposition[VEK_BACKDROP_SLOTS];
extern uint8_t backdropspecies[VEK_BACKDROP_SLOTS];
extern int16_t backdropfrontcnt, backdropbackcnt, backdropleftcnt, backdroprightcnt, backdroptopcnt,
    backdropbottomcnt;
// Identity counter: grows by one per object created, 0 at each mission.
extern uint16_t idnumber;
// The craft record the current operation changes.
extern VekCraft* craftptr;
// Short craft type names by craft-data row, copied from the flight text tables.
extern const char* spec_name_ptrs[VEK_SPEC_COUNT];

static_assert(sizeof(objects) == 11040);
static_assert(sizeof(crafts) == 17216);
static_assert(sizeof(warheads) == 392);
static_assert(sizeof(staticobjects) == 1152);
static_assert(sizeof(fg_array) == 14016);
static_assert(sizeof(radiomsg) == 1440);
static_assert(sizeof(cut) == 112);
static_assert(sizeof(fgstatus) == 2304);
static_assert(sizeof(species_table) == 6440);
static_assert(sizeof(spec_data) == 16284);
static_assert(sizeof(timers) == 40);

// ---- Translation tables ----
// Species of each mission craft type 0-88 (88 gives 235, beyond the species table).
extern const uint8_t speciesconvert[VEK_CRAFT_TYPES];
// Genus of condition group kind 3, by value.
extern const uint8_t genusconvert[9];
// Family of condition group kind 4, by value.
extern const uint8_t familyconvert[3];
// Object slot range (first, end) of each genus; first == end: none.
extern const uint8_t genus_table[VEK_GENUS_COUNT][2];
// The player's side (1); the mission loader sets it.
extern uint8_t playerside;

// ---- Object handles (u16) ----
enum : uint16_t {
    VEK_HANDLE_STATIC = 0x3800,    // + static index
    VEK_HANDLE_WAYPOINT = 0x8000,  // | waypoint; alone: the group's current waypoint
    VEK_HANDLE_NONE = 0xFFFF,
    VEK_HANDLE_NONE_SHORT = 255,
};

enum VekHandleKind : int32_t {
    VEK_HANDLE_KIND_NONE = 0,
    VEK_HANDLE_KIND_OBJECT = 1,
    VEK_HANDLE_KIND_STATIC = 2,
    VEK_HANDLE_KIND_WAYPOINT = 3,
    VEK_HANDLE_KIND_INVALID = 4,   // in a range that names nothing
};

// What a handle names; `index` (optional) receives the slot, static or waypoint.
VekHandleKind VekHandle_Kind(uint16_t handle, int32_t* index);
inline uint16_t VekHandle_Static(int32_t index) { return (uint16_t)(VEK_HANDLE_STATIC + index); }
inline uint16_t VekHandle_Waypoint(int32_t waypoint) { return (uint16_t)(VEK_HANDLE_WAYPOINT | waypoint); }

// ---- Queries ----
// The species' craft-data row (byte 33); 255 for a species beyond the
// table.
uint8_t spec_getspecnum(uint16_t species);
// The first free object slot (species 0) of the genus's range, with its owner word and
// explosion size class cleared; -1 when the range is full or empty or the genus is
// unknown.
int32_t create_findslot(uint16_t genus);
