/*
 * Builds sample models in memory as byte buffers, from lists of vertices, faces, tree nodes and
 * components. Multi-byte values go out low byte first, and offset tables are reserved first and
 * patched once the position of the data they point to is known, so the order of the appends fixes
 * the layout. The polygon, wire and flat writers make single models; vekmodel_ship embeds finished
 * polygon models as detail levels of its components. The two sample functions feed these writers
 * with fixed shapes and return an empty buffer for a name they do not know.
 */
#include "game/render/vek_model_samples.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

// Keeps the low 16 bits, low byte first: -2 goes out as FE FF, and larger values lose their upper
// bits without notice.
void put16(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

void set16(std::vector<uint8_t>& out, size_t at, int32_t v)
{
    out[at] = (uint8_t)(v & 0xFF);
    out[at + 1] = (uint8_t)((v >> 8) & 0xFF);
}

// A unit vector (1.15) along (x, y, z), integer-only so every build agrees.
void unit(int64_t x, int64_t y, int64_t z, int16_t* out)
{
    int64_t len2 = x * x + y * y + z * z;
    int64_t len = 0;
    // Integer square root by Newton steps.
    if (len2 > 0) {
        // Starts at or above the root and falls until a step no longer lowers it, which leaves the
        // root rounded down: for 10, r goes 10, 5, 3 and stops.
        int64_t r = len2;
        int64_t g = (r + 1) / 2;
        while (g < r) r = g, g = (r + len2 / r) / 2;
        len = r;
    }
    if (len == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // No component is longer than len even after rounding down, so the results stay within -32767
    // to 32767 and fit int16_t. (3, 4, 0) has length 5 and gives 19660, 26213, 0.
    out[0] = (int16_t)(x * 32767 / len);
    out[1] = (int16_t)(y * 32767 / len);
    out[2] = (int16_t)(z * 32767 / len);
}

// Bit 0 of a corner's index picks the sign of x, bit 1 that of y and bit 2 that of z, so corner 5
// is (100, -100, 100). The face lists rely on this order.
const std::vector<std::vector<int16_t>> kCube = {
    {-100, -100, -100}, {100, -100, -100}, {-100, 100, -100}, {100, 100, -100},
    {-100, -100, 100},  {100, -100, 100},  {-100, 100, 100},  {100, 100, 100},
};

// Sides come in the order -x, +x, -y, +y, -z, +z, matching the six colours. The zero normals tell
// vekmodel_polygon to derive them from the vertices.
std::vector<VekSampleFace> cube_faces(uint8_t kind, const uint8_t colours[6])
{
    return {
        {kind, {0, 2, 6, 4}, colours[0], {0, 0, 0}}, {kind, {1, 5, 7, 3}, colours[1], {0, 0, 0}},
        {kind, {0, 4, 5, 1}, colours[2], {0, 0, 0}}, {kind, {2, 3, 7, 6}, colours[3], {0, 0, 0}},
        {kind, {0, 1, 3, 2}, colours[4], {0, 0, 0}}, {kind, {4, 6, 7, 5}, colours[5], {0, 0, 0}},
    };
}

// Faces of a convex piece with their normals worked out from the winding, turned away
// from the centre of the piece's vertices.
std::vector<VekSampleFace> convex_faces(const std::vector<std::vector<int16_t>>& v,
                                        const std::vector<std::vector<int>>& faces, const std::vector<uint8_t>& colours,
                                        uint8_t kind = 0)
{
    int64_t c[3] = {0, 0, 0};
    for (const auto& p : v)
        for (int i = 0; i < 3; i++) c[i] += p[i];
    std::vector<VekSampleFace> out;
    for (size_t f = 0; f < faces.size(); f++) {
        // The first three vertices set the plane, so they should not lie on one line: that gives a
        // zero normal, which vekmodel_polygon then replaces.
        const auto& a = v[faces[f][0]];
        const auto& b = v[faces[f][1]];
        const auto& d = v[faces[f][2]];
        int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        int64_t w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        int64_t n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        int64_t out_dir = 0;
        for (int i = 0; i < 3; i++) out_dir += n[i] * ((int64_t)a[i] * (int64_t)v.size() - c[i]);
        // c is a sum and not a mean, so a was scaled by the vertex count to match. For side {0, 1,
        // 3, 2} of the ship's far hull box, n is (0, 0, 30000) and out_dir is 30000 * (-30 * 8 -
        // 0) = -7200000, so n flips to (0, 0, -30000), away from the centre.
        if (out_dir < 0)
            for (int i = 0; i < 3; i++) n[i] = -n[i];
        // The colours repeat when there are fewer of them than faces, and the list must not be
        // empty because of the modulo; the starship anchor's one colour serves six sides.
        VekSampleFace face{kind, faces[f], colours[f % colours.size()], {0, 0, 0}};
        // Scale down before normalising so the square stays in range.
        while (n[0] > 1000000 || n[0] < -1000000 || n[1] > 1000000 || n[1] < -1000000 || n[2] > 1000000 ||
               n[2] < -1000000)
            for (int i = 0; i < 3; i++) n[i] /= 2;
        unit(n[0], n[1], n[2], face.normal);
        out.push_back(face);
    }
    return out;
}

// A box with six faces.
std::vector<uint8_t> box(int16_t x0, int16_t x1, int16_t y0, int16_t y1, int16_t z0, int16_t z1,
                         const std::vector<uint8_t>& colours, uint8_t kind = 0x81)
{
    std::vector<std::vector<int16_t>> v = {{x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0},
                                           {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}};
    return vekmodel_polygon(kind, v,
                            convex_faces(v, {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2},
                                             {4, 6, 7, 5}},
                                         colours));
}

}  // namespace

