/*
 * Keeps one slot per species and loads a species' flight model the first time it is asked for. A
 * load reads the file's bytes from an asset store, builds the model with the GLB or OPT builder,
 * then copies its geometry, scaled to game units, into arrays that a view points into. Species
 * whose rows name the same path in the same store share one file entry, which lives until its last
 * slot is cleared. The render mesh has its own holder count, so it can be dropped earlier and
 * rebuilt on demand while views stay usable. Clearing a slot ends the life of the view handed out
 * for it.
 */
#include "assets/vek_flight_model_cache.h"

#include "assets/nimbra_gltf.h"
#include "assets/opt_model_build.h"
#include "platform/nimbra_log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives messages printable text even for a null store or one without a label.
const char* label_of(const VekFlightAssetStore* store)
{
    return store && store->source.label ? store->source.label : "invalid";
}

// Decides both which builder parses the bytes and whether an absent model may come from the
// fallback store. The store must not be null.
bool remastered(const VekFlightAssetStore* store) { return store->settings.model_source == 1; }

// Also cleans up an entry whose build stopped halfway, since array pointers not yet set are null
// there. The final memset returns `holders` to 0, which is what marks the entry as free for
// another load.
void free_file(VekFlightModelFile* file)
{
    NimbraFlightModel_Free(&file->model);
    free(file->meshes);
    free(file->vertices);
    free(file->hardpoints);
    free(file->triangles);
    free(file->mesh_bounds);
    free(file->nodes);
    memset(file, 0, sizeof *file);
}

// The file keeps its render mesh while a holder has not released it.
void drop_render_hold(VekFlightModelFile* file)
{
    // The mesh goes when the last hold does, and `render_released` stops it from being released
    // twice. With species 3 and 7 sharing a file the count is 2: releasing 3 leaves 1 and keeps
    // the mesh, releasing 7 reaches 0 and drops it.
    if (file->render_holders > 0) --file->render_holders;
    if (file->render_holders == 0 && !file->render_released) {
        NimbraFlightModel_ReleaseRenderData(&file->model);
        file->render_released = 1;
    }
}

// Does nothing harmful on an empty slot. Afterwards the slot is unloaded, so the next request for
// that species loads it again.
void clear_slot(VekFlightModelCacheSlot* slot)
{
    VekFlightModelFile* file = slot->file;
    if (file) {
        // Drop the render hold before the file hold: free_file wipes the entry, counters included.
        // A slot that already gave up its render hold must not give it up again.
        if (!slot->render_released) drop_render_hold(file);
        if (--file->holders == 0) free_file(file);
    }
    memset(slot, 0, sizeof *slot);
}

// For positions and lengths; direction vectors go through axis_units, which has its own scale.
void units(const float in[3], float out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = in[k] * kVekModelUnitScale;
}

