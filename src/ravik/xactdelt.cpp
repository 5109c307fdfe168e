/*
 * Draws delta images for actors and sets up the actors that show a single one. A draw starts from
 * the actor's position, picks one of four picture modes, reads the image header to find the
 * covered rectangle, and tests that against the raster clip before calling a drawer. Set-up takes
 * bounds and size from the same header and then links the actor; the mirrored and scaled modes
 * rely on those fields, so they must match the picture.
 */
#include "ravik/xactdelt.h"

#include "ravik/xcanvas.h"
#include "ravik/xcolor.h"
#include "ravik/xdelta.h"
#include "ravik/xdirty.h"
#include "ravik/xflip.h"
#include "ravik/xres.h"
#include "ravik/xscale.h"

uint8_t delta_actor_module_gbl = 0;

namespace {

// The image of a handle: header and rows with their size; false for none.
bool lock_image(RavikHandle handle, RavikDeltaHeader* header, const uint8_t** rows, uint32_t* size)
{
    // The size handed back counts the bytes after the header. On failure rows and size are left
    // unset, so callers must return without using them.
    const uint8_t* image = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    uint32_t total = xmemhdl_Get_Handle_Size(handle);
    if (!xdelta_Read_Header(image, total, header))
        return false;
    *rows = image + XDELTA_HEADER_SIZE;
    *size = total - XDELTA_HEADER_SIZE;
    return true;
}

void dirty_clipped(RavikRect r)
{
    if (xcanvas_Clip_Rect_To_Raster(&r))
        xdirty_Dirty_Rect(&r);
}

} // namespace

void xactdelt_Create_Delta_Actor_Module(void)
{
    if (delta_actor_module_gbl)
        return;
    // The frame hook lets the general actor code ask for the picture rectangle; without a state
    // hook a new state is simply stored.
    xactor_Create_Actor_Type(XACTOR_TYPE_DELT, xactdelt_Get_Delta_Actor_Frame, nullptr);
    delta_actor_module_gbl = 1;
}

void xactdelt_Destroy_Delta_Actor_Module(void)
{
    if (!delta_actor_module_gbl)
        return;
    xactor_Destroy_Actor_Type(XACTOR_TYPE_DELT);
    delta_actor_module_gbl = 0;
}

int16_t xactdelt_Draw_Clipped_Delta(RavikHandle handle, int16_t x, int16_t y, int16_t dirty)
{
    RavikDeltaHeader h;
    const uint8_t* rows;
    uint32_t size;
    if (!lock_image(handle, &h, &rows, &size))
        return 0;
    RavikRect whole, r;
    // The header's x2 and y2 are the last covered column and row, while rectangles end one past
    // them. With x = 10, x1 = -3 and x2 = 4 the rectangle runs from 7 to 15, eight columns.
    xrect_Set_Rect(&whole, int16_t(x + h.x1), int16_t(y + h.y1), int16_t(x + h.x2 + 1), int16_t(y + h.y2 + 1));
    r = whole;
    if (!xcanvas_Clip_Rect_To_Raster(&r))
        return 0;
    // A rectangle unchanged by clipping means the whole picture is visible, so the drawer without
    // clipping can be used.
    if (xrect_Equal_Rect(&r, &whole))
        xdelta_Delta_Image(x, y, rows, size);
    else
        xdelta_Delta_Clip(x, y, rows, size);
    if (dirty)
        xdirty_Dirty_Rect(&r);
    return 1;
}

int16_t xactdelt_Draw_Color_Clipped_Delta(RavikHandle handle, int16_t x, int16_t colour, int16_t y, int16_t dirty)
{
    RavikDeltaHeader h;
    const uint8_t* rows;
    uint32_t size;
    if (!lock_image(handle, &h, &rows, &size))
        return 0;
    RavikRect whole, r;
    xrect_Set_Rect(&whole, int16_t(x + h.x1), int16_t(y + h.y1), int16_t(x + h.x2 + 1), int16_t(y + h.y2 + 1));
    // This variant fetches the clip itself because the clipped colour drawer takes its limits as
    // arguments. They are inclusive, hence the minus one on right and bottom.
    xcanvas_Get_Raster_Clip(&r);
    if (!xrect_Clip_Rect(&r, &whole))
        return 0;
    if (xrect_Equal_Rect(&r, &whole))
        xcolor_Delta_Color_Image(rows, size, x, y, colour);
    else
        xcolor_Delta_Color_Clip(rows, size, x, y, r.left, r.top, int16_t(r.right - 1), int16_t(r.bottom - 1), colour);
    if (dirty)
        xdirty_Dirty_Rect(&r);
    return 1;
}

