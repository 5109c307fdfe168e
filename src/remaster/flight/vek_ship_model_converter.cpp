/*
 * Turns the packed bytes of a classic ship or laser model into triangle, line and decal arrays a
 * renderer can draw. Both builders check each offset against the file length, append to one
 * growing set of lists and hand those arrays to the mesh only once everything has succeeded; on
 * failure the lists are freed and the mesh stays zeroed. Ships go component by component through
 * the shape reader, which splits faces into polygons and lines, and the mesh normals are then
 * rebuilt over the complete model. Shape scratch tables are static, so conversions must not
 * overlap. A finished mesh owns its arrays until it is freed.
 */
#include "remaster/flight/vek_ship_model_converter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/nimbra_mesh_normals.h"

namespace {

// Indices are 16 bits wide. Both append paths stop at 65535 vertices, so the highest index handed
// out is 65534 and the casts to uint16_t never wrap.
constexpr uint32_t kMaxVertices = 65535;
constexpr uint32_t kMaxMarkings = 127;
constexpr uint32_t kMaxLaserLevels = 16;
// The distance that marks the last entry of a laser's level table; that level is stored with an
// infinite distance.
constexpr int32_t kLastDistance = 0x7FFFFFFF;
// Two triangles, 0-2-1 and 1-2-3, covering the quad of a line. Corners 0 and 1 sit at end a and
// corners 2 and 3 at end b, so the pair shares the edge 1-2.
constexpr uint8_t kTriOff[6] = {0, 2, 1, 1, 2, 3};

// Reads little-endian byte by byte, so the model data needs no alignment and the result does not
// depend on the host's byte order.
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int16_t i16(const uint8_t* p) { return (int16_t)u16(p); }
int32_t i32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, because shifting a set top bit into the
    // sign of a plain int is not portable.
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// Whether [at, at + size) lies inside [0, length).
bool inside(int64_t at, int64_t size, uint32_t length) { return at >= 0 && size >= 0 && at + size <= (int64_t)length; }

// Appends a copy, doubling the capacity when full. When the allocation fails the list keeps its
// old block and count, so the owner can still release it. The item must not live inside the list
// itself, since growing may move the storage before the copy is made.
template <typename T> bool push(VekShipModelList<T>& list, const T& item, uint32_t first_capacity)
{
    if (list.count == list.capacity) {
        uint32_t cap = list.capacity ? list.capacity * 2 : first_capacity;
        T* grown = (T*)std::realloc(list.items, (size_t)cap * sizeof(T));
        if (!grown) return false;
        list.items = grown;
        list.capacity = cap;
    }
    list.items[list.count++] = item;
    return true;
}

template <typename T> void release(VekShipModelList<T>& list)
{
    std::free(list.items);
    list = {};
}

struct Vec3 {
    float x, y, z;
};
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool is_zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

// Reads `count` vertices of three i16 from `at`, resolving the repeat coding: a value
// whose high byte is 0x7F takes the same coordinate of the vertex ((v >> 1) & 0x7F)
// places earlier, vertex 0 when that reaches before the first.
void read_vertices(const uint8_t* at, uint32_t count, Vec3* out)
{
    // Callers take the count from a single byte, so it is at most 255 and fits the table. The
    // table holds resolved values, which lets a repeat refer to a coordinate that was itself a
    // repeat.
    float table[256][3] = {};
    for (uint32_t i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) {
            uint16_t raw = u16(at + 6 * i + 2 * c);
            if ((raw >> 8) == 0x7F) {
                // The lowest bit of the word plays no part. For example 0x7F06 gives a distance of
                // 3, so vertex 10 copies the coordinate of vertex 7, and vertex 2 would fall back
                // to vertex 0.
                int32_t back = (raw >> 1) & 0x7F;
                int32_t from = (int32_t)i - back;
                table[i][c] = table[from < 0 ? 0 : from][c];
            } else {
                table[i][c] = (float)(int16_t)raw;
            }
        }
        out[i] = {table[i][0], table[i][1], table[i][2]};
    }
}

// Appends the four corners and six indices of one line.
bool append_line(VekShipModelLists* lists, Vec3 a, Vec3 b, Vec3 normal_a, Vec3 normal_b, uint8_t colour,
                 uint16_t word, uint32_t component, bool smooth)
{
    // Both ends are stored in each of the four corners, so a shader can place a corner from that
    // vertex alone; only along, side and the normal differ between them.
    uint32_t base = lists->line_vertices.count;
    if (base + 4 > kMaxVertices) return false;
    for (int k = 0; k < 4; k++) {
        VekClassicLineVertex v = {};
        v.a[0] = a.x, v.a[1] = a.y, v.a[2] = a.z;
        v.b[0] = b.x, v.b[1] = b.y, v.b[2] = b.z;
        // Corners 0 to 3 become (along, side) = (0, -1), (0, 1), (1, -1), (1, 1), the order the
        // index pattern relies on.
        v.along = k < 2 ? 0.0f : 1.0f;
        v.side = (k & 1) ? 1.0f : -1.0f;
        Vec3 n = v.along <= 0.5f ? normal_a : normal_b;
        v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
        v.colour_byte = (float)colour;
        // The index drops the top bit of the colour byte, which the face readers treat as a switch
        // that turns smooth shading off; the full byte is kept beside it.
        v.colour_index = (float)(colour & 0x7F);
        v.word = (float)word;
        v.component = (float)component;
        v.smooth = smooth ? 1.0f : 0.0f;
        if (!push(lists->line_vertices, v, 64)) return false;
    }
    for (uint8_t off : kTriOff)
        if (!push(lists->line_indices, (uint16_t)(base + off), 64)) return false;
    return true;
}

