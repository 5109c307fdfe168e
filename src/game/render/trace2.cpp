/*
 * Turns edges between screen points into edge headers with an x and a light for each covered row.
 * trace_points picks the steep or the shallow writer by slope, clip_rows limits the edge to the
 * buffer's rows, and take fetches the header under the current ids. trace2_drawface walks a face
 * boundary, shares edges that an earlier face entered, closes a face cut by the eye plane and
 * takes the face out again if a store ran out. It reads edgeflags, edgept1, edgept2 and calcflag,
 * which must be filled for the shape first. trace2_drawscreencoords sends flat polygons through
 * the same writers.
 */
#include "game/render/trace2.h"

#include <cstring>
#include <initializer_list>

#include "game/render/logbuf2.h"

uint16_t polyidbyte, facenumber, edgeidbyte, layervalue;
int16_t vertlight1, vertlight2, lightincy;
uint8_t gauraudflag;
int8_t xdiffsign, ydiffsign;
int32_t trace2_startx, trace2_starty, trace2_endy;
uint16_t trace2_znegflag, trace2_lastedge;
uint16_t numedges;
VekScanEdge* edgeflagptr[256];
VekScreenPoint* firstscreenxy;
VekScreenPoint* lastscreenxy;
uint8_t color;

namespace {

typedef __int128 wide;

// Times 256 this is 0x7F000000, so a limited x in 1/256 pixel still fits a signed 32-bit record.
constexpr int64_t kMaxX = 0x7F0000;  // a record's x in whole pixels stays within this
// Stands for the endless rows per column of a vertical edge; slope24 cuts it down to its own
// limit.
constexpr int64_t kHugeSlope = 0x7FFFFFFF;

// A face entry in progress: what to undo when a store runs out.
struct Entry {
    // True between entry_begin and entry_end; take notes rows and failures only while it is set.
    bool open;
    bool failed;
    VekScanEdge* header0;
    VekScanEdgeStep* record0;
    // First rows of the headers taken, in order, so that entry_end can unlink them in reverse.
    int32_t tops[512];
    int ntops;
    // Headers whose face2 this face filled in. They are noted only when face2 was 0, so 0 is the
    // value to put back.
    VekScanEdge* second[256];
    int nsecond;
    uint8_t flags[256];
    VekScanEdge* flagptrs[256];
    uint16_t edgeindex0;
};
Entry s_entry;

int64_t clamp_x(int64_t x) { return x > kMaxX ? kMaxX : x < -kMaxX ? -kMaxX : x; }
int32_t wrap32(wide v) { return (int32_t)(uint32_t)(uint64_t)v; }
wide clamp24(wide x) { return x > kMaxX * 256 ? kMaxX * 256 : x < -kMaxX * 256 ? -kMaxX * 256 : x; }

// The 24.8 form of a 16.16 slope.
int64_t slope24(int64_t slope, uint16_t fraction)
{
    // The integer part is limited so that the result stays below 2^31. The low 8 bits of the
    // fraction are dropped: slope 2 with fraction 0x8000 gives 2 * 256 + 128 = 640, which is 2.5.
    if (slope > 0x7FFFFF) slope = 0x7FFFFF;
    if (slope < 0) slope = 0;
    return slope * 256 + (fraction >> 8);
}

// Takes a header and its records for the rows [top, top + rows), remembering it for
// the face entry in progress.
VekScanEdge* take(int32_t top, int32_t rows)
{
    VekScanEdge* e = xtrans2_newheader(top, rows, polyidbyte, facenumber, edgeidbyte);
    if (!e) {
        // Inside a face entry one failure condemns the whole face, but the walk goes on and
        // entry_end cleans up. Outside one, the caller just gets null.
        if (s_entry.open) s_entry.failed = true;
        return nullptr;
    }
    if (s_entry.open && s_entry.ntops < 512) s_entry.tops[s_entry.ntops++] = top;
    return e;
}

struct Span {
    // Ends are sorted by y here, while `down` keeps which end the caller named first. The writers
    // step from that end, so rounding follows the edge's given direction.
    int64_t xt, yt, xb, yb;  // top and bottom end
    int64_t lt, lb;          // their lights
    int dir;                 // x direction going down
    bool down;               // the writer starts at the top end
    int32_t first, last;     // covered rows [first, last)
};

bool clip_rows(Span& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t l1, int64_t l2)
{
    // Sorts the ends by y and cuts the row range to 0 .. pixelsdeep. The bottom row is exclusive,
    // so an edge from y 3 to y 7 covers rows 3 to 6 and edges that meet at a point do not both
    // write its row. The ends themselves stay unclipped; the start functions make up for the rows
    // cut off.
    s.down = y1 <= y2;
    if (s.down) {
        s.xt = x1, s.yt = y1, s.lt = l1, s.xb = x2, s.yb = y2, s.lb = l2;
    } else {
        s.xt = x2, s.yt = y2, s.lt = l2, s.xb = x1, s.yb = y1, s.lb = l1;
    }
    s.dir = s.xb >= s.xt ? 1 : -1;
    if (s.yb <= 0 || s.yt >= pixelsdeep || s.yb == s.yt) return false;
    s.first = (int32_t)(s.yt < 0 ? 0 : s.yt);
    s.last = (int32_t)(s.yb > pixelsdeep ? pixelsdeep : s.yb);
    trace2_starty = s.first;
    trace2_endy = s.last;
    return s.last > s.first;
}

// Runs of rows completed k rows from the start of a steep run of 24.8 slope s.
int64_t steep_columns(int64_t k, int64_t s)
{
    // The first run is half as long as the others, which centres the columns on the line. With s =
    // 1024 (4 rows a column), k = 0 and 1 give 0, k = 2 to 5 give 1 and k = 6 gives 2. s is a
    // divisor and must be above zero; trace_points passes at least 512.
    wide a = (wide)256 * (k + 1) - s / 2;
    if (a <= 0) return 0;
    return (int64_t)((a + s - 1) / s);
}

// Rows the writer's start end lies outside the buffer, and the first row it writes.
int64_t skipped_rows(const Span& sp) { return sp.down ? (sp.yt < 0 ? -sp.yt : 0) : (sp.yb > pixelsdeep ? sp.yb - pixelsdeep : 0); }

// The writer's start x (whole pixels) after moving over the skipped rows.
int64_t steep_start(const Span& sp, int64_t slope16)
{
    int64_t skip = skipped_rows(sp);
    int64_t x = sp.down ? sp.xt : sp.xb;
    // Rows divided by rows per column gives columns: 10 skipped rows at slope 4.0 move the start
    // by 2 whole columns. The test on slope16 keeps the division from a zero divisor.
    int64_t move = skip == 0 || slope16 <= 0 ? 0 : (int64_t)(((wide)skip << 16) / slope16);
    return clamp_x(sp.down ? x + sp.dir * move : x - sp.dir * move);
}

// The same for a shallow edge, in 1/256 pixel.
wide shallow_start(const Span& sp, int64_t slope16)
{
    int64_t skip = skipped_rows(sp);
    wide x = (wide)(sp.down ? sp.xt : sp.xb) * 256;
    // A 16.16 slope times rows, shifted by 8, leaves 1/256 pixels: 3 rows at 2.5 columns a row
    // give 1920, or 7.5 pixels.
    wide move = ((wide)skip * slope16) >> 8;
    // Held exactly: each record is limited on its own, so an edge far outside never
    // steps from a limited start over to the other side of the window.
    return sp.down ? x + sp.dir * move : x - sp.dir * move;
}

int64_t start_light(const Span& sp)
{
    // lightincy is the change for one row downwards, so a walk that starts at the bottom end
    // subtracts it.
    wide skip = skipped_rows(sp);
    wide l = sp.down ? (wide)sp.lt + skip * lightincy : (wide)sp.lb - skip * lightincy;
    return (int64_t)l;
}

VekScanEdge* write_steep(const Span& sp, int64_t slope16, int64_t s)
{
    int32_t rows = sp.last - sp.first;
    VekScanEdge* e = take(sp.first, rows);
    if (!e) return nullptr;
    int64_t x0 = steep_start(sp, slope16);
    trace2_startx = (int32_t)(x0 * 256);
    int64_t l0 = start_light(sp);
    for (int32_t k = 0; k < rows; k++) {
        int64_t c = steep_columns(k, s);
        int64_t x = clamp_x(sp.down ? x0 + sp.dir * c : x0 - sp.dir * c);
        wide light = sp.down ? (wide)l0 + (wide)k * lightincy : (wide)l0 - (wide)k * lightincy;
        // k counts from the writer's start end, but records are stored from the top row down, so
        // an upward walk fills them from the last to the first.
        VekScanEdgeStep& rec = e->step[sp.down ? k : rows - 1 - k];
        rec.x = (int32_t)(x * 256);
        rec.light = wrap32(light);
    }
    return e;
}

VekScanEdge* write_shallow(const Span& sp, int64_t slope16, int64_t s)
{
    int32_t rows = sp.last - sp.first;
    VekScanEdge* e = take(sp.first, rows);
    if (!e) return nullptr;
    wide x0 = shallow_start(sp, slope16);
    trace2_startx = (int32_t)clamp24(x0);
    int64_t l0 = start_light(sp);
    for (int32_t k = 0; k < rows; k++) {
        // Half a slope first, so that x is taken on the row's centre line. From x 10 at 2.0
        // columns a row, the first row gets 11 and the second 13. Light is sampled half a step in
        // as well.
        wide move = (wide)s / 2 + (wide)k * s;
        wide x = sp.down ? x0 + sp.dir * move : x0 - sp.dir * move;
        wide lmove = (wide)lightincy / 2 + (wide)k * lightincy;
        wide light = sp.down ? (wide)l0 + lmove : (wide)l0 - lmove;
        VekScanEdgeStep& rec = e->step[sp.down ? k : rows - 1 - k];
        rec.x = (int32_t)clamp24(x);
        rec.light = wrap32(light);
    }
    return e;
}

// lightincy for an edge whose light goes from `top` at the upper end to `bottom`.
void set_lightincy(int32_t start, int32_t end, int64_t dy, bool start_is_top)
{
    // Works out half the change per row and doubles it, so the result is even. Light 0 to 1000
    // over 100 rows gives 500 / 100 = 5 and a step of 10. When the rows reach half the light
    // change, as with 500 rows here, the step is 0 and the edge keeps its start light.
    int64_t delta = (int64_t)end - start;
    int64_t mag = delta < 0 ? -delta : delta;
    if (dy <= 0 || dy >= mag / 2) {
        lightincy = 0;
        return;
    }
    int64_t q = (mag / 2) / dy;
    if (q >= 256) q &= ~(int64_t)1;
    bool grows_down = start_is_top ? end > start : start > end;
    lightincy = (int16_t)(grows_down ? 2 * q : -2 * q);
}

VekScanEdge* trace_points(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    // An edge with at least two rows per column is steep, any other is shallow. 3 columns over 10
    // rows give 3.33 rows a column; 5 columns over 8 rows give 0.625 columns a row. Horizontal
    // edges return null, which also keeps yd from being a zero divisor.
    int64_t xd = x2 - x1, yd = y2 - y1;
    xdiffsign = xd < 0 ? -1 : 1;
    ydiffsign = yd < 0 ? -1 : 1;
    if (xd < 0) xd = -xd;
    if (yd < 0) yd = -yd;
    if (yd == 0) return nullptr;
    Span sp;
    if (!clip_rows(sp, x1, y1, x2, y2, vertlight1, vertlight2)) return nullptr;
    if (xd < yd / 2 || xd == yd / 2) {
        int64_t slope = 2, frac = 0;
        // Tested before the exact 2.0 case because an upright edge one row high meets both
        // conditions: yd / 2 is 0 there, and so is xd.
        if (xd == 0) {
            slope = kHugeSlope;
        } else if (xd != yd / 2) {
            int64_t q = (yd << 16) / xd;
            slope = q >> 16, frac = q & 0xFFFF;
        }
        return write_steep(sp, (slope << 16) | frac, slope24(slope, (uint16_t)frac));
    }
    int64_t q = (xd << 16) / yd;
    return write_shallow(sp, q, slope24(q >> 16, (uint16_t)(q & 0xFFFF)));
}

void entry_begin(void)
{
    // Saves the store positions and the edge tables before the face touches them; entry_end copies
    // them back if the face fails.
    s_entry.open = true;
    s_entry.failed = false;
    s_entry.header0 = trace2_newedgeheader;
    s_entry.record0 = trace2_newedgeinfo;
    s_entry.ntops = 0;
    s_entry.nsecond = 0;
    memcpy(s_entry.flags, edgeflags, sizeof s_entry.flags);
    memcpy(s_entry.flagptrs, edgeflagptr, sizeof s_entry.flagptrs);
    s_entry.edgeindex0 = edgeindex;
}

// Ends the face entry; a failed one is taken out again as a whole.
bool entry_end(void)
{
    s_entry.open = false;
    if (!s_entry.failed) return true;
    // Unlinks from the last header back to the first. This relies on each one having been put at
    // the head of its row's list, with nothing else entered in between.
    for (int i = s_entry.ntops - 1; i >= 0; i--) {
        VekScanEdge*& head = trace2_rowheaders[s_entry.tops[i]];
        if (head) head = head->next;
    }
    for (int i = 0; i < s_entry.nsecond; i++) s_entry.second[i]->face2 = 0;
    trace2_newedgeheader = s_entry.header0;
    trace2_newedgeinfo = s_entry.record0;
    memcpy(edgeflags, s_entry.flags, sizeof s_entry.flags);
    memcpy(edgeflagptr, s_entry.flagptrs, sizeof s_entry.flagptrs);
    edgeindex = s_entry.edgeindex0;
    trace2_droppedfaces++;
    return false;
}

// The light of an edge end: the vertex's own light, or the crossing's.
int32_t end_light(const VekScreenPoint* p, int v, int w)
{
    // Compares pointers, not positions in the list, because edgept1 may belong to either vertex
    // once the edge has been turned round for a neighbouring face. A point that is neither
    // vertex's own is a crossing and carries its light itself.
    if (p && p == calcflag[v]) return vertexlight[v];
    if (p && p == calcflag[w]) return vertexlight[w];
    return p ? transfm2_pointlight(p) : 0;
}

uint16_t free_edge_slot(void)
{
    // Takes the first edge with none of the three bits set, or the last edge when there is none; a
    // shape without edges gives 0.
    uint16_t n = numedges > TRANSFM2_EDGES ? (uint16_t)TRANSFM2_EDGES : numedges;
    for (uint16_t e = 0; e < n; e++)
        if (!(edgeflags[e] & (EDGE_OFFLEFT | EDGE_TRACE | EDGE_ENTERED))) return e;
    return n ? (uint16_t)(n - 1) : 0;
}

// The edge along the eye plane that closes a face crossing it.
void closing_edge(uint16_t count)
{
    // The list holds pairs of vertex and edge. A null calcflag marks a vertex behind the eye, so
    // this looks for a hidden vertex that follows a front one. With vertices 1 and 2 of four
    // hidden, the run starts at 1, is entered by edge 0-1 and left by edge 2-3.
    const uint8_t* list = firstvertptr;
    int start = -1;
    for (int i = 0; i < count; i++) {
        int prev = (i + count - 1) % count;
        if (!calcflag[list[2 * i] & 0x7F] && calcflag[list[2 * prev] & 0x7F]) {
            start = i;
            break;
        }
    }
    if (start < 0) return;
    // Entering edge: from the front vertex before the run to its first hidden vertex.
    int prev = (start + count - 1) % count;
    uint8_t ein = list[2 * prev + 1];
    VekScreenPoint* front_in = calcflag[list[2 * prev] & 0x7F];
    // The end that is not the front vertex's own point is the crossing on the eye plane. The
    // closing edge joins the two crossings.
    VekScreenPoint* a = edgept1[ein] == front_in ? edgept2[ein] : edgept1[ein];
    int i = start;
    while (!calcflag[list[2 * ((i + 1) % count)] & 0x7F]) i = (i + 1) % count;
    uint8_t eout = list[2 * i + 1];
    VekScreenPoint* front_out = calcflag[list[2 * ((i + 1) % count)] & 0x7F];
    VekScreenPoint* b = edgept1[eout] == front_out ? edgept2[eout] : edgept1[eout];
    if (!a || !b) return;
    if ((a->y < 0 && b->y < 0) || (a->y >= pixelsdeep && b->y >= pixelsdeep) || a->y == b->y) return;
    // Borrows the id of an edge that this face skipped; 0 counts as none and leads to a search for
    // a free one.
    uint16_t slot = trace2_lastedge ? trace2_lastedge : free_edge_slot();
    if (slot < TRANSFM2_EDGES) edgeflags[slot] |= EDGE_ENTERED;
    edgeidbyte = slot;
    polyidbyte = objectnum;
    vertlight1 = (int16_t)transfm2_pointlight(a);
    vertlight2 = (int16_t)transfm2_pointlight(b);
    if (gauraudflag) {
        int64_t dy = (int64_t)b->y - a->y;
        set_lightincy(vertlight1, vertlight2, dy < 0 ? -dy : dy, a->y <= b->y);
    }
    VekScanEdge* h = trace_points(a->x, a->y, b->x, b->y);
    if (h && slot < TRANSFM2_EDGES) edgeflagptr[slot] = h;
}

}  // namespace

