/*
 * Turns the queued edges into picture rows, from top to bottom. An edge is a header with one step
 * per row, hung on the row where it starts; xtrans2_drawxtrans keeps the current ones in a list
 * sorted by x, and scan_row walks that list, opening and closing faces, flat objects and marking
 * layers. Before the visible colour changes, the span up to the edge is written. A frame needs
 * xtrans2_initxtrans first, then xtrans2_newheader for the edges, then one xtrans2_drawxtrans,
 * which unlocks the edge stores.
 */
#include "game/render/xtrans2.h"

#include <cstdio>
#include <cstring>

#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/draw.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/xmem.h"

uint8_t* xtransdataptr;
int32_t leftsidedata1[XTRANS2_RUN_ROWS], rightsidedata1[XTRANS2_RUN_ROWS];
int32_t leftsidedata2[XTRANS2_RUN_ROWS], rightsidedata2[XTRANS2_RUN_ROWS];
// Per row, the x range drawn in the last frame. The next frame repaints background only where the
// old range sticks out beyond the new one.
int32_t* leftside = leftsidedata1;
int32_t* rightside = rightsidedata1;

VekScanEdge* trace2_rowheaders[XTRANS2_RUN_ROWS];
VekScanEdge* trace2_newedgeheader;
VekScanEdge* trace2_lastedgeheader;
VekScanEdgeStep* trace2_newedgeinfo;
VekScanEdgeStep* trace2_lastedgeinfo;
// Numbering starts at 1 because id 0 stands for the background in curobjid.
uint16_t objectnum = 1, flatobjnum = 1, edgeindex = 1, nummarks, newobjectdef, parentobject;
uint32_t trace2_droppedfaces;
// Byte offsets from xtransdataptr, not pointers; object_record checks them against the object
// area.
uint16_t objectptrs[128];
uint16_t markingptr[128];
uint8_t markingnumber[128];
uint8_t markcnt;
uint8_t flatcolors[128];
int16_t flatx[128], flaty[128], flatz[128];
uint16_t flatparentobj[128];
uint8_t flatcomponentnum[128];

// The open face that the object shows, normally its lowest-numbered one. objectminedgeptr holds
// the edge from which its shading starts, so the two change together.
uint8_t objectminface[128];
// Number of faces open at the current x; 0 means the object is closed.
uint8_t objectcount[128];
VekScanEdge* objectminedgeptr[128];
// 0: closed; 0xFF: the front object; otherwise the object's position in objheap.
uint8_t objflag[256];
uint16_t objheap[256];
uint16_t lastheap;
// How many entries at the top of objheap are known to lie in depth order, nearest on top. While it
// is nonzero, closing the front object can take the top entry without comparing depths.
uint8_t popflag;
// The front object: 0 for background, 0xFFFF when the front one closed inside a hidden run and its
// successor has not been chosen yet.
uint16_t curobjid;

uint8_t materialrgblo[XTRANS2_RGB_ROWS][64], materialrgbhi[XTRANS2_RGB_ROWS][64];
uint8_t xtrans2_materialrgbinitflag;

// Each pattern spreads 16 shade steps over a run of palette entries: 16 for STEP1, 12 for PAT9 and
// PAT13, 8 for TWICE, 6 for PAT25 and one for SAME. PAT25(159) covers 159 to 164.
#define STEP1(b) {b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15}
#define PAT9(b) {b, b, b + 1, b + 2, b + 2, b + 3, b + 4, b + 5, b + 5, b + 6, b + 7, b + 8, b + 8, b + 9, b + 10, b + 11}
#define PAT13(b) {b, b + 1, b + 2, b + 2, b + 3, b + 4, b + 5, b + 5, b + 6, b + 7, b + 8, b + 8, b + 9, b + 10, b + 11, b + 11}
#define TWICE(b) {b, b, b + 1, b + 1, b + 2, b + 2, b + 3, b + 3, b + 4, b + 4, b + 5, b + 5, b + 6, b + 6, b + 7, b + 7}
#define PAT25(b) {b, b, b + 1, b + 1, b + 1, b + 2, b + 2, b + 2, b + 3, b + 3, b + 3, b + 4, b + 4, b + 4, b + 5, b + 5}
#define SAME(b) {b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}

// Indexed by face colour minus 1, then by shade. The shade is the inverted light, so the first
// entry belongs to the strongest light.
uint8_t materialcolors[XTRANS2_RAMP_ROWS][16] = {
    STEP1(64), STEP1(84), STEP1(104), STEP1(124),                                      // 1-4
    STEP1(68), STEP1(88), STEP1(108), STEP1(128),                                      // 5-8
    PAT9(72), PAT9(92), PAT9(112), PAT9(132),                                          // 9-12
    PAT13(144), PAT13(156), PAT13(168),                                                // 13-15
    {180, 180, 181, 181, 182, 182, 183, 183, 184, 184, 185, 185, 185, 185, 185, 185},  // 16
    {180, 180, 180, 181, 181, 181, 182, 182, 183, 183, 184, 184, 185, 185, 185, 185},  // 17
    STEP1(124), STEP1(128),                                                            // 18, 19
    PAT9(132),                                                                         // 20
    SAME(248), SAME(249), SAME(250),                                                   // 21-23
    TWICE(156),                                                                        // 24
    PAT25(159), PAT25(162),                                                            // 25, 26
    {139, 139, 140, 140, 140, 141, 141, 141, 142, 142, 142, 142, 143, 143, 143, 143},  // 27
    STEP1(65), STEP1(85), STEP1(105), STEP1(125),                                      // 28-31
    STEP1(66), STEP1(86), STEP1(106), STEP1(126),                                      // 32-35
    STEP1(67), STEP1(87), STEP1(107), STEP1(127),                                      // 36-39
    TWICE(168), PAT25(171), PAT25(174), TWICE(144), PAT25(147), PAT25(150),            // 40-45
    SAME(0),                                                                           // 46
};