// One polygon shape as the reader keeps it.
struct Shape {
    // Borrowed from the caller and valid only during one extraction; the marking targets below are
    // offsets into it.
    const uint8_t* bytes;
    uint32_t length;
    uint32_t vertex_count;  // K
    uint32_t face_count;    // J
    Vec3 vertices[256];
    Vec3 normals[256];  // raw stored values
    uint32_t marking_count;
    uint8_t marking_face[kMaxMarkings];
    uint32_t marking_target[kMaxMarkings];
};

// The polygon of face f: offset from the shape start; checked when the shape is read.
uint32_t face_polygon(const Shape& sh, uint32_t f)
{
    // Face records start after 17 fixed bytes, one colour byte per face and 12 bytes per vertex
    // (position and normal). With 2 faces and 4 vertices, record 1 starts at 17 + 2 + 48 + 8 = 75.
    // The signed offset stored at its byte 6 counts from the record, so a value of 20 puts the
    // polygon at 95.
    uint32_t record = 17 + sh.face_count + 12 * sh.vertex_count + 8 * f;
    return (uint32_t)((int64_t)record + i16(sh.bytes + record + 6));
}

// The bytes a polygon of `corners` corners occupies: its flags byte, the (vertex,
// edge) pairs, and the first vertex repeated (line faces: flags, word, A, B, edge).
uint32_t polygon_size(uint32_t corners) { return corners * 2 + 2; }

// The plane coordinates of one face: origin at its first corner, e the unit direction to the
// second corner, b at right angles to e within the face. Corners and markings must be projected
// with the same basis or the decals would not line up with the surface.
struct Basis {
    bool valid;
    Vec3 origin, e, b;
};

// A marking point of the face at `poly` (n corners): its corner byte offset and the
// two weights. False when it reads outside the corner list or names a vertex the
// shape does not have.
bool marking_point(const Shape& sh, uint32_t poly, uint32_t n, const uint8_t* p, const Basis& basis, float* s,
                   float* t)
{
    const int32_t list_bytes = (int32_t)(2 * n);
    // A byte offset into the (vertex, edge) pairs, not a corner number: corner 2 is offset 4, and
    // its neighbours lie two bytes to either side.
    int32_t at = p[0];
    uint32_t w_prev = p[1], w_next = p[2];
    auto corner = [&](int32_t offset, Vec3* out) {
        if (offset < 0 || offset >= list_bytes) return false;
        uint32_t vi = sh.bytes[poly + 1 + (uint32_t)offset];
        if (vi >= sh.vertex_count) return false;
        *out = sh.vertices[vi];
        return true;
    };
    Vec3 v, prev = {}, next = {};
    if (!corner(at, &v)) return false;
    // A neighbour is looked up only when its weight is not zero, so an unused neighbour outside
    // the list does not reject the point.
    if (w_prev && !corner(at - 2, &prev)) return false;
    if (w_next && !corner(at + 2, &next)) return false;
    Vec3 point = v;
    // Weights are in 32nds of the way from the corner to its neighbour: a weight of 8 towards a
    // corner 32 units away moves the point by 8 units. Both pulls are measured from the corner
    // itself, so their order does not matter.
    if (w_prev) point = add(point, scale(sub(prev, v), (float)w_prev / 32.0f));
    if (w_next) point = add(point, scale(sub(next, v), (float)w_next / 32.0f));
    Vec3 d = sub(point, basis.origin);
    *s = dot(basis.e, d);
    *t = dot(basis.b, d);
    return true;
}

// Stores one outline or line with its points in face plane coordinates. The bounds are min s, min
// t, max s, max t. The record goes in after its points, and its vertex_count is correct only
// because a failed push makes the whole build fail.
bool append_decal(VekShipModelLists* lists, const float* st, uint32_t points, uint8_t colour, uint32_t width)
{
    VekClassicDecalRecord rec = {};
    rec.first_vertex = lists->decal_vertices.count;
    rec.vertex_count = points;
    rec.colour = colour;
    // Six colour bits at the bottom and the line width in bits 8 to 15: colour 0x45 with width 3
    // packs to 0x305. Outlines pass a width of 0.
    rec.packed = (uint32_t)(colour & 0x3F) | ((width & 0xFF) << 8);
    rec.bounds[0] = rec.bounds[1] = std::numeric_limits<float>::max();
    rec.bounds[2] = rec.bounds[3] = -std::numeric_limits<float>::max();
    for (uint32_t q = 0; q < points; q++) {
        float s = st[2 * q], t = st[2 * q + 1];
        rec.bounds[0] = std::fmin(rec.bounds[0], s);
        rec.bounds[1] = std::fmin(rec.bounds[1], t);
        rec.bounds[2] = std::fmax(rec.bounds[2], s);
        rec.bounds[3] = std::fmax(rec.bounds[3], t);
        if (!push(lists->decal_vertices, VekClassicDecalVertex{s, t}, 64)) return false;
    }
    return push(lists->decal_records, rec, 32);
}

