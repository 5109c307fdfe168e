// Flight models from cooked GLBs: the contract, the semantics under the world matrix
// and the render mesh.
#include "assets/flight_model.h"

#include "assets/nimbra_gltf.h"
#include "assets/support/flight_glb_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The opening shared by the log lines of contract refusals. Tests count it to tell these from
// failures of reading or parsing, which log nothing under this tag.
const char* const kContract = "[flight_model] 'craft.glb' has an invalid NIMBRA_flight_model contract";

// The result of one build, kept past the log capture. The destructor frees the model whether or
// not the build succeeded, so pass it by pointer: a copy would hand the same arrays to two
// destructors.
struct Loaded {
    bool ok = false;
    NimbraFlightModel model{};
    size_t contract_lines = 0;
    std::string error;                   // the reason of a refusal
    std::vector<std::string> lines;      // every line logged
    ~Loaded() { NimbraFlightModel_Free(&model); }
};

// The error buffer starts as "stale", so a build that succeeds without clearing it is caught by
// the checks for an empty error. The log lines are copied out because the capture ends with this
// function.
void load_bytes(const std::vector<uint8_t>& bytes, Loaded* out)
{
    VekTestLogCapture log;
    char error[NIMBRA_GLTF_ERROR_SIZE] = "stale";
    out->ok = NimbraFlightModel_BuildMemory(bytes.data(), bytes.size(), "craft.glb", &out->model, error, sizeof error);
    out->error = error;
    out->contract_lines = log.count(kContract);
    for (const VekTestLogLine& l : log.lines()) out->lines.push_back(l.text);
}

// ASSERT_FALSE returns from this helper only, which is why it is void and fills a pointer. The
// calling test goes on, with ok still false.
void load(const TestGlb& spec, Loaded* out)
{
    const std::vector<uint8_t> bytes = spec.glb();
    ASSERT_FALSE(bytes.empty());
    load_bytes(bytes, out);
}

// Compares raw bytes, so counts, pointers and padding must all be zero. A refused build may leave
// no pointer behind that a later free could follow.
bool zeroed(const NimbraFlightModel& m)
{
    const NimbraFlightModel zero{};
    return memcmp(&m, &zero, sizeof m) == 0;
}

TestGlbNode hardpoint(const std::string& type = "3")
{
    TestGlbNode n;
    n.extension = "{\"role\":\"hardpoint\",\"type\":" + type + "}";
    n.translation = {0, 0, 1};
    return n;
}

// The extra text lands directly behind the last member, so it must begin with its own comma, as in
// ,"enabled":false.
TestGlbNode glow(const std::string& extra = "")
{
    TestGlbNode n;
    n.extension = "{\"role\":\"engineGlow\",\"coreColor\":[1,0.5,0.25,1],\"outerColor\":[0,0,0,0.5]" + extra + "}";
    return n;
}

// The tolerance is absolute: it absorbs the rounding of the 0.7071 quaternions and lets -0 match
// 0, but it suits only values of ordinary size.
void expect3(const float* got, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(got[0], x, 1e-5) << what;
    EXPECT_NEAR(got[1], y, 1e-5) << what;
    EXPECT_NEAR(got[2], z, 1e-5) << what;
}

} // namespace

TEST(FlightModel, FixturesAreSmall)
{
    TestGlb spec;
    spec.components.resize(2);
    spec.components[0].children = {hardpoint(), glow()};
    EXPECT_LT(spec.glb().size(), 2048u);
}

