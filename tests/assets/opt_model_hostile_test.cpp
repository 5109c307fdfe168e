// OPT images made to expand: one mesh named by the root table many times, one face
// list named by a level of detail many times, floods of texture names, names without
// an end, and paths that are no regular files. Each is read in bounded time and memory
// or refused with one message.
#include "assets/opt_model.h"
#include "assets/opt_upgrade.h"

#include "assets/support/opt_writer.h"
#include "support/heap_meter.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ModelDeleter {
    void operator()(OptModel* m) const { opt_free(m); }
};
using ModelPtr = std::unique_ptr<OptModel, ModelDeleter>;

ModelPtr Load(const std::vector<uint8_t>& bytes, std::string* error)
{
    char text[OPT_ERROR_SIZE] = "stale";
    ModelPtr model(opt_load_memory(bytes.data(), bytes.size(), text));
    *error = text;
    return model;
}

// A mesh of `vertices` vertices and one face, and a root table that names it `names`
// times.
std::vector<uint8_t> RepeatedMesh(int vertices, int names)
{
    OptWriter w(2);
    std::vector<float> xyz((size_t)vertices * 3);
    for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = (float)i;
    const int32_t lod = w.group({w.face_data({OptWriterFace{}})});
    const int32_t mesh = w.group({w.vertices(xyz), w.normals({0, 0, 1}), w.uvs({0, 0, 1, 0, 0, 1}),
                                  w.face_grouping({100}, {lod})});
    w.set_roots(std::vector<int32_t>((size_t)names, mesh));
    return w.build();
}

std::string Expansion(size_t size)
{
    return "the model expands past 8 times its " + std::to_string(size) + " bytes";
}

TEST(OptHostile, AMeshNamedAgainSharesItsArrays)
{
    // 10,000 vertices (120 KB) named 2,000 times: 240 MB as copies.
    const std::vector<uint8_t> bytes = RepeatedMesh(10000, 2000);
    std::string error;
    int64_t peak = 0;
    ModelPtr m;
    {
        VekTestTimeLimit limit(10, "reading a mesh named 2,000 times");
        VekHeapMeter meter;
        m = Load(bytes, &error);
        peak = meter.peak();
    }
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->mesh_count, 2000);
    EXPECT_EQ(m->meshes[0].shared_with, -1);
    for (int32_t i = 1; i < m->mesh_count; ++i) {
        ASSERT_EQ(m->meshes[i].shared_with, 0) << i;
        ASSERT_EQ(m->meshes[i].vertices, m->meshes[0].vertices);
        ASSERT_EQ(m->meshes[i].lods, m->meshes[0].lods);
    }
    EXPECT_EQ(m->meshes[1999].vertex_count, 10000);
    EXPECT_EQ(m->meshes[1999].vertices[29999], 29999.0f);
    // The output is bounded by a multiple of the input.
    if (VekHeapMeter_Available()) { EXPECT_LT(peak, (int64_t)(OPT_MAX_EXPANSION * bytes.size() + (1u << 20))); }

    // Written out again (as the version-1 upgrade does), the mesh is written once and
    // the root table names it as often as before.
    uint8_t* image = nullptr;
    size_t image_size = 0;
    char text[OPT_ERROR_SIZE] = "";
    ASSERT_TRUE(opt_write_canonical(m.get(), 0, &image, &image_size, text)) << text;
    EXPECT_LT(image_size, bytes.size() + 4096);
    ModelPtr again(opt_load_memory(image, image_size, text));
    free(image);
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(again->mesh_count, 2000);
    EXPECT_EQ(again->meshes[1999].shared_with, 0);
}

