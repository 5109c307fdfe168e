/*
 * Holds the flight's global tables and the small lookups over them. Other flight code reads and
 * writes the tables directly, so a slot's state lives in its record: species 0 marks an object
 * slot as free. Handles pack objects, statics and waypoints into one 16-bit number, which
 * VekHandle_Kind splits back into a kind and an index. The constant tables translate mission
 * values and give each genus its range of object slots.
 */
#include "game/flight/vek_world.h"

VekObject objects[VEK_OBJECT_SLOTS];
VekCraft crafts[VEK_CRAFT_SLOTS];
VekMover warheads[VEK_MOVER_RECORDS];
VekStaticObject staticobjects[VEK_STATIC_SLOTS];
MissionFile mission_file_header;
EFGStruct fg_array[VEK_FLIGHT_GROUPS];
VekMissionRadioMessage radiomsg[VEK_RADIO_MESSAGES];
VekMissionGoal cut[VEK_MISSION_GOALS];
VekGroupStatus fgstatus[VEK_FLIGHT_GROUPS];
VekMissionState mission;
VekPlayerState pstate;
int16_t timers[VEK_TIMERS];
VekMissionClock date;
VekTimeLeft timeleft;
uint8_t backdropposition[VEK_BACKDROP_SLOTS];
uint8_t backdropspecies[VEK_BACKDROP_SLOTS];
int16_t backdropfrontcnt, backdropbackcnt, backdropleftcnt, backdroprightcnt, backdroptopcnt, backdropbottomcnt;
uint16_t idnumber;
VekCraft* craftptr;
const char* spec_name_ptrs[VEK_SPEC_COUNT];
uint8_t playerside = 1;

// Identity except 10 and 11 to 8, 31 to 26, 36 to 32, 39 to 38, 54 to 53, 86 to 100, 88 to 235.
const uint8_t speciesconvert[VEK_CRAFT_TYPES] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 8, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 26, 32, 33, 34, 35, 32, 37, 38, 38, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 53, 55, 56, 57, 58, 59,
    60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
    75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 100, 87, 235,
};

const uint8_t genusconvert[9] = {0, 1, 3, 4, 2, 5, 8, 9, 2};
const uint8_t familyconvert[3] = {0, 1, 2};

// The end is exclusive. No range reaches slots 112 to 119, so create_findslot never returns them.
const uint8_t genus_table[VEK_GENUS_COUNT][2] = {
    {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32},  // 0-5 craft
    {32, 48},                                              // 6 bolts
    {48, 80},                                              // 7 warheads
    {0, 0},  {0, 0},  {0, 0},                              // 8-10
    {80, 96},                                              // 11 components, debris
    {0, 0},                                                // 12
    {96, 112},                                             // 13 explosions
    {0, 0},                                                // 14
};

VekHandleKind VekHandle_Kind(uint16_t handle, int32_t* index)
{
    int32_t at = -1;
    VekHandleKind kind = VEK_HANDLE_KIND_INVALID;
    // Tested first because 0xFFFF also has the waypoint bit set and 255 would otherwise fall into
    // the object range.
    if (handle == VEK_HANDLE_NONE || handle == VEK_HANDLE_NONE_SHORT) {
        kind = VEK_HANDLE_KIND_NONE;
    } else if (handle & VEK_HANDLE_WAYPOINT) {
        at = handle & 0x7FFF;
        kind = at < VEK_WAYPOINTS ? VEK_HANDLE_KIND_WAYPOINT : VEK_HANDLE_KIND_INVALID;
    } else if (handle >= VEK_HANDLE_STATIC) {
        // 0x3805 names static 5; 0x3840 would be index 64, past the table, and is invalid.
        at = handle - VEK_HANDLE_STATIC;
        kind = at < VEK_STATIC_SLOTS ? VEK_HANDLE_KIND_STATIC : VEK_HANDLE_KIND_INVALID;
    } else {
        at = handle;
        kind = at < VEK_OBJECT_SLOTS ? VEK_HANDLE_KIND_OBJECT : VEK_HANDLE_KIND_INVALID;
    }
    // Callers get -1 instead of an out-of-range index.
    if (index) *index = kind == VEK_HANDLE_KIND_INVALID || kind == VEK_HANDLE_KIND_NONE ? -1 : at;
    return kind;
}

uint8_t spec_getspecnum(uint16_t species)
{
    // Needed because speciesconvert can give 235, beyond the 161 species.
    if (species >= VEK_SPECIES_COUNT) return VEK_SPEC_NONE;
    return species_table[species].spec;
}

int32_t create_findslot(uint16_t genus)
{
    if (genus >= VEK_GENUS_COUNT) return -1;
    // Genus 7 searches slots 48 to 79; a genus with equal bounds skips the loop and gets -1.
    for (int32_t slot = genus_table[genus][0]; slot < genus_table[genus][1]; ++slot) {
        // The slot is not claimed here: until the caller sets a species, another call can return
        // the same one. Only the owner and explosion size are cleared, so other fields keep their
        // old values.
        if (objects[slot].species == 0) {
            objects[slot].owner = 0;
            objects[slot].explosion_size = 0;
            return slot;
        }
    }
    return -1;
}
