/*
 * Converts small OPT models built in memory to glTF and checks the resulting document: axes and
 * scale, triangles and normals, materials and variants, node names and the flight extension. A
 * test fills a TestOpt, and Converted calls its get() to wire up the model, runs the conversion
 * and holds the document until the end of the scope. The helpers then read accessors and extension
 * JSON back as plain vectors for comparison. Tests rely on a fixed layout: node 0 is the root, a
 * mesh node is followed by its hardpoints and glows, and accessors 0 and 1 hold the first
 * primitive's positions and normals. The last test goes through real files instead.
 */
#include "assets/opt2gltf.h"

#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"
#include "assets/opt_model.h"
#include "support/temp_dir.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Scale from OPT units to glTF units, 25/1024 or 1/40.96: a position of 40.96 in the OPT model
// comes out as 1.
constexpr float kS = 0.0244140625f;

// An OPT model built in memory: meshes with LOD 0 face groups, textures with palettes.
struct TestOpt {
    struct Group {
        std::vector<OptFace> faces;
        int32_t texture = -1;
        std::vector<int32_t> textures;  // more than one: a switch list
    };
    struct Mesh {
        std::vector<float> vertices, normals, uvs;
        std::vector<Group> groups;
        // When false, get() leaves the mesh without any LOD, and the converter is expected to drop
        // it together with its hardpoints.
        bool has_lod = true;
        bool has_descriptor = false;
        OptMeshDescriptor descriptor{};
        bool has_rotation = false;
        float rotation[12] = {};
        std::vector<OptHardpoint> hardpoints;
        std::vector<OptEngineGlow> glows;
    };
    std::vector<Mesh> meshes;
    std::vector<OptTexture> textures;
    // Both run parallel to `textures`: element t belongs to texture t, and an empty vector becomes
    // a null pointer in get().
    std::vector<std::vector<uint8_t>> pixels, alphas;
    int32_t version = 2;

    // Built arrays.
    std::vector<OptMesh> built_meshes;
    std::vector<std::vector<OptLod>> lods;
    std::vector<std::vector<OptFaceGroup>> groups;
    OptModel model{};

    // The reference points into `meshes`, so the next call of mesh() or square() may invalidate
    // it. Finish filling one mesh before adding another.
    Mesh& mesh() { return meshes.emplace_back(); }
    // A w x h texture whose index p is p % 256, palette entry i at the base level = i * 0x0841
    // (grey), and an optional alpha plane.
    int32_t texture(const char* name, int32_t w, int32_t h, std::vector<uint8_t> alpha = {}, bool with_pixels = true)
    {
        OptTexture t{};
        snprintf(t.name, sizeof(t.name), "%s", name);
        t.width = w;
        t.height = h;
        t.mip_count = 1;
        std::vector<uint8_t> p((size_t)(w * h));
        for (size_t i = 0; i < p.size(); ++i) p[i] = (uint8_t)i;
        // All brightness levels get the same colours. The mask with 31 makes the ramp repeat, so
        // entry 32 is black again and no channel overflows its bits in the 16-bit colour.
        for (int l = 0; l < OPT_PALETTE_LEVELS; ++l)
            for (int i = 0; i < 256; ++i) t.palette[l][i] = (uint16_t)((i & 31) * 0x0841);
        textures.push_back(t);
        // Without pixels the texture still takes a slot in all three vectors, which keeps the
        // returned index valid for the textures that follow.
        pixels.push_back(with_pixels ? p : std::vector<uint8_t>());
        alphas.push_back(alpha);
        return (int32_t)textures.size() - 1;
    }
    // Wires the filled-in data into the pointer-based OptModel. The result borrows storage from
    // this object, so the object has to outlive its use, and changes made after the call need
    // another get(). Calling it again is fine, because the built arrays are reset first; some
    // tests convert one model twice with different options.
    const OptModel* get()
    {
        // The outer vectors get their full size before any address is taken. Growing them inside
        // the loop could move elements whose pointers are already stored in the model.
        built_meshes.assign(meshes.size(), OptMesh{});
        lods.assign(meshes.size(), {});
        groups.assign(meshes.size(), {});
        for (size_t i = 0; i < meshes.size(); ++i) {
            Mesh& m = meshes[i];
            OptMesh& o = built_meshes[i];
            o.vertex_count = (int32_t)m.vertices.size() / 3;
            o.vertices = m.vertices.data();
            o.normal_count = (int32_t)m.normals.size() / 3;
            o.normals = m.normals.data();
            o.uv_count = (int32_t)m.uvs.size() / 2;
            o.uvs = m.uvs.data();
            o.has_descriptor = m.has_descriptor;
            o.descriptor = m.descriptor;
            o.has_rotation = m.has_rotation;
            memcpy(o.rotation, m.rotation, sizeof(o.rotation));
            o.hardpoint_count = (int32_t)m.hardpoints.size();
            o.hardpoints = m.hardpoints.data();
            o.glow_count = (int32_t)m.glows.size();
            o.glows = m.glows.data();
            // Skips the LOD part only. Vertices, hardpoints and glows are already attached, so a
            // test can show that they vanish along with the mesh.
            if (!m.has_lod) continue;
            for (Group& g : m.groups) {
                OptFaceGroup fg{};
                fg.texture = g.textures.empty() ? g.texture : g.textures[0];
                // A list counts as a switch list from two entries on. With none or one, the group
                // gets a count of 1 and a null list, and `texture` alone names its texture.
                fg.texture_count = g.textures.size() > 1 ? (int32_t)g.textures.size() : 1;
                fg.textures = g.textures.size() > 1 ? g.textures.data() : nullptr;
                fg.face_count = (int32_t)g.faces.size();
                fg.faces = g.faces.data();
                groups[i].push_back(fg);
            }
            OptLod lod{};
            lod.group_count = (int32_t)groups[i].size();
            // The address may be taken only now that all groups are pushed, since a later
            // push_back could move them. The same holds for the LOD below.
            lod.groups = groups[i].data();
            lods[i].push_back(lod);
            o.lod_count = 1;
            o.lods = lods[i].data();
        }
        // Pointers are set here rather than in texture(), because `pixels` and `alphas` may still
        // have moved while more textures were being added.
        for (size_t t = 0; t < textures.size(); ++t) {
            textures[t].pixels = pixels[t].empty() ? nullptr : pixels[t].data();
            textures[t].pixel_bytes = (int32_t)pixels[t].size();
            textures[t].alpha = alphas[t].empty() ? nullptr : alphas[t].data();
            textures[t].alpha_bytes = (int32_t)alphas[t].size();
        }
        model = OptModel{};
        model.version = version;
        model.mesh_count = (int32_t)built_meshes.size();
        model.meshes = built_meshes.data();
        model.texture_count = (int32_t)textures.size();
        model.textures = textures.data();
        return &model;
    }
};

