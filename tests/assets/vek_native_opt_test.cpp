/*
 * Loads small OPT images through the flight asset store and checks the node graph, the address
 * lookups and the error texts that come back. The fixture sets up a store over a temporary
 * directory; a test writes an image there, built with OptWriter, and acquires it by species or by
 * name. The store remembers the outcome for a species, good or bad, so a test that changes a file
 * must call Vek98NativeOptCache_Clear before it acquires that species again. Writer calls return
 * the address of the node they wrote, so children are written before their parents, or their slots
 * are patched afterwards.
 */
#include "assets/vek_native_opt.h"

#include "assets/opt_model.h"
#include "assets/support/catalog_builder.h"
#include "assets/support/opt_writer.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/heap_meter.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A VEK98 installation whose models list names species 5 "flight/abc.opt", species 41
// "flight/repair.opt" and species 7 "DATA\\Bad.OPT".
class NativeOpt : public ::testing::Test {
protected:
    // Message boxes, quit flags, species data and the repair print are not part of the store, so
    // they could leak from one test into the next. Most are reset here as well as in TearDown, so
    // that a test starts clean whatever ran before it.
    void SetUp() override
    {
        VekTestSpecies_Reset();
        VekTest_InstallBoxHook();
        VekTest_ClearBoxes();
        Nimbra_ResetQuitFlags();
        vfs = VekVfs_CreateRoots(tmp);
        tmp.write("res/flight/vek98-models.yaml",
                  "version: 1\nmodels: [{species: 5, path: flight/abc.opt}, {species: 41, path: flight/repair.opt},"
                  " {species: 7, path: 'DATA\\Bad.OPT'}]\n");
        VekFlightAssetSettings settings{};
        settings.edition = 1;
        char error[512];
        ASSERT_TRUE(VekFlightAssetStore_Init(&store, vfs, &settings, error, sizeof(error))) << error;
        api = VekFlightAssetStore_NativeOptApi(&store);
        ASSERT_TRUE(api.acquire);
    }
    void TearDown() override
    {
        // The store was initialised with vfs, so it is released before the vfs is destroyed.
        VekFlightAssetStore_Release(&store);
        NimbraVfs_Destroy(vfs);
        VekNativeOpt_SetRepairPrint(nullptr);
        VekTest_ClearBoxes();
        Nimbra_ResetQuitFlags();
        VekTestSpecies_Reset();
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { tmp.writeBytes("data/" + name, bytes); }
    VekNativeOpt* acquire(uint16_t species, std::string* error = nullptr)
    {
        // The buffer starts with a recognisable text: an acquire that fails without writing a
        // message would show up as "stale" in the comparison.
        char text[768] = "stale";
        VekNativeOpt* m = api.acquire(api.context, species, text, sizeof(text));
        if (error) *error = text;
        return m;
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
    VekFlightAssetStore store{};
    VekNativeOptApi api{};
};

// Two meshes sharing one texture node; the texture is also a root.
std::vector<uint8_t> shared_texture_model(int32_t version = 2)
{
    OptWriter w(version, 0x5000);
    // The palette block has a different size in the two versions, so it must follow the version
    // asked for or the image would not be a valid one of its kind.
    const int32_t tex = w.texture("skin", 2, 2, {1, 2, 3, 4},
                                  OptWriter::palette_block(1, version == 1 ? OPT_NATIVE_SHADE_BYTES : OPT_PALETTE_BYTES));
    const int32_t lod_a = w.group({tex, w.face_data({OptWriterFace{}})});
    const int32_t lod_b = w.group({tex, w.face_data({OptWriterFace{}})});
    // The order of the children matters: the face grouping comes fourth, and tests reach the level
    // of detail groups through children[3]->children[0].
    const int32_t mesh_a = w.group({w.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2}), w.uvs({0, 0, 1, 1, 1, 0}),
                                    w.normals({0, 0, 1}), w.face_grouping({1}, {lod_a})});
    const int32_t mesh_b = w.group({w.vertices({0, 0, 0, 1, 1, 1, 2, 2, 2}), w.uvs({0, 0, 1, 1, 1, 0}),
                                    w.normals({0, 0, 1}), w.face_grouping({1}, {lod_b})});
    // The 0 between the meshes is an empty root slot. A version-2 image keeps it as a null root,
    // so mesh_b is roots[2].
    w.set_roots({mesh_a, 0, mesh_b});
    return w.build();
}

