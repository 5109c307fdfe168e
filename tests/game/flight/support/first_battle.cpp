#include "game/flight/support/first_battle.h"

#include "assets/support/opt_craft.h"
#include "game/render/vek_model_samples.h"
#include "ravik/support/rxa_builder.h"

#include <cstring>
#include <set>

namespace {

// Mission units are 256 world units; y points down the briefing map, so the flight's
// world y is the negated value, and every craft starts facing along the world's +y, up
// the map. The platform stands at (-200, 100); the pilot starts 20 units (5120 world
// units) up the map from it, clear of its hull, the interceptors 10 units further and
// the line fighters 80 units beyond them: the two flights meet head on some three
// seconds after the start, in front of the pilot. Closer starts let them pass each
// other before they can aim.
const int16_t kPlatform[2] = {-200, 100};
const int16_t kPilotStart[2] = {-200, 80};
const int16_t kFriendlyStart[2] = {-200, 70};
const int16_t kHostileStart[2] = {-200, 0};

// A group of `count` craft of a type on a side, its briefing point `map` and its start
// point `start`, with the best skill a group can be shot at with (5 makes it immune).
EFGStruct group(int8_t craft, int8_t count, uint8_t side, const int16_t map[2], const int16_t start[2])
{
    EFGStruct g;
    memset(&g, 0, sizeof g);
    g.craft_type = craft;
    g.craft_per_wave = count;
    g.side = side;
    g.skill = 4;
    g.waypoint_x[VEK_WAYPOINT_BRIEFING] = map[0];
    g.waypoint_y[VEK_WAYPOINT_BRIEFING] = map[1];
    g.waypoint_enabled[VEK_WAYPOINT_BRIEFING] = 1;
    g.waypoint_x[0] = start[0];
    g.waypoint_y[0] = start[1];
    g.waypoint_enabled[0] = 1;
    return g;
}

// Order 0: attack at full throttle. A target set is two group tests (kind, value)
// joined by its mode (1: either test); the search looks at set B first, then at set A.
// Kind 1 picks a flight group by number, kind 5 a side; kind 0 none (no set B).
void attack(EFGStruct* g, uint8_t a_kind, uint8_t a_value, uint8_t b_kind, uint8_t b_value)
{
    VekOrder* o = &g->orders[0];
    o->code = 7;
    o->throttle = 10;
    o->params[4] = a_kind;   // set A: kind 1, kind 2, value 1, value 2, mode
    o->params[6] = a_value;
    o->params[8] = 1;
    if (b_kind == 0) return;
    o->params[10] = b_kind;  // set B: kind 1, value 1, kind 2, value 2, mode
    o->params[11] = b_value;
    o->params[14] = 1;
}

// A species shape with its header's measures (each stored doubled), as an archive entry:
// the shape after two bytes the flight skips.
std::vector<uint8_t> with_measures(std::vector<uint8_t> shape, uint16_t across, uint16_t along, uint16_t up,
                                   uint16_t radius)
{
    const uint16_t words[4] = {across, along, up, radius};
    for (int32_t i = 0; i < 4; ++i) {
        shape[(size_t)(6 + 2 * i)] = (uint8_t)((2 * words[i]) & 0xFF);
        shape[(size_t)(7 + 2 * i)] = (uint8_t)((2 * words[i]) >> 8);
    }
    shape.insert(shape.begin(), 2, 0);
    return shape;
}

} // namespace

std::vector<EFGStruct> FirstBattle_Groups(void)
{
    static const int16_t kPilotMap[2] = {0, 0}, kFriendlyMap[2] = {500, -150}, kHostileMap[2] = {700, 300};
    EFGStruct player = group(5, 1, FIRST_BATTLE_FRIENDLY_SIDE, kPilotMap, kPilotStart);
    player.player_flag = 1;
    player.arrive_from_hangar = 1;
    player.mothership = FIRST_BATTLE_PLATFORM_GROUP;
    const EFGStruct platform = group(60, 1, FIRST_BATTLE_FRIENDLY_SIDE, kPlatform, kPlatform);
    // The interceptors, just ahead of the pilot, go for every hostile craft.
    EFGStruct friendly = group(6, FIRST_BATTLE_FIGHTERS, FIRST_BATTLE_FRIENDLY_SIDE, kFriendlyMap, kFriendlyStart);
    attack(&friendly, 5, FIRST_BATTLE_HOSTILE_SIDE, 0, 0);
    // The line fighters (no shields) go for the interceptors, then for the platform.
    EFGStruct hostile = group(2, FIRST_BATTLE_FIGHTERS, FIRST_BATTLE_HOSTILE_SIDE, kHostileMap, kHostileStart);
    attack(&hostile, 1, FIRST_BATTLE_PLATFORM_GROUP, 1, FIRST_BATTLE_FRIENDLY_GROUP);
    return {player, platform, friendly, hostile};
}

std::vector<uint8_t> FirstBattle_SpeciesArchive(void)
{
    // The sample shapes leave their header's measures empty; a craft of no size is never
    // hit and flies in formation on one spot. The flight reads each measure halved: the
    // half extents across, along and up (words 6, 8 and 10) and the radius (word 12), in
    // the shape's units (for the platform's shape times 4, its scale).
    std::vector<uint8_t> ship = with_measures(vekmodel_ship_sample("ship"), 60, 220, 110, 220);
    std::vector<uint8_t> starship = with_measures(vekmodel_ship_sample("starship"), 250, 600, 160, 600);
    RxaBuilder archive;
    for (int32_t entry = 0; entry <= 59; ++entry) archive.add("SHIP", entry < 59 ? "craft" : "platform", entry < 59 ? ship : starship);
    return archive.build();
}

const char* const kFirstBattleVek98Model = "IVFILES/CRAFT.OPT";

std::vector<uint8_t> FirstBattle_Vek98CraftModel(float half, bool flight)
{
    TestOptCraft craft;
    craft.painted = flight;
    TestOptMesh& m = craft.meshes[0];
    if (flight) {
        m.texture = "paint";
        m.lod_distance = 0;
    }
    const float h = half;
    m.vertices = {-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, h, h, h, -h, h, h,
                  -h, -h, -h, h,  h,  h};
    m.faces = {TestOpt_Quad(3, 2, 1, 0, {0, 0, -1}), TestOpt_Quad(4, 5, 6, 7, {0, 0, 1}),
               TestOpt_Quad(0, 1, 5, 4, {0, -1, 0}), TestOpt_Quad(7, 6, 2, 3, {0, 1, 0}),
               TestOpt_Quad(0, 4, 7, 3, {-1, 0, 0}), TestOpt_Quad(1, 2, 6, 5, {1, 0, 0})};
    m.span = {2 * h, 2 * h, 2 * h};
    m.centre = {0, 0, 0};
    m.bounds_min = {-h, -h, -h};
    m.bounds_max = {h, h, h};
    return craft.bytes();
}

std::vector<int32_t> FirstBattle_Vek98ModelSpecies(void)
{
    std::set<int32_t> species;
    for (const EFGStruct& g : FirstBattle_Groups()) species.insert(g.craft_type);
    for (int32_t p = 137; p <= 154; ++p) species.insert(p);
    return std::vector<int32_t>(species.begin(), species.end());
}

std::string FirstBattle_Vek98ModelRows(void)
{
    std::string rows;
    for (int32_t s : FirstBattle_Vek98ModelSpecies())
        rows += "  - {species: " + std::to_string(s) + ", path: \"" + kFirstBattleVek98Model + "\"}\n";
    return rows;
}
