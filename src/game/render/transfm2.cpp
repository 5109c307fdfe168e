/*
 * Turns object vertices into eye coordinates, projects them to screen points and sorts the edges
 * of a face by where they lie. The caller sets the object origin, numpoints and the shape pointers
 * first; bulk or flat then fills the eye points. transfm2_classifyedges walks the boundary at
 * firstvertptr and gets each end from edge_end, which projects a vertex once and remembers it in
 * calcflag. An edge that passes through the eye plane gets a crossing point instead. The results
 * in edgeflags, edgept1 and edgept2 stay for the shape's other faces, so they must be cleared
 * between shapes.
 */
#include "game/render/transfm2.h"

#include <cstring>

#include "game/flight/math2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/vek_flight_resolution.h"
#include "services/vek_profile.h"

int32_t objectx, objecty, objectz;
uint16_t numpoints;
uint8_t numeyezpos;
uint16_t counter;
int32_t transfm2_screenyoffset;
// How far the last crossing lies from the point behind towards the one in front, as a 16-bit
// fraction: 0x4000 is a quarter of the way.
uint16_t zratio;
VekScreenPoint *minscreenx, *maxscreenx, *minscreeny, *maxscreeny;
uint16_t samexcnt, sameycnt;
// Products of the latest vertices' coordinates with the rotation, by axis, so that a later vertex
// can reuse them without multiplying.
int32_t lastA1mul[TRANSFM2_RING], lastA2mul[TRANSFM2_RING], lastA3mul[TRANSFM2_RING];
int32_t lastB1mul[TRANSFM2_RING], lastB2mul[TRANSFM2_RING], lastB3mul[TRANSFM2_RING];
int32_t lastC1mul[TRANSFM2_RING], lastC2mul[TRANSFM2_RING], lastC3mul[TRANSFM2_RING];
// ---- Shape workspace ----
VekEyePoint* firsteyexyz;
const int16_t* firstvertnorm;
const uint8_t* firstvertptr;
// Next free place for a screen point; project_vertex and the crossing functions move it on.
VekScreenPoint* newscreenxy;
// Each vertex's own screen point, or null while it is not projected. A vertex behind the eye stays
// null, which is how its being hidden is recognised.
VekScreenPoint* calcflag[TRANSFM2_VERTICES];
// Light of each vertex; -1 means not worked out yet.
int16_t vertexlight[TRANSFM2_VERTICES];
uint8_t edgeflags[TRANSFM2_EDGES];
VekScreenPoint* edgept1[TRANSFM2_EDGES];
VekScreenPoint* edgept2[TRANSFM2_EDGES];
int8_t edgeysign[TRANSFM2_EDGES], edgexsign[TRANSFM2_EDGES];
int32_t edgeydiff[TRANSFM2_EDGES], edgexdiff[TRANSFM2_EDGES];
uint8_t validcnt, offrightcnt, offscreencnt, offleftcnt, someznegflag;
uint16_t eyexsign, eyeysign;
VekScreenPoint* point1ptr;


namespace {

// 32-bit products and sums wrap as the fixed-point code always has.
inline int32_t mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

int32_t eye_axis(int32_t a, int32_t b, int32_t c, int32_t x, int32_t y, int32_t z)
{
    // The coefficients have 15 fraction bits: 16384 times 100 gives 50. Each product is shifted on
    // its own before the sum, so each is rounded down separately.
    int32_t px = (int32_t)(((int64_t)a * x) >> 15);
    int32_t py = (int32_t)(((int64_t)b * y) >> 15);
    int32_t pz = (int32_t)(((int64_t)c * z) >> 15);
    return add(add(px, py), pz);
}

// The signed projection offset of v at depth z, or the saturated value.
int32_t project(int32_t v, uint32_t z, bool aspect_y)
{
    // Works on the magnitude and puts the sign back at the end, so left and right of the centre
    // round alike. With a shift of 8 and a half factor of 128, v = 100 at z = 200 gives 25728 /
    // 200 = 128, and v = -100 gives -128.
    uint64_t magnitude = v < 0 ? (uint64_t)0 - (uint64_t)(int64_t)v : (uint64_t)v;
    uint64_t n = (magnitude << perspShift) + halfPerspFactor;
    uint32_t q;
    // True when the quotient would not fit 32 bits. Depth 0 always meets it, so the division never
    // sees a zero divisor.
    bool overflow = (n >> 32) >= z;
    q = overflow ? 0x7FFFFF00u : (uint32_t)(n / z);
    if (aspect_y && yAspect != 0) q = math2_longfraction(q, yAspect);
    else if (overflow && v < 0) return (int32_t)0x80000100u;
    return v < 0 ? (int32_t)(0u - q) : (int32_t)q;
}

int32_t aspect(int64_t y)
{
    // A yAspect of 0 means no scaling. The magnitude is cut to 32 bits before it is scaled, then
    // the sign returns.
    if (yAspect == 0) return (int32_t)y;
    uint64_t m = y < 0 ? (uint64_t)-y : (uint64_t)y;
    uint32_t s = math2_longfraction(m > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)m, yAspect);
    return y < 0 ? (int32_t)(0u - s) : (int32_t)s;
}

