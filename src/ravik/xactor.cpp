/*
 * Keeps the actors in one linked list, highest z plane first, and provides the passes over it:
 * update, user callbacks, sorting, drawing and render records. What differs between kinds comes
 * from the type table, looked up by code, and from the function pointers in the actor. An actor is
 * allocated unlinked, joins the list later, and must be unlinked before it is freed singly. A
 * changed z plane waits for the next sort, and start and end times act when the update pass meets
 * those frame numbers.
 */
#include "ravik/xactor.h"

#include "ravik/xcanvas.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"

#include <cctype>
#include <cstring>

// Drawing follows list order, so actors with a lower z plane are painted later, over those with a
// higher one.
RavikActor* actor_list_gbl = nullptr;
RavikActorType* actor_type_gbl = nullptr;
// A request to redraw everything, used up by the next draw pass.
int16_t refresh_actors_gbl = 0;
// Set when a z plane changes and cleared by the sort.
int16_t zplane_build_gbl = 0;

namespace {

// The fraction carry of one axis: the whole pixels of the sum move the position, the
// remainder keeps the sum's sign.
void carry(int16_t* position, int16_t* fraction, int16_t speed, int16_t speed_fraction)
{
    // Works in 1/256 pixel. Fraction 200 plus speed fraction 100 makes 300: one extra pixel and 44
    // left over. Division truncates toward zero, so -300 gives -1 and -44.
    int32_t sum = int32_t(*fraction) + speed_fraction;
    *position = int16_t(*position + speed + sum / 256);
    *fraction = int16_t(sum % 256);
}

RavikHandle frame_handle_at(const uint8_t* array, int32_t index)
{
    // Copies the bytes, so the array needs no alignment. The index is not checked here; callers
    // keep it in range.
    RavikHandle h;
    memcpy(&h, array + 2 * index, sizeof h);
    return h;
}

// Frees the owned pictures (with the discard flag) and clears the picture fields.
void release_data(RavikActor* a)
{
    if (a->flags & XACTOR_DISCARD) {
        xmemhdl_Free_Handle(a->data);
        if (a->frame_array) {
            const uint8_t* array = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(a->frame_array));
            int32_t entries = int32_t(xmemhdl_Get_Handle_Size(a->frame_array) / 2);
            // The frame count and the array size can differ, so the loop stops at the smaller of
            // the two.
            for (int32_t i = 0; array && i < a->frame_count && i < entries; i++) {
                RavikHandle h = frame_handle_at(array, i);
                if (h)
                    xmemhdl_Free_Handle(h);
            }
            xmemhdl_Free_Handle(a->frame_array);
        }
    }
    // The fields are cleared even when the pictures are not owned, so a released actor cannot draw
    // or free them again.
    a->data = 0;
    a->frame_array = 0;
    a->frame_count = 0;
}

RavikHandle copy_handle(RavikHandle h)
{
    void* p = xmemhdl_Lock_Handle(h);
    return p ? xmemhdl_Data_To_Handle(p, xmemhdl_Get_Handle_Size(h)) : 0;
}

// The picture offset of the render records: the picture rectangle's corner, mirrored
// within the bounds for flipped actors; the bounds' corner without get_frame.
void picture_offset(const RavikActor* a, int16_t* ox, int16_t* oy)
{
    RavikActorType* t = xactor_Find_Actor_Type(a->type);
    if (!t || !t->get_frame) {
        *ox = a->bounds.left;
        *oy = a->bounds.top;
        return;
    }
    RavikRect r;
    xrect_Clear_Rect(&r);
    // For bounds 0 to 10 and a picture from 2 to 6, the mirrored left edge is 0 + 10 - 6 = 4, the
    // same column the mirrored delta drawer reaches.
    t->get_frame(const_cast<RavikActor*>(a), &r);
    *ox = (a->flags & XACTOR_FLIP_X) ? int16_t(a->bounds.left + a->bounds.right - r.right) : r.left;
    *oy = (a->flags & XACTOR_FLIP_Y) ? int16_t(a->bounds.top + a->bounds.bottom - r.bottom) : r.top;
}

uint16_t render_flags(const RavikActor* a)
{
    // Render records have flag bits of their own, so each one is translated separately and other
    // actor flags stay out of the record.
    uint16_t f = 0;
    if (a->flags & XACTOR_VISIBLE)
        f |= RAVIK_RENDER_VISIBLE;
    if (a->flags & XACTOR_ACTIVE)
        f |= RAVIK_RENDER_ACTIVE;
    if (a->flags & XACTOR_FLIP_X)
        f |= RAVIK_RENDER_FLIP_X;
    if (a->flags & XACTOR_FLIP_Y)
        f |= RAVIK_RENDER_FLIP_Y;
    if (a->flags & XACTOR_ONE_COLOUR)
        f |= RAVIK_RENDER_ONE_COLOUR;
    return f;
}

