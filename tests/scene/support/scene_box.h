// Tiny scene fixtures for GPU tests: a box mesh of the 56-byte scene vertex layout
// (opaque indices only, centred on its origin) and the one-table component buffer
// (identity transforms, everything visible) that the frame storage step uploads.
// Needs the render backend (tests/platform/support/gpu_env.h).
#pragma once

#include "scene/mesh.h"

struct NimbraBuffer;

struct VekTestBoxMesh {
    NimbraSceneMesh mesh = {};
    VekTestBoxMesh() = default;
    VekTestBoxMesh(const VekTestBoxMesh&) = delete;
    VekTestBoxMesh& operator=(const VekTestBoxMesh&) = delete;
    ~VekTestBoxMesh();
    // Half extents on x, y, z; false when a buffer cannot be made or uploaded.
    bool make(float hx, float hy, float hz);
};

// Table 0 of 808 floats: identity components, visibility and the identity arrays;
// null on failure. The caller destroys it.
NimbraBuffer* VekTest_IdentityMeshTables(void);
