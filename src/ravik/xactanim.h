// ANIM actors: an animation of delta images, one per frame, the frame chosen by the
// actor's state. The ANIM resource body: int16 frame count, then per frame an int32
// byte size and that many bytes of one delta image (size 0: a frame without picture).
// In memory the actor's frame array holds one int16 handle per frame (0 for none).
// Main thread only.
#pragma once

#include "ravik/xactor.h"

extern uint8_t anim_actor_module_gbl;

void xactanim_Create_Anim_Actor_Module(void);
void xactanim_Destroy_Anim_Actor_Module(void);

void xactanim_Get_Anim_Actor_Frame(RavikActor* actor, RavikRect* out);
void xactanim_Set_Anim_Actor_State(RavikActor* actor, int16_t state, int16_t fraction);
// Moves, then steps the state and wraps it into the frame count (0 without frames).
void xactanim_Update_Anim_Actor(RavikActor* actor);
int16_t xactanim_Draw_Anim_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                 int16_t y, int16_t flag);
// The union of the rectangles of the frames that have a picture.
void xactanim_Get_Anim_Actor_Bounds(RavikActor* actor, RavikRect* out);

// Loads every frame; the actor owns them and is named after the resource. Null, with
// everything read so far released, when the resource is missing, its frame count is
// not positive, or a frame cannot be read.
RavikActor* xactanim_Res_Anim_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// Over the caller's frame array, not owned; empty name; frame count 0.
RavikActor* xactanim_Alloc_Anim_Actor(RavikHandle frames, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
void xactanim_Init_Anim_Actor(RavikActor* actor, RavikHandle frames, const RavikRect* frame, int16_t x, int16_t y,
                              int16_t z);
