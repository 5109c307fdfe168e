// Random bytes drawn as a polygon model shape into a small window: the shape check must
// refuse what would read outside the shape, and drawing must stay inside the picture
// and the stores. The first six bytes choose the pose and the distance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    ScanRig rig(40, 30, 8, 6, 4000, 4000);
    fview_reset();
    drawpol_reset();
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    lightflag = 1;
    lightX = -12000, lightY = -18000, lightZ = 24000;
    fview_newcalcrotate((uint16_t)(data[2] << 8), (uint16_t)(data[1] << 8), (uint16_t)(data[0] << 8), 0, nullptr);
    gouraudflag = 0x40;
    drawmarkingsflag = 1;
    localLightCnt = 1;
    localLights[0][0] = 50, localLights[0][1] = -40, localLights[0][2] = 30, localLights[0][3] = data[3];
    rig.begin();
    parentobject = data[4] & 1 ? 0x7003 : 3;
    int32_t z = (int32_t)(int8_t)data[5] * 16;
    std::vector<uint8_t> shape(data + 6, data + size);
    color = 9;
    drawpol_drawpolyobject(shape.data(), (uint32_t)shape.size(), 0, 0, z);
    rig.draw();
    if (!rig.frame_intact()) __builtin_trap();
    localLightCnt = 0;
    drawmarkingsflag = 0;
    gouraudflag = 0;
    drawpol_reset();
    fview_reset();
    return 0;
}
