/*
 * Builds small OPT images in memory with OptWriter, reads them through opt_load_memory and checks
 * the resulting model field by field; the last tests call the name, rotation and palette helpers
 * directly, without an image. An image grows from the leaves up: a writer call returns the
 * reference its parent needs, so data nodes come first, then groups and meshes, then set_roots,
 * and build() gives the bytes for load. The tests share the helpers below but no state, so they
 * can run in any order.
 */
#include "assets/opt_model.h"

#include "assets/support/opt_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Releases the model through opt_free even when a failed ASSERT leaves the test early. unique_ptr
// does not call it for a refused image, where the pointer is null.
struct ModelDeleter {
    void operator()(OptModel* m) const { opt_free(m); }
};
using ModelPtr = std::unique_ptr<OptModel, ModelDeleter>;

// Returns null when the image is refused. Callers often pass a temporary, as in load(w.build()),
// which is gone before they look at the result, so these tests also rely on the model holding its
// own copies of what it read.
ModelPtr load(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
{
    // The buffer starts non-empty so that a successful load has to clear it: OptHeader compares
    // the text with "" and would see "stale" if the reader left it alone.
    char text[OPT_ERROR_SIZE] = "stale";
    ModelPtr model(opt_load_memory(bytes.data(), bytes.size(), text));
    if (error) *error = text;
    return model;
}

std::vector<uint8_t> le32s(const std::vector<int32_t>& words)
{
    std::vector<uint8_t> out;
    for (int32_t w : words) {
        // Low byte first on any host. The cast to unsigned comes before the shift so that negative
        // words keep their bit pattern: -2 gives FE FF FF FF.
        for (int i = 0; i < 4; ++i) out.push_back((uint8_t)((uint32_t)w >> (8 * i)));
    }
    return out;
}

// The texture names of a LOD's groups, "-" for none, switch lists in brackets.
std::string group_textures(const OptModel* m, const OptLod& lod)
{
    std::string out;
    for (int32_t g = 0; g < lod.group_count; ++g) {
        const OptFaceGroup& group = lod.groups[g];
        if (!out.empty()) out += " ";
        // Brackets appear from two textures up, so a switch left with a single texture prints like
        // a plain one. Results look like "- late", "root b" or "[a,b,c]".
        if (group.texture_count > 1) {
            out += "[";
            for (int32_t k = 0; k < group.texture_count; ++k)
                out += (k ? "," : "") + std::string(m->textures[group.textures[k]].name);
            out += "]";
        } else {
            // A negative index means no texture and must be caught before it is used to index the
            // texture array.
            out += group.texture < 0 ? "-" : m->textures[group.texture].name;
        }
    }
    return out;
}

} // namespace

TEST(OptHeader, Table)
{
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string error;  // empty: parses
        int32_t version;
    };
    // Fourteen zero bytes are a whole payload header with no roots. With one size word in front
    // the file has 18 bytes, the smallest that passes; 17 is refused before the sizes are
    // compared.
    std::vector<uint8_t> payload14(14, 0);
    auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A first word that is negative is the version with its sign turned, followed by the size N;
    // otherwise the first word is N itself and the version is 0. The file must have exactly N + 4
    // or N + 8 bytes: N 15 expects 19 where 18 are present, and -2 with N 13 expects 21 where 22
    // are present. The last case has matching sizes but only 10 payload bytes, and loads as an
    // empty model.
    const Case cases[] = {
        {"17 bytes", std::vector<uint8_t>(17, 0), "file too small (17 bytes)", 0},
        {"unversioned N 14", with(le32s({14}), payload14), "", 0},
        {"unversioned N 15", with(le32s({15}), payload14), "size mismatch: file=18 header_expects=19", 0},
        {"unversioned N 13", with(le32s({13}), payload14), "size mismatch: file=18 header_expects=17", 0},
        {"version 2, no roots", OptWriter(2).build(), "", 2},
        {"version 1, no roots", OptWriter(1).build(), "", 1},
        {"versioned, N one short", with(le32s({-2, 13}), payload14), "size mismatch: file=22 header_expects=21", 0},
        {"versioned payload shorter than its header", with(le32s({-2, 10}), std::vector<uint8_t>(10, 0)), "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ModelPtr m = load(c.bytes, &error);
        EXPECT_EQ(error, c.error);
        // A model and an error message exclude each other. This is an ASSERT because the checks
        // after it would otherwise run on a null model.
        ASSERT_EQ(m != nullptr, c.error.empty());
        if (!m) continue;
        EXPECT_EQ(m->version, c.version);
        EXPECT_EQ(m->mesh_count, 0);
        EXPECT_EQ(m->texture_count, 0);
    }
}

