// The message log room: the radio and event messages of this flight that the message
// line kept in its history ring, one a line with its mission-clock stamp, newest at
// the bottom, paged with the arrows and the number keys. It runs as a task above the
// in-flight information task, one room step per task step, and ends with a room result
// (-1 previous room, 1 next room, 0 back to the flight). Main thread only.
#pragma once

#include <cstdint>

// The room's state, in its task's zeroed state record.
struct VekMsgRoomState {
    int16_t bottom;   // history index of the bottom line; -1 while the history is empty
    uint8_t started;  // set up
    uint8_t redraw;   // the next step draws the list
    uint8_t done;     // ended: the step's result is the room result
};

// Lines a page: 14 in display mode 19, 16 in every other mode (set at set-up).
extern int32_t msgsPerPage;

// Pushes the room's task and, when pushed, runs its set-up step; false when the task
// stack is full.
bool VekMsgRoom_Begin(void);
// One room step: set-up (draws nothing), a redraw (reads no input) or an input step.
// The room result on the step that ends the room, else 0.
int32_t msgroom_messageroom(VekMsgRoomState* state);
// The bottom index after moving `delta` lines from `bottom` (negative: towards older
// messages), kept inside the history: an empty history keeps `bottom`; a ring not yet
// full keeps the bottom between one page up and the newest message; a full ring stops
// at the oldest page going back and at the newest message going forward.
int16_t msgroom_scrollmsgs(int16_t bottom, int32_t delta);
