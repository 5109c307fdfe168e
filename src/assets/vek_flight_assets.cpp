/*
 * Keeps up to three flight model stores in one static state and hands out models, raw bytes and
 * API tables from them. Init builds each store the configuration has a file system for, links
 * fallbacks between them and picks the current one; SelectProfile later only moves that choice. A
 * classic store (edition 0) reads models straight from archives, while an edition 1 store goes
 * through a catalog and a model cache, plus a native cache for the original models. The
 * VekFlightAssetSource functions take the source a store publishes and forward through its owner
 * pointer to the store behind it. The preview slots at the end are separate state, measured
 * through the VEK98 original store.
 */
#include "assets/vek_flight_assets.h"

#include "assets/vek_asset_host.h"
#include "assets/vek_flight_model_cache.h"
#include "assets/vek_native_opt.h"
#include "assets/vek_species_names.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kLogCategory = "vek.assets";

// present[i] is set once stores[i] has been initialised, and the code here checks it before using
// a store by index. current is null or points into stores, so this object has to stay where it is
// while sources are in use.
struct FlightAssetsState {
    VekFlightAssetStore stores[VEK_FLIGHT_STORES];
    bool present[VEK_FLIGHT_STORES];
    VekFlightAssetStore* current;
    int32_t generation;
};

FlightAssetsState s_assets;
// Both arrays share the slot number 0 or 1: the model pointer, and the species number recorded
// when it was loaded. The pointers are dropped, not freed, by this code.
VekNativeOpt* s_preview_models[2];
uint16_t s_preview_model_types[2];

// Tolerates a null or zero-sized buffer, so callers can pass optional error buffers straight
// through.
void set_text(char* text, size_t size, const char* value)
{
    if (text && size > 0) Nimbra_CopyString(text, size, value);
}

// With edition 0 the model source is not looked at. The result is a string literal, so the source
// can keep the pointer without owning it.
const char* label_of(const VekFlightAssetSettings& s)
{
    if (s.edition == 0) return "VEK95 original";
    return s.model_source == 1 ? "VEK98 remastered" : "VEK98 original";
}

// The result indexes stores and present, so it has to agree with the literal indices 0, 1 and 2
// used in Init. An edition other than 0 or 1 gives -1, which callers must test before indexing.
int32_t store_of(const VekFlightProfile* profile)
{
    if (profile->flight_edition == 0) return VEK_FLIGHT_STORE_VEK95_ORIGINAL;
    if (profile->flight_edition == 1)
        return profile->model_source == 1 ? VEK_FLIGHT_STORE_VEK98_REMASTERED : VEK_FLIGHT_STORE_VEK98_ORIGINAL;
    return -1;
}

void release_all(void)
{
    // A store whose Init failed has already cleaned up after itself and is not marked present, so
    // it is skipped here.
    for (int32_t i = 0; i < VEK_FLIGHT_STORES; ++i) {
        if (s_assets.present[i]) VekFlightAssetStore_Release(&s_assets.stores[i]);
    }
    // Resetting after the loop also clears current, the present flags and the generation, so later
    // queries see no store instead of a released one.
    s_assets = FlightAssetsState{};
    s_preview_models[0] = s_preview_models[1] = nullptr;
}

// The model file of a catalog row: "<prefix>/<path>", or the path alone without a
// prefix. False when the result would pass the composed-path limit.
bool compose_path(const VekFlightAssetCatalog* catalog, const VekFlightAssetModelRow* row, char* out, size_t size)
{
    const char* prefix = VekFlightAssets_ContentPrefix(catalog);
    const int n = prefix && prefix[0] ? snprintf(out, size, "%s/%s", prefix, row->path) : snprintf(out, size, "%s", row->path);
    // snprintf returns the length the full text would need, so n < size rules out a truncated path
    // and n >= 0 rules out a formatting error. The separate path limit can reject a text that
    // would still fit in the buffer.
    return n >= 0 && n <= VEK_FLIGHT_ASSET_PATH_MAX && (size_t)n < size;
}

} // namespace