// Leaving out `d` stores -1 in the fourth corner, which marks a triangle. Texture coordinates use
// the same indices as the vertices, and the -1 normals mean that the face names none. The face
// normal is OPT +z, which becomes +y in glTF.
OptFace face(int32_t a, int32_t b, int32_t c, int32_t d = -1)
{
    OptFace f{};
    f.vertex[0] = a, f.vertex[1] = b, f.vertex[2] = c, f.vertex[3] = d;
    f.uv[0] = a, f.uv[1] = b, f.uv[2] = c, f.uv[3] = d;
    f.normal[0] = f.normal[1] = f.normal[2] = f.normal[3] = -1;
    f.face_normal[2] = 1;
    return f;
}

// A unit square in the OPT xy plane as one quad.
TestOpt::Mesh& square(TestOpt& opt)
{
    TestOpt::Mesh& m = opt.mesh();
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    // The group starts untextured (-1). Callers use the returned mesh to set a texture or a switch
    // list on groups[0].
    m.groups.push_back({{face(0, 1, 2, 3)}, -1, {}});
    return m;
}

// Runs one conversion and owns its document, which the destructor frees. Pass it by reference, as
// read() does, since a copy would free the same document twice. `doc` stays null on refusal with
// the reason in `error`, so check it before calling m(), which dereferences the model.
struct Converted {
    OptGltf* doc = nullptr;
    char error[OPT_GLTF_ERROR_SIZE] = "";
    Converted(TestOpt& opt, const OptGltfOptions* options = nullptr, const char* name = "craft")
    {
        OptGltf_BuildMemory(opt.get(), name, options, &doc, error);
    }
    ~Converted() { OptGltf_Free(doc); }
    const tinygltf::Model& m() const { return *NimbraGltf_ModelConst(OptGltf_Data(doc)); }
    NimbraGltf* g() const { return OptGltf_Data(doc); }
    // Returns a parsed JSON tree that the caller has to release with cJSON_Delete.
    cJSON* ext(int node) const { return parse_flight_extension(g(), node); }
};

// Flattens an accessor into consecutive components, so element i of a three-component accessor
// starts at i * 3. The local array has room for four components, enough for vectors and
// quaternions but not for matrices.
std::vector<float> read(const Converted& c, int accessor)
{
    std::vector<float> out;
    const int32_t n = NimbraGltf_AccessorComponents(c.g(), accessor);
    for (size_t i = 0; i < c.m().accessors[(size_t)accessor].count; ++i) {
        float v[4];
        EXPECT_TRUE(NimbraGltf_ReadFloat(c.g(), accessor, i, v, n));
        out.insert(out.end(), v, v + n);
    }
    return out;
}

// A missing key arrives here as a null array and gives an empty vector, so the comparison fails
// with a readable message instead of crashing.
std::vector<double> numbers(const cJSON* array)
{
    std::vector<double> out;
    for (const cJSON* e = array ? array->child : nullptr; e; e = e->next) out.push_back(e->valuedouble);
    return out;
}

// %.9g texts read back as the floats they were written from.
std::vector<float> floats(const cJSON* array)
{
    std::vector<float> out;
    for (double d : numbers(array)) out.push_back((float)d);
    return out;
}