void axis_units(const float in[3], float out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = in[k] * kVekModelAxisScale;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// What of a mesh in game units is not finite (a model value finite in the model frame
// can overflow once scaled), or null.
const char* non_finite_in_units(const VekModelMesh& m, const VekModelMeshBounds& b)
{
    // Each phrase carries its own verb to fit the caller's format, as in "mesh 2: a vertex is not
    // finite in game units". The first problem found is the one reported.
    if (!finite3(b.min) || !finite3(b.max)) return "the mesh bounds are";
    for (int32_t v = 0; v < m.vertex_count; ++v)
        if (!finite3(&m.vertices[v * 3])) return "a vertex is";
    if (!finite3(m.extent)) return "the span is";
    if (!finite3(m.center)) return "the centre is";
    if (!finite3(m.box_min) || !finite3(m.box_max)) return "the bounds are";
    if (!finite3(m.focus)) return "the target is";
    if (!finite3(m.rotscale.pivot)) return "the pivot is";
    for (int32_t h = 0; h < m.hardpoint_count; ++h) {
        const float p[3] = {m.hardpoints[h].x, m.hardpoints[h].y, m.hardpoints[h].z};
        if (!finite3(p)) return "a hardpoint is";
    }
    return nullptr;
}

// Messages name the cache's own store, also for a model read from its fallback: the
// read's "flight model source <fallback>: " becomes "flight model source <own>: ".
void relabel(const VekFlightModelCache* cache, const VekFlightAssetStore* store, char* error, size_t error_size)
{
    if (!error || !error_size || store == cache->store) return;
    char prefix[128];
    snprintf(prefix, sizeof prefix, "flight model source %s: ", label_of(store));
    const size_t n = strlen(prefix);
    // A message without the expected prefix is left as it stands.
    if (strncmp(error, prefix, n) != 0) return;
    // The tail is copied out first because snprintf must not read from the buffer it is writing
    // to. At most 1023 characters of it are kept.
    char rest[1024];
    snprintf(rest, sizeof rest, "%s", error + n);
    snprintf(error, error_size, "flight model source %s: %s", label_of(cache->store), rest);
}

// Reads the species' file from `store` and builds its model into `out`; `out_file`
// (optional) names the file read, as the store's list names it, or is null.
bool build_model(VekFlightModelCache* cache, VekFlightAssetStore* store, uint16_t species, NimbraFlightModel* out,
                 const char** out_file, char* error, size_t error_size)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const VekFlightAssetModelRow* row = nullptr;
    if (out_file) *out_file = nullptr;
    if (!VekFlightAssetStore_ReadModel(store, species, &bytes, &size, &row, error, error_size)) {
        relabel(cache, store, error, error_size);
        return false;
    }
    // Points into the store's catalog row instead of copying it, so the caller must copy the path
    // if it has to outlive the catalog.
    if (out_file && row) *out_file = row->path;
    const char* name = row && row->path[0] ? row->path : "model";
    // Counted once the bytes are read, so a build that then fails, or one made only to restore a
    // render mesh, also advances the number.
    ++cache->builds;
    bool ok;
    if (remastered(store)) {
        char reason[NIMBRA_GLTF_ERROR_SIZE] = "";
        ok = NimbraFlightModel_BuildMemory(bytes, size, name, out, reason, sizeof reason);
        // Build errors are reported against the cache's own store, even when the bytes came from
        // the fallback, so relabel is needed only for read errors.
        if (!ok)
            VekFlightAssetStore_ModelError(cache->store, species, row ? row->path : nullptr, error, error_size,
                                           "invalid cooked flight GLB: %s", reason);
    } else {
        NimbraOptModelOptions options{};
        // The options come from the store being read, which for a fallback load is not the cache's
        // own store.
        options.smoothing_angle = store->settings.smooth_angle_degrees;
        options.emissive_intensity = store->settings.opt_emissive_strength;
        options.emissive = 1;
        NimbraOptModelError report{};
        ok = NimbraOptModel_BuildMemory(bytes, size, name, &options, out, &report);
        if (!ok)
            VekFlightAssetStore_ModelError(cache->store, species, row ? row->path : nullptr, error, error_size, "%s",
                                           report.text[0] ? report.text : "OPT construction failed");
    }
    free(bytes);
    return ok;
}

