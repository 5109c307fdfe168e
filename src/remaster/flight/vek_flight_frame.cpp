/*
 * Turns a flight snapshot into a rendered frame in two steps. PrepareFrame warms the mission's
 * assets, updates look-up tables and motion history, sets up the main scene and draws the target
 * display; RenderFrame then renders the main scene and, with scene models on, applies bloom.
 * Between the two the renderer holds the snapshot pointer, because the pass hooks read it while
 * the scene renders. Skybox work is keyed on the battle id and mesh work on the mission load
 * generation, so most calls find nothing to load. With scene models off, the classic passes draw
 * the craft from the before-opaque hook; with them on, craft are submitted as scene instances.
 */
#include "remaster/flight/vek_flight_frame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/image_cache.h"
#include "assets/vek_flight_assets.h"
#include "game/vek_recovered_data.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/flight/vek_flight_billboards.h"
#include "remaster/flight/vek_flight_classic_draw.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_hyperstars.h"
#include "remaster/flight/vek_flight_object.h"
#include "remaster/flight/vek_flight_pbr.h"
#include "remaster/flight/vek_flight_point_lights.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_flight_scene_models.h"
#include "remaster/flight/vek_flight_sprites.h"
#include "remaster/flight/vek_flight_stars.h"
#include "scene/billboards3d.h"
#include "scene/bloom.h"
#include "scene/directional_shadow.h"
#include "scene/scene3d.h"
#include "scene/scene_render.h"
#include "services/vek_snapshot.h"

// A quarter turn about the x axis. Read by rows it takes (x, y, z) to (x, z, -y); the determinant
// is +1, so the sky is turned but not mirrored.
const float k_vek_world_to_cube[9] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};

