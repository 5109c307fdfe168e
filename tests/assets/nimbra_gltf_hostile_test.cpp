// glTF documents made to hurt the reader: JSON nested deep enough to overflow a
// recursive parser, index values that a 32-bit int would turn into other indexes, node
// graphs whose checks would take time growing with the square of their size, and paths
// that are no regular files. Each is refused with one message in bounded time.
#include "assets/nimbra_gltf.h"

#include "assets/support/flight_glb_builder.h"
#include "assets/support/gltf_builder.h"
#include "platform/nimbra_log.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Parsed {
    NimbraGltf* gltf = nullptr;
    char error[NIMBRA_GLTF_ERROR_SIZE] = "";
    explicit Parsed(const std::string& text)
    {
        gltf = NimbraGltf_ParseMemory((const uint8_t*)text.data(), text.size(), "h.gltf", error, sizeof(error));
    }
    explicit Parsed(const std::vector<uint8_t>& bytes)
    {
        gltf = NimbraGltf_ParseMemory(bytes.data(), bytes.size(), "h.glb", error, sizeof(error));
    }
    ~Parsed() { NimbraGltf_Free(gltf); }
};

std::string Document(const std::string& members)
{
    return "{\"asset\":{\"version\":\"2.0\"}," + VekTestGltf_TriangleMembers() + members + "}";
}

// `depth` arrays one inside the other.
std::string Nested(int depth) { return std::string((size_t)depth, '[') + std::string((size_t)depth, ']'); }

// A GLB holding `json` (padded with spaces) and no BIN chunk.
std::vector<uint8_t> Glb(std::string json)
{
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> out(20 + json.size());
    auto put = [&](size_t at, uint32_t v) { memcpy(out.data() + at, &v, 4); };
    memcpy(out.data(), "glTF", 4);
    put(4, 2);
    put(8, (uint32_t)out.size());
    put(12, (uint32_t)json.size());
    put(16, 0x4E4F534Au);
    memcpy(out.data() + 20, json.data(), json.size());
    return out;
}