// --- Stores ----------------------------------------------------------------------------

bool VekFlightAssetStore_Error(const VekFlightAssetStore* store, char* error, size_t error_size, const char* format,
                               ...)
{
    // Returns false on each path, so a failing caller can write "return
    // VekFlightAssetStore_Error(...)". With no buffer to fill, the formatting is skipped.
    if (!error || error_size == 0) return false;
    char message[640];
    va_list args;
    va_start(args, format);
    // The message is formatted into a local buffer first, so its arguments may themselves point
    // into error. Text beyond 639 characters is cut off.
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    snprintf(error, error_size, "flight model source %s: %s", store ? store->source.label : "invalid", message);
    return false;
}

bool VekFlightAssetStore_ModelError(const VekFlightAssetStore* store, uint16_t species, const char* file, char* error,
                                    size_t error_size, const char* format, ...)
{
    if (!error || error_size == 0) return false;
    char message[640];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // An unnamed species and a missing file name get placeholder words, so the report keeps its
    // shape whatever is known. Here file is read while error is being written, so the two must not
    // overlap.
    const char* name = vek_species_symbolic_name(species);
    snprintf(error, error_size, "flight model source %s: model %u (%s, %s): %s",
             store ? store->source.label : "invalid", species, name && name[0] ? name : "unknown species",
             file && file[0] ? file : "unknown file", message);
    return false;
}

// The store's own address goes into source.owner and to the caches, so an initialised store must
// not be copied or moved. On failure after the argument check, everything built so far is torn
// down and the store is left zeroed. The file system is borrowed: Release does not close it.
bool VekFlightAssetStore_Init(VekFlightAssetStore* store, NimbraVfs* vfs, const VekFlightAssetSettings* settings,
                              char* error, size_t error_size)
{
    set_text(error, error_size, "");
    if (!store || !vfs || !settings) return false;
    *store = VekFlightAssetStore{};
    store->vfs = vfs;
    store->settings = *settings;
    VekOriginalArchiveCache_Init(&store->archives, vfs);
    // An edition 0 store gets no catalog and no caches, only the archive cache set up above.
    // Methods that need a cache therefore have to cope with a null pointer.
    if (settings->edition == 1) {
        const int32_t kind = settings->model_source == 1 ? VEK_FLIGHT_CATALOG_REMASTERED : VEK_FLIGHT_CATALOG_VEK98_MODELS;
        store->catalog = VekFlightAssets_Open(vfs, kind, error, error_size);
        bool ok = store->catalog != nullptr;
        if (ok) {
            // The caches are created before store->source is filled in, so at this point they can
            // rely on vfs, settings, catalog and archives, but not on the source.
            store->model_cache = VekFlightModelCache_Create(store, error, error_size);
            if (!store->model_cache) {
                // Replaces whatever text the creation call left, whereas a native cache failure
                // below keeps its own text.
                set_text(error, error_size, "out of memory allocating the flight model cache");
                ok = false;
            }
        }
        // Only the original VEK98 models get a native cache, which is why
        // VekFlightAssets_NativeOptApi asks stores[1] and not the current store.
        if (ok && settings->model_source == 0) {
            store->native_cache = Vek98NativeOptCache_Create(store, error, error_size);
            ok = store->native_cache != nullptr;
        }
        if (!ok) {
            // Teardown runs in the reverse order of creation, and pointers for steps that were not
            // reached are still null. If the catalog fails to open, all three are.
            Vek98NativeOptCache_Destroy(store->native_cache);
            VekFlightModelCache_Destroy(store->model_cache);
            VekFlightAssets_Close(store->catalog);
            VekOriginalArchiveCache_Release(&store->archives);
            *store = VekFlightAssetStore{};
            return false;
        }
    }
    VekFlightAssetSource& src = store->source;
    src.vfs = vfs;
    src.catalog = store->catalog;
    src.label = label_of(*settings);
    src.scene_models = settings->edition == 1;
    src.edition = settings->edition;
    src.model_source = settings->model_source;
    // 4:3 is the default shape. Remastered models replace it only if the catalog supplies an
    // aspect, and w and h are copied only when that call succeeds.
    src.aspect_width = 4;
    src.aspect_height = 3;
    if (settings->model_source == 1) {
        int32_t w = 0, h = 0;
        if (VekFlightAssets_PresentationAspect(store->catalog, &w, &h)) {
            src.aspect_width = w;
            src.aspect_height = h;
        }
    }
    src.smooth_angle_degrees = settings->smooth_angle_degrees;
    src.projectile_emissive_strength = settings->projectile_emissive_strength;
    // This back pointer lets the VekFlightAssetSource functions reach the store from a const
    // source.
    src.owner = store;
    return true;
}

