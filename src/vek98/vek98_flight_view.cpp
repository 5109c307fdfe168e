/*
 * Draws one flight frame and merges the cockpit picture with it. Visible objects and static
 * objects go into a linked list with their eye depth, the list is sorted, and each entry is drawn
 * by its kind; the scene mesh stage then draws its visible faces. Much of the data passes through
 * globals such as objectsize, objecteyez and craftptr, so setup calls must come directly before
 * the draws that use them. The backdrop's place in the frame depends on the renderer, and the
 * Direct3D path ends with a coverage map that composes the offscreen cockpit over the render
 * surface.
 */
#include "vek98/vek98_flight_view.h"

#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/flight/gate.h"
#include "game/flight/staticobj.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/backdrp2.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_classic_picture.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xvesa.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"
#include "vek98/std3d.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_mask_runs.h"
#include "vek98/vek98_scene_mesh.h"
#include "vek98/vek98_span_buffer.h"

#include <cstring>

namespace {

Vek98RenderEntry s_render_object_list[VEK98_RENDER_LIST];

constexpr uint16_t kPictureParent = 0x3000;

// In these two states the static slots are drawn as streaks and the stars are left out.
bool streak_state(void) { return hyperspaceflag == 3 || hyperspaceflag == 5; }

}  // namespace

Vek98RenderEntry* g_renderObjectListEntries = s_render_object_list;
int32_t g_renderObjectListCount;
Vek98RenderEntry* g_renderListHead;
uint16_t oxtticks;