// Counts entries of the model's node list, not the paths that lead to them, so a texture reached
// by two parents counts once if it was indexed once.
int32_t count_type(const VekNativeOpt* m, int32_t type)
{
    int32_t n = 0;
    for (int32_t i = 0; i < m->node_count; ++i) n += m->nodes[i]->type == type;
    return n;
}

} // namespace

TEST_F(NativeOpt, SharedNodesAreParsedOnceAndModelsStay)
{
    put("flight/abc.opt", shared_texture_model());
    std::string error;
    VekNativeOpt* m = acquire(5, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->root_count, 3);
    EXPECT_EQ(m->roots[1], nullptr);
    EXPECT_EQ(m->base_address, 0x5000);
    EXPECT_EQ(count_type(m, OPT_NODE_TEXTURE), 1);
    const VekNativeOptNode* lod_a = m->roots[0]->children[3]->children[0];
    const VekNativeOptNode* lod_b = m->roots[2]->children[3]->children[0];
    EXPECT_NE(lod_a, lod_b);
    // Equal pointers, not just equal contents: both groups must lead to the one parsed texture
    // node.
    EXPECT_EQ(lod_a->children[0], lod_b->children[0]);
    size_t length = 0;
    EXPECT_STREQ(VekNativeOpt_NodeName(m, lod_a->children[0], &length), "skin");
    EXPECT_EQ(length, 4u);
    EXPECT_TRUE(VekNativeOpt_NodeData(m, lod_a->children[0], OPT_TEXTURE_HEADER_BYTES));

    // The same model again, even with the file gone.
    std::remove(tmp.at("data/flight/abc.opt").c_str());
    EXPECT_EQ(acquire(5), m);
    EXPECT_TRUE(VekTest_Boxes().empty());
}

// The image in memory is the upgraded one: its first word is the negated version, -2, and its
// addresses start at 0x10000000 instead of the 0x5000 of the file. The empty root slot is gone,
// which leaves 2 roots where version 2 has 3.
TEST_F(NativeOpt, VersionOneFilesAreUpgraded)
{
    put("flight/abc.opt", shared_texture_model(1));
    std::string error;
    VekNativeOpt* m = acquire(5, &error);
    ASSERT_TRUE(m) << error;
    int32_t first;
    memcpy(&first, m->image, 4);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(m->base_address, 0x10000000);
    EXPECT_EQ(m->root_count, 2);
    EXPECT_EQ(count_type(m, OPT_NODE_TEXTURE), 1);
}