// A crossing coordinate projected as at depth 1.
int32_t at_depth_one(int64_t v)
{
    // The shifted value would leave the 32-bit range beyond this bound, so larger ones get a limit
    // that keeps perspFactor of room. With a shift of 8 the bound is 8388607.
    int64_t bound = (int64_t)(0x7FFFFFFF >> perspShift);
    if (v > bound) return 0x7FFFFFFF - perspFactor;
    if (v < -bound) return perspFactor - 0x7FFFFFFF;
    return (int32_t)(v << perspShift);
}

int64_t toward(int32_t from, int32_t to)
{
    // Takes the fraction zratio of the distance: from 100 to 300 at 0x4000 gives 150. The
    // difference is formed in 64 bits because two 32-bit ends can lie further apart than 32 bits
    // hold.
    int64_t d = (int64_t)to - from;
    uint32_t m = math2_longfraction((uint32_t)(d < 0 ? -d : d), zratio);
    return d < 0 ? (int64_t)from - m : (int64_t)from + m;
}

VekEyePoint* bulk(const int16_t* v, VekEyePoint* out, int shift)
{
    numeyezpos = 0;
    for (uint32_t remaining = numpoints; remaining > 0; remaining--, v += 3) {
        // remaining counts down, so an earlier vertex has a higher number and its products sit at
        // a higher place in the ring.
        uint32_t slot = remaining % TRANSFM2_RING;
        int32_t* rings[3][3] = {{lastA1mul, lastA2mul, lastA3mul},
                                {lastB1mul, lastB2mul, lastB3mul},
                                {lastC1mul, lastC2mul, lastC3mul}};
        const int32_t column[3][3] = {{rotworldeyeA1, rotworldeyeA2, rotworldeyeA3},
                                      {rotworldeyeB1, rotworldeyeB2, rotworldeyeB3},
                                      {rotworldeyeC1, rotworldeyeC2, rotworldeyeC3}};
        for (int c = 0; c < 3; c++) {
            uint16_t raw = (uint16_t)v[c];
            // A high byte of 0x7F is no coordinate but a reference: half the low byte says how
            // many vertices back to take this axis's products from. 0x7F06 takes those of the
            // third vertex before. Real coordinates must therefore stay out of 0x7F00 to 0x7FFF.
            if ((raw >> 8) == 0x7F) {
                uint32_t from = (remaining + ((raw & 0xFFu) >> 1)) % TRANSFM2_RING;
                for (int j = 0; j < 3; j++) rings[c][j][slot] = rings[c][j][from];
            } else {
                for (int j = 0; j < 3; j++) rings[c][j][slot] = mul(column[c][j], v[c]);
            }
        }
        int32_t e[3];
        const int32_t origin[3] = {objectx, objecty, objectz};
        for (int j = 0; j < 3; j++)
            e[j] = add(add(add(rings[0][j][slot], rings[1][j][slot]), rings[2][j][slot]) >> shift, origin[j]);
        *out++ = {e[0], e[1], e[2]};
        // Counts the points not behind the eye; z = 0 counts as in front, as in the clipping code
        // below.
        if (e[2] >= 0) numeyezpos++;
    }
    return out;
}

enum FlatScale { FLAT_15, FLAT_7, FLAT_TIMES2 };