// Fills the whole render surface with the colour key's palette entry. The fill's result is
// dropped; the return value is that of the depth buffer clear alone.
int32_t RenderScene_ClearFrameBuffers(void)
{
    if (g_lpRenderSurface) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = g_flightTextPalette[g_flightColorKeyIndex];
        (void)g_lpRenderSurface->lpVtbl->Blt(g_lpRenderSurface, nullptr, nullptr, nullptr,
                                              DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    return std3D_ClearZBuffer();
}

// --- Render list ---------------------------------------------------------------------------

void RenderList_Reset(void)
{
    g_renderObjectListCount = 0;
    g_renderListHead = nullptr;
}

void RenderList_QueueObject(int32_t handle, int32_t depth)
{
    // Once the list is full, further objects are silently left out of this frame.
    if (g_renderObjectListCount >= VEK98_RENDER_LIST) return;
    Vek98RenderEntry* e = &g_renderObjectListEntries[g_renderObjectListCount++];
    e->depth = depth;
    e->handle = handle;
    // Entries are put in front, so the unsorted list runs from the last queued to the first.
    e->next = g_renderListHead;
    g_renderListHead = e;
}

// Bottom-up merge sort that relinks the entries without extra memory. Each pass merges
// neighbouring runs and doubles their length: depths 5, 1, 4, 2 become 1, 5, 2, 4 and then 1, 2,
// 4, 5. Equal depths keep their list order, so the one queued later is drawn first.
void RenderList_SortDepthAscending(void)
{
    Vek98RenderEntry* list = g_renderListHead;
    if (!list) return;
    for (int32_t run = 1;; run *= 2) {
        Vek98RenderEntry* head = nullptr;
        Vek98RenderEntry** tail = &head;
        Vek98RenderEntry* p = list;
        int32_t merges = 0;
        while (p) {
            ++merges;
            Vek98RenderEntry* q = p;
            int32_t p_size = 0;
            // Steps q past the first run to the start of the second. The first run may come out
            // shorter than run at the end of the list.
            for (int32_t i = 0; i < run && q; ++i) ++p_size, q = q->next;
            int32_t q_size = run;
            while (p_size > 0 || (q_size > 0 && q)) {
                Vek98RenderEntry* e;
                if (p_size == 0) e = q, q = q->next, --q_size;
                else if (q_size == 0 || !q || p->depth <= q->depth) e = p, p = p->next, --p_size;
                else e = q, q = q->next, --q_size;
                *tail = e;
                tail = &e->next;
            }
            p = q;
        }
        *tail = nullptr;
        list = head;
        // A pass with a single merge has joined the whole list, so it is sorted.
        if (merges <= 1) break;
    }
    g_renderListHead = list;
}

// --- The view ---------------------------------------------------------------------------------

void vek_getobjecteyexyz_vek98(uint16_t slot) { vek_getobjecteyexyz(slot); }

namespace {

void queue_objects(void)
{
    // Slots 112 to 119 take part only with drawdebrisflag set and outside training missions.
    const int32_t end = drawdebrisflag && !mission.training ? 120 : 112;
    for (int32_t slot = 0; slot < end && slot < VEK_OBJECT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        // The followed object is left out when the camera is inside it, except in replay.
        if (slot == camera.follow && !camera.external && !replayviewmode) continue;
        if (o.species == 0) continue;
        const int32_t size = o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0;
        objectsize = size;
        const int32_t type = o.genus;
        if (type > 14) continue;
        if (type <= 5 || type == 14) craftptr = slot < VEK_CRAFT_SLOTS ? &crafts[slot] : nullptr;
        // The genera passed over here are the ones draw_object refuses too; keep the two tests in
        // step.
        const bool tested = type <= 7 || type == 11 || type == 13 || type == 14;
        if (!tested) continue;
        // The depth queued is objecteyez as it stands right after the check for this slot.
        if (vek_checkobjecteyexyz((uint16_t)slot, (uint16_t)size)) RenderList_QueueObject(slot, objecteyez);
    }
}

// The draw call takes a slot number, so the wanted position is written into the slot itself. The
// caller must restore it afterwards.
void hyperspace_streak(int32_t k, int32_t x, int32_t y, int32_t z)
{
    VekStaticObject& s = staticobjects[k];
    s.pos[0] = (int16_t)x, s.pos[1] = (int16_t)y, s.pos[2] = (int16_t)z;
    objectsize = -1;
    draw_drawhyperstar_vek98((uint16_t)k);
}

void queue_statics(void)
{
    if (streak_state()) {
        const int32_t slots = VEK_STATIC_SLOTS;
        // Limits the detail setting to 0 up to the number of slots.
        const int32_t n = hyperspacedetail < 0 ? 0 : hyperspacedetail > slots ? slots : hyperspacedetail;
        for (int32_t k = 0; k < n; ++k) {
            VekStaticObject& s = staticobjects[k];
            const int16_t keep[3] = {s.pos[0], s.pos[1], s.pos[2]};
            const int32_t x = keep[0], y = keep[1], z = keep[2];
            hyperspace_streak(k, x, y, z);
            hyperspace_streak(k, x, y, -z);
            // The first half of the slots gets two more streaks nearer the centre. For x = 100 and
            // z = 60 they lie at (-50, y, -30) and (-25, y, 15). With n = 10, that makes 30
            // streaks in all.
            if (k < n / 2) {
                const int32_t a = (-x) >> 1, b = (-z) >> 1;
                hyperspace_streak(k, a, y, b);
                hyperspace_streak(k, a >> 1, y, (-b) >> 1);
            }
            s.pos[0] = keep[0], s.pos[1] = keep[1], s.pos[2] = keep[2];
        }
        return;
    }
    const bool high = VekFlightTiming_IsHighRate();
    // At high frame rates the turning waits for a due legacy step and uses its tick count;
    // otherwise it advances each frame by frameticks.
    const bool turn = !high || VekFlightTiming_LegacyDue();
    const int32_t m = high ? VekFlightTiming_CompatibilityTicks() : frameticks;
    for (int32_t k = 0; k < VEK_STATIC_SLOTS; ++k) {
        VekStaticObject& s = staticobjects[k];
        if (s.species == 0 || s.type < 8 || s.type > 11) continue;
        const uint16_t size = s.species < VEK_SPECIES_COUNT ? species_table[s.species].size : 0;
        if (!vek_checkstaticobjecteyexyz(s.pos[0], s.pos[1], s.pos[2], size)) continue;
        // Turn rates depend on the slot: with k = 16 and m = 16, roll gains 1, heading 3 and pitch
        // 1. The byte angles wrap at 256. Slots that failed the view check above do not turn.
        if (turn && s.species >= 100 && s.species <= 105) {
            s.roll = (uint8_t)(s.roll + ((m * (k >> 4)) >> 4));
            s.heading = (uint8_t)(s.heading + (((4 - (k >> 4)) * m) >> 4));
            s.pitch = (uint8_t)(s.pitch + ((m * (k >> 3)) >> 5));
        }
        fview_newcalcrotate((uint16_t)(s.roll * 256), (uint16_t)(s.pitch * 256), (uint16_t)(s.heading * 256), 0,
                            nullptr);
        // The offset keeps static handles apart from object slots in the shared list; the frame
        // loop subtracts it again.
        RenderList_QueueObject(VEK98_STATIC_HANDLE + k, objecteyez);
        localLightCnt = 0;
    }
}

void draw_static(int32_t k)
{
    const VekStaticObject& s = staticobjects[k];
    // The eye position is worked out again because other entries have overwritten the globals
    // since queueing. Positions are scaled by 256 to the camera's units, and the unsigned
    // subtraction wraps instead of overflowing.
    worldx = (int32_t)((uint32_t)(s.pos[0] * 256) - (uint32_t)camera.eye[0]);
    worldy = (int32_t)((uint32_t)(s.pos[1] * 256) - (uint32_t)camera.eye[1]);
    worldz = (int32_t)((uint32_t)(s.pos[2] * 256) - (uint32_t)camera.eye[2]);
    objecteyex = transfm2_geteyex(worldx, worldy, worldz);
    objecteyey = transfm2_geteyey(worldx, worldy, worldz);
    objecteyez = transfm2_geteyez(worldx, worldy, worldz);
    fview_newcalcrotate((uint16_t)(s.roll * 256), (uint16_t)(s.pitch * 256), (uint16_t)(s.heading * 256), 0, nullptr);
    static_drawstaticobject((uint16_t)k);
    localLightCnt = 0;
}

void draw_object(int32_t slot)
{
    VekObject& o = objects[slot];
    const int32_t type = o.genus;
    if (type == 8 || type == 9 || type == 10 || type == 12 || type > 14) return;
    // These genera need just a position and a rotation; they return before the craft pointer and
    // the lights are touched.
    if (type == 6 || type == 7 || type == 11 || type == 13) {
        vek_getobjecteyexyz_vek98((uint16_t)slot);
        fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
        if (type <= 7) draw_drawlaser_vek98((uint16_t)slot);
        else anim_drawverysimpleobject_vek98((uint16_t)slot);
        return;
    }
    craftptr = slot < VEK_CRAFT_SLOTS ? &crafts[slot] : nullptr;
    vek_getobjecteyexyz_vek98((uint16_t)slot);
    fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
    if (type == 14) {
        // Gates are drawn with lightflag off; it is set back to 1 at the end for the objects that
        // follow.
        lightflag = 0;
        gate_drawtraininggate((uint16_t)slot);
    } else {
        // The local lights are built for this object and the count is cleared after its model, so
        // they do not carry over to the next one.
        vek_makelocallights_vek98(&o);
        draw_drawcomplexobject_vek98((uint16_t)slot);
        Vek98FlightModel_DrawObject(&o);
        localLightCnt = 0;
    }
    lightflag = 1;
}

// With locked set, one lock spans the backdrop and the stars. Without it, the backdrop runs
// unlocked and the stars take a lock of their own.
void draw_backdrop_and_stars(bool locked)
{
    parentobject = kPictureParent;
    if (locked) Vek98FlightSurface_Lock();
    backdrp2_backdrop();
    if (!streak_state()) {
        if (!locked) Vek98FlightSurface_Lock();
        rtsvga2_drawstars_vek98();
        if (!locked) Vek98FlightSurface_Unlock();
    }
    if (locked) Vek98FlightSurface_Unlock();
}

}  // namespace

void Vek98FlightView_Update(void)
{
    VekFlightPicture_PlaceCamera();
    // From here to the end of the frame, in-flight locks take the render surface instead of the
    // offscreen one.
    g_flightDrawToOffscreenSurface = 0;
    g_flightSurfaceAlreadyLocked = 0;
    if (g_flightInitialTextureCacheFlushPending) {
        if (g_useHardware3D) std3D_FlushTextureCache();
        g_flightInitialTextureCacheFlushPending = 0;
    }
    Vek98Scene_Initialize(1);
    numbitmaps = 0;
    // Direct3D draws the backdrop before any object. The software path draws it after the object
    // walk, but still ahead of the visible faces.
    if (g_useHardware3D) draw_backdrop_and_stars(false);
    RenderList_Reset();
    queue_objects();
    queue_statics();
    RenderList_SortDepthAscending();
    // Goes from the smallest depth to the largest. Handles outside both ranges are skipped.
    for (const Vek98RenderEntry* e = g_renderListHead; e; e = e->next) {
        if (e->handle >= VEK98_STATIC_HANDLE) {
            const int32_t k = e->handle - VEK98_STATIC_HANDLE;
            if (k < VEK_STATIC_SLOTS) draw_static(k);
        } else if (e->handle >= 0 && e->handle < VEK_OBJECT_SLOTS) {
            draw_object(e->handle);
        }
    }
    if (!g_useHardware3D) draw_backdrop_and_stars(true);
    g_drawSceneEffects = 1;
    Vek98Scene_DrawVisibleFaces();
    g_drawSceneEffects = 0;
    // The software path draws its collected bitmaps over the finished faces and empties the list.
    if (!g_useHardware3D) {
        anim_sort_and_draw_bitmaps_vek98(1);
        numbitmaps = 0;
    }
    dxtticks = oxtticks = 0;
    tickcounter = (uint16_t)(tickcounter + xtimer_Time_Elapsed());
    // dxtticks first holds the start time and later the difference, which covers the unlock, the
    // cockpit composition and the panel update. The 16-bit subtraction survives a wrap: from 65530
    // to 4 gives 10.
    dxtticks = tickcounter;
    // The scene buffers are unlocked before the composition below works on the surfaces.
    Vek98Scene_UnlockSceneBuffers();
    if (g_useHardware3D) Renderer_CopyDirtyRectsToHardwareSurface();
    if (!replayviewmode) panel_Update3DCrtIfVisible();
    deepspacecolor = 251;
    tickcounter = (uint16_t)(tickcounter + xtimer_Time_Elapsed());
    dxtticks = (uint16_t)(tickcounter - dxtticks);
    // Between frames, in-flight locks go to the offscreen surface again, where the cockpit is
    // drawn.
    g_flightDrawToOffscreenSurface = 1;
    vesa_dirty_gbl = 1;
}

// --- Coverage --------------------------------------------------------------------------------

void Vek98FlightView_BuildCoverage(uint8_t* out, int32_t width, int32_t height, int32_t left, int32_t top,
                                   int32_t view_width, int32_t view_height, const uint8_t* mask, size_t size)
{
    if (!out || width <= 0 || height <= 0) return;
    // 255 marks a covered pixel and 0 one that shows the 3D picture. Starting fully covered means
    // that just the view's open parts need clearing, and a view origin outside the picture leaves
    // it all covered.
    memset(out, 255, (size_t)width * (size_t)height);
    if (left < 0 || top < 0 || left >= width) return;
    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, mask, size, view_width);
    for (int32_t r = 0; r < view_height && top + r < height; ++r) {
        uint8_t* line = out + (size_t)(top + r) * (size_t)width;
        if (!mask) {
            // No cockpit mask: the whole view shows the Direct3D picture.
            const int32_t end = left + view_width < width ? left + view_width : width;
            memset(line + left, 0, (size_t)(end - left));
            continue;
        }
        if (!Vek98MaskRuns_BeginRow(&reader)) continue;  // the rest stays covered
        Vek98MaskRun run;
        while (Vek98MaskRuns_Next(&reader, &run)) {
            // Runs count from the view's left edge. With left = 20, a run at 10 of length 30 fills
            // columns 30 to 59; in a picture 50 wide it stops at 49.
            int32_t from = left + run.x, to = left + run.x + run.length;
            if (to > width) to = width;
            if (from >= to) continue;
            memset(line + from, run.covered ? 255 : 0, (size_t)(to - from));
        }
    }
}

