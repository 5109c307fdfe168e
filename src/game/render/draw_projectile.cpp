/*
 * Draws projectiles and hyperspace streaks along two routes. The classic route builds line shapes
 * in memory on first use, picks one of three levels by eye depth and gives it to the polygon
 * drawer; a species with no built shape falls back to component 0 of its own shape data. It reads
 * objecteyex, objecteyey and objecteyez without setting them, so the caller must have placed the
 * eye first. The vek98 route changes an object slot for the length of one model draw and then puts
 * the changed values back.
 */
#include "game/render/draw_projectile.h"
#include "game/flight/trig2.h"
#include "game/render/anim.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/vek_game_vek98.h"

#include <cstring>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"

namespace {

// Master copy for draw_projectile_reset, needed because drawing a streak overwrites a byte of the
// working copy.
const uint8_t kStreak[DRAW_HYPERSTAR_BYTES] = {
    0x40, 0, 2, 1,           // kind, back-references, points, lines
    0, 0, 0, 0, 0, 0,        // (0, 0, 0)
    0, 0, 0x00, 0x0E, 0, 0,  // (0, 3584, 0)
    64, 0, 0, 1, 252,        // thickness 64, points 0-1, colour
};

}  // namespace

// Working copy, writable because draw_drawhyperstar patches the colour before each draw. Its
// initial bytes must match kStreak so that a draw before any reset gives the same streak.
uint8_t hyperstardata[DRAW_HYPERSTAR_BYTES] = {
    0x40, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0E, 0, 0, 64, 0, 0, 1, 252,
};