// The view of a file's model (species 0) and the arrays it points into; `file` names
// the model's file and `species` the species loading it in messages.
bool build_view(VekFlightModelCache* cache, uint16_t species, const char* file, VekFlightModelFile* entry,
                char* error, size_t error_size)
{
    // Works in two passes: the first totals the elements so each array is allocated once, the
    // second fills them. Pointers into the arrays therefore stay valid. On failure the arrays
    // remain in `entry` for the caller to free.
    const NimbraFlightModel& model = entry->model;
    const uint32_t meshes = model.component_count;
    if (meshes > VEK_MODEL_VIEW_MAX_MESHES)
        return VekFlightAssetStore_ModelError(cache->store, species, file, error, error_size,
                                              "the model has %u components, a VEK model view holds at most %d", meshes,
                                              (int)VEK_MODEL_VIEW_MAX_MESHES);
    size_t vertices = 0, hardpoints = 0, triangles = 0, nodes = 0;
    for (uint32_t m = 0; m < meshes; ++m) {
        const NimbraFlightComponent& c = model.components[m];
        vertices += c.vertex_count;
        hardpoints += c.hardpoint_count;
        triangles += c.triangle_count;
        // A group, a vertices and a faces node for each component, plus a rotation node if it
        // rotates. Two components of which one rotates need 4 + 3 = 7 nodes.
        nodes += 3u + (c.has_rotation ? 1u : 0u);
    }
    // At least one element is requested because calloc may return null for a size of zero, which
    // the check below would take for a failed allocation.
    entry->meshes = (VekModelMesh*)calloc(meshes ? meshes : 1, sizeof(VekModelMesh));
    entry->vertices = (float*)calloc(vertices ? vertices * 3 : 1, sizeof(float));
    entry->hardpoints = (VekModelHardpoint*)calloc(hardpoints ? hardpoints : 1, sizeof(VekModelHardpoint));
    entry->triangles = (VekModelTriangle*)calloc(triangles ? triangles : 1, sizeof(VekModelTriangle));
    entry->mesh_bounds = (VekModelMeshBounds*)calloc(meshes ? meshes : 1, sizeof(VekModelMeshBounds));
    entry->nodes = (VekModelNode*)calloc(nodes ? nodes : 1, sizeof(VekModelNode));
    if (!entry->meshes || !entry->vertices || !entry->hardpoints || !entry->triangles || !entry->mesh_bounds ||
        !entry->nodes)
        return VekFlightAssetStore_ModelError(cache->store, species, file, error, error_size,
                                              "could not allocate VEK model view");
    // Running positions in the shared arrays, advanced across components; `v_at` counts vertices,
    // so it is multiplied by 3 to index the floats.
    size_t v_at = 0, h_at = 0, t_at = 0, n_at = 0;
    for (uint32_t m = 0; m < meshes; ++m) {
        const NimbraFlightComponent& c = model.components[m];
        VekModelMesh& out = entry->meshes[m];
        out.present = c.has_descriptor;
        out.type = c.mesh_type;
        out.explosion_bits = (int32_t)c.explosion_flags;
        units(c.span, out.extent);
        units(c.center, out.center);
        units(c.bounds_min, out.box_min);
        units(c.bounds_max, out.box_max);
        out.target_id = c.target_id;
        units(c.target, out.focus);
        out.has_rotation = c.has_rotation;
        if (c.has_rotation) {
            units(c.pivot, out.rotscale.pivot);
            axis_units(c.rotation_axis, out.rotscale.axis);
            axis_units(c.direction_axis, out.rotscale.second);
            axis_units(c.up_axis, out.rotscale.third);
        }
        out.hardpoint_count = (int32_t)c.hardpoint_count;
        // Taken before the loop below advances `h_at`, so it marks this mesh's first hardpoint. A
        // mesh without any gets null.
        out.hardpoints = c.hardpoint_count ? &entry->hardpoints[h_at] : nullptr;
        for (uint32_t h = 0; h < c.hardpoint_count; ++h) {
            VekModelHardpoint& p = entry->hardpoints[h_at++];
            p.type = c.hardpoints[h].type;
            float pos[3];
            units(c.hardpoints[h].position, pos);
            p.x = pos[0];
            p.y = pos[1];
            p.z = pos[2];
        }
        float* first_vertex = c.vertex_count ? &entry->vertices[v_at * 3] : nullptr;
        for (uint32_t i = 0; i < c.vertex_count; ++i, ++v_at) units(c.vertices[i], &entry->vertices[v_at * 3]);
        out.vertex_count = (int32_t)c.vertex_count;
        out.vertices = first_vertex;

        VekModelMeshBounds& b = entry->mesh_bounds[m];
        units(c.mesh_bounds_min, b.min);
        units(c.mesh_bounds_max, b.max);
        b.vertex_count = c.vertex_count;
        // The bounds record and the mesh share the same vertices; neither owns them.
        b.vertices = first_vertex;

        const size_t first_triangle = t_at;
        for (uint32_t t = 0; t < c.triangle_count; ++t) {
            VekModelTriangle& tri = entry->triangles[t_at++];
            memcpy(tri.normal, c.triangles[t].normal, sizeof tri.normal);
            // Indices are copied without adding the component's offset, so they keep counting from
            // its own first vertex, not from the start of the shared array.
            memcpy(tri.index, c.triangles[t].indices, sizeof tri.index);
            tri.end = -1;
        }

        // Children directly follow their group, so a first index and a count describe them. If
        // component 0 rotates and component 1 does not, nodes 0 to 3 are group, rotation, vertices
        // and faces; the next group is node 4, with first child 5 and 2 children.
        out.first_node = (int32_t)n_at;
        VekModelNode& group = entry->nodes[n_at++];
        group.type = VEK_MODEL_NODE_GROUP;
        group.first_child = (int32_t)n_at;
        group.child_count = c.has_rotation ? 3 : 2;
        // Set explicitly, because the 0 left by calloc would name the first mesh.
        group.mesh = -1;
        if (c.has_rotation) {
            VekModelNode& rotation = entry->nodes[n_at++];
            rotation.type = VEK_MODEL_NODE_ROTATION;
            rotation.rotation_mesh = (uint16_t)m;
            rotation.mesh = -1;
        }
        VekModelNode& verts = entry->nodes[n_at++];
        verts.type = VEK_MODEL_NODE_VERTICES;
        verts.mesh = (int32_t)m;
        VekModelNode& faces = entry->nodes[n_at++];
        faces.type = VEK_MODEL_NODE_FACES;
        faces.mesh = (int32_t)m;
        faces.first_triangle = (int32_t)first_triangle;
        faces.triangle_count = (int32_t)c.triangle_count;
    }
    VekModelView& view = entry->view;
    view.mesh_count = (uint16_t)meshes;
    units(model.bounds_min, view.box_min);
    units(model.bounds_max, view.box_max);
    view.max_extent = model.max_extent * kVekModelUnitScale;
    view.bridge_mesh = (int16_t)model.bridge_component;
    view.meshes = entry->meshes;
    view.node_count = (uint32_t)nodes;
    view.nodes = entry->nodes;
    view.bounds_count = meshes;
    view.mesh_bounds = entry->mesh_bounds;
    view.triangle_count = (uint32_t)triangles;
    view.triangles = entry->triangles;
    for (uint32_t m = 0; m < meshes; ++m) {
        const char* what = non_finite_in_units(entry->meshes[m], entry->mesh_bounds[m]);
        if (what)
            return VekFlightAssetStore_ModelError(cache->store, species, file, error, error_size,
                                                  "mesh %u: %s not finite in game units", m, what);
    }
    // The whole model's bounds are scaled separately from those of the meshes, so they need their
    // own check.
    if (!finite3(view.box_min) || !finite3(view.box_max) || !std::isfinite(view.max_extent))
        return VekFlightAssetStore_ModelError(cache->store, species, file, error, error_size,
                                              "its bounds are not finite in game units");
    return true;
}

