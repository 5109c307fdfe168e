// OPT files built into flight models in memory: arguments, failure codes, the
// semantics straight from the OPT data and the cooked render mesh.
#include "assets/opt_model_build.h"

#include "assets/flight_model.h"
#include "assets/nimbra_gltf.h"
#include "assets/nimbra_gltf_cook.h"
#include "assets/opt2gltf.h"
#include "assets/opt_model.h"
#include "assets/support/opt_craft.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kS = 0.0244140625f;

NimbraOptModelOptions defaults()
{
    NimbraOptModelOptions o{};
    o.smoothing_angle = 30;
    o.emissive_intensity = 1;
    o.emissive = 1;
    return o;
}

struct Result {
    bool ok = false;
    NimbraFlightModel model{};
    NimbraOptModelError error{};
    ~Result() { NimbraFlightModel_Free(&model); }
};

void run(const std::vector<uint8_t>& bytes, const NimbraOptModelOptions& o, Result* r, const char* name = "craft")
{
    memset(&r->error, 0x5A, sizeof r->error);
    r->ok = NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), name, &o, &r->model, &r->error);
    if (r->ok) {
        EXPECT_EQ(r->error.code, 0);
        EXPECT_STREQ(r->error.text, "");
    }
}

bool zeroed(const NimbraFlightModel& m)
{
    const NimbraFlightModel zero{};
    return memcmp(&m, &zero, sizeof m) == 0;
}

void expect3(const float* got, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(got[0], x) << what;
    EXPECT_FLOAT_EQ(got[1], y) << what;
    EXPECT_FLOAT_EQ(got[2], z) << what;
}

} // namespace

TEST(OptModelBuild, Arguments)
{
    const std::vector<uint8_t> bytes = TestOptCraft().bytes();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    OptGltfAlphaOverride good{"hull", 0, 1.0f};
    struct Case {
        const char* what;
        float angle, intensity;
        const OptGltfAlphaOverride* overrides;
        size_t count;
        OptGltfAlphaOverride override_record;
        bool ok;
    };
    const Case cases[] = {
        {"angle 0", 0, 1, nullptr, 0, {}, true},
        {"angle 180", 180, 1, nullptr, 0, {}, true},
        {"angle 180.5", 180.5f, 1, nullptr, 0, {}, false},
        {"angle -0.5", -0.5f, 1, nullptr, 0, {}, false},
        {"angle NaN", nan, 1, nullptr, 0, {}, false},
        {"intensity 0", 30, 0, nullptr, 0, {}, true},
        {"intensity -0.01", 30, -0.01f, nullptr, 0, {}, false},
        {"intensity infinite", 30, inf, nullptr, 0, {}, false},
        {"override count without array", 30, 1, nullptr, 1, {}, false},
        {"override cutoff 1.0", 30, 1, &good, 1, {}, true},
        {"override cutoff 1.5", 30, 1, nullptr, 1, {"hull", 1, 1.5f}, false},
        {"override mode 3", 30, 1, nullptr, 1, {"hull", 3, 0.5f}, false},
        {"override empty name", 30, 1, nullptr, 1, {"", 1, 0.5f}, false},
        {"override cutoff NaN", 30, 1, nullptr, 1, {"hull", 0, nan}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NimbraOptModelOptions o = defaults();
        o.smoothing_angle = c.angle;
        o.emissive_intensity = c.intensity;
        o.alpha_overrides = c.overrides ? c.overrides : (c.override_record.name ? &c.override_record : nullptr);
        o.alpha_override_count = c.count;
        Result r;
        run(bytes, o, &r);
        EXPECT_EQ(r.ok, c.ok) << r.error.text;
        if (c.ok) continue;
        EXPECT_EQ(r.error.code, 1);
        EXPECT_STREQ(r.error.text, "invalid OPT build arguments");
        EXPECT_TRUE(zeroed(r.model));
    }
    NimbraOptModelOptions o = defaults();
    NimbraFlightModel model{};
    NimbraOptModelError error{};
    // Valid arguments the converter refuses: a mask override for a texture without alpha.
    const OptGltfAlphaOverride mask{"hull", 1, 0.5f};
    o.alpha_overrides = &mask;
    o.alpha_override_count = 1;
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), "craft", &o, &model, &error));
    EXPECT_EQ(error.code, 3);
    EXPECT_STREQ(error.text, "invalid alpha override for texture 'hull'");
    EXPECT_TRUE(zeroed(model));
    o = defaults();
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), "", &o, &model, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), 0, "craft", &o, &model, &error));
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), "craft", nullptr, &model, &error));
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), "craft", &o, nullptr, &error));
    // Without a report the call fails silently.
    EXPECT_FALSE(NimbraOptModel_BuildMemory(bytes.data(), bytes.size(), nullptr, &o, &model, nullptr));
}

