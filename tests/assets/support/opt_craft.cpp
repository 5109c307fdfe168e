/*
 * Turns plain mesh descriptions into the bytes of small OPT craft files. The mesh builders fill a
 * TestOptMesh with vertices and faces, and bytes() walks the meshes through one OptWriter. An
 * item's address is known only once it is written, so data goes in before the node that points to
 * it, children before their group, and the root table last. Textures are written ahead of the
 * meshes, which refer to them by name.
 */
#include "assets/support/opt_craft.h"

#include <cstring>

namespace {

// Copies bit patterns, not values, so that a block of floats can go through ints() with a few true
// integers set in it.
std::vector<int32_t> words(const std::vector<float>& values)
{
    std::vector<int32_t> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) memcpy(&out[i], &values[i], 4);
    return out;
}

// 16 levels x 256 RGB565 entries: `lit` gets white at levels 8 and 15, entry 2 a red
// that fades at level 8.
std::vector<uint8_t> palette(bool lit)
{
    std::vector<uint8_t> block(8192, 0);
    auto put = [&](int level, int index, uint16_t c) {
        block[(size_t)(level * 256 + index) * 2] = (uint8_t)c;
        block[(size_t)(level * 256 + index) * 2 + 1] = (uint8_t)(c >> 8);
    };
    put(15, 2, 0xF800);
    if (lit) {
        put(15, 1, 0xFFFF);
        put(8, 1, 0xFFFF);
    }
    return block;
}

// A VEK98 texture palette block of 4096 + 8192 bytes, whose last 8192 bytes are the
// 16 levels x 256 RGB565 colours the VEK98 flight draws with: level 8 the base colours,
// darker below it and lighter towards white above it; indexes 1 and 2 take the paint
// colours, the rest are black. The first 4096 bytes (the index rows of the 8-bit
// modes, which the 16-bit flight does not read) repeat colour levels 0 to 7, so that a
// reader taking 16 colour levels from the block's start sees the paint as well.
std::vector<uint8_t> paint_palette(void)
{
    std::vector<uint8_t> block(4096 + 8192, 0);
    for (int level = 0; level < 16; ++level) {
        for (int k = 0; k < 2; ++k) {
            const uint32_t base = TEST_OPT_PAINT_COLOURS[k];
            int c[3] = {(int)(base >> 19) & 31, (int)(base >> 11) & 31, (int)(base >> 3) & 31};
            // Level 8 gives the base value back, as its lightening term is zero. For the first
            // colour's green, 17 of 31, level 0 gives 17 * 128 >> 8 = 8 and level 15 gives (17 *
            // 256 + 14 * 224) >> 8 = 29.
            for (int& v : c) v = level < 8 ? (v * (16 * level + 128)) >> 8 : (v * 256 + (31 - v) * (level - 8) * 32) >> 8;
            // Green has 5 bits here like the others, so the shift by 6 leaves the lowest bit of
            // its 6-bit field 0.
            const uint16_t rgb = (uint16_t)(c[0] << 11 | c[1] << 6 | c[2]);
            const size_t at = (size_t)(level * 256 + 1 + k) * 2;
            for (size_t from : {(size_t)4096, (size_t)0}) {
                // The copy at the start has room for 8 levels: level 8 would begin at byte 8 * 256
                // * 2 = 4096 and overwrite level 0 of the real colours.
                if (from == 0 && level >= 8) continue;
                block[from + at] = (uint8_t)rgb;
                block[from + at + 1] = (uint8_t)(rgb >> 8);
            }
        }
    }
    return block;
}

} // namespace

// With d = -1 the face is a triangle, its fourth vertex, texture coordinate and normal index all
// -1. Otherwise corner i uses texture coordinate i, matching the four pairs that bytes() writes.
OptWriterFace TestOpt_Quad(int32_t a, int32_t b, int32_t c, int32_t d, std::array<float, 3> n)
{
    OptWriterFace f;
    f.vertex[0] = a;
    f.vertex[1] = b;
    f.vertex[2] = c;
    f.vertex[3] = d;
    f.uv[0] = 0;
    f.uv[1] = 1;
    f.uv[2] = 2;
    f.uv[3] = d >= 0 ? 3 : -1;
    f.normal[3] = d >= 0 ? 0 : -1;
    memcpy(f.face_normal, n.data(), sizeof f.face_normal);
    return f;
}

