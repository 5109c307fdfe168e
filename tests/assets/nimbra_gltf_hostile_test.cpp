// glTF documents made to hurt the reader: JSON nested deep enough to overflow a
// recursive parser, index values that a 32-bit int would turn into other indexes, node
// graphs whose checks would take time growing with the square of their size, documents
// with more objects than a flight model can use, and paths that are no regular files.
// Each is refused with one message in bounded time.
#include "assets/nimbra_gltf.h"

#include "assets/flight_model.h"
#include "assets/gltf_mesh.h"
#include "assets/support/flight_glb_builder.h"
#include "assets/support/gltf_builder.h"
#include "platform/nimbra_log.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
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


// ---- Counts a flight model can use ----

// `n` copies of `element`, comma separated.
std::string Repeat(const std::string& element, uint32_t n)
{
    std::string out;
    out.reserve((element.size() + 1) * n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += element;
    }
    return out;
}

// `text` with its one `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A triangle document whose array `kind` holds `n` elements, each valid.
std::string Counted(const std::string& kind, uint32_t n)
{
    const std::string data = "data:application/octet-stream;base64," + VekTestGltf_Base64(VekTestGltf_TriangleBytes());
    const std::string buffer = "{\"byteLength\":44,\"uri\":\"" + data + "\"}";
    const std::string views = "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
                              "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}";
    const std::string accessors = "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},"
                                  "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}";
    const std::string primitive = "{\"attributes\":{\"POSITION\":0},\"indices\":1}";
    std::string members[][2] = {
        {"buffers", buffer},
        {"bufferViews", views},
        {"accessors", accessors},
        {"meshes", "{\"primitives\":[" + primitive + "]}"},
        {"nodes", "{}"},
    };
    std::string extra;
    for (auto& m : members) {
        if (m[0] == kind && kind == "buffers") m[1] += "," + Repeat(buffer, n - 1);
        if (m[0] == kind && kind == "bufferViews")
            m[1] += "," + Repeat("{\"buffer\":0,\"byteLength\":4}", n - 2);
        if (m[0] == kind && kind == "accessors")
            m[1] += "," + Repeat("{\"componentType\":5126,\"count\":1,\"type\":\"SCALAR\"}", n - 2);
        if (m[0] == kind && kind == "meshes") m[1] = Repeat("{\"primitives\":[" + primitive + "]}", n);
        if (m[0] == "meshes" && kind == "primitives") m[1] = "{\"primitives\":[" + Repeat(primitive, n) + "]}";
        if (m[0] == kind && kind == "nodes") m[1] = Repeat("{}", n);
    }
    if (kind == "materials" || kind == "textures" || kind == "samplers" || kind == "scenes")
        extra = ",\"" + kind + "\":[" + Repeat("{}", n) + "]";
    if (kind == "images") extra = ",\"images\":[" + Repeat("{\"bufferView\":1,\"mimeType\":\"image/png\"}", n) + "]";
    if (kind == "cameras")
        extra = ",\"cameras\":[" + Repeat("{\"type\":\"perspective\",\"perspective\":{\"yfov\":1,\"znear\":0.1}}", n) + "]";
    if (kind == "skins") extra = ",\"skins\":[" + Repeat("{\"joints\":[0]}", n) + "]";
    if (kind == "animations") extra = ",\"animations\":[" + Repeat("{\"channels\":[],\"samplers\":[]}", n) + "]";
    std::string out = "{\"asset\":{\"version\":\"2.0\"}";
    for (const auto& m : members) out += ",\"" + m[0] + "\":[" + m[1] + "]";
    return out + extra + "}";
}

