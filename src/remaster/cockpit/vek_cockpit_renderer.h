// The cockpit renderer: redraws the player's cockpit and HUD over the remastered
// flight picture. Once per recorded flight frame `Prepare` turns the snapshot's
// cockpit and HUD sections into two 2D draw lists (pre-display and post-display), and
// the flight renderer's after-upscale pass calls `RenderInPass`, which draws the first
// list, the target display (the 3D picture-in-picture composed through the CRT mask)
// and the second list into the upscaled picture. The static part of a cockpit (base
// picture, covers, damage cracks) is baked into an RGBA16F chrome texture and redrawn
// only when what it depends on changes.
//
// Art comes from one of two places, chosen by the flight model source:
//  - model source 1 (remastered): the flight asset catalog names KTX2 art per cockpit
//    view (base, damage), per parts set (parts atlas and its layout document) and per
//    CRT mask, all under the catalog's content prefix on root 0;
//  - any other source: the installation's own files on root 0 ("VGA.PAC", the cockpit
//    fonts, "CP640/<stem>.RXA" or "CP320/<stem>.RXA" and "<dir>/<name>P.PNL"), and the
//    CRT masks compiled into the program.
// Art is cached per cockpit view (at most 8 views, the oldest dropped first) and
// every missing or faulty asset is fatal: "flight model source <label>: required
// cockpit asset <asset>: <reason>" under the title "Flight Asset Error".
//
// Main thread only; uploads and drawing are recorded on the caller's command buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/vek_cockpit_art.h"
#include "remaster/cockpit/vek_cockpit_layout.h"
#include "scene/font_metrics.h"
#include "scene/runtime_atlas.h"

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct NimbraGraphicsPipeline;
struct NimbraRenderPass;
struct NimbraRenderTarget;
struct NimbraSampler;
struct NimbraShader;
struct NimbraTexture;
struct VekFlightAssetSource;
struct VekFlightRenderer;
struct VekScene2dTextRenderer;
struct VekSnapshot;
struct VekSnapshotInstrument;

enum : int32_t {
    VEK_COCKPIT_VIEW_ENTRIES = 8,
    VEK_COCKPIT_CRT_MASKS = 11,
    VEK_COCKPIT_CHROME_RECORDS = 512,
    VEK_COCKPIT_HUD_RECORDS = 16384,
    VEK_COCKPIT_FLIGHT_PALETTE_BYTES = 576,
    VEK_COCKPIT_VIEW_NAME = 16,
    VEK_COCKPIT_PARTS_NAME = 10,
    VEK_COCKPIT_MICRO_SLOT = 5,
    VEK_COCKPIT_TINY_SLOT = 6,
    VEK_COCKPIT_ERROR_MAX = 2048,
};
// Largest file read for each kind of art.
constexpr uint64_t VEK_COCKPIT_SMALL_FILE_MAX = 1048576;
constexpr uint64_t VEK_COCKPIT_LARGE_FILE_MAX = 67108864;

// The art of one cockpit view.
struct VekCockpitViewEntry {
    // Key.
    char view_name[VEK_COCKPIT_VIEW_NAME];    // the panel stem
    char parts_name[VEK_COCKPIT_PARTS_NAME];  // the cockpit name
    int16_t parts_count;
    uint16_t classic_width, classic_height;
    // Base picture; the coverage only on the classic path.
    NimbraTexture* base;
    int32_t base_width, base_height;
    VekCockpitCoverage coverage;
    uint8_t base_attempted, base_done;
    NimbraTexture* parts;  // the runtime atlas' page on the classic path
    int32_t parts_width, parts_height;
    NimbraTexture* damage;
    int32_t damage_width, damage_height;
    VekCockpitLayout layout;
    NimbraRuntimeAtlas parts_atlas;  // classic path
    uint8_t layout_loaded, parts_attempted, damage_attempted;
    uint8_t classic_parts;  // parts drawn with the nearest filter
};

struct VekCockpitCrtMaskEntry {
    uint8_t cockpit_type;
    uint16_t classic_width;
    NimbraTexture* texture;
    int32_t width, height;
    uint8_t attempted;
};

// What the chrome of the last bake was drawn for.
struct VekCockpitChromeKey {
    const VekCockpitViewEntry* entry;
    uint8_t pilot_view;
    uint8_t mirrored;
    uint32_t crack_status;  // crack bits | status bits << 16
    uint16_t system_bits;
    uint8_t cockpit_view;
    int32_t frame_width, frame_height;
    int32_t target_width, target_height;
};

