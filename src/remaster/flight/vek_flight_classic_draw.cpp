/*
 * Draws the flight's craft as classic meshes and lines, into the main view or into a single-object
 * target. Main passes collect the visible snapshot objects as sorted keys, then walk the keys and
 * rebind pipelines, decals, buffers and tint only when they change. Explosions become a pool of
 * point lights, and each mesh draw gets its own cut of that pool. Positions are relative to the
 * eye in the main view and to the object itself in the single draws, so the view-projection passed
 * in must share that origin. For a single object the mesh draw comes before the line draw, which
 * reuses its bindings.
 */
#include "remaster/flight/vek_flight_classic_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "remaster/flight/vek_flight_mesh.h"
#include "remaster/flight/vek_flight_object.h"
#include "remaster/flight/vek_flight_point_lights.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"

namespace {

// Room for one key per flight and static. Positions in this combined range must fit 16 bits, since
// the draw loops read them back from a key's low half.
constexpr uint32_t kMaxDrawn = VEK_SNAPSHOT_MAX_FLIGHTS + VEK_SNAPSHOT_MAX_STATICS;
// Distance a light covers per unit of intensity: an explosion of intensity 3 reaches 3 x 64 = 192
// units beyond a craft's radius.
constexpr float kReach = 64.0f;
const float kExplosionColour[3] = {1.0f, 0.75f, 0.3f};
const float kIonExplosionColour[3] = {0.6f, 0.4f, 1.0f};
constexpr uint8_t kIonExplosionSpecies = 132;

// Stage argument of the bind calls. Each stage numbers its slots on its own, so vertex slot 0 and
// fragment slot 0 are different bindings.
enum : int32_t { kVertexStage = 0, kFragmentStage = 1 };

// Fragment uniform slot 0, copied byte for byte, so field order and size have to match what the
// shaders read; the pad brings it to 16 bytes.
struct FragmentBlock {
    float tint;
    float pixel_scale;
    float floor_multiplier;
    float pad;
};

// Vertex uniform slot 1 of the line pipelines. The mesh pipelines get their light block in the
// same slot, so whichever pass runs must bind its own block there before drawing.
struct LineBlock {
    float pixel_to_clip[2];
    float pixel_scale;
    float floor_multiplier;
};

// Yields exactly -1, 0 or 1, which is why callers may compare tints with != and use 2 as a value
// that matches none.
float tint_of(uint8_t code) { return code == 1 ? -1.0f : (code == 2 ? 1.0f : 0.0f); }

// Size code 2 gives 2, every other code 0.5. The light cull turns this into a factor of 1 / (2 x
// scale): 0.25 for size code 2, otherwise 1.
float model_scale(const VekClassicSpeciesMesh* slot) { return slot->size_code == 2 ? 2.0f : 0.5f; }

// The species whose mesh an object shows: a blown-off component's parent species
// (0 for none), its own otherwise.
uint32_t drawn_species(const VekFlightObjectView& view)
{
    return view.type == VEK_FLIGHT_TYPE_COMPONENT ? view.parent_species : view.species;
}

// The viewer's own craft seen from inside the cockpit is not drawn.
bool own_craft_inside(const VekSnapshot* snapshot, const VekSnapshotFlight* object, uint32_t index)
{
    if (index >= snapshot->counts[VEK_SNAPSHOT_FLIGHTS]) return false;  // statics always show
    if (object->slot != snapshot->camera.followed_handle) return false;
    // Pilot view 2 keeps the craft visible even without the external camera.
    return !snapshot->camera.external_camera && snapshot->camera.pilot_view != 2;
}

void relative_position(const VekSnapshot* snapshot, const int32_t origin[3], const VekSnapshotFlight* object,
                       float out[3])
{
    (void)snapshot;
    const int32_t at[3] = {object->x, object->y, object->z};
    NimbraWorld_LocalI32(origin, at, out);
}

// Draw keys of the candidates, sorted by species then index.
uint32_t collect(VekFlightRenderer* r, const VekSnapshot* snapshot, const float view_projection[16], bool lines,
                 uint32_t* keys)
{
    float planes[4][4];
    // The planes are tested against eye-relative centres below, so the matrix must not contain the
    // eye's translation.
    VekFlightRenderer_BuildFrustumPlanes(planes, view_projection);
    const int32_t origin[3] = {snapshot->camera.eye_x, snapshot->camera.eye_y, snapshot->camera.eye_z};
    const uint32_t total = (uint32_t)snapshot->counts[VEK_SNAPSHOT_FLIGHTS] + snapshot->counts[VEK_SNAPSHOT_STATICS];
    uint32_t n = 0;
    // One index runs over the flights first and the statics after them. The same index goes into
    // the key and later selects the object and its mesh table entry.
    for (uint32_t i = 0; i < total && n < kMaxDrawn; i++) {
        VekSnapshotFlight scratch;
        const VekSnapshotFlight* object = VekFlightMesh_ClassicObject(snapshot, i, &scratch);
        if (!object) continue;
        VekFlightObjectView view;
        VekFlightObject_View(object, &view);
        const uint32_t species = drawn_species(view);
        if (species >= VEK_CLASSIC_SPECIES || view.not_drawn) continue;
        if (lines) {
            // Blown-off components get no lines; they appear in the mesh pass only, with their
            // parent's mesh.
            if (view.type == VEK_FLIGHT_TYPE_COMPONENT) continue;
        } else {
            // Parent species 0 means the component has no parent mesh to show.
            if (view.type == VEK_FLIGHT_TYPE_COMPONENT && species == 0) continue;
            if (view.type > 5 && view.type != VEK_FLIGHT_TYPE_TRAINING_GATE && view.type != VEK_FLIGHT_TYPE_COMPONENT)
                continue;
        }
        const VekClassicSpeciesMesh* slot = &r->classic_meshes[species];
        if (!slot->ready) continue;
        // The line buffers are checked here, so the line pass can bind them without asking again.
        // The mesh buffers are not checked here, and the mesh pass tests them itself.
        if (lines && (!slot->line_vertex_buffer || !slot->line_index_buffer || !slot->line_index_count)) continue;
        if (own_craft_inside(snapshot, object, i)) continue;
        float centre[3];
        relative_position(snapshot, origin, object, centre);
        if (VekFlightRenderer_SphereOutsideFrustum(planes, centre, slot->radius)) continue;
        keys[n++] = VekFlightRenderer_DrawKey(species, i);
    }
    // Sorting puts equal species next to each other, which is what lets the draw loops skip
    // repeated decal and buffer bindings.
    std::qsort(keys, n, sizeof(uint32_t), VekFlightRenderer_CmpDrawKey);
    return n;
}

void bind_common(VekFlightRenderer* r, NimbraRenderPass* pass)
{
    Nimbra_BindStorageBuffer(pass, kVertexStage, 0, r->mesh_table_buffer);
    Nimbra_BindTextureSampler(pass, kFragmentStage, 0, r->material_lut, r->point_clamp);
    Nimbra_BindTextureSampler(pass, kFragmentStage, 1, r->palette_lut, r->point_clamp);
}

void bind_decals(VekFlightRenderer* r, NimbraRenderPass* pass, const VekClassicSpeciesMesh* slot)
{
    // Both buffers are needed for decals. With either one missing, the mesh table fills both slots
    // so that neither is left unbound or keeps the previous species' decals.
    const bool marked = slot->decal_record_buffer && slot->decal_vertex_buffer;
    Nimbra_BindStorageBuffer(pass, kFragmentStage, 0, marked ? slot->decal_record_buffer : r->mesh_table_buffer);
    Nimbra_BindStorageBuffer(pass, kFragmentStage, 1, marked ? slot->decal_vertex_buffer : r->mesh_table_buffer);
}

void bind_fragment(NimbraRenderPass* pass, float tint, float pixel_scale)
{
    const FragmentBlock block = {tint, pixel_scale, VekFlightMesh_LineFloorMultiplier(), 0.0f};
    Nimbra_BindUniformData(pass, kFragmentStage, 0, &block, sizeof(block));
}

void bind_vs(NimbraRenderPass* pass, const VekClassicSpeciesMesh* slot, const VekSnapshotFlight* object,
             const VekSnapshot* snapshot, const float at[3], const float view_projection[16], uint32_t entry)
{
    VekClassicMeshVs vs;
    VekFlightMesh_BuildmeshVs(&vs, slot, object, snapshot, at, view_projection);
    // Set after the build so that the caller's entry is the one that reaches the shader.
    vs.table_index = entry;
    Nimbra_BindUniformData(pass, kVertexStage, 0, &vs, sizeof(vs));
}

// Output pixels per line of a 240-line picture: a height of 1080 gives 4.5.
float main_pixel_scale(const VekFlightRenderer* r) { return (float)r->output_height / 240.0f; }

float pip_pixel_scale(const VekSnapshot* snapshot, int32_t height)
{
    // The target display's reference height; 240 when the snapshot gives none.
    const float reference = 240.0f;
    (void)snapshot;
    return (float)height * 2.0f / reference;
}

// The per-object bindings both main-view passes make: the tint block when the tint
// changes, and the vertex block at the object's camera-relative position `at`.
void bind_object(VekFlightRenderer* r, NimbraRenderPass* pass, const VekSnapshot* snapshot, const int32_t origin[3],
                 const VekClassicSpeciesMesh* slot, const VekSnapshotFlight* object, uint8_t tint_code,
                 uint32_t index, const float view_projection[16], float* tint, float at[3])
{
    const float object_tint = tint_of(tint_code);
    // The caller's tint mirrors the block currently bound, so a run of equally tinted objects
    // binds it once. Whoever binds another block or pipeline has to reset that value.
    if (object_tint != *tint) {
        *tint = object_tint;
        bind_fragment(pass, *tint, main_pixel_scale(r));
    }
    // The position is also handed back through at, which the mesh pass needs for its light cull
    // and the line pass for its level of detail.
    relative_position(snapshot, origin, object, at);
    bind_vs(pass, slot, object, snapshot, at, view_projection, index);
}

}  // namespace

