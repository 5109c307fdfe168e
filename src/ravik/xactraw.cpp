/*
 * Turns run-coded delta images into flat rasters and draws them as actors by copying rows into the
 * drawing buffer. An image comes from a DELT resource or from a caller's handle, is expanded once,
 * and the result becomes the actor's picture, with its bounds and size taken from the kept header.
 * At draw time the actor callback reports the drawing for capture, then clips the picture to the
 * canvas raster and copies what is left. Drawing relies on the shared buffer and canvas clip being
 * set beforehand.
 */
#include "ravik/xactraw.h"

#include "ravik/xactdelt.h"
#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"
#include "ravik/xdirty.h"
#include "ravik/xres.h"

#include <algorithm>
#include <cstring>

uint8_t raw_actor_module_gbl = 0;

namespace {

// Also keeps the pixel count plus header well inside 32 bits, so the allocation size in
// decompress_delta cannot wrap.
enum : int64_t { RAW_MAX_PIXELS = 16 * 1024 * 1024 };

} // namespace

void xactraw_Create_Raw_Actor_Module(void)
{
    if (raw_actor_module_gbl)
        return;
    xactor_Create_Actor_Type(XACTOR_TYPE_RAW, xactraw_Get_Raw_Actor_Frame, nullptr);
    raw_actor_module_gbl = 1;
}

void xactraw_Destroy_Raw_Actor_Module(void)
{
    if (!raw_actor_module_gbl)
        return;
    xactor_Destroy_Actor_Type(XACTOR_TYPE_RAW);
    raw_actor_module_gbl = 0;
}

void xactraw_Get_Raw_Actor_Frame(RavikActor* actor, RavikRect* out)
{
    // The delta helper works here because a raw image keeps the delta header at its start.
    if (out)
        xactdelt_Image_Rect(actor ? actor->data : 0, out);
}

void xactraw_Update_Raw_Actor(RavikActor* actor)
{
    xactor_Move_Actor(actor);
    xactor_Move_Actor_Frame(actor);
}

int16_t xactraw_Draw_Raw_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                               int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!actor || !flag || !actor->data)
        return 0;
    // Reported before clipping, so a capture record goes out even if the copy below then finds
    // nothing to draw.
    xactor_emit_draw(actor, x, y);
    return xactraw_Draw_Clipped_Raw(actor->data, x, y, (actor->flags & XACTOR_DIRTY) ? 1 : 0);
}

int16_t xactraw_Draw_Clipped_Raw(RavikHandle handle, int16_t x, int16_t y, int16_t dirty)
{
    const uint8_t* raw = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    RavikDeltaHeader h;
    if (!xdelta_Read_Header(raw, xmemhdl_Get_Handle_Size(handle), &h))
        return 0;
    int32_t w = int32_t(h.x2) - h.x1 + 1, ht = int32_t(h.y2) - h.y1 + 1;
    // The sides can each reach 65536, so the product is taken in 64 bits. The size test is what
    // keeps the row copies inside the handle.
    if (w <= 0 || ht <= 0 || int64_t(w) * ht + XDELTA_HEADER_SIZE > xmemhdl_Get_Handle_Size(handle))
        return 0;
    RavikRect whole, r;
    // x2 and y2 are inclusive while the rectangle's right and bottom are exclusive, hence the + 1:
    // x = 10, x1 = -3, x2 = 4 gives 7 to 15, 8 pixels wide.
    xrect_Set_Rect(&whole, int16_t(x + h.x1), int16_t(y + h.y1), int16_t(x + h.x2 + 1), int16_t(y + h.y2 + 1));
    r = whole;
    if (!xcanvas_Clip_Rect_To_Raster(&r) || !draw_buff_gbl)
        return 0;
    // The raster clip never reaches past the drawing buffer, but the buffer is checked
    // anyway: the copy trusts these bounds.
    RavikRect buffer;
    xrect_Set_Rect(&buffer, 0, 0, draw_w_gbl, draw_h_gbl);
    if (!xrect_Clip_Rect(&r, &buffer))
        return 0;
    const uint8_t* pixels = raw + XDELTA_HEADER_SIZE;
    // Clipping at the left or top must also move the source start. A picture 8 wide at left -5,
    // clipped at 0, has skip 5 and count 3, so columns 5 to 7 land at 0 to 2.
    int32_t skip = r.left - whole.left, skipped_rows = r.top - whole.top, count = r.right - r.left;
    for (int32_t i = 0; i < r.bottom - r.top; i++)
        memcpy(draw_buff_gbl + int64_t(r.top + i) * draw_w_gbl + r.left,
               pixels + int64_t(skipped_rows + i) * w + skip, size_t(count));
    // Only the clipped area is marked, and only after pixels were really copied.
    if (dirty)
        xdirty_Dirty_Rect(&r);
    return 1;
}

