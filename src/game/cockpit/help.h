// The help room: 48 help entries in two columns of 24 on coloured bands that group
// them, each a key text at its left and a description right-aligned; one entry is
// highlighted and moved with the arrows, and moving out of a column's side leaves for
// the previous or the next room. It runs as a task above the in-flight information
// task, one room step per task step, also in training missions. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { HELP_ENTRIES = 48, HELP_COLUMN_ENTRIES = 24 };

// The room's state, in its task's zeroed state record.
struct VekHelpRoomState {
    int16_t current;        // highlighted entry 0-47
    int16_t drawn;          // entry highlighted at the last drawing
    uint16_t redraw_all;    // 1 until the first full drawing
    uint16_t buttons;       // buttons (low four bits) at the last input step
    uint16_t pitch;         // line pitch
    uint16_t gap;           // gap above each group
    uint8_t started;
    uint8_t redraw;
    uint8_t done;
};

// Band colour of each entry; runs of one colour in a column are its groups.
extern const uint8_t commandcolor[HELP_ENTRIES];
// The list's top and bottom lines in this display mode (set at set-up).
extern int32_t helpTop, helpBottom;

// Pushes the room's task and, when pushed, runs its set-up step; `came_back` 1 (help
// reached by going back from the next room) starts at entry 24, else at entry 0.
// False when the task stack is full.
bool VekHelp_Begin(int16_t came_back);
// One room step: set-up (bands), a redraw of what changed, or an input step. The room
// result (-1 previous room, 1 next room, 0 back to the flight) on the step that ends
// the room, else 0. `came_back` is read by the set-up step only.
int32_t help_helproom(VekHelpRoomState* state, int16_t came_back);
