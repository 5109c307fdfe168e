/*
 * Loads classic ship and projectile models into GPU buffers, one slot per species, and works out
 * the values each drawn object needs from them. EnsureSpeciesMesh converts model bytes and has
 * UploadSlot fill the slot; for projectiles, ProjectileShapeBytes can assemble bytes from the
 * built-in tables. The slot is the shared state: its size code, rotations and line levels outlive
 * the converted mesh and are read again while drawing. For an object, the table builders turn the
 * snapshot's component records into a transform, visibility and shading values per component,
 * while BuildmeshVs fills the vertex uniforms. ReleaseSpeciesMesh empties a slot so that it can be
 * loaded again.
 */
#include "remaster/flight/vek_flight_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_number.h"
#include "platform/nimbra_render.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_object.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"
#include "assets/vek_flight_assets.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/vek_recovered_data.h"

namespace {

constexpr uint32_t kUsageVertex = 1, kUsageIndex = 2, kUsageStorage = 8;
constexpr float kTwoPi = 6.28318530717958647692f;

// Negative means not worked out yet. LineFloorMultiplier stores only values from 0 to 4, so the
// marker cannot be mistaken for a result.
float s_line_floor = -1.0f;

// A full turn is 65536 steps. The unsigned cast keeps the angle from 0 up to just under two pi:
// 16384 is a quarter turn, and -16384 reads as 49152, three quarters of a turn.
float angle_of(int16_t level) { return (float)(uint16_t)level * kTwoPi / 65536.0f; }

// The starting state for both table builders: every component at rest and visible, with array1
// holding the highlight, array2 the markings and array3 the emissive value. The builders then
// overwrite single components.
void identity_entry(NimbraSceneMeshTable* entry, float highlight, float markings, float emissive)
{
    std::memset(entry, 0, sizeof(*entry));
    for (uint32_t c = 0; c < VEK_CLASSIC_COMPONENTS; c++) {
        VekRenderMath_Mat3x4Identity(entry->components[c]);
        entry->visibility[c] = 1.0f;
        entry->array1[c] = highlight;
        entry->array2[c] = markings;
        entry->array3[c] = emissive;
    }
}

// Passes the rotation as one vector, the axis scaled by the angle. The component's matrix is
// replaced, not multiplied, so when two records name the same component the later rotation wins.
void rotate_component(NimbraSceneMeshTable* entry, uint32_t c, const float axis[3], const float pivot[3], float angle)
{
    const float rotation[3] = {axis[0] * angle, axis[1] * angle, axis[2] * angle};
    VekRenderMath_Mat3x4RotationAboutPivot(entry->components[c], rotation, pivot);
}

// The object's component records that lie inside the snapshot's component list.
uint32_t component_records(const VekSnapshot* snapshot, const VekSnapshotFlight* object,
                           const VekSnapshotComponent** first)
{
    *first = nullptr;
    if (!snapshot || !snapshot->components || !object->component_count) return 0;
    const uint32_t total = snapshot->counts[VEK_SNAPSHOT_COMPONENTS];
    if (object->first_component >= total) return 0;
    uint32_t count = object->component_count;
    // The start was checked against the total above, so the subtraction cannot wrap. With 10
    // records in the list, a start of 8 and a count of 5 give 2.
    if (count > total - object->first_component) count = total - object->first_component;
    *first = snapshot->components + object->first_component;
    return count;
}

// Returns false so that a caller can report the error and leave in one statement.
bool fail(const char* phase)
{
    Nimbra_RequestFatalRendererError(phase);
    return false;
}

// Has two kinds of failure: null means the buffer could not be created, while a buffer with
// uploaded false exists but was not filled. In the second case the caller still owns it and must
// see that it is destroyed.
NimbraBuffer* make_buffer(NimbraCommandBuffer* cmd, const void* data, uint32_t size, uint32_t usage,
                          const char* what, uint32_t species, bool* uploaded)
{
    NimbraBuffer* buffer = VekFlightRenderer_CreateBuffer(size, usage);
    *uploaded = false;
    if (!buffer) return nullptr;
    char name[64];
    std::snprintf(name, sizeof(name), "flight.species[%u].%s", species, what);
    Nimbra_GpuDebugNameBuffer(buffer, name);
    *uploaded = VekFlightRenderer_UploadToBuffer(cmd, buffer, data, size);
    return buffer;
}

}  // namespace