void Renderer_CopyDirtyRectsToHardwareSurface(void)
{
    const int32_t w = g_surfaceWidth, h = g_surfaceHeight;
    if (w <= 0 || h <= 0) return;
    uint8_t* coverage = Vek98Display_ReserveCockpitCoverage((uint32_t)w * (uint32_t)h);
    // Without a coverage buffer the composition is skipped for this frame.
    if (!coverage) return;
    size_t size = 0;
    const uint8_t* mask = Vek98Spans_CockpitMask(&size);
    Vek98FlightView_BuildCoverage(coverage, w, h, (int32_t)displaycorner_columns, (int32_t)displaycorner_lines,
                                  pixelswide, pixelsdeep, mask, size);
    if (!g_lpRenderSurface || !g_flightOffscreenSurface) return;
    // The position is in pixels: a 640 x 480 picture in an 800 x 600 display goes to (80, 60). The
    // coverage map has one byte per pixel, so its row length is w.
    NimbraDx5_ComposeSurfaceOverRenderTarget(g_lpRenderSurface, (g_displayWidth - w) >> 1, (g_displayHeight - h) >> 1,
                                             g_flightOffscreenSurface, coverage, w);
}

namespace {

// Fits the game's slot, which takes no result, by dropping the one from the depth buffer clear.
void clear_frame_buffers(void) { (void)RenderScene_ClearFrameBuffers(); }

}  // namespace

void Vek98FlightView_FillGameCalls(VekGameVek98* calls)
{
    calls->update_screen = Vek98FlightView_Update;
    calls->clear_frame_buffers = clear_frame_buffers;
}
