// The renderer's rotation builders the flight calls to refresh an object's direction
// and rotation matrix. Until the renderer's view code is built they build the object's
// axes directly from its angles: forward = (sin p sin h, sin p cos h, cos p) for pitch
// p (0x4000 level) and heading h (0 facing +y), right and up turned about forward by
// the roll; all 1.15. Main thread only.
#pragma once

#include <cstdint>

struct VekObject;

// The flight direction of the last call, 1.15.
extern int16_t craftmoveX, craftmoveY, craftmoveZ;
// The rows of the last orientation: right (S), up (U) and forward (f), 1.15.
extern int16_t craftS1, craftS2, craftS3, craftU1, craftU2, craftU3, craftf1, craftf2, craftf3;

// Builds the rotation for heading and pitch and leaves the direction in craftmoveX-Z;
// with an object, stores it as the object's direction and clears its dirdirty flag.
void fview_calcrotatemove(uint16_t pitch, uint16_t heading, VekObject* object);
// Completes the rotation with the roll (the second angle is 0 in the flight) and
// leaves the rows in craftS*, craftU*, craftf*; with an object, writes its matrix
// (forward, right, up) and clears its matrixdirty flag.
void fview_calcrotateorient(uint16_t roll, uint16_t second, VekObject* object);
