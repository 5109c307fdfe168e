/*
 * Exercises a cache that maps a file path, or a virtual file system root and path, to a GPU
 * texture and its size. The fixture starts the GPU once for the suite and gives each test a fresh
 * cache, a command buffer and a temporary folder holding an 8 x 4 texture file. Uploads are
 * recorded into that command buffer, which the teardown submits before the cache goes away. The
 * tests look into the cache's linked list directly to tell entries that own their texture from
 * overrides, whose texture stays the caller's.
 */
#include "assets/image_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/ktx2_reader.h"
#include "assets/ktx2_writer.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/vfs_roots.h"
#include "scene/runtime_atlas.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// Builds a KTX2 file in memory from uniform pixels. The writer hands back a malloc buffer, so it
// is copied into the vector and freed here. A refused size gives an empty vector, which the
// callers would write out as an empty file.
std::vector<uint8_t> rgba_file(int32_t w, int32_t h)
{
    std::vector<uint8_t> px((size_t)w * h * 4, 180);
    uint8_t* out = nullptr;
    size_t size = 0;
    if (!write_ktx2_rgba_with_generated_mips_to_buffer(w, h, px.data(), 0, 0, &out, &size)) return {};
    std::vector<uint8_t> f(out, out + size);
    free(out);
    return f;
}

class ImageCache : public ::testing::Test {
protected:
    // The result is kept instead of asserted, so that each test's SetUp can fail with the GPU's
    // own error text.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        cache = NimbraImageCache_Create();
        ASSERT_NE(cache, nullptr);
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        // The 8 x 4 size matters to the tests: its mip chain is 8 x 4, 4 x 2 and 2 x 1, and the
        // width of 8 tells this file from overrides and from other files.
        dir.writeBytes("x.ktx2", rgba_file(8, 4));
    }
    void TearDown() override
    {
        // A failed SetUp can leave no command buffer. Otherwise the recorded uploads are submitted
        // and finished first, because the cache destroyed below owns the textures they write to.
        if (cmd) {
            EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
            Nimbra_WaitForGpuIdle();
        }
        NimbraImageCache_Destroy(cache);
        // Checked last, so that messages raised by the submit and by destroying the textures count
        // as well.
        EXPECT_EQ(VekGpu_ValidationMessages(), 0u);
    }
    // Counts loaded entries and overrides alike by walking the list from its head.
    size_t entries() const
    {
        size_t n = 0;
        for (const NimbraImageCacheEntry* e = cache->head; e; e = e->next) ++n;
        return n;
    }
    // Makes a 4 x 4 texture that belongs to the test: 64 bytes of pixels in rows of 16. The upload
    // is recorded into cmd, and the test must destroy the texture itself, since the cache does not
    // do so for overrides.
    NimbraTexture* own_texture(void)
    {
        std::vector<uint8_t> px(4 * 4 * 4, 9);
        return nimbra_scene_upload_rgba8(cmd, px.data(), 4, 4, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1, 0, "test.own");
    }

    static bool s_gpu;
    VekTempDir dir;
    NimbraImageCache* cache = nullptr;
    NimbraCommandBuffer* cmd = nullptr;
};
bool ImageCache::s_gpu;