// The bit argument may be a mask of several flags, which are then set or cleared together. A null
// actor is ignored, and the flag functions below rely on that.
void set_flag(RavikActor* a, uint16_t bit, bool on)
{
    if (!a)
        return;
    if (on)
        a->flags |= bit;
    else
        a->flags &= uint16_t(~bit);
}

int16_t test_flag(const RavikActor* a, uint16_t bit) { return a && (a->flags & bit) ? 1 : 0; }

} // namespace

void xactor_Create_Actor_Module(void)
{
    // The list heads are simply reset and nothing is freed, so this must run before types are
    // registered and actors added.
    actor_list_gbl = nullptr;
    actor_type_gbl = nullptr;
    refresh_actors_gbl = 0;
    zplane_build_gbl = 0;
}

void xactor_Destroy_Actor_Module(void) {}

int16_t xactor_Create_Actor_Type(uint32_t code, void (*get_frame)(RavikActor*, RavikRect*),
                                 void (*set_state)(RavikActor*, int16_t, int16_t))
{
    auto* t = static_cast<RavikActorType*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikActorType)));
    if (!t)
        return 0;
    t->code = code;
    t->get_frame = get_frame;
    t->set_state = set_state;
    // New types go to the front, so a second registration of a code hides the earlier one until it
    // is destroyed. Returns 0 when no memory is left.
    t->next = actor_type_gbl;
    actor_type_gbl = t;
    return 1;
}

void xactor_Destroy_Actor_Type(uint32_t code)
{
    // Walks the links rather than the nodes, so removing the head needs no special case. Just the
    // first entry with the code goes.
    for (RavikActorType** p = &actor_type_gbl; *p; p = &(*p)->next) {
        if ((*p)->code == code) {
            RavikActorType* t = *p;
            *p = t->next;
            xmemptr_Free_System_Pointer(t);
            return;
        }
    }
}

RavikActorType* xactor_Find_Actor_Type(uint32_t code)
{
    for (RavikActorType* t = actor_type_gbl; t; t = t->next)
        if (t->code == code)
            return t;
    return nullptr;
}

// Returns a zeroed record with the extra bytes behind it, not yet in the list. Null when the size
// is too large or memory runs out.
RavikActor* xactor_Alloc_Actor(uint32_t extra)
{
    // System pointers are sized in 16 bits: a larger record would come back short.
    if (extra > 0xFFFFu - sizeof(RavikActor))
        return nullptr;
    auto* a = static_cast<RavikActor*>(xmemptr_Alloc_Clear_System_Pointer(uint32_t(sizeof(RavikActor) + extra)));
    if (!a)
        return nullptr;
    // The actor starts neither visible nor active; it needs a start call or its start frame.
    a->flags = XACTOR_DIRTY | XACTOR_REFRESHABLE | XACTOR_REFRESH;
    a->colour = 15;
    // 256 means full size; a zero left by the cleared memory would scale the picture away.
    a->scale_x = a->scale_y = 256;
    a->prev_scale_x = a->prev_scale_y = 256;
    // The actor starts at frame 0, and with an end of -1 a frame counter that runs upward from 0
    // does not stop it.
    a->start_frame = 0;
    a->end_frame = -1;
    a->film_object = -1;
    return a;
}

void xactor_Add_Actor_To_System(RavikActor* actor)
{
    if (!actor)
        return;
    RavikActor** p = &actor_list_gbl;
    // Stops at the first actor whose plane is not higher, so a newcomer goes ahead of older actors
    // on the same plane and is painted beneath them. Adding a 5 to 9, 5 gives 9, new 5, old 5.
    while (*p && (*p)->z_plane > actor->z_plane)
        p = &(*p)->next;
    actor->next = *p;
    *p = actor;
    actor->id = 0;
}

void xactor_Free_Actor_From_System(RavikActor* actor)
{
    // Unlinks without freeing. An actor that is not in the list is left untouched, so the call may
    // be made before every insertion.
    for (RavikActor** p = &actor_list_gbl; *p; p = &(*p)->next) {
        if (*p == actor) {
            *p = actor->next;
            actor->next = nullptr;
            return;
        }
    }
}

void xactor_Free_Actor(RavikActor* actor)
{
    if (!actor)
        return;
    // The list is not touched here, so a linked actor must be taken out first. The discard flag
    // decides about the pictures, while the extra pointer and handle are released regardless of
    // it.
    release_data(actor);
    xmemptr_Free_System_Pointer(actor->extra_pointer);
    xmemhdl_Free_Handle(actor->extra_handle);
    xmemptr_Free_System_Pointer(actor);
}