namespace {

RavikHandle s_lockedsmall, s_lockedbig;

// ---- Row state ----
int32_t s_row;
// The span waiting to be written: from the end of the last output to the edge or mask boundary
// reached now.
int32_t s_spanstart, s_spanend;
int32_t s_runend;
bool s_visible;
VekScanEdge* s_active;
VekScanEdge* s_curedge;  // the edge being applied (null outside the edge walk)
uint8_t* s_picture;       // this row's first pixel of the view
const uint8_t* s_source;  // this row's first draw-buffer pixel

// Mask reading of the current row.
const uint8_t* s_mask;
const uint8_t* s_maskend;

// Ids share one number space: polygon objects from 1, flat objects 129 to 239, marking layers 240
// to 255.
bool is_poly(uint32_t id) { return id >= 1 && id <= XTRANS2_MAX_OBJECT; }
bool is_flat(uint32_t id) { return id >= 129 && id <= 239; }

uint8_t* object_record(uint16_t id)
{
    if (!xtransdataptr || id >= 128) return nullptr;
    uint32_t at = objectptrs[id];
    if (at + XTRANS2_OBJECT_FACES > XTRANS2_OBJECT_AREA) return nullptr;
    return xtransdataptr + at;
}

uint16_t record_u16(const uint8_t* r, int at) { return (uint16_t)(r[at] | r[at + 1] << 8); }

// Copied with memcpy because a record can start at an odd offset. INT32_MIN stands for a missing
// state and equals no row.
int32_t face_state(uint16_t id, int face)
{
    int32_t* f = xtrans2_facestate(id, face);
    if (!f) return INT32_MIN;
    int32_t v;
    memcpy(&v, f, 4);
    return v;
}

void set_face_state(uint16_t id, int face, int32_t value)
{
    int32_t* f = xtrans2_facestate(id, face);
    if (f) memcpy(f, &value, 4);
}

// A face is open when its state holds the current row number. Closing stores row - 1, and states
// left by earlier rows read as closed, so nothing has to be cleared between rows.
bool face_open(uint16_t id, int face) { return face >= 0 && face < XTRANS2_FACES && face_state(id, face) == s_row; }

// Next mask run length (0, y = 255 + y; 0, 0, y = 511 + y); reading past the block
// gives a run that reaches the right border.
int32_t mask_run(void)
{
    if (!s_mask || s_mask >= s_maskend) return 0x10000;
    uint8_t b = *s_mask++;
    if (b) return b;
    if (s_mask >= s_maskend) return 0x10000;
    b = *s_mask++;
    if (b) return 255 + b;
    if (s_mask >= s_maskend) return 0x10000;
    return 511 + *s_mask++;
}

// Consumes the rest of the row's runs up to the border.
void mask_finish_row(void)
{
    while (s_runend < pixelswide) s_runend += mask_run();
}

// The next run: the flag flips and the run end moves over it.
void mask_next(void)
{
    s_visible = !s_visible;
    s_runend += mask_run();
}

// ---- Span output ----

void put_solid(int32_t from, int32_t to, uint8_t colour)
{
    if (!s_picture) return;
    if (bytesPerPixel == 2) {
        uint16_t v = g_flightTextPalette[colour];
        for (int32_t x = from; x < to; x++) memcpy(s_picture + 2 * x, &v, 2);
    } else {
        memset(s_picture + from, colour, (size_t)(to - from));
    }
}

void put_copy(int32_t from, int32_t to)
{
    if (!s_picture || !s_source) return;
    size_t bpp = bytesPerPixel == 2 ? 2 : 1;
    memcpy(s_picture + bpp * from, s_source + bpp * from, bpp * (size_t)(to - from));
}

// Inverts the light and keeps six bits, so that more light gives a smaller ramp index. Light
// 0x7C00 halves to 0x3E00 and gives 0x4000, ramp entry 8 of 0 to 15; light 0 gives 0x7E00, entry
// 15.
int32_t edge_shade(const VekScanEdge* e) { return (int32_t)(~(uint32_t)(e->step->light / 2) & 0x7E00); }
// Step x has 8 fraction bits: 0x1480 is pixel 20.
int32_t edge_x(const VekScanEdge* e) { return e->step->x >> 8; }

bool carries(const VekScanEdge* e, uint16_t id, int face)
{
    return e->objectid == id && (e->face1 == face || e->face2 == face);
}

// Shades the front face by interpolating between its left edge and the edge that ends it on the
// right. The fraction lost at one pixel is carried to the next, and odd rows start half a level
// ahead, so in-between shades become a dither pattern. The caller passes a colour of at least 1
// and a range clipped to the picture.
void put_material(int32_t from, int32_t to, uint16_t id, uint8_t colour)
{
    int face = objectminface[id];
    VekScanEdge* left = objectminedgeptr[id];
    if (!left) {
        put_solid(from, to, materialcolors[XTRANS2_RAMP_ROWS - 1][0]);
        return;
    }
    VekScanEdge* right = nullptr;
    // The edge being applied is tried first, then the partner remembered from an earlier span
    // while it still has rows. Otherwise the list is searched from the current edge rightwards and
    // the find is remembered.
    if (s_curedge && carries(s_curedge, id, face)) {
        right = s_curedge;
    } else if (left->partner && left->partner->rows > 0) {
        right = left->partner;
    } else {
        for (VekScanEdge* e = s_curedge; e; e = e->next) {
            if (carries(e, id, face)) {
                right = e;
                left->partner = e;
                break;
            }
        }
    }
    int32_t l = edge_shade(left), xl = edge_x(left);
    int32_t step = 0;
    if (right) {
        int32_t xr = edge_x(right);
        step = edge_shade(right) - l;
        // Edges on the same pixel skip the division, which would be by zero.
        if (xr != xl) step /= xr - xl;
    } else if (special_features_flag) {
        fputs("Error! Unmatched Edge!\n", stdout);
    }
    int32_t shade = l;
    // The left edge can lie left of the span, for example behind a nearer object, so the shade is
    // moved on by the pixels skipped. Unsigned arithmetic lets it wrap without signed overflow.
    if (xl < from) shade = (int32_t)((uint32_t)l + (uint32_t)(from - xl) * (uint32_t)step);
    bool odd = (s_row & 1) != 0;
    if (!s_picture) return;
    if (bytesPerPixel == 2) {
        int row = (colour > XTRANS2_RGB_ROWS ? (int)XTRANS2_RGB_ROWS : colour) - 1;
        auto put = [&](int32_t x, int32_t index) {
            if (index < 0) index = 0;
            if (index > 63) index = 63;
            s_picture[2 * x] = materialrgblo[row][index];
            s_picture[2 * x + 1] = materialrgbhi[row][index];
        };
        // An edge shade is a multiple of 512, so without a slope there is no remainder to dither.
        if (step == 0) {
            for (int32_t x = from; x < to; x++) put(x, shade >> 9);
            return;
        }
        // Shade 8448 is 16.5 levels of 512: an even row alternates 16, 17 and an odd row, starting
        // at 256, alternates 17, 16.
        int32_t acc = odd ? 256 : 0;
        for (int32_t x = from; x < to; x++) {
            acc = (int32_t)((uint32_t)acc + (uint32_t)shade);
            put(x, acc >> 9);
            acc &= 511;
            shade = (int32_t)((uint32_t)shade + (uint32_t)step);
        }
        return;
    }
    // Colours past the table's last ramp take the all-zero row.
    const uint8_t* ramp = materialcolors[(colour > XTRANS2_RAMP_ROWS ? (int)XTRANS2_RAMP_ROWS : colour) - 1];
    auto index_of = [](int32_t acc) {
        int32_t i = acc >> 11;
        return i < 0 ? 0 : i > 15 ? 15 : i;
    };
    // A constant shade needs no dither when it falls exactly on a ramp entry, or when it is on the
    // last entry, where the clamp to 15 swallows any carry.
    if (step == 0 && (index_of(shade) == 15 || (shade & 0x600) == 0)) {
        memset(s_picture + from, ramp[index_of(shade)], (size_t)(to - from));
        return;
    }
    // Here a ramp entry is 2048 wide, so half a level is 1024. Shade 9216 is entry 4.5 and gives
    // 4, 5 on even rows and 5, 4 on odd ones.
    int32_t acc = odd ? 1024 : 0;
    for (int32_t x = from; x < to; x++) {
        acc = (int32_t)((uint32_t)acc + (uint32_t)shade);
        s_picture[x] = ramp[index_of(acc)];
        acc &= 2047;
        shade = (int32_t)((uint32_t)shade + (uint32_t)step);
    }
}

// Writes the span from the span start to the span end with the front object.
void outputxt(void)
{
    int32_t from = s_spanstart, to = s_spanend;
    if (from < 0) from = 0;
    if (to > pixelswide) to = pixelswide;
    if (to > from) {
        uint16_t id = curobjid;
        uint8_t colour = deepspacecolor;
        bool material = false;
        if (is_flat(id)) {
            // Flat ids start at 129, which makes id 129 slot 1 of the flat tables.
            colour = flatcolors[id - 128];
        } else if (is_poly(id)) {
            uint8_t* c = xtrans2_facecolor(id, objectminface[id]);
            colour = c ? *c : deepspacecolor;
            // Colours 1 to 63 name shaded materials; higher ones are palette indices written as
            // they are.
            material = c && colour >= 1 && colour <= 63;
        }
        if (material) {
            put_material(from, to, id, colour);
        } else if (colour == 0) {
            // Colour 0 shows what lies behind: the draw buffer when the background colour is
            // nonzero, otherwise the picture as it stands.
            if (deepspacecolor != 0) put_copy(from, to);
        } else {
            put_solid(from, to, colour);
        }
    }
    // The start moves on even if clipping left nothing to write, and it does not move back when
    // the end lies before it.
    if (s_spanend > s_spanstart) s_spanstart = s_spanend;
}

// The span so far, when the object is in front and the scene shows here.
void flush(uint16_t id)
{
    if (curobjid == id && s_visible) outputxt();
}

// Background from `from` up to `to` through the mask, the mask read forward from its
// current run; returns false when a hidden run reaching the border ends the row.
bool background_through_mask(int32_t from, int32_t to)
{
    // outputxt takes its colour from curobjid, so the id is set to background for the duration and
    // put back afterwards.
    uint16_t saved = curobjid;
    curobjid = 0;
    bool open = true;
    while (s_runend <= from && s_runend < pixelswide) mask_next();
    int32_t start = from;
    for (;;) {
        if (s_visible) {
            s_spanstart = start;
            s_spanend = s_runend < to ? s_runend : to;
            outputxt();
        } else if (s_runend >= pixelswide) {
            open = false;
            break;
        }
        if (s_runend >= to || s_runend >= pixelswide) break;
        start = s_runend;
        mask_next();
    }
    curobjid = saved;
    return open;
}

// ---- Heap of open objects ----

void heap_push(uint16_t id)
{
    // objheap is a plain array filled from position 1, not a sorted heap. Position 0 stays unused
    // because an objflag of 0 means closed.
    if (lastheap >= 255) return;
    objheap[++lastheap] = id;
    objflag[id] = (uint8_t)lastheap;
}

// Takes the entry at position p out; the top entry moves into its place.
void heap_remove(uint16_t p)
{
    // Taking the top entry leaves the order below it intact, so popflag only drops by one. Filling
    // a gap further down with the top entry breaks that order, and popflag goes to 0.
    if (p == lastheap) {
        if (popflag) popflag--;
    } else {
        objheap[p] = objheap[lastheap];
        objflag[objheap[p]] = (uint8_t)p;
        popflag = 0;
    }
    lastheap--;
}

// Compares the entries pairwise from the top down and removes the winner from the array. The
// caller still has to mark it with 0xFF; on an empty array the result is 0, the background.
uint16_t findnearest(void)
{
    if (lastheap == 0) return 0;
    uint16_t at = lastheap;
    uint16_t winner = objheap[at];
    for (uint16_t p = lastheap; p >= 1; p--) {
        uint16_t front = xtrans2_getinfront(winner, objheap[p]);
        if (front != winner) {
            winner = objheap[p];
            at = p;
        }
    }
    heap_remove(at);
    return winner;
}

void openobject(uint16_t o)
{
    // No visibility test is needed here: inside a hidden run the span start already lies at the
    // run's end, so the span is empty.
    if (curobjid == 0) {
        outputxt();
        curobjid = o;
        objflag[o] = 0xFF;
    } else if (curobjid != 0xFFFF && xtrans2_getinfront(o, curobjid) == o) {
        // The object pushed lies directly behind the new one, which extends the ordered entries on
        // top by one.
        popflag++;
        heap_push(curobjid);
        if (s_visible) outputxt();
        curobjid = o;
        objflag[o] = 0xFF;
    } else {
        // The new object's depth relative to the other entries is unknown, so the order on top no
        // longer holds. This also covers a front object still marked 0xFFFF.
        popflag = 0;
        heap_push(o);
    }
}

void closeobject(uint16_t o)
{
    uint8_t flag = objflag[o];
    objflag[o] = 0;
    if (o == curobjid && flag == 0xFF) {
        // The top entry is known to be next in depth, so it comes to the front without a search.
        if (popflag > 0 && lastheap > 0) {
            if (s_visible) outputxt();
            popflag--;
            curobjid = objheap[lastheap];
            lastheap--;
            objflag[curobjid] = 0xFF;
        } else if (s_visible) {
            outputxt();
            curobjid = findnearest();
            if (curobjid) objflag[curobjid] = 0xFF;
        } else {
            // Nothing shows here, so the search waits: scan_row picks the nearest object when the
            // next visible run begins, by which time more objects may have closed.
            curobjid = lastheap ? 0xFFFF : 0;
        }
    } else if (flag != 0 && flag <= lastheap && objheap[flag] == o) {
        heap_remove(flag);
    }
}

// First open face from f on that an active edge of the object carries.
void find_next_face(uint16_t id, int f)
{
    // When no face is found, objectminface and objectminedgeptr stay as they were; process_polygon
    // relies on this to detect a failed search.
    for (; f < XTRANS2_FACES; f++) {
        if (!face_open(id, f)) continue;
        for (VekScanEdge* e = s_active; e; e = e->next) {
            if (carries(e, id, f)) {
                objectminface[id] = (uint8_t)f;
                objectminedgeptr[id] = e;
                return;
            }
        }
    }
}

// An edge toggles the one or two faces it borders, with face2 of 0 meaning there is no second one.
// The lowest-numbered open face is shown. Whenever that face changes, flush has to run before
// make_low, or the span left of the edge would take the new face's colour.
void process_polygon(VekScanEdge* e, uint16_t id)
{
    int32_t y = s_row;
    int f1 = e->face1, f2 = e->face2;
    // Faces past the face-state table are never entered.
    if (f1 < 0 || f1 >= XTRANS2_FACES || f2 < 0 || f2 >= XTRANS2_FACES || !object_record(id)) return;
    uint8_t& count = objectcount[id];
    uint8_t& low = objectminface[id];
    auto make_low = [&](int f, VekScanEdge* edge) {
        low = (uint8_t)f;
        objectminedgeptr[id] = edge;
    };
    // The shown face is set before openobject, because xtrans2_getinfront looks up the face colour
    // record through objectminface.
    if (count == 0) {
        set_face_state(id, f1, y);
        count = 1;
        make_low(f1, e);
        if (f2) {
            set_face_state(id, f2, y);
            count = 2;
            if (f2 < f1) make_low(f2, e);
        }
        openobject(id);
        return;
    }
    // With one face open, that face is the one shown. If the edge separates it from a closed face,
    // the closed one takes over and the count stays 1: with face 2 open, an edge of faces 5 and 2
    // closes 2 and shows 5.
    if (count == 1) {
        if (!face_open(id, f1)) {
            set_face_state(id, f1, y);
            if (!f2) {
                count = 2;
                if (f1 < low) {
                    flush(id);
                    make_low(f1, e);
                }
            } else if (face_open(id, f2)) {
                flush(id);
                set_face_state(id, f2, y - 1);
                make_low(f1, e);
            } else {
                set_face_state(id, f2, y);
                count = 3;
                int m = f1 < f2 ? f1 : f2;
                if (m < low) {
                    flush(id);
                    make_low(m, e);
                }
            }
        } else {
            set_face_state(id, f1, y - 1);
            if (f2) {
                flush(id);
                set_face_state(id, f2, y);
                make_low(f2, e);
            } else {
                // The only open face ends with no neighbour, so the whole object closes at this
                // edge.
                count = 0;
                closeobject(id);
            }
        }
        return;
    }
    // Handles the second face when the first did not settle which face is shown: opening a lower
    // face brings it forward, closing the shown one calls for a search above it.
    auto toggle_f2 = [&]() {
        if (!f2) return;
        if (!face_open(id, f2)) {
            set_face_state(id, f2, y);
            count++;
            if (f2 < low) {
                flush(id);
                make_low(f2, e);
            }
        } else {
            set_face_state(id, f2, y - 1);
            count--;
            if (f2 == low) {
                flush(id);
                find_next_face(id, f2 + 1);
            }
        }
    };
    if (face_open(id, f1)) {
        set_face_state(id, f1, y - 1);
        count--;
        // A face that was not shown can close without output; only the second face may still
        // change the picture.
        if (f1 != low) {
            toggle_f2();
            return;
        }
        flush(id);
        if (!f2) {
            find_next_face(id, f1 + 1);
        } else if (f2 < f1) {
            // f2 is below the lowest open face, so it must be closed; it opens here and becomes
            // the shown face.
            set_face_state(id, f2, y);
            count++;
            make_low(f2, e);
        } else {
            // The value 0xFF reveals whether the search found a face. An open face below f2 is
            // shown and f2 merely toggles behind it. Otherwise f2 is next in line: it is shown if
            // it opens here, and if it closes, the search goes on above it or the object closes.
            uint8_t before = low;
            low = 0xFF;
            find_next_face(id, f1 + 1);
            bool found = low != 0xFF && low < f2;
            if (!found) low = before;
            if (found) {
                if (!face_open(id, f2)) {
                    set_face_state(id, f2, y);
                    count++;
                } else {
                    set_face_state(id, f2, y - 1);
                    count--;
                }
            } else if (!face_open(id, f2)) {
                set_face_state(id, f2, y);
                count++;
                make_low(f2, e);
            } else {
                set_face_state(id, f2, y - 1);
                count--;
                if (count == 0) {
                    closeobject(id);
                } else {
                    find_next_face(id, f2 + 1);
                }
            }
        }
    } else {
        set_face_state(id, f1, y);
        if (f1 < low) {
            flush(id);
            make_low(f1, e);
        }
        count++;
        toggle_f2();
    }
}

// Marking layers: the face shows the colour of its highest open layer.
void process_marking(VekScanEdge* e, uint16_t id)
{
    // Id 255 is layer 1 and id 240 layer 16. The low seven bits of edgeid select the marking
    // record: object, face, 16 layer colours, then the open layers sorted highest first and ended
    // by 0.
    int n = 256 - (int)id;
    uint32_t m = (uint32_t)e->edgeid & 0x7F;
    if (!xtransdataptr || (uint32_t)markingptr[m] + XTRANS2_MARKING_BYTES > XTRANS2_OBJECT_AREA) return;
    uint8_t* rec = xtransdataptr + markingptr[m];
    uint8_t* colours = rec + 2;  // layer 1..16 at index layer - 1
    uint8_t* list = rec + 18;
    int len = 0;
    while (len < 16 && list[len]) len++;
    int t = len ? list[0] : 0;
    // While layers are open, the face's colour byte holds the top layer's colour and that layer's
    // slot keeps the face's own. Take face colour 5, layer 1 colour 20, layer 3 colour 30. Opening
    // 1 gives face 20, slot 1 = 5. Opening 3 gives face 30, slot 1 = 20, slot 3 = 5. Closing 3
    // returns to face 20, slot 1 = 5, slot 3 = 30.
    if (len == 0 || n >= t) {
        int swapslot = len ? t : n;
        if (n == t) {
            memmove(list, list + 1, (size_t)(len - 1));
            list[--len] = 0;
            if (len == 0) {
                markingnumber[m] = 0;
                if (markcnt) markcnt--;
            } else {
                uint8_t tmp = colours[n - 1];
                colours[n - 1] = colours[list[0] - 1];
                colours[list[0] - 1] = tmp;
            }
        } else {
            if (len == 16) return;
            memmove(list + 1, list, (size_t)len);
            list[0] = (uint8_t)n;
            if (len == 0) {
                markingnumber[m] = 1;
                markcnt++;
            } else {
                uint8_t tmp = colours[t - 1];
                colours[t - 1] = colours[n - 1];
                colours[n - 1] = tmp;
            }
            len++;
        }
        uint16_t obj = rec[0];
        int face = rec[1];
        // outputxt reads the same colour byte, so the span up to this edge has to be written
        // before the swap below.
        if (is_poly(obj) && curobjid == obj && objectminface[obj] == face) flush(obj);
        uint8_t* c = xtrans2_facecolor(obj, face);
        if (c) {
            uint8_t tmp = *c;
            *c = colours[swapslot - 1];
            colours[swapslot - 1] = tmp;
        }
        return;
    }
    // Below the top layer: only the sorted list changes.
    for (int i = 0; i < len; i++) {
        if (list[i] == n) {
            memmove(list + i, list + i + 1, (size_t)(len - i - 1));
            list[len - 1] = 0;
            return;
        }
    }
    if (len == 16) return;
    int at = 0;
    while (at < len && list[at] > n) at++;
    memmove(list + at + 1, list + at, (size_t)(len - at));
    list[at] = (uint8_t)n;
}

void processedge(VekScanEdge* e)
{
    uint32_t id = (uint32_t)e->objectid;
    if (id >= 240 && id <= 255) {
        process_marking(e, (uint16_t)id);
    } else if (is_flat(id)) {
        // A flat object has no faces to count: its first edge on the row opens it and the next one
        // closes it.
        if (objflag[id])
            closeobject((uint16_t)id);
        else
            openobject((uint16_t)id);
    } else if (is_poly(id)) {
        process_polygon(e, (uint16_t)id);
    }
}

// Closes every marking still open on the row.
void close_markings(void)
{
    for (int m = 0; m < 128 && xtransdataptr; m++) {
        // Most rows open no marking at all: eight flags are tested at once.
        if ((m & 7) == 0) {
            uint64_t eight;
            memcpy(&eight, markingnumber + m, sizeof eight);
            if (eight == 0) {
                m += 7;
                continue;
            }
        }
        if (!markingnumber[m]) continue;
        markingnumber[m] = 0;
        if ((uint32_t)markingptr[m] + XTRANS2_MARKING_BYTES > XTRANS2_OBJECT_AREA) continue;
        uint8_t* rec = xtransdataptr + markingptr[m];
        uint8_t* list = rec + 18;
        uint8_t top = list[0];
        // One swap is enough to give the face its own colour back, since only the top layer's slot
        // holds it; the lower layers already have their colours in place.
        if (top >= 1 && top <= 16) {
            uint8_t* c = xtrans2_facecolor(rec[0], rec[1]);
            if (c) {
                uint8_t tmp = *c;
                *c = rec[2 + top - 1];
                rec[2 + top - 1] = tmp;
            }
        }
        memset(list, 0, 16);
    }
    markcnt = 0;
}

void close_all_objects(void)
{
    // An open object is either in front or in objheap, so only these need clearing. Flat ids have
    // no entry in objectcount.
    if (curobjid != 0 && curobjid != 0xFFFF) {
        objflag[curobjid] = 0;
        if (curobjid < 128) objectcount[curobjid] = 0;
    }
    for (uint16_t p = 1; p <= lastheap; p++) {
        uint16_t id = objheap[p];
        objflag[id] = 0;
        if (id < 128) objectcount[id] = 0;
    }
    lastheap = 0;
}

// Runs before the row's new edges are merged, so that an edge uses its first step on its starting
// row. An edge of 3 rows starting at row 10 is drawn on rows 10 to 12 and unlinked at row 13.
void advance_active(void)
{
    VekScanEdge** link = &s_active;
    while (*link) {
        VekScanEdge* e = *link;
        if (--e->rows <= 0) {
            *link = e->next;
        } else {
            e->step++;
            link = &e->next;
        }
    }
}

// A bubble sort, cheap because the order changes little from row to row. The comparison must stay
// strict: swapping equal x values would keep the loop running forever.
void sort_active(void)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        VekScanEdge** link = &s_active;
        while (*link && (*link)->next) {
            VekScanEdge* a = *link;
            VekScanEdge* b = a->next;
            if (b->step->x < a->step->x) {
                a->next = b->next;
                b->next = a;
                *link = b;
                swapped = true;
            }
            link = &(*link)->next;
        }
    }
}

