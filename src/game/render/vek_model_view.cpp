/*
 * Draws one model alone by pointing the flight renderer's globals at the caller's pixel vector and
 * at a private data block. vekmodelview_begin sets the picture mode, resets the drawing modules,
 * allocates the edge stores and writes the mask; drawing then only queues edges, and
 * vekmodelview_end scans them into the pixels and frees the stores. The two render functions check
 * the mode and the shape before they open a frame, so a refused call leaves picture and globals
 * alone. The ship path also borrows world records and puts them back at the end.
 */
#include "game/render/vek_model_view.h"

#include <cstdio>
#include <cstring>

#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/vek_camera.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "ravik/xvesa.h"

// The globals keep raw pointers into pixels and f.data, so neither vector may be resized or
// destroyed before vekmodelview_end has run.
bool vekmodelview_begin(const VekModelPose& view, std::vector<uint8_t>& pixels, int& width, int& height,
                        VekModelViewFrame& f, char* why, uint32_t whylen)
{
    if (view.mode != 19 && view.mode != 257) {
        snprintf(why, whylen, "mode must be 19 or 257");
        return false;
    }
    bool large = view.mode == 257;
    width = large ? 640 : 320;
    height = large ? 480 : 200;
    pixels.assign((size_t)width * height, 0);
    flightResolution = view.mode;
    screenXRes = (uint16_t)width, screenYRes = (uint16_t)height, screenMemWidth = (uint16_t)width;
    vesa_buff_gbl = pixels.data();
    vesa_bpsl_gbl = (int16_t)width;
    rtsvga2_initgraphVGA();
    // The factor is 1 shifted left by perspShift (512 for 9, 256 for 8) and the half factor is
    // half of it, so the three have to change together.
    perspShift = large ? 9 : 8;
    perspFactor = large ? 512 : 256;
    halfPerspFactor = large ? 256 : 128;
    yAspect = large ? 0 : 59578;
    thicknessMultiple = large ? 2 : 1;
    // These resets come before the new stores are set up: xtrans2_reset drops store locks still
    // held and marks the colour ramps for rebuilding, which xtrans2_clearruntable does below.
    xtrans2_reset();
    transfm2_reset();
    trace2_reset();
    fview_reset();
    drawpol_reset();
    draw_reset();
    f.data.assign(XTRANS2_DATA_BYTES, 0);
    xtransdataptr = f.data.data();
    flightbuf_big_handle = xmemhdl_Alloc_Clear_Handle(XTRANS2_MAX_HEADERS * (uint32_t)sizeof(VekScanEdge), 0);
    flightbuf_small_handle = xmemhdl_Alloc_Clear_Handle(XTRANS2_MAX_RECORDS * (uint32_t)sizeof(VekScanEdgeStep), 0);
    logbuf2_setbufferdimensions((uint16_t)width, (uint16_t)height, 0);
    // With a zero background colour the scan writes nothing where no object lies, so the black
    // there comes from clearing the pixels above.
    deepspacecolor = 0;
    // An offset into the data block, not a pointer; the scan adds it to xtransdataptr.
    maskbufptr = LOGBUF2_MASK_MAIN;
    // Every row visible: one run of the whole width.
    uint8_t* m = f.data.data() + LOGBUF2_MASK_MAIN;
    // Each row is a flag byte (0: the first run is visible) and one run length. Width 320 is
    // stored as 0, 65 (255 + 65) and width 640 as 0, 0, 129 (511 + 129).
    for (int row = 0; row < height; row++) {
        *m++ = 0;
        if (width <= 255) {
            *m++ = (uint8_t)width;
        } else if (width <= 510) {
            *m++ = 0, *m++ = (uint8_t)(width - 255);
        } else {
            *m++ = 0, *m++ = 0, *m++ = (uint8_t)(width - 511);
        }
    }
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    lightflag = 1;
    lightX = -12000, lightY = -18000, lightZ = 24000;
    gouraudflag = 0x40;
    drawmarkingsflag = 1;
    xtrans2_clearruntable();
    // Has to follow the allocations, because it locks both stores and sets the slot pointers from
    // which xtrans2_newheader takes its edges.
    xtrans2_initxtrans();
    return true;
}

// The scan comes first because it still reads the stores, the mask and the picture pointer.
// Gouraud shading and markings are left switched off until the next begin.
void vekmodelview_end(void)
{
    xtrans2_drawxtrans();
    xmemhdl_Free_Handle(flightbuf_big_handle);
    xmemhdl_Free_Handle(flightbuf_small_handle);
    flightbuf_big_handle = flightbuf_small_handle = 0;
    xtransdataptr = nullptr;
    vesa_buff_gbl = nullptr;
    drawmarkingsflag = 0;
    gouraudflag = 0;
    xtrans2_reset();
    drawpol_reset();
    draw_reset();
}