TEST(NimbraGltfHostile, EachKindOfObjectIsCountedAgainstItsCap)
{
    // At its cap a document parses; one more is refused, before the parser runs, with
    // the count and the cap.
    const struct {
        const char* kind;
        uint32_t cap;
    } cases[] = {
        {"nodes", 4096},      {"meshes", 50},        {"primitives", 4096}, {"accessors", 20480},
        {"bufferViews", 20992}, {"buffers", 16},     {"materials", 128},   {"images", 512},
        {"textures", 512},    {"samplers", 512},     {"scenes", 16},       {"cameras", 16},
        {"skins", 16},        {"animations", 16},
    };
    VekTestTimeLimit limit(120, "parsing documents at their caps");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        {
            Parsed at(Counted(c.kind, c.cap));
            EXPECT_NE(at.gltf, nullptr) << at.error;
        }
        Parsed over(Counted(c.kind, c.cap + 1));
        EXPECT_EQ(over.gltf, nullptr);
        EXPECT_EQ(std::string(over.error), "glTF 'h.gltf': the document has " + std::to_string(c.cap + 1) + " " +
                                               c.kind + ", at most " + std::to_string(c.cap));
    }
    // The same names elsewhere are no such objects: a scene's "nodes", arrays inside
    // extras and extensions.
    const std::string many = "[" + Repeat("0", 5000) + "]";
    for (const std::string& members :
         {",\"scenes\":[{\"nodes\":" + many + "}],\"nodes\":[{}]", ",\"extras\":{\"nodes\":" + many + "}",
          ",\"extensions\":{\"X\":{\"meshes\":" + many + ",\"accessors\":" + many + "}}",
          "," + Replaced(VekTestGltf_TriangleMembers(), "\"indices\":1}",
                        "\"indices\":1,\"extras\":{\"primitives\":" + many + "}}")}) {
        const std::string text = "{\"asset\":{\"version\":\"2.0\"}" + members + "}";
        Parsed p(text);
        EXPECT_NE(p.gltf, nullptr) << p.error << " in " << members.substr(0, 60);
    }
}

TEST(NimbraGltfHostile, JsonValuesAndTextAreBounded)
{
    // "extras" of n zeros: the document's own values come on top; the refusal names the
    // total, from which the case at the cap is found.
    auto with_zeros = [](uint32_t n) {
        return "{\"asset\":{\"version\":\"2.0\"},\"extras\":[" + Repeat("0", n) + "]}";
    };
    const uint32_t cap = NIMBRA_GLTF_MAX_JSON_VALUES;
    ASSERT_EQ(cap, 262144u);
    VekTestTimeLimit limit(60, "parsing a quarter of a million JSON values");
    uint64_t own = 0;
    {
        Parsed over(with_zeros(cap));
        ASSERT_EQ(over.gltf, nullptr);
        unsigned long long total = 0;
        ASSERT_EQ(sscanf(over.error, "glTF 'h.gltf': the JSON holds %llu values, at most 262144", &total), 1)
            << over.error;
        own = total - cap;
        EXPECT_EQ(own, 4u) << "the root, asset, its version and the extras array";
    }
    {
        Parsed at(with_zeros(cap - (uint32_t)own));
        EXPECT_NE(at.gltf, nullptr) << at.error;
    }
    {
        Parsed over(with_zeros(cap - (uint32_t)own + 1));
        EXPECT_EQ(over.gltf, nullptr);
        EXPECT_STREQ(over.error, "glTF 'h.gltf': the JSON holds 262145 values, at most 262144");
    }
    // Text: white space pads a document to the cap and one byte past it, as glTF and
    // in a GLB's JSON chunk.
    const std::string doc = Document("");
    const std::string at = doc + std::string(NIMBRA_GLTF_MAX_JSON_BYTES - doc.size(), ' ');
    {
        Parsed p(at);
        EXPECT_NE(p.gltf, nullptr) << p.error;
    }
    {
        Parsed p(at + " ");
        EXPECT_EQ(p.gltf, nullptr);
        EXPECT_STREQ(p.error, "glTF 'h.gltf': the JSON text is 8388609 bytes, at most 8388608");
    }
    {
        Parsed p(Glb(at + "    "));
        EXPECT_EQ(p.gltf, nullptr);
        EXPECT_STREQ(p.error, "glTF 'h.glb': the JSON text is 8388612 bytes, at most 8388608");
    }
}