void trace2_reset(void)
{
    polyidbyte = facenumber = edgeidbyte = layervalue = 0;
    vertlight1 = vertlight2 = lightincy = 0;
    gauraudflag = 0;
    xdiffsign = ydiffsign = 0;
    trace2_startx = trace2_starty = trace2_endy = 0;
    trace2_znegflag = trace2_lastedge = 0;
    numedges = 0;
    memset(edgeflagptr, 0, sizeof edgeflagptr);
    firstscreenxy = lastscreenxy = nullptr;
    color = 0;
    s_entry.open = false;
}

bool trace2_ydomclipy(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slope, uint16_t fraction)
{
    // Lights play no part in the row clip, so zeros are passed. The slope is read as unsigned and
    // joined with its fraction to 16.16 form.
    Span sp;
    if (!clip_rows(sp, x1, y1, x2, y2, 0, 0)) return false;
    trace2_startx = (int32_t)(steep_start(sp, ((int64_t)(uint32_t)slope << 16) | fraction) * 256);
    return true;
}

bool trace2_xdomclipy(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slope, uint16_t fraction)
{
    Span sp;
    if (!clip_rows(sp, x1, y1, x2, y2, 0, 0)) return false;
    trace2_startx = (int32_t)clamp24(shallow_start(sp, ((int64_t)(uint32_t)slope << 16) | fraction));
    return true;
}

