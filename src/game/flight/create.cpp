/*
 * Loads a mission file into the flight group, radio message and goal tables, then brings its
 * craft, static objects and backdrop into the flight. create_loadmission must run first;
 * create_createmission then sets the tallies and creates the groups present from the start, and
 * repeated calls of create_updatefgstatus bring in later arrivals and further waves. The group
 * routines take their group from fgcnt and leave position, angles and type in create_stage, where
 * the routines that fill an object slot pick them up. The tallies in fgstatus limit how many craft
 * a group may still create. Position queries return their result in worldlocx, worldlocy and
 * worldlocz.
 */
#include "game/flight/create.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/feinput.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "services/vek_profile.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/create_debris.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/render/draw.h"
#include "game/render/vek_camera.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"

#include <cstring>

// Index of the group being created. It is an unseen argument of create_createflightgroup,
// create_createstaticflightgroup and create_startflightgroup, so it must be set before calling
// them.
uint16_t fgcnt;
// Member index within the wave, written just before each create_createcraft call.
uint16_t craftcnt;
uint8_t leaderflag = 255;
VekCreateStage create_stage;
// Result of create_getworldposition and create_getdropposition, in world units: 256 to one
// waypoint or static object unit. The next call of either overwrites it.
int32_t worldlocx, worldlocy, worldlocz;
// Indexed by the status field of a planet's flight group.
const uint8_t* planetpalptrs[VEK_PLANET_PALETTES];

namespace {

enum : int32_t {
    FLIGHT_STORAGE = 1,
    // This bit belongs to load_flags, while SPECIES_BACKDROP and SPECIES_STATIC are tested in
    // flags; the two fields must not be mixed up.
    SPECIES_USED = 0x10,
    SPECIES_BACKDROP = 0x20,
    SPECIES_STATIC = 0x80,
    // A species number, not a flag bit like the values above it.
    SPECIES_PLANET = 87,
    GENUS_MINEFIELD = 8,
    GENUS_SINGLE_STATIC = 9,
    GENUS_RANDOM_FIELD = 10,
    STATIC_SLOTS = VEK_STATIC_SLOTS,
    // Distance between neighbouring mines in waypoint units, which makes 64 * 256 = 16384 world
    // units.
    MINE_STEP = 64,
};

// First slot and slot count of each backdrop face: front, back, left, right, top, bottom.
const uint8_t kFaceFirst[VEK_BACKDROP_FACES] = {0, 4, 8, 12, 16, 19};
// The first slots above are the running sums of these counts, so the two tables must change
// together; they cover 22 slots.
const uint8_t kFaceSlots[VEK_BACKDROP_FACES] = {4, 4, 4, 4, 3, 3};

void mark_species_used(uint8_t species)
{
    // Species 0 stands for "no species" throughout, so the result of create_craftspecies can be
    // passed in unchecked.
    if (species == 0 || species >= VEK_SPECIES_COUNT) return;
    species_table[species].load_flags |= SPECIES_USED;
    // A random field draws each of its objects from species 100 to 105, so marking 100 has to mark
    // the other five as well.
    if (species == 100) {
        for (int32_t s = 101; s <= 105; ++s) species_table[s].load_flags |= SPECIES_USED;
    }
}

bool species_used(uint8_t species) { return (species_table[species].load_flags & SPECIES_USED) != 0; }

uint16_t group_count(void)
{
    uint16_t n = mission_file_header.group_count;
    return n > VEK_FLIGHT_GROUPS ? (uint16_t)VEK_FLIGHT_GROUPS : n;
}

void read_block(void* buffer, uint32_t size)
{
    if (size != 0) fediskio_readfileblock(buffer, size, 1, fileptr);
}

// Reads and drops `count` records of `size` bytes.
void skip_records(uint32_t count, uint32_t size)
{
    // The buffer has the size of a flight group record, so `size` must not exceed
    // VEK_FLIGHT_GROUP_BYTES.
    uint8_t scratch[VEK_FLIGHT_GROUP_BYTES];
    for (uint32_t i = 0; i < count; ++i) read_block(scratch, size);
}

uint16_t draw_even_upto8(void)
{
    // The mask leaves the even numbers 0 to 14, and values over 8 are drawn again, so 0, 2, 4, 6
    // and 8 are equally likely. The number of draws used varies.
    uint16_t v = math2_getrandom() & 14;
    while (v > 8) v = math2_getrandom() & 14;
    return v;
}

// The backdrop groups of the mission over the default layout.
void place_backdrop_groups(void)
{
    // Groups placed so far on each face; it is both the limit check and the offset of the next
    // slot.
    uint8_t filled[VEK_BACKDROP_FACES] = {0, 0, 0, 0, 0, 0};
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        EFGStruct* f = &fg_array[g];
        uint8_t species = create_craftspecies(f->craft_type);
        if (species == 0 || (species_table[species].flags & SPECIES_BACKDROP) == 0) continue;
        if (species == SPECIES_PLANET) {
            // Planets are told apart by the used marks: with those marks clear at the start, the
            // first planet takes 114, the second 115, and the third and later ones share 116.
            // mark_species_used below has to run before the next group is looked at.
            uint8_t planet = 114;
            if (species_used(114)) planet = species_used(115) ? 116 : 115;
            // The status selects the palette and is also added to the generic planet's entry. A
            // status beyond the palette table leaves the species' palette and entry as they were.
            if (f->status < VEK_PLANET_PALETTES) {
                species_table[planet].palette = planetpalptrs[f->status];
                species_table[planet].entry = (uint8_t)(species_table[SPECIES_PLANET].entry + f->status);
            }
            species = planet;
        }
        mark_species_used(species);
        // For a backdrop group the z of waypoint 0 is no height but the face number, forced into 0
        // to 5.
        int32_t face = f->waypoint_z[0];
        if (face < 0) face = 0;
        if (face > 5) face = 5;
        if (filled[face] >= kFaceSlots[face]) continue;  // the face is full: the group is dropped
        // The second group on face 2 gets slot 8 + 1 = 9. Slots that no group claims keep their
        // random default.
        int32_t slot = kFaceFirst[face] + filled[face]++;
        backdropspecies[slot] = species;
        // Column in the low four bits and negated y in the high four, the same packing as in
        // create_createbackdrop: x = 5 and y = -3 give 0x35.
        backdropposition[slot] = (uint8_t)((f->waypoint_x[0] & 15) | ((-f->waypoint_y[0]) << 4));
    }
}