TEST_F(ImageCache, LoadsOnceAndAnswersFromTheCacheWithoutACommandBuffer)
{
    const std::string path = dir.at("x.ktx2");
    const NimbraCachedImage* first = NimbraImageCache_Load(cache, cmd, path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 8);
    EXPECT_EQ(first->height, 4);
    EXPECT_EQ(Nimbra_TextureGetMipCount(first->texture), 3u);
    // A hit needs no upload, so it works without a command buffer and returns the very same
    // pointer. The next lookup is a miss and gives null under the same condition.
    EXPECT_EQ(NimbraImageCache_Load(cache, nullptr, path.c_str()), first);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(NimbraImageCache_Load(cache, nullptr, dir.at("other.ktx2").c_str()), nullptr);
    EXPECT_EQ(NimbraImageCache_Load(cache, cmd, ""), nullptr);
    EXPECT_EQ(NimbraImageCache_Load(cache, cmd, dir.at("missing.ktx2").c_str()), nullptr);

    // Through the VFS: key "0:x.ktx2", and never without a command buffer.
    NimbraVfs* vfs = VekVfs_CreateRoots(dir);
    ASSERT_NE(vfs, nullptr);
    // The 16 x 16 file shares its name with the 8 x 4 one outside the data folder, so a width of
    // 16 shows that the image came through the VFS and not from the entry loaded above.
    dir.writeBytes("data/x.ktx2", rgba_file(16, 16));
    const NimbraCachedImage* v = NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, "x.ktx2", 67108864);
    ASSERT_NE(v, nullptr);
    // The newest entry sits at the head of the list, which is why its key can be read there.
    EXPECT_STREQ(cache->head->key, "0:x.ktx2");
    EXPECT_EQ(v->width, 16);
    EXPECT_EQ(NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, "x.ktx2", 67108864), v);
    EXPECT_EQ(NimbraImageCache_LoadVfs(cache, nullptr, vfs, 0, "x.ktx2", 67108864), nullptr);
    EXPECT_EQ(NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, "x.ktx2", 10), v); // cached: no read
    EXPECT_EQ(NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, "y.ktx2", 67108864), nullptr);
    NimbraVfs_Destroy(vfs);
}

TEST_F(ImageCache, KeysLongerThanTheStoredKeyAreRefused)
{
    NimbraVfs* vfs = VekVfs_CreateRoots(dir);
    ASSERT_NE(vfs, nullptr);
    // "0:" + 509 characters is the longest key; one more is refused.
    const std::string fits(509, 'a'), too_long(510, 'a');
    dir.writeBytes("data/" + fits.substr(0, 200), rgba_file(4, 4));
    VekTestLogCapture log;
    // The prefix counts towards the length: "0:" and 510 characters make 512, one more than the
    // 511 a key can hold. The refusal is logged and leaves no entry.
    EXPECT_EQ(NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, too_long.c_str(), 0), nullptr);
    EXPECT_TRUE(log.contains("longer than 511 characters"));
    EXPECT_EQ(entries(), 0u);
    const std::string long_path = std::string(512, 'b');
    EXPECT_EQ(NimbraImageCache_Load(cache, cmd, long_path.c_str()), nullptr);
    NimbraTexture* own = own_texture();
    NimbraImageCache_SetOverride(cache, long_path.c_str(), own, 4, 4);
    EXPECT_EQ(entries(), 0u);
    // 511 characters just fit, where the 512 of the call before were ignored.
    NimbraImageCache_SetOverride(cache, long_path.substr(0, 511).c_str(), own, 4, 4);
    EXPECT_EQ(entries(), 1u);
    // Overrides go before the texture does, so the cache is never left pointing at a destroyed
    // texture.
    NimbraImageCache_ClearOverrides(cache);
    Nimbra_DestroyTexture(own);
    NimbraVfs_Destroy(vfs);
}

