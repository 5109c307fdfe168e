/*
 * Renders the shadow depth maps of one directional light and binds them for the fragment shaders.
 * Each frame the prepare step collects shadow candidates and hands them to the fit, whose output
 * holds caster lists, light matrices and shader blocks. The render step then draws those lists
 * into a cascade atlas and, when wanted, into a separate receiver-local map. The lists store
 * indices into the scene's instance and caster arrays, so these must not change between the two
 * steps. Whenever no shadow applies, the binding functions supply a zero block and a 1 x 1
 * fallback map, so the shader slots stay filled.
 */
#include "scene/directional_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/mesh.h"
#include "scene/scene3d_internal.h"
#include "scene/temporal.h"

namespace {

const char* const kCategory = "nimbra.scene";
// Bound in place of a real shadow block when there is no map to go with it.
const uint8_t kZeroBlock[NIMBRA_SHADOW_BLOCK_SIZE] = {};

// The order is fixed: entries 0 and 1 are the opaque vertex and fragment pair, 2 and 3 the masked
// pair. The pipeline code picks a pair by its mask argument.
const char* const kShaderNames[4] = {"scene_directional_shadow.vert", "scene_directional_shadow.frag",
                                     "scene_directional_shadow_mask.vert", "scene_directional_shadow_mask.frag"};

// Makes a square depth target that can also be sampled, since the same image is written by the
// shadow pass and read by the shading passes. Returns null on failure.
NimbraDepthTarget* make_depth(int32_t size, const char* name)
{
    NimbraRenderTargetDesc d = {};
    d.width = size;
    d.height = size;
    d.format = NIMBRA_TEXTURE_FORMAT_D32F;
    d.sample_count = 1;
    d.extra_usage = NIMBRA_TEXTURE_USAGE_SAMPLED;
    d.name = name;
    return Nimbra_CreateDepthTarget(&d);
}

// A depth pass that only clears the target to 0 (the far end of the light's depth).
bool clear_depth(NimbraCommandBuffer* cmd, NimbraDepthTarget* target, const char* label)
{
    NimbraRenderPassDesc pd = {};
    pd.depth_target = target;
    pd.clear_depth = 1;
    pd.depth_clear_value = 0.0f;
    pd.command_buffer = cmd;
    pd.label = label;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    if (!pass) return false;
    // No draw is needed; beginning and ending the pass carries out the clear.
    Nimbra_EndRenderPass(pass);
    return true;
}

// The samplers and the fallback. The fallback is cleared once when it is made:
// sampling an image that was never written is not valid.
bool shadow_ensure_common(NimbraSceneShadowState* st)
{
    // Each object is made only when missing, so a call after a partial failure retries just what
    // is absent. The prepare step and the binding functions all go through here.
    if (!st->compare_sampler) {
        NimbraSamplerDesc d = {};
        d.min_filter = 1;
        d.mag_filter = 1;
        d.compare_enabled = 1;
        d.compare_op = 5;
        st->compare_sampler = Nimbra_CreateSampler(&d);
    }
    if (!st->point_sampler) {
        NimbraSamplerDesc d = {};
        st->point_sampler = Nimbra_CreateSampler(&d);
    }
    if (!st->fallback) {
        NimbraDepthTarget* t = make_depth(1, "scene.shadow_fallback");
        if (t) {
            // The clear uses a command buffer of its own, so the fallback does not depend on the
            // caller's frame being submitted.
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            const bool cleared = cmd && clear_depth(cmd, t, "Shadow fallback clear");
            // A command buffer whose clear could not be recorded is cancelled, not submitted. The
            // comma expression then yields false, so both failures take the same path below.
            const bool submitted = cmd && (cleared ? Nimbra_SubmitCommandBuffer(cmd) != 0
                                                   : (Nimbra_CancelCommandBuffer(cmd), false));
            // A target that was not cleared is never kept. The pointer stays null and the next
            // call starts over.
            if (!submitted) {
                Nimbra_DestroyDepthTarget(t);
                t = nullptr;
            }
        }
        st->fallback = t;
    }
    return st->compare_sampler && st->point_sampler && st->fallback;
}

// Loads all four shaders or none. After a failure the ones that did compile are destroyed too, and
// since the flag stays 0 the next call tries the whole set again.
bool load_shaders(NimbraSceneShadowState* st)
{
    if (st->shaders_loaded) return true;
    st->shaders[0] = NimbraSceneInternal_CompileShader(kShaderNames[0], 0, 0, 1, 1);
    st->shaders[1] = NimbraSceneInternal_CompileShader(kShaderNames[1], 1, 0, 0, 0);
    st->shaders[2] = NimbraSceneInternal_CompileShader(kShaderNames[2], 0, 0, 1, 1);
    st->shaders[3] = NimbraSceneInternal_CompileShader(kShaderNames[3], 1, 1, 0, 2);
    if (!st->shaders[0] || !st->shaders[1] || !st->shaders[2] || !st->shaders[3]) {
        for (auto*& s : st->shaders) Nimbra_DestroyShader(s), s = nullptr;
        return false;
    }
    st->shaders_loaded = 1;
    return true;
}

// Builds the depth-only pipeline for one caster class and cull mode. The shaders must already be
// loaded.
NimbraGraphicsPipeline* caster_pipeline(const NimbraSceneShadowState* st, int mask, int cull)
{
    const NimbraVertexBufferDesc vb = {0, 56, 0};
    // Both classes read the same vertex buffer but number their inputs differently: the data at
    // offset 48 is input 1 for opaque casters and input 2 for masked ones. A change to the vertex
    // layout has to be made in both tables.
    const NimbraVertexAttribute opaque[2] = {{0, 0, 2, 0}, {1, 0, 0, 48}};
    const NimbraVertexAttribute masked[4] = {{0, 0, 2, 0}, {1, 0, 1, 40}, {2, 0, 0, 48}, {3, 0, 7, 52}};
    NimbraGraphicsPipelineDesc d = {};
    d.vertex_shader = st->shaders[mask ? 2 : 0];
    d.fragment_shader = st->shaders[mask ? 3 : 1];
    d.primitive = 0;
    d.cull = cull;
    d.vertex_buffers = &vb;
    d.vertex_buffer_count = 1;
    d.attributes = mask ? masked : opaque;
    d.attribute_count = mask ? 4 : 2;
    // The shadow passes have a depth target and no colour target, so the pipeline must declare no
    // colour format either.
    d.color_format = 0;
    d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    d.depth_test = 1;
    d.depth_write = 1;
    d.compare = 5;
    d.sample_count = 1;
    return Nimbra_CreateGraphicsPipeline(&d);
}

// Makes the missing caster pipelines; a failure destroys the ones made here.
bool ensure_pipelines(NimbraSceneShadowState* st)
{
    // Marks the pipelines made by this call. Cleanup goes by these marks, so pipelines that
    // existed before the call survive a failure.
    bool made[2][3] = {};
    for (int m = 0; m < 2; ++m) {
        for (int c = 0; c < 3; ++c) {
            // The first index is the class (0 opaque, 1 masked), the second the cull mode 0..2,
            // the same order in which the draw code looks them up.
            if (st->pipelines[m][c]) continue;
            st->pipelines[m][c] = caster_pipeline(st, m, c);
            if (!st->pipelines[m][c]) {
                for (int m2 = 0; m2 < 2; ++m2) {
                    for (int c2 = 0; c2 < 3; ++c2) {
                        if (!made[m2][c2]) continue;
                        Nimbra_DestroyGraphicsPipeline(st->pipelines[m2][c2]);
                        st->pipelines[m2][c2] = nullptr;
                    }
                }
                Nimbra_LogError(kCategory, "shadow caster pipeline creation failed");
                return false;
            }
            made[m][c] = true;
        }
    }
    return true;
}

// Turns a 16-bit list entry back into its instance, the reverse of the numbering used when
// candidates are collected. Values below the base index the mesh instances; base + 3 means the
// fourth shadow-only caster. An entry beyond the current count gives null and leaves table_index
// untouched.
const NimbraSceneMeshInstance* entry_instance(const NimbraScene* s, uint16_t entry, uint32_t* table_index)
{
    if (entry < NIMBRA_SHADOW_CASTER_ENTRY_BASE) {
        if (entry >= s->instance_count) return nullptr;
        *table_index = NimbraSceneStorage_ShadowTableIndex(s, entry);
        return &s->instances[entry];
    }
    const int32_t k = entry - NIMBRA_SHADOW_CASTER_ENTRY_BASE;
    if (k >= s->caster_count) return nullptr;
    *table_index = NimbraSceneStorage_ShadowTableIndex(s, entry);
    return &s->casters[k];
}

// Draws one caster list for the opaque (mask 0) or the masked class; returns the
// triangles drawn.
uint32_t shadow_draw_class(NimbraScene* s, NimbraRenderPass* pass, const float light_view_proj[16],
                           const uint16_t* list, uint32_t count, int mask)
{
    NimbraSceneShadowState* st = &s->shadow;
    // Remembers what is bound to skip repeated binds. The memory starts empty in every call, so
    // the masked class binds its meshes again together with the material data that the opaque
    // class leaves out.
    const NimbraGraphicsPipeline* bound = nullptr;
    const NimbraSceneMesh* bound_mesh = nullptr;
    uint32_t triangles = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t table_index = 0;
        const NimbraSceneMeshInstance* inst = entry_instance(s, list[k], &table_index);
        // Entries that cannot be drawn are skipped one by one; they do not stop the rest of the
        // list.
        if (!inst || !inst->mesh) continue;
        const NimbraSceneMesh* mesh = inst->mesh;
        // One index buffer holds both classes. The opaque range starts at index 0 and the masked
        // range at mask_first.
        const uint32_t indices = mask ? mesh->mask_count : mesh->opaque_count;
        if (!mesh->vertex_buffer || !mesh->index_buffer || indices == 0) continue;
        // The table has three cull modes, so a larger value falls back to mode 0, as does a mode
        // whose pipeline is missing.
        NimbraGraphicsPipeline* pipeline = st->pipelines[mask][inst->cull <= 2 ? inst->cull : 0];
        if (!pipeline) pipeline = st->pipelines[mask][0];
        if (!pipeline) continue;
        if (pipeline != bound) {
            Nimbra_BindGraphicsPipeline(pass, pipeline);
            bound = pipeline;
        }
        if (mesh != bound_mesh) {
            Nimbra_BindVertexBuffer(pass, 0, mesh->vertex_buffer, 0);
            Nimbra_BindIndexBuffer(pass, mesh->index_buffer, 0, 0);
            // Only masked casters need the atlas and the material buffers, for their fragment
            // shader.
            if (mask) {
                // The sampler is the first one present of scene slot 6, slot 5 and the point
                // sampler. The last always exists here if the common objects were ensured.
                NimbraSampler* sampler = s->samplers[6] ? s->samplers[6] : s->samplers[5];
                NimbraTexture* atlas = mesh->atlases[0] ? mesh->atlases[0] : NimbraSceneInternal_WhiteTexture();
                Nimbra_BindTextureSampler(pass, 1, 0, atlas, sampler ? sampler : st->point_sampler);
                Nimbra_BindStorageBuffer(pass, 1, 0, mesh->materials);
                Nimbra_BindStorageBuffer(pass, 1, 1, mesh->material_variants);
            }
            bound_mesh = mesh;
        }
        const uint32_t variants = mesh->variant_count ? mesh->variant_count : 1;
        // Limits the variant to the last one the mesh has. With 3 variants, a request for 5 uses
        // variant 2, and its material rows start at 2 * rows_per_variant. A count of 0 is treated
        // as 1, so the subtraction cannot wrap.
        const uint32_t variant = inst->variant < variants ? inst->variant : variants - 1;
        uint8_t block[NIMBRA_SHADOW_CASTER_BLOCK];
        NimbraSceneDirectionalShadow_CasterBlock(light_view_proj, inst->model, table_index,
                                                 variant * mesh->rows_per_variant, mesh->rows_per_variant,
                                                 mesh->material_count, block);
        Nimbra_BindUniformData(pass, 0, 0, block, sizeof block);
        Nimbra_DrawIndexed(pass, indices, mask ? mesh->mask_first : 0, 0);
        triangles += indices / 3;
    }
    return triangles;
}

