/*
 * Hidden surface removal by rows: each screen row holds a list of spans sorted by start column,
 * and a new span is compared with its neighbours by depth plane and cut, nested or dropped.
 * Vek98Spans_ResetFrame must come first, as it empties the pools and seeds the rows with the
 * cockpit mask. Vek98Spans_EnterMesh then turns a mesh's visible faces into edges, walks these
 * down the rows and inserts one span per covered row. Vek98Spans_BlitOccluded reads the finished
 * lists to copy a pixel run only where no nearer span hides it.
 */
#include "vek98/vek98_span_buffer.h"

#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_mask_runs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Records are handed out front to back through g_pSceneSpanDataCur and are not given back when a
// span is unlinked; only the frame reset makes them free again.
Vek98Span g_sceneSpanData[VEK98_SPAN_RECORDS];
Vek98Span* g_pSceneSpanDataCur = g_sceneSpanData;
Vek98Span* g_pSceneSpanDataEnd = g_sceneSpanData + VEK98_SPAN_RECORDS;
Vek98Span* g_scanlineSpanHeads[VEK98_SPAN_ROWS];
Vek98Span* g_sceneSpanPtrList[VEK98_SPAN_ROW_POINTERS];
// Counts the free entries at the front of g_sceneSpanPtrList. Faces take their blocks from the
// back, so this is also the index of the block taken last.
int32_t g_sceneSpanPtrAvail = VEK98_SPAN_ROW_POINTERS;
int32_t g_sceneSpanRows;
Vek98VisibleFace g_sw3dCockpitMaskSentinelFace;
Vek98Edge* g_sceneEdgeList;
int32_t g_sceneEdgeCapacity, g_sceneEdgeCount;
// Per model edge of the mesh being entered: an index into g_sceneEdgeList, or one of the negative
// marks for not built and rejected.
int32_t* g_sceneEdgeFlags;
int32_t g_sceneEdgeFlagCapacity;
Vek98ProjVertex* g_sw3dGeneratedClipVertex;
Vek98ProjVertex* g_sw3dClipTop;
Vek98ProjVertex* g_sw3dClipBottom;

namespace {

// Walks of one insertion are bounded: a row never holds more spans than the store.
constexpr int32_t kWalkLimit = 4 * VEK98_SPAN_RECORDS;

// Depth values grow towards the viewer, so the largest q is a face's nearest point and the
// smallest its farthest.
float near_of(const Vek98VisibleFace* f) { return f->q_max; }
float far_of(const Vek98VisibleFace* f) { return f->q_min; }

// Converts with saturation, because a quotient of nearly equal slopes can exceed the int32_t
// range, where a plain cast is undefined. NaN gives 0.
int32_t trunc_i(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2.0e9f) return 2000000000;
    if (v <= -2.0e9f) return -2000000000;
    return (int32_t)v;
}

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int32_t ceil_row(float y) { return y < 0 ? 0 : (int32_t)ceilf(y); }

// Clears the face's entry for this row only while it still points at s. The mask sentinel has no
// row_spans and is skipped.
void clear_row_entry(Vek98Span* s, int32_t row)
{
    Vek98VisibleFace* f = s->face;
    if (!f || !f->row_spans || row < f->top_row || row >= f->bottom_row) return;
    if (f->row_spans[row - f->top_row] == s) f->row_spans[row - f->top_row] = nullptr;
}

// Unlinks *link (its face's row entry cleared).
void unlink(Vek98Span** link, int32_t row)
{
    Vek98Span* s = *link;
    *link = s->next;
    clear_row_entry(s, row);
}

// Shade belongs to the start column, so both move together: start 10, shade 4 and slope 0.5 moved
// to column 14 give shade 6.
void advance_start(Vek98Span* s, int32_t new_start)
{
    s->shade += (float)(new_start - s->start) * s->slope;
    s->start = new_start;
}

// s (at *link) has a new start: it moves forward past the spans starting before it,
// giving up the columns they cover.
void resort(Vek98Span** link, int32_t row)
{
    Vek98Span* s = *link;
    *link = s->next;
    Vek98Span** at = link;
    int32_t guard = 0;
    // Rows stay sorted by start. Each span passed may push s further right, so the order test is
    // repeated with the new start; a span left without columns is dropped.
    while (*at && (*at)->start < s->start && guard++ < kWalkLimit) {
        if (s->start < (*at)->end) advance_start(s, (*at)->end);
        at = &(*at)->next;
    }
    if (s->start >= s->end) {
        clear_row_entry(s, row);
        return;
    }
    s->next = *at;
    *at = s;
}

