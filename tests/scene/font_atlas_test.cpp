#include "scene/font_atlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/ktx2_writer.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_thread.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "scene/support/font_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A 16 x 8 page with two 8 x 8 glyphs: 'A' an opaque white square, 'B' a white
// square at half alpha (premultiplied), and ' ' without image.
const int32_t kPageW = 16;
const int32_t kPageH = 8;

std::vector<uint8_t> page_rgba(void)
{
    std::vector<uint8_t> px((size_t)kPageW * kPageH * 4);
    for (int32_t y = 0; y < kPageH; ++y) {
        for (int32_t x = 0; x < kPageW; ++x) {
            uint8_t* p = &px[((size_t)y * kPageW + x) * 4];
            const uint8_t v = x < 8 ? 255 : 128;
            p[0] = p[1] = p[2] = p[3] = v;
        }
    }
    return px;
}

std::vector<uint8_t> font_metrics(uint16_t page_w = kPageW, uint16_t page_h = kPageH)
{
    VekTestFontHeader h;
    h.first_code = 32;
    h.page_width = page_w;
    h.page_height = page_h;
    h.first_line_metric = 7;
    h.line_height = 10;
    h.third_line_metric = 2;
    // ' ' (32), then 33..64 without image, 'A' (65) and 'B' (66).
    std::vector<VekTestFontGlyph> glyphs(35, VekTestFontGlyph{0, 0, 0, 0, 4});
    glyphs[65 - 32] = {0, 0, 8, 8, 9};
    glyphs[66 - 32] = {8, 0, 8, 8, 9};
    return VekTestFont_Metrics(h, glyphs);
}

class FontAtlas : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
    }
    void TearDown() override
    {
        if (cmd) Nimbra_CancelCommandBuffer(cmd);
        NimbraFontAtlas_Release(&atlas);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    void write_font(const std::string& base, const std::vector<uint8_t>& metrics, const std::vector<uint8_t>& png)
    {
        dir.writeBytes(base + ".fnt", metrics);
        dir.writeBytes(base + ".png", png);
    }
    bool submit()
    {
        const bool ok = VekTest_SubmitAndWait(cmd);
        cmd = nullptr;
        return ok;
    }

    static bool s_gpu;
    VekTempDir dir;
    NimbraCommandBuffer* cmd = nullptr;
    NimbraFontAtlas atlas = {};
};
bool FontAtlas::s_gpu;

bool atlas_is_empty(const NimbraFontAtlas& a)
{
    return !a.page && a.page_width == 0 && a.page_height == 0 && a.first_code == 0 && a.glyph_count == 0 &&
           a.first_line_metric == 0 && a.line_height == 0 && a.third_line_metric == 0 && !a.glyphs && a.loaded == 0;
}

