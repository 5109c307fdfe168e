/*
 * Sets up a scan-converter frame by hand so that a test can enter edges and read back the pixels
 * they give. The constructor points the renderer's globals at a zeroed data block, two work
 * buffers and a framed window. The builders then write records and edges through the same globals
 * that the tracers use, and draw turns them into pixels. Call begin before entering edges and draw
 * after them. As all this state is global, use one rig at a time and let it go before building the
 * next.
 */
#include "game/render/support/scan_rig.h"

#include <cstring>

#include "game/flight/fediskio_memory.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "ravik/xmem.h"
#include "ravik/xvesa.h"

ScanRig::ScanRig(int width, int depth, int x, int y, uint32_t headers, uint32_t records)
    : picture_(19), width_(width), depth_(depth), x_(x), y_(y)
{
    xtrans2_reset();
    transfm2_reset();
    trace2_reset();
    data_ = new uint8_t[XTRANS2_DATA_BYTES]();
    xtransdataptr = data_;
    flightbuf_big_handle = xmemhdl_Alloc_Clear_Handle(headers * (uint32_t)sizeof(VekScanEdge), 0);
    flightbuf_small_handle = xmemhdl_Alloc_Clear_Handle(records * (uint32_t)sizeof(VekScanEdgeStep), 0);
    vesa_bpsl_gbl = 320;
    // The last argument is the window's start within the picture: the default (8, 6) gives 6 * 320
    // + 8 = 1928.
    logbuf2_setbufferdimensions((uint16_t)width, (uint16_t)depth, (uint32_t)(y * 320 + x));
    deepspacecolor = kBackground;
    maskbufptr = LOGBUF2_MASK_MAIN;
    mask_.assign(depth, {});
    // Needs data_ and one mask_ entry per row in place; an entry left empty stands for an
    // all-visible row.
    write_mask();
    picture_.fill(0);
    // Drawn after the fill, which would otherwise wipe out the sentinels.
    RasterFrameWindow(picture_.pixels(), 320, x, y, width, depth, kSentinel);
}

ScanRig::~ScanRig()
{
    xtrans2_reset();
    trace2_reset();
    transfm2_reset();
    if (flightbuf_big_handle) xmemhdl_Free_Handle(flightbuf_big_handle);
    if (flightbuf_small_handle) xmemhdl_Free_Handle(flightbuf_small_handle);
    flightbuf_big_handle = flightbuf_small_handle = 0;
    // Cleared only while it still points at this rig's block, so a pointer installed since then is
    // left alone.
    if (xtransdataptr == data_) xtransdataptr = nullptr;
    delete[] data_;
}

void ScanRig::begin(bool clear_runs)
{
    if (clear_runs) xtrans2_clearruntable();
    xtrans2_initxtrans();
}

void ScanRig::draw() { xtrans2_drawxtrans(); }

void ScanRig::mask_row(int row, bool hidden_first, const std::vector<int>& runs)
{
    std::vector<uint8_t> bytes{(uint8_t)(hidden_first ? 0x80 : 0)};
    // A run above 255 does not fit one byte and gets leading zero bytes: 300 is stored as 0, 45
    // and 600 as 0, 0, 89. The last form holds runs up to 766.
    for (int run : runs) {
        if (run <= 255) {
            bytes.push_back((uint8_t)run);
        } else if (run <= 510) {
            bytes.push_back(0), bytes.push_back((uint8_t)(run - 255));
        } else {
            bytes.push_back(0), bytes.push_back(0), bytes.push_back((uint8_t)(run - 511));
        }
    }
    mask_[row] = bytes;
    write_mask();
}

void ScanRig::write_mask()
{
    // Rows lie back to back with no index, so a row that changes length moves all rows after it;
    // that is why the whole mask is written again each time. A default row of width 60 is the two
    // bytes 0, 60.
    uint8_t* p = data_ + LOGBUF2_MASK_MAIN;
    for (int row = 0; row < depth_; row++) {
        std::vector<uint8_t> bytes = mask_[row];
        if (bytes.empty()) {
            bytes.push_back(0);
            for (int left = width_; left > 0; left -= 255) bytes.push_back((uint8_t)(left > 255 ? 255 : left));
        }
        memcpy(p, bytes.data(), bytes.size());
        p += bytes.size();
    }
}

