// The shared 2D text renderer: the game's text redrawn with the remaster's own font
// atlases instead of the classic bitmap fonts. Text positions come in source units;
// glyphs are authored for a 2880x2160 text canvas spanning the 4:3 content rectangle,
// so text keeps the classic layout at the output's full resolution. Seven font slots:
//   0 subtitle font8 (loaded at start), 1 subtitle font6, 2 subtitle font18,
//   3 subtitle font12, 4 title helv20, 5 cockpit micro font, 6 cockpit tiny font.
// Two kinds of text are recorded: frontend UI strings (bytes 1 and 2 switch between
// the normal and the bold colour; optional shadow and background) and game strings
// with the game's inline colour escapes (254 and a colour byte; "[" and "]" step the
// colour index). The frontend layer, the briefing map and the cockpit share it.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/nimbra_gpu.h"
#include "remaster/scene2d/vek_scene2d_crawl.h"
#include "scene/font_atlas.h"

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct NimbraRenderTarget;
struct NimbraTexture;
struct NimbraThread;
struct NimbraVfs;
struct VekScene2dCanvas;
struct VekSnapshotUiText;

enum : int32_t {
    VEK_SCENE2D_FONT_SLOTS = 7,
    VEK_SCENE2D_CRAWL_CAPACITY = 1440,  // records of the title crawl's draw list
};

// Where text coordinates live: a source space, the text units per source unit (the
// 2880x2160 text canvas over the source), the letter spacing in source units, and
// whether the whole output (rather than the 4:3 content rectangle) is the canvas.
struct VekScene2dTextSpace {
    int32_t source_width, source_height;
    float units_x, units_y;
    float spacing;
    int32_t full_frame;
};
// {320, 200, 9.0, 10.8, 1.0, 0}: the default wherever no space is given.
extern const VekScene2dTextSpace VEK_SCENE2D_TEXT_SPACE_CLASSIC_VGA;

// One slot as the recorders see it, rebuilt from the slots before every recording.
struct VekScene2dFont {
    NimbraTexture* texture;
    int32_t page_width, page_height;
    int32_t line_height;
    uint16_t first_code, glyph_count;
    const NimbraFontGlyph* glyphs;
    int32_t loaded;
};

// Output-pixel geometry of one recording call.
struct VekScene2dTextLayout {
    float glyph_scale_x, glyph_scale_y;  // texels to output pixels
    float letter_spacing;                // output pixels
    float shadow_x, shadow_y;            // whole output pixels
    float origin_x, origin_y;            // the content rectangle's top-left
    float position_scale_x, position_scale_y;  // output pixels per source unit
    int32_t content_x, content_y, content_width, content_height;
    int32_t source_width, source_height;
};

// A slot whose page comes later (VekScene2dTextRenderer_LoadFontLater): the checked
// font, the thread decoding it once decoding started, and the mark that thread sets as
// its last act (read and written atomically).
struct VekScene2dPendingFont {
    NimbraFontPage* page;
    NimbraThread* thread;
    int32_t decoded;
};

struct VekScene2dTextRenderer {
    uint32_t crawl_format;
    NimbraFontAtlas slots[VEK_SCENE2D_FONT_SLOTS];  // an atlas's own loaded flag tells a loaded slot
    VekScene2dPendingFont pending[VEK_SCENE2D_FONT_SLOTS];
    VekScene2dFont fonts[VEK_SCENE2D_FONT_SLOTS];
    // The title crawl: its target, draw list, key of the laid-out lines, line table
    // and tint (vek_scene2d_crawl.h).
    NimbraRenderTarget* crawl_target;
    NimbraDrawList* crawl_list;
    char crawl_key[VEK_SCENE2D_CRAWL_KEY];
    VekScene2dCrawlRow crawl_rows[VEK_SCENE2D_CRAWL_ROWS];
    int32_t crawl_row_count;
    uint32_t crawl_builds;
    int32_t crawl_tint_enabled;
    float crawl_tint[3];
};