// create_loadmission zeroes the clock, so this is false while the starting groups are created.
// That is how creation tells craft already in place from craft that arrive later. Ticks are not
// looked at, so the first second still counts as the start.
bool clock_running(void) { return date.hours != 0 || date.minutes != 0 || date.seconds != 0; }

// Present at this difficulty with something to create.
bool group_in_play(uint16_t g) { return score_grouppresent(g) && fgstatus[g].tally[VEK_TALLY_TO_CREATE] != 0; }

bool group_is_static(const EFGStruct* f)
{
    uint8_t species = create_craftspecies(f->craft_type);
    return species != 0 && (species_table[species].flags & SPECIES_STATIC) != 0;
}

// Set when the last create_createflightgroup found no mothership for a hangar launch.
bool s_no_mothership;

// The group launches from a mothership's hangar: a mothership byte outside the
// mission's groups leaves it motherless.
bool hangar_group(const EFGStruct* f)
{
    return f->arrive_from_hangar != 0 && f->mothership >= 0 && f->mothership < (int32_t)group_count();
}

// Creates group g now: statics with no waves left, others with their extra waves. A
// hangar group whose mothership is not there stays uncreated with its waves, to be
// tried again at the next check.
void create_group_now(uint16_t g, uint16_t member)
{
    // The creation routines read the group from here, not from a parameter.
    fgcnt = g;
    fgstatus[g].created = 1;
    if (group_is_static(&fg_array[g])) {
        // The cast turns the "whole group" value 0xFFFF into -1, which is what the static routine
        // tests for.
        create_createstaticflightgroup((int16_t)member);
        fgstatus[g].waves_left = 0;
    } else {
        fgstatus[g].waves_left = (uint8_t)fg_array[g].extra_waves;
        // Only a missing mothership undoes the created mark. Any other failure, such as
        // create_createcraft returning a negative value, leaves the group created with its extra
        // waves still to come.
        if (!create_createflightgroup(member) && s_no_mothership) fgstatus[g].created = 0;
    }
}

// Works on create_stage, so side, genus and skill must already be filled in. Side 1 gains a skill
// step, up to 4; sides 0 and 4 lose one, depending on genus.
void adjust_skill_for_easy(const EFGStruct* f)
{
    uint8_t g = create_stage.genus;
    uint8_t side = create_stage.side;
    if (side == 1) {
        if (create_stage.skill < 4) ++create_stage.skill;
        return;
    }
    if (side != 0 && side != 4) return;
    // Lowering is limited to skills 1 to 4, so the result stays within 0 to 3 and a skill of 0
    // cannot wrap round.
    if (create_stage.skill < 1 || create_stage.skill > 4) return;
    if (g == 4 || g == 5) {
        --create_stage.skill;
    } else if (g == 0) {
        for (int32_t k = 0; k < VEK_ORDERS; ++k) {
            uint8_t code = f->orders[k].code;
            // One order that maps to 19 is enough to keep the skill of a genus 0 group. The test
            // on 32 keeps the code inside the part of ordersldr used here.
            if (code <= 32 && ordersldr[code] == 19) return;
        }
        --create_stage.skill;
    }
}

// A leader value of 255 marks a craft that leads its group. The lowest matching slot wins, and -1
// means the group has no leader in flight.
int32_t find_mothership_leader(int32_t group)
{
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species != 0 && objects[s].flight_group == group && crafts[s].leader == 255) return s;
    }
    return -1;
}

void count_created(uint16_t g, uint16_t member)
{
    VekGroupStatus* st = &fgstatus[g];
    // The tally is a byte and stops at 255; wrapping to 0 would let the group create its craft all
    // over again.
    if (st->tally[VEK_TALLY_CREATED] != 255) ++st->tally[VEK_TALLY_CREATED];
    if (member == (uint8_t)fg_array[g].special_craft) st->special_tally[VEK_TALLY_CREATED] = 1;
}

}  // namespace

// Maps a mission file craft type to a species. Types outside 0 to 87 and table entries beyond the
// species table give 0, which callers treat as nothing to create.
uint8_t create_craftspecies(int32_t craft_type)
{
    if (craft_type < 0 || craft_type > 87) return 0;
    uint8_t s = speciesconvert[craft_type];
    return s < VEK_SPECIES_COUNT ? s : 0;
}

uint16_t create_maxrandom(uint16_t n)
{
    // A range of zero gives 0 instead of a division by zero.
    if (n == 0) return 0;
    return (uint16_t)(math2_getrandom() % n);
}

// A species of 0 marks a free slot. Returns -1 when the table is full.
int32_t create_findstaticslot(void)
{
    for (int32_t i = 0; i < STATIC_SLOTS; ++i) {
        if (staticobjects[i].species == 0) return i;
    }
    return -1;
}