// Writes header, face colours, bounds, vertices, vertex directions, face records with their lists,
// optional tree nodes and markings, in that order. Counts and vertex and edge numbers take one
// byte, so a model must stay at or below 255 vertices, edges and faces.
std::vector<uint8_t> vekmodel_polygon(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                      const std::vector<VekSampleFace>& faces, const std::vector<VekSampleBspNode>& bsp,
                                      const std::vector<VekSampleMarking>& markings)
{
    std::map<std::pair<int, int>, int> edges;
    auto edge = [&](int a, int b) {
        // An edge is keyed by its lower vertex first, so both directions find the same number. In
        // the cube, the first face ends with 4 to 0 as edge 3, and the third face's 0 to 4 gets 3
        // again.
        std::pair<int, int> k = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        auto it = edges.find(k);
        if (it != edges.end()) return it->second;
        int e = (int)edges.size();
        edges[k] = e;
        return e;
    };
    // The lists are built before the header because the header holds the edge count, known once
    // every face has been walked.
    std::vector<std::vector<uint8_t>> lists;
    for (const VekSampleFace& f : faces) {
        std::vector<uint8_t> l;
        int n = (int)f.vertices.size();
        // The vertex count shares the byte with the two kind bits, so it must stay below 64: kind
        // 0x40 with four vertices gives 0x44.
        l.push_back((uint8_t)((f.kind & 0xC0) | n));
        // A two-vertex face is a line: it carries a thickness and a single edge, and has no
        // closing vertex.
        if (n == 2) {
            put16(l, f.thickness);
            l.push_back((uint8_t)f.vertices[0]);
            l.push_back((uint8_t)f.vertices[1]);
            l.push_back((uint8_t)edge(f.vertices[0], f.vertices[1]));
        } else {
            for (int i = 0; i < n; i++) {
                l.push_back((uint8_t)f.vertices[i]);
                l.push_back((uint8_t)edge(f.vertices[i], f.vertices[(i + 1) % n]));
            }
            // Repeats the first vertex to close the loop, which makes a quad's list 1 + 4 * 2 + 1
            // = 10 bytes.
            l.push_back((uint8_t)f.vertices[0]);
        }
        lists.push_back(l);
    }
    std::vector<uint8_t> out = {kind, 0, (uint8_t)vertices.size(), (uint8_t)edges.size(), (uint8_t)faces.size()};
    for (const VekSampleFace& f : faces) out.push_back(f.colour);
    int16_t lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) lo[c] = v[c] < lo[c] ? v[c] : lo[c], hi[c] = v[c] > hi[c] ? v[c] : hi[c];
    for (int c = 0; c < 3; c++) put16(out, lo[c]);
    for (int c = 0; c < 3; c++) put16(out, hi[c]);
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) put16(out, v[c]);
    for (const auto& v : vertices) {
        int16_t n[3];
        unit(v[0], v[1], v[2], n);
        for (int c = 0; c < 3; c++) put16(out, n[c]);
    }
    size_t records = out.size();
    out.resize(out.size() + 8 * faces.size());
    for (size_t f = 0; f < faces.size(); f++) {
        int16_t n[3] = {faces[f].normal[0], faces[f].normal[1], faces[f].normal[2]};
        // A zero normal is replaced by the direction from the origin to the face's vertex sum,
        // which suits the cube centred on the origin: its first face sums to (-400, 0, 0) and
        // gives (-32767, 0, 0).
        if (!n[0] && !n[1] && !n[2]) {
            int64_t s[3] = {0, 0, 0};
            for (int v : faces[f].vertices)
                for (int c = 0; c < 3; c++) s[c] += vertices[v][c];
            unit(s[0], s[1], s[2], n);
        }
        size_t r = records + 8 * f;
        for (int c = 0; c < 3; c++) set16(out, r + 2 * c, n[c]);
        // Offset from the record's own start to its list, taken before the list is appended. For
        // the cube's quads the offsets run 48, 50, 52 and so on, since a list adds 10 bytes and a
        // record 8.
        set16(out, r + 6, (int32_t)(out.size() - r));
        out.insert(out.end(), lists[f].begin(), lists[f].end());
    }
    if (kind & 0x02) {
        for (const VekSampleBspNode& node : bsp) {
            out.push_back(node.face);
            put16(out, node.offset);
        }
    }
    // Written even with no markings, so such a model ends in two zero bytes.
    put16(out, (int32_t)markings.size());
    size_t entries = out.size();
    out.resize(out.size() + 3 * markings.size());
    for (size_t m = 0; m < markings.size(); m++) {
        const VekSampleMarking& mk = markings[m];
        size_t e = entries + 3 * m;
        out[e] = mk.face;
        // This offset counts from its own field, one byte into the entry, unlike the one in the
        // face records; with a single marking it is 2.
        set16(out, e + 1, (int32_t)(out.size() - (e + 1)));
        out.push_back((uint8_t)mk.colours.size());
        out.insert(out.end(), mk.colours.begin(), mk.colours.end());
        for (const VekSampleMarkingLayer& l : mk.layers) {
            if (l.switch_distance) {
                out.push_back(0xFF);
                put16(out, l.switch_distance & 0xFFFF);
                put16(out, (l.switch_distance >> 16) & 0xFFFF);
            }
            out.push_back(l.shape);
            out.insert(out.end(), l.points.begin(), l.points.end());
        }
    }
    return out;
}