// Caches go before the catalog and archives they were created over. Zeroing the store makes a
// second Release see null pointers, but links held by other stores are not cleared, so a fallback
// has to outlive the stores that point to it.
void VekFlightAssetStore_Release(VekFlightAssetStore* store)
{
    if (!store) return;
    Vek98NativeOptCache_Destroy(store->native_cache);
    VekFlightModelCache_Destroy(store->model_cache);
    VekFlightAssets_Close(store->catalog);
    VekOriginalArchiveCache_Release(&store->archives);
    *store = VekFlightAssetStore{};
}

// The link is kept twice, between stores and between their published sources, and both are set
// here so they stay in step. A null fallback clears both.
void VekFlightAssetStore_SetFallback(VekFlightAssetStore* store, VekFlightAssetStore* fallback)
{
    if (!store) return;
    store->fallback = fallback;
    store->source.fallback = fallback ? &fallback->source : nullptr;
}

// The catalog, the archive cache and the source stay in place, so the store remains usable
// afterwards.
void VekFlightAssetStore_ClearRuntimeCaches(VekFlightAssetStore* store)
{
    if (!store) return;
    Vek98NativeOptCache_Clear(store->native_cache);
    VekFlightModelCache_Clear(store->model_cache);
}

VekModelApi VekFlightAssetStore_ModelApi(VekFlightAssetStore* store)
{
    return store ? VekFlightModelCache_Api(store->model_cache) : VekModelApi{};
}

VekNativeOptApi VekFlightAssetStore_NativeOptApi(VekFlightAssetStore* store)
{
    return store ? Vek98NativeOptCache_Api(store->native_cache) : VekNativeOptApi{};
}