TEST(FlightModel, Contract)
{
    // Each change is applied to a fresh default model. It is a plain function pointer, so the
    // lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*change)(TestGlb&);
        bool ok;
        const char* reason;  // after "'craft.glb' has an invalid NIMBRA_flight_model contract: "
    };
    // The node numbers in the reasons follow the builder's order: the root is 0, the only
    // component 1, and its first child 2. A loose node is also 2 when the component has no child.
    // Limits are tried from both sides: 50 components pass here and 51 fail in the next test, type
    // 39 passes and 40 fails, and a root scale off by 0.0000005 counts as uniform while one off by
    // 0.001 does not.
    const Case cases[] = {
        {"the plain model", [](TestGlb&) {}, true, ""},
        {"root without children", [](TestGlb& s) { s.components.clear(); }, false,
         "the model root, node 0, has no components"},
        {"50 components", [](TestGlb& s) { s.components.assign(50, TestGlbComponent{}); }, true, ""},
        {"root scale not uniform", [](TestGlb& s) { s.root_scale = {2, 2, 2.001}; }, false,
         "the model root, node 0, has a transform that is not finite or a scale that is not positive and uniform"},
        {"root scale uniform", [](TestGlb& s) { s.root_scale = {2, 2, 2.0000005}; }, true, ""},
        {"component scale negative", [](TestGlb& s) { s.components[0].scale = {-1, -1, -1}; }, false,
         "node 1 (component): its scale is not positive and uniform"},
        {"hardpoint type 39.0", [](TestGlb& s) { s.components[0].children = {hardpoint("39.0")}; }, true, ""},
        {"hardpoint type 39.5", [](TestGlb& s) { s.components[0].children = {hardpoint("39.5")}; }, false,
         "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"hardpoint type 40", [](TestGlb& s) { s.components[0].children = {hardpoint("40")}; }, false,
         "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"hardpoint rotated 90 degrees",
         [](TestGlb& s) {
             TestGlbNode h = hardpoint();
             // A turn of 90 degrees about Z. A hardpoint keeps only a type and a position, so its
             // node may neither turn nor scale.
             h.rotation = {0, 0, 0.70710678, 0.70710678};
             s.components[0].children = {h};
         },
         false, "node 2 (hardpoint): it is turned"},
        {"hardpoint scaled 2",
         [](TestGlb& s) {
             TestGlbNode h = hardpoint();
             h.scale = {2, 2, 2};
             s.components[0].children = {h};
         },
         false, "node 2 (hardpoint): it is scaled"},
        {"child without the extension",
         [](TestGlb& s) {
             TestGlbNode n;
             s.components[0].children = {n};
         },
         false,
         "node 2: a child of a component whose role is none, not hardpoint or engine glow"},
        {"child of an unknown role",
         [](TestGlb& s) {
             TestGlbNode n;
             n.extension = "{\"role\":\"turret\"}";
             s.components[0].children = {n};
         },
         false,
         "node 2: its NIMBRA_flight_model extension is not an object with a known role"},
        {"glow enabled given as 1", [](TestGlb& s) { s.components[0].children = {glow(",\"enabled\":1")}; }, false,
         "node 2 (engine glow): \"enabled\" is not a boolean"},
        {"glow enabled false", [](TestGlb& s) { s.components[0].children = {glow(",\"enabled\":false")}; }, true, ""},
        {"targetId 5 without target",
         [](TestGlb& s) { s.components[0].extension = "{\"role\":\"component\",\"meshType\":1,\"targetId\":5}"; },
         false,
         "node 1 (component): \"targetId\" is not 0 and \"target\" is missing"},
        {"target without targetId",
         [](TestGlb& s) {
             // The reverse of the case before is legal: the target is accepted and then dropped,
             // as BoundsDefaultToTheGeometryAndTargetNeedsAnId shows.
             s.components[0].extension = "{\"role\":\"component\",\"meshType\":1,\"target\":[1,2,3]}";
         },
         true, ""},
        {"span without boundsMax",
         [](TestGlb& s) {
             s.components[0].extension = "{\"role\":\"component\",\"meshType\":1,\"span\":[1,1,1],\"center\":[0,0,0],"
                                         "\"boundsMin\":[0,0,0]}";
         },
         false,
         "node 1 (component): \"span\", \"center\", \"boundsMin\" and \"boundsMax\" are not all four given"},
        {"negative span",
         [](TestGlb& s) {
             // All four members are present here, so the sign of the span is the only thing left
             // to refuse.
             s.components[0].extension = "{\"role\":\"component\",\"meshType\":1,\"span\":[1,-1,1],\"center\":[0,0,0],"
                                         "\"boundsMin\":[0,0,0],\"boundsMax\":[1,1,1]}";
         },
         false,
         "node 1 (component): \"span\" is not 3 numbers of at least 0"},
        {"loose node without the extension", [](TestGlb& s) { s.loose = {TestGlbNode{}}; }, true, ""},
        {"loose node of role model",
         [](TestGlb& s) {
             TestGlbNode n;
             n.extension = "{\"role\":\"model\"}";
             s.loose = {n};
         },
         false, "node 2: a second model root"},
        {"index count not a multiple of 3",
         [](TestGlb& s) {
             TestGlbPrimitive p;
             // Four vertices keep all four indices in range, so only their number, which 3 does
             // not divide, is wrong.
             p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
             p.indices = {0, 1, 2, 3};
             s.components[0].primitives = {p};
         },
         false,
         "node 1 (component 0): primitive 0 has 4 indices, not whole triangles"},
        {"atlas missing", [](TestGlb& s) { s.atlases.pop_back(); }, false,
         "missing atlas image 'atlas_emissive'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestGlb spec;
        c.change(spec);
        Loaded l;
        load(spec, &l);
        EXPECT_EQ(l.ok, c.ok);
        // A refusal logs exactly one contract line and a success none, so a reason reported twice
        // on its way out would fail too.
        EXPECT_EQ(l.contract_lines, c.ok ? 0u : 1u);
        if (!c.ok) {
            EXPECT_TRUE(zeroed(l.model));
            // The reason reaches the caller and the log line alike.
            const std::string reason = std::string("'craft.glb' has an invalid NIMBRA_flight_model contract: ") + c.reason;
            EXPECT_EQ(l.error, reason);
            EXPECT_EQ(std::count(l.lines.begin(), l.lines.end(), "[flight_model] " + reason), 1);
        } else {
            EXPECT_EQ(l.error, "");
        }
    }
}