TEST_F(FontAtlas, LoadsMetricsAndPngAndDrawsText)
{
    write_font("ui", font_metrics(), VekTestPng_Encode(kPageW, kPageH, 6, page_rgba()));
    ASSERT_EQ(NimbraFontAtlas_Load(&atlas, cmd, dir.at("ui").c_str()), 1);
    ASSERT_TRUE(submit());
    EXPECT_EQ(atlas.loaded, 1);
    ASSERT_NE(atlas.page, nullptr);
    EXPECT_EQ(Nimbra_TextureGetWidth(atlas.page), kPageW);
    EXPECT_EQ(Nimbra_TextureGetFormat(atlas.page), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_EQ(atlas.page_width, kPageW);
    EXPECT_EQ(atlas.page_height, kPageH);
    EXPECT_EQ(atlas.first_code, 32);
    EXPECT_EQ(atlas.glyph_count, 35);
    EXPECT_EQ(atlas.first_line_metric, 7);
    EXPECT_EQ(atlas.line_height, 10);
    EXPECT_EQ(atlas.third_line_metric, 2);
    EXPECT_EQ(atlas.glyphs[66 - 32].x, 8);

    // "AB A" at 2x scale: one sprite per glyph with an image, pen moved by advance.
    NimbraDrawList* list = NimbraDrawList_Create(0);
    VekTestTarget t = VekTestTarget_Create(64, 64);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    float pen = 2;
    const float baseline_top = 4;
    for (const char* c = "AB A"; *c; ++c) {
        const int32_t index = (int32_t)(uint8_t)*c - atlas.first_code;
        ASSERT_TRUE(index >= 0 && index < atlas.glyph_count);
        const NimbraFontGlyph& g = atlas.glyphs[index];
        if (g.width > 0 && g.height > 0) {
            NimbraDrawListSprite s = {};
            s.texture = atlas.page;
            s.uv[0] = (float)g.x / (float)atlas.page_width;
            s.uv[1] = (float)g.y / (float)atlas.page_height;
            s.uv[2] = (float)(g.x + g.width) / (float)atlas.page_width;
            s.uv[3] = (float)(g.y + g.height) / (float)atlas.page_height;
            s.dest[0] = pen;
            s.dest[1] = baseline_top;
            s.dest[2] = (float)g.width * 2;
            s.dest[3] = (float)g.height * 2;
            s.tint[0] = s.tint[1] = s.tint[3] = 1; // yellow text
            s.blend = 1;
            NimbraDrawList_AddSprite(list, &s);
        }
        pen += (float)g.advance * 2;
    }
    EXPECT_EQ(list->record_count, 3);
    EXPECT_EQ(NimbraDrawList_RunLength(list, 0), 3); // one draw for the whole text
    NimbraCommandBuffer* draw = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, draw);
    ASSERT_TRUE(VekTest_SubmitAndWait(draw));
    const auto px = VekTestTarget_Read(t);
    VekTestTarget_WritePng(t, px, "font_atlas_text");
    const VekTestPixel a = VekTest_PixelAt(px, 64, 10, 12);
    EXPECT_EQ(a.r, 255);
    EXPECT_EQ(a.g, 255);
    EXPECT_EQ(a.b, 0);
    EXPECT_EQ(a.a, 255);
    const VekTestPixel b = VekTest_PixelAt(px, 64, 28, 12); // 'B' starts at 2 + 18
    EXPECT_NEAR(b.r, 128, 1);
    EXPECT_EQ(b.b, 0);
    EXPECT_NEAR(b.a, 128, 1);
    const VekTestPixel gap = VekTest_PixelAt(px, 64, 40, 12); // the space
    EXPECT_EQ(gap.a, 0);
    const VekTestPixel a2 = VekTest_PixelAt(px, 64, 58, 12); // second 'A' at 2 + 54
    EXPECT_EQ(a2.a, 255);
    NimbraDrawList_Destroy(list);
    VekTestTarget_Destroy(&t);
}

TEST_F(FontAtlas, EveryPngColourTypeIsExpandedToRgba)
{
    struct Case {
        const char* label;
        int32_t type;
        std::vector<uint8_t> samples;
        std::vector<uint8_t> palette;
    } cases[] = {
        {"grey", 0, std::vector<uint8_t>((size_t)kPageW * kPageH, 200), {}},
        {"rgb", 2, std::vector<uint8_t>((size_t)kPageW * kPageH * 3, 200), {}},
        {"palette", 3, std::vector<uint8_t>((size_t)kPageW * kPageH, 1), {0, 0, 0, 200, 200, 200}},
        {"grey alpha", 4, std::vector<uint8_t>((size_t)kPageW * kPageH * 2, 200), {}},
    };
    for (const Case& c : cases) {
        NimbraFontAtlas a = {};
        write_font(c.label, font_metrics(), VekTestPng_Encode(kPageW, kPageH, c.type, c.samples, c.palette));
        EXPECT_EQ(NimbraFontAtlas_Load(&a, cmd, dir.at(c.label).c_str()), 1) << c.label;
        EXPECT_EQ(a.page_width, kPageW) << c.label;
        NimbraFontAtlas_Release(&a);
    }
}

