/*
 * Checks the in-memory pixel surfaces: creation, locking, palettes, colour keys and blits. Tests
 * write pixels through a lock and read them back with index_at or pixel_at, which lock the surface
 * again and so need it to be lockable. A surface's generation starts at 1 and goes up when its
 * content or palette changes. An unlock counts as a change even if nothing was written, so reading
 * a pixel back raises it too, and generations are compared before pixels are read.
 */
#include "platform/nimbra_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties a surface to a unique_ptr, so it is destroyed even when a failed ASSERT leaves the test
// early.
struct SurfaceDeleter {
    void operator()(NimbraSurface* s) const { NimbraSurface_Destroy(s); }
};
using Surface = std::unique_ptr<NimbraSurface, SurfaceDeleter>;

// Uses EXPECT because ASSERT cannot return from a function with a return value. If creation fails,
// the failure is recorded and the caller gets an empty pointer.
Surface make(int w, int h, uint32_t format, uint32_t flags)
{
    NimbraSurface* s = nullptr;
    EXPECT_EQ(NimbraSurface_Create(w, h, format, flags, &s), 1);
    return Surface(s);
}

// Reads one byte per pixel, so it suits 8-bit surfaces only. The pitch is in bytes and may exceed
// the width: with a pitch of 8, pixel (2, 1) is byte 10. The value is copied out before the
// unlock.
uint8_t index_at(NimbraSurface* s, int x, int y)
{
    int32_t pitch = 0;
    auto* p = (uint8_t*)NimbraSurface_Lock(s, &pitch);
    uint8_t v = p[y * pitch + x];
    NimbraSurface_Unlock(s);
    return v;
}

TEST(NimbraSurface, CreateRefusals)
{
    // A non-null start value shows that a refused creation resets the output pointer itself.
    NimbraSurface* s = (NimbraSurface*)0x1;
    EXPECT_EQ(NimbraSurface_Create(0, 4, 1, 0, &s), 0);
    EXPECT_EQ(s, nullptr);
    // Formats 0 and 8 are the neighbours of the valid range 1 to 7.
    EXPECT_EQ(NimbraSurface_Create(4, 4, 0, 0, &s), 0);
    EXPECT_EQ(NimbraSurface_Create(4, 4, 8, 0, &s), 0);
    EXPECT_EQ(NimbraSurface_Create(4, 4, 1, 0, nullptr), 0);
    NimbraSurface_Destroy(nullptr);
    EXPECT_EQ(NimbraSurface_GetWidth(nullptr), 0);
    EXPECT_EQ(NimbraSurface_GetBpp(nullptr), 0);
}

TEST(NimbraSurface, FormatsAndAccessors)
{
    const struct {
        uint32_t format;
        int bpp;
    } cases[] = {{1, 8}, {2, 16}, {3, 16}, {4, 32}, {5, 32}, {6, 32}, {7, 32}};
    for (const auto& c : cases) {
        // The extra 0x40 bit has to come back from GetFlags below, so flag bits are kept as given.
        Surface s = make(7, 3, c.format, NIMBRA_SURFACE_LOCKABLE | 0x40);
        EXPECT_EQ(NimbraSurface_GetBpp(s.get()), c.bpp);
        EXPECT_EQ(NimbraSurface_GetFormat(s.get()), c.format);
        EXPECT_EQ(NimbraSurface_GetWidth(s.get()), 7);
        EXPECT_EQ(NimbraSurface_GetHeight(s.get()), 3);
        // Rows may be padded, so the pitch is only bounded from below: 7 pixels of 16 bits need at
        // least 14 bytes.
        EXPECT_GE(NimbraSurface_GetPitch(s.get()), 7 * c.bpp / 8);
        EXPECT_EQ(NimbraSurface_GetFlags(s.get()), NIMBRA_SURFACE_LOCKABLE | 0x40u);
        EXPECT_EQ(NimbraSurface_GetGeneration(s.get()), 1u);
    }
}

