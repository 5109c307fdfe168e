/*
 * Exercises the conversion of a version-1 OPT image in memory to version 2, and the checks made
 * when a model is written. OptWriter assembles inputs bottom-up: calls that add a node or table
 * return an address that a later call takes as a child, and set_roots and build come last.
 * upgrade() runs the conversion and copies out its result, after which a test either compares the
 * exact error text or reloads the new image with opt_load_memory. describe() flattens a model to
 * text so that models of both versions can be compared. The last test instead edits a loaded model
 * and passes it straight to opt_write_canonical.
 */
#include "assets/opt_upgrade.h"

#include "assets/opt_model.h"
#include "assets/support/opt_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// unique_ptr skips the deleter for a null pointer, so a failed load held in a ModelPtr never
// reaches opt_free.
struct ModelDeleter {
    void operator()(OptModel* m) const { opt_free(m); }
};
using ModelPtr = std::unique_ptr<OptModel, ModelDeleter>;

// Owns copies of the results, so nothing here points into the buffer that upgrade() frees. On
// failure image stays empty and error holds the message.
struct Upgraded {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> image;
};

Upgraded upgrade(const std::vector<uint8_t>& input)
{
    Upgraded u;
    // The outputs start with junk values so that a call that leaves them untouched is noticed: a
    // failure has to store null and 0, and a success has to replace "stale" with an empty string
    // wherever a test compares the error with "".
    uint8_t* out = (uint8_t*)1;
    size_t size = 99;
    char error[OPT_ERROR_SIZE] = "stale";
    u.ok = opt_upgrade_v1_memory(input.data(), input.size(), &out, &size, error);
    u.error = error;
    if (u.ok) u.image.assign(out, out + size);
    else EXPECT_TRUE(out == nullptr && size == 0);
    // On failure out has been checked to be null, which free ignores. The check does not stop the
    // function, so a pointer still holding 1 would be passed to free here.
    free(out);
    return u;
}

// Copies through memcpy because header fields can sit at unaligned offsets, such as the root count
// at 14. There is no bounds check, so the caller must keep at + 4 within the image.
int32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Equal seeds must give equal bytes and different seeds different ones; the tests on shared shade
// tables depend on both.
std::vector<uint8_t> shades(uint16_t seed) { return OptWriter::palette_block(seed, OPT_NATIVE_SHADE_BYTES); }

// A version-1 craft: two meshes, three textures (two with equal shade tables), a
// switch, LODs and a hardpoint.
std::vector<uint8_t> sample_craft(bool equal_shades = true, int32_t base = 0x200)
{
    OptWriter w(1, base);
    w.set_reserved(0x1234);
    // The 21 pixel bytes cover three levels of a 4x4 texture: 16 + 4 + 1. The two 2x2 textures
    // carry 4 bytes, just their top level.
    const int32_t hull = w.texture("hull", 4, 4, std::vector<uint8_t>(21, 2), shades(1));
    const int32_t glass = w.texture("glass", 2, 2, std::vector<uint8_t>(4, 3), shades(equal_shades ? 1 : 2));
    const int32_t lamp = w.texture("lamp", 2, 2, std::vector<uint8_t>(4, 4), shades(3));
    OptWriterFace tri, quad;
    // Setting the fourth corner makes this a quad; tri leaves it at the default.
    quad.vertex[3] = 2;
    quad.uv[3] = 0;
    // Vertices 0 and 1 are the same point on purpose, so the round trip also passes through the
    // merging of duplicates.
    const int32_t verts = w.vertices({0, 0, 0, 0, 0, 0, 1, 2, 3, -1, 5, 0});
    const int32_t uvs = w.uvs({0, 0, 1, 0, 1, 1, 0, 0});
    const int32_t norms = w.normals({0, 0, 1, 0, 0, 1});
    const int32_t lod0 = w.group({hull, w.face_data({tri, quad}, 5), w.node(24, {glass, lamp}), w.face_data({tri})});
    // The texture node follows the face data here, yet the round-trip test expects these faces to
    // be listed with glass.
    const int32_t lod1 = w.group({w.face_data({tri}), glass});
    const int32_t mesh = w.group({verts, uvs, norms, w.hardpoint(3, 1, 2, 3), w.face_grouping({0, 400}, {lod0, lod1})});
    OptWriterFace bare;  // a mesh without coordinates or normals
    bare.vertex[1] = bare.vertex[2] = 0;
    // This mesh has no coordinate or normal table, so -1 marks every corner as having none; an
    // index of 0 would point outside an empty table.
    for (int k = 0; k < 4; ++k) bare.uv[k] = bare.normal[k] = -1;
    const int32_t mesh2 = w.group({w.vertices({5, 5, 5}), w.face_grouping({10}, {w.group({w.face_data({bare})})})});
    w.set_roots({mesh, mesh2});
    return w.build();
}

