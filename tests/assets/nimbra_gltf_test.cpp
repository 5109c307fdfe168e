/*
 * Feeds glTF text, GLB bytes and files on disk to the `NimbraGltf_*` functions and checks what
 * loads, what is read back and which message a refused document gives. Most inputs start as one
 * small valid triangle document: helpers add members to its JSON or swap a piece of text, so that
 * a row differs from a loading document in one place. `Doc` parses the input as it is constructed
 * and holds the result or the error for the test to compare. GLB inputs are either written by the
 * library and then damaged, or assembled chunk by chunk when the container itself is under test.
 * Many expectations compare whole messages, so a change of wording in the reader has to be made
 * here too.
 */
#include "assets/nimbra_gltf.h"

#include "assets/support/gltf_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the outcome of one parse, success or refusal. Both constructors leave `gltf` null when the
// document is refused, and `error` then has the reason. The document is freed at the end of the
// scope, so pointers and references taken from it, such as the model or an extension's text, must
// not be used after that.
struct Doc {
    NimbraGltf* gltf = nullptr;
    // Starts as an empty string, so it can be streamed into an assertion message even when the
    // parse wrote nothing.
    char error[NIMBRA_GLTF_ERROR_SIZE] = "";
    // `name` is what the messages quote: the expected strings that begin with "glTF 'test.gltf': "
    // depend on this default.
    explicit Doc(const std::string& text, const char* name = "test.gltf")
    {
        gltf = NimbraGltf_ParseMemory((const uint8_t*)text.data(), text.size(), name, error, sizeof(error));
    }
    explicit Doc(const std::vector<uint8_t>& bytes)
    {
        // No name is passed here, and the messages then say '<memory glTF>'. The GLB tests expect
        // that form.
        gltf = NimbraGltf_ParseMemory(bytes.data(), bytes.size(), nullptr, error, sizeof(error));
    }
    // After a refused parse this passes null, so the tests rely on `NimbraGltf_Free` accepting it.
    ~Doc() { NimbraGltf_Free(gltf); }
};

std::string triangle(const std::string& extra = "")
{
    // `extra` lands inside the root object, directly after the last triangle member, so it has to
    // begin with a comma, as in ",\"nodes\":[...]".
    return "{\"asset\":{\"version\":\"2.0\"}," + VekTestGltf_TriangleMembers() + extra + "}";
}

// The triangle document with one member text replaced.
std::string replaced(const std::string& from, const std::string& to, const std::string& extra = "")
{
    std::string text = triangle(extra);
    const size_t at = text.find(from);
    // Guards against an edit that changes nothing: if the triangle's JSON is ever worded
    // differently, the test fails here with the missing text rather than parsing an unedited
    // document. Only the first match is replaced, so `from` must be long enough to pick out the
    // intended member. ASSERT_NE can't be used, because it returns without a value and this
    // function returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<uint8_t> glb(NimbraGltf* gltf)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    EXPECT_TRUE(NimbraGltf_WriteGlbMemory(gltf, &bytes, &size, error, sizeof(error))) << error;
    // The bytes are copied before the release because the writer hands over a buffer that the
    // caller has to release with `free`.
    std::vector<uint8_t> out(bytes, bytes + size);
    free(bytes);
    return out;
}

// Overwrites four bytes in place, in the byte order of the machine. GLB fields are little-endian,
// so the result is right on a little-endian host. The vector must already reach `at` + 4, since
// nothing is grown or checked here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

} // namespace

TEST(NimbraGltf, ReadsTheTriangleAndItsIndices)
{
    Doc doc(triangle());
    ASSERT_NE(doc.gltf, nullptr) << doc.error;
    EXPECT_EQ(NimbraGltf_AccessorComponents(doc.gltf, 0), 3);
    float p[3];
    // Element 2 is the third and last vertex, whose y is 2. Its neighbour at 3 equals the count
    // and is the first one refused.
    ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 0, 2, p, 3));
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_FALSE(NimbraGltf_ReadFloat(doc.gltf, 0, 3, p, 3)) << "past the count";
    EXPECT_FALSE(NimbraGltf_ReadFloat(doc.gltf, 2, 0, p, 3)) << "no such accessor";
    // Filled with 7 so that a write past the one requested component would show in `two[1]`.
    float two[2] = {7, 7};
    ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 0, 1, two, 1));
    EXPECT_EQ(two[0], 1.0f);
    EXPECT_EQ(two[1], 7.0f) << "only out_count components are written";
    uint32_t index = 9;
    ASSERT_TRUE(NimbraGltf_ReadIndex(doc.gltf, 1, 2, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(NimbraGltf_ReadIndex(doc.gltf, 0, 0, &index)) << "a float accessor holds no indices";
}

TEST(NimbraGltf, NormalisedIntegersAreScaled)
{
    // Two bytes 255 and 128 read as unsigned normalised, then as signed normalised.
    const std::string text =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4,\"uri\":\"data:application/"
        "octet-stream;base64," +
        VekTestGltf_Base64({255, 128, 0x81, 0x7F}) +
        "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":4}],\"accessors\":["
        "{\"bufferView\":0,\"componentType\":5121,\"normalized\":true,\"count\":1,\"type\":\"VEC2\"},"
        "{\"bufferView\":0,\"byteOffset\":2,\"componentType\":5120,\"normalized\":true,\"count\":1,\"type\":\"VEC2\"}]}";
    // The second accessor starts at byte 2, where 0x81 is -127 and 0x7F is 127 as signed bytes.
    // Signed values are divided by 127 and unsigned ones by 255, so both pairs can reach exactly
    // 1.
    Doc doc(text);
    ASSERT_NE(doc.gltf, nullptr) << doc.error;
    float v[2];
    ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 0, 0, v, 2));
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 128.0f / 255.0f);
    ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 1, 0, v, 2));
    EXPECT_FLOAT_EQ(v[0], -1.0f) << "-127 / 127";
    EXPECT_FLOAT_EQ(v[1], 1.0f);
}