TEST(NimbraSurface, LockingAndGenerations)
{
    Surface fixed = make(4, 4, 1, 0);
    // Without the lockable flag a lock returns null.
    EXPECT_EQ(NimbraSurface_Lock(fixed.get(), nullptr), nullptr);

    Surface s = make(4, 4, 1, NIMBRA_SURFACE_LOCKABLE);
    int32_t pitch = 0;
    void* p = NimbraSurface_Lock(s.get(), &pitch);
    ASSERT_NE(p, nullptr);
    // Locks do not nest: a second lock returns the same pointer, and the one unlock below ends
    // both.
    EXPECT_EQ(NimbraSurface_Lock(s.get(), nullptr), p);
    EXPECT_TRUE(NimbraSurface_IsLocked(s.get()));
    NimbraSurface_Unlock(s.get());
    EXPECT_EQ(NimbraSurface_GetGeneration(s.get()), 2u);
    NimbraSurface_Unlock(s.get()); // not locked: nothing changes
    EXPECT_EQ(NimbraSurface_GetGeneration(s.get()), 2u);
    EXPECT_EQ(NimbraSurface_Clear(s.get(), 5), 1);
    NimbraRectI r{1, 1, 2, 2};
    EXPECT_EQ(NimbraSurface_ClearRect(s.get(), &r, 9), 1);
    // Clear and ClearRect count as one change each, taking the generation from 2 to 4.
    EXPECT_EQ(NimbraSurface_GetGeneration(s.get()), 4u);
    EXPECT_EQ(index_at(s.get(), 0, 0), 5);
    // The rectangle starts at (1, 1) and is 2 by 2, so (2, 2) is its last pixel and (3, 3) lies
    // outside.
    EXPECT_EQ(index_at(s.get(), 2, 2), 9);
    EXPECT_EQ(index_at(s.get(), 3, 3), 5);
}

TEST(NimbraSurface, PaletteOnlyForIndexed)
{
    Surface s = make(2, 2, 1, 0);
    std::vector<uint8_t> colors(16 * 4, 0x7f);
    ASSERT_EQ(NimbraSurface_SetPalette(s.get(), colors.data(), 16), 1);
    NimbraPixelFrame f{};
    ASSERT_EQ(NimbraSurface_GetFrameView(s.get(), &f), 1);
    ASSERT_NE(f.palette, nullptr);
    EXPECT_EQ(f.palette[15 * 4], 0x7f);
    // A short palette is filled up with zeros: entries 16 to 255 are not left undefined.
    for (int i = 16 * 4; i < 256 * 4; ++i) ASSERT_EQ(f.palette[i], 0) << i;
    EXPECT_EQ(f.generation, 2u);
    EXPECT_EQ(f.format, 1u);
    EXPECT_EQ(f.bits_per_pixel, 8);
    // One entry more than 8-bit indices can address. The vector holds just 16 entries, so the
    // count has to be refused before any colour is read.
    EXPECT_EQ(NimbraSurface_SetPalette(s.get(), colors.data(), 257), 0);

    Surface wide = make(2, 2, 3, 0);
    EXPECT_EQ(NimbraSurface_SetPalette(wide.get(), colors.data(), 16), 0);
    // The frame still holds the palette pointer of the first surface, so a null here shows that
    // the view overwrites the field.
    ASSERT_EQ(NimbraSurface_GetFrameView(wide.get(), &f), 1);
    EXPECT_EQ(f.palette, nullptr);
}

TEST(NimbraSurface, KeyedBlitHonoursFlag)
{
    // The key is switched on by the creation flag alone; no key colour is set, and the value in
    // use is 0.
    Surface src = make(2, 1, 1, NIMBRA_SURFACE_LOCKABLE | NIMBRA_SURFACE_COLOR_KEY);
    EXPECT_TRUE(NimbraSurface_HasColorKey(src.get()));
    auto* p = (uint8_t*)NimbraSurface_Lock(src.get(), nullptr);
    p[0] = 0; // the key
    p[1] = 7;
    NimbraSurface_Unlock(src.get());

    Surface dst = make(2, 1, 1, NIMBRA_SURFACE_LOCKABLE);
    ASSERT_EQ(NimbraSurface_Clear(dst.get(), 3), 1);
    uint32_t gen = NimbraSurface_GetGeneration(dst.get());
    // The null rectangle takes the whole source, and the final 1 asks for a keyed copy. Pixel 0
    // holds the key and is skipped, so the destination keeps its 3 there.
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 0, 0, src.get(), nullptr, 1), 1);
    EXPECT_EQ(NimbraSurface_GetGeneration(dst.get()), gen + 1);
    EXPECT_EQ(index_at(dst.get(), 0, 0), 3);
    EXPECT_EQ(index_at(dst.get(), 1, 0), 7);

    ASSERT_EQ(NimbraSurface_Clear(dst.get(), 3), 1);
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 0, 0, src.get(), nullptr, 0), 1);
    EXPECT_EQ(index_at(dst.get(), 0, 0), 0); // key-coloured pixel copied too
    EXPECT_TRUE(NimbraSurface_HasColorKey(src.get()));
}

