// One normal per triangle corner of an indexed mesh, smoothed across neighbouring
// triangles only where the surface bends by less than the smoothing angle.
#pragma once

#include <cstdint>

struct NimbraMeshNormalsInput {
    const float* positions;   // x, y, z at the start of each element
    uint64_t position_stride; // bytes, at least 12
    uint32_t position_count;
    const uint32_t* indices;  // 3 per triangle
    uint32_t triangle_count;
    float smoothing_angle;    // degrees, 0 to 180
};

struct NimbraMeshNormalsError {
    int32_t code; // 0 none, 1 invalid input, 2 bad index, 3 allocation failure, 4 too much work
    char message[192];
};

// The work a mesh may ask for: comparisons of distinct normals around a shared edge
// (and sums over a smoothed region for corners facing away from it), at most this many
// per corner beyond the base. An ordinary mesh needs about one per corner; one that
// needs more than the allowance is refused with code 4.
enum : uint32_t {
    NIMBRA_MESH_NORMALS_WORK_PER_CORNER = 64,
    NIMBRA_MESH_NORMALS_WORK_BASE = 1u << 20,
};

// Writes 9 floats per triangle (corners 0, 1, 2). 1 on success, 0 with the error. The
// time taken grows with the corners, whatever the triangles around a position share.
// Finite positions give finite normals, however far out (up to the float range).
int32_t Nimbra_MeshNormalsBuildCorners(const NimbraMeshNormalsInput* input, float* out_normals,
                                       NimbraMeshNormalsError* error);
