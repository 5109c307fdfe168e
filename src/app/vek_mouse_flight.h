// Mouse flight: the captured mouse flies the craft in the cockpit, either as a
// virtual stick (read by the game as joystick axes and shown as a HUD marker) or as
// classic mouse movement scaled to the frame time. Outside cockpit flight the same
// conversion gives the capture screens (map room, replay viewer) their classic mouse
// movement. The module accumulates each frame's motion and time and converts them
// when the game reads. Main thread only.
#pragma once

#include <cstdint>

struct NimbraInputSnapshot;

enum : int32_t {
    VEK_MOUSE_FLIGHT_VIRTUAL_STICK = 0,
    VEK_MOUSE_FLIGHT_CLASSIC = 1,
    VEK_MOUSE_FLIGHT_SENSITIVITY_MIN = 1,
    VEK_MOUSE_FLIGHT_SENSITIVITY_MAX = 9,
};

// The configuration's mouse options. Before they are applied: enabled, classic mode,
// sensitivity 5, invert Y set.
struct VekMouseFlightOptions {
    uint8_t enabled;
    int32_t mode;        // VEK_MOUSE_FLIGHT_VIRTUAL_STICK or VEK_MOUSE_FLIGHT_CLASSIC
    int32_t sensitivity; // 1..9: 1/16, 1/8, ... 16 times the base rate
    uint8_t invert_y;
};

// The record exists, the mode is 0 or 1 and the sensitivity 1..9.
bool VekMouseFlight_OptionsValid(const VekMouseFlightOptions* options);
// Ignored unless valid; otherwise stores a copy and resets the stick.
void VekMouseFlight_SetOptions(const VekMouseFlightOptions* options);
const VekMouseFlightOptions* VekMouseFlight_Options(void);

// Centres the stick (and marks it invalid) and drops accumulated time, motion and the
// fraction carry.
void VekMouseFlight_Reset(void);
// Set while the captured mouse flies the craft; a change resets as above.
void VekMouseFlight_SetFlightActive(bool active);
bool VekMouseFlight_FlightActive(void);
// Drops the fraction carry only (the framebuffer the movement is measured in changed).
void VekMouseFlight_ClearFraction(void);

// Once per frame while capture is active: adds the frame's relative motion and
// elapsed time. Without keyboard focus, or with an elapsed time outside 1..250000 us,
// time and carry are dropped and the stick is invalidated first.
void VekMouseFlight_Collect(const NimbraInputSnapshot* snapshot, uint64_t elapsed_us);
// Classic movement since the last read, per 64000 us of accumulated time, with the
// fractional part carried; 0, 0 in virtual-stick flight (the motion stays for the
// stick). Either output may be null.
void VekMouseFlight_ReadMovement(int16_t* dx, int16_t* dy);
// The virtual stick (-127..127 per axis) in virtual-stick flight, else false. The
// stick keeps its position between reads; motion after a gap of more than 100000 us
// or the first after an invalidation is dropped.
bool VekMouseFlight_ReadStick(int16_t* x, int16_t* y);
// The stick position for the HUD marker while the stick is valid in virtual-stick
// flight, else false.
bool VekMouseFlight_GetHudMarker(int32_t* x, int32_t* y);

// Back to the built-in options, not flying, stick reset (start-up and tests).
void VekMouseFlight_ResetAll(void);