int16_t xactdelt_Draw_Flipped_Clipped_Delta(RavikActor* actor, RavikHandle handle, int16_t x, int16_t y, int16_t dirty)
{
    RavikDeltaHeader h;
    const uint8_t* rows;
    uint32_t size;
    if (!actor || !lock_image(handle, &h, &rows, &size))
        return 0;
    // Mirroring maps column c to mx - c, within the actor's bounds and not the picture's own box,
    // so pictures of different sizes keep their place relative to each other. Bounds from 0 to 10
    // give mx = 9; a picture covering columns 2 to 5 then lands on 4 to 7.
    int32_t mx = int32_t(actor->bounds.left) + actor->bounds.right - 1;
    int32_t my = int32_t(actor->bounds.top) + actor->bounds.bottom - 1;
    bool fx = (actor->flags & XACTOR_FLIP_X) != 0, fy = (actor->flags & XACTOR_FLIP_Y) != 0;
    // Mirroring swaps the edges: the old last column becomes the new first one. All four values
    // here are inclusive, unlike the right and bottom of the clip they are tested against.
    int32_t left = fx ? x + mx - h.x2 : x + h.x1, right = fx ? x + mx - h.x1 : x + h.x2;
    int32_t top = fy ? y + my - h.y2 : y + h.y1, bottom = fy ? y + my - h.y1 : y + h.y2;
    RavikRect clip;
    xcanvas_Get_Raster_Clip(&clip);
    if (left >= clip.right || top >= clip.bottom || right < clip.left || bottom < clip.top)
        return 0;
    if (left >= clip.left && top >= clip.top && right < clip.right && bottom < clip.bottom)
        xflip_Delta_Flip(rows, size, x, y, int16_t(mx), int16_t(my), fx, fy);
    else
        xflip_Delta_Clip_Flip(rows, size, x, y, int16_t(mx), int16_t(my), fx, fy, clip.left, clip.top,
                              int16_t(clip.right - 1), int16_t(clip.bottom - 1));
    if (dirty) {
        RavikRect r;
        xrect_Set_Rect(&r, int16_t(left), int16_t(top), int16_t(right + 1), int16_t(bottom + 1));
        dirty_clipped(r);
    }
    return 1;
}

int16_t xactdelt_Draw_Scaled_Clipped_Delta(RavikActor* actor, RavikHandle handle, int16_t x, int16_t y, int16_t dirty)
{
    RavikDeltaHeader h;
    const uint8_t* rows;
    uint32_t size;
    if (!actor || !lock_image(handle, &h, &rows, &size))
        return 0;
    int16_t w = actor->width, ht = actor->height, ox = 0, oy = 0;
    // Of the actor types, just DELT passes its picture corner to the scaler; for others the offset
    // stays 0.
    if (actor->type == XACTOR_TYPE_DELT)
        xactor_Get_Actor_Offset(actor, &ox, &oy);
    // A scale of 256 is full size. The picture grows or shrinks around its centre: width 40 at
    // scale 512 gives sw = 80, and X moves 20 pixels left of x.
    int32_t sw = int32_t(w) * actor->scale_x / 256, sh = int32_t(ht) * actor->scale_y / 256;
    int32_t X = x - (sw - w) / 2, Y = y - (sh - ht) / 2;
    RavikRect clip;
    xcanvas_Get_Raster_Clip(&clip);
    if (X >= clip.right || Y >= clip.bottom || X + sw < clip.left || Y + sh < clip.top)
        return 0;
    if (!xscale_Scale_Delta_Clip(rows, size, int16_t(X), int16_t(Y), w, ht, ox, oy, actor->scale_x, actor->scale_y,
                                 clip.left, clip.top, int16_t(clip.right - 1), int16_t(clip.bottom - 1)))
        return 0;
    if (dirty) {
        RavikRect r;
        // The dirty area is one pixel wider and taller than the computed size.
        xrect_Set_Rect(&r, int16_t(X), int16_t(Y), int16_t(X + sw + 1), int16_t(Y + sh + 1));
        dirty_clipped(r);
    }
    return 1;
}