namespace {

enum : int32_t { LEVELS = 3, SPECIES = DRAW_PROJECTILE_LAST - DRAW_PROJECTILE_FIRST + 1 };

// One line along the shape's y axis from y1 to y2; x and z are written as 0.
struct Segment {
    int16_t thickness;
    int16_t y1, y2;
    uint8_t colour;
};

// A line shape of kind 0x41 from segments, two points each.
std::vector<uint8_t> line_shape(const std::vector<Segment>& segs)
{
    // Counts and point indices are single bytes, so at most 127 segments fit. Five segments give 4
    // + 5 x 12 + 5 x 5 = 89 bytes.
    std::vector<uint8_t> s = {0x41, 0, (uint8_t)(2 * segs.size()), (uint8_t)segs.size()};
    auto put16 = [&](int32_t v) {
        s.push_back((uint8_t)v);
        s.push_back((uint8_t)(v >> 8));
    };
    for (const Segment& g : segs) {
        put16(0), put16(g.y1), put16(0);
        put16(0), put16(g.y2), put16(0);
    }
    // Segment i owns points 2i and 2i + 1, which relies on the loop above writing the points in
    // the same order.
    for (size_t i = 0; i < segs.size(); i++) {
        put16(segs[i].thickness);
        s.push_back((uint8_t)(2 * i));
        s.push_back((uint8_t)(2 * i + 1));
        s.push_back(segs[i].colour);
    }
    return s;
}

// A line shape from points and edges {thickness, a, b, colour}.
std::vector<uint8_t> point_shape(const std::vector<int16_t>& ys, const std::vector<std::vector<int>>& edges,
                                 const std::vector<uint8_t>& colours)
{
    std::vector<uint8_t> s = {0x41, 0, (uint8_t)ys.size(), (uint8_t)edges.size()};
    auto put16 = [&](int32_t v) {
        s.push_back((uint8_t)v);
        s.push_back((uint8_t)(v >> 8));
    };
    for (int16_t y : ys) put16(0), put16(y), put16(0);
    // Takes one colour per edge by index, so colours must be at least as long as edges.
    for (size_t i = 0; i < edges.size(); i++) {
        put16(edges[i][0]);
        s.push_back((uint8_t)edges[i][1]);
        s.push_back((uint8_t)edges[i][2]);
        s.push_back(colours[i]);
    }
    return s;
}

// Nests lines around the same midpoint, 2048: the shorter the line, the thicker it is and the
// higher its colour number. With w = 4 and c = 193, k = 4 gives thickness 20 from 1024 to 3072 in
// colour 197, and k = 0 gives thickness 4 from 0 to 4096 in colour 193.
std::vector<uint8_t> bolt(int level, uint8_t c, int16_t w)
{
    // Values of k per level, ended by -1; the last level keeps just the middle line, k = 2.
    static const int kLevels[3][5] = {{4, 3, 2, 1, 0}, {4, 2, 0, -1, -1}, {2, -1, -1, -1, -1}};
    std::vector<Segment> segs;
    for (int k : kLevels[level]) {
        if (k < 0) break;
        segs.push_back({(int16_t)(w * (k + 1)), (int16_t)(256 * k), (int16_t)(4096 - 256 * k), (uint8_t)(c + k)});
    }
    return line_shape(segs);
}

// The edge lists fix how many colours a caller must pass: 7 for level 0, 4 for level 1 and 1 for
// level 2.
std::vector<uint8_t> warhead(int level, const std::vector<uint8_t>& colours)
{
    if (level == 0)
        return point_shape({1792, 640, 1664, 1536, 512, 384, 160, 0, 704},
                           {{10, 3, 1}, {6, 2, 1}, {2, 0, 1}, {24, 1, 4}, {16, 8, 5}, {12, 1, 6}, {6, 1, 7}}, colours);
    if (level == 1) return point_shape({640, 1664, 1536, 384, 160}, {{10, 2, 0}, {6, 1, 0}, {18, 0, 3}, {10, 0, 4}}, colours);
    return point_shape({0, 1536}, {{6, 0, 1}}, colours);
}

// levels holds raw pointers into the vectors of shapes, so those vectors must not change once
// levels is filled, and a copied Tables would still point into the original.
struct Tables {
    std::vector<uint8_t> shapes[SPECIES][LEVELS];
    VekProjectileLevel levels[SPECIES][LEVELS];
    bool present[SPECIES];
    Tables()
    {
        static const uint8_t kBase[6] = {193, 193, 188, 188, 199, 199};
        static const int16_t kStep[6] = {4, 6, 4, 6, 4, 6};
        for (int s = 0; s < 6; s++)
            for (int l = 0; l < LEVELS; l++) shapes[s][l] = bolt(l, kBase[s], kStep[s]);
        struct Warhead {
            int species;
            std::vector<uint8_t> near, middle, far;
        } heads[] = {
            {143, {203, 202, 201, 200, 199, 199, 199}, {200, 202, 199, 199}, {201}},
            {144, {197, 196, 195, 194, 193, 193, 193}, {197, 196, 193, 193}, {195}},
            {151, {194, 193, 206, 205, 204, 204, 204}, {193, 206, 204, 204}, {206}},
            {152, {213, 212, 211, 210, 209, 209, 209}, {213, 211, 209, 209}, {211}},
        };
        for (const Warhead& h : heads) {
            int i = h.species - DRAW_PROJECTILE_FIRST;
            shapes[i][0] = warhead(0, h.near);
            shapes[i][1] = warhead(1, h.middle);
            shapes[i][2] = warhead(2, h.far);
        }
        static const int32_t kDistance[LEVELS] = {4096, 16384, 0x7FFFFFFF};
        for (int s = 0; s < SPECIES; s++) {
            // Must run before the reuse loop, which sets present for species whose own vectors
            // stay empty; the other way round, this line would clear it again.
            present[s] = !shapes[s][0].empty();
            for (int l = 0; l < LEVELS; l++)
                levels[s][l] = {kDistance[l], shapes[s][l].data(), (uint32_t)shapes[s][l].size()};
        }
        // Species that reuse another's shape share its levels.
        static const int kReuse[][2] = {{145, 138}, {146, 140}, {147, 142}, {148, 143},
                                        {149, 144}, {153, 152}, {154, 152}};
        // Each source species has a shape of its own, so no entry depends on an earlier one having
        // been copied.
        for (const auto& r : kReuse) {
            int to = r[0] - DRAW_PROJECTILE_FIRST, from = r[1] - DRAW_PROJECTILE_FIRST;
            present[to] = true;
            for (int l = 0; l < LEVELS; l++) levels[to][l] = levels[from][l];
        }
    }
};

const Tables& tables(void)
{
    // Built in place on the first call and kept until the program ends, so pointers handed out
    // from it stay valid.
    static const Tables t;
    return t;
}

// The level for an eye depth by the shape detail rule: the first level whose distance
// reaches the depth (half the depth at the lowest detail); at the highest detail setting
// a line shape takes the next level unless it is the last.
const VekProjectileLevel* choose(const VekProjectileLevel* table, int32_t depth)
{
    // Depth 5000 normally passes 4096 and stops at level 1; halved to 2500 it stays at level 0. A
    // depth equal to a level's distance still takes that level.
    if (shipdetailvalue == -1) depth >>= 1;
    int l = 0;
    while (l < LEVELS - 1 && table[l].distance < depth) l++;
    if (shipdetailvalue == 1 && l < LEVELS - 1) l++;
    return &table[l];
}

}  // namespace

const VekProjectileLevel* draw_projectiledata(uint8_t species)
{
    // The range check comes first because the subtraction below gives an array index. Null also
    // covers species in range without a built shape, which sends draw_drawlaser to the shape data.
    if (species < DRAW_PROJECTILE_FIRST || species > DRAW_PROJECTILE_LAST) return nullptr;
    const Tables& t = tables();
    int i = species - DRAW_PROJECTILE_FIRST;
    return t.present[i] ? t.levels[i] : nullptr;
}