VekScanEdge* trace2_ydomedge(int32_t slope, uint16_t fraction, const VekScreenPoint* p1, const VekScreenPoint* p2)
{
    Span sp;
    if (!clip_rows(sp, p1->x, p1->y, p2->x, p2->y, vertlight1, vertlight2)) return nullptr;
    return write_steep(sp, ((int64_t)(uint32_t)slope << 16) | fraction, slope24((uint32_t)slope, fraction));
}

VekScanEdge* trace2_xdomedge(int32_t slope, uint16_t fraction, const VekScreenPoint* p1, const VekScreenPoint* p2)
{
    Span sp;
    if (!clip_rows(sp, p1->x, p1->y, p2->x, p2->y, vertlight1, vertlight2)) return nullptr;
    return write_shallow(sp, ((int64_t)(uint32_t)slope << 16) | fraction, slope24((uint32_t)slope, fraction));
}

VekScanEdge* trace2_traceedge(const VekScreenPoint* p1, const VekScreenPoint* p2)
{
    return trace_points(p1->x, p1->y, p2->x, p2->y);
}

VekScanEdge* trace2_entervertedge(int16_t row, int16_t rows, int16_t x, int16_t light)
{
    // Writes the same x and light into each record; row and rows must already lie inside the
    // buffer.
    if (rows <= 0) return nullptr;
    VekScanEdge* e = take(row, rows);
    if (!e) return nullptr;
    for (int32_t i = 0; i < rows; i++) {
        e->step[i].x = x * 256;
        e->step[i].light = light;
    }
    return e;
}

