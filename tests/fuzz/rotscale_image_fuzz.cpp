// Random bytes drawn as a rotated and scaled image into a small window at a random
// angle, scale and anchor: a bad image must draw nothing, and drawing must stay inside
// the draw buffer, the picture and the scan converter's stores. The first eight bytes
// choose the angle, the scale, the anchor and the pixel aspect.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/rotscale.h"
#include "game/render/support/image_builder.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/vek_flight_resolution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    ScanRig rig(40, 30, 8, 6, 4000, 4000);
    GuardedDrawBuffer buffer(40, 30);
    yAspect = data[7] & 1 ? 59578 : 0;
    bytesPerPixel = 1;
    rotscale_linedata_built = 0;
    rig.begin();
    uint16_t angle = (uint16_t)(data[0] | data[1] << 8);
    uint16_t scale = (uint16_t)((data[2] | data[3] << 8) & 0x7FF);
    int32_t x = (int8_t)data[4], y = (int8_t)data[5];
    std::vector<uint8_t> image(data + 8, data + size);
    if (data[6] & 1) {
        // The bytes as run data behind a well-formed header, so the row walk is reached.
        ImageBuilder ib((data[6] >> 1) & 7, (int8_t)data[4], (int8_t)data[5]);
        for (size_t i = 8; i < size; i++) ib.code(data[i]);
        std::vector<uint16_t> colours(256);
        for (int i = 0; i < 256; i++) colours[i] = (uint16_t)i;
        image = ib.colours(colours).build((uint16_t)(data[6] >> 4), (uint16_t)(data[7] >> 1));
    }
    rotscale_preparefastdraw(angle);
    rotscale_preparecolor(image.data(), (uint32_t)image.size());
    rotscale_rotatescaleimage(x, y, scale, image.data(), (uint32_t)image.size());
    rig.draw();
    if (!rig.frame_intact() || !buffer.guards_intact()) __builtin_trap();
    yAspect = 0;
    return 0;
}