TEST(NimbraGltf, HostileDocumentsFailWithOneMessage)
{
    // `message` is the whole expected error. When it is null, the loop below decides from the
    // wording of `what`.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Puts an image on view 1, the view the indices use. With a view that is too long, the
    // expected message then names the image and not the buffer view, which fixes the order of the
    // two checks.
    const std::string kImage = ",\"images\":[{\"bufferView\":1,\"mimeType\":\"image/png\"}]";
    // The buffer is 44 bytes: a view at 36 may be 8 long (36 + 8 = 44) but not 9. Four VEC3 floats
    // need 48 bytes of a 36-byte view. The huge count times 12 bytes is 2^64 - 4, so a range check
    // that adds even a small offset to that product in 64 bits would wrap round and seem to fit.
    const Case cases[] = {
        {"view past its buffer", replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":36,\"byteLength\":9"),
         "glTF 'test.gltf': bufferView 1: range lies outside its buffer"},
        {"view one byte inside", replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":36,\"byteLength\":8"),
         nullptr},
        {"image view past its buffer",
         replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":36,\"byteLength\":9", kImage),
         "glTF 'test.gltf': image 0: bufferView range lies outside its buffer"},
        {"image view one byte inside",
         replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":36,\"byteLength\":8", kImage), nullptr},
        {"image view starting far past its buffer",
         replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":4000000000,\"byteLength\":1", kImage),
         "glTF 'test.gltf': image 0: bufferView range lies outside its buffer"},
        {"huge count", replaced("\"count\":3,\"type\":\"VEC3\"", "\"count\":1537228672809129301,\"type\":\"VEC3\""),
         "glTF 'test.gltf': accessor 0: range lies outside its bufferView"},
        {"one element too many", replaced("\"count\":3,\"type\":\"VEC3\"", "\"count\":4,\"type\":\"VEC3\""),
         "glTF 'test.gltf': accessor 0: range lies outside its bufferView"},
        {"bad stride", replaced("\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":0,\"byteLength\":36,\"byteStride\":6"),
         "glTF 'test.gltf': bufferView 0: byteStride 6 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)"},
        {"stride below the element", replaced("\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":0,\"byteLength\":36,\"byteStride\":8"),
         "glTF 'test.gltf': accessor 0: stride below its element size"},
        {"signed int components", replaced("\"componentType\":5123", "\"componentType\":5124"),
         "glTF 'test.gltf': accessor 1: invalid componentType 5124"},
        {"normalised floats", replaced("\"componentType\":5126,", "\"componentType\":5126,\"normalized\":true,"),
         "glTF 'test.gltf': accessor 0: normalized is only for 8- and 16-bit integers"},
        {"node cycle", triangle(",\"nodes\":[{\"children\":[1]},{\"children\":[0]}]"),
         "glTF 'test.gltf': node 0 lies on a cycle"},
        {"two parents", triangle(",\"nodes\":[{\"children\":[2]},{\"children\":[2]},{}]"),
         "glTF 'test.gltf': node 2 has more than one parent"},
        {"missing mesh", triangle(",\"nodes\":[{\"mesh\":4}]"), "glTF 'test.gltf': node 0: mesh 4 does not exist"},
        {"missing scene node", triangle(",\"scenes\":[{\"nodes\":[3]}]"), "glTF 'test.gltf': scene 0: node 3 does not exist"},
    };
    for (const Case& c : cases) {
        Doc doc(c.text);
        if (!c.message) {
            // The label is part of the logic: a row without a message is expected to load only if
            // its text contains "one byte inside". Rewording such a label turns the expectation
            // round.
            if (strstr(c.what, "one byte inside")) {
                EXPECT_NE(doc.gltf, nullptr) << c.what << ": " << doc.error;
            } else {
                EXPECT_EQ(doc.gltf, nullptr) << c.what;
                EXPECT_NE(doc.error[0], 0) << c.what;
            }
            continue;
        }
        EXPECT_EQ(doc.gltf, nullptr) << c.what;
        EXPECT_STREQ(doc.error, c.message) << c.what;
    }
}

TEST(NimbraGltf, IndicesPastTheVerticesAreRefused)
{
    // Index 3 in a three-vertex primitive.
    std::vector<uint8_t> bytes = VekTestGltf_TriangleBytes();
    // The three u16 indices start at byte 36, so byte 40 is the low byte of the last one. The
    // change makes the indices 0, 1, 3 over vertices 0 to 2.
    bytes[40] = 3;
    std::string text = triangle();
    // The encoding of the untouched bytes is the search text that finds the payload inside the
    // data URI. It serves both replacements in this test, as each starts from a fresh triangle.
    const std::string old_uri = VekTestGltf_Base64(VekTestGltf_TriangleBytes());
    text.replace(text.find(old_uri), old_uri.size(), VekTestGltf_Base64(bytes));
    Doc doc(text);
    EXPECT_EQ(doc.gltf, nullptr);
    // The 2 in the message is the position in the index list, not the vertex number stored there,
    // which is 3.
    EXPECT_STREQ(doc.error, "glTF 'test.gltf': mesh 0 primitive 0: index 2 is past the vertices");
    // The control: the same edit with the original value loads, so the refusal above comes from
    // the index and not from swapping the payload.
    bytes[40] = 2;
    text = triangle();
    text.replace(text.find(old_uri), old_uri.size(), VekTestGltf_Base64(bytes));
    Doc ok(text);
    EXPECT_NE(ok.gltf, nullptr) << ok.error;
}