TEST(OptReader, MeshDataAndNestingLimit)
{
    OptWriter w(2);
    const int32_t verts = w.vertices({1, 2, 3, 4, 5, 6});
    const int32_t norms = w.normals({0, 0, 1});
    const int32_t uv = w.uvs({0.5f, 0.25f, 1, 0});
    const int32_t hp = w.hardpoint(7, 10, 20, 30);
    // Twelve floats: the first three are free values, the other nine are three axes in which 32767
    // stands for 1. These axes are the arrangement that counts as identity, which is checked
    // further down.
    std::vector<float> rot{1, 2, 3, 0, 0, 32767, 0, 32767, 0, 32767, 0, 0};
    const int32_t rotation = w.node(23, {}, 1, w.floats(rot));
    // The descriptor is read from 18 words. Words 0, 1 and 14 get different values, so that a
    // field taken from the wrong word would show up as 0 or as another field's number.
    std::vector<int32_t> desc_words(18, 0);
    desc_words[0] = 21;
    desc_words[1] = 5;
    desc_words[14] = 99;
    const int32_t desc = w.node(25, {}, 1, w.ints(desc_words));
    std::vector<int32_t> glow(18, 0);
    glow[1] = 0x11223344;
    const int32_t engine = w.node(28, {}, 1, w.ints(glow));
    // Vertices two levels down are read; under three nested groups they are not.
    const int32_t deep_verts = w.vertices({9, 9, 9});
    const int32_t level2 = w.group({deep_verts});
    const int32_t level1 = w.group({level2});
    // The normals lie one group below the mesh and are found. The vertices in level2 lie three
    // groups below it, so the mesh keeps the two vertices of its direct child and not this list of
    // one.
    const int32_t level0 = w.group({level1, norms});
    const int32_t second_verts = w.vertices({7, 8, 9});
    const int32_t mesh = w.group({verts, level0, uv, hp, rotation, desc, engine});
    const int32_t mesh2 = w.group({w.group({w.group({second_verts})})});
    // The zero reference between the two meshes is passed over and leaves no empty mesh behind:
    // three roots give two meshes.
    w.set_roots({mesh, 0, mesh2});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->mesh_count, 2);
    const OptMesh& a = m->meshes[0];
    ASSERT_EQ(a.vertex_count, 2);
    EXPECT_EQ(a.vertices[5], 6.0f);
    ASSERT_EQ(a.normal_count, 1);
    EXPECT_EQ(a.normals[2], 1.0f);
    ASSERT_EQ(a.uv_count, 2);
    EXPECT_EQ(a.uvs[1], 0.25f);
    ASSERT_EQ(a.hardpoint_count, 1);
    EXPECT_EQ(a.hardpoints[0].type, 7);
    EXPECT_EQ(a.hardpoints[0].position[2], 30.0f);
    EXPECT_TRUE(a.has_rotation);
    EXPECT_EQ(a.rotation[2], 3.0f);
    EXPECT_TRUE(opt_rotation_scale_is_identity(a.rotation));
    EXPECT_TRUE(a.has_descriptor);
    EXPECT_EQ(a.descriptor.mesh_type, 21);
    EXPECT_EQ(a.descriptor.explosion_flags, 5u);
    EXPECT_EQ(a.descriptor.target_id, 99);
    ASSERT_EQ(a.glow_count, 1);
    EXPECT_EQ(a.glows[0].core_colour, 0x11223344u);
    // The second mesh's vertices sit two groups below it: read.
    EXPECT_EQ(m->meshes[1].vertex_count, 1);
}

TEST(OptReader, ThreeNestedGroupsAreIgnored)
{
    OptWriter w(2);
    const int32_t verts = w.vertices({1, 1, 1});
    // The outermost group is the mesh itself, so three more lie between it and the vertices, one
    // more than the reader descends. The mesh still counts, with no vertices.
    const int32_t mesh = w.group({w.group({w.group({w.group({verts})})})});
    w.set_roots({mesh});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->mesh_count, 1);
    EXPECT_EQ(m->meshes[0].vertex_count, 0);
}

