/*
 * Draws one shape, given as raw bytes, at an eye position: a flat outline, a set of wire lines or
 * a polygon body with optional BSP order and surface markings. The bytes are checked in full
 * before drawing, because the drawing code follows their indexes and offsets without testing them
 * again. A polygon body is transformed, its faces are tested for visibility, a record is reserved
 * in the xtrans data, and then the visible faces are lit and traced one by one. The steps share
 * file statics and renderer globals, so one shape is drawn at a time and the order of the steps
 * matters. The matrices, the light vector and the object and flat counters have to be set up by
 * the caller.
 */
#include "game/render/drawpol.h"

#include <cstdio>
#include <cstring>

#include "game/flight/collide.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/drawln2.h"
#include "game/render/fview.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "services/vek_profile.h"

uint16_t solidindex;
uint16_t numfaces, polycnt;
// threedflag is bit 0 of the shape kind and selects the rotated matrix and shading.
// closerthansizeflag is set when the box comes nearer than objectsize or reaches behind the eye;
// polygon markings are then projected from eye points instead of being placed between screen
// points.
uint8_t threedflag, closerthansizeflag;
uint8_t facevisflag[256];
uint8_t lightval;
int8_t markcoloroffset[64];
// Indexed by the running marking number, which stays below 128. The entries point into the shape's
// own bytes, at the layer count of the marking.
const uint8_t* farmarkingptr[128];
uint16_t highlightcolor;
uint32_t drawpol_badshapes;

namespace {

const uint8_t kTrainingGateColors[4] = {0, 13, 12, 14};
// Three rows of three material numbers: the row is highlightcolor, capped at 2, and the column
// comes from kTargetMapping for the face's own material, so a highlighted target keeps up to three
// distinct tones.
const uint8_t kHighlightMapping[9] = {24, 25, 26, 40, 41, 42, 43, 44, 45};
const uint8_t kTargetMapping[39] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                    1, 0, 2, 0, 1, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};

// Screen points of one shape: vertex points (two words) and crossings (three words).
enum : int32_t { SCREEN_WORDS = 65536, FACE_WORDS = 63 * 8 + 16 };
int32_t s_screen[SCREEN_WORDS];
// Two entries more than the vertex limit, because flat_shape keeps a copy of the last point before
// the first and of the first point after the last.
VekEyePoint s_eye[TRANSFM2_VERTICES + 2];
// Aligned copies of the shape's vertices and vertex normals.
int16_t s_verts[3 * TRANSFM2_VERTICES];
int16_t s_norms[3 * TRANSFM2_VERTICES];

// The count is in 16-bit words, not vertices. The copy is needed because the vertex data follows a
// variable number of colour bytes and can start at an odd address.
const int16_t* aligned(int16_t* to, const uint8_t* from, uint32_t count)
{
    memcpy(to, from, 2 * count);
    return to;
}

inline uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline int16_t i16(const uint8_t* p) { return (int16_t)u16(p); }
inline int32_t i32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

// Layout of a polygon shape, worked out by the check.
struct Layout {
    uint32_t colours, box, vertices, normals, faces, bsp, marks;
    uint32_t nmarks;
};

// The shape being drawn.
uint8_t* s_shape;
Layout s_lay;
uint8_t s_facemark[256];  // marking index + 1 per face, 0 none
bool s_facegouraud;
uint32_t s_bspvisits;

bool fail(char* why, uint32_t len, const char* text)
{
    if (why && len) snprintf(why, len, "%s", text);
    return false;
}

// A face record is 8 bytes: three normal words and an offset counted from the record's own start,
// not from the shape's. The list it leads to begins with a byte holding the vertex count in its
// low six bits and flags in the top two.
const uint8_t* face_list(const uint8_t* shape, const Layout& lay, int32_t f)
{
    const uint8_t* rec = shape + lay.faces + 8u * (uint32_t)f;
    return rec + i16(rec + 6);
}

// Validates the BSP subtree at `node` (offset within the tree) of `bytes` bytes.
bool check_bsp(const uint8_t* tree, uint32_t bytes, uint32_t node, uint32_t faces, uint32_t& visits, int depth)
{
    while (true) {
        // A node takes 3 bytes, a face number and a 16-bit offset. Counting visits across the
        // whole recursion rejects a tree whose branches overlap, since it would visit more nodes
        // than there are faces.
        if (node + 3 > bytes || ++visits > faces || depth > 256) return false;
        if (tree[node] >= faces) return false;
        int16_t off = i16(tree + node + 1);
        // An offset above 3 leaves room for a subtree straight after the node. With offset 9 one
        // child starts at node + 3 and the other at node + 9; with 3 only the second exists, and
        // with 0 or less the node is a leaf.
        if (off > 3 && !check_bsp(tree, bytes, node + 3, faces, visits, depth + 1)) return false;
        if (off <= 0) return true;
        node += (uint32_t)off;
    }
}

// The list is a 16-bit count and 3-byte entries: a face, then an offset counted from the offset
// field itself. The data there holds the layer count, one colour byte per layer, and the layers,
// which may start with 0xFF and a 4-byte distance before their point count and 3-byte points.
bool check_markings(const uint8_t* s, uint32_t size, const Layout& lay, char* why, uint32_t len)
{
    uint32_t faces = s[4];
    const uint8_t* entry = s + lay.marks + 2;
    for (uint32_t i = 0; i < lay.nmarks; i++, entry += 3) {
        uint32_t at = (uint32_t)(entry - s);
        if (at + 3 > size) return fail(why, len, "marking list runs past the shape");
        if (entry[0] >= faces) return fail(why, len, "marking names a face the shape does not have");
        uint32_t n = face_list(s, lay, entry[0])[0] & 0x3F;
        // A marking point is placed relative to the previous and next vertex of its face, read
        // from the polygon list layout; line faces store their two vertices elsewhere in the list.
        if (n < 3) return fail(why, len, "marking on a line face");
        int64_t data = (int64_t)at + 1 + i16(entry + 1);
        if (data < 0 || data >= size) return fail(why, len, "marking data outside the shape");
        uint32_t p = (uint32_t)data;
        uint32_t layers = s[p++];
        if (layers > 16) return fail(why, len, "marking has more than 16 layers");
        p += layers;
        for (uint32_t l = 0; l < layers; l++) {
            if (p >= size) return fail(why, len, "marking layer runs past the shape");
            if (s[p] == 0xFF) p += 5;
            if (p >= size) return fail(why, len, "marking layer runs past the shape");
            uint32_t k = s[p++];
            if (k == 0) return fail(why, len, "marking layer without points");
            // Counts of 1 to 16 are polygon corners. A larger value means a line with two points,
            // where the value less 16 is the thickness base, so 20 is a line of base 4 and still
            // takes 6 bytes of points.
            uint32_t points = k <= 16 ? k : 2;
            if (p + 3 * points > size) return fail(why, len, "marking layer runs past the shape");
            for (uint32_t q = 0; q < points; q++)
                if (s[p + 3 * q] >= n) return fail(why, len, "marking point outside its face");
            p += 3 * points;
        }
    }
    return true;
}