Vek98Span* take_span(void)
{
    if (g_pSceneSpanDataCur >= g_pSceneSpanDataEnd) return nullptr;
    return g_pSceneSpanDataCur++;
}

}  // namespace

// Depth of the face's plane at a pixel; it is linear in column and row, which lets two faces be
// compared and their crossing found by one division.
float Vek98Spans_Plane(const Vek98VisibleFace* f, float x, float row)
{
    return f->gradient[6] * x + f->gradient[7] * row + f->gradient[8];
}

// Gives the mask bytes from offset maskbufptr to the end of the data block; without data or with
// an offset past the block the result is null and the size 0.
const uint8_t* Vek98Spans_CockpitMask(size_t* size)
{
    *size = 0;
    if (!xtransdataptr || maskbufptr >= XTRANS2_DATA_BYTES) return nullptr;
    *size = (size_t)XTRANS2_DATA_BYTES - maskbufptr;
    return xtransdataptr + maskbufptr;
}

// Starts a frame. Spans and row pointers of the previous frame become invalid here, since both
// pools are refilled from the beginning.
void Vek98Spans_ResetFrame(const uint8_t* mask, size_t size)
{
    g_pSceneSpanDataCur = g_sceneSpanData;
    g_pSceneSpanDataEnd = g_sceneSpanData + VEK98_SPAN_RECORDS;
    g_sceneSpanPtrAvail = VEK98_SPAN_ROW_POINTERS;
    memset(g_scanlineSpanHeads, 0, sizeof g_scanlineSpanHeads);
    Vek98VisibleFace& sentinel = g_sw3dCockpitMaskSentinelFace;
    memset(&sentinel, 0, sizeof sentinel);
    // A flat plane at a huge depth value with equal near and far limits: the range test alone puts
    // the mask in front of faces, with no crossing to compute.
    sentinel.gradient[8] = 1e32f;
    sentinel.q_max = sentinel.q_min = 1e32f;
    // A view deeper than the row table gets 0 rows, which turns span insertion off instead of
    // writing past g_scanlineSpanHeads.
    g_sceneSpanRows = pixelsdeep <= VEK98_SPAN_ROWS ? pixelsdeep : 0;
    if (!mask || g_sceneSpanRows == 0) return;
    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, mask, size, pixelswide);
    for (int32_t row = 0; row < g_sceneSpanRows; ++row) {
        if (!Vek98MaskRuns_BeginRow(&reader)) break;
        Vek98Span** tail = &g_scanlineSpanHeads[row];
        Vek98MaskRun run;
        while (Vek98MaskRuns_Next(&reader, &run)) {
            if (!run.covered) continue;
            Vek98Span* s = take_span();
            if (!s) return;
            *s = Vek98Span{nullptr, run.x, run.x + run.length, 0, 0, &sentinel};
            *tail = s;
            // Mask runs are appended at the tail, so the row is in column order if the reader
            // delivers them left to right.
            tail = &s->next;
        }
    }
}

// Makes room before a mesh's edges are built. Growing discards the old contents without copying,
// so no edge pointer may be kept across this call. On failure the old arrays remain.
bool Vek98Spans_ReserveEdges(int32_t edges, int32_t faces)
{
    if (edges < 0 || faces < 0 || edges > (1 << 22) || faces > (1 << 22)) return false;
    // Each face may add edges of its own: ones without a model edge index and its
    // closing edge.
    const int32_t records = edges + 5 * faces;
    // The limits above keep this sum within int32_t. For 100 edges and 40 faces it is 300, and a
    // list that must grow gets 400 records.
    if (records > g_sceneEdgeCapacity) {
        const int32_t grown = records > 4 * edges ? records : 4 * edges;
        auto* list = (Vek98Edge*)malloc((size_t)grown * sizeof(Vek98Edge));
        if (!list) return false;
        free(g_sceneEdgeList);
        g_sceneEdgeList = list;
        g_sceneEdgeCapacity = grown;
    }
    if (edges > g_sceneEdgeFlagCapacity) {
        auto* flags = (int32_t*)malloc((size_t)edges * sizeof(int32_t));
        if (!flags) return false;
        free(g_sceneEdgeFlags);
        g_sceneEdgeFlags = flags;
        g_sceneEdgeFlagCapacity = edges;
    }
    return true;
}