namespace {

constexpr const char* kCategory = "vek.flight";
constexpr const char* kAssetError = "Flight Asset Error";
constexpr uint64_t kSkyboxLimit = 64ull * 1024 * 1024;
// Longest skybox path in characters, without the terminator; path buffers are one byte larger.
constexpr uint32_t kSkyboxPathMax = 1023;
// The projectile range is inclusive at both ends: 137 to 154, 18 species.
constexpr uint32_t kFirstProjectile = 137;
constexpr uint32_t kLastProjectile = 154;
// The one projectile species that may have no shape; an empty shape for another one in the range
// is a fatal asset error.
constexpr uint32_t kOptionalProjectile = 150;
// Object handles from this value up name statics: 0x3805 is the static whose index is 5. Lower
// handles are flight slots.
constexpr uint16_t kStaticHandle = 0x3800;
constexpr uint32_t kProjectileShapeCapacity = 64 * 1024;

// Not null: the setter puts the built-in function back when it is given null, so warm_classic
// calls this without a test.
VekFlightProjectileShapeFn s_projectile_shapes = VekFlightMesh_ProjectileShapeBytes;

// The format goes straight to snprintf, so it must be a literal with exactly one unsigned
// conversion for the value. Text beyond 511 characters is cut.
void asset_error(const char* format, uint32_t value)
{
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    Nimbra_RequestFatalError(kAssetError, text);
}

// Clamps the snapshot's count to the given capacity, so an oversized count shortens a loop instead
// of running past a fixed array.
uint32_t count_of(const VekSnapshot* s, int32_t part, uint32_t cap)
{
    const uint32_t n = s->counts[part];
    return n < cap ? n : cap;
}

bool is_flight(const VekSnapshot* s) { return s && s->scene_kind == VEK_SCENE_FLIGHT; }

// The classic species whose meshes the VEK95 models need, with archive sharing.
bool warm_classic(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    // Two stages: the model species listed by the snapshot, read through the asset source, then
    // the whole projectile range from the shape function. With a null species list the first stage
    // does nothing and the projectiles are still built.
    const uint32_t count = count_of(s, VEK_SNAPSHOT_MODEL_SPECIES, VEK_SNAPSHOT_MAX_MODEL_SPECIES);
    // Each species' location pair is kept for the whole loop, because later species are compared
    // with it to find shared meshes.
    uint16_t locations[VEK_SNAPSHOT_MAX_MODEL_SPECIES][2];
    for (uint32_t k = 0; k < count && s->model_species; ++k) {
        const uint16_t species = s->model_species[k];
        // The range test must pass before the species is used as an index into classic_meshes
        // below.
        if (!VekRecoveredData_SpeciesDosModelLocation(species, locations[k]) || species >= VEK_CLASSIC_SPECIES) {
            asset_error("VEK95 original flight models: required model species %u has no loaded ShipModelData source",
                        species);
            return false;
        }
        // A species stored in the same archive entry as an earlier one shares its mesh.
        bool shared = false;
        // Looks back through the species already handled. If species 12 has the same location pair
        // as an earlier species 7 whose mesh is ready, slot 12 becomes a copy of slot 7 and no
        // model is read.
        for (uint32_t e = 0; e < k && !shared; ++e) {
            // A first word of 0xFFFF never counts as a shared location, even when two species both
            // have it.
            if (locations[e][0] == 0xFFFF || locations[e][0] != locations[k][0] || locations[e][1] != locations[k][1])
                continue;
            const uint16_t owner = s->model_species[e];
            // The same species listed twice was dealt with the first time. Without this test its
            // slot would be released and then copied from itself.
            if (owner == species) {
                shared = true;
                break;
            }
            // An owner that is not ready has nothing to lend, so the search goes on; if no other
            // entry fits, the species reads its own model.
            if (!r->classic_meshes[owner].ready) continue;
            // Released before the assignment, which would otherwise overwrite buffers this slot
            // may still own.
            VekFlightRenderer_ReleaseSpeciesMesh(&r->classic_meshes[species]);
            r->classic_meshes[species] = r->classic_meshes[owner];
            // Only one slot may own the shared buffers, or releasing both slots would release them
            // twice. A borrowing slot therefore must not be used after its owner is released; the
            // mission warm-up releases all slots together.
            r->classic_meshes[species].owns_buffers = 0;
            shared = true;
        }
        if (shared) continue;
        uint8_t* bytes = nullptr;
        size_t size = 0;
        char error[768] = "";
        if (!VekFlightAssetSource_ReadModel(r->source, species, &bytes, &size, nullptr, error, sizeof error)) {
            Nimbra_RequestFatalError(kAssetError, error);
            return false;
        }
        // The mesh builder takes a 32-bit length, so a larger size fails here instead of being cut
        // by the cast.
        const bool ok = size <= 0xFFFFFFFFu &&
                        VekFlightRenderer_EnsureSpeciesMesh(r, cmd, species, bytes, (uint32_t)size, false);
        // Freed before the result is tested, so the failure return below does not leak the model
        // bytes.
        std::free(bytes);
        if (!ok) {
            // A fatal error already raised is left standing, so a more precise message is not
            // replaced by this general one.
            if (!Nimbra_FatalErrorRequested())
                asset_error("VEK95 original flight models: ShipModelData conversion failed for species %u", species);
            return false;
        }
    }
    // One buffer serves every projectile: each pass of the loop refills it and builds the mesh
    // before the next shape is written.
    uint8_t* shape = (uint8_t*)std::malloc(kProjectileShapeCapacity);
    if (!shape) {
        Nimbra_RequestFatalRendererError("flight projectile shape allocation");
        return false;
    }
    // Failure is carried in a flag rather than returned from inside the loop, so the shape buffer
    // is freed on both outcomes.
    bool ok = true;
    for (uint32_t species = kFirstProjectile; species <= kLastProjectile && ok; ++species) {
        const uint32_t length = s_projectile_shapes(species, shape, kProjectileShapeCapacity);
        if (length == 0 && species == kOptionalProjectile) continue;
        if (length == 0 || !VekFlightRenderer_EnsureSpeciesMesh(r, cmd, species, shape, length, true)) {
            asset_error("VEK95 original flight models: built-in projectile species %u is invalid", species);
            ok = false;
        }
    }
    std::free(shape);
    return ok;
}

void upload_usage(NimbraCommandBuffer* cmd, NimbraCommandBufferUploadUsage* out)
{
    // Cleared first, so fields the query leaves untouched read as zero when the before and after
    // figures are subtracted.
    std::memset(out, 0, sizeof *out);
    Nimbra_CommandBufferGetUploadUsage(cmd, out);
}

// --- Frame settings ------------------------------------------------------------------------

// The main scene's shadow record from the renderer's settings, the sun's direction and
// the camera's world origin.
void set_shadow(VekFlightRenderer* r, const float light_direction[3], const int32_t origin[3])
{
    NimbraSceneDirectionalShadow shadow = {};
    // Enabled unconditionally; the callers test the shadow mode and skip this call when it is 0.
    shadow.enabled = 1;
    std::memcpy(shadow.light_direction, light_direction, sizeof shadow.light_direction);
    // Passed as double because a float holds whole numbers exactly only up to 16777216, while a
    // double holds every int32 coordinate.
    for (int i = 0; i < 3; ++i) shadow.origin[i] = (double)origin[i];
    const NimbraSceneShadowSettings& q = r->shadows;
    shadow.atlas_size = q.atlas_size;
    shadow.cascade_count = q.cascade_count;
    shadow.fit_mode = q.fit_mode;
    shadow.max_distance = q.max_distance;
    shadow.split_lambda = q.split_lambda;
    shadow.explicit_splits = (uint32_t)q.explicit_splits;
    shadow.splits[0] = q.split_1;
    shadow.splits[1] = q.split_2;
    shadow.splits[2] = q.split_3;
    shadow.filter_quality = q.filter_quality;
    shadow.filter_radius = q.filter_radius;
    shadow.contact_hardening = (uint32_t)q.contact_hardening;
    shadow.light_angular_radius = q.light_angular_radius_degrees;
    shadow.max_filter_radius = q.max_filter_radius;
    shadow.min_filter_radius = q.pcss_min_filter_radius;
    shadow.normal_bias = q.normal_bias_texels;
    shadow.depth_bias = q.depth_bias_texels;
    shadow.transition_fraction = q.transition_fraction;
    shadow.distance_fade_fraction = q.distance_fade_fraction;
    shadow.debug_cascades = (uint32_t)q.debug_cascades;
    NimbraScene_SetDirectionalShadow(r->scene, &shadow);
}

// The main scene's post record: SSAO and motion blur as the settings and the frame want.
void set_post(VekFlightRenderer* r, bool ssao, bool blur, float blur_strength)
{
    NimbraScenePost post = {};
    // Quality 1 gives mode 1 and any other quality gives mode 2; off is decided by the caller's
    // flag and not by the quality here.
    post.ssao_mode = !ssao ? 0 : r->ssao.quality == 1 ? 1 : 2;
    post.ssao_intensity = r->ssao.intensity;
    post.ssao_params[0] = r->ssao.power;
    post.ssao_params[1] = r->ssao.radius_view;
    post.ssao_params[2] = r->ssao.bias_view;
    post.ssao_params[3] = r->ssao.direct;
    post.ssao_debug_view = r->ssao.debug_viz;
    post.ssao_params2[0] = r->ssao.min_screen_frac;
    post.ssao_params2[1] = r->ssao.max_screen_frac;
    post.ssao_params2[2] = r->ssao.sample_jitter;
    // The fallback is the other way round from SSAO: only quality 2 gives mode 2, and any other
    // quality gives mode 1.
    post.motion_blur_mode = !blur ? 0 : r->motion_blur.quality == 2 ? 2 : 1;
    post.motion_blur_strength = blur_strength;
    post.camera_motion = r->motion_blur.camera_blur;
    post.motion_debug_view = r->motion_blur.velocity_viz;
    NimbraScene_SetPost(r->scene, &post);
}

// A scene's clustered-light settings and PBR pass block (with the SSAO terms in the main
// scene when SSAO runs); false when the light settings are refused.
bool set_lights_and_uniforms(VekFlightRenderer* r, NimbraScene* scene, const NimbraSceneCamera* camera,
                             const float light_direction[3], bool ssao)
{
    // For the main scene this must run after the scene has begun and its render size has been read
    // into frame_render_size, since the SSAO terms carry that size.
    if (!VekFlightPointLights_ConfigureScene(scene)) return false;
    VekPointLightSettings lights;
    VekFlightPointLights_GetParams(&lights);
    // With SSAO off the intensity is sent as 0 while the other terms keep their settings. The
    // target display's scene gets no SSAO block at all, as the comparison with the main scene
    // below shows.
    const VekFlightPbrSsao ssao_block = {ssao ? r->ssao.intensity : 0.0f, r->ssao.power,
                                        (float)r->frame_render_size[0], (float)r->frame_render_size[1],
                                        r->ssao.direct};
    uint8_t block[VEK_FLIGHT_PBR_BLOCK_SIZE];
    VekFlightPbr_BuildPassUniforms(block, camera, light_direction, 0, scene == r->scene ? &ssao_block : nullptr,
                                   &lights);
    NimbraScene_SetFrameUniformData(scene, 1, 1, block, sizeof block);
    // Two floats are read back from the finished block, at byte offsets 8 and 40. They are copied
    // with memcpy because the block is a plain byte array with no float alignment promised.
    float debug_a = 0.0f, adaptation = 0.0f;
    std::memcpy(&debug_a, block + 8, 4);
    std::memcpy(&adaptation, block + 40, 4);
    if (debug_a != 0.0f || adaptation == 0.0f) NimbraScene_SetPbrDebugViews(scene);
    return true;
}

// --- Target display ---------------------------------------------------------------------

bool prepare_tables_and_pip(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    // Cleared first, so a failure further down leaves no picture from an earlier frame behind.
    r->pip_texture = nullptr;
    // A static target is written into this record and the returned pointer refers to it, so it has
    // to live as long as the target is used below.
    VekSnapshotFlight target_scratch;
    const VekSnapshotFlight* target = VekFlightRenderer_PipTarget(s, &target_scratch);
    // Raw counts here, not clamped ones: a count beyond the snapshot's limits fails the frame
    // instead of drawing part of it.
    const uint32_t flights = s->counts[VEK_SNAPSHOT_FLIGHTS];
    const uint32_t statics = s->counts[VEK_SNAPSHOT_STATICS];
    if (flights > VEK_SNAPSHOT_MAX_FLIGHTS || statics > VEK_SNAPSHOT_MAX_STATICS) return false;

    // Classic mesh tables: the objects, then the target display's entry.
    const uint32_t n = r->scene_models ? flights : flights + statics;
    // Table i belongs to object i, and the target's table follows the last object. With scene
    // models off, 3 flights and 2 statics fill tables 0 to 4, the target takes table 5, and 6
    // tables are uploaded.
    VekSnapshotFlight scratch;
    for (uint32_t i = 0; i < n; ++i) {
        const VekSnapshotFlight* o = VekFlightMesh_ClassicObject(s, i, &scratch);
        if (!o) {
            // An index with no object still gets a table, built from a zeroed record, so the later
            // tables keep their positions.
            std::memset(&scratch, 0, sizeof scratch);
            o = &scratch;
        }
        VekFlightObjectView v;
        VekFlightObject_View(o, &v);
        // A component is looked up under its parent's species, so its table is built from the
        // parent's mesh.
        const uint32_t species = v.type == VEK_FLIGHT_TYPE_COMPONENT ? v.parent_species : v.species;
        const VekClassicSpeciesMesh* slot =
            species < VEK_CLASSIC_SPECIES && r->classic_meshes[species].ready ? &r->classic_meshes[species] : nullptr;
        VekFlightMesh_BuildclassicMeshTable(slot, o, s, 0, &r->mesh_tables[i]);
    }
    VekSnapshotFlight empty;
    std::memset(&empty, 0, sizeof empty);
    const VekClassicSpeciesMesh* target_slot = target && target->species < VEK_CLASSIC_SPECIES &&
                                                       r->classic_meshes[target->species].ready
                                                   ? &r->classic_meshes[target->species]
                                                   : nullptr;
    // Written even without a target, from a zeroed record, so the entry at n is valid in each
    // upload. The 1 before the table pointer sets it apart from the object tables, which pass 0.
    VekFlightMesh_BuildclassicMeshTable(target_slot, target ? target : &empty, s, 1, &r->mesh_tables[n]);
    r->mesh_table_count = (int32_t)n;
    r->mesh_table_pip_index = (int32_t)n;
    if (!VekFlightRenderer_UploadToBuffer(cmd, r->mesh_table_buffer, r->mesh_tables,
                                          (n + 1) * (uint32_t)VEK_FLIGHT_MESH_TABLE_BYTES))
        return false;

    // The target display's camera.
    float hx = s->cockpit.pip_half_angle_x, hy = s->cockpit.pip_half_angle_y;
    // Written as a negated test so that NaN is caught too. If either angle is unusable both are
    // replaced, each on its own: with main camera angles of 0.6 and 0 the result is 0.6 and 0.3.
    if (!(hx > 0.0f && hy > 0.0f)) {
        hx = s->camera.half_angle_x > 0.0f ? s->camera.half_angle_x : 0.5586f;
        hy = s->camera.half_angle_y > 0.0f ? s->camera.half_angle_y : 0.3f;
    }
    float projection[16], view[16], view_proj[16], eye[3] = {0.0f, 0.0f, 0.0f};
    VekRenderMath_Mat4PerspectiveReverseZ(projection, hx, hy, 1.0f);
    // Without a target the projection alone is the combined matrix and the eye stays at the
    // origin; the view matrix is filled and read only when there is a target.
    std::memcpy(view_proj, projection, sizeof view_proj);
    if (target) {
        VekRenderMath_BuildPipCamera(eye, view, s->cockpit.pip_eye_offset, s->cockpit.pip_orientation);
        VekRenderMath_Mat4Multiply(view_proj, projection, view);
    }
    float clear[4];
    VekFlightRenderer_PaletteLinear(s->palette[48], clear);

    // A display can be active although its target was not found, for example when the handle's
    // slot is no longer in the snapshot. That case is told apart from a switched-off display
    // below.
    const bool pip_active = s->cockpit.pip_valid && s->cockpit.pip_target != 0xFFFF;
    // The scene path needs scene models and either a target whose scene mesh is loaded or a
    // display that is off. An active display with no target found goes through the plain pass,
    // which then only clears the picture.
    bool scene_path = false;
    if (r->scene_models) {
        if (target) {
            scene_path = target->species < VEK_CLASSIC_SPECIES && r->scene_meshes[target->species].loaded;
        } else {
            scene_path = !pip_active;
        }
    }

    if (!scene_path) {
        if (!r->pipelines[VEK_FLIGHT_PIPELINE_MESH_1X] || !r->pip_color || !r->pip_depth) return false;
        Nimbra_GpuDebugPush(cmd, "Flight PIP (CMD CRT)");
        NimbraRenderPassDesc pd = {};
        pd.color_target = r->pip_color;
        pd.depth_target = r->pip_depth;
        pd.clear_color = 1;
        std::memcpy(pd.clear_value, clear, sizeof clear);
        pd.clear_depth = 1;
        // The projection uses reversed depth, where far is 0 and near is 1, so the buffer is
        // cleared to 0.
        pd.depth_clear_value = 0.0f;
        pd.command_buffer = cmd;
        pd.label = "flight.pip";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        if (!pass) {
            // Each early return after the push has to pop the debug group, or later groups would
            // nest inside it.
            Nimbra_GpuDebugPop(cmd);
            return false;
        }
        // The pass runs even when there is nothing to draw, because its clear replaces the last
        // picture.
        if (target && target_slot) {
            VekFlightRenderer_ClassicDrawSingle(r, cmd, pass, s, target, view_proj, VEK_FLIGHT_PIP_WIDTH,
                                                VEK_FLIGHT_PIP_HEIGHT);
            VekFlightRenderer_LinesDrawSingle(r, cmd, pass, s, target, view_proj, VEK_FLIGHT_PIP_WIDTH,
                                              VEK_FLIGHT_PIP_HEIGHT);
        }
        Nimbra_EndRenderPass(pass);
        Nimbra_GpuDebugPop(cmd);
        r->pip_texture = Nimbra_RenderTargetGetTexture(r->pip_color);
        return r->pip_texture != nullptr;
    }

    NimbraSceneCamera camera = {};
    std::memcpy(camera.eye, eye, sizeof eye);
    // With no target the main camera's orientation stands in, so the empty scene still gets a
    // defined view.
    std::memcpy(camera.orientation, target ? s->cockpit.pip_orientation : s->camera.orientation,
                sizeof camera.orientation);
    camera.half_angle_x = hx;
    camera.half_angle_y = hy;
    camera.near_plane = 1.0f;
    camera.viewport_width = VEK_FLIGHT_PIP_WIDTH;
    camera.viewport_height = VEK_FLIGHT_PIP_HEIGHT;
    if (!NimbraScene_Begin(r->pip_scene, &camera)) return false;
    NimbraScene_SetClearColor(r->pip_scene, clear);
    if (!NimbraScene_SetMeshSampler(r->pip_scene, r->mesh_sampler)) return false;
    // Static storage keeps the last call's contents, so the list is cleared on each use. It also
    // means this function must not run on two threads at once.
    static VekPointLightList s_pip_lights;
    std::memset(&s_pip_lights, 0, sizeof s_pip_lights);
    if (target) {
        // Lights are derived relative to the target's own position, since the display draws the
        // target around the origin.
        const int32_t origin[3] = {target->x, target->y, target->z};
        VekFlightPointLights_Derive(&s_pip_lights, s, origin);
    }
    VekFlightPointLights_Submit(r->pip_scene, &s_pip_lights, false);
    if (!set_lights_and_uniforms(r, r->pip_scene, &camera, s->light_direction, false)) return false;
    if (target && !VekFlightRenderer_SceneAddPipInstance(r, r->pip_scene, s, target, view_proj, eye)) return false;
    if (!NimbraScene_Render(r->pip_scene, cmd)) return false;
    r->pip_texture = NimbraScene_ColorTexture(r->pip_scene);
    return r->pip_texture != nullptr;
}

// The motion history of the frame (steps of the preparation), setting the motion
// context and whether this is a new flight frame.
void update_history(VekFlightRenderer* r, const VekSnapshot* prev, const VekSnapshot* cur, bool wanted, uint64_t now,
                    bool* new_frame)
{
    *new_frame = false;
    // Starts from no history, so the early tests failing leaves nothing from the last frame that
    // could be taken for valid motion.
    r->frame_history_valid = 0;
    r->frame_history.previous = nullptr;
    if (wanted && VekFlightRenderer_HistoryQualifies(prev, cur)) {
        // The previous camera is rebuilt against this frame's camera, so both matrices share one
        // origin and can be compared. frame_camera must therefore already hold the current view.
        VekFlightRenderCamera previous;
        VekRenderMath_BuildCameraAtOrigin(&previous, &prev->camera, &r->frame_camera, r->output_width,
                                          r->output_height);
        std::memcpy(r->frame_previous_view_proj, previous.view_proj, sizeof previous.view_proj);
        VekFlightRenderer_MatchObjects(prev, cur, &r->frame_history);
        r->frame_history_valid = 1;
        // The same flight frame shown again is not new motion: new_frame stays false and the time
        // stamp is kept. With a new frame at 1000000, a repeat at 1010000 and the next new frame
        // at 1031250, the interval is 31250 microseconds and not 21250.
        if (prev->flight_frame == cur->flight_frame) {
            if (!r->history_valid) {
                r->history_valid = 1;
                r->frame_interval_us = 0;
                r->last_present_us = now;
            }
        } else {
            *new_frame = true;
            if (!r->history_valid) {
                r->history_valid = 1;
                r->frame_interval_us = 0;
            } else {
                // A clock that has not moved forward gives 0 instead of wrapping to a huge
                // unsigned value; BlurScale then returns no blur.
                r->frame_interval_us = now > r->last_present_us ? now - r->last_present_us : 0;
            }
            r->last_present_us = now;
        }
        return;
    }
    // Reached when history is not wanted or the snapshots do not belong together. Timing restarts
    // here, so the next interval is measured from this frame and not across the gap.
    r->history_valid = 1;
    r->frame_interval_us = 0;
    r->last_present_us = now;
}

} // namespace