// A folder of the private `tmp` for a conversion the test reads back.
std::string output_dir(const VekTempDir& tmp, const char* name)
{
    std::string dir = tmp.at(name);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(OptGltf, CoordinatesFollowTheAxisTable)
{
    TestOpt opt;
    TestOpt::Mesh& m = opt.mesh();
    m.vertices = {1, 2, 3, 4, 2, 3, 1, 5, 3};
    m.groups.push_back({{face(0, 1, 2)}, -1, {}});
    m.has_descriptor = true;
    m.descriptor.mesh_type = 1;
    m.descriptor.explosion_flags = 5;
    m.descriptor.target_id = 9;
    // Distinct values on the three axes make a swapped or wrongly signed component visible.
    // Positions map from (x, y, z) to (-x, z, -y), times kS.
    const float span[3] = {1, 2, 3}, centre[3] = {4, 5, 6}, lo[3] = {1, 2, 3}, hi[3] = {4, 5, 6}, target[3] = {2, 4, 8};
    memcpy(m.descriptor.span, span, 12);
    memcpy(m.descriptor.centre, centre, 12);
    memcpy(m.descriptor.bounds_min, lo, 12);
    memcpy(m.descriptor.bounds_max, hi, 12);
    memcpy(m.descriptor.target, target, 12);
    m.has_rotation = true;
    // Four vectors in a row: pivot, rotation axis, direction axis and up axis. The pivot is scaled
    // like a position, while the axes are divided by 32768, so 32767 becomes 0.999969.
    const float rotation[12] = {8, 16, 24, 32767, 0, 0, 0, 32767, 0, 0, 0, -32767};
    memcpy(m.rotation, rotation, sizeof(rotation));
    m.hardpoints.push_back({3, {40.96f, 0, 0}});
    OptEngineGlow glow{};
    // The bytes are alpha, red, green and blue from the top down: 0x33, 0x66 and 0x99 are 51, 102
    // and 153 of 255, hence the 0.2, 0.4 and 0.6 expected below with alpha 1.
    glow.core_colour = 0xFF336699u;
    const float size[3] = {4.096f, 8.192f, 12.288f}, gpos[3] = {0, 40.96f, 0};
    memcpy(glow.size, size, 12);
    memcpy(glow.position, gpos, 12);
    const float axes[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    memcpy(glow.axes, axes, sizeof(axes));
    glow.disabled = 1;
    m.glows.push_back(glow);
    Converted c(opt);
    ASSERT_NE(c.doc, nullptr) << c.error;
    const std::vector<float> p = read(c, 0);
    EXPECT_FLOAT_EQ(p[0], -1 * kS);
    EXPECT_FLOAT_EQ(p[1], 3 * kS);
    EXPECT_FLOAT_EQ(p[2], -2 * kS);
    cJSON* o = c.ext(1);
    ASSERT_NE(o, nullptr);
    // A span is a set of lengths, so its axes are reordered but not negated.
    EXPECT_EQ(floats(cJSON_GetObjectItem(o, "span")), (std::vector<float>{(float)(1 * kS), (float)(3 * kS), (float)(2 * kS)}));
    EXPECT_EQ(floats(cJSON_GetObjectItem(o, "center")), (std::vector<float>{(float)(-4 * kS), (float)(6 * kS), (float)(-5 * kS)}));
    // Negating an axis turns its smallest value into the largest, so the bounds must trade places
    // on x and z. Here x runs from 1 to 4 in the OPT model and from -4 to -1 afterwards; taking
    // boundsMin from bounds_min alone would give -1.
    EXPECT_EQ(floats(cJSON_GetObjectItem(o, "boundsMin")), (std::vector<float>{(float)(-4 * kS), (float)(3 * kS), (float)(-5 * kS)}));
    EXPECT_EQ(floats(cJSON_GetObjectItem(o, "boundsMax")), (std::vector<float>{(float)(-1 * kS), (float)(6 * kS), (float)(-2 * kS)}));
    EXPECT_EQ(floats(cJSON_GetObjectItem(o, "target")), (std::vector<float>{(float)(-2 * kS), (float)(8 * kS), (float)(-4 * kS)}));
    const cJSON* rot = cJSON_GetObjectItem(o, "rotation");
    // These texts carry six significant digits: 8 * kS is 0.1953125 and is written as 0.195312.
    // The comparison is by value, so -0 and 0 count as equal here.
    EXPECT_EQ(numbers(cJSON_GetObjectItem(rot, "pivot")), (std::vector<double>{-0.195312, 0.585938, -0.390625}));
    EXPECT_EQ(numbers(cJSON_GetObjectItem(rot, "rotationAxis")), (std::vector<double>{-0.999969, 0, -0}));
    EXPECT_EQ(numbers(cJSON_GetObjectItem(rot, "directionAxis")), (std::vector<double>{-0, 0, -0.999969}));
    EXPECT_EQ(numbers(cJSON_GetObjectItem(rot, "upAxis")), (std::vector<double>{-0, -0.999969, -0}));
    EXPECT_EQ(cJSON_GetObjectItem(o, "meshType")->valueint, 1);
    EXPECT_EQ(cJSON_GetObjectItem(o, "explosionFlags")->valueint, 5);
    cJSON_Delete(o);
    const tinygltf::Node& hp = c.m().nodes[2];
    EXPECT_EQ(hp.name, "hardpoint_3");
    EXPECT_EQ(hp.translation, (std::vector<double>{-1.0, 0.0, -0.0}));
    const tinygltf::Node& g = c.m().nodes[3];
    EXPECT_EQ(g.name, "engine_glow_0");
    EXPECT_EQ(g.translation, (std::vector<double>{-0.0, 0.0, -1.0}));
    // The size is scaled without reordering its axes, because the glow's own rotation already
    // places them.
    EXPECT_EQ(g.scale, (std::vector<double>{(float)(4.096f * kS), (float)(8.192f * kS), (float)(12.288f * kS)}));
    ASSERT_EQ(g.rotation.size(), 4u);
    o = c.ext(3);
    EXPECT_FALSE(cJSON_IsTrue(cJSON_GetObjectItem(o, "enabled")));
    EXPECT_EQ(numbers(cJSON_GetObjectItem(o, "coreColor")), (std::vector<double>{0.2, 0.4, 0.6, 1}));
    cJSON_Delete(o);
    char error[256];
    EXPECT_TRUE(flight_extension_check_document(c.g(), error, sizeof(error))) << error;
}

TEST(OptGltf, GlowRotationTakesEachBranch)
{
    // Each expected quaternion is in x, y, z, w order. The three half turns have a matrix trace of
    // -1 and w = 0, so a conversion that divides by w cannot handle them and has to start from the
    // largest diagonal element. One case exists for each axis being that element.
    struct Case {
        float axes[9];
        double q[4];
    };
    // Axes a, b, c become the columns Z, Y, X after the conversion (-x, z, -y).
    const Case cases[] = {
        {{0, -1, 0, 0, 0, 1, -1, 0, 0}, {0, 0, 0, 1}},                            // identity: trace branch
        {{0, 1, 0, 0, 0, -1, -1, 0, 0}, {1, 0, 0, 0}},                            // 180 about x
        {{0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 0, 0}},                              // 180 about y
        {{0, -1, 0, 0, 0, -1, 1, 0, 0}, {0, 0, 1, 0}},                            // 180 about z
    };
    for (const Case& k : cases) {
        TestOpt opt;
        TestOpt::Mesh& m = square(opt);
        OptEngineGlow glow{};
        memcpy(glow.axes, k.axes, sizeof(k.axes));
        glow.size[0] = glow.size[1] = glow.size[2] = 1;
        m.glows.push_back(glow);
        Converted c(opt);
        ASSERT_NE(c.doc, nullptr) << c.error;
        // The square has no hardpoints, so its glow comes directly after the mesh node, as node 2.
        const std::vector<double>& q = c.m().nodes[2].rotation;
        ASSERT_EQ(q.size(), 4u);
        // A quaternion and its negative describe the same rotation, so signs are dropped before
        // comparing.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(q[(size_t)i]), k.q[i], 1e-6) << i;
    }
}

TEST(OptGltf, QuadsSplitAlongTheFirstCornerAndKeepTheirWinding)
{
    TestOpt opt;
    square(opt);
    Converted c(opt);
    ASSERT_NE(c.doc, nullptr) << c.error;
    const tinygltf::Primitive& prim = c.m().meshes[0].primitives[0];
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < c.m().accessors[(size_t)prim.indices].count; ++i) {
        uint32_t v;
        ASSERT_TRUE(NimbraGltf_ReadIndex(c.g(), prim.indices, i, &v));
        indices.push_back(v);
    }
    // The six emitted corners refer to four vertices. Corners A and C are shared by both triangles
    // because their position, normal and texture coordinates agree.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << "(A,B,C),(A,C,D), corners welded";
    // A triangle face: its fourth index is -1.
    TestOpt tri;
    TestOpt::Mesh& m = tri.mesh();
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.groups.push_back({{face(0, 2, 1)}, -1, {}});
    Converted t(tri);
    ASSERT_NE(t.doc, nullptr);
    EXPECT_EQ(t.m().accessors[(size_t)t.m().meshes[0].primitives[0].indices].count, 3u);
}

TEST(OptGltf, CornerNormalsFollowTheEmittedTriangle)
{
    // An angle of zero or more has the normals computed from the triangles, with the angle as the
    // smoothing limit. The negative angle used in other tests takes the normals stored in the OPT
    // model instead.
    for (float angle : {0.0f, 45.0f}) {
        TestOpt opt;
        square(opt);
        OptGltfOptions options{angle, 1, 0, nullptr, 0};
        Converted c(opt, &options);
        ASSERT_NE(c.doc, nullptr) << c.error;
        const std::vector<float> n = read(c, 1);
        // The square lies in the glTF xz plane; every corner normal is the normal of the
        // emitted triangle (A,B,C) by the right-hand rule: -y.
        for (size_t v = 0; v < n.size() / 3; ++v) {
            EXPECT_NEAR(n[v * 3 + 0], 0.0f, 1e-6f);
            EXPECT_NEAR(n[v * 3 + 1], -1.0f, 1e-6f) << angle;
            EXPECT_NEAR(n[v * 3 + 2], 0.0f, 1e-6f);
        }
        const std::vector<float> p = read(c, 0);
        // The corners come out as (0, 0, 0), (-1, 0, 0) and (-1, 0, -1) before scaling, so the y
        // component of e1 x e2 is 0 - (-1)(-1) = -1. The face normal stored by face() becomes +y,
        // the opposite direction, which shows that the computed normals follow the winding and not
        // that field.
        const float e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
        EXPECT_LT(e1[2] * e2[0] - e1[0] * e2[2], 0.0f) << "the triangle's own normal points along -y";
    }
}

TEST(OptGltf, OptNormalsAreRepairedOncePerVertexAndGroup)
{
    TestOpt opt;
    TestOpt::Mesh& m = opt.mesh();
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.normals = {0, 0, 0, 0, 0, -2, 1, 0, 1};  // zero, face-opposed, usable
    OptFace f = face(0, 1, 2);
    f.normal[0] = 0, f.normal[1] = 1, f.normal[2] = 2;
    // The same face twice: the repaired normals have to match between the two passes, or the
    // corners would not weld and there would be more than three vertices.
    m.groups.push_back({{f, f}, -1, {}});
    // The second field switches the repair on. Against the face normal +z, the normal (0, 0, -2)
    // points backwards, so it is flipped and normalised to +y. The usable (1, 0, 1) becomes (-1,
    // 1, 0) divided by the square root of 2.
    OptGltfOptions repair{-1, 1, 0, nullptr, 0};
    Converted c(opt, &repair);
    ASSERT_NE(c.doc, nullptr) << c.error;
    std::vector<float> n = read(c, 1);
    ASSERT_EQ(n.size(), 9u) << "the second face reuses the three vertices";
    EXPECT_EQ((std::vector<float>(n.begin(), n.begin() + 3)), (std::vector<float>{-0.0f, 1, -0.0f})) << "zero: face normal";
    EXPECT_EQ((std::vector<float>(n.begin() + 3, n.begin() + 6)), (std::vector<float>{-0.0f, 1, -0.0f})) << "negated";
    EXPECT_NEAR(n[6], -0.70710677f, 1e-6f);
    EXPECT_NEAR(n[7], 0.70710677f, 1e-6f);

    // With the repair off, normals are still converted and brought to unit length: -2 becomes -1
    // and keeps its direction, and the zero normal stays zero.
    OptGltfOptions raw{-1, 0, 0, nullptr, 0};
    Converted r(opt, &raw);
    ASSERT_NE(r.doc, nullptr);
    n = read(r, 1);
    EXPECT_EQ((std::vector<float>(n.begin(), n.begin() + 3)), (std::vector<float>{-0.0f, 0, -0.0f}));
    EXPECT_EQ((std::vector<float>(n.begin() + 3, n.begin() + 6)), (std::vector<float>{-0.0f, -1, -0.0f}));
}

TEST(OptGltf, BadVertexIndicesDropAFaceOrTheWholeMesh)
{
    TestOpt opt;
    TestOpt::Mesh& m = opt.mesh();
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The mesh has vertices 0 to 2, so the 3 in the second face is out of range.
    m.groups.push_back({{face(0, 1, 2), face(0, 1, 3)}, -1, {}});
    square(opt);
    OptGltfOptions raw{-1, 1, 0, nullptr, 0};
    Converted c(opt, &raw);
    ASSERT_NE(c.doc, nullptr);
    EXPECT_EQ(c.m().meshes.size(), 2u);
    EXPECT_EQ(c.m().accessors[(size_t)c.m().meshes[0].primitives[0].indices].count, 3u) << "only that face";
    // Computed normals, chosen by the angle of 30, make the converter refuse the mesh as a whole
    // where the stored normals cost it a single face.
    OptGltfOptions smooth{30, 1, 0, nullptr, 0};
    Converted s(opt, &smooth);
    ASSERT_NE(s.doc, nullptr);
    ASSERT_EQ(s.m().meshes.size(), 1u) << "the whole mesh";
    // The number in the name is the index in the OPT model, not in the output. The surviving
    // square was the second mesh, so it stays Mesh01 even though it is now the first in the
    // document.
    EXPECT_EQ(s.m().meshes[0].name, "Mesh01_Default");
    EXPECT_EQ(s.m().nodes.size(), 2u);
}

TEST(OptGltf, MeshesPastTheFlightModelsVerticesAreRefused)
{
    // The meshes hold at most the 65,535 distinct vertices of a flight model's render
    // mesh together (its indices are 16 bits and 65,535 is the last): one more refuses
    // the conversion with the mesh (or meshes), the count and the cap, where a mesh past
    // it was left out before and the model lost a component. Triangles of distinct
    // corners: 3 vertices each; a quad adds 4; the square beside them 4.
    const struct {
        bool square;
        int32_t triangles, quads;
        uint32_t vertices;  // of the large mesh; 0: refused
        const char* error;
    } cases[] = {
        {false, 21845, 0, 65535, ""},
        {false, 21844, 1, 0, "mesh 0 has 65536 distinct vertices, more than the 65535 a flight model holds"},
        {false, 21846, 0, 0, "mesh 0 has 65538 distinct vertices, more than the 65535 a flight model holds"},
        {true, 21843, 0, 65529, ""},
        {true, 21844, 0, 0, "meshes 0 to 1 have 65536 distinct vertices, more than the 65535 a flight model holds"},
        {true, 21845, 0, 0, "meshes 0 to 1 have 65539 distinct vertices, more than the 65535 a flight model holds"},
        // Counted on past the cap as far as four times it, then named as past that.
        {false, 87380, 0, 0, "mesh 0 has 262140 distinct vertices, more than the 65535 a flight model holds"},
        {false, 87381, 0, 0, "mesh 0 has over 262140 distinct vertices, more than the 65535 a flight model holds"},
    };
    for (const auto& c : cases) {
        // The trace shows the total that is held against the cap. With the square, 21,843
        // triangles give 65,529 + 4 = 65,533 and fit, while 21,844 give 65,536, one too many.
        SCOPED_TRACE(c.triangles * 3 + c.quads * 4 + (c.square ? 4 : 0));
        TestOpt opt;
        if (c.square) square(opt);
        TestOpt::Mesh& big = opt.mesh();
        std::vector<OptFace> faces;
        for (int32_t t = 0; t < c.triangles + c.quads; ++t) {
            const float x = (float)t;
            // Has to be read before the insert below, while the vertex count still equals the
            // index of the first new vertex. The differing x keeps the corners of separate faces
            // from welding.
            const int32_t first = (int32_t)big.vertices.size() / 3;
            big.vertices.insert(big.vertices.end(), {x, 0, 0, x, 1, 0, x, 0, 1});
            if (t < c.quads) {
                big.vertices.insert(big.vertices.end(), {x, 1, 1});
                // The fourth vertex was appended last but lies opposite the first, so the indices
                // are reordered to walk around the edge of the quad: (0,0), (1,0), (1,1), (0,1) in
                // y and z.
                faces.push_back(face(first, first + 1, first + 3, first + 2));
            } else {
                faces.push_back(face(first, first + 1, first + 2));
            }
        }
        big.groups.push_back({faces, -1, {}});
        // A refusal has to reach the caller through the error buffer alone. Nothing may be
        // printed, not even for the meshes that fit.
        testing::internal::CaptureStderr();
        Converted converted(opt);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_STREQ(converted.error, c.error);
        if (!c.vertices) {
            EXPECT_EQ(converted.doc, nullptr);
            continue;
        }
        ASSERT_NE(converted.doc, nullptr) << converted.error;
        // The square, if present, is converted first and is output mesh 0, which moves the large
        // mesh to index 1.
        const size_t mesh = c.square ? 1 : 0;
        ASSERT_EQ(converted.m().meshes.size(), mesh + 1);
        EXPECT_EQ(
            converted.m().accessors[(size_t)converted.m().meshes[mesh].primitives[0].attributes.at("POSITION")].count,
            c.vertices);
    }
}

TEST(OptGltf, AlphaClassTable)
{
    struct Case {
        std::vector<uint8_t> alpha;
        int32_t cls;
    };
    std::vector<uint8_t> mask(10, 0), blend(10, 0);
    for (int i = 0; i < 5; ++i) mask[(size_t)i] = blend[(size_t)i] = 255;
    mask[9] = 7;                   // F 5, Z 4: (4 + 5) / 9 = 1 >= 1 other
    blend[8] = 7, blend[9] = 9;    // F 5, Z 3: 8 / 9 = 0 < 2 others
    // Class 0 is opaque, 1 is mask and 2 is blend. F counts bytes of 255 and Z bytes of 0. For
    // {255, 128} the sum is 1, and 1 / 9 = 0 is less than the one other value, so it blends. A
    // plane of zeros blends too although it has no other values, and an empty plane is opaque.
    const Case cases[] = {
        {{255, 255, 255}, 0}, {{0, 0, 0}, 2}, {mask, 1}, {blend, 2}, {{255, 128}, 2}, {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OptGltf_ClassifyAlpha(c.alpha.data(), c.alpha.size()), c.cls);
}

TEST(OptGltf, AlphaOverrides)
{
    struct Case {
        const char* what;
        std::vector<OptGltfAlphaOverride> records;
        // Passed on separately from the vector's size so that a count of 1 without records can be
        // tested.
        size_t count;
        const char* error;
        const char* mode;  // material 0's alpha mode
        double cutoff;
    };
    const Case cases[] = {
        {"none: class by the plane", {}, 0, nullptr, "MASK", 0.5},
        {"alias in any case", {{"tEX00", 2, 0}}, 1, nullptr, "BLEND", 0.5},
        {"by name", {{"HULL", 1, 0.25f}}, 1, nullptr, "MASK", 0.25},
        {"opaque", {{"hull", 0, 0}}, 1, nullptr, "OPAQUE", 0.5},
        {"name and alias", {{"hull", 1, 0.3f}, {"tex00", 2, 0}}, 2, "multiple alpha overrides resolve to texture 'hull'", nullptr, 0},
        {"duplicate", {{"a", 1, 0.3f}, {"A", 2, 0}}, 2, "duplicate alpha override 'A'", nullptr, 0},
        {"mode 3", {{"a", 3, 0}}, 1, "invalid alpha override 0", nullptr, 0},
        {"cutoff above 1", {{"x", 0, 0}, {"a", 1, 1.0001f}}, 2, "invalid alpha override 1", nullptr, 0},
        {"empty name", {{"", 1, 0.5f}}, 1, "invalid alpha override 0", nullptr, 0},
        {"no records", {}, 1, "alpha override count has no records", nullptr, 0},
        {"mask without plane", {{"Tex01", 1, 0.5f}}, 1, "invalid alpha override for texture 'plain'", nullptr, 0},
        {"unused only warns", {{"nothing", 1, 0.5f}}, 1, nullptr, "MASK", 0.5},
    };
    for (const Case& k : cases) {
        TestOpt opt;
        std::vector<uint8_t> plane(16, 0);
        // Fifteen bytes of 255 and one of 0 leave no other values, so without an override the
        // plane is classed as mask.
        for (int i = 0; i < 15; ++i) plane[(size_t)i] = 255;
        opt.texture("hull", 4, 4, plane);
        opt.texture("plain", 4, 4);
        square(opt).groups[0].texture = 0;
        // An empty vector's data() need not be null, so null is passed explicitly for the rows
        // without records.
        OptGltfOptions options{-1, 1, 0, k.records.empty() ? nullptr : k.records.data(), k.count};
        Converted c(opt, &options);
        if (k.error) {
            EXPECT_EQ(c.doc, nullptr) << k.what;
            EXPECT_STREQ(c.error, k.error) << k.what;
            continue;
        }
        ASSERT_NE(c.doc, nullptr) << k.what << ": " << c.error;
        const tinygltf::Material& mat = c.m().materials[0];
        EXPECT_EQ(mat.alphaMode, k.mode) << k.what;
        // The blend and opaque rows expect 0.5 as well, which is the default that glTF gives
        // alphaCutoff.
        EXPECT_FLOAT_EQ((float)mat.alphaCutoff, (float)k.cutoff) << k.what;
        EXPECT_EQ(c.m().materials[1].alphaMode, "OPAQUE");
    }
}

TEST(OptGltf, TexturesImagesAndMaterials)
{
    TestOpt opt;
    opt.texture("hull", 2, 2);
    // Has no pixels, and the square uses it on purpose: the image must keep its slot so that image
    // 1, material 1 and texture 1 still belong together.
    opt.texture("gone", 2, 2, {}, false);
    square(opt).groups[0].texture = 1;
    Converted c(opt);
    ASSERT_NE(c.doc, nullptr) << c.error;
    const tinygltf::Model& m = c.m();
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(m.images[0].name, "Tex00");
    EXPECT_EQ(m.images[0].uri, "textures/craft_Tex00.png");
    EXPECT_EQ(m.images[0].mimeType, "image/png");
    EXPECT_EQ(m.images[1].name, "Tex01 (missing pixels)");
    EXPECT_TRUE(m.images[1].uri.empty());
    OptGltfImageView view;
    ASSERT_TRUE(OptGltf_ImageView(c.doc, 0, &view));
    EXPECT_EQ(view.width, 2u);
    // Index 1 is palette entry 0x0841: r5 1, g6 2, b5 1 -> 8, 8, 8.
    EXPECT_EQ((std::vector<uint8_t>(view.pixels + 4, view.pixels + 8)), (std::vector<uint8_t>{8, 8, 8, 255}));
    // Two different refusals: image 1 exists but has no pixels to show, and index 2 is past the
    // last image.
    EXPECT_FALSE(OptGltf_ImageView(c.doc, 1, &view));
    EXPECT_FALSE(OptGltf_ImageView(c.doc, 2, &view));
    // One material for each texture in the same order, then the shared untextured one at the end,
    // so its index equals the texture count.
    ASSERT_EQ(m.materials.size(), 3u);
    EXPECT_EQ(m.materials[1].name, "Mat_Tex01");
    EXPECT_EQ(m.materials[1].pbrMetallicRoughness.baseColorTexture.index, 1) << "still refers to its image";
    EXPECT_EQ(m.materials[2].name, "Mat_Untextured");
    EXPECT_EQ(m.materials[2].pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.6, 0.6, 0.6, 1.0}));
    EXPECT_EQ(m.meshes[0].primitives[0].material, 1);
    EXPECT_EQ(m.samplers[0].wrapS, 10497);
    EXPECT_EQ(m.buffers[0].uri, "craft.bin");
    EXPECT_EQ(m.asset.generator, "opt2gltf");
    EXPECT_EQ(m.extensionsUsed, (std::vector<std::string>{"NIMBRA_flight_model"}));
}

