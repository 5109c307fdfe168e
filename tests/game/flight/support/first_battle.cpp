#include "game/flight/support/first_battle.h"

#include "assets/support/opt_craft.h"
#include "game/render/vek_model_samples.h"
#include "ravik/support/rxa_builder.h"

#include <cstring>
#include <set>
#include <vector>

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

// The faces of a convex piece, each with its normal turned away from the piece's middle
// (1.15 fixed point).
std::vector<VekSampleFace> outward_faces(const std::vector<std::vector<int16_t>>& v,
                                         const std::vector<std::vector<int>>& faces, const std::vector<uint8_t>& colours)
{
    int64_t middle[3] = {0, 0, 0};
    for (const auto& p : v)
        for (int32_t i = 0; i < 3; ++i) middle[i] += p[(size_t)i];
    std::vector<VekSampleFace> out;
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& a = v[(size_t)faces[f][0]];
        const auto& b = v[(size_t)faces[f][1]];
        const auto& c = v[(size_t)faces[f][2]];
        const int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        int64_t n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        int64_t out_dir = 0;
        for (int32_t i = 0; i < 3; ++i) out_dir += n[i] * ((int64_t)a[(size_t)i] * (int64_t)v.size() - middle[i]);
        if (out_dir < 0)
            for (int64_t& x : n) x = -x;
        // The length by Newton steps down from above (integers: the same shape in every build).
        const int64_t len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        int64_t len = len2;
        for (int64_t next = (len + 1) / 2; next < len; next = (len + len2 / len) / 2) len = next;
        VekSampleFace face{0, faces[f], colours[f % colours.size()], {0, 0, 0}};
        for (int32_t i = 0; i < 3 && len > 0; ++i) face.normal[i] = (int16_t)(n[i] * 32767 / len);
        out.push_back(face);
    }
    return out;
}

// A box with six faces.
std::vector<uint8_t> box_shape(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1,
                               const std::vector<uint8_t>& colours)
{
    const std::vector<std::vector<int16_t>> v = {{x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0},
                                                 {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}};
    return vekmodel_polygon(
        0x81, v, outward_faces(v, {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}, colours));
}

// How far the craft's wings reach out from its centre line, in the shape's units: the
// hull's sides stand at 60.
const int16_t kWingRoot = 60, kWingTip = 110;

// The battle's craft shape: a hull with a pointed nose near and a plain box far, a
// hinged fin on its back (a component of type 2 on the centre line) and a wing on each
// side (components of type 2 off it, which a wreck may throw).
std::vector<uint8_t> winged_craft(void)
{
    const std::vector<std::vector<int16_t>> hv = {{-60, -100, -30}, {60, -100, -30}, {-60, 150, -30}, {60, 150, -30},
                                                  {-60, -100, 30},  {60, -100, 30},  {-60, 150, 30},  {60, 150, 30},
                                                  {0, -220, 0}};
    const std::vector<uint8_t> nose = vekmodel_polygon(
        0x81, hv,
        outward_faces(hv, {{0, 2, 6, 4}, {1, 5, 7, 3}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 8}, {4, 5, 8},
                           {5, 1, 8}, {1, 0, 8}},
                      {1, 5, 9, 13, 2, 6, 10, 3, 7}));
    const std::vector<std::vector<int16_t>> fv = {{0, 40, 30}, {0, 140, 30}, {0, 150, 110}, {0, 110, 110}};
    VekSampleShip s;
    s.max_distance = 20000;
    s.dock_first = 10 << 17;
    s.dock_second = 40 << 17;
    VekSampleComponent hull;
    hull.levels = {{700, nose}, {0x7FFFFFFF, box_shape(-60, 60, -100, 150, -30, 30, {1, 5, 9, 13, 2, 6})}};
    VekSampleComponent fin;
    fin.kind = 2;
    fin.centre[1] = 90, fin.centre[2] = 70;
    fin.max_distance = 6000;
    fin.levels = {{0x7FFFFFFF, vekmodel_polygon(0x81, fv, {{0x80, {0, 1, 2, 3}, 14, {32767, 0, 0}}})}};
    fin.hinged = true;
    fin.pivot[2] = 30;
    fin.axis[1] = 32767;
    VekSampleComponent left, right;
    left.kind = right.kind = 2;
    left.centre[0] = (int16_t)-(kWingRoot + kWingTip) / 2, right.centre[0] = (int16_t)(kWingRoot + kWingTip) / 2;
    left.centre[1] = right.centre[1] = 50;
    left.max_distance = right.max_distance = 12000;
    left.levels = {{0x7FFFFFFF, box_shape(-kWingTip, -kWingRoot, 0, 100, -6, 6, {11, 11, 12, 12, 9, 13})}};
    right.levels = {{0x7FFFFFFF, box_shape(kWingRoot, kWingTip, 0, 100, -6, 6, {11, 11, 12, 12, 9, 13})}};
    s.components = {hull, fin, left, right};
    // The order tree (plane points in half units): the fin above the hull's top, then
    // each wing beyond its side of the hull, then the hull.
    s.trees = {{0,
                {{{0, 0, 32767}, {0, 0, 15}, 1, 2},
                 {{0, 0, 0}, {0, 0, 0}, -1, 1},
                 {{32767, 0, 0}, {kWingRoot / 2, 0, 0}, 3, 4},
                 {{0, 0, 0}, {0, 0, 0}, -1, 3},
                 {{-32767, 0, 0}, {-kWingRoot / 2, 0, 0}, 5, 6},
                 {{0, 0, 0}, {0, 0, 0}, -1, 2},
                 {{0, 0, 0}, {0, 0, 0}, -1, 0}}}};
    return vekmodel_ship(s);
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
    std::vector<uint8_t> ship = with_measures(winged_craft(), kWingTip, 220, 110, 220);
    std::vector<uint8_t> starship = with_measures(vekmodel_ship_sample("starship"), 250, 600, 160, 600);
    RxaBuilder archive;
    for (int32_t entry = 0; entry <= 59; ++entry) archive.add("SHIP", entry < 59 ? "craft" : "platform", entry < 59 ? ship : starship);
    return archive.build();
}