// --- Rules -------------------------------------------------------------------------------------

void VekFlightRenderer_PaletteLinear(uint32_t entry, float out[4])
{
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is ignored and
    // alpha is 1. Entry 0x00FF8000 gives red 1, green from 128/255 made linear, and blue 0.
    out[0] = VekRenderMath_SrgbToLinear((float)((entry >> 16) & 0xFF) / 255.0f);
    out[1] = VekRenderMath_SrgbToLinear((float)((entry >> 8) & 0xFF) / 255.0f);
    out[2] = VekRenderMath_SrgbToLinear((float)(entry & 0xFF) / 255.0f);
    out[3] = 1.0f;
}

float VekFlightRenderer_TemporalFrameMs(int32_t delta_us, bool* reset)
{
    // Accepts 1 microsecond to a quarter of a second: 8000 gives 8 ms. Zero, a negative value or
    // 300000 gives 16.6667 ms and asks for a history reset.
    if (delta_us >= 1 && delta_us <= 250000) return (float)delta_us / 1000.0f;
    // The flag is only ever raised here, not cleared, so the caller must set it to false first.
    // Null is allowed.
    if (reset) *reset = true;
    return 16.6667f;
}

float VekFlightRenderer_BlurScale(float shutter, uint64_t interval_us, bool paused, bool keep_blur)
{
    // The scale falls as the interval grows: a shutter of 0.5 gives 1.0 at 16000 microseconds and
    // 0.5 at 32000. An interval of 0 means no usable timing and gives no blur, which also avoids
    // the division.
    if (paused && !keep_blur) return 0.0f;
    return interval_us ? shutter * 32000.0f / (float)interval_us : 0.0f;
}

