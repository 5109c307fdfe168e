// The first battle a new pilot flies on a generated installation: battle 1's first
// mission (the pilot's shield fighter in front of its weapons platform, a flight of
// shield interceptors on the pilot's side and a hostile flight of line fighters) made
// into a fight a newcomer can watch without touching a key. The two flights start in
// front of the pilot and meet head on, so that within the first ten seconds craft
// close in, fire, hit and explode on both sides. The line fighters go for the
// interceptors and then for the platform, never for the pilot's own craft, which starts
// still: a pilot who flies nothing is not shot down.
#pragma once

#include "game/flight/vek_mission_file.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t {
    FIRST_BATTLE_FRIENDLY_SIDE = 1,  // the pilot, the platform and the interceptors
    FIRST_BATTLE_HOSTILE_SIDE = 0,   // the line fighters
};
enum : int32_t {
    FIRST_BATTLE_PLAYER_GROUP = 0,
    FIRST_BATTLE_PLATFORM_GROUP = 1,
    FIRST_BATTLE_FRIENDLY_GROUP = 2,
    FIRST_BATTLE_HOSTILE_GROUP = 3,
    FIRST_BATTLE_FIGHTERS = 3,  // craft in each of the two fighting groups
};

// The four flight groups in mission order, each with its briefing point (the briefing
// map's), its start point, its craft count and its orders.
std::vector<EFGStruct> FirstBattle_Groups(void);

// The first species archive of the generated installation: a small craft shape at each
// entry up to the weapons platform (entry 59), a large one there, each with the
// measures (size and extents) the flight takes from a shape. The catalogue draws every
// species of archive 0 up to that entry from it, among them the battle's craft (entries
// 1, 4, 5 and 59). The small craft has a hull, a fin on its back and a wing on each
// side (its components of type 2; the wings off the centre line, which a wreck may
// throw).
std::vector<uint8_t> FirstBattle_SpeciesArchive(void);

// Where a VEK98 installation of the first battle keeps its one craft model, as its
// models list names it.
extern const char* const kFirstBattleVek98Model;

// That model, an OPT file whose box reaches `half` OPT units from its centre to each
// side, each mesh's vertex list ended, as an installation's models' lists are, with the
// mesh's lowest and highest corners: the VEK98 flight takes a craft's size from them
// (without them a craft is of no size, never hit, and its group's craft fly in
// formation on one spot). The rooms' models are that closed box. The battle's craft
// (`flight`) are a hull half as wide with a wing (a mesh of type 2) out to each side
// of the box, which a wreck may throw, painted in colours lit at every shade level and
// with one level of detail drawn at every depth, as an installation's craft are seen in
// the classic pictures.
std::vector<uint8_t> FirstBattle_Vek98CraftModel(float half = 80.0f, bool flight = true);

// The species the VEK98 flight of the first battle draws from that model: the battle's
// craft (each group's craft type is its species) and the projectiles 137 to 154, in
// ascending order.
std::vector<int32_t> FirstBattle_Vek98ModelSpecies(void);

// The rows of a VEK98 models list ("version: 1" and "models:" not included) naming the
// model for those species, one "  - {species: S, path: "PATH"}" line each.
std::string FirstBattle_Vek98ModelRows(void);