// Needs the active list already sorted. New edges go before older ones of equal x, and since
// xtrans2_newheader links in reverse, new edges of equal x end up in the order they were made.
void merge_new(int32_t row)
{
    VekScanEdge* e = trace2_rowheaders[row];
    while (e) {
        VekScanEdge* next = e->next;
        VekScanEdge** link = &s_active;
        while (*link && (*link)->step->x < e->step->x) link = &(*link)->next;
        e->next = *link;
        *link = e;
        e = next;
    }
    trace2_rowheaders[row] = nullptr;
}

void scan_row(int32_t row)
{
    curobjid = 0;
    lastheap = 0;
    popflag = 0;
    s_curedge = nullptr;
    int32_t w = pixelswide;
    // Mask row: flag byte, then the first run.
    int8_t flag = (s_mask && s_mask < s_maskend) ? (int8_t)*s_mask++ : 0;
    s_visible = flag >= 0;
    s_runend = mask_run();
    // A wholly hidden row keeps its old bounds, so what was drawn there is still known when the
    // row shows again.
    if (!s_visible && s_runend >= w) return;

    // Clear what the last frame drew left of the first edge.
    if (s_active) {
        int32_t l = edge_x(s_active);
        int32_t s = leftside[row];
        if (s < l && s < w) {
            if (!background_through_mask(s < 0 ? 0 : s, l)) return;
        }
        leftside[row] = l < 0 ? 0 : l > w ? w : l;
    }
    s_spanstart = leftside[row];
    while (s_runend <= s_spanstart && s_runend < w) mask_next();
    if (!s_visible) {
        // Starting inside a hidden run: the span starts after it.
        if (s_runend >= w) return;
        s_spanstart = s_runend;
        mask_next();
    }

    for (VekScanEdge* e = s_active; e; e = e->next) {
        s_curedge = e;
        int32_t x = edge_x(e);
        // Handles each mask boundary up to this edge first, so the span written by processedge
        // lies within a single run.
        while (s_runend <= x && s_runend < w) {
            if (s_visible) {
                // A hidden run starts: the span ends at it and restarts after it.
                s_spanend = s_runend;
                outputxt();
                mask_next();
                s_spanstart = s_runend;
                if (s_runend >= w) {
                    rightside[row] = w;
                    return;
                }
            } else {
                mask_next();
                // A visible run starts with the front object undecided, so the search put off by
                // closeobject happens now.
                if (curobjid == 0xFFFF) {
                    curobjid = findnearest();
                    if (curobjid) objflag[curobjid] = 0xFF;
                }
            }
        }
        // Set before processedge, which writes spans up to this x before it changes what is in
        // front.
        s_spanend = x;
        processedge(e);
    }
    s_curedge = nullptr;

    // Right of the last edge.
    bool background = false;
    // Objects still open after the last edge are drawn to the right border through the remaining
    // runs. The loop stops early once only background is left.
    for (;;) {
        if (s_visible) {
            if (curobjid == 0xFFFF) {
                curobjid = findnearest();
                if (curobjid) objflag[curobjid] = 0xFF;
            }
            if (curobjid == 0) {
                background = true;
                break;
            }
            s_spanend = s_runend;
            outputxt();
        } else {
            s_spanstart = s_runend;
        }
        if (s_runend >= w) break;
        mask_next();
    }
    if (!background) {
        rightside[row] = w;
        return;
    }
    // If the last frame reached x 200 and this one ends at 150, background is painted from 150 to
    // 200 and the bound becomes 150.
    int32_t r = rightside[row];
    int32_t from = s_spanstart < 0 ? 0 : s_spanstart;
    rightside[row] = from;
    if (r > from) background_through_mask(from, r);
}