TEST(OptModelBuild, RejectedFileCarriesTheReadersText)
{
    const std::vector<uint8_t> junk = {1, 2, 3};
    char reader[OPT_ERROR_SIZE] = "";
    OptModel* m = opt_load_memory(junk.data(), junk.size(), reader);
    ASSERT_EQ(m, nullptr);
    ASSERT_NE(reader[0], 0);
    Result r;
    run(junk, defaults(), &r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.code, 2);
    EXPECT_STREQ(r.error.text, reader);
    EXPECT_TRUE(zeroed(r.model));
}

TEST(OptModelBuild, SemanticsFailures)
{
    struct Case {
        const char* what;
        void (*change)(TestOptCraft&);
        const char* reason;
    };
    const Case cases[] = {
        {"no meshes", [](TestOptCraft& c) { c.meshes.clear(); }, "the OPT model has no meshes"},
        {"a mesh without LOD", [](TestOptCraft& c) { c.meshes.push_back(TestOptMesh{}), c.meshes[1].lod = false; },
         "mesh 1 has no level of detail"},
        {"a mesh without vertices", [](TestOptCraft& c) { c.meshes[0].vertices.clear(); }, "mesh 0 has no vertices"},
        // Each corner is checked: the third of a triangle, the fourth of a quad (the
        // last valid index is 3), and a negative first corner.
        {"a third corner outside the vertices",
         [](TestOptCraft& c) { c.meshes[0].faces = {TestOpt_Quad(0, 1, 2, 3), TestOpt_Quad(0, 1, 4, -1)}; },
         "face 1 of face list 0 in the first level of detail of mesh 0 names vertex 4, outside its 4 vertices"},
        {"a fourth corner outside the vertices",
         [](TestOptCraft& c) { c.meshes[0].faces = {TestOpt_Quad(0, 1, 2, 4)}; },
         "face 0 of face list 0 in the first level of detail of mesh 0 names vertex 4, outside its 4 vertices"},
        {"a negative first corner",
         [](TestOptCraft& c) {
             c.meshes[0].faces = {TestOpt_Quad(0, 1, 2, 3), TestOpt_Quad(0, 1, 2, -1), TestOpt_Quad(-2, 1, 2, 3)};
         },
         "face 2 of face list 0 in the first level of detail of mesh 0 names vertex -2, outside its 4 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestOptCraft craft;
        c.change(craft);
        Result r;
        run(craft.bytes(), defaults(), &r);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, 4);
        EXPECT_STREQ(r.error.text, c.reason);
        EXPECT_TRUE(zeroed(r.model));
    }
}

TEST(OptModelBuild, AThousandFaceListsOnFourSharedVerticesBuildAtOnce)
{
    // Face lists index their mesh's vertex list: 1,000 lists of one quad each on the
    // same 4 vertices are legal, and the smoothing of their 2,000 triangles, every one
    // of them meeting the others at each vertex, takes no longer than that of 2,000
    // triangles apart.
    TestOptCraft craft;
    craft.meshes[0].face_lists.assign(1000, {TestOpt_Quad(0, 1, 2, 3)});
    Result r;
    run(craft.bytes(), defaults(), &r);
    ASSERT_TRUE(r.ok) << r.error.text;
    ASSERT_EQ(r.model.component_count, 1u);
    EXPECT_EQ(r.model.components[0].triangle_count, 2000u);
    EXPECT_EQ(r.model.mesh.index_count, 6000u);
    ASSERT_GT(r.model.mesh.vertex_count, 0u);
    // Every copy lies in one plane and faces one way: one normal everywhere.
    for (uint32_t v = 0; v < r.model.mesh.vertex_count; ++v)
        expect3(r.model.mesh.vertices[v].normal, 0, 0, -1, "vertex normal");
}