// The markings of face f (polygon at `poly`, n corners) as decal records. Only an
// allocation failure is fatal; what cannot be read is dropped.
bool face_markings(const Shape& sh, uint32_t f, uint32_t poly, uint32_t n, const Basis& basis,
                   VekShipModelLists* lists)
{
    const uint8_t* s = sh.bytes;
    const uint32_t len = sh.length;
    for (uint32_t m = 0; m < sh.marking_count; m++) {
        // A face may own several markings. They are all appended within this one call, which keeps
        // the face's records consecutive, as its first and count pair requires.
        if (sh.marking_face[m] != f) continue;
        uint32_t at = sh.marking_target[m];
        uint32_t count = s[at];
        if (count == 0 || !inside(at + 1, count, len)) continue;
        // A marking is a count, that many colour bytes, and then the drawing items, each taking
        // the next colour.
        const uint32_t colours = at + 1;
        uint32_t p = at + 1 + count;
        uint32_t done = 0;
        while (done < count) {
            if (p >= len) break;
            uint32_t kind = s[p];
            if (kind == 255) {  // a switch: four bytes not used here
                // Steps over the kind byte and its four bytes without advancing done, because a
                // switch uses up no colour.
                p += 5;
                continue;
            }
            if (kind <= 1) break;
            // Kinds 3 to 16 are outlines with that many points, so 16 points fill st exactly. Kind
            // 2 is a line of width 1 and larger kinds are lines of width kind - 16: kind 20 gives
            // two points and width 4.
            uint32_t points = (kind >= 3 && kind <= 16) ? kind : 2;
            if (!inside(p + 1, 3 * points, len)) break;
            const uint8_t colour = s[colours + done];
            float st[32];
            bool ok = true;
            for (uint32_t q = 0; q < points && ok; q++)
                ok = marking_point(sh, poly, n, s + p + 1 + 3 * q, basis, &st[2 * q], &st[2 * q + 1]);
            // The position and the colour both advance before the result is tested, so a dropped
            // item does not shift the ones behind it.
            p += 1 + 3 * points;
            done++;
            if (!ok) continue;
            if (points == 2) {
                float ds = st[2] - st[0], dt = st[3] - st[1];
                // A line whose two ends coincide has no direction, so it is dropped.
                if (ds * ds + dt * dt < 1e-12f) continue;
                if (!append_decal(lists, st, 2, colour, kind == 2 ? 1 : kind - 16)) return false;
            } else if (!append_decal(lists, st, points, colour, 0)) {
                return false;
            }
        }
    }
    return true;
}

// Cross product of the edges a-b and b-c: positive for a left turn at b, negative for a right
// turn, 0 when the three points are in line.
float turn(const float* a, const float* b, const float* c)
{
    return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
}

