/*
 * Draws one flight picture: it lays down the backdrop, then walks the object slots and static
 * slots and hands those in view to the drawing routine for their genus. The bitmaps listed on the
 * way are then sorted and drawn, and xtrans2_drawxtrans runs the scan conversion, so the order of
 * calls in VekClassicPicture_Draw matters. During the hyperspace streak states the static slots
 * supply streak positions instead of objects, and the stars are left out.
 */
#include "game/render/vek_classic_picture.h"

#include <cstdlib>
#include <cstring>

#include "game/flight/gate.h"
#include "game/flight/staticobj.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/cockpit/replay.h"
#include "game/render/anim.h"
#include "game/render/backdrp2.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"

VekClassicPictureStats vek_picturestats;
uint16_t dxtticks;

namespace {

// Camera-relative world position of the object being drawn.
void world_delta(const VekObject& o)
{
    // Subtracting as unsigned lets the difference wrap at 32 bits, where signed overflow would be
    // undefined; the cast back gives the signed offset.
    worldx = (int32_t)((uint32_t)o.pos[0] - (uint32_t)camera.eye[0]);
    worldy = (int32_t)((uint32_t)o.pos[1] - (uint32_t)camera.eye[1]);
    worldz = (int32_t)((uint32_t)o.pos[2] - (uint32_t)camera.eye[2]);
}

constexpr uint16_t kPictureParent = 0x3000;
constexpr uint16_t kDebrisSlot = 112;

bool streak_state(void) { return hyperspaceflag == 3 || hyperspaceflag == 5; }

void streak(uint16_t index, int32_t x, int32_t y, int32_t z)
{
    int32_t wx = x * 256, wy = y * 256, wz = z * 256;
    objecteyex = transfm2_geteyex(wx, wy, wz);
    objecteyey = transfm2_geteyey(wx, wy, wz);
    objecteyez = transfm2_geteyez(wx, wy, wz);
    draw_drawhyperstar(index);
    vek_picturestats.streaks++;
}

void draw_objects(void)
{
    bool stop_at_debris = drawdebrisflag == 0 || hyperspaceflag != 0 || mission.training;
    uint16_t end = stop_at_debris ? kDebrisSlot : (uint16_t)VEK_OBJECT_SLOTS;
    for (uint16_t slot = 0; slot < end; slot++) {
        VekObject& o = objects[slot];
        if (o.species == 0) continue;
        if (slot == camera.follow && !camera.external && !replayviewmode) continue;
        int32_t size = o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0;
        if (o.genus <= 5 || o.genus == 14) {
            vek_getobjecteyexyz(slot);
            int64_t x = std::llabs(objecteyex), y = std::llabs(objecteyey), z = objecteyez;
            // The 64-bit x, y and z keep the sums from overflowing. With size 100 and z 50, x 240
            // passes (140 < 150) and x 250 is culled (150 is not below 150); z is culled from
            // 25600 on. A species past the table has size 0 and fails, because z would have to be
            // both negative and positive.
            bool visible = z / 256 < size && z + size > 0 && x - size < z + size && y - size < z + size;
            if (!visible) {
                vek_picturestats.culled++;
                continue;
            }
            world_delta(o);
            objectsize = size;
            fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
            if (o.genus == 14) {
                // The gate is drawn with lightflag off, and the old value is put back so that the
                // objects after it keep their lighting.
                uint8_t keep = lightflag;
                lightflag = 0;
                gate_drawtraininggate(slot);
                lightflag = keep;
            } else {
                vek_MakeLocalLights(slot);
                draw_drawcomplexobject(slot);
                localLightCnt = 0;
            }
            vek_picturestats.craft++;
        } else if (o.genus == 6 || o.genus == 7 || o.genus == 11 || o.genus == 13) {
            if (!vek_checkobjecteyexyz(slot, (uint16_t)size)) {
                vek_picturestats.culled++;
                continue;
            }
            world_delta(o);
            fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
            if (o.genus <= 7) {
                draw_drawlaser(slot);
                vek_picturestats.projectiles++;
            } else {
                anim_drawverysimpleobject(slot);
                vek_picturestats.simple++;
            }
        }
    }
}

void draw_statics(void)
{
    if (streak_state()) {
        int32_t n = hyperspacedetail < 0 ? 0 : hyperspacedetail > VEK_STATIC_SLOTS ? (int32_t)VEK_STATIC_SLOTS : hyperspacedetail;
        for (int32_t k = 0; k < n; k++) {
            // Species is not checked here, so empty static slots give streaks too. With n = 10,
            // ten slots give two streaks and the first five give two more, 30 in total.
            const VekStaticObject& s = staticobjects[k];
            streak((uint16_t)k, s.pos[0], s.pos[1], s.pos[2]);
            streak((uint16_t)k, s.pos[0], s.pos[1], -s.pos[2]);
            if (k < n / 2) {
                streak((uint16_t)k, -s.pos[0] / 2, s.pos[1], -s.pos[2] / 2);
                streak((uint16_t)k, -s.pos[0] / 4, s.pos[1], s.pos[2] / 4);
            }
        }
        return;
    }
    bool high = VekFlightTiming_IsHighRate();
    // At the high rate mines turn on the frames that are due at the legacy rate, by the
    // compatibility ticks; otherwise they turn in each call by frameticks.
    bool turn = !high || VekFlightTiming_LegacyDue();
    int32_t t = high ? VekFlightTiming_CompatibilityTicks() : frameticks;
    for (uint16_t k = 0; k < VEK_STATIC_SLOTS; k++) {
        VekStaticObject& s = staticobjects[k];
        if (s.species == 0 || s.type < 8 || s.type > 11) continue;
        uint16_t size = s.species < VEK_SPECIES_COUNT ? species_table[s.species].size : 0;
        if (!vek_checkstaticobjecteyexyz(s.pos[0], s.pos[1], s.pos[2], size)) continue;
        // Mines turn as they are drawn, slower groups of 16 turning less about one axis
        // and more about the other.
        if (turn && s.species >= 100 && s.species <= 105) {
            // For slot 20 and t 16, g is 1: roll gains 1, heading 3 and pitch 2 * 16 / 32 = 1. The
            // uint8_t cast wraps the angles at 256.
            int32_t g = k / 16;
            s.roll = (uint8_t)(s.roll + g * t / 16);
            s.heading = (uint8_t)(s.heading + (4 - g) * t / 16);
            s.pitch = (uint8_t)(s.pitch + (k / 8) * t / 32);
        }
        static_drawstaticobject(k);
        vek_picturestats.statics++;
    }
}

}  // namespace