// Fills the default layout from the current random seed. Positions are drawn in a first loop and
// species in a second, so changing the order or number of draws changes the backdrop that a given
// seed produces.
void create_createbackdrop(void)
{
    backdropfrontcnt = 4;
    backdropbackcnt = 4;
    backdropleftcnt = 4;
    backdroprightcnt = 4;
    backdroptopcnt = 3;
    backdropbottomcnt = 3;
    for (int32_t i = 0; i < VEK_BACKDROP_LAYOUT_SLOTS; ++i) {
        uint16_t row = draw_even_upto8();
        uint16_t column = draw_even_upto8();
        // Both halves end up between 4 and 12: row 6 and column 2 give (10 << 4) | 6 = 0xA6.
        backdropposition[i] = (uint8_t)(((row + 4) << 4) | (column + 4));
    }
    for (int32_t i = 0; i < VEK_BACKDROP_LAYOUT_SLOTS; ++i) {
        // Of the 32 values, 0 to 2 give species 117, 3 to 11 give 118 to 120 in threes (r = 7
        // gives 119), and 12 to 31 give 125 or 126 by their lowest bit.
        uint16_t r = math2_getrandom() & 31;
        if (r <= 2) {
            backdropspecies[i] = 117;
        } else if (r > 11) {
            backdropspecies[i] = (uint8_t)(125 + (r & 1));
        } else {
            backdropspecies[i] = (uint8_t)(117 + r / 3);
        }
    }
}

bool create_loadmission(const char* name)
{
    playerside = 1;
    // 255 means that the player has no craft slot yet.
    pstate.slot = 255;
    pstate.leave_alone = 0xFFFF;  // no target the player's group is told to leave alone
    mission.training = mission.training_craft;
    framerate = baseframerate;
    for (int32_t i = 0; i < VEK_OBJECT_SLOTS; ++i) {
        objects[i].species = 0;
        objects[i].life = 0;
        objects[i].age = 0;
        objects[i].matrixdirty = 0;
    }
    for (int32_t i = 0; i < STATIC_SLOTS; ++i) staticobjects[i].species = 0;
    for (int32_t i = 0; i < VEK_CRAFT_SLOTS; ++i) objects[i].side = 255;
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
        // Species with source_flags set keep their used mark from one mission to the next; the
        // rest are marked again from this mission's groups.
        if (species_table[s].source_flags == 0) species_table[s].load_flags &= (uint8_t)~SPECIES_USED;
    }
    for (int32_t i = 0; i < VEK_RADIO_MESSAGES; ++i) radiomsg[i].text[0] = 0;

    fediskio_tryopenfile(FLIGHT_STORAGE, name, "rb", 1);
    // A file cut short, or shorter than the records its header announces, is refused
    // as damaged, naming it, before anything of it is used: no read ever waits at the
    // end of the file.
    const int64_t length = fediskio_StorageOps()->file_length(fileptr);
    auto refuse_short = [](void) {
        fediskio_tryclosefile(0);
        fediskio_damagedfile();
    };
    if (length < 2) refuse_short();
    uint8_t header[VEK_MISSION_HEADER_BYTES];
    uint8_t first[2];
    read_block(first, 2);
    // The first word, low byte first, decides whether the header starts at once or after a format
    // word, so it is read before the rest of the header.
    int16_t first_word = (int16_t)(first[0] | (first[1] << 8));
    const int32_t header_offset = VekMissionFile_HeaderOffset(first_word);
    if (length < header_offset + VEK_MISSION_HEADER_BYTES) refuse_short();
    if (header_offset == 0) {
        // No format word: these are the header's first bytes.
        header[0] = first[0];
        header[1] = first[1];
        read_block(header + 2, VEK_MISSION_HEADER_BYTES - 2);
    } else {
        read_block(header, VEK_MISSION_HEADER_BYTES);
    }
    MissionFile_decode(&mission_file_header, header);
    // Negative counts are turned away before they enter the calculation of where the records end.
    if (mission_file_header.message_count < 0 || mission_file_header.goal_count < 0) {
        fediskio_tryclosefile(0);
        shell_programexit("Mission file has a negative message or goal count");
    }
    if (length < VekMissionFile_RecordsEnd(header_offset, mission_file_header.group_count,
                                           mission_file_header.message_count, mission_file_header.goal_count))
        refuse_short();

    // One buffer serves all three record kinds, so it must be at least as large as the biggest of
    // them.
    uint8_t record[VEK_FLIGHT_GROUP_BYTES];
    uint16_t groups = mission_file_header.group_count;
    uint16_t n = groups > VEK_FLIGHT_GROUPS ? (uint16_t)VEK_FLIGHT_GROUPS : groups;
    for (uint16_t i = 0; i < n; ++i) {
        read_block(record, VEK_FLIGHT_GROUP_BYTES);
        EFGStruct_decode(&fg_array[i], record);
    }
    // Surplus groups are passed over so that the messages and goals are read from their
    // own place.
    skip_records((uint32_t)(groups - n), VEK_FLIGHT_GROUP_BYTES);
    // From here on the table holds the limited count, so later loops over the groups stay inside
    // fg_array.
    mission_file_header.group_count = n;

    int16_t messages = mission_file_header.message_count;
    int16_t m = messages > VEK_RADIO_MESSAGES ? (int16_t)VEK_RADIO_MESSAGES : messages;
    for (int16_t i = 0; i < m; ++i) {
        read_block(record, VEK_RADIO_MESSAGE_BYTES);
        VekMissionRadioMessage_decode(&radiomsg[i], record);
    }
    // As with the groups, surplus messages have to be read past because the goals follow them.
    // Surplus goals need no skipping, since nothing is read after them.
    skip_records((uint32_t)(messages - m), VEK_RADIO_MESSAGE_BYTES);
    mission_file_header.message_count = m;
    int16_t goals = mission_file_header.goal_count;
    int16_t g = goals > VEK_MISSION_GOALS ? (int16_t)VEK_MISSION_GOALS : goals;
    for (int16_t i = 0; i < g; ++i) {
        read_block(record, VEK_MISSION_GOAL_BYTES);
        VekMissionGoal_decode(&cut[i], record);
    }
    mission_file_header.goal_count = g;

    // The value is dropped, but the draw still moves the random sequence on; without it the
    // special craft chosen below would differ for the same seed.
    math2_getrandom();

    pstate.flight_group = 255;
    for (uint16_t i = 0; i < n; ++i) {
        EFGStruct* f = &fg_array[i];
        uint8_t species = create_craftspecies(f->craft_type);
        mark_species_used(species);
        // The first group with a player flag becomes the player's; flags on later groups have no
        // effect here.
        if (f->player_flag != 0 && pstate.flight_group == 255) {
            pstate.flight_group = (uint8_t)i;
            pstate.spec_word = spec_getspecnum(species);
        }
        fgstatus[i].waypoint = VEK_HANDLE_WAYPOINT;
        if (f->random_special != 0) {
            uint16_t r = math2_getrandom();
            int32_t count = (uint8_t)f->craft_per_wave;
            // Picks which member of the wave is special: with 3 craft and r = 14 it is 14 % 3 = 2.
            // An empty wave gets 0, which avoids dividing by zero.
            f->special_craft = (int8_t)(count == 0 ? 0 : r % count);
        }
    }

    if (fediskio_tryclosefile(0) != 0) return false;

    // The backdrop is drawn from the seed in the mission file, so a mission gets the same default
    // sky each time. The running seed is put back afterwards so that other random choices don't
    // repeat with it.
    uint16_t saved = math2_randomseed;
    math2_randomseed = (uint16_t)(int16_t)mission_file_header.body.backdrop_seed;
    create_createbackdrop();
    math2_randomseed = saved;

    // Must follow create_createbackdrop, which would otherwise overwrite the slots the mission's
    // own groups claim.
    place_backdrop_groups();

    // A zero clock makes clock_running false, so the groups created by create_createmission appear
    // at their waypoints without a hangar launch or hyperspace entry.
    date.hours = 0;
    date.minutes = 0;
    date.seconds = 0;
    date.ticks = 0;
    timeleft.cleared = 0;

    if (mission.training == 0) {
        int32_t seconds = VekMission_TimeLimitSeconds(&mission_file_header.body);
        // A limit of 330 seconds becomes 5 minutes and 30 seconds.
        timeleft.minutes = (uint8_t)(seconds / 60);
        timeleft.seconds = (uint8_t)(seconds % 60);
    } else {
        if (n > 0) {
            // Training puts the chosen craft into group 0. Its species has to be marked here
            // because the marking loop above saw the craft type from the file.
            fg_array[0].craft_type = (int8_t)mission.training_craft;
            mark_species_used(create_craftspecies(mission.training_craft));
        }
        // Each training level takes a minute off: level 3 starts at 7:59.
        timeleft.minutes = (uint8_t)(10 - mission.training_level);
        timeleft.seconds = 59;
    }
    return true;
}

