// The in-flight options room: the 14 in-flight options (detail levels, the play
// switches, the three sound levels) as rows in four coloured groups, one highlighted;
// the player steps the highlighted value and leaves to the flight or to the
// neighbouring room. Leaving stores the values as the application's options record,
// saves it and applies it to the flight at once. The room keeps its state in the state
// record of the task on top of the task stack, which its caller pushed; no flight path
// opens it. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { OPTION_ROWS = 14, OPTION_GAUGE = 15 };

// The room's state, in its task's zeroed state record.
struct VekOptionRoomState {
    uint8_t values[OPTION_ROWS];  // the options being edited, in record order
    uint8_t maxima[OPTION_ROWS];
    uint8_t kinds[OPTION_ROWS];   // first value text of the row, or OPTION_GAUGE
    uint16_t buttons;             // buttons (low four bits) at the last input step
    int16_t current;              // highlighted row
    int16_t drawn;                // row highlighted at the last drawing
    uint16_t redraw_all;          // 1 until the first full drawing
    int16_t result;
    uint8_t started;
    uint8_t redraw;
    uint8_t done;
};

// Each row's group letter ('P' colour 80, 'H' colour 72), highest value and kind.
extern const char option_color[OPTION_ROWS + 1];
extern const uint8_t option_maxima[OPTION_ROWS];
extern const uint8_t option_kinds[OPTION_ROWS];
// The list's top and bottom lines in this display mode (set at set-up).
extern int32_t option_top, option_bottom;

// With `apply` not 0: applies the stored options to the flight (loading them first
// when needed) and returns 0, touching no task state. With 0: one room step on the
// top task's state record (set-up, a redraw of what changed, or an input step);
// returns the room result (-1 previous room, 1 next room, 2 back to the flight) on the
// step that ends the room, else 0. With an empty task stack it does nothing and
// returns 0.
int32_t option_optionsroom(int16_t apply);
