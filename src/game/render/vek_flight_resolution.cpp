/*
 * Starts the perspective at the 320x200 values, with no display mode set.
 */
#include "game/render/vek_flight_resolution.h"

uint16_t flightResolution = 0;
uint8_t perspShift = 8;
int32_t perspFactor = 256;
uint32_t halfPerspFactor = 128;
uint16_t yAspect = 59578;
