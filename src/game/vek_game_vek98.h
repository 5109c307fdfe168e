// What the game asks of the VEK98 layer above it, and the state the two share.
//
// The classic flight and frontend code draws, locks and presents through the VEK98
// display and renderers on the DirectX 5 path. Those live above the game, so the game
// calls them through one table of functions the VEK98 layer installs at start-up
// (Vek98_InstallGameCalls, vek98/vek98_game_calls.h). The game's modules call the
// functions below by their own names, never the table; every one is safe without a
// table and then does nothing (or gives the default its slot names).
//
// The state both sides read and write (surface pitch, pixel size, renderer switches,
// the model overrides of one draw) is the game's: defined here, with its start values,
// and written by the VEK98 code as by the game. Main thread only.
#pragma once

#include <cstdint>

struct VekObject;
struct VekNativeOpt;

// One slot per call. Each is called on the main thread only, by the game's function of
// the name given, and may not call back into the game's drawing in progress.
struct VekGameVek98 {
    // FlightModel_Draw_Object: draws (queues) the object's model at its position and
    // orientation relative to the flight camera. Never given a null object.
    void (*draw_object)(const VekObject* object);
    // FlightModel_Draw_Object_Mesh: draws (queues) mesh `mesh` of the object's model
    // alone. Never given a null object.
    void (*draw_object_mesh)(const VekObject* object, int32_t mesh);
    // FlightSurface_Lock: makes the flight drawing surface writable for direct pixel
    // access (g_surfacePitch, g_flight16bppBytesPerPixel).
    void (*flight_surface_lock)(void);
    // FlightSurface_Unlock: releases it; drawing waits for the next lock.
    void (*flight_surface_unlock)(void);
    // FrontendDisplay_GetPixelFormat555: the 16-bit surface format is 5-5-5 (else
    // 5-6-5). Default: false.
    bool (*pixel_format_555)(void);
    // FrontendDisplay_PresentFrame: presents one frame of the VEK98 display.
    void (*present_frame)(void);
    // FrontendDisplay_BlitOffscreenToRenderSurface: the flight's off-screen surface,
    // centred, onto the back buffer.
    void (*blit_offscreen)(void);
    // FrontendDisplay_ClearPresentationSurfaces: clears the frontend's presentation
    // surfaces.
    void (*clear_presentation_surfaces)(void);
    // FrontendDisplay_CaptureScreenshot: the frontend's screenshot key.
    void (*capture_screenshot)(void);
    // FrontendDisplay_PresentFrontSurface: presents the render surface as it is (one
    // blit onto the primary).
    void (*present_front_surface)(void);
    // Vek98Renderer_ApplyPending: applies a pending renderer switch between flight
    // frames; false while it cannot complete yet. Default: true.
    bool (*apply_pending_renderer)(void);
    // Color_BuildRgb565ToPaletteIndexTable: fills the 65536-byte table with the nearest
    // palette index in [first, end) of the classic renderer's palette for every RGB565
    // colour. Never given a null table. Default: the table is zeroed.
    void (*build_inverse_palette)(uint8_t* table, int32_t first, int32_t end);
    // RenderTexture_ResetSoftwareShadeTableCache: forgets every cached shade table.
    void (*reset_shade_tables)(void);
    // RenderTexture_SyncFlightPalette: takes the flight palette for the textures.
    void (*sync_flight_palette)(void);
    // RenderScene_Initialize_vek98: starts a scene frame; with occluders set, its
    // occluder spans come from the view mask.
    void (*scene_initialize)(int32_t occluders);
    // RenderScene_DrawVisibleFaces: draws the faces queued for the frame.
    void (*scene_draw_visible_faces)(void);
    // sw3d_UnlockSceneBuffers: releases the scene's buffers after a frame.
    void (*scene_unlock_buffers)(void);
    // sw3d_BlitOccludedSpan: copies the pixels of columns [first, end) of `row` into
    // the flight surface where the depth test lets them through.
    void (*blit_occluded_span)(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth);
    // RenderQuad_DrawRotatedSprite: a rotated, scaled bitmap (`size` bytes of bitmap
    // record) as a textured quad at a window position.
    void (*draw_rotated_sprite)(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                                uint32_t size);
    // Vek98_SetHyperspaceStreakHalfLength: sets the streak quad's half-length
    // (g_hyperspaceStreakQuadVertices).
    void (*set_streak_half_length)(float half);
    // Vek98_HyperspaceStreakModel: the OPT model of the streak quad with the vertices
    // of g_hyperspaceStreakQuadVertices. Default: null.
    const VekNativeOpt* (*streak_model)(void);
    // Hud_DrawBoxInXTrans: a target box outline in the VEK98 picture at (x, y) of the
    // view with the target's eye depth; nothing is drawn outside the window. Returns 0.
    int32_t (*draw_box_in_xtrans)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
    // FlightMap_DrawObjectBoxCorners: the same box's corner marks on the VEK98 flight
    // map, without depth.
    void (*draw_map_box_corners)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
    // vek_updatescreen_vek98: draws one VEK98 flight view (camera, objects, statics,
    // backdrop and stars, the scene, the cockpit composition).
    void (*update_screen)(void);
    // Vek98_ClearFrameBuffers: prepares the render surface and depth buffer for the next
    // Direct3D flight frame.
    void (*clear_frame_buffers)(void);
    // Renderer_ClearCockpitCrtZBuffer: stamps the target window's mask into the
    // hardware depth buffer before the targeting computer's picture (Direct3D only).
    void (*clear_cockpit_crt_zbuffer)(void);
};