VekScanEdge* trace2_enterflatvertical(int16_t x, int16_t row, uint16_t rows)
{
    if (rows == 0) return nullptr;
    // Calls the store directly with its own ids, so polyidbyte, facenumber and edgeidbyte stay
    // untouched and no face entry records the header.
    VekScanEdge* e = xtrans2_newheader(row, rows, 128 + flatobjnum, 0, layervalue & 0xFF);
    if (!e) return nullptr;
    for (uint32_t i = 0; i < rows; i++) {
        e->step[i].x = x * 256;
        e->step[i].light = 0;
    }
    return e;
}

void trace2_findlastedge(void) { trace2_lastedge = free_edge_slot(); }

void trace2_drawface(uint16_t count)
{
    if (count == 0 || !firstvertptr) return;
    if (facenumber >= XTRANS2_FACES) return;  // no face state beyond face 127
    // With 63 edges and one closing edge a face takes at most 64 headers, well within the undo
    // lists of Entry.
    if (count > 63) count = 63;
    entry_begin();
    trace2_znegflag = 0;
    trace2_lastedge = 0;
    const uint8_t* list = firstvertptr;
    for (int i = 0; i < count; i++) {
        int v = list[2 * i] & 0x7F, w = list[2 * i + 2] & 0x7F;
        uint8_t e = list[2 * i + 1];
        if (!calcflag[v]) trace2_znegflag++;
        polyidbyte = objectnum;
        edgeidbyte = e;
        uint8_t st = edgeflags[e];
        // Edges wholly behind the eye or without rows enter nothing. The last one not yet entered
        // is kept as the id for a closing edge.
        if (st == EDGE_BEHIND || st == (EDGE_BEHIND | EDGE_ENTERED) || (st & EDGE_NOROWS)) {
            if (!(st & EDGE_ENTERED)) trace2_lastedge = e;
            continue;
        }
        if (st & EDGE_ENTERED) {
            VekScanEdge* h = edgeflagptr[e];
            // A neighbouring face already traced this edge, so its header just gets this face as
            // the second one.
            if (h && h->edgeid == e) {
                if (s_entry.nsecond < 256 && h->face2 == 0) s_entry.second[s_entry.nsecond++] = h;
                h->face2 = facenumber;
            }
            continue;
        }
        if (st == 0) continue;  // never classified: nothing to trace
        // Marked before tracing, so the next face that has this edge takes the shared path above
        // even if nothing was entered here.
        edgeflags[e] = (uint8_t)(st | EDGE_ENTERED);
        edgeindex++;
        VekScreenPoint* p1 = edgept1[e];
        VekScreenPoint* p2 = edgept2[e];
        if (!p1 || !p2) continue;
        vertlight1 = (int16_t)end_light(p1, v, w);
        vertlight2 = (int16_t)end_light(p2, v, w);
        if (gauraudflag) set_lightincy(vertlight1, vertlight2, edgeydiff[e], p1->y <= p2->y);
        edgeflagptr[e] = trace_points(p1->x, p1->y, p2->x, p2->y);
    }
    // Needed only when some vertices are hidden and some are not; a face wholly behind the eye has
    // no crossings to join.
    if (trace2_znegflag && trace2_znegflag < count) closing_edge(count);
    entry_end();
}