TEST(OptGltf, SixTexturesGiveFourVariants)
{
    TestOpt opt;
    for (int t = 0; t < 6; ++t) opt.texture(("t" + std::to_string(t)).c_str(), 2, 2);
    TestOpt::Mesh& m = square(opt);
    m.groups[0].textures = {5, 4, 3, 2, 1, 0};
    // A second, shorter switch list next to the six entries of the first. Its 9 is past the last
    // texture, and it has nothing for the third and fourth variants.
    m.groups.push_back({{face(0, 2, 3)}, -1, {2, 9}});
    Converted c(opt);
    ASSERT_NE(c.doc, nullptr) << c.error;
    const tinygltf::Model& g = c.m();
    EXPECT_EQ(g.extensionsUsed, (std::vector<std::string>{"NIMBRA_flight_model", "KHR_materials_variants"}));
    ASSERT_EQ(g.extensions.at("KHR_materials_variants").Get("variants").ArrayLen(), 4u);
    // Collects the material index of each mapping of one primitive, in the order in which the
    // mappings are stored. The two face groups became primitives 0 and 1.
    auto mapped = [&](size_t prim) {
        std::vector<int> out;
        const tinygltf::Value& maps = g.meshes[0].primitives[prim].extensions.at("KHR_materials_variants").Get("mappings");
        for (size_t i = 0; i < maps.ArrayLen(); ++i) out.push_back(maps.Get((int)i).Get("material").GetNumberAsInt());
        return out;
    };
    // Entries past the fourth are cut off, so textures 1 and 0 of this list do not appear.
    EXPECT_EQ(mapped(0), (std::vector<int>{5, 4, 3, 2}));
    EXPECT_EQ(mapped(1), (std::vector<int>{2, 6, 6, 6})) << "entry 9 is no texture: Mat_Untextured";
}

