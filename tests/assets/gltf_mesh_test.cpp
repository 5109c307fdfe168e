// The render mesh of a flight-model document: vertex layout and frame, caps, atlases,
// materials, variants and the alpha partition.
#include "assets/gltf_mesh.h"

#include "assets/nimbra_gltf.h"
#include "assets/support/flight_glb_builder.h"
#include "support/test_hooks.h"

#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds what one build left behind and owns the mesh. The destructor frees it, so a test that an
// ASSERT ends early still releases it.
struct Built {
    bool ok = false;
    NimbraGltfMesh mesh{};
    std::vector<std::string> lines;  // "[flight_gltf]" lines
    std::string error;               // the reason of a refusal
    ~Built() { NimbraGltfMesh_Free(&mesh); }
};

// Builds the mesh of `spec` and records the result, the reason and the log lines. With
// `through_glb` the spec is first written out as GLB bytes and parsed back, otherwise its document
// goes straight to the builder. An ASSERT here leaves only this helper, so `out->ok` stays false
// and the caller must check it itself.
void build(const TestGlb& spec, Built* out, bool through_glb = false)
{
    // The capture is opened before the document is made, so that lines from parsing are counted as
    // well as those from the build.
    VekTestLogCapture log;
    NimbraGltf* doc = nullptr;
    if (through_glb) {
        const std::vector<uint8_t> bytes = spec.glb();
        char error[256];
        doc = NimbraGltf_ParseMemory(bytes.data(), bytes.size(), "t", error, sizeof error);
        ASSERT_NE(doc, nullptr) << error;
    } else {
        doc = spec.document();
        ASSERT_NE(doc, nullptr);
    }
    // Filled beforehand so that a successful build has to clear it: Caps compares the reason with
    // an empty string in its passing cases, and text left alone would read "stale".
    char error[NIMBRA_GLTF_ERROR_SIZE] = "stale";
    out->ok = NimbraGltfMesh_BuildData(doc, "craft", &out->mesh, error, sizeof error);
    out->error = error;
    // The document goes before any test looks at the mesh, so vertices, materials and atlas bytes
    // must all be the mesh's own copies. A pointer into the document would dangle here.
    NimbraGltf_Free(doc);
    for (const VekTestLogLine& l : log.lines())
        if (l.text.find("[flight_gltf]") != std::string::npos) out->lines.push_back(l.text);
}

// Compares the whole record byte by byte, so one leftover pointer or count in any field shows.
// Tests use it to require that a refused build leaves nothing half filled.
bool zeroed(const NimbraGltfMesh& m)
{
    const NimbraGltfMesh zero{};
    return memcmp(&m, &zero, sizeof m) == 0;
}

// One triangle at (x, 0, 0), (x + 1, 0, 0), (x, 2, 0). A different `x` for each primitive keeps
// their positions apart; a material of -1 means none.
TestGlbPrimitive prim(int material, float x = 0)
{
    TestGlbPrimitive p;
    p.positions = {x, 0, 0, x + 1, 0, 0, x, 2, 0};
    p.material = material;
    return p;
}

// n vertices in one non-indexed primitive of n rounded down to whole triangles.
TestGlbPrimitive many_vertices(size_t n)
{
    TestGlbPrimitive p;
    p.positions.assign(n * 3, 0.0f);
    // Only x varies, through 0 to 6, so positions repeat heavily. The caps still count each entry:
    // 65,536 of these are reported as 65,536 distinct vertices, which shows that equal positions
    // are not merged.
    for (size_t i = 0; i < n; ++i) p.positions[i * 3] = (float)(i % 7);
    p.indexed = false;
    return p;
}

} // namespace

// The model frame takes glTF (x, y, z) to (-x, -z, y), after the component's translation has been
// added to positions. That map has determinant -1, a mirror, which reverses the cross product of
// normal and tangent. The sign in tangent w must flip with it or the bitangent would point the
// wrong way.
TEST(GltfMesh, VertexTakesTheModelFrameAndNegatesTangentW)
{
    TestGlb spec;
    TestGlbPrimitive p;
    p.positions = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    p.normals = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    p.tangents = {1, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 1};
    p.uvs = {0.25f, 0.75f, 0.5f, 0.125f, 1, 0};
    spec.components[0].primitives = {p};
    spec.components[0].translation = {10, 20, 30};
    Built b;
    build(spec, &b, true);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.mesh.vertex_count, 3u);
    const NimbraGltfVertex& v0 = b.mesh.vertices[0];
    // (1 + 10, 2 + 20, 3 + 30) becomes (-11, -33, 22).
    EXPECT_FLOAT_EQ(v0.position[0], -11);
    EXPECT_FLOAT_EQ(v0.position[1], -33);
    EXPECT_FLOAT_EQ(v0.position[2], 22);
    EXPECT_FLOAT_EQ(v0.normal[0], 0);
    EXPECT_FLOAT_EQ(v0.normal[1], 0);
    EXPECT_FLOAT_EQ(v0.normal[2], 1);  // glTF +Y
    EXPECT_FLOAT_EQ(b.mesh.vertices[1].normal[1], -1);  // glTF +Z
    // Tangent (1, 0, 0, 1) becomes (-1, 0, 0, -1): the direction takes the frame map without the
    // translation, and w is negated separately.
    EXPECT_FLOAT_EQ(v0.tangent[0], -1);
    EXPECT_FLOAT_EQ(v0.tangent[3], -1);
    EXPECT_FLOAT_EQ(b.mesh.vertices[1].tangent[3], 1);
    EXPECT_FLOAT_EQ(b.mesh.vertices[2].tangent[1], -1);
    EXPECT_FLOAT_EQ(v0.uv[0], 0.25f);
    EXPECT_FLOAT_EQ(v0.uv[1], 0.75f);
    // With no variants declared there is still one column, which holds each primitive's own
    // material.
    EXPECT_EQ(b.mesh.variant_stride, 1u);
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0], "[flight_gltf] craft: 3 verts, 3 indices (3 opaque, 0 mask, 0 blend), 1 prims, 0 materials, 0 "
                          "variants, atlases base=5 nrm=6 mr=7 emis=8");
}