TEST(NimbraGltf, MemoryDocumentsNeverOpenFiles)
{
    VekTempDir tmp;
    // The file really exists and holds valid triangle data. A reader that opened it would succeed,
    // so the failure below can't be put down to a missing file.
    tmp.writeBytes("x.bin", VekTestGltf_TriangleBytes());
    std::string text = triangle();
    const size_t from = text.find("data:");
    // Replaces the whole URI, from "data:" up to its closing quote, with the full path of the
    // file.
    text.replace(from, text.find('"', from) - from, tmp.at("x.bin"));
    Doc doc(text);
    EXPECT_EQ(doc.gltf, nullptr);
    EXPECT_NE(std::string(doc.error).find("x.bin"), std::string::npos) << doc.error;
}

TEST(NimbraGltf, GlbRoundTripKeepsKtx2ImagesUndecoded)
{
    NimbraGltf* gltf = NimbraGltf_Create();
    ASSERT_NE(gltf, nullptr);
    // A reference into the document owned by `gltf`, valid until it is freed below. The check that
    // the writer left the URI alone therefore has to come before that call.
    tinygltf::Model& m = *NimbraGltf_Model(gltf);
    // Eleven bytes that begin like a KTX2 file but hold no image. They come back intact only if
    // nothing tries to decode them. Their length is not a multiple of 4 either, so the writer must
    // keep the true length in the view while the chunk is padded.
    const std::vector<uint8_t> ktx = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, 1, 2, 3};
    m.buffers.resize(1);
    m.buffers[0].data = ktx;
    // A buffer with a URI normally refers to an outside file. Written as a GLB its data goes into
    // the BIN chunk instead, so the reloaded buffer must have no URI while this one keeps its own.
    m.buffers[0].uri = "model.bin";
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = ktx.size();
    m.bufferViews.push_back(view);
    tinygltf::Image image;
    image.name = "atlas_base_color";
    image.mimeType = "image/ktx2";
    image.bufferView = 0;
    m.images.push_back(image);
    m.nodes.resize(2);
    // Node 1 is a child of node 0, so its world matrix must combine the child's translation with
    // the scale set on the parent.
    m.nodes[0].children = {1};
    m.nodes[1].translation = {1, 2, 3};
    m.nodes[0].scale = {2, 2, 2};
    m.scenes.resize(1);
    m.scenes[0].nodes = {0};
    m.defaultScene = 0;
    // 4294967295 is 2^32 - 1, too large for a signed 32-bit integer and not exact as a float. It
    // shows whether extension numbers survive the trip through the model and back to text.
    ASSERT_TRUE(NimbraGltf_SetNodeExtensionText(gltf, 1, "NIMBRA_flight_model",
                                                "{\"role\":\"hardpoint\",\"type\":39,\"flags\":4294967295,\"f\":0.5}"));
    const std::vector<uint8_t> bytes = glb(gltf);
    EXPECT_EQ(m.buffers[0].uri, "model.bin") << "the caller's document is unchanged";
    NimbraGltf_Free(gltf);

    // Twelve bytes are the GLB header. The check comes first so that the comparison of the magic
    // stays inside the data.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(memcmp(bytes.data(), "glTF", 4), 0);
    Doc doc(bytes);
    ASSERT_NE(doc.gltf, nullptr) << doc.error;
    const tinygltf::Model& back = *NimbraGltf_ModelConst(doc.gltf);
    ASSERT_EQ(back.images.size(), 1u);
    EXPECT_EQ(back.images[0].mimeType, "image/ktx2");
    // An image on a buffer view stays there as its bytes, undecoded and not copied.
    EXPECT_TRUE(back.images[0].image.empty());
    ASSERT_EQ(back.images[0].bufferView, 0);
    // The bytes are looked up through the view's own buffer and offset, so the test doesn't depend
    // on where the writer places them. The bound is asserted before iterators are formed from it.
    const tinygltf::BufferView& kept = back.bufferViews[0];
    const std::vector<unsigned char>& data = back.buffers[(size_t)kept.buffer].data;
    ASSERT_LE(kept.byteOffset + kept.byteLength, data.size());
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + (long)kept.byteOffset,
                                   data.begin() + (long)(kept.byteOffset + kept.byteLength)),
              ktx)
        << "kept as its bytes";
    EXPECT_TRUE(back.buffers[0].uri.empty());
    const char* text = NimbraGltf_NodeExtensionText(doc.gltf, 1, "NIMBRA_flight_model");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("\"flags\":4294967295"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("\"f\":0.5"), std::string::npos) << text;
    // Null is expected both for a node that has no such extension and for a name the node doesn't
    // carry.
    EXPECT_EQ(NimbraGltf_NodeExtensionText(doc.gltf, 0, "NIMBRA_flight_model"), nullptr);
    EXPECT_EQ(NimbraGltf_NodeExtensionText(doc.gltf, 1, "OTHER"), nullptr);
    float world[16];
    // Matrices are column-major, so elements 12 to 14 are the translation. The child's (1, 2, 3)
    // is scaled by the parent's 2 to (2, 4, 6), and element 0 is the inherited scale.
    ASSERT_TRUE(NimbraGltf_NodeWorldMatrix(doc.gltf, 1, world));
    EXPECT_FLOAT_EQ(world[0], 2.0f);
    EXPECT_FLOAT_EQ(world[12], 2.0f);
    EXPECT_FLOAT_EQ(world[13], 4.0f);
    EXPECT_FLOAT_EQ(world[14], 6.0f);
    // There are two nodes, so 2 is the first index that doesn't exist.
    EXPECT_FALSE(NimbraGltf_NodeWorldMatrix(doc.gltf, 2, world));
}