bool vekmodelview_render(std::vector<uint8_t>& shape, const VekModelPose& view, std::vector<uint8_t>& pixels,
                         int& width, int& height, char* why, uint32_t whylen)
{
    if (view.mode != 19 && view.mode != 257) {
        snprintf(why, whylen, "mode must be 19 or 257");
        return false;
    }
    if (!drawpol_checkshape(shape.data(), (uint32_t)shape.size(), why, whylen)) return false;
    VekModelViewFrame f;
    if (!vekmodelview_begin(view, pixels, width, height, f, why, whylen)) return false;
    fview_newcalcrotate(view.roll, view.pitch, view.heading, 0, nullptr);
    // Set after vekmodelview_begin, since xtrans2_initxtrans zeroes parentobject.
    parentobject = 3;
    color = 7;
    drawpol_drawpolyobject(shape.data(), (uint32_t)shape.size(), 0, 0, view.distance);
    vekmodelview_end();
    return true;
}

bool vekmodelview_render_ship(const std::vector<uint8_t>& shape, const VekModelPose& view, uint8_t hinge,
                              std::vector<uint8_t>& pixels, int& width, int& height, char* why, uint32_t whylen)
{
    if (view.mode != 19 && view.mode != 257) {
        snprintf(why, whylen, "mode must be 19 or 257");
        return false;
    }
    if (!draw_checkshipshape(shape.data(), (uint32_t)shape.size(), why, whylen)) return false;
    VekModelViewFrame f;
    if (!vekmodelview_begin(view, pixels, width, height, f, why, whylen)) return false;
    // The shape as species 1 behind a memory handle, drawn as craft slot 3; the world
    // records used are put back afterwards.
    const int slot = VEKMODELVIEW_SLOT, species = VEKMODELVIEW_SPECIES;
    // Saved after the last early return, so each path that changes these records also reaches the
    // code that restores them.
    VekObject keepobject = objects[slot];
    VekCraft keepcraft = crafts[slot];
    VekSpecies keepspecies = species_table[species];
    VekCamera keepcamera = camera;
    uint8_t keeptraining = mission.training;
    RavikHandle handle = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    species_table[species].shape_handle = (uint16_t)handle;
    std::memset(&objects[slot], 0, sizeof(VekObject));
    objects[slot].species = (uint8_t)species;
    objects[slot].heading = view.heading, objects[slot].pitch = view.pitch, objects[slot].roll = view.roll;
    objects[slot].matrixdirty = 1;
    std::memset(&crafts[slot], 0, sizeof(VekCraft));
    for (int c = 0; c < 40; c++) crafts[slot].component_angle[c] = hinge;
    mission.training = 0;
    // The object sits at the world origin and the eye at -distance on y, so its relative position
    // is +distance on y. In eye space that same depth lies on z.
    camera.eye[0] = 0, camera.eye[1] = -view.distance, camera.eye[2] = 0;
    worldx = 0, worldy = view.distance, worldz = 0;
    objecteyex = 0, objecteyey = 0, objecteyez = view.distance;
    fview_newcalcrotate(view.roll, view.pitch, view.heading, 0, &objects[slot]);
    draw_drawcomplexobject((uint16_t)slot);
    vekmodelview_end();
    xmemhdl_Free_Handle(handle);
    objects[slot] = keepobject;
    crafts[slot] = keepcraft;
    species_table[species] = keepspecies;
    camera = keepcamera;
    mission.training = keeptraining;
    // The relative positions are zeroed, not restored to what they held before the call.
    worldx = worldy = worldz = 0;
    objecteyex = objecteyey = objecteyez = 0;
    return true;
}

std::vector<uint8_t> vekmodelview_palette(void)
{
    std::vector<uint8_t> p(768);
    static const uint8_t hues[12][3] = {{63, 0, 0}, {0, 63, 0},  {0, 0, 63},  {63, 63, 0}, {0, 63, 63}, {63, 0, 63},
                                        {63, 32, 0}, {32, 63, 0}, {0, 32, 63}, {63, 0, 32}, {40, 40, 40}, {63, 48, 32}};
    // Scattered colours for the indices below the ramps: index 10 gives 110, 180 and 250 modulo
    // 64, that is 46, 52, 58. Index 0 stays black.
    for (int i = 1; i < 64; i++)
        for (int c = 0; c < 3; c++) p[i * 3 + c] = (uint8_t)((i * (11 + 7 * c)) % 64);
    // Twelve ramps of 16 shades, full hue first. Index 100 is ramp 2, shade 4: blue 63 * 12 / 16 =
    // 47.
    for (int i = 64; i < 256; i++) {
        int ramp = (i - 64) / 16, shade = (i - 64) % 16;
        for (int c = 0; c < 3; c++) p[i * 3 + c] = (uint8_t)(hues[ramp][c] * (16 - shade) / 16);
    }
    return p;
}