// Whether p lies inside or on the triangle (a, b, c) of either winding.
bool in_triangle(const float* p, const float* a, const float* b, const float* c)
{
    // Each value tells on which side of one edge p lies. Mixed signs mean outside, while zeros
    // count for neither side, so points on an edge are inside.
    float d1 = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    float d2 = (c[0] - b[0]) * (p[1] - b[1]) - (c[1] - b[1]) * (p[0] - b[0]);
    float d3 = (a[0] - c[0]) * (p[1] - c[1]) - (a[1] - c[1]) * (p[0] - c[0]);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Triangles of an n-corner face (corner numbers, 3 per triangle; at most 3 (n - 2)).
uint32_t triangulate(const float (*st)[2], uint32_t n, bool planar, uint8_t* tris)
{
    // Needs no coordinates, which makes it the fallback for faces without a usable plane. It
    // writes from the start of tris, so it also replaces triangles left by an unfinished ear
    // search.
    auto fan = [&]() {
        uint32_t k = 0;
        for (uint32_t i = 2; i < n; i++) tris[k++] = 0, tris[k++] = (uint8_t)(i - 1), tris[k++] = (uint8_t)i;
        return k;
    };
    if (n == 3 || !planar) return fan();
    bool convex = true;
    // The outline must run counter-clockwise in (s, t); the caller mirrors t beforehand to ensure
    // it. Corners in line count as convex.
    for (uint32_t i = 0; i < n && convex; i++) convex = turn(st[(i + n - 1) % n], st[i], st[(i + 1) % n]) >= 0.0f;
    if (convex) return fan();
    uint8_t left[64];
    uint32_t remaining = n;
    for (uint32_t i = 0; i < n; i++) left[i] = (uint8_t)i;
    uint32_t k = 0;
    // Cuts off ears: a corner that turns left and whose triangle holds no other remaining corner.
    // For (0,0), (4,0), (1,1), (0,4), corner 0 is refused because corner 2 lies in its triangle,
    // corner 1 gives triangle 0-1-2, and 0-2-3 is left over.
    while (remaining > 3) {
        bool found = false;
        for (uint32_t i = 0; i < remaining && !found; i++) {
            uint8_t prev = left[(i + remaining - 1) % remaining], cur = left[i], next = left[(i + 1) % remaining];
            if (turn(st[prev], st[cur], st[next]) <= 0.0f) continue;
            bool empty = true;
            for (uint32_t j = 0; j < remaining && empty; j++) {
                uint8_t o = left[j];
                if (o == prev || o == cur || o == next) continue;
                empty = !in_triangle(st[o], st[prev], st[cur], st[next]);
            }
            if (!empty) continue;
            tris[k++] = prev, tris[k++] = cur, tris[k++] = next;
            // Closes the gap left by the clipped corner, so the rest stay in outline order and the
            // neighbour lookups remain correct.
            std::memmove(left + i, left + i + 1, remaining - i - 1);
            remaining--;
            found = true;
        }
        if (!found) return fan();
    }
    tris[k++] = left[0], tris[k++] = left[1], tris[k++] = left[2];
    return k;
}

// Emits one polygon as separate triangle corners, with its markings as decals. The plane basis is
// settled first, since decals, triangulation and winding all depend on it. False means the
// complete conversion has to be given up.
bool polygon_face(const Shape& sh, uint32_t f, uint32_t poly, uint32_t n, uint32_t component,
                  VekShipModelLists* lists)
{
    const uint8_t* s = sh.bytes;
    const uint8_t colour = s[5 + f];
    const uint8_t flags = s[poly];
    const uint8_t* record = s + 17 + sh.face_count + 12 * sh.vertex_count + 8 * f;
    const Vec3 normal = {i16(record) / 32768.0f, i16(record + 2) / 32768.0f, i16(record + 4) / 32768.0f};
    auto corner_vertex = [&](uint32_t i) { return (uint32_t)s[poly + 1 + 2 * i]; };

    Basis basis = {};
    // The corner count comes from six bits, so it is at most 63 and fits here, in the
    // triangulation's work list and in tris.
    float st[64][2] = {};
    uint32_t v0 = corner_vertex(0), v1 = corner_vertex(1);
    if (v0 < sh.vertex_count && v1 < sh.vertex_count) {
        Vec3 d = sub(sh.vertices[v1], sh.vertices[v0]);
        float d2 = dot(d, d);
        // When the first two corners coincide there is no direction for e. The face is still
        // drawn, as a fan without decals and with all plane coordinates 0.
        if (d2 >= 1e-6f) {
            basis.valid = true;
            basis.origin = sh.vertices[v0];
            basis.e = scale(d, 1.0f / std::sqrt(d2));
            basis.b = cross(normal, basis.e);
        }
    }
    for (uint32_t i = 0; i < n && basis.valid; i++) {
        uint32_t vi = corner_vertex(i);
        if (vi >= sh.vertex_count) {
            basis.valid = false;
            break;
        }
        Vec3 d = sub(sh.vertices[vi], basis.origin);
        st[i][0] = dot(basis.e, d);
        st[i][1] = dot(basis.b, d);
    }
    bool swap = false;
    if (basis.valid) {
        float area = 0.0f;
        for (uint32_t k = 0; k < n; k++) {
            const float* a = st[(k + n - 1) % n];
            const float* b = st[k];
            // Sums twice the signed area of the outline; a negative total means the corners run
            // clockwise as seen from the side the stored normal points to.
            area += a[0] * b[1] - b[0] * a[1];
        }
        if (area < 0.0f) {
            swap = true;
            // Mirroring t makes the outline counter-clockwise for the triangulation. The basis is
            // flipped together with the corners, and before the markings are read, so that both
            // use the same t direction.
            basis.b = scale(basis.b, -1.0f);
            for (uint32_t i = 0; i < n; i++) st[i][1] = -st[i][1];
        }
    } else {
        std::memset(st, 0, sizeof(st));
    }

    // The markings go in before the vertices because every vertex of the face carries the first
    // record and the number of records.
    const uint32_t first_decal = lists->decal_records.count;
    if (basis.valid && !face_markings(sh, f, poly, n, basis, lists)) return false;
    const uint32_t decals = lists->decal_records.count - first_decal;

    uint8_t tris[3 * 64];
    uint32_t corners = triangulate(st, n, basis.valid, tris);
    // Flag 0x40 asks for smooth shading, and the top bit of the colour byte overrides it.
    const bool smooth = (flags & 0x40) && !(colour & 0x80);
    // Stored normals are negated on output, both this one and the per-vertex ones below.
    const Vec3 face_normal = scale(normal, -1.0f);
    for (uint32_t k = 0; k < corners; k += 3) {
        uint8_t order[3] = {tris[k], tris[k + 1], tris[k + 2]};
        // Triangles follow the stored corner order, so a mirrored face has two corners exchanged.
        // Its triangles then wind counter-clockwise about the stored normal, like those of a face
        // that needed no mirroring.
        if (swap) order[1] = tris[k + 2], order[2] = tris[k + 1];
        for (uint8_t c : order) {
            uint32_t vi = corner_vertex(c);
            // A corner naming a vertex beyond the table fails the conversion, whereas a line face
            // with such an end is only skipped.
            if (vi >= sh.vertex_count) return false;
            if (lists->mesh_vertices.count > kMaxVertices - 1) return false;
            VekClassicMeshVertex v = {};
            v.position[0] = sh.vertices[vi].x, v.position[1] = sh.vertices[vi].y, v.position[2] = sh.vertices[vi].z;
            v.face_normal[0] = face_normal.x, v.face_normal[1] = face_normal.y, v.face_normal[2] = face_normal.z;
            Vec3 shading = is_zero(sh.normals[vi]) ? face_normal : scale(sh.normals[vi], -1.0f / 32768.0f);
            v.shading_normal[0] = shading.x, v.shading_normal[1] = shading.y, v.shading_normal[2] = shading.z;
            v.colour_index = v.colour_index_again = (float)(colour & 0x7F);
            v.component = (float)component;
            v.shading_flags = smooth ? 1.0f : 0.0f;
            v.plane_s = st[c][0];
            v.plane_t = st[c][1];
            v.decal_first = basis.valid ? (float)first_decal : 0.0f;
            v.decal_count = basis.valid ? (float)decals : 0.0f;
            // Every triangle corner gets a vertex of its own, even where positions match. The
            // later normal pass depends on this: it writes one normal per index entry, and a
            // shared vertex would keep only the last one.
            uint16_t index = (uint16_t)lists->mesh_vertices.count;
            if (!push(lists->mesh_vertices, v, 256) || !push(lists->mesh_indices, index, 512)) return false;
        }
    }
    return true;
}

// Emits a two-corner face, whose bytes are flags, a 16-bit word and the two end vertices instead
// of (vertex, edge) pairs. The normals chosen here are final, as the later smoothing pass touches
// only triangles.
bool line_face(const Shape& sh, uint32_t f, uint32_t poly, uint32_t component, VekShipModelLists* lists)
{
    const uint8_t* s = sh.bytes;
    const uint8_t colour = s[5 + f];
    const uint8_t flags = s[poly];
    const uint16_t word = u16(s + poly + 1);
    const uint32_t a = s[poly + 3], b = s[poly + 4];
    if (a >= sh.vertex_count || b >= sh.vertex_count) return true;
    const uint8_t* record = s + 17 + sh.face_count + 12 * sh.vertex_count + 8 * f;
    const Vec3 face_normal = {-i16(record) / 32768.0f, -i16(record + 2) / 32768.0f, -i16(record + 4) / 32768.0f};
    const bool smooth = (flags & 0x40) && !(colour & 0x80);
    Vec3 na = face_normal, nb = face_normal;
    if (smooth) {
        if (!is_zero(sh.normals[a])) na = scale(sh.normals[a], -1.0f / 32768.0f);
        if (!is_zero(sh.normals[b])) nb = scale(sh.normals[b], -1.0f / 32768.0f);
    }
    return append_line(lists, sh.vertices[a], sh.vertices[b], na, nb, colour, word, component, smooth);
}

void zero_mesh(VekShipModelMesh* out)
{
    std::memset(out, 0, sizeof(*out));
}

}  // namespace

