/*
 * Polls a joystick through the host and hands back axes shrunk by the dead zone plus a mask of
 * four buttons. xjoy_Joystick_Read is a two-axis wrapper round xjoy_Joystick_Read_Axes, which
 * checks ngstickflag before it asks the host for anything.
 */
#include "ravik/xjoy.h"

#include "ravik/ravik_host.h"

int16_t ngstickflag = 0;

namespace {

enum { kMaxAxes = 8 };

} // namespace

int16_t xjoy_Joystick_Init(void)
{
    int n = ravik_host_joystick_count();
    if (n < 0)
        n = 0;
    if (n > XJOY_MAX_STICKS)
        n = XJOY_MAX_STICKS;
    return int16_t(n);
}

// 20 becomes 8, -20 becomes -8 and 12 becomes 0, so the result grows from 0 at the edge of the
// zone without a jump.
int16_t xjoy_Apply_Dead_Zone(int16_t value)
{
    if (value < 0)
        return int16_t(value + XJOY_DEAD_ZONE < 0 ? value + XJOY_DEAD_ZONE : 0);
    return int16_t(value - XJOY_DEAD_ZONE > 0 ? value - XJOY_DEAD_ZONE : 0);
}

int16_t xjoy_Joystick_Read_Axes(int16_t* axes, int16_t count, int16_t joystick)
{
    if (!axes || count <= 0)
        return 0;
    // Cleared first, so that silenced reads and axes past the eighth come back as 0.
    for (int16_t i = 0; i < count; i++)
        axes[i] = 0;
    if (ngstickflag)
        return 0;
    // The host fills a fixed block; no more axes than it holds are asked for.
    int16_t n = count < kMaxAxes ? count : int16_t(kMaxAxes);
    int16_t raw[kMaxAxes] = {};
    int16_t buttons = 0;
    ravik_host_joystick_read(joystick, raw, n, &buttons);
    for (int16_t i = 0; i < n; i++)
        axes[i] = xjoy_Apply_Dead_Zone(raw[i]);
    return int16_t(buttons & 0xF);
}

int16_t xjoy_Joystick_Read(int16_t* x, int16_t* y, int16_t joystick)
{
    int16_t axes[2] = {0, 0};
    int16_t buttons = xjoy_Joystick_Read_Axes(axes, 2, joystick);
    if (x)
        *x = axes[0];
    if (y)
        *y = axes[1];
    return buttons;
}