// The fixture's own flight model, as GLB bytes, after `change` altered its document.
template <typename Change>
std::vector<uint8_t> ChangedGlb(const TestGlb& spec, Change change)
{
    NimbraGltf* gltf = spec.document();
    EXPECT_NE(gltf, nullptr);
    if (!gltf) return {};
    change(*NimbraGltf_Model(gltf));
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    EXPECT_TRUE(NimbraGltf_WriteGlbMemory(gltf, &bytes, &size, error, sizeof error)) << error;
    std::vector<uint8_t> out(bytes, bytes + size);
    free(bytes);
    NimbraGltf_Free(gltf);
    return out;
}

struct Built {
    bool ok = false;
    NimbraFlightModel model{};
    std::vector<std::string> lines;
    std::string error;  // the reason of a refusal
    explicit Built(const std::vector<uint8_t>& bytes)
    {
        VekTestLogCapture log;
        char text[NIMBRA_GLTF_ERROR_SIZE] = "stale";
        ok = NimbraFlightModel_BuildMemory(bytes.data(), bytes.size(), "craft.glb", &model, text, sizeof text);
        error = text;
        for (const VekTestLogLine& l : log.lines()) lines.push_back(l.text);
    }
    ~Built() { NimbraFlightModel_Free(&model); }
    bool said(const std::string& fragment) const
    {
        for (const std::string& l : lines)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
};

TEST(NimbraGltfHostile, LargeFlightModelsAreRefusedByTheirCounts)
{
    VekTestTimeLimit limit(120, "refusing large flight models");
    // The fixture's model with 200,000 empty nodes beside it: refused by the node count
    // before the parser builds them.
    TestGlb crowded;
    crowded.loose.resize(200000);
    const std::vector<uint8_t> many_nodes = crowded.glb();
    ASSERT_GT(many_nodes.size(), 2000000u);
    {
        Parsed p(many_nodes);
        EXPECT_EQ(p.gltf, nullptr);
        EXPECT_STREQ(p.error, "glTF 'h.glb': the document has 200002 nodes, at most 4096");
        // The model build passes the parser's reason on.
        Built b(many_nodes);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, "glTF 'craft.glb': the document has 200002 nodes, at most 4096");
    }
    // At the node cap it builds.
    crowded.loose.resize(4094);
    EXPECT_TRUE(Built(crowded.glb()).ok);

    // A component of a million vertices: refused by its distinct vertices before
    // any vertex is read into the model.
    TestGlb heavy;
    heavy.components[0].primitives[0].positions.assign(3u * 1000000u, 0.5f);
    heavy.components[0].primitives[0].positions[3] = 1.0f;
    heavy.components[0].primitives[0].positions[7] = 2.0f;
    const std::vector<uint8_t> heavy_glb = heavy.glb();
    ASSERT_GT(heavy_glb.size(), 12000000u);
    {
        Built b(heavy_glb);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(b.said("[flight_gltf] 'craft.glb' component 0 (mesh 0) has 1000000 distinct vertices, more than "
                           "the 65535 a flight model holds"));
        const std::string reason = "'craft.glb' has an invalid NIMBRA_flight_model contract: component 0 (mesh 0) has "
                                   "1000000 distinct vertices, more than the 65535 a flight model holds";
        EXPECT_TRUE(b.said("[flight_model] " + reason));
        EXPECT_EQ(b.error, reason);
    }

    // Indices: two triangles for each of the most vertices; one index more is refused
    // (named with the cap), however few vertices they use.
    for (uint32_t extra : {0u, 3u}) {
        SCOPED_TRACE(extra);
        TestGlb dense;
        std::vector<uint32_t>& indices = dense.components[0].primitives[0].indices;
        indices.clear();
        for (uint32_t i = 0; i < (NIMBRA_GLTF_MESH_MAX_INDICES + extra) / 3; ++i) indices.insert(indices.end(), {0, 1, 2});
        ASSERT_EQ(indices.size(), (size_t)NIMBRA_GLTF_MESH_MAX_INDICES + extra);
        Built b(dense.glb());
        EXPECT_EQ(b.ok, extra == 0);
        if (extra) {
            EXPECT_TRUE(b.said("[flight_gltf] 'craft.glb' index count 393213 over cap 393210"));
            EXPECT_EQ(b.error,
                      "'craft.glb' has an invalid NIMBRA_flight_model contract: index count 393213 over cap 393210");
        } else {
            EXPECT_EQ(b.model.components[0].triangle_count, 131070u);
            EXPECT_EQ(b.model.mesh.index_count, 393210u);
        }
    }
}