namespace {

// Builds `edge` between two projected corners in front of the near plane; the start
// row, or -1 when it covers no row.
int32_t build_edge(Vek98Edge* edge, const Vek98ProjVertex* a, const Vek98ProjVertex* b)
{
    if (a->y < 0 && b->y < 0) return -1;
    // An edge covers the rows from the rounded-up top to before the rounded-up bottom. From y 2.3
    // to 5.0 these are rows 3 and 4, so edges meeting at a corner do not share a row.
    const int32_t row_a = ceil_row(a->y), row_b = ceil_row(b->y);
    if (row_a == row_b) return -1;
    const Vek98ProjVertex* t = row_a < row_b ? a : b;
    const Vek98ProjVertex* e = row_a < row_b ? b : a;
    const int32_t row_t = row_a < row_b ? row_a : row_b, row_e = row_a < row_b ? row_b : row_a;
    if (!(row_e > 0 && row_t < g_sceneSpanRows)) return -1;
    edge->end_row = row_e < g_sceneSpanRows ? row_e : g_sceneSpanRows;
    const float dy = e->y - t->y;
    edge->dx = (e->x - t->x) / dy;
    edge->dshade = (e->shade - t->shade) / dy;
    edge->start_row = row_t;
    // The start on row 0 is measured from whichever corner is closer to it. With the top at -1000
    // and the bottom at 4, stepping 4 rows back loses less float precision than stepping 1000
    // down.
    if (row_t == 0 && !(0 - t->y <= e->y)) {
        edge->x = e->x - e->y * edge->dx;
        edge->shade = e->shade - e->y * edge->dshade;
    } else {
        const float step = (float)row_t - t->y;
        edge->x = t->x + step * edge->dx;
        edge->shade = t->shade + step * edge->dshade;
    }
    // Scanning changes x and shade in place; these copies let the next face sharing the edge start
    // from the top again.
    edge->start_x = edge->x;
    edge->start_shade = edge->shade;
    edge->clip_vertex = nullptr;
    return row_t;
}

Vek98Edge* new_edge(void)
{
    if (g_sceneEdgeCount >= g_sceneEdgeCapacity) return nullptr;
    return &g_sceneEdgeList[g_sceneEdgeCount++];
}

}  // namespace

// Builds an edge that may cross the near plane. A corner with negative q is behind it and holds
// eye space x and y with z - 1 in q; other corners hold screen x and y with perspFactor / z.
// Returns the start row, or -1 when there is nothing to scan.
int32_t sw3d_SetupClippedEdge(Vek98MeshEntry* entry, Vek98Edge* edge, const Vek98ProjVertex* a,
                              const Vek98ProjVertex* b)
{
    g_sw3dGeneratedClipVertex = nullptr;
    edge->clip_vertex = nullptr;
    const bool a_near = a->q < 0, b_near = b->q < 0;
    if (a_near && b_near) return -1;
    if (!a_near && !b_near) return build_edge(edge, a, b);
    const Vek98ProjVertex* n = a_near ? a : b;
    const Vek98ProjVertex* f = a_near ? b : a;
    // The clip vertex is appended right behind the mesh's own projected vertices, so that slot
    // must be free while the mesh is entered.
    const int32_t index = entry->first_projected_vertex + entry->projected_vertex_count;
    if (index >= g_projVertCapacity) return -1;  // no room for the clip vertex
    Vek98ProjVertex* c = &g_projVertList[index];
    ++entry->projected_vertex_count;
    const float pf = (float)perspFactor;
    const float cxv = (float)halfpixelswide, cyv = (float)halfpixelsdeep + (float)transfm2_screenyoffset;
    // F back in eye space; the clip point is N moved towards it onto z = 1.
    const float z_f = pf / f->q;
    const float eye_fx = (f->x - cxv) / f->q, eye_fy = (f->y - cyv) / f->q;
    const float z_n_minus_1 = n->q;
    // Fraction of the way from N to F at which z is 1. With N at z 0 (q -1) and F at z 3 it is -1
    // / (0 - 3), a third, and z 0 + 3 / 3 is 1.
    const float s = z_n_minus_1 / (z_n_minus_1 + 1.0f - z_f);
    // At z = 1 the perspective division falls away, so the eye coordinates need only the scale and
    // the screen centre.
    c->x = cxv + pf * (n->x + s * (eye_fx - n->x));
    c->y = cyv + pf * (n->y + s * (eye_fy - n->y));
    c->q = pf;
    c->shade = n->shade + s * (f->shade - n->shade);
    c->u = c->v = 0;
    g_sw3dGeneratedClipVertex = c;
    const int32_t start = build_edge(edge, c, f);
    // Must follow build_edge, which clears the field. It is set even when the edge covers no row,
    // because the face still needs the point for its closing edge.
    edge->clip_vertex = c;
    return start;
}

// --- Insertion ------------------------------------------------------------------------

