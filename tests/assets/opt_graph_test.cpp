// The one rule both OPT readers hold an image to: the model reader (opt_load_memory) and
// the native image of the VEK98 logic (VekNativeOpt_FromImage) read the same images and
// must accept and refuse them alike, with the same words: files that are no OPT files,
// graphs nested too deep over any kind of link, and graphs of too many nodes or names
// of nodes, refused at once.
#include "assets/opt_graph.h"
#include "assets/opt_model.h"
#include "assets/vek_native_opt.h"

#include "assets/support/flight_glb_builder.h"
#include "assets/support/opt_writer.h"
#include "support/heap_meter.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Reading {
    bool model = false;   // the model reader accepted the image
    bool native = false;  // the native image did
    std::string model_error;
    std::string native_error;
    int64_t peak = 0;     // the larger heap peak of the two readings
};

// Reads the image with both readers (the native reader from a copy it takes over).
Reading ReadBoth(const std::vector<uint8_t>& bytes)
{
    Reading r;
    char text[OPT_ERROR_SIZE] = "stale";
    {
        VekHeapMeter meter;
        OptModel* m = opt_load_memory(bytes.data(), bytes.size(), text);
        r.peak = meter.peak();
        r.model = m != nullptr;
        opt_free(m);
    }
    r.model_error = text;
    auto* copy = (uint8_t*)malloc(bytes.size());
    memcpy(copy, bytes.data(), bytes.size());
    char native[512] = "stale";
    {
        VekHeapMeter meter;
        VekNativeOpt* m = VekNativeOpt_FromImage(copy, bytes.size(), native, sizeof native);
        r.peak = meter.peak() > r.peak ? meter.peak() : r.peak;
        r.native = m != nullptr;
        VekNativeOpt_Free(m);
    }
    r.native_error = native;
    return r;
}

void ExpectBoth(const std::vector<uint8_t>& bytes, const std::string& error)
{
    const Reading r = ReadBoth(bytes);
    EXPECT_EQ(r.model, error.empty()) << r.model_error;
    EXPECT_EQ(r.native, error.empty()) << r.native_error;
    if (error.empty()) return;
    EXPECT_EQ(r.model_error, error);
    EXPECT_EQ(r.native_error, error);
}

std::vector<uint8_t> With(std::vector<uint8_t> head, size_t total, uint8_t fill = 0)
{
    head.resize(total, fill);
    return head;
}

std::vector<uint8_t> Words(std::initializer_list<int32_t> words, size_t total)
{
    std::vector<uint8_t> bytes(total, 0);
    size_t at = 0;
    for (int32_t w : words) {
        memcpy(bytes.data() + at, &w, 4);
        at += 4;
    }
    return bytes;
}

// The image of a root whose graph reaches one last node on level `levels` over one kind
// of link: child links (a chain of groups), level-of-detail nesting (a mesh whose face
// grouping's level of detail nests groups around its face list) or references (a group
// naming a chain of NodeReference nodes, each naming the next by address).
enum Link { kChildren, kLevelsOfDetail, kReferences };

std::vector<uint8_t> Nested(Link link, int32_t levels)
{
    OptWriter w(2);
    int32_t root = 0;
    if (link == kChildren) {
        root = w.node(0);
        for (int32_t level = levels; level > 1; --level) root = w.group({root});
    } else if (link == kLevelsOfDetail) {
        // The mesh on level 1, its face grouping on 2, the level of detail on 3.
        int32_t node = w.face_data({OptWriterFace{}});
        for (int32_t level = levels; level > 3; --level) node = w.group({node});
        root = w.group({w.vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}), w.face_grouping({100}, {node})});
    } else {
        int32_t node = w.node(0);
        for (int32_t level = levels; level > 2; --level) node = w.node(OPT_NODE_REFERENCE, {}, node);
        root = w.group({node});
    }
    w.set_roots({w.node(0), root});
    return w.build();
}

} // namespace