TEST_F(FontAtlas, PageChecksAndMessages)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> metrics;
        std::vector<uint8_t> png;
        std::string message;
    };
    std::vector<uint8_t> corrupt = VekTestPng_Encode(kPageW, kPageH, 6, page_rgba());
    corrupt.resize(60); // header intact, pixel data cut
    const Case cases[] = {
        {"wider", font_metrics(), VekTestPng_Encode(kPageW + 1, kPageH, 6, std::vector<uint8_t>((kPageW + 1) * kPageH * 4)),
         "font: PNG '%s' missing or dimensions mismatch"},
        {"not a png", font_metrics(), std::vector<uint8_t>(100, 7), "font: PNG '%s' missing or dimensions mismatch"},
        {"cut short", font_metrics(), corrupt, "font: PNG '%s' missing or dimensions mismatch"},
        {"huge", font_metrics(10000, 10000), VekTestPng_HeaderOnly(10000, 10000),
         "font: PNG '%s' page 10000x10000 is too large"},
        {"bad metrics", std::vector<uint8_t>(23, 0), VekTestPng_Encode(kPageW, kPageH, 6, page_rgba()),
         "font: '%s' bad magic / truncated"},
    };
    for (const Case& c : cases) {
        VekTestLogCapture log;
        write_font(c.label, c.metrics, c.png);
        const std::string base = dir.at(c.label);
        EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, base.c_str()), 0) << c.label;
        EXPECT_TRUE(atlas_is_empty(atlas)) << c.label;
        std::string message = c.message;
        message.replace(message.find("%s"), 2, base);
        EXPECT_TRUE(log.contains("nimbra.scene: " + message)) << c.label << ": " << message;
        EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << c.label;

        // A page prepared for later is refused as the load is: at once, or (a page cut
        // short behind a sound header) when it is decoded and finished.
        log.clear();
        NimbraFontPage* page = NimbraFontPage_Prepare(base.c_str());
        const bool cut = std::string(c.label) == "cut short";
        EXPECT_EQ(page != nullptr, cut) << c.label;
        EXPECT_EQ(log.contains("nimbra.scene: " + message), !cut) << c.label;
        if (page) {
            EXPECT_EQ(NimbraFontPage_Decode(page), 0);
            EXPECT_FALSE(log.contains("nimbra.scene: " + message)) << "decoding says nothing";
            EXPECT_EQ(NimbraFontPage_Finish(page, &atlas, cmd), 0);
            EXPECT_TRUE(log.contains("nimbra.scene: " + message));
            EXPECT_TRUE(atlas_is_empty(atlas));
        }
    }
}

namespace {
int32_t decode_on_thread(void* page) { return NimbraFontPage_Decode((NimbraFontPage*)page); }
}  // namespace

// A page prepared now (files read and checked) and decoded on another thread builds the
// atlas the load builds; decoded by the finish itself when nobody decoded it before.
TEST_F(FontAtlas, APreparedPageDecodedElsewhereBuildsTheAtlas)
{
    write_font("ui", font_metrics(), VekTestPng_Encode(kPageW, kPageH, 6, page_rgba()));
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "decoded on a thread" : "decoded by the finish");
        VekTestLogCapture log;
        NimbraFontPage* page = NimbraFontPage_Prepare(dir.at("ui").c_str());
        ASSERT_NE(page, nullptr);
        if (threaded) {
            NimbraThread* thread = Nimbra_ThreadCreate("font-test", decode_on_thread, page);
            ASSERT_NE(thread, nullptr);
            EXPECT_EQ(Nimbra_ThreadJoin(thread), 1);
            EXPECT_EQ(NimbraFontPage_Decode(page), 1) << "decoded once, still there";
        }
        ASSERT_EQ(NimbraFontPage_Finish(page, &atlas, cmd), 1);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(atlas.loaded, 1);
        ASSERT_NE(atlas.page, nullptr);
        EXPECT_EQ(Nimbra_TextureGetWidth(atlas.page), kPageW);
        EXPECT_EQ(Nimbra_TextureGetFormat(atlas.page), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
        EXPECT_EQ(atlas.page_width, kPageW);
        EXPECT_EQ(atlas.page_height, kPageH);
        EXPECT_EQ(atlas.first_code, 32);
        EXPECT_EQ(atlas.glyph_count, 35);
        EXPECT_EQ(atlas.first_line_metric, 7);
        EXPECT_EQ(atlas.line_height, 10);
        EXPECT_EQ(atlas.third_line_metric, 2);
        EXPECT_EQ(atlas.glyphs[66 - 32].x, 8);
        // Into an atlas that is loaded: refused, the atlas untouched, the page freed.
        NimbraFontPage* again = NimbraFontPage_Prepare(dir.at("ui").c_str());
        ASSERT_NE(again, nullptr);
        const NimbraTexture* before = atlas.page;
        EXPECT_EQ(NimbraFontPage_Finish(again, &atlas, cmd), 0);
        EXPECT_EQ(atlas.page, before);
        NimbraFontAtlas_Release(&atlas);
    }
    // Missing files: nothing and no message, as the load; null records are harmless.
    VekTestLogCapture log;
    EXPECT_EQ(NimbraFontPage_Prepare(dir.at("nothing").c_str()), nullptr);
    EXPECT_EQ(NimbraFontPage_Prepare(nullptr), nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(NimbraFontPage_Decode(nullptr), 0);
    EXPECT_EQ(NimbraFontPage_Finish(nullptr, &atlas, cmd), 0);
    NimbraFontPage_Discard(nullptr);
    NimbraFontPage_Discard(NimbraFontPage_Prepare(dir.at("ui").c_str()));
}