namespace {

// Phase 2: n is linked at *n_link; the spans after it that it overlaps are cut back or
// cut it back.
void repair_after(Vek98Span* n, int32_t row)
{
    const Vek98VisibleFace* F = n->face;
    const float y = (float)row;
    const float gF = F->gradient[6];
    Vek98Span** link = &n->next;
    int32_t guard = 0;
    // Only spans starting before n's end can overlap it, and that end may shrink during the walk.
    // The guard stops a walk that would not finish.
    while (*link && (*link)->start < n->end && guard++ < kWalkLimit) {
        Vek98Span* s = *link;
        const Vek98VisibleFace* N = s->face;
        const float gN = N->gradient[6];
        // O to S is the old span, P the new span's end, and W the distance from O to P.
        const int32_t O = s->start, S = s->end, P = n->end, W = P - O;
        auto wN = [&](int32_t x) { return Vek98Spans_Plane(N, (float)x, y); };
        auto wF = [&](int32_t x) { return Vek98Spans_Plane(F, (float)x, y); };
        // If s moved on or was dropped, *link is already the next span to test, so link may
        // advance only when s stayed in place.
        auto resort_here = [&]() {
            resort(link, row);
            if (*link == s) link = &s->next;  // it stayed in place
        };
        auto unlink_here = [&]() { unlink(link, row); };
        auto end_new_at = [&](int32_t x) { n->end = x; };
        // The depth ranges settle it without the planes. An old span ending inside n stays nested
        // there: where spans overlap, the one starting later is in front, so n needs no second
        // record.
        if (far_of(N) >= near_of(F)) {
            if (S >= P) return end_new_at(O);
            link = &s->next;
            continue;
        }
        if (far_of(F) >= near_of(N)) {
            if (P >= S) unlink_here();
            else advance_start(s, P), resort_here();
            continue;
        }
        if (wN(O) >= wF(O)) {
            if (gF <= gN) {
                if (S >= P) return end_new_at(O);
                link = &s->next;
            } else if (S < P) {
                if (wN(S) >= wF(S)) {
                    link = &s->next;
                    continue;
                }
                // Counts back from S to the crossing. If F leads by 0.5 at S and gains 0.125 per
                // column, the cut is 4, so a span ending at 40 now ends at 36.
                const int32_t cut = trunc_i((wF(S) - wN(S)) / (gF - gN));
                s->end = S - (cut > 0 ? cut : 0);
                if (s->end <= s->start) unlink_here();
                else link = &s->next;
            } else {
                if (wF(P) <= wN(P)) return end_new_at(O);
                // X is the stretch before P where F is nearer, D the stretch before that where N
                // is, and T the part of s beyond n. The shortest is given up, so neither span is
                // split. With W 10, X 6 and T 8, D is 4 and s starts again at P.
                const int32_t X = clampi(trunc_i((wF(P) - wN(P)) / (gF - gN)), 0, W);
                const int32_t D = W - X, T = S - P;
                if (X < (T < D ? T : D)) return end_new_at(O);
                if (D < T) {
                    advance_start(s, P);
                    resort_here();
                } else {
                    s->end = P - X;
                    if (s->end <= s->start) unlink_here();
                    else link = &s->next;
                }
            }
            continue;
        }
        // F nearer at O.
        if (gF >= gN) {
            if (P >= S) unlink_here();
            else advance_start(s, P), resort_here();
        } else if (P < S) {
            if (wF(P) < wN(P)) {
                // N takes the lead inside the overlap, so s begins at the crossing, clamped to lie
                // between O and P.
                const int32_t k = clampi(trunc_i((float)W - (wF(P) - wN(P)) / (gF - gN)), 0, W);
                advance_start(s, O + k);
            } else {
                advance_start(s, P);
            }
            resort_here();
        } else {
            if (wN(S) <= wF(S)) {
                unlink_here();
                continue;
            }
            // N is nearer only towards its end; s shrinks to that last stretch and stays nested in
            // n.
            const int32_t cut = trunc_i((wF(S) - wN(S)) / (gF - gN));
            const int32_t start = S - (cut > 0 ? cut : 0);
            advance_start(s, start > O ? start : O);
            if (s->start >= S) unlink_here();
            else resort_here();
        }
    }
}

}  // namespace