TEST(OptGltf, NamesOfMeshesAndNodes)
{
    TestOpt opt;
    // Twelve meshes that will be dropped push the square to index 12, which shows again that names
    // count the OPT meshes.
    for (int i = 0; i < 12; ++i) opt.mesh().has_lod = false;
    TestOpt::Mesh& m = square(opt);
    m.has_descriptor = true;
    m.descriptor.mesh_type = 1;
    m.hardpoints = {{3, {0, 0, 0}}, {3, {1, 0, 0}}, {7, {2, 0, 0}}};
    opt.meshes[0].hardpoints = {{1, {0, 0, 0}}};  // dropped with its mesh
    Converted c(opt, nullptr, "X");
    ASSERT_NE(c.doc, nullptr) << c.error;
    const tinygltf::Model& g = c.m();
    // The root, one mesh node and three hardpoints. The hardpoint given to mesh 0 would make a
    // sixth.
    ASSERT_EQ(g.nodes.size(), 5u);
    EXPECT_EQ(g.nodes[0].name, "OPT_X");
    EXPECT_EQ(g.meshes[0].name, "Mesh12_MainHull");
    EXPECT_EQ(g.nodes[1].name, "Mesh12_MainHull");
    EXPECT_EQ(g.nodes[2].name, "hardpoint_3");
    EXPECT_EQ(g.nodes[3].name, "hardpoint_3");
    EXPECT_EQ(g.nodes[4].name, "hardpoint_7");
    EXPECT_EQ(g.nodes[1].children, (std::vector<int>{2, 3, 4}));
    EXPECT_STREQ(NimbraGltf_NodeExtensionText(c.g(), 3, NIMBRA_FLIGHT_EXTENSION), "{\"role\":\"hardpoint\",\"type\":3}");
    // This compares the text itself, so the sign of zero matters: negated axes print -0, while the
    // span, which is never negated, prints 0.
    EXPECT_STREQ(NimbraGltf_NodeExtensionText(c.g(), 1, NIMBRA_FLIGHT_EXTENSION),
                 "{\"role\":\"component\",\"meshType\":1,\"explosionFlags\":0,\"targetId\":0,\"span\":[0,0,0],"
                 "\"center\":[-0,0,-0],\"boundsMin\":[-0,0,-0],\"boundsMax\":[-0,0,-0]}");
}