// Resets the per-group state and the player, panel and camera state, and creates the groups that
// are there from the start. It relies on the group table and the zero clock left by
// create_loadmission.
void create_createmission(void)
{
    fgcnt = 0;
    idnumber = 0;
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        const EFGStruct* f = &fg_array[g];
        VekGroupStatus* st = &fgstatus[g];
        for (int32_t k = 0; k < 3; ++k) mission.group_goal[k][g] = 0;
        st->created = 0;
        st->arrival_triggered = 0;
        st->arrival_delay = 0;
        st->written_off = 0;
        uint8_t species = create_craftspecies(f->craft_type);
        int32_t count = (uint8_t)f->craft_per_wave;
        // A minefield's craft_per_wave is the side of a square, so 4 stands for 16 mines.
        if (species != 0 && species_table[species].genus == GENUS_MINEFIELD) count *= count;
        if (f->carryover_flag) {
            // The carried-over number shortens each wave's count, and a number larger than the
            // wave leaves nothing rather than a negative count.
            count -= mission.carryover[f->carryover_index];
            if (count < 0) count = 0;
        }
        if (!score_grouppresent(g)) {
            // A zero here makes group_in_play false, which keeps an absent group out of creation
            // and out of the arrival checks.
            st->tally[VEK_TALLY_TO_CREATE] = 0;
            st->special_tally[VEK_TALLY_TO_CREATE] = 0;
            st->tally[VEK_TALLY_CREATED] = 0;
        } else {
            int32_t total = count * (f->extra_waves + 1);
            // Three craft with two extra waves make 3 * 3 = 9. The tally is a byte, so larger
            // totals are held at 255.
            st->tally[VEK_TALLY_TO_CREATE] = (uint8_t)(total > 255 ? 255 : total);
            // A fixed special craft counts only if its index lies inside the wave; -1 reads as 255
            // here and so usually means none. There is one special craft per wave.
            bool has_special = f->random_special != 0 || (uint8_t)f->craft_per_wave > (uint8_t)f->special_craft;
            st->special_tally[VEK_TALLY_TO_CREATE] = has_special ? (uint8_t)(f->extra_waves + 1) : 0;
            st->tally[VEK_TALLY_CREATED] = 0;
            st->special_tally[VEK_TALLY_CREATED] = 0;
        }
        for (int32_t k = 0; k < 3; ++k) st->goal_state[k] = 4;
    }
    // A separate pass, so that the tallies of all groups are set before the first craft is
    // created.
    for (uint16_t g = 0; g < n; ++g) {
        const EFGStruct* f = &fg_array[g];
        if (!group_in_play(g) || create_craftspecies(f->craft_type) == 0) continue;
        // Groups with a first arrival condition or a delay are left for create_updatefgstatus.
        if (f->arrival[0].code != 0) continue;
        if (f->arrival_delay_minutes != 0 || f->arrival_delay_seconds != 0) continue;
        create_group_now(g, 0xFFFF);
    }

    currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;
    pstate.out = 0;
    hyperspaceflag = 0;
    entercombatflag = 0;
    // Voice and panel data are loaded only while the flag is clear, not again for each mission.
    if (panelsloadedflag == 0) {
        fsfx_loadvoicerxa();
        panel_loadpaneldata();
    }
    pstate.target = 0xFFFF;
    pstate.last_target = 0xFFFF;
    for (uint16_t& p : pstate.presets) p = 0xFFFF;
    pstate.lock_state = 0;
    thrustmastertopflag = 0;
    keypress = 0;
    msg_clearmessagequeue();
    messageside = 0;
    for (int32_t i = 0; i < 10; ++i) {
        pstate.repair_priority[i] = (uint8_t)i;
        pstate.health[i] = 100;
        pstate.repair_countdown[i] = 0;
    }
    // Clearing the timers also makes both halves of create_updatefgstatus run on its next call.
    for (int32_t i = 0; i < VEK_TIMERS; ++i) timers[i] = 0;
    camera.view_flags = 0;
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
    camera.external = 0;
    camera.steering = 0;
    camera.target_view = 0;
    camera.follow = pstate.slot;
    panel_forcenewviewdir(0);
    framerate = 15;
    calcframerate = 1;
    xtimer_Time_Elapsed();
    mission.score = 0;
    mission.outcome = 3;
    mission.end_state = 0;
    for (int32_t k = 0; k < 3; ++k) {
        mission.goal_set_state[k] = 0;
        mission.global_goal[k] = 0;
    }
}

