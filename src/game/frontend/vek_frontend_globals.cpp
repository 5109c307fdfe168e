/*
 * Gives the shared display settings storage and starting values, including resolution choice 1.
 */
#include "game/frontend/vek_frontend_globals.h"

uint16_t frontResolution = 0;
int32_t f_res = 1;
uint16_t bpflightflag = 0;
