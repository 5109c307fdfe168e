// The damage, goals and wingman rooms: each is a task above the in-flight information
// task whose step runs the room once; a room ends with a room result (-1 previous
// room, 1 next room, anything else back to the flight) handed to the sequencer as the
// flight's submodal result. Rooms read the flight input once per step and write with
// the flight text routines over the background the sequencer drew. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Shared by the rooms ----
// The 640x480 flight modes (257, 273, 511) lay rooms out for 480 lines.
bool VekInflightRooms_LargeMode(void);
// Where the first list row is and how far apart rows are.
int16_t VekInflightRooms_FirstRow(void);
int16_t VekInflightRooms_RowStep(void);
// One poll of the flight input (key, buttons; the vertical mouse movement doubled).
void VekInflightRooms_PollInput(void);
// Around a room's drawing on the DirectX 5 display: the flight surface locked before;
// unlocked, copied and presented after. Nothing on the other displays.
void VekInflightRooms_BeginDraw(void);
void VekInflightRooms_EndDraw(void);
// A list room's text set-up at its first call: drop shadow on, no line wrap, lines
// filled, the larger font, the whole screen as the window, background 68 and the
// given text colour.
void VekInflightRooms_SetUpText(uint16_t text_colour);
// The buttons (low four bits) of the last step were exactly `button` (1 or 2) and none
// is down now.
bool VekInflightRooms_Released(uint16_t last_buttons, uint16_t button);

// ---- Damage room ----
struct VekDamageRoomState {
    uint16_t selected;  // the highlighted system, 0xFFFF before the first drawing
    uint16_t buttons;   // mouse buttons seen at the last step
    uint16_t result;
    uint8_t started;
    uint8_t redraw;
    uint8_t done;
};
// One step of the room; the room result once done is set.
int32_t damage_damageroom(VekDamageRoomState* state);
// The system after (direction 1) or before (-1) `current` in display order: the
// damaged systems by repair position, then the others; cyclic.
uint16_t damage_nextsystem(uint16_t current, int16_t direction);
// The display order of the systems the craft has; returns how many.
int32_t damage_displayorder(uint16_t out[10]);
// One row at the cursor row `y`: the name, then the state right-aligned.
void damage_outputsystem(uint16_t system, int16_t y);
// The state text and colour of a system: "MM:SS" of its repair time in 74 when
// damaged, "100%" in 82 when working, "nn%" in 78 otherwise, "N/A" in 65 when the
// craft lacks it. `text` holds at least 8 bytes.
uint8_t damage_statetext(uint16_t system, char* text, size_t size);
// Moves `system` to the head of the repair order; the others keep their order.
void damage_movetohead(uint16_t system);

// ---- Wingman room ----
struct VekWingmanRoomState {
    int16_t selected;
    uint16_t buttons;
    int16_t result;
    uint8_t started;
    uint8_t redraw;
    uint8_t done;
};
// One step: -1 previous room, 1 next room, 0 left with an order (its key in
// inputkey), 2 left without one.
int32_t wingman_wingmanroom(VekWingmanRoomState* state);

// ---- Goals room ----
struct VekGoalsRoomState {
    int16_t scroll;  // y of the first line
    int16_t height;  // height of the whole list at its last drawing
    uint16_t result;
    uint8_t started;
    uint8_t redraw;
    uint8_t done;
};
int32_t goals_missiongoalsroom(VekGoalsRoomState* state);
// Writes one goal sentence at the cursor; returns the height it took.
int16_t goals_outputgoal(uint16_t who, uint16_t condition, uint16_t kind, uint16_t status, uint16_t amount);
// A craft type's name (plural with an 's', else followed by a space); the extra height
// when it wrapped.
int16_t goals_outputspeciesname(uint16_t species, uint16_t plural);

// ---- The room tasks ----
// Push the room's task and, when pushed, run the room once; false when the stack is
// full.
bool VekDamage_Begin(void);
bool VekGoals_Begin(void);
bool VekWingman_Begin(void);
// The map room's task (maproom.h). The message log and help rooms: game/cockpit/msgroom.h,
// game/cockpit/help.h.
bool VekMaproom_Begin(void);

// The cockpit panel's background loader, panel_loadcontrolpanel, is in panel.h.