TEST(NimbraGltfHostile, NestingIsBoundedBeforeTheParserSeesIt)
{
    VekTestTimeLimit limit(20, "parsing deeply nested glTF JSON");
    // The document itself is 2 levels deep; "extras" adds the rest.
    struct Case {
        const char* what;
        int depth;  // of the arrays in extras
        bool glb;
        bool parses;
    } cases[] = {
        {"62 more levels", NIMBRA_GLTF_MAX_JSON_DEPTH - 2, false, true},
        {"63 more levels", NIMBRA_GLTF_MAX_JSON_DEPTH - 1, false, false},
        {"20,000 levels", 20000, false, false},
        {"20,000 levels in a GLB", 20000, true, false},
        {"62 more levels in a GLB", NIMBRA_GLTF_MAX_JSON_DEPTH - 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = Document(",\"extras\":{\"x\":" + Nested(c.depth) + "}");
        Parsed p = c.glb ? Parsed(Glb(json)) : Parsed(json);
        EXPECT_EQ(p.gltf != nullptr, c.parses) << p.error;
        if (!c.parses) {
            EXPECT_STREQ(p.error, c.glb ? "glTF 'h.glb': the JSON nests deeper than 64 levels"
                                        : "glTF 'h.gltf': the JSON nests deeper than 64 levels");
        }
    }
}

TEST(NimbraGltfHostile, IndexesThatDoNotFit32BitsAreRefused)
{
    struct Case {
        const char* what;
        std::string members;
        const char* message;  // null: parses
    } cases[] = {
        {"2^32 - 1 as a mesh", ",\"nodes\":[{\"mesh\":4294967295}]",
         "glTF 'h.gltf': \"mesh\" is 4294967295, not a whole number within 32 bits"},
        {"2^40 as a mesh", ",\"nodes\":[{\"mesh\":1099511627776}]",
         "glTF 'h.gltf': \"mesh\" is 1099511627776, not a whole number within 32 bits"},
        {"2^31 as a mesh", ",\"nodes\":[{\"mesh\":2147483648}]",
         "glTF 'h.gltf': \"mesh\" is 2147483648, not a whole number within 32 bits"},
        {"2^31 - 1 as a mesh", ",\"nodes\":[{\"mesh\":2147483647}]",
         "glTF 'h.gltf': node 0: mesh 2147483647 does not exist"},
        {"-2^31 - 1 as a mesh", ",\"nodes\":[{\"mesh\":-2147483649}]",
         "glTF 'h.gltf': \"mesh\" is -2147483649, not a whole number within 32 bits"},
        {"a fraction as a mesh", ",\"nodes\":[{\"mesh\":0.5}]",
         "glTF 'h.gltf': \"mesh\" is 0.5, not a whole number within 32 bits"},
        {"an exponent as a mesh", ",\"nodes\":[{\"mesh\":1e0}]",
         "glTF 'h.gltf': \"mesh\" is 1e0, not a whole number within 32 bits"},
        {"a spelled-out key", ",\"nodes\":[{\"\\u006desh\":4294967296}]",
         "glTF 'h.gltf': \"mesh\" is 4294967296, not a whole number within 32 bits"},
        {"a child", ",\"nodes\":[{\"children\":[1,4294967297]},{}]",
         "glTF 'h.gltf': \"children\" is 4294967297, not a whole number within 32 bits"},
        {"a scene node", ",\"scenes\":[{\"nodes\":[4294967296]}]",
         "glTF 'h.gltf': \"nodes\" is 4294967296, not a whole number within 32 bits"},
        {"the default scene", ",\"scene\":4294967296,\"scenes\":[{}]",
         "glTF 'h.gltf': \"scene\" is 4294967296, not a whole number within 32 bits"},
        {"an attribute", ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":4294967296}}]}]",
         "glTF 'h.gltf': \"POSITION\" is 4294967296, not a whole number within 32 bits"},
        {"a morph target", ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"targets\":[{},"
                           "{\"POSITION\":4294967295}]}]}]",
         "glTF 'h.gltf': \"POSITION\" is 4294967295, not a whole number within 32 bits"},
        {"a negative offset", ",\"images\":[{\"bufferView\":1,\"byteOffset\":-4}]",
         "glTF 'h.gltf': \"byteOffset\" is -4, not a whole number from 0 to 2^64 - 1"},
        {"a texture source", ",\"textures\":[{\"source\":4294967295}]",
         "glTF 'h.gltf': \"source\" is 4294967295, not a whole number within 32 bits"},
        // Extension and extras values are the extension's own: any number there.
        {"an extension value", ",\"nodes\":[{\"extensions\":{\"X\":{\"mesh\":4294967295,\"n\":[1e99]}}}]", nullptr},
        {"an extras value", ",\"extras\":{\"mesh\":4294967295}", nullptr},
        // Numbers of other members may be anything.
        {"a translation", ",\"nodes\":[{\"translation\":[4294967296,0.5,1e9]}]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(Document(c.members));
        EXPECT_EQ(p.gltf != nullptr, c.message == nullptr) << p.error;
        if (c.message) { EXPECT_STREQ(p.error, c.message); }
    }
}

// A document of `n` nodes: a chain (each the child of the one before) or a root with
// n - 1 children, each moved by (1, 2, 3).
NimbraGltf* Nodes(int n, bool chain)
{
    NimbraGltf* gltf = NimbraGltf_Create();
    tinygltf::Model& m = *NimbraGltf_Model(gltf);
    m.nodes.resize((size_t)n);
    for (int i = 0; i < n; ++i) {
        if (chain && i + 1 < n) m.nodes[(size_t)i].children.push_back(i + 1);
        if (!chain && i > 0) {
            m.nodes[0].children.push_back(i);
            m.nodes[(size_t)i].translation = {1, 2, 3};
        }
    }
    return gltf;
}

TEST(NimbraGltfHostile, LargeNodeGraphsTakeLinearTime)
{
    // 200,000 nodes: a check or a matrix that looks at every node once per node would
    // take minutes here.
    const int n = 200000;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    {
        VekTestTimeLimit limit(10, "validating a chain of 200,000 nodes");
        NimbraGltf* chain = Nodes(n, true);
        ASSERT_TRUE(NimbraGltf_Validate(chain, error, sizeof(error))) << error;
        EXPECT_EQ(NimbraGltf_NodeParent(chain, n - 1), n - 2);
        EXPECT_EQ(NimbraGltf_NodeParent(chain, 0), -1);
        // A cycle closed at the far end is still found, on the first node of the walk.
        NimbraGltf_Model(chain)->nodes[(size_t)n - 1].children.push_back(0);
        EXPECT_FALSE(NimbraGltf_Validate(chain, error, sizeof(error)));
        EXPECT_STREQ(error, "node 0 lies on a cycle");
        EXPECT_EQ(NimbraGltf_NodeParent(chain, 5), -1);  // no table for what is no forest
        NimbraGltf_Free(chain);
    }
    {
        VekTestTimeLimit limit(10, "world matrices of 200,000 children");
        NimbraGltf* flat = Nodes(n, false);
        ASSERT_TRUE(NimbraGltf_Validate(flat, error, sizeof(error))) << error;
        double sum = 0;
        for (int i = 1; i < n; ++i) {
            float w[16];
            ASSERT_TRUE(NimbraGltf_NodeWorldMatrix(flat, i, w));
            sum += w[12] + w[13] + w[14];
        }
        EXPECT_EQ(sum, 6.0 * (n - 1));
        NimbraGltf_Free(flat);
    }
}

TEST(NimbraGltfHostile, AccessorsWithoutBytesHoldNoMoreThanTheBuffers)
{
    // Zeros without a buffer view: the document's 44 buffer bytes hold 3 whole VEC3
    // float elements; no reader may be asked for more zeros than that.
    const std::string buffer = "\"buffers\":[{\"byteLength\":44,\"uri\":\"data:application/octet-stream;base64," +
                               VekTestGltf_Base64(VekTestGltf_TriangleBytes()) + "\"}]";
    for (int count : {3, 4, 2147483647}) {
        SCOPED_TRACE(count);
        Parsed p("{\"asset\":{\"version\":\"2.0\"}," + buffer + ",\"accessors\":[{\"componentType\":5126,\"count\":" +
                 std::to_string(count) + ",\"type\":\"VEC3\"}]}");
        if (count == 3) {
            EXPECT_NE(p.gltf, nullptr) << p.error;
        } else {
            EXPECT_EQ(p.gltf, nullptr);
            EXPECT_EQ(std::string(p.error),
                      "glTF 'h.gltf': accessor 0: " + std::to_string(count) + " elements without a bufferView");
        }
    }
}

TEST(NimbraGltfHostile, FilesAreReadOnlyWhenRegularAndBounded)
{
    VekTempDir dir;
    dir.write("tri.gltf", Document(""));
    std::vector<VekHostilePath> cases = VekTest_HostilePaths(dir, "glb", NIMBRA_GLTF_MAX_FILE_BYTES);
    ASSERT_EQ(cases.size(), 3u);
    // A buffer that names a FIFO in the document's folder.
    dir.write("piped.gltf", "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"pipe.glb\",\"byteLength\":4}]}");
    cases.push_back({dir.at("piped.gltf"), "pipe.glb"});
    cases.push_back({dir.at("tri.gltf"), ""});
    VekTestTimeLimit limit(20, "reading glTF files");
    for (const VekHostilePath& c : cases) {
        SCOPED_TRACE(c.path);
        char error[NIMBRA_GLTF_ERROR_SIZE] = "";
        NimbraGltf* g = NimbraGltf_ParseFile(c.path.c_str(), error, sizeof(error));
        EXPECT_EQ(g != nullptr, c.reason.empty()) << error;
        if (!c.reason.empty()) { EXPECT_NE(strstr(error, c.reason.c_str()), nullptr) << error; }
        NimbraGltf_Free(g);
    }
}

}  // namespace