// Inserts the columns a up to but excluding b of face F. The walk first settles a and b against
// spans starting at or before a, then links the new span, and repair_after settles those behind
// it. Empty ranges and rows outside the view are ignored.
void Vek98Spans_Insert(Vek98VisibleFace* F, int32_t row, int32_t a, int32_t b)
{
    if (row < 0 || row >= g_sceneSpanRows || a >= b) return;
    const float y = (float)row;
    const float gF = F->gradient[6];
    auto wF = [&](int32_t x) { return Vek98Spans_Plane(F, (float)x, y); };
    Vek98Span** prev = &g_scanlineSpanHeads[row];
    int32_t guard = 0;
    while (*prev && guard++ < kWalkLimit) {
        Vek98Span* s = *prev;
        if (s->end <= a) {
            prev = &s->next;
            continue;
        }
        // The insertion point is found: this span starts behind a, so any overlap with it is left
        // to repair_after.
        if (a < s->start) break;
        const Vek98VisibleFace* N = s->face;
        const float gN = N->gradient[6];
        auto wN = [&](int32_t x) { return Vek98Spans_Plane(N, (float)x, y); };
        int32_t h;
        // Rule 4: F wholly nearer, or nearer at a and not falling behind.
        auto f_covers = [&]() {
            // F ends inside s, so s keeps its full length and the new span is linked behind it as
            // the nested, nearer one. Otherwise s ends where F begins.
            if (b < s->end) {
                prev = &s->next;
                return;
            }
            s->end = a;
            if (s->end <= s->start) unlink(prev, row);
            else prev = &s->next;
        };
        if (far_of(N) >= near_of(F)) {
            h = s->end;
        } else if (far_of(F) >= near_of(N) || (wF(a) > wN(a) && gF >= gN)) {
            f_covers();
            continue;
        } else if (wN(a) >= wF(a)) {
            h = s->end;
            if (gF > gN) {
                const int32_t L = (b < s->end ? b : s->end) - a;
                const float r_f = wF(a) + gF * (float)L, r_n = wN(a) + gN * (float)L;
                if (r_f > r_n) {
                    // First column where F has passed N. With L 8, a lead of 0.5 at the right end
                    // and a slope difference of 0.125, the crossing is at 4 and r is 5, so F
                    // starts at a + 5.
                    const int32_t r = trunc_i((float)L - (r_f - r_n) / (gF - gN)) + 1;
                    h = a + (r > 0 ? r : 0);
                }
            }
        } else if (b < s->end) {
            // F nearer at a but falling behind N before its end.
            const int32_t L = b - a;
            const float q_n = wN(a) + gN * (float)L, q_f = wF(a) + gF * (float)L;
            if (!(q_n > q_f)) {
                prev = &s->next;
                continue;
            }
            // The same crossing seen from the other side: F is cut at the column where N overtakes
            // it, and r is held between 0 and L.
            const int32_t r = trunc_i((float)L - (q_f - q_n) / (gF - gN)) + 1;
            b = a + (L < (r > 0 ? r : 0) ? L : (r > 0 ? r : 0));
            if (a < b) {
                prev = &s->next;
                continue;
            }
            return;
        } else {
            const int32_t L = s->end - a;
            const float R = wF(a) + gF * (float)L, Q = wN(a) + gN * (float)L;
            if (R >= Q) {
                f_covers();
                continue;
            }
            const int32_t U = clampi(trunc_i((R - Q) / (gF - gN)), 0, L);
            // From left to right the row now has H columns of s, S where F is nearer, U where N is
            // nearer again, and E of F beyond s. For s from 0 to 20, a 8, b 30 and U 5 these are
            // 8, 7, 5 and 10.
            const int32_t S = L - U, E = b - s->end, H = a - s->start;
            const int32_t mEHS = E < H ? (E < S ? E : S) : (H < S ? H : S);
            const int32_t mES = E < S ? E : S;
            const int32_t mEHU = E < H ? (E < U ? E : U) : (H < U ? H : U);
            // The stretch U is no longer than the other three, so s gives it up and ends at a; in
            // the example above it ends at 8.
            if (mEHS >= U) {
                s->end = a;
                if (s->end <= s->start) unlink(prev, row);
                else prev = &s->next;
                continue;
            }
            if (U >= H && mES < H) {
                advance_start(s, s->end - U);
                if (!s->next || s->next->start >= s->start) break;  // the new span goes before s
                resort(prev, row);
                continue;
            }
            if (mEHU < S) {
                b = s->end - U;
                prev = &s->next;
                continue;
            }
            a = s->end;
            if (a < b) {
                prev = &s->next;
                continue;
            }
            return;
        }
        // Hidden until h.
        if (h >= b) return;
        if (h > a) a = h;
        prev = &s->next;
    }
    if (a >= b) return;
    Vek98Span* n = take_span();
    if (!n) return;  // the store is used up: the face loses this span
    *n = Vek98Span{*prev, a, b, ((float)a - F->source_x) * F->shade_slope + F->source_shade, F->shade_slope, F};
    *prev = n;
    if (F->row_spans && row >= F->top_row && row < F->bottom_row) F->row_spans[row - F->top_row] = n;
    repair_after(n, row);
}

// --- Face entry -------------------------------------------------------------------------