// Creates one wave of group fgcnt when member is 0xFFFF, otherwise that single member. It first
// works out where the group appears and which way it faces, then its type and skill, then creates
// the craft. False means a bad group index, a missing mothership or a craft that could not be
// created; s_no_mothership singles out the second case.
bool create_createflightgroup(uint16_t member)
{
    uint16_t g = fgcnt;
    if (g >= VEK_FLIGHT_GROUPS) return false;
    const EFGStruct* f = &fg_array[g];
    VekGroupStatus* st = &fgstatus[g];
    create_stage.hyperspace = 0;
    create_stage.hangar = 0;
    s_no_mothership = false;
    bool whole = member == 0xFFFF;
    bool hangar = hangar_group(f);

    // Only a whole wave arriving in a running, non-training mission leaves through the hangar. In
    // the other cases a hangar group is placed at its waypoint like the rest.
    if (hangar && clock_running() && mission.training == 0 && whole) {
        int32_t mother = find_mothership_leader(f->mothership);
        if (mother < 0) {
            s_no_mothership = true;
            return false;
        }
        VekObject* mo = &objects[mother];
        const VekSpec* k = &spec_data[crafts[mother].spec < VEK_SPEC_COUNT ? crafts[mother].spec : 0];
        pai_calcrotatedpoint(mo, k->point25[0], k->point25[1], k->point25[2]);
        // Copied at once, because the next pai_calcrotatedpoint call overwrites rotatedx, rotatedy
        // and rotatedz.
        int32_t exit_x = rotatedx, exit_y = rotatedy, exit_z = rotatedz;
        create_stage.pos[0] = mo->pos[0] + exit_x;
        create_stage.pos[1] = mo->pos[1] + exit_y;
        create_stage.pos[2] = mo->pos[2] + exit_z;
        pai_calcrotatedpoint(mo, k->point26[0], k->point26[1], k->point26[2]);
        // The line from the first rotated point to the second gives the launch direction, so craft
        // head out along it whatever way the mothership is turned.
        trig2_ctop(rotatedx - exit_x, rotatedy - exit_y, rotatedz - exit_z);
        create_stage.heading = trig2_xyangle;
        create_stage.pitch = trig2_zangle;
        create_stage.hangar = 1;
        create_stage.formation = (uint8_t)f->craft_per_wave > 3 ? 6 : 0;
        create_stage.spacing = 0;
    } else {
        // The top bit of the stored waypoint is not part of the index, and an index outside the
        // table falls back to waypoint 0.
        int32_t w = st->waypoint & 0x7FFF;
        if (w >= VEK_WAYPOINTS) w = 0;
        create_stage.pos[0] = f->waypoint_x[w] * 256;
        // The mission's y axis runs opposite to the world's: a waypoint y of 10 becomes -2560.
        create_stage.pos[1] = -f->waypoint_y[w] * 256;
        create_stage.pos[2] = f->waypoint_z[w] * 256;
        // With a first course point the group faces it from its start position; otherwise it gets
        // a fixed attitude.
        if (f->waypoint_enabled[VEK_WAYPOINT_COURSE0] != 0) {
            trig2_ctop(f->waypoint_x[VEK_WAYPOINT_COURSE0] * 256 - create_stage.pos[0],
                       -f->waypoint_y[VEK_WAYPOINT_COURSE0] * 256 - create_stage.pos[1],
                       f->waypoint_z[VEK_WAYPOINT_COURSE0] * 256 - create_stage.pos[2]);
            create_stage.heading = trig2_xyangle;
            create_stage.pitch = trig2_zangle;
        } else {
            create_stage.heading = 0;
            create_stage.pitch = 0x4000;
        }
        if (mission.training == 0 && !hangar && clock_running() && whole) {
            // Reversing a direction adds half a turn to the heading and mirrors the pitch about
            // 0x4000. The start point is moved back along the course by eight such moves, so the
            // group comes in from behind its waypoint.
            trig2_movexyz(0xFFFF, (uint16_t)(create_stage.heading + 0x8000), (uint16_t)(0x8000 - create_stage.pitch));
            create_stage.pos[0] += 8 * trig2_xmovedist;
            create_stage.pos[1] += 8 * trig2_ymovedist;
            create_stage.pos[2] += 8 * trig2_zmovedist;
            create_stage.hyperspace = 1;
        }
        create_stage.formation = f->formation;
        create_stage.spacing = f->formation_spacing;
    }

    create_stage.flight = 0;
    create_stage.status = f->status;
    create_stage.side = f->side;
    create_stage.species = create_craftspecies(f->craft_type);
    // The genus is looked up through the species, so the species must be set first; the skill
    // adjustment below needs the genus in turn.
    create_stage.genus = species_table[create_stage.species].genus;
    create_stage.skill = f->skill;
    if (mission.difficulty == 0) adjust_skill_for_easy(f);

    if (whole) {
        // Cleared for a new wave only; creating a single member leaves the current value alone.
        leaderflag = 255;
        int32_t count = (uint8_t)f->craft_per_wave;
        for (int32_t i = 0; i < count; ++i) {
            // Carried-over losses come off the last waves. With 3 craft per wave, one extra wave
            // and 1 carried over, the total is 4, so the first wave has 3 craft and the second 1.
            if (st->tally[VEK_TALLY_CREATED] >= st->tally[VEK_TALLY_TO_CREATE]) break;
            craftcnt = (uint16_t)i;
            // Craft created before the failure stay in flight and stay counted, but the arrival is
            // not announced.
            if (create_createcraft() < 0) return false;
            count_created(g, (uint16_t)i);
        }
        // Groups in place at mission start are neither reported nor given a music sequence.
        if (clock_running()) {
            msg_reportfgcreation(g, spec_getspecnum(create_stage.species));
            uint16_t sequence = create_stage.side == 0 ? 12 : (create_stage.side == 1 || create_stage.side == 4) ? 10 : 14;
            // Side 0 gives 12 for genus 4 and 13 for the others; the other sides follow the same
            // pairing from 10 or 14.
            if (create_stage.genus != 4) ++sequence;
            fscript_MsSetSequence(sequence);
        }
    } else if (st->tally[VEK_TALLY_CREATED] < st->tally[VEK_TALLY_TO_CREATE]) {
        craftcnt = member;
        if (create_createcraft() < 0) return false;
        count_created(g, member);
    }
    return true;
}