// Accepts null and leaves each list empty, so a second call, or a call after the arrays were
// handed to a mesh, frees nothing.
void VekShipModelConverter_FreeLists(VekShipModelLists* lists)
{
    if (!lists) return;
    release(lists->mesh_vertices);
    release(lists->mesh_indices);
    release(lists->line_vertices);
    release(lists->line_indices);
    release(lists->decal_vertices);
    release(lists->decal_records);
}

// Appends the faces of one shape to the lists, so repeated calls gather several components. The
// shape's tables and polygon extents are checked before a face is emitted. A false result can
// leave part of the shape in the lists, and the caller is expected to discard them.
bool VekShipModelConverter_ExtractMeshPolys(const uint8_t* shape, uint32_t remaining_bytes, uint32_t component_index,
                                            VekShipModelLists* lists)
{
    if (!shape || !lists || remaining_bytes < 5) return false;
    const uint8_t* s = shape;
    const uint32_t len = remaining_bytes;
    if (s[0] < 0x80 || s[0] > 0x83) return false;
    static Shape sh;  // large tables kept off the stack; main thread only
    sh.bytes = s;
    sh.length = len;
    sh.vertex_count = s[2];
    sh.face_count = s[4];
    if (sh.vertex_count == 0 || sh.face_count == 0) return false;
    const uint32_t K = sh.vertex_count, J = sh.face_count;
    // Header, colours, vertices, normals and face records together. This check covers all the
    // table reads below.
    const uint32_t fixed = 17 + J + 12 * K + 8 * J;
    if (fixed > len) return false;
    read_vertices(s + 17 + J, K, sh.vertices);
    for (uint32_t i = 0; i < K; i++) {
        const uint8_t* n = s + 17 + J + 6 * K + 6 * i;
        sh.normals[i] = {(float)i16(n), (float)i16(n + 2), (float)i16(n + 4)};
    }
    // Every face's polygon must lie inside the shape.
    uint64_t polygons = 0;
    for (uint32_t f = 0; f < J; f++) {
        uint32_t record = 17 + J + 12 * K + 8 * f;
        int64_t poly = (int64_t)record + i16(s + record + 6);
        if (!inside(poly, 1, len)) return false;
        uint32_t size = polygon_size(s[poly] & 0x3F);
        if (!inside(poly, size, len)) return false;
        polygons += size;
    }
    // The marking list follows the polygons (and the 3-byte table of BSP shapes).
    sh.marking_count = 0;
    // With 2 faces and 4 vertices the fixed part is 83 bytes; two quads add 20, so the list starts
    // at 103, or at 109 when bit 0x02 adds 3 bytes per face. A list that does not fit simply
    // leaves the shape without markings.
    uint64_t marks = fixed + polygons + ((s[0] & 0x02) ? 3u * J : 0u);
    if (marks + 2 <= len) {
        int16_t count = i16(s + marks);
        uint32_t wanted = count > 0 ? (uint32_t)count : 0;
        if (wanted > kMaxMarkings) wanted = kMaxMarkings;
        for (uint32_t m = 0; m < wanted; m++) {
            uint64_t entry = marks + 2 + 3 * m;
            if (entry + 3 > len) break;
            // The offset counts from its own field, as the classic drawer reads it.
            int64_t target = (int64_t)entry + 1 + i16(s + entry + 1);
            if (!inside(target, 1, len)) continue;
            sh.marking_face[sh.marking_count] = s[entry];
            sh.marking_target[sh.marking_count] = (uint32_t)target;
            sh.marking_count++;
        }
    }
    for (uint32_t f = 0; f < J; f++) {
        uint32_t poly = face_polygon(sh, f);
        uint32_t n = s[poly] & 0x3F;
        // Faces with fewer than two corners have nothing to draw and are passed over without
        // failing the shape.
        if (n < 2) continue;
        bool ok = n == 2 ? line_face(sh, f, poly, component_index, lists)
                         : polygon_face(sh, f, poly, n, component_index, lists);
        if (!ok) return false;
    }
    return true;
}