// Builds one line per mesh, such as "mesh0: lod 0 [2xhull 1xglass,lamp]": a face count, an x, then
// the texture names. Names are used rather than indices so that two models compare equal even if
// their texture arrays are ordered differently. A negative texture index prints as "-", and
// distances are cut to whole numbers.
std::string describe(const OptModel* m)
{
    std::string out;
    for (int32_t i = 0; i < m->mesh_count; ++i) {
        const OptMesh& mesh = m->meshes[i];
        out += "mesh" + std::to_string(i) + ":";
        for (int32_t l = 0; l < mesh.lod_count; ++l) {
            out += " lod " + std::to_string((int)mesh.lods[l].distance) + " [";
            for (int32_t g = 0; g < mesh.lods[l].group_count; ++g) {
                const OptFaceGroup& group = mesh.lods[l].groups[g];
                out += (g ? " " : "") + std::to_string(group.face_count) + "x";
                for (int32_t k = 0; k < group.texture_count; ++k) {
                    const int32_t t = opt_face_group_texture(&group, k);
                    out += (k ? "," : "") + std::string(t < 0 ? "-" : m->textures[t].name);
                }
            }
            out += "]";
        }
        out += "\n";
    }
    return out;
}

} // namespace

TEST(OptUpgrade, RefusesBadInputs)
{
    std::vector<uint8_t> craft = sample_craft();
    // Returns a copy with one 4-byte field overwritten, leaving craft intact for the next row. The
    // offsets used are 0 for the version, 4 for the size word, 14 for the root count and 18 for
    // the root table address.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = craft;
        memcpy(b.data() + at, &value, 4);
        return b;
    };
    std::vector<uint8_t> short21(21, 0);
    // Version -1 and size word 13, which is 21 - 8, are both consistent, so the length itself is
    // what gets refused: the header fields run to byte 22.
    memcpy(short21.data(), "\xff\xff\xff\xff\x0d\x00\x00\x00", 8);
    const int32_t base = 0x200;
    // The largest root count that passes the plausibility check. A count equal to it gets as far
    // as the bounds check and fails there with a different message, while one more is refused at
    // once.
    const int32_t capacity = (int32_t)((craft.size() - 8) / 24 + 1);
    struct Case {
        std::string what;
        std::vector<uint8_t> input;
        std::string error;
    };
    // The size word counts the bytes after the first 8, so size - 7 is one too many. In the last
    // row the root table starts 7 bytes before the end, one byte short of the two 4-byte addresses
    // it needs.
    const Case cases[] = {
        {"21 bytes", short21, "input is not a valid version-1 OPT image"},
        {"version 2", patched(0, -2), "input is not a valid version-1 OPT image"},
        {"size word off by one", patched(4, (int32_t)craft.size() - 7), "input is not a valid version-1 OPT image"},
        {"negative root count", patched(14, -1), "invalid version-1 OPT root table"},
        {"root count above capacity", patched(14, capacity + 1), "invalid version-1 OPT root table"},
        {"root count at capacity", patched(14, capacity), "version-1 OPT root table is out of bounds"},
        {"root table below the base", patched(18, base - 1), "invalid version-1 OPT root table"},
        {"root table past the end", patched(18, base + (int32_t)craft.size() - 8 - 7),
         "version-1 OPT root table is out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Upgraded u = upgrade(c.input);
        EXPECT_FALSE(u.ok);
        EXPECT_EQ(u.error, c.error);
    }
    uint8_t* out = nullptr;
    size_t size = 0;
    char error[OPT_ERROR_SIZE];
    // These calls bypass upgrade(), which always supplies valid output pointers.
    EXPECT_FALSE(opt_upgrade_v1_memory(nullptr, 30, &out, &size, error));
    EXPECT_STREQ(error, "invalid version-1 OPT conversion arguments");
    EXPECT_FALSE(opt_upgrade_v1_memory(craft.data(), craft.size(), nullptr, &size, error));
    EXPECT_STREQ(error, "invalid version-1 OPT conversion arguments");
}

