#include "game/render/xtrans2.h"

uint8_t* xtransdataptr;
