// The scene demo: the synthetic craft (opaque hull and fin, masked panel, blended
// canopy, emissive engine) under a sun with cascaded shadows and 20 point lights,
// with SSAO, recorded through the scene, bloom and the present chain into a target
// of the caller's. Shared by the vek-scene-demo tool, its test and the flight-frame
// benchmark. Needs the render backend.
#pragma once

#include <cstdint>
#include <string>

struct NimbraScene;
struct NimbraScenePost;
struct NimbraSceneMesh;
struct NimbraSceneBloom;
struct NimbraScenePresentChain;
struct NimbraCommandBuffer;
struct NimbraRenderTarget;

struct VekSceneDemoOptions {
    int32_t width = 320;
    int32_t height = 180;
    uint32_t msaa = 1;
    uint32_t temporal_mode = 0; // 0..4
    int32_t output_format = 1;  // of the present target (RGBA8)
    bool ssao = true;           // the benchmark leaves parts out to see what they cost
    bool shadows = true;
    int32_t lights = 20;        // up to 16 stay in the plain list (no cluster build)
    bool post = true;           // bloom and the present chain (off: the present pass only clears)
};

struct VekSceneDemo {
    VekSceneDemoOptions options;
    NimbraScene* scene = nullptr;
    NimbraSceneMesh* craft = nullptr;
    NimbraSceneBloom* bloom = nullptr;
    NimbraScenePresentChain* chain = nullptr;
    uint32_t frame = 0;
};

// False with the reason in *error.
bool VekSceneDemo_Create(VekSceneDemo* demo, const VekSceneDemoOptions& options, std::string* error);
// The demo's post settings: SSAO (its high-quality mode) when asked, nothing else.
void VekSceneDemo_Post(bool ssao, NimbraScenePost* out);
// Queues and records one frame: the scene, bloom over its result, and the present
// chain into `target` (width x height) in a pass "Demo present". False with the
// command buffer's failure text in *error.
bool VekSceneDemo_Record(VekSceneDemo* demo, NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t width,
                         int32_t height, std::string* error);
void VekSceneDemo_Destroy(VekSceneDemo* demo);

// Where the demo's parts land in an output of width x height (pixel centres), for
// checks: the sunlit top of the hull, the hull's front face (away from the sun), the
// hull top in the fin's shadow and beside it, the engine (which hangs below the
// hull), and the background just below the engine and farther below.
struct VekSceneDemoSpots {
    int32_t lit[2], unlit[2], shadowed[2], beside_shadow[2], engine[2], halo[2], far_background[2];
};
VekSceneDemoSpots VekSceneDemo_Spots(int32_t width, int32_t height);