// Goes through the same list twice, opaque first. A mesh with both kinds of triangles is thus
// drawn once per class from separate index ranges, and the sum covers both.
uint32_t draw_list(NimbraScene* s, NimbraRenderPass* pass, const float vp[16], const uint16_t* list,
                   uint32_t count)
{
    return shadow_draw_class(s, pass, vp, list, count, 0) + shadow_draw_class(s, pass, vp, list, count, 1);
}

// Binds a block and its depth map, the latter twice: once with the comparison sampler for shadow
// tests and once with the point sampler for plain depth reads. The caller must have ensured the
// samplers and the fallback, as they are used here unchecked.
void shadow_bind_map(NimbraSceneShadowState* st, NimbraRenderPass* pass, uint32_t uniform_slot,
                     uint32_t compare_slot, uint32_t point_slot, const uint8_t* block, NimbraDepthTarget* map)
{
    NimbraTexture* texture = map ? Nimbra_DepthTargetGetTexture(map) : nullptr;
    // If either the block or the texture is missing, both are replaced, so a real block is never
    // paired with the fallback image or the reverse.
    if (!block || !texture) {
        block = kZeroBlock;
        texture = Nimbra_DepthTargetGetTexture(st->fallback);
    }
    Nimbra_BindUniformData(pass, 1, uniform_slot, block, NIMBRA_SHADOW_BLOCK_SIZE);
    Nimbra_BindTextureSampler(pass, 1, compare_slot, texture, st->compare_sampler);
    Nimbra_BindTextureSampler(pass, 1, point_slot, texture, st->point_sampler);
}

} // namespace

