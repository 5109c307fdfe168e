// The VEK98 flight view: one flight frame's camera, the depth-sorted render list of
// objects and statics, the scene renderer's frame around them, and, with Direct3D,
// the software-drawn cockpit laid over the Direct3D picture through its coverage mask.
// Main thread only.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstddef>
#include <cstdint>

// The render list: at most 184 objects, sorted by ascending eye depth before drawing.
enum : int32_t { VEK98_RENDER_LIST = 184, VEK98_STATIC_HANDLE = 0x3800 };
struct Vek98RenderEntry {
    int32_t depth;   // eye-space z
    int32_t handle;  // an object slot, or VEK98_STATIC_HANDLE + a static index
    Vek98RenderEntry* next;
};
extern Vek98RenderEntry* g_renderObjectListEntries;
extern int32_t g_renderObjectListCount;
extern Vek98RenderEntry* g_renderListHead;
// Flight ticks the last view spent on its 3D drawing (timing display).
extern uint16_t oxtticks;

void RenderList_Reset(void);
// Puts the object at the front of the list; nothing once 184 are queued.
void RenderList_QueueObject(int32_t handle, int32_t depth);
// Stable bottom-up merge sort of the links: equal depths keep their list order.
void RenderList_SortDepthAscending(void);

// Draws one flight view.
void Vek98FlightView_Update(void);
// Sets worldx/y/z and objecteyex/y/z of an object slot (and a craft's eye position).
void vek_getobjecteyexyz_vek98(uint16_t slot);

// Builds the coverage mask of a width x height surface whose 3D view (view_width x
// view_height at column `left`, row `top`) is described by the cockpit's run-length
// mask (`size` bytes; null: nothing of the view is covered): 255 where the software
// picture covers, 0 where the Direct3D picture shows.
void Vek98FlightView_BuildCoverage(uint8_t* out, int32_t width, int32_t height, int32_t left, int32_t top,
                                   int32_t view_width, int32_t view_height, const uint8_t* mask, size_t size);

// The flight view's slots of the game's VEK98 calls.
void Vek98FlightView_FillGameCalls(VekGameVek98* calls);