float VekFlightMesh_BoundingRadius(const VekShipModelMesh* mesh)
{
    if (!mesh) return 0.0f;
    float v[3];
    for (int c = 0; c < 3; c++) {
        float lo = mesh->bounds_min[c], hi = mesh->bounds_max[c];
        // Keeps the bound farther from zero on each axis, sign included; the sign drops out in the
        // squares below.
        v[c] = std::fabs(lo) > std::fabs(hi) ? lo : hi;
    }
    // The factors match the model scale in BuildmeshVs: 0.5 normally and 0.5 * 4 = 2 for size code
    // 2. Bounds of -30..20 in x, 0 in y and -40..10 in z give a length of 50, so the radius is 25,
    // or 100 with size code 2.
    float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 0.5f;
    return mesh->size_code == 2 ? r * 4.0f : r;
}

// Fills a zeroed slot from a converted mesh. On failure the slot can be left partly filled; the
// buffers and arrays it still holds are freed by ReleaseSpeciesMesh. The mesh, line and decal
// parts are each skipped when the model has none.
bool VekFlightMesh_UploadSlot(VekClassicSpeciesMesh* slot, NimbraCommandBuffer* cmd, uint32_t species,
                              const VekShipModelMesh* mesh)
{
    bool up = false;
    if (mesh->mesh_vertex_count && mesh->mesh_index_count) {
        slot->mesh_vertex_buffer = make_buffer(cmd, mesh->mesh_vertices, 68 * mesh->mesh_vertex_count,
                                               kUsageVertex, "vbo", species, &up);
        // Unlike the line and decal pairs below, mesh buffers made before a failure stay in the
        // slot until it is released.
        if (!slot->mesh_vertex_buffer) return fail("classic flight mesh buffer creation");
        if (!up) return fail("classic flight mesh upload");
        slot->mesh_index_buffer = make_buffer(cmd, mesh->mesh_indices, 2 * mesh->mesh_index_count, kUsageIndex,
                                              "ibo", species, &up);
        if (!slot->mesh_index_buffer) return fail("classic flight mesh buffer creation");
        if (!up) return fail("classic flight mesh upload");
    }
    if (mesh->line_vertex_count && mesh->line_index_count) {
        // Starts false because the second buffer is attempted only when the first was created and
        // filled.
        bool up_b = false;
        slot->line_vertex_buffer = make_buffer(cmd, mesh->line_vertices, 64 * mesh->line_vertex_count,
                                               kUsageVertex, "line_vbo", species, &up);
        if (slot->line_vertex_buffer && up)
            slot->line_index_buffer = make_buffer(cmd, mesh->line_indices, 2 * mesh->line_index_count, kUsageIndex,
                                                  "line_ibo", species, &up_b);
        if (!slot->line_vertex_buffer || !up || !slot->line_index_buffer || !up_b) {
            Nimbra_DestroyBuffer(slot->line_vertex_buffer);
            Nimbra_DestroyBuffer(slot->line_index_buffer);
            // Nulled after being destroyed, or ReleaseSpeciesMesh would destroy the same buffers a
            // second time.
            slot->line_vertex_buffer = slot->line_index_buffer = nullptr;
            return fail("classic flight line upload");
        }
        // Set only once both buffers are filled, so a nonzero count implies that they exist.
        slot->line_index_count = mesh->line_index_count;
        if (mesh->line_lod_count) {
            slot->line_lods = (VekClassicLineLod*)std::malloc(mesh->line_lod_count * sizeof(VekClassicLineLod));
            if (!slot->line_lods) return fail("classic flight line metadata allocation");
            // A copy is needed because EnsureSpeciesMesh frees the converted mesh right after this
            // function returns.
            std::memcpy(slot->line_lods, mesh->line_lods, mesh->line_lod_count * sizeof(VekClassicLineLod));
            slot->line_lod_count = mesh->line_lod_count;
        }
    }
    if (mesh->decal_record_count && mesh->decal_vertex_count) {
        bool up_b = false;
        // Decals go into storage buffers, not vertex buffers: 32 bytes per record and 8 bytes per
        // vertex.
        slot->decal_record_buffer = make_buffer(cmd, mesh->decal_records, 32 * mesh->decal_record_count,
                                                kUsageStorage, "decal_records_sb", species, &up);
        if (slot->decal_record_buffer && up)
            slot->decal_vertex_buffer = make_buffer(cmd, mesh->decal_vertices, 8 * mesh->decal_vertex_count,
                                                    kUsageStorage, "decal_verts_sb", species, &up_b);
        if (!slot->decal_record_buffer || !up || !slot->decal_vertex_buffer || !up_b) {
            Nimbra_DestroyBuffer(slot->decal_record_buffer);
            Nimbra_DestroyBuffer(slot->decal_vertex_buffer);
            slot->decal_record_buffer = slot->decal_vertex_buffer = nullptr;
            return fail("classic flight decal upload");
        }
        slot->decal_record_count = mesh->decal_record_count;
        slot->decal_vertex_count = mesh->decal_vertex_count;
    }
    slot->mesh_index_count = mesh->mesh_index_count;
    slot->mesh_vertex_count = mesh->mesh_vertex_count;
    slot->size_code = mesh->size_code;
    slot->radius = VekFlightMesh_BoundingRadius(mesh);
    // Capped at the number of components in a mesh table, so a model with more keeps only the
    // first ones.
    uint32_t rotations = mesh->component_count < VEK_CLASSIC_COMPONENTS ? mesh->component_count
                                                                        : VEK_CLASSIC_COMPONENTS;
    if (rotations) {
        slot->rotations = (VekClassicComponentRotation*)std::malloc(rotations * sizeof(VekClassicComponentRotation));
        if (!slot->rotations) return fail("classic flight rotation metadata allocation");
        std::memcpy(slot->rotations, mesh->components, rotations * sizeof(VekClassicComponentRotation));
        slot->rotation_count = rotations;
        // One rotating component is enough to mark the whole slot.
        for (uint32_t i = 0; i < rotations; i++)
            if (slot->rotations[i].has_rotation) slot->has_rotation = 1;
    }
    return true;
}

