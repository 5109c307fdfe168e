/*
 * Thin wrappers over the library's mouse that answer in 16-bit values and accept a null pointer
 * for a coordinate the caller does not need.
 */
#include "game/flight/mouse2.h"

#include "ravik/xio.h"
#include "ravik/xmouse.h"

int16_t mouse2_checkformouse(void) { return xio_Is_Mouse_Input() ? 1 : 0; }

int16_t mouse2_readmouse(int16_t* x, int16_t* y)
{
    int16_t buttons = 0;
    int16_t px = 0;
    int16_t py = 0;
    xmouse_MS_Get_Mouse_Pos(&buttons, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
    return buttons;
}

void mouse2_deltamouse(int16_t* dx, int16_t* dy)
{
    int16_t mx = 0;
    int16_t my = 0;
    xmouse_MS_Mouse_Movement(&mx, &my);
    if (dx) *dx = mx;
    if (dy) *dy = my;
}