// Takes position and angles from create_stage, which the caller must have filled. Returns the
// slot, or -1 with nothing counted when the table is full.
int32_t create_createstaticobject(uint8_t group, uint8_t type, uint8_t species)
{
    int32_t i = create_findstaticslot();
    if (i < 0) return -1;
    VekStaticObject* s = &staticobjects[i];
    // Taken after the slot check, so a full table uses up no identity.
    s->identity = idnumber++;
    // Static positions stay in waypoint units; create_getworldposition multiplies them by 256.
    for (int32_t a = 0; a < 3; ++a) s->pos[a] = create_stage.static_pos[a];
    s->type = type;
    s->strength = 1023;
    s->draw_state = 0;
    s->gun_countdown = 0;
    s->heading = create_stage.static_heading;
    s->pitch = create_stage.static_pitch;
    s->roll = create_stage.static_roll;
    s->flight_group = group;
    s->species = species;
    if (group < VEK_FLIGHT_GROUPS && fgstatus[group].tally[VEK_TALLY_CREATED] != 255) {
        ++fgstatus[group].tally[VEK_TALLY_CREATED];
    }
    return i;
}

// Creates the static objects of group fgcnt, with the layout chosen by genus. A member other than
// -1 picks one cell of a minefield; the other kinds ignore it. Static groups have no further
// waves, so waves_left ends at 0.
void create_createstaticflightgroup(int16_t member)
{
    uint16_t g = fgcnt;
    if (g >= VEK_FLIGHT_GROUPS) return;
    const EFGStruct* f = &fg_array[g];
    VekGroupStatus* st = &fgstatus[g];
    uint8_t species = create_craftspecies(f->craft_type);
    if (st->tally[VEK_TALLY_TO_CREATE] == 0 || species == 0 || (species_table[species].flags & SPECIES_STATIC) == 0) {
        st->waves_left = 0;
        return;
    }
    int16_t x0 = f->waypoint_x[0], y0 = (int16_t)-f->waypoint_y[0], z0 = f->waypoint_z[0];
    uint8_t genus = species_table[species].genus;
    int32_t count = (uint8_t)f->craft_per_wave;
    // One object at waypoint 0, whatever craft_per_wave says.
    if (genus == GENUS_SINGLE_STATIC) {
        create_stage.static_pos[0] = x0;
        create_stage.static_pos[1] = y0;
        create_stage.static_pos[2] = z0;
        create_stage.static_heading = f->static_heading;
        create_stage.static_pitch = f->static_pitch;
        create_stage.static_roll = f->static_roll;
        create_createstaticobject((uint8_t)g, 9, species);
    } else if (genus == GENUS_RANDOM_FIELD) {
        for (int32_t i = 0; i < count; ++i) {
            for (;;) {
                // Each axis is drawn on its own from 256 units below the waypoint to 255 above it.
                create_stage.static_pos[0] = (int16_t)(x0 + (int32_t)(math2_getrandom() & 511) - 256);
                create_stage.static_pos[1] = (int16_t)(y0 + (int32_t)(math2_getrandom() & 511) - 256);
                create_stage.static_pos[2] = (int16_t)(z0 + (int32_t)(math2_getrandom() & 511) - 256);
                bool taken = false;
                for (int32_t s = 0; s < STATIC_SLOTS && !taken; ++s) {
                    const VekStaticObject* o = &staticobjects[s];
                    // Only an exact match on all three axes counts as taken, and then the whole
                    // position is drawn again. Objects may still lie close together.
                    taken = o->species != 0 && o->pos[0] == create_stage.static_pos[0] &&
                            o->pos[1] == create_stage.static_pos[1] && o->pos[2] == create_stage.static_pos[2];
                }
                if (!taken) break;
            }
            create_stage.static_heading = 0;
            create_stage.static_pitch = 0;
            create_stage.static_roll = 0;
            create_createstaticobject((uint8_t)g, 10, (uint8_t)(100 + math2_getrandom() % 6));
        }
    } else if (genus == GENUS_MINEFIELD) {
        int32_t layout = f->status & 3;
        // Centres the square on the waypoint: 4 mines a side give 64 * 3 / 2 = 96, so the columns
        // lie at -96, -32, 32 and 96.
        int32_t half = MINE_STEP * (count - 1) / 2;
        create_stage.static_heading = f->static_heading;
        create_stage.static_pitch = f->static_pitch;
        create_stage.static_roll = f->static_roll;
        for (int32_t row = 0; row < count; ++row) {
            for (int32_t col = 0; col < count; ++col) {
                // Cells are numbered row by row: row 2, column 1 of a side of 4 is cell 9.
                // create_getdropposition undoes this numbering and must stay in step with it.
                int32_t cell = row * count + col;
                if (member != -1 && member != cell) continue;
                // Stops creation once the group's total is reached, so a carried-over loss leaves
                // out the last cells of the square.
                if (st->tally[VEK_TALLY_CREATED] >= st->tally[VEK_TALLY_TO_CREATE]) continue;
                int32_t x = x0, y = y0, z = z0;
                if (layout == 0) {
                    x = x0 - half + col * MINE_STEP;
                    y = y0 - half + row * MINE_STEP;
                } else if (layout == 1) {
                    z = z0 - half + col * MINE_STEP;
                    y = y0 - half + row * MINE_STEP;
                } else if (layout == 2) {
                    x = x0 - half + col * MINE_STEP;
                    z = z0 - half + row * MINE_STEP;
                }
                create_stage.static_pos[0] = (int16_t)x;
                create_stage.static_pos[1] = (int16_t)y;
                create_stage.static_pos[2] = (int16_t)z;
                create_createstaticobject((uint8_t)g, 8, species);
            }
        }
    }
    st->waves_left = 0;
}