TEST(OptGltf, ModelsWithoutGeometryOrTextures)
{
    TestOpt opt;
    opt.mesh().has_lod = false;
    Converted c(opt);
    ASSERT_NE(c.doc, nullptr) << c.error;
    EXPECT_EQ(c.m().nodes.size(), 1u);
    EXPECT_TRUE(c.m().meshes.empty());
    EXPECT_EQ(c.m().defaultScene, 0);
    ASSERT_EQ(c.m().materials.size(), 1u);
    EXPECT_EQ(c.m().materials[0].name, "Mat_Untextured");
    EXPECT_TRUE(c.m().images.empty());
    // A junk pointer shows that a refused call sets the output to null. The last argument also
    // shows that the error buffer may be left out.
    OptGltf* none = reinterpret_cast<OptGltf*>(1);
    EXPECT_FALSE(OptGltf_BuildMemory(nullptr, "x", nullptr, &none, nullptr));
    EXPECT_EQ(none, nullptr);
}

TEST(OptGltf, EmissiveMapsByVersion)
{
    // The loops below accept any number of emissive images and check that whatever was made is
    // named, placed and referenced consistently. From version 5 on, a texture whose name begins
    // with an underscore must not get one.
    for (int32_t version : {2, 5}) {
        TestOpt opt;
        opt.version = version;
        const int32_t lit = opt.texture("lit", 4, 4);
        const int32_t skipped = opt.texture("_glass", 4, 4);
        (void)lit;
        (void)skipped;
        square(opt).groups[0].texture = 0;
        OptGltfOptions options{-1, 1, 1, nullptr, 0};
        Converted c(opt, &options);
        ASSERT_NE(c.doc, nullptr) << c.error;
        const tinygltf::Model& g = c.m();
        // The first two images are the base textures, and emissive ones are appended after them,
        // so base image indices do not shift.
        for (size_t i = 2; i < g.images.size(); ++i) {
            EXPECT_NE(g.images[i].name.find("_emissive"), std::string::npos);
            EXPECT_EQ(g.images[i].uri.rfind("textures/craft_Tex", 0), 0u);
        }
        if (version >= 5) {
            for (size_t i = 2; i < g.images.size(); ++i) EXPECT_NE(g.images[i].name, "Tex01_emissive") << "'_' names";
        }
        for (size_t t = 0; t < 2; ++t) {
            const bool has = g.materials[t].emissiveTexture.index >= 0;
            const char* extras = NimbraGltf_MaterialExtrasText(c.g(), (int32_t)t);
            // The extras text and the emissive texture go together: a material has either both or
            // neither.
            EXPECT_EQ(extras != nullptr, has);
            if (has) { EXPECT_STREQ(extras, "{\"nimbraEmissiveMode\":\"legacy_srgb_srcalpha\"}"); }
        }
    }
}