int16_t xactor_Free_Actor_Data(RavikActor* actor)
{
    // Releases just the pictures; the actor stays usable and linked. The result is 0 in every
    // case.
    if (actor)
        release_data(actor);
    return 0;
}

void xactor_Free_Actors(RavikActor* actor)
{
    if (!actor)
        return;
    // Frees the given actor and everything behind it in the list, not just the one.
    RavikActor** p = &actor_list_gbl;
    while (*p && *p != actor)
        p = &(*p)->next;
    if (!*p) {
        // Not in the list: nothing follows it.
        xactor_Free_Actor(actor);
        return;
    }
    *p = nullptr;
    // The list was cut before this loop, so it no longer reaches the actors being freed. The next
    // link must be read before its record is gone.
    while (actor) {
        RavikActor* next = actor->next;
        xactor_Free_Actor(actor);
        actor = next;
    }
}

RavikActor* xactor_Ask_Actor_List(void) { return actor_list_gbl; }

RavikActor* xactor_Find_Actor(uint32_t type, const char* name)
{
    if (!name)
        return nullptr;
    // Returns the first match in list order, the one with the highest plane. Case is ignored and
    // characters after the eighth do not count.
    for (RavikActor* a = actor_list_gbl; a; a = a->next) {
        if (a->type != type)
            continue;
        bool match = true;
        for (int i = 0; i < 8; i++) {
            char q = char(tolower(static_cast<unsigned char>(name[i])));
            // The query ended, so the stored name must end here too: "Hero" finds "hero" but not
            // "hero2".
            if (q == 0) {
                match = a->name[i] == 0;
                break;
            }
            if (a->name[i] != q) {
                match = false;
                break;
            }
        }
        if (match)
            return a;
    }
    return nullptr;
}

void xactor_Set_Actor_Name(RavikActor* actor, uint32_t type, const char* name)
{
    if (!actor)
        return;
    actor->type = type;
    // Clearing first leaves no tail of a longer old name. At most eight characters are kept, in
    // lower case, which the search depends on; a null name gives an empty one.
    memset(actor->name, 0, sizeof actor->name);
    for (int i = 0; name && i < 8 && name[i]; i++)
        actor->name[i] = char(tolower(static_cast<unsigned char>(name[i])));
}

void xactor_Copy_Actor_Data(RavikActor* dst, const RavikActor* src)
{
    if (!dst || !src)
        return;
    // The old pictures must go while the target's own discard flag still tells whether it owns
    // them; the flag is then reset. Position, speed, state and times are not copied.
    release_data(dst);
    dst->flags &= uint16_t(~XACTOR_DISCARD);
    dst->type = src->type;
    for (int i = 0; i < 8; i++)
        dst->name[i] = char(tolower(static_cast<unsigned char>(src->name[i])));
    dst->bounds = src->bounds;
    dst->width = src->width;
    dst->height = src->height;
    // Own copies: the source may free its pictures while the copy lives on.
    bool owns = false;
    if (src->data) {
        dst->data = copy_handle(src->data);
        owns = owns || dst->data;
    }
    if (src->frame_array) {
        // The copied array still holds the source's handles, so each entry is replaced by a copy
        // of its picture. Entries past the frame count become 0, which keeps foreign handles out
        // of the new array.
        RavikHandle array = copy_handle(src->frame_array);
        uint8_t* entries = static_cast<uint8_t*>(xmemhdl_Lock_Handle(array));
        int32_t count = int32_t(xmemhdl_Get_Handle_Size(array) / 2);
        for (int32_t i = 0; entries && i < count; i++) {
            RavikHandle h = i < src->frame_count ? copy_handle(frame_handle_at(entries, i)) : 0;
            memcpy(entries + 2 * i, &h, sizeof h);
        }
        if (array) {
            dst->frame_array = array;
            dst->frame_count = src->frame_count;
            owns = true;
        }
    }
    // The copies belong to the target even when the source did not own its pictures.
    if (owns)
        dst->flags |= XACTOR_DISCARD;
}

int16_t xactor_Clip_Actor_To_Actor(RavikActor* actor, const RavikActor* other)
{
    if (!actor || !other)
        return 0;
    // Shrinks the first actor's frame to the overlap; the other actor is not changed.
    return xrect_Clip_Rect(&actor->frame, &other->frame);
}

void xactor_Update_Actors(int32_t frame)
{
    for (RavikActor* a = actor_list_gbl; a; a = a->next) {
        // Frames are compared for equality, so a skipped number misses its start or end. With
        // start 10 and end 20 the actor appears at 10, updates from 11 to 19 and stops at 20.
        // Equal start and end switch it off.
        if (frame == a->start_frame) {
            set_flag(a, XACTOR_VISIBLE | XACTOR_ACTIVE, a->end_frame != a->start_frame);
        } else if (frame == a->end_frame) {
            set_flag(a, XACTOR_VISIBLE | XACTOR_ACTIVE, false);
        } else if (a->update && (a->flags & XACTOR_ACTIVE)) {
            // The next link is read after this call, so an update function must not free its own
            // actor.
            a->update(a);
        }
    }
}