// Where a store's slots are: the handle's block, no more than `most` slots.
template <typename T>
void lock_store(RavikHandle h, RavikHandle& locked, uint32_t most, T*& next, T*& last)
{
    // Both pointers start as null so that each early return leaves the store closed, and
    // xtrans2_newheader then hands out no edges. A lock left from an earlier frame is released
    // first.
    next = last = nullptr;
    if (locked) xmemhdl_Unlock_Handle(locked);
    locked = 0;
    if (!h) return;
    T* p = (T*)xmemhdl_Lock_Handle(h);
    if (!p) return;
    locked = h;
    uint32_t n = xmemhdl_Get_Handle_Size(h) / (uint32_t)sizeof(T);
    if (n > most) n = most;
    if (n == 0) return;
    next = p;
    // The last usable slot, not one past it; the capacity tests in xtrans2_newheader depend on
    // this.
    last = p + n - 1;
}

}  // namespace

void xtrans2_reset(void)
{
    memset(trace2_rowheaders, 0, sizeof trace2_rowheaders);
    trace2_newedgeheader = trace2_lastedgeheader = nullptr;
    trace2_newedgeinfo = trace2_lastedgeinfo = nullptr;
    objectnum = flatobjnum = edgeindex = 1;
    nummarks = newobjectdef = parentobject = 0;
    trace2_droppedfaces = 0;
    memset(objectptrs, 0, sizeof objectptrs);
    memset(markingptr, 0, sizeof markingptr);
    memset(markingnumber, 0, sizeof markingnumber);
    markcnt = 0;
    memset(flatcolors, 0, sizeof flatcolors);
    memset(flatx, 0, sizeof flatx);
    memset(flaty, 0, sizeof flaty);
    memset(flatz, 0, sizeof flatz);
    memset(flatparentobj, 0, sizeof flatparentobj);
    memset(flatcomponentnum, 0, sizeof flatcomponentnum);
    memset(objectminface, 0, sizeof objectminface);
    memset(objectcount, 0, sizeof objectcount);
    memset(objectminedgeptr, 0, sizeof objectminedgeptr);
    memset(objflag, 0, sizeof objflag);
    memset(objheap, 0, sizeof objheap);
    lastheap = 0;
    popflag = 0;
    curobjid = 0;
    memset(materialrgblo, 0, sizeof materialrgblo);
    memset(materialrgbhi, 0, sizeof materialrgbhi);
    // Makes the next xtrans2_clearruntable build the 16-bit ramps again from the palette in force
    // then.
    xtrans2_materialrgbinitflag = 0;
    if (s_lockedsmall) xmemhdl_Unlock_Handle(s_lockedsmall);
    if (s_lockedbig) xmemhdl_Unlock_Handle(s_lockedbig);
    s_lockedsmall = s_lockedbig = 0;
    s_active = nullptr;
    s_curedge = nullptr;
    s_mask = s_maskend = nullptr;
    s_picture = nullptr;
    s_source = nullptr;
}

