// The player's side of one flight frame: where the frame's input comes from (the
// devices, or the recording while a replay is viewed), the keys that work in every
// flight state, the recorder, the trigger, joystick-button chords and the short press
// of button 2 (this file's first part); the flight keys that change the craft, camera,
// targets, wingmen and settings (user_keys.cpp); and the choice and display of targets
// (user_target.cpp). Main thread only.
#pragma once

#include <cstdint>

enum : uint16_t {
    USER_SHORT_PRESS_TICKS = 58,  // button 2 held at most this long picks a target
    USER_REPLAY_BLOCK_LAST = 3070,
};

// The cross offset (horizontal + weighted vertical, 256ths of the forward distance) of
// the last object the cross test measured; 0xFFFF when it failed before measuring.
extern uint16_t screendist;

// ---- Per frame (7.120) ----
// The player's entry into one flight frame.
void user_userinterface(void);
// The flight keys behind the hyperspace gate: while a jump runs its sequence steps
// instead, and 'h' aborts a jump that may still be aborted.
void user_inputforplane(void);
// value x frameticks / 236: a per-second quantity scaled to this frame.
int32_t user_framerateadjust(int32_t value);
// Stops a running recording: the buffered records are spooled (a failed spool takes
// them off the count), message 55.
void user_checkreplaycamera(void);
// One record further in the played recording; the replay stops at its end, the next
// block is loaded past record 3070.
void user_nextreplaycount(void);
// Counts one stored record with its duration.
void user_nextreplaystore(void);

// ---- Flight keys (7.121) ----
// The camera after a camera key: external camera views and histories, or back to the
// saved cockpit view.
void user_resetview(void);
// Turns the object in `slot` about its own axes by the two deltas (yaw only unless
// button 2 is held alone).
struct VekCraft;
void user_calcdeltapitch(int16_t pitchdelta, int16_t yawdelta, uint16_t slot, VekCraft* craft);
// The ten detail globals from the detail tables at level 0-3.
void user_setdetaillevel(uint16_t level);
// The player's throttle up or down, held to 0..0xFFFF.
void user_increasepower(uint16_t amount);
void user_decreasepower(uint16_t amount);
// Moves shield charge from shield `from` to shield `to` (0 forward, 1 rear) up to the
// shield maximum.
void user_adjustshields(uint16_t to, uint16_t from);
// 1 when the current target is a craft that answers the player's radio (it is made the
// current craft record).
uint16_t user_checkradio(void);
// 1 when the ejected pilot in `slot` is picked up.
uint16_t user_isrescued(uint16_t slot);
// The eject view: the camera stays where the craft was and the pilot is out.
void user_ejectcamera(void);
// The message naming a warhead type (143..152), 0 for none.
uint16_t user_mapmissiletomessage(uint16_t species);

// ---- Targets (7.122) ----
// The object under the aiming cross: the nearest in it, else the nearest to it within
// 50; 0xFFFF none.
uint16_t user_picktarget(void);
// 1 when the object lies in the aiming cross (strict, or the lenient size rule of the
// weapons); sets screendist.
uint16_t user_targetincross(uint16_t handle, uint16_t strict);
// The next selectable handle after `from` (direction +1 or -1) on the ring of object
// slots 0-119 and statics 0x3800-0x383F; 0xFFFF none.
uint16_t user_picknexttarget(uint16_t from, int16_t direction);
// Makes `handle` the player's target.
void user_setnewtarget(uint16_t handle);
// The craft slot attacking `handle` that is closest to it, or -1.
int16_t user_findclosestattacker(uint16_t handle);
// Gives `handle` to the player's wingmen as their target; the last one answers.
void user_assigntarget(uint16_t handle, uint16_t message);
// Whether a component of the locked classic shape, or of a VEK98 model, may be the
// targeted component.
uint16_t user_validcomponent(uint16_t index);
uint16_t user_validcomponent_vek98(uint8_t species, int32_t index);
// The target box of the current target (draw ids carry blink bits above the handle).
void user_targetonscreen(uint16_t handle);
void user_targetonscreen_vek98(uint16_t handle, uint16_t component, uint8_t colour);
// The on-screen size measure of an object (VEK98 logic): for craft the craft size,
// except transports other than the containers 19 and 20 and genus 3 craft whose craft
// data has the component flag, which take the species size like every other object.
int32_t user_gettargetdisplayextent_vek98(uint16_t slot);
// Screen x, y and eye depth z of an object or one of its components (z <= 0: behind).
// A component of a genus 3 craft stands at the craft's centre unless the craft data
// has the component flag.
void user_projectobjectmeshcenter_vek98(uint16_t handle, uint16_t component, int32_t* x, int32_t* y, int32_t* z);
// Flight key 114: the nearest hostile fighter or mine becomes the target.
void user_targetnearestenemy(void);
// Flight key 117: the newest craft becomes the target.
void user_targetnewestcraft(void);