void xactor_User_Actors(int32_t frame)
{
    // Runs for hidden and inactive actors too. Here as well the callback must leave its actor
    // alive and linked.
    for (RavikActor* a = actor_list_gbl; a; a = a->next)
        if (a->user)
            a->user(a, frame);
}

void xactor_Check_Actor_ZPlanes(void)
{
    if (!zplane_build_gbl)
        return;
    xactor_Sort_Actor_ZPlanes();
}

void xactor_Sort_Actor_ZPlanes(void)
{
    // An insertion sort into a new list, highest plane first. Passing equal planes keeps their
    // order, so 5a, 9, 5b becomes 9, 5a, 5b and overlapping actors on one plane do not swap.
    RavikActor* sorted = nullptr;
    RavikActor* a = actor_list_gbl;
    while (a) {
        RavikActor* next = a->next;
        RavikActor** p = &sorted;
        while (*p && (*p)->z_plane >= a->z_plane)
            p = &(*p)->next;
        a->next = *p;
        *p = a;
        a = next;
    }
    actor_list_gbl = sorted;
    zplane_build_gbl = 0;
}

void xactor_Refresh_Actors(void) { refresh_actors_gbl = 1; }

void xactor_Draw_Actors(int16_t full)
{
    // Taking the request into a local and clearing it at once lets a refresh asked for during
    // drawing count for the next pass.
    int16_t base = int16_t(full | refresh_actors_gbl);
    refresh_actors_gbl = 0;
    for (int16_t view = 0; view < 4; view++) {
        RavikRect view_frame;
        // Cleared beforehand, so a view whose frame is not filled in is skipped as empty.
        xrect_Clear_Rect(&view_frame);
        xview_Get_View_Frame(view, &view_frame);
        if (xrect_Empty_Rect(&view_frame))
            continue;
        for (RavikActor* a = actor_list_gbl; a; a = a->next) {
            xtimer_Often();
            if (!a->draw || !(a->flags & XACTOR_VISIBLE))
                continue;
            RavikRect moved, clip;
            if (!xviewadd_Clip_Object_To_View(view, a->z_plane, &a->frame, &moved, &clip))
                continue;
            xcanvas_Set_Drawing_Canvas_Clip(&clip);
            // The draw functions return early on a zero flag, so an actor that is neither
            // refreshable nor marked for refresh is drawn only when a full redraw is on.
            int16_t flag = int16_t(base | (a->flags & (XACTOR_REFRESHABLE | XACTOR_REFRESH)));
            // The actor moves by the same amount as its frame. With x = 30, frame.left = 10 and
            // moved.left = 110 it is drawn at 130.
            a->draw(a, &moved, &clip, int16_t(a->x + moved.left - a->frame.left),
                    int16_t(a->y + moved.top - a->frame.top), flag);
        }
    }
    // Cleared after the last view, since clearing earlier would hide the mark from the remaining
    // views. Actors that were not drawn lose it as well.
    for (RavikActor* a = actor_list_gbl; a; a = a->next)
        a->flags &= uint16_t(~XACTOR_REFRESH);
}

void xactor_Move_Actor(RavikActor* a)
{
    if (!a)
        return;
    // The previous values must be saved before the move, because the render records report both.
    a->prev_scale_x = a->scale_x;
    a->prev_scale_y = a->scale_y;
    a->prev_x = a->x;
    a->prev_y = a->y;
    a->prev_speed_x = a->speed_x;
    a->prev_speed_y = a->speed_y;
    carry(&a->x, &a->x_fraction, a->speed_x, a->speed_x_fraction);
    carry(&a->y, &a->y_fraction, a->speed_y, a->speed_y_fraction);
}

void xactor_Move_Actor_Frame(RavikActor* a)
{
    if (!a)
        return;
    a->frame.top = int16_t(a->frame.top + a->frame_speed[0]);
    a->frame.left = int16_t(a->frame.left + a->frame_speed[1]);
    a->frame.bottom = int16_t(a->frame.bottom + a->frame_speed[2]);
    a->frame.right = int16_t(a->frame.right + a->frame_speed[3]);
}

void xactor_Move_Actor_State(RavikActor* a)
{
    if (a)
        carry(&a->state, &a->state_fraction, a->state_speed, a->state_speed_fraction);
}