TEST(OptUpgrade, RefusesBadGraphs)
{
    struct Case {
        std::string what;
        std::string error;
    };
    // Builds a sound mesh and adds one faulty child chosen by which. The case numbers must stay in
    // step with the rows of cases below, since the loop uses the same index for both.
    auto build = [](int which) {
        OptWriter w(1, 0x100);
        const int32_t t = w.texture("t", 2, 2, std::vector<uint8_t>(4, 1), shades(1));
        const int32_t lod = w.group({t, w.face_data({OptWriterFace{}})});
        std::vector<int32_t> children{w.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2}), w.face_grouping({1}, {lod})};
        switch (which) {
        case 0: children.push_back(w.node(28, {}, 1, w.ints(std::vector<int32_t>(18, 0)))); break;
        case 1: children.push_back(w.texture("a", 2, 2, {1, 1, 1, 1}, shades(1), {w.node(26, {}, 4, w.ints({-1}))})); break;
        // An address 0x100000 beyond the base lies far past the end of this small image, while the
        // 0x10 of the next case lies below the base of 0x100.
        case 2: children.push_back(0x100 + 0x100000); break;
        case 3: children.push_back(0x10); break;
        case 4: children.push_back(w.node(-1)); break;
        case 5: {
            const int32_t n = w.node(0, {1, 2});
            // Offset 8 within a node holds its child count and offset 12 the address of its child
            // table. The placeholder children 1 and 2 lie below the base themselves, so the
            // expected message also shows that the table is checked before its entries are
            // followed.
            w.patch(n + 8, -1);
            children.push_back(n);
            break;
        }
        case 6: {
            const int32_t n = w.node(0, {1});
            w.patch(n + 12, 0x20);
            children.push_back(n);
            break;
        }
        case 7: {
            const int32_t n = w.node(0, {1});
            // The table address stays valid, but 100 entries need 400 bytes, more than remain
            // after it.
            w.patch(n + 8, 100);
            children.push_back(n);
            break;
        }
        }
        w.set_roots({w.group(children)});
        return w.build();
    };
    const Case cases[] = {
        {"engine glow", "unsupported version-1 OPT node type 28"},
        {"texture alpha", "unsupported version-1 OPT node type 26"},
        {"node past the end", "version-1 OPT node is out of bounds"},
        {"node below the base", "invalid version-1 OPT node graph"},
        {"null node", "unsupported version-1 OPT node type -1"},
        {"negative child count", "invalid version-1 OPT child table"},
        {"child table below the base", "invalid version-1 OPT child table"},
        {"child table past the end", "version-1 OPT child table is out of bounds"},
    };
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); ++i) {
        SCOPED_TRACE(cases[i].what);
        Upgraded u = upgrade(build(i));
        EXPECT_FALSE(u.ok);
        EXPECT_EQ(u.error, cases[i].error);
    }
}

