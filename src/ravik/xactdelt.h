// DELT actors: one delta image per actor (a DELT resource or the caller's handle), and
// the four actor-level delta draw calls shared with the ANIM type. Each draw call picks
// the unclipped drawer when the picture lies wholly inside the raster clip and the
// clipped one otherwise, optionally adds the drawn area to the dirty list, and returns
// 1 when it drew, 0 when the handle was empty, nothing was visible or the drawer
// refused. Main thread only.
#pragma once

#include "ravik/xactor.h"

extern uint8_t delta_actor_module_gbl;

void xactdelt_Create_Delta_Actor_Module(void);
void xactdelt_Destroy_Delta_Actor_Module(void);

int16_t xactdelt_Draw_Clipped_Delta(RavikHandle handle, int16_t x, int16_t y, int16_t dirty);
int16_t xactdelt_Draw_Flipped_Clipped_Delta(RavikActor* actor, RavikHandle handle, int16_t x, int16_t y, int16_t dirty);
int16_t xactdelt_Draw_Scaled_Clipped_Delta(RavikActor* actor, RavikHandle handle, int16_t x, int16_t y, int16_t dirty);
// The colour stands between x and y.
int16_t xactdelt_Draw_Color_Clipped_Delta(RavikHandle handle, int16_t x, int16_t colour, int16_t y, int16_t dirty);
// Scale, else mirror, else silhouette, else plain, with the actor's dirty flag.
int16_t xactdelt_Draw_Actor_Picture(RavikActor* actor, RavikHandle handle, int16_t x, int16_t y);

void xactdelt_Get_Delta_Actor_Frame(RavikActor* actor, RavikRect* out);
void xactdelt_Update_Delta_Actor(RavikActor* actor);
int16_t xactdelt_Draw_Delta_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                  int16_t y, int16_t flag);

// The actor owns the loaded image and is named after the resource; null when the
// resource is missing or cannot be loaded, or no actor can be allocated.
RavikActor* xactdelt_Res_Delta_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// Over the caller's image, not owned; empty name.
RavikActor* xactdelt_Alloc_Delta_Actor(RavikHandle image, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// Sets up an existing actor the same way; the discard flag is left as it is.
void xactdelt_Init_Delta_Actor(RavikActor* actor, RavikHandle image, const RavikRect* frame, int16_t x, int16_t y,
                               int16_t z);

// The picture rectangle (x1, y1, x2 + 1, y2 + 1) of the image in a handle; empty for
// none or a block shorter than the header.
void xactdelt_Image_Rect(RavikHandle handle, RavikRect* out);
// Installs the kind's functions, position, depth and frame, and (re)links the actor
// into the list. Used by every actor type's set-up.
void xactdelt_Place_Actor(RavikActor* actor, uint32_t type, const RavikRect* frame, int16_t x, int16_t y, int16_t z,
                          RavikActorUpdateFunction update, RavikActorDrawFunction draw);