TEST(OptHostile, AMeshNamedAgainAfterAnotherTextureIsReadAgain)
{
    // The texture state a mesh starts from decides its groups' textures: a mesh named
    // again after a texture changed the state reads anew; named again with the state
    // of its last reading it shares that reading.
    const std::vector<uint8_t> pixels(4, 1);
    OptWriter w(2);
    const int32_t t1 = w.texture("one", 2, 2, pixels);
    const int32_t t2 = w.texture("two", 2, 2, pixels);
    const int32_t lod = w.group({w.face_data({OptWriterFace{}})});
    const int32_t mesh = w.group({w.face_grouping({1}, {lod})});
    w.set_roots({t1, mesh, t2, mesh, mesh, t1, mesh});
    std::string error;
    ModelPtr m = Load(w.build(), &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->mesh_count, 4);
    const char* expected[4] = {"one", "two", "two", "one"};
    const int32_t shared[4] = {-1, -1, 1, -1};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const OptFaceGroup& g = m->meshes[i].lods[0].groups[0];
        EXPECT_STREQ(m->textures[g.texture].name, expected[i]);
        EXPECT_EQ(m->meshes[i].shared_with, shared[i]);
    }
}

TEST(OptHostile, ExpansionPastTheBoundIsRefused)
{
    OptWriterFace face;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // A mesh named 200,000 times: even shared, 200,000 mesh records.
    cases.push_back({"a mesh named 200,000 times", RepeatedMesh(10, 200000)});
    {
        // One face list of 100 faces named 200,000 times by one level of detail.
        OptWriter w(2);
        const int32_t faces = w.face_data(std::vector<OptWriterFace>(100, face));
        const int32_t lod = w.group(std::vector<int32_t>(200000, faces));
        w.set_roots({w.group({w.face_grouping({1}, {lod})})});
        cases.push_back({"a face list named 200,000 times", w.build()});
    }
    {
        // One level of detail named by 100,000 levels.
        OptWriter w(2);
        const int32_t lod = w.group(std::vector<int32_t>(1000, w.face_data({face})));
        std::vector<float> distances(100000, 1.0f);
        w.set_roots({w.group({w.face_grouping(distances, std::vector<int32_t>(100000, lod))})});
        cases.push_back({"a level of detail named 100,000 times", w.build()});
    }
    {
        // 50,000 different texture names: a record of 8 KB each.
        OptWriter w(2);
        std::vector<int32_t> refs;
        for (int i = 0; i < 50000; ++i) refs.push_back(w.reference("t" + std::to_string(i)));
        w.set_roots({w.group({w.face_grouping({1}, {w.group(refs)})})});
        cases.push_back({"50,000 texture names", w.build()});
    }
    {
        // One texture node with a palette named 50,000 times.
        OptWriter w(2);
        const int32_t tex = w.texture("t", 2, 2, std::vector<uint8_t>(4, 1), OptWriter::palette_block(7));
        const int32_t lod = w.group(std::vector<int32_t>(50000, tex));
        w.set_roots({w.group({w.face_grouping({1}, {lod})})});
        cases.push_back({"a texture named 50,000 times", w.build()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        int64_t peak = 0;
        {
            VekTestTimeLimit limit(10, c.what);
            VekHeapMeter meter;
            ModelPtr m = Load(c.bytes, &error);
            peak = meter.peak();
            EXPECT_FALSE(m);
        }
        EXPECT_EQ(error, Expansion(c.bytes.size()));

        if (VekHeapMeter_Available()) {
            EXPECT_LT(peak, (int64_t)(OPT_MAX_EXPANSION * c.bytes.size() + OPT_EXPANSION_SLACK + (4u << 20)));
        }
    }
}

// A mesh (a root, on the first level) whose face grouping (second level) names one
// level of detail: `groups` nested groups (the outermost the LOD node, on the third
// level) around one face list.
std::vector<uint8_t> NestedLod(int32_t groups)
{
    OptWriter w(2);
    int32_t node = w.face_data({OptWriterFace{}});
    for (int32_t i = 0; i < groups; ++i) node = w.group({node});
    const int32_t mesh = w.group({w.vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}), w.face_grouping({100}, {node})});
    w.set_roots({mesh});
    return w.build();
}

