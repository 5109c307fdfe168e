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

// Which of two overlapping polygon objects is in front, from the depth-sort keys of
// their lowest open faces, their object ids, draw ids and component numbers; returns
// the object id of the one in front.
uint16_t draw_polydepthsort(uint8_t facea, uint16_t a, uint16_t drawida, uint16_t componenta, uint8_t faceb,
                            uint16_t b, uint16_t drawidb, uint16_t componentb);
