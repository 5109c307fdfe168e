// Test rig of the scan converter and the edge tracers: a 320x200 classic picture with a
// sentinel frame around the 3D window, the two work buffers as memory handles (their
// capacities can be made small), the flight data block in an exact-size heap block,
// builders for view-mask rows, polygon object records, marking records and hand-made
// edges, and the window read back as rows of characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/render/support/raster_rig.h"
#include "game/render/xtrans2.h"

class ScanRig {
public:
    static constexpr uint8_t kSentinel = 0xEE;
    static constexpr uint8_t kBackground = 1;

    // A width x depth window at (x, y) of the picture; the stores hold `headers` and
    // `records` entries.
    ScanRig(int width, int depth, int x = 8, int y = 6, uint32_t headers = XTRANS2_MAX_HEADERS,
            uint32_t records = XTRANS2_MAX_RECORDS);
    ~ScanRig();
    ScanRig(const ScanRig&) = delete;
    ScanRig& operator=(const ScanRig&) = delete;

    RasterPicture& picture() { return picture_; }
    uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int depth() const { return depth_; }

    // Run tables cleared and a frame started (xtrans2_clearruntable, xtrans2_initxtrans).
    void begin(bool clear_runs = true);
    // The frame scanned into the picture.
    void draw();

    // Mask row `row`: runs alternate starting hidden when `hidden_first`.
    void mask_row(int row, bool hidden_first, const std::vector<int>& runs);
    // Rewrites the whole mask from the rows given so far (all-visible for the others).
    void write_mask();

    // A polygon object record at newobjectdef (box: min x, y, z, max x, y, z; faces:
    // colour and key per face 1..n) registered under objectnum, which advances.
    uint16_t object(uint16_t parent, const int16_t box[6], const std::vector<uint8_t>& colours,
                    uint16_t solid = 0, int edges = 0);
    // A marking record at newobjectdef for marking index m, registered in markingptr.
    void marking(int m, uint8_t object, uint8_t face, const std::vector<uint8_t>& layer_colours);
    // A flat object entry under the next flat number; returns its object id.
    uint16_t flat(uint8_t colour, int16_t x = 0, int16_t y = 0, int16_t z = -32767, uint16_t parent = 0,
                  uint8_t component = 0);
    // A hand-made edge from row `top`, one x (pixels) per row, with a constant light.
    VekScanEdge* edge(int objectid, int face1, int face2, int edgeid, int top, const std::vector<int>& xs,
                      int32_t light = 0);
    // A vertical edge at x for rows [top, bottom).
    VekScanEdge* column(int objectid, int face1, int face2, int x, int top, int bottom, int32_t light = 0);

    std::vector<std::string> rows() const;
    uint8_t at(int x, int y) const { return picture_.at(x_ + x, y_ + y); }
    bool frame_intact() const;
    // Writes the picture as "test-output/render/<name>.png".
    void png(const std::string& name) const;

private:
    RasterPicture picture_;
    uint8_t* data_;
    int width_, depth_, x_, y_;
    std::vector<std::vector<uint8_t>> mask_;
};
