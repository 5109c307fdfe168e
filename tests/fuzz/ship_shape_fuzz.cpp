// Random bytes drawn as a species shape (several components with levels of detail, an
// order tree and hinges) into a small window, then put through the front-most test
// against a second object of the same shape: every read must stay inside the shape,
// drawing inside the picture and the stores. The first eight bytes choose the pose, the
// distance, the detail mode, the hinge angle, the craft bytes and the draw id.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    FlightWorld_Reset();
    ScanRig rig(40, 30, 8, 6, 4000, 4000);
    fview_reset();
    drawpol_reset();
    draw_reset();
    memset(&camera, 0, sizeof camera);
    std::vector<uint8_t> shape(data + 8, data + size);
    char why[128];
    draw_checkshipshape(shape.data(), (uint32_t)shape.size(), why, sizeof why);
    RavikHandle h = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    if (h <= 0) return 0;
    species_table[5].shape_handle = (uint16_t)h;
    species_table[5].size = 200;
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    lightflag = 1;
    lightX = -12000, lightY = -18000, lightZ = 24000;
    uint16_t slot = data[4] & 1 ? 2 : 40;
    VekObject& o = objects[slot];
    o.species = 5;
    o.heading = (uint16_t)(data[0] << 8), o.pitch = (uint16_t)(data[1] << 8), o.roll = (uint16_t)(data[2] << 8);
    o.matrixdirty = 1;
    fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
    objects[4] = o;
    objects[4].pos[0] = (int32_t)(int8_t)data[3] * 64;
    int32_t z = (int32_t)(int8_t)data[3] * 16;
    camera.eye[1] = -z;
    objecteyez = z, worldy = z;
    shipdetailvalue = (int16_t)(data[5] % 3) - 1;
    shipdetailpolycnt = 12;
    mission.training = data[5] >> 7;
    if (slot < VEK_CRAFT_SLOTS) {
        memset(crafts[slot].component_angle, data[6], sizeof crafts[slot].component_angle);
        for (int i = 0; i < 40; i++) crafts[slot].component_state[i] = (uint8_t)((data[7] >> (i % 8)) & 1) * 2;
        crafts[slot].component_state[data[7] % 40] = (uint8_t)(data[7] % 26);
    }
    currenttargetcomp = data[7] & 15;
    gouraudflag = 0x40;
    drawmarkingsflag = 1;
    rig.begin();
    draw_drawcomplexobject(slot);
    rig.draw();
    if (!rig.frame_intact()) __builtin_trap();
    for (uint8_t face : {(uint8_t)0, data[6]}) {
        draw_polydepthsort(face, 1, slot, data[7], face, 2, 4, data[6]);
        draw_polydepthsort(face, 1, (uint16_t)(0x7000 + slot), data[6], face, 2, 0x7004, data[7]);
    }
    xmemhdl_Free_Handle(h);
    species_table[5].shape_handle = 0;
    drawmarkingsflag = 0;
    gouraudflag = 0;
    drawpol_reset();
    draw_reset();
    fview_reset();
    FlightWorld_Reset();
    return 0;
}
