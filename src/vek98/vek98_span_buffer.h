// The software renderer's span buffer: for every row of the view a list of horizontal
// spans, each belonging to one face, kept so that every pixel ends up shown by the
// nearest face. Faces enter mesh by mesh while the models are walked; the rasteriser
// (vek98_span_raster.h) fills the surviving spans at the scene end. The cockpit is
// part of the buffer from the frame start: the covered runs of its view mask become
// spans of a sentinel face nearer than everything, so nothing under the cockpit is
// drawn. Other drawing (sprites, target boxes) can put a pixel run behind the faces
// and the cockpit with VekGameVek98_BlitOccludedSpan.
//
// Depth: a face's plane w(x, y) = G6 x + G7 y + G8 is 1/z; its largest and smallest
// vertex q (perspFactor / z) bound it; larger is nearer. Main thread only.
#pragma once

#include "vek98/vek98_scene_mesh.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK98_SPAN_RECORDS = 20000,   // spans per frame
    VEK98_SPAN_ROW_POINTERS = 20000,  // row-table entries per frame
    VEK98_SPAN_ROWS = 480,        // deepest view the buffer takes
    VEK98_EDGE_NOT_BUILT = -1,
    VEK98_EDGE_REJECTED = -2,
};

struct Vek98Span {
    Vek98Span* next;
    int32_t start, end;   // columns, end exclusive
    float shade, slope;   // shade at the start column, change per column
    Vek98VisibleFace* face;
};

struct Vek98Edge {
    int32_t end_row;    // exclusive
    int32_t start_row;
    float x, shade;     // at the current row
    float dx, dshade;   // per row
    Vek98ProjVertex* clip_vertex;  // made for this edge, or null
    float start_x, start_shade;    // at the start row, to put the edge back
};

extern Vek98Span g_sceneSpanData[VEK98_SPAN_RECORDS];
extern Vek98Span* g_pSceneSpanDataCur;
extern Vek98Span* g_pSceneSpanDataEnd;
extern Vek98Span* g_scanlineSpanHeads[VEK98_SPAN_ROWS];
extern Vek98Span* g_sceneSpanPtrList[VEK98_SPAN_ROW_POINTERS];
extern int32_t g_sceneSpanPtrAvail;
// Rows the buffer holds this frame: pixelsdeep, or 0 when the view is deeper than
// the buffer (nothing is entered then).
extern int32_t g_sceneSpanRows;
extern Vek98VisibleFace g_sw3dCockpitMaskSentinelFace;
extern Vek98Edge* g_sceneEdgeList;
extern int32_t g_sceneEdgeCapacity, g_sceneEdgeCount;
extern int32_t* g_sceneEdgeFlags;
extern int32_t g_sceneEdgeFlagCapacity;
extern Vek98ProjVertex* g_sw3dGeneratedClipVertex;
extern Vek98ProjVertex* g_sw3dClipTop;
extern Vek98ProjVertex* g_sw3dClipBottom;

// Frame reset: empties the stores and every row list, then enters the covered runs of
// the cockpit mask (`size` bytes of run-length data for the view, null for none) as
// spans of the sentinel face. A view deeper than VEK98_SPAN_ROWS is refused (no rows).
void Vek98Spans_ResetFrame(const uint8_t* mask, size_t size);
// The cockpit's view mask as the flight holds it (xtransdataptr + maskbufptr), or
// null; `size` receives the bytes that may be read.
const uint8_t* Vek98Spans_CockpitMask(size_t* size);

// Makes the edge stores fit a mesh of `edges` model edges and `faces` faces; false
// (the mesh is not entered) when they cannot grow.
bool Vek98Spans_ReserveEdges(int32_t edges, int32_t faces);
// Enters the visible faces of a mesh entry (software branch of the mesh stage).
void Vek98Spans_EnterMesh(Vek98MeshEntry* entry);
// Builds an edge between two projected vertices of which at most one lies nearer than
// z = 1 (a clip vertex is appended to the mesh's projected vertices for it); the start
// row, or -1 when the edge covers no row.
int32_t sw3d_SetupClippedEdge(Vek98MeshEntry* entry, Vek98Edge* edge, const Vek98ProjVertex* a,
                              const Vek98ProjVertex* b);
// Inserts the span [a, b) of `face` in `row` (the face's row table and left-edge shade
// source are set). Exposed for tests.
void Vek98Spans_Insert(Vek98VisibleFace* face, int32_t row, int32_t a, int32_t b);
// The plane value of a face at (x, row).
float Vek98Spans_Plane(const Vek98VisibleFace* face, float x, float row);

// Copies the pixels [first, end) of a source row (one flight-surface pixel per column,
// source[0] being column `first`) into `row` of the view where nothing in the span
// buffer is nearer than `depth` (in q units, perspFactor / eye depth). The run is
// clamped to the view.
void Vek98Spans_BlitOccluded(const uint8_t* source, int32_t first, int32_t end, int32_t row, float depth);