TEST(NimbraGltf, NodeTransformsComposeRotationAndScale)
{
    // A quarter turn about y: x goes to -z.
    Doc doc(triangle(",\"nodes\":[{\"rotation\":[0,0.70710678,0,0.70710678],\"scale\":[3,3,3],"
                     "\"translation\":[0,0,1],\"children\":[1]},{\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1]}]"));
    ASSERT_NE(doc.gltf, nullptr) << doc.error;
    float w[16];
    ASSERT_TRUE(NimbraGltf_NodeWorldMatrix(doc.gltf, 1, w));
    // The child sits at local (5, 0, 0): scaled to 15 and turned to (0, 0, -15), then moved by (0, 0, 1).
    EXPECT_NEAR(w[12], 0.0f, 1e-5f);
    EXPECT_NEAR(w[14], -14.0f, 1e-5f);
    // Elements 0 to 2 are where the x axis ends up: turned to -z and scaled by 3, giving (0, 0,
    // -3). A rotation in the wrong direction would give +3. The tolerance covers the rounded
    // 0.70710678.
    EXPECT_NEAR(w[2], -3.0f, 1e-5f);
}

TEST(NimbraGltf, GlbContainerIsCheckedFirst)
{
    // A document with one named node and no buffers is enough here, since the damaged fields all
    // lie in the first 20 bytes.
    NimbraGltf* gltf = NimbraGltf_Create();
    NimbraGltf_Model(gltf)->nodes.resize(1);
    NimbraGltf_Model(gltf)->nodes[0].name = "only";
    std::vector<uint8_t> bytes = glb(gltf);
    NimbraGltf_Free(gltf);
    {
        // The undamaged bytes must load, otherwise the refusals below would prove nothing about
        // the patched fields.
        Doc whole(bytes);
        EXPECT_NE(whole.gltf, nullptr) << whole.error;
    }
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    };
    // `at` is a byte offset into the file: 4 is the version, 8 the total length, 12 the JSON
    // chunk's length and 16 its type. The chunk's content starts at byte 20, so giving it the
    // length of the whole file makes it end 20 bytes too far. Rows with a null message only
    // require that some reason is given.
    const Case cases[] = {
        {"version 1", 4, 1, "glTF '<memory glTF>': GLB version 1 is not 2"},
        {"length past the data", 8, (uint32_t)bytes.size() + 1, nullptr},
        {"length short of the data", 8, (uint32_t)bytes.size() - 4, nullptr},
        {"JSON chunk past the length", 12, (uint32_t)bytes.size(), nullptr},
        {"wrong chunk type", 16, 0x004E4942u, "glTF '<memory glTF>': GLB chunk 0 is not a JSON chunk with content"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the damage of one from reaching the next.
        std::vector<uint8_t> bad = bytes;
        put32(bad, c.at, c.value);
        Doc doc(bad);
        EXPECT_EQ(doc.gltf, nullptr) << c.what;
        if (c.message) EXPECT_STREQ(doc.error, c.message) << c.what;
        else EXPECT_NE(doc.error[0], 0) << c.what;
    }
    // The header takes 12 bytes and the first chunk's header 8, so 19 is one byte less than the
    // smallest prefix that could describe a chunk.
    Doc cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 19));
    EXPECT_STREQ(cut.error, "glTF '<memory glTF>': GLB is too short");
    // Bytes after the stated length are refused, as a clip's are: one byte or a chunk.
    for (size_t extra : {(size_t)1, (size_t)12}) {
        std::vector<uint8_t> longer = bytes;
        // Only the data grows; the length field at byte 8 still gives the old size, so the message
        // must report that size and the exact surplus.
        longer.resize(bytes.size() + extra, 0x20);
        Doc doc(longer);
        EXPECT_EQ(doc.gltf, nullptr) << extra;
        EXPECT_EQ(std::string(doc.error), "glTF '<memory glTF>': GLB length " + std::to_string(bytes.size()) +
                                              " leaves " + std::to_string(extra) + " bytes after it");
    }
}

TEST(NimbraGltf, FilesReadBuffersOnlyFromTheirFolder)
{
    VekTempDir tmp;
    // The same valid bytes lie beside the document and one folder above it. Following "../tri.bin"
    // would therefore find good data, and only a rule about the path itself can refuse it.
    tmp.writeBytes("model/tri.bin", VekTestGltf_TriangleBytes());
    tmp.writeBytes("tri.bin", VekTestGltf_TriangleBytes());
    std::string text = triangle();
    const size_t from = text.find("data:");
    const size_t to = text.find('"', from);
    struct Case {
        std::string uri;
        bool ok;
    };
    // The absolute path and the two paths with ".." must fail. The last one would come back to the
    // document's own folder once simplified, yet it is refused as well.
    const Case cases[] = {{"tri.bin", true}, {"../tri.bin", false}, {tmp.at("tri.bin"), false}, {"sub/../tri.bin", false}};
    for (const Case& c : cases) {
        std::string doc_text = text;
        // Works on a copy, because `from` and `to` were measured in the original text and would
        // not fit a string that has been edited.
        doc_text.replace(from, to - from, c.uri);
        tmp.write("model/tri.gltf", doc_text);
        char error[NIMBRA_GLTF_ERROR_SIZE];
        NimbraGltf* gltf = NimbraGltf_ParseFile(tmp.at("model/tri.gltf").c_str(), error, sizeof(error));
        EXPECT_EQ(gltf != nullptr, c.ok) << c.uri << ": " << error;
        if (gltf) {
            float p[3];
            // Element 1 has x = 1 in the triangle, so this proves the buffer's content was loaded
            // and not merely its name accepted.
            EXPECT_TRUE(NimbraGltf_ReadFloat(gltf, 0, 1, p, 3));
            EXPECT_EQ(p[0], 1.0f);
        }
        // Reached for refused documents too, with a null pointer.
        NimbraGltf_Free(gltf);
    }
}

