// Eye and screen coordinates of the classic flight picture: world offsets into eye
// space, model vertices into eye space in bulk (with back-references to earlier
// vertices), eye and world boxes of a model, the perspective projection onto the 3D
// window and the crossing of an edge with the eye plane. Eye space: x right, y down,
// z forward. Overflowing projections saturate; no division can fault. Main thread only.
#pragma once

#include <cstdint>

struct VekEyePoint {
    int32_t x, y, z;
};
struct VekScreenPoint {
    int32_t x, y;
};

enum : int32_t { TRANSFM2_RING = 16 };

// Eye position of the current shape's origin.
extern int32_t objectx, objecty, objectz;
// Vertex count of the current shape (then of the current face), and how many
// transformed vertices lie in front of the eye (z >= 0).
extern uint16_t numpoints;
extern uint8_t numeyezpos;
// Points left in a flat-polygon pass.
extern uint16_t counter;
// Extra downward shift of every projected y (the pilot view's).
extern int32_t transfm2_screenyoffset;
// The last eye-plane crossing's fraction (0.16) of the way from the point behind.
extern uint16_t zratio;
// Screen points holding the extremes so far (null: none yet), and how many points
// equalled the minimum.
extern VekScreenPoint *minscreenx, *maxscreenx, *minscreeny, *maxscreeny;
extern uint16_t samexcnt, sameycnt;
// Partial products of the last 16 vertices' coordinates, by remaining count mod 16.
extern int32_t lastA1mul[TRANSFM2_RING], lastA2mul[TRANSFM2_RING], lastA3mul[TRANSFM2_RING];
extern int32_t lastB1mul[TRANSFM2_RING], lastB2mul[TRANSFM2_RING], lastB3mul[TRANSFM2_RING];
extern int32_t lastC1mul[TRANSFM2_RING], lastC2mul[TRANSFM2_RING], lastC3mul[TRANSFM2_RING];

// Zeroes the workspace (start-up and tests).
void transfm2_reset(void);

// One eye coordinate of a world offset from the eye, through the eye matrix.
int32_t transfm2_geteyex(int32_t x, int32_t y, int32_t z);
int32_t transfm2_geteyey(int32_t x, int32_t y, int32_t z);
int32_t transfm2_geteyez(int32_t x, int32_t y, int32_t z);
// Window column and row of an eye point; eye z is an unsigned depth.
int32_t transfm2_getscreenx(int32_t x, uint32_t z);
int32_t transfm2_getscreeny(int32_t y, uint32_t z);
// Moves the object's eye point (objecteyex..z) behind the eye onto the plane z = 1
// along the segment towards (x2, y2, z2).
void transfm2_clipobjecteyez(int32_t x2, int32_t y2, int32_t z2);

// Bulk transforms of `numpoints` vertices (three i16 each; flat: two i16) through the
// object-to-eye matrix plus the shape origin; each returns the position after its last
// output.
VekEyePoint* transfm2_geteyecoords(const int16_t* vertices, VekEyePoint* out);
VekEyePoint* transfm2_geteyecoordsS2(const int16_t* vertices, VekEyePoint* out);
VekEyePoint* transfm2_geteyecoordsZ0(const int16_t* vertices, VekEyePoint* out);
VekEyePoint* transfm2_geteyecoordsZ0s8(const int16_t* vertices, VekEyePoint* out);
VekEyePoint* transfm2_geteyecoordsZ0s16(const int16_t* vertices, VekEyePoint* out);
// Eye box of a model box (min x, y, z, max x, y, z): out = min x, max x, min y, max y,
// min z, max z.
void transfm2_geteyeminmax(const int16_t* box, int32_t* out);
void transfm2_geteyeminmaxS2(const int16_t* box, int32_t* out);
// Adds the craft-rotated extents of a model box to a world box (units of 32).
void transfm2_getworldminmax(const int16_t* box, int16_t* world);
void transfm2_getworldminmaxS2(const int16_t* box, int16_t* world);

// Extent tracking of a new screen point.
void transfm2_doxminmax(int32_t x, VekScreenPoint* point);
void transfm2_doyminmax(int32_t y, VekScreenPoint* point);
// The screen point where the segment from `behind` (z < 0) to `front` crosses the eye
// plane, written to out (extents updated); returns the next free position.
VekScreenPoint* transfm2_calczintersect(const VekEyePoint* behind, const VekEyePoint* front, VekScreenPoint* out);
// Projects a closed flat polygon of `counter` points; points[-1] and points[counter]
// must hold the last and first point. Leaves numpoints at the count output.
VekScreenPoint* transfm2_getscreencoords(const VekEyePoint* points, VekScreenPoint* out);

// ---- Shape workspace shared with the edge tracer and the polygon model drawer ----
enum : int32_t { TRANSFM2_VERTICES = 128, TRANSFM2_EDGES = 256 };
// Edge states.
enum : uint8_t {
    EDGE_OFFRIGHT = 0x01,
    EDGE_OFFLEFT = 0x02,
    EDGE_NOROWS = 0x04,
    EDGE_TRACE = 0x08,
    EDGE_ENTERED = 0x20,
    EDGE_BEHIND = 0x80,
};
extern VekEyePoint* firsteyexyz;        // the shape's eye points
extern const int16_t* firstvertnorm;    // its vertex normals (three i16 each, 1.15)
extern const uint8_t* firstvertptr;     // the face's (vertex, edge) pairs; kind byte before
extern VekScreenPoint* newscreenxy;     // next free screen point
// Per vertex: its screen point (null: not projected yet, or behind the eye) and light
// (-1: not computed yet).
extern VekScreenPoint* calcflag[TRANSFM2_VERTICES];
extern int16_t vertexlight[TRANSFM2_VERTICES];
// Per edge: state, end points in the current face's direction, signs and differences.
extern uint8_t edgeflags[TRANSFM2_EDGES];
extern VekScreenPoint* edgept1[TRANSFM2_EDGES];
extern VekScreenPoint* edgept2[TRANSFM2_EDGES];
extern int8_t edgeysign[TRANSFM2_EDGES], edgexsign[TRANSFM2_EDGES];
extern int32_t edgeydiff[TRANSFM2_EDGES], edgexdiff[TRANSFM2_EDGES];
extern uint8_t validcnt, offrightcnt, offscreencnt, offleftcnt, someznegflag;
extern uint16_t eyexsign, eyeysign;
// First screen point of the last line edge.
extern VekScreenPoint* point1ptr;

// The light carried by a crossing point (the word after its x and y).
int32_t transfm2_pointlight(const VekScreenPoint* point);

// The behind-the-eye step of the flat polygon pass for one point (both neighbours).
VekScreenPoint* transfm2_clipeyez(const VekEyePoint* points, int32_t index, VekScreenPoint* out);
// Screen points of a line edge (i16 thickness, u8 vertex, u8 vertex, u8 colour):
// returns the second (point1ptr the first), or null when both ends are behind.
VekScreenPoint* transfm2_calclinepts(const uint8_t* edge);
// Crossing of a face edge from vertex a (behind) to b (in front), with the light after
// it (x, y, light); returns the next free position.
VekScreenPoint* transfm2_facezintersect(int32_t a, int32_t b, const VekEyePoint* ea, const VekEyePoint* eb,
                                        VekScreenPoint* out);
// Classifies the edges of the face at firstvertptr; 4: to be traced, 0: off the window.
uint8_t transfm2_classifyedges(void);
uint8_t transfm2_getfacescreenxy(uint16_t count);
