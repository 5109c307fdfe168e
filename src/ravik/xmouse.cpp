/*
 * Passes pointer visibility, position and movement calls straight to the host and keeps no state
 * of its own. The limit and sensitivity setters drop their arguments, and the remaining calls
 * answer with constants.
 */
#include "ravik/xmouse.h"

#include "ravik/ravik_host.h"

bool xmouse_MS_Initialize_Mouse(void) { return true; }
bool xmouse_MS_Reset_Mouse(void) { return true; }
void xmouse_MS_Show_Mouse(void) { ravik_host_mouse_show(1); }
void xmouse_MS_Hide_Mouse(void) { ravik_host_mouse_show(0); }

// Locals take the host's answer, so a caller may pass null for a value it does not want.
void xmouse_MS_Get_Mouse_Pos(int16_t* buttons, int16_t* x, int16_t* y)
{
    int16_t b = 0, px = 0, py = 0;
    ravik_host_mouse_position(&b, &px, &py);
    if (buttons)
        *buttons = b;
    if (x)
        *x = px;
    if (y)
        *y = py;
}

void xmouse_MS_Mouse_Movement(int16_t* dx, int16_t* dy)
{
    int16_t mx = 0, my = 0;
    // Both deltas are fetched even if one pointer is null, so the unwanted one is not kept for
    // later.
    ravik_host_mouse_movement(&mx, &my);
    if (dx)
        *dx = mx;
    if (dy)
        *dy = my;
}

void xmouse_MS_Set_Mouse_Pos(int16_t x, int16_t y) { ravik_host_mouse_set_position(x, y); }

void xmouse_MS_Set_Mouse_X_Limits(int16_t low, int16_t high)
{
    (void)low;
    (void)high;
}

void xmouse_MS_Set_Mouse_Y_Limits(int16_t low, int16_t high)
{
    (void)low;
    (void)high;
}

void xmouse_MS_Set_Mouse_Sensitivity(int16_t x, int16_t y, int16_t threshold)
{
    (void)x;
    (void)y;
    (void)threshold;
}

int16_t xmouse_MS_Get_Number_Of_Buttons(void) { return 2; }