TEST(NimbraGltf, GltfFilesKeepTheBufferUriAndReload)
{
    VekTempDir tmp;
    Doc doc(triangle());
    ASSERT_NE(doc.gltf, nullptr) << doc.error;
    // With a URI set, the buffer is expected to be written as a reference to that file, in place
    // of the embedded data it was parsed from.
    NimbraGltf_Model(doc.gltf)->buffers[0].uri = "tri.bin";
    char error[NIMBRA_GLTF_ERROR_SIZE];
    ASSERT_TRUE(NimbraGltf_WriteGltfFile(doc.gltf, tmp.at("tri.gltf").c_str(), error, sizeof(error))) << error;
    const std::vector<uint8_t> data = VekTestGltf_TriangleBytes();
    // The test supplies the buffer file itself. It has to exist before the reload below, which
    // resolves the URI next to tri.gltf.
    tmp.writeBytes("tri.bin", data);
    // The search text includes the tab that the writer puts after the colon, so it also depends on
    // how the JSON is printed.
    EXPECT_NE(tmp.read("tri.gltf").find("\"uri\":\t\"tri.bin\""), std::string::npos) << tmp.read("tri.gltf");
    // Reloads with plain tinygltf rather than this library, to show that another reader can follow
    // the reference.
    tinygltf::TinyGLTF loader;
    tinygltf::Model reloaded;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&reloaded, &err, &warn, tmp.at("tri.gltf"))) << err;
    ASSERT_EQ(reloaded.buffers.size(), 1u);
    EXPECT_EQ(reloaded.buffers[0].data, data);
}

namespace {

// One chunk to be assembled. There is no length field: `assembled` takes it from `data`, so a
// false length has to be patched into the finished bytes.
struct GlbChunk {
    uint32_t type;
    std::vector<uint8_t> data;
};

// In little-endian order the first two spell "JSON" and "BIN" with a zero byte. The third merely
// has to differ from both.
const uint32_t kJsonChunk = 0x4E4F534Au, kBinChunk = 0x004E4942u, kOtherChunk = 0x12345678u;

// A GLB of the chunks as given (no padding added), then `tail` bytes, all inside the
// stated length.
std::vector<uint8_t> assembled(const std::vector<GlbChunk>& chunks, size_t tail = 0)
{
    // The magic followed by eight zero bytes, which `put32` fills in: the version at once, the
    // total length only when the size is known.
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    put32(out, 4, 2);
    for (const GlbChunk& c : chunks) {
        const size_t at = out.size();
        // Makes room for the chunk's length and type first, as `put32` writes only into bytes that
        // exist.
        out.resize(at + 8);
        put32(out, at, (uint32_t)c.data.size());
        put32(out, at + 4, c.type);
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    // The tail is added before the length is stored, so it counts as part of the file. Bytes
    // beyond the stated length are a different error with its own test.
    out.resize(out.size() + tail, 0);
    put32(out, 8, (uint32_t)out.size());
    return out;
}

// A JSON chunk's text padded with spaces to a length of 4k + `over`.
GlbChunk json_chunk(std::string text, size_t over = 0)
{
    while (text.size() % 4 != over) text += ' ';
    // The length counts the padding spaces. `over` must be 0 to 3: the loop above waits for a
    // remainder of a division by 4, which no other value can match. For example, 27 characters
    // with `over` 1 become 29.
    return GlbChunk{kJsonChunk, std::vector<uint8_t>(text.begin(), text.end())};
}

} // namespace

TEST(NimbraGltf, GlbChunksTileTheStatedLength)
{
    // A document whose one buffer is the BIN chunk's 8 bytes.
    const GlbChunk json = json_chunk("{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":8}]}");
    // Where the second chunk's header starts: 12 bytes of file header, 8 of chunk header, then the
    // padded JSON. The third starts 16 bytes later, after the header and 8 bytes of BIN.
    const size_t after_json = 12 + 8 + json.data.size();
    const size_t after_bin = after_json + 16;
    const GlbChunk bin{kBinChunk, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GlbChunk other{kOtherChunk, {9, 9, 9, 9, 9, 9, 9, 9}};
    const std::string at_bin = " at byte " + std::to_string(after_json);
    const std::string at_third = " at byte " + std::to_string(after_bin);
    // The rows vary the chunks that follow the JSON, their order and their lengths. Four trailing
    // bytes are too few for an 8-byte chunk header. In the row that runs past the length, the
    // third chunk's length field is patched from 8 to 12 while the file still ends 16 bytes after
    // that chunk begins.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // Written without the "glTF '<memory glTF>': " prefix, which the loop adds.
        std::string error;  // empty: the file loads
    } cases[] = {
        {"JSON and BIN", assembled({json, bin}), ""},
        {"a chunk of another type after BIN is skipped", assembled({json, bin, other}), ""},
        {"and an empty one", assembled({json, bin, GlbChunk{kOtherChunk, {}}, other}), ""},
        {"4 bytes after BIN that are no chunk", assembled({json, bin}, 4),
         "GLB chunk 2" + at_third + ": its header is cut short by the length " + std::to_string(after_bin + 4)},
        {"a chunk after BIN running past the length", [&] {
             std::vector<uint8_t> b = assembled({json, bin, other});
             put32(b, after_bin, 12);
             return b;
         }(),
         "GLB chunk 2" + at_third + ": its 12 bytes run past the length " + std::to_string(after_bin + 16)},
        {"a JSON chunk of 4k + 1 bytes", assembled({json_chunk("{\"asset\":{\"version\":\"2.0\"}}", 1)}),
         "GLB chunk 0 at byte 12: its length 29 is not a multiple of 4"},
        {"a BIN chunk of 6 bytes", assembled({json, GlbChunk{kBinChunk, {1, 2, 3, 4, 5, 6}}}),
         "GLB chunk 1" + at_bin + ": its length 6 is not a multiple of 4"},
        {"another type's chunk of 5 bytes after BIN", assembled({json, bin, GlbChunk{kOtherChunk, {1, 2, 3, 4, 5}}}),
         "GLB chunk 2" + at_third + ": its length 5 is not a multiple of 4"},
        {"another type in place of BIN", assembled({json, other}), "GLB chunk 1 has type 0x12345678, not BIN"},
        {"a second BIN chunk", assembled({json, bin, bin}), "GLB chunk 2 is a second BIN chunk"},
        {"a second JSON chunk", assembled({json, bin, json}), "GLB chunk 2 is a second JSON chunk"},
        {"BIN first", assembled({bin, json}), "GLB chunk 0 is not a JSON chunk with content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc(c.bytes);
        if (c.error.empty()) {
            ASSERT_NE(doc.gltf, nullptr) << doc.error;
            const tinygltf::Model& m = *NimbraGltf_ModelConst(doc.gltf);
            ASSERT_EQ(m.buffers.size(), 1u);
            // The buffer must equal the BIN chunk alone, so skipped chunks may not leave bytes in
            // it.
            EXPECT_EQ(m.buffers[0].data, bin.data);
        } else {
            EXPECT_EQ(doc.gltf, nullptr);
            EXPECT_EQ(std::string(doc.error), "glTF '<memory glTF>': " + c.error);
        }
    }
}

