/*
 * Checks how a channel atlas packs images with wrapped borders, and how nimbra_gltf_cook_data
 * turns the textures of a document into four KTX2 atlases. An atlas is initialised, filled with
 * rectangles, packed, materialized and freed, in that order. The cook tests parse a small
 * document, hand out pixels through Source::get and copy the cooked model in Seen::keep, so that
 * it can be examined after the cook has returned. A failed cook returns 0 in place of the result
 * of the keep callback.
 */
#include "assets/nimbra_gltf_cook.h"

#include "assets/channel_atlas.h"
#include "assets/ktx2_reader.h"
#include "assets/nimbra_gltf.h"
#include "assets/support/gltf_builder.h"
#include "assets/support/ktx2_layout.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The pixels are tightly packed RGBA, opaque, with only red chosen by the caller, so w x h x 4
// bytes in all.
std::vector<uint8_t> solid(int32_t w, int32_t h, uint8_t r)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = 0, p[i + 2] = 0, p[i + 3] = 255;
    return p;
}

// One packing attempt. `level_limit` is compared even when the pack fails, while `multiple` must
// divide both atlas sides only when it succeeds.
struct PackCase {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> rects;
    int32_t atlas_size;
    int32_t padding;
    bool ok;
    int32_t level_limit;
    int32_t multiple;
};

// A document with the triangle mesh, three materials and two images: material 0 and 1
// share image 0 as base colour, material 1 has image 1 as normal map, material 2 none.
NimbraGltf* textured(const char* uri0 = "a.png", const char* uri1 = "b.png")
{
    // The uris are only text at this point: the named files need not exist for the document to
    // parse. Pixels are asked for later, by the cook.
    const std::string text = std::string("{\"asset\":{\"version\":\"2.0\"},") + VekTestGltf_TriangleMembers() +
                             ",\"images\":[{\"uri\":\"" + uri0 + "\"},{\"uri\":\"" + uri1 +
                             "\"}],\"samplers\":[{}],\"textures\":[{\"source\":0,\"sampler\":0},{\"source\":1}],"
                             "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                             "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},\"normalTexture\":{\"index\":1,\"scale\":0.5}},"
                             "{\"name\":\"plain\"}]}";
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseMemory((const uint8_t*)text.data(), text.size(), nullptr, error, sizeof(error));
    // EXPECT does not end the helper, so a failed parse reaches the caller as null.
    EXPECT_NE(gltf, nullptr) << error;
    return gltf;
}

// Stands in for image files: entry i of `pixels` and `sizes` belongs to image i of the document.
// The cook gets pointers into `pixels`, so the vectors must stay unchanged until it returns.
struct Source {
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int calls = 0;
    static bool get(void* user, int32_t image, NimbraGltfCookImage* out)
    {
        Source* s = (Source*)user;
        // Counted before the range check, so a refused request counts as well.
        ++s->calls;
        if (image < 0 || (size_t)image >= s->pixels.size()) return false;
        *out = NimbraGltfCookImage{s->pixels[(size_t)image].data(), s->sizes[(size_t)image].first,
                                   s->sizes[(size_t)image].second};
        return true;
    }
};

struct Seen {
    tinygltf::Model model;
    // Any value but 0 would do, since 0 is what a failed cook returns; getting 7 back shows that
    // keep() ran and that its result was passed on.
    int result = 7;
    static int keep(void* user, NimbraGltf* cooked)
    {
        Seen* s = (Seen*)user;
        // A full copy of the model, which lets the tests read it without holding on to `cooked`.
        s->model = *NimbraGltf_ModelConst(cooked);
        return s->result;
    }
};

// Turns a JSON array such as a texture transform's offset into doubles that gtest can compare and
// print.
std::vector<double> numbers(const tinygltf::Value& v)
{
    std::vector<double> out;
    for (size_t i = 0; i < v.ArrayLen(); ++i) out.push_back(v.Get((int)i).GetNumberAsDouble());
    return out;
}

} // namespace