VekEyePoint* flat(const int16_t* v, VekEyePoint* out, FlatScale scale)
{
    // For vertices with two coordinates, the third being zero, so the C column is not needed. It
    // adds to numeyezpos without clearing it, unlike bulk, so a caller that wants this shape's
    // count alone must zero it first.
    const int32_t A[3] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3};
    const int32_t B[3] = {rotworldeyeB1, rotworldeyeB2, rotworldeyeB3};
    const int32_t origin[3] = {objectx, objecty, objectz};
    for (uint32_t i = 0; i < numpoints; i++, v += 2) {
        int32_t e[3];
        for (int j = 0; j < 3; j++) {
            // 0x4000 is half a unit for the shift by 15: a sum of 32768 becomes 49152 and gives 1.
            // The other scales add it too; at the shift by 7 it amounts to 128.
            int32_t sum = add(add(mul(A[j], v[0]), mul(B[j], v[1])), 0x4000);
            int32_t scaled = scale == FLAT_15 ? sum >> 15 : scale == FLAT_7 ? sum >> 7 : add(sum, sum);
            e[j] = add(scaled, origin[j]);
        }
        *out++ = {e[0], e[1], e[2]};
        if (e[2] >= 0) numeyezpos++;
    }
    return out;
}

void eye_box(const int16_t* box, int32_t* out, int shift)
{
    const int32_t col[3][3] = {{rotworldeyeA1, rotworldeyeB1, rotworldeyeC1},
                               {rotworldeyeA2, rotworldeyeB2, rotworldeyeC2},
                               {rotworldeyeA3, rotworldeyeB3, rotworldeyeC3}};
    const int32_t origin[3] = {objectx, objecty, objectz};
    for (int j = 0; j < 3; j++) {
        // Bounds the turned box without transforming its eight corners: on each eye axis the
        // smaller product of each pair goes to lo and the larger to hi. A side from -10 to 20 with
        // coefficient -3 gives 30 and -60, so lo gets -60 and hi 30. Output is low then high for
        // x, y and z.
        int32_t lo = 0, hi = 0;
        for (int k = 0; k < 3; k++) {
            int32_t a = mul(box[k], col[j][k]), b = mul(box[k + 3], col[j][k]);
            lo = add(lo, a < b ? a : b);
            hi = add(hi, a < b ? b : a);
        }
        out[j * 2] = add(lo >> shift, origin[j]);
        out[j * 2 + 1] = add(hi >> shift, origin[j]);
    }
}

void world_box(const int16_t* box, int16_t* world, int32_t round, int shift)
{
    const int32_t rows[3][3] = {{craftS1, craftf1, craftU1}, {craftS2, craftf2, craftU2}, {craftS3, craftf3, craftU3}};
    for (int i = 0; i < 3; i++) {
        int32_t lo = 0, hi = 0;
        for (int k = 0; k < 3; k++) {
            // The second axis of the box runs opposite to that of the craft matrix, so both its
            // ends change sign. Taking the smaller and larger product afterwards keeps lo and hi
            // in order.
            int32_t m0 = k == 1 ? -box[k] : box[k], m1 = k == 1 ? -box[k + 3] : box[k + 3];
            int32_t a = mul(m0, rows[i][k]), b = mul(m1, rows[i][k]);
            lo = add(lo, a < b ? a : b);
            hi = add(hi, a < b ? b : a);
        }
        // Adds to what world already holds, so the caller must put the position in both corners
        // first.
        world[i] = (int16_t)(world[i] + (add(lo, round) >> shift));
        world[i + 3] = (int16_t)(world[i + 3] + (add(hi, -round) >> shift));
    }
}

} // namespace

void transfm2_reset(void)
{
    objectx = objecty = objectz = 0;
    numpoints = 0, numeyezpos = 0, counter = 0;
    transfm2_screenyoffset = 0, zratio = 0;
    minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
    samexcnt = sameycnt = 0;
    int32_t* rings[] = {lastA1mul, lastA2mul, lastA3mul, lastB1mul, lastB2mul,
                        lastB3mul, lastC1mul, lastC2mul, lastC3mul};
    for (int32_t* r : rings) memset(r, 0, sizeof(int32_t) * TRANSFM2_RING);
    firsteyexyz = nullptr;
    firstvertnorm = nullptr;
    firstvertptr = nullptr;
    newscreenxy = nullptr;
    memset(calcflag, 0, sizeof calcflag);
    // Sets each byte to 0xFF, which makes every 16-bit entry -1, the mark for a light not yet
    // worked out.
    memset(vertexlight, 0xFF, sizeof vertexlight);
    memset(edgeflags, 0, sizeof edgeflags);
    memset(edgept1, 0, sizeof edgept1);
    memset(edgept2, 0, sizeof edgept2);
    memset(edgeysign, 0, sizeof edgeysign);
    memset(edgexsign, 0, sizeof edgexsign);
    memset(edgeydiff, 0, sizeof edgeydiff);
    memset(edgexdiff, 0, sizeof edgexdiff);
    validcnt = offrightcnt = offscreencnt = offleftcnt = someznegflag = 0;
    eyexsign = eyeysign = 0;
    point1ptr = nullptr;
}