bool VekFlightAssetStore_ReadModel(VekFlightAssetStore* store, uint16_t species, uint8_t** out_bytes,
                                   size_t* out_size, const VekFlightAssetModelRow** out_row, char* error,
                                   size_t error_size)
{
    // Outputs are cleared before the arguments are checked, so a failed call leaves null and zero
    // in those supplied. This function does not turn to store->fallback: a failure is reported for
    // this store alone.
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
    if (out_row) *out_row = nullptr;
    set_text(error, error_size, "");
    if (!out_bytes || !out_size || !store || species >= VEK_FLIGHT_CATALOG_SPECIES)
        return VekFlightAssetStore_Error(store, error, error_size, "invalid model request for species %u", species);

    if (store->settings.edition == 1) {
        const VekFlightAssetModelRow* row = VekFlightAssets_Find(store->catalog, (int16_t)species);
        if (!row) return VekFlightAssetStore_Error(store, error, error_size, "catalog has no model row for species %u", species);
        char path[VEK_FLIGHT_CATALOG_PATH_MAX + VEK_FLIGHT_CATALOG_PREFIX_MAX + 2];
        void* bytes = nullptr;
        size_t size = 0;
        // The read is skipped if the path could not be composed, and both failures share one
        // message. The path buffer has room for prefix, slash, path and terminator.
        if (!compose_path(store->catalog, row, path, sizeof(path)) ||
            !NimbraVfs_ReadAll(store->vfs, 0, path, VEK_FLIGHT_MODEL_MAX_BYTES, &bytes, &size))
            return VekFlightAssetStore_Error(store, error, error_size, "cannot read required ASSET/%s for species %u",
                                             path, species);
        *out_bytes = (uint8_t*)bytes;
        *out_size = size;
        // Set only on this route. For a classic store out_row stays null, even on success.
        if (out_row) *out_row = row;
        return true;
    }

    uint16_t words[2];
    if (!VekAssetHost_SpeciesArchiveLocation(species, words))
        return VekFlightAssetStore_Error(store, error, error_size, "species %u has no loaded ShipModelData source", species);
    // The second word packs two bytes, low byte first: words[1] = 0x0305 gives 5 for the second
    // member and 3 for the third.
    const VekSpeciesArchiveLocation location{words[0], (uint8_t)(words[1] & 0xFF), (uint8_t)(words[1] >> 8)};
    uint8_t* entry = nullptr;
    size_t entry_size = 0;
    VekFormatError archive_error{};
    if (!VekOriginalArchiveCache_ReadEntry(&store->archives, &location, &entry, &entry_size, &archive_error)) {
        // The location comes from loaded data, so both indices are checked before slots is read
        // for the message. An index out of range, or a slot with an empty path, is reported as
        // "?".
        const char* path = location.directory < VEK_ARCHIVE_DIRECTORIES && location.archive < VEK_ARCHIVES_PER_DIRECTORY
                               ? store->archives.slots[location.directory][location.archive].path
                               : "";
        char archive_path[64];
        Nimbra_CopyString(archive_path, sizeof(archive_path), path[0] ? path : "?");
        return VekFlightAssetStore_Error(store, error, error_size, "species %u in ASSET/%s failed: %s", species,
                                         archive_path, archive_error.message);
    }
    // At least one byte must remain after the two leading bytes are dropped, so an entry of 2
    // bytes or fewer is freed and refused.
    if (entry_size <= 2) {
        free(entry);
        return VekFlightAssetStore_Error(store, error, error_size, "species %u payload is too short", species);
    }
    // The payload moves down inside its own block because the caller needs the start of the
    // allocation to free it; entry + 2 could not be freed. The regions overlap, hence memmove. A
    // 100-byte entry comes out as 98 bytes in the same block.
    memmove(entry, entry + 2, entry_size - 2);
    *out_bytes = entry;
    *out_size = entry_size - 2;
    return true;
}

// A null source becomes a null store, which the store function reports as an invalid request, so
// no separate check is needed here.
bool VekFlightAssetSource_ReadModel(const VekFlightAssetSource* source, uint16_t species, uint8_t** out_bytes,
                                    size_t* out_size, const VekFlightAssetModelRow** out_row, char* error,
                                    size_t error_size)
{
    return VekFlightAssetStore_ReadModel(source ? source->owner : nullptr, species, out_bytes, out_size, out_row,
                                         error, error_size);
}

bool VekFlightAssetStore_HasModel(const VekFlightAssetStore* store, uint16_t species)
{
    if (!store || species >= VEK_FLIGHT_CATALOG_SPECIES) return false;
    // For classic and VEK98 original stores this answers true for each species in range without
    // looking at a file, so a later read can still fail. Only the remastered store is checked for
    // a catalog row and an existing file.
    if (store->settings.model_source == 0 || store->settings.edition == 0) return true;
    const VekFlightAssetModelRow* row = VekFlightAssets_Find(store->catalog, (int16_t)species);
    char path[VEK_FLIGHT_CATALOG_PATH_MAX + VEK_FLIGHT_CATALOG_PREFIX_MAX + 2];
    return row && compose_path(store->catalog, row, path, sizeof(path)) && NimbraVfs_Exists(store->vfs, 0, path);
}

NimbraFlightModel* VekFlightAssetStore_AcquireModel(VekFlightAssetStore* store, uint16_t species, char* error,
                                                    size_t error_size)
{
    set_text(error, error_size, "");
    // A classic store has no model cache, so the result is null with an empty error text. Callers
    // should not take an empty error as success.
    if (!store || !store->model_cache) return nullptr;
    return VekFlightModelCache_AcquireRenderModel(store->model_cache, species, error, error_size);
}