namespace {

// Assembles a little-endian value from bytes, so the face data needs no alignment. Field 0 holds
// vertex indices and field 1 model edge indices, four of each.
int32_t face_corner(const OptDrawState& s, int32_t face, int32_t field, int32_t k)
{
    const uint8_t* p = s.faces + (size_t)face * VEK98_FACE_BYTES + 16 * field + 4 * k;
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Remembers the last two clip vertices, newest in g_sw3dClipTop; a face cut by the near plane is
// closed with an edge between them.
void note_clip_vertex(const Vek98Edge* e)
{
    if (!e->clip_vertex) return;
    g_sw3dClipBottom = g_sw3dClipTop;
    g_sw3dClipTop = e->clip_vertex;
}

// Sets up the face's edges (last edge first), reusing the mesh's built ones.
void setup_edges(Vek98MeshEntry* entry, Vek98VisibleFace* vf, const Vek98ProjVertex* verts)
{
    const OptDrawState& st = entry->state;
    int32_t corners = 0;
    int32_t remap[4];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t v = face_corner(st, vf->face, 0, k);
        // An index of -1 ends the list early, which is how a face has fewer than four corners.
        if (v == -1) break;
        remap[k] = g_vertexRemap[v];
        ++corners;
    }
    vf->edge_count = 0;
    const bool near = vf->near_flag < 0;
    g_sw3dClipTop = g_sw3dClipBottom = nullptr;
    for (int32_t i = corners - 1; i >= 0; --i) {
        const Vek98ProjVertex* a = &verts[remap[i]];
        const Vek98ProjVertex* b = &verts[remap[(i + 1) % corners]];
        const int32_t model_edge = face_corner(st, vf->face, 1, i);
        const bool cached = model_edge >= 0 && model_edge < st.edge_count && model_edge < g_sceneEdgeFlagCapacity;
        int32_t flag = cached ? g_sceneEdgeFlags[model_edge] : VEK98_EDGE_NOT_BUILT;
        if (flag == VEK98_EDGE_REJECTED) continue;
        Vek98Edge* e = nullptr;
        if (flag >= 0) {
            e = &g_sceneEdgeList[flag];
        } else {
            e = new_edge();
            if (!e) continue;
            const int32_t start = near ? sw3d_SetupClippedEdge(entry, e, a, b) : build_edge(e, a, b);
            if (start < 0) {
                // A rejected edge that produced a clip vertex is not marked, so the neighbouring
                // face builds it again and obtains its own clip vertex for closing.
                const bool keep_for_next = near && e->clip_vertex;
                --g_sceneEdgeCount;  // the record is not kept
                if (near) note_clip_vertex(e);
                if (cached && !keep_for_next) g_sceneEdgeFlags[model_edge] = VEK98_EDGE_REJECTED;
                continue;
            }
            if (cached) g_sceneEdgeFlags[model_edge] = (int32_t)(e - g_sceneEdgeList);
        }
        if (near) note_clip_vertex(e);
        if (vf->edge_count < 4) vf->edges[vf->edge_count++] = e;
    }
    // Runs only when two clip vertices were noted, since the first one noted leaves
    // g_sw3dClipBottom null. The closing edge is the possible fifth one.
    if (near && g_sw3dClipBottom && vf->edge_count < 5) {
        Vek98Edge* e = new_edge();
        if (e) {
            if (build_edge(e, g_sw3dClipTop, g_sw3dClipBottom) >= 0) vf->edges[vf->edge_count++] = e;
            else --g_sceneEdgeCount;
        }
    }
}

void restore(Vek98Edge* e)
{
    e->x = e->start_x;
    e->shade = e->start_shade;
}

// Orders a pair starting at the same row into left and right.
void order_pair(Vek98Edge** left, Vek98Edge** right)
{
    Vek98Edge* a = *left;
    Vek98Edge* b = *right;
    const bool a_right = a->x > b->x || (a->x == b->x && a->dx > b->dx);
    *left = a_right ? b : a;
    *right = a_right ? a : b;
}

// The first edge of the face starting at `row` not yet used (and not `other`).
Vek98Edge* edge_starting(Vek98VisibleFace* vf, int32_t row, const bool* used, const Vek98Edge* other)
{
    for (int32_t i = 0; i < vf->edge_count; ++i)
        if (!used[i] && vf->edges[i] != other && vf->edges[i]->start_row == row) return vf->edges[i];
    return nullptr;
}

void mark_used(Vek98VisibleFace* vf, const Vek98Edge* e, bool* used)
{
    for (int32_t i = 0; i < vf->edge_count; ++i)
        if (vf->edges[i] == e) used[i] = true;
}

// Shade change per column; a width of zero or less gives 0 rather than a division by zero.
float slope_between(float l_shade, float r_shade, float l_x, float r_x)
{
    const float width = r_x - l_x;
    return width > 0 ? (r_shade - l_shade) / width : 0.0f;
}

// Walks a left and a right edge down the face and inserts a span per row. When an edge ends, an
// unused one starting on that row replaces it; without one the face ends there.
void scan_face(Vek98VisibleFace* vf)
{
    vf->row_spans = nullptr;
    if (vf->edge_count == 0) {
        vf->top_row = vf->bottom_row = 0;
        return;
    }
    int32_t top = vf->edges[0]->start_row, bottom = vf->edges[0]->end_row;
    for (int32_t i = 1; i < vf->edge_count; ++i) {
        if (vf->edges[i]->start_row < top) top = vf->edges[i]->start_row;
        if (vf->edges[i]->end_row > bottom) bottom = vf->edges[i]->end_row;
    }
    vf->top_row = top;
    vf->bottom_row = top;
    const int32_t rows = bottom - top;
    // Until here bottom_row equals top_row, so a face given up by this or the next test has an
    // empty row range and null row_spans.
    if (rows <= 0 || rows >= g_sceneSpanPtrAvail) return;  // draws nothing
    bool used[5] = {};
    Vek98Edge* left = edge_starting(vf, top, used, nullptr);
    Vek98Edge* right = left ? edge_starting(vf, top, used, left) : nullptr;
    if (!right) return;
    // With 1000 entries free, a face of 40 rows gets entries 960 to 999.
    g_sceneSpanPtrAvail -= rows;
    vf->row_spans = &g_sceneSpanPtrList[g_sceneSpanPtrAvail];
    // Must be set before the rows are scanned, because Vek98Spans_Insert records a span only for
    // rows inside the face's range.
    vf->bottom_row = bottom;
    for (int32_t i = 0; i < rows; ++i) vf->row_spans[i] = nullptr;
    mark_used(vf, left, used);
    mark_used(vf, right, used);
    order_pair(&left, &right);
    int32_t row = top;
    const int32_t width_px = pixelswide;
    for (;;) {
        const int32_t seg_end = left->end_row < right->end_row ? left->end_row : right->end_row;
        const int32_t rows_left = seg_end - row;
        // The widths at the segment's end row decide how the span shade slope is taken.
        const float l_end = left->x + (float)rows_left * left->dx, r_end = right->x + (float)rows_left * right->dx;
        const bool narrow = r_end - l_end <= 1.0f;
        const float narrow_slope =
            slope_between(left->shade + (float)rows_left * left->dshade, right->shade + (float)rows_left * right->dshade,
                          l_end, r_end);
        for (; row < seg_end; ++row) {
            vf->shade_slope = narrow ? narrow_slope : slope_between(left->shade, right->shade, left->x, right->x);
            vf->row_spans[row - top] = nullptr;
            // Both sides round up and the end is excluded: from 2.2 to 5.0 gives columns 3 and 4.
            // Faces sharing an edge thus neither overlap nor leave a gap.
            const int32_t start = left->x < 0 ? 0 : (int32_t)ceilf(left->x);
            int32_t end = right->x < 0 ? 0 : (int32_t)ceilf(fminf(right->x, 1e9f));
            if (end > width_px) end = width_px;
            if (start < end) {
                vf->source_x = left->x;
                vf->source_shade = left->shade;
                Vek98Spans_Insert(vf, row, start, end);
            }
            // The edges advance on rows without a span too, or the following rows would use stale
            // positions.
            left->x += left->dx, left->shade += left->dshade;
            right->x += right->dx, right->shade += right->dshade;
        }
        const bool left_done = left->end_row <= row, right_done = right->end_row <= row;
        if (left_done && right_done) {
            restore(left), restore(right);
            Vek98Edge* a = edge_starting(vf, row, used, nullptr);
            Vek98Edge* b = a ? edge_starting(vf, row, used, a) : nullptr;
            if (!b) break;
            mark_used(vf, a, used), mark_used(vf, b, used);
            left = a, right = b;
            order_pair(&left, &right);
        } else if (left_done) {
            restore(left);
            Vek98Edge* next = edge_starting(vf, row, used, right);
            if (!next) break;
            mark_used(vf, next, used);
            left = next;
        } else if (right_done) {
            restore(right);
            Vek98Edge* next = edge_starting(vf, row, used, left);
            if (!next) break;
            mark_used(vf, next, used);
            right = next;
        }
        if (row >= bottom) break;
    }
    // Edges may be shared with faces scanned later, and the walk can stop in the middle of one, so
    // all are rewound, including any already restored.
    for (int32_t i = 0; i < vf->edge_count; ++i) restore(vf->edges[i]);
    // The range shrinks to the rows really walked; it can be shorter than the block reserved.
    vf->bottom_row = row;
}

}  // namespace