// Loads the slot as Acquire asks: its own store, or the fallback for a remastered
// model that is absent.
VekFlightModelCacheSlot* load(VekFlightModelCache* cache, uint16_t species, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    // A null cache or a species out of range gives null with an empty message.
    if (!cache || species >= VEK_FLIGHT_MODEL_CACHE_SLOTS) return nullptr;
    VekFlightModelCacheSlot* slot = &cache->slots[species];
    // A loaded slot is returned as it is, so its view keeps its address and contents until the
    // slot is cleared.
    if (slot->loaded) return slot;
    VekFlightAssetStore* store = cache->store;
    // Only absence leads to the fallback. A remastered model that is present but fails to read or
    // build is an error.
    if (remastered(store) && !VekFlightAssetStore_HasModel(store, species)) {
        clear_slot(slot);
        if (!store->fallback) {
            if (error && error_size)
                snprintf(error, error_size, "flight model source %s: model %u: %s", label_of(store), species,
                         "remastered model is absent and no original fallback is available");
            return nullptr;
        }
        if (error && error_size) error[0] = 0;
        if (!VekModelCache_LoadModelFromStore(cache, store->fallback, species, slot, error, error_size)) {
            clear_slot(slot);
            return nullptr;
        }
        Nimbra_LogInfo("vek.assets", "species %u model source: %s (fallback)", species, label_of(store->fallback));
        return slot;
    }
    if (!VekModelCache_LoadModelFromStore(cache, store, species, slot, error, error_size)) {
        // The slot stays unloaded after a failure, so the next request tries again.
        clear_slot(slot);
        return nullptr;
    }
    Nimbra_LogInfo("vek.assets", "species %u model source: %s", species, label_of(store));
    return slot;
}

} // namespace