TEST(FlightModel, FiftyOneComponentsAreRefused)
{
    // A document of 51 components breaks the contract; as a file it holds 51 meshes and
    // is refused before it is parsed, one mesh over the cap.
    TestGlb spec;
    spec.components.assign(51, TestGlbComponent{});
    // The document is built in memory and handed straight to the model builder. This passes by the
    // parser's cap on meshes, which would otherwise refuse it before the contract's own limit of
    // components is reached.
    NimbraGltf* document = spec.document();
    ASSERT_NE(document, nullptr);
    {
        VekTestLogCapture log;
        NimbraFlightModel model{};
        // A caller that wants no reason may pass a null buffer of size 0; the log line is still
        // written.
        EXPECT_FALSE(NimbraFlightModel_BuildData(document, "craft.glb", &model, nullptr, 0));
        EXPECT_EQ(log.count(kContract), 1u);
        EXPECT_TRUE(zeroed(model));
    }
    // The build does not take the document over: the test still owns it after the refusal and
    // frees it.
    NimbraGltf_Free(document);
    const std::vector<uint8_t> bytes = spec.glb();
    char error[NIMBRA_GLTF_ERROR_SIZE];
    EXPECT_EQ(NimbraGltf_ParseMemory(bytes.data(), bytes.size(), "craft.glb", error, sizeof error), nullptr);
    EXPECT_STREQ(error, "glTF 'craft.glb': the document has 51 meshes, at most 50");
    Loaded l;
    load(spec, &l);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(zeroed(l.model));
}

TEST(FlightModel, ExternalBufferIsRefusedSilently)
{
    // The test takes a good GLB apart and puts it together again with a second buffer that names a
    // file. In a GLB the header fills bytes 0 to 11 with the total length at 8, the JSON chunk's
    // length stands at 12, its type at 16 and its text from 20.
    std::vector<uint8_t> glb = TestGlb().glb();
    uint32_t json_length;
    memcpy(&json_length, &glb[12], 4);
    std::string json((const char*)&glb[20], json_length);
    const size_t buffers = json.find("\"buffers\":[");
    ASSERT_NE(buffers, std::string::npos);
    // The first closing bracket after the start of the list must be the list's own, which holds as
    // long as no buffer object contains an array.
    json.insert(json.find(']', buffers), ",{\"byteLength\":4,\"uri\":\"ext.bin\"}");
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
    // Taken after the padding, since a chunk's length must be a multiple of 4 and counts the
    // trailing spaces.
    const uint32_t length = (uint32_t)json.size();
    out.insert(out.end(), (const uint8_t*)&length, (const uint8_t*)&length + 4);
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    // Whatever followed the old JSON chunk, the binary chunk with its header, is copied unchanged.
    out.insert(out.end(), glb.begin() + 20 + json_length, glb.end());
    const uint32_t total = (uint32_t)out.size();
    // The header's total length has to match the longer file, or the loader could refuse it for
    // that and never reach the external buffer.
    memcpy(&out[8], &total, 4);
    VekTestLogCapture log;
    NimbraFlightModel model{};
    char error[NIMBRA_GLTF_ERROR_SIZE] = "";
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(out.data(), out.size(), "craft.glb", &model, error, sizeof error));
    EXPECT_TRUE(zeroed(model));
    EXPECT_STREQ(error, "glTF 'craft.glb': File not found : ext.bin");
    // The refusal comes from reading the glTF, before any contract is checked, so the reason goes
    // to the caller only.
    EXPECT_EQ(log.count("[flight_model]"), 0u);
    // The unchanged bytes load.
    ASSERT_TRUE(NimbraFlightModel_BuildMemory(glb.data(), glb.size(), "craft.glb", &model, error, sizeof error));
    // The buffer still held the earlier refusal, so this also proves that success clears it.
    EXPECT_STREQ(error, "");
    NimbraFlightModel_Free(&model);
}

