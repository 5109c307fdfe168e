#include "game/render/draw.h"

uint8_t* shipimageptr;
uint8_t* objectblockptr;
uint8_t* componentblockptr;

uint32_t draw_Lockshipfileptrs(uint8_t) { return 0; }