struct VekCockpitRenderer {
    const VekFlightAssetSource* source;  // not owned
    int32_t color_format;
    uint8_t lists_ready;
    VekCockpitViewEntry* current;
    VekScene2dTextRenderer* text;  // not owned
    VekFlightRenderer* flight;     // not owned
    NimbraDrawList* chrome_list;
    NimbraDrawList* pre_list;
    NimbraDrawList* post_list;
    NimbraDrawList* recording;  // the list being recorded into
    int32_t target_width, target_height;
    int32_t frame_width, frame_height;
    float viewport_x, viewport_y, viewport_width, viewport_height;
    float scale_x, scale_y;
    NimbraShader* pip_vs;
    NimbraShader* pip_fs;
    NimbraGraphicsPipeline* pip_pipeline;
    NimbraSampler* linear_sampler;
    NimbraSampler* nearest_sampler;
    uint32_t asset_reads;
    uint8_t recording_flag;
    NimbraRenderTarget* chrome;
    int32_t chrome_width, chrome_height;
    uint8_t chrome_valid;
    VekCockpitChromeKey chrome_key;
    uint32_t chrome_bakes;  // bakes so far, for diagnostics
    VekCockpitViewEntry entries[VEK_COCKPIT_VIEW_ENTRIES];
    int32_t entry_count;
    VekCockpitCrtMaskEntry masks[VEK_COCKPIT_CRT_MASKS];
    int32_t mask_count;
    uint8_t flight_palette[VEK_COCKPIT_FLIGHT_PALETTE_BYTES];
    uint8_t flight_palette_loaded;
    uint8_t cockpit_palette[VEK_COCKPIT_PALETTE_BYTES];  // of the last classic base built
    int16_t classic_font_width;
    uint8_t micro_digit_advance;
    float classic_text_scale;
    // The last asset error's whole message (empty when none was raised).
    char last_error[VEK_COCKPIT_ERROR_MAX];
};

// --- Life cycle ------------------------------------------------------------------------

// A renderer drawing into passes of `color_format` (17 here). Null after the fatal
// renderer error of the failing step: "cockpit startup command buffer", "cockpit
// renderer allocation", "cockpit draw-list creation", "cockpit PIP pipeline creation";
// nothing stays allocated.
VekCockpitRenderer* VekCockpitRenderer_Init(NimbraCommandBuffer* cmd, const VekFlightAssetSource* source,
                                            int32_t color_format, VekScene2dTextRenderer* text);
void VekCockpitRenderer_SetFlightRenderer(VekCockpitRenderer* renderer, VekFlightRenderer* flight);
// Asks every renderer to empty its view and CRT-mask caches at its next prepare (the
// flight palette and the classic fonts stay).
void VekCockpitRenderer_RequestReload(void);
void VekCockpitRenderer_Shutdown(VekCockpitRenderer* renderer);
// Serves a pending reload request (the first step of every prepare): every view entry
// and CRT mask released, "entry and CRT-mask caches cleared" logged.
void VekCockpitRenderer_ServeReload(VekCockpitRenderer* renderer);

// --- Per frame -------------------------------------------------------------------------

// Records this frame's lists (and bakes the chrome when needed). False after a failure,
// which has already requested a fatal error; true with nothing prepared outside a
// flight scene or while a replay is viewed.
bool VekCockpitRenderer_Prepare(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot);
// Draws the prepared frame into the open pass on `target`; nothing when an argument is
// null or nothing was prepared.
void VekCockpitRenderer_RenderInPass(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                     NimbraRenderTarget* target, const VekSnapshot* snapshot);

// Prepare for an output of target_w x target_h (what Prepare takes from the flight
// renderer): "flight HUD render-target dimensions" when either is not positive.
bool VekCockpitRenderer_PrepareForTarget(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                         const VekSnapshot* snapshot, int32_t target_w, int32_t target_h);
// RenderInPass with the target display's picture given (RenderInPass takes the flight
// renderer's).
void VekCockpitRenderer_RenderInPassWith(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                         NimbraRenderPass* pass, NimbraRenderTarget* target,
                                         const VekSnapshot* snapshot, NimbraTexture* pip);
// Composes the target display through its CRT mask into the pass; false when it is not
// drawn (no rectangle, display off, no picture, no mask or no pipeline).
bool VekCockpitRenderer_Draw3dcrt(VekCockpitRenderer* renderer, NimbraRenderPass* pass, const VekSnapshot* snapshot,
                                  NimbraTexture* pip);

// --- Assets ----------------------------------------------------------------------------

// The view entry of the snapshot's cockpit key: an existing one, else a new one (the
// oldest of 8 released first; the chrome then needs a new bake). Null for a null
// argument.
VekCockpitViewEntry* VekCockpitRenderer_SelectEntry(VekCockpitRenderer* renderer, const VekSnapshot* snapshot);
// Loads whatever the entry still lacks; false after an asset error.
bool VekCockpitRenderer_EnsureCockpitAssets(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                            VekCockpitViewEntry* entry, const VekSnapshot* snapshot);
// Makes the CRT mask of (cockpit type, classic width) available; false after an asset
// error (an entry already tried on a classic source counts as done).
bool VekCockpitRenderer_EnsureCrtMask(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, uint8_t cockpit_type,
                                      uint16_t classic_width);
// The mask texture of the pair, or null.
NimbraTexture* VekCockpitRenderer_CrtMask(const VekCockpitRenderer* renderer, uint8_t cockpit_type,
                                          uint16_t classic_width);
