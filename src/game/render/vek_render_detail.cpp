/*
 * Defines the renderer's detail switches as plain globals, whose start values hold until something
 * overwrites them.
 */
#include "game/render/vek_render_detail.h"

// Start values: the highest detail.
uint8_t gouraudflag = 64;
int16_t shipdetailvalue = -1;
int16_t shipdetailpolycnt = 16;
int16_t starshipdetail = 4;
int16_t drawmarkingsflag = 1;
uint8_t drawbackdropflag = 1;
uint8_t drawdebrisflag = 1;
int16_t stardetaillevel = 1;
int16_t hyperspacedetail = 50;
