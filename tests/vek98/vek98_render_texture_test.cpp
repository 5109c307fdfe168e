/*
 * Checks the texture cache and the tables behind it: palette sync, bitmap decoding, shade tables,
 * the glow overlay, the choice of a cache slot and the paletted shade block. Tests on the first
 * fixture need no display: they fill a palette or table by hand, call the function and read its
 * result or the globals it sets. The test on the second fixture starts the display first, because
 * there textures are really created, found again and released. Tables are cached by address and
 * textures by key, so the first fixture calls RenderTexture_ReleaseMissionCaches around every test
 * to keep results from carrying over.
 */
#include "vek98/vek98_render_texture.h"

#include "game/render/rtsvga2.h"
#include "game/vek_game_vek98.h"
#include "support/vek98_fixture.h"
#include "vek98/std3d_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Saves the two globals that the tests overwrite, the VGA palette and the brightness, and leaves
// the cache empty on both sides of a test.
class Vek98RenderTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memcpy(palette_, rtsvga2_vgapalette, sizeof palette_);
        brightness_ = brightness_setting;
        // The expected colours assume full brightness, where level 63 becomes 0xFFFF; the setting
        // in force before the test is put back in TearDown.
        brightness_setting = 256;
        RenderTexture_ReleaseMissionCaches();
    }
    void TearDown() override
    {
        memcpy(rtsvga2_vgapalette, palette_, sizeof palette_);
        brightness_setting = brightness_;
        // Some tests set loaded by hand on nodes that own no texture. Blanking the nodes first
        // means the release below finds no such flag to act on.
        for (Std3DTextureNode& n : g_renderTextureCache) n = Std3DTextureNode{};
        RenderTexture_ReleaseMissionCaches();
    }
    static void fill_palette(uint8_t r, uint8_t g, uint8_t b)
    {
        for (int i = 0; i < 256; ++i) rtsvga2_vgapalette[i * 3] = r, rtsvga2_vgapalette[i * 3 + 1] = g, rtsvga2_vgapalette[i * 3 + 2] = b;
    }
    static void set_entry(int i, uint8_t r, uint8_t g, uint8_t b)
    {
        rtsvga2_vgapalette[i * 3] = r, rtsvga2_vgapalette[i * 3 + 1] = g, rtsvga2_vgapalette[i * 3 + 2] = b;
    }
    uint8_t palette_[768];
    int32_t brightness_ = 256;
};

TEST_F(Vek98RenderTextureTest, TheClearIndexIsTheFirstEntryNearestDarkBlue)
{
    // Nearness is the squared distance to (0, 0, 2): black is at 4, (0, 0, 3) at 1. The table
    // covers an exact match, a lone candidate, a tie and a later entry that beats an earlier one.
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::array<uint8_t, 3>>> entries;
        int expected;
    } cases[] = {
        {"(0, 0, 2) at 7 beats black at 3", {{3, {0, 0, 0}}, {7, {0, 0, 2}}}, 7},
        {"black alone is nearest", {{3, {0, 0, 0}}}, 3},
        {"the first of two equal", {{9, {0, 0, 2}}, {12, {0, 0, 2}}}, 9},
        {"(0, 0, 3) at distance 1 beats black at 4", {{5, {0, 0, 0}}, {200, {0, 0, 3}}}, 200},
    };
    for (const Case& c : cases) {
        // The filler lies at 40 * 40 + 40 * 40 + 38 * 38 = 4644 from the target, so it cannot beat
        // an entry placed by a case.
        fill_palette(40, 40, 40);
        for (const auto& e : c.entries) set_entry(e.first, e.second[0], e.second[1], e.second[2]);
        Vek98RenderTexture_SyncFlightPalette();
        EXPECT_EQ(g_flightColorKeyIndex, c.expected) << c.name;
    }
}