TEST(ChannelAtlas, PackingTable)
{
    // Padding goes on both sides of a rectangle: 2040 + 2 x 4 = 2048 just fits, 2041 + 8 = 2049
    // does not. Five 20-pixel squares take 28 each with padding, and 56 has room for two by two.
    // The level limit grows by one with each doubling of the padding: 1 gives 1, 3 gives 2, 4
    // gives 3 and 8 gives 4. Four levels halve a side three times, hence the multiple of 8.
    const PackCase cases[] = {
        {"2048 square with padding 4", {{2048, 2048}}, 2048, 4, false, 3, 4},
        {"2040 square fits", {{2040, 2040}}, 2048, 4, true, 3, 4},
        {"2041 wide does not", {{2041, 8}}, 2048, 4, false, 3, 4},
        {"padding 8", {{30, 10}, {7, 7}, {12, 40}}, 2048, 8, true, 4, 8},
        {"padding 1", {{5, 5}}, 64, 1, true, 1, 4},
        {"padding 3", {{5, 5}}, 64, 3, true, 2, 4},
        {"none", {}, 64, 4, true, 3, 4},
        {"too many for the size", {{20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}}, 56, 4, false, 3, 4},
    };
    for (const PackCase& c : cases) {
        NimbraChannelAtlas atlas;
        channel_atlas_init(&atlas, 2);
        std::vector<std::vector<uint8_t>> pixels;
        for (auto [w, h] : c.rects) pixels.push_back(solid(w, h, 1));
        for (size_t i = 0; i < c.rects.size(); ++i)
            ASSERT_TRUE(channel_atlas_add_rect(&atlas, (int32_t)i, c.rects[i].first, c.rects[i].second, pixels[i].data()));
        // Some cases are meant to fail, so their messages are captured and shown only if the
        // outcome is not the expected one.
        testing::internal::CaptureStderr();
        const bool ok = channel_atlas_pack(&atlas, c.atlas_size, c.padding);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.what << err;
        EXPECT_EQ(atlas.level_limit, c.level_limit) << c.what;
        if (ok) {
            EXPECT_EQ(atlas.width % c.multiple, 0) << c.what;
            EXPECT_EQ(atlas.height % c.multiple, 0) << c.what;
            EXPECT_LE(atlas.width, c.atlas_size);
            for (int32_t i = 0; i < atlas.count; ++i) {
                const NimbraChannelAtlasRect& r = atlas.rects[i];
                // A full padding must remain between a rectangle and the atlas edge, as that is
                // where its border pixels go.
                EXPECT_GE(r.x, c.padding) << c.what;
                EXPECT_LE(r.x + r.width + c.padding, atlas.width) << c.what;
                EXPECT_LE(r.y + r.height + c.padding, atlas.height) << c.what;
            }
            // Packing nothing succeeds and still gives an atlas of 4 pixels, not one of size 0.
            if (c.rects.empty()) { EXPECT_EQ(atlas.width, 4); }
        }
        channel_atlas_free(&atlas);
    }
    NimbraChannelAtlas atlas;
    channel_atlas_init(&atlas, 0);
    const uint8_t px[4] = {};
    // A rectangle without width and one without pixels are both refused when added, before any
    // packing.
    EXPECT_FALSE(channel_atlas_add_rect(&atlas, 0, 0, 1, px));
    EXPECT_FALSE(channel_atlas_add_rect(&atlas, 0, 1, 1, nullptr));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(channel_atlas_pack(&atlas, 3, 0));
    testing::internal::GetCapturedStderr();
    channel_atlas_free(&atlas);
}

TEST(ChannelAtlas, SortedLargestFirstAndBordersWrap)
{
    NimbraChannelAtlas atlas;
    channel_atlas_init(&atlas, 0);
    // A 3 x 2 image: left column red 10, middle 20, right 30; rows differ in green.
    std::vector<uint8_t> image(3 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = &image[(size_t)(y * 3 + x) * 4];
            p[0] = (uint8_t)(10 * (x + 1)), p[1] = (uint8_t)(100 + y), p[2] = 0, p[3] = 255;
        }
    // Added second but longer, 9 against 3, so that packing has to reorder the two.
    std::vector<uint8_t> big = solid(9, 5, 200);
    ASSERT_TRUE(channel_atlas_add_rect(&atlas, 4, 3, 2, image.data()));
    ASSERT_TRUE(channel_atlas_add_rect(&atlas, 5, 9, 5, big.data()));
    ASSERT_TRUE(channel_atlas_pack(&atlas, 64, 2));
    // Packing changes the order of `rects`, so a rectangle is recognised by its owner and not by
    // the position it was added at.
    EXPECT_EQ(atlas.rects[0].owner, 5) << "the longer side first";
    ASSERT_TRUE(channel_atlas_materialize(&atlas));
    const NimbraChannelAtlasRect& r = atlas.rects[1];
    auto at = [&](int x, int y) { return &atlas.pixels[((size_t)y * atlas.width + x) * 4]; };
    // The image repeats across its border as a tiled texture would: one pixel left of column 0
    // shows column 2, red 30, and one pixel right of column 2 shows column 0, red 10.
    EXPECT_EQ(at(r.x - 1, r.y)[0], 30) << "the left border repeats the right edge";
    EXPECT_EQ(at(r.x + 3, r.y)[0], 10) << "the right border repeats the left edge";
    EXPECT_EQ(at(r.x, r.y - 1)[1], 101) << "the top border repeats the bottom row";
    EXPECT_EQ(at(r.x + 1, r.y + 1)[0], 20);
    float offset[2], scale[2];
    channel_atlas_rect_uv_transform(&atlas, &r, offset, scale);
    EXPECT_FLOAT_EQ(offset[0], (float)r.x / atlas.width);
    EXPECT_FLOAT_EQ(scale[1], 2.0f / atlas.height);
    // This atlas was never packed and has no size to divide by; the transform must come out as a
    // scale of 0.
    NimbraChannelAtlas empty;
    channel_atlas_init(&empty, 1);
    channel_atlas_rect_uv_transform(&empty, &r, offset, scale);
    EXPECT_EQ(scale[0], 0.0f);
    channel_atlas_free(&atlas);
}

