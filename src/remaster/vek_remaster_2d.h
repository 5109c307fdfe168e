// The remaster's 2D scene layer and cursor layer, laid over the flight layer every
// display frame by the remaster front (vek_remaster.h):
// - the 2D scene layer shows the remastered frontend rooms, cutscenes, the briefing
//   map, frontend texts and the title crawl from one off-screen 2D target (render
//   size, format 2) that is redrawn only when the snapshot asks for it, accumulates
//   draws while the scene tag stays, and keeps its picture over a resize;
// - the cursor layer shows the classic mouse cursor from a 512x512 target of its own,
//   redrawn only when the scale, the bitmap, the cursor mode or the palette changed.
// The front owns the frame: it hands this module the frame's view (layout, cursor
// position, display facts) and the ramp alpha A and 2D-bundle flag B it decided, and
// submits the layers in its order (flight, 2D scene, cursor). Main thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct VekScene2dCutscene;
struct VekScene2dMap;
struct VekScene2dTextRenderer;
struct VekSnapshot;
struct VekRemasterLayout;

// What the front knows of the window and the classic display this frame; it fills
// this from the application's services before the 2D and cursor steps.
struct VekRemaster2dView {
    uint8_t has_layout;
    // The layout's classic 4:3 rectangle and modern-aspect rectangle, logical units.
    int32_t classic_x, classic_y, classic_width, classic_height;
    int32_t modern_x, modern_y, modern_width, modern_height;
    int32_t render_width, render_height;  // pixels
    uint32_t generation;                  // the layout generation
    // The classic cursor in classic framebuffer pixels, unrounded.
    float cursor_x, cursor_y;
    uint8_t external_cursor;   // the frontend owns the display: the cursor is not in the picture
    uint8_t presented_vga;     // a presented 320x200 VEK98 frontend frame is captured
    uint8_t aspect_correct;    // the aspect correction of the 320x200 scenes is on
};

// What the cursor layer asks of the application shell above it. The shell installs
// one table at start-up (VekLayers_Install); each slot is safe without one.
struct VekRemaster2dHost {
    // VekInput_CursorFramebufferPosition: the cursor in classic framebuffer pixels,
    // unrounded. Default: (0, 0).
    void (*cursor_position)(float* x, float* y);
    // VekClassicDisplay_UsesExternalCursor: the frontend owns the display and the
    // cursor is not drawn into the classic picture. Default: false.
    bool (*uses_external_cursor)(void);
    // VekClassicFramebuffer_PresentedVga: a presented 320x200 VEK98 frontend frame is
    // captured. Default: false.
    bool (*presented_vga)(void);
};
// Installs a copy of the table; null goes back to the defaults.
void VekRemaster2d_InstallHost(const VekRemaster2dHost* host);
const VekRemaster2dHost* VekRemaster2d_Host(void);

// Where the cursor layer goes this frame.
struct VekRemasterCursorPlacement {
    float x, y;             // the hot spot in logical units
    float scale_x, scale_y; // logical units per classic cursor pixel
    float alpha;
};

// A 2D tint: the layer's multiplier and the colour added after it.
struct VekRemaster2dTint {
    float multiply[4];
    float add[3];
};

// ---- Start-up and shut-down (the front's start-up: the cursor and 2D targets, then
// the 2D scene renderers after the shared text) ----

// The cursor renderer, its 8-record draw list and the 512x512 target. False (with
// the fatal renderer error "cursor presentation resource creation" unless one is
// pending) when any is missing.
bool VekRemaster2d_InitCursor(void);
// The 2D target at the render size in format 2, cleared on the start-up command
// buffer; records the size and layout generation. Fatal renderer errors "remaster 2D
// target creation" and "remaster 2D target initialization".
bool VekRemaster2d_InitTarget(NimbraCommandBuffer* startup, int32_t width, int32_t height, uint32_t generation);
// After the shared text: the cutscene renderer from the resource root and frontend
// group (missing: the manifest reader's line says why and the 2D scenes stay empty), the map
// renderer with format 2 and the 2D draw list (17042 records). The text renderer is
// the front's and may be null. False (with "remaster 2D resource creation" unless a
// fatal error is pending) when the map renderer or the list is missing.
bool VekRemaster2d_InitScenes(NimbraCommandBuffer* startup, const char* resource_root, const char* group,
                              VekScene2dTextRenderer* text);
