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
    int32_t code; // 0 none, 1 invalid input, 2 bad index, 3 allocation failure
    char message[192];
};

// Writes 9 floats per triangle (corners 0, 1, 2). 1 on success, 0 with the error.
int32_t Nimbra_MeshNormalsBuildCorners(const NimbraMeshNormalsInput* input, float* out_normals,
                                       NimbraMeshNormalsError* error);