std::vector<uint8_t> vekmodel_wire(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                   const std::vector<std::vector<int>>& lines)
{
    std::vector<uint8_t> out = {kind, 0, (uint8_t)vertices.size(), (uint8_t)lines.size()};
    for (const auto& v : vertices)
        for (int c = 0; c < 3; c++) put16(out, v[c]);
    for (const auto& l : lines) {
        put16(out, l[0]);
        out.push_back((uint8_t)l[1]);
        out.push_back((uint8_t)l[2]);
        out.push_back((uint8_t)l[3]);
    }
    return out;
}

std::vector<uint8_t> vekmodel_flat(uint8_t format, const std::vector<std::vector<int16_t>>& vertices)
{
    std::vector<uint8_t> out = {0xFF, 0, (uint8_t)vertices.size(), format};
    for (const auto& v : vertices) put16(out, v[0]), put16(out, v[1]);
    return out;
}

std::vector<std::string> vekmodel_names(void)
{
    // The first seven names belong to vekmodel_sample and the last two to vekmodel_ship_sample;
    // either function returns an empty buffer for the other's names.
    return {"cube", "cube-bsp", "gouraud", "marked", "wire", "flat", "wedge", "ship", "starship"};
}

std::vector<uint8_t> vekmodel_sample(const std::string& name)
{
    static const uint8_t flat_colours[6] = {1, 5, 9, 13, 2, 6};
    static const uint8_t marked_colours[6] = {1, 5, 13, 14, 2, 6};
    if (name == "cube") return vekmodel_polygon(0x81, kCube, cube_faces(0, flat_colours));
    if (name == "cube-bsp")
        return vekmodel_polygon(0x83, kCube, cube_faces(0, flat_colours),
                                {{0, 9}, {1, 3}, {2, 0}, {3, 6}, {4, 0}, {5, 0}});
    if (name == "gouraud") return vekmodel_polygon(0x81, kCube, cube_faces(0x40, flat_colours));
    if (name == "marked") {
        VekSampleMarking m{3, {3, 0x40 | 21}, {}};
        m.layers.push_back({0, 4, {0, 8, 8, 1, 8, 8, 2, 8, 8, 3, 8, 8}});
        m.layers.push_back({0, 16 + 3, {0, 0, 16, 2, 0, 16}});
        return vekmodel_polygon(0x81, kCube, cube_faces(0, marked_colours), {}, {m});
    }
    if (name == "wire")
        return vekmodel_wire(0x41, {{-100, 0, -60}, {100, 0, -60}, {0, 0, 120}, {0, 150, 0}},
                             {{2, 0, 1, 180}, {2, 1, 2, 181}, {2, 2, 0, 182}, {1, 0, 3, 183}, {1, 1, 3, 183}});
    if (name == "flat") return vekmodel_flat(0, {{-120, -80}, {120, -80}, {60, 90}, {-60, 90}});
    if (name == "wedge") {
        // A wedge hull with a double-sided fin on its back and a line antenna.
        std::vector<std::vector<int16_t>> v = {
            {0, -200, 0}, {-100, 100, -30}, {100, 100, -30}, {0, 100, 50}, {0, 40, 20}, {0, 100, 120},
            {0, 100, 52}, {0, -200, 60},
        };
        // The fin needs an explicit normal: its vertices lie in the plane x = 0, so their sum
        // points along the fin and not out of it.
        std::vector<VekSampleFace> f = {
            {0, {0, 1, 2}, 1, {0, 0, 0}},  {0, {0, 3, 1}, 5, {0, 0, 0}}, {0, {0, 2, 3}, 9, {0, 0, 0}},
            {0, {1, 3, 2}, 13, {0, 0, 0}}, {0x80, {4, 5, 6}, 2, {32767, 0, 0}},
        };
        f.push_back({0, {0, 7}, 3, {0, 0, 32767}, 2});
        return vekmodel_polygon(0x81, v, f);
    }
    return {};
}

