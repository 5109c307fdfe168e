// Joystick reads through the host, with the dead zone every axis passes through.
// Main thread only.
#pragma once

#include <cstdint>

enum { XJOY_DEAD_ZONE = 12, XJOY_MAX_STICKS = 2 };

// Set by the game to silence joystick reads (axes and buttons read as 0).
extern int16_t ngstickflag;

// The host's joystick count, limited to 0..2.
int16_t xjoy_Joystick_Init(void);
// An axis value of -127..127 after the dead zone: within +-12 it is 0, beyond it is
// pulled 12 towards 0.
int16_t xjoy_Apply_Dead_Zone(int16_t value);
// Reads `count` axes of one joystick with the dead zone applied; the buttons (bits 0-3).
int16_t xjoy_Joystick_Read_Axes(int16_t* axes, int16_t count, int16_t joystick);
// The same for the first two axes.
int16_t xjoy_Joystick_Read(int16_t* x, int16_t* y, int16_t joystick);