// Blends in 64 steps from a ramp's first palette entry to its last, packed as 5-6-5 bits; red and
// blue lose one of their six bits. floordiv rounds down for falling ramps too: green from 63 to 3
// gives 62 at step 1, where plain division would stay at 63.
void xtrans2_buildrgbramps(void)
{
    auto floordiv = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (int row = 0; row < XTRANS2_RGB_ROWS; row++) {
        const uint8_t* c0 = rtsvga2_vgapalette + 3 * materialcolors[row][0];
        const uint8_t* c1 = rtsvga2_vgapalette + 3 * materialcolors[row][15];
        int32_t r0 = (c0[0] & 63) >> 1, g0 = c0[1] & 63, b0 = (c0[2] & 63) >> 1;
        int32_t r1 = (c1[0] & 63) >> 1, g1 = c1[1] & 63, b1 = (c1[2] & 63) >> 1;
        for (int32_t k = 0; k < 64; k++) {
            int32_t g = g0 + floordiv((g1 - g0) * k, 64);
            int32_t r = (2 * r0 + floordiv(2 * (r1 - r0) * k, 64)) >> 1;
            int32_t b = (2 * b0 + floordiv(2 * (b1 - b0) * k, 64)) >> 1;
            uint16_t v = (uint16_t)(r << 11 | g << 5 | b);
            materialrgblo[row][k] = (uint8_t)v;
            materialrgbhi[row][k] = (uint8_t)(v >> 8);
        }
    }
    xtrans2_materialrgbinitflag = 1;
}