bool VekFlightRenderer_SkyVisible(uint8_t state, uint8_t sky_flag)
{
    // States 4 and 6 show the sky and 3 and 5 hide it, whatever the flag says; for the remaining
    // states the snapshot's flag decides.
    if (state == 4 || state == 6) return true;
    if (state == 3 || state == 5) return false;
    return sky_flag != 0;
}

bool VekFlightRenderer_HistoryQualifies(const VekSnapshot* prev, const VekSnapshot* cur)
{
    // A change of battle, hyperspace flag or followed craft is treated as a cut, since motion
    // measured across it would be false. The scene kind is tested on the previous snapshot only;
    // PrepareFrame has already turned away a current one that is not a flight.
    return prev && cur && prev->scene_kind == VEK_SCENE_FLIGHT && prev->battle_id == cur->battle_id &&
           prev->hyperspace.flag == cur->hyperspace.flag &&
           prev->camera.followed_handle == cur->camera.followed_handle;
}

void VekFlightRenderer_MatchObjects(const VekSnapshot* prev, const VekSnapshot* cur, VekFlightMotionHistory* h)
{
    if (!h) return;
    h->previous = prev;
    // -1 means no counterpart in the previous snapshot. The whole table is reset before the early
    // return, so no stale match survives missing data.
    for (int16_t& m : h->match) m = -1;
    if (!prev || !cur || !cur->flights || !prev->flights) return;
    const uint32_t n = count_of(cur, VEK_SNAPSHOT_FLIGHTS, VEK_SNAPSHOT_MAX_FLIGHTS);
    const uint32_t pn = count_of(prev, VEK_SNAPSHOT_FLIGHTS, VEK_SNAPSHOT_MAX_FLIGHTS);
    for (uint32_t i = 0; i < n; ++i) {
        const VekSnapshotFlight& c = cur->flights[i];
        // Objects without an identity, and components, explosions and training gates, are matched
        // by their slot; the others by identity, so they are still found after changing slot.
        const bool by_slot = c.identity == 0 || c.type == VEK_FLIGHT_TYPE_COMPONENT ||
                             c.type == VEK_FLIGHT_TYPE_EXPLOSION || c.type == VEK_FLIGHT_TYPE_TRAINING_GATE;
        for (uint32_t j = 0; j < pn; ++j) {
            const VekSnapshotFlight& p = prev->flights[j];
            // Type and species must agree under both rules. Otherwise a slot reused by a different
            // object would be given the old object's motion.
            if (p.type != c.type || p.species != c.species) continue;
            if (by_slot ? p.slot == c.slot : p.identity == c.identity) {
                h->match[i] = (int16_t)j;
                break;
            }
        }
    }
}

const VekSnapshotFlight* VekFlightRenderer_PipTarget(const VekSnapshot* s, VekSnapshotFlight* scratch)
{
    // 0xFFFF must be ruled out before the static test below, which it would pass as static index
    // 0xC7FF.
    if (!s || !scratch || !s->cockpit.pip_valid || s->cockpit.pip_target == 0xFFFF) return nullptr;
    const uint16_t handle = s->cockpit.pip_target;
    if (handle >= kStaticHandle) {
        const uint32_t index = handle - kStaticHandle;
        const uint32_t statics = count_of(s, VEK_SNAPSHOT_STATICS, VEK_SNAPSHOT_MAX_STATICS);
        for (uint32_t j = 0; j < statics && s->statics; ++j) {
            const VekSnapshotStatic& st = s->statics[j];
            // The handle names the record's index field and not its place in the array, hence the
            // search.
            if (st.index != index) continue;
            // The static is rewritten as a flight record in the caller's scratch, so callers can
            // treat both kinds alike. The clear leaves at zero the fields a static does not
            // supply, and the result lasts only as long as the scratch.
            std::memset(scratch, 0, sizeof *scratch);
            scratch->identity = st.identity;
            scratch->slot = st.index;
            scratch->type = VEK_FLIGHT_TYPE_STATIC;
            scratch->species = st.species;
            scratch->x = st.x;
            scratch->y = st.y;
            scratch->z = st.z;
            std::memcpy(scratch->orientation, st.orientation, sizeof scratch->orientation);
            scratch->highlight = st.highlight;
            scratch->craft_state = 255;
            scratch->first_component = st.first_component;
            scratch->component_count = st.component_count;
            return scratch;
        }
        return nullptr;
    }
    const uint32_t flights = count_of(s, VEK_SNAPSHOT_FLIGHTS, VEK_SNAPSHOT_MAX_FLIGHTS);
    // A flight target is returned as a pointer into the snapshot itself, without a copy, so it
    // must not outlive the snapshot.
    for (uint32_t i = 0; i < flights && s->flights; ++i)
        if (s->flights[i].slot == handle) return &s->flights[i];
    return nullptr;
}