TEST_F(ImageCache, OverridesTakeThePlaceOfFiles)
{
    const std::string path = dir.at("x.ktx2");
    NimbraTexture* own = own_texture();
    // The size given here is not that of the 4 x 4 texture. The cache reports 64 x 32 as told,
    // without asking the texture.
    NimbraImageCache_SetOverride(cache, path.c_str(), own, 64, 32);
    const NimbraCachedImage* o = NimbraImageCache_Load(cache, nullptr, path.c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->texture, own);
    EXPECT_EQ(o->width, 64);
    EXPECT_EQ(o->height, 32);
    NimbraImageCache_ClearOverride(cache, path.c_str());
    EXPECT_EQ(entries(), 0u);
    const NimbraCachedImage* loaded = NimbraImageCache_Load(cache, cmd, path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 8);

    // An override replaces (and destroys) the loaded entry; clearing it leaves none.
    NimbraImageCache_SetOverride(cache, path.c_str(), own, 64, 32);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(cache->head->owned, 0);
    NimbraImageCache_ClearOverride(cache, path.c_str());
    EXPECT_EQ(entries(), 0u);

    // ClearOverride passes over a loaded entry of the same key.
    ASSERT_NE(NimbraImageCache_Load(cache, cmd, path.c_str()), nullptr);
    // SetOverride replaces an entry of the same key, so a loaded entry followed by an override has
    // to be linked by hand. The zeroed memory leaves owned at 0, which is what marks the entry as
    // an override.
    NimbraImageCacheEntry* e = (NimbraImageCacheEntry*)calloc(1, sizeof(NimbraImageCacheEntry));
    snprintf(e->key, sizeof(e->key), "%s", path.c_str());
    e->image = NimbraCachedImage{own, 1, 1};
    e->next = cache->head->next;
    cache->head->next = e; // an override behind the loaded entry
    NimbraImageCache_ClearOverride(cache, path.c_str());
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(cache->head->owned, 1);

    // ClearOverrides keeps loaded entries; ignored arguments change nothing.
    NimbraImageCache_SetOverride(cache, "other", own, 4, 4);
    NimbraImageCache_SetOverride(cache, "bad", own, 0, 4);
    NimbraImageCache_SetOverride(cache, "", own, 4, 4);
    NimbraImageCache_SetOverride(cache, "bad", nullptr, 4, 4);
    // Two entries are the loaded file and "other". The zero width, the empty key and the null
    // texture added nothing.
    EXPECT_EQ(entries(), 2u);
    NimbraImageCache_ClearOverrides(cache);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(NimbraImageCache_Load(cache, nullptr, path.c_str())->width, 8);
    // Invalidate also removes a loaded entry, which both clearing calls leave in place.
    NimbraImageCache_Invalidate(cache, path.c_str());
    EXPECT_EQ(entries(), 0u);
    Nimbra_DestroyTexture(own);
}

// The hook is a plain function pointer without a context argument, so its results live in static
// members. The watched pointer is only compared, never followed.
struct Counter {
    static void hook(const NimbraTexture* t)
    {
        ++destroyed;
        if (t == watched) watched_destroyed = true;
    }
    static inline int destroyed = 0;
    static inline const NimbraTexture* watched = nullptr;
    static inline bool watched_destroyed = false;
};

TEST_F(ImageCache, DestroyingTheCacheDestroysLoadedTexturesOnly)
{
    NimbraTexture* own = own_texture();
    ASSERT_NE(NimbraImageCache_Load(cache, cmd, dir.at("x.ktx2").c_str()), nullptr);
    NimbraImageCache_SetOverride(cache, "own", own, 4, 4);
    // The counts start afresh in every run of the case (the case may run again).
    Counter::destroyed = 0;
    Counter::watched_destroyed = false;
    Counter::watched = own;
    // The hook is installed just around the destruction, so the count covers what the cache
    // destroys and nothing else.
    Nimbra_SetTextureDestroyHook(Counter::hook);
    NimbraImageCache_Destroy(cache);
    // Keeps TearDown from destroying the same cache a second time.
    cache = nullptr;
    Nimbra_SetTextureDestroyHook(nullptr);
    EXPECT_EQ(Counter::destroyed, 1);
    EXPECT_FALSE(Counter::watched_destroyed);
    Nimbra_DestroyTexture(own);
}