TEST_F(Vek98RenderTextureTest, VgaLevelsBecome565ByIntegerDivision)
{
    // A level is multiplied by 255, then divided by 504 for the 5-bit channels and by 252 for the
    // 6-bit one, dropping the remainder. Level 63 gives 16065 / 504 = 31 and 16065 / 252 = 63.
    struct Case {
        uint8_t level;
        uint16_t expected;
    } cases[] = {
        {63, 0xFFFF},                                   // 31, 63, 31
        {32, (uint16_t)(16 << 11 | 32 << 5 | 16)},      // 8160 / 504 = 16, 8160 / 252 = 32
        {62, (uint16_t)(31 << 11 | 62 << 5 | 31)},      // 15810 / 504 = 31, / 252 = 62
        {1, (uint16_t)(0 << 11 | 1 << 5 | 0)},          // 255 / 504 = 0, 255 / 252 = 1
        {2, (uint16_t)(1 << 11 | 2 << 5 | 1)},          // 510 / 504 = 1
    };
    for (const Case& c : cases) {
        fill_palette(c.level, c.level, c.level);
        Vek98RenderTexture_SyncFlightPalette();
        // The whole palette holds one colour, so entry 17 stands for any other.
        EXPECT_EQ(g_flightTextPalette[17], c.expected) << (int)c.level;
    }
}

// One decoder input with its expected result. The field used is one more than the highest colour
// index decoded, and 1 for an image without pixels; pixels and used are compared only when ok is
// true.
struct BitmapCase {
    const char* name;
    int32_t width, height, code_bits;
    std::vector<uint8_t> data;
    bool ok;
    std::vector<uint8_t> pixels;
    int32_t used;
};