// Allocates the renderer, loads slot 0 from "<font8 path>.fnt/.png" when a path is
// given (a failed load frees the renderer and returns null, nothing fatal), and makes
// the crawl's draw list. Failed allocation requests the fatal renderer errors "text
// renderer allocation" or "text renderer resource creation" and returns null.
VekScene2dTextRenderer* VekScene2dTextRenderer_Init(NimbraCommandBuffer* cmd, uint32_t crawl_format,
                                                    const char* font8_path);
// Releases the seven atlases (waiting for pages being decoded), the crawl target and
// list; null is fine.
void VekScene2dTextRenderer_Shutdown(VekScene2dTextRenderer* renderer);
// Slot 0..6; the slot's previous atlas (or the page it waits for) is released first.
// 1 when the new one loaded.
int VekScene2dTextRenderer_LoadFont(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                    const char* base_path);
int VekScene2dTextRenderer_LoadFontVfs(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                       NimbraVfs* vfs, int32_t root, const char* base_path, uint64_t size_limit);
int VekScene2dTextRenderer_LoadFontRgba8(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                         const NimbraFontAtlasRgba8Desc* desc);
// Slot 0..6 from "<base>.fnt" and "<base>.png" with the page's decoding and upload
// left for later, so that start-up does not wait for them: the files are read and
// checked now, with LoadFont's messages and result (the slot's previous atlas or page
// released first). Until its page is uploaded the slot is empty (its records fall back
// to slot 0), so whoever records with it calls PrepareFonts first.
int VekScene2dTextRenderer_LoadFontLater(VekScene2dTextRenderer* renderer, int32_t slot, const char* base_path);
// Starts decoding each page still waiting for it, each on a thread of its own (a
// thread that cannot start leaves its page to be decoded when it is needed).
void VekScene2dTextRenderer_StartDecoding(VekScene2dTextRenderer* renderer);
// True when a page has been decoded and waits for its upload.
bool VekScene2dTextRenderer_PageDecoded(const VekScene2dTextRenderer* renderer);
// Uploads on `cmd` the lowest slot's page whose decoding has ended; true when there
// was one (loaded, or refused with its message and the slot left empty).
bool VekScene2dTextRenderer_UploadDecoded(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd);
// Before recording with the slots of `mask` (bit n for slot n): the page of each of
// them that is still to come is decoded (or its decoding waited for) and uploaded on
// `cmd`.
void VekScene2dTextRenderer_PrepareFonts(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, uint32_t mask);
// The slots whose pages are still to come (bit n for slot n).
uint32_t VekScene2dTextRenderer_PendingFonts(const VekScene2dTextRenderer* renderer);
// Rebuilds and returns the composed table; `count` receives 7.
const VekScene2dFont* VekScene2dTextRenderer_ComposeFonts(VekScene2dTextRenderer* renderer, int32_t* count);
void VekScene2dTextRenderer_SetCrawlTint(VekScene2dTextRenderer* renderer, int32_t enabled, float red, float green,
                                         float blue);

// The slot a record draws with: style 1 gives 4; style 2 gives 6 for font id 4, else
// 5; any other style the font id. A slot out of range or not loaded falls back to 0;
// -1 when slot 0 is not loaded either (the record is skipped).
int32_t VekScene2dText_FontSlot(const VekScene2dFont* fonts, int32_t font_count, uint8_t style, uint8_t font_id);
// The slots records ask for by that rule, before any falls back, and slot 0, which any
// of them may fall back to (bit n for slot n; slots past the seventh are left out; 0
// without records).
uint32_t VekScene2dText_SlotsOf(const VekSnapshotUiText* records, int32_t count);
enum : uint32_t { VEK_SCENE2D_ALL_FONTS = (1u << VEK_SCENE2D_FONT_SLOTS) - 1u };

