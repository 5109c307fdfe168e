// Built-in sample models of the polygon model drawer, made by code: shape bytes in the
// stored layout, for the model viewer, benchmarks and tests. Not game data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// One component of a species shape.
struct VekSampleComponent {
    uint16_t kind = 1;                   // 1, 2 (markings) or 3 (lightning anchor)
    int32_t max_distance = 0x7FFFFFFF;
    int16_t centre[3] = {0, 0, 0};
    // Levels of detail: distance and polygon shape; the last distance is 0x7FFFFFFF.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> levels;
    bool hinged = false;
    int16_t pivot[3] = {0, 0, 0};        // model units
    int16_t axis[3] = {0, 0, 0};         // 1.15
    uint16_t group = 0;
    int16_t group_centre[3] = {0, 0, 0};
};

// One order-tree node; node 0 of a tree is its root.
struct VekSampleTreeNode {
    int16_t normal[3];
    int16_t point[3];
    int first;       // index of the first subtree's node; -1: a leaf
    int second;      // index of the second subtree's node, or the leaf's component
};

struct VekSampleTree {
    int32_t distance;
    std::vector<VekSampleTreeNode> nodes;
};

// A species shape: header, order trees, component blocks, detail tables, polygon
// shapes and hinge records.
struct VekSampleShip {
    int32_t max_distance = 0x7FFFFFFF;
    int32_t dock_first = 0, dock_second = 0;
    uint8_t scale = 0;               // G
    std::vector<VekSampleTree> trees;
    std::vector<VekSampleComponent> components;
};
std::vector<uint8_t> vekmodel_ship(const VekSampleShip& ship);

// Named polygon samples: "cube", "cube-bsp", "gouraud", "marked", "wire", "flat",
// "wedge"; named species samples: "ship" (a hull with a hinged fin), "starship" (a
// large-scale shape with grouped parts and a lightning anchor).
std::vector<std::string> vekmodel_names(void);
// The polygon sample's shape bytes; empty for an unknown name.
std::vector<uint8_t> vekmodel_sample(const std::string& name);
// The species sample's shape bytes; empty for an unknown name.
std::vector<uint8_t> vekmodel_ship_sample(const std::string& name);
