// Films: scripted scenes loaded from FILM resources. A film is a set of objects (actors,
// palettes, sounds and one view object), each with its own stream of timed commands;
// one frame block per object runs in each step. A frame's colour changes reach the
// screen when the frame ends, through a one-step colour fade or a requested film fade.
// Films live in a list sorted by depth, are stepped, run and drawn by the view once per
// view frame, and are reported to the render sink once per tick. Main thread only.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;
struct RavikFilm;
struct RavikPalette;
struct RavikSound;

// (film, frame on screen, clip, screen x, screen y, draw flag) -> ignored result.
typedef int16_t (*RavikFilmDrawFn)(RavikFilm* film, const RavikRect* on_screen, const RavikRect* clip, int16_t x,
                                   int16_t y, int16_t draw_flag);
typedef void (*RavikFilmUpdateFn)(RavikFilm* film);
typedef void (*RavikFilmUserFn)(RavikFilm* film, int32_t frame);

// A system pointer of 104 bytes plus the caller's extra block, which follows it.
struct RavikFilm {
    uint32_t tag;  // 'FILM'
    char name[8];  // the resource name as given, zero-padded
    RavikFilm* next;
    RavikPalette* default_palette;  // copied into the destination on rewind and by the view's clear
    int32_t start_frame, end_frame;  // view frames at which the film starts and stops; -1 never
    RavikRect frame;                 // world rectangle in which the film is seen
    uint16_t flags;                  // RAVIK_FILM_*
    int16_t z_plane;                 // larger is farther back
    int16_t x, y;
    int16_t length;         // frames
    int16_t current_frame;  // the frame the next step plays
    void* extra_pointer;    // a system pointer released with the film
    RavikHandle extra_handle;
    RavikHandle objects;  // object_count int16 handles, one RavikFilmObject each (0: released)
    int16_t object_count;
    RavikFilmDrawFn draw;  // null: the film draws nothing itself
    // Steps the active film by one frame while frames remain; may change the film, and
    // the pass has read its next already. Null: the film stands still.
    RavikFilmUpdateFn update;
    // The game's per-frame function, with the view's frame counter; the pass has read
    // the film's next already. Null: none.
    RavikFilmUserFn user;
};
static_assert(sizeof(RavikFilm) == 104, "RavikFilm is 104 bytes");

enum : uint16_t {
    RAVIK_FILM_VISIBLE = 0x0001,
    RAVIK_FILM_ACTIVE = 0x0002,
    RAVIK_FILM_DISCARD = 0x0004,  // freeing the film frees its objects
    RAVIK_FILM_REFRESHABLE = 0x0008,
    RAVIK_FILM_REFRESH = 0x0010,
    RAVIK_FILM_REPEAT = 0x0020,
    RAVIK_FILM_FLAG1 = 0x4000,
    RAVIK_FILM_FLAG2 = 0x8000,
};

// Object kinds of the FILM resource.
enum : int16_t {
    RAVIK_FILM_KIND_VIEW = 2,
    RAVIK_FILM_KIND_ACTOR = 3,
    RAVIK_FILM_KIND_PALETTE = 4,
    RAVIK_FILM_KIND_SOUND = 5,
};

// One film object: the header below, then its command stream. The stream length is
// kept with the header so that no command is ever read past the stream.
struct RavikFilmObject {
    uint32_t type;  // 'VIEW', 'ANIM', 'DELT', 'CUST', 'RAW ', 'PLTT', 'GMID', 'VOIC'
    char name[8];
    int16_t kind;
    uint16_t position;  // byte offset of the current command in the stream
    void* object;       // the RavikActor, RavikPalette or RavikSound; null for the view
    int32_t stream_length;
    int32_t reserved;
};
static_assert(sizeof(RavikFilmObject) == 32, "film object header");

// The command stream behind an object header.
uint8_t* xfilm_Object_Stream(RavikFilmObject* object);

