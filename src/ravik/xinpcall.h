// Input tree processing: each frame the view task and a running dialog hand their input
// list here three times: update (mouse and key dispatch), user (user handlers act on
// what happened) and draw. The mouse is a small state machine: a press goes to the
// topmost node under the pointer, which may capture the mouse and then receives drag
// and release events until the button is let go; a press nobody takes is ignored until
// its release. Keys go to nodes that take keys, in list order. Main thread only.
#pragma once

#include "ravik/xinput.h"

// Mouse states.
enum : int32_t {
    RAVIK_INPUT_IDLE = 0,
    RAVIK_INPUT_LEFT_CAPTURED = 1,
    RAVIK_INPUT_RIGHT_CAPTURED = 2,
    RAVIK_INPUT_LEFT_IGNORED = 3,   // a left press nobody took, until its release
    RAVIK_INPUT_RIGHT_IGNORED = 4,
};

enum { RAVIK_INPUT_DRAW_STACK = 256 };

extern int32_t input_active_gbl;       // mouse state
extern RavikInput* input_user_gbl;     // the captured node, or null
extern RavikRect input_user_frame_gbl; // its frame at capture time
extern RavikRect input_user_clip_gbl;  // its clip at capture time
extern RavikInput* draw_input_gbl[RAVIK_INPUT_DRAW_STACK];
extern int16_t draw_input_index_gbl;

// Draws a list and its descendants (the first node ends on top). Without parent
// rectangles the top-level ones are used. A list that does not fit on the 256-entry
// draw stack is not drawn.
void xinpcall_Draw_Inputs(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                          int16_t refresh);
void xinpcall_Draw_Input_Layer(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                               int16_t refresh);
// The frame's mouse and key dispatch.
void xinpcall_Update_Inputs(RavikInput* list);
// Key dispatch; the key is consumed when any key-taking handler saw it. Non-zero when
// taken.
int16_t xinpcall_Update_Key_Inputs(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                                   uint16_t key, int16_t x, int16_t y);
// Hover dispatch; non-zero when a node is under the pointer.
int16_t xinpcall_Update_Mouse_Move(RavikInput* list, const RavikRect* parent_frame, const RavikRect* parent_clip,
                                   int16_t x, int16_t y);
// Click dispatch into a list; non-zero when a node of the list is under the pointer
// (whether it took the press or absorbed it).
int16_t xinpcall_Update_Mouse_Down(RavikInput* list, const RavikRect* parent_frame, int16_t left,
                                   const RavikRect* parent_clip, int16_t right, int16_t x, int16_t y);
// User handlers, depth first over visible and active nodes.
void xinpcall_User_Inputs(RavikInput* list, int32_t argument);
// This frame's button events without dispatching them; the pending key in a quiet
// frame, else 0.
uint16_t xinpcall_Fetch_Input_Buttons(int16_t* left, int16_t* right);

// Captured node control.
void xinpcall_Set_InputActive_Down(RavikInput* input, const RavikRect* frame, const RavikRect* clip, int16_t left,
                                   int16_t right);
void xinpcall_Set_InputActive_Frame(const RavikRect* frame, const RavikRect* clip);
void xinpcall_Set_InputActive_Ignore(int16_t left, int16_t right);
void xinpcall_Set_InputActive_Up(int16_t left, int16_t right);
// State idle and nothing captured; rooms and dialogs call it when they end.
void xinpcall_Clear_Active_Input(void);
int16_t xinpcall_Replace_InputActive(RavikInput* input);
int16_t xinpcall_Update_Mouse_UpMove(RavikInput* input, const RavikRect* frame, const RavikRect* clip, int16_t left,
                                     int16_t right);

// Searches.
void xinpcall_Get_Input_Parent_Frame(const RavikRect* parent_frame, const RavikRect* parent_clip, RavikRect* frame,
                                     RavikRect* clip);
void xinpcall_Clip_Input_To_Frame(const RavikInput* input, RavikRect* frame, RavikRect* clip);
int16_t xinpcall_Find_Input_Frame(RavikInput* list, const RavikInput* target, RavikRect* frame, RavikRect* clip);
int16_t xinpcall_Find_View_Input_Frame(const RavikInput* target, RavikRect* frame, RavikRect* clip);
RavikInput* xinpcall_Find_Parent_For_Input(RavikInput* list, const RavikInput* target);
RavikInput* xinpcall_Find_View_Parent_For_Input(const RavikInput* target);
RavikInput* xinpcall_Check_Parent_Children_For_Input(RavikInput* input, const RavikInput* target);
RavikInput* xinpcall_Find_Input_With_ID(RavikInput* list, int16_t id);
RavikInput* xinpcall_Find_View_Input_With_ID(int16_t id);

// Key focus among nodes that share keys: the chosen one takes keys, the others of the
// group stop taking them; both get a refresh request.
void xinpcall_Select_Shared_Key_Input(RavikInput* list, RavikInput* chosen);
void xinpcall_Select_View_Shared_Key_Input(RavikInput* chosen);