int32_t transfm2_geteyex(int32_t x, int32_t y, int32_t z) { return eye_axis(worldeyeA1, worldeyeB1, worldeyeC1, x, y, z); }
int32_t transfm2_geteyey(int32_t x, int32_t y, int32_t z) { return eye_axis(worldeyeA2, worldeyeB2, worldeyeC2, x, y, z); }
int32_t transfm2_geteyez(int32_t x, int32_t y, int32_t z) { return eye_axis(worldeyeA3, worldeyeB3, worldeyeC3, x, y, z); }

int32_t transfm2_getscreenx(int32_t x, uint32_t z) { return add(project(x, z, false), halfpixelswide); }

int32_t transfm2_getscreeny(int32_t y, uint32_t z)
{
    return add(add(project(y, z, true), halfpixelsdeep), transfm2_screenyoffset);
}

void transfm2_clipobjecteyez(int32_t x2, int32_t y2, int32_t z2)
{
    // Moves the object's point along the line to (x2, y2, z2) until it meets the eye plane. From z
    // = -10 to z2 = 30, a distance of 100 in x adds 100 * 10 / 40 = 25. Both steps need the old
    // objecteyez, so it is replaced last, by 1 to leave a depth that can be divided by.
    int32_t dz = add(z2, -objecteyez);
    objecteyex = add(objecteyex, math2_ABoverC32(add(x2, -objecteyex), (int32_t)(0u - (uint32_t)objecteyez), dz));
    objecteyey = add(objecteyey, math2_ABoverC32(add(y2, -objecteyey), (int32_t)(0u - (uint32_t)objecteyez), dz));
    objecteyez = 1;
}

VekEyePoint* transfm2_geteyecoords(const int16_t* vertices, VekEyePoint* out) { return bulk(vertices, out, 16); }
// A shift of 14 instead of 16 makes the shape four times as large.
VekEyePoint* transfm2_geteyecoordsS2(const int16_t* vertices, VekEyePoint* out) { return bulk(vertices, out, 14); }
VekEyePoint* transfm2_geteyecoordsZ0(const int16_t* vertices, VekEyePoint* out) { return flat(vertices, out, FLAT_15); }
VekEyePoint* transfm2_geteyecoordsZ0s8(const int16_t* vertices, VekEyePoint* out) { return flat(vertices, out, FLAT_7); }
VekEyePoint* transfm2_geteyecoordsZ0s16(const int16_t* vertices, VekEyePoint* out)
{
    return flat(vertices, out, FLAT_TIMES2);
}

void transfm2_geteyeminmax(const int16_t* box, int32_t* out) { eye_box(box, out, 16); }
void transfm2_geteyeminmaxS2(const int16_t* box, int32_t* out) { eye_box(box, out, 14); }
// The rounding value is half of one result unit: 0x100000 for a shift of 21, and 0x40000 for 19
// below.
void transfm2_getworldminmax(const int16_t* box, int16_t* world) { world_box(box, world, 0x100000, 21); }
void transfm2_getworldminmaxS2(const int16_t* box, int16_t* world) { world_box(box, world, 0x40000, 19); }

void transfm2_doxminmax(int32_t x, VekScreenPoint* point)
{
    // Compares with the x read through the kept pointer, so points must be stored before this call
    // and stay in place. samexcnt is not restarted by a new minimum: x values 5, 5, 3 add 1 to it.
    // The pointers and the count must be reset for each shape.
    if (!minscreenx || x < minscreenx->x) minscreenx = point;
    else if (x == minscreenx->x && point != minscreenx) samexcnt++;
    if (!maxscreenx || x > maxscreenx->x) maxscreenx = point;
}