NimbraFlightModel* VekFlightAssetSource_AcquireModel(const VekFlightAssetSource* source, uint16_t species,
                                                     char* error, size_t error_size)
{
    return VekFlightAssetStore_AcquireModel(source ? source->owner : nullptr, species, error, error_size);
}

const VekFlightModelFile* VekFlightAssetStore_AcquireModelFile(VekFlightAssetStore* store, uint16_t species,
                                                               char* error, size_t error_size)
{
    set_text(error, error_size, "");
    if (!store || !store->model_cache) return nullptr;
    return VekFlightModelCache_AcquireFile(store->model_cache, species, error, error_size);
}

const VekFlightModelFile* VekFlightAssetSource_AcquireModelFile(const VekFlightAssetSource* source, uint16_t species,
                                                                char* error, size_t error_size)
{
    return VekFlightAssetStore_AcquireModelFile(source ? source->owner : nullptr, species, error, error_size);
}

void VekFlightAssetStore_ReleaseModelRenderData(VekFlightAssetStore* store, uint16_t species)
{
    if (store) VekFlightModelCache_ReleaseRenderData(store->model_cache, species);
}

void VekFlightAssetSource_ReleaseModelRenderData(const VekFlightAssetSource* source, uint16_t species)
{
    VekFlightAssetStore_ReleaseModelRenderData(source ? source->owner : nullptr, species);
}

bool VekFlightAssetSource_ReadOriginalEntry(const VekFlightAssetSource* source,
                                            const VekSpeciesArchiveLocation* location, uint8_t** out_bytes,
                                            size_t* out_size, char* error, size_t error_size)
{
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
    set_text(error, error_size, "");
    VekFlightAssetStore* store = source ? source->owner : nullptr;
    // Works for a source of either edition, since each store sets up an archive cache. Unlike
    // ReadModel, it returns the entry whole, with its two leading bytes still in place.
    if (!store || !location || !out_bytes || !out_size)
        return VekFlightAssetStore_Error(store, error, error_size, "invalid original archive request");
    VekFormatError archive_error{};
    if (VekOriginalArchiveCache_ReadEntry(&store->archives, location, out_bytes, out_size, &archive_error)) return true;
    // The slot is read only when both indices are in range, as the location is supplied by the
    // caller.
    const bool valid = location->directory < VEK_ARCHIVE_DIRECTORIES && location->archive < VEK_ARCHIVES_PER_DIRECTORY;
    char path[64];
    Nimbra_CopyString(path, sizeof(path), valid ? store->archives.slots[location->directory][location->archive].path : "?");
    return VekFlightAssetStore_Error(store, error, error_size, "cannot read ASSET/%s: %s", path[0] ? path : "?",
                                     archive_error.message);
}

// --- Service ---------------------------------------------------------------------------

