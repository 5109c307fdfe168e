// The classic flight picture of one frame, once the eye matrix and camera are set: the
// backdrops, every visible object and static object (or the hyperspace streaks), the
// billboards farthest first, the scan conversion into the picture and the stars. What
// the frame used and dropped is counted for the harnesses. Main thread only.
#pragma once

#include <cstdint>

struct VekClassicPictureStats {
    int32_t craft, projectiles, simple, statics, streaks;  // drawn
    int32_t culled;                                        // objects outside the view
    int32_t bitmaps;                                       // billboards listed
    uint32_t flats, headers, records;                      // flat ids, edge headers and rows used
    uint32_t dropped_faces, dropped_bitmaps, bad_shapes;
};
extern VekClassicPictureStats vek_picturestats;
// The flight ticks the last scan conversion took; they and the ticks before it are
// added to tickcounter.
extern uint16_t dxtticks;

// Draws the picture with the current camera (camera.eye, the eye matrix).
void VekClassicPicture_Draw(void);