// Installs a copy of the table; null goes back to the defaults.
void VekGameVek98_Install(const VekGameVek98* calls);

// ---- The calls, by the game's names ----
void FlightModel_Draw_Object(const VekObject* object);  // null: nothing
void FlightModel_Draw_Object_Mesh(const VekObject* object, int32_t mesh);  // null: nothing
void FlightSurface_Lock(void);
void FlightSurface_Unlock(void);
bool FrontendDisplay_GetPixelFormat555(void);
void FrontendDisplay_PresentFrame(void);
void FrontendDisplay_BlitOffscreenToRenderSurface(void);
void FrontendDisplay_ClearPresentationSurfaces(void);
void FrontendDisplay_CaptureScreenshot(void);
void VekGameVek98_PresentFrontSurface(void);
bool Vek98Renderer_ApplyPending(void);
void Color_BuildRgb565ToPaletteIndexTable(uint8_t* table, int32_t first, int32_t end);  // null: nothing
void RenderTexture_ResetSoftwareShadeTableCache(void);
void RenderTexture_SyncFlightPalette(void);
void RenderScene_Initialize_vek98(int32_t occluders);
void RenderScene_DrawVisibleFaces(void);
void sw3d_UnlockSceneBuffers(void);
void sw3d_BlitOccludedSpan(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth);
void RenderQuad_DrawRotatedSprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                                  uint32_t size);
void Vek98_SetHyperspaceStreakHalfLength(float half);
const VekNativeOpt* Vek98_HyperspaceStreakModel(void);
int32_t Hud_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
void FlightMap_DrawObjectBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
void vek_updatescreen_vek98(void);
void Vek98_ClearFrameBuffers(void);
void VekGameVek98_ClearCockpitCrtZBuffer(void);

// ---- Shared state ----
// The window handle value handed to the display and sound code (1 while running).
extern uintptr_t g_flightWindowHandle;
// 1 while the VEK98 frontend display owns the window.
extern int32_t g_frontendDisplayWndProcMode;

// Bytes per row of the locked flight surface.
extern int32_t g_surfacePitch;
// Bytes per pixel of the VEK98 flight picture (1 or 2).
extern int32_t g_flight16bppBytesPerPixel;
// Non-zero: flight frames go to the off-screen surface.
extern int32_t g_flightDrawToOffscreenSurface;

// 65536 bytes from RGB565 colours to palette indices, or null.
extern uint8_t* g_inversePaletteTable;
// Non-zero: the hardware 3D renderer draws the flight.
extern int32_t g_useHardware3D;
// Set while the species load.
extern int32_t g_hardwarePixelFormatAvailable;
// The palette index drawn as transparent in the flight picture.
extern uint8_t g_flightColorKeyIndex;

// Non-zero: the next VEK98 frame flushes the hardware texture cache first.
extern uint16_t g_flightInitialTextureCacheFlushPending;
// Non-zero: a caller holds the flight surface lock.
extern int32_t g_flightSurfaceAlreadyLocked;
// Non-zero: textures are filtered bilinearly.
extern int32_t g_bilinearEnabled;

// The model FlightModel_Draw_Object draws instead of the object's own while not null
// (the hyperspace streak and the frontend's craft previews set it around one call).
extern const VekNativeOpt* g_flightModelOverride;
// The hyperspace streak: one quad along the model y axis from -half to +half length.
enum : int32_t { VEK98_STREAK_VERTICES = 4 };
extern float g_hyperspaceStreakQuadVertices[VEK98_STREAK_VERTICES * 3];