// Tries each species once. A ready slot returns at once, and a failed one keeps returning false
// without converting again until ReleaseSpeciesMesh clears it.
bool VekFlightRenderer_EnsureSpeciesMesh(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, uint32_t species,
                                         const uint8_t* bytes, uint32_t length, bool projectile)
{
    if (!renderer || species >= VEK_CLASSIC_SPECIES) return false;
    VekClassicSpeciesMesh* slot = &renderer->classic_meshes[species];
    if (slot->ready) return true;
    if (slot->attempted) return false;
    // Both flags are set before any work. Ownership lets a release free whatever a failed upload
    // left behind, and the attempt counts even when no bytes were given, so a call with empty
    // input also uses up the one try.
    slot->owns_buffers = 1;
    slot->attempted = 1;
    if (!bytes || !length) return false;
    VekShipModelMesh mesh;
    const float angle = renderer->source ? renderer->source->smooth_angle_degrees : 0.0f;
    bool ok = projectile ? VekShipModelConverter_BuildLaser(bytes, length, &mesh)
                         : VekShipModelConverter_Build(bytes, length, angle, &mesh);
    if (!ok) return false;
    // A projectile is made of lines and a ship of triangles, so each is refused without its own
    // kind. The converted mesh already exists here and has to be freed on this path too.
    if (projectile ? (!mesh.line_vertex_count || !mesh.line_index_count)
                   : (!mesh.mesh_vertex_count || !mesh.mesh_index_count)) {
        VekShipModelConverter_Free(&mesh);
        return false;
    }
    char group[48];
    std::snprintf(group, sizeof(group), "Flight species[%u] load", species);
    Nimbra_GpuDebugPush(cmd, group);
    ok = VekFlightMesh_UploadSlot(slot, cmd, species, &mesh);
    if (ok) slot->ready = 1;
    Nimbra_GpuDebugPop(cmd);
    // Freed whether or not the upload worked, so nothing in the slot may point into the mesh.
    VekShipModelConverter_Free(&mesh);
    return ok;
}