TEST(OptUpgrade, RoundTripKeepsMeshesLodsFacesAndTextures)
{
    const std::vector<uint8_t> input = sample_craft();
    ModelPtr before(opt_load_memory(input.data(), input.size(), nullptr));
    ASSERT_TRUE(before);
    Upgraded u = upgrade(input);
    ASSERT_TRUE(u.ok) << u.error;
    // Header of the new image: version -2, the size without the first 8 bytes, the base address,
    // the reserved 16-bit value carried over from the input (low byte first), and the root count.
    EXPECT_EQ(word(u.image, 0), -2);
    EXPECT_EQ(word(u.image, 4), (int32_t)u.image.size() - 8);
    EXPECT_EQ(word(u.image, 8), 0x10000000);
    EXPECT_EQ(u.image[12] | u.image[13] << 8, 0x1234);
    EXPECT_EQ(word(u.image, 14), 2);
    ModelPtr after(opt_load_memory(u.image.data(), u.image.size(), nullptr));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->version, 2);
    // Comparing with the input shows that nothing changed; the literal text below also catches a
    // loader that misreads both versions in the same way. The second mesh has no texture node of
    // its own, yet is expected to show glass,lamp.
    EXPECT_EQ(describe(after.get()), describe(before.get()));
    EXPECT_EQ(describe(after.get()),
              "mesh0: lod 0 [2xhull 1xglass,lamp] lod 400 [1xglass]\n"
              "mesh1: lod 10 [1xglass,lamp]\n");
    // Textures keep their pixels, sizes and the plain palette of their shade table.
    ASSERT_EQ(after->texture_count, 3);
    for (int32_t t = 0; t < 3; ++t) {
        const OptTexture& a = after->textures[t];
        const OptTexture* b = nullptr;
        // Matched by name because the order of textures may differ between the two models.
        for (int32_t k = 0; k < before->texture_count; ++k)
            if (strcmp(before->textures[k].name, a.name) == 0) b = &before->textures[k];
        ASSERT_TRUE(b) << a.name;
        EXPECT_EQ(a.width, b->width);
        EXPECT_EQ(a.mip_count, b->mip_count);
        // Has to stop the test on a mismatch, since the memcmp below reads a.pixel_bytes from both
        // buffers.
        ASSERT_EQ(a.pixel_bytes, b->pixel_bytes);
        EXPECT_EQ(memcmp(a.pixels, b->pixels, (size_t)a.pixel_bytes), 0);
        EXPECT_EQ(memcmp(a.palette, b->palette, sizeof(a.palette)), 0);
    }
    EXPECT_EQ(after->meshes[0].hardpoint_count, 1);
    EXPECT_EQ(after->meshes[0].hardpoints[0].position[2], 3.0f);
    EXPECT_EQ(after->textures[0].mip_count, 3);  // 4x4 with 21 bytes: 16 + 4 + 1

    // Upgrading the same input twice gives the same bytes.
    EXPECT_EQ(upgrade(input).image, u.image);
}

TEST(OptUpgrade, IdenticalShadeTablesShareOneBlob)
{
    Upgraded shared = upgrade(sample_craft(true));
    Upgraded distinct = upgrade(sample_craft(false));
    ASSERT_TRUE(shared.ok && distinct.ok);
    // Hull and glass share a table in the first craft and not in the second, so the images hold
    // two and three tables. The difference must be exactly one table, with no other growth.
    EXPECT_EQ(distinct.image.size() - shared.image.size(), (size_t)OPT_NATIVE_SHADE_BYTES);
}