RavikHandle decompress_delta(const uint8_t* image, uint32_t size)
{
    RavikDeltaHeader h;
    if (!xdelta_Read_Header(image, size, &h))
        return 0;
    int32_t w = int32_t(h.x2) - h.x1 + 1, ht = int32_t(h.y2) - h.y1 + 1;
    if (w <= 0 || ht <= 0 || int64_t(w) * ht > RAW_MAX_PIXELS)
        return 0;
    RavikHandle out = xmemhdl_Alloc_Clear_Handle(uint32_t(w * ht + XDELTA_HEADER_SIZE), 0);
    uint8_t* raw = static_cast<uint8_t*>(xmemhdl_Lock_Handle(out));
    if (!raw)
        return 0;
    memcpy(raw, image, XDELTA_HEADER_SIZE);
    uint8_t* pixels = raw + XDELTA_HEADER_SIZE;
    const uint8_t* cur = image + XDELTA_HEADER_SIZE;
    const uint8_t* end = image + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        int32_t v = int32_t(row.y) - h.y1, u = int32_t(row.x) - h.x1;
        if (v < 0 || v >= ht)
            continue;
        // Trims the row to the picture in row-relative positions. With u = -2, row.n = 10 and w =
        // 6, from is 2 and to is 8, which fills columns 0 to 5.
        int32_t from = std::max<int32_t>(0, -u), to = std::min<int32_t>(row.n, w - u);
        if (to > from)
            xdelta_Put_Row_Span(&row, from, to, pixels + (int64_t(v) * w + u + from), 1, XDELTA_COPY, 0);
    }
    return out;
}

RavikHandle xactraw_Uncompress_Delta_Data(RavikHandle image)
{
    RavikHandle out = decompress_delta(static_cast<const uint8_t*>(xmemhdl_Lock_Handle(image)),
                                       xmemhdl_Get_Handle_Size(image));
    // Must follow the expansion, which reads directly from this handle's memory.
    xmemhdl_Free_Handle(image);
    return out;
}

bool xactraw_Init_Raw_Actor(RavikActor* a, RavikHandle image, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    if (!a) {
        xmemhdl_Free_Handle(image);
        return false;
    }
    RavikHandle raw = xactraw_Uncompress_Delta_Data(image);
    a->data = raw;
    // The expanded image belongs to this actor alone, so freeing the actor has to free it too.
    a->flags |= XACTOR_DISCARD;
    RavikRect r;
    xactdelt_Image_Rect(raw, &r);
    a->bounds = r;
    a->width = int16_t(r.right - r.left);
    a->height = int16_t(r.bottom - r.top);
    xactdelt_Place_Actor(a, XACTOR_TYPE_RAW, frame, x, y, z, xactraw_Update_Raw_Actor, xactraw_Draw_Raw_Actor);
    return raw != 0;
}

RavikActor* xactraw_Alloc_Raw_Actor(RavikHandle image, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikActor* a = xactor_Alloc_Actor(0);
    if (!a) {
        xmemhdl_Free_Handle(image);
        return nullptr;
    }
    if (!xactraw_Init_Raw_Actor(a, image, frame, x, y, z)) {
        // xactor_Free_Actor does not unlink, so the actor is taken off the list first; otherwise
        // the list could keep a pointer to freed memory.
        xactor_Free_Actor_From_System(a);
        xactor_Free_Actor(a);
        return nullptr;
    }
    return a;
}

RavikActor* xactraw_Res_Raw_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikResFile* res = xres_Find_File_With_Resource(XACTOR_TYPE_DELT, name);
    int32_t offset = 0, length = 0;
    if (!res || !xres_Get_Resource_Offset(res, XACTOR_TYPE_DELT, name, &offset, &length))
        return nullptr;
    RavikHandle image = xres_Load_Resource_Data(res, offset, length, 0);
    if (!image)
        return nullptr;
    // The image handle is given up here, so a null result needs no cleanup.
    RavikActor* a = xactraw_Alloc_Raw_Actor(image, frame, x, y, z);
    // The resource is looked up as DELT, but the actor is named under RAW, the type it now has.
    if (a)
        xactor_Set_Actor_Name(a, XACTOR_TYPE_RAW, name);
    return a;
}
