// Actors: the sprites of the classic library. An actor is a picture (a delta image, an
// animation, a raw bitmap or a coloured box) at a world position with 1/256-pixel
// fractions, with a speed, an animation state, a depth (z-plane: larger is farther
// back), a frame rectangle that limits where it may be seen, and draw, update and user
// callbacks. Actors live in one process-wide list sorted by z-plane, farthest first,
// which the view runs each frame: update, user, z re-sort, draw. Actor kinds register
// a RavikActorType that tells the picture's rectangle and sets the animation state.
// Actors reach the remaster presentation through two render records: RavikRenderActor
// once per tick for every capturable actor, RavikRenderDraw whenever a picture actor
// is drawn. Main thread only.
#pragma once

#include "ravik/ravik_render.h"
#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;

// (actor, its frame moved to the screen, the clip, screen x, screen y, draw flag); the
// draw pass does not use the result.
typedef int16_t (*RavikActorDrawFunction)(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                          int16_t y, int16_t flag);
typedef void (*RavikActorUpdateFunction)(RavikActor* actor);
typedef void (*RavikActorUserFunction)(RavikActor* actor, int32_t frame);

enum : uint16_t {
    XACTOR_VISIBLE = 0x0001,
    XACTOR_ACTIVE = 0x0002,
    XACTOR_DISCARD = 0x0004,      // freeing the actor frees its data and frame handles
    XACTOR_DIRTY = 0x0008,        // drawing adds the drawn area to the dirty list
    XACTOR_REFRESHABLE = 0x0010,  // drawn in every pass
    XACTOR_REFRESH = 0x0020,      // drawn in the next pass, then cleared
    XACTOR_CAPTURE_HIDDEN = 0x0040,
    XACTOR_FLIP_X = 0x0100,
    XACTOR_FLIP_Y = 0x0200,
    XACTOR_ONE_COLOUR = 0x0400,   // drawn as a silhouette in the colour field
    XACTOR_FLAG1 = 0x4000,
    XACTOR_FLAG2 = 0x8000,
};

// Type codes: four characters, the first in the most significant byte.
constexpr uint32_t XACTOR_TYPE_ANIM = ((uint32_t)'A' << 24) | ((uint32_t)'N' << 16) | ((uint32_t)'I' << 8) | 'M';
constexpr uint32_t XACTOR_TYPE_DELT = ((uint32_t)'D' << 24) | ((uint32_t)'E' << 16) | ((uint32_t)'L' << 8) | 'T';
constexpr uint32_t XACTOR_TYPE_CUST = ((uint32_t)'C' << 24) | ((uint32_t)'U' << 16) | ((uint32_t)'S' << 8) | 'T';
constexpr uint32_t XACTOR_TYPE_RAW = ((uint32_t)'R' << 24) | ((uint32_t)'A' << 16) | ((uint32_t)'W' << 8) | ' ';

// 160 bytes, zero-filled at allocation, with the caller's extra block right behind it.
struct RavikActor {
    uint32_t type;
    char name[8];               // lower-case, zero-padded, unterminated when 8 long
    RavikActor* next;
    int32_t start_frame;        // view frame at which it starts (-1 never)
    int32_t end_frame;          // view frame at which it stops (-1 never)
    RavikRect frame;            // world rectangle in which it can be seen
    int16_t frame_speed[4];     // added to the frame's fields in rectangle order
    RavikRect bounds;           // the picture's extent in image coordinates
    int16_t x, y;
    int16_t x_fraction, y_fraction;  // 1/256 pixel, -255..255
    int16_t speed_x, speed_y;
    int16_t speed_x_fraction, speed_y_fraction;
    int16_t width, height;      // the current picture's size
    int16_t z_plane;
    uint16_t flags;
    int16_t id;                 // for the game; cleared when the actor joins the list
    int16_t state, state_fraction;
    int16_t state_speed, state_speed_fraction;
    int16_t colour, second_colour;
    int16_t scale_x, scale_y;   // 8.8, 256 = 1.0
    int16_t user_word1, user_word2;
    void* extra_pointer;        // a system pointer, released with the actor
    RavikHandle extra_handle;   // released with the actor
    RavikHandle data;           // the picture
    RavikHandle frame_array;    // int16 handles, one per animation frame
    int16_t frame_count;
    // Draws the visible actor in each view it shows in, with the canvas clip already set;
    // the result is ignored. Must not free the actor. Null: the actor is not drawn.
    RavikActorDrawFunction draw;
    // Moves the active actor one frame (not in its start or end frame); may change its
    // fields but must not free it, the pass reads its next after the call. Null: it stays.
    RavikActorUpdateFunction update;
    // The game's per-frame function, with the view's frame counter; must not free the
    // actor. Null: none.
    RavikActorUserFunction user;
    int16_t prev_x, prev_y;
    int16_t prev_speed_x, prev_speed_y;
    int16_t prev_scale_x, prev_scale_y;
    int16_t film_object;        // -1 for none
};
static_assert(sizeof(RavikActor) == 160, "RavikActor is 160 bytes");