TEST(FlightModel, MissingArgumentsFailSilently)
{
    const std::vector<uint8_t> glb = TestGlb().glb();
    NimbraFlightModel model{};
    VekTestLogCapture log;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(nullptr, glb.size(), "a", &model, error, sizeof error));
    EXPECT_STREQ(error, "the model file is empty");
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(glb.data(), 0, "a", &model, error, sizeof error));
    EXPECT_STREQ(error, "the model file is empty");
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(glb.data(), glb.size(), "", &model, error, sizeof error));
    EXPECT_STREQ(error, "the model has no name or no record to fill");
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(glb.data(), glb.size(), "a", nullptr, error, sizeof error));
    EXPECT_STREQ(error, "the model has no name or no record to fill");
    // Nine bytes short, the data no longer fills the length its header states. This call also
    // covers a failure with no error buffer.
    EXPECT_FALSE(NimbraFlightModel_BuildMemory(glb.data(), glb.size() - 9, "a", &model, nullptr, 0));
    EXPECT_EQ(log.count("[flight_model]"), 0u);
    NimbraFlightModel_Free(nullptr);
}

// Follows one component through every placed value. Points take the translation, turn, scale and
// change of frame; directions take only the turn and the frame. The change of frame mirrors, so it
// alters handedness as well.
TEST(FlightModel, ComponentUnderARotatedUniformlyScaledRoot)
{
    TestGlb spec;
    spec.root_rotation = {0, 0.70710678118654752, 0, 0.70710678118654752};  // 90 degrees about glTF Y
    spec.root_scale = {1.5, 1.5, 1.5};
    TestGlbComponent& c = spec.components[0];
    c.translation = {1, 0, 0};
    c.extension = "{\"role\":\"component\",\"meshType\":9,\"explosionFlags\":6,\"targetId\":2,\"target\":[0,0,1],"
                  "\"span\":[1,2,3],\"center\":[0,1,0],\"boundsMin\":[-1,-2,-3],\"boundsMax\":[1,2,3],"
                  "\"rotation\":{\"pivot\":[0,0,0],\"rotationAxis\":[1,0,0],\"directionAxis\":[0,1,0],"
                  "\"upAxis\":[0,0,1]}}";
    c.children = {hardpoint("7")};
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.model.component_count, 1u);
    const NimbraFlightComponent& k = l.model.components[0];
    EXPECT_EQ(k.mesh_type, 9);
    EXPECT_EQ(k.explosion_flags, 6u);
    EXPECT_EQ(k.target_id, 2);
    EXPECT_EQ(k.has_descriptor, 1);
    // Component point p: 1.5 x R(p + (1, 0, 0)) with R (x, y, z) -> (z, y, -x), then
    // (X, Y, Z) -> (-X, -Z, Y).
    expect3(k.center, 0, 1.5, 1.5, "center");
    // A span is a size, so it ignores the translation and stays positive: (1, 2, 3) turns to (3,
    // 2, 1), grows to (4.5, 3, 1.5), and the frame swaps the last two.
    expect3(k.span, 4.5, 1.5, 3, "span");
    // The corners cannot be mapped one by one, because a flipped axis swaps its ends. Along the
    // source x, -1 to 1 becomes 0 to 2 after the translation and 0 to 3 after the scale, which is
    // the second axis here.
    expect3(k.bounds_min, -4.5, 0, -3, "bounds min");
    expect3(k.bounds_max, 4.5, 3, 3, "bounds max");
    expect3(k.target, -1.5, 1.5, 0, "target");
    ASSERT_EQ(k.has_rotation, 1);
    expect3(k.pivot, 0, 1.5, 0, "pivot");
    // An axis stays at unit length under the scale of 1.5 and ignores the translation: (1, 0, 0)
    // turns to (0, 0, -1), which the frame makes (0, 1, 0).
    expect3(k.rotation_axis, 0, 1, 0, "rotation axis");
    expect3(k.direction_axis, 0, 0, 1, "direction axis");
    expect3(k.up_axis, -1, 0, 0, "up axis");
    ASSERT_EQ(k.vertex_count, 3u);
    expect3(k.vertices[0], 0, 1.5, 0, "vertex 0");
    expect3(k.vertices[1], 0, 3, 0, "vertex 1");
    expect3(k.vertices[2], 0, 1.5, 3, "vertex 2");
    ASSERT_EQ(k.triangle_count, 1u);
    // The source normal (0, 0, 1) turns to (1, 0, 0) and becomes (-1, 0, 0). As the frame mirrors
    // and the index order is kept, a right-handed cross product of the placed vertices would point
    // the other way.
    expect3(k.triangles[0].normal, -1, 0, 0, "normal");
    EXPECT_EQ(k.triangles[0].indices[2], 2u);
    // The mesh bounds come from the vertices, apart from the declared bounds checked above: y runs
    // from 1.5 to 3 and z from 0 to 3, so the size is (0, 1.5, 3) and the center their midpoint.
    expect3(k.mesh_bounds_min, 0, 1.5, 0, "mesh min");
    expect3(k.mesh_bounds_max, 0, 3, 3, "mesh max");
    expect3(k.mesh_size, 0, 1.5, 3, "mesh size");
    expect3(k.mesh_center, 0, 2.25, 1.5, "mesh center");
    ASSERT_EQ(k.hardpoint_count, 1u);
    EXPECT_EQ(k.hardpoints[0].type, 7u);
    expect3(k.hardpoints[0].position, -1.5, 1.5, 0, "hardpoint");
    // The largest side of the mesh, 3, and not the declared span's 4.5.
    EXPECT_FLOAT_EQ(l.model.max_extent, 3);
    // With no component of mesh type 7 there is no bridge, which is -1 because 0 is a valid index.
    EXPECT_EQ(l.model.bridge_component, -1);
    EXPECT_EQ(l.model.mesh.vertex_count, 3u);
    expect3(l.model.mesh.vertices[2].position, 0, 1.5, 3, "render vertex");
}