// Computes where the sections start, from the three counts in the header. With 8 vertices and 6
// faces the colours start at 5, the box at 11, the vertices at 23, the normals at 71 and the face
// records at 119, which end at 167. Face lists, BSP tree and markings follow without stored
// positions.
bool layout_polygon(const uint8_t* s, uint32_t size, Layout& lay, char* why, uint32_t len)
{
    uint32_t nv = s[2], ne = s[3], nf = s[4];
    lay.colours = 5;
    lay.box = 5 + nf;
    lay.vertices = lay.box + 12;
    lay.normals = lay.vertices + 6 * nv;
    lay.faces = lay.normals + 6 * nv;
    uint32_t end = lay.faces + 8 * nf;
    if (end > size) return fail(why, len, "shape header runs past the shape");
    for (uint32_t f = 0; f < nf; f++) {
        int64_t at = (int64_t)lay.faces + 8 * f + i16(s + lay.faces + 8 * f + 6);
        if (at < 0 || at >= size) return fail(why, len, "face list outside the shape");
        const uint8_t* list = s + at;
        uint32_t n = list[0] & 0x3F;
        if (n < 2) return fail(why, len, "face with fewer than two vertices");
        if (at + 2 * n + 2 > size) return fail(why, len, "face list runs past the shape");
        if (n == 2) {
            if (list[3] >= nv || list[4] >= nv || list[5] >= ne) return fail(why, len, "line face index out of range");
        } else {
            for (uint32_t i = 0; i < n; i++)
                if (list[1 + 2 * i] >= nv || list[2 + 2 * i] >= ne) return fail(why, len, "face index out of range");
            // The list carries one more vertex index after the last edge, so it is one byte longer
            // than its vertex and edge pairs.
            if (list[1 + 2 * n] >= nv) return fail(why, len, "face index out of range");
        }
        // The lists may lie in any order, so the furthest end reached by one of them marks where
        // the BSP tree or the markings begin.
        if (at + 2 * n + 2 > end) end = (uint32_t)(at + 2 * n + 2);
    }
    lay.bsp = end;
    if (s[0] & 0x02) {
        if (nf == 0) return fail(why, len, "BSP shape without faces");
        if (lay.bsp + 3 * nf > size) return fail(why, len, "BSP tree runs past the shape");
        uint32_t visits = 0;
        if (!check_bsp(s + lay.bsp, 3 * nf, 0, nf, visits, 0)) return fail(why, len, "broken BSP tree");
        end = lay.bsp + 3 * nf;
    }
    lay.marks = end;
    lay.nmarks = 0;
    // A shape that ends here simply has no markings; the count is read only when both of its bytes
    // exist.
    if (lay.marks + 2 <= size) {
        int16_t count = i16(s + lay.marks);
        if (count < 0) return fail(why, len, "negative marking count");
        lay.nmarks = (uint32_t)count;
    }
    return check_markings(s, size, lay, why, len);
}

// A coordinate whose high byte is 0x7F stands for the same coordinate of an earlier vertex, and
// half its low byte says how many vertices back. In vertex 5 the word 0x7F06 means 3 back, vertex
// 2. Zero or a step past the first vertex is refused, because resolving it would read the wrong
// data.
bool check_backrefs(const uint8_t* v, uint32_t count, bool in_place, char* why, uint32_t len)
{
    for (uint32_t i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) {
            uint16_t raw = u16(v + 6 * i + 2 * c);
            if ((raw >> 8) != 0x7F) continue;
            uint32_t k = (raw & 0xFFu) >> 1;
            if (k < 1 || k > i) return fail(why, len, "back-reference before the first vertex");
            if (!in_place && k > 15) return fail(why, len, "back-reference beyond 15 vertices");
        }
    }
    return true;
}

// Runs upwards so that a reference to a vertex that was itself a reference copies the final value.
// It overwrites the shape's bytes and relies on check_backrefs having passed.
void resolve_backrefs(uint8_t* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) {
            uint8_t* at = v + 6 * i + 2 * c;
            uint16_t raw = u16(at);
            if ((raw >> 8) != 0x7F) continue;
            uint32_t k = (raw & 0xFFu) >> 1;
            memcpy(at, v + 6 * (i - k) + 2 * c, 2);
        }
    }
}

bool large_shape() { return parentobject >= 0x5000; }

// Even kinds are drawn unrotated: the eye matrix replaces the object matrix in the globals, and
// the old object matrix is not put back afterwards. Odd kinds, 0xFF among them, use the object
// matrix that is already set.
void use_component_matrix(uint8_t kind)
{
    threedflag = kind & 1;
    if (threedflag) return;
    rotworldeyeA1 = worldeyeA1, rotworldeyeA2 = worldeyeA2, rotworldeyeA3 = worldeyeA3;
    rotworldeyeB1 = worldeyeB1, rotworldeyeB2 = worldeyeB2, rotworldeyeB3 = worldeyeB3;
    rotworldeyeC1 = worldeyeC1, rotworldeyeC2 = worldeyeC2, rotworldeyeC3 = worldeyeC3;
}