// A registered actor kind (a system pointer).
struct RavikActorType {
    uint32_t code;
    RavikActorType* next;
    void (*get_frame)(RavikActor* actor, RavikRect* out);  // the current picture's rectangle
    // Takes a state and fraction set on an actor of the kind; null stores them in the actor.
    void (*set_state)(RavikActor* actor, int16_t state, int16_t fraction);
};

extern RavikActor* actor_list_gbl;
extern RavikActorType* actor_type_gbl;
extern int16_t refresh_actors_gbl;
extern int16_t zplane_build_gbl;

void xactor_Create_Actor_Module(void);
void xactor_Destroy_Actor_Module(void);
int16_t xactor_Create_Actor_Type(uint32_t code, void (*get_frame)(RavikActor*, RavikRect*),
                                 void (*set_state)(RavikActor*, int16_t, int16_t));
void xactor_Destroy_Actor_Type(uint32_t code);
RavikActorType* xactor_Find_Actor_Type(uint32_t code);

// A new actor, not in the list; null when 160 + extra bytes do not fit a system pointer
// (64 KiB) or memory runs out.
RavikActor* xactor_Alloc_Actor(uint32_t extra);
// Inserts before the first actor of equal or smaller z-plane; clears the id.
void xactor_Add_Actor_To_System(RavikActor* actor);
void xactor_Free_Actor_From_System(RavikActor* actor);
// Releases the actor (owned pictures too, with the discard flag); does not unlink.
void xactor_Free_Actor(RavikActor* actor);
int16_t xactor_Free_Actor_Data(RavikActor* actor);
// Unlinks and frees the actor and every actor after it in the list.
void xactor_Free_Actors(RavikActor* actor);
RavikActor* xactor_Ask_Actor_List(void);
// Case-insensitive on the query; only the first 8 characters count.
RavikActor* xactor_Find_Actor(uint32_t type, const char* name);
void xactor_Set_Actor_Name(RavikActor* actor, uint32_t type, const char* name);
// Gives the destination the source's type, name, bounds, size and picture. The
// destination gets its own copies of the picture handles (and owns them), so it never
// holds a handle that the source frees; a copy that cannot be made leaves that picture
// empty.
void xactor_Copy_Actor_Data(RavikActor* dst, const RavikActor* src);
int16_t xactor_Clip_Actor_To_Actor(RavikActor* actor, const RavikActor* other);

// The per-frame passes, with the view's frame counter.
void xactor_Update_Actors(int32_t frame);
void xactor_User_Actors(int32_t frame);
void xactor_Check_Actor_ZPlanes(void);
void xactor_Sort_Actor_ZPlanes(void);
void xactor_Refresh_Actors(void);
void xactor_Draw_Actors(int16_t full);

void xactor_Move_Actor(RavikActor* actor);
void xactor_Move_Actor_Frame(RavikActor* actor);
void xactor_Move_Actor_State(RavikActor* actor);