TEST(OptReader, OutOfFileDataIsSkipped)
{
    OptWriter w(2);
    const int32_t good = w.vertices({1, 2, 3});
    const int32_t far = w.node(3, {}, 1, 0x7FFF0000);           // data far outside the file
    const int32_t long_count = w.node(3, {}, 1000, w.floats({1, 2, 3}));  // 1000 vertices announced
    const int32_t before = w.node(11, {}, 1, 0x10);             // maps before the file
    // The good list comes first so that the test also shows that a bad node after it does not wipe
    // what was already read. The last child is itself a reference outside the file.
    const int32_t mesh = w.group({good, far, long_count, before, 0x7FFFFFF0});
    // Both bad roots are dropped without an error; the loading goes on and they add no mesh.
    w.set_roots({mesh, 0x7FFFFFF0, -5});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->mesh_count, 1);
    EXPECT_EQ(m->meshes[0].vertex_count, 1);
    EXPECT_EQ(m->meshes[0].normal_count, 0);

    // A root table that does not lie inside the file leaves the model empty.
    OptWriter t(2);
    const int32_t mesh2 = t.group({t.vertices({1, 2, 3})});
    t.set_roots({mesh2});
    std::vector<uint8_t> bytes = t.build();
    // The payload starts after the 8 bytes of version and size, and the root count lies 6 bytes
    // into it. Overwriting its low byte turns 1 into 200 without changing the file's length, so
    // the size check still passes and the table check is reached.
    bytes[8 + 6] = 200;  // root count 200, table far too short
    ModelPtr empty = load(bytes);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->mesh_count, 0);
}

// Reading keeps a current texture, or list of textures, that face data takes over when it is met.
// These cases fix where that state comes from, how far it carries and when it is set back.
TEST(OptReader, TextureStates)
{
    const std::vector<uint8_t> pixels(4, 1);
    OptWriterFace face;
    {
        SCOPED_TRACE("a root texture feeds a mesh without texture nodes");
        OptWriter w(2);
        const int32_t tex = w.texture("hull", 2, 2, pixels);
        const int32_t lod = w.group({w.face_data({face})});
        const int32_t mesh = w.group({w.face_grouping({100}, {lod})});
        w.set_roots({tex, mesh});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        EXPECT_EQ(group_textures(m.get(), m->meshes[0].lods[0]), "hull");
    }
    {
        SCOPED_TRACE("a texture after the face data patches the last group only");
        OptWriter w(2);
        // The first face list meets no texture and has a group before it closes; "late" reaches
        // back one group, so the result is "- late" and not "late late".
        const int32_t lod = w.group({w.face_data({face}), w.face_data({face}), w.reference("late")});
        const int32_t mesh = w.group({w.face_grouping({1}, {lod})});
        w.set_roots({mesh});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        EXPECT_EQ(group_textures(m.get(), m->meshes[0].lods[0]), "- late");
    }
    {
        SCOPED_TRACE("a switch of three textures, LOD 0's state carries on, LOD 1 starts over");
        OptWriter w(2);
        const int32_t a = w.texture("a", 2, 2, pixels);
        const int32_t b = w.texture("b", 2, 2, pixels);
        const int32_t c = w.reference("c");
        // Of five children, the bad reference and the vertex node are left out and the three
        // textures close ranks. "c" is only a reference to a name with no texture node in the
        // image, and it still gets its place.
        const int32_t sw = w.node(24, {a, 0x7FFFFFF0, w.vertices({0, 0, 0}), b, c});
        const int32_t lod0 = w.group({sw, w.face_data({face})});
        // The first face list shows what LOD 1 starts from: "root", the state before the mesh, and
        // not the switch set by LOD 0. The reference after it already has a face group behind it,
        // yet the next face list takes "b".
        const int32_t lod1 = w.group({w.face_data({face}), w.reference("b"), w.face_data({face})});
        // The distances set the number of levels. Three distances with two children give a third
        // level that has its distance but no groups.
        const int32_t mesh = w.group({w.face_grouping({10, 20, 30}, {lod0, lod1})});
        // This mesh has no texture of its own and shows what the previous one passes on: LOD 0's
        // switch, not the "b" that LOD 1 ended with.
        const int32_t mesh2 = w.group({w.face_grouping({5}, {w.group({w.face_data({face})})})});
        w.set_roots({w.texture("root", 2, 2, pixels), mesh, mesh2});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        ASSERT_EQ(m->meshes[0].lod_count, 3);
        EXPECT_EQ(m->meshes[0].lods[2].distance, 30.0f);
        EXPECT_EQ(m->meshes[0].lods[2].group_count, 0);  // no child for LOD 2
        EXPECT_EQ(group_textures(m.get(), m->meshes[0].lods[0]), "[a,b,c]");
        EXPECT_EQ(group_textures(m.get(), m->meshes[0].lods[1]), "root b");
        EXPECT_EQ(group_textures(m.get(), m->meshes[1].lods[0]), "[a,b,c]");
        const OptFaceGroup& g = m->meshes[0].lods[0].groups[0];
        EXPECT_EQ(opt_face_group_texture(&g, 0), g.texture);
        EXPECT_STREQ(m->textures[opt_face_group_texture(&g, 2)].name, "c");
        // The group has three textures, so 0 to 2 are valid. An index outside that range gives -1
        // and is not wrapped or clamped.
        EXPECT_EQ(opt_face_group_texture(&g, 3), -1);
        EXPECT_EQ(opt_face_group_texture(&g, -1), -1);
    }
    {
        SCOPED_TRACE("a switch of seventeen keeps sixteen");
        OptWriter w(2);
        std::vector<int32_t> refs;
        for (int i = 0; i < 17; ++i) refs.push_back(w.reference("t" + std::to_string(i)));
        const int32_t lod = w.group({w.node(24, refs), w.face_data({face})});
        w.set_roots({w.group({w.face_grouping({1}, {lod})})});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->meshes[0].lods[0].groups[0].texture_count, 16);
        // The seventeenth name is dropped before it gets an entry in the model's texture table,
        // not just left out of the group.
        EXPECT_EQ(m->texture_count, 16);
    }
}