// Packs the per-draw uniform data: the light matrix at byte 0, the model matrix at 64 and four
// 32-bit words at 128, 144 bytes in total. The caster shaders read this layout, so the order must
// not change on one side only.
void NimbraSceneDirectionalShadow_CasterBlock(const float light_view_proj[16], const float model[16],
                                              uint32_t table_index, uint32_t material_base,
                                              uint32_t materials_per_variant, uint32_t material_count,
                                              uint8_t out[NIMBRA_SHADOW_CASTER_BLOCK])
{
    std::memcpy(out, light_view_proj, 64);
    std::memcpy(out + 64, model, 64);
    const uint32_t words[4] = {table_index, material_base, materials_per_variant, material_count};
    std::memcpy(out + 128, words, 16);
}

bool NimbraSceneDirectionalShadow_InstanceBound(const NimbraSceneMeshInstance* inst, float center[3], float* radius)
{
    *radius = 0.0f;
    // The model matrix is stored by rows, so its translation sits in elements 3, 7 and 11. The
    // centre is filled in even when the function then returns false.
    center[0] = inst->model[3];
    center[1] = inst->model[7];
    center[2] = inst->model[11];
    if (!inst->mesh) return false;
    float scale = 0.0f;
    // Uses the longest of the three matrix rows as the scale. A non-finite row ends the function
    // with the radius still 0.
    for (int r = 0; r < 3; ++r) {
        const float* row = inst->model + 4 * r;
        const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (!std::isfinite(len)) return false;
        if (len > scale) scale = len;
    }
    const float extent = NimbraSceneMesh_Radius(inst->mesh->bounds_min, inst->mesh->bounds_max);
    float offset = 0.0f;
    // Table components can move parts of the mesh away from its origin. The largest translation
    // among the visible ones is added to the extent: extent 1.5, offset 0.5 and scale 2 give a
    // radius of 4.
    if (inst->mesh_table) {
        for (int c = 0; c < NIMBRA_SCENE_TABLE_COMPONENTS; ++c) {
            // Written as a negated comparison so that a NaN visibility counts as hidden.
            if (!(inst->mesh_table->visibility[c] >= 0.5f)) continue;
            const float* m = inst->mesh_table->components[c];
            const float len = std::sqrt(m[3] * m[3] + m[7] * m[7] + m[11] * m[11]);
            if (len > offset) offset = len;
        }
    }
    *radius = (extent + offset) * scale;
    return std::isfinite(*radius) && *radius > 0.0f;
}

