/*
 * Draws actors that are plain filled boxes and ties them into the actor system. The type is
 * registered without hooks, so the general actor code takes the rectangle from width and height
 * and stores a new state directly. Allocation names the actor, then passes it to the set-up call
 * that installs the functions and links it.
 */
#include "ravik/xactcust.h"

#include "ravik/xactdelt.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"

uint8_t custom_actor_module_gbl = 0;

void xactcust_Create_Custom_Actor_Module(void)
{
    if (custom_actor_module_gbl)
        return;
    xactor_Create_Actor_Type(XACTOR_TYPE_CUST, nullptr, nullptr);
    custom_actor_module_gbl = 1;
}

void xactcust_Destroy_Custom_Actor_Module(void)
{
    if (!custom_actor_module_gbl)
        return;
    xactor_Destroy_Actor_Type(XACTOR_TYPE_CUST);
    custom_actor_module_gbl = 0;
}

void xactcust_Update_Custom_Actor(RavikActor* actor)
{
    xactor_Move_Actor(actor);
    xactor_Move_Actor_Frame(actor);
}

int16_t xactcust_Draw_Custom_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                   int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!actor || !flag)
        return 0;
    RavikRect r;
    xrect_Set_Rect(&r, x, y, int16_t(x + actor->width), int16_t(y + actor->height));
    xpaint_Paint_Clipped_Rect(&r, actor->colour);
    // Clipping comes after the paint, so the dirty list gets just the part that lies inside the
    // raster.
    if ((actor->flags & XACTOR_DIRTY) && xcanvas_Clip_Rect_To_Raster(&r))
        xdirty_Dirty_Rect(&r);
    return 1;
}

void xactcust_Init_Custom_Actor(RavikActor* actor, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    if (actor)
        xactdelt_Place_Actor(actor, XACTOR_TYPE_CUST, frame, x, y, z, xactcust_Update_Custom_Actor,
                             xactcust_Draw_Custom_Actor);
}

RavikActor* xactcust_Alloc_Custom_Actor(RavikHandle data, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikActor* a = xactor_Alloc_Actor(0);
    if (!a)
        return nullptr;
    // The discard flag stays off, so freeing the actor leaves this handle to its creator.
    a->data = data;
    xactor_Set_Actor_Name(a, XACTOR_TYPE_CUST, "CUSTOM");
    a->flags |= XACTOR_CAPTURE_HIDDEN;
    xactcust_Init_Custom_Actor(a, frame, x, y, z);
    return a;
}
