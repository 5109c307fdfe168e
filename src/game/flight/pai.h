// The pilot AI: its frame, its per-craft set-up and the rotation helper the rest of the
// flight uses. Main thread only.
#pragma once

#include "game/flight/vek_world.h"

#include <cstdint>

// Plan of a mission order code (0-32) for a group leader and for a follower.
enum : int32_t { PAI_ORDER_CODES = 33 };
extern const uint8_t ordersldr[PAI_ORDER_CODES];
extern const uint8_t ordersflw[PAI_ORDER_CODES];

// Results of pai_calcrotatedpoint.
extern int32_t rotatedx, rotatedy, rotatedz;

// Runs the pilot AI of every craft for one AI period.
void pai_updateplaneai(void);
// Rotates the craft-local vector (right x, up y, forward z) by the object's rotation
// matrix into rotatedx, rotatedy, rotatedz, rebuilding the matrix first when it is
// marked dirty. Each product is shifted right by 15 on its own before the sum.
void pai_calcrotatedpoint(VekObject* object, int16_t x, int16_t y, int16_t z);
// Builds the AI context of the craft in the slot (plan numbers above 68 become 0).
void pai_setupcraftaivars(uint16_t slot);
// Starts the current plan of `craftptr`: target from the script's selector, maneuver,
// threat 255, maneuver timer 0, AI countdown := AI period.
void pai_initplan(uint16_t slot);

enum : int32_t {
    PAI_PLANS = 69,
    PAI_ORDERS = 47,       // ordersfunctionptrs entries 0-46; entry 47 is null
    PAI_MANEUVERS = 31,    // maneuvers 0-30; the step table's entry 31 is null
    PAI_NEXT_RESUME = 65,  // a next-plan byte naming the context's resume plan
};

// The AI context: the craft whose orders run now.
struct PaiContext {
    uint16_t slot;
    VekCraft* craft;
    uint16_t leader_slot;   // 255: leads its group
    VekCraft* leader;       // the craft itself when it leads
    uint16_t flight_group;
    uint16_t order_index;
    int32_t x, y, z;
    uint16_t proficiency_class;
    uint16_t plan_maneuver;
    uint8_t* cursor;
    uint8_t working_only;
    uint8_t resume_plan;
    uint8_t search_flags;
    int32_t ref_x, ref_y, ref_z;
};
extern PaiContext ai;

// Order and maneuver functions: no arguments, non-zero when they fire or end.
typedef uint16_t (*PaiFunction)(void);
// Plan scripts by plan number: the writable scripts the flight uses; `planptrs` points
// at them (pai_resetplans) and tests may point entries elsewhere.
extern uint8_t* const pai_defaultplans[PAI_PLANS];
extern uint8_t* planptrs[PAI_PLANS];
extern PaiFunction ordersfunctionptrs[PAI_ORDERS + 1];
extern PaiFunction _manvrfunctionptrs[PAI_MANEUVERS + 1];
extern PaiFunction initmanvrfunctionptrs[PAI_MANEUVERS];
extern PaiFunction _manvrfunctionptr;
extern PaiFunction initmanvrfunctionptr;
// Last rough distance.
extern int32_t roughdistance;

// Points planptrs at the flight's scripts and fills the order and maneuver tables
// (start-up and tests).
void pai_resetplans(void);
uint16_t paiorder_nullorder(void);
// Order 1: runs the current maneuver's step and returns its result.
uint16_t paiorder_updatecourseorder(void);
// Starts the current craft's maneuver (its init function).
void paiman_initmaneuver(void);
// Runs the current craft's script once.
void pai_updatecraftplan(void);
// Whether mission order k of the context's group is complete for the current craft.
uint16_t pai_aicompletioncheck(uint16_t base_plan, uint16_t k);

// Whether an object or static (a handle) or a flight group matches a target set: both
// group tests, or either when `mode` is 1.
bool pai_objectinset(uint16_t handle, uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
bool pai_groupinset(uint16_t fg, uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);

// ---- Queries on the context's craft ----
uint16_t pai_getprof(uint16_t proficiency);
int16_t pai_searchformother(uint16_t group);
uint16_t pai_worthytarget(uint16_t handle);
uint16_t pai_checktargetforattack(uint16_t unused, uint16_t handle, uint16_t wide);
uint16_t pai_checkcombatarea(uint16_t handle);
uint16_t pai_roughproximitycheck(uint16_t handle, int32_t range);
uint16_t pai_isobjectvalidtarget(uint16_t handle);
int32_t pai_finddisabledingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
int32_t pai_checkfortargetstodisable(uint16_t k);
uint16_t pai_lookfordisableswitch(uint16_t k);
uint16_t pai_searchforcraftingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2);
void pai_settarget(void);
void pai_setformation(uint16_t leader_slot, uint8_t formation, uint8_t spacing);
uint16_t pai_getcraftdoomedlevel(uint16_t slot);
// The fast distance estimate (halving by arithmetic shift).
int32_t pai_roughdistance(int32_t dx, int32_t dy, int32_t dz);
void pai_roughdistancebetween(uint16_t a, uint16_t b);
// Exact distance and direction into trig2_polardistance, trig2_xyangle, trig2_zangle.
void pai_distancebetween(uint16_t from, uint16_t to);
void pai_targetdistance(void);
// pai_calcrotatedpoint for i32 components with 64-bit products.
void pai_RotateLocalVectorToWorldScratch(VekObject* object, int32_t x, int32_t y, int32_t z);