void trace2_drawscreencoords(void)
{
    if (!firstscreenxy || lastscreenxy <= firstscreenxy) return;
    int32_t n = (int32_t)(lastscreenxy - firstscreenxy);
    const VekScreenPoint* pts = firstscreenxy;
    int32_t minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    int top = 0;
    for (int32_t i = 1; i < n; i++) {
        if (pts[i].x < minx) minx = pts[i].x;
        if (pts[i].x > maxx) maxx = pts[i].x;
        if (pts[i].y < miny) miny = pts[i].y, top = i;
        if (pts[i].y > maxy) maxy = pts[i].y;
    }
    // Drops shapes wholly outside the picture before an object number is used up.
    if (maxy < 0 || maxx < 0 || miny >= pixelsdeep || minx >= pixelswide || flatobjnum == XTRANS2_MAX_FLAT) return;
    if (flatobjnum >= 128) return;
    // The object's entry is filled and the ids are stamped before flatobjnum moves on, because the
    // edges below must carry this object's number.
    flatcolors[flatobjnum] = color;
    flatcomponentnum[flatobjnum] = (uint8_t)objectnum;
    flatparentobj[flatobjnum] = parentobject;
    flatz[flatobjnum] = -32767;
    polyidbyte = (uint16_t)(128 + flatobjnum);
    edgeidbyte = layervalue & 0xFF;
    flatobjnum++;
    vertlight1 = vertlight2 = lightincy = 0;
    if (sameycnt == numpoints || miny == maxy) {
        // One row: a one-row edge at each end.
        if (miny >= 0 && miny < pixelsdeep) {
            for (int32_t at : {minx, maxx}) {
                VekScanEdge* e = take(miny, 1);
                if (e) e->step[0] = {(int32_t)clamp_x(at) * 256, 0};
            }
        }
        return;
    }
    if (samexcnt == numpoints || minx == maxx) {
        int32_t first = miny < 0 ? 0 : miny;
        int32_t last = maxy > pixelsdeep ? pixelsdeep : maxy;
        int32_t x = (int32_t)clamp_x(minx);
        // Two edges one column apart give a shape without width one pixel column to cover.
        for (int32_t at : {x, x + 1}) {
            VekScanEdge* e = take(first, last - first);
            if (!e) continue;
            for (int32_t r = 0; r < last - first; r++) e->step[r] = {at * 256, 0};
        }
        return;
    }
    // Goes round from the topmost point; the remainder by n brings the last edge back to the first
    // point. Horizontal edges enter nothing.
    for (int32_t i = 0; i < n; i++) {
        const VekScreenPoint& a = pts[(top + i) % n];
        const VekScreenPoint& b = pts[(top + i + 1) % n];
        trace_points(a.x, a.y, b.x, b.y);
    }
}
