/*
 * Passes each drawing, locking and presenting request on to a function pointer in one file-local
 * table, and defines the globals shared with the functions behind it. Each wrapper tests its own
 * slot, so a partly filled table works: an empty slot makes the call do nothing or give a fixed
 * fallback. The wrappers keep no record of earlier calls, so pairing a lock with its unlock is
 * left to the caller.
 */
#include "game/vek_game_vek98.h"

#include <cstring>

uintptr_t g_flightWindowHandle = 0;
int32_t g_frontendDisplayWndProcMode = 0;

int32_t g_surfacePitch;
int32_t g_flight16bppBytesPerPixel = 1;
int32_t g_flightDrawToOffscreenSurface;

uint8_t* g_inversePaletteTable;
int32_t g_useHardware3D;
int32_t g_hardwarePixelFormatAvailable;
uint8_t g_flightColorKeyIndex = 251;

uint16_t g_flightInitialTextureCacheFlushPending;
int32_t g_flightSurfaceAlreadyLocked;
int32_t g_bilinearEnabled = 1;

const VekNativeOpt* g_flightModelOverride;
// Four x, y, z corners in order round the quad: (-16, -1), (16, -1), (16, 1), (-16, 1), all at z =
// 0.
float g_hyperspaceStreakQuadVertices[VEK98_STREAK_VERTICES * 3] = {
    -16.0f, -1.0f, 0.0f, 16.0f, -1.0f, 0.0f, 16.0f, 1.0f, 0.0f, -16.0f, 1.0f, 0.0f,
};

namespace {
// Static storage starts zeroed, so every slot is null and the wrappers can be called before any
// install.
VekGameVek98 s_calls;
} // namespace

// The whole table is replaced, not merged: a slot left null in the new table drops the function
// installed before. The caller's struct may change or go away afterwards.
void VekGameVek98_Install(const VekGameVek98* calls) { s_calls = calls ? *calls : VekGameVek98{}; }
// Never null, even before an install. It points at the live table, so restoring an earlier set
// needs a copy of the struct, not this pointer.
const VekGameVek98* VekGameVek98_Installed(void) { return &s_calls; }

void VekGameVek98_DrawObject(const VekObject* object)
{
    if (object && s_calls.draw_object) s_calls.draw_object(object);
}

void VekGameVek98_DrawObjectMesh(const VekObject* object, int32_t mesh)
{
    if (object && s_calls.draw_object_mesh) s_calls.draw_object_mesh(object, mesh);
}

// With an empty slot this still returns normally and leaves g_surfacePitch as it was, so returning
// does not prove that a surface was locked.
void VekGameVek98_LockFlightSurface(void)
{
    if (s_calls.flight_surface_lock) s_calls.flight_surface_lock();
}

void VekGameVek98_UnlockFlightSurface(void)
{
    if (s_calls.flight_surface_unlock) s_calls.flight_surface_unlock();
}

bool VekGameVek98_PixelFormat555(void) { return s_calls.pixel_format_555 ? s_calls.pixel_format_555() : false; }

void VekGameVek98_PresentFrame(void)
{
    if (s_calls.present_frame) s_calls.present_frame();
}

void VekGameVek98_BlitOffscreen(void)
{
    if (s_calls.blit_offscreen) s_calls.blit_offscreen();
}

void VekGameVek98_ClearPresentationSurfaces(void)
{
    if (s_calls.clear_presentation_surfaces) s_calls.clear_presentation_surfaces();
}

void VekGameVek98_PresentFrontSurface(void)
{
    if (s_calls.present_front_surface) s_calls.present_front_surface();
}

void VekGameVek98_CaptureScreenshot(void)
{
    if (s_calls.capture_screenshot) s_calls.capture_screenshot();
}

// The fallback is true because false means "not yet": a caller waiting for completion would
// otherwise never get past an empty slot.
bool VekGameVek98_ApplyPendingRenderer(void) { return s_calls.apply_pending_renderer ? s_calls.apply_pending_renderer() : true; }

void VekGameVek98_BuildInversePalette(uint8_t* table, int32_t first, int32_t end)
{
    if (!table) return;
    if (s_calls.build_inverse_palette) {
        s_calls.build_inverse_palette(table, first, end);
    } else {
        // One byte for each 16-bit colour value, so the caller must supply all 65536. The fallback
        // ignores first and end, and every colour then maps to index 0.
        memset(table, 0, 65536);
    }
}

void VekGameVek98_ResetShadeTables(void)
{
    if (s_calls.reset_shade_tables) s_calls.reset_shade_tables();
}

void VekGameVek98_SyncFlightPalette(void)
{
    if (s_calls.sync_flight_palette) s_calls.sync_flight_palette();
}

void VekGameVek98_SceneInitialize(int32_t occluders)
{
    if (s_calls.scene_initialize) s_calls.scene_initialize(occluders);
}

void VekGameVek98_SceneDrawVisibleFaces(void)
{
    if (s_calls.scene_draw_visible_faces) s_calls.scene_draw_visible_faces();
}

void VekGameVek98_SceneUnlockBuffers(void)
{
    if (s_calls.scene_unlock_buffers) s_calls.scene_unlock_buffers();
}

void VekGameVek98_BlitOccludedSpan(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth)
{
    if (s_calls.blit_occluded_span) s_calls.blit_occluded_span(pixels, first, end, row, depth);
}

void VekGameVek98_DrawRotatedSprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                                  uint32_t size)
{
    if (s_calls.draw_rotated_sprite) s_calls.draw_rotated_sprite(angle, x, y, scale, bitmap, size);
}

void VekGameVek98_SetStreakHalfLength(float half)
{
    if (s_calls.set_streak_half_length) s_calls.set_streak_half_length(half);
}

const VekNativeOpt* VekGameVek98_StreakModel(void)
{
    // A null result stored in g_flightModelOverride means no override, so the object's own model
    // would be drawn.
    return s_calls.streak_model ? s_calls.streak_model() : nullptr;
}

int32_t VekGameVek98_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    return s_calls.draw_box_in_xtrans ? s_calls.draw_box_in_xtrans(x, y, width, height, colour, depth) : 0;
}

void VekGameVek98_DrawMapBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour)
{
    if (s_calls.draw_map_box_corners) s_calls.draw_map_box_corners(x, y, width, height, colour);
}

void VekGameVek98_UpdateScreen(void)
{
    if (s_calls.update_screen) s_calls.update_screen();
}

void VekGameVek98_ClearFrameBuffers(void)
{
    if (s_calls.clear_frame_buffers) s_calls.clear_frame_buffers();
}

void VekGameVek98_ClearCockpitCrtZBuffer(void)
{
    if (s_calls.clear_cockpit_crt_zbuffer) s_calls.clear_cockpit_crt_zbuffer();
}