// Marks each row as drawn over its full width, so the next scan repaints the background from
// border to border.
void xtrans2_clearruntable(void)
{
    if (!xtrans2_materialrgbinitflag) xtrans2_buildrgbramps();
    for (int32_t row = 0; row < pixelsdeep && row < XTRANS2_RUN_ROWS; row++) {
        leftside[row] = 0;
        rightside[row] = pixelswide;
    }
}

// Has to run before the edges of each frame are made, because xtrans2_drawxtrans ends by unlocking
// the stores. The handles must already be allocated.
void xtrans2_initxtrans(void)
{
    halfpixelswide = (uint16_t)(pixelswide / 2);
    halfpixelsdeep = (uint16_t)(pixelsdeep / 2);
    pixelswidemin1 = (uint16_t)(pixelswide - 1);
    pixelsdeepmin1 = (uint16_t)(pixelsdeep - 1);
    memset(trace2_rowheaders, 0, sizeof trace2_rowheaders);
    lock_store(flightbuf_big_handle, s_lockedbig, XTRANS2_MAX_HEADERS, trace2_newedgeheader, trace2_lastedgeheader);
    lock_store(flightbuf_small_handle, s_lockedsmall, XTRANS2_MAX_RECORDS, trace2_newedgeinfo, trace2_lastedgeinfo);
    flatobjnum = 1;
    newobjectdef = 0;
    parentobject = 0;
    nummarks = 0;
    objectnum = 1;
    edgeindex = 1;
    trace2_droppedfaces = 0;
}

