// Synthetic input frames: SDL events built by hand and applied to a snapshot through
// the platform's own event path, so per-key counts, text and the key-event list are
// exactly what a real frame would hold. No SDL start-up or window is needed. Game
// snapshots for the input bridge come from one builder tick.
#pragma once

#include <cstdint>

struct NimbraInputSnapshot;
struct VekSnapshot;

// Starts a frame: the per-frame fields are reset, the window has focus and the
// pointer is over the picture.
void VekTestInput_BeginFrame(NimbraInputSnapshot* s);
// A key event; `modifiers` are NIMBRA_MOD_* bits as the event's modifier state.
void VekTestInput_Key(NimbraInputSnapshot* s, int32_t scancode, uint8_t modifiers, bool down, bool repeat = false);
// Press and release in the same frame.
void VekTestInput_Tap(NimbraInputSnapshot* s, int32_t scancode, uint8_t modifiers = 0);
void VekTestInput_Text(NimbraInputSnapshot* s, const char* text);
// A mouse button (SDL numbering: 1 left, 2 middle, 3 right) going down or up.
void VekTestInput_Button(NimbraInputSnapshot* s, uint8_t button, bool down);
// Relative motion.
void VekTestInput_Motion(NimbraInputSnapshot* s, int32_t dx, int32_t dy);

struct VekTestGameState {
    int32_t scene_kind;
    uint8_t flight_screen;
    uint8_t replay_mode;
    int16_t cursor_x;
    int16_t cursor_y;
};
// Runs one snapshot builder tick that leaves this state as the current snapshot.
const VekSnapshot* VekTestInput_GameSnapshot(const VekTestGameState& state);