// Writes a table of 6-byte entries followed by the shapes, and returns the total length or 0. An
// entry is a 4-byte distance and a 2-byte offset counted from the entry itself. Three shapes of
// 100, 80 and 60 bytes start at 18, 118 and 198, so their offsets are 18, 112 and 186 and the
// length is 258.
uint32_t VekFlightMesh_ProjectileShapeBytes(uint32_t species, uint8_t* out, uint32_t capacity)
{
    // A larger species would be cut to 16 bits by the cast below and find another species' shape.
    if (!out || species > 0xFFFF) return 0;
    uint16_t kind = 0;
    const VekProjectileLevel* levels = vek_laser_species_poly((uint16_t)species, &kind);
    if (!levels) return 0;
    // The built-in tables hold three levels, the last at the last distance.
    uint32_t count = 0;
    while (count < 3 && levels[count].shape && levels[count].size) {
        // The count is raised before the loop ends, so the closing level is included.
        if (levels[count++].distance == VEKSHIP_LAST_DISTANCE) break;
    }
    if (!count || levels[count - 1].distance != VEKSHIP_LAST_DISTANCE) return 0;
    // Summed in 64 bits so that large sizes cannot wrap around and pass the capacity test. Nothing
    // is written before that test.
    uint64_t length = 6u * count;
    for (uint32_t i = 0; i < count; i++) length += levels[i].size;
    if (length > capacity) return 0;
    uint32_t at = 6 * count;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t entry = 6 * i, offset = at - entry;
        // The offset field has only 16 bits. Earlier entries may already be written at this point,
        // so the buffer's contents mean nothing when 0 is returned.
        if (offset > 0xFFFF) return 0;
        const uint32_t d = (uint32_t)levels[i].distance;
        // Shifting out single bytes, lowest first, gives the same layout whatever the byte order
        // of the machine.
        for (int b = 0; b < 4; b++) out[entry + b] = (uint8_t)(d >> (8 * b));
        out[entry + 4] = (uint8_t)(offset & 0xFF);
        out[entry + 5] = (uint8_t)(offset >> 8);
        std::memcpy(out + at, levels[i].shape, levels[i].size);
        at += levels[i].size;
    }
    return at;
}

void VekFlightRenderer_ReleaseSpeciesMesh(VekClassicSpeciesMesh* slot)
{
    if (!slot) return;
    if (slot->owns_buffers) {
        Nimbra_DestroyBuffer(slot->mesh_vertex_buffer);
        Nimbra_DestroyBuffer(slot->mesh_index_buffer);
        Nimbra_DestroyBuffer(slot->line_vertex_buffer);
        Nimbra_DestroyBuffer(slot->line_index_buffer);
        Nimbra_DestroyBuffer(slot->decal_record_buffer);
        Nimbra_DestroyBuffer(slot->decal_vertex_buffer);
        std::free(slot->line_lods);
        std::free(slot->rotations);
    }
    // Also clears the ready and attempted flags, which is what permits a new load. A slot that
    // does not own its buffers just forgets them.
    std::memset(slot, 0, sizeof(*slot));
}