// Nodes nest at most OPT_MAX_NODE_DEPTH levels, as in the native image of the VEK98
// logic: a face list on the 64th level is read, one on the 65th refuses the image, and
// so does a chain as long as the file allows, at once.
TEST(OptHostile, NodesNestAtMostTheirDepth)
{
    ASSERT_EQ(OPT_MAX_NODE_DEPTH, 64);
    const struct {
        int32_t groups;
        bool ok;
    } cases[] = {{60, true}, {61, true}, {62, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        const std::vector<uint8_t> bytes = NestedLod(c.groups);
        std::string error;
        ModelPtr m;
        {
            VekTestTimeLimit limit(10, "reading nested levels of detail");
            m = Load(bytes, &error);
        }
        if (c.ok) {
            ASSERT_TRUE(m) << error;
            ASSERT_EQ(m->mesh_count, 1);
            ASSERT_EQ(m->meshes[0].lod_count, 1);
            EXPECT_EQ(m->meshes[0].lods[0].group_count, 1);
        } else {
            EXPECT_FALSE(m);
            EXPECT_EQ(error, "invalid OPT node graph at root 0: its nodes nest deeper than 64 levels");
        }
    }
}

TEST(OptHostile, NamesAreLookedUpInTimeByTheirLength)
{
    // 100,000 texture references whose names run into 8 MB without a zero byte: each
    // lookup reads at most a name's length, and names stay cut at 63 characters.
    OptWriter w(2);
    const int32_t text = w.bytes(std::vector<uint8_t>(8 << 20, 'x'), 1);
    std::vector<int32_t> refs;
    for (int i = 0; i < 100000; ++i) refs.push_back(w.node(7, {}, 0, text + i));
    w.bytes({0}, 1);  // the terminator, at the very end
    const int32_t face = w.face_data({OptWriterFace{}});
    refs.push_back(face);
    w.set_roots({w.group({w.face_grouping({1}, {w.group(refs)})})});
    std::string error;
    VekTestTimeLimit limit(10, "looking up 100,000 long names");
    ModelPtr m = Load(w.build(), &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->texture_count, 1);
    EXPECT_EQ(std::string(m->textures[0].name), std::string(63, 'x'));
    // A name whose text has no terminator in the rest of the file is the empty name.
    OptWriter v(2);
    const int32_t open_name = v.node(7, {}, 0, 0);
    const int32_t lod = v.group({open_name, v.face_data({OptWriterFace{}})});
    v.set_roots({v.group({v.face_grouping({1}, {lod})})});
    std::vector<uint8_t> bytes = v.build();
    const size_t at = bytes.size();
    bytes.resize(at + 8, 'y');  // unterminated text at the end
    const int32_t size_word = (int32_t)(bytes.size() - 8);
    memcpy(bytes.data() + 4, &size_word, 4);
    const int32_t address = v.base() + (int32_t)(at - 8);
    memcpy(bytes.data() + 8 + (open_name - v.base()) + 20, &address, 4);
    ModelPtr e = Load(bytes, &error);
    ASSERT_TRUE(e) << error;
    ASSERT_EQ(e->texture_count, 1);
    EXPECT_STREQ(e->textures[0].name, "");
}

TEST(OptHostile, FilesAreReadOnlyWhenRegularAndBounded)
{
    VekTempDir dir;
    dir.writeBytes("small.opt", RepeatedMesh(3, 1));
    std::vector<VekHostilePath> cases = VekTest_HostilePaths(dir, "opt", OPT_MAX_FILE_BYTES);
    ASSERT_EQ(cases.size(), 3u);
    cases.push_back({dir.at("missing.opt"), "cannot open '"});
    cases.push_back({dir.at("small.opt"), ""});
    VekTestTimeLimit limit(10, "reading OPT files");
    for (const VekHostilePath& c : cases) {
        SCOPED_TRACE(c.path);
        char error[OPT_ERROR_SIZE] = "";
        ModelPtr m(opt_load_file(c.path.c_str(), error));
        EXPECT_EQ(m != nullptr, c.reason.empty()) << error;
        if (!c.reason.empty()) { EXPECT_NE(strstr(error, c.reason.c_str()), nullptr) << error; }
    }
}

}  // namespace