TEST(FlightModel, BoundsDefaultToTheGeometryAndTargetNeedsAnId)
{
    TestGlb spec;
    spec.components[0].extension = "{\"role\":\"component\",\"meshType\":1,\"target\":[1,2,3]}";
    spec.components[0].translation = {0.5, 0, 0};
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    const NimbraFlightComponent& k = l.model.components[0];
    // Without a targetId the target (1, 2, 3) is not kept, and the field stays zero.
    expect3(k.target, 0, 0, 0, "target");
    // Vertices (0.5, 0, 0), (1.5, 0, 0), (0.5, 2, 0) -> (-0.5, 0, 0), (-1.5, 0, 0), (-0.5, 0, 2).
    expect3(k.bounds_min, -1.5, 0, 0, "bounds min");
    expect3(k.bounds_max, -0.5, 0, 2, "bounds max");
    expect3(k.span, 1, 0, 2, "span");
    expect3(k.center, -1, 0, 1, "center");
    EXPECT_FLOAT_EQ(l.model.max_extent, 2);
}

TEST(FlightModel, EngineGlows)
{
    TestGlb spec;
    TestGlbNode flipped = glow();
    // A glow, unlike a hardpoint, may have a scale that is uneven or negative.
    flipped.scale = {0.5, 2, -1};
    flipped.translation = {1, 2, 3};
    spec.components.resize(2);
    spec.components[0].children = {hardpoint(), glow(",\"enabled\":false")};
    spec.components[1].children = {flipped, glow()};
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.model.engine_glow_count, 3u);
    // The glows of all components lie in one array in component order, and each component names
    // its range by first index and count. The hardpoint before the first glow takes no slot:
    // component 0 has index 0, component 1 has 1 and 2.
    EXPECT_EQ(l.model.components[0].first_engine_glow, 0u);
    EXPECT_EQ(l.model.components[0].engine_glow_count, 1u);
    EXPECT_EQ(l.model.components[1].first_engine_glow, 1u);
    EXPECT_EQ(l.model.components[1].engine_glow_count, 2u);
    const NimbraEngineGlow& off = l.model.engine_glows[0];
    EXPECT_EQ(off.enabled, 0);
    EXPECT_EQ(off.component, 0u);
    EXPECT_FLOAT_EQ(off.core_color[1], 0.5f);
    EXPECT_FLOAT_EQ(off.outer_color[3], 0.5f);
    const NimbraEngineGlow& g = l.model.engine_glows[1];
    // This glow does not give "enabled", so a missing member means that it is on.
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(g.component, 1u);
    expect3(g.position, -1, -3, 2, "position");
    EXPECT_FLOAT_EQ(g.size_x, 0.5f);
    EXPECT_FLOAT_EQ(g.size_y, 2.0f);
    // The size keeps the sign of the scale. Dividing the column by that signed size gives the axis
    // back unflipped, so size times axis still yields the mirrored column.
    EXPECT_FLOAT_EQ(g.size_z, -1.0f);
    expect3(g.axis_x, -1, 0, 0, "axis x");
    expect3(g.axis_y, 0, 0, 1, "axis y");
    expect3(g.axis_z, 0, -1, 0, "axis z");  // the Z column (0, 0, -1) over -1
}