void NimbraScene_SetDirectionalShadow(NimbraScene* scene, const NimbraSceneDirectionalShadow* shadow)
{
    if (!scene) return;
    // The settings are copied, so the caller's struct need not outlive the call. Null restores the
    // default values.
    if (shadow) {
        scene->shadow.settings = *shadow;
    } else {
        scene->shadow.settings = NimbraSceneDirectionalShadow{};
    }
}

void NimbraScene_GetDirectionalShadowStats(const NimbraScene* scene, NimbraSceneDirectionalShadowStats* stats)
{
    // The numbers are those of the latest prepare step, with triangle counts added once the render
    // step has run. A null scene gives all zeros.
    if (!stats) return;
    if (!scene) {
        *stats = {};
        return;
    }
    *stats = scene->shadow.fit.stats;
}

// Sets up all shadow data for the frame and must run before the render step. False means that
// something failed; true with the active flag at 0 simply means no shadow this frame.
bool NimbraSceneDirectionalShadow_Prepare(NimbraScene* s)
{
    if (!s) return false;
    NimbraSceneShadowState* st = &s->shadow;
    NimbraShadowFitOutput* out = &st->fit;
    // The previous results are cleared before anything can fail, so an early return leaves shadows
    // off instead of showing last frame's data. The triangle counts also restart here.
    std::memset(out->atlas_block, 0, sizeof out->atlas_block);
    std::memset(out->local_block, 0, sizeof out->local_block);
    std::memset(&out->stats, 0, sizeof out->stats);
    std::memset(out->list_counts, 0, sizeof out->list_counts);
    out->local_count = 0;
    out->active = 0;
    out->local_active = 0;
    if (!shadow_ensure_common(st)) return false;

    NimbraSceneDirectionalShadow* set = &st->settings;
    const float* ld = set->light_direction;
    const float len = std::sqrt(ld[0] * ld[0] + ld[1] * ld[1] + ld[2] * ld[2]);
    // Too short a direction cannot be normalized, so it is handled like a disabled shadow. The
    // cascade caches are wiped, so that a later activation starts without old fits.
    if (!set->enabled || !std::isfinite(len) || len <= 0.00001f) {
        std::memset(st->caches, 0, sizeof st->caches);
        return true;
    }
    // Changes the stored settings themselves. It has to come before the atlas size is read below.
    NimbraShadowFit_Clamp(set);
    if (!load_shaders(st) || !ensure_pipelines(st)) return false;
    // The atlas is kept across frames and made again only when its size setting changes.
    if (!st->atlas || st->atlas_size != set->atlas_size) {
        Nimbra_DestroyDepthTarget(st->atlas);
        st->atlas = make_depth(set->atlas_size, "scene.directional_shadow_atlas");
        // Recording 0 after a failure keeps the stored size in step with the missing atlas.
        st->atlas_size = st->atlas ? set->atlas_size : 0;
        if (!st->atlas) {
            Nimbra_LogError(kCategory, "directional shadow atlas creation failed");
            return false;
        }
    }

    // Candidates: the mesh instances, then the shadow-only casters.
    int32_t n = 0;
    // Instances go in before the shadow-only casters, so when the candidate array is full it is
    // the casters at the end that are left out.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const NimbraSceneMeshInstance* list = pass ? s->casters : s->instances;
        const int32_t count = pass ? s->caster_count : s->instance_count;
        for (int32_t i = 0; i < count && n < NIMBRA_SHADOW_CANDIDATES_MAX; ++i) {
            NimbraShadowCandidate& c = st->candidates[n++];
            c = {};
            // An instance without a usable bound stays in the array with radius 0 and keeps its
            // entry number.
            if (!NimbraSceneDirectionalShadow_InstanceBound(&list[i], c.center, &c.radius)) c.radius = 0.0f;
            // The list entry has 16 bits, with casters numbered from the base upward. The draw
            // code decodes it by the same rule.
            c.entry = (uint16_t)(pass ? NIMBRA_SHADOW_CASTER_ENTRY_BASE + i : i);
            c.flags = list[i].flags;
            const NimbraSceneMesh* mesh = list[i].mesh;
            // Records whether the draw code would find any triangles in either class.
            c.has_indices = mesh && (mesh->opaque_count > 0 || mesh->mask_count > 0);
        }
    }

    NimbraShadowFitCamera cam = {};
    std::memcpy(cam.position, s->camera.eye, sizeof cam.position);
    NimbraSceneInternal_QuatToMat3(s->camera.orientation, cam.rotation);
    cam.half_angle_x = s->camera.half_angle_x;
    cam.half_angle_y = s->camera.half_angle_y;
    cam.near_plane = s->camera.near_plane;
    cam.offset_x = s->camera.offset_x;
    cam.offset_y = s->camera.offset_y;
    NimbraShadowFitInput in = {};
    // The input only points at the local camera and at the candidate array, so both are good for
    // this one call.
    in.camera = &cam;
    in.candidates = st->candidates;
    in.candidate_count = n;
    in.casters_dropped = (uint32_t)s->caster_drops;
    in.reset_history = s->reset_history;
    in.temporal_active = s->active_mode != 0;
    in.temporal_frame = s->frame_index;
    if (!NimbraShadowFit_Prepare(set, &in, st->caches, out)) return false;

    // The local map is made the first time a fit asks for it and then kept until release.
    if (out->local_active && !st->local) {
        st->local = make_depth(NIMBRA_SHADOW_LOCAL_SIZE, "scene.receiver_local_shadow");
    }
    if (out->local_active && !st->local) {
        // No local map this frame: bit-3 instances are shaded from the atlas.
        out->local_active = 0;
        // Count, block and statistics are reset together with the flag, so the render step skips
        // the local pass and the statistics do not report a map that was never made.
        out->local_count = 0;
        std::memset(out->local_block, 0, sizeof out->local_block);
        out->stats.local_map_active = 0;
        out->stats.local_map_size = 0;
        out->stats.local_casters = 0;
    }
    return true;
}

