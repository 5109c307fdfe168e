// The renderer's access to the classic shape data of a species. Until the shape store
// is built no classic shape counts as loaded.
#pragma once

#include <cstdint>

// The header and component records of the last shape made addressable.
extern uint8_t* shipimageptr;
extern uint8_t* objectblockptr;
extern uint8_t* componentblockptr;

// Makes the classic shape of the species addressable; returns 6 x its entry count, or
// 0 (pointers unchanged) when the shape is not loaded.
uint32_t draw_Lockshipfileptrs(uint8_t species);
