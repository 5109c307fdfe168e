// Makes the shipped fonts (the UI font and the fonts of the remastered 2D text):
// rasterises a TrueType font into one RGBA page of white premultiplied by the coverage
// (the font loader takes page pixels as premultiplied) and writes the "QFNT" metrics
// file beside it. Every glyph is a full line-high cell, so text draws from the line's
// top. The page is 512 pixels wide, or wider for large lines (the power of two that
// holds sixteen line heights).
//
//   fontgen FONT.ttf PIXEL_HEIGHT OUT_BASE     (writes OUT_BASE.fnt and OUT_BASE.png)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both ends are included, which makes 224 cells. The metrics store only the first code and the
// count, so a record is found by code - kFirst.
const int kFirst = 32;
const int kLast = 255;

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped.
void put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

// Appends the file to out. An empty file fails like one that can't be opened, provided out was
// empty before.
bool read_file(const char* path, std::vector<uint8_t>& out)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + got);
    fclose(f);
    return !out.empty();
}

// Place on the page and horizontal metrics in pixels. The width is the advance rounded up and the
// advance is rounded to nearest: 7.3 gives 8 and 7. A width of 0 marks a code without a glyph.
struct Cell {
    int x, y, width, advance;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: fontgen FONT.ttf PIXEL_HEIGHT OUT_BASE\n"
               "Makes a UI font atlas (OUT_BASE.fnt metrics and OUT_BASE.png page) from a TrueType font.\n"
               "  FONT.ttf      the TrueType font\n"
               "  PIXEL_HEIGHT  the glyph height in pixels\n"
               "  OUT_BASE      the output files' path without extension\n"
               "  --help        prints this help\n");
        return 0;
    }
    // Wrong arguments exit with 2, failures with the files with 1.
    if (argc != 4) {
        fprintf(stderr, "usage: fontgen FONT.ttf PIXEL_HEIGHT OUT_BASE\n");
        return 2;
    }
    std::vector<uint8_t> ttf;
    if (!read_file(argv[1], ttf)) {
        fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
        return 1;
    }
    stbtt_fontinfo font;
    // font keeps pointing into ttf, so the vector must stay unchanged until the last glyph is
    // drawn.
    if (!stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        fprintf(stderr, "fontgen: %s is not a TrueType font\n", argv[1]);
        return 1;
    }
    // Text that is no number gives 0 and is refused by the range check.
    const int line = atoi(argv[2]);
    if (line < 8 || line > 256) {
        fprintf(stderr, "fontgen: pixel height must be 8..256\n");
        return 2;
    }
    // Lines up to 32 keep 512; 33 needs 528 and gets 1024, and the largest, 256, gets 4096.
    int page_width = 512;
    while (page_width < 16 * line) page_width *= 2;
    float scale = stbtt_ScaleForPixelHeight(&font, (float)line);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    int baseline = (int)std::lround(ascent * scale);
    // Taken as the remainder and not rounded from the descent, so baseline + below is exactly the
    // line height.
    int below = line - baseline;

    // Lay the cells out in rows.
    std::vector<Cell> cells(kLast - kFirst + 1);
    int x = 0, y = 0;
    for (int code = kFirst; code <= kLast; code++) {
        Cell& cell = cells[code - kFirst];
        int glyph = stbtt_FindGlyphIndex(&font, code);
        // Glyph 0 means that the font lacks the character; 127 to 159 are control codes. Their
        // cells stay in the list as zeros so that the later ones keep their index.
        if (glyph == 0 || (code >= 127 && code < 160)) {
            cell = {0, 0, 0, 0};
            continue;
        }
        int advance, lsb;
        stbtt_GetGlyphHMetrics(&font, glyph, &advance, &lsb);
        int width = (int)std::ceil(advance * scale);
        // A glyph without advance still needs a width, or it would pass for a missing one.
        if (width < 1) width = 1;
        // A blank column and a blank row part the cells, so filtered sampling at an edge doesn't
        // pick up a neighbour.
        if (x + width + 1 > page_width) {
            x = 0;
            y += line + 1;
        }
        cell = {x, y, width, (int)std::lround(advance * scale)};
        x += width + 1;
    }
    // The last row needs no gap below it: five rows of 32 end at 4 * 33 + 32 = 164, and the page
    // becomes 256 high.
    int page_height = y + line;
    int height = 1;
    while (height < page_height) height *= 2;

    std::vector<uint8_t> rgba((size_t)page_width * height * 4, 0);
    for (int code = kFirst; code <= kLast; code++) {
        const Cell& cell = cells[code - kFirst];
        if (cell.width == 0) continue;
        int glyph = stbtt_FindGlyphIndex(&font, code);
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&font, glyph, scale, scale, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        // A glyph without an outline, such as the space, keeps its blank cell and its advance.
        if (gw <= 0 || gh <= 0) continue;
        std::vector<uint8_t> bitmap((size_t)gw * gh);
        stbtt_MakeGlyphBitmap(&font, bitmap.data(), gw, gh, gw, scale, scale, glyph);
        for (int row = 0; row < gh; row++) {
            // y0 counts down from the baseline and is negative above it: with baseline 24 and y0
            // -18 the glyph starts at row 6 of its cell.
            int py = baseline + y0 + row;
            if (py < 0 || py >= line) continue;
            for (int col = 0; col < gw; col++) {
                int px = x0 + col;
                // Parts that overhang the cell are cut off, here and in the row test above, so
                // they can't spill into the neighbours or off the page.
                if (px < 0 || px >= cell.width) continue;
                size_t at = (((size_t)(cell.y + py) * page_width) + (size_t)(cell.x + px)) * 4;
                uint8_t coverage = bitmap[(size_t)row * gw + col];
                rgba[at + 0] = rgba[at + 1] = rgba[at + 2] = rgba[at + 3] = coverage;
            }
        }
    }

    // The order of the writes is the file format: 4 + 8 * 2 + 4 = 24 bytes of header, then 10
    // bytes for each of the 224 cells, 2264 in all.
    std::vector<uint8_t> fnt = {'Q', 'F', 'N', 'T'};
    put16(fnt, 2);
    put16(fnt, kFirst);
    put16(fnt, kLast - kFirst + 1);
    put16(fnt, page_width);
    put16(fnt, (unsigned)height);
    put16(fnt, (unsigned)baseline);
    put16(fnt, (unsigned)line);
    put16(fnt, (unsigned)below);
    fnt.insert(fnt.end(), 4, 0);
    for (const Cell& cell : cells) {
        put16(fnt, (unsigned)cell.x);
        put16(fnt, (unsigned)cell.y);
        put16(fnt, (unsigned)cell.width);
        put16(fnt, cell.width ? (unsigned)line : 0u);
        put16(fnt, (unsigned)cell.advance);
    }
    std::string base = argv[3];
    FILE* f = fopen((base + ".fnt").c_str(), "wb");
    // A short write counts as a failure too; f is null only if the open failed.
    if (!f || fwrite(fnt.data(), 1, fnt.size(), f) != fnt.size()) {
        fprintf(stderr, "fontgen: cannot write %s.fnt\n", base.c_str());
        if (f) fclose(f);
        return 1;
    }
    fclose(f);
    if (!stbi_write_png((base + ".png").c_str(), page_width, height, 4, rgba.data(), page_width * 4)) {
        fprintf(stderr, "fontgen: cannot write %s.png\n", base.c_str());
        return 1;
    }
    printf("%s: %d glyphs, page %dx%d, line %d, baseline %d\n", base.c_str(), kLast - kFirst + 1, page_width, height,
           line, baseline);
    return 0;
}
