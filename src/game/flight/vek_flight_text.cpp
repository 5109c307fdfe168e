/*
 * Storage for the 256-entry colour table that flight text lookups read.
 */
#include "game/flight/vek_flight_text.h"

uint8_t color_remap_table[256];