void draw_drawlaser(uint16_t slot)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    parentobject = slot;
    uint8_t species = objects[slot].species;
    const VekProjectileLevel* table = draw_projectiledata(species);
    if (table) {
        const VekProjectileLevel* level = choose(table, objecteyez);
        // The drawer resolves nothing in a line shape; it only reads it.
        drawpol_drawpolyobject(const_cast<uint8_t*>(level->shape), level->size, objecteyex, objecteyey, objecteyez);
        return;
    }
    // Species 150 and 155-160: the first component of the species' own shape.
    if (!draw_Lockshipfileptrs(species)) return;
    uint8_t* detail = draw_getcomponentptr(shipimageptr, 0);
    if (!detail) return;
    uint8_t* shape = draw_getdetailptr(detail, objecteyez);
    if (!shape) return;
    // The drawer is given the bytes left from this level to the end of the shape memory, not the
    // whole size. The offset is unsigned, so a pointer below the start would become a huge value
    // and fail the test.
    uint32_t at = (uint32_t)(shape - shipimageptr);
    if (at < draw_shipsize()) drawpol_drawpolyobject(shape, draw_shipsize() - at, objecteyex, objecteyey, objecteyez);
}

void draw_drawhyperstar(uint16_t index)
{
    // flatobjnum is put back after the draw, so a streak leaves it as it was; parentobject keeps
    // the streak's id.
    uint16_t keep = flatobjnum;
    parentobject = (uint16_t)(0x3800 + index);
    // Spreads neighbouring streaks over colours 252 to 255; index 6 gives 254.
    hyperstardata[HYPERSTAR_COLOUR] = (uint8_t)(252 + (index & 3));
    drawpol_drawpolyobject(hyperstardata, sizeof hyperstardata, objecteyex, objecteyey, objecteyez);
    flatobjnum = keep;
}

void draw_projectile_reset(void) { memcpy(hyperstardata, kStreak, sizeof hyperstardata); }

// Rolls the object according to where the camera lies around it, draws it, then restores the roll.
void draw_drawlaser_vek98(uint16_t slot)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    VekObject& o = objects[slot];
    int64_t d[3];
    // Widened to 64 bits before subtracting, since the difference of two far positions, and its
    // product with a matrix term, can exceed 32 bits.
    for (int i = 0; i < 3; i++) d[i] = (int64_t)camera.eye[i] - o.pos[i];
    const int16_t* m = o.matrix;
    // Projects the camera offset on two matrix rows; the shift by 15 removes the fraction bits of
    // the matrix terms.
    int32_t up = (int32_t)((d[0] * m[6] + d[1] * m[7] + d[2] * m[8]) >> 15);
    int32_t right = (int32_t)((d[0] * m[3] + d[1] * m[4] + d[2] * m[5]) >> 15);
    uint16_t turn = (uint16_t)(trig2_arctan(up, right) - 0x4000);
    uint16_t roll = o.roll;
    // The cast wraps at a full turn: 0xF000 + 0x2000 becomes 0x1000.
    o.roll = (uint16_t)(roll + turn);
    o.matrixdirty = 1;
    fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
    VekGameVek98_DrawObject(&o);
    o.roll = roll;
    // Marked again because the last rotation was computed from the temporary roll, not the one
    // just restored.
    o.matrixdirty = 1;
}

// Borrows object slot 0 to draw a static object as a streak. The whole slot, the bilinear setting
// and the model override are saved first and restored at the end, so an early return added in
// between would leave them changed.
void draw_drawhyperstar_vek98(uint16_t index)
{
    if (index >= VEK_STATIC_SLOTS) return;
    VekObject& o = objects[0];
    const VekObject saved = o;
    int32_t bilinear = g_bilinearEnabled;
    const VekNativeOpt* keep = g_flightModelOverride;
    g_bilinearEnabled = 0;
    VekGameVek98_SetStreakHalfLength((float)(g_hyperspaceStreakLength >> 1));
    const VekStaticObject& s = staticobjects[index];
    // Static positions are scaled by 256 to object units, so 10 becomes 2560. This has to come
    // before the roll, which is worked out from o.pos.
    o.pos[0] = s.pos[0] * 256, o.pos[1] = s.pos[1] * 256, o.pos[2] = s.pos[2] * 256;
    o.genus = 7;
    o.species = 137;
    o.owner = 0;
    o.heading = 0;
    o.pitch = 0x4000;
    o.roll = (uint16_t)(trig2_arctan(o.pos[2] - camera.eye[2], o.pos[0] - camera.eye[0]) + 0x4000);
    o.matrixdirty = 1;
    fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
    g_flightModelOverride = VekGameVek98_StreakModel();
    VekGameVek98_DrawObject(&o);
    g_flightModelOverride = keep;
    g_bilinearEnabled = bilinear;
    o = saved;
}