void xactor_Set_Actor_Frame(RavikActor* actor, const RavikRect* rect);
void xactor_Get_Actor_Frame(RavikActor* actor, RavikRect* rect);
void xactor_Set_Actor_Bounds(RavikActor* actor, const RavikRect* rect);
void xactor_Get_Actor_Bounds(RavikActor* actor, RavikRect* rect);
void xactor_Set_Actor_Frame_Speed(RavikActor* actor, int16_t left, int16_t top, int16_t right, int16_t bottom);
void xactor_Get_Actor_Frame_Speed(RavikActor* actor, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);
void xactor_Set_Actor_Pos(RavikActor* actor, int16_t x, int16_t y, int16_t x_fraction, int16_t y_fraction);
void xactor_Get_Actor_Pos(RavikActor* actor, int16_t* x, int16_t* y, int16_t* x_fraction, int16_t* y_fraction);
void xactor_Set_Actor_Speed(RavikActor* actor, int16_t x, int16_t y, int16_t x_fraction, int16_t y_fraction);
void xactor_Get_Actor_Speed(RavikActor* actor, int16_t* x, int16_t* y, int16_t* x_fraction, int16_t* y_fraction);
void xactor_Set_Actor_Size(RavikActor* actor, int16_t width, int16_t height);
void xactor_Get_Actor_Size(RavikActor* actor, int16_t* width, int16_t* height);
void xactor_Set_Actor_ZPlane(RavikActor* actor, int16_t z);
void xactor_Get_Actor_ZPlane(RavikActor* actor, int16_t* z);
void xactor_Set_Actor_Time(RavikActor* actor, int32_t start, int32_t end);
void xactor_Get_Actor_Time(RavikActor* actor, int32_t* start, int32_t* end);
void xactor_Set_Actor_State(RavikActor* actor, int16_t state, int16_t fraction);
void xactor_Get_Actor_State(RavikActor* actor, int16_t* state, int16_t* fraction);
void xactor_Set_Actor_State_Speed(RavikActor* actor, int16_t speed, int16_t fraction);
void xactor_Get_Actor_State_Speed(RavikActor* actor, int16_t* speed, int16_t* fraction);
void xactor_Set_Actor_Color(RavikActor* actor, int16_t colour, int16_t second);
void xactor_Get_Actor_Color(RavikActor* actor, int16_t* colour, int16_t* second);
void xactor_Set_Actor_Remap_Color(RavikActor* actor, int16_t colour);
int16_t xactor_Get_Actor_Remap_Color(RavikActor* actor);
void xactor_Clear_Actor_Remap_Color(RavikActor* actor);
void xactor_Set_Actor_Scale(RavikActor* actor, int16_t x, int16_t y);
void xactor_Get_Actor_Scale(RavikActor* actor, int16_t* x, int16_t* y);
void xactor_Set_Actor_Flip(RavikActor* actor, int16_t flip_x, int16_t flip_y);
void xactor_Get_Actor_Flip(RavikActor* actor, int16_t* flip_x, int16_t* flip_y);
void xactor_Set_Actor_Data(RavikActor* actor, RavikHandle data);
RavikHandle xactor_Get_Actor_Data(RavikActor* actor);
void xactor_Set_Actor_Array(RavikActor* actor, RavikHandle array);
RavikHandle xactor_Get_Actor_Array(RavikActor* actor);
void xactor_Set_Actor_Draw_Function(RavikActor* actor, RavikActorDrawFunction fn);
RavikActorDrawFunction xactor_Get_Actor_Draw_Function(RavikActor* actor);
void xactor_Set_Actor_Update_Function(RavikActor* actor, RavikActorUpdateFunction fn);
RavikActorUpdateFunction xactor_Get_Actor_Update_Function(RavikActor* actor);
void xactor_Set_Actor_User_Function(RavikActor* actor, RavikActorUserFunction fn);
RavikActorUserFunction xactor_Get_Actor_User_Function(RavikActor* actor);

// The frame handle at index, 0 outside the array.
RavikHandle xactor_Get_Actor_Array_Data(RavikActor* actor, int16_t index);
// The left and top of the type's picture rectangle; (0, 0) without get_frame.
void xactor_Get_Actor_Offset(RavikActor* actor, int16_t* x, int16_t* y);
void xactor_Get_Actor_Base_Rect(RavikActor* actor, RavikRect* rect);
void xactor_Get_Actor_Rect(RavikActor* actor, RavikRect* rect);
void xactor_Get_Actor_Center(RavikActor* actor, int16_t* x, int16_t* y);
void xactor_Get_Actor_Relative_XY(RavikActor* actor, const RavikRect* rect, int16_t* x, int16_t* y);

void xactor_Show_Actor(RavikActor* actor);
void xactor_Hide_Actor(RavikActor* actor);
int16_t xactor_Is_Actor_Visible(RavikActor* actor);
void xactor_Activate_Actor(RavikActor* actor);
void xactor_Deactivate_Actor(RavikActor* actor);
int16_t xactor_Is_Actor_Active(RavikActor* actor);
void xactor_Start_Actor(RavikActor* actor);
void xactor_Stop_Actor(RavikActor* actor);
void xactor_Discard_Actor_Data(RavikActor* actor);
void xactor_Non_Discard_Actor_Data(RavikActor* actor);
int16_t xactor_Is_Discard_Actor_Data(RavikActor* actor);
void xactor_Dirty_Actor(RavikActor* actor);
void xactor_Non_Dirty_Actor(RavikActor* actor);
int16_t xactor_Is_Actor_Dirty(RavikActor* actor);
void xactor_Refreshable_Actor(RavikActor* actor);
void xactor_Non_Refreshable_Actor(RavikActor* actor);
int16_t xactor_Is_Actor_Refreshable(RavikActor* actor);
void xactor_Refresh_Actor(RavikActor* actor);
void xactor_Non_Refresh_Actor(RavikActor* actor);
int16_t xactor_Is_Actor_Refresh(RavikActor* actor);
void xactor_Set_Actor_Flag1(RavikActor* actor);
void xactor_Clear_Actor_Flag1(RavikActor* actor);
int16_t xactor_Is_Actor_Flag1(RavikActor* actor);
void xactor_Set_Actor_Flag2(RavikActor* actor);
void xactor_Clear_Actor_Flag2(RavikActor* actor);
int16_t xactor_Is_Actor_Flag2(RavikActor* actor);  // 0 or 1
void xactor_Set_Actor_Render_Capture_Hidden(RavikActor* actor, int16_t hidden);

// Render capture.
void xactor_emit_render_state(void);
void xactor_fill_render_state(const RavikActor* actor, RavikRenderActor* out);
// Reports a drawing at the absolute screen position (x, y) of image (0, 0).
void xactor_emit_draw(const RavikActor* actor, int16_t x, int16_t y);
