// Flight view and rotation matrices: the shared rotation matrix every orientation is
// built in, the craft matrix and travel direction, the eye matrix of the current view
// and the object-to-eye matrix (with the light carried into the object's axes) of the
// object being drawn. Elements are 1.15 fixed point in i32 (one = 32767). Angles are
// u16, 0x10000 a full turn; heading 0 points along world +y, 0x4000 along +x; pitch
// 0x4000 is level, 0 straight up. Results are left in the globals; the builders are
// not reentrant. Main thread only.
#pragma once

#include <cstdint>

struct VekObject;

// Shared rotation matrix: S the right axis, U the up axis, f the backward axis.
extern int32_t calcS1, calcS2, calcS3, calcU1, calcU2, calcU3, calcf1, calcf2, calcf3;
// The last built object orientation: S and U as above, f the forward axis.
extern int32_t craftS1, craftS2, craftS3, craftU1, craftU2, craftU3, craftf1, craftf2, craftf3;
// Unit forward vector from heading and pitch alone.
extern int32_t craftmoveX, craftmoveY, craftmoveZ;
// World-to-eye rotation: column 1 the eye's right axis, 2 its down axis, 3 its depth.
extern int32_t worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2, worldeyeB3, worldeyeC1,
    worldeyeC2, worldeyeC3;
// Object-to-eye rotation: row A the object's right axis, B its backward axis, C its up
// axis, each in eye coordinates.
extern int32_t rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
    rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3;
// The light direction in the drawn object's axes; `lightflag` clear: the world light.
extern int32_t rotlightX, rotlightY, rotlightZ;
extern uint8_t lightflag;

// A dot product's 32-bit sum of 1.15 products narrowed to 1.15: above 0x3FFFFFFF it is
// 32766 (32767 on the VEK98 logic), below -0x3FFFFFFF -32766, else shifted right by 15.
int32_t fview_narrow(int32_t sum);

// The unrolled orientation of (pitch, heading) into the shared matrix and the travel
// direction; with an object, its direction cache is refilled.
void fview_calcrotatemove(uint16_t pitch, uint16_t heading, VekObject* object);
// Yaw offset about the up row, then roll about the backward row (a zero angle skips its
// turn); copies into the craft matrix and, with an object, its orientation cache.
void fview_calcrotateorient(uint16_t roll, uint16_t yaw, VekObject* object);
// The eye matrix of a view; look pitch turns about the right axis, look yaw about the
// down axis of the unpitched view.
void fview_newcalcview(uint16_t roll, uint16_t pitch, uint16_t heading, uint16_t yaw, uint16_t look_pitch,
                       uint16_t look_yaw, VekObject* object);
// The object-to-eye matrix and rotated light for one object; a fresh orientation cache
// (stale byte 0) is used as it stands.
void fview_newcalcrotate(uint16_t roll, uint16_t pitch, uint16_t heading, uint16_t yaw, VekObject* object);
// Composes the object-to-eye matrix and rotated light from the shared and eye matrices.
void fview_calcrotworldeye(void);
// Turns the three rows of the shared matrix about the unit axis (a, b, c) by angle; an
// angle of 0 does nothing.
void fview_transformaxes(int32_t a, int32_t b, int32_t c, uint16_t angle);
// Zeroes every matrix, the light and `lightflag` (start-up and tests).
void fview_reset(void);

// ---- Moving components ----
// Saved object-to-eye matrix, rotated light and object eye position (one saved state).
extern int32_t ostreltempA1, ostreltempA2, ostreltempA3, ostreltempB1, ostreltempB2, ostreltempB3, ostreltempC1,
    ostreltempC2, ostreltempC3;
extern int32_t ostreltemplightX, ostreltemplightY, ostreltemplightZ;
extern int32_t ostreltempx, ostreltempy, ostreltempz;
// fview_comprotatepoint writes its result to rotatedx, rotatedy, rotatedz (game/flight/pai.h).
// The drawn shape's scale exponent G: hinge pivots are shifted left by G - 1, or right
// by 1 when G is 0.
extern uint8_t fview_shapescale;

// The 3x3 rotation (1.15, row-major R[row][column]) of `angle` about the unit axis
// (a, b, c), as the shared matrix is turned.
void fview_hingematrix(int32_t a, int32_t b, int32_t c, uint16_t angle, int32_t R[3][3]);
// Saves the state, then turns the object-to-eye matrix, light and eye position about
// the component's hinge (the 64-byte component block; hinge record at its offset 50).
void fview_componentrotation(uint16_t angle, const uint8_t* component);
// Puts the saved state back.
void fview_restorerotation(void);
// A model point turned about the component's hinge (pivot halved); returns rotatedz.
int32_t fview_comprotatepoint(uint16_t angle, const uint8_t* component, int32_t x, int32_t y, int32_t z);
// Fixed-axis turns (saved first; undone by fview_restorerotation).
void fview_ostrelrotation(uint16_t angle);
void fview_corvettegunrotation(uint16_t angle);
void fview_pellorrotation(uint16_t angle, int32_t kind);
// Zeroes the saved state and the rotated point (called by fview_reset).
void fview_resetcomponents(void);