TEST(OptReader, DuplicateNamesKeepFirstPixelsAndLastPalette)
{
    OptWriter w(2);
    const int32_t first = w.texture("same", 2, 2, {1, 2, 3, 4}, OptWriter::palette_block(100));
    const int32_t second = w.texture("same", 2, 2, {9, 9, 9, 9}, OptWriter::palette_block(200));
    w.set_roots({first, second});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->texture_count, 1);
    const OptTexture& t = m->textures[0];
    ASSERT_TRUE(t.pixels);
    EXPECT_EQ(t.pixels[3], 4);
    EXPECT_EQ(t.palette[0][0], 200);
    // The block counts upwards from its start value, so level 15, index 255 is entry 15 * 256 +
    // 255 = 4095. Checking both ends shows that the whole second palette replaced the first.
    EXPECT_EQ(t.palette[15][255], 200 + 4095);
    EXPECT_EQ(t.native_shades, nullptr);  // version 2
}

TEST(OptReader, MipLevelsAndShortBlocks)
{
    struct Case {
        std::string what;
        int32_t width, height, base_size, pixel_count;
        int32_t mips;
        int32_t kept;  // pixel bytes kept, 0 = no pixels
    };
    // Levels halve each side, never below 1, and a level counts only if all its bytes are there.
    // 8x8 needs 64 + 16 + 4 + 1 = 85 bytes for four levels; 84 bytes hold three. 4x2 gives 8 + 2 +
    // 1 = 11. Counting stops at 1x1, yet the 5 bytes of that case are all kept. mip_count does not
    // tell whether there are pixels: it is 1 or even 4 where they are missing, so code must test
    // the pointer.
    const Case cases[] = {
        {"8x8, four levels", 8, 8, 64, 85, 4, 85},
        {"8x8, one byte short of four", 8, 8, 64, 84, 3, 84},
        {"8x8, single level", 8, 8, 0, 64, 1, 64},
        {"1x1 base", 1, 1, 1, 5, 1, 5},
        {"4x2 down to 1x1", 4, 2, 8, 11, 3, 11},
        {"pixels shorter than the base level", 8, 8, 64, 63, 1, 0},
        {"no pixels", 8, 8, 64, 0, 1, 0},
        {"zero width", 0, 8, 64, 64, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptWriter w(2);
        std::vector<uint8_t> pixels((size_t)c.pixel_count, 7);
        w.set_roots({w.texture("t", c.width, c.height, pixels, {}, {}, c.base_size)});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        ASSERT_EQ(m->texture_count, 1);
        const OptTexture& t = m->textures[0];
        EXPECT_EQ(t.mip_count, c.mips);
        EXPECT_EQ(t.pixel_bytes, c.kept);
        EXPECT_EQ(t.pixels != nullptr, c.kept > 0);
    }
    OptTexture t{};
    t.width = 8;
    t.height = 4;
    t.mip_count = 4;
    int32_t w = 0, h = 0;
    // Level 3 lies behind levels of 8x4, 4x2 and 2x1, so its offset is 32 + 8 + 2 = 42, and it
    // measures 1x1.
    EXPECT_EQ(opt_texture_mip_offset(&t, 3, &w, &h), 32u + 8 + 2);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // A level out of range falls back to the base level: offset 0 and the full size. The width was
    // 1 after the call before, so 8 proves that the outputs were written again.
    EXPECT_EQ(opt_texture_mip_offset(&t, 4, &w, &h), 0u);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(opt_texture_mip_offset(&t, -1, &w, &h), 0u);
    EXPECT_EQ(h, 4);
}

TEST(OptReader, AlphaPlaneNeedsTheWholeBaseLevel)
{
    // A 4x4 base level needs 16 alpha bytes. With 15 the plane is dropped as a whole, while the
    // texture and its shades stay.
    for (int32_t bytes : {16, 15}) {
        SCOPED_TRACE(bytes);
        OptWriter w(1);
        const int32_t alpha = w.node(26, {}, bytes, w.bytes(std::vector<uint8_t>((size_t)bytes, 128)));
        const int32_t tex = w.texture("glass", 4, 4, std::vector<uint8_t>(16, 3),
                                      OptWriter::palette_block(5, OPT_NATIVE_SHADE_BYTES), {alpha});
        w.set_roots({tex});
        ModelPtr m = load(w.build());
        ASSERT_TRUE(m);
        const OptTexture& t = m->textures[0];
        EXPECT_EQ(t.alpha != nullptr, bytes == 16);
        ASSERT_TRUE(t.native_shades);  // version 1 keeps the whole block
        EXPECT_EQ(t.native_shades[OPT_NATIVE_SHADE_BYTES - 1], 5);
    }
}

TEST(OptReader, LodLoopingBackIntoItselfEnds)
{
    OptWriter w(2);
    OptWriterFace face;
    // The LOD group holds a face and a group whose child is the LOD group again.
    const int32_t faces = w.face_data({face, face});
    // The zero is a placeholder: the LOD group's reference does not exist until the group has been
    // written, and that needs this inner group first.
    const int32_t inner = w.group({0});
    const int32_t lod = w.group({faces, inner});
    // Point the inner group's only child back at the LOD group.
    const int32_t inner_table = inner - 4;
    // The inner group has one child, and its table of one 4-byte entry lies directly in front of
    // the node, hence the 4 subtracted above. A second child would move the entry.
    w.patch(inner_table, lod);
    // The looping group is entered from two face groupings, and the mesh is named twice by the
    // roots, so having met the loop once must not spoil later readings.
    const int32_t mesh = w.group({w.face_grouping({1}, {lod}), w.face_grouping({2}, {lod})});
    w.set_roots({mesh, mesh});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->mesh_count, 2);
    ASSERT_EQ(m->meshes[0].lod_count, 2);
    // One group of two faces means that going round the loop did not collect the face list a
    // second time.
    EXPECT_EQ(m->meshes[0].lods[0].group_count, 1);
    EXPECT_EQ(m->meshes[0].lods[0].groups[0].face_count, 2);
}

