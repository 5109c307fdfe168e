/*
 * Exercises the RGBA8 texture upload and the runtime atlas builder against a live GPU device. The
 * fixture opens the device once for the suite and gives a test one command buffer, `cmd`, into
 * which uploads are recorded. Teardown submits it, waits for the GPU and then reads the validation
 * report. A test must therefore leave `cmd` fit for submission, and the case that makes a page
 * upload fail uses a command buffer of its own. Results are checked through returned records and
 * texture queries, not by reading pixels back.
 */
#include "scene/runtime_atlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"

namespace {

// The static flag carries the result of opening the device into SetUp, where a false value ends
// the test before its body runs.
class SceneRgba8Upload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
    }
    // The report is read last, after the submission and the wait, so that errors raised while the
    // commands execute are in it too.
    void TearDown() override
    {
        EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
        Nimbra_WaitForGpuIdle();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    static bool s_gpu;
    NimbraCommandBuffer* cmd = nullptr;
};
bool SceneRgba8Upload::s_gpu;

TEST_F(SceneRgba8Upload, MipChainLengths)
{
    // The longer side is halved down to 1: 64 x 16 gives 64, 32, 16, 8, 4, 2, 1, so seven levels,
    // and 3 x 3 gives 3, 1, so two. With mipmaps 0 the same 64 x 16 image has one level.
    struct Case {
        int32_t width, height;
        uint8_t mipmaps;
        uint32_t levels;
    } cases[] = {{4, 4, 1, 3}, {8, 1, 1, 4}, {3, 3, 1, 2}, {1, 1, 1, 1}, {64, 16, 1, 7}, {64, 16, 0, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels((size_t)c.width * c.height * 4, 200);
        NimbraTexture* t = nimbra_scene_upload_rgba8(cmd, pixels.data(), c.width, c.height, (uint64_t)c.width * 4,
                                                     NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 0, 0, c.mipmaps, "test.upload");
        ASSERT_NE(t, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(Nimbra_TextureGetMipCount(t), c.levels) << c.width << "x" << c.height;
        EXPECT_EQ(Nimbra_TextureGetFormat(t), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
        // Destroyed while `cmd` is still unsubmitted, so the submission and report in TearDown
        // cover that order as well.
        Nimbra_DestroyTexture(t);
    }
}

TEST_F(SceneRgba8Upload, Refusals)
{
    // 256 bytes, where 4 x 4 pixels take 64: a refusal below comes from the one bad argument, not
    // from a short buffer.
    std::vector<uint8_t> pixels(64 * 4, 1);
    EXPECT_EQ(nimbra_scene_upload_rgba8(nullptr, pixels.data(), 4, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, nullptr, 4, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 0, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, -1, 16, 1, 0, 1, 0, "x"), nullptr);
    // A row of 4 pixels takes 16 bytes, so a pitch of 15 is one byte short.
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, 4, 15, 1, 0, 1, 0, "x"), nullptr);
    // Four rows of this pitch do not fit in 64 bits, so a size computed without an overflow check
    // would wrap.
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, 4, UINT64_MAX / 2, 1, 0, 1, 0, "x"), nullptr);
    // Bad arguments are turned away without marking the command buffer as failed; TearDown still
    // has to submit it.
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
}


std::vector<uint8_t> sprite_pixels(int32_t w, int32_t h, uint8_t value)
{
    return std::vector<uint8_t>((size_t)w * h * 4, value);
}

TEST_F(SceneRgba8Upload, RuntimeAtlasPacksSpritesIntoPages)
{
    const std::vector<uint8_t> a = sprite_pixels(10, 6, 50), b = sprite_pixels(3, 20, 90), c = sprite_pixels(1, 1, 255);
    // The origins use both ends of the signed 16-bit range, -32768 and 32767, and the ids are
    // neither sorted nor all positive.
    const NimbraRuntimeAtlasSprite sprites[3] = {
        {a.data(), 10, 6, 7, -32768, 4}, {b.data(), 3, 20, -1, 0, 32767}, {c.data(), 1, 1, 42, 5, -5}};
    const NimbraRgba8UploadOptions options = {NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 0, 0, 1, "test.runtime_atlas"};
    NimbraRuntimeAtlas atlas = {};
    ASSERT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, sprites, 3, &options), 1);
    EXPECT_EQ(atlas.frames.frame_count, 3);
    EXPECT_EQ(atlas.frames.page_count, 1);
    ASSERT_NE(atlas.pages, nullptr);
    EXPECT_EQ(atlas.frames.atlas_width, atlas.pages[0].width);
    EXPECT_EQ(atlas.frames.atlas_height, atlas.pages[0].height);
    EXPECT_EQ(Nimbra_TextureGetFormat(atlas.pages[0].texture), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
    EXPECT_GT(Nimbra_TextureGetMipCount(atlas.pages[0].texture), 1u);
    for (int i = 0; i < 3; ++i) {
        // Four floats per frame: x, y, width, height in page pixels.
        const float* r = &atlas.frames.rects[i * 4];
        EXPECT_EQ(r[2], (float)sprites[i].width);
        EXPECT_EQ(r[3], (float)sprites[i].height);
        // Inside the page and clear of its 2-pixel padding.
        EXPECT_GE(r[0], 2.0f);
        EXPECT_GE(r[1], 2.0f);
        // The padding applies on the far side too: a 10 wide sprite at x 2 needs a page at least
        // 14 wide.
        EXPECT_LE(r[0] + r[2] + 2, (float)atlas.pages[0].width);
        EXPECT_EQ(atlas.frames.classic_w[i], sprites[i].width);
        EXPECT_EQ(atlas.frames.classic_h[i], sprites[i].height);
        EXPECT_EQ(atlas.frames.ids[i], sprites[i].id);
        EXPECT_EQ(atlas.frames.pages[i], 0);
    }
    EXPECT_EQ(atlas.frames.origin_x[0], -32768);
    EXPECT_EQ(atlas.frames.origin_y[1], 32767);
    // Frames keep the input order, so id 42, given to the third sprite, is found at index 2.
    EXPECT_EQ(NimbraSpriteAtlas_FindById(&atlas.frames, 42), 2);
    NimbraRuntimeAtlas_Release(&atlas);
    EXPECT_EQ(atlas.pages, nullptr);
    EXPECT_EQ(atlas.frames.rects, nullptr);
    // The first release nulled the pointers, so a second one on the same record, and one on null,
    // must do nothing.
    NimbraRuntimeAtlas_Release(&atlas);
    NimbraRuntimeAtlas_Release(nullptr);
}