void xactor_Set_Actor_Frame(RavikActor* a, const RavikRect* r)
{
    if (a && r)
        a->frame = *r;
}

void xactor_Get_Actor_Frame(RavikActor* a, RavikRect* r)
{
    if (a && r)
        *r = a->frame;
}

void xactor_Set_Actor_Bounds(RavikActor* a, const RavikRect* r)
{
    if (a && r)
        a->bounds = *r;
}

void xactor_Get_Actor_Bounds(RavikActor* a, RavikRect* r)
{
    if (a && r)
        *r = a->bounds;
}

// The frame speeds are kept in rectangle field order (top, left, bottom, right).
void xactor_Set_Actor_Frame_Speed(RavikActor* a, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (!a)
        return;
    // The arguments come as left, top, right, bottom, but are stored in the order the frame move
    // reads them.
    a->frame_speed[0] = top;
    a->frame_speed[1] = left;
    a->frame_speed[2] = bottom;
    a->frame_speed[3] = right;
}

void xactor_Get_Actor_Frame_Speed(RavikActor* a, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom)
{
    if (!a)
        return;
    if (left)
        *left = a->frame_speed[1];
    if (top)
        *top = a->frame_speed[0];
    if (right)
        *right = a->frame_speed[3];
    if (bottom)
        *bottom = a->frame_speed[2];
}

void xactor_Set_Actor_Pos(RavikActor* a, int16_t x, int16_t y, int16_t xf, int16_t yf)
{
    if (!a)
        return;
    a->x = x;
    a->y = y;
    a->x_fraction = xf;
    a->y_fraction = yf;
    // A jump should not look like movement, so the previous position follows and the previous
    // speeds become 0. The current speed and the frame stay as they are.
    a->prev_x = x;
    a->prev_y = y;
    a->prev_speed_x = a->prev_speed_y = 0;
}

void xactor_Get_Actor_Pos(RavikActor* a, int16_t* x, int16_t* y, int16_t* xf, int16_t* yf)
{
    if (!a)
        return;
    if (x)
        *x = a->x;
    if (y)
        *y = a->y;
    if (xf)
        *xf = a->x_fraction;
    if (yf)
        *yf = a->y_fraction;
}

void xactor_Set_Actor_Speed(RavikActor* a, int16_t x, int16_t y, int16_t xf, int16_t yf)
{
    if (!a)
        return;
    a->speed_x = x;
    a->speed_y = y;
    a->speed_x_fraction = xf;
    a->speed_y_fraction = yf;
}

void xactor_Get_Actor_Speed(RavikActor* a, int16_t* x, int16_t* y, int16_t* xf, int16_t* yf)
{
    if (!a)
        return;
    if (x)
        *x = a->speed_x;
    if (y)
        *y = a->speed_y;
    if (xf)
        *xf = a->speed_x_fraction;
    if (yf)
        *yf = a->speed_y_fraction;
}

void xactor_Set_Actor_Size(RavikActor* a, int16_t w, int16_t h)
{
    if (!a)
        return;
    a->width = w;
    a->height = h;
}

void xactor_Get_Actor_Size(RavikActor* a, int16_t* w, int16_t* h)
{
    if (!a)
        return;
    if (w)
        *w = a->width;
    if (h)
        *h = a->height;
}

void xactor_Set_Actor_ZPlane(RavikActor* a, int16_t z)
{
    if (!a)
        return;
    // The actor keeps its place in the list until a check or sort runs, so the new depth does not
    // affect drawing before that.
    a->z_plane = z;
    zplane_build_gbl = 1;
}

void xactor_Get_Actor_ZPlane(RavikActor* a, int16_t* z)
{
    if (a && z)
        *z = a->z_plane;
}

void xactor_Set_Actor_Time(RavikActor* a, int32_t start, int32_t end)
{
    if (!a)
        return;
    // Nothing is shown or hidden here; the update pass acts when its frame number equals one of
    // these.
    a->start_frame = start;
    a->end_frame = end;
}

void xactor_Get_Actor_Time(RavikActor* a, int32_t* start, int32_t* end)
{
    if (!a)
        return;
    if (start)
        *start = a->start_frame;
    if (end)
        *end = a->end_frame;
}

void xactor_Set_Actor_State(RavikActor* a, int16_t state, int16_t fraction)
{
    if (!a)
        return;
    // A type with a state hook takes over completely, and nothing is stored here for it.
    RavikActorType* t = xactor_Find_Actor_Type(a->type);
    if (t && t->set_state) {
        t->set_state(a, state, fraction);
        return;
    }
    a->state = state;
    a->state_fraction = fraction;
}

void xactor_Get_Actor_State(RavikActor* a, int16_t* state, int16_t* fraction)
{
    if (!a)
        return;
    if (state)
        *state = a->state;
    if (fraction)
        *fraction = a->state_fraction;
}

