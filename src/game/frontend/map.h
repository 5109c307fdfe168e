// The map room: the mission's briefing map as a flat panel with play, stop and
// next-section buttons and a narrated briefing (scene 181 from the briefing room;
// scenes 133 to 137 around a combat-chamber flight), a talk panel in which the officer
// or the second officer answers the mission's questions page by page, with the
// mission report after a flight, and the result sheet of a training flight (scene 123).
// It shares the officer talk's speech, report and answer state. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct RavikActor;
struct RavikInput;
struct RavikRect;
struct VekShellHead;

enum : int32_t {
    MAP_BUTTONS = 6,
    MAP_HELP_FRAMES = 12,
    MAP_SHEET_LINES = 10,
    MAP_PRELUDE_GREY = 6, // 6-bit level the combat map's colours rise from
};

// A button of a scene: its number (0 to 5) and its rectangle (left, top, right, bottom).
struct MapButtonSpec {
    int16_t button;
    int16_t left, top, right, bottom;
};
// The buttons a scene creates, in creation order; their count.
int16_t map_Scene_Buttons(int16_t scene, int16_t officer, MapButtonSpec out[MAP_BUTTONS]);
// The exit a button gives in a scene (0: none).
int16_t map_Button_Exit(int16_t scene, int16_t button);
// The mode after `next` when the mode button is used.
int16_t map_Advance_Mode(int16_t scene, int16_t officer, int16_t next);
// The frontend text a button's help line shows in the current state.
int16_t map_Help_Text(int16_t button);

// The icon frame a button shows (pressed or lit by the state); -1 none.
int16_t map_Icon_Frame(int16_t button, bool pressed);

// Room state.
int16_t map_Talk_Mode(void);
int16_t map_Next_Mode(void);
int16_t map_Talk_Person(void);
char map_Speaker_Letter(void);
int16_t map_Help_Current(void);  // -1 none

// Sets up the room's modes for a scene as the room does when it is built (scene, the
// mission officer and whether the flight succeeded), without building anything.
void map_Set_Scene_Modes(int16_t scene);
// The voice selectors of a scene: the tour battle and its mission in scene 181, else the
// combat craft K (species -(K + 1) below 12, K - 11 above) and its mission.
void map_Set_Voice_Selectors(int16_t scene);
// The mode button at view frame f.
void map_Use_Mode_Button(int32_t frame);
// A button's role at frame f (second: a release of the second button).
void map_Use_Button(int16_t button, bool second, int32_t frame);
// The pointer touched a button this frame: its help line for 12 drawn frames.
void map_Touch_Button(int16_t button);
// One drawn frame of the help bar: the count goes down, the text goes at 0.
void map_Help_Frame(void);
// The talk panel's timer at frame f.
void map_Talk_Frame(int32_t frame);

// The talk panel.
void map_Set_VR_Talk_To_Text(int16_t person);
void map_Set_VR_Talk_Paragraph(void);
int16_t map_Count_VR_Debrief_Pages(void);
void map_Get_VR_Standard_Debrief_Header(char* line, int16_t row);
// Line n of the current entry (80 bytes); sets center_line.
void map_Get_VR_Paragraph(char* line, int16_t n);
// The current entry's label (80 bytes).
void map_Get_VR_Question(char* line);
// The training sheet's lines (80 bytes each); their count.
int16_t map_Training_Sheet(char (*lines)[80], int16_t max);

// The room's palettes and its opening fade (see map.cpp); the room calls it while it is
// built.
void map_Set_Palettes(VekShellHead* head, int16_t scene);
void map_Map(VekShellHead* head);
void map_iuser_Map(RavikInput* button, int32_t frame);
int16_t map_iupdate_Map(RavikInput* button, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1, int16_t b2,
                        int16_t x, int16_t y);
void map_idraw_Map(RavikInput* button, RavikRect* frame, RavikRect* clip, int16_t draw);
void map_idraw_Talk(RavikInput* talk, RavikRect* frame, RavikRect* clip, int16_t draw);
int16_t map_draw_Map_Text(RavikActor* bar, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                          int16_t draw);
// The title behind the help line: drawn only while a help line shows.
int16_t map_draw_Title(RavikActor* title, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                       int16_t draw);
void map_user_Map_Panel(RavikActor* panel, int32_t frame);
void map_end_View(uint32_t frame);

// For tests: a button input of the room, and a clean state.
RavikInput* map_Button(int16_t n);
void map_Reset(void);
