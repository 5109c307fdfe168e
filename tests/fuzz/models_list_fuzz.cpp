// The VEK98 models list reader on arbitrary text: a document either becomes a catalog
// whose rows keep the reader's promises (species 0..160 once each, relative paths that
// stay inside their root) or is refused with a message.
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_config.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_ParseYaml(3, "flight/vek98-models.yaml", (const char*)data, size, &document, &error))
        return 0;
    char message[512];
    VekFlightAssetCatalog* catalog =
        VekFlightAssets_ReadDocument(document, nullptr, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message));
    NimbraConfigFile_Destroy(document);
    if (!catalog) {
        if (!message[0]) abort();
        return 0;
    }
    if (message[0] || catalog->model_count < 0 || catalog->model_count > VEK_FLIGHT_CATALOG_SPECIES) abort();
    bool seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    for (int32_t i = 0; i < catalog->model_count; ++i) {
        const VekFlightAssetModelRow& row = catalog->models[i];
        if (row.species < 0 || row.species >= VEK_FLIGHT_CATALOG_SPECIES || seen[row.species]) abort();
        seen[row.species] = true;
        size_t n = strnlen(row.path, sizeof(row.path));
        if (n == 0 || n >= sizeof(row.path) || row.path[0] == '/' || strstr(row.path, "../") || strstr(row.path, "/.."))
            abort();
        if (VekFlightAssets_Find(catalog, row.species) != &row) abort();
    }
    VekFlightAssets_Close(catalog);
    return 0;
}