int16_t xactdelt_Draw_Actor_Picture(RavikActor* a, RavikHandle handle, int16_t x, int16_t y)
{
    // The first matching mode wins and modes do not combine: the scaled call passes on neither
    // mirror nor colour, and the mirrored call passes on no colour.
    int16_t dirty = (a->flags & XACTOR_DIRTY) ? 1 : 0;
    if (a->scale_x != 256 || a->scale_y != 256)
        return xactdelt_Draw_Scaled_Clipped_Delta(a, handle, x, y, dirty);
    if (a->flags & (XACTOR_FLIP_X | XACTOR_FLIP_Y))
        return xactdelt_Draw_Flipped_Clipped_Delta(a, handle, x, y, dirty);
    if (a->flags & XACTOR_ONE_COLOUR)
        return xactdelt_Draw_Color_Clipped_Delta(handle, x, a->colour, y, dirty);
    return xactdelt_Draw_Clipped_Delta(handle, x, y, dirty);
}

void xactdelt_Image_Rect(RavikHandle handle, RavikRect* out)
{
    RavikDeltaHeader h;
    const uint8_t* image = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    if (!xdelta_Read_Header(image, xmemhdl_Get_Handle_Size(handle), &h)) {
        xrect_Clear_Rect(out);
        return;
    }
    xrect_Set_Rect(out, h.x1, h.y1, int16_t(h.x2 + 1), int16_t(h.y2 + 1));
}

void xactdelt_Place_Actor(RavikActor* a, uint32_t type, const RavikRect* frame, int16_t x, int16_t y, int16_t z,
                          RavikActorUpdateFunction update, RavikActorDrawFunction draw)
{
    a->type = type;
    if (frame)
        a->frame = *frame;
    // The fractions restart at 0, and the previous position becomes the new one, so placing an
    // actor does not count as movement. A null frame keeps the rectangle the actor already has.
    xactor_Set_Actor_Pos(a, x, y, 0, 0);
    // The depth must be set before the actor is linked, because the list insertion sorts by it.
    a->z_plane = z;
    a->update = update;
    a->draw = draw;
    // Joining twice would corrupt the list.
    xactor_Free_Actor_From_System(a);
    xactor_Add_Actor_To_System(a);
}

void xactdelt_Get_Delta_Actor_Frame(RavikActor* actor, RavikRect* out)
{
    if (out)
        xactdelt_Image_Rect(actor ? actor->data : 0, out);
}

void xactdelt_Update_Delta_Actor(RavikActor* actor)
{
    xactor_Move_Actor(actor);
    xactor_Move_Actor_Frame(actor);
}

int16_t xactdelt_Draw_Delta_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                  int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!actor || !flag || !actor->data)
        return 0;
    // The render record goes out before the picture is clipped, so it is emitted even when nothing
    // turns out to be visible.
    xactor_emit_draw(actor, x, y);
    return xactdelt_Draw_Actor_Picture(actor, actor->data, x, y);
}

void xactdelt_Init_Delta_Actor(RavikActor* a, RavikHandle image, const RavikRect* frame, int16_t x, int16_t y,
                               int16_t z)
{
    if (!a)
        return;
    // The handle is stored without releasing an earlier one; whoever reuses an actor must deal
    // with the old image first.
    a->data = image;
    RavikRect r;
    xactdelt_Image_Rect(image, &r);
    a->bounds = r;
    a->width = int16_t(r.right - r.left);
    a->height = int16_t(r.bottom - r.top);
    xactdelt_Place_Actor(a, XACTOR_TYPE_DELT, frame, x, y, z, xactdelt_Update_Delta_Actor, xactdelt_Draw_Delta_Actor);
}

RavikActor* xactdelt_Alloc_Delta_Actor(RavikHandle image, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikActor* a = xactor_Alloc_Actor(0);
    if (!a)
        return nullptr;
    xactdelt_Init_Delta_Actor(a, image, frame, x, y, z);
    return a;
}

RavikActor* xactdelt_Res_Delta_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikResFile* res = xres_Find_File_With_Resource(XACTOR_TYPE_DELT, name);
    int32_t offset = 0, length = 0;
    if (!res || !xres_Get_Resource_Offset(res, XACTOR_TYPE_DELT, name, &offset, &length))
        return nullptr;
    RavikHandle image = xres_Load_Resource_Data(res, offset, length, 0);
    if (!image)
        return nullptr;
    RavikActor* a = xactor_Alloc_Actor(0);
    // No actor has taken over the image yet, so it must be freed here.
    if (!a) {
        xmemhdl_Free_Handle(image);
        return nullptr;
    }
    xactor_Set_Actor_Name(a, XACTOR_TYPE_DELT, name);
    // Marks the loaded image as owned, so that freeing the actor frees it too.
    a->flags |= XACTOR_DISCARD;
    xactdelt_Init_Delta_Actor(a, image, frame, x, y, z);
    return a;
}