// Duplicate vertices collapse into their first occurrence and faces are renumbered to match. The
// table must then end with the minimum and maximum corners of the bounding box, which are appended
// unless the last two entries already are those corners.
TEST(OptUpgrade, VertexTablesAreMergedWithTheirCorners)
{
    struct Case {
        std::vector<float> vertices;
        std::vector<float> expected;
        std::vector<int32_t> face;  // vertex indices after the upgrade
    };
    // Row 1 merges to (0,0,0), (1,2,3), already minimum then maximum, so nothing is added. Row 2
    // has both points in the wrong order and gains two entries. Row 3 merges to one point, then
    // gains it twice as both corners. Row 4 has no duplicates and gains (-1,0,0) and (1,5,2),
    // taken per axis; its -0.0f compares equal to the expected 0.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 1, 2, 3}, {0, 0, 0, 1, 2, 3}, {0, 0, 1, -1}},
        {{1, 2, 3, 0, 0, 0, 1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 2, 3}, {0, 1, 0, -1}},
        {{4, 5, 6, 4, 5, 6, 4, 5, 6}, {4, 5, 6, 4, 5, 6, 4, 5, 6}, {0, 0, 0, -1}},
        {{1, 5, 0, -1, 0, 2, 0, 0, -0.0f}, {1, 5, 0, -1, 0, 2, 0, 0, 0, -1, 0, 0, 1, 5, 2}, {0, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices[0]);
        OptWriter w(1);
        OptWriterFace face;
        face.vertex[0] = 0;
        face.vertex[1] = 1;
        face.vertex[2] = 2;
        // The mesh has neither table, so these corners must be marked as absent for the upgrade to
        // accept the face.
        face.uv[0] = face.uv[1] = face.uv[2] = -1;
        face.normal[0] = face.normal[1] = face.normal[2] = -1;
        const int32_t lod = w.group({w.face_data({face})});
        w.set_roots({w.group({w.vertices(c.vertices), w.face_grouping({1}, {lod})})});
        Upgraded u = upgrade(w.build());
        ASSERT_TRUE(u.ok) << u.error;
        ModelPtr m(opt_load_memory(u.image.data(), u.image.size(), nullptr));
        ASSERT_TRUE(m);
        const OptMesh& mesh = m->meshes[0];
        ASSERT_EQ(std::vector<float>(mesh.vertices, mesh.vertices + 3 * mesh.vertex_count), c.expected);
        const OptFace& f = mesh.lods[0].groups[0].faces[0];
        EXPECT_EQ(std::vector<int32_t>(f.vertex, f.vertex + 4), c.face);
    }
}

TEST(OptUpgrade, FaceIndicesMustLieInTheirTables)
{
    struct Case {
        int field;  // 0 vertex, 1 texture coordinate, 2 normal
        int32_t index;
        std::string error;
    };
    // The mesh has three vertices, two texture coordinates and one normal, so the highest valid
    // indices are 2, 1 and 0. Each is tried together with the next one up. Below zero, -1 means an
    // unused corner, and -2 must be refused.
    const Case cases[] = {
        {0, 2, ""},
        {0, 3, "invalid version-1 OPT vertex index 3"},
        {0, -2, "invalid version-1 OPT vertex index -2"},
        {1, 1, ""},
        {1, 2, "invalid version-1 OPT texture coordinate index 2"},
        {2, 0, ""},
        {2, 1, "invalid version-1 OPT normal index 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        OptWriter w(1);
        OptWriterFace face;
        face.uv[0] = face.uv[1] = face.uv[2] = 0;
        face.normal[0] = face.normal[1] = face.normal[2] = 0;
        int32_t* target = c.field == 0 ? face.vertex : c.field == 1 ? face.uv : face.normal;
        // The fault goes into the fourth corner, so the check has to cover that one as well as the
        // first three.
        target[3] = c.index;
        const int32_t lod = w.group({w.face_data({face})});
        w.set_roots({w.group({w.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2}), w.uvs({0, 0, 1, 1}), w.normals({0, 0, 1}),
                               w.face_grouping({1}, {lod})})});
        Upgraded u = upgrade(w.build());
        // An empty expected message stands for success, so a row with "" also requires that the
        // error text was cleared.
        EXPECT_EQ(u.ok, c.error.empty());
        EXPECT_EQ(u.error, c.error);
    }
}

