#include "game/render/logbuf2.h"

uint8_t* buffer_ptr;

void logbuf2_selectbuffer(uint8_t* pixels) { buffer_ptr = pixels; }
