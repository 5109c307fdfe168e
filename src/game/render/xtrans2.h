// The scan converter: the frame's edge headers and per-row edge records (entered by the
// edge tracers), polygon object records, marking records and flat objects, and the row
// walk that decides at every edge which open object is in front and writes each span of
// the 3D window once, through the cockpit's view mask, straight into the flight picture.
// Areas the previous frame drew and this one does not are cleared with per-row run
// tables. Main thread only.
#pragma once

#include <cstdint>

// The flight data block: object area below 0xC000, view masks from 0xC000.
extern uint8_t* xtransdataptr;

enum : int32_t {
    XTRANS2_RUN_ROWS = 480,
    XTRANS2_DATA_BYTES = 64000,       // the flight data block's guaranteed size
    XTRANS2_OBJECT_AREA = 0xC000,     // object and marking records end here
    XTRANS2_MAX_HEADERS = 26000,
    XTRANS2_MAX_RECORDS = 30720,
    XTRANS2_MAX_OBJECT = 126,         // polygon object ids 1..126
    XTRANS2_MAX_FLAT = 111,           // flat numbers 1..111
    XTRANS2_FACES = 128,              // face states of faces 0..127
    XTRANS2_OBJECT_FACESTATES = 24,   // offset of the face states in an object record
    XTRANS2_OBJECT_FACES = 536,       // offset of face 1's colour and key
    XTRANS2_MARKING_BYTES = 34,
    XTRANS2_RAMP_ROWS = 46,
    XTRANS2_RGB_ROWS = 39,
};

// Left and right x of what the previous frame drew in each row of the view: set 1 for
// the main view, set 2 for the picture-in-picture, selected by `leftside`/`rightside`.
extern int32_t leftsidedata1[XTRANS2_RUN_ROWS], rightsidedata1[XTRANS2_RUN_ROWS];
extern int32_t leftsidedata2[XTRANS2_RUN_ROWS], rightsidedata2[XTRANS2_RUN_ROWS];
extern int32_t* leftside;
extern int32_t* rightside;

// One row of an edge: x in 1/256 pixel, light (bits 9-14 of its half: inverted shade).
struct VekScanEdgeStep {
    int32_t x;
    int32_t light;
};
// One traced edge, linked first into the list of its top row, then into the active list.
struct VekScanEdge {
    VekScanEdgeStep* step;   // this row's record
    int32_t rows;            // rows left, counting the current one
    int32_t objectid;        // 1-126 polygon, 129-239 flat, 240-255 marking layer
    int32_t face1, face2;    // faces on either side (face2 0: one face)
    int32_t edgeid;          // edge id byte; marking index for marking edges
    VekScanEdge* partner;    // the edge that last closed the same face to the right
    VekScanEdge* next;
};

// ---- Per-frame state ----
extern VekScanEdge* trace2_rowheaders[XTRANS2_RUN_ROWS];
extern VekScanEdge* trace2_newedgeheader;
extern VekScanEdge* trace2_lastedgeheader;
extern VekScanEdgeStep* trace2_newedgeinfo;
extern VekScanEdgeStep* trace2_lastedgeinfo;
extern uint16_t objectnum, flatobjnum, edgeindex, nummarks, newobjectdef, parentobject;
// Faces dropped this frame because their edges did not fit the stores.
extern uint32_t trace2_droppedfaces;
// Offset of each polygon object's record, by id; of each marking record, by index.
extern uint16_t objectptrs[128];
extern uint16_t markingptr[128];
extern uint8_t markingnumber[128];
extern uint8_t markcnt;
// Flat objects by number (1..111; marking layers use 112..127).
extern uint8_t flatcolors[128];
extern int16_t flatx[128], flaty[128], flatz[128];
extern uint16_t flatparentobj[128];
extern uint8_t flatcomponentnum[128];

// ---- Span state ----
extern uint8_t objectminface[128];
extern uint8_t objectcount[128];
extern VekScanEdge* objectminedgeptr[128];
extern uint8_t objflag[256];
extern uint16_t objheap[256];
extern uint16_t lastheap;
extern uint8_t popflag;
extern uint16_t curobjid;

// ---- Colours ----
extern uint8_t materialcolors[XTRANS2_RAMP_ROWS][16];
extern uint8_t materialrgblo[XTRANS2_RGB_ROWS][64], materialrgbhi[XTRANS2_RGB_ROWS][64];
extern uint8_t xtrans2_materialrgbinitflag;

// Returns the scan converter's frame state, span state and ramps to their start values
// (start-up and tests).
void xtrans2_reset(void);

// Builds the 16-bit ramps once, then sets for each row the left entry to 0 and the right
// entry to the view width, so that the next frame clears the whole view.
void xtrans2_clearruntable(void);
// Builds the 16-bit ramps from the current palette.
void xtrans2_buildrgbramps(void);
// Starts a frame: view centre, empty row lists, the two work buffers locked as the
// header and record stores, counters at their start values.
void xtrans2_initxtrans(void);
// Scans every row into the picture, then unlocks the work buffers.
void xtrans2_drawxtrans(void);
// Whichever of two open objects is in front.
uint16_t xtrans2_getinfront(uint16_t a, uint16_t b);

// Object record access (offset into the data block).
int16_t xtrans2_objectbox(uint16_t id, int which);  // 0..5: min x, y, z, max x, y, z
int32_t* xtrans2_facestate(uint16_t id, int face);  // null when out of range
uint8_t* xtrans2_facecolor(uint16_t id, int face);  // null when out of range

// Stores of the edge tracers: a header for an edge of `rows` rows from `top`, with the
// current store pointers (null when either store has no room; nothing is taken then).
VekScanEdge* xtrans2_newheader(int32_t top, int32_t rows, int32_t objectid, int32_t face, int32_t edgeid);
