// The classic picture of a flight frame: the camera of the frame, then the picture.
#include <cstdint>

#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_classic_picture.h"
#include "game/render/vek_billboard_capture.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"

namespace {

// The eye behind the followed object along the view's forward axis.
void chase_eye(const VekObject& o)
{
    int32_t size = o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0;
    int64_t d = (int64_t)camera.external_distance + 4 * (size / 4);
    if (hyperspaceflag == 4 || hyperspaceflag == 6) {
        camera.eye[0] = camera.eye[1] = camera.eye[2] = 0;
        return;
    }
    // The rows of the eye matrix are the eye images of the world axes: the view's
    // forward axis in world coordinates is their third column.
    camera.eye[0] = (int32_t)(o.pos[0] - ((int64_t)worldeyeA3 * d >> 15));
    camera.eye[1] = (int32_t)(o.pos[1] - ((int64_t)worldeyeB3 * d >> 15));
    camera.eye[2] = (int32_t)(o.pos[2] - ((int64_t)worldeyeC3 * d >> 15));
}

}  // namespace

void VekFlightPicture_PlaceCamera(void)
{
    if (replayviewmode) {
        replay_calcreplayview();
        return;
    }
    // The threat view: the camera on the line from the player to the followed object,
    // unless the stick steers a free camera.
    if (camera.target_view && !camera.steering) {
        panel_pointcamera(camera.follow, 0);
        return;
    }
    VekObject* followed = camera.follow < VEK_OBJECT_SLOTS ? &objects[camera.follow] : nullptr;
    if (!followed) {
        // Free camera: look at the player from where the camera stands.
        if (hyperspaceflag == 0 && pstate.object) {
            const VekObject& p = *pstate.object;
            trig2_ctop(p.pos[0] - camera.eye[0], p.pos[1] - camera.eye[1], p.pos[2] - camera.eye[2]);
            camera.heading = trig2_xyangle;
            camera.pitch = trig2_zangle;
            camera.roll = 0;
        }
        fview_newcalcview(camera.roll, camera.pitch, camera.heading, 0, (uint16_t)camera.pitch_offset,
                          (uint16_t)camera.heading_offset, nullptr);
        return;
    }
    if (!camera.external) {
        camera.eye[0] = followed->pos[0], camera.eye[1] = followed->pos[1], camera.eye[2] = followed->pos[2];
        // The pilot's head moves the player's eye, except in the tunnel of a jump.
        if (followed == pstate.object && hyperspaceflag != 3 && hyperspaceflag != 5)
            for (int i = 0; i < 3; i++) camera.eye[i] = (int32_t)((uint32_t)camera.eye[i] + (uint32_t)pstate.head[i]);
        fview_newcalcview(followed->roll, followed->pitch, followed->heading, 0, (uint16_t)camera.pitch_offset,
                          (uint16_t)camera.heading_offset, nullptr);
        return;
    }
    VekChaseCamera_Update();
    fview_newcalcview(camera.roll, camera.pitch, camera.heading, 0, (uint16_t)camera.pitch_offset,
                      (uint16_t)camera.heading_offset, nullptr);
    chase_eye(*followed);
}

void vek_updatescreen(void)
{
    ++vek_drawnframes;
    VekBillboardCapture_BeginTick();
    // The VEK98 picture is drawn by its own renderer, which places the camera itself.
    if (VekProfile_UsesVek98Logic()) {
        VekGameVek98_SyncFlightPalette();
        VekGameVek98_UpdateScreen();
        VekFlightSnapshot_RecordCameraBasis();
        return;
    }
    VekFlightPicture_PlaceCamera();
    VekFlightSnapshot_RecordCameraBasis();
    VekClassicPicture_Draw();
}
