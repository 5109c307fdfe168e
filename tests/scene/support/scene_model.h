// Scene meshes for GPU tests, the demo tool and the frame benchmark, built through the
// real road: a synthetic GLB turned into a flight model and uploaded as a scene mesh.
// Needs the render backend (tests/platform/support/gpu_env.h).
#pragma once

#include <cstdint>

#include "assets/support/flight_glb_builder.h"

struct NimbraSceneMesh;

// Primitives placed in the model frame (x right, y down, z forward as the scene camera
// sees a model with an identity transform), stored in glTF axes.
// An axis-aligned box primitive (24 vertices with normals and texture coordinates).
TestGlbPrimitive VekTest_BoxPrimitive(float cx, float cy, float cz, float hx, float hy, float hz, int material);
// A quad facing -z (towards a camera looking down +z), centred at (cx, cy, z).
TestGlbPrimitive VekTest_QuadPrimitive(float cx, float cy, float z, float hx, float hy, int material);

// Atlas texels of the channels: 4 x 4 RGBA each, channel 0 base colour, 1 normal, 2
// metallic-roughness, 3 emissive.
struct VekTestAtlases {
    uint8_t texels[4][64];
};
// Solid atlases: grey base colour (alpha 255 on the left half, 96 on the right),
// flat normal, roughness 0.8 / metal 0, orange emissive.
VekTestAtlases VekTest_DefaultAtlases(void);

// A material with base-colour, normal and metallic-roughness textures without a
// transform (each samples its channel's whole atlas) and no emissive one.
TestGlbMaterial VekTest_AtlasMaterial(void);

// Builds the model from the GLB description, puts KTX2 atlases of the texels in the stand-ins'
// place and uploads it; null on failure (the reason on standard error).
NimbraSceneMesh* VekTest_UploadSceneModel(const TestGlb& spec, const VekTestAtlases& atlases, const char* name);

// The demo craft: an opaque hull with a fin on top, a masked panel, a blended canopy
// and an emissive engine block at the back (materials 0 opaque, 1 mask, 2 blend, 3
// emissive).
TestGlb VekTest_DemoCraftGlb(void);
