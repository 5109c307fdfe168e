#include "game/render/rtsvga2.h"

namespace {
void no_routine(void) {}
void no_palette(const uint8_t*, uint16_t, uint16_t) {}
} // namespace

void (*blank)(void) = no_routine;
void (*unblank)(void) = no_routine;
void (*buildpalette)(const uint8_t* colours, uint16_t first, uint16_t count) = no_palette;
void (*clearwindow)(void) = no_routine;

void rtsvga2_saveboxVGA(uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
void rtsvga2_restoreboxVGA(const uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
void rtsvga2_saveboxVGA_vek98(uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
void rtsvga2_restoreboxVGA_vek98(const uint8_t*, int32_t, int32_t, int32_t, int32_t) {}