// Width in source units of a game string drawn with the slot of (style, font id); 0
// for a font id above 6 or when no slot is loaded for it.
float VekScene2dTextRenderer_MeasureFestringClassic(VekScene2dTextRenderer* renderer, uint8_t style, uint8_t font_id,
                                                    const VekScene2dTextSpace* space, const char* text);
// The measurement itself: with a space a = units x (0 or less gives 0) and b =
// spacing x a, without one a = b = 9; the advances of the bytes inside the font's
// range plus b between them, divided by a. 254 skips itself and the next byte, "["
// and "]" are not measured; the text ends at its terminator.
float VekScene2dText_MeasureFestringClassic(const VekScene2dFont* font, const VekScene2dTextSpace* space,
                                            const char* text);

// Recording. Every call begins a canvas on the list at the output size after
// rebuilding the composed table, and does nothing without records, a palette
// (256 entries 0x..RRGGBB, the top byte ignored), a list or a positive output size.
// UI text in a text space (null: the classic space).
void VekScene2dTextRenderer_RecordInSpace(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                          int32_t output_width, int32_t output_height,
                                          const VekScene2dTextSpace* space, const VekSnapshotUiText* records,
                                          int32_t count, const uint32_t* palette);
void VekScene2dTextRenderer_Record(VekScene2dTextRenderer* renderer, NimbraDrawList* list, int32_t output_width,
                                   int32_t output_height, const VekSnapshotUiText* records, int32_t count,
                                   const uint32_t* palette);
// Game strings.
void VekScene2dTextRenderer_RecordFestringInSpace(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                                  int32_t output_width, int32_t output_height,
                                                  const VekScene2dTextSpace* space,
                                                  const VekSnapshotUiText* records, int32_t count,
                                                  const uint32_t* palette);
// Game strings laid out on a frame of output_width x output_height and placed in the
// target through the canvas' output transform (offset, scale, clip box): the cockpit.
void VekScene2dTextRenderer_RecordFestringScaled(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                                 int32_t output_width, int32_t output_height,
                                                 const VekScene2dTextSpace* space, const VekSnapshotUiText* records,
                                                 int32_t count, const uint32_t* palette, float offset_x,
                                                 float offset_y, float scale_x, float scale_y, int32_t clip_width,
                                                 int32_t clip_height);

// Layout level, for the recorders above and their tests.
// All fields 0 for an output size of 0 or less.
void VekScene2dText_LayoutInit(VekScene2dTextLayout* layout, int32_t output_width, int32_t output_height,
                               const VekScene2dTextSpace* space);
// A clip in source units as output pixels {left, top, right - left, bottom - top},
// each edge mapped on the content rectangle; false when an edge cannot be mapped.
bool VekScene2dText_ScissorFromClip(const VekScene2dTextLayout* layout, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom, NimbraRect* out);
// A palette entry as linear RGB with alpha 1.
void VekScene2dText_PaletteColour(const uint32_t* palette, uint8_t index, float out[4]);
// One UI string at the pen (output pixels): bytes 1 and 2 select the normal and
// bold colour; with a shadow colour, two shadow copies (right by shadow x, down by
// shadow y) go first. Returns the pen's x afterwards.
float VekScene2dText_RecordRun(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                               const VekScene2dFont* font, float pen_x, float pen_y, const char* text,
                               size_t length, const float normal[4], const float bold[4], const float* shadow);
// Frontend UI text records, in order.
void VekScene2dText_RecordUiText(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                                 const VekScene2dFont* fonts, int32_t font_count, const VekSnapshotUiText* records,
                                 int32_t count, const uint32_t* palette);
// Game strings in two passes: every background first, then every text.
void VekScene2dText_RecordFestringUiText(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                                         const VekScene2dFont* fonts, int32_t font_count,
                                         const VekSnapshotUiText* records, int32_t count, const uint32_t* palette);
