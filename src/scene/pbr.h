// Physically based drawing of the scene's mesh instances: the process-wide identity
// component table and the 368-byte per-instance uniform block pushed before every
// instance draw. Main thread only.
//
// Instance block (little-endian): 0 jittered view-projection, 64 view-projection,
// 128 model (16 f32 each); 192 material base, 196 rows per variant, 200 material
// count, 204 motion flag, 208 shading value (f32), 212 receives shadows, 216 screen
// shadow, 220 table index, 224 previous table index, 228 first local light, 232
// local-light count, 236 zero (u32 each); 240 previous view-projection, 304
// previous model.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct NimbraSceneInstanceDerived;

enum : uint32_t {
    NIMBRA_PBR_INSTANCE_BLOCK = 368,
};

// Built on the first call and never changed: 50 identity transforms, visibility 1,
// the next two arrays 0, the last array 1 (padding 0).
const NimbraSceneMeshTable* NimbraScenePbr_IdentityTable(void);

// Fills the instance block. `motion`: the draw records motion; `screen_shadow`: the
// caller asks for the screen-space shadow term.
void NimbraScenePbr_InstanceBlock(const NimbraScene* scene, const NimbraSceneMeshInstance* instance,
                                  const NimbraSceneInstanceDerived* derived, int motion, int screen_shadow,
                                  uint8_t out[NIMBRA_PBR_INSTANCE_BLOCK]);
