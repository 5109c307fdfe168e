#include "assets/vek_flight_assets.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

namespace {

// The remastered store needs its catalog in the VEK98 installation.
const char* const kRemasterCatalog = "vek_remaster/flight/assets.yaml";

struct FlightAssetsState {
    bool started;
    bool store_present[3];
    int32_t current;
    int32_t generation;
};

FlightAssetsState s_assets;

void set_reason(char* reason, size_t size, const char* text)
{
    if (reason && size > 0) Nimbra_CopyString(reason, size, text);
}

int32_t store_of(const VekFlightProfile* profile)
{
    if (profile->flight_edition == 0) return 0;
    if (profile->flight_edition == 1) return profile->model_source == 1 ? 2 : 1;
    return -1;
}

} // namespace

// Until the model stores are built, a store is known by the installation it would read
// and nothing is loaded from it.
bool VekFlightAssets_Init(const VekFlightAssetConfig* config, char* reason, size_t reason_size)
{
    set_reason(reason, reason_size, "");
    s_assets = FlightAssetsState{};
    if (!config) return false;
    FlightAssetsState next{};
    next.store_present[0] = config->vek95 != nullptr;
    next.store_present[1] = config->vek98 != nullptr;
    next.store_present[2] = config->vek98 != nullptr && NimbraVfs_Exists(config->vek98, 0, kRemasterCatalog);
    int32_t store = store_of(&config->profile);
    if (store < 0 || !next.store_present[store]) {
        set_reason(reason, reason_size, "requested flight model source is unavailable");
        return false;
    }
    next.started = true;
    next.current = store;
    next.generation = 1;
    s_assets = next;
    return true;
}

void VekFlightAssets_Shutdown(void) { s_assets = FlightAssetsState{}; }

bool VekFlightAssets_Vek98Available(void) { return s_assets.store_present[1]; }

bool VekFlightAssets_SelectProfile(const VekFlightProfile* profile, char* reason, size_t reason_size)
{
    int32_t store = profile ? store_of(profile) : -1;
    if (store < 0 || !s_assets.store_present[store]) {
        set_reason(reason, reason_size, "requested flight model source is unavailable");
        return false;
    }
    s_assets.current = store;
    ++s_assets.generation;
    return true;
}

int32_t VekFlightAssets_ProfileGeneration(void) { return s_assets.generation; }

// The stores hold no model caches yet.
void VekFlightAssets_ClearRuntimeCaches(void) {}