int32_t line_thickness(uint16_t base, int32_t za, int32_t zb)
{
    int32_t t = (int32_t)base * thicknessMultiple;
    // Halving before adding keeps the sum of two large depths in 32 bits. With base 64, multiple 1
    // and both ends at depth 8192, d is 32 and the result 64 / 32 + 1 = 3. The added 1 keeps
    // distant lines visible, and a depth below 256 leaves the base undivided.
    int32_t d = (za / 2 + zb / 2) / 256;
    if (d > 0) t /= d;
    return t + 1;
}

// A 1.15 dot product narrowed with the given limits.
int32_t narrow(int64_t sum, int32_t top, int32_t bottom, int32_t bias)
{
    // 0x40000000 is 1.0 here, and shifting it would give 32768, one more than a signed 16-bit
    // light can hold, hence the cap. Half of it, 0x20000000, gives 16384.
    if (sum >= 0x40000000) return top;
    if (sum < -0x3FFFFFFF) return bottom;
    return (int32_t)(sum >> 15) + bias;
}

// Vertex light of vertex v of the current face from its normal, the light vector and
// the local lights.
int16_t gouraud_vertex_light(int32_t v, uint8_t kind)
{
    const int16_t* n = firstvertnorm + 3 * v;
    bool vek98 = VekProfile_UsesVek98Logic();
    int64_t sum = (int64_t)n[0] * rotlightX + (int64_t)n[1] * rotlightY + (int64_t)n[2] * rotlightZ;
    int32_t light = narrow(sum, vek98 ? 32767 : 32766, -32766, 0);
    // Light from behind counts as none, except on a line face with both flag bits set (0xC2),
    // which keeps its negative value in vertexlight until enter_face raises it to 0 for the line.
    if (light < 0 && kind != 0xC2) light = 0;
    const uint8_t* vp = s_shape + s_lay.vertices + 6 * v;
    int32_t pos[3] = {i16(vp), i16(vp + 2), i16(vp + 4)};
    uint16_t lights = localLightCnt > VEK_LOCAL_LIGHTS ? (uint16_t)VEK_LOCAL_LIGHTS : localLightCnt;
    for (uint16_t l = 0; l < lights; l++) {
        const int32_t* ll = localLights[l];
        int32_t off[3] = {(int32_t)((uint32_t)ll[0] - (uint32_t)pos[0]), (int32_t)((uint32_t)ll[1] - (uint32_t)pos[1]),
                          (int32_t)((uint32_t)ll[2] - (uint32_t)pos[2])};
        int64_t d = collide_roughdistance3d(off[0], off[1], off[2]);
        // A lamp reaches 128 times its strength ll[3]; beyond that it adds nothing. Distance 0 is
        // handled next as full light, because the code below divides by d.
        if (d < 0 || d > 128 * (int64_t)ll[3]) continue;
        if (d == 0) {
            light = 32767;
            break;
        }
        int64_t s2 = 0;
        for (int c = 0; c < 3; c++) s2 += (int64_t)n[c] * ((int64_t)off[c] * 32768 / d);
        // The bias moves the cosine from -1..1 to about 0..65535, so a surface side-on to the lamp
        // gets 32768. With strength 10 at distance 640 that adds 10 * 32768 / (640 * 640 / 4096 +
        // 1) = 327680 / 101 = 3244.
        int64_t value = narrow(s2, vek98 ? 65535 : 65534, 2, 32768);
        int64_t term = (int64_t)ll[3] * value / (d * d / 4096 + 1);
        int64_t sumlight = light + term;
        light = sumlight > 32767 ? 32767 : (int32_t)sumlight;
        if (light == 32767) break;
    }
    return (int16_t)light;
}

// Materials count from 1, and a number outside the table takes the last row, so a colour of 0
// still yields a valid ramp.
const uint8_t* ramp_of(uint32_t material)
{
    if (material < 1 || material > XTRANS2_RAMP_ROWS) material = XTRANS2_RAMP_ROWS;
    return materialcolors[material - 1];
}

void negate_light()
{
    rotlightX = -rotlightX, rotlightY = -rotlightY, rotlightZ = -rotlightZ;
}

int32_t s_faceswritten;  // faces written into the current record

// Lights, records and traces one face that passed the visibility loop of polygon_shape. The face
// number handed out here follows drawing order and not the order in the shape, which is why the
// record stores the shape's face index beside the colour.
void enter_face(int32_t f)
{
    const uint8_t* rec = s_shape + s_lay.faces + 8u * (uint32_t)f;
    const uint8_t* list = rec + i16(rec + 6);
    uint8_t vis = facevisflag[f];
    if (!(vis & DRAWPOL_DRAWABLE) || facenumber >= XTRANS2_FACES) return;
    bool away = vis & DRAWPOL_AWAY;
    // Has to be set before the light call, which finds the list's leading flag byte just in front
    // of this pointer.
    firstvertptr = list + 1;
    // A face seen from behind is lit as if its normal pointed the other way. Turning the light
    // vector is equivalent, and it must be turned back before the next face.
    if (away) negate_light();
    uint8_t c = drawpol_getlightvalue(s_shape[s_lay.colours + f], f);
    if (away) negate_light();
    uint8_t* slot = xtransdataptr + objectptrs[objectnum] + XTRANS2_OBJECT_FACES + 2 * (facenumber - 1);
    slot[0] = c;
    slot[1] = (uint8_t)f;
    s_faceswritten = facenumber;
    uint32_t n = list[0] & 0x3F;
    firstvertptr = list + 1;
    if (n == 2) {
        uint8_t a = list[3] & 0x7F, b = list[4] & 0x7F;
        VekScreenPoint* second = transfm2_calclinepts(list + 1);
        if (second) {
            // The line tracer takes a flat-object number, but this line belongs to the solid
            // object and is entered under its id, so the counter is restored.
            uint16_t keep = flatobjnum;
            polyidbyte = objectnum;
            edgeidbyte = list[5];
            thickness = (uint16_t)line_thickness(u16(list + 1), firsteyexyz[a].z, firsteyexyz[b].z);
            linelight1 = vertexlight[a] < 0 ? 0 : vertexlight[a];
            linelight2 = vertexlight[b] < 0 ? 0 : vertexlight[b];
            drawln2_tracelineedges(second);
            flatobjnum = keep;
        }
    } else {
        trace2_drawface((uint16_t)n);
    }
    // Comes after the light call, whose results the markings reuse, and before the face number
    // moves on, because the marking record stores it.
    if (s_facemark[f]) drawpol_drawmarkings(f);
    facenumber++;
}