void xactor_Set_Actor_State_Speed(RavikActor* a, int16_t speed, int16_t fraction)
{
    if (!a)
        return;
    a->state_speed = speed;
    a->state_speed_fraction = fraction;
}

void xactor_Get_Actor_State_Speed(RavikActor* a, int16_t* speed, int16_t* fraction)
{
    if (!a)
        return;
    if (speed)
        *speed = a->state_speed;
    if (fraction)
        *fraction = a->state_speed_fraction;
}

void xactor_Set_Actor_Color(RavikActor* a, int16_t colour, int16_t second)
{
    if (!a)
        return;
    // Does not turn on single-colour drawing; the remap call does that, using the same colour
    // field.
    a->colour = colour;
    a->second_colour = second;
}

void xactor_Get_Actor_Color(RavikActor* a, int16_t* colour, int16_t* second)
{
    if (!a)
        return;
    if (colour)
        *colour = a->colour;
    if (second)
        *second = a->second_colour;
}

void xactor_Set_Actor_Remap_Color(RavikActor* a, int16_t colour)
{
    if (!a)
        return;
    a->flags |= XACTOR_ONE_COLOUR;
    a->colour = colour;
}

// Returns the colour field even when single-colour drawing is off; clearing the remap resets the
// flag and keeps the colour.
int16_t xactor_Get_Actor_Remap_Color(RavikActor* a) { return a ? a->colour : 0; }

void xactor_Clear_Actor_Remap_Color(RavikActor* a) { set_flag(a, XACTOR_ONE_COLOUR, false); }

void xactor_Set_Actor_Scale(RavikActor* a, int16_t x, int16_t y)
{
    if (!a)
        return;
    // In 1/256 steps: 128 halves the size, 256 leaves it unchanged.
    a->scale_x = x;
    a->scale_y = y;
}

void xactor_Get_Actor_Scale(RavikActor* a, int16_t* x, int16_t* y)
{
    if (!a)
        return;
    if (x)
        *x = a->scale_x;
    if (y)
        *y = a->scale_y;
}

void xactor_Set_Actor_Flip(RavikActor* a, int16_t flip_x, int16_t flip_y)
{
    set_flag(a, XACTOR_FLIP_X, flip_x != 0);
    set_flag(a, XACTOR_FLIP_Y, flip_y != 0);
}

void xactor_Get_Actor_Flip(RavikActor* a, int16_t* flip_x, int16_t* flip_y)
{
    if (!a)
        return;
    // Hands out the masked flag bit, so callers should test for nonzero, not for 1.
    if (flip_x)
        *flip_x = int16_t(a->flags & XACTOR_FLIP_X);
    if (flip_y)
        *flip_y = int16_t(a->flags & XACTOR_FLIP_Y);
}

void xactor_Set_Actor_Data(RavikActor* a, RavikHandle data)
{
    // The old handle is not released, and the discard flag then applies to the new one.
    if (a)
        a->data = data;
}

RavikHandle xactor_Get_Actor_Data(RavikActor* a) { return a ? a->data : 0; }

void xactor_Set_Actor_Array(RavikActor* a, RavikHandle array)
{
    // The frame count is not updated, though releasing and copying go by it; it must be set to
    // suit the new array.
    if (a)
        a->frame_array = array;
}

RavikHandle xactor_Get_Actor_Array(RavikActor* a) { return a ? a->frame_array : 0; }

void xactor_Set_Actor_Draw_Function(RavikActor* a, RavikActorDrawFunction fn)
{
    if (a)
        a->draw = fn;
}

RavikActorDrawFunction xactor_Get_Actor_Draw_Function(RavikActor* a) { return a ? a->draw : nullptr; }

void xactor_Set_Actor_Update_Function(RavikActor* a, RavikActorUpdateFunction fn)
{
    if (a)
        a->update = fn;
}

RavikActorUpdateFunction xactor_Get_Actor_Update_Function(RavikActor* a) { return a ? a->update : nullptr; }

void xactor_Set_Actor_User_Function(RavikActor* a, RavikActorUserFunction fn)
{
    if (a)
        a->user = fn;
}

RavikActorUserFunction xactor_Get_Actor_User_Function(RavikActor* a) { return a ? a->user : nullptr; }

RavikHandle xactor_Get_Actor_Array_Data(RavikActor* a, int16_t index)
{
    if (!a)
        return 0;
    const uint8_t* array = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(a->frame_array));
    // The index is limited by the size of the array, not by the frame count. The result is 0
    // outside it, and also for a frame without a picture.
    if (!array || index < 0 || uint32_t(index) >= xmemhdl_Get_Handle_Size(a->frame_array) / 2)
        return 0;
    return frame_handle_at(array, index);
}