VekFlightModelCache* VekFlightModelCache_Create(VekFlightAssetStore* store, char* error, size_t error_size)
{
    // A null store or a failed allocation gives null with an empty message. The cache keeps the
    // store pointer without owning it, so the store must outlive the cache's use.
    if (error && error_size) error[0] = 0;
    if (!store) return nullptr;
    auto* cache = (VekFlightModelCache*)calloc(1, sizeof(VekFlightModelCache));
    if (cache) cache->store = store;
    return cache;
}

void VekFlightModelCache_Clear(VekFlightModelCache* cache)
{
    if (!cache) return;
    for (VekFlightModelCacheSlot& slot : cache->slots) clear_slot(&slot);
}

// Takes a void pointer to fit the function table of VekFlightModelCache_Api. Every view and file
// obtained earlier is invalid after this call, and later requests read from the store again.
bool VekModelCache_BeginGeneration(void* cache, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    VekFlightModelCache_Clear((VekFlightModelCache*)cache);
    return cache != nullptr;
}

// Frees the cache and its models but leaves the store open. Null is accepted.
void VekFlightModelCache_Destroy(VekFlightModelCache* cache)
{
    VekFlightModelCache_Clear(cache);
    free(cache);
}

VekModelApi VekFlightModelCache_Api(VekFlightModelCache* cache)
{
    // A null cache gives a table with all its members empty.
    if (!cache) return VekModelApi{};
    return VekModelApi{cache, VekModelCache_BeginGeneration, VekFlightModelCache_Acquire};
}

