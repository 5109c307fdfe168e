// The in-flight rooms (goals 0 ... settings menu 6) as tasks above the flight: the
// information task that runs one visit, and its room sequencer, which opens one room
// at a time over its background picture, walks the ring of rooms by the rooms'
// results and restores the cockpit at the end. While a recording is played the visit
// is read back from it instead. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_ROOM_GOALS = 0,
    VEK_ROOM_MAP = 1,
    VEK_ROOM_MESSAGES = 2,
    VEK_ROOM_DAMAGE = 3,
    VEK_ROOM_WINGMAN = 4,
    VEK_ROOM_HELP = 5,
    VEK_ROOM_SETTINGS = 6,
    VEK_ROOMS = 7,
    // Each room's background is the pilot view room + 21.
    VEK_ROOM_FIRST_VIEW = 21,
    // What the sequencer returns for a room refused at once.
    VEK_ROOM_REFUSED = 0xFFFF,
};

// The sequencer's state (inside the information task's state).
struct VekInflightInfoState {
    int32_t room;            // the room to open first
    int32_t saved_volume;    // master volume before the visit (-1: none known)
    uint16_t saved_target;   // the target before the map room
    uint16_t came_back;      // the current room was reached by "previous"
    uint16_t closing;
    int32_t current;         // current room; -1 after a leave result
    uint32_t phase;          // 0 start, 1 open a room, 2 a room ran, 3 closing
    uint8_t finished;
    int32_t saved_screen;    // flight screen flag at begin
};

// Pushes the information task for `room` and keeps the flight screen flag; false when
// the task stack refused it.
bool VekInflightInfo_Begin(int32_t room);
// One step of the sequencer: 0 while the visit goes on; the room last shown (or -1,
// or the recorded result while a recording is played) when finished; VEK_ROOM_REFUSED
// when the room may not open (training allows only help and the settings menu).
int32_t user_inflightinfo(VekInflightInfoState* state);
// The room the ring moves to from `room` by result -1 or 1, inside or outside
// training.
int32_t VekInflightInfo_NextRoom(int32_t room, int32_t result, bool training);
// Draws the background picture of pilot view `view` (room + 21): the view read into
// the flight's scratch buffer when it is not loaded, its 64 colours set and its
// picture drawn at 0,0 with colour 253 left out (mirrored for a mirroring view; the
// art of the view it names for an aliasing one). Nothing for a view the cockpit does
// not have or without a picture.
void VekInflightInfo_DrawBackground(uint16_t view);
