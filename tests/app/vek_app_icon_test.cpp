// What the program ships with and builds in: the window icon and the UI font.
#include "app/vek_app_icon.h"

#include "platform/nimbra_log.h"
#include "scene/font_metrics.h"

#include <SDL.h>
#include <gtest/gtest.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An empty result covers a missing resources path as well as a file that cannot be opened, so
// callers assert on emptiness before they parse.
std::vector<uint8_t> read_shipped(const char* relative)
{
    char resources[1024];
    if (!Nimbra_ApplicationPath("resources", resources, sizeof(resources))) return {};
    std::string path = std::string(resources) + "/" + relative;
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(f);
    return bytes;
}

TEST(VekAppIcon, IsA64By64BitmapWithAlpha)
{
    const uint8_t* bytes = VekAppIcon_Bytes();
    ASSERT_EQ(bytes[0], 'B');
    ASSERT_EQ(bytes[1], 'M');
    // A BMP stores its file size from byte 2 on, low byte first. Three bytes are joined here,
    // which is enough for sizes below 16 MiB.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8) | (bytes[4] << 16), VEK_APP_ICON_SIZE);
    // The final 1 makes SDL close the stream itself, also when loading fails.
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes, VEK_APP_ICON_SIZE), 1);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_EQ(surface->w, 64);
    EXPECT_EQ(surface->h, 64);
    EXPECT_NE(surface->format->Amask, 0u);
    SDL_LockSurface(surface);
    const uint32_t* pixels = (const uint32_t*)surface->pixels;
    uint32_t corner = pixels[0];
    // The pitch is in bytes and a pixel takes 4, so pitch / 4 is the row step: with a pitch of 256
    // the index is 32 * 64 + 32 = 2080.
    uint32_t centre = pixels[32 * (surface->pitch / 4) + 32];
    SDL_UnlockSurface(surface);
    EXPECT_EQ(corner & surface->format->Amask, 0u);  // outside the ring: transparent
    EXPECT_EQ(centre & surface->format->Amask, surface->format->Amask);
    SDL_FreeSurface(surface);
}

TEST(VekShippedUiFont, MetricsAndPageAgree)
{
    std::vector<uint8_t> fnt = read_shipped("fonts/ui.fnt");
    std::vector<uint8_t> png = read_shipped("fonts/ui.png");
    ASSERT_FALSE(fnt.empty());
    ASSERT_FALSE(png.empty());
    NimbraFontMetrics metrics;
    ASSERT_TRUE(font_metrics_parse(fnt.data(), fnt.size(), "fonts/ui", &metrics));
    EXPECT_TRUE(font_metrics_valid(&metrics));
    int w = 0, h = 0, channels = 0;
    // The last argument forces four channels whatever the file holds, so alpha is at offset 3 of
    // each pixel in the checks below.
    uint8_t* pixels = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, metrics.page_width);
    EXPECT_EQ(h, metrics.page_height);
    EXPECT_EQ(metrics.first_code, 32);
    EXPECT_EQ(metrics.glyph_count, 224);
    // Printable ASCII and Latin-1 have images of a whole line; the C1 controls none.
    for (int code = 33; code <= 255; code++) {
        // The table starts at code 32, so 'A' (65) is glyph 33 and code 255 is the last of the
        // 224.
        const NimbraFontGlyph& g = metrics.glyphs[code - 32];
        bool control = code >= 127 && code < 160;
        // The no-break space (160) and the soft hyphen (173) may be blank, so nothing is required
        // of them.
        if (control || code == 160 || code == 173) continue;
        EXPECT_GT(g.width, 0) << code;
        EXPECT_EQ(g.height, metrics.line_height) << code;
        EXPECT_GT(g.advance, 0) << code;
    }
    for (int code = 127; code < 160; code++) EXPECT_EQ(metrics.glyphs[code - 32].width, 0) << code;
    // The letter A covers some of its cell.
    const NimbraFontGlyph& a = metrics.glyphs['A' - 32];
    int covered = 0;
    for (int y = a.y; y < a.y + a.height; y++)
        for (int x = a.x; x < a.x + a.width; x++) covered += pixels[((size_t)y * w + x) * 4 + 3] > 128;
    EXPECT_GT(covered, 40);
    // The loader takes the page as premultiplied white: colour equals coverage.
    size_t mismatched = 0;
    // Differences are counted and checked once, so a bad page gives one failure instead of one for
    // each pixel.
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < 3; c++) mismatched += pixels[i * 4 + c] != pixels[i * 4 + 3];
    EXPECT_EQ(mismatched, 0u);
    stbi_image_free(pixels);
    // The glyph array belongs to the caller after parsing and is released with free, separately
    // from the decoded page.
    free(metrics.glyphs);
}

} // namespace
