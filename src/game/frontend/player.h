// The briefing player: the current mission's briefing page (a timed list of commands
// that move and zoom a tactical map, highlight flight groups, type text tags and show a
// title and a caption), its flight groups and texts, the map state they drive, and the
// player's beam and warhead choice of the mission. One static state shared by every
// room that shows a briefing; the map drawing of the same module is in playmap.cpp.
// Main thread only.
#pragma once

#include "game/flight/vek_mission_file.h"
#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstddef>
#include <cstdint>

struct RavikActor;
struct RavikBitmap;
struct RavikInput;

enum : int32_t {
    PLAYER_TAGS = 32,
    PLAYER_STRINGS = 32,
    PLAYER_QUESTIONS = 20,
    PLAYER_TAG_SIZE = 40,
    PLAYER_STRING_SIZE = 160,
    PLAYER_QUESTION_SIZE = 1024,
    PLAYER_SLOTS = 8,         // highlight slots and tag slots
    PLAYER_GROUPS = 48,
    PLAYER_OPCODES = 40,
    PLAYER_END_OF_PAGE = 34,
    PLAYER_SEEK_AGE = 80,
    PLAYER_MAP_WIDTH = 292,
    PLAYER_MAP_HEIGHT = 147,
};

// The briefing record: the page as read, the text slots and the playback state.
struct PlayerBrief {
    VekBriefingPage page;
    // Text slots; each handle holds its size plus one byte, so a text is always
    // terminated within its slot.
    RavikHandle tag[PLAYER_TAGS];
    RavikHandle string[PLAYER_STRINGS];
    RavikHandle question[PLAYER_QUESTIONS];
    int16_t map_moved, zoom_changed;
    int16_t title_shown, caption_shown, title_string, caption_string;
    int16_t page_break;
    int16_t hl_active[PLAYER_SLOTS], hl_group[PLAYER_SLOTS], hl_age[PLAYER_SLOTS];
    int16_t highlights_cleared;
    int16_t tag_active[PLAYER_SLOTS], tag_number[PLAYER_SLOTS], tag_x[PLAYER_SLOTS], tag_y[PLAYER_SLOTS],
        tag_age[PLAYER_SLOTS], tag_colour[PLAYER_SLOTS];
    int16_t tags_cleared;
    int16_t section_mark;
};

struct PlayerMapState {
    int16_t playing;
    int16_t hovered;
    int16_t centre_x, centre_y, target_x, target_y;
    int16_t zoom_x, zoom_y, target_zoom_x, target_zoom_y;
    RavikRect rect;
};

struct PlayerFGroup {
    EFGStruct group[PLAYER_GROUPS];
    EMissionStruct header;
    int16_t count;
};

extern PlayerBrief brief;
extern PlayerMapState map_state;
extern PlayerFGroup fgroup;
extern const int16_t map_cmd_size[PLAYER_OPCODES];
extern int16_t weapon_level;
extern int16_t beam_level;
extern int16_t brief_poly_used;
extern RavikPoly brief_poly;
// The caption last shown; the officer talk reads it as the question to voice.
extern int16_t talk_voice_question;

// A seam for tests: the sounds the page plays, so a spy can stand in (null restores
// soundext).
struct PlayerSoundOps {
    // Plays frontend effect `number` at the volume (soundext_Play_SFX).
    void (*play)(uint8_t number, int16_t volume);
    // Moves effect `number` to the volume over `time` ticks (soundext_Fade_SFX).
    void (*fade)(uint8_t number, int16_t volume, int16_t time);
};
void player_Set_Sound_Ops(const PlayerSoundOps* ops);

// Empty page (one end-of-page command at tick 9999), map at (0, 0) zoom 16, one empty
// flight group, fresh zeroed text slots, rectangle 292 x 147.
void player_Init_Display_Map(void);
// Reads the current mission's file. 0 when it does not open, or when it is short or
// malformed (logged; the empty page, no flight groups, empty texts); else 1.
int16_t player_Load_Display_Map(void);
// The decoding behind it, from the file's bytes.
int16_t player_Load_Display_Map_Bytes(const uint8_t* bytes, size_t size);
void player_Init_Brief_Display(RavikInput* map_input, const RavikPoly* poly);
int16_t* player_Init_Brief_For_Talk(void);
int16_t* player_Fetch_Brief(void);
EFGStruct* player_Fetch_FGroup(void);
void player_Free_Display_Map(void);
// Whether a display map is set up (from player_Init_Display_Map to
// player_Free_Display_Map).
bool player_Display_Map_Shown(void);
int16_t player_Free_Brief_Display(void);

void player_Step_Page(int16_t seek);
void player_Step_Display_Map(void);
void player_Rewind_Page(void);
void player_Clear_Page_Commands(void);
int16_t player_Seek_Page(int16_t tick, int16_t seek);
int16_t player_Reseek_Page(void);
void player_Seek_Page_Section(void);
int16_t player_Is_Map_Playing(void);
int16_t player_Toggle_Map_Play(void);
void player_Move_Display_Map(void);
int16_t player_Move_To_Value(int16_t current, int16_t target, int16_t step);