// Enters the subtree in viewing order: for a face turned to the eye the child at node + 3 comes
// first, then the face, then the child at node + offset; for one turned away the children swap.
// The second child is taken by the loop instead of a call, so recursion deepens only along first
// children. Faces that are not drawn still steer the walk.
void dobsptree(uint32_t node, int depth)
{
    const uint8_t* tree = s_shape + s_lay.bsp;
    uint32_t bytes = 3u * s_shape[4];
    while (node + 3 <= bytes && ++s_bspvisits <= s_shape[4] && depth <= 256) {
        uint8_t f = tree[node];
        int16_t off = i16(tree + node + 1);
        int64_t front = off > 3 ? (int64_t)node + 3 : -1;
        int64_t back = off > 0 ? (int64_t)node + off : -1;
        bool facing = facevisflag[f] & DRAWPOL_FACING;
        int64_t first = facing ? front : back, second = facing ? back : front;
        if (first >= 0) dobsptree((uint32_t)first, depth + 1);
        enter_face(f);
        if (second < 0) return;
        node = (uint32_t)second;
    }
}

// Screen point of a marking point of face list `list` (n vertices): the vertex at i
// moved a/32 towards the previous and b/32 towards the next vertex.
VekEyePoint marking_eye(const uint8_t* list, uint32_t n, const uint8_t* p)
{
    uint32_t i = p[0];
    const VekEyePoint& v = firsteyexyz[list[1 + 2 * i] & 0x7F];
    // The modulo closes the ring: in a face of 4 vertices the one before vertex 0 is vertex 3.
    const VekEyePoint& pv = firsteyexyz[list[1 + 2 * ((i + n - 1) % n)] & 0x7F];
    const VekEyePoint& nx = firsteyexyz[list[1 + 2 * ((i + 1) % n)] & 0x7F];
    auto mv = [&](int32_t o, int32_t a, int32_t b) {
        // Works in 64 bits because the difference of two coordinates times a byte can exceed 32.
        // From 100 towards 164 with weight 16 the shift is 64 * 16 / 32 = 32, giving 132.
        return (int32_t)(o + (((int64_t)a - o) * p[1] >> 5) + (((int64_t)b - o) * p[2] >> 5));
    };
    return {mv(v.x, pv.x, nx.x), mv(v.y, pv.y, nx.y), mv(v.z, pv.z, nx.z)};
}

// Places the point between screen points that are already projected, which spares a projection but
// ignores perspective inside the face. It fails when one of the three vertices has no screen
// point, and the caller then works from eye points.
bool marking_screen(const uint8_t* list, uint32_t n, const uint8_t* p, VekScreenPoint* out)
{
    uint32_t i = p[0];
    VekScreenPoint* v = calcflag[list[1 + 2 * i] & 0x7F];
    VekScreenPoint* pv = calcflag[list[1 + 2 * ((i + n - 1) % n)] & 0x7F];
    VekScreenPoint* nx = calcflag[list[1 + 2 * ((i + 1) % n)] & 0x7F];
    if (!v || !pv || !nx) return false;
    auto mv = [&](int32_t o, int32_t a, int32_t b) {
        return (int32_t)(o + (((int64_t)a - o) * p[1] >> 5) + (((int64_t)b - o) * p[2] >> 5));
    };
    *out = {mv(v->x, pv->x, nx->x), mv(v->y, pv->y, nx->y)};
    return true;
}

// Projects one eye point (in front of the eye).
VekScreenPoint project(const VekEyePoint& e)
{
    return {transfm2_getscreenx(e.x, (uint32_t)e.z), transfm2_getscreeny(e.y, (uint32_t)e.z)};
}