bool NimbraSceneDirectionalShadow_Render(NimbraScene* s, NimbraCommandBuffer* cmd)
{
    if (!s || !cmd) return false;
    NimbraSceneShadowState* st = &s->shadow;
    NimbraShadowFitOutput* out = &st->fit;
    // Nothing to draw counts as success. The atlas may still hold an older frame, but the binding
    // functions check the same flag and do not use it.
    if (!out->active) return true;
    // The caster shaders read the mesh tables from a storage buffer, so scene storage has to be
    // prepared before this step.
    if (!s->storage_ready || !s->mesh_tables || !st->atlas) return false;

    NimbraRenderPassDesc pd = {};
    // One pass covers the whole atlas and clears it once; the cascades then differ only in their
    // viewport.
    pd.depth_target = st->atlas;
    pd.clear_depth = 1;
    pd.depth_clear_value = 0.0f;
    pd.command_buffer = cmd;
    pd.label = "Directional shadows";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    if (!pass) return false;
    const int32_t tile = out->tile_size, inner = out->inner_size;
    for (int32_t i = 0; i < out->cascade_count; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "Cascade %u", (unsigned)i);
        Nimbra_GpuDebugPush(cmd, label);
        // Tiles are laid out two per row: bit 0 of the index picks the column, the rest the row.
        // With a tile size of 1024, cascade 3 starts at 1028, 1028, the 4 texels being a border
        // that no caster draws into.
        const NimbraRect r = {(i & 1) * tile + 4, (i >> 1) * tile + 4, inner, inner};
        Nimbra_SetViewport(pass, &r);
        Nimbra_SetScissor(pass, &r);
        Nimbra_BindStorageBuffer(pass, 0, 0, s->mesh_tables);
        // Adds to counts that the prepare step zeroed, so a second render of the same fit would
        // count its triangles twice.
        out->stats.triangles[i] += draw_list(s, pass, out->light_view_proj[i], out->lists[i], out->list_counts[i]);
        Nimbra_GpuDebugPop(cmd);
    }
    Nimbra_EndRenderPass(pass);

    if (out->local_active && st->local) {
        // The descriptor is reused, so this pass gets the same clear value and command buffer as
        // the atlas pass.
        pd.depth_target = st->local;
        pd.label = "Receiver-local directional shadow";
        pass = Nimbra_BeginRenderPass(&pd);
        // The atlas pass has already been recorded at this point, so a false result does not mean
        // an untouched command buffer.
        if (!pass) return false;
        // Leaves the same 4-texel border on all sides as the atlas tiles have at their start.
        const NimbraRect r = {4, 4, NIMBRA_SHADOW_LOCAL_SIZE - 8, NIMBRA_SHADOW_LOCAL_SIZE - 8};
        Nimbra_SetViewport(pass, &r);
        Nimbra_SetScissor(pass, &r);
        Nimbra_BindStorageBuffer(pass, 0, 0, s->mesh_tables);
        // The returned triangle count is dropped here; the statistics cover the cascades only.
        draw_list(s, pass, out->local_view_proj, out->local_list, out->local_count);
        Nimbra_EndRenderPass(pass);
    }
    return true;
}