TEST_F(SceneRgba8Upload, RuntimeAtlasSpreadsOverPagesOfAtMost4096)
{
    // Two sprites that cannot share a 4096 x 4096 page.
    const std::vector<uint8_t> big = sprite_pixels(4000, 2100, 1);
    // Side by side they need 8000 columns and stacked 4200 rows, both over 4096. The two entries
    // can share one pixel buffer and differ in id.
    const NimbraRuntimeAtlasSprite sprites[2] = {{big.data(), 4000, 2100, 1, 0, 0}, {big.data(), 4000, 2100, 2, 0, 0}};
    const NimbraRgba8UploadOptions options = {NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1, 0, "test.pages"};
    NimbraRuntimeAtlas atlas = {};
    ASSERT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, sprites, 2, &options), 1);
    EXPECT_EQ(atlas.frames.page_count, 2);
    EXPECT_EQ(atlas.frames.pages[1], 1);
    for (int p = 0; p < 2; ++p) {
        EXPECT_LE(atlas.pages[p].width, 4096);
        EXPECT_LE(atlas.pages[p].height, 4096);
    }
    NimbraRuntimeAtlas_Release(&atlas);
}

TEST_F(SceneRgba8Upload, RuntimeAtlasRefusalsLeaveAnEmptyRecord)
{
    const std::vector<uint8_t> px = sprite_pixels(2, 2, 3);
    const NimbraRgba8UploadOptions good = {NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1, 0, "t"};
    // One bad field per case, the rest valid, so that a refusal can be tied to that field.
    struct Case {
        const char* what;
        NimbraRuntimeAtlasSprite sprite;
        NimbraRgba8UploadOptions options;
    };
    NimbraRgba8UploadOptions premultiplied_2 = good;
    premultiplied_2.premultiplied = 2;
    NimbraRgba8UploadOptions bad_format = good;
    bad_format.format = NIMBRA_TEXTURE_FORMAT_D32F; // the page upload fails
    const Case cases[] = {
        {"no pixels", {nullptr, 2, 2, 0, 0, 0}, good},
        {"width 32768", {px.data(), 32768, 2, 0, 0, 0}, good},
        {"height 0", {px.data(), 2, 0, 0, 0, 0}, good},
        {"origin x 32768", {px.data(), 2, 2, 0, 32768, 0}, good},
        {"origin y -32769", {px.data(), 2, 2, 0, 0, -32769}, good},
        {"premultiplied 2", {px.data(), 2, 2, 0, 0, 0}, premultiplied_2},
    };
    for (const Case& c : cases) {
        NimbraRuntimeAtlas atlas;
        // Filled with junk so that the comparison with a zeroed record proves Build wrote it,
        // rather than finding it already empty.
        memset(&atlas, 0xAB, sizeof(atlas));
        if (c.options.premultiplied <= 1) {
            EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, &c.sprite, 1, &c.options), 0) << c.what;
            const NimbraRuntimeAtlas zero = {};
            EXPECT_EQ(memcmp(&atlas, &zero, sizeof(atlas)), 0) << c.what;
            NimbraRuntimeAtlas_Release(&atlas);
        } else {
            EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, &c.sprite, 1, &c.options), 0) << c.what;
        }
    }
    NimbraRuntimeAtlas atlas = {};
    const NimbraRuntimeAtlasSprite one = {px.data(), 2, 2, 0, 0, 0};
    // A page that fails to upload (its command buffer is then failed, and the
    // caller cancels it).
    NimbraCommandBuffer* other = Nimbra_AcquireCommandBuffer();
    // Junk again, since this failure comes later, at the page upload, and must still end in a
    // zeroed record.
    memset(&atlas, 0xAB, sizeof(atlas));
    EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, other, &one, 1, &bad_format), 0);
    const NimbraRuntimeAtlas zero = {};
    EXPECT_EQ(memcmp(&atlas, &zero, sizeof(atlas)), 0);
    Nimbra_CancelCommandBuffer(other);
    // No sprites, then a null sprite array, null options and a null command buffer, with the other
    // arguments valid.
    EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, &one, 0, &good), 0);
    EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, nullptr, 1, &good), 0);
    EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, cmd, &one, 1, nullptr), 0);
    EXPECT_EQ(NimbraRuntimeAtlas_Build(&atlas, nullptr, &one, 1, &good), 0);
}

} // namespace