// Orders by x, y, z and then by index, so equal positions end up side by side and the outcome does
// not depend on how qsort treats ties.
int VekShipModelConverter_CompareCanonicalPosition(const void* a, const void* b)
{
    const auto* p = (const VekShipModelWeldKey*)a;
    const auto* q = (const VekShipModelWeldKey*)b;
    if (p->x < q->x) return -1;
    if (q->x < p->x) return 1;
    if (p->y < q->y) return -1;
    if (q->y < p->y) return 1;
    if (p->z < q->z) return -1;
    if (q->z < p->z) return 1;
    return p->index < q->index ? -1 : (p->index > q->index ? 1 : 0);
}

namespace {

// Welds equal positions, asks for one normal per triangle corner and gives smooth
// faces the corner normals, flat faces their face normal.
bool smooth_normals(VekShipModelLists* lists, float angle)
{
    // Both counts must be above 0 and the indices a multiple of 3, which the ship builder checks
    // before calling; an allocation of size 0 may return null and would be taken for a failure.
    const uint32_t count = lists->mesh_vertices.count;
    const uint32_t indices = lists->mesh_indices.count;
    auto* keys = (VekShipModelWeldKey*)std::malloc((size_t)count * sizeof(VekShipModelWeldKey));
    auto* welded_of = (uint32_t*)std::malloc((size_t)count * sizeof(uint32_t));
    auto* positions = (float*)std::malloc((size_t)count * 3 * sizeof(float));
    auto* welded_indices = (uint32_t*)std::malloc((size_t)indices * sizeof(uint32_t));
    auto* corners = (float*)std::malloc((size_t)indices * 3 * sizeof(float));
    bool ok = keys && welded_of && positions && welded_indices && corners;
    if (ok) {
        for (uint32_t i = 0; i < count; i++) {
            const float* p = lists->mesh_vertices.items[i].position;
            keys[i] = {p[0], p[1], p[2], i};
        }
        std::qsort(keys, count, sizeof(VekShipModelWeldKey), VekShipModelConverter_CompareCanonicalPosition);
        uint32_t ids = 0;
        for (uint32_t i = 0; i < count; i++) {
            // After sorting, comparing with the previous key is enough to find duplicates.
            // Positions A, B, A sort to A(0), A(2), B(1), so vertices 0 and 2 share welded id 0
            // and vertex 1 gets id 1. Components are not told apart.
            bool same = i > 0 && keys[i].x == keys[i - 1].x && keys[i].y == keys[i - 1].y && keys[i].z == keys[i - 1].z;
            if (!same) {
                positions[3 * ids] = keys[i].x;
                positions[3 * ids + 1] = keys[i].y;
                positions[3 * ids + 2] = keys[i].z;
                ids++;
            }
            welded_of[keys[i].index] = ids - 1;
        }
        for (uint32_t i = 0; i < indices && ok; i++) {
            uint32_t v = lists->mesh_indices.items[i];
            if (v >= count) ok = false;
            else welded_indices[i] = welded_of[v];
        }
        if (ok) {
            NimbraMeshNormalsInput in = {};
            in.positions = positions;
            in.position_stride = 12;
            in.position_count = ids;
            in.indices = welded_indices;
            in.triangle_count = indices / 3;
            in.smoothing_angle = angle;
            NimbraMeshNormalsError error = {};
            ok = Nimbra_MeshNormalsBuildCorners(&in, corners, &error) == 1;
        }
        for (uint32_t i = 0; i < indices && ok; i++) {
            VekClassicMeshVertex& v = lists->mesh_vertices.items[lists->mesh_indices.items[i]];
            // Replaces the shading normals set while reading the faces. The corner normals are
            // indexed by position in the index list, not by vertex.
            const float* from = ((int32_t)v.shading_flags & 1) ? corners + 3 * i : v.face_normal;
            float n[3] = {from[0], from[1], from[2]};
            std::memcpy(v.shading_normal, n, sizeof(n));
        }
    }
    std::free(keys);
    std::free(welded_of);
    std::free(positions);
    std::free(welded_indices);
    std::free(corners);
    return ok;
}

// Moves ownership of all arrays to the mesh. Clearing the lists afterwards leaves one owner, so
// freeing them later cannot release the mesh's data.
void take_lists(VekShipModelLists* lists, VekShipModelMesh* out)
{
    out->mesh_vertices = lists->mesh_vertices.items;
    out->mesh_vertex_count = lists->mesh_vertices.count;
    out->mesh_indices = lists->mesh_indices.items;
    out->mesh_index_count = lists->mesh_indices.count;
    out->line_vertices = lists->line_vertices.items;
    out->line_vertex_count = lists->line_vertices.count;
    out->line_indices = lists->line_indices.items;
    out->line_index_count = lists->line_indices.count;
    out->decal_vertices = lists->decal_vertices.items;
    out->decal_vertex_count = lists->decal_vertices.count;
    out->decal_records = lists->decal_records.items;
    out->decal_record_count = lists->decal_records.count;
    *lists = {};
}

void reset_bounds(VekShipModelMesh* out)
{
    // An inverted box that the first point replaces completely. Both builders require at least one
    // vertex, so these start values do not remain in a finished mesh.
    for (int c = 0; c < 3; c++) out->bounds_min[c] = 1e30f, out->bounds_max[c] = -1e30f;
}

void grow_bounds(VekShipModelMesh* out, const float* p)
{
    for (int c = 0; c < 3; c++) {
        out->bounds_min[c] = std::fmin(out->bounds_min[c], p[c]);
        out->bounds_max[c] = std::fmax(out->bounds_max[c], p[c]);
    }
}

}  // namespace