// Every refused model file says why, in the error the caller shows and, for the
// contract, in its "[flight_model]" line: a table of hostile files and their reasons.
TEST(NimbraGltfHostile, RefusedModelsCarryTheirReason)
{
    VekTestTimeLimit limit(60, "refusing hostile flight models");
    const std::vector<uint8_t> good = TestGlb().glb();
    ASSERT_TRUE(Built(good).ok);
    const std::string size = std::to_string(good.size());
    const std::string contract = "'craft.glb' has an invalid NIMBRA_flight_model contract: ";
    TestGlb crowded;
    crowded.loose.resize(4095);
    TestGlb armed;
    TestGlbNode hardpoint;
    hardpoint.extension = "{\"role\":\"hardpoint\",\"type\":40}";
    armed.components[0].children = {hardpoint};
    TestGlb bare;
    bare.atlases.pop_back();
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {0, 0, 0, 0});
    const std::string text = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"mesh\":0}]}";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"4,097 nodes", crowded.glb(), "glTF 'craft.glb': the document has 4097 nodes, at most 4096"},
        {"20,481 accessors",
         ChangedGlb(TestGlb(),
                    [](tinygltf::Model& m) {
                        while (m.accessors.size() < NIMBRA_GLTF_MAX_ACCESSORS + 1) m.accessors.push_back(m.accessors[0]);
                    }),
         "glTF 'craft.glb': the document has 20481 accessors, at most 20480"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 8),
         "glTF 'craft.glb': GLB length " + size + " does not fit the data"},
        {"bytes after its length", longer, "glTF 'craft.glb': GLB length " + size + " leaves 4 bytes after it"},
        {"JSON that names a missing mesh", std::vector<uint8_t>(text.begin(), text.end()),
         "glTF 'craft.glb': node 0: mesh 0 does not exist"},
        {"a hardpoint of type 40", armed.glb(), contract + "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"no emissive atlas", bare.glb(), contract + "missing atlas image 'atlas_emissive'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Built b(c.bytes);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, c.reason);
        // A contract's reason is logged too; a parse failure is the caller's to report.
        EXPECT_EQ(b.said("[flight_model] " + c.reason), c.reason.rfind(contract, 0) == 0);
    }
}

TEST(NimbraGltfHostile, AtlasesHoldNoMoreBytesThanTheDocument)
{
    // Four atlas images on one view of 1 MiB would copy 4 MiB out of a document of about
    // 1 MiB; atlases on their own views are copied as they are.
    TestGlb spec;
    spec.atlas_bytes.resize(4);
    spec.atlas_bytes[0].assign(1u << 20, 0x5A);
    for (int c = 1; c < 4; ++c) spec.atlas_bytes[(size_t)c] = TestGlb_AtlasBytes(c);
    {
        Built own(spec.glb());
        ASSERT_TRUE(own.ok);
        EXPECT_EQ(own.model.mesh.atlases[0].size, 1u << 20);
        EXPECT_EQ(own.model.mesh.atlases[3].size, 8u);
    }
    uint64_t buffer_bytes = 0;
    const std::vector<uint8_t> shared = ChangedGlb(spec, [&](tinygltf::Model& m) {
        int view = -1;
        for (tinygltf::Image& image : m.images) {
            if (image.name == "atlas_base_color") view = image.bufferView;
        }
        for (tinygltf::Image& image : m.images) image.bufferView = view;
        buffer_bytes = m.buffers[0].data.size();
    });
    Built b(shared);
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(b.said("[flight_gltf] 'craft.glb' atlases take 4194304 bytes, more than the " +
                       std::to_string(buffer_bytes) + " bytes of its buffers"));
}

}  // namespace