TEST_F(NativeOpt, HeaderRules)
{
    // Takes the bytes by value, so good stays intact and calls can be nested. memcpy is used
    // because the offsets 14 and 18 are not aligned for an int32_t.
    auto with_words = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
        memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const std::vector<uint8_t> good = OptWriter(2).build();  // 22 bytes, no roots
    OptWriter unversioned(0);
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string message;  // empty: accepted
    };
    // The cases patch these fields: negated version at 0, payload size at 4, root count at 14 and
    // address of the root table at 18. The payload starts at 8, so the 22 bytes of good hold a
    // payload of 14. A size of 15 would run one byte past the file, and a root table at 0x1000 +
    // 14 would start where the payload ends.
    const Case cases[] = {
        {"7 bytes", std::vector<uint8_t>(7, 0), "OPT file is too short"},
        {"17 bytes", with_words(std::vector<uint8_t>(17, 0), 0, -2), "OPT file is too short"},
        {"unversioned", unversioned.build(), "unsupported OPT header: version 0, payload 14"},
        {"version 3", with_words(good, 0, -3), "unsupported OPT header: version 3, payload 14"},
        {"payload of 13", with_words(good, 4, 13), "unsupported OPT header: version 2, payload 13"},
        {"payload past the file", with_words(good, 4, 15), "unsupported OPT header: version 2, payload 15"},
        {"negative root count", with_words(good, 14, -1), "negative OPT root-node count"},
        {"root table outside", with_words(with_words(good, 14, 1), 18, 0x1000 + 14), "invalid OPT root-node table"},
        {"no roots", good, ""},
        {"version 1 that does not upgrade", with_words(good, 0, -1), "invalid version-1 OPT root table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the outcome of the first case would be returned for all the others, since
        // species 5 is reused.
        Vek98NativeOptCache_Clear(store.native_cache);
        put("flight/abc.opt", c.bytes);
        std::string error;
        VekNativeOpt* m = acquire(5, &error);
        EXPECT_EQ(m != nullptr, c.message.empty());
        if (!m) { EXPECT_EQ(error, "VEK98 native OPT species 5 (unknown species, flight/abc.opt): " + c.message); }
    }
}

TEST_F(NativeOpt, PayloadSmallerThanTheFileBoundsEveryAddress)
{
    OptWriter w(2, 0x100);
    w.set_roots({w.group({})});
    std::vector<uint8_t> bytes = w.build();
    // Taken before the resize: the 8 bytes ahead of the payload don't count, and neither do the
    // bytes added below.
    const int32_t payload = (int32_t)bytes.size() - 8;
    bytes.resize(bytes.size() + 8, 0xEE);  // trailing bytes outside the payload
    put("flight/abc.opt", bytes);
    std::string error;
    VekNativeOpt* m = acquire(5, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->payload_size, payload);
    struct Case {
        int32_t address;
        uint32_t length;
        int64_t offset;  // -1: none
    };
    // A range may touch the end of the payload but not cross it. Length 0 at the end address still
    // resolves, to one past the last byte, while length 1 there does not. The lengths and
    // addresses near the limits of their types check that the sum of the two can't wrap around
    // into the payload.
    const Case cases[] = {
        {0x100, 0, 0},           {0x100, (uint32_t)payload, 0}, {0x100, (uint32_t)payload + 1, -1},
        {0x100 + payload, 0, payload}, {0x100 + payload, 1, -1}, {0x100 + payload - 1, 1, payload - 1},
        {0xFF, 1, -1},           {0, 1, -1},                   {0x100, 0xFFFFFFFFu, -1},
        {0x7FFFFFFF, 1, -1},
    };
    for (const Case& c : cases) {
        const uint8_t* p = VekNativeOpt_ResolveAddress(m, c.address, c.length);
        EXPECT_EQ(p ? p - m->payload : -1, c.offset) << c.address << " " << c.length;
    }
    EXPECT_EQ(VekNativeOpt_ResolveAddress(nullptr, 0x100, 0), nullptr);
}

