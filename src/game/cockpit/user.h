// The player's controls. Until they are built only the replay check below exists.
#pragma once

#include <cstdint>

// Stops a running replay recording; until the recorder is built the calls are only
// counted.
void user_checkreplaycamera(void);
extern int32_t user_replaychecks;
// Draws the target box of the player's current target on the flight picture; until the
// target display is built only counted.
void user_targetonscreen(uint16_t target);
extern int32_t user_targetboxcalls;
// The VEK98 target box: the target, its targeted component and the box colour; until
// the target display is built only counted, with the last arguments kept.
void user_targetonscreen_vek98(uint16_t target, uint16_t component, uint8_t colour);
extern int32_t user_targetboxcalls_vek98;
extern uint16_t user_targetbox_vek98_args[3];
// The player's input for one flight frame.
void user_userinterface(void);

// ---- Services the weapons and damage code call; until the cockpit is built they are
// kept to their plain answers ----
// 1 when the object lies in the player's aiming cross (ahead within 0x20000, sideways
// offset at most 160/256 and vertical at most 100/256 of the forward distance).
uint16_t user_targetincross(uint16_t handle, uint16_t tight);
// 1 when the ejected player is picked up: half the distance to the nearest side-1 craft
// below the distance to the nearest craft of side 0 or 4 (or the mission's rescue rule).
uint16_t user_isrescued(uint16_t player);
// The player's ejection view; until built only counted.
void user_ejectcamera(void);
extern int32_t user_ejectcalls;
// The flight message naming a warhead species (143: 8, 144: 9, 148-152: 184-188; else 0).
uint16_t user_mapmissiletomessage(uint16_t species);
// Whether a component may be the player's targeted component (classic shape and VEK98
// model forms); until the target display is built every component may.
uint16_t user_validcomponent(uint16_t component);
uint16_t user_validcomponent_vek98(uint8_t species, int32_t mesh);