bool VekFlightAssets_Init(const VekFlightAssetConfig* config, char* reason, size_t reason_size)
{
    set_text(reason, reason_size, "");
    if (!config) {
        set_text(reason, reason_size, "missing flight asset configuration");
        return false;
    }
    // Stores from an earlier Init go first, so a failure further down leaves no store at all and
    // not the previous set.
    release_all();
    // Settings shared by the stores. Each block below copies them and changes only edition, model
    // source and, for VEK95, the renderer.
    VekFlightAssetSettings base{};
    base.renderer = (int32_t)config->profile.vek98_renderer;
    base.update_rate = (int32_t)config->profile.update_rate;
    base.engine_sound = config->profile.player_engine_sound;
    base.engine_sound_volume = config->profile.engine_sound_volume;
    base.smooth_angle_degrees = config->smooth_angle_degrees;
    base.opt_emissive_strength = config->opt_emissive_strength;
    base.projectile_emissive_strength = config->projectile_emissive_strength;
    VekFlightAssetStore* stores = s_assets.stores;
    if (config->vek95) {
        VekFlightAssetSettings s = base;
        s.edition = s.model_source = s.renderer = 0;
        if (!VekFlightAssetStore_Init(&stores[0], config->vek95, &s, reason, reason_size)) {
            release_all();
            return false;
        }
        // Set only after the store's Init succeeded, since release_all releases what is marked
        // present.
        s_assets.present[0] = true;
    }
    if (config->vek98) {
        VekFlightAssetSettings s = base;
        s.edition = 1;
        s.model_source = 0;
        if (!VekFlightAssetStore_Init(&stores[1], config->vek98, &s, reason, reason_size)) {
            release_all();
            return false;
        }
        s_assets.present[1] = true;
        // The remastered store reuses the file system and settings of the original one and differs
        // only in its model source.
        s.model_source = 1;
        if (VekFlightAssetStore_Init(&stores[2], config->vek98, &s, reason, reason_size)) {
            s_assets.present[2] = true;
            // These two refer to each other, so the fallback links form a loop and code that
            // follows them needs its own stopping point.
            VekFlightAssetStore_SetFallback(&stores[1], &stores[2]);
            VekFlightAssetStore_SetFallback(&stores[2], &stores[1]);
        } else {
            // Only a fault when the settings draw the remastered models; otherwise the
            // installation simply has none, and the original models are drawn.
            const bool wanted = store_of(&config->profile) == VEK_FLIGHT_STORE_VEK98_REMASTERED;
            // If the remastered models were wanted, the selection check below still fails Init and
            // puts a general text in reason, so the detailed cause survives only in this log line.
            Nimbra_LogMessage(wanted ? NIMBRA_LOG_WARN : NIMBRA_LOG_INFO, kLogCategory,
                              "VEK98 remastered models are unavailable: %s%s",
                              reason && reason[0] ? reason : "the store could not start",
                              wanted ? "" : "; the original models are drawn");
            // Clears the remastered store's failure text so that a successful Init does not return
            // with a leftover reason.
            set_text(reason, reason_size, "");
        }
    }
    // One way only: VEK95 falls back to the original VEK98 models, and neither VEK98 store falls
    // back to VEK95.
    if (s_assets.present[0] && s_assets.present[1]) VekFlightAssetStore_SetFallback(&stores[0], &stores[1]);
    const int32_t selected = store_of(&config->profile);
    if (selected < 0 || !s_assets.present[selected]) {
        release_all();
        set_text(reason, reason_size, "selected flight model source is unavailable");
        return false;
    }
    s_assets.current = &stores[selected];
    // The count restarts at 1 with each successful Init and is 0 after a shutdown, so values are
    // comparable only within one Init.
    s_assets.generation = 1;
    return true;
}

void VekFlightAssets_Shutdown(void) { release_all(); }

// Only the choice of store is taken from the profile; the settings each store received at Init
// stay as they were. On failure the current store and the generation do not change.
bool VekFlightAssets_SelectProfile(const VekFlightProfile* profile, char* reason, size_t reason_size)
{
    const int32_t store = profile ? store_of(profile) : -1;
    if (store < 0 || !s_assets.present[store]) {
        set_text(reason, reason_size, "requested flight model source is unavailable");
        return false;
    }
    s_assets.current = &s_assets.stores[store];
    // Counts each successful selection, even one that picks the store already in use, so a changed
    // number does not prove that the source changed.
    ++s_assets.generation;
    return true;
}

// Null before a successful Init and after a shutdown. The pointer leads into the static state,
// whose contents are cleared by the next Init or Shutdown.
const VekFlightAssetSource* VekFlightAssets_CurrentSource(void)
{
    return s_assets.current ? &s_assets.current->source : nullptr;
}

int32_t VekFlightAssets_ProfileGeneration(void) { return s_assets.generation; }

VekModelApi VekFlightAssets_ModelApi(void)
{
    // An installed model store takes precedence over the selected one.
    // VekFlightAssets_Vek98OriginalModelApi makes no such check and goes to stores[1] directly.
    if (const VekModelStoreOps* installed = VekFlightAssets_InstalledModelStore()) return installed->models;
    return VekFlightAssetStore_ModelApi(s_assets.current);
}