TEST_F(FontAtlas, MissingFilesFailSilently)
{
    VekTestLogCapture log;
    dir.writeBytes("only_metrics.fnt", font_metrics());
    EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, dir.at("only_metrics").c_str()), 0);
    EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, dir.at("nothing").c_str()), 0);
    EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, nullptr), 0);
    const std::string long_base(1020, 'a'); // "<base>.fnt" reaches 1024 characters
    EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, long_base.c_str()), 0);
    EXPECT_TRUE(atlas_is_empty(atlas));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FontAtlas, LoadedAtlasIsNotTouchedByAnotherLoad)
{
    write_font("ui", font_metrics(), VekTestPng_Encode(kPageW, kPageH, 6, page_rgba()));
    ASSERT_EQ(NimbraFontAtlas_Load(&atlas, cmd, dir.at("ui").c_str()), 1);
    const NimbraFontAtlas before = atlas;
    EXPECT_EQ(NimbraFontAtlas_Load(&atlas, cmd, dir.at("ui").c_str()), 0);
    EXPECT_EQ(atlas.page, before.page);
    EXPECT_EQ(atlas.glyphs, before.glyphs);
    EXPECT_EQ(atlas.glyph_count, before.glyph_count);
    EXPECT_EQ(atlas.loaded, 1);
    NimbraFontAtlas_Release(&atlas);
    EXPECT_TRUE(atlas_is_empty(atlas));
    NimbraFontAtlas_Release(&atlas); // an empty record is harmless
    NimbraFontAtlas_Release(nullptr);
}

