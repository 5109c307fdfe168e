// Edge tracing: turns projected outlines into the scan converter's edge headers and
// per-row edge records. Faces of polygon objects (with light along the edges and a
// closing edge where a face crosses the eye plane), flat polygons in screen
// coordinates and single edges; steep edges as runs of whole columns, shallow edges on
// each row's centre line; rows outside the draw buffer are clipped. Main thread only.
#pragma once

#include <cstdint>

#include "game/render/transfm2.h"
#include "game/render/xtrans2.h"

// Ids stamped on every header entered next: object id, first face, edge id byte; the
// drawer's layer (its low byte is the edge id of flat shapes).
extern uint16_t polyidbyte, facenumber, edgeidbyte, layervalue;
// Light at the start and end of the edge, the light change per row, and whether light
// runs along the edges (0x40) or the face has one colour (0).
extern int16_t vertlight1, vertlight2, lightincy;
extern uint8_t gauraudflag;
extern int8_t xdiffsign, ydiffsign;
// Clipped start and end of the last row clip.
extern int32_t trace2_startx, trace2_starty, trace2_endy;
// Vertices of the current face behind the eye; an edge of the face that was not entered.
extern uint16_t trace2_znegflag, trace2_lastedge;
// The current shape's edge count.
extern uint16_t numedges;
// The header entered for each edge of the current shape.
extern VekScanEdge* edgeflagptr[256];
// Flat polygon: its screen points (last exclusive) and palette colour.
extern VekScreenPoint* firstscreenxy;
extern VekScreenPoint* lastscreenxy;
extern uint8_t color;

// Zeroes the tracer state (start-up and tests).
void trace2_reset(void);

// Traces the `count` edges of the current face (boundary at firstvertptr) under
// objectnum and facenumber. A face numbered above 127, or whose edges do not all fit
// the stores, is not entered at all (the latter counted in trace2_droppedfaces).
void trace2_drawface(uint16_t count);
// Clips a steep (rows per column) or shallow (columns per row) edge from p1 to p2 to
// the buffer's rows and enters it with vertlight1/vertlight2 and lightincy. The slope
// is 16.16 as integer part and 16-bit fraction. Returns the header, or null.
VekScanEdge* trace2_ydomedge(int32_t slope, uint16_t fraction, const VekScreenPoint* p1, const VekScreenPoint* p2);
VekScanEdge* trace2_xdomedge(int32_t slope, uint16_t fraction, const VekScreenPoint* p1, const VekScreenPoint* p2);
// The row clip alone: sets trace2_startx (the top end's x, 24.8), trace2_starty and
// trace2_endy; false when no row of the buffer is covered.
bool trace2_ydomclipy(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slope, uint16_t fraction);
bool trace2_xdomclipy(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slope, uint16_t fraction);
// Any edge from p1 to p2 by the steep/shallow rule (horizontal edges enter nothing).
VekScanEdge* trace2_traceedge(const VekScreenPoint* p1, const VekScreenPoint* p2);
// A vertical edge at x for `rows` rows from `row`, with the current ids (no clipping).
VekScanEdge* trace2_entervertedge(int16_t row, int16_t rows, int16_t x, int16_t light);
// The same for the next flat object, without advancing flatobjnum.
VekScanEdge* trace2_enterflatvertical(int16_t x, int16_t row, uint16_t rows);
// First edge of the shape with none of the bits 0x02, 0x08, 0x20 (else numedges - 1).
void trace2_findlastedge(void);
// Enters the polygon firstscreenxy..lastscreenxy as the next flat object.
void trace2_drawscreencoords(void);