VekModelApi VekFlightAssets_Vek98OriginalModelApi(void)
{
    return s_assets.present[1] ? VekFlightAssetStore_ModelApi(&s_assets.stores[1]) : VekModelApi{};
}

VekNativeOptApi VekFlightAssets_NativeOptApi(void)
{
    if (const VekModelStoreOps* installed = VekFlightAssets_InstalledModelStore()) return installed->native;
    return s_assets.present[1] ? VekFlightAssetStore_NativeOptApi(&s_assets.stores[1]) : VekNativeOptApi{};
}

bool VekFlightAssets_Vek98Available(void) { return s_assets.present[1]; }

bool VekFlightAssets_Vek98OriginalMaxExtent(uint16_t species, int32_t* out_extent, char* error, size_t error_size)
{
    if (out_extent) *out_extent = 0;
    set_text(error, error_size, "");
    if (!s_assets.present[1]) {
        set_text(error, error_size, "VEK98 original model repository is unavailable");
        return false;
    }
    VekModelApi api = VekFlightAssetStore_ModelApi(&s_assets.stores[1]);
    // Without an acquire function the view is null, and this takes the same failure path as a
    // model that could not be acquired.
    const VekModelView* view = api.acquire ? api.acquire(api.context, species, error, error_size) : nullptr;
    if (!view) {
        // Keeps a specific text from acquire and fills in the general one only when there is none.
        if (!error || !error[0]) set_text(error, error_size, "VEK98 original model is unavailable");
        return false;
    }
    // Takes the longest side of the bounding box, not a diagonal. Sides of 40.0, 12.5 and 55.9
    // give 55, as the cast drops the fraction. Starting from 0 means an empty or inverted box
    // gives 0.
    float extent = 0;
    for (int k = 0; k < 3; ++k) {
        const float span = view->box_max[k] - view->box_min[k];
        if (span > extent) extent = span;
    }
    if (out_extent) *out_extent = (int32_t)extent;
    return true;
}

void VekFlightAssets_ClearRuntimeCaches(void)
{
    for (int32_t i = 0; i < VEK_FLIGHT_STORES; ++i) {
        if (s_assets.present[i]) VekFlightAssetStore_ClearRuntimeCaches(&s_assets.stores[i]);
    }
}

// --- Previews and flight queries -----------------------------------------------------

bool VekFlightAssets_LoadPreviewModel(int32_t slot, const char* file_name)
{
    if (slot < 0 || slot > 1) return false;
    // The slot is overwritten even when loading fails, so a failed load leaves it null and does
    // not keep the previous model.
    s_preview_models[slot] = VekNativeOpt_AcquireNamed(file_name, &s_preview_model_types[slot]);
    return s_preview_models[slot] != nullptr;
}

VekNativeOpt* VekFlightAssets_PreviewModel(int32_t slot)
{
    return slot >= 0 && slot <= 1 ? s_preview_models[slot] : nullptr;
}

void VekFlightAssets_ClearPreviewModels(void) { s_preview_models[0] = s_preview_models[1] = nullptr; }

int32_t VekFlightAssets_PreviewModelMaxExtent(int32_t slot)
{
    char error[768];
    int32_t extent = 0;
    // The lookup uses the recorded species number, not the model pointer, and a slot outside 0 and
    // 1 is looked up as species 0.
    const uint16_t species = slot >= 0 && slot <= 1 ? s_preview_model_types[slot] : 0;
    // A failed lookup is not returned to the caller: the error text goes to
    // VekAssetHost_ProgramExit.
    if (!VekFlightAssets_Vek98OriginalMaxExtent(species, &extent, error, sizeof(error))) VekAssetHost_ProgramExit(error);
    return extent;
}

int32_t vek98_preview_primary_model_max_extent(void)
{
    // Testing the slot first makes an unloaded preview give 0 without a lookup, which keeps it off
    // the exit path above.
    return s_preview_models[0] ? VekFlightAssets_PreviewModelMaxExtent(0) : 0;
}