// The result is 1 even when nothing could be created; the created mark in fgstatus tells more.
int32_t create_startflightgroup(uint16_t member)
{
    create_group_now(fgcnt, member);
    return 1;
}

// Works in two halves, each with its own timer. The first tests arrival conditions and starts the
// next wave of groups that have been wiped out or have gone; the second counts down arrival delays
// and creates the groups that are due.
void create_updatefgstatus(void)
{
    uint16_t n = group_count();
    if (timers[7] <= 0) {
        timers[7] = 236;
        for (uint16_t g = 0; g < n; ++g) {
            const EFGStruct* f = &fg_array[g];
            VekGroupStatus* st = &fgstatus[g];
            if (!group_in_play(g)) continue;
            if (st->created == 0) {
                // A condition that has once come true is not tested again; the group then waits
                // for the second half.
                if (st->arrival_triggered != 0) continue;
                uint16_t a = score_checkcondition(f->arrival[0].code, f->arrival[0].group_kind,
                                                  f->arrival[0].group_value, f->arrival[0].amount, 1);
                uint16_t b = score_checkcondition(f->arrival[1].code, f->arrival[1].group_kind,
                                                  f->arrival[1].group_value, f->arrival[1].amount, 1);
                // Rule 1 needs either condition, any other rule needs both. Only the lowest bit of
                // the combined result counts.
                uint16_t r = f->arrival_rule == 1 ? (uint16_t)(a | b) : (uint16_t)(a & b);
                if (r & 1) {
                    st->arrival_triggered = 1;
                    // Two minutes and 30 seconds give 150, counted down by one on each pass of the
                    // second half.
                    st->arrival_delay = (int16_t)(f->arrival_delay_minutes * 60 + f->arrival_delay_seconds);
                }
            } else if (st->waves_left != 0) {
                bool left = false;
                // `left` turns true when a craft of the group is still in a slot, so the next wave
                // waits until the last one is gone.
                for (int32_t s = 0; s < VEK_CRAFT_SLOTS && !left; ++s) {
                    left = objects[s].species != 0 && objects[s].flight_group == g;
                }
                if (left) continue;
                fgcnt = g;
                // A hangar group whose mothership is gone is not created; it keeps its wave
                // and is tried again at the next check.
                if (create_createflightgroup(0xFFFF) || !s_no_mothership) --st->waves_left;
            }
        }
    }
    if (timers[8] <= 0) {
        timers[8] = 236;
        for (uint16_t g = 0; g < n; ++g) {
            VekGroupStatus* st = &fgstatus[g];
            if (st->created != 0 || st->arrival_triggered == 0) continue;
            // A delay of 0 is created on this pass, while a delay of 3 takes three passes to count
            // down and is created on the fourth. A group whose mothership is missing stays at 0
            // and so is tried on every pass.
            if (st->arrival_delay == 0) {
                fgcnt = g;
                create_group_now(g, 0xFFFF);
            } else {
                --st->arrival_delay;
            }
        }
    }
}