// Builds a ship mesh, which must contain at least one triangle; lines alone are not enough. The
// output is cleared without freeing, so a mesh that still owns arrays has to be freed before it is
// passed in again.
bool VekShipModelConverter_Build(const uint8_t* bytes, uint32_t length, float smooth_angle_degrees,
                                 VekShipModelMesh* out)
{
    if (!out) return false;
    zero_mesh(out);
    if (!bytes || length <= 33) return false;
    const uint32_t components = bytes[30];
    const uint32_t entries = bytes[31];
    if (components == 0) return false;
    // The component blocks of 64 bytes follow a 34-byte header and a table of 6-byte entries: with
    // 2 entries the first block is at 46.
    const uint32_t first_block = 34 + 6 * entries;
    if (!inside(first_block, 64 * (int64_t)components, length)) return false;

    VekShipModelLists lists = {};
    auto* rotations = (VekClassicComponentRotation*)std::calloc(components, sizeof(VekClassicComponentRotation));
    bool ok = rotations != nullptr;
    for (uint32_t c = 0; c < components && ok; c++) {
        const uint32_t block = first_block + 64 * c;
        VekClassicComponentRotation& rot = rotations[c];
        rot.mesh_type = (uint8_t)(u16(bytes + block) & 0xFF);
        const uint16_t hinge = u16(bytes + block + 50);
        if (hinge) {
            // The hinge offset counts from the component's block and leads to three pivot values
            // and three axis values, the axis scaled from 16-bit fractions. An offset of 0 means
            // no rotation.
            const int64_t at = (int64_t)block + hinge;
            if (!inside(at, 12, length)) {
                ok = false;
                break;
            }
            for (int k = 0; k < 3; k++) {
                rot.pivot[k] = (float)i16(bytes + at + 2 * k);
                rot.axis[k] = (float)i16(bytes + at + 6 + 2 * k) / 32768.0f;
            }
            rot.has_rotation = 1;
        }
        const uint16_t detail = u16(bytes + block + 44);
        // A component without a shape still keeps its place in rotations, so the component numbers
        // stored in the vertices stay valid as indices.
        if (!detail) continue;
        const int64_t entry = (int64_t)block + detail;
        if (!inside(entry, 6, length)) {
            ok = false;
            break;
        }
        // Only the first detail entry is read. The shape offset counts from that entry, not from
        // the block.
        const int64_t shape = entry + u16(bytes + entry + 4);
        if (!inside(shape, 5, length)) {
            ok = false;
            break;
        }
        ok = VekShipModelConverter_ExtractMeshPolys(bytes + shape, (uint32_t)(length - shape), c, &lists);
    }
    // Checked before smoothing, which needs a non-empty triangle list.
    ok = ok && lists.mesh_vertices.count > 0 && lists.mesh_indices.count > 0 && lists.mesh_indices.count % 3 == 0;
    ok = ok && smooth_normals(&lists, smooth_angle_degrees);
    if (!ok) {
        std::free(rotations);
        VekShipModelConverter_FreeLists(&lists);
        return false;
    }
    take_lists(&lists, out);
    reset_bounds(out);
    // Only triangle vertices widen the box; the ship's lines are not counted.
    for (uint32_t i = 0; i < out->mesh_vertex_count; i++) grow_bounds(out, out->mesh_vertices[i].position);
    out->components = rotations;
    out->component_count = components;
    out->size_code = bytes[32];
    return true;
}