TEST(NimbraSurface, IndexedBlitKeepsIndicesAcrossPalettes)
{
    Surface src = make(3, 2, 1, NIMBRA_SURFACE_LOCKABLE);
    Surface dst = make(4, 4, 1, NIMBRA_SURFACE_LOCKABLE);
    std::vector<uint8_t> grey(256 * 4);
    for (int i = 0; i < 256; ++i) grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = (uint8_t)i;
    // Only the destination gets this palette. The blit must still copy raw indices and not look
    // for matching colours.
    ASSERT_EQ(NimbraSurface_SetPalette(dst.get(), grey.data(), 256), 1);
    auto* p = (uint8_t*)NimbraSurface_Lock(src.get(), nullptr);
    int32_t pitch = NimbraSurface_GetPitch(src.get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) p[y * pitch + x] = (uint8_t)(10 + y * 3 + x);
    NimbraSurface_Unlock(src.get());
    ASSERT_EQ(NimbraSurface_Clear(dst.get(), 1), 1);
    // The source rows are 10 11 12 and 13 14 15, so this part holds 11 12 and 14 15. At (3, 3)
    // only the 11 fits; at (0, 0) the 15 lands on (1, 1).
    NimbraRectI part{1, 0, 2, 2};
    // Placed at (3, 3): only one pixel stays inside the destination.
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 3, 3, src.get(), &part, 0), 1);
    EXPECT_EQ(index_at(dst.get(), 3, 3), 11);
    EXPECT_EQ(index_at(dst.get(), 2, 3), 1);
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 0, 0, src.get(), &part, 0), 1);
    EXPECT_EQ(index_at(dst.get(), 0, 0), 11);
    EXPECT_EQ(index_at(dst.get(), 1, 1), 15);
}

// A pixel of an 8-bit or 32-bit surface, as a raw value.
uint32_t pixel_at(NimbraSurface* s, int x, int y)
{
    int32_t pitch = 0;
    auto* p = (uint8_t*)NimbraSurface_Lock(s, &pitch);
    uint32_t v = 0;
    if (NimbraSurface_GetBpp(s) == 8) {
        v = p[y * pitch + x];
    } else {
        // Copying the four bytes avoids reading through a cast pointer, whose alignment and type
        // would then matter.
        memcpy(&v, p + y * pitch + x * 4, 4);
    }
    NimbraSurface_Unlock(s);
    return v;
}