// Turns the snapshot's explosions into lights positioned relative to camera_origin and returns how
// many were written. They are taken in snapshot order; once capacity is reached, later explosions
// give no light. Missing input gives 0.
uint32_t VekFlightClassicLights_BuildPool(const VekSnapshot* snapshot, const int32_t camera_origin[3],
                                          VekClassicLight* pool, uint32_t capacity)
{
    if (!snapshot || !camera_origin || !pool || !snapshot->flights) return 0;
    uint32_t n = 0;
    const uint32_t flights = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
    for (uint32_t i = 0; i < flights && n < capacity; i++) {
        VekFlightObjectView view;
        VekFlightObject_View(&snapshot->flights[i], &view);
        if (view.type != VEK_FLIGHT_TYPE_EXPLOSION) continue;
        VekClassicLight& light = pool[n++];
        NimbraWorld_LocalI32(camera_origin, view.position, light.position);
        light.intensity = (float)VekFlightPointLights_SourceexplosionIntensity(view.species, view.stage, view.size);
        const float* colour = view.species == kIonExplosionSpecies ? kIonExplosionColour : kExplosionColour;
        std::memcpy(light.colour, colour, sizeof(light.colour));
        light.reach = kReach;
    }
    return n;
}

// Fills block with the lights that reach a sphere at position, which must use the same origin as
// the pool. Lights are taken in pool order until the block is full, not by distance. The block is
// cleared first, so missing input or a scale that is not positive leaves a count of 0.
void VekFlightClassicLights_CullForCraft(const VekClassicLight* pool, uint32_t count, const float position[3],
                                         float radius, float scale, VekClassicLightBlock* block)
{
    if (!block) return;
    std::memset(block, 0, sizeof(*block));
    if (!pool || !position || !(scale > 0.0f)) return;
    const float k = 1.0f / (2.0f * scale);
    for (uint32_t i = 0; i < count && block->count < VEK_CLASSIC_LIGHTS_PER_CRAFT; i++) {
        const VekClassicLight& l = pool[i];
        const float dx = l.position[0] - position[0], dy = l.position[1] - position[1],
                    dz = l.position[2] - position[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Kept while the light's range touches the craft's sphere: intensity 2, reach 64 and
        // radius 10 keep it up to and including 138 units.
        if (distance > l.intensity * l.reach + radius) continue;
        float* out = block->lights[block->count++];
        out[0] = l.position[0], out[1] = l.position[1], out[2] = l.position[2];
        out[3] = l.intensity * k;
        out[4] = l.colour[0], out[5] = l.colour[1], out[6] = l.colour[2];
        // The squared, scaled reach: with reach 64, a scale of 0.5 gives k = 1 and 4096, a scale
        // of 2 gives k = 0.25 and 256.
        out[7] = (l.reach * k) * (l.reach * k);
    }
}

// Draws the visible meshes of the main view. Returns before binding anything when the mesh
// pipeline does not exist.
void VekFlightRenderer_ClassicDrawPass(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                       const VekSnapshot* snapshot, const float view_projection[16])
{
    if (!r || !pass || !snapshot || !view_projection) return;
    NimbraGraphicsPipeline* pipeline = r->pipelines[VEK_FLIGHT_PIPELINE_MESH];
    if (!pipeline) return;
    Nimbra_GpuDebugMarker(cmd, "Mesh + lines + decals");
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    bind_common(r, pass);
    // Bound up front because bind_object binds a block only on a change; a first object with tint
    // 0 would otherwise draw without one.
    float tint = 0.0f;
    bind_fragment(pass, tint, main_pixel_scale(r));
    const int32_t origin[3] = {snapshot->camera.eye_x, snapshot->camera.eye_y, snapshot->camera.eye_z};
    // Static and refilled on every call, so two calls must not overlap.
    static VekClassicLight pool[VEK_CLASSIC_LIGHT_POOL];
    const uint32_t lights = VekFlightClassicLights_BuildPool(snapshot, origin, pool, VEK_CLASSIC_LIGHT_POOL);
    uint32_t keys[kMaxDrawn];
    const uint32_t n = collect(r, snapshot, view_projection, false, keys);
    // No species can equal this start value, because a species read from a key has at most 16
    // bits; the first draw therefore binds everything.
    uint32_t decal_species = 0xFFFFFFFF, buffer_species = 0xFFFFFFFF;
    for (uint32_t k = 0; k < n; k++) {
        // Species in the high half, snapshot index in the low half: key 196615 is species 3, index
        // 7.
        const uint32_t species = keys[k] >> 16, index = keys[k] & 0xFFFF;
        const VekClassicSpeciesMesh* slot = &r->classic_meshes[species];
        // Skipped before any binding, so the remembered species still describe what is bound.
        if (!slot->mesh_vertex_buffer || !slot->mesh_index_buffer || !slot->mesh_index_count) continue;
        VekSnapshotFlight scratch;
        // Needs no null test: collect made this key only after the same lookup returned an object.
        const VekSnapshotFlight* object = VekFlightMesh_ClassicObject(snapshot, index, &scratch);
        VekFlightObjectView view;
        VekFlightObject_View(object, &view);
        float at[3];
        bind_object(r, pass, snapshot, origin, slot, object, view.tint, index, view_projection, &tint, at);
        VekClassicLightBlock block;
        // Must follow bind_object, which writes at. The light block is bound for every object
        // because it depends on the position as well as the species.
        VekFlightClassicLights_CullForCraft(pool, lights, at, slot->radius, model_scale(slot), &block);
        Nimbra_BindUniformData(pass, kVertexStage, 1, &block, sizeof(block));
        if (species != decal_species) {
            bind_decals(r, pass, slot);
            decal_species = species;
        }
        if (species != buffer_species) {
            Nimbra_BindVertexBuffer(pass, 0, slot->mesh_vertex_buffer, 0);
            Nimbra_BindIndexBuffer(pass, slot->mesh_index_buffer, 0, 0);
            buffer_species = species;
        }
        Nimbra_DrawIndexed(pass, slot->mesh_index_count, 0, 0);
    }
}

// Draws the visible line models of the main view. Projectiles prefer the bolt pipeline and
// everything else the line pipeline; if only one exists, it serves both.
void VekFlightRenderer_LinesDrawPass(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                     const VekSnapshot* snapshot, const float view_projection[16])
{
    if (!r || !pass || !snapshot || !view_projection) return;
    NimbraGraphicsPipeline* line = r->pipelines[VEK_FLIGHT_PIPELINE_LINE];
    NimbraGraphicsPipeline* bolt = r->pipelines[VEK_FLIGHT_PIPELINE_BOLT_LINE];
    if (!line && !bolt) return;
    Nimbra_GpuDebugMarker(cmd, "Lines + bolts");
    uint32_t keys[kMaxDrawn];
    const uint32_t n = collect(r, snapshot, view_projection, true, keys);
    if (!n) return;
    const int32_t origin[3] = {snapshot->camera.eye_x, snapshot->camera.eye_y, snapshot->camera.eye_z};
    NimbraGraphicsPipeline* bound = nullptr;
    uint32_t decal_species = 0xFFFFFFFF;
    float tint = 2.0f;  // none bound yet
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t species = keys[k] >> 16, index = keys[k] & 0xFFFF;
        const VekClassicSpeciesMesh* slot = &r->classic_meshes[species];
        VekSnapshotFlight scratch;
        const VekSnapshotFlight* object = VekFlightMesh_ClassicObject(snapshot, index, &scratch);
        VekFlightObjectView view;
        VekFlightObject_View(object, &view);
        const bool projectile = view.type == VEK_FLIGHT_TYPE_PROJECTILE || view.type == VEK_FLIGHT_TYPE_PROJECTILE2;
        NimbraGraphicsPipeline* want = projectile ? (bolt ? bolt : line) : (line ? line : bolt);
        if (want != bound) {
            Nimbra_BindGraphicsPipeline(pass, want);
            bound = want;
            // A new pipeline takes the shared bindings again.
            bind_common(r, pass);
            // Clip space spans 2 units across the target, so 2 / size is one pixel: 2 / 1920 for a
            // width of 1920. A size of 0 counts as 1 to avoid dividing by zero.
            const LineBlock block = {{2.0f / (float)(r->output_width > 0 ? r->output_width : 1),
                                      2.0f / (float)(r->output_height > 0 ? r->output_height : 1)},
                                     main_pixel_scale(r), VekFlightMesh_LineFloorMultiplier()};
            Nimbra_BindUniformData(pass, kVertexStage, 1, &block, sizeof(block));
            // Forgetting the species and the tint makes the code below bind the decals and the
            // tint block again for the new pipeline.
            decal_species = 0xFFFFFFFF;
            tint = 2.0f;
        }
        if (species != decal_species) {
            bind_decals(r, pass, slot);
            decal_species = species;
        }
        float at[3];
        bind_object(r, pass, snapshot, origin, slot, object, view.tint, index, view_projection, &tint, at);
        Nimbra_BindVertexBuffer(pass, 0, slot->line_vertex_buffer, 0);
        Nimbra_BindIndexBuffer(pass, slot->line_index_buffer, 0, 0);
        // Clip-space w of the object's origin: the fourth row of the view-projection.
        const float* w = view_projection + 12;
        const float distance = w[0] * at[0] + w[1] * at[1] + w[2] * at[2] + w[3];
        // Without a level the whole index buffer is drawn; otherwise only the level's range of it.
        const VekClassicLineLod* level = VekFlightMeshCommon_PickLineLod(slot, distance);
        if (level) Nimbra_DrawIndexed(pass, level->index_count, level->first_index, 0);
        else Nimbra_DrawIndexed(pass, slot->line_index_count, 0, 0);
    }
}