TEST_F(NativeOpt, GraphsWithLoopsEndAndBadChildrenFail)
{
    {
        SCOPED_TRACE("a group that holds itself");
        OptWriter w(2);
        const int32_t g = w.group({0, 0});
        // The two child slots lie right before the node, at g - 8 and g - 4. They can be filled
        // only now, when the addresses of the group and of the reference are known.
        w.patch(g - 8, g);
        const int32_t ref = w.node(7, {}, g, 0);  // a reference back into the loop
        w.patch(g - 4, ref);
        w.set_roots({g});
        put("flight/abc.opt", w.build());
        std::string error;
        VekNativeOpt* m = acquire(5, &error);
        ASSERT_TRUE(m) << error;
        // The group is reached again as its own child and through the reference, yet there are
        // just two nodes: a known address yields the existing node, and that is what ends the
        // walk.
        EXPECT_EQ(m->node_count, 2);
        EXPECT_EQ(m->roots[0]->children[0], m->roots[0]);
        EXPECT_EQ(m->roots[0]->children[1]->reference, m->roots[0]);
    }
    // The addresses follow from the writer's layout. In the last case the bad node lies at 0x1050.
    // In the second, a vertices node with its data (24 + 12 bytes) and a child slot of 4 come
    // first, which moves the group to 0x1078. A change to the nodes written below shifts these
    // numbers.
    const char* const reasons[3] = {
        "no node lies at 0x00011000 inside the payload",
        "the 1-entry child table of the node at 0x00001078 does not lie inside the payload",
        "the node at 0x00001050 has a negative child count (-3)",
    };
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        Vek98NativeOptCache_Clear(store.native_cache);
        Nimbra_ResetQuitFlags();
        OptWriter w(2);
        // A good root comes first, so the message must name root 1, and one bad root must refuse
        // the whole model.
        const int32_t fine = w.group({w.vertices({1, 2, 3})});
        int32_t bad = 0;
        if (which == 0) bad = w.group({w.base() + 0x10000});  // child outside the payload
        if (which == 1) {
            bad = w.group({w.vertices({1, 1, 1})});
            // A node is six words; the child count is at byte 8 and the address of the child table
            // at byte 12.
            w.patch(bad + 12, w.base() + 0x10000);  // children table outside
        }
        if (which == 2) {
            bad = w.node(0);
            w.patch(bad + 8, -3);  // negative child count
            // The broken node becomes a child, so the error has to travel up through its parent to
            // the root.
            bad = w.group({bad});
        }
        w.set_roots({fine, bad});
        put("flight/abc.opt", w.build());
        std::string error;
        EXPECT_EQ(acquire(5, &error), nullptr);
        EXPECT_EQ(error, std::string("VEK98 native OPT species 5 (unknown species, flight/abc.opt): invalid OPT node graph "
                                     "at root 1: ") +
                             reasons[which]);
    }
    // A reference whose target fails only stays unset.
    Vek98NativeOptCache_Clear(store.native_cache);
    OptWriter w(2);
    // This group has a child outside the payload, which would fail the model if the group were a
    // root or a child. Here it can be reached only through the reference.
    const int32_t broken = w.group({0x7FFFFF00});
    const int32_t ref = w.node(7, {}, broken, 0);
    w.set_roots({w.group({ref})});
    put("flight/abc.opt", w.build());
    std::string error;
    VekNativeOpt* m = acquire(5, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->roots[0]->children[0]->reference, nullptr);
}

// A root naming a chain of `levels` groups, each the only child of the one above (the
// last without children), after `before` roots of single groups.
std::vector<uint8_t> chain_model(int32_t levels, int32_t before = 0)
{
    OptWriter w(2);
    // Built from the bottom up, because a group needs the address of its child. With levels at 1
    // the loop does nothing and the root is a single node.
    int32_t node = w.node(0);
    for (int32_t i = 1; i < levels; ++i) node = w.group({node});
    std::vector<int32_t> roots;
    for (int32_t i = 0; i < before; ++i) roots.push_back(w.node(0));
    roots.push_back(node);
    w.set_roots(roots);
    return w.build();
}

