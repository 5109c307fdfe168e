// RAW actors: a delta image expanded once into an opaque raster and drawn with plain
// row copies. A raw image is the 8-byte header of the delta image it came from
// (x1, y1, x2, y2) followed by w x h bytes, w = x2 - x1 + 1, h = y2 - y1 + 1, rows top to
// bottom with pitch w. The raster's first byte is the picture's top-left pixel (image
// column x1, row y1) and is drawn at (x + x1, y + y1), where the picture's rectangle
// lies; pixels no row covered are 0 and are copied like any other. Main thread only.
#pragma once

#include "ravik/xactor.h"

extern uint8_t raw_actor_module_gbl;

void xactraw_Create_Raw_Actor_Module(void);
void xactraw_Destroy_Raw_Actor_Module(void);
void xactraw_Get_Raw_Actor_Frame(RavikActor* actor, RavikRect* out);
void xactraw_Update_Raw_Actor(RavikActor* actor);
int16_t xactraw_Draw_Raw_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                               int16_t flag);
int16_t xactraw_Draw_Clipped_Raw(RavikHandle handle, int16_t x, int16_t y, int16_t dirty);

// The expansion of a delta image of `size` bytes into a new raw-image handle; 0 for
// null data, a picture with no pixels or over 16 MiB, or no memory. Row pixels outside
// the picture's rectangle are dropped.
RavikHandle decompress_delta(const uint8_t* image, uint32_t size);
// Expands the image of the handle and frees it (also on failure); the new handle or 0.
RavikHandle xactraw_Uncompress_Delta_Data(RavikHandle image);

RavikActor* xactraw_Res_Raw_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// The image handle is consumed; the actor owns the raw image. Null when the expansion
// fails.
RavikActor* xactraw_Alloc_Raw_Actor(RavikHandle image, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// False when the expansion fails (the actor is then left without picture).
bool xactraw_Init_Raw_Actor(RavikActor* actor, RavikHandle image, const RavikRect* frame, int16_t x, int16_t y,
                            int16_t z);