// Draws one object's mesh into a target of its own, with the object at the origin. Neither the
// frustum nor the followed craft is checked, so the object is drawn even where the main view would
// leave it out.
void VekFlightRenderer_ClassicDrawSingle(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                         const VekSnapshot* snapshot, const VekSnapshotFlight* object,
                                         const float view_projection[16], int32_t target_width,
                                         int32_t target_height)
{
    (void)target_width;
    if (!r || !pass || !snapshot || !object || !view_projection) return;
    VekFlightObjectView view;
    VekFlightObject_View(object, &view);
    const uint32_t species = drawn_species(view);
    if (species >= VEK_CLASSIC_SPECIES) return;
    const VekClassicSpeciesMesh* slot = &r->classic_meshes[species];
    NimbraGraphicsPipeline* pipeline = r->pipelines[VEK_FLIGHT_PIPELINE_MESH_1X];
    if (!slot->ready || !pipeline) return;
    Nimbra_GpuDebugMarker(cmd, "PIP classic mesh");
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    bind_common(r, pass);
    bind_fragment(pass, tint_of(view.tint), pip_pixel_scale(snapshot, target_height));
    bind_decals(r, pass, slot);
    const float origin_f[3] = {0.0f, 0.0f, 0.0f};
    // The mesh table entry for this view: the dedicated index when it is set, otherwise the one
    // equal to the table count, and never below 0.
    const int32_t entry = r->mesh_table_pip_index >= 0 ? r->mesh_table_pip_index : r->mesh_table_count;
    bind_vs(pass, slot, object, snapshot, origin_f, view_projection, (uint32_t)(entry > 0 ? entry : 0));
    static VekClassicLight pool[VEK_CLASSIC_LIGHT_POOL];
    // The pool is built around the object, so the cull below measures distances from the zero
    // position.
    const int32_t around[3] = {object->x, object->y, object->z};
    const uint32_t lights = VekFlightClassicLights_BuildPool(snapshot, around, pool, VEK_CLASSIC_LIGHT_POOL);
    VekClassicLightBlock block;
    VekFlightClassicLights_CullForCraft(pool, lights, origin_f, slot->radius, model_scale(slot), &block);
    Nimbra_BindUniformData(pass, kVertexStage, 1, &block, sizeof(block));
    // Tested only after the shared bindings, so a species without a mesh still leaves the tables,
    // tint, decals and vertex block in place for its lines.
    if (!slot->mesh_vertex_buffer || !slot->mesh_index_buffer || !slot->mesh_index_count) return;
    Nimbra_BindVertexBuffer(pass, 0, slot->mesh_vertex_buffer, 0);
    Nimbra_BindIndexBuffer(pass, slot->mesh_index_buffer, 0, 0);
    Nimbra_DrawIndexed(pass, slot->mesh_index_count, 0, 0);
}

