#include "game/render/vek_flight_resolution.h"

uint16_t flightResolution = 0;
uint8_t perspShift = 8;