void xactor_Get_Actor_Offset(RavikActor* a, int16_t* x, int16_t* y)
{
    // The corner is the unmirrored one, unlike the offset used for the render records. Types
    // without a frame hook give 0, 0.
    int16_t ox = 0, oy = 0;
    RavikActorType* t = a ? xactor_Find_Actor_Type(a->type) : nullptr;
    if (t && t->get_frame) {
        RavikRect r;
        xrect_Clear_Rect(&r);
        t->get_frame(a, &r);
        ox = r.left;
        oy = r.top;
    }
    if (x)
        *x = ox;
    if (y)
        *y = oy;
}

void xactor_Get_Actor_Base_Rect(RavikActor* a, RavikRect* rect)
{
    if (!a || !rect)
        return;
    // Relative to the actor's position, and without regard to scale or mirroring.
    RavikActorType* t = xactor_Find_Actor_Type(a->type);
    if (t && t->get_frame) {
        xrect_Clear_Rect(rect);
        t->get_frame(a, rect);
    } else {
        xrect_Set_Rect(rect, 0, 0, a->width, a->height);
    }
}

void xactor_Get_Actor_Rect(RavikActor* a, RavikRect* rect)
{
    if (!a || !rect)
        return;
    xactor_Get_Actor_Base_Rect(a, rect);
    xrect_Offset_Rect(rect, a->x, a->y);
}

void xactor_Get_Actor_Center(RavikActor* a, int16_t* x, int16_t* y)
{
    if (!a)
        return;
    // Counts from the position by half the size; the offset of the picture is not included.
    if (x)
        *x = int16_t(a->x + a->width / 2);
    if (y)
        *y = int16_t(a->y + a->height / 2);
}

void xactor_Get_Actor_Relative_XY(RavikActor* a, const RavikRect* rect, int16_t* x, int16_t* y)
{
    if (!a || !rect)
        return;
    // Gives the position the actor would have if its frame were moved to the rectangle's corner,
    // the same shift the draw pass applies.
    if (x)
        *x = int16_t(rect->left + a->x - a->frame.left);
    if (y)
        *y = int16_t(rect->top + a->y - a->frame.top);
}

void xactor_Show_Actor(RavikActor* a) { set_flag(a, XACTOR_VISIBLE, true); }
void xactor_Hide_Actor(RavikActor* a) { set_flag(a, XACTOR_VISIBLE, false); }
int16_t xactor_Is_Actor_Visible(RavikActor* a) { return test_flag(a, XACTOR_VISIBLE); }
// This flag gates the update call alone; drawing depends on visibility, and the start and end
// frames still change both.
void xactor_Activate_Actor(RavikActor* a) { set_flag(a, XACTOR_ACTIVE, true); }
void xactor_Deactivate_Actor(RavikActor* a) { set_flag(a, XACTOR_ACTIVE, false); }
int16_t xactor_Is_Actor_Active(RavikActor* a) { return test_flag(a, XACTOR_ACTIVE); }
void xactor_Start_Actor(RavikActor* a) { set_flag(a, XACTOR_VISIBLE | XACTOR_ACTIVE, true); }
void xactor_Stop_Actor(RavikActor* a) { set_flag(a, XACTOR_VISIBLE | XACTOR_ACTIVE, false); }
// From here on the actor owns its data, frame array and the frames in it, and freeing the actor
// frees them.
void xactor_Discard_Actor_Data(RavikActor* a) { set_flag(a, XACTOR_DISCARD, true); }
void xactor_Non_Discard_Actor_Data(RavikActor* a) { set_flag(a, XACTOR_DISCARD, false); }
int16_t xactor_Is_Discard_Actor_Data(RavikActor* a) { return test_flag(a, XACTOR_DISCARD); }
void xactor_Dirty_Actor(RavikActor* a) { set_flag(a, XACTOR_DIRTY, true); }
void xactor_Non_Dirty_Actor(RavikActor* a) { set_flag(a, XACTOR_DIRTY, false); }
int16_t xactor_Is_Actor_Dirty(RavikActor* a) { return test_flag(a, XACTOR_DIRTY); }
void xactor_Refreshable_Actor(RavikActor* a) { set_flag(a, XACTOR_REFRESHABLE, true); }
void xactor_Non_Refreshable_Actor(RavikActor* a) { set_flag(a, XACTOR_REFRESHABLE, false); }
int16_t xactor_Is_Actor_Refreshable(RavikActor* a) { return test_flag(a, XACTOR_REFRESHABLE); }
// A mark for one draw pass, which clears it, while refreshable lasts until it is switched off.
void xactor_Refresh_Actor(RavikActor* a) { set_flag(a, XACTOR_REFRESH, true); }
void xactor_Non_Refresh_Actor(RavikActor* a) { set_flag(a, XACTOR_REFRESH, false); }
int16_t xactor_Is_Actor_Refresh(RavikActor* a) { return test_flag(a, XACTOR_REFRESH); }
void xactor_Set_Actor_Flag1(RavikActor* a) { set_flag(a, XACTOR_FLAG1, true); }
void xactor_Clear_Actor_Flag1(RavikActor* a) { set_flag(a, XACTOR_FLAG1, false); }
int16_t xactor_Is_Actor_Flag1(RavikActor* a) { return test_flag(a, XACTOR_FLAG1); }
void xactor_Set_Actor_Flag2(RavikActor* a) { set_flag(a, XACTOR_FLAG2, true); }
void xactor_Clear_Actor_Flag2(RavikActor* a) { set_flag(a, XACTOR_FLAG2, false); }
int16_t xactor_Is_Actor_Flag2(RavikActor* a) { return test_flag(a, XACTOR_FLAG2); }