void transfm2_doyminmax(int32_t y, VekScreenPoint* point)
{
    if (!minscreeny || y < minscreeny->y) minscreeny = point;
    else if (y == minscreeny->y && point != minscreeny) sameycnt++;
    if (!maxscreeny || y > maxscreeny->y) maxscreeny = point;
}

VekScreenPoint* transfm2_calczintersect(const VekEyePoint* behind, const VekEyePoint* front, VekScreenPoint* out)
{
    // With z = -10 behind and 30 in front, num is 10 and den 40, so zratio becomes 0x4000. Halving
    // both keeps their ratio while num is brought down to 16 bits.
    int64_t num = -(int64_t)behind->z, den = (int64_t)front->z - behind->z;
    while (num > 0xFFFF) num >>= 1, den >>= 1;
    zratio = den > 0 ? (uint16_t)((num << 16) / den) : 0;
    int64_t x = toward(behind->x, front->x);
    int64_t y = aspect(toward(behind->y, front->y));
    out->x = add(at_depth_one(x), halfpixelswide);
    out->y = add(add(at_depth_one(y), halfpixelsdeep), transfm2_screenyoffset);
    // Crossings found here count towards the shape's extent, unlike those of
    // transfm2_facezintersect.
    transfm2_doxminmax(out->x, out);
    transfm2_doyminmax(out->y, out);
    return out + 1;
}

VekScreenPoint* transfm2_getscreencoords(const VekEyePoint* points, VekScreenPoint* out)
{
    // Counts the points that come out: a point behind the eye is taken off, and each neighbour in
    // front adds a crossing. A triangle with one corner behind gives 3 - 1 + 2 = 4 points.
    numpoints = counter;
    for (uint32_t i = 0; i < counter; i++) {
        const VekEyePoint* p = &points[i];
        if (p->z < 0) {
            numpoints--;
            // Reads the places before the first and after the last point when those are behind, so
            // the caller must keep the neighbours round the outline there.
            if (points[(int64_t)i - 1].z >= 0) {
                numpoints++;
                out = transfm2_calczintersect(p, &points[(int64_t)i - 1], out);
            }
            if (points[i + 1].z >= 0) {
                numpoints++;
                out = transfm2_calczintersect(p, &points[i + 1], out);
            }
            continue;
        }
        out->x = transfm2_getscreenx(p->x, (uint32_t)p->z);
        out->y = transfm2_getscreeny(p->y, (uint32_t)p->z);
        transfm2_doxminmax(out->x, out);
        transfm2_doyminmax(out->y, out);
        out++;
    }
    return out;
}

namespace {

// A vertex's light from its normal and the light vector, computed once per shape.
int32_t vertex_light(int32_t v)
{
    // Without normals the stored value is returned as it is, even -1.
    if (vertexlight[v] != -1 || !firstvertnorm) return vertexlight[v];
    const int16_t* n = firstvertnorm + 3 * v;
    // Normal times light, shifted down by 15: a normal of (0, 0, 32767) and rotlightZ of 16384
    // give 16383. Sums past 0x3FFFFFFF would leave the 16-bit range and are limited first.
    int64_t sum = (int64_t)n[0] * rotlightX + (int64_t)n[1] * rotlightY + (int64_t)n[2] * rotlightZ;
    int32_t light;
    if (sum > 0x3FFFFFFF)
        light = VekProfile_UsesVek98Logic() ? 32767 : 32766;
    else if (sum < -0x3FFFFFFF)
        light = -32766;
    else
        light = (int32_t)(sum >> 15);
    // The byte just before the boundary list holds the face's kind; 0xC2 alone keeps light below
    // zero.
    uint8_t kind = firstvertptr ? firstvertptr[-1] : 0;
    if (light < 0 && kind != 0xC2) light = 0;
    vertexlight[v] = (int16_t)light;
    return light;
}

VekScreenPoint* project_vertex(int32_t v)
{
    // The vertex must not be behind the eye: its depth is passed as unsigned, so a negative one
    // would count as very far away.
    const VekEyePoint* p = &firsteyexyz[v];
    VekScreenPoint* out = newscreenxy;
    out->x = transfm2_getscreenx(p->x, (uint32_t)p->z);
    out->y = transfm2_getscreeny(p->y, (uint32_t)p->z);
    newscreenxy = out + 1;
    calcflag[v] = out;
    return out;
}

// The screen point of a face edge's end at vertex v: its own (projected once), the
// crossing towards `other` when v is behind, or null when both are behind.
VekScreenPoint* edge_end(int32_t v, int32_t other)
{
    if (calcflag[v]) return calcflag[v];
    if (firsteyexyz[v].z >= 0) return project_vertex(v);
    if (firsteyexyz[other].z < 0) return nullptr;
    // The crossing belongs to this edge and not to the vertex, so calcflag stays null. The
    // vertex's other edge needs its own crossing, and the closing edge in the tracer finds hidden
    // vertices by that null.
    VekScreenPoint* at = newscreenxy;
    newscreenxy = transfm2_facezintersect(v, other, &firsteyexyz[v], &firsteyexyz[other], at);
    return at;
}

int32_t clamp_diff(int64_t d)
{
    if (d < 0) d = -d;
    return d > INT32_MAX ? INT32_MAX : (int32_t)d;
}

}  // namespace