int16_t player_Get_Beam_Used(void);
int16_t player_Get_Torp_Used(void);
int16_t player_Next_Beam(void);
int16_t player_Last_Beam(void);
int16_t player_Next_Torp(void);
int16_t player_Last_Torp(void);
// The first player group's beam and warhead become the choice and set the levels
// (warhead level 4 before tour battle 4, else 6, or the group's higher warhead).
void player_Set_Weapon_Choice(void);
int16_t player_Is_Side_Enemy(int16_t iff);

// The text of a slot, always terminated ("" for a slot out of range or not allocated).
const char* player_Tag_Text(int16_t n);
const char* player_String_Text(int16_t n);
const char* player_Question_Text(int16_t n);

// ---- Map display ----
void player_Map_To_Screen_Pos(const RavikRect* rect, int16_t x, int16_t y, int16_t* sx, int16_t* sy);
void player_Screen_To_Map_Pos(const RavikRect* rect, int16_t sx, int16_t sy, int16_t* x, int16_t* y);
void player_idraw_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t player_Draw_Display_Map(const RavikRect* area, const RavikRect* clip);
void player_Draw_Display_Grid(const RavikRect* map, const RavikRect* clip);
void player_Draw_Display_Ship(const RavikRect* map, const RavikRect* clip);
void player_Draw_Map_Zoom(const RavikRect* map, const RavikRect* clip, int16_t group, int16_t age);
void player_Draw_Map_Paragraph(const RavikRect* box, const char* text, int16_t plain);
void player_Draw_Readout_Text(const char* text, int16_t font, int16_t x, int16_t y, uint16_t count, int16_t colour);
void player_Draw_Double_Readout_Text(const char* text, int16_t font, int16_t x, int16_t y, uint16_t count,
                                     int16_t colour);
int16_t player_iupdate_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                           int16_t b2, int16_t x, int16_t y);
void player_iuser_Map(RavikInput* input, int32_t frame);
int16_t player_Update_Display_Map(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                                  int16_t b2, int16_t x, int16_t y);
int16_t player_Find_Ship_On_Screen(const RavikRect* map, int16_t x, int16_t y);
void player_Stars_To_Back(int16_t y);
void player_Actor_To_Buffer(RavikActor* actor, RavikHandle buffer);

// The colour block of a side (224 for IFF 0 and above 5) and its icon actor entry.
int16_t player_Side_Base(int16_t iff);
int16_t player_Side_Icon(int16_t iff);
// The icon frame of a craft type at a zoom; -1 when the group is not drawn.
int16_t player_Icon_Frame(int16_t craft_type, int16_t zoom_x);

// A highlight mark at an age: the box (none, inset, grown), its colours, and the
// passes of four single-colour icon copies at (+-N, +-N).
enum { PLAYER_MARK_PASSES = 16 };
struct PlayerMarkPlan {
    int16_t box;  // 0 none, 1 drawn
    int16_t box_inset;  // negative: grown
    int16_t box_fill, box_outline;
    int16_t passes;
    int16_t n[PLAYER_MARK_PASSES], colour[PLAYER_MARK_PASSES];
};
void player_Mark_Plan(int16_t age, int16_t base, PlayerMarkPlan* plan);

// Typed text: the passes of a text of length L typed to count n in block B (each pass
// draws the first `length` characters in `colour`), and whether the cursor shows.
enum { PLAYER_READOUT_PASSES = 8 };
struct PlayerReadoutPlan {
    int16_t passes;
    int16_t length[PLAYER_READOUT_PASSES], colour[PLAYER_READOUT_PASSES];
    int16_t cursor;  // 1: the block after the shown characters in B + 7
    int16_t shown;
};
void player_Readout_Plan(int16_t text_length, int32_t count, int16_t base, PlayerReadoutPlan* plan);

// Paragraph lines: breaks text into at most `max` lines for a box width, each written
// (terminated, highlight codes in) into lines[i] of `size` bytes. Returns the count.
int16_t player_Break_Paragraph(const char* text, int16_t box_width, char (*lines)[PLAYER_STRING_SIZE + 4],
                               int16_t max);

// A seam for tests: what the grid and the boxes paint, so a spy can stand in (null
// restores the library).
struct PlayerPaintOps {
    // A horizontal line of `length` pixels from (x, y), clipped to the canvas.
    void (*hline)(int16_t x, int16_t y, int16_t length, int16_t colour);
    // A vertical line of `length` pixels from (x, y), clipped to the canvas.
    void (*vline)(int16_t x, int16_t y, int16_t length, int16_t colour);
};
void player_Set_Paint_Ops(const PlayerPaintOps* ops);

// The display's own pieces, for tests.
RavikActor* player_Icon_Actor(int16_t n);
RavikHandle player_Star_Buffer(void);
RavikBitmap* player_Brief_Buffer(void);
