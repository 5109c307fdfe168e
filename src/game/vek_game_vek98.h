// What the game asks of the VEK98 layer above it, and the state the two share.
//
// The classic flight and frontend code draws, locks and presents through the VEK98
// display and renderers on the DirectX 5 path. Those live above the game, so the game
// calls them through one table of functions the VEK98 layer installs at start-up
// (Vek98_InstallGameCalls, vek98/vek98_game_calls.h). The game's modules call the
// functions below, never the table; every one is safe without a table and then does
// nothing (or gives the default its slot names). The calls are named after this table
// (VekGameVek98_*): the renderers' own prefixes (FrontendDisplay_, RenderScene_,
// RenderTexture_, FlightModel_, Vek98_, ...) belong to the VEK98 layer.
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
    // VekGameVek98_DrawObject: draws (queues) the object's model at its position and
    // orientation relative to the flight camera. Never given a null object.
    void (*draw_object)(const VekObject* object);
    // VekGameVek98_DrawObjectMesh: draws (queues) mesh `mesh` of the object's model
    // alone. Never given a null object.
    void (*draw_object_mesh)(const VekObject* object, int32_t mesh);
    // VekGameVek98_LockFlightSurface: makes the flight drawing surface writable for direct pixel
    // access (g_surfacePitch, g_flight16bppBytesPerPixel).
    void (*flight_surface_lock)(void);
    // VekGameVek98_UnlockFlightSurface: releases it; drawing waits for the next lock.
    void (*flight_surface_unlock)(void);
    // VekGameVek98_PixelFormat555: the 16-bit surface format is 5-5-5 (else
    // 5-6-5). Default: false.
    bool (*pixel_format_555)(void);
    // VekGameVek98_PresentFrame: presents one frame of the VEK98 display.
    void (*present_frame)(void);
    // VekGameVek98_BlitOffscreen: the flight's off-screen surface,
    // centred, onto the back buffer.
    void (*blit_offscreen)(void);
    // VekGameVek98_ClearPresentationSurfaces: clears the frontend's presentation
    // surfaces.
    void (*clear_presentation_surfaces)(void);
    // VekGameVek98_CaptureScreenshot: the frontend's screenshot key.
    void (*capture_screenshot)(void);
    // VekGameVek98_PresentFrontSurface: presents the render surface as it is (one
    // blit onto the primary).
    void (*present_front_surface)(void);
    // VekGameVek98_ApplyPendingRenderer: applies a pending renderer switch between flight
    // frames; false while it cannot complete yet. Default: true.
    bool (*apply_pending_renderer)(void);
    // VekGameVek98_BuildInversePalette: fills the 65536-byte table with the nearest
    // palette index in [first, end) of the classic renderer's palette for every RGB565
    // colour. Never given a null table. Default: the table is zeroed.
    void (*build_inverse_palette)(uint8_t* table, int32_t first, int32_t end);
    // VekGameVek98_ResetShadeTables: forgets every cached shade table.
    void (*reset_shade_tables)(void);
    // VekGameVek98_SyncFlightPalette: takes the flight palette for the textures.
    void (*sync_flight_palette)(void);
    // VekGameVek98_SceneInitialize: starts a scene frame; with occluders set, its
    // occluder spans come from the view mask.
    void (*scene_initialize)(int32_t occluders);
    // VekGameVek98_SceneDrawVisibleFaces: draws the faces queued for the frame.
    void (*scene_draw_visible_faces)(void);
    // VekGameVek98_SceneUnlockBuffers: releases the scene's buffers after a frame.
    void (*scene_unlock_buffers)(void);
    // VekGameVek98_BlitOccludedSpan: copies the pixels of columns [first, end) of `row` into
    // the flight surface where the depth test lets them through.
    void (*blit_occluded_span)(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth);
    // VekGameVek98_DrawRotatedSprite: a rotated, scaled bitmap (`size` bytes of bitmap
    // record) as a textured quad at a window position.
    void (*draw_rotated_sprite)(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                                uint32_t size);
    // VekGameVek98_SetStreakHalfLength: sets the streak quad's half-length
    // (g_hyperspaceStreakQuadVertices).
    void (*set_streak_half_length)(float half);
    // VekGameVek98_StreakModel: the OPT model of the streak quad with the vertices
    // of g_hyperspaceStreakQuadVertices. Default: null.
    const VekNativeOpt* (*streak_model)(void);
    // VekGameVek98_DrawBoxInXTrans: a target box outline in the VEK98 picture at (x, y) of the
    // view with the target's eye depth; nothing is drawn outside the window. Returns 0.
    int32_t (*draw_box_in_xtrans)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
    // VekGameVek98_DrawMapBoxCorners: the same box's corner marks on the VEK98 flight
    // map, without depth.
    void (*draw_map_box_corners)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
    // VekGameVek98_UpdateScreen: draws one VEK98 flight view (camera, objects, statics,
    // backdrop and stars, the scene, the cockpit composition).
    void (*update_screen)(void);
    // VekGameVek98_ClearFrameBuffers: prepares the render surface and depth buffer for the next
    // Direct3D flight frame.
    void (*clear_frame_buffers)(void);
    // VekGameVek98_ClearCockpitCrtZBuffer: stamps the target window's mask into the
    // hardware depth buffer before the targeting computer's picture (Direct3D only).
    void (*clear_cockpit_crt_zbuffer)(void);
};

// Installs a copy of the table; null goes back to the defaults.
void VekGameVek98_Install(const VekGameVek98* calls);
const VekGameVek98* VekGameVek98_Installed(void);

// ---- The calls, by this table's name ----
void VekGameVek98_DrawObject(const VekObject* object);  // null: nothing
void VekGameVek98_DrawObjectMesh(const VekObject* object, int32_t mesh);  // null: nothing
void VekGameVek98_LockFlightSurface(void);
void VekGameVek98_UnlockFlightSurface(void);
bool VekGameVek98_PixelFormat555(void);
void VekGameVek98_PresentFrame(void);
void VekGameVek98_BlitOffscreen(void);
void VekGameVek98_ClearPresentationSurfaces(void);
void VekGameVek98_CaptureScreenshot(void);
void VekGameVek98_PresentFrontSurface(void);
bool VekGameVek98_ApplyPendingRenderer(void);
void VekGameVek98_BuildInversePalette(uint8_t* table, int32_t first, int32_t end);  // null: nothing
void VekGameVek98_ResetShadeTables(void);
void VekGameVek98_SyncFlightPalette(void);
void VekGameVek98_SceneInitialize(int32_t occluders);
void VekGameVek98_SceneDrawVisibleFaces(void);
void VekGameVek98_SceneUnlockBuffers(void);
void VekGameVek98_BlitOccludedSpan(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth);
void VekGameVek98_DrawRotatedSprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                                  uint32_t size);
void VekGameVek98_SetStreakHalfLength(float half);
const VekNativeOpt* VekGameVek98_StreakModel(void);
int32_t VekGameVek98_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
void VekGameVek98_DrawMapBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
void VekGameVek98_UpdateScreen(void);
void VekGameVek98_ClearFrameBuffers(void);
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

// The model VekGameVek98_DrawObject draws instead of the object's own while not null
// (the hyperspace streak and the frontend's craft previews set it around one call).
extern const VekNativeOpt* g_flightModelOverride;
// The hyperspace streak: one quad along the model y axis from -half to +half length.
enum : int32_t { VEK98_STREAK_VERTICES = 4 };
extern float g_hyperspaceStreakQuadVertices[VEK98_STREAK_VERTICES * 3];