// The light lies in the third 32-bit word, which transfm2_facezintersect writes. The value has a
// meaning only for such crossings, not for a projected vertex.
int32_t transfm2_pointlight(const VekScreenPoint* point) { return ((const int32_t*)point)[2]; }

VekScreenPoint* transfm2_clipeyez(const VekEyePoint* points, int32_t index, VekScreenPoint* out)
{
    // Handles one point of an outline as transfm2_getscreencoords does. A point in front returns
    // `out` unchanged and is left for the caller to project.
    const VekEyePoint* p = &points[index];
    if (p->z >= 0) return out;
    numpoints--;
    if (points[index - 1].z >= 0) {
        numpoints++;
        out = transfm2_calczintersect(p, &points[index - 1], out);
    }
    if (points[index + 1].z >= 0) {
        numpoints++;
        out = transfm2_calczintersect(p, &points[index + 1], out);
    }
    return out;
}

VekScreenPoint* transfm2_calclinepts(const uint8_t* edge)
{
    int32_t a = edge[2] & 0x7F, b = edge[3] & 0x7F;
    const VekEyePoint* ea = &firsteyexyz[a];
    const VekEyePoint* eb = &firsteyexyz[b];
    // Both ends behind: nothing is stored and point1ptr keeps its earlier value, so the caller
    // must test for null before using it.
    if (ea->z < 0 && eb->z < 0) return nullptr;
    VekScreenPoint* ends[2];
    const int32_t v[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        int32_t me = v[i], other = v[1 - i];
        if (calcflag[me]) {
            ends[i] = calcflag[me];
        } else if (firsteyexyz[me].z >= 0) {
            ends[i] = project_vertex(me);
        } else {
            ends[i] = newscreenxy;
            newscreenxy = transfm2_calczintersect(&firsteyexyz[me], &firsteyexyz[other], newscreenxy);
        }
    }
    point1ptr = ends[0];
    return ends[1];
}

VekScreenPoint* transfm2_facezintersect(int32_t a, int32_t b, const VekEyePoint* ea, const VekEyePoint* eb,
                                        VekScreenPoint* out)
{
    int64_t num = -(int64_t)ea->z, den = (int64_t)eb->z - ea->z;
    while (num > 0xFFFF) num >>= 1, den >>= 1;
    zratio = den > 0 ? (uint16_t)((num << 16) / den) : 0;
    int64_t x = toward(ea->x, eb->x);
    int64_t y = aspect(toward(ea->y, eb->y));
    out->x = add(at_depth_one(x), halfpixelswide);
    out->y = add(add(at_depth_one(y), halfpixelsdeep), transfm2_screenyoffset);
    int32_t light = 0;
    // Light is mixed along the edge only for kinds with bit 0x40; others get 0. From 1000 to 2000
    // at zratio 0xC000 the light is 1000 + (24576 * 1000 >> 15) = 1750.
    if (firstvertptr && (firstvertptr[-1] & 0x40)) {
        int32_t la = vertex_light(a & 0x7F), lb = vertex_light(b & 0x7F);
        int32_t d = (int16_t)(lb - la);
        // The fraction is halved as an unsigned value: taken as signed first, every
        // crossing past the middle of its edge would get the light of the wrong side.
        light = (int16_t)(la + (((int32_t)(zratio >> 1) * d) >> 15));
    }
    ((int32_t*)out)[2] = light;
    // The record is three 32-bit words, x, y and light, so newscreenxy must be set from this
    // result and not stepped by one point.
    return (VekScreenPoint*)((int32_t*)out + 3);
}

