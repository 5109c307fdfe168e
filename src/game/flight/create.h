// Mission loading and flight-group creation: reads a mission file into the mission
// records, lays out the backdrops, resets the mission's run state, creates the flight
// groups present at the start and later brings in arriving groups and their waves.
//
// Creation works through staging values that the flight-group routines fill for the
// craft routine (create_createcraft) to read: the current group `fgcnt`, the member
// `craftcnt`, the leader slot `leaderflag` and the rest of `create_stage`. Main thread
// only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_BACKDROP_FACES = 6,
    VEK_BACKDROP_LAYOUT_SLOTS = 22,
    VEK_PLANET_PALETTES = 8,
    VEK_FORMATION_PLACES = 48,    // 8 formations of 6 places
    VEK_PLATFORM_PARTS = 60,      // components platforms 60-64 start without, 12 each
    VEK_COMPONENT_RECORDS = 40,
};

// Craft creation tables: proficiency and AI period by skill 0-5, throttle by an order's
// throttle index 0-11, warhead species and count adjustment by warhead choice 0-7,
// starting damage budget by component type 0-31. The formation places (index member +
// 6 x formation; x across, y along, z up, in craft extents) and the components that
// platforms 60-64 start without (12 per species, 255 none) come from the catalogue.
extern const uint16_t skilltranslate[6];
extern const int16_t aiupdatetranslate[6];
extern const uint16_t throttleconvert[12];
extern const uint8_t warheadconvert[8];
extern const uint16_t warheadadjust[8];
extern const uint8_t initialdamagestate[32];
extern int16_t _formposx[VEK_FORMATION_PLACES];
extern int16_t _formposy[VEK_FORMATION_PLACES];
extern int16_t _formposz[VEK_FORMATION_PLACES];
extern uint8_t componentsgone[VEK_PLATFORM_PARTS];

// The staging values of the current group.
struct VekCreateStage {
    uint8_t species;
    uint8_t genus;
    uint8_t side;
    uint8_t last_side;     // side of the last created craft
    uint8_t skill;
    uint8_t formation;
    uint8_t spacing;
    uint8_t status;
    uint8_t hyperspace;    // 1: the group arrives by hyperspace
    uint8_t hangar;        // 1: the group launches from its mothership's hangar
    uint8_t flight;
    int32_t pos[3];
    uint16_t heading;
    uint16_t pitch;
    // Statics.
    int16_t static_pos[3];
    uint8_t static_heading;
    uint8_t static_pitch;
    uint8_t static_roll;
};

extern uint16_t fgcnt;
extern uint16_t craftcnt;
extern uint8_t leaderflag;
extern VekCreateStage create_stage;
// World position results of create_getworldposition and create_getdropposition.
extern int32_t worldlocx, worldlocy, worldlocz;
// Planet palettes by group status (0-7), 16 colours of 3 bytes each (6-bit red, green,
// blue) from the catalogue; null before one is loaded.
extern const uint8_t* planetpalptrs[VEK_PLANET_PALETTES];

// Reads mission file `name` (flight storage). False when the file cannot be closed
// after reading; a file that cannot be opened or read ends the program in the file
// layer, a negative message or goal count ends it with its own message.
bool create_loadmission(const char* name);
// The default backdrop layout from the simulation generator.
void create_createbackdrop(void);
// Creates the mission's initial world and resets its run state.
void create_createmission(void);
// Creates the current group `fgcnt`: 0xFFFF the whole wave, another value that member
// only. False when a craft slot or the mothership cannot be found.
bool create_createflightgroup(uint16_t member);
// Creates the statics of the current group (-1 all).
void create_createstaticflightgroup(int16_t member);
// One static at the staging position; its index or -1 when all 64 are in use.
int32_t create_createstaticobject(uint8_t group, uint8_t type, uint8_t species);
// Creates group `fgcnt` now (the carrier drop-off order); returns 1.
int32_t create_startflightgroup(uint16_t member);
// Arrival and wave checks, once per frame.
void create_updatefgstatus(void);
// World position of an object, a static or a waypoint of `group` into worldloc*.
void create_getworldposition(uint16_t handle, uint8_t group);
// A simulation random number modulo n; n when n is 0.
uint16_t create_maxrandom(uint16_t n);
// The first free static (species 0), or -1.
int32_t create_findstaticslot(void);
// Species of a mission craft type; 0 for a type outside the catalogue (0-87).
uint8_t create_craftspecies(int32_t craft_type);
// The one craft of the current group (create_craft.cpp): the new slot or -1.
int32_t create_createcraft(void);
// The damage marks of component k of a species' model (k below its component count):
// explosive, a hit on it meets the component before the shields; damageable, it takes a
// starting damage budget, can be destroyed and is thrown off a destroyed craft. The
// VEK98 model's explosion marks; on the VEK95 logic a component whose type has a
// starting budget carries both, as does one whose marks the training course enabled.
enum : uint32_t {
    VEK_COMPONENT_EXPLOSIVE = 1,
    VEK_COMPONENT_DAMAGEABLE = 2,
};
uint32_t create_componentflags(uint8_t species, int32_t k);
// The type of component k of the species' classic shape (VEK95 logic: the u16 at the
// start of its component block); false without a shape or such a component.
bool create_classiccomponenttype(uint8_t species, int32_t k, int32_t* type);
// Gives component k of the species both damage marks (the training course's targets).
void create_enablecomponentexplosions(uint8_t species, int32_t k);
// The reduced world of a hyperspace arrival: the mission created, then everything but
// the player's object removed, the player level at heading 0 and no flight groups.
void create_createhyperin(void);
// Where member `member` of a dropped-off group is placed (leader slot -1: no leader)
// into worldloc*.
void create_getdropposition(uint16_t group, int16_t member, int16_t leader);
// A member's formation offset in craft-local units (right, up, forward) before the
// rotation by its leader: 0 for formation places past the table.
struct VekSpec;
void create_formationoffset(const VekSpec* spec, uint8_t formation, uint8_t spacing, uint16_t member,
                            int32_t out[3]);