TEST(OptModelBuild, FaceListsAreBoundedBeforeTheConversion)
{
    // Each face list of a first level of detail becomes a primitive of the render mesh,
    // and a flight model holds at most 4,096: 4,096 lists over the meshes build, 4,097
    // are refused with the count before anything is converted.
    const struct {
        std::vector<size_t> lists;  // per mesh
        const char* reason;         // null: built
    } cases[] = {
        {{4096}, nullptr},
        {{2048, 2048}, nullptr},
        {{4097}, "mesh 0 has 4097 face lists in its first level of detail, more than the 4096 a flight model holds "
                 "(one primitive each)"},
        {{2048, 2049}, "meshes 0 to 1 have 4097 face lists in their first levels of detail, more than the 4096 a "
                       "flight model holds (one primitive each)"},
        {{1, 4096, 5}, "meshes 0 to 1 have 4097 face lists in their first levels of detail, more than the 4096 a "
                       "flight model holds (one primitive each)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lists.size() == 1 ? std::to_string(c.lists[0]) : std::to_string(c.lists[1]));
        TestOptCraft craft;
        craft.meshes.assign(c.lists.size(), TestOptMesh{});
        for (size_t m = 0; m < c.lists.size(); ++m) craft.meshes[m].face_lists.assign(c.lists[m], {TestOpt_Quad(0, 1, 2, 3)});
        Result r;
        run(craft.bytes(), defaults(), &r);
        if (!c.reason) {
            ASSERT_TRUE(r.ok) << r.error.text;
            EXPECT_EQ(r.model.mesh.primitive_count, 4096u);
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, 4);
        EXPECT_STREQ(r.error.text, c.reason);
        EXPECT_TRUE(zeroed(r.model));
    }
}

TEST(OptModelBuild, PlacedValuesMustBeFinite)
{
    // An OPT's floats are taken as their bits: an infinity or a NaN in any placed value
    // refuses the model with the mesh and the value, as the cooked models are refused.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*change)(TestOptCraft&, float bad);
        const char* reason;
    };
    const Case cases[] = {
        {"a hardpoint", [](TestOptCraft& c, float bad) { c.meshes[0].hardpoints = {{1, {0, 0, 0}}, {2, {0, bad, 0}}}; },
         "mesh 0: its hardpoint 1 is not finite once placed"},
        {"a target", [](TestOptCraft& c, float bad) { c.meshes[0].target = {bad, 0, 0}; },
         "mesh 0: its target is not finite once placed"},
        {"a second mesh's pivot",
         [](TestOptCraft& c, float bad) {
             c.meshes.push_back(TestOptMesh{});
             c.meshes[1].rotation = true;
             c.meshes[1].rotation_data[2] = bad;
         },
         "mesh 1: its pivot is not finite once placed"},
        {"an engine glow",
         [](TestOptCraft& c, float bad) {
             c.meshes[0].glows = {TestOptGlow{}, TestOptGlow{}};
             c.meshes[0].glows[1].position = {0, 0, bad};
         },
         "mesh 0: its engine glow 1 is not finite once placed"},
        {"a face normal",
         [](TestOptCraft& c, float bad) { c.meshes[0].faces = {TestOpt_Quad(0, 1, 2, 3, {0, 0, bad})}; },
         "mesh 0: its triangle 0 normal is not finite once placed"},
    };
    for (const Case& c : cases) {
        for (float bad : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(bad));
            TestOptCraft craft;
            c.change(craft, bad);
            Result r;
            run(craft.bytes(), defaults(), &r);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error.code, 4);
            EXPECT_STREQ(r.error.text, c.reason);
            EXPECT_TRUE(zeroed(r.model));
        }
        // The same craft with a finite value builds.
        TestOptCraft craft;
        c.change(craft, 1e30f);
        Result r;
        run(craft.bytes(), defaults(), &r);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error.text;
    }
}

