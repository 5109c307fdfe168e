/*
 * Keeps one scene mesh per species for a mission and turns a snapshot's objects into mesh
 * instances for the main scene and the target display's scene.
 * VekFlightRenderer_EnsureSceneSpeciesShip has to succeed for a species before it can be drawn:
 * the submit functions never load a model, they request the fatal error when a shown species is
 * missing. Each frame VekFlightRenderer_SceneSubmit filters and culls objects into sorted keys,
 * then builds each instance through VekFlightRenderer_BuildInstance, which the target display and
 * the warm-up use too. The species slots and component tables live in the renderer, and instances
 * point into them.
 */
#include "remaster/flight/vek_flight_scene_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_model_cache.h"
#include "assets/vek_species_names.h"
#include "platform/nimbra_log.h"
#include "remaster/flight/vek_flight_object.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/mesh.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"

namespace {

constexpr const char* kCategory = "vek.flight";
constexpr const char* kAssetError = "Flight Asset Error";
// Mesh geometry is in metres while object positions are in world units, so model matrices and
// bounding radii are multiplied by this. A radius of 10 m is about 410 units.
constexpr float kScale = VEK_FLIGHT_UNITS_PER_METRE;
constexpr float kMinBoltPixels = 1.25f;

// For messages only: "invalid" takes the place of a missing source or label, so the %s of the
// callers never gets a null pointer. The renderer itself must not be null.
const char* source_label(const VekFlightRenderer* r)
{
    return r->source && r->source->label ? r->source->label : "invalid";
}

// Requests the fatal error but returns normally, so a caller still has to skip the object itself.
void report_unprepared(const VekFlightRenderer* r, uint32_t species)
{
    char text[512];
    std::snprintf(text, sizeof text, "flight model source %s: species %u scene mesh was not prepared", source_label(r),
                  species);
    Nimbra_RequestFatalError(kAssetError, text);
}

// The species whose model an object shows: a blown-off component's parent species, the
// object's own otherwise.
uint32_t shown_species(const VekFlightObjectView& v)
{
    return v.type == VEK_FLIGHT_TYPE_COMPONENT ? v.parent_species : v.species;
}

// These two types are the bolts. The answer decides three things below: the eye-facing matrix, the
// exclusion from shadow-only casting, and the velocity stamp with its emissive strength.
bool projectile(uint8_t type) { return type == VEK_FLIGHT_TYPE_PROJECTILE || type == VEK_FLIGHT_TYPE_PROJECTILE2; }

// The object's component records that lie inside the snapshot's component list.
const VekSnapshotComponent* components_of(const VekSnapshot* s, const VekFlightObjectView& v, uint32_t* count)
{
    *count = 0;
    // The range is cut to the list's end. With 10 components in the snapshot, a first of 8 and a
    // count of 5, two records remain. Subtracting first from total, after the check that it is
    // smaller, cannot wrap, as adding first and count could.
    const uint32_t total = s->counts[VEK_SNAPSHOT_COMPONENTS];
    if (!s->components || v.component_count == 0 || v.first_component >= total) return nullptr;
    *count = v.component_count < total - v.first_component ? v.component_count : total - v.first_component;
    return s->components + v.first_component;
}

// Whether an object's instance needs its own component table: a blown-off component
// always; otherwise an object with component records of which one is hidden, or all
// visible on a model that animates components.
bool needs_table(const VekSnapshot* s, const VekFlightObjectView& v, const NimbraSceneMesh* mesh)
{
    if (v.type == VEK_FLIGHT_TYPE_COMPONENT) return true;
    uint32_t count = 0;
    const VekSnapshotComponent* c = components_of(s, v, &count);
    if (!c) return false;
    // Bit 0 of the flags marks a visible component. One hidden component is enough to need a
    // table, even on a model without rotations.
    for (uint32_t i = 0; i < count; ++i)
        if (!(c[i].flags & 1u)) return true;
    return mesh->any_rotation != 0;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void position_of(const VekSnapshotFlight* o, int32_t out[3])
{
    out[0] = o->x;
    out[1] = o->y;
    out[2] = o->z;
}

// A projectile's model matrix: it keeps its direction of travel (the render basis'
// second column) and turns its broad side toward the eye; its width never falls below
// 1.25 pixels. False when the travel direction is degenerate.
bool projectile_matrix(float m[16], const VekSceneSpeciesMesh* slot, const float q[4], const float pos[3],
                       const float eye[3], const float vp[16], const int32_t render_size[2])
{
    float basis[9];
    VekRenderMath_QuaternionToRenderBasis(q, basis);
    // The second column of the row-major 3 x 3 basis, which is why the indices step by three. The
    // only failure exit follows, before m is written, so the caller can fill the same matrix
    // another way.
    float f[3] = {basis[1], basis[4], basis[7]};
    const float flen = std::sqrt(dot3(f, f));
    if (flen < 1e-6f) return false;
    for (float& c : f) c /= flen;
    const float d[3] = {eye[0] - pos[0], eye[1] - pos[1], eye[2] - pos[2]};
    const float fd = dot3(f, d);
    // Removes from the direction to the eye its part along the travel. With f = (0, 1, 0) and d =
    // (3, 4, 0), fd is 4 and u becomes (3, 0, 0): square to the bolt and as close to facing the
    // eye as that allows.
    float u[3] = {d[0] - f[0] * fd, d[1] - f[1] * fd, d[2] - f[2] * fd};
    // The eye lies on the line of travel, so nothing is left to face it with: f = (0, 1, 0) and d
    // = (0, 50, 0) give u = 0. The basis' third column then sets the roll, or +z when that column
    // is degenerate too, so the division by ulen below never meets zero.
    if (dot3(u, u) < 1e-8f) {
        u[0] = basis[2];
        u[1] = basis[5];
        u[2] = basis[8];
        if (std::sqrt(dot3(u, u)) < 1e-6f) {
            u[0] = 0.0f;
            u[1] = 0.0f;
            u[2] = 1.0f;
        }
    }
    const float ulen = std::sqrt(dot3(u, u));
    for (float& c : u) c /= ulen;
    // The cross product u x f, the bolt's width axis. For u = (1, 0, 0) and f = (0, 1, 0) it is
    // (0, 0, 1).
    const float s[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};

    float width = kScale;
    const NimbraSceneMesh* mesh = slot->mesh;
    const float extent = mesh->bounds_max[0] - mesh->bounds_min[0];
    // Clip-space w of the bolt's centre, from the fourth row of the row-major view-projection. At
    // or behind the eye plane the pixel size below would be meaningless, so the width then stays
    // at the plain scale.
    const float w = vp[12] * pos[0] + vp[13] * pos[1] + vp[14] * pos[2] + vp[15];
    if (w > 0.001f && extent > 0.0f && render_size) {
        const float half = extent * 0.5f * kScale;
        // Pixels covered by half the mesh's x extent: the clip offset along s, divided by w, times
        // half the render size, since the range -1..1 spans the whole picture. The change of w
        // along s is ignored.
        const float px = (vp[0] * s[0] + vp[1] * s[1] + vp[2] * s[2]) / w * 0.5f * (float)render_size[0] * half;
        const float py = (vp[4] * s[0] + vp[5] * s[1] + vp[6] * s[2]) / w * 0.5f * (float)render_size[1] * half;
        const float length = std::sqrt(px * px + py * py);
        // Only the width axis is stretched, the length stays true. A measured 0.5 pixels gives
        // 1.25 / 0.5 = 2.5 times the normal width. The lower limit keeps an edge-on or vanishing
        // extent from producing a huge factor.
        if (length > 1e-6f && length < kMinBoltPixels) width = kMinBoltPixels / length * kScale;
    }
    std::memset(m, 0, 16 * sizeof(float));
    for (int i = 0; i < 3; ++i) {
        // Row-major with column vectors: mesh x goes to the width axis, y to the travel direction
        // and z toward the eye, with the translation in elements 3, 7 and 11.
        m[4 * i + 0] = s[i] * width;
        m[4 * i + 1] = f[i] * kScale;
        m[4 * i + 2] = u[i] * kScale;
        m[4 * i + 3] = pos[i];
    }
    m[15] = 1.0f;
    return true;
}

// Copies the rotation data out of the mesh into the form VekFlightMesh_BuildmeshTable takes. The
// slot's mesh must be set before the call, also when it is shared, because every slot keeps its
// own copy.
void fill_rotations(VekSceneSpeciesMesh* slot)
{
    for (uint32_t i = 0; i < VEK_CLASSIC_COMPONENTS; ++i) {
        const NimbraSceneMeshComponent& c = slot->mesh->components[i];
        VekClassicComponentRotation& out = slot->rotations[i];
        std::memcpy(out.axis, c.rotation_axis, sizeof out.axis);
        std::memcpy(out.pivot, c.pivot, sizeof out.pivot);
        out.has_rotation = c.has_rotation;
        out.mesh_type = c.mesh_type;
    }
}

// The loaded species of this mission whose scene mesh was made from `file`, or -1.
int32_t species_showing(const VekFlightRenderer* r, const VekFlightModelFile* file)
{
    for (uint32_t s = 0; s < VEK_CLASSIC_SPECIES; ++s)
        if (r->scene_meshes[s].loaded && r->scene_meshes[s].mesh && r->scene_meshes[s].file == file &&
            r->scene_meshes[s].file_serial == file->serial)
            return (int32_t)s;
    return -1;
}

} // namespace

// --- Scene meshes per species -------------------------------------------------------------

bool VekFlightRenderer_EnsureSceneSpeciesShip(VekFlightRenderer* r, NimbraCommandBuffer* cmd, uint32_t species)
{
    if (!r || species >= VEK_CLASSIC_SPECIES || !r->source || !r->source->scene_models) return false;
    VekSceneSpeciesMesh* slot = &r->scene_meshes[species];
    if (slot->loaded) return true;
    if (slot->attempted) return false;
    // Set before any work, so every failure below leaves attempted without loaded, and later calls
    // return false at once without loading again or requesting the error again. Releasing the slot
    // clears it.
    slot->attempted = 1;
    char error[768] = "";
    // The file first: a species whose file another species of the mission shows already
    // takes that scene mesh, and its render model is neither built nor uploaded again.
    const VekFlightModelFile* file =
        VekFlightAssetSource_AcquireModelFile(r->source, (uint16_t)species, error, sizeof error);
    NimbraFlightModel* model = nullptr;
    const int32_t sharing = file ? species_showing(r, file) : -1;
    // The render model is acquired only when a new mesh has to be made from it.
    if (file && sharing < 0)
        model = VekFlightAssetSource_AcquireModel(r->source, (uint16_t)species, error, sizeof error);
    if (!file || (sharing < 0 && !model)) {
        // A source without a model store gives no reason of its own.
        if (!error[0])
            std::snprintf(error, sizeof error, "flight model source %s: no model store for species %u",
                          source_label(r), species);
        Nimbra_RequestFatalError(kAssetError, error);
        return false;
    }
    if (sharing >= 0) {
        VekFlightAssetSource_ReleaseModelRenderData(r->source, (uint16_t)species);
        // Both slots now point at one mesh, but this one must not destroy it. Ownership moves here
        // only if the owner is released first.
        slot->mesh = r->scene_meshes[sharing].mesh;
        slot->file = file;
        slot->file_serial = file->serial;
        slot->owns_mesh = 0;
        fill_rotations(slot);
        slot->loaded = 1;
        Nimbra_LogInfo(kCategory, "species %u shares the scene mesh of species %d (one model file)", species, sharing);
        return true;
    }
    char name[32];
    std::snprintf(name, sizeof name, "flight.model[%u]", species);
    int32_t status = NIMBRA_MESH_STATUS_OK;
    // Status separates a GPU failure from a bad model, which only the error text uses. The command
    // buffer is needed on this path alone; sharing a mesh records nothing.
    NimbraSceneMesh* mesh = NimbraScene_MeshCreate(cmd, model, name, &status);
    if (!mesh) {
        char text[640];
        std::snprintf(text, sizeof text, "flight model source %s: scene-mesh creation failed for species %u (%s)",
                      source_label(r), species,
                      status == NIMBRA_MESH_STATUS_RESOURCE ? "GPU resource failure" : "invalid converted model");
        Nimbra_RequestFatalError(kAssetError, text);
        return false;
    }
    VekFlightAssetSource_ReleaseModelRenderData(r->source, (uint16_t)species);
    slot->mesh = mesh;
    slot->file = file;
    slot->file_serial = file->serial;
    slot->owns_mesh = 1;
    fill_rotations(slot);
    slot->loaded = 1;
    Nimbra_LogInfo(kCategory, "uploaded species %u: %u vertices, %u primitives, %u materials, %u variants", species,
                   mesh->vertex_count, mesh->primitive_count, mesh->material_count, mesh->variant_count);
    return true;
}

// Species can be released in any order: an owner hands its mesh to the first other slot showing
// it, and the last one left destroys it. A slot that only borrows is just cleared.
void VekFlightRenderer_ReleaseSceneSpeciesShip(VekFlightRenderer* r, uint32_t species)
{
    if (!r || species >= VEK_CLASSIC_SPECIES) return;
    VekSceneSpeciesMesh* slot = &r->scene_meshes[species];
    if (slot->owns_mesh && slot->mesh) {
        // Another species showing the mesh keeps it and destroys it in turn.
        int32_t heir = -1;
        for (uint32_t s = 0; s < VEK_CLASSIC_SPECIES && heir < 0; ++s)
            if (s != species && r->scene_meshes[s].mesh == slot->mesh) heir = (int32_t)s;
        if (heir >= 0)
            r->scene_meshes[heir].owns_mesh = 1;
        else
            NimbraScene_MeshDestroy(slot->mesh);
    }
    // Clears attempted as well, so the species can be loaded again, and drops the pointer to a
    // mesh that may be gone.
    std::memset(slot, 0, sizeof *slot);
}

bool VekFlightRenderer_UsesSceneModels(const VekFlightRenderer* r) { return r && r->scene_models; }

void VekFlightRenderer_SceneRequestReload(VekFlightRenderer* r)
{
    if (r) r->reload_all = 1;
}

void VekFlightRenderer_SceneRequestReloadOne(VekFlightRenderer* r, uint32_t species)
{
    // One species is remembered at a time; a second request before the next consume replaces the
    // first.
    if (r && species < VEK_CLASSIC_SPECIES) r->reload_species = (uint16_t)species;
}

// Drops pending requests and always returns false: the meshes in use stay as they are. Clearing
// both fields makes a request log once and not in every frame.
bool VekFlightRenderer_SceneConsumeReload(VekFlightRenderer* r, NimbraCommandBuffer*, const VekSnapshot*)
{
    if (!r) return false;
    if (r->reload_all || r->reload_species != VEK_FLIGHT_NO_RELOAD_SPECIES)
        Nimbra_LogInfo(kCategory, "model reload deferred until the next mission generation");
    r->reload_all = 0;
    r->reload_species = VEK_FLIGHT_NO_RELOAD_SPECIES;
    return false;
}

bool VekFlightRenderer_SceneSpeciesInfo(const VekFlightRenderer* r, uint32_t species, VekSceneSpeciesInfo* out)
{
    if (!r || !out || species >= VEK_CLASSIC_SPECIES) return false;
    std::memset(out, 0, sizeof *out);
    const VekSceneSpeciesMesh& slot = r->scene_meshes[species];
    out->species = (uint16_t)species;
    // High byte attempted, low byte loaded: 0x0000 is untried, 0x0100 tried and failed, 0x0101
    // ready. The mesh counts below stay 0 without a mesh.
    out->state = (uint16_t)(slot.attempted << 8 | slot.loaded);
    if (const NimbraSceneMesh* m = slot.mesh) {
        out->primitives = m->primitive_count;
        out->materials = m->material_count;
        out->variants = m->variant_count;
        out->vertices = m->vertex_count;
        out->indices = m->index_count;
        out->opaque_indices = m->opaque_count;
        out->mask_indices = m->mask_count;
        out->blend_indices = m->blend_count;
    }
    // The path and names are filled even when the species is not loaded; whichever is not found
    // stays an empty string.
    const VekFlightAssetModelRow* row =
        r->source ? VekFlightAssets_Find(r->source->catalog, (int16_t)species) : nullptr;
    if (row) std::snprintf(out->model_path, sizeof out->model_path, "%s", row->path);
    const char* symbolic = vek_species_symbolic_name((int32_t)species);
    const char* display = vek_species_display_name((int32_t)species);
    if (symbolic) std::snprintf(out->symbolic_name, sizeof out->symbolic_name, "%s", symbolic);
    if (display) std::snprintf(out->display_name, sizeof out->display_name, "%s", display);
    return true;
}

// --- Instances --------------------------------------------------------------------------

void VekFlightRenderer_BuildInstance(const VekFlightRenderer* r, NimbraSceneMeshInstance* out,
                                     const VekSceneSpeciesMesh* slot, const VekSnapshotFlight* object,
                                     const float vp[16], const float eye[3], const int32_t camera_origin[3],
                                     const VekFlightMotionHistory* history, int32_t object_index, bool is_static,
                                     const NimbraSceneMeshTable* mesh_table, const int32_t render_size[2])
{
    if (!out) return;
    // Cleared before the checks, so an instance that cannot be built has a null mesh.
    // VekFlightRenderer_WarmupInstance tests for that.
    std::memset(out, 0, sizeof *out);
    if (!slot || !slot->mesh || !object) return;
    const NimbraSceneMesh* mesh = slot->mesh;
    VekFlightObjectView v;
    VekFlightObject_View(object, &v);
    out->mesh = mesh;
    out->mesh_table = mesh_table;
    out->cull = mesh->single_sided ? 2 : 0;

    int32_t world[3];
    position_of(object, world);
    float pos[3];
    NimbraWorld_LocalI32(camera_origin, world, pos);
    const bool bolt = projectile(v.type);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // A bolt without a usable travel direction falls through to the ordinary orientation matrix,
    // so the model matrix is filled in either case.
    if (!bolt || !projectile_matrix(out->model, slot, v.orientation, pos, eye ? eye : zero, vp, render_size))
        VekRenderMath_Mat4FromQuaternionTranslation(out->model, v.orientation, pos, kScale);

    // Starting from the current matrix means no motion of the object itself. That stands for
    // statics, the target display, the warm-up and frames without history.
    std::memcpy(out->previous_model, out->model, sizeof out->model);
    if (history && history->previous && !is_static && object_index >= 0 && object_index < VEK_SNAPSHOT_MAX_FLIGHTS) {
        const int32_t match = history->match[object_index];
        const VekSnapshot* prev = history->previous;
        if (match >= 0 && match < (int32_t)prev->counts[VEK_SNAPSHOT_FLIGHTS]) {
            const VekSnapshotFlight* p = &prev->flights[match];
            int32_t pw[3];
            position_of(p, pw);
            float ppos[3];
            // The previous position is taken relative to the current camera origin, not the old
            // one, so both matrices share one space and a moved origin does not show up as object
            // motion.
            NimbraWorld_LocalI32(camera_origin, pw, ppos);
            if (bolt) {
                // Only the translation goes back a frame. The bolt's axes and width depend on the
                // eye, so rebuilding them for the old frame would mix that turning and stretching
                // into its motion.
                out->previous_model[3] = ppos[0];
                out->previous_model[7] = ppos[1];
                out->previous_model[11] = ppos[2];
            } else {
                VekRenderMath_Mat4FromQuaternionTranslation(out->previous_model, p->orientation, ppos, kScale);
            }
        } else {
            // History exists but this object has no valid match in it, as when it has just
            // appeared. The flag tells that apart from an object that stood still, whose matrices
            // are equal too.
            out->no_history = 1;
        }
    }

    // A variant past the end takes the last one: with 3 variants, 5 becomes 2. The zero count is
    // tested first because count - 1 would wrap.
    out->variant = mesh->variant_count == 0 ? 0u
                   : v.variant < mesh->variant_count ? v.variant
                                                     : mesh->variant_count - 1;
    if (bolt) {
        out->velocity_stamp = 1;
        out->flags = 3;
        if (r && r->source && r->source->scene_models) out->shading_value = r->source->projectile_emissive_strength;
    }
}

void VekFlightRenderer_SceneSubmit(VekFlightRenderer* r, const VekSnapshot* s, const float vp[16],
                                   const VekFlightRenderCamera* camera, const VekFlightMotionHistory* history)
{
    if (!r || !r->scene || !r->scene_models || !s || !vp || !camera) return;
    float planes[4][4];
    VekFlightRenderer_BuildFrustumPlanes(planes, vp);
    const bool shadows = r->shadows.mode != 0;
    const float* eye = camera->scene.eye;
    // Hands out the component tables afresh. The scene still reads them when it records the frame,
    // so this must not run again between a submit and that recording.
    r->scene_tables_used = 0;

    // A flight adds at most one key and the loop stops at the array's size, so the array cannot
    // overflow.
    uint32_t keys[VEK_SNAPSHOT_MAX_FLIGHTS];
    uint32_t key_count = 0;
    const uint32_t flights = std::min<uint32_t>(s->counts[VEK_SNAPSHOT_FLIGHTS], VEK_SNAPSHOT_MAX_FLIGHTS);
    for (uint32_t i = 0; i < flights && s->flights; ++i) {
        VekFlightObjectView v;
        VekFlightObject_View(&s->flights[i], &v);
        if (v.type == VEK_FLIGHT_TYPE_COMPONENT && v.parent_species == 0) continue;
        if (v.type > 7 && v.type != VEK_FLIGHT_TYPE_COMPONENT && v.type != VEK_FLIGHT_TYPE_TRAINING_GATE) continue;
        const uint32_t species = shown_species(v);
        if (species >= VEK_CLASSIC_SPECIES || v.not_drawn) continue;
        const VekSceneSpeciesMesh* slot = &r->scene_meshes[species];
        // Tested before culling, so an unprepared species is reported even when the object is out
        // of view.
        if (!slot->loaded || !slot->mesh) {
            report_unprepared(r, species);
            continue;
        }
        // The followed craft seen from inside. It is left out of the picture, but like an object
        // outside the frustum it still casts its shadow.
        const bool own = v.slot == s->camera.followed_handle && !s->camera.external_camera && s->camera.pilot_view != 2;
        float pos[3];
        NimbraWorld_LocalI32(camera->origin, v.position, pos);
        const bool outside = VekFlightRenderer_SphereOutsideFrustum(planes, pos, slot->mesh->radius * kScale);
        if (!outside && !own)
            keys[key_count++] = VekFlightRenderer_DrawKey(species, i);
        else if (shadows && !projectile(v.type))
            keys[key_count++] = VekFlightRenderer_DrawKey(species, i) + VEK_FLIGHT_SHADOW_ONLY_KEY;
    }
    std::qsort(keys, key_count, sizeof keys[0], VekFlightRenderer_CmpDrawKey);
    for (uint32_t k = 0; k < key_count; ++k) {
        // The low 15 bits of a key give back the snapshot index, and the shadow-only mark is a
        // separate bit that is tested on its own.
        const uint32_t index = keys[k] & 0x7FFFu;
        const bool shadow_only = (keys[k] & VEK_FLIGHT_SHADOW_ONLY_KEY) != 0;
        const VekSnapshotFlight* o = &s->flights[index];
        VekFlightObjectView v;
        VekFlightObject_View(o, &v);
        const VekSceneSpeciesMesh* slot = &r->scene_meshes[shown_species(v)];
        NimbraSceneMeshTable* table = nullptr;
        // Tables are handed out in draw order. Once all 192 are used, the remaining objects are
        // submitted with a null table.
        if (needs_table(s, v, slot->mesh) && r->scene_tables_used < VEK_FLIGHT_SCENE_TABLES) {
            table = &r->scene_tables[r->scene_tables_used++];
            VekFlightMesh_BuildmeshTable(slot->rotations, o, s, table);
        }
        NimbraSceneMeshInstance instance;
        VekFlightRenderer_BuildInstance(r, &instance, slot, o, vp, eye, camera->origin, history, (int32_t)index, false,
                                        table, r->frame_render_size);
        if (shadow_only)
            NimbraScene_AddShadowCaster(r->scene, &instance);
        else
            NimbraScene_AddMeshInstance(r->scene, &instance);
    }

    // Static objects: inside the frustum an instance, outside a shadow caster when
    // shadows are on; never history, never a component table.
    key_count = 0;
    uint32_t static_keys[VEK_SNAPSHOT_MAX_STATICS];
    const uint32_t statics = std::min<uint32_t>(s->counts[VEK_SNAPSHOT_STATICS], VEK_SNAPSHOT_MAX_STATICS);
    VekSnapshotFlight scratch;
    for (uint32_t j = 0; j < statics && s->statics; ++j) {
        // Statics are numbered after the flights: with 20 flights, static 3 is object 23. The
        // returned object may lie in scratch, which the next call receives again, so it is used up
        // within the iteration and fetched anew after the sort.
        const VekSnapshotFlight* o = VekFlightMesh_ClassicObject(s, s->counts[VEK_SNAPSHOT_FLIGHTS] + j, &scratch);
        if (!o || o->species >= VEK_CLASSIC_SPECIES) continue;
        const VekSceneSpeciesMesh* slot = &r->scene_meshes[o->species];
        if (!slot->loaded || !slot->mesh) {
            report_unprepared(r, o->species);
            continue;
        }
        int32_t world[3];
        position_of(o, world);
        float pos[3];
        NimbraWorld_LocalI32(camera->origin, world, pos);
        if (!VekFlightRenderer_SphereOutsideFrustum(planes, pos, slot->mesh->radius * kScale))
            static_keys[key_count++] = VekFlightRenderer_DrawKey(o->species, j);
        else if (shadows)
            static_keys[key_count++] = VekFlightRenderer_DrawKey(o->species, j) + VEK_FLIGHT_SHADOW_ONLY_KEY;
    }
    std::qsort(static_keys, key_count, sizeof static_keys[0], VekFlightRenderer_CmpDrawKey);
    for (uint32_t k = 0; k < key_count; ++k) {
        const uint32_t index = static_keys[k] & 0x7FFFu;
        const VekSnapshotFlight* o = VekFlightMesh_ClassicObject(s, s->counts[VEK_SNAPSHOT_FLIGHTS] + index, &scratch);
        if (!o) continue;
        NimbraSceneMeshInstance instance;
        VekFlightRenderer_BuildInstance(r, &instance, &r->scene_meshes[o->species], o, vp, eye, camera->origin,
                                        nullptr, -1, true, nullptr, r->frame_render_size);
        if (static_keys[k] & VEK_FLIGHT_SHADOW_ONLY_KEY)
            NimbraScene_AddShadowCaster(r->scene, &instance);
        else
            NimbraScene_AddMeshInstance(r->scene, &instance);
    }
}

bool VekFlightRenderer_WarmupInstance(const VekFlightRenderer* r, uint32_t species, bool bolt, const float vp[16],
                                     NimbraSceneMeshInstance* out)
{
    if (!r || !out || species >= VEK_CLASSIC_SPECIES) return false;
    const VekSceneSpeciesMesh* slot = &r->scene_meshes[species];
    if (!slot->loaded || !slot->mesh || slot->mesh->index_count == 0) return false;
    VekSnapshotFlight object;
    std::memset(&object, 0, sizeof object);
    object.species = (uint8_t)species;
    object.type = bolt ? VEK_FLIGHT_TYPE_PROJECTILE : VEK_FLIGHT_TYPE_STATIC;
    object.orientation[0] = 1.0f;
    object.craft_state = 255;
    // Whole in front of a camera at the origin looking along +z.
    object.z = (int32_t)std::ceil(slot->mesh->radius * kScale * 3.0f) + 16;
    const int32_t origin[3] = {0, 0, 0};
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    // The output size is 0 while the sized resources are missing; 1 x 1 then goes to the bolt
    // width calculation.
    const int32_t size[2] = {r->output_width > 0 ? r->output_width : 1, r->output_height > 0 ? r->output_height : 1};
    VekFlightRenderer_BuildInstance(r, out, slot, &object, vp, eye, origin, nullptr, -1, true, nullptr, size);
    return out->mesh != nullptr;
}

bool VekFlightRenderer_SceneAddPipInstance(VekFlightRenderer* r, NimbraScene* pip_scene, const VekSnapshot* s,
                                           const VekSnapshotFlight* object, const float vp[16], const float eye[3])
{
    if (!r || !r->scene_models || !pip_scene || !s || !object || !vp) return false;
    VekFlightObjectView v;
    VekFlightObject_View(object, &v);
    const uint32_t species = shown_species(v);
    if (species >= VEK_CLASSIC_SPECIES) return false;
    const VekSceneSpeciesMesh* slot = &r->scene_meshes[species];
    if (!slot->loaded || !slot->mesh) {
        report_unprepared(r, species);
        return false;
    }
    if (slot->mesh->index_count == 0) {
        Nimbra_RequestFatalError(kAssetError, "prepared PIP scene mesh has no triangles");
        return false;
    }
    // The entry behind the 192 of the main scene, so the two never overwrite each other. There is
    // just one: a second object in the same frame would replace the table the first instance
    // points to. It is built without asking needs_table.
    NimbraSceneMeshTable* table = &r->scene_tables[VEK_FLIGHT_SCENE_TABLES];
    VekFlightMesh_BuildmeshTable(slot->rotations, object, s, table);
    int32_t origin[3];
    // The object is its own origin, so its local position is 0. The view-projection and eye passed
    // in must therefore be relative to the object, not to the main camera's origin.
    position_of(object, origin);
    const int32_t size[2] = {VEK_FLIGHT_PIP_WIDTH, VEK_FLIGHT_PIP_HEIGHT};
    NimbraSceneMeshInstance instance;
    VekFlightRenderer_BuildInstance(r, &instance, slot, object, vp, eye, origin, nullptr, -1, false, table, size);
    NimbraScene_AddMeshInstance(pip_scene, &instance);
    return true;
}