const char* const kFirstBattleVek98Model = "IVFILES/CRAFT.OPT";

namespace {

// A closed box mesh from (x0, y0, z0) to (x1, y1, z1), its vertex list ended by those
// two corners.
void box_mesh(TestOptMesh* m, float x0, float y0, float z0, float x1, float y1, float z1)
{
    m->vertices = {x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0, x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1,
                   x0, y0, z0, x1, y1, z1};
    m->faces = {TestOpt_Quad(3, 2, 1, 0, {0, 0, -1}), TestOpt_Quad(4, 5, 6, 7, {0, 0, 1}),
                TestOpt_Quad(0, 1, 5, 4, {0, -1, 0}), TestOpt_Quad(7, 6, 2, 3, {0, 1, 0}),
                TestOpt_Quad(0, 4, 7, 3, {-1, 0, 0}), TestOpt_Quad(1, 2, 6, 5, {1, 0, 0})};
    m->span = {x1 - x0, y1 - y0, z1 - z0};
    m->centre = {(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    m->bounds_min = {x0, y0, z0};
    m->bounds_max = {x1, y1, z1};
}

} // namespace

std::vector<uint8_t> FirstBattle_Vek98CraftModel(float half, bool flight)
{
    TestOptCraft craft;
    craft.painted = flight;
    const float h = half;
    if (!flight) {
        box_mesh(&craft.meshes[0], -h, -h, -h, h, h, h);
        return craft.bytes();
    }
    // The battle's craft: a hull half as wide as it is long and high, and a wing (a mesh
    // of type 2) out from each of its sides to the box's sides, so that the craft keeps
    // the box's measures.
    // No mesh is damageable: as on the VEK95 edition's craft, a wing comes off only as
    // the wreck throws it, and the hull stays whole until the wreck explodes.
    craft.meshes.resize(3);
    for (TestOptMesh& m : craft.meshes) {
        m.texture = "paint";
        m.lod_distance = 0;
        m.explosion_flags = 0;
    }
    box_mesh(&craft.meshes[0], -h / 2, -h, -h, h / 2, h, h);
    for (int32_t side = 0; side < 2; ++side) {
        TestOptMesh& wing = craft.meshes[(size_t)(1 + side)];
        wing.type = 2;
        const float root = side == 0 ? -h / 2 : h / 2, tip = side == 0 ? -h : h;
        box_mesh(&wing, root < tip ? root : tip, -h / 2, -h / 8, root < tip ? tip : root, h / 2, h / 8);
    }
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
