// The mouse driver calls of the classic library, served by the host's mouse slots.
// Main thread only.
#pragma once

#include <cstdint>

bool xmouse_MS_Initialize_Mouse(void); // true: the host always has a pointer
bool xmouse_MS_Reset_Mouse(void);      // true
void xmouse_MS_Show_Mouse(void);       // the host pointer shown
void xmouse_MS_Hide_Mouse(void);       // the host pointer hidden
void xmouse_MS_Get_Mouse_Pos(int16_t* buttons, int16_t* x, int16_t* y);
void xmouse_MS_Mouse_Movement(int16_t* dx, int16_t* dy); // since the previous call
void xmouse_MS_Set_Mouse_Pos(int16_t x, int16_t y);
// The host's pointer has no driver limits or sensitivity: these do nothing.
void xmouse_MS_Set_Mouse_X_Limits(int16_t low, int16_t high);
void xmouse_MS_Set_Mouse_Y_Limits(int16_t low, int16_t high);
void xmouse_MS_Set_Mouse_Sensitivity(int16_t x, int16_t y, int16_t threshold);
int16_t xmouse_MS_Get_Number_Of_Buttons(void); // 2