void polygon_shape(uint8_t* s, uint32_t size)
{
    uint32_t nv = s[2], ne = s[3], nf = s[4];
    (void)size;
    // The record grows by 2 bytes per face for colour and index and by 4 bytes per edge. A shape
    // with 128 or more edges takes two object numbers, and both then point to the same record.
    uint32_t record = XTRANS2_OBJECT_FACES + 2 * nf + 4 * ne;
    bool two_ids = ne >= 128;
    if (objectnum > XTRANS2_MAX_OBJECT || (two_ids && objectnum > XTRANS2_MAX_OBJECT - 1)) return;
    if ((uint32_t)newobjectdef + record > XTRANS2_OBJECT_AREA || !xtransdataptr) return;
    uint8_t* r = xtransdataptr + newobjectdef;
    memset(r, 0, record);
    memcpy(r + 12, &parentobject, 2);
    memcpy(r + 14, &solidindex, 2);
    uint16_t faces16 = (uint16_t)nf;
    memcpy(r + 16, &faces16, 2);
    memset(r + XTRANS2_OBJECT_FACESTATES, 0xFF, 4 * XTRANS2_FACES);
    memset(calcflag, 0, sizeof calcflag);
    // Sets the lights to -1, the mark for not yet computed that drawpol_getlightvalue looks for.
    // Values left from the previous shape would otherwise be reused.
    memset(vertexlight, 0xFF, sizeof vertexlight);
    memset(edgeflags, 0, sizeof edgeflags);
    // A nonzero byte 1 means the vertices still hold back-references. They are resolved in the
    // shape itself and the byte is cleared, so later draws of the same bytes skip this.
    if (s[1]) {
        resolve_backrefs(s + s_lay.vertices, nv);
        s[1] = 0;
    }
    int16_t mbox[6];
    memcpy(mbox, s + s_lay.box, sizeof mbox);
    bool large = large_shape();
    int32_t eb[6];
    if (large)
        transfm2_geteyeminmaxS2(mbox, eb);
    else
        transfm2_geteyeminmax(mbox, eb);
    closerthansizeflag = 0;
    someznegflag = 0;
    // Division rounds towards zero, so a nearest depth of -3 to -1 still counts as in front, while
    // -4 sets both flags.
    if (eb[4] / 4 < 0) closerthansizeflag = someznegflag = 1;
    if (eb[4] < objectsize) closerthansizeflag = 1;
    int32_t maxz = eb[5];
    if (maxz < 0) return;
    // Drops the box when it lies wholly beyond a 45-degree side plane even at its far depth: a
    // left side at x = 500 with a far depth of 400 cannot come into view. The tests use only box
    // values, so they cost no vertex transforms.
    if ((eb[0] > 0 && eb[0] >= maxz) || (eb[1] < 0 && -(int64_t)eb[1] >= maxz)) return;
    if ((eb[2] > 0 && eb[2] >= maxz) || (eb[3] < 0 && -(int64_t)eb[3] >= maxz)) return;
    int16_t world[6];
    world[0] = world[3] = (int16_t)(worldx / 32);
    world[1] = world[4] = (int16_t)(worldy / 32);
    world[2] = world[5] = (int16_t)(worldz / 32);
    // An unrotated shape's box only needs scaling and adding to the position. The divisor is 16
    // for large shapes and 64 for others, so their model units differ by a factor of 4.
    if (!threedflag) {
        int div = large ? 16 : 64;
        for (int i = 0; i < 6; i++) world[i] = (int16_t)(world[i] + mbox[i] / div);
    } else if (large) {
        transfm2_getworldminmaxS2(mbox, world);
    } else {
        transfm2_getworldminmax(mbox, world);
    }
    memcpy(r, world, sizeof world);
    numpoints = (uint16_t)nv;
    const int16_t* verts = aligned(s_verts, s + s_lay.vertices, 3 * nv);
    if (large)
        transfm2_geteyecoordsS2(verts, s_eye);
    else
        transfm2_geteyecoords(verts, s_eye);
    for (uint32_t v = 0; v < nv; v++)
        if (s_eye[v].z < 0) someznegflag = 1;
    firsteyexyz = s_eye;
    firstvertnorm = aligned(s_norms, s + s_lay.normals, 3 * nv);
    newscreenxy = (VekScreenPoint*)s_screen;
    numedges = (uint16_t)ne;
    numfaces = (uint16_t)nf;
    polycnt = 0;
    for (uint32_t f = 0; f < nf; f++) {
        const uint8_t* rec = s + s_lay.faces + 8 * f;
        const uint8_t* list = rec + i16(rec + 6);
        // The direction bit is stored before the skips below, because the BSP walk needs it for
        // faces that are not drawn as well. Faces turned away are dropped unless flag 0x80 makes
        // them two-sided.
        facevisflag[f] = drawpol_checknormal((int32_t)f) ? DRAWPOL_AWAY : DRAWPOL_FACING;
        bool away = facevisflag[f] & DRAWPOL_AWAY;
        if (away && !(list[0] & 0x80)) continue;
        // Projected points pile up in s_screen across the faces; a face is skipped when its
        // largest possible output might not fit.
        if ((int32_t*)newscreenxy + FACE_WORDS > s_screen + SCREEN_WORDS) continue;
        uint32_t n = list[0] & 0x3F;
        firstvertptr = list + 1;
        if (away) negate_light();
        bool visible;
        if (n == 2)
            visible = transfm2_calclinepts(list + 1) != nullptr;
        else
            visible = transfm2_getfacescreenxy((uint16_t)n) == 4;
        if (away) negate_light();
        if (visible) {
            facevisflag[f] |= DRAWPOL_DRAWABLE;
            polycnt++;
        }
    }
    // Leaving here uses up no object number and no record space, since neither counter has moved
    // yet. The next object overwrites the half-filled record.
    if (!polycnt) return;
    objectptrs[objectnum] = newobjectdef;
    if (two_ids) objectptrs[objectnum + 1] = newobjectdef;
    // The space is claimed before the faces are entered, because drawpol_drawmarkings takes its
    // own records from newobjectdef meanwhile.
    newobjectdef = (uint16_t)(newobjectdef + record);
    memset(s_facemark, 0, sizeof s_facemark);
    // Markings are taken all together or not at all. With 120 already used, 7 more fit, while 8
    // would reach 128 and leave the shape plain. Numbers start at 1, as 0 in s_facemark means no
    // marking.
    if (drawmarkingsflag && s_lay.nmarks && nummarks + s_lay.nmarks < 128) {
        const uint8_t* entry = s + s_lay.marks + 2;
        for (uint32_t i = 0; i < s_lay.nmarks; i++, entry += 3) {
            nummarks++;
            s_facemark[entry[0]] = (uint8_t)nummarks;
            farmarkingptr[nummarks] = entry + 1 + i16(entry + 1);
        }
    }
    facenumber = 1;
    s_faceswritten = 0;
    if (s[0] & 0x02) {
        s_bspvisits = 0;
        dobsptree(0, 0);
    } else {
        for (uint32_t f = 0; f < nf; f++) enter_face((int32_t)f);
    }
    memset(s_facemark, 0, sizeof s_facemark);
    objectnum = (uint16_t)(objectnum + (two_ids ? 2 : 1));
}