TEST_F(FontAtlas, VirtualFileSystemLoadsWithinTheLimit)
{
    write_font("fonts/ui", font_metrics(), VekTestPng_Encode(kPageW, kPageH, 6, page_rgba()));
    NimbraVfsDesc desc = {nullptr, nullptr, "", dir.path().c_str(), dir.path().c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_NE(vfs, nullptr);
    VekTestLogCapture log;
    EXPECT_EQ(NimbraFontAtlas_LoadVfs(&atlas, cmd, vfs, 3, "fonts/ui", 0), 0);      // limit 0 refuses
    EXPECT_EQ(NimbraFontAtlas_LoadVfs(&atlas, cmd, vfs, 3, "fonts/ui", 64), 0);     // files above the limit
    EXPECT_EQ(NimbraFontAtlas_LoadVfs(&atlas, cmd, vfs, 3, "fonts/missing", 1 << 20), 0);
    EXPECT_FALSE(log.contains("nimbra.scene")); // the file system's own lines only
    EXPECT_TRUE(atlas_is_empty(atlas));
    EXPECT_EQ(NimbraFontAtlas_LoadVfs(&atlas, cmd, vfs, 3, "fonts/ui", 1 << 20), 1);
    EXPECT_EQ(atlas.glyph_count, 35);
    NimbraVfs_Destroy(vfs);
}

// Draws "AB A" at 2x with the atlas and checks the glyphs' pixels.
void expect_text_drawn(const NimbraFontAtlas& atlas, const char* picture)
{
    NimbraDrawList* list = NimbraDrawList_Create(0);
    VekTestTarget t = VekTestTarget_Create(64, 64);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    float pen = 2;
    for (const char* c = "AB A"; *c; ++c) {
        const NimbraFontGlyph& g = atlas.glyphs[(uint8_t)*c - atlas.first_code];
        if (g.width > 0) {
            NimbraDrawListSprite s = {};
            s.texture = atlas.page;
            s.uv[0] = (float)g.x / (float)atlas.page_width;
            s.uv[1] = (float)g.y / (float)atlas.page_height;
            s.uv[2] = (float)(g.x + g.width) / (float)atlas.page_width;
            s.uv[3] = (float)(g.y + g.height) / (float)atlas.page_height;
            s.dest[0] = pen;
            s.dest[1] = 4;
            s.dest[2] = (float)g.width * 2;
            s.dest[3] = (float)g.height * 2;
            s.tint[0] = s.tint[1] = s.tint[3] = 1;
            s.blend = 1;
            NimbraDrawList_AddSprite(list, &s);
        }
        pen += (float)g.advance * 2;
    }
    NimbraCommandBuffer* draw = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, draw);
    ASSERT_TRUE(VekTest_SubmitAndWait(draw));
    const auto px = VekTestTarget_Read(t);
    VekTestTarget_WritePng(t, px, picture);
    const VekTestPixel a = VekTest_PixelAt(px, 64, 10, 12);
    EXPECT_EQ(a.r, 255);
    EXPECT_EQ(a.b, 0);
    EXPECT_EQ(a.a, 255);
    const VekTestPixel b = VekTest_PixelAt(px, 64, 28, 12);
    EXPECT_NEAR(b.r, 128, 1);
    EXPECT_NEAR(b.a, 128, 1);
    EXPECT_EQ(VekTest_PixelAt(px, 64, 40, 12).a, 0);
    EXPECT_EQ(VekTest_PixelAt(px, 64, 58, 12).a, 255);
    NimbraDrawList_Destroy(list);
    VekTestTarget_Destroy(&t);
}

