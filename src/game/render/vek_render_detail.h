// Detail switches of the classic flight picture, set from the in-flight options
// before a flight and read by the software renderer.
#pragma once

#include <cstdint>

// Gouraud shading: 64 on, 0 off.
extern uint8_t gouraudflag;
// 1 minus the ship detail level 0..2: 1, 0 or -1.
extern int16_t shipdetailvalue;
// 8 plus 4 times the ship detail level: 8, 12 or 16.
extern int16_t shipdetailpolycnt;
// The starship detail level plus 1: 1 to 4.
extern int16_t starshipdetail;
// Whether craft markings, backdrops and debris are drawn: 0 off, 1 on.
extern int16_t drawmarkingsflag;
extern uint8_t drawbackdropflag;
extern uint8_t drawdebrisflag;
// 2 minus the star detail switch: 2 low, 1 high.
extern int16_t stardetaillevel;
// 25 plus 25 times the star detail switch: 25 or 50.
extern int16_t hyperspacedetail;