void wire_shape(uint8_t* s)
{
    uint32_t nv = s[2], nl = s[3];
    numpoints = (uint16_t)nv;
    transfm2_geteyecoords(aligned(s_verts, s + 4, 3 * nv), s_eye);
    firsteyexyz = s_eye;
    firstvertptr = nullptr;
    memset(calcflag, 0, sizeof calcflag);
    newscreenxy = (VekScreenPoint*)s_screen;
    const uint8_t* line = s + 4 + 6 * nv;
    // A wire line is 5 bytes: a thickness word, two vertex indexes and a colour.
    for (uint32_t l = 0; l < nl; l++, line += 5) {
        uint8_t a = line[2] & 0x7F, b = line[3] & 0x7F;
        if (s_eye[a].z < 0 && s_eye[b].z < 0) continue;
        if (flatobjnum >= XTRANS2_MAX_FLAT) return;
        if ((int32_t*)newscreenxy + 16 > s_screen + SCREEN_WORDS) return;
        VekScreenPoint* second = transfm2_calclinepts(line);
        if (!second) continue;
        // The attributes go into the slot the line is about to take; the tracer then advances
        // flatobjnum. If it rejects the line the counter stays, and the next line overwrites the
        // slot.
        flatcolors[flatobjnum] = line[4];
        flatx[flatobjnum] = (int16_t)(worldx / 32);
        flaty[flatobjnum] = (int16_t)(worldy / 32);
        flatz[flatobjnum] = (int16_t)(worldz / 32);
        flatparentobj[flatobjnum] = parentobject;
        flatcomponentnum[flatobjnum] = (uint8_t)objectnum;
        polyidbyte = (uint16_t)(128 + flatobjnum);
        facenumber = 0;
        edgeidbyte = layervalue & 0xFF;
        thickness = (uint16_t)line_thickness(u16(line), s_eye[a].z, s_eye[b].z);
        linelight1 = linelight2 = 0;
        drawln2_tracelineedges(second);
    }
}

void flat_shape(uint8_t* s)
{
    uint32_t nv = s[2];
    numpoints = (uint16_t)nv;
    numeyezpos = 0;
    const int16_t* v = aligned(s_verts, s + 4, 2 * nv);
    if (s[3] == 8)
        transfm2_geteyecoordsZ0s8(v, s_eye + 1);
    else if (s[3] == 16)
        transfm2_geteyecoordsZ0s16(v, s_eye + 1);
    else
        transfm2_geteyecoordsZ0(v, s_eye + 1);
    if (!numeyezpos) return;
    // Closes the ring for the clipper: with 4 vertices, entry 0 becomes a copy of entry 4 and
    // entry 5 a copy of entry 1, so a neighbour exists on both sides of each vertex.
    s_eye[0] = s_eye[nv];
    s_eye[nv + 1] = s_eye[1];
    counter = (uint16_t)nv;
    minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
    samexcnt = sameycnt = 0;
    VekScreenPoint* out = (VekScreenPoint*)s_screen;
    VekScreenPoint* end = transfm2_getscreencoords(s_eye + 1, out);
    firstscreenxy = out, lastscreenxy = end;
    trace2_drawscreencoords();
}

}  // namespace

// Draws the layers of a face's marking over it, then writes one record with a colour for each
// layer. The ids, layer and face number in use by the face are saved first and put back before the
// record is written, as the record needs the face's own numbers.
void drawpol_drawmarkings(int32_t f)
{
    if (!s_shape || f < 0 || f >= s_shape[4] || !s_facemark[f]) return;
    uint32_t m = s_facemark[f];
    const uint8_t* d = farmarkingptr[m];
    if (!d || !xtransdataptr) return;
    const uint8_t* rec = s_shape + s_lay.faces + 8u * (uint32_t)f;
    const uint8_t* list = rec + i16(rec + 6);
    uint32_t n = list[0] & 0x3F;
    uint32_t layers = d[0];
    if ((uint32_t)newobjectdef + 32 * layers > XTRANS2_OBJECT_AREA) return;
    if ((uint32_t)newobjectdef + XTRANS2_MARKING_BYTES > XTRANS2_OBJECT_AREA) return;
    const uint8_t* colours = d + 1;
    const uint8_t* p = d + 1 + layers;
    uint16_t keepflat = flatobjnum, keeplayer = layervalue;
    uint16_t keepid = polyidbyte, keepface = facenumber;
    int32_t firstz = firsteyexyz[list[1] & 0x7F].z;
    for (uint32_t l = 0; l < layers; l++) {
        if (p[0] == 0xFF) {
            int32_t dist = i32(p + 1);
            p += 5;
            // The first layer whose distance limit is exceeded ends the marking, so the layers
            // behind it vanish too, whatever their own limits. Depth is measured at the face's
            // first vertex only.
            if (firstz > dist) break;
        }
        uint32_t k = *p++;
        uint32_t points = k <= 16 ? k : 2;
        // Layers take flat numbers downwards from 127, away from the ordinary ones that count
        // upwards. The line id 255 - l below is the same number plus 128, as in wire_shape.
        flatobjnum = (uint16_t)(127 - l);
        layervalue = (uint16_t)m;
        if (k >= 17) {
            VekEyePoint e[2] = {marking_eye(list, n, p), marking_eye(list, n, p + 3)};
            if (e[0].z >= 0 || e[1].z >= 0) {
                VekScreenPoint sp[4];
                VekScreenPoint* a = &sp[0];
                VekScreenPoint* b = &sp[2];
                minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
                // An end behind the eye cannot be projected; the point where the line crosses the
                // eye plane takes its place. The test above made sure that at least one end is in
                // front.
                if (e[0].z >= 0)
                    *a = project(e[0]);
                else
                    transfm2_calczintersect(&e[0], &e[1], a);
                if (e[1].z >= 0)
                    *b = project(e[1]);
                else
                    transfm2_calczintersect(&e[1], &e[0], b);
                int32_t t = (int32_t)(k - 16) * thicknessMultiple;
                // Shifting the sum of both depths by 9 is their mean divided by 256: two ends at
                // 1024 give 2048 / 512 = 4, so a scaled thickness of 20 shrinks to 5, plus 1.
                int32_t dz = (int32_t)(((int64_t)e[0].z + e[1].z) >> 9);
                if (dz >= 1) t /= dz;
                thickness = (uint16_t)(t + 1);
                polyidbyte = (uint16_t)(255 - l);
                edgeidbyte = (uint16_t)m;
                linelight1 = linelight2 = 0;
                point1ptr = a;
                drawln2_tracelineedges(b);
            }
        } else {
            VekScreenPoint pts[16 * 2 + 4];
            bool screen = !closerthansizeflag;
            for (uint32_t q = 0; q < points && screen; q++) screen = marking_screen(list, n, p + 3 * q, &pts[q]);
            VekScreenPoint* end = pts + points;
            if (screen) {
                // Points placed on the screen never went through the clipper, so the extents that
                // the tracer works from have to be gathered here.
                minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
                samexcnt = sameycnt = 0;
                for (uint32_t q = 0; q < points; q++) {
                    transfm2_doxminmax(pts[q].x, &pts[q]);
                    transfm2_doyminmax(pts[q].y, &pts[q]);
                }
                numpoints = (uint16_t)points;
            } else {
                VekEyePoint e[18];
                for (uint32_t q = 0; q < points; q++) e[q + 1] = marking_eye(list, n, p + 3 * q);
                e[0] = e[points];
                e[points + 1] = e[1];
                counter = (uint16_t)points;
                minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
                samexcnt = sameycnt = 0;
                end = transfm2_getscreencoords(e + 1, pts);
            }
            uint8_t keepcolour = color;
            color = 0;
            firstscreenxy = pts, lastscreenxy = end;
            trace2_drawscreencoords();
            color = keepcolour;
        }
        p += 3 * points;
    }
    // The extents pointed at points of this call.
    minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
    flatobjnum = keepflat, layervalue = keeplayer;
    polyidbyte = keepid, facenumber = keepface;
    uint8_t* out = xtransdataptr + newobjectdef;
    memset(out, 0, XTRANS2_MARKING_BYTES);
    out[0] = (uint8_t)objectnum;
    out[1] = (uint8_t)facenumber;
    uint8_t material = s_shape[s_lay.colours + f] & 0x3F;
    for (uint32_t l = 0; l < layers && l < 16; l++) {
        uint8_t lc = colours[l];
        uint8_t mat = lc & 0x3F, sub = (uint8_t)(lc >> 6);
        uint8_t value;
        // Three colour sources: the highlight ramp on the current target, the bare material number
        // with its offset on a Gouraud face, and otherwise the material's ramp at the light level
        // of the face. The top two bits of the layer colour lower a ramp result by 0 to 3.
        if (parentobject == currenttarget) {
            uint32_t hc = highlightcolor > 2 ? 2 : highlightcolor;
            uint32_t tm = material >= 1 && material <= 39 ? kTargetMapping[material - 1] : 0;
            value = (uint8_t)(ramp_of(kHighlightMapping[3 * hc + tm])[15 - lightval] - sub);
        } else if (s_facegouraud) {
            value = (uint8_t)(mat + markcoloroffset[mat]);
        } else {
            value = (uint8_t)(ramp_of(mat)[15 - lightval] - sub);
        }
        out[2 + l] = value;
    }
    markingptr[m & 0x7F] = newobjectdef;
    newobjectdef = (uint16_t)(newobjectdef + XTRANS2_MARKING_BYTES);
}