TEST(OptModelBuild, AFiniteModelGetsFiniteRenderNormals)
{
    // A closed box whose vertices are all finite, one of them 3.0e38 OPT units out (the
    // smoothing's edge products pass the float range there): it builds, and every
    // vertex of its render mesh has a finite normal of unit length. Below 90 degrees
    // the box's face away from the far corner (z = -80, its quad 3 2 1 0) keeps its
    // own normal at its four corners.
    for (float far : {3.0e38f, -3.0e38f}) {
        SCOPED_TRACE(far);
        TestOptCraft craft;
        TestOptMesh& m = craft.meshes[0];
        const float h = 80;
        m.vertices = {-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, far, h, h, -h, h, h};
        m.faces = {TestOpt_Quad(3, 2, 1, 0, {0, 0, -1}), TestOpt_Quad(4, 5, 6, 7, {0, 0, 1}),
                   TestOpt_Quad(0, 1, 5, 4, {0, -1, 0}), TestOpt_Quad(7, 6, 2, 3, {0, 1, 0}),
                   TestOpt_Quad(0, 4, 7, 3, {-1, 0, 0}), TestOpt_Quad(1, 2, 6, 5, {1, 0, 0})};
        for (float angle : {0.0f, 30.0f, 180.0f}) {
            SCOPED_TRACE(angle);
            NimbraOptModelOptions o = defaults();
            o.smoothing_angle = angle;
            Result r;
            run(craft.bytes(), o, &r);
            ASSERT_TRUE(r.ok) << r.error.text;
            ASSERT_GT(r.model.mesh.vertex_count, 0u);
            uint32_t down = 0;
            for (uint32_t v = 0; v < r.model.mesh.vertex_count; ++v) {
                const float* n = r.model.mesh.vertices[v].normal;
                ASSERT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) << "render vertex " << v;
                EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-5f) << "render vertex " << v;
                // The model frame has the OPT's axes: the face's normal lies on z.
                if (n[0] == 0 && n[1] == 0 && std::fabs(n[2]) == 1) ++down;
            }
            if (angle < 90) {
                EXPECT_GE(down, 4u) << "the four corners of the face at z = -80";
            }
        }
    }
}