// --- Mission assets -----------------------------------------------------------------------------

bool VekFlightRenderer_SkyboxPath(const char* prefix, const char* path, char* out, size_t size)
{
    if (!prefix || !path || !out || size == 0) return false;
    // Counts the slash but not the terminator, which is why a length equal to the buffer size is
    // refused: a 3-character prefix and a 6-character path need 10 characters and so a buffer of
    // at least 11.
    const size_t need = std::strlen(prefix) + 1 + std::strlen(path);
    if (need > kSkyboxPathMax || need >= size) {
        // A path that does not fit leaves an empty string, not a shortened name that might match
        // another file. Null arguments or a zero size leave the output untouched.
        out[0] = '\0';
        return false;
    }
    std::snprintf(out, size, "%s/%s", prefix, path);
    return true;
}

bool VekFlightRenderer_RefreshSkybox(VekFlightRenderer* r, NimbraCommandBuffer* cmd, uint8_t battle)
{
    if (!r) return false;
    // Runs on each call, even when the skybox already belongs to this battle and the function
    // returns on the next line.
    VekFlightPbr_RefreshForBattle(battle);
    if ((int32_t)battle == r->skybox_battle) return true;
    Nimbra_DestroyTexture(r->skybox);
    r->skybox = nullptr;
    // Recorded before loading, so a battle with no skybox is settled once and is not looked up
    // again each frame.
    r->skybox_battle = battle;
    const VekFlightAssetSource* source = r->source;
    // Having no catalog or no named sky is a valid state: the call succeeds and the skybox stays
    // null. Only a sky that is named and cannot be loaded is an error.
    if (!source || source->model_source != 1 || !source->catalog) return true;
    const char* sky = VekFlightAssets_Skybox(source->catalog);
    if (!sky || !sky[0]) return true;
    const char* prefix = VekFlightAssets_ContentPrefix(source->catalog);
    char path[kSkyboxPathMax + 1];
    if (!VekFlightRenderer_SkyboxPath(prefix ? prefix : "", sky, path, sizeof path)) {
        // Never a cut path: the message names the whole one.
        char text[NIMBRA_LOG_TEXT_MAX + 1];
        std::snprintf(text, sizeof text, "cannot load required ASSET/%s/%s", prefix ? prefix : "", sky);
        Nimbra_RequestFatalError(kAssetError, text);
        return false;
    }
    Nimbra_GpuDebugPush(cmd, "Flight skybox upload");
    r->skybox = NimbraImageCache_LoadCubemapKtx2Vfs(cmd, source->vfs, 0, path, kSkyboxLimit);
    Nimbra_GpuDebugPop(cmd);
    if (!r->skybox) {
        // The fixed words take 27 characters, so the extra 64 bytes leave room for the longest
        // path and the terminator.
        char text[kSkyboxPathMax + 64];
        std::snprintf(text, sizeof text, "cannot load required ASSET/%s", path);
        Nimbra_RequestFatalError(kAssetError, text);
        return false;
    }
    Nimbra_LogInfo(kCategory, "skybox loaded: %s (battle=%u)", path, (unsigned)battle);
    return true;
}

void VekFlightRenderer_SetProjectileShapeSource(VekFlightProjectileShapeFn fn)
{
    // warm_classic reads this pointer while it builds the projectile meshes, so set it before the
    // mission is warmed.
    s_projectile_shapes = fn ? fn : VekFlightMesh_ProjectileShapeBytes;
}

VekFlightProjectileShapeFn VekFlightRenderer_ProjectileShapeSource(void) { return s_projectile_shapes; }

bool VekFlightRenderer_WarmFlightSpecies(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    if (!r || !cmd || !s) return false;
    // Placed ahead of the generation test, so a pending reload is handled even when the mission
    // itself is already warm.
    VekFlightRenderer_SceneConsumeReload(r, cmd, s);
    // A mission already warmed costs only this test, but it still reports failure while a fatal
    // error is pending.
    if (s->mission_load_generation == r->warmed_generation) return !Nimbra_FatalErrorRequested();
    if (!r->source) {
        // Without a source nothing can be warmed: say so once instead of failing
        // every frame in silence.
        if (!r->missing_source_reported) {
            r->missing_source_reported = 1;
            Nimbra_RequestFatalError(kAssetError, "no flight model source: the mission's flight models cannot be "
                                                  "prepared");
        }
        return false;
    }
    NimbraCommandBufferUploadUsage before, after;
    // Taken before and after the work; the difference is what this warm-up added, since the
    // command buffer may already carry other uploads.
    upload_usage(cmd, &before);
    // Both mesh tables are emptied in full before anything is built. Classic slots may borrow each
    // other's buffers, so dropping only some of them could leave a borrower pointing at released
    // ones.
    for (uint32_t species = 0; species < VEK_CLASSIC_SPECIES; ++species) {
        VekFlightRenderer_ReleaseSpeciesMesh(&r->classic_meshes[species]);
        VekFlightRenderer_ReleaseSceneSpeciesShip(r, species);
    }
    VekFlightSpriteCache_Reset(r->sprites);
    char error[768] = "";
    const int32_t sprites = (int32_t)count_of(s, VEK_SNAPSHOT_SPRITE_SPECIES, VEK_SNAPSHOT_MAX_SPRITE_SPECIES);
    if (!VekFlightSpriteCache_Prepare(r->sprites, cmd, s->sprite_species, sprites, error, sizeof error)) {
        Nimbra_RequestFatalError(kAssetError, error);
        return false;
    }
    if (!r->source->scene_models) {
        if (!warm_classic(r, cmd, s)) return false;
    } else {
        const uint32_t count = count_of(s, VEK_SNAPSHOT_MODEL_SPECIES, VEK_SNAPSHOT_MAX_MODEL_SPECIES);
        for (uint32_t k = 0; k < count && s->model_species; ++k)
            if (!VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, s->model_species[k])) return false;
        // The projectile species are loaded whether or not the snapshot lists them, so a shot
        // fired later in the mission finds its model ready.
        for (uint32_t species = kFirstProjectile; species <= kLastProjectile; ++species)
            if (!VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, species)) return false;
    }
    upload_usage(cmd, &after);
    Nimbra_LogInfo("vek.assets", "mission generation %u warmup: %llu staged bytes, %u copies",
                   (unsigned)s->mission_load_generation,
                   (unsigned long long)(after.bytes_staged - before.bytes_staged), after.uploads - before.uploads);
    // Recorded only once the meshes are in place: after a failure above, the generation still
    // differs and the next call starts again from the release.
    r->warmed_generation = s->mission_load_generation;
    if (Nimbra_FatalErrorRequested()) return false;
    // The pipelines the flight can need, made (and drawn with) before its first frame.
    return VekFlightRenderer_WarmPipelines(r, cmd, s);
}