// Draws the lines of the same object over its mesh. It binds only the pipeline, the line block and
// the line buffers; the tables, decals, tint and vertex block 0 are those ClassicDrawSingle left
// on the pass, so that call has to come first for the same object.
void VekFlightRenderer_LinesDrawSingle(VekFlightRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                       const VekSnapshot* snapshot, const VekSnapshotFlight* object,
                                       const float view_projection[16], int32_t target_width, int32_t target_height)
{
    (void)cmd;
    if (!r || !pass || !snapshot || !object || !view_projection) return;
    VekFlightObjectView view;
    VekFlightObject_View(object, &view);
    const uint32_t species = drawn_species(view);
    if (species >= VEK_CLASSIC_SPECIES) return;
    const VekClassicSpeciesMesh* slot = &r->classic_meshes[species];
    if (!slot->ready || !slot->line_vertex_buffer || !slot->line_index_buffer || !slot->line_index_count) return;
    const bool projectile = view.type == VEK_FLIGHT_TYPE_PROJECTILE || view.type == VEK_FLIGHT_TYPE_PROJECTILE2;
    NimbraGraphicsPipeline* pipeline =
        r->pipelines[projectile ? VEK_FLIGHT_PIPELINE_BOLT_LINE_1X : VEK_FLIGHT_PIPELINE_LINE_1X];
    if (!pipeline) return;
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    const LineBlock block = {{2.0f / (float)(target_width > 0 ? target_width : 1),
                              2.0f / (float)(target_height > 0 ? target_height : 1)},
                             pip_pixel_scale(snapshot, target_height), VekFlightMesh_LineFloorMultiplier()};
    Nimbra_BindUniformData(pass, kVertexStage, 1, &block, sizeof(block));
    Nimbra_BindVertexBuffer(pass, 0, slot->line_vertex_buffer, 0);
    Nimbra_BindIndexBuffer(pass, slot->line_index_buffer, 0, 0);
    // With the object at the origin, the clip-space w reduces to the last matrix element, so no
    // dot product is needed as in the main pass.
    const VekClassicLineLod* level = VekFlightMeshCommon_PickLineLod(slot, view_projection[15]);
    if (level) Nimbra_DrawIndexed(pass, level->index_count, level->first_index, 0);
    else Nimbra_DrawIndexed(pass, slot->line_index_count, 0, 0);
}