// The walk has to end although a group leads back to its own ancestor, and the faces must be
// counted once. Listing the same mesh twice as a root must still give two meshes.
TEST(OptUpgrade, CyclicGraphValidatesAndUpgrades)
{
    OptWriter w(1, 0x400);
    const int32_t t = w.texture("t", 2, 2, std::vector<uint8_t>(4, 1), shades(9));
    // The LOD has no address yet, so the child is 0 for now and is patched in once lod exists. The
    // single child entry sits in the 4 bytes just before the node.
    const int32_t loop = w.group({0});
    const int32_t lod = w.group({t, w.face_data({OptWriterFace{}}), loop});
    w.patch(loop - 4, lod);  // the loop group's child is the LOD again
    const int32_t mesh = w.group({w.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2}), w.uvs({0, 0, 1, 1, 1, 0}),
                                  w.normals({0, 0, 1}), w.face_grouping({1}, {lod})});
    w.set_roots({mesh, mesh});
    Upgraded u = upgrade(w.build());
    ASSERT_TRUE(u.ok) << u.error;
    ModelPtr m(opt_load_memory(u.image.data(), u.image.size(), nullptr));
    ASSERT_TRUE(m);
    EXPECT_EQ(describe(m.get()), "mesh0: lod 1 [1xt]\nmesh1: lod 1 [1xt]\n");
}

TEST(OptUpgrade, ModelFaultsOfTheWriter)
{
    const std::vector<uint8_t> input = sample_craft();
    struct Case {
        std::string what;
        void (*change)(OptModel*);
        std::string error;
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers. Indices
    // follow sample_craft: group 1 of the first LOD is the glass,lamp switch, and with three
    // textures an index of 3 is the first invalid one. Sixteen switch entries is the accepted
    // limit; calloc fills them with 0, a valid texture index.
    const Case cases[] = {
        {"seventeen textures in a switch",
         [](OptModel* m) {
             OptFaceGroup& g = m->meshes[0].lods[0].groups[1];
             free(g.textures);
             g.texture_count = 17;
             g.textures = (int32_t*)calloc(17, sizeof(int32_t));
         },
         "invalid version-1 OPT texture switch"},
        {"sixteen textures in a switch",
         [](OptModel* m) {
             OptFaceGroup& g = m->meshes[0].lods[0].groups[1];
             free(g.textures);
             g.texture_count = 16;
             g.textures = (int32_t*)calloc(16, sizeof(int32_t));
         },
         ""},
        {"a texture index equal to the count", [](OptModel* m) { m->meshes[0].lods[0].groups[0].texture = 3; },
         "invalid version-1 OPT texture index 3"},
        {"a switch entry equal to the count",
         [](OptModel* m) { m->meshes[0].lods[0].groups[1].textures[1] = 3; },
         "invalid version-1 OPT texture index 3"},
        {"a texture without shade table",
         [](OptModel* m) {
             free(m->textures[1].native_shades);
             // Cleared after the free so that opt_free does not meet a dangling pointer when the
             // model is released.
             m->textures[1].native_shades = nullptr;
         },
         "texture 'glass' has no native shade table"},
        {"a texture without pixels",
         [](OptModel* m) {
             free(m->textures[2].pixels);
             m->textures[2].pixels = nullptr;
         },
         "texture 'lamp' has invalid pixel data"},
        {"a negative face count", [](OptModel* m) { m->meshes[1].lods[0].groups[0].face_count = -1; },
         "invalid version-1 OPT face group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded anew for each row because the change damages the model.
        ModelPtr m(opt_load_memory(input.data(), input.size(), nullptr));
        ASSERT_TRUE(m);
        c.change(m.get());
        uint8_t* out = nullptr;
        size_t size = 0;
        // Left uninitialised, so the row that succeeds also relies on the writer storing an empty
        // string.
        char error[OPT_ERROR_SIZE];
        const bool ok = opt_write_canonical(m.get(), 0, &out, &size, error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(std::string(error), c.error);
        EXPECT_EQ(out != nullptr, ok);
        free(out);
    }
}