// Binds the cascade atlas for the forward shaders, or the zero block and fallback when the fit is
// inactive. If the common objects cannot be made, nothing is bound.
void NimbraSceneDirectionalShadow_Bind(NimbraScene* s, NimbraRenderPass* pass)
{
    if (!s || !pass || !shadow_ensure_common(&s->shadow)) return;
    NimbraSceneShadowState* st = &s->shadow;
    const bool on = st->fit.active;
    shadow_bind_map(st, pass, 0, 5, 6, on ? st->fit.atlas_block : nullptr, on ? st->atlas : nullptr);
}

void NimbraSceneDirectionalShadow_BindForInstance(NimbraScene* s, NimbraRenderPass* pass, uint8_t flags)
{
    if (!s || !pass || !shadow_ensure_common(&s->shadow)) return;
    NimbraSceneShadowState* st = &s->shadow;
    // Bit 3 of the instance flags asks for the receiver-local map. It is used only when the fit
    // produced one this frame and the target exists; otherwise the instance gets the atlas.
    if ((flags & 8u) && st->fit.active && st->fit.local_active && st->local) {
        shadow_bind_map(st, pass, 0, 5, 6, st->fit.local_block, st->local);
        return;
    }
    NimbraSceneDirectionalShadow_Bind(s, pass);
}

