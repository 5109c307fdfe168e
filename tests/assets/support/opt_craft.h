// Small OPT craft files for the model build and cache tests, written with OptWriter:
// meshes with a descriptor, LOD-0 faces on one texture, and optional rotation data,
// hardpoints and engine glows. Texture "hull" has no emissive colours, texture "glow"
// lights palette index 1 (every odd pixel); a painted craft also has texture "paint",
// whose two colours (orange and a darker amber) are lit at every shade level.
#pragma once

#include "assets/support/opt_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TestOptGlow {
    int32_t disabled = 0;
    uint32_t core = 0xFF336699u;
    uint32_t outer = 0x80FF0000u;
    std::array<float, 3> size = {4, 6, 10};
    std::array<float, 3> position = {10, 20, 30};
    std::array<float, 9> axes = {0, 0, 2, 0, 3, 0, 4, 0, 0};  // z, y, x axes, not unit length
};

struct TestOptMesh {
    bool descriptor = true;
    int32_t type = 1;
    uint32_t explosion_flags = 2;
    int32_t target_id = 0;
    std::array<float, 3> target = {41, 82, -123};
    std::array<float, 3> span = {40, 40, 1};
    std::array<float, 3> centre = {20, 20, 0};
    std::array<float, 3> bounds_min = {0, 0, 0};
    std::array<float, 3> bounds_max = {40, 40, 0};
    bool rotation = false;
    std::array<float, 12> rotation_data = {10, 20, 30, 0, 0, 32767, 0, 32767, 0, 32767, 0, 0};
    std::vector<float> vertices = {0, 0, 0, 40, 0, 0, 40, 40, 0, 0, 40, 0};
    std::vector<OptWriterFace> faces;  // empty: one quad over vertices 0..3
    // When not empty, the LOD's face lists in order, in place of the one list `faces`.
    std::vector<std::vector<OptWriterFace>> face_lists;
    bool lod = true;
    // The level of detail's value: the inverse eye depth down to which the VEK98 flight
    // draws it (0: at every depth; 1000: only nearer than a thousandth of a unit).
    float lod_distance = 1000;
    std::vector<std::pair<int32_t, std::array<float, 3>>> hardpoints;
    std::vector<TestOptGlow> glows;
    std::string texture = "hull";
};

struct TestOptCraft {
    std::vector<TestOptMesh> meshes = {TestOptMesh{}};
    bool painted = false;  // adds texture "paint"
    std::vector<uint8_t> bytes() const;
};

// One quad face over vertices a, b, c, d with the face normal n.
OptWriterFace TestOpt_Quad(int32_t a, int32_t b, int32_t c, int32_t d, std::array<float, 3> n = {0, 0, 1});
// A mesh of `triangles` triangles and `quads` quads (quads first) whose corners are
// all distinct, 3 and 4 vertices each: triangle or quad t lies in the plane x = t.
TestOptMesh TestOpt_DistinctCorners(int32_t triangles, int32_t quads);
// A flat mesh of columns x rows vertices 10 OPT units apart, every corner with texture
// coordinate 0 and the face normal (0, 0, 1), so that it converts to as many distinct
// vertices; its (columns - 1) x (rows - 1) quads lie in `lists` face lists, quad q in
// list q % lists when `interleaved` (every quad's neighbours in other lists), else in
// bands of consecutive quads.
TestOptMesh TestOpt_Grid(int32_t columns, int32_t rows, int32_t lists, bool interleaved);
// A closed box craft: one mesh, six quads facing out, `half` OPT units from its centre
// to each face (80 makes a box of about 4 metres).
std::vector<uint8_t> TestOpt_Box(float half);

// The base colours (0xRRGGBB) of texture "paint"'s palette indexes 1 and 2.
const uint32_t TEST_OPT_PAINT_COLOURS[2] = {0xFF8C00u, 0xC85000u};