TEST(OptFaces, FieldsComeFromTheirArrays)
{
    OptWriter w(2);
    // Face b gets a different value in each array, so a mixed-up array would be noticed. Face a
    // keeps the writer's defaults and shows that one face's values do not run into the next.
    OptWriterFace a, b;
    b.vertex[3] = 3;
    b.uv[2] = 5;
    b.normal[1] = 6;
    b.edge[0] = 8;
    b.face_normal[1] = -1;
    b.texturing[5] = 2.5f;
    // The edge count of 12 is handed through as written; it is not worked out from the two faces.
    const int32_t lod = w.group({w.face_data({a, b}, 12)});
    w.set_roots({w.group({w.face_grouping({1.5f}, {lod})})});
    ModelPtr m = load(w.build());
    ASSERT_TRUE(m);
    const OptFaceGroup& g = m->meshes[0].lods[0].groups[0];
    EXPECT_EQ(m->meshes[0].lods[0].distance, 1.5f);
    EXPECT_EQ(g.edge_count, 12);
    ASSERT_EQ(g.face_count, 2);
    EXPECT_EQ(g.faces[0].vertex[3], -1);
    EXPECT_EQ(g.faces[1].vertex[3], 3);
    EXPECT_EQ(g.faces[1].uv[2], 5);
    EXPECT_EQ(g.faces[1].normal[1], 6);
    EXPECT_EQ(g.faces[1].edge[0], 8);
    EXPECT_EQ(g.faces[1].face_normal[1], -1.0f);
    EXPECT_EQ(g.faces[0].face_normal[2], 1.0f);
    EXPECT_EQ(g.faces[1].texturing[5], 2.5f);
}

