// CUST actors: a box of the actor's width and height filled with its colour, or
// whatever draw function the game installs. The data handle is the creator's; the
// library does not use it. Main thread only.
#pragma once

#include "ravik/xactor.h"

extern uint8_t custom_actor_module_gbl;

void xactcust_Create_Custom_Actor_Module(void);
void xactcust_Destroy_Custom_Actor_Module(void);
void xactcust_Update_Custom_Actor(RavikActor* actor);
// Fills (x, y, x + width, y + height) with the actor's colour; 1 (0 for a zero flag).
int16_t xactcust_Draw_Custom_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                   int16_t y, int16_t flag);
// Named "custom", not owned, hidden from render capture; width and height stay 0 until
// the caller sets them.
RavikActor* xactcust_Alloc_Custom_Actor(RavikHandle data, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
void xactcust_Init_Custom_Actor(RavikActor* actor, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