namespace {

void no_hook(NimbraCommandBuffer*, NimbraRenderPass*, int32_t, int32_t, void*) {}

// The scene models' warm-up instances: each loaded species once, as its frames draw it
// (its cull; a projectile's flags and velocity stamp), placed in front of the camera.
uint32_t warmup_instances(const VekFlightRenderer* r, const float view_proj[16], NimbraSceneMeshInstance* out)
{
    // Advances only when an instance was filled, so the output has no gaps. The array needs room
    // for VEK_CLASSIC_SPECIES entries, the case where every species is loaded.
    uint32_t n = 0;
    for (uint32_t species = 0; species < VEK_CLASSIC_SPECIES; ++species) {
        const bool bolt = species >= kFirstProjectile && species <= kLastProjectile;
        if (VekFlightRenderer_WarmupInstance(r, species, bolt, view_proj, &out[n])) ++n;
    }
    return n;
}

// The billboards the flight frames queue, sky backdrops and overlay sprites with their
// motion, premultiplied, once per sprite page of the mission, in front of the camera
// (a driver may compile some of a pipeline's code only when a triangle of it is drawn).
void warmup_billboards(const VekFlightRenderer* r, NimbraScene* scene)
{
    // Distinct page textures, at most 256; further pages are left out of the warm-up.
    static NimbraTexture* s_pages[256];
    uint32_t pages = 0;
    const VekFlightSpriteCache* cache = r->sprites;
    for (uint32_t species = 0; cache && species < VEK_FLIGHT_SPRITE_SPECIES; ++species) {
        if (!cache->prepared[species]) continue;
        const VekFlightSprite* sheet = &cache->sheets[species];
        const int32_t frames = sheet->frames ? sheet->frames->frame_count : 0;
        for (int32_t f = 0; f < frames && pages < 256; ++f) {
            NimbraTexture* page = VekFlightSpriteEntry_Texture(sheet, f);
            // A frame without a texture is marked as known so that it is skipped. Pages shared by
            // several frames or species are found by the linear search and stored once.
            bool known = !page;
            for (uint32_t k = 0; k < pages && !known; ++k) known = s_pages[k] == page;
            if (!known) s_pages[pages++] = page;
        }
    }
    NimbraSceneBillboard b;
    std::memset(&b, 0, sizeof b);
    const float corners[4][3] = {{-1.0f, -1.0f, 8.0f}, {1.0f, -1.0f, 8.0f}, {1.0f, 1.0f, 8.0f}, {-1.0f, 1.0f, 8.0f}};
    const float uvs[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    std::memcpy(b.corners, corners, sizeof corners);
    std::memcpy(b.uvs, uvs, sizeof uvs);
    for (auto& c : b.colors) c[0] = c[1] = c[2] = c[3] = 1.0f;
    b.blend_mode = VEK_FLIGHT_BILLBOARD_BLEND;
    // Each page is queued twice with the same quad: first for the sky stage without previous
    // corners, then for the overlay stage with them. Five pages give ten billboards. The previous
    // corners equal the current ones, so the motion is zero.
    for (uint32_t k = 0; k < pages; ++k) {
        b.texture = s_pages[k];
        b.stage = VEK_FLIGHT_BILLBOARD_STAGE_SKY;
        b.previous_corners = nullptr;
        NimbraScene_AddBillboard(scene, &b);
        b.stage = VEK_FLIGHT_BILLBOARD_STAGE_OVERLAY;
        b.previous_corners = corners;
        NimbraScene_AddBillboard(scene, &b);
    }
}

// One warm-up frame of a scene (NimbraScene_MarkWarmup) with the instances.
bool render_warmup(NimbraScene* scene, NimbraCommandBuffer* cmd, const NimbraSceneMeshInstance* instances,
                   uint32_t count)
{
    // The scene must already have begun and been configured. The instances are added and the frame
    // is marked before the render that uses both.
    for (uint32_t i = 0; i < count; ++i) NimbraScene_AddMeshInstance(scene, &instances[i]);
    NimbraScene_MarkWarmup(scene);
    return NimbraScene_Render(scene, cmd) != 0;
}

} // namespace

bool VekFlightRenderer_WarmPipelines(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    if (!r || !cmd || !r->scene) return false;
    // Done ahead of the scene-model test, because hyperstars are drawn with either kind of model.
    if (!VekFlightHyperstars_EnsurePipeline(r->hyperstars, r->scene_samples)) {
        Nimbra_RequestFatalRendererError("hyperstar pipeline preparation");
        return false;
    }
    r->warmed_settings = VekFlightRenderer_PipelineSettings(r);
    // The classic path ends here: the scene frames below are rendered only when scene models are
    // in use.
    if (!r->scene_models) return true;

    // A camera at the world origin looking along +z, the sun from the snapshot (or a
    // slanting one when it has none), the frame's settings as the flight frames set them.
    VekSnapshotCamera view = {};
    view.orientation[0] = 1.0f;
    view.vertical_aspect = 1.0f;
    view.viewport_width = 1.0f;
    view.viewport_height = 1.0f;
    VekFlightRenderCamera camera;
    VekRenderMath_BuildCamera(&camera, &view, r->output_width, r->output_height);
    float sun[3] = {0.0f, 0.0f, 0.0f};
    if (s) std::memcpy(sun, s->light_direction, sizeof sun);
    if (sun[0] == 0.0f && sun[1] == 0.0f && sun[2] == 0.0f) {
        sun[0] = 0.36f;
        sun[1] = -0.48f;
        sun[2] = 0.8f;
    }
    static NimbraSceneMeshInstance s_instances[VEK_CLASSIC_SPECIES];
    // The array is filled again for the target display further down, which is possible because the
    // main scene's frames have been rendered by then.
    const uint32_t count = warmup_instances(r, camera.view_proj, s_instances);
    const bool ssao = r->ssao.quality > 0 && r->ssao.intensity > 0.0f;
    const bool blur = r->motion_blur.quality > 0;
    const bool temporal = r->temporal.mode > 0;
    static VekPointLightList s_no_lights;
    std::memset(&s_no_lights, 0, sizeof s_no_lights);

    // Two frames of the main scene: one without motion history (a flight's first frame,
    // or one after a cut), one with it (every other).
    Nimbra_GpuDebugPush(cmd, "Flight pipeline warm-up");
    bool ok = true;
    for (int32_t motion = 0; motion < 2 && ok; ++motion) {
        NimbraSceneTemporal t = {};
        if (temporal) {
            t.mode = (uint32_t)r->temporal.mode;
            t.frame_time_ms = 16.6667f;
            t.sharpness = r->temporal.sharpness;
            t.reset_history = 1;
        }
        NimbraScene_SetTemporal(r->scene, &t);
        ok = NimbraScene_Begin(r->scene, &camera.scene) != 0;
        if (!ok) break;
        // Read back after the scene has begun, because set_lights_and_uniforms puts this size into
        // the SSAO terms.
        NimbraScene_RenderDims(r->scene, &r->frame_render_size[0], &r->frame_render_size[1]);
        if (r->shadows.mode != 0) set_shadow(r, sun, camera.origin);
        NimbraScene_SetSkyCube(r->scene, r->skybox, k_vek_world_to_cube, 1.0f);
        set_post(r, ssao, blur, 1.0f);
        // The second frame passes the current matrix as the previous one, so the motion path runs
        // with no actual camera movement.
        NimbraScene_SetMotionContext(r->scene, motion ? camera.view_proj : nullptr, motion);
        ok = NimbraScene_SetMeshSampler(r->scene, r->mesh_sampler) != 0;
        // The hooks draw the snapshot's classic parts; the frame keeps the after-upscale
        // one's pass, drawing nothing.
        NimbraScene_SetPassHook(r->scene, 3, nullptr, nullptr);
        NimbraScene_SetPassHook(r->scene, 0, nullptr, nullptr);
        NimbraScene_SetPassHook(r->scene, 5, no_hook, nullptr);
        VekFlightPointLights_Submit(r->scene, &s_no_lights, true);
        warmup_billboards(r, r->scene);
        ok = ok && set_lights_and_uniforms(r, r->scene, &camera.scene, sun, ssao) &&
             render_warmup(r->scene, cmd, s_instances, count);
    }
    r->presented = NimbraScene_SceneRt(r->scene);
    // Bloom is applied to the warm-up picture as well, so its first use does not fall in a flight
    // frame.
    if (ok && r->bloom && r->presented)
        ok = NimbraSceneBloom_Apply(r->bloom, cmd, Nimbra_RenderTargetGetTexture(r->presented), r->output_width,
                                    r->output_height, r->output_height) != 0;

    // The target display's scene, as its frames draw a target.
    if (ok) {
        NimbraSceneCamera pip = {};
        pip.orientation[0] = 1.0f;
        // The same angles the target display falls back to when neither the cockpit nor the main
        // camera supplies usable ones.
        pip.half_angle_x = 0.5586f;
        pip.half_angle_y = 0.3f;
        pip.near_plane = 1.0f;
        pip.viewport_width = VEK_FLIGHT_PIP_WIDTH;
        pip.viewport_height = VEK_FLIGHT_PIP_HEIGHT;
        float projection[16];
        VekRenderMath_Mat4PerspectiveReverseZ(projection, pip.half_angle_x, pip.half_angle_y, 1.0f);
        const uint32_t pip_count = warmup_instances(r, projection, s_instances);
        ok = NimbraScene_Begin(r->pip_scene, &pip) != 0 && NimbraScene_SetMeshSampler(r->pip_scene, r->mesh_sampler);
        VekFlightPointLights_Submit(r->pip_scene, &s_no_lights, false);
        ok = ok && set_lights_and_uniforms(r, r->pip_scene, &pip, sun, false) &&
             render_warmup(r->pip_scene, cmd, s_instances, pip_count);
    }
    Nimbra_GpuDebugPop(cmd);
    // The warm-up frames are no history for the next flight frame.
    r->temporal.reset = 1;
    // Drops any display picture, so nothing is shown there until a flight frame has prepared its
    // own.
    r->pip_texture = nullptr;
    if (!ok) Nimbra_RequestFatalRendererError("flight pipeline warm-up");
    return ok;
}

bool VekFlightRenderer_PrepareMissionAssets(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    if (!r || !cmd || !s) return false;
    // Loading scenes are served too, so the assets can be ready before the first flight frame. For
    // other scenes there is nothing to do, and that counts as success.
    if (s->scene_kind != VEK_SCENE_FLIGHT && s->scene_kind != VEK_SCENE_FLIGHT_LOADING) return true;
    if (!VekFlightRenderer_RefreshSkybox(r, cmd, s->battle_id)) return false;
    if (Nimbra_FatalErrorRequested()) return false;
    return VekFlightRenderer_WarmFlightSpecies(r, cmd, s);
}

// --- Frame ----------------------------------------------------------------------------------------

bool VekFlightRenderer_PrepareFrame(VekFlightRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* prev,
                                    const VekSnapshot* s, int32_t delta_us, uint64_t now, bool paused)
{
    if (!r || !cmd) return false;
    // A snapshot that is not a flight succeeds without touching the renderer. frame_snapshot is
    // then not set, and RenderFrame returns false if it is called anyway.
    if (!is_flight(s)) return true;
    if (!r->scene) return false;
    const bool models = r->scene_models != 0;

    // Classic look-up tables, uploaded only when they change.
    if (!models) {
        const uint8_t* materials = VekRecoveredData_MaterialColors();
        // The valid flag forces the first upload; after that the table is sent again only when its
        // bytes differ from the copy.
        if (materials && (!r->material_valid || std::memcmp(r->material_copy, materials, VEK_FLIGHT_MATERIAL_BYTES))) {
            std::memcpy(r->material_copy, materials, VEK_FLIGHT_MATERIAL_BYTES);
            r->material_valid = 1;
            if (!VekFlightRenderer_UploadToTexture(cmd, r->material_lut, VEK_FLIGHT_MATERIAL_LUT_WIDTH,
                                                   VEK_FLIGHT_MATERIAL_LUT_HEIGHT, 1, r->material_copy)) {
                Nimbra_RequestFatalRendererError("flight material-color upload");
                return false;
            }
        }
        uint8_t palette[VEK_FLIGHT_PALETTE_BYTES];
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = s->palette[i];
            // Stores each entry lowest byte first, whatever the machine's byte order: 0x11223344
            // becomes 44 33 22 11. The result is compared with the copy last uploaded.
            palette[4 * i + 0] = (uint8_t)(c & 0xFF);
            palette[4 * i + 1] = (uint8_t)((c >> 8) & 0xFF);
            palette[4 * i + 2] = (uint8_t)((c >> 16) & 0xFF);
            palette[4 * i + 3] = (uint8_t)(c >> 24);
        }
        if (std::memcmp(palette, r->palette_copy, sizeof palette)) {
            std::memcpy(r->palette_copy, palette, sizeof palette);
            if (!VekFlightRenderer_UploadToTexture(cmd, r->palette_lut, 256, 1, 4, r->palette_copy)) {
                Nimbra_RequestFatalRendererError("flight palette upload");
                return false;
            }
        }
    }
    float clear[4];
    VekFlightRenderer_PaletteLinear(s->palette[251], clear);