TEST(GltfCook, SharedImagesGiveOneRectPerMaterialAndTheCallerKeepsItsDocument)
{
    NimbraGltf* gltf = textured();
    ASSERT_NE(gltf, nullptr);
    // Taken before the cook, to show afterwards that the cook worked on a document of its own.
    const tinygltf::Model before = *NimbraGltf_ModelConst(gltf);
    Source source;
    source.pixels = {solid(8, 4, 50), solid(4, 4, 60)};
    source.sizes = {{8, 4}, {4, 4}};
    Seen seen;
    NimbraGltfCookOptions options;
    nimbra_gltf_cook_default_options(&options);
    options.format = 1;
    options.zstd = 0;
    // The null path is fine here because the pixels come from Source::get and no file has to be
    // found.
    EXPECT_EQ(nimbra_gltf_cook_data(gltf, nullptr, Source::get, &source, Seen::keep, &seen, &options), 7);
    // Base colour of material 0, base colour of material 1 and normal map of material 1. Image 0
    // is fetched twice, since each use gets its own rectangle.
    EXPECT_EQ(source.calls, 3) << "once per use";
    EXPECT_TRUE(*NimbraGltf_ModelConst(gltf) == before) << "the caller's document is unchanged";
    NimbraGltf_Free(gltf);

    const tinygltf::Model& m = seen.model;
    // The four atlases come in a fixed channel order, whichever channels the materials use, so
    // channel c is image c and texture c.
    ASSERT_EQ(m.images.size(), 4u);
    const char* names[4] = {"base_color", "normal", "metallic_roughness", "emissive"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(m.images[(size_t)c].name, std::string("atlas_") + names[c]);
        EXPECT_EQ(m.images[(size_t)c].mimeType, "image/ktx2");
        EXPECT_EQ(m.textures[(size_t)c].name, std::string("tex_") + names[c]);
        EXPECT_EQ(m.textures[(size_t)c].extensions.at("KHR_texture_basisu").Get("source").GetNumberAsInt(), c);
        const tinygltf::BufferView& v = m.bufferViews[(size_t)m.images[(size_t)c].bufferView];
        EXPECT_EQ(v.byteOffset % 16, 0u);
        ktx2_texture* k = ktx2_open_mem(m.buffers[0].data.data() + v.byteOffset, v.byteLength, names[c]);
        ASSERT_NE(k, nullptr) << names[c];
        // No material uses metallic-roughness or emissive, so these two channels hold small
        // placeholder images.
        if (c >= 2) { EXPECT_EQ(ktx2_width(k), 4u) << "a stub"; }
        EXPECT_LE(ktx2_level_count(k), 3u);
        ktx2_close(k);
    }
    ASSERT_EQ(m.samplers.size(), 1u);
    EXPECT_EQ(m.samplers[0].name, "atlas_sampler");
    EXPECT_EQ(m.samplers[0].wrapS, 33071);
    EXPECT_TRUE(m.buffers[0].uri.empty());
    const tinygltf::Value& t0 = m.materials[0].pbrMetallicRoughness.baseColorTexture.extensions.at("KHR_texture_transform");
    const tinygltf::Value& t1 = m.materials[1].pbrMetallicRoughness.baseColorTexture.extensions.at("KHR_texture_transform");
    // Both materials show image 0, so their rectangles have the same size, and thus equal scales,
    // but lie at different places in the atlas.
    EXPECT_NE(numbers(t0.Get("offset")), numbers(t1.Get("offset"))) << "two rectangles of one image";
    EXPECT_EQ(numbers(t0.Get("scale")), numbers(t1.Get("scale")));
    // The slot pointed at texture 1 before as well, but now 1 is the normal atlas. Slots that had
    // no texture keep -1, as the next checks show.
    EXPECT_EQ(m.materials[1].normalTexture.index, 1);
    EXPECT_DOUBLE_EQ(m.materials[1].normalTexture.scale, 0.5) << "the slot's scale stays";
    EXPECT_EQ(m.materials[0].normalTexture.index, -1);
    EXPECT_EQ(m.materials[2].pbrMetallicRoughness.baseColorTexture.index, -1);
}