// Numbers flights and statics as one list, flights first: with 20 flights, index 23 is static 3. A
// flight is returned in place, whereas a static is rewritten as a flight in scratch, so that
// result lasts only until scratch is reused and needs a non-null scratch.
const VekSnapshotFlight* VekFlightMesh_ClassicObject(const VekSnapshot* snapshot, uint32_t index,
                                                     VekSnapshotFlight* scratch)
{
    if (!snapshot) return nullptr;
    const uint32_t flights = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
    if (index < flights) return snapshot->flights ? &snapshot->flights[index] : nullptr;
    const uint32_t s = index - flights;
    if (!scratch || !snapshot->statics || s >= snapshot->counts[VEK_SNAPSHOT_STATICS]) return nullptr;
    const VekSnapshotStatic& st = snapshot->statics[s];
    // Only statics of types 8 to 11 that have a model flag are presented as objects; others give
    // null.
    if (st.type < 8 || st.type > 11 || !st.model_flag) return nullptr;
    // Flight fields that a static does not supply are left at 0.
    std::memset(scratch, 0, sizeof(*scratch));
    scratch->type = VEK_FLIGHT_TYPE_STATIC;
    scratch->slot = st.index;
    scratch->species = st.species;
    scratch->x = st.x, scratch->y = st.y, scratch->z = st.z;
    std::memcpy(scratch->orientation, st.orientation, sizeof(scratch->orientation));
    scratch->highlight = st.highlight;
    scratch->first_component = st.first_component;
    scratch->component_count = st.component_count;
    return scratch;
}

float VekFlightMesh_EmissiveforMesh(uint8_t type)
{
    return type == VEK_FLIGHT_TYPE_PROJECTILE || type == VEK_FLIGHT_TYPE_PROJECTILE2 ? 2.0f : 1.0f;
}

// Works from general to particular: values for the whole object, then exceptions for single
// components, then the snapshot's component records. Without an object or a snapshot the table is
// a plain visible model with markings on.
void VekFlightMesh_BuildclassicMeshTable(const VekClassicSpeciesMesh* slot, const VekSnapshotFlight* object,
                                         const VekSnapshot* snapshot, int32_t mode, NimbraSceneMeshTable* entry)
{
    if (!entry) return;
    if (!object || !snapshot) {
        identity_entry(entry, 0.0f, 1.0f, 1.0f);
        return;
    }
    VekFlightObjectView view;
    VekFlightObject_View(object, &view);
    const bool component_object = view.type == VEK_FLIGHT_TYPE_COMPONENT;
    // A component object is a part of another craft, so the species test below has to look at the
    // parent.
    const uint32_t species = component_object ? view.parent_species : view.species;
    // Only highlight codes 1 and 3 in mode 0 pass through; any other code or mode starts from 0.
    const uint8_t base = (mode == 0 && (view.highlight == 1 || view.highlight == 3)) ? view.highlight : 0;
    identity_entry(entry, (float)base, snapshot->draw_markings ? 1.0f : 0.0f, VekFlightMesh_EmissiveforMesh(view.type));
    // For species 17 in a nonzero state, components of mesh type 2 lose their markings while the
    // rest keep them.
    if (snapshot->draw_markings && species == 17 && slot && view.state != 0) {
        for (uint32_t c = 0; c < slot->rotation_count && c < VEK_CLASSIC_COMPONENTS; c++)
            if (slot->rotations[c].mesh_type == 2) entry->array2[c] = 0.0f;
    }
    if (component_object) {
        // Leaves just the object's own part visible. The records below can hide a component but
        // never show one, so the other parts stay hidden.
        for (uint32_t c = 0; c < VEK_CLASSIC_COMPONENTS; c++) entry->visibility[c] = c == view.component ? 1.0f : 0.0f;
    }
    if (!slot || !slot->rotation_count) return;
    const VekSnapshotComponent* records;
    const uint32_t count = component_records(snapshot, object, &records);
    const uint32_t limit = slot->rotation_count < VEK_CLASSIC_COMPONENTS ? slot->rotation_count : VEK_CLASSIC_COMPONENTS;
    // The same factor that scales the model in BuildmeshVs. Dividing by it turns an offset into
    // model units: 100 becomes 200 at 0.5 and 50 at 2.
    const float k = slot->size_code == 2 ? 2.0f : 0.5f;
    const bool pip_target = snapshot->cockpit.pip_target != 0xFFFF;
    for (uint32_t i = 0; i < count; i++) {
        const VekSnapshotComponent& r = records[i];
        const uint32_t c = r.mesh_index;
        // The limit is the number of rotations in the slot, so this also guards the rotations
        // lookup further down.
        if (c >= limit) continue;
        if (!(r.flags & 0x01)) entry->visibility[c] = 0.0f;
        // Raises a single component to 2, above the object's own value only in modes where that
        // value is 0 or for highlight code 3 as an override.
        if ((r.flags & 0x04) && ((mode == 0 && view.highlight == 3) || (mode == 1 && pip_target)))
            entry->array1[c] = 2.0f;
        // This flag wins over the ordinary rotation flag: the component turns about the y axis
        // with a pivot from the record, and the slot's axis and pivot are ignored.
        if (r.flags & 0x08) {
            const float axis[3] = {0.0f, 1.0f, 0.0f};
            const float pivot[3] = {0.0f, (float)r.training_offset / k, 0.0f};
            rotate_component(entry, c, axis, pivot, angle_of(r.level));
        } else if ((r.flags & 0x02) && slot->rotations[c].has_rotation) {
            rotate_component(entry, c, slot->rotations[c].axis, slot->rotations[c].pivot, angle_of(r.level));
        }
    }
}