TEST(FlightModel, PlacedValuesMustBeFinite)
{
    // Values finite as written (doubles in the document) that placing turns into an
    // infinity or a NaN: each such model is refused with the value's node and name,
    // and its twin with a value ten times nearer is built.
    struct Case {
        const char* what;
        void (*change)(TestGlb&, bool far);
        const char* reason;  // after "'craft.glb' has an invalid NIMBRA_flight_model contract: "
    };
    // The largest float is about 3.4028e38. So 1e300 overflows as soon as it is narrowed, while
    // 3.4e38 fits as written and overflows only when the scale of 10 is applied. A glow is
    // numbered among the glows of its component, so the one behind a hardpoint is still glow 0.
    const Case cases[] = {
        {"a hardpoint translated by 1e300",
         [](TestGlb& s, bool far) {
             TestGlbNode h = hardpoint();
             h.translation = {far ? 1e300 : 1e37, 0, 0};
             s.components[0].children = {h};
         },
         "node 1 (component 0): its hardpoint 0 is not finite once placed"},
        {"a target of 3.4e38 under scale 10",
         [](TestGlb& s, bool far) {
             s.components[0].scale = {10, 10, 10};
             s.components[0].extension = std::string("{\"role\":\"component\",\"meshType\":1,\"targetId\":1,\"target\":[") +
                                         (far ? "3.4e38" : "3.4e37") + ",0,0]}";
         },
         "node 1 (component 0): its target is not finite once placed"},
        {"a pivot of 3.4e38 under scale 10",
         [](TestGlb& s, bool far) {
             s.components[0].scale = {10, 10, 10};
             s.components[0].extension =
                 std::string("{\"role\":\"component\",\"meshType\":1,\"rotation\":{\"pivot\":[0,") +
                 (far ? "3.4e38" : "3.4e37") +
                 ",0],\"rotationAxis\":[1,0,0],\"directionAxis\":[0,1,0],\"upAxis\":[0,0,1]}}";
         },
         "node 1 (component 0): its pivot is not finite once placed"},
        {"an engine glow translated by 1e300",
         [](TestGlb& s, bool far) {
             TestGlbNode g = glow();
             g.translation = {0, 0, far ? 1e300 : 1e37};
             s.components[0].children = {hardpoint(), g};
         },
         "node 1 (component 0): its engine glow 0 is not finite once placed"},
        {"vertices 6e38 apart",
         [](TestGlb& s, bool far) {
             TestGlbPrimitive p;
             const float x = far ? 3e38f : 3e37f;
             // Each vertex is finite by itself; only the difference of 3e38 and -3e38 overflows,
             // so the check has to cover derived values such as the size too.
             p.positions = {0, 0, 0, 1, 0, 0, 0, 2, 0, x, 0, 0, -x, 0, 0};
             s.components[0].primitives = {p};
         },
         "node 1 (component 0): its mesh size is not finite once placed"},
        {"a second component's normal of 3.4e38 under scale 10",
         [](TestGlb& s, bool far) {
             TestGlbComponent c;
             c.scale = {10, 10, 10};
             // Render vertices are numbered across the whole model: the first component holds 0 to
             // 2, so the second vertex here is 4. Its normal's x of 3.4e38 times 10 overflows.
             c.primitives[0].normals = {0, 0, 1, far ? 3.4e38f : 3.4e37f, 0, 0, 0, 0, 1};
             s.components.push_back(c);
         },
         "node 2 (component 1): its render vertex 4 normal is not finite once placed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The near twin has the same shape and must load, which shows that the size of the value
        // alone causes the refusal.
        for (bool far : {false, true}) {
            TestGlb spec;
            c.change(spec, far);
            Loaded l;
            load(spec, &l);
            if (!far) {
                EXPECT_TRUE(l.ok) << l.error;
                continue;
            }
            EXPECT_FALSE(l.ok);
            EXPECT_TRUE(zeroed(l.model));
            const std::string reason = std::string("'craft.glb' has an invalid NIMBRA_flight_model contract: ") + c.reason;
            EXPECT_EQ(l.error, reason);
            EXPECT_EQ(std::count(l.lines.begin(), l.lines.end(), "[flight_model] " + reason), 1);
        }
    }
}

TEST(FlightModel, FindNonFiniteChecksTheRenderMeshNormals)
{
    // The semantics of two components are finite; the render mesh's vertex 2, of
    // component 1, has a normal whose y is a NaN or an infinity.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        // The model is put together by hand from arrays on the stack, so it must not be given to
        // NimbraFlightModel_Free. The zeroed components have no geometry or glows that could fail
        // first.
        NimbraFlightComponent components[2]{};
        NimbraGltfVertex vertices[3]{};
        for (uint32_t v = 0; v < 3; ++v) {
            vertices[v].normal[2] = 1;
            // Each render vertex carries the index of its component as a float, and the check
            // reports that value: vertex 0 belongs to component 0, the other two to component 1.
            vertices[v].component = v == 0 ? 0.0f : 1.0f;
        }
        NimbraFlightModel model{};
        model.component_count = 2;
        model.components = components;
        model.mesh.vertices = vertices;
        model.mesh.vertex_count = 3;
        // Both outputs start with junk, so the clean pass proves that they are reset to -1 and an
        // empty text.
        int32_t component = -7;
        char what[64] = "stale";
        EXPECT_TRUE(NimbraFlightModel_FindNonFinite(&model, &component, what, sizeof what));
        EXPECT_EQ(component, -1);
        EXPECT_STREQ(what, "");
        vertices[2].normal[1] = bad;
        EXPECT_FALSE(NimbraFlightModel_FindNonFinite(&model, &component, what, sizeof what));
        EXPECT_EQ(component, 1);
        EXPECT_STREQ(what, "render vertex 2 normal");
        // Only the first is named.
        vertices[1].normal[0] = bad;
        EXPECT_FALSE(NimbraFlightModel_FindNonFinite(&model, &component, what, sizeof what));
        EXPECT_STREQ(what, "render vertex 1 normal");
    }
}

