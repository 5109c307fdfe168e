// A flight world for the snapshot capture tests: the game's tables and the renderer's
// view globals in a known state, and one snapshot tick around a capture call.
#pragma once

#include <cstdint>

struct VekSnapshot;
struct VekCraft;

// Clears the flight world (tests/game/flight/support/flight_world.h), the snapshot
// builder, the kept camera basis, the sprite tables and the HUD recorders; sets the
// VEK95 logic (or VEK98), the 320 x 200 flight mode 19 and a view with no perspective.
void CaptureWorld_Reset(bool vek98 = false);
// CaptureWorld_Reset and the cockpit panel the HUD capture reads: no lock, bracket or
// blip box, empty radar lists, instruments, pilot view definitions and pointers, object
// name text, parts file and radio message queue; then one HUD capture, so the lock edge
// starts from "off".
void CaptureWorld_ResetHud(void);
// Switches the flight logic edition only.
void CaptureWorld_SetVek98(bool vek98);
// One tick: begin, `capture`, finalise; the finished snapshot.
const VekSnapshot* CaptureWorld_Tick(void (*capture)(void));
// Puts a live object of `species` and `genus` into `slot` at (x, y, z) with the identity
// rotation; slots below 32 get the craft record `craft` (may be null).
void CaptureWorld_PlaceObject(uint16_t slot, uint8_t genus, uint8_t species, int32_t x, int32_t y, int32_t z,
                              VekCraft* craft = nullptr);
