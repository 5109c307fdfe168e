// std3D textures on the Direct3D display mode: cropping, tiled repeats, the format
// and colour-key choice, the conversion tables, the least-recently-used list and the
// flush that leaves no GPU texture behind; the image-buffer helpers.
#include "vek98/std3d_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/nimbra_gpu.h"
#include "dx/d3d_compat.h"
#include "dx/ddraw_objects.h"
#include "dx/support/ddraw_builders.h"
#include "vek98/support/vek98_fixture.h"

namespace {

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

// Counts destroyed GPU textures. The hook is a plain function pointer without context, so the
// count has to be static, and a test resets it before installing the hook.
struct DestroyedTextures {
    static inline int count = 0;
    static void hook(const NimbraTexture*) { ++count; }
};

class Std3DTextureTest : public Vek98Fixture {
protected:
    // Both conversion tables are filled from the same palette, so an index means the same colour
    // in the opaque and the alpha format: 0 black, 1 red, 2 blue, 3 green.
    void SetUp() override
    {
        Vek98Fixture::SetUp();
        ASSERT_TRUE(Vek98Display_Startup(511));
        ASSERT_EQ(g_std3DDeviceOpen, 1);
        const uint16_t palette[4] = {0x0000, kRed, kBlue, kGreen};
        std3D_CopyPaletteToScratch16(palette, 4);
        std3D_ConvertTexTo1555(palette, 4);
    }
    void TearDown() override
    {
        // Some tests change the size limits, which are global; they return to 1, 1 and 256 before
        // the base class tears down.
        std3D_SetTextureSizeCaps(1, 1, 256, 0);
        Vek98Fixture::TearDown();
    }
    // An 8-bit image whose pixel (x, y) is pick(x, y).
    template <typename Pick> Std3DVBuffer image(int32_t width, int32_t height, Pick pick)
    {
        // The buffer returned below just points at these bytes, so the fixture owns them until the
        // test ends. When the outer vector grows it moves the inner ones, and their bytes stay
        // where they are, so earlier images remain valid.
        pixels.emplace_back((size_t)width * (size_t)height);
        std::vector<uint8_t>& p = pixels.back();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) p[(size_t)y * width + x] = pick(x, y);
        Std3DVBuffer b = {};
        b.format.width = width;
        b.format.height = height;
        b.format.pitch = width;
        b.format.format.bits_per_pixel = 8;
        b.pixels = p.data();
        return b;
    }
    // The node's GPU texture as RGBA bytes.
    std::vector<uint8_t> texels(const Std3DTextureNode& node)
    {
        // Reads the top level through the node's handle, so the node must still be loaded; after a
        // flush there is nothing to read.
        return VekDd_TextureLevel(g_d3dDevice->textures[node.handle], 0, (int32_t)node.width, (int32_t)node.height);
    }
    static std::vector<int> texel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
    {
        // The channels are returned as integers so that a failed comparison prints numbers and not
        // characters.
        const uint8_t* p = &rgba[((size_t)y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<std::vector<uint8_t>> pixels;
};

const std::vector<int> kRedTexel = {255, 0, 0, 255}, kGreenTexel = {0, 255, 0, 255}, kBlueTexel = {0, 0, 255, 255};

TEST_F(Std3DTextureTest, AWideImageIsCroppedToItsFirst256Columns)
{
    // Red in the first 256 columns (green rows below 20), blue beyond.
    Std3DVBuffer wide = image(300, 40, [](int32_t x, int32_t y) { return (uint8_t)(x >= 256 ? 2 : y >= 20 ? 3 : 1); });
    Std3DTextureNode node = {};
    ASSERT_EQ(std3D_CreateMipSurface(&wide, &node, 0, 0), 1) << Nimbra_RenderLastError();
    // The size is counted in texels, 256 * 40 = 10240, not in bytes. The height of 40 is kept as
    // it is, without rounding to a power of two.
    EXPECT_EQ((std::vector<uint32_t>{node.width, node.height, node.size, node.loaded, node.has_alpha}),
              (std::vector<uint32_t>{256, 40, 256 * 40, 1, 0}));
    EXPECT_NE(node.handle, 0u);
    EXPECT_EQ(node.frame_tag, g_std3DTextureFrameTag);
    const std::vector<uint8_t> t = texels(node);
    ASSERT_EQ(t.size(), 256u * 40u * 4u);
    EXPECT_EQ(texel(t, 256, 0, 0), kRedTexel);
    EXPECT_EQ(texel(t, 256, 255, 19), kRedTexel);
    EXPECT_EQ(texel(t, 256, 255, 20), kGreenTexel);
    EXPECT_EQ(texel(t, 256, 0, 39), kGreenTexel);
    for (size_t i = 0; i < t.size(); i += 4) ASSERT_EQ(t[i + 2], 0) << "no blue column was taken";
    EXPECT_EQ(g_std3DTextureCacheHead, &node);
    EXPECT_EQ(g_std3DTextureSurfaceCount, 1);
    std3D_FlushTextureCache();
}

TEST_F(Std3DTextureTest, ASquareOnlyDeviceGetsTheImageRepeatedNotStretched)
{
    // Switches the current device record to square textures for this part; the flag is set back
    // below, before the cases that test the minimum width.
    g_pStd3DCurDevice->square_only = 1;
    // 64 x 32: red rows above 16, green below, a blue first column.
    Std3DVBuffer flat = image(64, 32, [](int32_t x, int32_t y) { return (uint8_t)(x == 0 ? 2 : y < 16 ? 1 : 3); });
    Std3DTextureNode node = {};
    ASSERT_EQ(std3D_CreateMipSurface(&flat, &node, 0, 0), 1);
    EXPECT_EQ(node.width, 64u);
    EXPECT_EQ(node.height, 64u);
    const std::vector<uint8_t> t = texels(node);
    // Row y + 32 must equal row y, which holds for a repeated image and not for a stretched one.
    // Row 47 is source row 15, still red, and row 40 in column 0 is source row 8, blue.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x : {0u, 1u, 63u}) ASSERT_EQ(texel(t, 64, x, y), texel(t, 64, x, y + 32)) << x << " " << y;
    EXPECT_EQ(texel(t, 64, 5, 15), kRedTexel);
    EXPECT_EQ(texel(t, 64, 5, 16), kGreenTexel);
    EXPECT_EQ(texel(t, 64, 5, 47), kRedTexel) << "the second copy";
    EXPECT_EQ(texel(t, 64, 0, 40), kBlueTexel);
    g_pStd3DCurDevice->square_only = 0;
    std3D_FlushTextureCache();

    // Below the minimum width the repeat factor is rounded, halves up.
    std3D_SetTextureSizeCaps(36, 1, 256, 0);
    // The factor is 36 divided by the width, rounded: 24 gives 1.5, so 2 copies and 48; 25 gives
    // 1.44, so 1 copy and a width that stays at 25; 12 gives exactly 3 and 36.
    const std::pair<int32_t, uint32_t> cases[] = {{24, 48}, {25, 25}, {12, 36}, {36, 36}};
    for (const auto& c : cases) {
        Std3DVBuffer small = image(c.first, 2, [](int32_t, int32_t) { return (uint8_t)1; });
        Std3DTextureNode n = {};
        ASSERT_EQ(std3D_CreateMipSurface(&small, &n, 0, 0), 1) << c.first;
        EXPECT_EQ(n.width, c.second) << c.first;
        std3D_FlushTextureCache();
    }
}

TEST_F(Std3DTextureTest, TheConversionTablesKeepEntryZeroTransparent)
{
    const uint16_t colours[4] = {0x0000, 0xFFFF, kRed, kGreen};
    const uint16_t* t = std3D_ConvertTexTo1555(colours, 4);
    // Entry 0 keeps a clear alpha bit and the others get 0x8000. Red 0xF800 moves to 0x7C00 and
    // becomes 0xFC00; green 0x07E0 becomes 0x03E0 and then 0x83E0.
    EXPECT_EQ((std::vector<uint16_t>(t, t + 4)), (std::vector<uint16_t>{0x0000, 0xFFFF, 0xFC00, 0x83E0}));
    // The opaque format as target: copied unchanged.
    Std3DTexFormat* saved = g_pFmtRGBA1555;
    // The converter follows the format this pointer names, so pointing it at 5-6-5 selects the
    // plain copy. The pointer is global and is put back afterwards.
    g_pFmtRGBA1555 = g_pFmtRGB565;
    t = std3D_ConvertTexTo1555(colours, 4);
    EXPECT_EQ((std::vector<uint16_t>(t, t + 4)), (std::vector<uint16_t>{0x0000, 0xFFFF, kRed, kGreen}));
    g_pFmtRGBA1555 = saved;

    // Palettes from 8-bit triples: colour 0 becomes the transparent 1-bit entry.
    std::vector<uint8_t> rgb(256 * 3, 0);
    rgb[3] = 255; // entry 1 red
    rgb[8] = 255; // entry 2 blue
    // Entry n starts at byte 3 * n, so byte 3 is the red of entry 1 and byte 8 the blue of entry
    // 2. One call fills both the 5-6-5 and the 1-5-5-5 table.
    std3D_SetPaletteConversionSource(rgb.data(), 0x80);
    EXPECT_EQ((std::vector<uint16_t>(g_std3DPaletteScratch16, g_std3DPaletteScratch16 + 3)),
              (std::vector<uint16_t>{0x0000, kRed, kBlue}));
    EXPECT_EQ((std::vector<uint16_t>(g_texConvBuf1555, g_texConvBuf1555 + 3)),
              (std::vector<uint16_t>{0x8000, 0x7C00, 0x001F}));
}

TEST_F(Std3DTextureTest, TransparencyIsAnAlphaFormatOrAColourKey)
{
    Std3DVBuffer keyed = image(8, 8, [](int32_t x, int32_t) { return (uint8_t)(x < 4 ? 0 : 1); });
    // With alpha textures: the 1-5-5-5 format, entry 0 transparent.
    Std3DTextureNode with_alpha = {};
    // The third argument asks for transparency. What that becomes depends on the current device:
    // an alpha format here, a colour key once its alpha flag is cleared.
    ASSERT_EQ(std3D_CreateMipSurface(&keyed, &with_alpha, 1, 0), 1);
    EXPECT_EQ(with_alpha.has_alpha, 1u);
    EXPECT_EQ(with_alpha.surface_desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0x8000u);
    std::vector<uint8_t> t = texels(with_alpha);
    EXPECT_EQ(texel(t, 8, 0, 0)[3], 0);
    EXPECT_EQ(texel(t, 8, 4, 0), kRedTexel);
    // Without them: the opaque format with entry 0's colour as the source key.
    g_pStd3DCurDevice->alpha = 0;
    Std3DTextureNode keyed_node = {};
    ASSERT_EQ(std3D_CreateMipSurface(&keyed, &keyed_node, 1, 0), 1);
    EXPECT_EQ(keyed_node.has_alpha, 0u);
    EXPECT_EQ(keyed_node.surface_desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);
    // The format has no alpha bits, yet the texels read back with alpha 0 where the colour matches
    // the key.
    t = texels(keyed_node);
    EXPECT_EQ(texel(t, 8, 3, 7)[3], 0) << "keyed out";
    EXPECT_EQ(texel(t, 8, 4, 7), kRedTexel);
    // Not wanted: opaque.
    Std3DTextureNode opaque = {};
    ASSERT_EQ(std3D_CreateMipSurface(&keyed, &opaque, 0, 0), 1);
    // Without the request the same entry 0 is ordinary black with full alpha.
    EXPECT_EQ(texel(texels(opaque), 8, 0, 0), (std::vector<int>{0, 0, 0, 255}));
    g_pStd3DCurDevice->alpha = 1;
    std3D_FlushTextureCache();
}

TEST_F(Std3DTextureTest, TouchingMovesANodeToTheTailWithTheBatchTag)
{
    Std3DVBuffer img = image(4, 4, [](int32_t, int32_t) { return (uint8_t)1; });
    Std3DTextureNode a = {}, b = {}, c = {};
    ASSERT_EQ(std3D_CreateMipSurface(&img, &a, 0, 0), 1);
    // The lock raises the tag, so node a, made before it, still carries the older one until it is
    // touched.
    ASSERT_EQ(std3D_LockExecuteBuffer(), 1);
    const int32_t tag = g_std3DTextureFrameTag;
    // Touching the sole node must leave it as both head and tail with empty links, not linked to
    // itself.
    std3D_CacheTextureSurface(&a);
    EXPECT_EQ(g_std3DTextureCacheHead, &a);
    EXPECT_EQ(g_std3DTextureCacheTail, &a);
    EXPECT_EQ(a.frame_tag, tag);
    EXPECT_EQ(a.previous, nullptr);
    EXPECT_EQ(a.next, nullptr);
    ASSERT_EQ(std3D_CreateMipSurface(&img, &b, 0, 0), 1);
    ASSERT_EQ(std3D_CreateMipSurface(&img, &c, 0, 0), 1);
    // The list starts as a, b, c. Touching a gives b, c, a, and touching c then gives b, a, c, so
    // the head is the node unused for longest.
    std3D_CacheTextureSurface(&a); // head to tail
    std3D_CacheTextureSurface(&c); // middle to tail
    std::vector<Std3DTextureNode*> order;
    for (Std3DTextureNode* n = g_std3DTextureCacheHead; n; n = n->next) order.push_back(n);
    EXPECT_EQ(order, (std::vector<Std3DTextureNode*>{&b, &a, &c}));
    EXPECT_EQ(g_std3DTextureCacheTail, &c);
    EXPECT_EQ(c.previous, &a);
    // Moving a node must not count it a second time.
    EXPECT_EQ(g_std3DTextureSurfaceCount, 3);
    std3D_FlushTextureCache();
}

TEST_F(Std3DTextureTest, AFlushReleasesEveryTextureAndTheNextUseLoadsAgain)
{
    const uint32_t surfaces = DDSurface_LiveCount();
    Std3DVBuffer img = image(16, 16, [](int32_t, int32_t) { return (uint8_t)3; });
    Std3DTextureNode nodes[3] = {};
    for (Std3DTextureNode& n : nodes) ASSERT_EQ(std3D_CreateMipSurface(&img, &n, 0, 0), 1);
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 3u);
    // Each loaded node keeps one surface of its own.
    EXPECT_EQ(DDSurface_LiveCount(), surfaces + 3) << "the system surfaces went with their upload";
    DestroyedTextures::count = 0;
    // The hook is installed around the flush alone, so the count covers the textures destroyed by
    // it and nothing from the uploads.
    Nimbra_SetTextureDestroyHook(DestroyedTextures::hook);
    std3D_FlushTextureCache();
    Nimbra_SetTextureDestroyHook(nullptr);
    EXPECT_EQ(DestroyedTextures::count, 3) << "no GPU texture left behind";
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
    EXPECT_EQ(DDSurface_LiveCount(), surfaces);
    EXPECT_EQ(g_std3DTextureCacheHead, nullptr);
    EXPECT_EQ(g_std3DTextureCacheTail, nullptr);
    EXPECT_EQ(g_std3DTextureSurfaceCount, 0);
    // The tag starts again at 1 while flushed nodes hold 0, so a flushed node does not look used
    // in the current batch.
    EXPECT_EQ(g_std3DTextureFrameTag, 1);
    for (const Std3DTextureNode& n : nodes) {
        EXPECT_EQ(n.loaded, 0);
        EXPECT_EQ(n.frame_tag, 0);
        EXPECT_EQ(n.texture, nullptr);
    }
    // A flushed node can be passed in again as it is; its cleared fields make it a fresh upload.
    ASSERT_EQ(std3D_CreateMipSurface(&img, &nodes[1], 0, 0), 1);
    EXPECT_EQ(texel(texels(nodes[1]), 16, 15, 15), kGreenTexel);
    std3D_FlushTextureCache();
}

TEST_F(Std3DTextureTest, AFailedUploadLeavesTheNodeEmptyAndNothingBehind)
{
    const uint32_t surfaces = DDSurface_LiveCount();
    Std3DVBuffer img = image(8, 8, [](int32_t, int32_t) { return (uint8_t)1; });
    Std3DTextureNode node = {};
    // These stand for a node loaded earlier, so the zeros expected below show that a failure
    // clears old values and does not just leave the node alone.
    node.loaded = 1;
    node.handle = 77;
    // 4-bit alpha asked for: this device has no 4-4-4-4 format.
    EXPECT_EQ(std3D_CreateMipSurface(&img, &node, 1, 1), 0);
    EXPECT_EQ((std::vector<uint32_t>{node.loaded, node.handle, (uint32_t)node.frame_tag}),
              (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(node.texture, nullptr);
    EXPECT_EQ(node.surface, nullptr);
    // A 16-x-16 tiling of an empty image cannot be made either.
    g_pStd3DCurDevice->square_only = 1;
    Std3DVBuffer none = image(8, 8, [](int32_t, int32_t) { return (uint8_t)1; });
    // The width is zeroed while square_only is set, so the failure comes on the path that repeats
    // the image.
    none.format.width = 0;
    EXPECT_EQ(std3D_CreateMipSurface(&none, &node, 0, 0), 0);
    g_pStd3DCurDevice->square_only = 0;
    // Neither failure may leave a surface, a texture or a list entry, so the counts are compared
    // with those taken at the start.
    EXPECT_EQ(DDSurface_LiveCount(), surfaces);
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
    EXPECT_EQ(g_std3DTextureCacheHead, nullptr);
}

TEST_F(Std3DTextureTest, ImageBuffersCopyFillAndCountTheirLocks)
{
    Std3DBufferFormat f16 = {};
    f16.width = 4;
    f16.height = 3;
    f16.format.bits_per_pixel = 16;
    Std3DVBuffer* a = std3D_AllocVBuffer(&f16);
    ASSERT_NE(a, nullptr);
    // The format passed in leaves the pitch at 0; the allocation works it out as 4 pixels of 2
    // bytes.
    EXPECT_EQ(a->format.pitch, 8);
    EXPECT_EQ(std3D_FillVBuffer(a, 0xBEEF), 1);
    Std3DBufferFormat small = f16;
    small.width = 2;
    small.height = 2;
    Std3DVBuffer* b = std3D_AllocVBuffer(&small);
    ASSERT_EQ(std3D_FillVBuffer(b, 0x1234), 1);
    // At (3, 2) only the top-left pixel of b lies inside a.
    EXPECT_EQ(std3D_BlitVBuffer(a, b, 3, 2), 1);
    // Joins two bytes, low one first, at the pitch of 8, which avoids a 16-bit read through a byte
    // pointer.
    auto word = [&](int x, int y) { return (uint16_t)(a->pixels[y * 8 + x * 2] | a->pixels[y * 8 + x * 2 + 1] << 8); };
    EXPECT_EQ(word(3, 2), 0x1234);
    EXPECT_EQ(word(2, 2), 0xBEEF);
    EXPECT_EQ(word(3, 1), 0xBEEF);
    // With negative coordinates the source is cut at its top and left, so only the last pixel of
    // b, (1, 1), lands on (0, 0).
    EXPECT_EQ(std3D_BlitVBuffer(a, b, -1, -1), 1);
    EXPECT_EQ(word(0, 0), 0x1234);
    EXPECT_EQ(word(1, 0), 0xBEEF);
    EXPECT_EQ(std3D_LockVBuffer(a), 1);
    EXPECT_EQ(std3D_LockVBuffer(a), 1);
    // Locks are counted: the first unlock returns 1 because one lock remains, the second returns
    // 0. A further unlock also gives 0 and does not go below zero.
    EXPECT_EQ(std3D_UnlockVBuffer(a), 1);
    EXPECT_EQ(std3D_UnlockVBuffer(a), 0);
    EXPECT_EQ(std3D_UnlockVBuffer(a), 0) << "not locked";
    std3D_FreeVBuffer(a);
    std3D_FreeVBuffer(b);
    int32_t w = 0, h = 0;
    std3D_ClampTextureDimensions(0, 300, &w, &h);
    // Zero is raised to the minimum of 1 and 300 is cut to the maximum of 256.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1, 256));
    g_pStd3DCurDevice->square_only = 1;
    std3D_ClampTextureDimensions(64, 32, &w, &h);
    // A square-only device takes the longer side for both.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(64, 64));
    g_pStd3DCurDevice->square_only = 0;
    // The fourth argument comes back as the result. The new limits then raise 2 to 8 and cut 200
    // to 128; TearDown restores the usual ones.
    EXPECT_EQ(std3D_SetTextureSizeCaps(8, 4, 128, 42), 42);
    std3D_ClampTextureDimensions(2, 200, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(8, 128));
}

} // namespace