TEST(FlightModel, DegenerateTrianglesAreDroppedAndVerticesKept)
{
    TestGlb spec;
    TestGlbPrimitive flat;
    flat.positions = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 0, 0};
    // Both triangles have no area: corners 0, 1 and 2 lie on one line, and the other names corner
    // 0 twice.
    flat.indices = {0, 1, 2, 0, 0, 3};
    spec.components[0].primitives = {flat};
    TestGlbComponent bridge;
    bridge.extension = "{\"role\":\"component\",\"meshType\":7}";
    TestGlbPrimitive mixed = flat;
    // The first triangle is flat again, but 0, 3, 1 spans an area and is kept.
    mixed.indices = {0, 1, 2, 0, 3, 1};
    bridge.primitives = {TestGlbPrimitive{}, mixed};
    spec.components.push_back(bridge);
    spec.components.push_back(bridge);
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.model.components[0].vertex_count, 4u);
    EXPECT_EQ(l.model.components[0].triangle_count, 0u);
    const NimbraFlightComponent& b = l.model.components[1];
    // The default primitive brings 3 vertices and one triangle, the mixed one 4 vertices and one
    // kept triangle.
    EXPECT_EQ(b.vertex_count, 7u);
    ASSERT_EQ(b.triangle_count, 2u);
    // The second primitive's kept triangle indexes past the first primitive's 3 vertices.
    EXPECT_EQ(b.triangles[1].indices[0], 3u);
    EXPECT_EQ(b.triangles[1].indices[1], 6u);
    EXPECT_EQ(b.triangles[1].indices[2], 4u);
    // Components 1 and 2 both have mesh type 7, and the first of them is taken as the bridge.
    EXPECT_EQ(l.model.bridge_component, 1);
}