TEST_F(ImageCache, EntriesOfACancelledUploadAreLoadedAgain)
{
    const std::string path = dir.at("x.ktx2");
    const NimbraCachedImage* first = NimbraImageCache_Load(cache, cmd, path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Nimbra_TextureUploadCancelled(first->texture), 0);
    // A texture destroyed before the cancellation is left alone by it.
    Nimbra_DestroyTexture(own_texture());
    Nimbra_CancelCommandBuffer(cmd);
    // The cancelled buffer is used up. The reload below and the submit in TearDown need a live
    // one.
    cmd = Nimbra_AcquireCommandBuffer();
    // Handing it out would show a texture without contents.
    EXPECT_EQ(NimbraImageCache_Load(cache, nullptr, path.c_str()), nullptr);
    // The lookup has dropped the stale entry as well as refusing it, so the pointer in first must
    // not be used from here on.
    EXPECT_EQ(entries(), 0u);
    const NimbraCachedImage* again = NimbraImageCache_Load(cache, cmd, path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Nimbra_TextureUploadCancelled(again->texture), 0);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ImageCache, UploadsEveryLevelAndFaceAsTwoDOrCube)
{
    // A cube of 4 x 4 BC7 faces with three levels.
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(4 * 4 * 4, 60));
    const uint8_t* f[6];
    for (int i = 0; i < 6; ++i) f[i] = faces[i].data();
    ASSERT_TRUE(write_ktx2_bc7_cubemap_with_generated_mips(dir.at("sky.ktx2").c_str(), 4, f, 0, 0, 0));
    NimbraTexture* cube = NimbraImageCache_LoadCubemapKtx2(cmd, dir.at("sky.ktx2").c_str());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->layer_count, 6u);
    EXPECT_EQ(Nimbra_TextureGetMipCount(cube), 3u);
    EXPECT_EQ(Nimbra_TextureGetFormat(cube), (uint32_t)NIMBRA_TEXTURE_FORMAT_BC7);
    NimbraCommandBufferUploadUsage usage = {};
    ASSERT_TRUE(Nimbra_CommandBufferGetUploadUsage(cmd, &usage));
    // Three levels of six faces make 18 uploads, all recorded in one copy pass. The numbers are
    // exact because nothing else was uploaded through this command buffer.
    EXPECT_EQ(usage.texture_uploads, 18u);
    EXPECT_EQ(usage.upload_copy_passes, 1u);
    Nimbra_DestroyTexture(cube);

    NimbraVfs* vfs = VekVfs_CreateRoots(dir);
    ASSERT_NE(vfs, nullptr);
    dir.writeBytes("data/sky.ktx2", std::vector<uint8_t>(0));
    {
        std::FILE* in = fopen(dir.at("sky.ktx2").c_str(), "rb");
        // The buffer is larger than the file needs: three levels of 6 x 16 bytes plus header,
        // index and descriptor. The resize then cuts it to the bytes read.
        std::vector<uint8_t> bytes(4096);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
        fclose(in);
        dir.writeBytes("data/sky.ktx2", bytes);
    }
    cube = NimbraImageCache_LoadCubemapKtx2Vfs(cmd, vfs, 0, "sky.ktx2", 67108864);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->layer_count, 6u);
    Nimbra_DestroyTexture(cube);

    // A one-face file is a 2D texture, refused as a cube map.
    dir.writeBytes("data/flat.ktx2", rgba_file(4, 4));
    VekTestLogCapture log;
    EXPECT_EQ(NimbraImageCache_LoadCubemapKtx2(cmd, dir.at("x.ktx2").c_str()), nullptr);
    EXPECT_TRUE(log.contains("nimbra.scene: " + dir.at("x.ktx2") + ": expected KTX2 cube map (faces=1)"));
    EXPECT_EQ(NimbraImageCache_LoadCubemapKtx2Vfs(cmd, vfs, 0, "flat.ktx2", 0), nullptr);
    EXPECT_TRUE(log.contains("nimbra.scene: flat.ktx2: expected a KTX2 cube map"));
    // The same one-face file that the cube loader refused loads as an ordinary image with one
    // layer.
    const NimbraCachedImage* flat = NimbraImageCache_LoadVfs(cache, cmd, vfs, 0, "flat.ktx2", 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->texture->layer_count, 1u);
    NimbraVfs_Destroy(vfs);
}

TEST_F(ImageCache, RgbaUploadForwardsToTheSceneUpload)
{
    std::vector<uint8_t> px = {255, 128, 0, 128};
    NimbraTexture* t = NimbraRuntimeAtlas_UploadImageRgba8(cmd, px.data(), 1, 1, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 0, 1, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Nimbra_TextureGetMipCount(t), 1u);
    Nimbra_DestroyTexture(t);
    // A row of one RGBA pixel takes 4 bytes, so a row pitch of 3 is refused.
    EXPECT_EQ(NimbraRuntimeAtlas_UploadImageRgba8(cmd, px.data(), 1, 1, 3, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 0, 1, "t"), nullptr);
    EXPECT_EQ(NimbraImageCache_UploadKtx2(cmd, nullptr, "t"), nullptr);
}

} // namespace
