// Collisions, damage, kills and explosions. Every hit test is swept: a moving object is
// the segment from where it was at the start of the frame to where it is now, so a fast
// bolt cannot pass through a target between two frames. The frame's pass finds what hit
// what (player against craft, large craft against small ones, projectiles against craft
// and warheads) and hands the hits to the damage code, which takes them through
// components, shields, systems and hull to kills, wrecks and explosions. Main thread
// only.
#pragma once

#include <cstdint>

// ---- Test registers, set by the caller before a test ----
// The moving segment now and at the start of the frame.
extern int32_t laserx, lasery, laserz, laserxold, laseryold, laserzold;
// The target's position now and at the start of the frame.
extern int32_t craftx, crafty, craftz, craftxold, craftyold, craftzold;
// Results: the rough distance of the last test, the hit point as an offset from the
// segment's start.
extern int32_t approxdist;
extern int32_t collidexoff, collideyoff, collidezoff;
// Set only while the lock indicator tests (a fast target is tested as a box).
extern int32_t targetcomputerflag;
// Set when a hyperspace sequence has been aborted.
extern uint8_t hyperabortflag;
// The player's shield flash: the side last hit.
extern uint16_t shieldblink;
// Explosions made since the flight began (snapshot events of kind 3), for diagnostics.
extern uint32_t collide_explosioncount;

// Rough length of a vector: the largest of |x|, |y|, |z| plus a quarter (arithmetic
// shift right by two) of each of the other two.
int32_t collide_roughdistance3d(int32_t x, int32_t y, int32_t z);
// The same for components that are already not negative.
uint32_t collide_roughdistance3du(uint32_t a, uint32_t b, uint32_t c);

// The frame's collision pass (after the picture, before movement).
void collide_collisions(void);
// The segment in the registers against object `target` (its positions also in the
// registers): 0 no hit, else the component number + 1 (large craft) or 0xFFFF (box).
uint16_t collide_lasercraftcollide(uint16_t shooter, uint16_t target);
// The swept box test of half size `half` on the registers: 0xFFFF on a hit (the hit
// offset in collide*off at the entry time), else 0.
uint16_t collide_checkboxcollision(int32_t half);
// A segment in a model's own axes against the faces of one polygon shape (line faces
// are never hit): 0, or the smallest hit parameter (1.15) with bit 0 set. `size` bounds
// every read. With `first` in a training flight the first hit is returned at once.
int32_t collide_checkhitpolygons(const uint8_t* shape, uint32_t size, int32_t x1, int32_t y1, int32_t z1, int32_t x2,
                                 int32_t y2, int32_t z2, bool first);
// One coordinate (axis 0-2) of vertex `vertex` of a classic shape's vertex block (six
// bytes a vertex), following back-references (high byte 0x7F, low byte twice the
// distance back in vertices) to the stored value; 0 for a back-reference that leads
// before the first vertex.
int16_t starship_getcoordvalue(const uint8_t* vertices, uint32_t vertex, uint32_t axis);
// The large-craft hull test on the classic shape: the nearest hit component + 1, or 0.
uint16_t starship_checkstarshiphit(uint16_t shooter, uint16_t target);
// The same on the VEK98 model, in single-precision floats.
uint16_t collide_checksweptmodelcollision(uint16_t shooter, uint16_t target);
// The segment (start, end, in the model's axes) against mesh `mesh` of a species' model
// alone: 1 on a hit with the hit offset of the registers' segment in collide*off, else 0.
uint16_t collide_checksweptmodelmeshcollision(uint8_t species, int32_t mesh, const int32_t start[3],
                                              const int32_t end[3]);
// The lock indicator's test: would a shot from `hardpoint` of `shooter` hit `target`?
uint16_t collide_targetinrange(uint16_t shooter, uint16_t target, uint16_t hardpoint);
// The first large craft the craft in `slot` would hit flying straight on for `seconds`
// (both moving), or -1.
int16_t collide_craftstarshipcollision(uint16_t slot, int16_t seconds);
// Counts a hit for the statistics of the projectile's owner.
void collide_updatehits(uint16_t projectile, uint16_t count);
// The centre of component `k` of a species' classic shape (model units) and the shape's
// scale shift; false when the shape is not loaded or has no such component.
bool collide_classiccomponentcentre(uint8_t species, uint16_t k, int16_t centre[3], uint16_t* scale);

// ---- Damage, kills and explosions ----
// One hit on `victim`: `hit` the struck component + 1 or 0xFFFF; `source` an object
// slot, 0x3800 + static index, or 0xFFFF; `side` the shield side (0 front, 1 rear).
// 1 when the craft lives on and the caller should make the hit sound, else 0.
uint8_t collide_damagecraft(uint16_t victim, uint16_t hit, uint16_t source, uint16_t side);
// A projectile hit found by the collision pass.
void collide_laserhitcraft(uint16_t projectile, uint16_t craft, uint16_t hit);
// The part of `damage` that gets through struck component hit - 1 to the hull.
uint16_t starship_damagecomponent(uint16_t slot, uint16_t hit, uint16_t damage);
// Turns the object in the slot into an explosion of the given species.
void collide_makeobjectexplosion(uint16_t slot, uint8_t species);
// Credits a kill (victim 0xFFFF: a static object).
void collide_updatekills(uint16_t killer, uint16_t victim);
// One component explosion of a dying large craft, or its final burst.
void starship_createstarshipexplo(uint16_t slot, uint16_t final_burst);
// One explosion at component `k` (its centre, or a random vertex with `random`); the
// new slot or 0xFFFF.
uint16_t starship_makestarshipcompexplo(uint16_t object, uint16_t k, uint16_t size, uint16_t random);