TEST(GltfCook, BlockCompressedAtlasesKeepTheLevelLimit)
{
    NimbraGltf* gltf = textured();
    ASSERT_NE(gltf, nullptr);
    Source source;
    source.pixels = {solid(64, 32, 50), solid(32, 32, 60)};
    source.sizes = {{64, 32}, {32, 32}};
    Seen seen;
    // Null options select the defaults, which compress the atlases, unlike the previous test with
    // its own format and zstd settings.
    EXPECT_EQ(nimbra_gltf_cook_data(gltf, nullptr, Source::get, &source, Seen::keep, &seen, nullptr), 7);
    NimbraGltf_Free(gltf);
    const tinygltf::Model& m = seen.model;
    ASSERT_EQ(m.images.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        // Supercompressed atlases and stubs follow the container's layout rules.
        const tinygltf::BufferView& v = m.bufferViews[(size_t)m.images[(size_t)c].bufferView];
        std::string problems;
        for (const std::string& line : VekKtx2_LayoutProblems(m.buffers[0].data.data() + v.byteOffset, v.byteLength))
            problems += line + "\n";
        EXPECT_EQ(problems, "") << c;
    }
    // Only base colour and normal have real content; the two stubs are left out of the level
    // check.
    for (int c = 0; c < 2; ++c) {
        const tinygltf::BufferView& v = m.bufferViews[(size_t)m.images[(size_t)c].bufferView];
        ktx2_texture* k = ktx2_open_mem(m.buffers[0].data.data() + v.byteOffset, v.byteLength, "atlas");
        ASSERT_NE(k, nullptr) << c;
        EXPECT_TRUE(ktx2_is_block_compressed(k)) << c;
        EXPECT_EQ(ktx2_level_count(k), 3u) << "padding 4 allows 3 levels: " << c;
        ktx2_close(k);
    }
}

TEST(GltfCook, FailuresReturnZeroAndReadOnlySafePaths)
{
    Seen seen;
    EXPECT_EQ(nimbra_gltf_cook_data(nullptr, nullptr, nullptr, nullptr, Seen::keep, &seen, nullptr), 0);
    // With no source callback the cook loads the PNG itself, relative to the folder of the
    // document path. A uri that climbs out of that folder is refused, and the message shows the
    // joined path.
    NimbraGltf* gltf = textured("../a.png");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nimbra_gltf_cook_data(gltf, "/tmp/doc.gltf", nullptr, nullptr, Seen::keep, &seen, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[nimbra_gltf_cook] PNG load failed: /tmp/../a.png (refused image path)"), std::string::npos) << err;
    NimbraGltf_Free(gltf);
    gltf = textured("/etc/a.png");
    testing::internal::CaptureStderr();
    // An absolute uri must fail too; here only the zero result is checked and the captured text is
    // dropped.
    EXPECT_EQ(nimbra_gltf_cook_data(gltf, "doc.gltf", nullptr, nullptr, Seen::keep, &seen, nullptr), 0);
    testing::internal::GetCapturedStderr();
    NimbraGltf_Free(gltf);
    // One image too large for the atlas.
    gltf = textured();
    Source source;
    // The width alone matches the atlas limit, but the padding of 4 on both sides makes it 2048 +
    // 8 = 2056.
    source.pixels = {solid(2048, 1, 1), solid(4, 4, 1)};
    source.sizes = {{2048, 1}, {4, 4}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(nimbra_gltf_cook_data(gltf, nullptr, Source::get, &source, Seen::keep, &seen, nullptr), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[nimbra_gltf_cook] channel 0: source rect 2048x1 larger than max atlas 2048 (+4 pad)"),
              std::string::npos)
        << err;
    NimbraGltf_Free(gltf);
    char error[256];
    uint8_t* pixels = nullptr;
    int32_t w, h;
    EXPECT_FALSE(read_png_rgba("/nonexistent/x.png", &pixels, &w, &h, error, sizeof(error)));
    // rfind with position 0 tests for a prefix: the message must start with the path, while the
    // reason after it is left open.
    EXPECT_EQ(std::string(error).rfind("/nonexistent/x.png: ", 0), 0u) << error;
    EXPECT_FALSE(read_png_rgba(nullptr, &pixels, &w, &h, error, sizeof(error)));
    EXPECT_STREQ(error, "invalid args");
}