TEST(OptModelBuild, OneVertexCapWithItsReason)
{
    // The render mesh holds 65,535 vertices. A mesh of 65,535 distinct ones builds; one
    // of 65,536 or more is refused by the conversion with the mesh, the count and the
    // cap (before, a mesh past 65,536 was dropped and the refusal said only that the
    // cooked document's components were not the OPT's meshes), and so are two meshes
    // that hold 65,536 together.
    const struct {
        int32_t small;             // vertices of a first mesh (a quad), or 0 for none
        int32_t triangles, quads;  // of distinct corners: 3 vertices a triangle, 4 a quad
        const char* reason;        // null: built
        int32_t lists = 1;         // the large mesh's faces in this many face lists
    } cases[] = {
        {0, 21845, 0, nullptr},
        // The face lists of a mesh share its vertices: two lists hold the 65,535 too
        // (each list's primitive took the mesh's whole vertex list before: "merged
        // vertex count 131070 over uint16 cap").
        {0, 21845, 0, nullptr, 2},
        {0, 21844, 1, "mesh 0 has 65536 distinct vertices, more than the 65535 a flight model holds"},
        {0, 21846, 0, "mesh 0 has 65538 distinct vertices, more than the 65535 a flight model holds"},
        {4, 21844, 0, "meshes 0 to 1 have 65536 distinct vertices, more than the 65535 a flight model holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.small + c.triangles * 3 + c.quads * 4);
        TestOptCraft craft;
        if (!c.small) craft.meshes.clear();
        craft.meshes.push_back(TestOpt_DistinctCorners(c.triangles, c.quads));
        TestOptMesh& large = craft.meshes.back();
        if (c.lists > 1) {
            large.face_lists.assign((size_t)c.lists, {});
            for (size_t f = 0; f < large.faces.size(); ++f)
                large.face_lists[f * (size_t)c.lists / large.faces.size()].push_back(large.faces[f]);
        }
        Result r;
        run(craft.bytes(), defaults(), &r);
        if (!c.reason) {
            ASSERT_TRUE(r.ok) << r.error.text;
            EXPECT_EQ(r.model.mesh.vertex_count, 65535u);
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_STREQ(r.error.text, c.reason);
        EXPECT_TRUE(zeroed(r.model));
    }
}

namespace {

// A render triangle: its corners' positions and normals from the lowest position on (a
// rotation of the corners is the same triangle), and its first vertex's primitive.
struct RenderTriangle {
    std::array<std::array<float, 6>, 3> corners;
    uint32_t primitive;
    bool operator<(const RenderTriangle& o) const { return corners < o.corners; }
};

std::vector<RenderTriangle> render_triangles(const NimbraGltfMesh& m)
{
    std::vector<RenderTriangle> out;
    for (uint32_t t = 0; t + 3 <= m.index_count; t += 3) {
        RenderTriangle r{};
        for (uint32_t k = 0; k < 3; ++k) {
            const NimbraGltfVertex& v = m.vertices[m.indices[t + k]];
            r.corners[k] = {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2]};
        }
        r.primitive = m.vertices[m.indices[t]].primitive;
        const int low = (int)(std::min_element(r.corners.begin(), r.corners.end()) - r.corners.begin());
        std::rotate(r.corners.begin(), r.corners.begin() + low, r.corners.end());
        out.push_back(r);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The face list of each quad of a grid craft's face lists, in the order the faces were
// converted (list by list), two triangles each.
std::vector<uint32_t> list_of_triangles(const TestOptMesh& m)
{
    std::vector<uint32_t> out;
    for (size_t l = 0; l < m.face_lists.size(); ++l) out.insert(out.end(), 2 * m.face_lists[l].size(), (uint32_t)l);
    return out;
}

} // namespace

TEST(OptModelBuild, FaceListsShareTheirMeshsVertices)
{
    // A flat mesh of 1,000 distinct vertices whose 936 quads lie in 1, 2, 65 or 66 face
    // lists (a primitive each): the render mesh holds the mesh's vertices once (each
    // list's primitive took the whole vertex list before: 65,000 render vertices for 65
    // lists, and 66 were refused as "merged vertex count 66000 over uint16 cap"). The
    // triangles and their corners' normals are those of the one list, and each triangle
    // starts at a vertex of its own list (whose material it is drawn with).
    Result one;
    TestOptCraft single;
    single.meshes[0] = TestOpt_Grid(40, 25, 1, false);
    run(single.bytes(), defaults(), &one);
    ASSERT_TRUE(one.ok) << one.error.text;
    ASSERT_EQ(one.model.mesh.vertex_count, 1000u);
    std::vector<RenderTriangle> want = render_triangles(one.model.mesh);
    ASSERT_EQ(want.size(), 1872u);
    const struct {
        int32_t lists;
        bool interleaved;  // each quad's neighbours in other lists, else bands of quads
    } cases[] = {{65, false}, {66, false}, {65, true}, {66, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lists) + (c.interleaved ? " interleaved" : " in bands"));
        TestOptCraft craft;
        craft.meshes[0] = TestOpt_Grid(40, 25, c.lists, c.interleaved);
        Result r;
        run(craft.bytes(), defaults(), &r);
        ASSERT_TRUE(r.ok) << r.error.text;
        EXPECT_EQ(r.model.mesh.primitive_count, (uint32_t)c.lists);
        // A quad's two triangles share two corners, and the mesh has more vertices than
        // quads: every triangle finds a vertex of its own list, no copy is needed.
        EXPECT_EQ(r.model.mesh.vertex_count, 1000u);
        // The same triangles with the same corners and normals, each starting at a
        // vertex of its own face list's primitive.
        std::vector<RenderTriangle> got = render_triangles(r.model.mesh);
        ASSERT_EQ(got.size(), want.size());
        for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t].corners, want[t].corners) << t;
        const std::vector<uint32_t> lists = list_of_triangles(craft.meshes[0]);
        std::vector<uint32_t> firsts, expected = lists;
        for (uint32_t t = 0; t < r.model.mesh.index_count; t += 3)
            firsts.push_back(r.model.mesh.vertices[r.model.mesh.indices[t]].primitive);
        std::sort(firsts.begin(), firsts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(firsts, expected) << "each list's triangles start at its own vertices";
    }
}

TEST(OptModelBuild, SmoothingAcrossFaceListsIsUnchanged)
{
    // Two quads meeting at an edge, the second folded up by an angle, smoothed at an
    // angle: the corner normals are the same whether the quads share one face list or
    // lie in two (the smoothing works on the mesh, the lists only share its vertices).
    // At the shared edge a fold within the smoothing angle gives the mean of the two
    // faces' normals, a wider one each face its own.
    const float kPi = 3.14159265358979f;
    const struct {
        float fold, smoothing;  // degrees
        bool smoothed;
    } cases[] = {{0, 0, true},   {20, 0, false}, {20, 19, false}, {20, 21, true},
                 {45, 30, false}, {45, 60, true}, {90, 89, false},  {90, 180, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fold) + " at " + std::to_string(c.smoothing));
        const float a = c.fold * kPi / 180.0f;
        const float cx = 40.0f + 40.0f * std::cos(a), cz = 40.0f * std::sin(a);
        std::vector<RenderTriangle> built[2];
        for (int lists = 1; lists <= 2; ++lists) {
            TestOptCraft craft;
            TestOptMesh& m = craft.meshes[0];
            m.vertices = {0, 0, 0, 40, 0, 0, 40, 40, 0, 0, 40, 0, cx, 0, cz, cx, 40, cz};
            const OptWriterFace flat = TestOpt_Quad(0, 1, 2, 3, {0, 0, 1});
            const OptWriterFace folded = TestOpt_Quad(1, 4, 5, 2, {-std::sin(a), 0, std::cos(a)});
            if (lists == 1)
                m.faces = {flat, folded};
            else
                m.face_lists = {{flat}, {folded}};
            NimbraOptModelOptions o = defaults();
            o.smoothing_angle = c.smoothing;
            Result r;
            run(craft.bytes(), o, &r);
            ASSERT_TRUE(r.ok) << r.error.text;
            built[lists - 1] = render_triangles(r.model.mesh);
        }
        ASSERT_EQ(built[0].size(), 4u);
        ASSERT_EQ(built[1].size(), 4u);
        for (size_t t = 0; t < 4; ++t) EXPECT_EQ(built[0][t].corners, built[1][t].corners) << t;
        // The flat face's corners on the shared edge: OPT (40, y, 0) is (40 s, y s, 0) in
        // the model frame; the face's own normal there is (0, 0, -1) (the converter's
        // corner order), the mean with the folded face's cos(fold / 2) of that.
        const float mean = c.smoothed ? std::cos(a / 2) : 1.0f;
        int edge_corners = 0;
        for (const RenderTriangle& t : built[0]) {
            bool flat_face = true;
            for (const auto& corner : t.corners) flat_face = flat_face && std::fabs(corner[2]) < 1e-4f;
            if (!flat_face) continue;
            for (const auto& corner : t.corners) {
                if (std::fabs(corner[0] - 40.0f * kS) > 1e-5f) continue;
                ++edge_corners;
                EXPECT_NEAR(-corner[5], mean, 1e-5f) << "y " << corner[1];
                EXPECT_NEAR(corner[4], 0.0f, 1e-6f);
                EXPECT_NEAR(std::sqrt(corner[3] * corner[3] + corner[4] * corner[4] + corner[5] * corner[5]), 1.0f,
                            1e-5f);
            }
        }
        EXPECT_GT(edge_corners, 0);
    }
}