    if (!VekFlightRenderer_RefreshSkybox(r, cmd, s->battle_id)) return false;
    if (!Nimbra_FatalErrorRequested() && !VekFlightRenderer_WarmFlightSpecies(r, cmd, s)) return false;

    VekRenderMath_BuildCamera(&r->frame_camera, &s->camera, r->output_width, r->output_height);
    // Rounded to whole pixels for the after-opaque hook, which passes this rectangle to the
    // hyperstars; lround takes halves away from zero, so 99.5 becomes 100.
    r->frame_viewport[0] = (int32_t)std::lround(r->frame_camera.viewport_x);
    r->frame_viewport[1] = (int32_t)std::lround(r->frame_camera.viewport_y);
    r->frame_viewport[2] = (int32_t)std::lround(r->frame_camera.render_width);
    r->frame_viewport[3] = (int32_t)std::lround(r->frame_camera.render_height);

    // All three effects need scene models. SSAO also needs a positive intensity, and temporal
    // rendering is held off while the hyperspace flag is set.
    const bool ssao = models && r->ssao.quality > 0 && r->ssao.intensity > 0.0f;
    const bool blur = models && r->motion_blur.quality > 0;
    const bool temporal = models && r->temporal.mode > 0 && s->hyperspace.flag == 0;

    bool new_frame = false;
    // Needs frame_camera from above, and must come before the temporal and blur settings below,
    // which read the validity and interval it sets.
    update_history(r, prev, s, blur || temporal, now, &new_frame);
    const bool context = r->frame_history_valid != 0;

    // Preparation is done here with the command buffer; the drawing waits for the pass hooks,
    // which test the flags stored below.
    const uint8_t hyperstars = VekFlightHyperstars_Prepare(r->hyperstars, cmd, s, r->frame_camera.origin) ? 1 : 0;
    const bool catalog = r->source && r->source->model_source == 1;
    // Point stars are prepared only when the models do not come from source kind 1; otherwise the
    // short circuit skips the call and the flag stays 0.
    const uint8_t stars = !catalog && VekFlightStars_Prepare(r->stars, cmd, s, r->starfield_style) ? 1 : 0;