// A blit within one surface (scrolling) reads every source pixel before it is
// overwritten, in every direction, keyed or not.
TEST(NimbraSurface, BlitWithinOneSurfaceOverlaps)
{
    struct Case {
        const char* label;
        NimbraRectI from;
        int32_t x, y;
        uint32_t flags;
    } cases[] = {
        {"down", {0, 0, 5, 4}, 0, 1, 0},     {"up", {0, 1, 5, 4}, 0, 0, 0},
        {"right", {0, 0, 4, 5}, 1, 0, 0},    {"left", {1, 0, 4, 5}, 0, 0, 0},
        {"down right", {0, 0, 4, 4}, 1, 1, 0}, {"keyed down", {0, 0, 5, 4}, 0, 1, 1},
        {"keyed right", {0, 0, 4, 5}, 1, 0, 1}, {"keyed up left", {1, 1, 4, 4}, 0, 0, 1},
    };
    for (uint32_t format : {1u, 7u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (format == 1 ? " indexed" : " ARGB"));
            Surface s = make(5, 5, format, NIMBRA_SURFACE_LOCKABLE | NIMBRA_SURFACE_COLOR_KEY);
            uint32_t before[5][5];
            int32_t pitch = 0;
            auto* p = (uint8_t*)NimbraSurface_Lock(s.get(), &pitch);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 5; ++x) {
                    // Zero is the key, scattered along the diagonals where x + y is a multiple of
                    // 3. Other pixels hold distinct values, such as 22 at (2, 2), so a pixel taken
                    // from the wrong place is noticed. The largest is 44, which fits the 8-bit
                    // format.
                    uint32_t v = (x + y) % 3 == 0 ? 0 : (uint32_t)(10 * y + x);
                    if (format == 1) {
                        p[y * pitch + x] = (uint8_t)v;
                    } else {
                        // Key pixels must stay exactly 0 in the 32-bit format too, so only the
                        // others receive an alpha value.
                        if (v) v |= 0xFF000000u;
                        memcpy(p + y * pitch + x * 4, &v, 4);
                    }
                    before[y][x] = v;
                }
            }
            NimbraSurface_Unlock(s.get());
            ASSERT_EQ(NimbraSurface_Blit(s.get(), c.x, c.y, s.get(), &c.from, c.flags), 1);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 5; ++x) {
                    uint32_t want = before[y][x];
                    // Maps a destination pixel back to its source. In the "down" case (2, 3) comes
                    // from (2, 2) and expects 22. Copying rows from the top down would have
                    // overwritten that row first and smeared row 0 over the surface.
                    int sx = x - c.x + c.from.x, sy = y - c.y + c.from.y;
                    bool inside = x >= c.x && y >= c.y && x < c.x + c.from.w && y < c.y + c.from.h;
                    // Outside the target area sx and sy may leave the array, so the inside test
                    // has to come first. A keyed copy leaves the old pixel wherever the source was
                    // 0.
                    if (inside && !(c.flags && before[sy][sx] == 0)) want = before[sy][sx];
                    EXPECT_EQ(pixel_at(s.get(), x, y), want) << x << "," << y;
                }
            }
            EXPECT_TRUE(NimbraSurface_HasColorKey(s.get()));
        }
    }
}

TEST(NimbraSurface, DirectColourBlitAndKey)
{
    Surface src = make(2, 1, 7, NIMBRA_SURFACE_LOCKABLE);
    auto* p = (uint32_t*)NimbraSurface_Lock(src.get(), nullptr);
    p[0] = 0xFF00FF00u;
    p[1] = 0xFF123456u;
    NimbraSurface_Unlock(src.get());
    // Here the key is set after creation: the 1 enables it, which also shows up in the flags, and
    // the colour equals p[0].
    ASSERT_EQ(NimbraSurface_SetColorKey(src.get(), 1, 0xFF00FF00u), 1);
    EXPECT_EQ(NimbraSurface_GetFlags(src.get()) & NIMBRA_SURFACE_COLOR_KEY, NIMBRA_SURFACE_COLOR_KEY);
    EXPECT_EQ(NimbraSurface_GetColorKey(src.get()), 0xFF00FF00u);
    Surface dst = make(2, 1, 7, NIMBRA_SURFACE_LOCKABLE);
    ASSERT_EQ(NimbraSurface_Clear(dst.get(), 0xFF000000u), 1);
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 0, 0, src.get(), nullptr, 1), 1);
    auto* d = (uint32_t*)NimbraSurface_Lock(dst.get(), nullptr);
    EXPECT_EQ(d[0], 0xFF000000u);
    EXPECT_EQ(d[1], 0xFF123456u);
    NimbraSurface_Unlock(dst.get());
    ASSERT_EQ(NimbraSurface_Blit(dst.get(), 0, 0, src.get(), nullptr, 0), 1);
    // The earlier pointer came from a lock that has since ended, so the surface is locked again to
    // see the result of the second blit.
    d = (uint32_t*)NimbraSurface_Lock(dst.get(), nullptr);
    EXPECT_EQ(d[0], 0xFF00FF00u);
    NimbraSurface_Unlock(dst.get());
    EXPECT_TRUE(NimbraSurface_HasColorKey(src.get()));
    // Disabling the key clears the flag bit again, so the flags follow the key in both directions.
    ASSERT_EQ(NimbraSurface_SetColorKey(src.get(), 0, 0), 1);
    EXPECT_EQ(NimbraSurface_GetFlags(src.get()) & NIMBRA_SURFACE_COLOR_KEY, 0u);
}

} // namespace