// Turns a handle into a world position. Low handles are object slots, the next range static
// objects, and the rest waypoints of `group`, which matters only for that last range.
void create_getworldposition(uint16_t handle, uint8_t group)
{
    if (handle < VEK_HANDLE_STATIC) {
        // An index past the object table reads object 0, so the caller still gets a position.
        const VekObject* o = &objects[handle < VEK_OBJECT_SLOTS ? handle : 0];
        worldlocx = o->pos[0];
        worldlocy = o->pos[1];
        worldlocz = o->pos[2];
    } else if (handle < VEK_HANDLE_WAYPOINT) {
        const VekStaticObject* s = &staticobjects[(handle - VEK_HANDLE_STATIC) % VEK_STATIC_SLOTS];
        worldlocx = s->pos[0] * 256;
        worldlocy = s->pos[1] * 256;
        worldlocz = s->pos[2] * 256;
    } else {
        const EFGStruct* f = &fg_array[group < VEK_FLIGHT_GROUPS ? group : 0];
        // The bare waypoint handle means the group's current waypoint; in other handles the low 15
        // bits name the waypoint.
        int32_t w = handle == VEK_HANDLE_WAYPOINT ? (fgstatus[group < VEK_FLIGHT_GROUPS ? group : 0].waypoint & 0x7FFF)
                                                  : (handle & 0x7FFF);
        if (w >= VEK_WAYPOINTS) w = 0;
        worldlocx = f->waypoint_x[w] * 256;
        worldlocy = -f->waypoint_y[w] * 256;
        worldlocz = f->waypoint_z[w] * 256;
    }
}

// Runs the full mission set-up and then clears the flight down to the player's own craft. The
// clearing has to come second, because create_createmission creates the starting groups.
void create_createhyperin(void)
{
    create_createmission();
    for (int32_t i = 0; i < VEK_OBJECT_SLOTS; ++i) {
        if (i == pstate.slot) continue;
        objects[i].species = 0;
        objects[i].life = 0;
    }
    for (int32_t i = 0; i < STATIC_SLOTS; ++i) staticobjects[i].species = 0;
    if (pstate.slot < VEK_CRAFT_SLOTS) {
        VekObject* p = &objects[pstate.slot];
        // The same attitude that create_createflightgroup gives a group without a course point.
        // The craft's work_pitch is set to match.
        p->pitch = 0x4000;
        p->roll = 0;
        p->heading = 0;
        crafts[pstate.slot].work_pitch = 0x4000;
    }
    // With no groups left, create_updatefgstatus has nothing to loop over, so no arrivals follow.
    mission_file_header.group_count = 0;
}

namespace {

// Half the species' model height for a drop point: the VEK98 model's highest z, or half
// the z length of the classic shape (object block word 8, after the x and y lengths);
// 0 without a shape.
int32_t half_height(uint8_t species)
{
    if (VekProfile_UsesVek98Logic()) return modelbounds_getmaxz(species);
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr) return 0;
    return (int32_t)(uint16_t)(objectblockptr[8] | objectblockptr[9] << 8) / 2;
}

}  // namespace

// Works out where a member of a group would stand, without creating it or touching create_stage.
// It repeats the placement rules of the creation routines, so a change to the minefield layout
// there has to be made here too.
void create_getdropposition(uint16_t group, int16_t member, int16_t leader)
{
    const EFGStruct* f = &fg_array[group < VEK_FLIGHT_GROUPS ? group : 0];
    uint8_t species = create_craftspecies(f->craft_type);
    int32_t h = half_height(species);
    int32_t base[3] = {f->waypoint_x[0] * 256, -f->waypoint_y[0] * 256, f->waypoint_z[0] * 256};
    int32_t out[3] = {base[0], base[1], base[2]};
    if (species != 0 && (species_table[species].flags & SPECIES_STATIC) != 0) {
        uint8_t genus = species_table[species].genus;
        if (genus == GENUS_SINGLE_STATIC) {
            // A single static object is placed exactly at its waypoint, without the height added
            // at the end.
            h = 0;
        } else if (genus == GENUS_MINEFIELD && member >= 0) {
            int32_t n = (uint8_t)f->craft_per_wave;
            int32_t layout = f->status & 3;
            int32_t half = MINE_STEP * (n - 1) / 2;
            // Splits the cell number again: member 9 with a side of 4 is row 2, column 1. The test
            // on n avoids dividing by zero for an empty field.
            int32_t row = n > 0 ? member / n : 0, col = n > 0 ? member % n : 0;
            int32_t cell[3] = {f->waypoint_x[0], -f->waypoint_y[0], f->waypoint_z[0]};
            if (layout == 0) {
                cell[0] += col * MINE_STEP - half;
                cell[1] += row * MINE_STEP - half;
            } else if (layout == 1) {
                cell[2] += col * MINE_STEP - half;
                cell[1] += row * MINE_STEP - half;
            } else if (layout == 2) {
                cell[0] += col * MINE_STEP - half;
                cell[2] += row * MINE_STEP - half;
            }
            for (int32_t a = 0; a < 3; ++a) out[a] = cell[a] * 256;
        }
    } else if (member != 0 && leader >= 0 && leader < VEK_CRAFT_SLOTS) {
        uint8_t k_index = spec_getspecnum(species);
        const VekSpec* k = &spec_data[k_index < VEK_SPEC_COUNT ? k_index : 0];
        int32_t off[3];
        create_formationoffset(k, f->formation, f->formation_spacing, (uint16_t)member, off);
        // Only the leader's attitude is used: the rotated offset is added to the group's waypoint
        // 0, not to the leader's position.
        pai_calcrotatedpoint(&objects[leader], (int16_t)off[0], (int16_t)off[1], (int16_t)off[2]);
        int32_t r[3] = {rotatedx, rotatedy, rotatedz};
        for (int32_t a = 0; a < 3; ++a) {
            // The scale is applied after the rotation, since the offsets go into it as 16-bit
            // values. Shifting as unsigned keeps negative offsets well defined.
            if (k->scale_shift != 0) r[a] = (int32_t)((uint32_t)r[a] << (k->scale_shift & 31));
            out[a] += r[a];
        }
    }
    // Raises the point by half the model's height, so that the craft's middle rather than its
    // underside is at the result.
    out[2] += h;
    worldlocx = out[0];
    worldlocy = out[1];
    worldlocz = out[2];
}
