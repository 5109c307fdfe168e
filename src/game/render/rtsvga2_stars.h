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
// Empties both lists and the hash set (start-up and tests).
void rtsvga2_stars_reset(void);