// Binds the atlas for a screen-space pass, which uses other slots than the forward shaders:
// uniform 1 and textures 2 and 3.
void NimbraSceneDirectionalShadow_BindScreen(NimbraScene* s, NimbraRenderPass* pass)
{
    if (!s || !pass || !shadow_ensure_common(&s->shadow)) return;
    NimbraSceneShadowState* st = &s->shadow;
    // The cascade debug colours and the ambient occlusion debug view both switch to the fallback
    // here, as if there were no shadow.
    const bool on = st->fit.active && !st->settings.debug_cascades && !s->post.ssao_debug_view;
    shadow_bind_map(st, pass, 1, 2, 3, on ? st->fit.atlas_block : nullptr, on ? st->atlas : nullptr);
}

// Fills the forward shadow slots with the zero block and fallback whatever the fit says, for draws
// that must not receive this shadow.
void NimbraSceneDirectionalShadow_BindDisabled(NimbraScene* s, NimbraRenderPass* pass)
{
    if (!s || !pass || !shadow_ensure_common(&s->shadow)) return;
    shadow_bind_map(&s->shadow, pass, 0, 5, 6, nullptr, nullptr);
}

// Draws the atlas over the scene output when the atlas view is switched on. False covers both a
// view that is off and a failure, so it is no error by itself.
bool NimbraSceneDirectionalShadow_DebugVisualize(NimbraScene* s, NimbraCommandBuffer* cmd)
{
    if (!s || !cmd) return false;
    NimbraSceneShadowState* st = &s->shadow;
    if (!st->settings.atlas_view || !st->fit.active || !st->atlas) return false;
    // The pipeline is made on first use. Shaders that compiled are kept when a later step fails,
    // so a retry only makes what is missing. The colour format is fixed at that moment from the
    // scene.
    if (!st->debug_pipeline) {
        if (!st->debug_shaders[0])
            st->debug_shaders[0] = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
        if (!st->debug_shaders[1])
            st->debug_shaders[1] = NimbraSceneInternal_CompileShader("scene_directional_shadow_debug.frag", 1, 1, 1, 0);
        if (!st->debug_shaders[0] || !st->debug_shaders[1]) return false;
        NimbraGraphicsPipelineDesc d = {};
        d.vertex_shader = st->debug_shaders[0];
        d.fragment_shader = st->debug_shaders[1];
        d.primitive = 3;
        d.color_format = s->color_format;
        NimbraSceneInternal_BlendOpaque(&d.blend);
        st->debug_pipeline = Nimbra_CreateGraphicsPipeline(&d);
        if (!st->debug_pipeline) return false;
    }
    // Has to come before s->output is read, so that the target drawn to is the one this call
    // leaves in place.
    if (!NimbraSceneTemporal_EnsureMutableOutput(s, cmd)) return false;
    NimbraRenderTarget* output = s->output;
    if (!output) return false;
    const float block[4] = {(float)s->output_width, (float)s->output_height, (float)st->fit.cascade_count,
                            (float)st->settings.atlas_view_cascade};
    NimbraTexture* atlas = Nimbra_DepthTargetGetTexture(st->atlas);
    // The point sampler gives the stored depth values without comparison or blending between
    // texels.
    return NimbraScenePost_Fullscreen(cmd, st->debug_pipeline, output, &atlas, &st->point_sampler, 1, block,
                                      sizeof block, "Directional shadow atlas visualization");
}