TEST(OptNames, Tables)
{
    // Here -1 is a real node type with a name, while for mesh types below it is out of range and
    // gives "?".
    EXPECT_STREQ(opt_node_type_name(-1), "Null");
    EXPECT_STREQ(opt_node_type_name(21), "FaceGrouping");
    EXPECT_STREQ(opt_node_type_name(28), "EngineGlow");
    EXPECT_STREQ(opt_node_type_name(2), "?");
    EXPECT_STREQ(opt_mesh_type_name(0), "Default");
    EXPECT_STREQ(opt_mesh_type_name(31), "Reactor");
    EXPECT_STREQ(opt_mesh_type_name(32), "?");
    EXPECT_STREQ(opt_mesh_type_name(-1), "?");
    EXPECT_STREQ(opt_hardpoint_type_name(0), "None");
    EXPECT_STREQ(opt_hardpoint_type_name(16), "?");
    for (int32_t t = 1; t < 16; ++t) EXPECT_STRNE(opt_hardpoint_type_name(t), "?");
    // Within 0 to 5 only type 4 turns. The checks below test both edges of the second range, with
    // 20 and 25 inside and 19 and 26 outside.
    const bool rotary[] = {false, false, false, false, true, false};
    for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(opt_mesh_type_is_rotary(t), rotary[t]) << t;
    EXPECT_FALSE(opt_mesh_type_is_rotary(19));
    EXPECT_TRUE(opt_mesh_type_is_rotary(20));
    EXPECT_TRUE(opt_mesh_type_is_rotary(25));
    EXPECT_FALSE(opt_mesh_type_is_rotary(26));
}