// An absent attribute and one of the wrong length are treated differently. An absent normal or
// tangent gets a default that goes through the frame conversion; a list whose count differs from
// the positions is dropped whole, and its values stay zero.
TEST(GltfMesh, MissingNormalReadsUpAndMismatchedCountsLeaveZeros)
{
    TestGlb spec;
    TestGlbPrimitive missing;
    TestGlbPrimitive mismatched;
    mismatched.normals = {0, 1, 0, 0, 1, 0};  // two normals for three positions
    mismatched.tangents = {1, 0, 0, 1};
    mismatched.uvs = {1, 1};
    spec.components[0].primitives = {missing, mismatched};
    // The quaternion is in x, y, z, w order, with sine and cosine of 45 degrees. Its rounded
    // values are why the normals are compared with a tolerance.
    spec.components[0].rotation = {0, 0, 0.70710678, 0.70710678};  // 90 degrees about glTF Z
    Built b;
    build(spec, &b);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.mesh.vertex_count, 6u);
    // (0, 0, 1) is unchanged by a turn about Z and becomes (0, -1, 0).
    EXPECT_NEAR(b.mesh.vertices[0].normal[0], 0, 1e-6);
    EXPECT_NEAR(b.mesh.vertices[0].normal[1], -1, 1e-6);
    EXPECT_NEAR(b.mesh.vertices[0].normal[2], 0, 1e-6);
    EXPECT_FLOAT_EQ(b.mesh.vertices[0].tangent[3], -1);  // missing tangent (0, 0, 0, 1)
    // Vertex 3 is the first of the mismatched primitive. It has a normal, a tangent and a uv of
    // its own in the lists, yet all read zero, so the count is judged for the whole attribute and
    // not vertex by vertex. Tangent w is 0 too, not the -1 of a missing tangent.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.mesh.vertices[3].normal[k], 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(b.mesh.vertices[3].tangent[k], 0.0f);
    EXPECT_EQ(b.mesh.vertices[3].uv[0], 0.0f);
}

TEST(GltfMesh, ComponentAndPrimitiveFieldsCountAcrossComponents)
{
    TestGlb spec;
    // Component 1 is left as the builder makes it, with one triangle, which brings the total to 2
    // + 1 + 3 = 6 primitives.
    spec.components.resize(3);
    spec.components[0].primitives = {prim(-1), prim(-1, 3)};
    spec.components[2].primitives = {prim(-1), prim(-1, 5), prim(-1, 9)};
    Built b;
    build(spec, &b);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.mesh.primitive_count, 6u);
    ASSERT_EQ(b.mesh.vertex_count, 18u);
    // The component of each primitive in mesh order. Primitive numbers do not restart with a
    // component: vertex 9 belongs to primitive 3, the first one of component 2.
    const float components[6] = {0, 0, 1, 2, 2, 2};
    for (uint32_t v = 0; v < 18; ++v) {
        EXPECT_EQ(b.mesh.vertices[v].component, components[v / 3]) << v;
        EXPECT_EQ(b.mesh.vertices[v].primitive, v / 3) << v;
    }
    // Indices are offset by the vertices before their primitive.
    EXPECT_EQ(b.mesh.indices[15], 15);
    EXPECT_EQ(b.mesh.indices[17], 17);
}

namespace {

// A primitive of triangles over its own `positions`, or without them over the vertices
// of primitive 0 of its component.
TestGlbPrimitive on_shared(int material, std::vector<uint32_t> indices, std::vector<float> positions = {})
{
    TestGlbPrimitive p;
    p.material = material;
    p.indices = std::move(indices);
    // An empty list is the signal to share. The default primitive comes with positions, so they
    // have to be cleared. The number is relative to the component, so its primitive 0 must be the
    // one that carries the vertices.
    if (positions.empty()) {
        p.shares_vertices_of = 0;
        p.positions.clear();
    } else {
        p.positions = std::move(positions);
    }
    return p;
}

// A 3 x 3 grid of vertices (x, y, 0), x and y in 0..2.
std::vector<float> grid9()
{
    // Vertex (x, y) has index y * 3 + x, so 4 is the centre (1, 1, 0), and triangle {0, 1, 4} has
    // the corners (0, 0), (1, 0) and (1, 1).
    std::vector<float> v;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) v.insert(v.end(), {(float)x, (float)y, 0.0f});
    return v;
}

// The triangles a component's primitives name, each as its primitive and its corners'
// positions in the model frame from the lowest corner on (rotations of one triangle are
// one triangle), sorted.
using Corner = std::array<float, 3>;
using Triangle = std::pair<uint32_t, std::array<Corner, 3>>;