bool VekCockpitRenderer_EnsureOriginalFonts(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                            int32_t classic_width);
bool VekCockpitRenderer_InstallOriginalFont(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                            const char* file_name, int32_t row_bytes, int32_t slot);
// Reads and uploads a 2D KTX2 texture; null (with a warning for a cube map) when it
// cannot be read or opened; a failed upload is the fatal renderer error "cockpit
// texture upload".
NimbraTexture* VekCockpitRenderer_LoadKtx2(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, const char* path,
                                           int32_t* out_width, int32_t* out_height);
// Raises the asset error and returns false.
bool VekCockpitRenderer_CockpitAssetErrorImpl(VekCockpitRenderer* renderer, const char* asset, const char* message);

// --- CPU assembly of the classic art (no GPU; the fuzz target stops here) ---------------

// A name from game data that may stand inside a file path: non-empty and without "/",
// "\\" or "..".
bool VekCockpitRenderer_SafeName(const char* name);

struct VekCockpitClassicBase {
    VekCockpitBaseImage image;
    VekCockpitCoverage coverage;
    uint8_t palette[VEK_COCKPIT_PALETTE_BYTES];
};
// The base picture of a panel file: exactly one PANL, MASK and PLTT, the 3D window of
// the cockpit section punched out, the threat display's digit fields blanked in view 20
// (given the micro digit advance), and its coverage. False with the reason in `error`;
// nothing stays allocated.
bool VekCockpitRenderer_BuildClassicBase(const uint8_t* panel, size_t panel_size, const uint8_t* flight_palette,
                                         const VekSnapshot* snapshot, uint8_t micro_digit_advance,
                                         VekCockpitClassicBase* out, char* error, size_t error_size);
void VekCockpitClassicBase_Free(VekCockpitClassicBase* base);
// Paints the digit fields of instruments 77 and 78 in colour 44 of `palette` (the
// threat display's blanking); the rectangle is cut at the picture's right and bottom.
void VekCockpitRenderer_BlankThreatDigits(VekCockpitBaseImage* image, const uint8_t* palette,
                                          const VekSnapshotInstrument* instruments, uint8_t advance,
                                          int32_t classic_width);
// One RGBA frame per shape of a parts file (at most `parts_count` shapes) with the
// transparency of the HUD's instrument records. False with the reason in `error`.
bool VekCockpitRenderer_BuildClassicParts(const uint8_t* parts, size_t parts_size, int32_t parts_count,
                                          const VekSnapshotInstrument* instruments, const uint8_t* palette,
                                          VekRgbaFrames* out_frames, char* error, size_t error_size);

// A classic font enlarged four times by nearest-neighbour sampling: the atlas (RGBA8),
// the glyphs and line metrics times 4, and the advance of "0" before scaling (0 when
// the font lacks it).
struct VekCockpitExpandedFont {
    uint8_t* pixels;
    int32_t atlas_width, atlas_height;
    NimbraFontGlyph* glyphs;
    uint16_t glyph_count;
    uint16_t first_code;
    uint16_t cell_width, glyph_height, line_height;
    uint8_t zero_advance;
};
// Decodes and enlarges a .FNT file of `row_bytes` bytes per glyph row. False with the
// reason in `error` ("4x font metrics exceed 16-bit limits" when a size or glyph value
// is above 16383 before scaling); nothing stays allocated.
bool VekCockpitRenderer_ExpandFont(const uint8_t* bytes, size_t size, int32_t row_bytes, VekCockpitExpandedFont* out,
                                   char* error, size_t error_size);
void VekCockpitExpandedFont_Free(VekCockpitExpandedFont* font);

// --- Drawing helpers, for the drawing and its tests --------------------------------------

// The viewport a frame of frame_w x frame_h takes in a target of target_w x target_h:
// classic frames (320 x 200, 640 x 480) always fill the height; others fill the height
// when the target is at least as wide as the frame's aspect, else the width.
void VekCockpitRenderer_CockpitFitViewport(int32_t frame_w, int32_t frame_h, int32_t target_w, int32_t target_h,
                                           float out[4]);
// Power bar segments lit for a power bar instrument id (26 balance, 27 lasers, 28
// shields, 29 beam): clamped to 0..12.
int32_t VekCockpitRenderer_PowerBarLit(int32_t id, const uint8_t power_settings[3], uint16_t system_bits);
// The widget kind of an instrument id (0 for ids outside 0..94).
uint8_t VekCockpitRenderer_WidgetKind(int32_t id);
// Whether the widget pass draws instrument `id` in `pilot_view` (the view filter).
bool VekCockpitRenderer_ViewShows(int32_t pilot_view, int32_t id);
// The 95 instrument entries with every present one moved to its anchor on the layout's
// frame, rounded to the nearest integer and kept within 0..32767.
void VekCockpitRenderer_AnchoredInstruments(const VekSnapshot* snapshot, const VekCockpitLayout* layout,
                                            VekSnapshotInstrument out[VEK_COCKPIT_SLOTS]);
// A palette entry (0xFFRRGGBB) as linear RGB with alpha 1.
void VekCockpitRenderer_PaletteLinear(const uint32_t* palette, uint8_t index, float out[4]);