TEST(OptModelBuild, SemanticsComeStraightFromTheOpt)
{
    TestOptCraft craft;
    TestOptMesh& hull = craft.meshes[0];
    hull.hardpoints = {{3, {20, 20, 0}}, {9, {-41, 0, 7}}};
    hull.glows = {TestOptGlow{}};
    hull.glows[0].disabled = 1;
    TestOptMesh bridge;
    bridge.type = 7;
    bridge.target_id = 0;
    bridge.rotation = true;
    bridge.vertices = {0, 0, 10, 40, 0, 10, 0, 40, 10, 40, 40, 50};
    bridge.faces = {TestOpt_Quad(0, 1, 3, 2, {0, 0, 2}), TestOpt_Quad(1, 3, 2, -1, {0.5f, 0, 0})};
    bridge.glows = {TestOptGlow{}};
    craft.meshes.push_back(bridge);
    craft.meshes.push_back(bridge);
    Result r;
    run(craft.bytes(), defaults(), &r);
    ASSERT_TRUE(r.ok) << r.error.text;
    ASSERT_EQ(r.model.component_count, 3u);
    const NimbraFlightComponent& h = r.model.components[0];
    EXPECT_EQ(h.mesh_type, 1);
    EXPECT_EQ(h.explosion_flags, 2u);
    EXPECT_EQ(h.has_descriptor, 1);
    expect3(h.span, 40 * kS, 40 * kS, 1 * kS, "span, axes not exchanged");
    expect3(h.center, 20 * kS, 20 * kS, 0, "center");
    expect3(h.bounds_max, 40 * kS, 40 * kS, 0, "bounds max");
    expect3(h.target, 41 * kS, 82 * kS, -123 * kS, "target kept with target id 0");
    EXPECT_EQ(h.has_rotation, 0);
    ASSERT_EQ(h.hardpoint_count, 2u);
    EXPECT_EQ(h.hardpoints[1].type, 9u);
    expect3(h.hardpoints[1].position, -41 * kS, 0, 7 * kS, "hardpoint");
    ASSERT_EQ(h.vertex_count, 4u);
    expect3(h.vertices[2], 40 * kS, 40 * kS, 0, "vertex");
    ASSERT_EQ(h.triangle_count, 2u);  // the quad as (A, B, C) and (A, C, D)
    EXPECT_EQ(h.triangles[1].indices[0], 0u);
    EXPECT_EQ(h.triangles[1].indices[1], 2u);
    EXPECT_EQ(h.triangles[1].indices[2], 3u);
    expect3(h.mesh_size, 40 * kS, 40 * kS, 0, "mesh size");
    EXPECT_EQ(h.first_engine_glow, 0u);
    EXPECT_EQ(h.engine_glow_count, 1u);

    const NimbraFlightComponent& b = r.model.components[1];
    ASSERT_EQ(b.has_rotation, 1);
    expect3(b.pivot, 10 * kS, 20 * kS, 30 * kS, "pivot");
    expect3(b.rotation_axis, 0, 0, 32767.0f / 32768.0f, "rotation axis");
    expect3(b.up_axis, 32767.0f / 32768.0f, 0, 0, "up axis");
    ASSERT_EQ(b.triangle_count, 3u);
    expect3(b.triangles[0].normal, 0, 0, 2, "normal as stored");
    expect3(b.triangles[2].normal, 0.5f, 0, 0, "normal as stored");
    EXPECT_EQ(b.first_engine_glow, 1u);
    EXPECT_EQ(r.model.bridge_component, 1);

    ASSERT_EQ(r.model.engine_glow_count, 3u);
    const NimbraEngineGlow& off = r.model.engine_glows[0];
    EXPECT_EQ(off.enabled, 0);
    EXPECT_EQ(r.model.engine_glows[1].enabled, 1);
    EXPECT_EQ(r.model.engine_glows[2].component, 2u);
    expect3(off.position, 10 * kS, 20 * kS, 30 * kS, "glow position");
    expect3(off.axis_z, 0, 0, 1, "glow z axis made unit");
    expect3(off.axis_y, 0, 1, 0, "glow y axis made unit");
    expect3(off.axis_x, 1, 0, 0, "glow x axis made unit");
    EXPECT_FLOAT_EQ(off.size_x, 4 * kS);
    EXPECT_FLOAT_EQ(off.size_y, 6 * kS);
    EXPECT_FLOAT_EQ(off.size_z, 10 * kS);
    EXPECT_FLOAT_EQ(off.core_color[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(off.core_color[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(off.core_color[3], 1.0f);
    EXPECT_FLOAT_EQ(off.outer_color[0], 1.0f);
    EXPECT_FLOAT_EQ(off.outer_color[3], 0x80 / 255.0f);

    expect3(r.model.bounds_min, 0, 0, 0, "model min");
    expect3(r.model.bounds_max, 40 * kS, 40 * kS, 50 * kS, "model max");
    EXPECT_FLOAT_EQ(r.model.max_extent, 50 * kS);

    // The render mesh: every component in the cooked document, RGBA8 atlases.
    EXPECT_GT(r.model.mesh.vertex_count, 0u);
    EXPECT_EQ(r.model.mesh.index_count, 3u * (2 + 3 + 3));
    for (const NimbraGltfAtlas& a : r.model.mesh.atlases) EXPECT_GT(a.size, 0u);
}

TEST(OptModelBuild, EmissiveIntensity)
{
    TestOptCraft craft;
    craft.meshes[0].texture = "glow";
    TestOptMesh plain;
    craft.meshes.push_back(plain);
    struct Case {
        uint8_t emissive;
        float intensity;
        float strength;
    };
    for (const Case c : {Case{1, 2, 2}, Case{1, 0.5f, 0.5f}, Case{0, 2, 1}}) {
        SCOPED_TRACE(std::to_string(c.emissive) + " " + std::to_string(c.intensity));
        NimbraOptModelOptions o = defaults();
        o.emissive = c.emissive;
        o.emissive_intensity = c.intensity;
        Result r;
        run(craft.bytes(), o, &r);
        ASSERT_TRUE(r.ok) << r.error.text;
        // Materials: "hull", "glow", "Mat_Untextured".
        ASSERT_EQ(r.model.mesh.material_count, 3u);
        const NimbraGltfMaterial& glow = r.model.mesh.materials[1];
        EXPECT_EQ(glow.legacy_srgb_srcalpha, c.emissive);
        EXPECT_FLOAT_EQ(glow.emissive_strength, c.strength);
        EXPECT_FLOAT_EQ(r.model.mesh.materials[0].emissive_strength, 1.0f);
        EXPECT_FLOAT_EQ(r.model.mesh.materials[2].emissive_strength, 1.0f);
    }
}

// The cooked materials name a texture only in the channels the atlases hold one for
// them: an OPT texture's material its base colour (and its emissive map when the
// emissive option decoded one), the untextured material none; the factors are the
// converter's (metallic 0, roughness 1; grey 0.6 for the untextured one).
TEST(OptModelBuild, CookedMaterialsTellWhichChannelsHaveATexture)
{
    TestOptCraft craft;
    craft.meshes[0].texture = "glow";
    TestOptMesh plain;
    craft.meshes.push_back(plain);
    for (const uint8_t emissive : {1, 0}) {
        SCOPED_TRACE(std::to_string(emissive));
        NimbraOptModelOptions o = defaults();
        o.emissive = emissive;
        Result r;
        run(craft.bytes(), o, &r);
        ASSERT_TRUE(r.ok) << r.error.text;
        // Materials: "hull", "glow", "Mat_Untextured".
        ASSERT_EQ(r.model.mesh.material_count, 3u);
        const uint32_t want[3] = {1u, emissive ? 1u | 8u : 1u, 0u};
        for (uint32_t i = 0; i < 3; ++i) {
            const NimbraGltfMaterial& m = r.model.mesh.materials[i];
            EXPECT_EQ(m.textured, want[i]) << i;
            EXPECT_EQ(m.metallic_factor, 0.0f) << i;
            EXPECT_EQ(m.roughness_factor, 1.0f) << i;
            EXPECT_EQ(m.uv_transform[2][2], 0.0f) << i << ": no metallic-roughness transform";
        }
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r.model.mesh.materials[2].base_color_factor[k], 0.6f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.model.mesh.materials[2].uv_transform[0][k], 0.0f);
    }
}

namespace {

struct ReadBack {
    NimbraFlightModel model{};
};

int read_back(void* user, NimbraGltf* cooked)
{
    return NimbraFlightModel_BuildData(cooked, "converted", &((ReadBack*)user)->model, nullptr, 0) ? 1 : 0;
}

bool provide(void* user, int32_t image, NimbraGltfCookImage* out)
{
    OptGltfImageView view{};
    if (!OptGltf_ImageView((const OptGltf*)user, image, &view)) return false;
    *out = {view.pixels, (int32_t)view.width, (int32_t)view.height};
    return true;
}

} // namespace

TEST(OptModelBuild, OptVertexEqualsTheVertexReadBackFromTheConvertedGltf)
{
    TestOptCraft craft;
    craft.meshes[0].vertices = {-41, 7, 13, 40, 0, 0, 40, 40, 0, 0, 40, 0};
    craft.meshes[0].hardpoints = {{5, {3, -11, 29}}};
    const std::vector<uint8_t> bytes = craft.bytes();
    Result direct;
    run(bytes, defaults(), &direct);
    ASSERT_TRUE(direct.ok) << direct.error.text;

    char text[OPT_ERROR_SIZE] = "";
    OptModel* opt = opt_load_memory(bytes.data(), bytes.size(), text);
    ASSERT_NE(opt, nullptr) << text;
    OptGltfOptions convert{30, 1, 1, nullptr, 0};
    OptGltf* converted = nullptr;
    char converter[OPT_GLTF_ERROR_SIZE] = "";
    ASSERT_TRUE(OptGltf_BuildMemory(opt, "converted", &convert, &converted, converter)) << converter;
    NimbraGltfCookOptions cook{};
    nimbra_gltf_cook_default_options(&cook);
    cook.format = 1;
    cook.zstd = 0;
    ReadBack back;
    EXPECT_EQ(nimbra_gltf_cook_data(OptGltf_Data(converted), "converted", provide, converted, read_back, &back, &cook), 1);
    OptGltf_Free(converted);
    opt_free(opt);
    ASSERT_EQ(back.model.component_count, 1u);
    const NimbraFlightComponent& a = direct.model.components[0];
    const NimbraFlightComponent& g = back.model.components[0];
    bool found = false;
    for (uint32_t v = 0; v < g.vertex_count; ++v) {
        if (std::fabs(g.vertices[v][0] - a.vertices[0][0]) < 1e-6f && std::fabs(g.vertices[v][1] - a.vertices[0][1]) < 1e-6f &&
            std::fabs(g.vertices[v][2] - a.vertices[0][2]) < 1e-6f)
            found = true;
    }
    EXPECT_TRUE(found) << "(" << a.vertices[0][0] << ", " << a.vertices[0][1] << ", " << a.vertices[0][2] << ")";
    expect3(a.vertices[0], -41 * kS, 7 * kS, 13 * kS, "OPT vertex");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(g.mesh_bounds_min[k], a.mesh_bounds_min[k], 1e-6f) << k;
        EXPECT_NEAR(g.mesh_bounds_max[k], a.mesh_bounds_max[k], 1e-6f) << k;
        EXPECT_NEAR(g.hardpoints[0].position[k], a.hardpoints[0].position[k], 1e-6f) << k;
    }
    NimbraFlightModel_Free(&back.model);
}
