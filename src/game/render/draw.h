// Complex objects of the classic flight picture: a species' shape is a set of
// components, each a polygon shape with levels of detail. This module reaches the
// species' shape data, picks the components worth drawing at the current distance,
// orders them with the shape's component order tree, turns hinged components, chooses
// each component's level of detail and hands it to the polygon model drawer; it also
// decides which of two overlapping objects is in front for the scan converter, and adds
// the lightning billboards of a craft. Every offset read from the shape data is checked
// against the shape's memory first; a shape that fails is not drawn and is counted.
// Main thread only.
//
// Species shape data (offsets from the start of the shape memory, little-endian):
//   0 two bytes not used here (the object block starts at 2), 14 i32 maximum drawing
//   distance, 20 i32 first docking test value, 26 i32 second docking test value,
//   30 u8 component count, 31 u8 order-tree entries n, 32 u8 scale exponent G (one
//   model unit is 2^(G-1) world units), 34 n x {u16 tree offset from the entry, i32
//   distance} (the tree starts 2 bytes after the offset), then 64-byte component
//   blocks.
// Component block: 0 u16 kind (1, 2 ordinary; 2 carries markings; 3 lightning anchor),
//   12 i32 maximum drawing distance, 16 3 x i16 centre, 44 u16 detail table offset
//   from the block, 50 u16 hinge record offset from the block (0: fixed), 52 u16 group
//   (0 none), 54 3 x i16 group centre.
// Detail table: {i32 distance, u16 shape offset from the entry}, increasing distances,
//   the last 0x7FFFFFFF.
// Order-tree node (16 bytes): 3 x i16 normal, 3 x i16 plane point, i16 first subtree
//   offset (0: leaf), i16 second subtree offset or, in a leaf, the component number;
//   offsets from the node.
#pragma once

#include <cstdint>

enum : uint32_t {
    VEKSHIP_MAX_DISTANCE = 14,
    VEKSHIP_DOCK_FIRST = 20,
    VEKSHIP_DOCK_SECOND = 26,
    VEKSHIP_COMPONENTS = 30,
    VEKSHIP_TREES = 31,
    VEKSHIP_SCALE = 32,
    VEKSHIP_TREE_TABLE = 34,
    VEKSHIP_TREE_ENTRY = 6,
    VEKSHIP_BLOCK = 64,
    VEKSHIP_BLOCK_KIND = 0,
    VEKSHIP_BLOCK_MAX_DISTANCE = 12,
    VEKSHIP_BLOCK_CENTRE = 16,
    VEKSHIP_BLOCK_DETAIL = 44,
    VEKSHIP_BLOCK_HINGE = 50,
    VEKSHIP_BLOCK_GROUP = 52,
    VEKSHIP_BLOCK_GROUP_CENTRE = 54,
    VEKSHIP_DETAIL_ENTRY = 6,
    VEKSHIP_NODE = 16,
    VEKSHIP_HINGE = 12,
    VEKSHIP_LAST_DISTANCE = 0x7FFFFFFF,
    DRAW_MAX_COMPONENTS = 48,
    DRAW_LIGHTNING_STATES = 25,
};

// The shape last made addressable: its memory, its object block (memory + 2) and a
// component block (the first after a lock; draw_getcomponentptr moves it).
extern uint8_t* shipimageptr;
extern uint8_t* objectblockptr;
extern uint8_t* componentblockptr;
// Components to draw, in drawing order.
extern uint16_t comp[DRAW_MAX_COMPONENTS];
extern uint16_t numberofcomp;
// The camera in the object's model axes, scaled for the order tree; the plane points
// of the tree are shifted right by relativeshift (or the camera by -relativeshift).
extern int16_t relativex, relativey, relativez, relativeshift;
// Bitmap id per craft lightning state.
extern const uint16_t lightning[DRAW_LIGHTNING_STATES];
// Shapes refused by the species shape check since the last reset.
extern uint32_t draw_badshapes;

// Makes the species' shape addressable; returns 6 x its order-tree entries, or 0 with
// the pointers unchanged when the handle gives no memory or the shape's header, tree
// table and component blocks do not fit in it.
uint32_t draw_Lockshipfileptrs(uint8_t species);
// Makes `size` bytes of caller-owned shape memory the addressable shape (the frontend's
// craft previews); false, pointers unchanged, when the header does not fit in it.
bool draw_Lockshapememory(uint8_t* shape, uint32_t size);
// Byte size of the shape memory last made addressable (0 before any).
uint32_t draw_shipsize(void);
// Sets componentblockptr to the component's block of the locked shape and returns its
// detail table; null (pointer unchanged) when the shape is not the locked one, the
// component does not exist or its table lies outside the shape.
uint8_t* draw_getcomponentptr(uint8_t* shape, int32_t component);
// The level of detail of a detail table of the locked shape for eye depth `distance`,
// with the face budget shipdetailpolycnt; null when the table leaves the shape.
uint8_t* draw_getdetailptr(const uint8_t* detail, int32_t distance);
// The level of detail of a component block for the caller's depth plus the depth of the
// component's centre (group centre and a budget of 4 for a grouped component).
uint8_t* draw_getcompdetailptr(const uint8_t* component, int32_t distance);
// Appends the visible components below an order-tree node to comp in tree order.
void draw_gettreeorder(const uint8_t* node);
// Draws one object (slot below 0x3800) or static object (0x3800 + index) with the eye
// position and object-to-eye matrix already set up.
void draw_drawcomplexobject(uint16_t id);
// Draws the components listed in comp.
void draw_drawcraft(uint16_t id, uint8_t species);
// The VEK98 variant: highlight state and lightning billboards only.
void draw_drawcomplexobject_vek98(uint16_t id);

// Which of two overlapping polygon objects is in front, from the depth-sort keys of
// their lowest open faces, their object ids, draw ids and component numbers; returns
// the object id of the one in front.
uint16_t draw_polydepthsort(uint8_t facea, uint16_t a, uint16_t drawida, uint16_t componenta, uint8_t faceb,
                            uint16_t b, uint16_t drawidb, uint16_t componentb);

// Checks a species shape of `size` bytes: header, tree table and component blocks
// inside, every tree node, detail table, polygon shape and hinge record inside, trees
// ending within 256 nodes, leaves naming existing components, detail tables ending
// with 0x7FFFFFFF, and each polygon shape passing the polygon check. On failure writes
// a one-line reason to `why`.
bool draw_checkshipshape(const uint8_t* shape, uint32_t size, char* why, uint32_t whylen);

// Zeroes the module's state (start-up and tests).
void draw_reset(void);
