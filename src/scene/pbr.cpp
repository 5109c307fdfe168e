#include "scene/pbr.h"

#include <cstring>

#include "scene/mesh.h"
#include "scene/scene3d_internal.h"

namespace {

NimbraSceneMeshTable make_identity()
{
    NimbraSceneMeshTable t;
    std::memset(&t, 0, sizeof(t));
    for (int c = 0; c < NIMBRA_SCENE_TABLE_COMPONENTS; ++c) {
        t.components[c][0] = 1.0f;
        t.components[c][5] = 1.0f;
        t.components[c][10] = 1.0f;
        t.visibility[c] = 1.0f;
        t.array3[c] = 1.0f;
    }
    return t;
}

void put_u32(uint8_t* b, uint32_t offset, uint32_t v) { std::memcpy(b + offset, &v, 4); }

} // namespace

const NimbraSceneMeshTable* NimbraScenePbr_IdentityTable(void)
{
    static const NimbraSceneMeshTable identity = make_identity();
    return &identity;
}

void NimbraScenePbr_InstanceBlock(const NimbraScene* scene, const NimbraSceneMeshInstance* instance,
                                  const NimbraSceneInstanceDerived* derived, int motion, int screen_shadow,
                                  uint8_t out[NIMBRA_PBR_INSTANCE_BLOCK])
{
    std::memset(out, 0, NIMBRA_PBR_INSTANCE_BLOCK);
    if (!scene || !instance || !derived) return;
    const NimbraSceneMesh* mesh = instance->mesh;
    std::memcpy(out + 0, scene->jittered_view_proj, 64);
    std::memcpy(out + 64, scene->view_proj, 64);
    std::memcpy(out + 128, instance->model, 64);

    uint32_t stride = mesh ? mesh->variant_stride : 0u;
    uint32_t rows = mesh ? mesh->rows_per_variant : 0u;
    uint32_t variant = instance->variant;
    if (stride == 0)
        variant = 0;
    else if (variant >= stride)
        variant = stride - 1;
    put_u32(out, 192, variant * rows);
    put_u32(out, 196, rows);
    put_u32(out, 200, mesh ? mesh->material_count : 0u);
    put_u32(out, 204, motion && (scene->temporal_runs || scene->post.camera_motion) ? 1u : 0u);
    std::memcpy(out + 208, &instance->shading_value, 4);
    const bool no_shadow = (instance->flags & 2u) != 0;
    const bool local_map = (instance->flags & 8u) != 0;
    put_u32(out, 212, no_shadow ? 0u : 1u);
    put_u32(out, 216, screen_shadow && !no_shadow && !local_map ? 1u : 0u);
    const bool history = motion && !instance->no_history;
    put_u32(out, 220, derived->table_index);
    put_u32(out, 224, history ? derived->previous_table_index : derived->table_index);
    put_u32(out, 228, derived->first_local_light);
    put_u32(out, 232, derived->local_light_count);
    std::memcpy(out + 240, history ? scene->previous_view_proj : scene->view_proj, 64);
    std::memcpy(out + 304, history ? instance->previous_model : instance->model, 64);
}
