/*
 * Implements actors that show one picture at a time from an array of 16-bit frame handles, with
 * the actor's state as the index. The resource loader builds that array and fills in the frame
 * count and bounds, then the shared initialiser measures the current frame and places the actor
 * with its update and draw functions. Each update moves the actor, wraps the state into the frame
 * count and measures again if the frame changed. Drawing looks up the handle for the current
 * state.
 */
#include "ravik/xactanim.h"

#include "ravik/ravik_host.h"
#include "ravik/xactdelt.h"
#include "ravik/xres.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Non-zero while the actor type is registered, which makes repeated create or destroy calls
// harmless.
uint8_t anim_actor_module_gbl = 0;

namespace {

// The picture rectangle of one frame handle; empty for none or a frame marked without
// picture (x1 or y1 = -1).
void frame_rect(RavikHandle handle, RavikRect* out)
{
    xactdelt_Image_Rect(handle, out);
    const uint8_t* image = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    if (!image || xmemhdl_Get_Handle_Size(handle) < 8)
        return;
    // The first two words are little-endian and signed, so the bytes FF FF read as -1 and mark a
    // frame without picture.
    int16_t x1 = int16_t(image[0] | (image[1] << 8)), y1 = int16_t(image[2] | (image[3] << 8));
    if (x1 == -1 || y1 == -1)
        xrect_Clear_Rect(out);
}

void size_from_frame(RavikActor* a)
{
    RavikRect r;
    xactanim_Get_Anim_Actor_Frame(a, &r);
    a->width = int16_t(r.right - r.left);
    a->height = int16_t(r.bottom - r.top);
}

// Frees the frames before the array that lists them. A zero entry is a frame without picture or
// one that was never loaded, and is skipped.
void free_frames(RavikHandle array, int32_t count)
{
    uint8_t* entries = static_cast<uint8_t*>(xmemhdl_Lock_Handle(array));
    for (int32_t i = 0; entries && i < count; i++) {
        RavikHandle h;
        memcpy(&h, entries + 2 * i, sizeof h);
        if (h)
            xmemhdl_Free_Handle(h);
    }
    xmemhdl_Free_Handle(array);
}

} // namespace

void xactanim_Create_Anim_Actor_Module(void)
{
    if (anim_actor_module_gbl)
        return;
    xactor_Create_Actor_Type(XACTOR_TYPE_ANIM, xactanim_Get_Anim_Actor_Frame, xactanim_Set_Anim_Actor_State);
    anim_actor_module_gbl = 1;
}

void xactanim_Destroy_Anim_Actor_Module(void)
{
    if (!anim_actor_module_gbl)
        return;
    xactor_Destroy_Actor_Type(XACTOR_TYPE_ANIM);
    anim_actor_module_gbl = 0;
}

void xactanim_Get_Anim_Actor_Frame(RavikActor* actor, RavikRect* out)
{
    if (!out)
        return;
    xrect_Clear_Rect(out);
    if (actor)
        frame_rect(xactor_Get_Actor_Array_Data(actor, actor->state), out);
}

void xactanim_Set_Anim_Actor_State(RavikActor* actor, int16_t state, int16_t fraction)
{
    if (!actor)
        return;
    // The state is stored as given; wrapping it into the frame count is left to the next update.
    // Measuring comes last because it reads the new state.
    actor->state = state;
    actor->state_fraction = fraction;
    size_from_frame(actor);
}

void xactanim_Update_Anim_Actor(RavikActor* a)
{
    if (!a)
        return;
    int16_t before = a->state;
    xactor_Move_Actor(a);
    xactor_Move_Actor_Frame(a);
    xactor_Move_Actor_State(a);
    int32_t c = a->frame_count;
    // Without frames the state is held at 0, which also keeps a zero count out of the remainder
    // below.
    if (c <= 0) {
        a->state = 0;
    } else {
        // The remainder keeps the sign of the state, so negative results are shifted up: with 5
        // frames, state 7 becomes 2 and state -1 becomes 4.
        int32_t s = a->state % c;
        a->state = int16_t(s < 0 ? s + c : s);
    }
    if (a->state != before)
        size_from_frame(a);
}

int16_t xactanim_Draw_Anim_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                 int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!actor || !flag)
        return 0;
    // A frame with no handle ends here, so it is neither emitted nor drawn.
    RavikHandle handle = xactor_Get_Actor_Array_Data(actor, actor->state);
    if (!handle)
        return 0;
    xactor_emit_draw(actor, x, y);
    return xactdelt_Draw_Actor_Picture(actor, handle, x, y);
}