// The counterpart that takes the rotations directly and sets neither highlight nor markings. A
// non-null rotations array must hold VEK_CLASSIC_COMPONENTS entries, since that is the only bound
// on the index. A null snapshot simply yields no records.
void VekFlightMesh_BuildmeshTable(const VekClassicComponentRotation* rotations, const VekSnapshotFlight* object,
                                  const VekSnapshot* snapshot, NimbraSceneMeshTable* entry)
{
    if (!entry) return;
    identity_entry(entry, 0.0f, 0.0f, 1.0f);
    if (!object) return;
    VekFlightObjectView view;
    VekFlightObject_View(object, &view);
    if (view.type == VEK_FLIGHT_TYPE_COMPONENT)
        for (uint32_t c = 0; c < VEK_CLASSIC_COMPONENTS; c++) entry->visibility[c] = c == view.component ? 1.0f : 0.0f;
    const VekSnapshotComponent* records;
    const uint32_t count = component_records(snapshot, object, &records);
    for (uint32_t i = 0; i < count; i++) {
        const VekSnapshotComponent& r = records[i];
        const uint32_t c = r.mesh_index;
        if (c >= VEK_CLASSIC_COMPONENTS) continue;
        if (!(r.flags & 0x01)) entry->visibility[c] = 0.0f;
        if ((r.flags & 0x02) && rotations && rotations[c].has_rotation)
            rotate_component(entry, c, rotations[c].axis, rotations[c].pivot, angle_of(r.level));
    }
    // For species 4, the component of mesh type 7 turns the entire model. This runs after the loop
    // above because it is applied on top of each component's own rotation.
    if (view.species != 4 || !rotations) return;
    for (uint32_t c = 0; c < VEK_CLASSIC_COMPONENTS; c++) {
        if (rotations[c].mesh_type != 7) continue;
        for (uint32_t i = 0; i < count; i++) {
            const VekSnapshotComponent& r = records[i];
            if (r.mesh_index != c) continue;
            // A hidden component turns nothing, and level 0 would be no rotation at all.
            if ((r.flags & 0x01) && r.level != 0) {
                // The angle is negated: level 16384 turns the model by minus a quarter turn about
                // y.
                const float turn[3] = {0.0f, -angle_of(r.level), 0.0f};
                const float origin[3] = {0.0f, 0.0f, 0.0f};
                float rot[12];
                VekRenderMath_Mat3x4RotationAboutPivot(rot, turn, origin);
                for (uint32_t t = 0; t < VEK_CLASSIC_COMPONENTS; t++) {
                    const float* m = entry->components[t];
                    // A separate result is needed because each output row reads all three rows of
                    // the old matrix.
                    float out[12];
                    for (int row = 0; row < 3; row++) {
                        for (int col = 0; col < 4; col++) {
                            float v = rot[row * 4 + 0] * m[col] + rot[row * 4 + 1] * m[4 + col] +
                                      rot[row * 4 + 2] * m[8 + col];
                            // The 3x4 matrices leave out the bottom row 0, 0, 0, 1, so the outer
                            // translation enters only in the last column.
                            if (col == 3) v += rot[row * 4 + 3];
                            out[row * 4 + col] = v;
                        }
                    }
                    std::memcpy(entry->components[t], out, sizeof(out));
                }
            }
            // Only the first record of this component counts, and the break after it likewise ends
            // the search at the first component of type 7.
            break;
        }
        break;
    }
}