std::vector<uint8_t> TestOptCraft::bytes() const
{
    OptWriter w(2);
    std::vector<uint8_t> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i % 2 ? 1 : 2);
    std::vector<int32_t> roots = {w.texture("hull", 4, 4, pixels, palette(false)),
                                  w.texture("glow", 4, 4, pixels, palette(true))};
    if (painted) roots.push_back(w.texture("paint", 4, 4, pixels, paint_palette()));
    for (const TestOptMesh& m : meshes) {
        std::vector<int32_t> children;
        children.push_back(w.vertices(m.vertices));
        children.push_back(w.uvs({0, 0, 1, 0, 1, 1, 0, 1}));
        children.push_back(w.normals({0, 0, 1}));
        if (m.descriptor) {
            std::vector<float> d(18, 0.0f);
            for (int k = 0; k < 3; ++k) {
                d[2 + k] = m.span[k];
                d[5 + k] = m.centre[k];
                d[8 + k] = m.bounds_min[k];
                d[11 + k] = m.bounds_max[k];
                d[15 + k] = m.target[k];
            }
            std::vector<int32_t> ints = words(d);
            // The integers go in after the conversion; in the float array, type 1 would be stored
            // as the bits 0x3F800000.
            ints[0] = m.type;
            ints[1] = (int32_t)m.explosion_flags;
            ints[14] = m.target_id;
            children.push_back(w.node(25, {}, 1, w.ints(ints)));
        }
        if (m.rotation)
            children.push_back(w.node(23, {}, 1, w.floats(std::vector<float>(m.rotation_data.begin(), m.rotation_data.end()))));
        for (const auto& [type, p] : m.hardpoints) children.push_back(w.hardpoint(type, p[0], p[1], p[2]));
        for (const TestOptGlow& g : m.glows) {
            std::vector<float> f(18, 0.0f);
            for (int k = 0; k < 3; ++k) {
                f[3 + k] = g.size[k];
                f[6 + k] = g.position[k];
            }
            for (int k = 0; k < 9; ++k) f[9 + k] = g.axes[k];
            std::vector<int32_t> ints = words(f);
            ints[0] = g.disabled;
            ints[1] = (int32_t)g.core;
            ints[2] = (int32_t)g.outer;
            children.push_back(w.node(28, {}, 1, w.ints(ints)));
        }
        if (m.lod) {
            const std::vector<OptWriterFace> faces = m.faces.empty() ? std::vector<OptWriterFace>{TestOpt_Quad(0, 1, 2, 3)}
                                                                     : m.faces;
            std::vector<int32_t> lists = {w.reference(m.texture)};
            // A non-empty face_lists replaces faces, and an empty list inside it is still written,
            // as face data with a count of 0.
            if (m.face_lists.empty()) lists.push_back(w.face_data(faces));
            for (const std::vector<OptWriterFace>& list : m.face_lists) lists.push_back(w.face_data(list));
            const int32_t lod = w.group(lists);
            children.push_back(w.face_grouping({m.lod_distance}, {lod}));
        }
        roots.push_back(w.group(children));
    }
    w.set_roots(roots);
    return w.build();
}

TestOptMesh TestOpt_DistinctCorners(int32_t triangles, int32_t quads)
{
    TestOptMesh m;
    m.vertices.clear();
    for (int32_t t = 0; t < triangles + quads; ++t) {
        const float x = (float)t;
        const int32_t first = (int32_t)m.vertices.size() / 3;
        m.vertices.insert(m.vertices.end(), {x, 0, 0, x, 40, 0, x, 0, 40});
        if (t < quads) {
            m.vertices.insert(m.vertices.end(), {x, 40, 40});
            // The last vertex added lies opposite the first, so the corners go 0, 1, 3, 2 round
            // the edge; in index order the quad would cross itself.
            m.faces.push_back(TestOpt_Quad(first, first + 1, first + 3, first + 2, {1, 0, 0}));
        } else {
            m.faces.push_back(TestOpt_Quad(first, first + 1, first + 2, -1, {1, 0, 0}));
        }
    }
    return m;
}

TestOptMesh TestOpt_Grid(int32_t columns, int32_t rows, int32_t lists, bool interleaved)
{
    TestOptMesh m;
    m.vertices.clear();
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) m.vertices.insert(m.vertices.end(), {10.0f * x, 10.0f * y, 0.0f});
    const int32_t quads = (columns - 1) * (rows - 1);
    m.face_lists.assign((size_t)lists, {});
    for (int32_t q = 0; q < quads; ++q) {
        const int32_t x = q % (columns - 1), y = q / (columns - 1);
        const int32_t a = y * columns + x;
        OptWriterFace f = TestOpt_Quad(a, a + 1, a + columns + 1, a + columns);
        // Quads that share a grid vertex must agree on its texture coordinate; the 0 to 3 set by
        // TestOpt_Quad would differ between neighbours.
        for (int32_t& uv : f.uv) uv = 0;
        // 4 x 3 vertices give 6 quads; with 2 lists they go to 0 1 0 1 0 1 when interleaved, else
        // to 0 0 0 1 1 1. The 64-bit product keeps q * lists from overflowing on large grids.
        const int32_t list = interleaved ? q % lists : (int32_t)((int64_t)q * lists / quads);
        m.face_lists[(size_t)list].push_back(f);
    }
    return m;
}

std::vector<uint8_t> TestOpt_Box(float half)
{
    TestOptCraft craft;
    TestOptMesh& m = craft.meshes[0];
    const float h = half;
    m.vertices = {-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, h, h, h, -h, h, h};
    // Corners run counter-clockwise seen from outside, so the winding agrees with the normal: 4,
    // 5, 6, 7 goes along +x, then +y, whose cross product is +z.
    m.faces = {TestOpt_Quad(3, 2, 1, 0, {0, 0, -1}), TestOpt_Quad(4, 5, 6, 7, {0, 0, 1}),
               TestOpt_Quad(0, 1, 5, 4, {0, -1, 0}), TestOpt_Quad(7, 6, 2, 3, {0, 1, 0}),
               TestOpt_Quad(0, 4, 7, 3, {-1, 0, 0}), TestOpt_Quad(1, 2, 6, 5, {1, 0, 0})};
    // bytes() does not derive the descriptor from the vertices, so size and bounds must be set to
    // match the box.
    m.span = {2 * h, 2 * h, 2 * h};
    m.centre = {0, 0, 0};
    m.bounds_min = {-h, -h, -h};
    m.bounds_max = {h, h, h};
    return craft.bytes();
}
