// The title crawl: lines of text that scroll up the opening scene and recede toward
// a horizon. All lines are laid out once into one 4096x4096 texture with the text
// renderer's own fonts (again only when the crawl's key changes); every display frame
// each line is drawn as a perspective trapezoid whose height, width and colour follow
// from the scene clock. Both steps belong to the shared text renderer and run on the
// main thread: preparation on the frame's command buffer before the 2D pass,
// recording inside it.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct VekScene2dFont;
struct VekScene2dTextRenderer;
struct VekSnapshot;
struct VekSnapshotCrawlLine;

enum : int32_t {
    VEK_SCENE2D_CRAWL_TARGET = 4096,
    VEK_SCENE2D_CRAWL_ROWS = 18,
    VEK_SCENE2D_CRAWL_KEY = 64,
    VEK_SCENE2D_CRAWL_SPACING = 9,  // texels between letters, and the pen step of an empty glyph
};

// One laid-out line in the crawl texture.
struct VekScene2dCrawlRow {
    float origin;     // the line's height in source units at scene time 0
    int32_t width;    // texels, at most 4096
    int32_t height;   // texels
    int32_t row;      // texel y in the texture
    uint8_t font_id;
};

// One glyph placed in the crawl texture.
struct VekScene2dCrawlGlyph {
    int32_t slot;
    int32_t x, y;
    uint8_t code;
};

// The line table a layout produced, and the glyphs it placed (at most `glyph_capacity`
// kept, all counted).
struct VekScene2dCrawlLayout {
    VekScene2dCrawlRow rows[VEK_SCENE2D_CRAWL_ROWS];
    int32_t row_count;
    VekScene2dCrawlGlyph* glyphs;
    int32_t glyph_capacity;
    int32_t glyph_count;
};

// Where one row goes on screen this frame, in source units (before the content
// transform), and its colour.
struct VekScene2dCrawlPlace {
    float y;           // top edge
    float depth;       // t at the top edge, at most 1
    float bottom_depth;// b at the bottom edge
    float height;      // r
    float line_width;  // D, at depth 1
    float top_left, top_right, bottom_left, bottom_right;  // x of the four corners
};

// The line's screen height y (source units) at scene time T for a start height y0:
// y0 - T before it enters; then 200 - d + d^2 / 512 for d = T - (y0 - 200) below 192,
// else 40 + 40 exp(-0.00625 (d - 192)).
float VekScene2dCrawl_LineY(float y0, float scene_time);
// A row's placement at screen height y; false when it is not drawn (y at or below the
// screen's bottom, 200, or a depth of 0 or less).
bool VekScene2dCrawl_Place(const VekScene2dCrawlRow* row, float y, VekScene2dCrawlPlace* out);
// The palette index of the colour at c = y + r / 2 - 40: c / 2 + 96 below 320 (at
// least 96), else 255.
int32_t VekScene2dCrawl_PaletteIndex(float c);

// The layout of the snapshot's lines with the composed fonts (pure; no drawing).
void VekScene2dCrawl_Layout(const VekScene2dFont* fonts, int32_t font_count, const VekSnapshotCrawlLine* lines,
                            int32_t line_count, VekScene2dCrawlLayout* out);
// The crawl key of a snapshot: "<resource>/<film>" of the active film (empty when
// both are empty), cut at 63 characters.
void VekScene2dCrawl_Key(const VekSnapshot* snapshot, char key[VEK_SCENE2D_CRAWL_KEY]);

// False only without renderer or command buffer, and after a fatal renderer error
// ("title crawl target creation", "title crawl draw-list preparation"). Rebuilds the
// texture only for a new key; no lines clear the key and the rows.
bool VekScene2dTextRenderer_PrepTitleCrawl(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd,
                                           const VekSnapshot* snapshot);
// One trapezoid sprite per visible row, in the classic 320x200 content transform of
// the output; colours from the palette (or the tint).
void VekScene2dTextRenderer_RecordTitleCrawl(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                             int32_t output_width, int32_t output_height, const VekSnapshot* snapshot,
                                             const uint32_t* palette);
// Times the crawl texture was laid out since the renderer was made.
uint32_t VekScene2dTextRenderer_CrawlBuilds(const VekScene2dTextRenderer* renderer);