uint16_t ScanRig::object(uint16_t parent, const int16_t box[6], const std::vector<uint8_t>& colours, uint16_t solid,
                         int edges)
{
    // The id is the value of objectnum before it advances, and the record starts at newobjectdef,
    // which then moves past the faces and the zeroed edge entries. Polygon and marking records
    // share that one 16-bit offset, so together they must stay within 64 KB.
    uint16_t id = objectnum;
    uint8_t* r = data_ + newobjectdef;
    int faces = (int)colours.size();
    memset(r, 0, XTRANS2_OBJECT_FACES + 2 * faces + 4 * edges);
    for (int i = 0; i < 6; i++) memcpy(r + 2 * i, &box[i], 2);
    memcpy(r + 12, &parent, 2);
    memcpy(r + 14, &solid, 2);
    uint16_t n = (uint16_t)faces;
    memcpy(r + 16, &n, 2);
    memset(r + XTRANS2_OBJECT_FACESTATES, 0xFF, 4 * XTRANS2_FACES);
    for (int f = 0; f < faces; f++) {
        r[XTRANS2_OBJECT_FACES + 2 * f] = colours[f];
        r[XTRANS2_OBJECT_FACES + 2 * f + 1] = (uint8_t)f;
    }
    objectptrs[id] = newobjectdef;
    newobjectdef = (uint16_t)(newobjectdef + XTRANS2_OBJECT_FACES + 2 * faces + 4 * edges);
    objectnum++;
    return id;
}

void ScanRig::marking(int m, uint8_t object, uint8_t face, const std::vector<uint8_t>& layer_colours)
{
    uint8_t* r = data_ + newobjectdef;
    memset(r, 0, XTRANS2_MARKING_BYTES);
    r[0] = object;
    r[1] = face;
    // Layer colours beyond the sixteenth are dropped; the ones not given stay 0.
    for (size_t i = 0; i < layer_colours.size() && i < 16; i++) r[2 + i] = layer_colours[i];
    markingptr[m] = newobjectdef;
    newobjectdef = (uint16_t)(newobjectdef + XTRANS2_MARKING_BYTES);
    // nummarks holds the highest index registered, so markings may be added in any order.
    if (nummarks < m) nummarks = (uint16_t)m;
}

uint16_t ScanRig::flat(uint8_t colour, int16_t x, int16_t y, int16_t z, uint16_t parent, uint8_t component)
{
    // Ids of flat objects start at 128 to keep them apart from polygon objects: flat number 1
    // becomes id 129.
    uint16_t n = flatobjnum++;
    flatcolors[n] = colour;
    flatx[n] = x, flaty[n] = y, flatz[n] = z;
    flatparentobj[n] = parent;
    flatcomponentnum[n] = component;
    return (uint16_t)(128 + n);
}

VekScanEdge* ScanRig::edge(int objectid, int face1, int face2, int edgeid, int top, const std::vector<int>& xs,
                           int32_t light)
{
    VekScanEdge* e = xtrans2_newheader(top, (int32_t)xs.size(), objectid, face1, edgeid);
    // With no header to fill, the null goes on to the caller and no step is written.
    if (!e) return nullptr;
    e->face2 = face2;
    for (size_t i = 0; i < xs.size(); i++) e->step[i] = {xs[i] * 256, light};
    return e;
}

VekScanEdge* ScanRig::column(int objectid, int face1, int face2, int x, int top, int bottom, int32_t light)
{
    // One step per row, so rows 2 to 5 give three steps, for rows 2, 3 and 4. bottom must not be
    // less than top, because the difference becomes an unsigned size.
    return edge(objectid, face1, face2, 0, top, std::vector<int>((size_t)(bottom - top), x), light);
}

std::vector<std::string> ScanRig::rows() const
{
    return RasterRows(picture_.pixels(), 320, x_, y_, width_, depth_);
}

bool ScanRig::frame_intact() const
{
    return RasterFrameIntact(picture_.pixels(), 320, x_, y_, width_, depth_, kSentinel);
}

void ScanRig::png(const std::string& name) const
{
    std::vector<uint8_t> palette = RasterTestPalette();
    RasterWritePng(name, picture_.pixels(), 320, 200, 320, palette.data());
}