// Reserves a header and one step per row, and links the edge to its top row. On a bad range or a
// full store it returns null and reserves nothing. The steps are not filled in here, though the
// scan reads x and light from each of them.
VekScanEdge* xtrans2_newheader(int32_t top, int32_t rows, int32_t objectid, int32_t face, int32_t edgeid)
{
    if (rows <= 0 || top < 0 || top >= pixelsdeep || top >= XTRANS2_RUN_ROWS) return nullptr;
    if (!trace2_newedgeheader || !trace2_newedgeinfo) return nullptr;
    if (trace2_newedgeheader > trace2_lastedgeheader) return nullptr;
    if (trace2_lastedgeinfo - trace2_newedgeinfo + 1 < rows) return nullptr;
    VekScanEdge* e = trace2_newedgeheader++;
    e->step = trace2_newedgeinfo;
    trace2_newedgeinfo += rows;
    e->rows = rows;
    e->objectid = objectid;
    e->face1 = face;
    e->face2 = 0;
    e->edgeid = edgeid;
    e->partner = nullptr;
    e->next = trace2_rowheaders[top];
    trace2_rowheaders[top] = e;
    return e;
}

void xtrans2_drawxtrans(void)
{
    s_active = nullptr;
    lastheap = 0;
    popflag = 0;
    curobjid = 0;
    size_t bpp = bytesPerPixel == 2 ? 2 : 1;
    // Splits the byte position into a bank and an offset: with pages of 65536, position 70000 is
    // bank 1, offset 4464. A page size of 0 counts as one huge page.
    uint64_t page = vesa_page_size ? vesa_page_size : 0xFFFFFFFFu;
    uint64_t pos = (uint64_t)displaycorner_lines * screenMemWidth + (uint64_t)displaycorner_columns * bpp;
    uint32_t bank = (uint32_t)(pos / page);
    pos %= page;
    if (flightResolution != 19) rtsvga2_SetCurrentPage(vesa_window, (int32_t)bank);
    const uint8_t* source = buffer_ptr;
    markcnt = 0;
    memset(objflag, 0, sizeof objflag);
    memset(objectcount, 0, sizeof objectcount);
    s_mask = xtransdataptr ? xtransdataptr + maskbufptr : nullptr;
    s_maskend = xtransdataptr ? xtransdataptr + XTRANS2_DATA_BYTES : nullptr;
    int32_t depth = pixelsdeep < XTRANS2_RUN_ROWS ? pixelsdeep : (int32_t)XTRANS2_RUN_ROWS;
    for (int32_t row = 0; row < depth; row++) {
        if (pos >= page) {
            pos -= page;
            bank++;
            rtsvga2_SetCurrentPage(vesa_window, (int32_t)bank);
        }
        s_row = row;
        // The order matters: moving the edges on can make them cross, and merge_new inserts
        // correctly only into a sorted list.
        advance_active();
        sort_active();
        merge_new(row);
        s_picture = xtrans2_videobaseptr ? xtrans2_videobaseptr + pos : nullptr;
        s_source = source;
        scan_row(row);
        // scan_row may return early, so the unread runs are skipped here; otherwise the next row
        // would take a run length for its flag byte.
        mask_finish_row();
        close_markings();
        close_all_objects();
        curobjid = 0;
        pos += screenMemWidth;
        // The draw buffer is packed to the view's width, while picture rows are screenMemWidth
        // bytes apart.
        if (source) source += (size_t)pixelswide * bpp;
    }
    s_active = nullptr;
    s_curedge = nullptr;
    if (s_lockedsmall) xmemhdl_Unlock_Handle(s_lockedsmall);
    if (s_lockedbig) xmemhdl_Unlock_Handle(s_lockedbig);
    s_lockedsmall = s_lockedbig = 0;
}