// Builds and scans the visible faces of one mesh. Its vertex remap and projected vertices must be
// current, and near_flag must still hold the sign that selects clipping.
void Vek98Spans_EnterMesh(Vek98MeshEntry* entry)
{
    if (g_sceneSpanRows == 0) return;
    const OptDrawState& st = entry->state;
    // Must succeed before the flags are written, as it sizes that array; if it fails, the mesh
    // adds no spans.
    if (!Vek98Spans_ReserveEdges(st.edge_count, entry->visible_face_count)) return;
    for (int32_t i = 0; i < st.edge_count; ++i) g_sceneEdgeFlags[i] = VEK98_EDGE_NOT_BUILT;
    g_sceneEdgeCount = 0;
    entry->first_edge = 0;
    Vek98ProjVertex* verts = g_projVertList + entry->first_projected_vertex;
    for (int32_t i = 0; i < entry->visible_face_count; ++i) {
        Vek98VisibleFace* vf = &g_visFaceList[entry->first_visible_face + i];
        setup_edges(entry, vf, verts);
        scan_face(vf);
        // Overwrites the sign setup_edges tested, so it has to come after the face's edges are
        // built.
        vf->near_flag = pixelsdeep;
        vf->edge_count = 0;  // the edges live only while the mesh is entered
    }
    entry->edge_count = g_sceneEdgeCount;
}

