// The classic star field: points on three faces of a cube centred on the eye (mirrored
// behind it), each grid point jittered by one of the 125 lattice offsets of the frame,
// drawn after the scene only on pixels that still show empty space. Last frame's star
// pixels that moved are erased; a 512-slot hash set spares those that stay. 8-bit
// picture only. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { RTSVGA2_MAX_STARS = 768, RTSVGA2_STAR_HASH = 512 };

// Set when the whole picture was redrawn this frame: last frame's stars need no erasing.
extern uint8_t fullupdateflag;
// The lists being written this frame and last frame's (little-endian u32 offsets ended by
// 0xFFFFFFFF, in starposbuf1 and starposbuf2).
extern uint8_t* newstarptr;
extern uint8_t* oldstarptr;
extern uint32_t starhashtable[RTSVGA2_STAR_HASH];
// Grid points examined, stars collected, drawn and erased by the last call.
extern int32_t rtsvga2_starpoints, rtsvga2_starscollected, rtsvga2_starsdrawn, rtsvga2_starserased;

// One frame of the star field into the classic picture (vgapointer, lineaddressVGA).
void rtsvga2_drawstars(void);
// ---- The VEK98 star field: floats, redrawn every frame, 8-bit or 16-bit pixels ----
enum : int32_t { RTSVGA2_VEK98_STARS = 3072 };
extern uint16_t g_vek98StarColor16[RTSVGA2_VEK98_STARS];
extern uint8_t g_vek98StarColor8[RTSVGA2_VEK98_STARS];
extern uint8_t g_vek98StarPositionIndex[RTSVGA2_VEK98_STARS];
extern uint8_t g_starColor16Initialized, g_starColor8Initialized, g_starColor8Allocated, g_starPositionsInitialized;
// Stars examined and drawn by the last VEK98 call.
extern int32_t rtsvga2_vek98starpoints, rtsvga2_vek98starsdrawn;
// One frame of the VEK98 star field into the picture at vgapointer (pitch g_surfacePitch,
// g_flight16bppBytesPerPixel bytes a pixel): n = 32 / stardetaillevel grid points a
// side on each of the three faces, strictly inside the view, only on empty space.
void rtsvga2_drawstars_vek98(void);
// Clears the colour tables' marks: the next frame makes them again from the current
// palette (flight start, renderer switch).
void Vek98StarColors_Invalidate(void);

// Empties both lists and the hash set and forgets the VEK98 tables (start-up and tests).
void rtsvga2_stars_reset(void);
