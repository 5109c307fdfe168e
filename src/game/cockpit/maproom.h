// The map room: in-flight room 1, a three-dimensional tactical map of the battle in the
// flight picture's map area while the flight is frozen. Every craft, projectile and
// static the side filters let through is an icon with its name and distance from the
// focus object, a line down to a ground grid and a heading line on it; the player's
// target has a line to its own target. The player swings the view between overhead and
// a free angle, pans, zooms, filters the sides, picks targets (the sequencer applies a
// changed target after the visit) and leaves to the previous or next room or back to
// the cockpit. The room runs as a task above the in-flight information task and draws
// with the flight renderer's tools into the draw buffer. Main thread only.
#pragma once

#include "game/cockpit/panel.h"
#include "ravik/ravik_task.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    MAPROOM_SPECIES = 106,        // species with their own icon; others use icon 19
    MAPROOM_ICONS_SMALL = 66,     // icons of the 320x200 set
    MAPROOM_ICONS_LARGE = 64,     // icons of the 640x480 set
    MAPROOM_VARIANTS = 4,         // colour variants, each a run of maxMapIcons shapes
    MAPROOM_MAX_ITEMS = 48,       // items drawn at most, far to near
    MAPROOM_STATIC_ITEM = 80,     // item numbers from here on are statics
    MAPROOM_SWING_TICKS = 118,    // ticks of the swing between the two view pitches
    MAPROOM_PAN_STEP = 0x2800,
    MAPROOM_MIN_DISTANCE = 2048,
    MAPROOM_MAX_DISTANCE = 0x200000,
    MAPROOM_GROUND = -0x10000,    // world height of the ground plane
    MAPROOM_GRID_LINES = 33,
    MAPROOM_GRID_SPACING = 0x10000,
    MAPROOM_GRID_COLOUR = 48,
    // The room's memory begins with the room's shape table as the flight loader lays it
    // out (265 four-byte entries); the icon shapes follow it.
    MAPROOM_TABLE_BYTES = VEK_FAR_BUFFER_SLOTS * 4,
};

// The room's state, kept in its task's 256-byte state block.
struct VekMapRoomState {
    uint16_t view_mode;    // 0 overhead, 1 free angle
    uint16_t swing_timer;  // ticks since the last change of view mode, counting up to 118
    uint32_t animating;    // the view must be re-aimed
    uint16_t pitch;        // the free angle's pitch
    uint16_t heading;
    int32_t distance;      // orbit radius of the camera, 2048 to 0x200000
    int8_t result;         // -1 previous room, 1 next room, 0 back to the cockpit
    uint32_t buffer_flag;  // which draw buffer holds the last picture
    uint16_t focus;        // the focus object's handle
    uint8_t setup_done;
    uint8_t redraw;
    uint8_t done;
    uint8_t wait;
    uint16_t ticks;        // game ticks gathered towards the next step (more than 3 make one)
};
static_assert(sizeof(VekMapRoomState) <= RAVIK_TASK_STATE_SIZE);

// The map area of the display mode, in picture pixels.
struct VekMapArea {
    int16_t left, top, right, bottom, width, height;
};

// ---- Module state (kept between visits) ----
extern VekMapArea maparea;
extern uint16_t maxMapIcons;
// The room's shape table, exchanged with farbufferptrs while the room shows.
extern uint8_t* mapfarbufferptrs[VEK_FAR_BUFFER_SLOTS];
// The icons are in the room's memory (cleared at every flight start).
extern uint8_t mapiconsloaded;
// Side filters: 0 icon with name and distance, 1 icon only, 2 hidden.
extern uint8_t hostileflag;   // side 0
extern uint8_t imperialflag;  // sides 1 and 4
extern uint8_t neutralflag;   // the other sides
extern uint8_t warheadflag;   // projectiles
// The icon tables, [0] the 320x200 set, [1] the 640x480 set.
extern const uint8_t species2icon[2][MAPROOM_SPECIES];
extern const uint8_t iconxsize[2][MAPROOM_ICONS_SMALL];
extern const uint8_t iconysize[2][MAPROOM_ICONS_SMALL];
// The icon files of the two sets (flight storage; '\' separates folders).
extern const char* const maproom_iconfiles[2];

// ---- The room ----
// Pushes the room's task and runs its first step (the set-up); false when the stack
// refused the push.
bool VekMaproom_Begin(void);
// One step of the task: the room result through the flight's submodal result and 1 once
// the room is left; 2 while a drawing waits for more than 3 ticks; else 0.
RavikTaskResult maproom_step(void* state);
// The task's wake delay: microseconds until more than 3 ticks have gathered.
uint64_t maproom_wakedelay(void* state);
// One room step: set-up, an input step or a drawing step. The room result when the
// room is left (the done flag set), else 0.
int32_t maproom_maproom(VekMapRoomState* state);
// Places the camera `distance` behind the object along the view's forward axis.
void maproom_setcamerafocus(uint16_t handle, int32_t distance);
// Draws one item (an object slot, or MAPROOM_STATIC_ITEM + a static) at eye depth
// `depth`; `count` is the formation counter of its group (0 when it stands alone).
void maproom_drawmapitem(uint16_t item, uint16_t focus, uint16_t count, int32_t depth);
// The three side boxes along the bottom and the help boxes at the top.
void maproom_drawNHIstatus(uint16_t mode);
// 1 when the craft slot leads its flight group's slots (slot 0, a slot of 32 or more,
// the player's, or no lower craft slot in the same group), else 0.
int32_t maproom_firstingroup(uint16_t slot);
// The label of a formation of `count` - 1 craft after the group's name: " (n)" with n in
// decimal, appended to `text` (kept within `size` bytes).
void maproom_formationlabel(char* text, size_t size, uint16_t count);

// ---- For tests ----
// The items the last drawing collected, far to near, and how many.
extern uint16_t maproom_items[MAPROOM_MAX_ITEMS];
extern int32_t maproom_itemcount;
// The formation counter of each flight group at the last drawing (0: not a formation).
extern uint16_t maproom_groupcount[48];
// Back to the start values (flight start and tests).
void maproom_reset(void);