bool VekModelCache_LoadModelFromStore(VekFlightModelCache* cache, VekFlightAssetStore* store, uint16_t species,
                                      VekFlightModelCacheSlot* slot, char* error, size_t error_size)
{
    if (!cache || !store || !slot) return false;
    // Letting go of the old file first frees its entry if this slot was the last holder, which
    // keeps an entry available for the search below.
    if (slot->file) clear_slot(slot);
    // A file another species of this load holds already is shared, not read again.
    const VekFlightAssetModelRow* row =
        store->catalog && species < VEK_FLIGHT_CATALOG_SPECIES ? VekFlightAssets_Find(store->catalog, (int16_t)species)
                                                               : nullptr;
    VekFlightModelFile* file = nullptr;
    for (VekFlightModelFile& f : cache->files) {
        // The store is compared too, since the same relative path can name different files in two
        // stores. Without a catalog row there is no path to compare, so nothing is shared.
        if (row && f.holders > 0 && f.source == store && strcmp(f.path, row->path) == 0) {
            file = &f;
            break;
        }
    }
    if (!file) {
        // Each slot holds at most one file, so a slot about to load finds a free one.
        for (VekFlightModelFile& f : cache->files) {
            if (f.holders == 0) {
                file = &f;
                break;
            }
        }
        if (!file)
            return VekFlightAssetStore_ModelError(cache->store, species, row ? row->path : nullptr, error, error_size,
                                                  "every model file entry of the cache is taken");
        const char* path = nullptr;
        // The view is built from the finished model, so the order matters. If either step fails
        // the entry is wiped and still has no holders, and the slot has not been touched.
        if (!build_model(cache, store, species, &file->model, &path, error, error_size) ||
            !build_view(cache, species, path, file, error, error_size)) {
            free_file(file);
            return false;
        }
        file->source = store;
        // Identifies this load of the file. Restoring the render mesh later advances `builds` but
        // leaves the serial alone.
        file->serial = cache->builds;
        Nimbra_CopyString(file->path, sizeof file->path, path ? path : "");
    }
    ++file->holders;
    slot->file = file;
    // A slot joining a file whose mesh is already gone starts without a render hold;
    // VekFlightModelCache_AcquireRenderModel restores the mesh if it is needed.
    slot->render_released = file->render_released;
    if (!slot->render_released) ++file->render_holders;
    // Each slot has its own copy of the view so it can carry its own species, while the arrays
    // behind it remain the shared file's.
    slot->view = file->view;
    slot->view.species = species;
    slot->loaded = 1;
    return true;
}

// The view belongs to the slot, so callers must not free it. Releasing render data does not affect
// it, as its arrays are separate copies.
const VekModelView* VekFlightModelCache_Acquire(void* cache, uint16_t species, char* error, size_t error_size)
{
    VekFlightModelCacheSlot* slot = load((VekFlightModelCache*)cache, species, error, error_size);
    return slot ? &slot->view : nullptr;
}

// The result may be shared between species, and the view inside it has species 0 instead of the
// one asked for.
const VekFlightModelFile* VekFlightModelCache_AcquireFile(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size)
{
    VekFlightModelCacheSlot* slot = load(cache, species, error, error_size);
    return slot ? slot->file : nullptr;
}

NimbraFlightModel* VekFlightModelCache_AcquireRenderModel(VekFlightModelCache* cache, uint16_t species, char* error,
                                                          size_t error_size)
{
    VekFlightModelCacheSlot* slot = load(cache, species, error, error_size);
    if (!slot) return nullptr;
    VekFlightModelFile* file = slot->file;
    // A slot that still has its hold returns at once. Otherwise it takes a new one, and the mesh
    // is rebuilt only if no other slot kept it.
    if (slot->render_released) {
        if (file->render_released) {
            NimbraFlightModel fresh{};
            // Reads from the store the file first came from, which may be the fallback. A failure
            // leaves the file and its counts unchanged.
            if (!build_model(cache, file->source, species, &fresh, nullptr, error, error_size)) return nullptr;
            // Only the mesh moves over; the rest of the file's model stays in place. Blanking the
            // source hands over ownership, as freeing `fresh` would otherwise free the mesh just
            // moved.
            file->model.mesh = fresh.mesh;
            fresh.mesh = NimbraGltfMesh{};
            NimbraFlightModel_Free(&fresh);
            file->render_released = 0;
        }
        slot->render_released = 0;
        ++file->render_holders;
    }
    return &file->model;
}

// Gives up this species' hold on the mesh only; the slot stays loaded and its view usable.
void VekFlightModelCache_ReleaseRenderData(VekFlightModelCache* cache, uint16_t species)
{
    if (!cache || species >= VEK_FLIGHT_MODEL_CACHE_SLOTS || !cache->slots[species].loaded) return;
    VekFlightModelCacheSlot* slot = &cache->slots[species];
    // A repeated call must not drop a hold that belongs to another species sharing the file.
    if (slot->render_released) return;
    slot->render_released = 1;
    drop_render_hold(slot->file);
}