void drawpol_reset(void)
{
    solidindex = 0;
    numfaces = polycnt = 0;
    threedflag = closerthansizeflag = 0;
    memset(facevisflag, 0, sizeof facevisflag);
    lightval = 0;
    memset(markcoloroffset, 0, sizeof markcoloroffset);
    memset(farmarkingptr, 0, sizeof farmarkingptr);
    currenttarget = 0xFFFF; // no target
    highlightcolor = 0;
    drawpol_badshapes = 0;
    memset(s_facemark, 0, sizeof s_facemark);
    s_shape = nullptr;
    memset(&s_lay, 0, sizeof s_lay);
    // Has to follow the clearing of markcoloroffset, since it sets entry 14 and the matching ramp
    // row.
    drawpol_setmarkingcolors(0);
}

bool drawpol_checkshape(const uint8_t* s, uint32_t size, char* why, uint32_t len)
{
    if (!s || size < 5) return fail(why, len, "shape shorter than its header");
    uint8_t kind = s[0];
    uint32_t nv = s[2];
    if (nv > TRANSFM2_VERTICES) return fail(why, len, "more than 128 vertices");
    if (kind == 0xFF) {
        if (s[3] != 0 && s[3] != 8 && s[3] != 16) return fail(why, len, "unknown flat vertex format");
        if (nv < 1) return fail(why, len, "flat shape without vertices");
        if (4 + 4 * nv > size) return fail(why, len, "flat vertices run past the shape");
        return true;
    }
    if (kind == 0x40 || kind == 0x41) {
        uint32_t nl = s[3];
        if (4 + 6 * nv + 5 * nl > size) return fail(why, len, "wire lines run past the shape");
        const uint8_t* line = s + 4 + 6 * nv;
        for (uint32_t l = 0; l < nl; l++, line += 5)
            if (line[2] >= nv || line[3] >= nv) return fail(why, len, "wire line index out of range");
        // Wire vertices are never rewritten, so their references remain in the data and may go
        // back at most 15 vertices.
        return check_backrefs(s + 4, nv, false, why, len);
    }
    if (kind >= 0x80 && kind <= 0x83) {
        Layout lay;
        if (!layout_polygon(s, size, lay, why, len)) return false;
        return check_backrefs(s + lay.vertices, nv, s[1] != 0, why, len);
    }
    return fail(why, len, "unknown shape kind");
}

// The shape is writable because back-references may be resolved in it. A shape that fails the
// check is counted and leaves the drawing state untouched.
void drawpol_drawpolyobject(uint8_t* shape, uint32_t size, int32_t x, int32_t y, int32_t z)
{
    if (!drawpol_checkshape(shape, size, nullptr, 0)) {
        drawpol_badshapes++;
        return;
    }
    uint8_t kind = shape[0];
    if (kind != 0xFF && !(kind >= 0x40 && kind <= 0x41) && !(kind >= 0x80 && kind <= 0x83)) return;
    objectx = x, objecty = y, objectz = z;
    s_shape = shape;
    use_component_matrix(kind);
    if (kind == 0xFF) {
        flat_shape(shape);
    } else if (kind & 0x80) {
        // The result is not tested, since the check above ran the same layout code on the same
        // bytes; this call fills s_lay for the drawing.
        layout_polygon(shape, size, s_lay, nullptr, 0);
        polygon_shape(shape, size);
    } else {
        wire_shape(shape);
    }
    firstvertptr = nullptr;
    firstvertnorm = nullptr;
    s_shape = nullptr;
}