TEST(OptGltf, WrittenFilesReload)
{
    TestOpt opt;
    std::vector<uint8_t> plane(16, 255);
    plane[3] = 0;
    opt.texture("hull", 4, 4, plane);
    opt.texture("fin", 2, 2);
    TestOpt::Mesh& m = square(opt);
    m.groups[0].textures = {0, 1};
    m.has_descriptor = true;
    m.descriptor.mesh_type = 2;
    m.hardpoints.push_back({3, {1, 2, 3}});
    VekTempDir tmp;
    const std::string dir = output_dir(tmp, "square");
    // The folder is created beforehand by output_dir(), and the name "square" becomes the stem of
    // the .gltf and .bin files read below.
    ASSERT_TRUE(opt2gltf_convert(opt.get(), dir.c_str(), "square", 45.0f, true, false));
    tinygltf::TinyGLTF loader;
    tinygltf::Model reloaded;
    std::string err, warn;
    // Loading with tinygltf follows the relative URIs to the buffer and the images, so it fails if
    // a written file is missing or sits in the wrong place. The width of 4 comes from the decoded
    // PNG.
    ASSERT_TRUE(loader.LoadASCIIFromFile(&reloaded, &err, &warn, dir + "/square.gltf")) << err;
    EXPECT_EQ(reloaded.images.size(), 2u);
    EXPECT_EQ(reloaded.images[0].width, 4);
    EXPECT_EQ(reloaded.buffers[0].data.size(), std::filesystem::file_size(dir + "/square.bin"));
    char error[NIMBRA_GLTF_ERROR_SIZE];
    // Reads the same file a second time with the project's own parser, whose document is then
    // checked and written as a GLB. It has to stay allocated until that write is done.
    NimbraGltf* parsed = NimbraGltf_ParseFile((dir + "/square.gltf").c_str(), error, sizeof(error));
    ASSERT_NE(parsed, nullptr) << error;
    EXPECT_TRUE(flight_extension_check_document(parsed, error, sizeof(error))) << error;
    ASSERT_TRUE(NimbraGltf_WriteGlbFile(parsed, (dir + "/square.glb").c_str(), error, sizeof(error))) << error;
    NimbraGltf_Free(parsed);
    tinygltf::Model glb;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&glb, &err, &warn, dir + "/square.glb")) << err;
    EXPECT_EQ(glb.meshes.size(), 1u);
}