// Cursor target, cursor list, cursor renderer, 2D list, map renderer, 2D target,
// retired 2D target, cutscene renderer; the state is cleared. The text renderer is
// left to its owner.
void VekRemaster2d_Shutdown(void);
// The same with the front's cutscene renderer, which stays the front's (null: none).
bool VekRemaster2d_InitScenesWith(NimbraCommandBuffer* startup, VekScene2dCutscene* cutscene,
                                  VekScene2dTextRenderer* text);

// ---- Per display frame ----

// The frame's view; kept until the next call. Null clears it (no layout).
void VekRemaster2d_SetView(const VekRemaster2dView* view);
// The view from the front's layout (null: none), the installed host's cursor and
// display facts and the front's aspect flag.
void VekRemaster2d_SetFrame(const VekRemasterLayout* layout, bool aspect_correct);
// B: the 2D target and the cutscene renderer exist and the current scene has a
// complete authored bundle matching its source.
bool VekRemaster2d_HasBundle(void);
// The 2D scene step (only with B), with the frame's ramp alpha A: holds, resizes or
// redraws the 2D target. True when the 2D layer is to be submitted this frame.
bool VekRemaster2d_SceneStep(const VekSnapshot* snapshot, float alpha);
// The 2D layer: the 2D target over the modern rectangle, blend 2, colour mode 2,
// tinted by A and the snapshot's fade. False ("remaster 2D layer submission") when
// the layer was refused.
bool VekRemaster2d_SubmitSceneLayer(const VekSnapshot* snapshot, float alpha);
// The cursor layer (after the flight and 2D layers): placement, a redraw of the
// cursor target when something changed, the layer. False only on a failure (no cursor
// this frame); true also when no cursor is to be shown.
bool VekRemaster2d_CursorStep(const VekSnapshot* snapshot, bool two_d_on, float alpha);

// ---- The steps themselves ----

// Draws the snapshot's 2D scene into the 2D target; true when the 2D layer may be
// submitted. `redraw`: the snapshot's redraw model is 1; `held`: the hold flag of
// the snapshot before.
bool VekRemaster_RenderScene2dTarget(const VekSnapshot* snapshot, bool redraw, bool held);
// Follows the layout's render size, carrying the old picture over; the replaced
// target retires until the next 2D step.
bool VekRemaster_ResizeScene2dTarget(NimbraCommandBuffer* cmd);
// Where and how large the cursor layer goes this frame, and with which alpha; false
// when no cursor layer is drawn.
bool VekRemaster_ResolveCursorLayerPlacement(const VekSnapshot* snapshot, bool two_d_on, float alpha,
                                             VekRemasterCursorPlacement* out);
// The briefing map's hook in the 2D dispatch: `context` is the module's map context
// (map renderer and snapshot); a and b are the output width and height.
void VekRemaster_EmitMapQuad(void* context, NimbraDrawList* list, int32_t a, int32_t b);

// ---- Pure rules (also for tests) ----

// The 2D layer's tint: L = level / 255 with an active fade (else 1, black), the fade
// colour's bytes converted from sRGB to linear; multiply (A L, A L, A L, A), add
// A (1 - L) colour.
void VekRemaster2d_ComputeTint(const VekSnapshot* snapshot, float alpha, VekRemaster2dTint* out);
// Placement from a given view (what VekRemaster_ResolveCursorLayerPlacement does
// with the frame's view).
bool VekRemaster2d_PlaceCursor(const VekSnapshot* snapshot, const VekRemaster2dView* view, bool two_d_on, float alpha,
                               VekRemasterCursorPlacement* out);

// ---- Inspection (tests, the probe, the bench) ----

struct VekRemaster2dInfo {
    int32_t target_width, target_height;
    uint32_t generation;
    uint8_t has_target, has_retired, held, cursor_valid;
    uint32_t cursor_draws;  // cursor target drawings since start-up
    uint32_t scene_draws;   // 2D draw lists rendered into the 2D target since start-up
    uint32_t upload_only;   // 2D steps that submitted only uploads
    uint32_t resizes;       // 2D targets replaced
};
void VekRemaster2d_GetInfo(VekRemaster2dInfo* out);
// The 2D target's texture (null without one).
struct NimbraRenderTarget* VekRemaster2d_Target(void);
struct NimbraRenderTarget* VekRemaster2d_CursorTarget(void);
VekScene2dCutscene* VekRemaster2d_Cutscene(void);
VekScene2dMap* VekRemaster2d_Map(void);