TEST_F(Vek98RenderTextureTest, BitmapCodesDecodeRowByRow)
{
    // 0xFD n c writes n + 1 pixels of c, 0xFC n skips n + 1 as index 0, and 0xFE ends a row,
    // leaving its rest 0. 0xFB takes two bytes, of which the first is the base added to packed
    // colours. With 4 code bits a packed byte holds the colour in its high half and the run less
    // one in its low half: 0x23 with base 16 is four pixels of 18.
    const BitmapCase cases[] = {
        {"0xFD run then end of row", 10, 1, 0, {0xFD, 3, 9, 0xFE}, true, {9, 9, 9, 9, 0, 0, 0, 0, 0, 0}, 10},
        {"packed with base 16", 6, 1, 4, {0xFB, 16, 0x77, 0x23, 0xFE}, true, {18, 18, 18, 18, 0, 0}, 19},
        {"0xFC transparent run", 5, 1, 0, {0xFC, 1, 0xFD, 0, 5, 0xFE}, true, {0, 0, 5, 0, 0}, 6},
        {"past the width dropped, codes still read", 3, 2, 0, {0xFD, 5, 7, 0xFD, 0, 1, 0xFE, 0xFD, 2, 2, 0xFE}, true,
         {7, 7, 7, 2, 2, 2}, 8},
        {"0xFF first in a row ends the image", 2, 3, 0, {0xFD, 1, 4, 0xFE, 0xFF}, true, {4, 4, 0, 0, 0, 0}, 5},
        {"0xFF inside a row is a packed code", 20, 1, 4, {0xFD, 0, 1, 0xFF, 0xFE}, true,
         {1, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 0, 0, 0}, 16},
        {"no rows", 4, 0, 0, {}, true, {}, 1},
        {"truncated run", 4, 1, 0, {0xFD, 3}, false, {}, 1},
        {"row without its end", 4, 1, 0, {0xFD, 3, 1}, false, {}, 1},
        {"fewer rows than the height", 2, 2, 0, {0xFE}, false, {}, 1},
        {"truncated base code", 4, 1, 4, {0xFB, 3}, false, {}, 1},
        {"code bits past 8", 4, 1, 9, {0xFE}, false, {}, 1},
    };
    for (const BitmapCase& c : cases) {
        // 0xAA occurs in no expected row, so a pixel the decoder left unwritten shows up as a
        // mismatch. The extra byte keeps the buffer non-empty for the image without rows and is
        // popped before the comparison.
        std::vector<uint8_t> out((size_t)(c.width * (c.height > 0 ? c.height : 0)) + 1, 0xAA);
        int32_t used = -1;
        const bool ok = RenderTexture_DecodeBitmap(out.data(), c.width, c.height, c.data.data(), c.data.size(),
                                                   c.code_bits, &used);
        EXPECT_EQ(ok, c.ok) << c.name;
        // After a failure the contents of the buffer are not specified, so neither pixels nor used
        // are compared.
        if (!c.ok || !ok) continue;
        out.pop_back();
        EXPECT_EQ(out, c.pixels) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

TEST_F(Vek98RenderTextureTest, BitmapsPast65536TexelsGiveNull)
{
    // Each 0xFE is a complete empty row, so the data is valid and the size alone decides: 256 *
    // 257 = 65792 texels is refused, 256 * 256 = 65536 is accepted.
    std::vector<uint8_t> rows(257, 0xFE);
    uint16_t palette[256] = {};
    EXPECT_EQ(RenderTexture_GetOrCreateBitmap(256, 257, palette, rows.data(), rows.size(), 0), nullptr);
    std::vector<uint8_t> out(65536);
    // The buffer is 256 bytes too small for this image, so the refusal has to come before the
    // decoder writes the last row.
    EXPECT_FALSE(RenderTexture_DecodeBitmap(out.data(), 256, 257, rows.data(), rows.size(), 0, nullptr));
    EXPECT_TRUE(RenderTexture_DecodeBitmap(out.data(), 256, 256, rows.data(), rows.size(), 0, nullptr));
}

// A shade table: row r, column j. Bright columns keep rows 0-6 equal.
std::vector<uint16_t> shade_table(uint16_t colour)
{
    // 16 rows of 256 colours. Row 10 is one blue step away from the others, which lets a test see
    // that a value was taken from that row.
    std::vector<uint16_t> t(4096, colour);
    for (int j = 0; j < 256; ++j) t[10 * 256 + j] = (uint16_t)(colour + 1);
    return t;
}
// Packs three 5-bit channels as 565. Green goes in the upper five of its six bits, so the lowest
// green bit stays 0.
uint16_t rgb5(int r, int g, int b) { return (uint16_t)(r << 11 | g << 6 | b); }

TEST_F(Vek98RenderTextureTest, HardwareShadeTablesMarkDarkColumnsAndCountThem)
{
    // All near black in row 0: 256 dark columns, counted as 0; first dark 0.
    std::vector<uint16_t> dark = shade_table(rgb5(3, 3, 2));  // 9 + 9 + 4 = 22 < 32
    RenderTexture_BuildHardwareShadeTables(dark.data());
    // Column 0 is left out of the loop; the checks on the first dark column and the count cover
    // it.
    for (int j = 1; j < 256; ++j) EXPECT_EQ(dark[(size_t)j], 0) << j;
    EXPECT_EQ(dark[VEK98_SHADE_FIRST_DARK], 0);
    EXPECT_EQ(dark[VEK98_SHADE_DARK_COUNT], 0);
    // Just bright enough (32): not dark; row 0 takes row 10's colour.
    std::vector<uint16_t> bright = shade_table(rgb5(4, 4, 0));
    const uint16_t row10 = bright[10 * 256 + 3];
    RenderTexture_BuildHardwareShadeTables(bright.data());
    EXPECT_EQ(bright[3], row10);
    // The count is 0 both for no dark column and for 256 of them, so this word tells the two
    // apart: 0xFFFF means none, 0 means that they start at column 0.
    EXPECT_EQ(bright[VEK98_SHADE_FIRST_DARK], 0xFFFF);
    EXPECT_EQ(bright[VEK98_SHADE_DARK_COUNT], 0);
    // Column 5 changes by 17 (squared) in row 6, column 9 by exactly 16 in row 1.
    std::vector<uint16_t> mixed = shade_table(rgb5(20, 20, 20));
    // A column that keeps its colour over the compared rows glows; one that follows the shade is
    // dark and becomes 0. The limit is a squared distance of 16: 4 * 4 + 1 * 1 = 17 makes columns
    // 5 and 200 dark, while 4 * 4 = 16 leaves column 9 bright.
    mixed[6 * 256 + 5] = rgb5(24, 21, 20);  // 16 + 1
    mixed[1 * 256 + 9] = rgb5(20, 20, 24);  // 16
    mixed[1 * 256 + 200] = rgb5(20, 24, 21);  // 17
    RenderTexture_BuildHardwareShadeTables(mixed.data());
    EXPECT_EQ(mixed[5], 0);
    EXPECT_NE(mixed[9], 0);
    EXPECT_EQ(mixed[200], 0);
    EXPECT_EQ(mixed[VEK98_SHADE_FIRST_DARK], 5);
    EXPECT_EQ(mixed[VEK98_SHADE_DARK_COUNT], 2);
}

TEST_F(Vek98RenderTextureTest, ShadeTablesAreCachedByAddress)
{
    // Equal contents at two addresses: sharing an entry between them would show that the cache
    // compares contents and not addresses.
    std::vector<uint16_t> a = shade_table(rgb5(20, 20, 20)), b = shade_table(rgb5(20, 20, 20));
    const uint16_t* first = RenderTexture_GetHardwareShadeTables(a.data());
    EXPECT_EQ(RenderTexture_GetHardwareShadeTables(a.data()), first);
    EXPECT_NE(RenderTexture_GetHardwareShadeTables(b.data()), first);
    static uint8_t inverse[65536];
    // Maps a 565 colour to its low byte, so the expected software index can be read straight from
    // the colour: rgb5(20, 20, 20) is 0xA514 and gives 20.
    for (int i = 0; i < 65536; ++i) inverse[i] = (uint8_t)(i & 0xFF);
    uint8_t* keep = g_inversePaletteTable;
    g_inversePaletteTable = inverse;
    const uint8_t* soft = RenderTexture_GetSoftwareShadeTable(a.data());
    // Row 0 still gives 20 and not row 10's 21, so the hardware lookup above built its table in a
    // copy and left the caller's table alone.
    EXPECT_EQ(soft[0], (uint8_t)rgb5(20, 20, 20));
    EXPECT_EQ(soft[10 * 256], (uint8_t)(rgb5(20, 20, 20) + 1));
    // Changes the result of a conversion but not the address of the source table. The cached table
    // must therefore keep the old value until the reset, after which the conversion yields 7.
    memset(inverse, 7, sizeof inverse);
    EXPECT_EQ(RenderTexture_GetSoftwareShadeTable(a.data())[0], (uint8_t)rgb5(20, 20, 20)) << "cached";
    Vek98RenderTexture_ResetSoftwareShadeTableCache();
    EXPECT_EQ(RenderTexture_GetSoftwareShadeTable(a.data())[0], 7) << "converted again";
    // The global must not go on pointing at this test's array, which now maps every colour to 7.
    g_inversePaletteTable = keep;
}

TEST_F(Vek98RenderTextureTest, AGlowOverlayWithoutGlowingTexelsIsNull)
{
    // Written by hand in the form the hardware table builder leaves: dark entries are 0, followed
    // by the first dark column and the count. The four texels use just the two dark colours, so
    // there is nothing to overlay.
    std::vector<uint16_t> t = shade_table(rgb5(20, 20, 20));
    t[0] = 0, t[1] = 0;  // colours 0 and 1 do not glow
    t[VEK98_SHADE_FIRST_DARK] = 0;
    t[VEK98_SHADE_DARK_COUNT] = 2;
    const uint8_t pixels[4] = {0, 1, 1, 0};
    EXPECT_EQ(RenderTexture_GetOrCreateColorKey(2, 2, t.data(), pixels), nullptr);
    // An image of zero width gives null as well, and the count below shows that neither call left
    // a texture behind.
    EXPECT_EQ(RenderTexture_GetOrCreateColorKey(0, 2, t.data(), pixels), nullptr);
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
}

TEST_F(Vek98RenderTextureTest, AFullCacheRebindsTheHomeEntryToTheNewKey)
{
    // Gives every entry a key and marks it loaded, so the next new key finds no free entry and has
    // to displace one.
    for (int i = 0; i < VEK98_RENDER_TEXTURES; ++i) {
        Std3DTextureNode* e = RenderTexture_FindOrAllocateCacheEntry((uint64_t)(0x10000 + i));
        e->loaded = 1;
    }
    const uint64_t fresh = 0x90000 + 37;  // home slot 37
    Std3DTextureNode* e = RenderTexture_FindOrAllocateCacheEntry(fresh);
    EXPECT_EQ(e, &g_renderTextureCache[37]);
    EXPECT_EQ(e->loaded, 0) << "its texture released";
    EXPECT_EQ(g_renderTextureCacheKeys[37], fresh);
    EXPECT_EQ(g_renderTextureCacheCursor, 37);
    // The entry is found by its key even while loaded is 0; the flag tells whether a texture is
    // present, not whether the key is bound.
    EXPECT_EQ(RenderTexture_FindOrAllocateCacheEntry(fresh), e);
    // The old key of that entry no longer finds it; a free entry takes it instead.
    e->loaded = 1;
    Std3DTextureNode* old = RenderTexture_FindOrAllocateCacheEntry(0x10000 + 37);
    EXPECT_EQ(old, &g_renderTextureCache[37]) << "every entry loaded: the home entry again";
    EXPECT_EQ(g_renderTextureCacheKeys[37], 0x10000u + 37);
}

TEST_F(Vek98RenderTextureTest, AResetCursorClearsKeysAndLoadedFlagsAtTheNextLookup)
{
    Std3DTextureNode* e = RenderTexture_FindOrAllocateCacheEntry(0x1234);
    e->loaded = 1;
    EXPECT_EQ(RenderTexture_FindOrAllocateCacheEntry(0x1234), e);
    // A cursor of -1 asks for a reset, which the next lookup carries out before it searches.
    // RenderTexture_ReleaseMissionCaches leaves the cursor in this state.
    g_renderTextureCacheCursor = -1;
    Std3DTextureNode* again = RenderTexture_FindOrAllocateCacheEntry(0x1234);
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->loaded, 0);
}

TEST_F(Vek98RenderTextureTest, TheIndexedBlockHoldsOneLocalColourPerDistinctTexel)
{
    fill_palette(63, 63, 63);
    set_entry(100, 30, 16, 0);
    set_entry(20, 30, 16, 0);  // below 64: never chosen
    // Dropping three bits makes the two texels equal: 128 and 130 both give 16, and 8 and 15 both
    // give 1. They must share local colour 0.
    const uint8_t rgb[6] = {255, 128, 8, 255, 130, 15};  // both (31, 16, 1) in 5 bits
    // The block is one index byte per texel, here 2, then 16 rows of 256 palette indices, then the
    // same rows as 16-bit colours with the low byte first.
    std::vector<uint8_t> out(2 + 4096 + 8192, 0xAA);
    ModelTexture_BuildPalettedShadeTable(out.data(), rgb, 2, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    auto colour = [&](int shade, int j) {
        const size_t at = 2 + 4096 + ((size_t)shade * 256 + (size_t)j) * 2;
        return (uint16_t)(out[at] | out[at + 1] << 8);
    };
    EXPECT_EQ(colour(8, 0), rgb5(31, 16, 1));
    // Shade 8 is the colour itself. Shade 0 halves it, (31, 16, 1) to (15, 8, 0), and shade 15
    // moves it seven eighths of the way to 31, so 16 becomes 16 + 13 = 29.
    EXPECT_EQ(colour(0, 0), rgb5(15, 8, 0));
    EXPECT_EQ(colour(15, 0), rgb5(31, 29, 27));
    EXPECT_EQ(colour(7, 0), rgb5(29, 15, 0));  // c x 240 >> 8
    // The buffer started as 0xAA, so a 0 here also shows that unused columns are cleared.
    EXPECT_EQ(colour(8, 1), 0) << "a second entry was never made";
    // Doubling the 5-bit colour gives VGA levels that entries 20 and 100 match equally well; the
    // lower one is passed over.
    EXPECT_EQ(out[2 + 0 * 256 + 0], 100) << "shade 0 (15, 8, 0) -> VGA (30, 16, 0)";
}

// On the Direct3D device: textures are made once, touched on a hit, and released with
// the mission.
class Vek98RenderTextureDeviceTest : public Vek98Fixture {};

TEST_F(Vek98RenderTextureDeviceTest, TexturesAreMadeOnceAndReleasedWithTheMission)
{
    ASSERT_TRUE(Vek98Display_Startup(511));
    ASSERT_EQ(g_useHardware3D, 1);
    uint16_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = (uint16_t)(i * 0x0101);
    const std::vector<uint8_t> bitmap = {0xFD, 3, 2, 0xFE, 0xFD, 1, 1, 0xFE};
    Std3DTextureNode* b = RenderTexture_GetOrCreateBitmap(4, 2, palette, bitmap.data(), bitmap.size(), 0);
    ASSERT_NE(b, nullptr) << Nimbra_RenderLastError();
    EXPECT_EQ(b->loaded, 1);
    // Creating the bitmap writes the colour key's colour into entry 0 of the caller's own palette,
    // the index that transparent pixels decode to.
    EXPECT_EQ(palette[0], g_flightTextPalette[g_flightColorKeyIndex]);
    EXPECT_EQ(RenderTexture_GetOrCreateBitmap(4, 2, palette, bitmap.data(), bitmap.size(), 0), b);
    EXPECT_EQ(RenderTexture_GetOrCreateBitmap(4, 2, palette, bitmap.data(), 5, 0), b) << "a hit is not decoded";
    // A copy has another address and so misses the cache. Its five bytes end inside the second
    // row's run, and the decoder's failure comes back as null.
    const std::vector<uint8_t> cut(bitmap.begin(), bitmap.begin() + 5);
    EXPECT_EQ(RenderTexture_GetOrCreateBitmap(4, 2, palette, cut.data(), cut.size(), 0), nullptr);
    std::vector<uint8_t> pixels(16, 3);
    Std3DTextureNode* o = RenderTexture_GetOrCreateOpaque(4, 4, palette, pixels.data());
    ASSERT_NE(o, nullptr);
    std::vector<uint16_t> t = shade_table(rgb5(20, 20, 20));
    // One dark colour, index 0, while the texels are all 3, so this overlay has glowing texels and
    // is made.
    t[0] = 0, t[VEK98_SHADE_FIRST_DARK] = 0, t[VEK98_SHADE_DARK_COUNT] = 1;
    Std3DTextureNode* g = RenderTexture_GetOrCreateColorKey(4, 4, t.data(), pixels.data());
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, o) << "the overlay has a key of its own";
    EXPECT_EQ(t[0], 0) << "entry 0 restored";
    // Both textures come from the same pixel address. The overlay's key is that address plus one,
    // which keeps it from hitting the opaque texture.
    EXPECT_EQ(g_renderTextureCacheKeys[g_renderTextureCacheCursor], (uint64_t)(uintptr_t)pixels.data() + 1);
    EXPECT_GT(D3DCompat_LiveTextureCount(), 0u);
    RenderTexture_ReleaseMissionCaches();
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
    EXPECT_EQ(g_renderTextureCacheCursor, -1);
}

}  // namespace