TEST(OptRotation, IdentityWithinTolerance)
{
    struct Case {
        std::vector<float> axes;  // nine values
        bool identity;
    };
    // Components may be off by up to 64, inclusive: 32703 is 32767 - 64 and passes, 65 does not.
    // The first and third axes may both be negated, but not just one of them, and the middle axis
    // must stay positive.
    const Case cases[] = {
        {{0, 0, 32767, 0, 32767, 0, 32767, 0, 0}, true},
        {{0, 0, -32767, 0, 32767, 0, -32767, 0, 0}, true},
        {{64, -64, 32703, 0, 32767, 0, 32767, 0, 0}, true},
        {{65, 0, 32767, 0, 32767, 0, 32767, 0, 0}, false},
        {{0, 0, 32767, 0, 32767, 0, -32767, 0, 0}, false},  // signs differ
        {{0, 0, 32767, 0, -32767, 0, 32767, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // The first three values are not zero, to show that they have no part in the answer.
        float r[12] = {5, 5, 5};
        std::copy(c.axes.begin(), c.axes.end(), r + 3);
        EXPECT_EQ(opt_rotation_scale_is_identity(r), c.identity) << c.axes[0] << " " << c.axes[2];
    }
}

TEST(OptPalette, ColoursAndTests)
{
    static uint16_t palette[16][256];
    memset(palette, 0, sizeof(palette));
    palette[3][10] = 0xFFFF;
    // This is 1 in each of the 5, 6 and 5 bit fields. Red and blue become 8 and green 4, since
    // green has one bit more; full fields must still reach 255, which a plain shift would miss.
    palette[3][11] = 0x0821;
    uint8_t r, g, b;
    opt_palette_rgb(palette, 3, 10, &r, &g, &b);
    EXPECT_EQ((int)r, 255);
    EXPECT_EQ((int)g, 255);
    EXPECT_EQ((int)b, 255);
    opt_palette_rgb(palette, 3, 11, &r, &g, &b);
    EXPECT_EQ((int)r, 8);
    EXPECT_EQ((int)g, 4);
    EXPECT_EQ((int)b, 8);

    // Classic lit: bright level 0 and levels 1..6 within a squared distance of 16.
    auto rgb = [](int r5, int g6, int b5) { return (uint16_t)(r5 << 11 | g6 << 5 | b5); };
    for (int level = 0; level <= 6; ++level) palette[level][1] = rgb(20, 40, 20);
    palette[6][1] = rgb(24, 40, 20);  // 4^2 = 16: still lit
    EXPECT_TRUE(opt_palette_classic_lit(palette, 1));
    palette[6][1] = rgb(20, 42, 21);  // g5 differs by 1, b5 by 1: 2
    EXPECT_TRUE(opt_palette_classic_lit(palette, 1));
    palette[6][1] = rgb(24, 40, 21);  // 17
    EXPECT_FALSE(opt_palette_classic_lit(palette, 1));
    palette[0][2] = rgb(3, 8, 4);  // 9 + 16 + 16 = 41 > 32, levels 1..6 black: far away
    EXPECT_FALSE(opt_palette_classic_lit(palette, 2));
    palette[0][3] = rgb(3, 6, 3);  // 9 + 9 + 9 = 27 < 32: dark, never lit
    for (int level = 1; level <= 6; ++level) palette[level][3] = palette[0][3];
    EXPECT_FALSE(opt_palette_classic_lit(palette, 3));
    palette[0][4] = rgb(4, 0, 4);  // 32: not below
    for (int level = 1; level <= 6; ++level) palette[level][4] = palette[0][4];
    EXPECT_TRUE(opt_palette_classic_lit(palette, 4));

    // Emissive: base 15 vs 8 below version 5, 8 vs 4 from version 5.
    OptModel v5{};
    v5.version = 5;
    palette[15][20] = rgb(20, 30, 10);
    palette[8][20] = rgb(22, 30, 10);
    // Without a model the rule for versions below 5 applies. Levels 15 and 8 differ by 2 in red,
    // so a tolerance of 2 accepts the index and 1 does not.
    EXPECT_TRUE(opt_palette_index_emissive(nullptr, palette, 20, 2));
    EXPECT_FALSE(opt_palette_index_emissive(nullptr, palette, 20, 1));
    palette[8][21] = rgb(20, 30, 10);
    palette[4][21] = rgb(20, 27, 10);
    // From version 5 on, levels 8 and 4 are compared. Green differs by 30 - 27 = 3 in its full six
    // bits; halved as in the classic test it would be 15 - 13 = 2, and the tolerance of 2 below
    // would accept it.
    EXPECT_TRUE(opt_palette_index_emissive(&v5, palette, 21, 3));
    EXPECT_FALSE(opt_palette_index_emissive(&v5, palette, 21, 2));
    palette[15][22] = rgb(8, 16, 8);  // too dark to glow
    palette[8][22] = palette[15][22];
    // The brightness limit is separate from the tolerance: two equal levels fail even at 31. One
    // more step of green, 17 for 16, passes at 0.
    EXPECT_FALSE(opt_palette_index_emissive(nullptr, palette, 22, 31));
    palette[15][23] = rgb(8, 17, 8);
    palette[8][23] = palette[15][23];
    EXPECT_TRUE(opt_palette_index_emissive(nullptr, palette, 23, 0));
    EXPECT_EQ(opt_palette_base_shade(nullptr), 15);
    EXPECT_EQ(opt_palette_base_shade(&v5), 8);
    // The last version before the change, which pins the border between 4 and 5.
    v5.version = 4;
    EXPECT_EQ(opt_palette_base_shade(&v5), 15);
}