    NimbraSceneTemporal t = {};
    if (temporal) {
        bool reset = false;
        t.mode = (uint32_t)r->temporal.mode;
        t.frame_time_ms = VekFlightRenderer_TemporalFrameMs(delta_us, &reset);
        // A reset can be asked for by an unusable time step, by missing motion history, by the
        // pipeline warm-up or by an earlier frame without temporal rendering. The stored flag
        // gathers these and is cleared once it has been handed over.
        if (reset) r->temporal.reset = 1;
        t.sharpness = r->temporal.sharpness;
        if (!context) r->temporal.reset = 1;
        t.reset_history = r->temporal.reset;
        NimbraScene_SetTemporal(r->scene, &t);
        r->temporal.reset = 0;
    } else {
        // The zeroed record switches temporal rendering off. Raising the flag makes the first
        // frame after it returns discard the old history, for example after hyperspace.
        NimbraScene_SetTemporal(r->scene, &t);
        r->temporal.reset = 1;
    }

    // The temporal record is set before the scene begins, here and in the warm-up alike; keep that
    // order.
    if (!NimbraScene_Begin(r->scene, &r->frame_camera.scene)) return false;
    NimbraScene_RenderDims(r->scene, &r->frame_render_size[0], &r->frame_render_size[1]);
    NimbraScene_SetClearColor(r->scene, clear);

    static VekPointLightList s_lights;
    // The list is static, so it is cleared each frame. Without scene models it stays empty but is
    // still submitted.
    std::memset(&s_lights, 0, sizeof s_lights);
    if (models) VekFlightPointLights_DerivePrimaryView(&s_lights, s, &r->frame_camera);

    if (models && r->shadows.mode != 0) set_shadow(r, s->light_direction, r->frame_camera.origin);

    const bool sky = VekFlightRenderer_SkyVisible(s->hyperspace.flag, s->backdrops.draw);
    NimbraScene_SetSkyCube(r->scene, sky ? r->skybox : nullptr, k_vek_world_to_cube, 1.0f);

    set_post(r, ssao, blur,
             VekFlightRenderer_BlurScale(r->motion_blur.shutter, r->frame_interval_us, paused,
                                         r->motion_blur.pause_keep_blur));

    // The previous matrix is given whenever history is valid, but the flag is 1 only when the
    // flight frame has advanced, so a repeated frame is not counted as new movement.
    NimbraScene_SetMotionContext(r->scene, context ? r->frame_previous_view_proj : nullptr, new_frame ? 1 : 0);
    if (!NimbraScene_SetMeshSampler(r->scene, r->mesh_sampler)) return false;

    // Only the pointer is kept: the caller must keep the snapshot alive and unchanged until
    // RenderFrame has returned, since the hooks read it there.
    r->frame_snapshot = s;
    r->stars_prepared = stars;
    r->hyperstars_prepared = hyperstars;
    r->bloom_wanted = models ? 1 : 0;
    r->ssao_active = ssao ? 1 : 0;
    // The hooks receive the renderer as their user pointer and run inside RenderFrame, so the
    // state they read must not change between the two calls.
    NimbraScene_SetPassHook(r->scene, 3, VekFlightRenderer_SceneHookBeforeOpaque, r);
    NimbraScene_SetPassHook(r->scene, 0, VekFlightRenderer_SceneHookAfterOpaque, r);
    NimbraScene_SetPassHook(r->scene, 5, VekFlightRenderer_SceneHookAfterUpscale, r);

    const VekFlightMotionHistory* history = context ? &r->frame_history : nullptr;
    VekFlightBackdrop_Submit(r->backdrop, r->scene, cmd, s, &r->frame_camera, s->legacy_render_convention);
    VekFlightBillboards_Submit(r->billboards, r->scene, cmd, s, &r->frame_camera, history,
                               s->legacy_render_convention);
    VekFlightRenderer_SceneSubmit(r, s, r->frame_camera.view_proj, &r->frame_camera, history);
    VekFlightPointLights_Submit(r->scene, &s_lights, true);

    // Comes after the render size has been read back, which the SSAO terms depend on.
    if (!set_lights_and_uniforms(r, r->scene, &r->frame_camera.scene, s->light_direction, ssao)) return false;

    // The target display is drawn now, ahead of the main scene's render, so its texture exists by
    // the time the cockpit hook runs.
    return prepare_tables_and_pip(r, cmd, s);
}

bool VekFlightRenderer_RenderFrame(VekFlightRenderer* r, NimbraCommandBuffer* cmd)
{
    // Without a prepared snapshot there is nothing to render. As the pointer is cleared below on
    // success and failure alike, each call needs its own successful PrepareFrame.
    if (!r || !cmd || !r->frame_snapshot || !r->scene) return false;
    const VekSnapshot* s = r->frame_snapshot;
    Nimbra_GpuDebugPush(cmd, "Flight scene (HDR)");
    const int ok = NimbraScene_Render(r->scene, cmd);
    Nimbra_GpuDebugPop(cmd);
    if (!ok) {
        r->frame_snapshot = nullptr;
        return false;
    }
    VekFlightPointLights_CaptureSceneStats(r->scene);
    r->presented = NimbraScene_SceneRt(r->scene);
    // Cleared as soon as the hooks can no longer run; bloom uses the local copy of the pointer.
    r->frame_snapshot = nullptr;
    return r->bloom_wanted ? VekFlightRenderer_ApplyBloom(r, cmd, s) : true;
}

// --- Hooks ------------------------------------------------------------------------------------------

void VekFlightRenderer_SceneHookBeforeOpaque(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t, int32_t,
                                             void* user)
{
    auto* r = (VekFlightRenderer*)user;
    if (!r || !pass || !r->frame_snapshot) return;
    const VekSnapshot* s = r->frame_snapshot;
    if (r->stars_prepared) {
        // The sky matrix is built from both the plain and the jittered matrices of the running
        // scene, so it can only be made here, once the scene has settled them for the frame.
        float sky[16];
        VekRenderMath_BuildSkyViewProj(&r->frame_camera, s->camera.vertical_aspect, NimbraScene_ViewProj(r->scene),
                                       NimbraScene_JitteredViewProj(r->scene), sky);
        VekFlightStars_DrawInPass(r->stars, cmd, pass, s, &r->frame_camera, sky);
    }
    // Meshes go first and lines second, both with the frame camera's own matrix. With scene models
    // on, the craft were already submitted as instances and drawing them here would show them
    // twice.
    if (!r->scene_models) {
        VekFlightRenderer_ClassicDrawPass(r, cmd, pass, s, r->frame_camera.view_proj);
        VekFlightRenderer_LinesDrawPass(r, cmd, pass, s, r->frame_camera.view_proj);
    }
}

void VekFlightRenderer_SceneHookAfterOpaque(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t, int32_t,
                                            void* user)
{
    auto* r = (VekFlightRenderer*)user;
    // The prepared flag keeps the hook from drawing hyperstar data that was not made for this
    // frame.
    if (!r || !pass || !r->frame_snapshot || !r->hyperstars_prepared) return;
    Nimbra_GpuDebugMarker(cmd, "Hyperstars");
    const NimbraRect viewport = {r->frame_viewport[0], r->frame_viewport[1], r->frame_viewport[2],
                                 r->frame_viewport[3]};
    VekFlightHyperstars_DrawInPass(r->hyperstars, cmd, pass, &viewport, &r->frame_camera);
}

void VekFlightRenderer_SceneHookAfterUpscale(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t, int32_t,
                                             void* user)
{
    auto* r = (VekFlightRenderer*)user;
    // A renderer without a cockpit is valid: the pass then ends with nothing added.
    if (!r || !pass || !r->frame_snapshot || !r->cockpit) return;
    Nimbra_GpuDebugMarker(cmd, "Cockpit and flight HUD");
    VekCockpitRenderer_RenderInPass(r->cockpit, cmd, pass, NimbraScene_SceneRt(r->scene), r->frame_snapshot);
}
