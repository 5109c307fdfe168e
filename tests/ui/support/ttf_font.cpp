/*
 * Finds a TrueType font and rasterises codes 32 to 126 into one RGBA8 page for the atlas.
 * VekTestFont_BakeTtf measures the font, lays out one cell per code, draws coverage into the
 * cells, expands it to four channels and hands page and cells to VekTestFont_InitAsciiPage, which
 * also accepts pages made by a test. The layout has to come before the drawing, as it fixes the
 * page height.
 */
#include "ui/support/ttf_font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

const char* VekTestFont_SystemTtf(void)
{
    static const char* const kCandidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
    };
    for (const char* path : kCandidates) {
        // Opened only to learn whether it can be read; the first readable candidate wins.
        if (FILE* f = fopen(path, "rb")) {
            fclose(f);
            return path;
        }
    }
    return nullptr;
}

bool VekTestFont_BakeTtf(const char* ttf_path, float pixel_height, NimbraCommandBuffer* cmd, NimbraFontAtlas* atlas)
{
    if (!ttf_path) return false;
    std::ifstream in(ttf_path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    // A file that cannot be opened yields no bytes, and the empty test comes first because the
    // parser reads from the data. info keeps pointing into data, which must outlive the glyph
    // calls below.
    if (data.empty() || !stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)))
        return false;
    const float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int base = (int)std::ceil(ascent * scale);
    const int line = base + (int)std::ceil(-descent * scale);
    const int first = 32, count = 95;
    const int page_width = 1024;

    // Cells laid out left to right, wrapping into rows of line height.
    std::vector<NimbraFontGlyph> glyphs(count);
    int x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, first + i, &advance, &lsb);
        int cell = (int)std::lround(advance * scale);
        if (cell < 1) cell = 1;
        // A cell may end exactly at 1024; at x = 1015 a cell of 12 would reach 1027, so it starts
        // the next row.
        if (x + cell > page_width) {
            x = 0;
            y += line;
        }
        glyphs[i] = NimbraFontGlyph{(uint16_t)x, (uint16_t)y, (uint16_t)cell, (uint16_t)line, (uint16_t)cell};
        x += cell;
    }
    const int page_height = y + line;
    std::vector<unsigned char> coverage((size_t)page_width * page_height, 0);
    for (int i = 0; i < count; ++i) {
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBox(&info, first + i, scale, scale, &x0, &y0, &x1, &y1);
        int gx = glyphs[i].x + (x0 > 0 ? x0 : 0);
        // y0 is counted from the baseline and is negative above it, so base + y0 is the distance
        // from the cell's top.
        int gy = glyphs[i].y + base + y0;
        int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0 || gy < (int)glyphs[i].y) continue;
        // Keeps the bitmap inside the page; otherwise a row would run on into the next one or past
        // the end of coverage.
        if (gx + w > page_width) w = page_width - gx;
        if (gy + h > page_height) h = page_height - gy;
        if (w <= 0 || h <= 0) continue;
        stbtt_MakeCodepointBitmap(&info, &coverage[(size_t)gy * page_width + gx], w, h, page_width, scale, scale,
                                  first + i);
    }
    // White glyphs, premultiplied: colour equals coverage.
    std::vector<uint8_t> rgba((size_t)page_width * page_height * 4);
    for (size_t p = 0; p < coverage.size(); ++p) {
        rgba[p * 4 + 0] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = rgba[p * 4 + 3] = coverage[p];
    }
    return VekTestFont_InitAsciiPage(atlas, cmd, rgba, page_width, page_height, glyphs, (uint16_t)base,
                                     (uint16_t)line, "vek.test.ttf");
}

bool VekTestFont_InitAsciiPage(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const std::vector<uint8_t>& rgba,
                               int32_t page_width, int32_t page_height, const std::vector<NimbraFontGlyph>& glyphs,
                               uint16_t baseline, uint16_t line_height, const char* name)
{
    NimbraFontAtlasRgba8Desc desc{};
    desc.pixels = rgba.data();
    desc.page_width = page_width;
    desc.page_height = page_height;
    desc.pitch = (uint64_t)page_width * 4;
    desc.first_code = 32;
    desc.first_line_metric = baseline;
    desc.line_height = line_height;
    // The part of the line below the baseline: 24 - 19 = 5.
    desc.third_line_metric = (uint16_t)(line_height - baseline);
    desc.glyphs = glyphs.data();
    desc.glyph_count = (uint16_t)glyphs.size();
    desc.format = 1; // RGBA8
    desc.premultiplied = 1;
    desc.name = name;
    return NimbraFontAtlas_InitRgba8(atlas, cmd, &desc) != 0;
}