TEST(OptImageRules, FilesThatAreNoOptFilesAreNamedByTheirFirstBytes)
{
    const size_t limit = (size_t)OPT_MAX_FILE_BYTES;
    const std::string gltf = "not an OPT model: it starts with 'glTF'";
    TestGlb glb;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"a cooked GLB", glb.glb(), gltf},
        {"a GLB of 12 bytes", With({'g', 'l', 'T', 'F', 2, 0, 0, 0}, 12), gltf},
        {"a text file", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'O', 'P', 'T', ' ', 'f', 'i', 'l', 'e'},
         "not an OPT model: it starts with 'not '"},
        {"a PNG", With({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 64),
         "not an OPT model: it starts with '\\x89PNG'"},
        {"quotes and backslashes", With({'a', '\'', '\\', 'b'}, 30), "not an OPT model: it starts with 'a\\x27\\x5Cb'"},
        // The largest sizes an OPT header of each layout may give are a size mismatch,
        // one more is no OPT file.
        {"unversioned, the largest size", Words({(int32_t)limit - 4}, 30),
         "size mismatch: file=30 header_expects=67108864"},
        {"unversioned, one past it", Words({(int32_t)limit - 3}, 30),
         "not an OPT model: it starts with '\\xFD\\xFF\\xFF\\x03'"},
        {"versioned, the largest size", Words({-2, (int32_t)limit - 8}, 30),
         "size mismatch: file=30 header_expects=67108864"},
        {"versioned, one past it", Words({-2, (int32_t)limit - 7}, 30),
         "not an OPT model: it starts with '\\xFE\\xFF\\xFF\\xFF'"},
        {"versioned, a negative size", Words({-2, -1}, 30), "not an OPT model: it starts with '\\xFE\\xFF\\xFF\\xFF'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char text[OPT_ERROR_SIZE] = "stale";
        OptModel* m = opt_load_memory(c.bytes.data(), c.bytes.size(), text);
        EXPECT_EQ(m, nullptr);
        opt_free(m);
        EXPECT_EQ(std::string(text), c.error);
        // The native image words a size mismatch in its own terms; a file that is no
        // OPT file it names alike.
        if (c.error.rfind("not an OPT", 0) != 0) continue;
        const Reading r = ReadBoth(c.bytes);
        EXPECT_FALSE(r.native);
        EXPECT_EQ(r.native_error, c.error);
    }
    // Fewer bytes than a header needs say nothing of the file.
    char text[OPT_ERROR_SIZE] = "untouched";
    const uint8_t three[] = {'g', 'l', 'T'};
    EXPECT_FALSE(opt_describe_foreign(three, 3, text, sizeof text));
    const uint8_t seven[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(opt_describe_foreign(seven, 7, text, sizeof text));
    EXPECT_STREQ(text, "untouched");
    // Without a buffer the answer stands alone.
    const std::vector<uint8_t> bytes = glb.glb();
    EXPECT_TRUE(opt_describe_foreign(bytes.data(), bytes.size(), nullptr, 0));
}

// Every kind of link counts one level: the last node on level 64 is read by both
// readers, one on level 65 refuses the image in both, with the same words.
TEST(OptImageRules, EveryKindOfLinkNestsAtMostTheDepth)
{
    ASSERT_EQ(OPT_MAX_NODE_DEPTH, 64);
    const std::string deep = "invalid OPT node graph at root 1: its nodes nest deeper than 64 levels";
    const struct {
        Link link;
        const char* what;
    } links[] = {{kChildren, "child links"}, {kLevelsOfDetail, "level-of-detail nesting"}, {kReferences, "references"}};
    for (const auto& l : links) {
        for (int32_t levels : {63, 64, 65}) {
            SCOPED_TRACE(testing::Message() << l.what << ", " << levels << " levels");
            ExpectBoth(Nested(l.link, levels), levels <= OPT_MAX_NODE_DEPTH ? "" : deep);
        }
    }
}

// A node's level is that of its shortest path from any root: a node at the end of a
// 64-level chain that another root or a shorter branch also names lies within the depth.
TEST(OptImageRules, ANodeLiesOnTheLevelOfItsShortestPath)
{
    {
        SCOPED_TRACE("the end of a chain is also a root");
        OptWriter w(2);
        const int32_t end = w.node(0);
        int32_t chain = w.group({end});  // level 64 of the chain
        for (int32_t level = 63; level >= 1; --level) chain = w.group({chain});
        w.set_roots({chain, end});
        ExpectBoth(w.build(), "");
    }
    {
        SCOPED_TRACE("a short branch and a long one meet");
        OptWriter w(2);
        const int32_t end = w.node(0);
        int32_t chain = w.group({end});  // level 64
        for (int32_t level = 63; level >= 2; --level) chain = w.group({chain});
        const int32_t short_branch = w.group({end});
        w.set_roots({w.group({short_branch, chain})});
        ExpectBoth(w.build(), "");
    }
    {
        SCOPED_TRACE("the same long branch alone");
        OptWriter w(2);
        int32_t chain = w.group({w.node(0)});
        for (int32_t level = 63; level >= 2; --level) chain = w.group({chain});
        w.set_roots({w.group({w.node(0), chain})});
        ExpectBoth(w.build(), "invalid OPT node graph at root 0: its nodes nest deeper than 64 levels");
    }
}

// The nodes a graph holds and the names of nodes in its root table, child tables and
// references are bounded: the last of each is accepted, one past it refused (the
// readers' own refusals follow below).
TEST(OptImageRules, NodesAndTheirNamesAreBounded)
{
    ASSERT_EQ(OPT_MAX_NODES, 131072);
    ASSERT_EQ(OPT_MAX_NODE_LINKS, 524288);
    const std::string too_many = "invalid OPT node graph: it holds more than 131072 nodes";
    const std::string too_often =
        "invalid OPT node graph: its roots, children and references name nodes more than 524288 times";
    const struct {
        const char* what;
        int32_t distinct;  // children of the root, each a node of its own
        int32_t same;      // children of the root naming one reference, which names a node
        const char* error;
    } cases[] = {
        {"131,072 nodes", OPT_MAX_NODES - 1, 0, ""},
        {"131,073 nodes", OPT_MAX_NODES, 0, too_many.c_str()},
        // The root table names the root once, the reference names its node once.
        {"524,288 names", 0, OPT_MAX_NODE_LINKS - 2, ""},
        {"524,289 names", 0, OPT_MAX_NODE_LINKS - 1, too_often.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OptWriter w(2);
        std::vector<int32_t> children;
        if (c.distinct) {
            const int32_t first = w.bytes(std::vector<uint8_t>((size_t)c.distinct * OPT_NODE_BYTES, 0));
            for (int32_t i = 0; i < c.distinct; ++i) children.push_back(first + i * OPT_NODE_BYTES);
        }
        if (c.same) children.assign((size_t)c.same, w.node(OPT_NODE_REFERENCE, {}, w.node(0)));
        w.set_roots({w.group(children)});
        const std::vector<uint8_t> bytes = w.build();
        // The image's payload, as the native reader sees it.
        const OptGraphView view{bytes.data() + 8, (int64_t)bytes.size() - 8, w.base(), 0};
        int32_t root_table = 0;
        memcpy(&root_table, bytes.data() + 8 + 10, 4);
        char error[160] = "stale";
        EXPECT_EQ(opt_graph_check(&view, root_table, 1, error, sizeof error), !c.error[0]);
        EXPECT_STREQ(error, c.error);
    }
}

// A flood of sibling nodes or of roots is refused at once, not after indexing it: the
// heap holds little beyond the image.
TEST(OptImageRules, FloodsOfNodesAreRefusedAtOnce)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    {
        // 1,000,001 nodes, the children of one root: each byte of a zero block starts a
        // node of its own (an empty group), so the image takes 5 MB.
        const int32_t count = 1000001;
        OptWriter w(2);
        const int32_t first = w.bytes(std::vector<uint8_t>((size_t)count + OPT_NODE_BYTES, 0));
        std::vector<int32_t> children((size_t)count);
        for (int32_t i = 0; i < count; ++i) children[(size_t)i] = first + i;
        w.set_roots({w.group(children)});
        cases.push_back({"a million siblings", w.build(),
                         "invalid OPT node graph: its roots, children and references name nodes more than 524288 "
                         "times"});
    }
    {
        // 2,100 roots, each a chain of 64 groups (134,400 nodes, 3 MB): each group's
        // child table is its own data count field, which names the next group.
        const int32_t roots = 2100, levels = 64;
        OptWriter w(2);
        const int32_t first = w.bytes(std::vector<uint8_t>((size_t)roots * levels * OPT_NODE_BYTES, 0));
        std::vector<int32_t> root_list;
        for (int32_t r = 0; r < roots; ++r) {
            for (int32_t k = 0; k + 1 < levels; ++k) {
                const int32_t node = first + (r * levels + k) * OPT_NODE_BYTES;
                w.patch(node + 8, 1);
                w.patch(node + 12, node + 16);
                w.patch(node + 16, node + OPT_NODE_BYTES);
            }
            root_list.push_back(first + r * levels * OPT_NODE_BYTES);
        }
        w.set_roots(root_list);
        cases.push_back(
            {"2,100 chains of 64 levels", w.build(), "invalid OPT node graph: it holds more than 131072 nodes"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r;
        {
            VekTestTimeLimit limit(10, c.what);
            r = ReadBoth(c.bytes);
        }
        EXPECT_FALSE(r.model);
        EXPECT_FALSE(r.native);
        EXPECT_EQ(r.model_error, c.error);
        EXPECT_EQ(r.native_error, c.error);
        // Beyond the image (the native reader's copy is made before it is measured)
        // the walk takes a few MB at most.
        if (VekHeapMeter_Available()) { EXPECT_LT(r.peak, 8 << 20); }
    }
}

// Two nodes naming each other are a graph of two levels; a root table that does not
// resolve or holds no roots is no graph.
TEST(OptImageRules, LoopsEndAndWithoutRootsThereIsNoGraph)
{
    // Two nodes at offsets 0 and 24, each a group naming the other.
    std::vector<uint8_t> bytes(2 * OPT_NODE_BYTES + 8, 0);
    auto put = [&](size_t at, int32_t v) { memcpy(bytes.data() + at, &v, 4); };
    const int32_t origin = 0x400;
    put(8, 1);
    put(12, origin + 48);  // the first node's table: the 4 bytes after the second
    put(24 + 8, 1);
    put(24 + 12, origin + 52);
    put(48, origin + 24);
    put(52, origin);
    char error[128] = "stale";
    const OptGraphView all{bytes.data(), (int64_t)bytes.size(), origin, 0};
    EXPECT_TRUE(opt_graph_check(&all, origin + 48, 2, error, sizeof error));
    EXPECT_STREQ(error, "");
    EXPECT_TRUE(opt_graph_check(&all, origin + 56, 1, error, sizeof error));  // the table is past the bytes
    EXPECT_TRUE(opt_graph_check(&all, origin + 48, 0, error, sizeof error));
    EXPECT_TRUE(opt_graph_check(nullptr, origin + 48, 2, error, sizeof error));
}
