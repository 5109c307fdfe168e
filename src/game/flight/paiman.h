// Maneuvers: turn the pilot AI's decisions into steering commands (turn, pitch and roll
// channels, power and push vector) that the dynamics carry out. Each maneuver has an
// init and a step function in the tables of the pilot AI; a step returns non-zero when
// the maneuver has ended. All work on `craftptr` and the AI context. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    PAIMAN_SNAP_ERROR = 768,      // a heading error up to this is taken at once
    PAIMAN_ESCORT_PLACES = 27,
    PAIMAN_ARRIVAL_STAGES = 11,
};

extern const uint16_t delayturninside[3];
extern const int16_t _escortfwdpos[PAIMAN_ESCORT_PLACES];
extern const int16_t _escortuppos[PAIMAN_ESCORT_PLACES];
extern const int16_t _escortsidepos[PAIMAN_ESCORT_PLACES];
// Speed of a craft arriving from hyperspace by maneuver stage (the stage stops at 8).
extern const uint16_t stagevel[PAIMAN_ARRIVAL_STAGES];

// Fills the maneuver tables of the pilot AI with the maneuvers built here.
void paiman_installmaneuvers(void);

// Steering primitives. The rates are fractions of the craft's own turn rate: a
// maneuver writes them into a channel's rate fraction, never over the rate itself.
uint16_t paiman_courserate(void);
uint16_t paiman_evasiverate(void);
uint16_t paiman_formationrate(void);
// Aims the heading at `heading`: a turn at the fraction `rate` of the craft's heading
// rate, or at once within 768.
void paiman_setturn(uint16_t heading, uint16_t rate);
void paiman_setpitch(uint16_t pitch);
void paiman_levelout(void);
void paiman_setroll(uint16_t roll);
void paiman_setflighttotarget(uint16_t offset, uint16_t pitch_flag);
void paiman_setspeed(uint16_t slot, uint16_t speed);
void paiman_setpower(uint16_t slot, uint16_t power);
void paiman_calcplanelead(uint16_t target);
void paiman_attacktarget(uint16_t offset);
void paiman_calcformation(void);
void paiman_gonextwaypoint(void);
// Operations nothing in the flight calls: a random jink as the speed-away maneuver, the
// turn-away and turn-inside re-aims for a slot, levelling out with the roll toward 0,
// and the null maneuver.
void paiman_setjink(uint16_t slot);
void paiman_setnewturnaway(uint16_t slot);
void paiman_setnewturninside(uint16_t slot);
void paiman_controlplane(void);
uint16_t paiman_nullmaneuver(void);
// The power of a mission order's throttle byte; entry 0 for a byte past the table.
uint16_t paiman_orderpower(void);

// Arrivals. Leaving the hangar: after 10 s the craft's script (plan 50) is pointed at the
// plan of its group's first order and the maneuver ends. Out of hyperspace: the craft
// slows by stages until it is near its first course point (a leader, at most 11 s) or its
// leader has arrived (a follower), then plan 52's script is pointed the same way.
uint16_t paiman_initoutofhangarmaneuver(void);
uint16_t paiman_outofhangarmaneuver(void);
uint16_t paiman_initoutofhyperspacemaneuver(void);
uint16_t paiman_outofhyperspacemaneuver(void);
// Drop-off (maneuver 30): the carrier slides onto the drop points of the group its order
// names (order byte 3, from 1), one point per craft, drops the next craft at each and
// pauses 5 s; the order's progress counter follows the drop counter. Never ends.
uint16_t paiman_dropoffmaneuver(void);
// Into hyperspace (maneuver 21): the craft steers to its jump point; within 0x4000 it
// lets go of the steering and runs up in state 5; above speed 3599 it leaves the mission
// (radio message 97) with the object it carries. Never ends.
uint16_t paiman_intohyperspacemaneuver(void);
// Boarding (maneuver 18) of the craft or static the craft targets: approach (stage 0),
// docking (1), docked for order byte 2 x 5 s while serving the player's craft under plan
// 28 (2), then the base plan's outcome, and leaving for 10 s (3); ends after leaving.
uint16_t paiman_initboardmaneuver(void);
uint16_t paiman_boardmaneuver(void);