// --- Pixel runs behind the buffer ---------------------------------------------------------

namespace {

void copy_run(uint8_t* line, const uint8_t* source, int32_t first, int32_t from, int32_t to, int32_t bpp)
{
    if (from >= to) return;
    // The source begins at column first, even when that lies off screen: with first -5 and from 0,
    // copying starts at its sixth pixel.
    memcpy(line + (size_t)from * bpp, source + (size_t)(from - first) * bpp, (size_t)(to - from) * bpp);
}

}  // namespace

// Draws a pixel run of constant depth d on one row, leaving out the parts hidden by nearer spans.
// Visible pieces are copied as the walk reaches a span that starts beyond x, and the remainder at
// the end.
void Vek98Spans_BlitOccluded(const uint8_t* source, int32_t first, int32_t end, int32_t row, float d)
{
    if (!source || !xtrans2_videobaseptr || row < 0 || row >= pixelsdeep) return;
    const int32_t bpp = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
    uint8_t* line = xtrans2_videobaseptr + (size_t)bpp * displaycorner_columns +
                    (size_t)(displaycorner_lines + row) * (size_t)g_surfacePitch;
    int32_t x = first > 0 ? first : 0;
    int32_t x1 = end < pixelswide ? end : pixelswide;
    if (x >= x1) return;
    // Two scales are in use: d is compared with the faces' q limits, dq with their planes.
    const float dq = d * g_invProjScale;  // the run's 1/z
    const float y = (float)row;
    const Vek98Span* s = row < g_sceneSpanRows ? g_scanlineSpanHeads[row] : nullptr;
    int32_t guard = 0;
    for (; s && x < x1 && guard++ < kWalkLimit; s = s->next) {
        if (s->end <= x || s->start >= s->end) continue;
        // The list is sorted by start, so no later span can touch the run either.
        if (s->start >= x1) break;
        if (s->start > x) {
            copy_run(line, source, first, x, s->start, bpp);
            x = s->start;
        }
        const Vek98VisibleFace* N = s->face;
        if (far_of(N) >= d) {
            x = s->end;
            continue;
        }
        // The span lies wholly behind the run; x stays put and these columns go out with the next
        // copy.
        if (near_of(N) <= d) continue;
        const float g = N->gradient[6];
        const float w_start = Vek98Spans_Plane(N, (float)s->start, y);
        // The column where N's plane meets the run's depth (from the span's start).
        const auto crossing = [&]() { return s->start + trunc_i((dq - w_start) / g); };
        if (dq <= Vek98Spans_Plane(N, (float)x, y)) {
            // N nearer at x: hidden up to the span's end or where its plane falls behind.
            int32_t hidden_to = s->end;
            if (g < 0) {
                const int32_t c = crossing();
                if (c < hidden_to) hidden_to = c;
            }
            if (hidden_to > x) x = hidden_to;
        } else if (g > 0) {
            // Farther at x but coming nearer inside the span: the run ends there.
            const int32_t c = crossing();
            if (c < s->end && c < x1) x1 = c > x ? c : x;
        }
    }
    copy_run(line, source, first, x, x1, bpp);
}