// Builds a mesh of lines only, with up to 16 distance levels sharing one vertex and one index
// list. Every level must be readable and the end marker must appear within those 16 entries,
// otherwise nothing is returned. As with ships, the output must not own arrays on entry.
bool VekShipModelConverter_BuildLaser(const uint8_t* bytes, uint32_t length, VekShipModelMesh* out)
{
    if (!out) return false;
    zero_mesh(out);
    if (!bytes || length <= 9) return false;
    VekShipModelLists lists = {};
    VekClassicLineLod levels[kMaxLaserLevels];
    uint32_t level_count = 0;
    bool ok = true, ended = false;
    static Vec3 vertices[256];
    for (uint32_t i = 0; i < kMaxLaserLevels && ok && !ended; i++) {
        const uint32_t entry = 6 * i;
        if (!inside(entry, 6, length)) {
            ok = false;
            break;
        }
        const int32_t distance = i32(bytes + entry);
        // The marker sits in an entry that has a shape of its own, so that entry is still
        // converted before the loop ends.
        ended = distance == kLastDistance;
        const int64_t at = (int64_t)entry + u16(bytes + entry + 4);
        if (!inside(at, 4, length)) {
            ok = false;
            break;
        }
        const uint8_t* s = bytes + at;
        // A line shape is four header bytes, 6 bytes per vertex and 5 bytes per line: a word, two
        // vertex numbers and a colour.
        const uint32_t n = s[2], e = s[3];
        if ((s[0] != 0x40 && s[0] != 0x41) || n == 0 || e == 0 || !inside(at, 4 + 6 * n + 5 * e, length)) {
            ok = false;
            break;
        }
        read_vertices(s + 4, n, vertices);
        const uint32_t first = lists.line_indices.count;
        const Vec3 up = {0.0f, 0.0f, 1.0f};
        for (uint32_t l = 0; l < e && ok; l++) {
            const uint8_t* line = s + 4 + 6 * n + 5 * l;
            if (line[2] >= n || line[3] >= n) {
                ok = false;
                break;
            }
            ok = append_line(&lists, vertices[line[2]], vertices[line[3]], up, up, line[4], u16(line), 0, false);
        }
        const uint32_t produced = lists.line_indices.count - first;
        if (ok && produced) {
            // A level is a range of the shared index list, six indices per line. Two levels of 3
            // lines give the ranges (0, 18) and (18, 18), the second with infinite distance.
            levels[level_count++] = {first, produced,
                                     ended ? std::numeric_limits<float>::infinity() : (float)distance};
        }
    }
    ok = ok && ended && lists.line_vertices.count > 0 && level_count > 0;
    VekClassicLineLod* lods = nullptr;
    VekClassicComponentRotation* component = nullptr;
    if (ok) {
        lods = (VekClassicLineLod*)std::malloc(level_count * sizeof(VekClassicLineLod));
        // One zeroed record without a rotation, matching component 0 stored in all the laser's
        // line vertices.
        component = (VekClassicComponentRotation*)std::calloc(1, sizeof(VekClassicComponentRotation));
        ok = lods && component;
    }
    if (!ok) {
        std::free(lods);
        std::free(component);
        VekShipModelConverter_FreeLists(&lists);
        return false;
    }
    // The levels were gathered on the stack; the mesh needs a heap copy because its release
    // function frees them.
    std::memcpy(lods, levels, level_count * sizeof(VekClassicLineLod));
    take_lists(&lists, out);
    reset_bounds(out);
    for (uint32_t i = 0; i < out->line_vertex_count; i++) {
        grow_bounds(out, out->line_vertices[i].a);
        grow_bounds(out, out->line_vertices[i].b);
    }
    out->line_lods = lods;
    out->line_lod_count = level_count;
    out->components = component;
    out->component_count = 1;
    out->size_code = 0;
    return true;
}

// Works for meshes of both builders, as arrays a builder did not fill are null and free ignores
// null. Clearing the record afterwards makes a second call harmless.
void VekShipModelConverter_Free(VekShipModelMesh* mesh)
{
    if (!mesh) return;
    std::free(mesh->mesh_vertices);
    std::free(mesh->mesh_indices);
    std::free(mesh->components);
    std::free(mesh->line_vertices);
    std::free(mesh->line_indices);
    std::free(mesh->line_lods);
    std::free(mesh->decal_records);
    std::free(mesh->decal_vertices);
    zero_mesh(mesh);
}