uint8_t transfm2_classifyedges(void)
{
    uint16_t n = numpoints;
    validcnt = offrightcnt = 0;
    counter = n;
    // Both start at minus n in 8 bits and reach 0 once n edges have been counted, which ends the
    // walk early. For four edges they run from 252 to 0.
    offscreencnt = offleftcnt = (uint8_t)(0u - n);
    const uint8_t* list = firstvertptr;
    for (uint16_t i = 0; i < n; i++) {
        int32_t v = list[2 * i] & 0x7F, w = list[2 * i + 2] & 0x7F;
        uint8_t e = list[2 * i + 1];
        // Whether the tracer has already entered the edge does not matter here, only where it
        // lies.
        uint8_t st = edgeflags[e] & (uint8_t)~EDGE_ENTERED;
        if (st == EDGE_BEHIND) {
            // Counted with the edges on the right, so a face with an edge behind the eye is not
            // rejected at the end.
            offrightcnt++;
            continue;
        }
        if (st != 0) {
            // An earlier face already sorted this edge and is taken to run along it the other way,
            // so its ends and signs are swapped. The differences are magnitudes and stay.
            VekScreenPoint* t = edgept1[e];
            edgept1[e] = edgept2[e];
            edgept2[e] = t;
            edgeysign[e] = (int8_t)-edgeysign[e];
            edgexsign[e] = (int8_t)-edgexsign[e];
            if (st == EDGE_OFFRIGHT) {
                offrightcnt++;
                if (++offscreencnt == 0) return 0;
            } else if (st == EDGE_OFFLEFT) {
                if (++offleftcnt == 0) return 0;
            } else if (st == EDGE_NOROWS) {
                if (++offscreencnt == 0) return 0;
            } else if (st == EDGE_TRACE) {
                validcnt++;
            }
            continue;
        }
        VekScreenPoint* p1 = edge_end(v, w);
        VekScreenPoint* p2 = edge_end(w, v);
        if (!p1 || !p2) {
            edgeflags[e] = EDGE_BEHIND;
            offrightcnt++;
            continue;
        }
        edgept1[e] = p1;
        edgept2[e] = p2;
        int64_t dy = (int64_t)p2->y - p1->y, dx = (int64_t)p2->x - p1->x;
        edgeysign[e] = dy < 0 ? -1 : 1;
        edgexsign[e] = dx < 0 ? -1 : 1;
        edgeydiff[e] = clamp_diff(dy);
        edgexdiff[e] = clamp_diff(dx);
        bool rows;
        // The upper end must lie above the bottom of the buffer and the lower end not above its
        // top. A horizontal edge has no rows.
        if (dy < 0)
            rows = p1->y >= 0 && p2->y < pixelsdeep;
        else
            rows = p2->y >= 0 && p1->y < pixelsdeep && dy != 0;
        if (!rows) {
            edgeflags[e] = EDGE_NOROWS;
            // No early return on this path, so a face with hidden vertices still reaches the last
            // test.
            offscreencnt++;
            continue;
        }
        int32_t lo = p1->x < p2->x ? p1->x : p2->x, hi = p1->x < p2->x ? p2->x : p1->x;
        if (hi < 1) {
            edgeflags[e] = EDGE_OFFLEFT;
            if (++offleftcnt == 0) return 0;
        } else if (lo >= pixelswide) {
            edgeflags[e] = EDGE_OFFRIGHT;
            if (++offscreencnt == 0) return 0;
            // An edge to the right also speaks for keeping the face, since the face may reach back
            // across the picture from there; edges on the left do not.
            offrightcnt++;
        } else {
            edgeflags[e] = EDGE_TRACE;
            validcnt++;
        }
    }
    if (validcnt || offrightcnt) return 4;
    // No edge is in the picture, but with a hidden vertex the closing edge may still cross it, so
    // the face is kept.
    if (someznegflag) {
        for (uint16_t i = 0; i < n; i++)
            if (!calcflag[list[2 * i] & 0x7F]) return 4;
    }
    return 0;
}

uint8_t transfm2_getfacescreenxy(uint16_t count)
{
    numpoints = count;
    return transfm2_classifyedges();
}