void xactanim_Get_Anim_Actor_Bounds(RavikActor* actor, RavikRect* out)
{
    if (!out)
        return;
    xrect_Clear_Rect(out);
    // Joins the rectangles of all frames, so the bounds do not depend on the current state; frames
    // without picture add nothing.
    for (int16_t i = 0; actor && i < actor->frame_count; i++) {
        RavikRect r;
        frame_rect(xactor_Get_Actor_Array_Data(actor, i), &r);
        if (!xrect_Empty_Rect(&r))
            xrect_Enclose_Rect(out, &r);
    }
}

void xactanim_Init_Anim_Actor(RavikActor* a, RavikHandle frames, const RavikRect* frame, int16_t x, int16_t y,
                              int16_t z)
{
    if (!a)
        return;
    // The array is attached before measuring, since the size comes from a lookup through the
    // actor. The frame count is not set here.
    a->frame_array = frames;
    a->type = XACTOR_TYPE_ANIM;
    size_from_frame(a);
    xactdelt_Place_Actor(a, XACTOR_TYPE_ANIM, frame, x, y, z, xactanim_Update_Anim_Actor, xactanim_Draw_Anim_Actor);
}

RavikActor* xactanim_Alloc_Anim_Actor(RavikHandle frames, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    // If no actor can be allocated, the frames handle is left untouched for the caller.
    RavikActor* a = xactor_Alloc_Actor(0);
    if (!a)
        return nullptr;
    xactanim_Init_Anim_Actor(a, frames, frame, x, y, z);
    return a;
}

namespace {

// Why an ANIM resource is refused, logged once per refusal.
void refuse_anim(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void refuse_anim(const char* name, const char* format, ...)
{
    char reason[160];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    // At most eight characters of the name are read, so it needs no terminator when it fills all
    // eight.
    ravik_host_log(2, "ANIM '%.8s' refused: %s\n", name ? name : "", reason);
}

} // namespace

RavikActor* xactanim_Res_Anim_Actor(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z)
{
    RavikActor* a = xactor_Alloc_Actor(0);
    if (!a) {
        refuse_anim(name, "no memory for the actor");
        return nullptr;
    }
    RavikResFile* res = xres_Open_Resource_Data(XACTOR_TYPE_ANIM, name);
    if (!res) {
        xactor_Free_Actor(a);
        return nullptr;
    }
    // The count is taken as signed, so a stored word of 40000 becomes -25536 and is refused like
    // 0.
    int16_t count = int16_t(xres_Read_Resource_Word(res));
    // Two bytes per frame, cleared so that after a failure part way through, the entries not yet
    // reached read as 0 and free_frames skips them.
    RavikHandle array = count > 0 ? xmemhdl_Alloc_Clear_Handle(uint32_t(count) * 2, 0) : 0;
    bool ok = array != 0;
    if (count <= 0)
        refuse_anim(name, "it has %d frames", int(count));
    else if (!ok)
        refuse_anim(name, "no memory for %d frames", int(count));
    for (int16_t i = 0; ok && i < count; i++) {
        // A size that cannot be read is a cut resource, not a frame without picture.
        uint8_t le[4];
        if (!xres_Read_Resource_Buffer_Data(res, le, 4)) {
            refuse_anim(name, "frame %d of %d is cut short before its size", int(i), int(count));
            ok = false;
            break;
        }
        int32_t size = int32_t(uint32_t(le[0]) | (uint32_t(le[1]) << 8) | (uint32_t(le[2]) << 16) |
                               (uint32_t(le[3]) << 24));
        RavikHandle h = 0;
        // A size of 0 is valid: the entry stays 0 and the frame has no picture.
        if (size != 0) {
            // Noted before the read so that a refusal can report how many bytes the frame had
            // available.
            int64_t left = res->open_remaining;
            h = xres_Read_Resource_Data(res, size, 0);
            ok = h != 0;
            if (!ok && (size < 0 || size > left))
                refuse_anim(name, "frame %d of %d bytes does not fit the %lld bytes left", int(i), int(size),
                            (long long)left);
            else if (!ok)
                refuse_anim(name, "frame %d of %d bytes could not be read", int(i), int(size));
        }
        uint8_t* entries = static_cast<uint8_t*>(xmemhdl_Lock_Handle(array));
        // After a failed read the handle is 0, so storing it gives the cleanup nothing extra to
        // free.
        memcpy(entries + 2 * i, &h, sizeof h);
    }
    xres_Close_Resource_Data(res);
    // One bad frame rejects the whole actor: the frames loaded so far, the array and the actor are
    // all released.
    if (!ok) {
        free_frames(array, count);
        xactor_Free_Actor(a);
        return nullptr;
    }
    xactor_Set_Actor_Name(a, XACTOR_TYPE_ANIM, name);
    a->flags |= XACTOR_DISCARD;
    a->frame_count = count;
    a->frame_array = array;
    // Needs the frame count and array set just above, because it visits every frame through the
    // actor.
    xactanim_Get_Anim_Actor_Bounds(a, &a->bounds);
    xactanim_Init_Anim_Actor(a, array, frame, x, y, z);
    return a;
}