namespace {

void set32(std::vector<uint8_t>& out, size_t at, int32_t v)
{
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)((uint32_t)v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> vekmodel_ship(const VekSampleShip& ship)
{
    size_t trees = ship.trees.size(), comps = ship.components.size();
    // The fixed part comes first, zero-filled: the starship has two trees and five components, 34
    // + 12 + 320 = 366 bytes, so its first tree starts at 366 and the entry at 34 holds 332. Later
    // data is appended, at offsets that must fit 16 bits.
    std::vector<uint8_t> out(34 + 6 * trees + 64 * comps, 0);
    set32(out, 14, ship.max_distance);
    set32(out, 20, ship.dock_first);
    set32(out, 26, ship.dock_second);
    out[30] = (uint8_t)comps;
    out[31] = (uint8_t)trees;
    out[32] = ship.scale;
    for (size_t t = 0; t < trees; t++) {
        size_t entry = 34 + 6 * t;
        const VekSampleTree& tree = ship.trees[t];
        size_t base = out.size();
        set16(out, entry, (int32_t)(base - entry));
        set32(out, entry + 2, tree.distance);
        put16(out, (int32_t)tree.nodes.size());
        size_t first = out.size();
        out.resize(first + 16 * tree.nodes.size());
        for (size_t i = 0; i < tree.nodes.size(); i++) {
            const VekSampleTreeNode& n = tree.nodes[i];
            size_t at = first + 16 * i;
            for (int c = 0; c < 3; c++) set16(out, at + 2 * c, n.normal[c]), set16(out, at + 6 + 2 * c, n.point[c]);
            // A negative first marks a leaf, written as 0 and the component number. Inner nodes
            // hold byte distances from their own start: node 4 with children 5 and 6 gets 16 and
            // 32. A child is a different node, so its distance is not 0 and the two cases stay
            // apart.
            if (n.first < 0) {
                set16(out, at + 12, 0);
                set16(out, at + 14, n.second);
            } else {
                set16(out, at + 12, (int32_t)(16 * (n.first - (int)i)));
                set16(out, at + 14, (int32_t)(16 * (n.second - (int)i)));
            }
        }
    }
    for (size_t c = 0; c < comps; c++) {
        const VekSampleComponent& k = ship.components[c];
        size_t block = 34 + 6 * trees + 64 * c;
        set16(out, block, k.kind);
        set32(out, block + 12, k.max_distance);
        for (int i = 0; i < 3; i++) set16(out, block + 16 + 2 * i, k.centre[i]);
        set16(out, block + 52, k.group);
        for (int i = 0; i < 3; i++) set16(out, block + 54 + 2 * i, k.group_centre[i]);
        size_t table = out.size();
        set16(out, block + 44, (int32_t)(table - block));
        out.resize(table + 6 * k.levels.size());
        for (size_t l = 0; l < k.levels.size(); l++) {
            size_t entry = table + 6 * l;
            set32(out, entry, k.levels[l].first);
            set16(out, entry + 4, (int32_t)(out.size() - entry));
            out.insert(out.end(), k.levels[l].second.begin(), k.levels[l].second.end());
        }
        // Without a hinge the offset field keeps the 0 from the initial fill.
        if (k.hinged) {
            set16(out, block + 50, (int32_t)(out.size() - block));
            for (int i = 0; i < 3; i++) put16(out, k.pivot[i]);
            for (int i = 0; i < 3; i++) put16(out, k.axis[i]);
        }
    }
    return out;
}

std::vector<uint8_t> vekmodel_ship_sample(const std::string& name)
{
    if (name == "ship") {
        // Tree plane points are in half model units, the scale of the relative camera.
        // Hull: a box with a pointed nose near, a plain box far; a double-sided fin on
        // its back, hinged about the model y axis at the hull's top.
        std::vector<std::vector<int16_t>> hv = {{-60, -100, -30}, {60, -100, -30}, {-60, 150, -30}, {60, 150, -30},
                                                {-60, -100, 30},  {60, -100, 30},  {-60, 150, 30},  {60, 150, 30},
                                                {0, -220, 0}};
        // Five box sides and four triangles to vertex 8; the side {0, 4, 5, 1} is left out because
        // the nose covers it.
        std::vector<uint8_t> nose = vekmodel_polygon(
            0x81, hv,
            convex_faces(hv, {{0, 2, 6, 4}, {1, 5, 7, 3}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 8},
                              {4, 5, 8}, {5, 1, 8}, {1, 0, 8}},
                         {1, 5, 9, 13, 2, 6, 10, 3, 7}));
        std::vector<std::vector<int16_t>> fv = {{0, 40, 30}, {0, 140, 30}, {0, 150, 110}, {0, 110, 110}};
        std::vector<uint8_t> fin = vekmodel_polygon(0x81, fv, {{0x80, {0, 1, 2, 3}, 14, {32767, 0, 0}}});
        VekSampleShip s;
        s.max_distance = 20000;
        s.dock_first = 10 << 17;
        s.dock_second = 40 << 17;
        VekSampleComponent hull;
        // Levels are listed nearest first, and the last one has the largest int32_t so that no
        // distance lies beyond it.
        hull.levels = {{700, nose}, {0x7FFFFFFF, box(-60, 60, -100, 150, -30, 30, {1, 5, 9, 13, 2, 6})}};
        VekSampleComponent tail;
        tail.kind = 2;
        tail.centre[1] = 90, tail.centre[2] = 70;
        tail.max_distance = 6000;
        tail.levels = {{0x7FFFFFFF, fin}};
        tail.hinged = true;
        tail.pivot[2] = 30;
        tail.axis[1] = 32767;
        s.components = {hull, tail};
        // The root's first child is the leaf for component 1, the tail, and its second the leaf
        // for the hull; 15 is half the hull's top z of 30.
        s.trees = {{0, {{{0, 0, 32767}, {0, 0, 15}, 1, 2}, {{0, 0, 0}, {0, 0, 0}, -1, 1}, {{0, 0, 0}, {0, 0, 0}, -1, 0}}}};
        return vekmodel_ship(s);
    }
    if (name == "starship") {
        // A long wedge hull, a bridge tower, two grouped engine pods and a lightning
        // anchor, at scale exponent 2; a near tree orders the pods behind the hull's
        // back plane.
        std::vector<std::vector<int16_t>> wv = {{0, -600, 0},   {-250, 300, -60}, {250, 300, -60},
                                                {0, 300, 90},   {-250, 300, 40},  {250, 300, 40}};
        std::vector<uint8_t> wedge = vekmodel_polygon(
            0x81, wv,
            convex_faces(wv, {{0, 1, 2}, {0, 3, 4}, {0, 5, 3}, {0, 4, 1}, {0, 2, 5}, {1, 4, 3, 5, 2}},
                         {9, 13, 13, 5, 5, 2}));
        std::vector<std::vector<int16_t>> fw = {{0, -600, 0}, {-250, 300, -60}, {250, 300, -60}, {0, 300, 90}};
        std::vector<uint8_t> far_wedge =
            vekmodel_polygon(0x81, fw, convex_faces(fw, {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}, {9, 13, 5, 2}));
        VekSampleShip s;
        s.scale = 2;
        s.max_distance = 200000;
        s.dock_first = 60 << 17;
        s.dock_second = 20 << 17;
        VekSampleComponent hull;
        hull.levels = {{9000, wedge}, {0x7FFFFFFF, far_wedge}};
        VekSampleComponent tower;
        tower.centre[1] = 200, tower.centre[2] = 120;
        tower.levels = {{0x7FFFFFFF, box(-40, 40, 160, 240, 60, 160, {10, 10, 11, 11, 12, 12})}};
        tower.group = 1;
        tower.group_centre[1] = 200, tower.group_centre[2] = 120;
        VekSampleComponent left, right;
        left.levels = {{0x7FFFFFFF, box(-230, -150, 300, 420, -50, 20, {3, 3, 7, 7, 11, 11})}};
        right.levels = {{0x7FFFFFFF, box(150, 230, 300, 420, -50, 20, {3, 3, 7, 7, 11, 11})}};
        // The pods share a group and one group centre, while their own centres sit in the middle
        // of each box in x and y, at x -190 and 190 and y 360.
        left.group = right.group = 2;
        left.centre[0] = -190, right.centre[0] = 190;
        left.centre[1] = right.centre[1] = 360;
        left.group_centre[1] = right.group_centre[1] = 360;
        left.max_distance = right.max_distance = 40000;
        VekSampleComponent anchor;
        anchor.kind = 3;
        anchor.centre[1] = -500;
        anchor.levels = {{0x7FFFFFFF, box(-10, 10, -520, -480, -10, 10, {6})}};
        s.components = {hull, tower, left, right, anchor};
        VekSampleTreeNode leaf[5];
        // leaf[c] stands for s.components[c], so the order of that list and these numbers must
        // change together.
        for (int c = 0; c < 5; c++) leaf[c] = {{0, 0, 0}, {0, 0, 0}, -1, c};
        // Far: the hull's top first from above, then the rest in list order.
        VekSampleTree far_tree{6000, {{{0, 0, 32767}, {0, 0, 30}, 1, 2}, leaf[1], {{0, 0, 0}, {0, 0, 0}, 3, 4},
                                      leaf[0], {{0, 0, 0}, {0, 0, 0}, 5, 6}, leaf[2], {{0, 0, 0}, {0, 0, 0}, 7, 8},
                                      leaf[3], leaf[4]}};
        // Near: the pods behind the back plane y = 300, the tower above the deck.
        VekSampleTree near_tree{0, {{{0, 32767, 0}, {0, 150, 0}, 1, 4}, {{0, 0, 0}, {0, 0, 0}, 2, 3}, leaf[2], leaf[3],
                                    {{0, 0, 32767}, {0, 0, 60}, 5, 6}, leaf[1], {{0, 0, 0}, {0, 0, 0}, 7, 8}, leaf[0],
                                    leaf[4]}};
        // The children in both trees are indices into the flat node list, so inserting a node
        // shifts the numbers after it.
        s.trees = {far_tree, near_tree};
        return vekmodel_ship(s);
    }
    return {};
}