void VekClassicPicture_Draw(void)
{
    vek_picturestats = {};
    // The drop counters run on from picture to picture, so their start values are kept and
    // subtracted at the end.
    uint32_t dropped = trace2_droppedfaces, bad = drawpol_badshapes + draw_badshapes;
    uint32_t dropped_bitmaps = anim_bitmapsdropped;
    if (fullupdateflag) {
        logbuf2_clearbuffer();
        xtrans2_clearruntable();
        fullupdateflag = 0;
    }
    xtrans2_initxtrans();
    // Read after xtrans2_initxtrans and before drawing, so the later differences cover this
    // picture's edges; a null pointer at either end gives a count of 0.
    VekScanEdge* headers = trace2_newedgeheader;
    VekScanEdgeStep* records = trace2_newedgeinfo;
    parentobject = kPictureParent;
    backdrp2_backdrop();
    numbitmaps = 0;
    draw_objects();
    draw_statics();
    vek_picturestats.bitmaps = numbitmaps;
    anim_sort_and_draw_bitmaps();
    vek_picturestats.flats = flatobjnum;
    vek_picturestats.headers = headers && trace2_newedgeheader ? (uint32_t)(trace2_newedgeheader - headers) : 0;
    vek_picturestats.records = records && trace2_newedgeinfo ? (uint32_t)(trace2_newedgeinfo - records) : 0;
    // Books the ticks up to here first, so that the reading after the conversion covers the
    // conversion alone.
    tickcounter = (uint16_t)(tickcounter + xtimer_Time_Elapsed());
    xtrans2_drawxtrans();
    dxtticks = xtimer_Time_Elapsed();
    tickcounter = (uint16_t)(tickcounter + dxtticks);
    deepspacecolor = 251;
    if (!streak_state()) rtsvga2_drawstars();
    vek_picturestats.dropped_faces = trace2_droppedfaces - dropped;
    vek_picturestats.bad_shapes = drawpol_badshapes + draw_badshapes - bad;
    vek_picturestats.dropped_bitmaps = anim_bitmapsdropped - dropped_bitmaps;
}