void xactor_Set_Actor_Render_Capture_Hidden(RavikActor* a, int16_t hidden)
{
    set_flag(a, XACTOR_CAPTURE_HIDDEN, hidden != 0);
}

void xactor_emit_render_state(void)
{
    for (RavikActor* a = actor_list_gbl; a; a = a->next) {
        // Hidden here refers to capture alone: invisible actors are still reported, with the
        // visible flag absent from their record.
        if (a->flags & XACTOR_CAPTURE_HIDDEN)
            continue;
        RavikRenderActor rec;
        xactor_fill_render_state(a, &rec);
        ravik_render_actor(&rec);
    }
}

void xactor_fill_render_state(const RavikActor* a, RavikRenderActor* out)
{
    if (!a || !out)
        return;
    // Clears the whole record, so fields not set below go out as zero.
    memset(out, 0, sizeof *out);
    int16_t ox, oy;
    picture_offset(a, &ox, &oy);
    out->type = a->type;
    memcpy(out->name, a->name, sizeof out->name);
    out->id = a->id;
    out->film_object = a->film_object;
    out->x = int16_t(a->x + ox);
    out->y = int16_t(a->y + oy);
    out->width = a->width;
    out->height = a->height;
    out->z_plane = a->z_plane;
    out->state = a->state;
    out->flags = render_flags(a);
    out->scale_x = a->scale_x;
    out->scale_y = a->scale_y;
    out->frame_left = a->frame.left;
    out->frame_top = a->frame.top;
    out->frame_right = a->frame.right;
    out->frame_bottom = a->frame.bottom;
    // The previous position gets the current offset as well, so the difference between the two is
    // the movement alone and not a change of picture.
    out->prev_x = int16_t(a->prev_x + ox);
    out->prev_y = int16_t(a->prev_y + oy);
    out->prev_speed_x = a->prev_speed_x;
    out->prev_speed_y = a->prev_speed_y;
    out->speed_x = a->speed_x;
    out->speed_y = a->speed_y;
    out->speed_x_frac = a->speed_x_fraction;
    out->speed_y_frac = a->speed_y_fraction;
    out->prev_scale_x = a->prev_scale_x;
    out->prev_scale_y = a->prev_scale_y;
    out->colour = a->colour;
}

void xactor_emit_draw(const RavikActor* a, int16_t x, int16_t y)
{
    if (!a || !xcanvas_Render_Emit_Allowed())
        return;
    RavikRenderDraw rec;
    memset(&rec, 0, sizeof rec);
    int16_t ox, oy;
    picture_offset(a, &ox, &oy);
    rec.type = a->type;
    memcpy(rec.name, a->name, sizeof rec.name);
    rec.film_object = a->film_object;
    // Uses the position handed to the draw call, which can differ from the actor's own when a view
    // shifts it.
    rec.x = int16_t(x + ox);
    rec.y = int16_t(y + oy);
    rec.width = a->width;
    rec.height = a->height;
    rec.state = a->state;
    RavikRect clip;
    xcanvas_Get_Raster_Clip(&clip);
    // Takes the tighter limit on each side: a frame from 10 to 50 and a clip from 20 to 100 give
    // 20 to 50.
    rec.clip_left = a->frame.left > clip.left ? a->frame.left : clip.left;
    rec.clip_top = a->frame.top > clip.top ? a->frame.top : clip.top;
    rec.clip_right = a->frame.right < clip.right ? a->frame.right : clip.right;
    rec.clip_bottom = a->frame.bottom < clip.bottom ? a->frame.bottom : clip.bottom;
    rec.flags = render_flags(a);
    rec.colour = a->colour;
    rec.emit_target = xcanvas_Render_Emit_Target();
    ravik_render_draw(&rec);
}