// Nodes nest at most OPT_MAX_NODE_DEPTH levels, as in the model reader: a chain as long
// as the file allows (100,000 groups in 2.8 MB here) is refused at once, not indexed.
TEST_F(NativeOpt, NodesNestAtMostTheReadersDepth)
{
    // The cases and the text below spell out 64, so a changed limit stops the test here with a
    // clear cause.
    ASSERT_EQ(OPT_MAX_NODE_DEPTH, 64);
    const std::string deep = "VEK98 native OPT species 5 (unknown species, flight/abc.opt): invalid OPT node graph at "
                             "root 2: its nodes nest deeper than 64 levels";
    const struct {
        int32_t levels;
        const char* error;  // empty: accepted
    } cases[] = {{63, ""}, {64, ""}, {65, deep.c_str()}, {100000, deep.c_str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        Vek98NativeOptCache_Clear(store.native_cache);
        Nimbra_ResetQuitFlags();
        const std::vector<uint8_t> bytes = chain_model(c.levels, 2);
        put("flight/abc.opt", bytes);
        std::string error;
        VekNativeOpt* m = nullptr;
        // The inner block keeps the meter and the time limit to the acquire alone; building the
        // chain, which takes memory and time of its own, stays outside.
        int64_t peak = 0;
        {
            VekTestTimeLimit limit(10, "indexing a chain of nodes");
            VekHeapMeter meter;
            m = acquire(5, &error);
            peak = meter.peak();
        }
        if (!c.error[0]) {
            ASSERT_TRUE(m) << error;
            // The two single roots written ahead of the chain add 2: 64 levels give 66 nodes.
            EXPECT_EQ(m->node_count, c.levels + 2);
            const VekNativeOptNode* node = m->roots[2];
            // The count starts at 1 for the root itself and ends at the last group, which has no
            // children.
            int32_t levels = 1;
            for (; node->child_count == 1; node = node->children[0]) ++levels;
            EXPECT_EQ(levels, c.levels);
        } else {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(error, c.error);
            // Refused after its first 65 levels: the heap holds the image and little else.
            if (VekHeapMeter_Available()) { EXPECT_LT(peak, (int64_t)bytes.size() + (1 << 20)); }
        }
    }
}

TEST_F(NativeOpt, FailuresAreStickyUntilCleared)
{
    // Gives species 5 a known type, which takes the "(unknown species" part out of the message;
    // the other tests leave it unset and expect that part.
    VekTestSpecies_SetType(5, 0);
    put("flight/abc.opt", std::vector<uint8_t>(4, 0));
    std::string first, second;
    EXPECT_EQ(acquire(5, &first), nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Flight Asset Error");
    EXPECT_EQ(VekTest_Boxes()[0].text, first);
    EXPECT_NE(first.find("OPT file is too short"), std::string::npos);
    EXPECT_EQ(first.find("unknown species"), std::string::npos);

    // A good file is now in place, but the remembered failure still answers, with the same text
    // and without a second box.
    put("flight/abc.opt", shared_texture_model());
    Nimbra_ResetQuitFlags();
    EXPECT_EQ(acquire(5, &second), nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(VekTest_Boxes().size(), 1u);

    Vek98NativeOptCache_Clear(store.native_cache);
    EXPECT_TRUE(acquire(5));

    // Missing files and species without a row go through the same report.
    std::string missing;
    // The two failures differ in kind: 9 is a possible species without a row, so it gets the full
    // prefix, while 161 is refused as a number before any catalog text comes in.
    EXPECT_EQ(acquire(9, &missing), nullptr);
    EXPECT_EQ(missing, "VEK98 native OPT species 9 (unknown species, unknown path): flight model source VEK98 "
                       "original: catalog has no model row for species 9");
    EXPECT_EQ(acquire(161, &missing), nullptr);
    EXPECT_EQ(missing, "invalid native OPT model 161");
}

// A name matches a row by its last path component, with either slash as separator, regardless of
// case and with or without .opt. Another extension (abc.bin), a part of the name (ab) or a longer
// name (abcd) does not match.
TEST_F(NativeOpt, AcquireNamedMatchesBaseNames)
{
    put("flight/abc.opt", shared_texture_model());
    // The row's path contains a backslash. The file is written under that literal name and in a
    // directory DATA, so it is found whichever way the path is read.
    put("DATA\\Bad.OPT", shared_texture_model());
    put("DATA/Bad.OPT", shared_texture_model());
    struct Case {
        std::string name;
        int species;  // -1: no match
    };
    const Case cases[] = {
        {"ABC.opt", 5}, {"abc", 5}, {"DATA\\ABC.OPT", 5}, {"some/dir/abc.Opt", 5}, {"bad", 7},
        {"abc.bin", -1}, {"ab", -1}, {".opt", -1}, {"abcd", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 999 is no species used here; it shows that a failed lookup leaves the caller's variable
        // alone.
        uint16_t species = 999;
        char error[512] = "";
        VekNativeOpt* m = api.acquire_named(api.context, c.name.c_str(), &species, error, sizeof(error));
        if (c.species < 0) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(std::string(error), "catalog has no model named '" + c.name + "'");
            EXPECT_EQ(species, 999);
        } else {
            EXPECT_TRUE(m) << error;
            EXPECT_EQ(species, c.species);
        }
    }
    char error[512];
    EXPECT_EQ(api.acquire_named(api.context, "", nullptr, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "invalid named native OPT request");
}

TEST_F(NativeOpt, KnownShortFileIsRepaired)
{
    // A version-2 image whose last face data (two faces, right behind its node, at the
    // end of the file) ends four bytes early.
    std::vector<int32_t> words(1 + 50, 0);
    words[1 + 3] = -1;
    words[1 + 16 + 3] = -1;
    OptWriter v(2, 0x2000);
    // The slot stays 0 for now, because the face node has to be written last for its data to end
    // the file. It is patched once vnode is known.
    const int32_t vlod = v.group({0});
    const int32_t vmesh = v.group({v.face_grouping({1}, {vlod})});
    v.set_roots({vmesh});
    // A face data node written by hand: type 1, no children, 2 faces, and data that starts 24
    // bytes on, right behind these six words.
    const int32_t vnode = v.ints({0, 1, 0, 0, 2, v.next_address() + 24});
    v.ints(words);
    v.patch(vlod - 4, vnode);
    std::vector<uint8_t> image = v.build();
    image.resize(image.size() - 4);
    const int32_t payload = (int32_t)image.size() - 8;
    // The header must agree with the shortened file; with the old payload size the image would be
    // refused for running past its end.
    memcpy(image.data() + 4, &payload, 4);
    put("flight/repair.opt", image);
    uint32_t last[2];
    memcpy(last, image.data() + image.size() - 8, 8);
    // The print identifies the image by its size, the file offset of the face node and its last
    // two words. The offset is the address less the base 0x2000, plus the 8 bytes ahead of the
    // payload.
    const VekNativeOptRepairPrint print{(uint32_t)image.size(), (uint32_t)(8 + vnode - 0x2000), {last[0], last[1]}};

    // Without the fingerprint the image is used as it is: the face data does not resolve.
    std::string error;
    VekNativeOpt* m = acquire(41, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->image_size, image.size());
    const VekNativeOptNode* face = m->roots[0]->children[0]->children[0]->children[0];
    // Only 200 of the 204 bytes are left, so the lookup gives null although the model itself
    // loads.
    EXPECT_EQ(VekNativeOpt_NodeData(m, face, 4 + 200), nullptr);

    Vek98NativeOptCache_Clear(store.native_cache);
    VekNativeOpt_SetRepairPrint(&print);
    m = acquire(41, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->image_size, image.size() + 4);
    EXPECT_EQ(m->payload_size, payload + 4);
    face = m->roots[0]->children[0]->children[0]->children[0];
    const uint8_t* data = VekNativeOpt_NodeData(m, face, 4 + 200);
    ASSERT_TRUE(data);
    // The repair appends one word. It is the last of the face data, at bytes 200 to 203, and must
    // hold this value.
    float f;
    memcpy(&f, data + 200, 4);
    EXPECT_FLOAT_EQ(f, -202.94769f);

    // The same bytes under another species, or one byte longer, stay as they are.
    put("flight/abc.opt", image);
    // The print is still set here, so the unchanged size shows that the species counts as well as
    // the bytes.
    m = acquire(5, &error);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->image_size, image.size());
    Vek98NativeOptCache_Clear(store.native_cache);
    std::vector<uint8_t> longer = image;
    longer.push_back(0);
    const int32_t longer_payload = payload + 1;
    // Again the header is kept in step, so that the image loads and the differing size is what
    // rules out the repair.
    memcpy(longer.data() + 4, &longer_payload, 4);
    put("flight/repair.opt", longer);
    m = acquire(41, &error);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->image_size, longer.size());
}
