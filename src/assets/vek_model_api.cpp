#include "assets/vek_model_api.h"

#include "platform/nimbra_log.h"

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

void VekFlightAssets_ModelApi(VekModelApi* api)
{
    if (!api) return;
    api->begin_generation = s_store ? s_store->begin_generation : nullptr;
    api->acquire = s_store ? s_store->acquire : nullptr;
}

const VekNativeOpt* VekNativeOpt_Acquire(int32_t type)
{
    char message[256] = "no model store";
    const VekNativeOpt* opt = nullptr;
    if (s_store && s_store->acquire_native) {
        message[0] = '\0';
        opt = s_store->acquire_native(type, message, sizeof message);
    }
    if (!opt) Nimbra_LogMessage(0, "assets", "VEK98 native OPT model %u: %s", (unsigned)type, message);
    return opt;
}

void VekFlightAssets_EnableMeshExplosionType(int32_t type, int32_t mesh, int32_t bits)
{
    if (override_slot(type, mesh)) s_override[type][mesh] |= (uint8_t)bits;
}

int32_t VekFlightAssets_MeshExplosionTypeOverride(int32_t type, int32_t mesh)
{
    return override_slot(type, mesh) ? s_override[type][mesh] : 0;
}
