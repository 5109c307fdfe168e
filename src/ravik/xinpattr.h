// Attribute and flag operations on input nodes, z ordering and window activation.
// Each operation acts on the one node it is given. Main thread only.
#pragma once

#include "ravik/xinput.h"

void xinpattr_Show_Input(RavikInput* input);
void xinpattr_Hide_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Visible(const RavikInput* input);
void xinpattr_Activate_Input(RavikInput* input);
void xinpattr_Deactivate_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Active(const RavikInput* input);
// Visible and active together.
void xinpattr_Start_Input(RavikInput* input);
void xinpattr_Stop_Input(RavikInput* input);
void xinpattr_Dirty_Input(RavikInput* input);
void xinpattr_Non_Dirty_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Dirty(const RavikInput* input);
void xinpattr_Refresh_Input(RavikInput* input);
void xinpattr_Non_Refresh_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Refresh(const RavikInput* input);
void xinpattr_Refreshable_Input(RavikInput* input);
void xinpattr_Non_Refreshable_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Refreshable(const RavikInput* input);
void xinpattr_Discard_Input_Data(RavikInput* input);
void xinpattr_Non_Discard_Input_Data(RavikInput* input);
int16_t xinpattr_Is_Discard_Input_Data(const RavikInput* input);
void xinpattr_Selected_Input(RavikInput* input);
void xinpattr_Non_Selected_Input(RavikInput* input);
int16_t xinpattr_Is_Input_Selected(const RavikInput* input);
// 1 and the selected flag cleared when it was set, else 0.
int16_t xinpattr_Get_Input_Selected(RavikInput* input);
void xinpattr_Set_Input_Flag1(RavikInput* input);
void xinpattr_Clear_Input_Flag1(RavikInput* input);
int16_t xinpattr_Is_Input_Flag1(const RavikInput* input);  // 0 or 1
void xinpattr_Set_Input_Flag2(RavikInput* input);
void xinpattr_Clear_Input_Flag2(RavikInput* input);
int16_t xinpattr_Is_Input_Flag2(const RavikInput* input);  // 0 or 1
void xinpattr_Set_Input_Window(RavikInput* input);
void xinpattr_Clear_Input_Window(RavikInput* input);
int16_t xinpattr_Is_Input_Window(const RavikInput* input);
void xinpattr_Set_Input_Window_Active(RavikInput* input);
void xinpattr_Clear_Input_Window_Active(RavikInput* input);
int16_t xinpattr_Is_Input_Window_Active(const RavikInput* input);

void xinpattr_Set_Input_Frame(RavikInput* input, const RavikRect* frame);
void xinpattr_Get_Input_Frame(const RavikInput* input, RavikRect* out);
// Left and top become x and y; the size is kept.
void xinpattr_Move_Input(RavikInput* input, int16_t x, int16_t y);
// Sets z and requests a re-sort.
void xinpattr_Set_Input_ZInput(RavikInput* input, int16_t z);
int16_t xinpattr_Get_Input_ZInput(const RavikInput* input);
// Horizontal 1 or 2, vertical 1 or 2 (stored as 0x10, 0x20); other values 0. Returns
// the new attribute word.
uint16_t xinpattr_Set_Input_Allign(RavikInput* input, int16_t horizontal, int16_t vertical);
void xinpattr_Get_Input_Allign(const RavikInput* input, int16_t* horizontal, int16_t* vertical);

void xinpattr_Set_Input_Draw_Function(RavikInput* input, RavikInputDrawFn fn);
RavikInputDrawFn xinpattr_Get_Input_Draw_Function(const RavikInput* input);
void xinpattr_Set_Input_Update_Function(RavikInput* input, RavikInputUpdateFn fn);
RavikInputUpdateFn xinpattr_Get_Input_Update_Function(const RavikInput* input);
void xinpattr_Set_Input_User_Function(RavikInput* input, RavikInputUserFn fn);
RavikInputUserFn xinpattr_Get_Input_User_Function(const RavikInput* input);

// Re-sorts only when a re-sort was requested (and clears the request).
void xinpattr_Check_Input_ZInputs(void);
// Every child list of the system list (depth first), then the system list, re-ordered
// by z from high to low; nodes of equal z keep their order.
void xinpattr_Sort_Input_ZInputs(void);
// Moves the node to the front of its parent's child list (in the active list),
// renumbers the siblings' z from 100 up, makes it the one active window and requests a
// refresh of it. A top-level node or one not found changes nothing.
void xinpattr_Activate_Window(RavikInput* input);
