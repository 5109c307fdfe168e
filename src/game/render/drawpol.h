// Polygon models of the classic flight picture: one model shape (a component at one
// detail level) culled, given its object record, its faces classified, ordered front
// to back (shape order or a BSP tree), coloured from the light and traced into the
// frame's edge lists, with the decals of marked faces. The same entry draws flat shapes
// (one polygon in the shape's plane) and wire shapes (thick lines). Every shape is
// checked against the bytes it may occupy before anything is read from it; a failing
// shape is not drawn and is counted. Main thread only.
//
// Shape bytes (little-endian): 0 kind (0xFF flat, 0x40/0x41 wire, 0x80/0x81 polygons in
// list order, 0x82/0x83 polygons in BSP order; bit 0: own rotation), 1 back-references
// still unresolved, 2 vertex count, 3 edge count (wire: line count; flat: vertex format
// 0, 8 or 16), 4 face count (polygon shapes). Polygon shapes from byte 5: face colours,
// box (six i16), vertices, vertex normals, 8-byte face records (normal, offset from the
// record to its vertex list), face vertex lists, the BSP tree (3 bytes per face, BSP
// kinds) and the marking list. Wire shapes: vertices from byte 4, then 5-byte lines.
// Flat shapes: two-i16 vertices from byte 4.
#pragma once

#include <cstdint>

#include "game/flight/vek_flight_frame.h"

enum : uint8_t {
    DRAWPOL_FACING = 0x01,
    DRAWPOL_DRAWABLE = 0x04,
    DRAWPOL_AWAY = 0x10,
};

// Set by the caller: the component being drawn.
extern uint16_t solidindex;
extern uint16_t numfaces, polycnt;
// Whether the current shape has its own rotation; whether its box comes closer than
// objectsize (or crosses the eye plane).
extern uint8_t threedflag, closerthansizeflag;
// Per face of the current shape: DRAWPOL_* bits.
extern uint8_t facevisflag[256];
// Flat light level (0..15) of the last face coloured.
extern uint8_t lightval;
// Colour offset of each material's marking colours.
extern int8_t markcoloroffset[64];
// Per marking index: its marking data.
extern const uint8_t* farmarkingptr[128];
// How the player's current target (`currenttarget`, a draw id owned by the flight
// frame) is highlighted (0..2).
extern uint16_t highlightcolor;
// Shapes refused by the shape check since the last reset.
extern uint32_t drawpol_badshapes;

// Zeroes the drawer's state and selects marking colour set 0 (start-up and tests).
void drawpol_reset(void);

// Checks that a shape of `size` bytes may be drawn: known kind, at most 128 vertices,
// every count, index, offset, BSP node and marking inside the shape, back-references
// reaching only earlier vertices. On failure writes a one-line reason to `why`.
bool drawpol_checkshape(const uint8_t* shape, uint32_t size, char* why, uint32_t whylen);

// Draws the shape at eye-space origin (x, y, z) with the current parentobject,
// solidindex, objectsize, component matrix, world position and (flat and wire shapes)
// `color`. The shape is checked first; its back-references are resolved in place the
// first time.
void drawpol_drawpolyobject(uint8_t* shape, uint32_t size, int32_t x, int32_t y, int32_t z);

// 2 when the face's eye-space normal and its second vertex's eye position have a
// non-negative dot product (turned away), else 0. Valid while a shape is drawn.
int32_t drawpol_checknormal(int32_t face);
// The value stored for a face in the object record: a palette index for a flat-lit
// face, a material number for a Gouraud face (whose vertex lights it computes).
uint8_t drawpol_getlightvalue(uint8_t colour, int32_t face);
// Adds the marking of a face of the shape being drawn (a face given a marking index).
void drawpol_drawmarkings(int32_t face);
// Marking colour set 0, 1 or 2; other kinds change nothing.
void drawpol_setmarkingcolors(int32_t kind);
// Enters a four-point polygon given in eye space as a flat object of colour - 80.
void drawpol_drawsurfacepoly(const int32_t* points, uint8_t colour);
