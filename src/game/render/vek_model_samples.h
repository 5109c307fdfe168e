// Built-in sample models of the polygon model drawer, made by code: shape bytes in the
// stored layout, for the model viewer, benchmarks and tests. Not game data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VekSampleFace {
    uint8_t kind;              // count is filled in; bit 6 Gouraud, bit 7 double-sided
    std::vector<int> vertices; // two vertices: a line face
    uint8_t colour;
    int16_t normal[3];         // 1.15; all zero: worked out from the first three vertices
    uint16_t thickness = 0;    // line faces
};

struct VekSampleMarkingLayer {
    int32_t switch_distance = 0;  // nonzero: a distance switch before the layer
    uint8_t shape;                // k: <= 16 polygon points, >= 17 line
    std::vector<uint8_t> points;  // (i, a, b) per point
};

struct VekSampleMarking {
    uint8_t face;
    std::vector<uint8_t> colours;
    std::vector<VekSampleMarkingLayer> layers;
};

struct VekSampleBspNode {
    uint8_t face;
    int16_t offset;
};

// A polygon shape: kind 0x80..0x83; vertex normals point from the origin through each
// vertex when not given. Edges are numbered per unordered vertex pair.
std::vector<uint8_t> vekmodel_polygon(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                      const std::vector<VekSampleFace>& faces,
                                      const std::vector<VekSampleBspNode>& bsp = {},
                                      const std::vector<VekSampleMarking>& markings = {});
// A wire shape: lines of (thickness, a, b, colour).
std::vector<uint8_t> vekmodel_wire(uint8_t kind, const std::vector<std::vector<int16_t>>& vertices,
                                   const std::vector<std::vector<int>>& lines);
// A flat shape of format 0, 8 or 16 with two-coordinate vertices.
std::vector<uint8_t> vekmodel_flat(uint8_t format, const std::vector<std::vector<int16_t>>& vertices);

// Named samples: "cube", "cube-bsp", "gouraud", "marked", "wire", "flat", "ship".
std::vector<std::string> vekmodel_names(void);
// The sample's shape bytes; empty for an unknown name.
std::vector<uint8_t> vekmodel_sample(const std::string& name);