// Fills the vertex uniforms for one object. Every input may be null: the block is zeroed first,
// and a missing object or position falls back to no rotation at the origin.
void VekFlightMesh_BuildmeshVs(VekClassicMeshVs* out, const VekClassicSpeciesMesh* slot,
                               const VekSnapshotFlight* object, const VekSnapshot* snapshot,
                               const float camera_relative[3], const float view_projection[16])
{
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    if (view_projection) std::memcpy(out->view_projection, view_projection, sizeof(out->view_projection));
    const float scale = slot && slot->size_code == 2 ? 2.0f : 0.5f;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float* at = camera_relative ? camera_relative : zero;
    // The quaternion has its real part first, so this is no rotation.
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    VekRenderMath_Mat4FromQuaternionTranslation(out->model, object ? object->orientation : identity, at, scale);
    out->training_gate = object && object->type == VEK_FLIGHT_TYPE_TRAINING_GATE ? 1.0f : 0.0f;
    if (snapshot) {
        out->gouraud = snapshot->gouraud ? 1.0f : 0.0f;
        std::memcpy(out->light_direction, snapshot->light_direction, sizeof(out->light_direction));
    }
    // For a rotation times a uniform scale, the transpose divided by the squared scale is the
    // inverse. At scale 2 a matrix entry of 2r becomes 0.5r.
    const float s2 = scale * scale;
    for (int k = 0; k < 3; k++) {
        out->normal_rows[k][0] = out->model[k] / s2;
        out->normal_rows[k][1] = out->model[4 + k] / s2;
        out->normal_rows[k][2] = out->model[8 + k] / s2;
    }
    std::memcpy(out->camera_relative, at, sizeof(out->camera_relative));
}

// Takes the first level that reaches the distance, which relies on the levels being sorted from
// near to far. With limits 100, 400 and 1000, a distance of 250 picks the second; 5000 lies beyond
// them all and gets the last. Null means the slot has no levels.
const VekClassicLineLod* VekFlightMeshCommon_PickLineLod(const VekClassicSpeciesMesh* slot, float distance)
{
    if (!slot || !slot->line_lods || !slot->line_lod_count) return nullptr;
    for (uint32_t i = 0; i < slot->line_lod_count; i++)
        if (slot->line_lods[i].max_distance >= distance) return &slot->line_lods[i];
    return &slot->line_lods[slot->line_lod_count - 1];
}

// Reads the environment on the first call and keeps the result, so later changes to the variable
// have no effect.
float VekFlightMesh_LineFloorMultiplier(void)
{
    if (s_line_floor < 0.0f) {
        float value = 0.5f;
        const char* text = std::getenv("VEK_LINE_FLOOR_MUL");
        double parsed = 0.0;
        // Unset, empty, unreadable or NaN text leaves 0.5; otherwise -1 becomes 0 and 9 becomes 4.
        // NaN needs its own test because both comparisons of the clamp are false for it and it
        // would be stored.
        if (text && *text && Nimbra_ParseAsciiDouble(text, std::strlen(text), &parsed) && !std::isnan(parsed))
            value = parsed < 0.0 ? 0.0f : (parsed > 4.0 ? 4.0f : (float)parsed);
        s_line_floor = value;
    }
    return s_line_floor;
}