// Rotating keeps the cyclic order, so (B, C, A) becomes (A, B, C) while the reversed (A, C, B)
// stays as it is. A triangle whose winding was turned over therefore still compares as different.
std::array<Corner, 3> from_lowest(std::array<Corner, 3> t)
{
    const int low = (int)(std::min_element(t.begin(), t.end()) - t.begin());
    std::rotate(t.begin(), t.begin() + low, t.end());
    return t;
}

// Works out the expected triangles from the spec alone, without the mesh builder. It applies no
// translation or rotation, so it suits only components left at the origin, and it reads `indices`,
// so only indexed primitives. Primitive numbers start at 0 within the component.
std::vector<Triangle> source_triangles(const TestGlbComponent& c)
{
    std::vector<Triangle> out;
    for (uint32_t p = 0; p < c.primitives.size(); ++p) {
        // A value of 0 or more names the primitive whose positions are read; a negative one means
        // the primitive has its own.
        const int from = c.primitives[p].shares_vertices_of;
        const std::vector<float>& v = c.primitives[from >= 0 ? (size_t)from : p].positions;
        const std::vector<uint32_t>& idx = c.primitives[p].indices;
        for (size_t t = 0; t + 3 <= idx.size(); t += 3) {
            std::array<Corner, 3> tri;
            for (int k = 0; k < 3; ++k) {
                const float* q = &v[idx[t + (size_t)k] * 3];
                tri[(size_t)k] = {-q[0], -q[2], q[1]};  // the model frame
            }
            out.emplace_back(p, from_lowest(tri));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The render mesh's triangles, each with the primitive of its first vertex, sorted.
std::vector<Triangle> mesh_triangles(const NimbraGltfMesh& m)
{
    std::vector<Triangle> out;
    for (uint32_t t = 0; t + 3 <= m.index_count; t += 3) {
        std::array<Corner, 3> tri;
        for (int k = 0; k < 3; ++k) {
            const NimbraGltfVertex& v = m.vertices[m.indices[t + (uint32_t)k]];
            tri[(size_t)k] = {v.position[0], v.position[1], v.position[2]};
        }
        // The primitive is read from the first index as stored, before from_lowest turns the
        // corners, because the starting corner is what carries it.
        out.emplace_back(m.vertices[m.indices[t]].primitive, from_lowest(tri));
    }
    // The mesh orders triangles by alpha class and the source does not, so both sides are sorted
    // before they are compared. Duplicates remain, so a lost or doubled triangle shows.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(GltfMesh, PrimitivesReadingOneVertexListShareIt)
{
    // The converter gives every face list of a mesh the mesh's whole vertex list: the
    // render mesh holds it once, not once per primitive. A triangle's material comes
    // from its first vertex's primitive, so each triangle is turned (keeping its
    // winding) to start at a vertex of its own primitive; where none of its vertices can
    // be (every one taken by another primitive), a copy is made for it.
    const std::vector<uint32_t> quads = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
    // Counts in indices, not triangles: part(0, 12) is the four triangles of the lower row of
    // squares, part(3, 3) the second triangle alone. The two rows meet at vertices 3, 4 and 5.
    auto part = [&](size_t first, size_t count) {
        return std::vector<uint32_t>(quads.begin() + (long)first, quads.begin() + (long)(first + count));
    };
    // `vertices` is the count expected for the first component. The grid's 9 are held whole even
    // where a case uses just 0, 1 and 4, so what exceeds 9 is copies, or in the last case the 3
    // vertices of a separate primitive. With four primitives on triangle {0, 1, 4}, three of them
    // take one corner each and the fourth needs a copy: 9 + 1 = 10. Six need three: 12.
    const struct {
        const char* what;
        std::vector<TestGlbPrimitive> primitives;
        uint32_t vertices;
    } cases[] = {
        {"one primitive", {on_shared(0, quads, grid9())}, 9},
        {"two halves", {on_shared(0, part(0, 12), grid9()), on_shared(1, part(12, 12))}, 9},
        {"each triangle a primitive of its own",
         {on_shared(0, part(0, 3), grid9()), on_shared(1, part(3, 3)), on_shared(2, part(6, 3)), on_shared(0, part(9, 3)),
          on_shared(1, part(12, 3)), on_shared(2, part(15, 3)), on_shared(0, part(18, 3)), on_shared(1, part(21, 3))},
         9},
        {"one triangle in three primitives", {on_shared(0, {0, 1, 4}, grid9()), on_shared(1, {0, 1, 4}), on_shared(2, {0, 1, 4})},
         9},
        {"one triangle in four primitives: a copy",
         {on_shared(0, {0, 1, 4}, grid9()), on_shared(1, {0, 1, 4}), on_shared(2, {0, 1, 4}), on_shared(0, {0, 1, 4})},
         10},
        {"one triangle in six primitives: three copies",
         {on_shared(0, {0, 1, 4}, grid9()), on_shared(1, {0, 1, 4}), on_shared(2, {0, 1, 4}), on_shared(0, {0, 1, 4}),
          on_shared(1, {0, 1, 4}), on_shared(2, {4, 0, 1})},
         12},
        // A vertex one primitive alone uses, in several of its triangles, is that
        // primitive's from the start: its triangles start there and leave the vertices
        // they share with another primitive to it.
        {"a primitive's own vertices first",
         {on_shared(0, {0, 4, 5, 6, 4, 5, 7, 4, 5}, grid9()), on_shared(1, {0, 6, 7})},
         9},
        // A copy made for a primitive serves its later triangles (a face drawn from both
        // sides) too.
        {"one copy for a primitive's two triangles",
         {on_shared(0, {0, 1, 4}, grid9()), on_shared(1, {0, 1, 4}), on_shared(2, {0, 1, 4}),
          on_shared(0, {0, 1, 4, 0, 4, 1})},
         10},
        {"a primitive of its own vertices beside them",
         {on_shared(0, part(0, 12), grid9()), on_shared(1, part(12, 12)), prim(2, 10)},
         12},
    };
    // In the case about own vertices, primitive 0 alone uses 4 and 5, so its three triangles can
    // all start there. Had they started at 0, 6 and 7, primitive 1 on {0, 6, 7} would have found
    // every corner taken and needed a tenth vertex.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestGlb spec;
        // The three materials fall into three alpha classes, so a triangle that starts at another
        // primitive's vertex can also be caught lying in the wrong index range.
        spec.materials.resize(3);
        spec.materials[1].alpha_mode = "MASK";
        spec.materials[2].alpha_mode = "BLEND";
        spec.components[0].primitives = c.primitives;
        TestGlbComponent second;  // another component on its own vertices
        second.primitives = {on_shared(1, {0, 1, 2}, {0, 0, 5, 1, 0, 5, 0, 1, 5})};
        spec.components.push_back(second);
        Built b;
        build(spec, &b, true);
        ASSERT_TRUE(b.ok) << b.error;
        // The second component adds 3 vertices and 1 primitive. Its indices 0 to 2 are the same
        // numbers as in the grid, so sharing across components would show as a smaller count.
        EXPECT_EQ(b.mesh.vertex_count, c.vertices + 3);
        EXPECT_EQ(b.mesh.primitive_count, c.primitives.size() + 1);
        // Every triangle once, with its own primitive first.
        std::vector<Triangle> want = source_triangles(spec.components[0]);
        std::vector<Triangle> second_tris = source_triangles(second);
        // source_triangles counts from 0 within its component, while the mesh goes on counting
        // after the first component's primitives.
        for (Triangle& t : second_tris) t.first = (uint32_t)c.primitives.size();
        want.insert(want.end(), second_tris.begin(), second_tris.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(mesh_triangles(b.mesh), want);
        // Each triangle in its primitive's alpha class, each vertex in its component.
        for (uint32_t t = 0; t < b.mesh.index_count; t += 3) {
            const uint32_t p = b.mesh.vertices[b.mesh.indices[t]].primitive;
            // The primitive number can index `primitive_materials` directly only because no
            // variants are declared and the stride is 1. Each primitive here also has a material,
            // so the entry is a valid material index.
            const int32_t mode = b.mesh.materials[b.mesh.primitive_materials[p]].alpha_mode;
            // The opaque range has no field for its start because it begins at index 0. Here `t`
            // is a position in the index array, the same unit as the ranges.
            const uint32_t first = mode == 0 ? 0 : mode == 1 ? b.mesh.mask_first : b.mesh.blend_first;
            const uint32_t count = mode == 0 ? b.mesh.opaque_count : mode == 1 ? b.mesh.mask_count : b.mesh.blend_count;
            EXPECT_TRUE(t >= first && t < first + count) << "triangle " << t / 3;
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(b.mesh.vertices[b.mesh.indices[t + k]].component, p == c.primitives.size() ? 1.0f : 0.0f);
        }
    }
}

TEST(GltfMesh, SharedVerticesAndTheirCopiesCountAgainstTheCap)
{
    // 65,535 vertices read by three primitives, each starting one triangle at vertex 0,
    // 1 or 2: they fit. A fourth primitive on that triangle needs a copy: 65,536.
    TestGlbPrimitive all = many_vertices(65535);
    all.indexed = true;
    // 65,535 is 3 * 21,845, so the list is whole triangles, and its highest index, 65,534, fits
    // the mesh's 16-bit indices. Primitive 0 uses each vertex once, including 0, 1 and 2, for
    // which the others then compete.
    all.indices.resize(65535);
    for (uint32_t i = 0; i < 65535; ++i) all.indices[i] = i;
    for (uint32_t primitives : {3u, 4u}) {
        SCOPED_TRACE(primitives);
        TestGlb spec;
        spec.components[0].primitives = {all};
        // None of these primitives has a material, so they would all draw alike. The fourth still
        // needs its copy, since vertices are claimed by primitive and not by material.
        for (uint32_t p = 1; p < primitives; ++p) spec.components[0].primitives.push_back(on_shared(-1, {0, 1, 2}));
        Built b;
        build(spec, &b);
        if (primitives == 3) {
            ASSERT_TRUE(b.ok) << b.error;
            EXPECT_EQ(b.mesh.vertex_count, 65535u);
            continue;
        }
        EXPECT_FALSE(b.ok);
        const std::string reason = "components 0 to 0 need 65536 render vertices (65535 distinct and 1 more where their "
                                   "primitives meet), more than the 65535 a flight model holds";
        EXPECT_EQ(b.error, reason);
        ASSERT_EQ(b.lines.size(), 1u);
        EXPECT_EQ(b.lines[0], "[flight_gltf] 'craft' " + reason);
        EXPECT_TRUE(zeroed(b.mesh));
    }
    // Two components of 40,000 vertices each are named together.
    TestGlb pair;
    // Neither component breaks the limit alone; the sum does. The message speaks of distinct
    // vertices only, unlike the one above, which also counts copies.
    pair.components.resize(2);
    pair.components[0].primitives = {many_vertices(40000)};
    pair.components[1].primitives = {many_vertices(40000)};
    Built b;
    build(pair, &b);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, "components 0 to 1 have 80000 distinct vertices, more than the 65535 a flight model holds");
}

// Each limit is tried at its last accepted value and one beyond, and a refusal must leave the
// record zeroed.
TEST(GltfMesh, Caps)
{
    struct Case {
        const char* what;
        // `vertices` applies to the first component; the others keep the builder's single
        // triangle. Fifty components thus give 3 + 3 * 49 = 150 vertices.
        size_t vertices, materials, components;
        bool ok;
        const char* line;    // expected failure line, "" for none
        const char* reason;  // the refusal's reason
    };
    const Case cases[] = {
        {"65535 vertices", 65535, 0, 1, true, "", ""},
        {"65536 vertices", 65536, 0, 1, false,
         "[flight_gltf] 'craft' component 0 (mesh 0) has 65536 distinct vertices, more than the 65535 a flight model "
         "holds",
         "component 0 (mesh 0) has 65536 distinct vertices, more than the 65535 a flight model holds"},
        {"128 materials", 3, 128, 1, true, "", ""},
        {"129 materials", 3, 129, 1, false, "[flight_gltf] 'craft' has 129 materials (over cap 128)",
         "has 129 materials (over cap 128)"},
        {"50 components", 3, 0, 50, true, "", ""},
        {"51 components", 3, 0, 51, false, "", "the model root has 51 components, at most 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGlb spec;
        spec.materials.resize(c.materials);
        spec.components.assign(c.components, TestGlbComponent{});
        spec.components[0].primitives = {many_vertices(c.vertices)};
        Built b;
        build(spec, &b);
        EXPECT_EQ(b.ok, c.ok);
        EXPECT_EQ(b.error, c.reason);
        if (c.ok) {
            EXPECT_EQ(b.mesh.vertex_count, c.vertices + 3 * (c.components - 1));
            EXPECT_EQ(b.mesh.material_count, c.materials);
            continue;
        }
        EXPECT_TRUE(zeroed(b.mesh));
        // A refusal with an empty `line` must log nothing: too many components is reported through
        // the error text alone.
        if (c.line[0]) {
            ASSERT_EQ(b.lines.size(), 1u);
            EXPECT_EQ(b.lines[0], c.line);
        } else {
            EXPECT_TRUE(b.lines.empty());
        }
    }
}

// An atlas can be unusable in two ways, and each has its own message: no image has the name, or
// the image is there but has no buffer view to read bytes from. The returned reason is the log
// line without its prefix.
TEST(GltfMesh, EveryAtlasIsRequired)
{
    for (int missing = 0; missing < 4; ++missing) {
        TestGlb spec;
        // Copied, not referenced, because the erase below moves the later names down and the
        // messages are checked against this one afterwards.
        const std::string name = spec.atlases[(size_t)missing];
        SCOPED_TRACE(name);
        spec.atlases.erase(spec.atlases.begin() + missing);
        Built b;
        build(spec, &b);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(zeroed(b.mesh));
        ASSERT_EQ(b.lines.size(), 1u);
        EXPECT_EQ(b.lines[0], "[flight_gltf] missing atlas image '" + name + "'");
        EXPECT_EQ(b.error, "missing atlas image '" + name + "'");

        TestGlb no_view;
        no_view.atlas_without_view = name;
        Built c;
        build(no_view, &c);
        EXPECT_FALSE(c.ok);
        ASSERT_EQ(c.lines.size(), 1u);
        EXPECT_EQ(c.lines[0], "[flight_gltf] atlas '" + name + "' has no buffer_view data");
        EXPECT_EQ(c.error, "atlas '" + name + "' has no buffer_view data");
    }
}

TEST(GltfMesh, AtlasesAreCopiedInChannelOrder)
{
    TestGlb spec;
    std::swap(spec.atlases[0], spec.atlases[3]);  // images in another order
    spec.atlases.push_back("atlas_normal");       // a second image of that name is not taken
    Built b;
    build(spec, &b, true);
    ASSERT_TRUE(b.ok);
    // Bytes belong to an image's place in the list, and the names were moved. After the swap
    // channel 0 finds its name on image 3 and channel 3 on image 0. Channel 1 must give image 1,
    // the first "atlas_normal", and not the one appended at the end.
    const int image_of_channel[4] = {3, 1, 2, 0};
    for (int c = 0; c < 4; ++c) {
        const std::vector<uint8_t> want = TestGlb_AtlasBytes(image_of_channel[c]);
        ASSERT_EQ(b.mesh.atlases[c].size, want.size()) << c;
        EXPECT_EQ(memcmp(b.mesh.atlases[c].data, want.data(), want.size()), 0) << c;
    }
}

TEST(GltfMesh, AlphaStates)
{
    struct Case {
        const char* mode;
        double cutoff;
        bool ok;
        int32_t alpha_mode;
        float stored_cutoff;
    };
    // Both ends of the mask cutoff range are accepted, 0 and 1 included, and values outside are
    // refused. OPAQUE and BLEND ignore the 0.7 they are given and store 0.5. In the failing cases
    // the last two values are not read.
    const Case cases[] = {
        {"OPAQUE", 0.7, true, 0, 0.5f}, {"BLEND", 0.7, true, 2, 0.5f},  {"MASK", 1.0, true, 1, 1.0f},
        {"MASK", 0.0, true, 1, 0.0f},   {"MASK", 1.5, false, 0, 0},      {"MASK", -0.25, false, 0, 0},
        {"ADD", 0.5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.cutoff));
        TestGlb spec;
        spec.materials.resize(2);
        spec.materials[1].alpha_mode = c.mode;
        spec.materials[1].cutoff = c.cutoff;
        Built b;
        build(spec, &b);
        EXPECT_EQ(b.ok, c.ok);
        if (!c.ok) {
            ASSERT_EQ(b.lines.size(), 1u);
            EXPECT_EQ(b.lines[0], "[flight_gltf] 'craft' material 1 has invalid alpha state");
            continue;
        }
        EXPECT_EQ(b.mesh.materials[1].alpha_mode, c.alpha_mode);
        EXPECT_FLOAT_EQ(b.mesh.materials[1].alpha_cutoff, c.stored_cutoff);
    }
}

// Bit c of a material's `textured` is set when the material names a texture in
// channel c (base colour, normal, metallic-roughness, emissive), with or without a
// transform; factors alone set none.
TEST(GltfMesh, TexturedChannelsFollowTheMaterialsSlots)
{
    struct Case {
        const char* what;
        void (*set)(TestGlbMaterial&);
        uint32_t textured;
    };
    const Case cases[] = {
        {"none, factors only",
         [](TestGlbMaterial& m) {
             m.base_color_factor = {0.6, 0.6, 0.6, 1.0};
             m.emissive_factor = {1, 1, 1};
         },
         0u},
        {"base colour", [](TestGlbMaterial& m) { m.base_color_texture = true; }, 1u},
        {"normal", [](TestGlbMaterial& m) { m.normal_texture = true; }, 2u},
        {"metallic-roughness", [](TestGlbMaterial& m) { m.metallic_roughness_texture = true; }, 4u},
        {"emissive, with a transform", [](TestGlbMaterial& m) { m.emissive_texture = true; }, 8u},
        {"all four",
         [](TestGlbMaterial& m) {
             m.base_color_texture = m.normal_texture = m.metallic_roughness_texture = m.emissive_texture = true;
         },
         15u},
    };
    TestGlb spec;
    // One material per case, in the same order, so material i answers for case i when the results
    // are checked below.
    for (const Case& c : cases) {
        spec.materials.emplace_back();
        c.set(spec.materials.back());
    }
    Built b;
    build(spec, &b, true);  // through the parser, as a cooked file is read
    ASSERT_TRUE(b.ok) << b.error;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const NimbraGltfMaterial& m = b.mesh.materials[i];
        // Each channel has its own bit, so all four give 1 + 2 + 4 + 8 = 15. The transform check
        // that follows stops before channel 3, since the emissive texture is the one that comes
        // with a transform.
        EXPECT_EQ(m.textured, cases[i].textured) << cases[i].what;
        // A texture without a transform keeps the all-zero entry (the whole texture).
        for (int channel = 0; channel < 3; ++channel)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(m.uv_transform[channel][k], 0.0f) << cases[i].what;
    }
}

TEST(GltfMesh, MaterialValuesExtrasAndTransforms)
{
    TestGlb spec;
    spec.materials.resize(5);
    // The flag needs an extras object with this key and this value. Material 1 has another value
    // and material 2 the bare string without an object, and both must read as 0.
    spec.materials[0].extras = "{\"nimbraEmissiveMode\":\"legacy_srgb_srcalpha\"}";
    spec.materials[1].extras = "{\"nimbraEmissiveMode\":\"other\"}";
    spec.materials[2].extras = "\"legacy_srgb_srcalpha\"";
    spec.materials[3].emissive_strength = 3.5;
    spec.materials[3].emissive_texture = true;
    // Done without build() because the model is edited between making the document and building
    // the mesh. The call also shows that a null name and a null error buffer of size 0 are
    // accepted.
    NimbraGltf* doc = spec.document();
    ASSERT_NE(doc, nullptr);
    // Material 4 has no pbrMetallicRoughness block at all.
    NimbraGltf_Model(doc)->materials[4].pbrMetallicRoughness = tinygltf::PbrMetallicRoughness();
    NimbraGltf_Model(doc)->materials[4].doubleSided = true;
    NimbraGltfMesh mesh{};
    ASSERT_TRUE(NimbraGltfMesh_BuildData(doc, nullptr, &mesh, nullptr, 0));
    NimbraGltf_Free(doc);
    EXPECT_EQ(mesh.materials[0].legacy_srgb_srcalpha, 1u);
    EXPECT_EQ(mesh.materials[1].legacy_srgb_srcalpha, 0u);
    EXPECT_EQ(mesh.materials[2].legacy_srgb_srcalpha, 0u);
    EXPECT_FLOAT_EQ(mesh.materials[0].metallic_factor, 0.25f);
    EXPECT_FLOAT_EQ(mesh.materials[0].roughness_factor, 0.75f);
    EXPECT_FLOAT_EQ(mesh.materials[0].emissive_strength, 1.0f);
    EXPECT_FLOAT_EQ(mesh.materials[3].emissive_strength, 3.5f);
    const float want[4] = {0.25f, 0.5f, 0.125f, 0.0625f};
    for (int k = 0; k < 4; ++k) {
        // Only channel 3 of material 3 has a transform. Material 0 has no emissive texture and
        // channel 0 of material 3 no base colour texture, so both entries stay zero.
        EXPECT_FLOAT_EQ(mesh.materials[3].uv_transform[3][k], want[k]);
        EXPECT_EQ(mesh.materials[0].uv_transform[3][k], 0.0f);
        EXPECT_EQ(mesh.materials[3].uv_transform[0][k], 0.0f);
    }
    EXPECT_FLOAT_EQ(mesh.materials[3].emissive_factor[2], 1.0f);
    // glTF's default metallic factor is 1, and so is that of the tinygltf block assigned above. A
    // material without the block is nevertheless stored as 0 here, while roughness and base colour
    // alpha keep their default of 1.
    EXPECT_FLOAT_EQ(mesh.materials[4].metallic_factor, 0.0f);
    EXPECT_FLOAT_EQ(mesh.materials[4].roughness_factor, 1.0f);
    EXPECT_FLOAT_EQ(mesh.materials[4].base_color_factor[3], 1.0f);
    EXPECT_EQ(mesh.materials[4].double_sided, 1u);
    EXPECT_EQ(mesh.materials[0].double_sided, 0u);
    NimbraGltfMesh_Free(&mesh);
}

// The indices are sorted into alpha ranges once, by each primitive's own material. A variant that
// moved a primitive to another class would leave its triangles in the wrong range, so the build
// refuses it. Having no material counts as opaque.
TEST(GltfMesh, VariantsMayNotChangeTheAlphaClass)
{
    struct Case {
        const char* what;
        int mapped;  // material mapped onto variant 1 of a primitive using material 0 (opaque)
        bool ok;
        const char* line;
    };
    const Case cases[] = {
        {"another opaque material", 1, true, ""},
        {"no material (opaque)", -1, true, ""},
        {"a mask material", 2, false,
         "[flight_gltf] 'craft' primitive 1 variant 1 changes alpha class (material 0 mode 0 -> material 2 mode 1)"},
        {"a material that does not exist", 7, false,
         "[flight_gltf] 'craft' primitive 1 variant 1 changes alpha class (material 0 mode 0 -> material 7 mode -1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGlb spec;
        spec.variant_count = 2;
        spec.materials.resize(3);
        spec.materials[2].alpha_mode = "MASK";
        TestGlbPrimitive mapped = prim(0, 2);
        // Variant 2 would map to the mask material, which the class check refuses on an opaque
        // primitive. The passing cases therefore also prove that mappings beyond the declared
        // variants are skipped.
        mapped.mappings = {{1, c.mapped}, {2, 2}};  // variant 2 is beyond the two declared
        spec.components[0].primitives = {prim(2), mapped};
        Built b;
        build(spec, &b);
        EXPECT_EQ(b.ok, c.ok);
        if (!c.ok) {
            ASSERT_FALSE(b.lines.empty());
            EXPECT_EQ(b.lines.back(), c.line);
            continue;
        }
        ASSERT_EQ(b.mesh.variant_stride, 2u);
        // A row per primitive and a column per variant: primitive 1 with variant 1 is at 1 * 2 + 1
        // = 3. Primitive 0 has no mappings, so its own material 2 fills both columns.
        const uint32_t* rows = b.mesh.primitive_materials;
        EXPECT_EQ(rows[0], 2u);
        EXPECT_EQ(rows[1], 2u);
        EXPECT_EQ(rows[2], 0u);
        EXPECT_EQ(rows[3], c.mapped < 0 ? NIMBRA_GLTF_NO_MATERIAL : (uint32_t)c.mapped);
    }
}

TEST(GltfMesh, InvalidMaterialInColumnZeroFails)
{
    TestGlb spec;
    spec.materials.resize(1);
    spec.components[0].primitives = {prim(0), prim(0)};
    NimbraGltf* doc = spec.document();
    // Set on the finished model, where only material 0 exists. Unlike -1, which stands for no
    // material, an index past the end is an error.
    NimbraGltf_Model(doc)->meshes[0].primitives[1].material = 4;
    VekTestLogCapture log;
    NimbraGltfMesh mesh{};
    EXPECT_FALSE(NimbraGltfMesh_BuildData(doc, "craft", &mesh, nullptr, 0));
    NimbraGltf_Free(doc);
    EXPECT_TRUE(log.contains("[flight_gltf] 'craft' primitive 1 references invalid material 4"));
    EXPECT_TRUE(zeroed(mesh));
}

TEST(GltfMesh, PartitionKeepsOrderWithinEachAlphaClass)
{
    TestGlb spec;
    spec.materials.resize(3);
    spec.materials[1].alpha_mode = "BLEND";
    spec.materials[2].alpha_mode = "MASK";
    // Primitives: blend, opaque (two triangles), mask, none (opaque), blend.
    TestGlbPrimitive two = prim(0, 10);
    two.positions.insert(two.positions.end(), {10, 0, 5, 11, 0, 5, 10, 2, 5});
    two.indices = {0, 1, 2, 3, 4, 5};
    spec.components[0].primitives = {prim(1, 0), two, prim(2, 20)};
    TestGlbComponent second;
    second.primitives = {prim(-1, 30), prim(1, 40)};
    spec.components.push_back(second);
    Built b;
    build(spec, &b);
    ASSERT_TRUE(b.ok);
    // Vertices: blend 0-2, opaque 3-8, mask 9-11, none 12-14, blend 15-17.
    const std::vector<uint16_t> want = {3, 4, 5, 6, 7, 8, 12, 13, 14, 9, 10, 11, 0, 1, 2, 15, 16, 17};
    ASSERT_EQ(b.mesh.index_count, want.size());
    EXPECT_EQ(std::vector<uint16_t>(b.mesh.indices, b.mesh.indices + b.mesh.index_count), want);
    // Two opaque triangles and the one without a material make 6 + 3 = 9 indices. The mask range
    // starts there with 3, and the blend range at 9 + 3 = 12 with the remaining 6 of 18.
    EXPECT_EQ(b.mesh.opaque_count, 9u);
    EXPECT_EQ(b.mesh.mask_first, 9u);
    EXPECT_EQ(b.mesh.mask_count, 3u);
    EXPECT_EQ(b.mesh.blend_first, 12u);
    EXPECT_EQ(b.mesh.blend_count, 6u);
}

// Only whole triangles reach the partition, so the fourth index is left over. The build compares
// the count kept with the count read and refuses the mesh instead of dropping the rest.
TEST(GltfMesh, IndexCountNotAMultipleOfThreeFails)
{
    TestGlb spec;
    TestGlbPrimitive p;
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    p.indices = {0, 1, 2, 3};
    spec.components[0].primitives = {p};
    Built b;
    build(spec, &b);
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(zeroed(b.mesh));
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0], "[flight_gltf] 'craft' index partition retained 3 of 4 indices");
}

TEST(GltfMesh, IndexOutsideItsPrimitiveIsRefused)
{
    struct Case {
        uint32_t index;
        bool ok;
    };
    // The second primitive has 3 vertices: index 2 is its last, 3 would reach into the
    // next primitive, 70000 is beyond 16 bits.
    for (const Case c : {Case{2, true}, Case{3, false}, Case{70000, false}}) {
        SCOPED_TRACE(c.index);
        TestGlb spec;
        TestGlbPrimitive p = prim(-1, 4);
        p.indices = {0, 1, c.index};
        // 70000 does not fit 16 bits: stored narrow it would wrap to 4464, and the message could
        // not name the index that was written.
        p.wide_indices = true;
        // The bad primitive has neighbours on both sides. Its vertices start at 3, so an unchecked
        // index 3 would become 6, a real vertex of the third primitive, and draw a wrong triangle
        // without any failure.
        spec.components[0].primitives = {prim(-1), p, prim(-1, 8)};
        Built b;
        build(spec, &b);  // straight from the adapter: the parser's checks are not in the way
        EXPECT_EQ(b.ok, c.ok);
        if (c.ok) continue;
        ASSERT_EQ(b.lines.size(), 1u);
        EXPECT_EQ(b.lines[0], "[flight_gltf] 'craft' primitive 1 index " + std::to_string(c.index) +
                                  " is outside its 3 vertices");
    }
}

// When the root or a component lacks the expected role, the build fails but writes no
// "[flight_gltf]" line. The caller sees it from the return value.
TEST(GltfMesh, LayoutFailuresAreSilent)
{
    struct Case {
        const char* what;
        void (*change)(TestGlb&);
    };
    const Case cases[] = {
        {"root of another role", [](TestGlb& s) { s.root_extension = "{\"role\":\"component\",\"meshType\":1}"; }},
        {"root without the extension", [](TestGlb& s) { s.root_extension = ""; }},
        {"component without the extension", [](TestGlb& s) { s.components[0].extension = ""; }},
        {"component of another role", [](TestGlb& s) { s.components[0].extension = "{\"role\":\"hardpoint\",\"type\":1}"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGlb spec;
        c.change(spec);
        Built b;
        build(spec, &b);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(b.lines.empty());
    }
}

// Having no components is not a failure: the counts are 0 and the vertex pointer is null, but the
// four atlases are still copied, so the record must be freed like any other.
TEST(GltfMesh, RootWithoutChildrenGivesAnEmptyMeshWithAtlases)
{
    TestGlb spec;
    spec.components.clear();
    Built b;
    build(spec, &b);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.mesh.vertex_count, 0u);
    EXPECT_EQ(b.mesh.index_count, 0u);
    EXPECT_EQ(b.mesh.primitive_count, 0u);
    EXPECT_EQ(b.mesh.vertices, nullptr);
    for (const NimbraGltfAtlas& a : b.mesh.atlases) EXPECT_NE(a.data, nullptr);
}

TEST(GltfMesh, BuildingIntoAFilledRecordFreesItFirst)
{
    TestGlb spec;
    NimbraGltf* doc = spec.document();
    // The record must start out zeroed, because the build first frees whatever it finds there and
    // would take stray values for buffers.
    NimbraGltfMesh mesh{};
    ASSERT_TRUE(NimbraGltfMesh_BuildData(doc, "a", &mesh, nullptr, 0));
    ASSERT_TRUE(NimbraGltfMesh_BuildData(doc, "a", &mesh, nullptr, 0));  // the leak checker sees the first one freed
    EXPECT_EQ(mesh.vertex_count, 3u);
    NimbraGltf_Free(doc);
    NimbraGltfMesh_Free(&mesh);
    EXPECT_TRUE(zeroed(mesh));
    // Freeing resets the record to zero, which makes a second call harmless, and a null pointer is
    // accepted as well. A null document is refused with false.
    NimbraGltfMesh_Free(&mesh);
    NimbraGltfMesh_Free(nullptr);
    EXPECT_FALSE(NimbraGltfMesh_BuildData(nullptr, "a", &mesh, nullptr, 0));
}