TEST(NimbraGltf, RequiredExtensionsMustBeOnesTheReadersKnow)
{
    // The names are JSON text with their quotes, ready to be placed between brackets. The empty
    // row gives empty arrays, which are accepted. The lower-case row shows that names are compared
    // with regard to case.
    const struct {
        std::string required;
        bool ok;
    } cases[] = {
        {"", true},
        {"\"KHR_texture_transform\"", true},
        {"\"NIMBRA_flight_model\",\"KHR_texture_basisu\",\"KHR_materials_variants\",\"KHR_materials_emissive_strength\"",
         true},
        {"\"KHR_draco_mesh_compression\"", false},
        {"\"KHR_texture_transform\",\"EXT_meshopt_compression\"", false},
        {"\"khr_texture_transform\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        // Each name goes into both lists. A required extension missing from `extensionsUsed` is
        // refused with another message, which would hide the one tested here.
        const std::string text =
            triangle(",\"extensionsUsed\":[" + c.required + "],\"extensionsRequired\":[" + c.required + "]");
        Doc doc(text, "craft.gltf");
        EXPECT_EQ(doc.gltf != nullptr, c.ok) << doc.error;
        if (c.ok) continue;
        // Takes the last name in the list, which in the failing rows is the unsupported one.
        // Without a comma `rfind` returns npos, and adding 1 wraps it to 0, so the whole string is
        // used. The expected message then drops the quote at each end.
        const std::string first = c.required.substr(c.required.rfind(',') + 1);
        EXPECT_EQ(std::string(doc.error),
                  "glTF 'craft.gltf': extension '" + first.substr(1, first.size() - 2) + "' is required and not supported");
    }
    // In a GLB as in glTF text.
    const std::string draco = "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"KHR_draco_mesh_compression\"],"
                              "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"]}";
    // The document has no buffers, so a GLB with a JSON chunk alone is complete.
    Doc glb_doc(assembled({json_chunk(draco)}));
    EXPECT_EQ(glb_doc.gltf, nullptr);
    EXPECT_STREQ(glb_doc.error, "glTF '<memory glTF>': extension 'KHR_draco_mesh_compression' is required and not supported");
}