// The record starts with six 16-bit values: the three axis minima, then the three maxima. A
// missing record gives 0.
int16_t xtrans2_objectbox(uint16_t id, int which)
{
    const uint8_t* r = object_record(id);
    if (!r || which < 0 || which > 5) return 0;
    return (int16_t)record_u16(r, 2 * which);
}

int32_t* xtrans2_facestate(uint16_t id, int face)
{
    uint8_t* r = object_record(id);
    if (!r || face < 0 || face >= XTRANS2_FACES) return nullptr;
    return (int32_t*)(r + XTRANS2_OBJECT_FACESTATES + 4 * face);
}

uint8_t* xtrans2_facecolor(uint16_t id, int face)
{
    uint8_t* r = object_record(id);
    // Faces are numbered from 1, and the word at offset 16 is the highest valid number.
    if (!r || face < 1 || face > record_u16(r, 16)) return nullptr;
    // Two bytes per face: the colour, then a value that xtrans2_getinfront passes to the depth
    // sort.
    uint32_t at = (uint32_t)objectptrs[id] + XTRANS2_OBJECT_FACES + 2u * (uint32_t)(face - 1);
    if (at + 2 > XTRANS2_OBJECT_AREA) return nullptr;
    return xtransdataptr + at;
}

// Returns whichever id is in front. Cheap tests come first: the shared parent word, then the
// boxes, and only then the full depth sort.
uint16_t xtrans2_getinfront(uint16_t a, uint16_t b)
{
    if (is_poly(a) && is_poly(b)) {
        const uint8_t* ra = object_record(a);
        const uint8_t* rb = object_record(b);
        if (!ra || !rb) return a;
        if (record_u16(ra, 12) == record_u16(rb, 12)) return a < b ? a : b;
        for (int axis = 0; axis < 3; axis++) {
            int16_t amin = xtrans2_objectbox(a, axis), amax = xtrans2_objectbox(a, axis + 3);
            int16_t bmin = xtrans2_objectbox(b, axis), bmax = xtrans2_objectbox(b, axis + 3);
            // The eye is at 0 on each axis. If the boxes do not overlap on an axis and lie on the
            // same side of the eye, the nearer one wins: a from 100 to 200 and b from 20 to 60
            // gives b. With the eye between them, the next axis decides.
            if (bmax <= amin) {
                if (amin < 0) return a;
                if (bmax >= 0) return b;
            }
            if (amax <= bmin) {
                if (amax >= 0) return a;
                if (bmin < 0) return b;
            }
        }
        const uint8_t* ka = xtrans2_facecolor(a, objectminface[a]);
        const uint8_t* kb = xtrans2_facecolor(b, objectminface[b]);
        return draw_polydepthsort(ka ? ka[1] : 0, a, record_u16(ra, 12), record_u16(ra, 14), kb ? kb[1] : 0, b,
                                  record_u16(rb, 12), record_u16(rb, 14));
    }
    if (is_flat(a) && is_flat(b)) return a > b ? a : b;
    uint16_t f, p;
    if (is_flat(a) && is_poly(b)) {
        f = a, p = b;
    } else if (is_poly(a) && is_flat(b)) {
        f = b, p = a;
    } else {
        return a;
    }
    int n = f - 128;
    // These two depths put the flat object behind any polygon object.
    if (flatz[n] == -32768 || flatz[n] == -32767) return p;
    const uint8_t* rp = object_record(p);
    if (!rp) return f;
    // Within one parent the flat object is tied to a component number: it covers polygon objects
    // with that id or a higher one and is covered by lower ones.
    if (flatparentobj[n] == record_u16(rp, 12)) return p >= flatcomponentnum[n] ? f : p;
    const int16_t point[3] = {flatx[n], flaty[n], flatz[n]};
    for (int axis = 0; axis < 3; axis++) {
        int16_t pmin = xtrans2_objectbox(p, axis), pmax = xtrans2_objectbox(p, axis + 3);
        // The same test for a point against a box: with the box starting at 50, a point at 30 is
        // nearer the eye and the flat object wins. A point inside the box on all three axes also
        // leaves it in front.
        if (point[axis] <= pmin) return pmin >= 0 ? f : p;
        if (point[axis] >= pmax) return pmax < 0 ? f : p;
    }
    return f;
}