// The page as a KTX2 file: RGBA8 with its pixels as they are, or BC7 (the glyph
// squares are solid blocks, so exact).
std::vector<uint8_t> ktx2_page(bool bc7, int32_t width = kPageW, int32_t height = kPageH)
{
    std::vector<uint8_t> px = page_rgba();
    if (width != kPageW || height != kPageH) px.assign((size_t)width * height * 4, 255);
    uint8_t* out = nullptr;
    size_t size = 0;
    const bool ok = bc7 ? write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(width, height, px.data(), 0, 0,
                                                                                     1, 0, 1, &out, &size)
                        : write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(width, height, px.data(), 0, 0,
                                                                                      0, 1, &out, &size);
    if (!ok) return {};
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

TEST_F(FontAtlas, Ktx2PagesLoadAndDrawText)
{
    dir.writeBytes("ui.fnt", font_metrics());
    dir.writeBytes("ui.ktx2", ktx2_page(false));
    ASSERT_EQ(NimbraFontAtlas_LoadKtx2(&atlas, cmd, dir.at("ui").c_str()), 1);
    ASSERT_TRUE(submit());
    EXPECT_EQ(Nimbra_TextureGetFormat(atlas.page), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_EQ(Nimbra_TextureGetMipCount(atlas.page), 4u);
    EXPECT_EQ(atlas.glyph_count, 35);
    EXPECT_EQ(atlas.line_height, 10);
    EXPECT_EQ(atlas.loaded, 1);
    expect_text_drawn(atlas, "font_atlas_ktx2_rgba8");
    NimbraFontAtlas_Release(&atlas);

    dir.writeBytes("res/fonts/ui.fnt", font_metrics());
    dir.writeBytes("res/fonts/ui.ktx2", ktx2_page(true));
    const std::string res = dir.at("res");
    NimbraVfsDesc desc = {nullptr, nullptr, "", res.c_str(), dir.path().c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_NE(vfs, nullptr);
    cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_EQ(NimbraFontAtlas_LoadKtx2Vfs(&atlas, cmd, vfs, 3, "fonts/ui", 0), 0);
    EXPECT_EQ(NimbraFontAtlas_LoadKtx2Vfs(&atlas, cmd, vfs, 3, "fonts/ui", 1 << 20), 1);
    ASSERT_TRUE(submit());
    EXPECT_EQ(Nimbra_TextureGetFormat(atlas.page), (uint32_t)NIMBRA_TEXTURE_FORMAT_BC7);
    expect_text_drawn(atlas, "font_atlas_ktx2_bc7");
    NimbraVfs_Destroy(vfs);
}

TEST_F(FontAtlas, Ktx2PageOfAnotherSizeOrShapeIsRefused)
{
    dir.writeBytes("ui.fnt", font_metrics());
    struct Case {
        const char* what;
        std::vector<uint8_t> page;
        bool reader_message;
    };
    std::vector<uint8_t> cube(6 * 16);
    size_t size = 0;
    const ktx2_level_desc level = {4, 4, cube.data(), cube.size()};
    uint8_t* cube_file = build_ktx2_buf(KTX2_VK_BC7_UNORM, 6, &level, 1, 0, &size);
    ASSERT_NE(cube_file, nullptr);
    const Case cases[] = {
        {"wider", ktx2_page(false, kPageW + 1, kPageH), false},
        {"cube", std::vector<uint8_t>(cube_file, cube_file + size), false},
        {"not a KTX2 file", std::vector<uint8_t>(100, 7), true},
    };
    free(cube_file);
    for (const Case& c : cases) {
        dir.writeBytes("ui.ktx2", c.page);
        VekTestLogCapture log;
        EXPECT_EQ(NimbraFontAtlas_LoadKtx2(&atlas, cmd, dir.at("ui").c_str()), 0) << c.what;
        EXPECT_TRUE(log.contains("nimbra.scene: font: KTX2 '" + dir.at("ui") + "' missing or dimensions mismatch"))
            << c.what;
        EXPECT_EQ(log.contains("[ktx2]"), c.reader_message) << c.what;
        EXPECT_TRUE(atlas_is_empty(atlas));
    }
    VekTestLogCapture log;
    EXPECT_EQ(NimbraFontAtlas_LoadKtx2(&atlas, cmd, dir.at("missing").c_str()), 0);
    EXPECT_FALSE(log.contains("nimbra.scene"));
}

TEST_F(FontAtlas, InMemoryBuildRefusals)
{
    const std::vector<uint8_t> pixels = page_rgba();
    const NimbraFontGlyph glyphs[2] = {{0, 0, 8, 8, 9}, {8, 0, 8, 8, 9}};
    NimbraFontAtlasRgba8Desc good = {};
    good.pixels = pixels.data();
    good.page_width = kPageW;
    good.page_height = kPageH;
    good.pitch = kPageW * 4;
    good.first_code = 65;
    good.first_line_metric = 7;
    good.line_height = 10;
    good.third_line_metric = 2;
    good.glyphs = glyphs;
    good.glyph_count = 2;
    good.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    good.premultiplied = 1;
    good.name = "test.font";

    struct Case {
        const char* label;
        void (*change)(NimbraFontAtlasRgba8Desc*);
    } cases[] = {
        {"pitch below width x 4", [](NimbraFontAtlasRgba8Desc* d) { d->pitch = kPageW * 4 - 1; }},
        {"pitch x height overflows", [](NimbraFontAtlasRgba8Desc* d) { d->pitch = UINT64_MAX / 2; }},
        {"premultiplied 2", [](NimbraFontAtlasRgba8Desc* d) { d->premultiplied = 2; }},
        {"BGRA8 format", [](NimbraFontAtlasRgba8Desc* d) { d->format = NIMBRA_TEXTURE_FORMAT_BGRA8; }},
        {"no pixels", [](NimbraFontAtlasRgba8Desc* d) { d->pixels = nullptr; }},
        {"no glyph table", [](NimbraFontAtlasRgba8Desc* d) { d->glyphs = nullptr; }},
        {"glyph off the page", [](NimbraFontAtlasRgba8Desc* d) { d->page_width = 15; d->pitch = 64; }},
        {"line height below third metric", [](NimbraFontAtlasRgba8Desc* d) { d->third_line_metric = 11; }},
    };
    VekTestLogCapture log;
    for (const Case& c : cases) {
        NimbraFontAtlasRgba8Desc d = good;
        c.change(&d);
        EXPECT_EQ(NimbraFontAtlas_InitRgba8(&atlas, cmd, &d), 0) << c.label;
        EXPECT_TRUE(atlas_is_empty(atlas)) << c.label;
    }
    EXPECT_EQ(NimbraFontAtlas_InitRgba8(&atlas, nullptr, &good), 0);
    EXPECT_EQ(NimbraFontAtlas_InitRgba8(&atlas, cmd, nullptr), 0);
    EXPECT_TRUE(log.lines().empty());

    ASSERT_EQ(NimbraFontAtlas_InitRgba8(&atlas, cmd, &good), 1);
    EXPECT_EQ(Nimbra_TextureGetFormat(atlas.page), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
    EXPECT_NE(atlas.glyphs, glyphs); // a copy
    EXPECT_EQ(atlas.glyphs[1].x, 8);
    EXPECT_EQ(NimbraFontAtlas_InitRgba8(&atlas, cmd, &good), 0); // not empty
}

// Pixels given straight are premultiplied on upload; a wide pitch is compacted.
TEST_F(FontAtlas, InMemoryPageIsPremultipliedOnUpload)
{
    std::vector<uint8_t> pixels(8 * 4 * 2, 0); // 4 x 2 page, pitch of 8 pixels
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &pixels[(size_t)y * 32 + (size_t)x * 4];
            p[0] = 255;
            p[1] = 128;
            p[2] = 0;
            p[3] = 128;
        }
    }
    const NimbraFontGlyph glyph = {0, 0, 4, 2, 4};
    NimbraFontAtlasRgba8Desc d = {};
    d.pixels = pixels.data();
    d.page_width = 4;
    d.page_height = 2;
    d.pitch = 32;
    d.first_line_metric = 1;
    d.line_height = 2;
    d.glyphs = &glyph;
    d.glyph_count = 1;
    d.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    d.premultiplied = 0;
    d.mipmaps = 1;
    ASSERT_EQ(NimbraFontAtlas_InitRgba8(&atlas, cmd, &d), 1);
    EXPECT_EQ(Nimbra_TextureGetMipCount(atlas.page), 3u);
    ASSERT_TRUE(submit());

    NimbraDrawList* list = NimbraDrawList_Create(0);
    VekTestTarget t = VekTestTarget_Create(64, 64);
    NimbraDrawList_Begin(list, t.target, 64, 64, 0, nullptr);
    NimbraDrawListSprite s = {};
    s.texture = atlas.page;
    s.uv[2] = s.uv[3] = 1;
    s.dest[2] = s.dest[3] = 64;
    s.tint[0] = s.tint[1] = s.tint[2] = s.tint[3] = 1;
    s.blend = 0; // copy the texel
    NimbraDrawList_AddSprite(list, &s);
    NimbraCommandBuffer* draw = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, draw);
    ASSERT_TRUE(VekTest_SubmitAndWait(draw));
    const auto px = VekTestTarget_Read(t);
    const VekTestPixel p = VekTest_PixelAt(px, 64, 20, 20);
    EXPECT_EQ(p.r, 128);
    EXPECT_EQ(p.g, 64);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.a, 128);
    NimbraDrawList_Destroy(list);
    VekTestTarget_Destroy(&t);
}

} // namespace