namespace {

// Three vertices of a position and a normal each, then three u16 indices and two bytes
// of padding: interleaved (p0 n0 p1 n1 p2 n2) or packed (p0 p1 p2 n0 n1 n2).
std::vector<uint8_t> vertex_bytes(bool interleaved)
{
    // No position equals a normal except in rows of zeros and ones placed differently, so reading
    // with the wrong stride or offset gives visibly wrong values.
    const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    const float n[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // 80 bytes: three vertices of 24 make 72, the indices take 6, and 2 stay zero as padding.
    std::vector<uint8_t> bytes(80, 0);
    for (size_t v = 0; v < 3; ++v) {
        // For vertex 1 the interleaved layout puts the position at byte 24 and the normal at 36;
        // the packed one puts them at 12 and 48.
        memcpy(bytes.data() + (interleaved ? v * 24 : v * 12), p[v], 12);
        memcpy(bytes.data() + (interleaved ? v * 24 + 12 : 36 + v * 12), n[v], 12);
    }
    const uint16_t indices[3] = {0, 1, 2};
    memcpy(bytes.data() + 72, indices, sizeof indices);
    return bytes;
}

// A document over vertex_bytes: view 0 the 72 bytes of vertices with `stride` as its
// members (e.g. ",\"byteStride\":24"), view 1 the indices; POSITION is accessor 0 at
// `normal_offset` - 12 or 0, NORMAL accessor 1 on view 0 (or on a view of its own,
// view 2, when `own_view`).
std::string vertex_document(bool interleaved, const std::string& stride, bool own_view = false,
                            const std::string& extra = "")
{
    // `stride` is inserted in view 0 only, so it needs its leading comma. With a view for each
    // attribute, the normals are reached through view 2 at byte 36 and are meaningful only for
    // packed data.
    const std::string views =
        own_view ? "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36" + stride +
                       "},{\"buffer\":0,\"byteOffset\":72,\"byteLength\":6},{\"buffer\":0,\"byteOffset\":36,\"byteLength\":36}"
                 : "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":72" + stride +
                       "},{\"buffer\":0,\"byteOffset\":72,\"byteLength\":6}";
    const std::string normal_view = own_view ? "2" : "0";
    // Relative to the view: 12 skips the first position of an interleaved vertex, 36 skips all
    // three packed positions, and a view of its own starts at the normals.
    const std::string normal_offset = own_view ? "0" : interleaved ? "12" : "36";
    return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":80,\"uri\":\"data:application/"
           "octet-stream;base64," +
           VekTestGltf_Base64(vertex_bytes(interleaved)) + "\"}],\"bufferViews\":[" + views +
           "],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},"
           "{\"bufferView\":" + normal_view + ",\"byteOffset\":" + normal_offset +
           ",\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},"
           "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
           "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2}]}]" +
           extra + "}";
}

} // namespace

TEST(NimbraGltf, ViewStridesFollowTheFormat)
{
    // A stride is 4 to 252 bytes or absent (packed data); two vertex attributes on one
    // view need it given. An explicit 0 would read interleaved data as packed, and
    // attributes on a view without a stride have no layout the format allows.
    const struct {
        const char* what;
        std::string text;
        const char* error;  // after "glTF 'test.gltf': "; null: accepted
    } cases[] = {
        {"interleaved, stride 24", vertex_document(true, ",\"byteStride\":24"), nullptr},
        {"interleaved, stride 0", vertex_document(true, ",\"byteStride\":0"),
         "bufferView 0: byteStride is 0 (a stride is 4 to 252 bytes; packed data gives none)"},
        {"interleaved, stride -0", vertex_document(true, ",\"byteStride\":-0"),
         "bufferView 0: byteStride is 0 (a stride is 4 to 252 bytes; packed data gives none)"},
        {"interleaved, no stride", vertex_document(true, ""),
         "bufferView 0 holds vertex attributes of accessors 0 and 1 and gives no byteStride"},
        {"packed one after the other, no stride", vertex_document(false, ""),
         "bufferView 0 holds vertex attributes of accessors 0 and 1 and gives no byteStride"},
        {"packed one after the other, stride 12 (the element size)", vertex_document(false, ",\"byteStride\":12"),
         nullptr},
        {"an attribute on each view, no stride", vertex_document(false, "", true), nullptr},
        {"an attribute on each view, stride 0", vertex_document(false, ",\"byteStride\":0", true),
         "bufferView 0: byteStride is 0 (a stride is 4 to 252 bytes; packed data gives none)"},
        {"the triangle, stride 0 on its index view",
         replaced("\"byteOffset\":36,\"byteLength\":6", "\"byteOffset\":36,\"byteLength\":6,\"byteStride\":0"),
         "bufferView 1: byteStride is 0 (a stride is 4 to 252 bytes; packed data gives none)"},
        // A stride is a multiple of 4 from 4 to 252: others are refused with the range
        // (the parser's own reason gave only "must be the multiple of 4").
        {"stride 256", vertex_document(true, ",\"byteStride\":256"),
         "bufferView 0: byteStride 256 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)"},
        {"stride 253", vertex_document(true, ",\"byteStride\":253"),
         "bufferView 0: byteStride 253 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)"},
        {"stride 2", vertex_document(true, ",\"byteStride\":2"),
         "bufferView 0: byteStride 2 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)"},
        {"stride 26", vertex_document(true, ",\"byteStride\":26"),
         "bufferView 0: byteStride 26 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)"},
        // 252 and 4 are strides: refused only for what the accessors need of them.
        {"stride 252", vertex_document(true, ",\"byteStride\":252"), "accessor 0: range lies outside its bufferView"},
        {"stride 4", vertex_document(true, ",\"byteStride\":4"), "accessor 0: stride below its element size"},
        // A stride given inside an extension is the extension's business.
        {"a stride 0 inside an extension", vertex_document(true, ",\"byteStride\":24,\"extensions\":{\"X\":{\"byteStride\":0}}"),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc(c.text);
        if (c.error) {
            EXPECT_EQ(doc.gltf, nullptr);
            EXPECT_EQ(std::string(doc.error), std::string("glTF 'test.gltf': ") + c.error);
            continue;
        }
        ASSERT_NE(doc.gltf, nullptr) << doc.error;
        // Each vertex reads its own position and normal.
        const float want_p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
        // These tables repeat the values in `vertex_bytes` and must be changed together with them.
        // If the stride were ignored in the interleaved rows, position 1 would be read from byte
        // 12 and give the first normal, (0, 0, 1), instead of (1, 0, 0).
        const float want_n[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
        for (size_t v = 0; v < 3; ++v) {
            float p[3], n[3];
            ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 0, v, p, 3));
            ASSERT_TRUE(NimbraGltf_ReadFloat(doc.gltf, 1, v, n, 3));
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(p[k], want_p[v][k]) << "position " << v;
                EXPECT_EQ(n[k], want_n[v][k]) << "normal " << v;
            }
        }
    }
    // The same rule for a GLB.
    const std::string zero = vertex_document(true, ",\"byteStride\":0");
    // The buffer is a data URI inside the JSON, so no BIN chunk is needed.
    Doc glb_doc(assembled({json_chunk(zero)}));
    EXPECT_EQ(glb_doc.gltf, nullptr);
    EXPECT_STREQ(glb_doc.error,
                 "glTF '<memory glTF>': bufferView 0: byteStride is 0 (a stride is 4 to 252 bytes; packed data gives none)");
}