void NimbraSceneDirectionalShadow_Release(NimbraScene* s)
{
    if (!s) return;
    NimbraSceneShadowState* st = &s->shadow;
    for (auto& row : st->pipelines)
        for (auto*& p : row) Nimbra_DestroyGraphicsPipeline(p), p = nullptr;
    for (auto*& sh : st->shaders) Nimbra_DestroyShader(sh), sh = nullptr;
    // Without this reset the loader would report success although the shaders are gone.
    st->shaders_loaded = 0;
    Nimbra_DestroyGraphicsPipeline(st->debug_pipeline);
    st->debug_pipeline = nullptr;
    for (auto*& sh : st->debug_shaders) Nimbra_DestroyShader(sh), sh = nullptr;
    Nimbra_DestroySampler(st->compare_sampler);
    Nimbra_DestroySampler(st->point_sampler);
    st->compare_sampler = st->point_sampler = nullptr;
    Nimbra_DestroyDepthTarget(st->atlas);
    Nimbra_DestroyDepthTarget(st->local);
    Nimbra_DestroyDepthTarget(st->fallback);
    st->atlas = st->local = st->fallback = nullptr;
    // Goes with the null atlas. A later prepare step builds every object again on demand, while
    // the settings stay as they were.
    st->atlas_size = 0;
}
