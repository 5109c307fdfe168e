/*
 * Keeps two pieces of static state, the pointer to an installed model store and a byte of
 * explosion bits per type and mesh, which one install call replaces and clears together.
 */
#include "assets/vek_model_api.h"

#include <cstring>

namespace {

const VekModelStoreOps* s_store;
uint8_t s_override[VEK_MODEL_TYPES][VEK_MODEL_OVERRIDE_MESHES];

bool override_slot(int32_t type, int32_t mesh)
{
    return type >= 0 && type < VEK_MODEL_TYPES && mesh >= 0 && mesh < VEK_MODEL_OVERRIDE_MESHES;
}

} // namespace

void VekFlightAssets_InstallModelStore(const VekModelStoreOps* store)
{
    s_store = store;
    memset(s_override, 0, sizeof s_override);
}

const VekModelStoreOps* VekFlightAssets_InstalledModelStore(void) { return s_store; }

void VekFlightAssets_EnableMeshExplosionType(int32_t type, int32_t mesh, int32_t bits)
{
    // The bits accumulate until the next install, and the cast keeps only the low eight.
    if (override_slot(type, mesh)) s_override[type][mesh] |= (uint8_t)bits;
}

int32_t VekFlightAssets_MeshExplosionTypeOverride(int32_t type, int32_t mesh)
{
    return override_slot(type, mesh) ? s_override[type][mesh] : 0;
}