TEST(NimbraGltf, ABufferViewHasOneTarget)
{
    // A buffer view holds indices or vertex attributes, never both: the triangle's
    // positions are on view 0, its indices (accessor 1) on view 1.
    const std::string indices_view = "{\"bufferView\":1,\"componentType\":5123";
    // The search text includes the closing brace, so the new member goes inside the view's object.
    // The second half of this edit, the target of the vertex view, follows below.
    std::string both_targets =
        replaced("\"byteOffset\":36,\"byteLength\":6}", "\"byteOffset\":36,\"byteLength\":6,\"target\":34963}");
    const std::string vertex_view = "\"byteOffset\":0,\"byteLength\":36}";
    // Puts a new u16 accessor before the others, on the view of the positions. That moves the
    // positions from accessor 0 to 1 and the old indices from 1 to 2, so the primitive has to be
    // rewired next. The aim is an index accessor with a lower number than the attribute it clashes
    // with.
    std::string indices_first = replaced("\"accessors\":[{\"bufferView\":0,\"componentType\":5126",
                                         "\"accessors\":[{\"bufferView\":0,\"componentType\":5123,\"count\":3,"
                                         "\"type\":\"SCALAR\"},{\"bufferView\":0,\"componentType\":5126");
    const std::string reads = "{\"POSITION\":0},\"indices\":1}";
    indices_first.replace(indices_first.find(reads), reads.size(), "{\"POSITION\":1},\"indices\":0}");
    both_targets.replace(both_targets.find(vertex_view), vertex_view.size(),
                         "\"byteOffset\":0,\"byteLength\":36,\"target\":34962}");
    // In the morph target row accessor 1 serves as both indices and attribute, so the expected
    // message names the same accessor twice.
    const struct {
        const char* what;
        std::string text;
        const char* error;  // after "glTF 'test.gltf': "; null: accepted
    } cases[] = {
        {"the triangle", triangle(), nullptr},
        {"each view its stated target", both_targets, nullptr},
        {"the indices on the positions' view", replaced(indices_view, "{\"bufferView\":0,\"componentType\":5123"),
         "bufferView 0 holds the indices of accessor 1 and the vertex attribute of accessor 0 (a buffer view has one "
         "target)"},
        // Accessor 0 as the indices, on the view of the positions (accessor 1).
        {"the first accessor's indices on the positions' view", indices_first,
         "bufferView 0 holds the indices of accessor 0 and the vertex attribute of accessor 1 (a buffer view has one "
         "target)"},
        // A morph target's attribute is a vertex attribute too.
        {"a morph target on the indices' view",
         replaced("\"indices\":1}", "\"indices\":1,\"targets\":[{\"POSITION\":1}]}"),
         "bufferView 1 holds the indices of accessor 1 and the vertex attribute of accessor 1 (a buffer view has one "
         "target)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc(c.text);
        if (!c.error) {
            EXPECT_NE(doc.gltf, nullptr) << doc.error;
            continue;
        }
        EXPECT_EQ(doc.gltf, nullptr);
        EXPECT_EQ(std::string(doc.error), std::string("glTF 'test.gltf': ") + c.error);
    }
    // The same rule for a GLB, and for a document built in code.
    Doc shared_glb(assembled({json_chunk(replaced(indices_view, "{\"bufferView\":0,\"componentType\":5123"))}));
    EXPECT_EQ(shared_glb.gltf, nullptr);
    EXPECT_STREQ(shared_glb.error, "glTF '<memory glTF>': bufferView 0 holds the indices of accessor 1 and the vertex "
                                   "attribute of accessor 0 (a buffer view has one target)");
    Doc base(triangle());
    ASSERT_NE(base.gltf, nullptr) << base.error;
    // Edits the parsed model directly, so the rule is tested by `NimbraGltf_Validate` without
    // going through the parser. Its messages come without the document prefix, as the expected
    // texts show.
    NimbraGltf_Model(base.gltf)->accessors[1].bufferView = 0;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    EXPECT_FALSE(NimbraGltf_Validate(base.gltf, error, sizeof error));
    EXPECT_STREQ(error, "bufferView 0 holds the indices of accessor 1 and the vertex attribute of accessor 0 (a buffer "
                        "view has one target)");
    // Puts the first fault right before adding the next, so the stride is the only thing left to
    // report.
    NimbraGltf_Model(base.gltf)->accessors[1].bufferView = 1;
    NimbraGltf_Model(base.gltf)->bufferViews[0].byteStride = 256;
    EXPECT_FALSE(NimbraGltf_Validate(base.gltf, error, sizeof error));
    EXPECT_STREQ(error, "bufferView 0: byteStride 256 is no stride (a stride is a multiple of 4 from 4 to 252 bytes)");
}

TEST(NimbraGltf, RequiredExtensionsAreAlsoUsed)
{
    // The second required name is the missing one in the row with two, so the check can't stop
    // after the first. The last row shows that a name differing only in case doesn't count as
    // used.
    const struct {
        std::string used, required;
        const char* error;  // after "glTF 'craft.gltf': "; null: accepted
    } cases[] = {
        {"", "", nullptr},
        {"\"KHR_texture_transform\"", "", nullptr},
        {"\"KHR_texture_transform\"", "\"KHR_texture_transform\"", nullptr},
        {"\"KHR_materials_variants\",\"KHR_texture_transform\"", "\"KHR_texture_transform\"", nullptr},
        {"", "\"KHR_texture_transform\"",
         "extension 'KHR_texture_transform' is required and not named in extensionsUsed"},
        {"\"KHR_texture_transform\"", "\"KHR_texture_transform\",\"KHR_materials_variants\"",
         "extension 'KHR_materials_variants' is required and not named in extensionsUsed"},
        {"\"khr_texture_transform\"", "\"KHR_texture_transform\"",
         "extension 'KHR_texture_transform' is required and not named in extensionsUsed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("used [" + c.used + "] required [" + c.required + "]");
        // The required names are ones the reader supports, so a refusal can only come from
        // comparing the two lists.
        Doc doc(triangle(",\"extensionsUsed\":[" + c.used + "],\"extensionsRequired\":[" + c.required + "]"),
                "craft.gltf");
        if (!c.error) {
            EXPECT_NE(doc.gltf, nullptr) << doc.error;
            continue;
        }
        EXPECT_EQ(doc.gltf, nullptr);
        EXPECT_EQ(std::string(doc.error), std::string("glTF 'craft.gltf': ") + c.error);
    }
}