TEST(FlightModel, PrimitivesReadingOnePositionListShareItsVertices)
{
    // Primitives 0 and 2 read one POSITION accessor (2 also its normals), 1 its own: the
    // component holds the shared list once, then 1's, in the order they are first named,
    // and each triangle indexes its own list's place.
    TestGlb spec;
    TestGlbPrimitive quad;
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.indices = {0, 1, 2};
    TestGlbPrimitive other;
    other.positions = {5, 0, 0, 6, 0, 0, 5, 1, 0};
    TestGlbPrimitive rest;
    // Names primitive 0 of the same component as the source of the vertices.
    rest.shares_vertices_of = 0;
    rest.indices = {0, 2, 3};
    spec.components[0].primitives = {quad, other, rest};
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    const NimbraFlightComponent& c = l.model.components[0];
    EXPECT_EQ(c.vertex_count, 7u);
    ASSERT_EQ(c.triangle_count, 3u);
    // The shared list takes places 0 to 3 and the other one 4 to 6. The second primitive's indices
    // therefore move up by 4, while the third's still count from 0.
    const uint32_t want[3][3] = {{0, 1, 2}, {4, 5, 6}, {0, 2, 3}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.triangles[t].indices[k], want[t][k]) << t << " " << k;
    EXPECT_FLOAT_EQ(c.vertices[3][0], 0.0f);   // (0, 1, 0) in the model frame: (-0, -0, 1)
    EXPECT_FLOAT_EQ(c.vertices[3][2], 1.0f);
    // The first vertex of the second list, (5, 0, 0), with its x negated by the frame. The same
    // flip turns the largest x, 6, into the lower bound of -6.
    EXPECT_FLOAT_EQ(c.vertices[4][0], -5.0f);
    EXPECT_FLOAT_EQ(c.mesh_bounds_min[0], -6.0f);
    EXPECT_FLOAT_EQ(c.mesh_bounds_max[2], 1.0f);
    // The render mesh holds the shared list once too.
    EXPECT_EQ(l.model.mesh.vertex_count, 7u);
}

TEST(FlightModel, ReleaseRenderDataKeepsTheSemantics)
{
    TestGlb spec;
    spec.components[0].children = {hardpoint()};
    Loaded l;
    load(spec, &l);
    ASSERT_TRUE(l.ok);
    // Drops the vertices and atlas bytes but keeps the components. The Loaded destructor frees the
    // model afterwards, so a full free must also work on a model released this way.
    NimbraFlightModel_ReleaseRenderData(&l.model);
    EXPECT_EQ(l.model.mesh.vertices, nullptr);
    EXPECT_EQ(l.model.mesh.atlases[0].data, nullptr);
    ASSERT_EQ(l.model.component_count, 1u);
    EXPECT_EQ(l.model.components[0].hardpoint_count, 1u);
    NimbraFlightModel_ReleaseRenderData(nullptr);
}

TEST(FlightModel, BuildFromAFile)
{
    VekTempDir tmp;
    TestGlb spec;
    spec.components[0].extension = "{\"role\":\"component\",\"meshType\":7}";
    tmp.writeBytes("craft.glb", spec.glb());
    NimbraFlightModel model{};
    char error[NIMBRA_GLTF_ERROR_SIZE];
    ASSERT_TRUE(NimbraFlightModel_Build(tmp.at("craft.glb").c_str(), &model, error, sizeof error)) << error;
    EXPECT_EQ(model.bridge_component, 0);
    EXPECT_EQ(model.mesh.vertex_count, 3u);
    NimbraFlightModel_Free(&model);
    // Freeing clears the record as well, so it can be filled again, as the calls below try to do.
    EXPECT_TRUE(zeroed(model));
    VekTestLogCapture log;
    EXPECT_FALSE(NimbraFlightModel_Build(tmp.at("gone.glb").c_str(), &model, error, sizeof error));
    // Only the start is compared, because the text may go on after it.
    EXPECT_EQ(std::string(error).rfind("glTF '" + tmp.at("gone.glb") + "': cannot read the file", 0), 0u) << error;
    EXPECT_FALSE(NimbraFlightModel_Build(nullptr, &model, error, sizeof error));
    EXPECT_STREQ(error, "there is no path or no record to fill");
    // Neither a missing file nor a missing path is a breach of the contract, so nothing is logged
    // under the tag.
    EXPECT_EQ(log.count("[flight_model]"), 0u);
}