// Runs for each object once it is loaded; non-zero releases the object again.
typedef int16_t (*RavikFilmCallback)(RavikFilm* film, RavikFilmObject* object);

extern RavikFilm* first_film_gbl;
extern int16_t film_zplane_gbl;
extern uint8_t film_fade_gbl;
extern uint8_t film_color_fade_gbl;

// Loading and release. Null on any failure, with everything loaded so far released.
RavikFilm* xfilm_Res_Callback_Film(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z,
                                   RavikFilmCallback callback);
RavikFilm* xfilm_Res_Film(const char* name, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
// Loads one object of the type as the loader does; 1 on success (VIEW loads nothing).
int16_t xfilm_Res_Film_Object(uint32_t type, const char* name, void** out);
RavikActor* xfilm_Clone_Film_Actor(uint32_t type, const char* name);
RavikSound* xfilm_Clone_Film_Sound(uint32_t type, const char* name);
RavikFilm* xfilm_Alloc_Film(uint32_t extra);
void xfilm_Init_Film(RavikFilm* film, RavikHandle objects, const RavikRect* frame, int16_t x, int16_t y, int16_t z);
void xfilm_Add_Film_To_System(RavikFilm* film);
void xfilm_Free_Film_From_System(RavikFilm* film);
void xfilm_Free_Film(RavikFilm* film);  // does not unlink
void xfilm_Free_Film_Data(RavikFilm* film);
void xfilm_Free_Film_Data_Object(RavikFilm* film, int16_t index);
void xfilm_Free_Films(RavikFilm* film);  // that film and every later one, unlinked and freed
RavikFilm* xfilm_Ask_Film_List(void);
// The object record at index, or null (out of range or released).
RavikFilmObject* xfilm_Get_Film_Object(RavikFilm* film, int16_t index);

// Playing.
void xfilm_Update_Films(int32_t frame);
void xfilm_User_Films(int32_t frame);
void xfilm_Draw_Films(int16_t full);
void xfilm_Start_Film(RavikFilm* film);
void xfilm_Rewind_Film(RavikFilm* film);
void xfilm_Stop_Film(RavikFilm* film);
void xfilm_fupdate_Film(RavikFilm* film);
void xfilm_Step_Film_Objects(RavikFilm* film);
void xfilm_Rewind_Film_Objects(RavikFilm* film);

// Per-kind operations on one object and its stream. The Set ones run the one command
// at the stream position; the Step ones run the current frame's block; the Rewind ones
// reset the object and run frame 0's block. Each gives 0 when the stream is corrupt (a
// command that does not fit the stream); the object then rests at the stream's end.
int16_t xfilm_Set_Actor_To_Film(RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Set_Sound_To_Film(RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Set_Palette_To_Film(RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Set_View_To_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Step_Actor_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Step_Sound_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Step_View_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Step_Palette_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Rewind_Actor_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Rewind_Sound_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Rewind_View_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
int16_t xfilm_Rewind_Palette_Film(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
// Moves the position past the current command (not past the stream's end).
void xfilm_Step_Film_Frame(RavikFilmObject* object, uint8_t* stream);
// The current command is a time stamp of the film's current frame.
int16_t xfilm_Is_Film_Time_Stamp(RavikFilm* film, RavikFilmObject* object, uint8_t* stream);
// The current command is an end or a time stamp (or the stream is corrupt there).
int16_t xfilm_Is_Film_Next_Frame(RavikFilmObject* object, uint8_t* stream);

// The film fade, started when the frame ends.
void xfilm_Set_Film_Fade(int16_t wipe_type, int16_t color_type);
void xfilm_Clear_Film_Fade(void);
int16_t xfilm_Is_Film_Fade(void);
void xfilm_Start_Film_Fade(int16_t keep_destination);

// Ordering and geometry.
void xfilm_Check_Film_ZPlanes(void);
void xfilm_Sort_Film_ZPlanes(void);
void xfilm_Get_Film_Relative_XY(RavikFilm* film, const RavikRect* rect, int16_t* x, int16_t* y);
void xfilm_Set_Film_Name(RavikFilm* film, uint32_t type, const char* name);

// Accessors (null film ignored).
void xfilm_Set_Film_Frame(RavikFilm* film, const RavikRect* rect);
void xfilm_Get_Film_Frame(RavikFilm* film, RavikRect* rect);
void xfilm_Set_Film_Pos(RavikFilm* film, int16_t x, int16_t y);
void xfilm_Get_Film_Pos(RavikFilm* film, int16_t* x, int16_t* y);
int16_t xfilm_Set_Film_ZPlane(RavikFilm* film, int16_t z);
int16_t xfilm_Get_Film_ZPlane(RavikFilm* film);
void xfilm_Set_Film_Time(RavikFilm* film, int32_t start, int32_t end);
void xfilm_Get_Film_Time(RavikFilm* film, int32_t* start, int32_t* end);
void xfilm_Set_Film_Array(RavikFilm* film, RavikHandle objects);
RavikHandle xfilm_Get_Film_Array(RavikFilm* film);
void xfilm_Set_Film_Def_Palette(RavikFilm* film, RavikPalette* palette);
RavikPalette* xfilm_Get_Film_Def_Palette(RavikFilm* film);
void xfilm_Set_Film_Draw_Function(RavikFilm* film, RavikFilmDrawFn fn);
RavikFilmDrawFn xfilm_Get_Film_Draw_Function(RavikFilm* film);
void xfilm_Set_Film_Update_Function(RavikFilm* film, RavikFilmUpdateFn fn);
RavikFilmUpdateFn xfilm_Get_Film_Update_Function(RavikFilm* film);
void xfilm_Set_Film_User_Function(RavikFilm* film, RavikFilmUserFn fn);
RavikFilmUserFn xfilm_Get_Film_User_Function(RavikFilm* film);

// Flag operations (null ignored; tests give 0 for null).
void xfilm_Show_Film(RavikFilm* film);
void xfilm_Hide_Film(RavikFilm* film);
int16_t xfilm_Is_Film_Visible(RavikFilm* film);
void xfilm_Activate_Film(RavikFilm* film);
void xfilm_Deactivate_Film(RavikFilm* film);
int16_t xfilm_Is_Film_Active(RavikFilm* film);
void xfilm_Discard_Film_Data(RavikFilm* film);
void xfilm_Non_Discard_Film_Data(RavikFilm* film);
int16_t xfilm_Is_Discard_Film_Data(RavikFilm* film);
void xfilm_Refreshable_Film(RavikFilm* film);
void xfilm_Non_Refreshable_Film(RavikFilm* film);
int16_t xfilm_Is_Film_Refreshable(RavikFilm* film);  // 0 or 1
void xfilm_Refresh_Film(RavikFilm* film);
void xfilm_Non_Refresh_Film(RavikFilm* film);
int16_t xfilm_Is_Film_Refresh(RavikFilm* film);  // 0 or 1
void xfilm_Repeat_Film(RavikFilm* film);
void xfilm_Non_Repeat_Film(RavikFilm* film);
int16_t xfilm_Is_Repeat_Film(RavikFilm* film);
void xfilm_Set_Film_Flag1(RavikFilm* film);
void xfilm_Clear_Film_Flag1(RavikFilm* film);
int16_t xfilm_Is_Film_Flag1(RavikFilm* film);  // 0 or 1
void xfilm_Set_Film_Flag2(RavikFilm* film);
void xfilm_Clear_Film_Flag2(RavikFilm* film);
int16_t xfilm_Is_Film_Flag2(RavikFilm* film);  // 0 or 1

// Reports every film of the list, then the scene clock; nothing without films.
void xfilm_emit_render_state(void);