// Turns the face normal into eye space and takes its dot product with one vertex of the face as
// seen from the eye. A negative result means the normal points back at the eye, and 0 is returned;
// an edge-on face counts as turned away and gives 2. The vertices must already be in firsteyexyz.
int32_t drawpol_checknormal(int32_t face)
{
    if (!s_shape || face < 0 || face >= s_shape[4]) return 0;
    const uint8_t* rec = s_shape + s_lay.faces + 8u * (uint32_t)face;
    const uint8_t* list = rec + i16(rec + 6);
    int64_t n[3] = {i16(rec), i16(rec + 2), i16(rec + 4)};
    const int32_t col[3][3] = {{rotworldeyeA1, rotworldeyeA2, rotworldeyeA3},
                               {rotworldeyeB1, rotworldeyeB2, rotworldeyeB3},
                               {rotworldeyeC1, rotworldeyeC2, rotworldeyeC3}};
    uint32_t n_v = list[0] & 0x3F;
    uint8_t v = n_v == 2 ? list[4] : list[3];
    const VekEyePoint& e = firsteyexyz[v & 0x7F];
    const int64_t p[3] = {e.x, e.y, e.z};
    int64_t dot = 0;
    for (int j = 0; j < 3; j++) {
        int64_t ej = (n[0] * col[0][j] + n[1] * col[1][j] + n[2] * col[2][j]) >> 15;
        dot += ej * p[j];
    }
    return dot >= 0 ? 2 : 0;
}

// Returns the colour byte for a face and leaves lightval, s_facegouraud and the vertex lights for
// the steps that follow. Unrotated shapes return early with their plain colour, and a current
// target has its material swapped for a highlight one while bit 0x80 is kept.
uint8_t drawpol_getlightvalue(uint8_t colour, int32_t face)
{
    uint32_t c = (uint8_t)(colour + markcoloroffset[colour & 0x3F]);
    s_facegouraud = false;
    if (!threedflag) return (uint8_t)c;
    if (parentobject / 256 == 0x40) c = (uint8_t)(c + kTrainingGateColors[gatecolor & 3]);
    if (parentobject == currenttarget) {
        uint32_t material = c & 0x3F;
        uint32_t tm = material >= 1 && material <= 39 ? kTargetMapping[material - 1] : 0;
        uint32_t hc = highlightcolor > 2 ? 2 : highlightcolor;
        c = kHighlightMapping[3 * hc + tm] | (c & 0x80);
    }
    const uint8_t* list = s_shape ? firstvertptr - 1 : nullptr;
    uint8_t kind = list ? list[0] : 0;
    gauraudflag = 0;
    if ((gouraudflag & 0x40) && (kind & 0x40) && s_shape) {
        gauraudflag = 0x40;
        uint32_t n = kind & 0x3F;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t v = (n == 2 ? list[3 + i] : list[1 + 2 * i]) & 0x7F;
            // A vertex shared by several faces is lit once per shape. Two-sided faces compute it
            // again, because the light vector may have been turned round for them.
            if (vertexlight[v] == -1 || (kind & 0x80)) vertexlight[v] = gouraud_vertex_light(v, kind);
        }
        if (!(c & 0x80)) {
            s_facegouraud = true;
            return (uint8_t)c;
        }
    }
    c &= 0x7F;
    int64_t p = 0;
    if (s_shape && face >= 0 && face < s_shape[4]) {
        const uint8_t* rec = s_shape + s_lay.faces + 8u * (uint32_t)face;
        p = (int64_t)i16(rec) * rotlightX + (int64_t)i16(rec + 2) * rotlightY + (int64_t)i16(rec + 4) * rotlightZ;
    }
    uint32_t level;
    if (p < 0)
        level = 0;
    else if (p >= 0x40000000)
        level = 15;
    else
        level = (uint32_t)(p >> 26);
    lightval = (uint8_t)level;
    return ramp_of(c)[15 - level];
}

void drawpol_setmarkingcolors(int32_t kind)
{
    static const int8_t offsets[3] = {0, -1, 1};
    static const uint8_t bases[3] = {156, 144, 168};
    static const uint8_t pattern[16] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11};
    if (kind < 0 || kind > 2) return;
    markcoloroffset[14] = offsets[kind];
    // Row 13 is the ramp of material 14, the one whose offset was just set. The pattern spreads 12
    // colours over 16 light levels, so kind 1 runs from 144 to 155.
    for (int i = 0; i < 16; i++) materialcolors[13][i] = (uint8_t)(bases[kind] + pattern[i]);
}

// Draws a four-cornered surface from eye coordinates, three words per corner, without a shape or
// an object record. The ring is closed at both ends as in flat_shape.
void drawpol_drawsurfacepoly(const int32_t* points, uint8_t colour)
{
    VekEyePoint e[6];
    for (int i = 0; i < 4; i++) e[i + 1] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    e[0] = e[4];
    e[5] = e[1];
    counter = 4;
    minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
    samexcnt = sameycnt = 0;
    VekScreenPoint words[8];
    VekScreenPoint* out = words;
    VekScreenPoint* end = transfm2_getscreencoords(e + 1, out);
    uint8_t keep = color;
    color = (uint8_t)(colour - 80);
    firstscreenxy = out, lastscreenxy = end;
    trace2_drawscreencoords();
    color = keep;
    // The extents point into this call's local array, so they are cleared before it goes out of
    // scope.
    minscreenx = maxscreenx = minscreeny = maxscreeny = nullptr;
}
