/*
 * Picks, builds and caches the graphics pipelines for scene mesh instances and records their
 * opaque, masked, blended and velocity-stamp draws. NimbraScenePbr_Ensure loads the shaders and
 * the cull-none pipelines; the other cull modes and the forward pipelines with fixed shader
 * constants are made when a draw first asks for them. A draw call derives a variant code from the
 * scene's lights, shadow and occlusion, then walks the instance list, rebinding only what differs
 * from the previous instance. Pipelines and failure flags live in scene->pbr until
 * NimbraScenePbr_Release. The draws need storage_ready set and the per-instance derived data
 * filled in.
 */
#include "scene/pbr.h"

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/clustered_lights.h"
#include "scene/directional_shadow.h"
#include "scene/mesh.h"
#include "scene/scene3d_internal.h"

// The order is a contract: entries 0 to 3 are vertex shaders and 4 to 8 fragment shaders.
// kShaderCounts runs parallel to this list, and NimbraScenePbr_PipelineInfo names shaders by these
// indices, so a new entry in the middle shifts them all.
const char* const kNimbraPbrShaderNames[NIMBRA_PBR_SHADERS] = {
    "scene_pbr_mesh.vert",        "scene_pbr_prepass.vert",      "scene_pbr_prepass_mask.vert",
    "scene_pbr_prepass_stamp.vert", "scene_pbr_mesh.frag",       "scene_pbr_mesh_mask.frag",
    "scene_pbr_prepass.frag",     "scene_pbr_prepass_mask.frag", "scene_pbr_prepass_stamp.frag",
};

namespace {

const char* const kCategory = "nimbra.scene";

// Stage, samplers, uniform blocks, storage buffers of the nine shaders.
const uint32_t kShaderCounts[NIMBRA_PBR_SHADERS][4] = {
    {0, 0, 1, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 8, 3, 5},
    {1, 8, 3, 5}, {1, 0, 0, 0}, {1, 1, 0, 2}, {1, 1, 0, 2},
};

NimbraSceneMeshTable make_identity()
{
    NimbraSceneMeshTable t;
    // Everything not set below stays zero, so each component gets ones at elements 0, 5 and 10 and
    // no offset, with its visibility and array3 value at 1.
    std::memset(&t, 0, sizeof(t));
    for (int c = 0; c < NIMBRA_SCENE_TABLE_COMPONENTS; ++c) {
        t.components[c][0] = 1.0f;
        t.components[c][5] = 1.0f;
        t.components[c][10] = 1.0f;
        t.visibility[c] = 1.0f;
        t.array3[c] = 1.0f;
    }
    return t;
}

void put_u32(uint8_t* b, uint32_t offset, uint32_t v) { std::memcpy(b + offset, &v, 4); }

} // namespace

const NimbraSceneMeshTable* NimbraScenePbr_IdentityTable(void)
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // pointer and get the same one each time.
    static const NimbraSceneMeshTable identity = make_identity();
    return &identity;
}

// Writes the per-draw uniform block at fixed byte offsets, which must match the layout the shaders
// declare. warm_forward also patches offsets 128 and 304 of the result, so moving a matrix here
// means changing it there.
void NimbraScenePbr_InstanceBlock(const NimbraScene* scene, const NimbraSceneMeshInstance* instance,
                                  const NimbraSceneInstanceDerived* derived, int motion, int screen_shadow,
                                  uint8_t out[NIMBRA_PBR_INSTANCE_BLOCK])
{
    // Clearing first gives a null argument an all-zero block and keeps the unused bytes 236 to 239
    // defined.
    std::memset(out, 0, NIMBRA_PBR_INSTANCE_BLOCK);
    if (!scene || !instance || !derived) return;
    const NimbraSceneMesh* mesh = instance->mesh;
    std::memcpy(out + 0, scene->jittered_view_proj, 64);
    std::memcpy(out + 64, scene->view_proj, 64);
    std::memcpy(out + 128, instance->model, 64);

    uint32_t stride = mesh ? mesh->variant_stride : 0u;
    uint32_t rows = mesh ? mesh->rows_per_variant : 0u;
    uint32_t variant = instance->variant;
    // An out-of-range variant takes the last one, so the shader cannot index past the table. With
    // stride 3 and 2 rows per variant, variant 5 becomes 2 and the first row written at 192 is 4,
    // which is word 16 of the table.
    if (stride == 0)
        variant = 0;
    else if (variant >= stride)
        variant = stride - 1;
    put_u32(out, 192, variant * rows);
    put_u32(out, 196, rows);
    put_u32(out, 200, mesh ? mesh->material_count : 0u);
    // The motion flag needs both a caller that wants motion and a consumer of it in the scene,
    // either the temporal pass or camera motion in post.
    put_u32(out, 204, motion && (scene->temporal_runs || scene->post.camera_motion) ? 1u : 0u);
    std::memcpy(out + 208, &instance->shading_value, 4);
    // Instance flag bit 1 turns shadows off and bit 3 selects the local shadow map. The
    // screen-space term is refused for both, since it would override the instance's own choice.
    const bool no_shadow = (instance->flags & 2u) != 0;
    const bool local_map = (instance->flags & 8u) != 0;
    put_u32(out, 212, no_shadow ? 0u : 1u);
    put_u32(out, 216, screen_shadow && !no_shadow && !local_map ? 1u : 0u);
    // The table index, view-projection and model matrix of the previous frame are switched
    // together. Without history all three repeat the current frame, so the instance itself shows
    // no motion; mixing old and new would give a resting object a false velocity.
    const bool history = motion && !instance->no_history;
    put_u32(out, 220, derived->table_index);
    put_u32(out, 224, history ? derived->previous_table_index : derived->table_index);
    put_u32(out, 228, derived->first_local_light);
    put_u32(out, 232, derived->local_light_count);
    std::memcpy(out + 240, history ? scene->previous_view_proj : scene->view_proj, 64);
    std::memcpy(out + 304, history ? instance->previous_model : instance->model, 64);
}

// --- Pipelines ------------------------------------------------------------------------------

int32_t NimbraScenePbr_MaskPartner(uint32_t kind)
{
    // Maps a kind that draws opaque ranges to the one that draws the mask ranges in the same pass.
    // The transparent kinds 8 and 9, the stamp 10 and the mask kinds themselves have no partner
    // and give -1.
    switch (kind) {
    case 0: return 4;
    case 1: return 5;
    case 2: return 6;
    case 3: return 7;
    case 11: return 12;
    default: return -1;
    }
}

// Describes a pipeline kind without touching the GPU. The result is assembled in a local, so *out
// is left alone when the kind is out of range. Two zeros are placeholders that pbr_pipeline_create
// resolves from the scene: format 0 is the scene colour format and sample count 0 the scene sample
// count.
bool NimbraScenePbr_PipelineInfo(uint32_t kind, uint32_t scene_samples, NimbraPbrPipelineInfo* out)
{
    if (!out || kind >= NIMBRA_PBR_KINDS) return false;
    NimbraPbrPipelineInfo p = {};
    p.depth_write = 1;
    p.compare = 5;
    for (uint8_t& m : p.write_masks) m = 0xF;
    const bool msaa = scene_samples > 1;
    switch (kind) {
    case 0: case 1: case 4: case 5: case 8: case 9:
        p.vertex_shader = 0;
        p.fragment_shader = kind == 4 || kind == 5 ? 5u : 4u;
        p.target_count = 1;
        p.formats[0] = 0;
        // After a prepass the depth is already laid down, so these kinds only test against it.
        // That works for a single-sampled scene only: the prepass kinds are built with one sample,
        // and with multisampling the forward kinds must write their own depth.
        if ((kind == 1 || kind == 5) && !msaa) {
            p.depth_write = 0;
            p.compare = 3;
        }
        // Blended surfaces test depth but do not write it, so one does not hide another drawn
        // after it.
        if (kind == 8 || kind == 9) {
            p.alpha_blend = 1;
            p.depth_write = 0;
        }
        break;
    case 2: case 3: case 11:
        p.vertex_shader = 1;
        p.fragment_shader = 6;
        break;
    case 6: case 7: case 12:
        p.vertex_shader = 2;
        p.fragment_shader = 7;
        break;
    case 10:
        p.vertex_shader = 3;
        p.fragment_shader = 8;
        p.depth_write = 0;
        break;
    }
    // Vertex shader 0 belongs to the forward kinds, so this branch covers the prepass and stamp
    // kinds.
    if (p.vertex_shader != 0) {
        p.sample_count = 1;
        p.formats[0] = NIMBRA_TEXTURE_FORMAT_RG16_SNORM;
        p.formats[1] = NIMBRA_TEXTURE_FORMAT_RG16F;
        p.formats[2] = NIMBRA_TEXTURE_FORMAT_R32F;
        // Kinds 2 and 6 write one target, 11 and 12 write three, and 3, 7 and 10 write two. The
        // count has to agree with the targets of the pass the pipeline is bound in.
        p.target_count = kind == 2 || kind == 6 ? 1u : kind == 11 || kind == 12 ? 3u : 2u;
        // The stamp keeps the first target bound for compatibility with the pass but masks it off,
        // so the contents left by the opaque and mask draws survive under blended surfaces.
        if (kind == 10) p.write_masks[0] = 0;
        if (kind == 11 || kind == 12) p.write_masks[2] = 1;
    }
    *out = p;
    return true;
}

namespace {

// Builds one pipeline; the fragment shader argument is used by the forward kinds.
// `temporal_stamp` gives the velocity stamp the temporal prepass's third target.
NimbraGraphicsPipeline* pbr_pipeline_create(NimbraScene* s, uint32_t kind, uint32_t cull, uint32_t fragment,
                                            bool temporal_stamp = false, const int32_t* constants = nullptr)
{
    NimbraPbrPipelineInfo info;
    if (!NimbraScenePbr_PipelineInfo(kind, s->sample_count, &info)) return nullptr;
    // In the three-target prepass the stamp must declare the third target as well, but with a zero
    // mask it leaves the values there alone. Its format is already set, because PipelineInfo fills
    // three formats for every non-forward kind.
    if (temporal_stamp) {
        info.target_count = 3;
        info.write_masks[2] = 0;
    }
    // Only a forward kind takes the caller's fragment shader; for the others the argument is
    // ignored and the one from PipelineInfo stands.
    if (info.vertex_shader == 0) info.fragment_shader = fragment;
    NimbraShader* vs = s->pbr.shaders[info.vertex_shader];
    NimbraShader* fs = s->pbr.shaders[info.fragment_shader];
    if (!vs || !fs) return nullptr;
    // The 56-byte scene vertex; each pipeline takes the attributes its vertex shader
    // reads, at contiguous locations from 0 (the prepass shaders have no use for the
    // tangent, the opaque one none for the texture coordinate and the primitive
    // either). No hole in the locations: the CPU driver keys a vertex program on every
    // location up to the highest one a shader reads and takes a hole from whatever
    // pipeline was bound before, so a pipeline with a hole had its vertex program
    // compiled again in mid-flight whenever another pipeline came before it.
    static const NimbraVertexBufferDesc vb = {0, 56, 0};
    // Locations are renumbered in each list while the byte offsets stay those of the 56-byte
    // vertex. The attribute at offset 40, for example, is location 3 here and location 2 in the
    // masked list. A change of the vertex layout has to be made in all three lists.
    static const NimbraVertexAttribute all[6] = {{0, 0, 2, 0},  {1, 0, 2, 12}, {2, 0, 3, 24},
                                                 {3, 0, 1, 40}, {4, 0, 0, 48}, {5, 0, 7, 52}};
    static const NimbraVertexAttribute masked[5] = {{0, 0, 2, 0}, {1, 0, 2, 12}, {2, 0, 1, 40}, {3, 0, 0, 48},
                                                    {4, 0, 7, 52}};
    static const NimbraVertexAttribute plain[3] = {{0, 0, 2, 0}, {1, 0, 2, 12}, {2, 0, 0, 48}};
    const NimbraVertexAttribute* attrs = info.vertex_shader == 0 ? all : info.vertex_shader == 1 ? plain : masked;
    const uint32_t attr_count = info.vertex_shader == 0 ? 6u : info.vertex_shader == 1 ? 3u : 5u;
    NimbraColorTargetDesc targets[3] = {};
    for (uint32_t t = 0; t < info.target_count; ++t) {
        // A zero format stands for the scene's colour format, which is known only here.
        targets[t].format = info.formats[t] ? info.formats[t] : s->color_format;
        NimbraSceneInternal_BlendOpaque(&targets[t].blend);
        if (info.alpha_blend) NimbraSceneInternal_BlendMode(0, &targets[t].blend);
        targets[t].blend.write_mask_enabled = 1;
        targets[t].blend.write_mask = info.write_masks[t];
    }
    NimbraGraphicsPipelineDesc d = {};
    d.vertex_shader = vs;
    d.fragment_shader = fs;
    d.primitive = 0;
    d.cull = (int32_t)cull;
    d.vertex_buffers = &vb;
    d.vertex_buffer_count = 1;
    d.attributes = attrs;
    d.attribute_count = attr_count;
    d.color_target_count = info.target_count;
    d.color_targets = targets;
    d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    d.depth_test = 1;
    d.depth_write = info.depth_write;
    d.compare = info.compare;
    d.sample_count = info.sample_count ? info.sample_count : s->sample_count;
    d.fragment_constants = constants;
    // The count of 3 must match the array that NimbraScenePbr_FixedPipeline passes: sun, lights,
    // occlusion. Without constants the shader keeps the defaults it was built with.
    d.fragment_constant_count = constants ? 3u : 0u;
    return Nimbra_CreateGraphicsPipeline(&d);
}

// Repeats the choice made in NimbraScenePbr_PipelineInfo for forward kinds, and the two must
// agree. For prepass kinds the value is passed along but not used.
uint32_t forward_fragment(uint32_t kind) { return kind == 4 || kind == 5 ? 5u : 4u; }

// The cached slot, creating it once; a failed creation is remembered.
NimbraGraphicsPipeline* slot_pipeline(NimbraScene* s, uint32_t kind, uint32_t cull)
{
    NimbraScenePbrState& p = s->pbr;
    // The failure flag stops a broken pipeline from being compiled again in each frame. It holds
    // until NimbraScenePbr_Release clears it. The caller must have checked both indices.
    if (!p.pipelines[kind][cull] && !p.failed[kind][cull]) {
        p.pipelines[kind][cull] = pbr_pipeline_create(s, kind, cull, forward_fragment(kind));
        if (!p.pipelines[kind][cull]) p.failed[kind][cull] = 1;
    }
    return p.pipelines[kind][cull];
}

} // namespace

// The first call does all the loading; later calls only report whether the required pipelines
// exist. A failure therefore lasts until NimbraScenePbr_Release resets the state.
bool NimbraScenePbr_Ensure(NimbraScene* scene)
{
    if (!scene) return false;
    NimbraScenePbrState& p = scene->pbr;
    if (!p.attempted) {
        // Set before any work, so that an early return below also counts as the one attempt.
        p.attempted = 1;
        for (uint32_t i = 0; i < NIMBRA_PBR_SHADERS; ++i) {
            NimbraShaderDesc d = {};
            d.name = kNimbraPbrShaderNames[i];
            d.stage = kShaderCounts[i][0];
            d.samplers = kShaderCounts[i][1];
            d.uniform_buffers = kShaderCounts[i][2];
            d.storage_buffers = kShaderCounts[i][3];
            p.shaders[i] = Nimbra_CreateShader(&d);
            if (!p.shaders[i]) Nimbra_LogError(kCategory, "PBR shader load failed: %s", kNimbraPbrShaderNames[i]);
        }
        // These five shaders are the ones the required kinds below are built from. The other four
        // may fail to load: their kinds then have no pipeline, and a draw that asks for one
        // returns false.
        const bool shaders = p.shaders[0] && p.shaders[4] && p.shaders[5] && p.shaders[2] && p.shaders[7];
        if (!shaders || !NimbraSceneInternal_WhiteCubeTexture()) return false;
        // All kinds are tried with cull 0, since that pipeline is also the fallback for the other
        // cull modes. A kind outside the required list may fail without blocking the renderer.
        for (uint32_t kind = 0; kind < NIMBRA_PBR_KINDS; ++kind) slot_pipeline(scene, kind, 0);
        p.ready = 1;
        const uint32_t required[6] = {0, 4, 5, 6, 7, 12};
        for (uint32_t k : required)
            if (!p.pipelines[k][0]) p.ready = 0;
        if (!p.ready) Nimbra_LogError(kCategory, "PBR pipeline creation failed");
        return p.ready != 0;
    }
    if (!p.ready) return false;
    const uint32_t required[6] = {0, 4, 5, 6, 7, 12};
    for (uint32_t k : required)
        if (!p.pipelines[k][0]) return false;
    return true;
}

// Returns the pipeline for a kind and cull mode, making it on first use. The result can have
// another cull mode than asked for, and is null when the cull-none pipeline is missing too.
NimbraGraphicsPipeline* NimbraScenePbr_Pipeline(NimbraScene* scene, uint32_t kind, uint32_t cull)
{
    if (!scene || kind >= NIMBRA_PBR_KINDS || cull >= NIMBRA_PBR_CULLS) return nullptr;
    NimbraScenePbrState& p = scene->pbr;
    if (p.pipelines[kind][cull]) return p.pipelines[kind][cull];
    if (cull == 0) return slot_pipeline(scene, kind, 0);
    // A cull variant that failed once is not made again: one warning, then the
    // cull-none pipeline every time.
    if (!p.failed[kind][cull]) {
        // slot_pipeline records the failure, so the next request skips this block and the warning
        // appears once per slot.
        if (slot_pipeline(scene, kind, cull)) return p.pipelines[kind][cull];
        Nimbra_LogWarn(kCategory, "PBR pipeline creation failed (kind %d, cull %d); using no-cull variant", (int)kind,
                       (int)cull);
    }
    return slot_pipeline(scene, kind, 0);
}

// Packs the three path choices into one code. Each field is stored plus one, with 0 for a path
// left to the shader at run time, so code 0 fixes nothing. Sun 1, lights 2 and occlusion -1 give 2
// * 8 + 3 * 2 + 0 = 22; the largest code is 23. Occlusion can only be fixed to 0.
uint32_t NimbraScenePbr_FixedVariant(const NimbraPbrFixedPaths* paths)
{
    if (!paths) return 0;
    const uint32_t sun = paths->sun >= 0 && paths->sun <= 1 ? (uint32_t)paths->sun + 1u : 0u;
    const uint32_t lights = paths->lights >= 0 && paths->lights <= 2 ? (uint32_t)paths->lights + 1u : 0u;
    const uint32_t occlusion = paths->occlusion == 0 ? 1u : 0u;
    return sun * 8u + lights * 2u + occlusion;
}

namespace {

int32_t forward_slot(uint32_t kind)
{
    // Packs the six forward kinds into a dense index for the fixed-pipeline cache. Prepass and
    // stamp kinds get -1 and so have no fixed variants.
    switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    case 8: return 4;
    case 9: return 5;
    default: return -1;
    }
}

uint32_t get_u32(const uint8_t* b, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

} // namespace

// Works out which shader paths are the same for the whole pass, so that a pipeline with those
// branches fixed can be used. A field stays -1 when the answer is unknown or differs between
// instances; the shader then decides from the uniform data.
NimbraPbrFixedPaths NimbraScenePbr_ForwardPaths(const NimbraScene* scene, const NimbraTexture* occlusion,
                                               int screen_shadow, int transparent)
{
    NimbraPbrFixedPaths f = {-1, -1, -1};
    if (!scene) return f;
    const NimbraScene* s = scene;
    // Without an occlusion texture the path is fixed to none. With one it stays open, as
    // FixedVariant has no code for the fixed-on case.
    f.occlusion = occlusion ? -1 : 0;
    // The point lights as the bound cluster block states them.
    if (s->clusters.built) {
        const uint32_t flags = get_u32(s->clusters.params, NIMBRA_CLUSTER_PARAM_FLAGS);
        const uint32_t total = get_u32(s->clusters.params, NIMBRA_CLUSTER_PARAM_LIGHT_COUNT);
        // Flag bit 0 of the cluster block wins over the light count: it gives 2, an empty list
        // gives 0 and a plain list 1. If the block was not built, the field stays at -1.
        f.lights = (flags & 1u) ? 2 : total == 0 ? 0 : 1;
    }
    // The sun: no map without an active fit (the zero block); otherwise what every
    // drawn instance takes, when they all take the same.
    if (!s->shadow.fit.active) {
        f.sun = 0;
    } else {
        bool all_unlit = true, all_screen = true, any = false;
        for (int32_t i = 0; i < s->instance_count; ++i) {
            const NimbraSceneMeshInstance& in = s->instances[i];
            // Must skip the same instances as the draw loops do. An undrawn instance counted here
            // could only lose the fixed path, but a drawn one left out could fix the wrong path
            // for it.
            if (!in.mesh || !in.mesh->vertex_buffer || !in.mesh->index_buffer || in.mesh->index_count == 0) continue;
            if (transparent && in.mesh->blend_count == 0) continue;
            any = true;
            const bool no_shadow = (in.flags & 2u) != 0;
            const bool local_map = (in.flags & 8u) != 0;
            if (!no_shadow) all_unlit = false;
            // The same condition as the screen-shadow word in NimbraScenePbr_InstanceBlock; the
            // two have to change together, or the fixed path would contradict the block.
            if (!(screen_shadow && !no_shadow && !local_map)) all_screen = false;
        }
        // One lit and one unlit instance clear both all_unlit and all_screen, so the sun stays
        // open. The same happens when nothing is drawn.
        if (any && all_unlit)
            f.sun = 0;
        else if (any && all_screen && occlusion)
            f.sun = 1;
    }
    return f;
}

NimbraGraphicsPipeline* NimbraScenePbr_FixedPipeline(NimbraScene* scene, uint32_t kind, uint32_t cull,
                                                     uint32_t variant)
{
    // Fetched first because it is the answer in all the fallback cases: a kind without fixed
    // variants, code 0, a code out of range, or a fixed pipeline that could not be built.
    NimbraGraphicsPipeline* own = NimbraScenePbr_Pipeline(scene, kind, cull);
    const int32_t slot = forward_slot(kind);
    if (!own || slot < 0 || variant == 0 || variant >= NIMBRA_PBR_FIXED_VARIANTS) return own;
    NimbraScenePbrState& p = scene->pbr;
    // The cull the kind's pipeline has: a cull variant that failed falls back to none.
    const uint32_t c = own == p.pipelines[kind][cull] ? cull : 0u;
    // Code 0 is the kind's own pipeline and takes no slot, hence variant - 1.
    NimbraGraphicsPipeline*& fixed = p.fixed[slot][c][variant - 1];
    uint8_t& failed = p.fixed_failed[slot][c][variant - 1];
    if (!fixed && !failed) {
        // Undoes the packing of NimbraScenePbr_FixedVariant. Code 22 gives 22 / 8 - 1 = 1, 22 / 2
        // % 4 - 1 = 2 and 22 % 2 - 1 = -1, the sun, lights and occlusion it was made from.
        const int32_t constants[3] = {(int32_t)(variant / 8u) - 1, (int32_t)(variant / 2u % 4u) - 1,
                                      (int32_t)(variant % 2u) - 1};
        fixed = pbr_pipeline_create(scene, kind, c, forward_fragment(kind), false, constants);
        if (!fixed) failed = 1;
    }
    // A failed fixed variant costs only speed, since the general pipeline takes the same paths
    // from the uniform data.
    return fixed ? fixed : own;
}

// Lists the variant codes that NimbraScenePbr_ForwardPaths can produce under the current settings,
// for the warm-up to visit. If a new case is added there and not here, its pipeline is first built
// in the middle of a normal frame. At most 3 sun and 3 light choices combine, so up to 9 codes are
// written.
uint32_t NimbraScenePbr_ReachableVariants(const NimbraScene* scene, uint32_t kind, int occlusion,
                                         uint32_t out[NIMBRA_PBR_FIXED_VARIANTS])
{
    if (!scene || !out || forward_slot(kind) < 0) return 0;
    const bool transparent = kind == NIMBRA_PBR_TRANSPARENT || kind == NIMBRA_PBR_TRANSPARENT_AFTER_PREPASS;
    const bool with_occlusion = occlusion && !transparent;
    // The sun: none (no fit, or every instance unlit) always; each instance's own term
    // while the shadow is on; the screen-space term where the forward pass after the
    // prepass has the occlusion texture (the term is read from it) and the cascades are
    // not being shown.
    int32_t suns[3] = {0};
    uint32_t sun_count = 1;
    const NimbraSceneDirectionalShadow& shadow = scene->shadow.settings;
    if (shadow.enabled) suns[sun_count++] = -1;
    if (shadow.enabled && with_occlusion && (kind == NIMBRA_PBR_FORWARD_OPAQUE_AFTER_PREPASS ||
                                             kind == NIMBRA_PBR_FORWARD_MASK_AFTER_PREPASS) &&
        !shadow.debug_cascades)
        suns[sun_count++] = 1;
    // The point lights: none and the plain list always (the cluster block is built in
    // every frame with instances); the clusters when clustering is on.
    const uint32_t light_count = scene->clustered.enabled ? 3u : 2u;
    uint32_t n = 0;
    for (uint32_t a = 0; a < sun_count; ++a)
        for (uint32_t b = 0; b < light_count; ++b) {
            // The loop index is itself the light path: 0 none, 1 the plain list, 2 the clusters.
            // With sun 0, no lights and an occlusion texture the code is 1 * 8 + 1 * 2 + 0 = 10.
            const NimbraPbrFixedPaths paths = {suns[a], (int32_t)b, with_occlusion ? -1 : 0};
            out[n++] = NimbraScenePbr_FixedVariant(&paths);
        }
    return n;
}

namespace {

NimbraSampler* mesh_sampler(NimbraScene* s) { return s->samplers[12] ? s->samplers[12] : s->samplers[5]; }

bool mesh_usable(const NimbraSceneMesh* m)
{
    // The loops skip an instance that fails this test without treating it as an error, so one
    // incomplete mesh does not stop the pass.
    return m && m->vertex_buffer && m->index_buffer && m->index_count > 0;
}

void bind_mesh(NimbraScene* s, NimbraRenderPass* pass, const NimbraSceneMesh* m, uint32_t atlases, bool storage)
{
    // Binds what the current fragment shader reads from the mesh: four atlases and the tables for
    // forward draws, one atlas and the tables for mask and stamp draws, nothing but geometry for
    // the opaque prepass. The numbers must cover the sampler and storage counts in kShaderCounts.
    // A missing atlas is replaced by white so that no declared slot is left unbound.
    Nimbra_BindVertexBuffer(pass, 0, m->vertex_buffer, 0);
    Nimbra_BindIndexBuffer(pass, m->index_buffer, 0, 0);
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    for (uint32_t a = 0; a < atlases; ++a)
        Nimbra_BindTextureSampler(pass, 1, a, m->atlases[a] ? m->atlases[a] : white, mesh_sampler(s));
    if (storage) {
        Nimbra_BindStorageBuffer(pass, 1, 0, m->materials);
        Nimbra_BindStorageBuffer(pass, 1, 1, m->material_variants);
    }
}

// The forward bindings shared by the opaque and the transparent draws.
void bind_forward(NimbraScene* s, NimbraRenderPass* pass, NimbraTexture* occlusion)
{
    // These bindings hold for the whole pass. Vertex storage slot 0 is bound by the callers, and
    // fragment samplers 0 to 3 and storage slots 0 and 1 change with the mesh in bind_mesh.
    Nimbra_BindStorageBuffer(pass, 0, 1, s->storage.local_buffer);
    if (occlusion)
        Nimbra_BindTextureSampler(pass, 1, 4, occlusion, s->post_fx.linear_sampler);
    else
        Nimbra_BindTextureSampler(pass, 1, 4, NimbraSceneInternal_WhiteTexture(), s->samplers[5]);
    if (s->environment_map)
        Nimbra_BindTextureSampler(pass, 1, 7, s->environment_map, s->environment_sampler);
    else
        Nimbra_BindTextureSampler(pass, 1, 7, NimbraSceneInternal_WhiteCubeTexture(), s->samplers[5]);
    Nimbra_BindStorageBuffer(pass, 1, 2, s->storage.point_buffer);
    NimbraSceneClusteredLights_Bind(s, pass);
    NimbraSceneDirectionalShadow_Bind(s, pass);
}

void push_instance(NimbraScene* s, NimbraRenderPass* pass, int32_t i, int motion, int screen_shadow)
{
    uint8_t block[NIMBRA_PBR_INSTANCE_BLOCK];
    // instance_derived runs parallel to instances, so index i must mean the same instance in both.
    NimbraScenePbr_InstanceBlock(s, &s->instances[i], &s->instance_derived[i], motion, screen_shadow, block);
    Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));
}

// An earlier instance of the frame draws with the same mesh, cull and shadow map.
bool drawn_alike_before(const NimbraScene* s, int32_t i)
{
    const NimbraSceneMeshInstance& in = s->instances[i];
    // Only what changes a pipeline or binding is compared; model, variant and the other flags do
    // not matter for a warm-up. The scan is quadratic in the instance count, which is acceptable
    // because only warm-up frames run it.
    for (int32_t k = 0; k < i; ++k) {
        const NimbraSceneMeshInstance& o = s->instances[k];
        if (o.mesh == in.mesh && o.cull == in.cull && (o.flags & 8u) == (in.flags & 8u)) return true;
    }
    return false;
}

// A warm-up frame's forward draws: with every forward path the scene's frames can fix
// (NimbraScenePbr_ReachableVariants) and every cull of the frame's instances, each mesh
// once, its opaque and masked ranges (kind and mask partner) or its blended ones, bound
// as the frames bind it and placed by a zero model matrix, so nothing is drawn. False
// when a kind's own pipeline is missing.
bool warm_forward(NimbraScene* s, NimbraRenderPass* pass, uint32_t kind, NimbraTexture* occlusion)
{
    const bool transparent = kind == NIMBRA_PBR_TRANSPARENT || kind == NIMBRA_PBR_TRANSPARENT_AFTER_PREPASS;
    // The transparent kinds have no mask partner, so their second range gets kind -1 and is
    // skipped below.
    const int32_t partner = transparent ? -1 : NimbraScenePbr_MaskPartner(kind);
    uint32_t variants[NIMBRA_PBR_FIXED_VARIANTS];
    const uint32_t count = NimbraScenePbr_ReachableVariants(s, kind, occlusion != nullptr, variants);
    NimbraGraphicsPipeline* bound = nullptr;
    for (uint32_t v = 0; v < count; ++v) {
        for (int32_t i = 0; i < s->instance_count; ++i) {
            const NimbraSceneMeshInstance& in = s->instances[i];
            if (!mesh_usable(in.mesh) || drawn_alike_before(s, i)) continue;
            const NimbraSceneMesh* m = in.mesh;
            struct Range {
                int32_t kind;
                uint32_t first, count;
            };
            const Range ranges[2] = {
                {(int32_t)kind, transparent ? m->blend_first : 0u, transparent ? m->blend_count : m->opaque_count},
                {partner, m->mask_first, partner >= 0 ? m->mask_count : 0u},
            };
            for (const Range& r : ranges) {
                if (r.kind < 0 || r.count == 0) continue;
                NimbraGraphicsPipeline* p = NimbraScenePbr_FixedPipeline(s, (uint32_t)r.kind, in.cull, variants[v]);
                if (!p) return false;
                if (p != bound) Nimbra_BindGraphicsPipeline(pass, bound = p);
                // Shadow and mesh are bound again for each draw, without the change tracking of
                // the normal loops, because the ranges and variants alternate quickly here.
                NimbraSceneDirectionalShadow_BindForInstance(s, pass, in.flags);
                bind_mesh(s, pass, m, 4u, true);
                uint8_t block[NIMBRA_PBR_INSTANCE_BLOCK];
                NimbraScenePbr_InstanceBlock(s, &in, &s->instance_derived[i], 0, 0, block);
                // A zero matrix sends all vertices to one point, leaving triangles without area,
                // while the driver still has to prepare the pipeline. The offsets are those of the
                // current and previous model in NimbraScenePbr_InstanceBlock.
                std::memset(block + 128, 0, 64); // model
                std::memset(block + 304, 0, 64); // previous model
                Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));
                Nimbra_DrawIndexed(pass, r.count, r.first, 0);
            }
        }
    }
    return true;
}

} // namespace

namespace {

// The stamp for a three-target prepass, cached per cull mode like the table's: a
// failed cull variant warns once and falls back to the cull-none one.
NimbraGraphicsPipeline* temporal_stamp_pipeline(NimbraScene* s, uint32_t cull)
{
    NimbraScenePbrState& p = s->pbr;
    if (cull >= NIMBRA_PBR_CULLS) return nullptr;
    if (!p.stamp_temporal[cull] && !p.stamp_temporal_failed[cull]) {
        // Needs its own cache, since the table's stamp pipeline has two targets and cannot be
        // bound in a pass with three.
        p.stamp_temporal[cull] = pbr_pipeline_create(s, NIMBRA_PBR_VELOCITY_STAMP, cull, 8, true);
        if (!p.stamp_temporal[cull]) {
            p.stamp_temporal_failed[cull] = 1;
            if (cull != 0)
                Nimbra_LogWarn(kCategory, "PBR pipeline creation failed (kind %d, cull %d); using no-cull variant",
                               (int)NIMBRA_PBR_VELOCITY_STAMP, (int)cull);
        }
    }
    // The recursion ends after one step, as cull 0 returns here whether or not it has a pipeline.
    if (p.stamp_temporal[cull] || cull == 0) return p.stamp_temporal[cull];
    return temporal_stamp_pipeline(s, 0);
}

} // namespace

// Records one pass over the instances: opaque ranges, then mask ranges, then in a motion prepass
// the velocity stamps. An empty scene counts as success. False can also come halfway, when a
// pipeline is missing, with the earlier draws already recorded.
bool NimbraScenePbr_DrawInstances(NimbraScene* scene, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                  uint32_t kind, int prepass, int motion, NimbraTexture* occlusion)
{
    (void)cmd;
    if (!scene || !pass || !scene->storage_ready) return false;
    NimbraScene* s = scene;
    if (s->instance_count <= 0) return true;
    if (kind >= NIMBRA_PBR_KINDS) return false;
    const bool forward = !prepass;
    int screen_shadow = 0;
    uint32_t variant = 0;
    if (forward) {
        // Only the opaque pass after a prepass uses the screen-space shadow, and only while the
        // shadow fit is active and the cascades are not being displayed. The mask ranges below
        // share the value.
        screen_shadow = kind == 1 && occlusion && s->shadow.fit.active && !s->shadow.settings.debug_cascades ? 1 : 0;
        const NimbraPbrFixedPaths paths = NimbraScenePbr_ForwardPaths(s, occlusion, screen_shadow, 0);
        // Prepass draws keep variant 0, so NimbraScenePbr_FixedPipeline hands them the kind's own
        // pipeline.
        variant = NimbraScenePbr_FixedVariant(&paths);
    }
    // The kind's own pipeline must be there; the draws bind the one of their cull and
    // paths, the first with the first instance drawn (a pipeline no instance draws with is
    // not made).
    if (!NimbraScenePbr_Pipeline(s, kind, 0)) return false;
    NimbraGraphicsPipeline* bound = nullptr;
    Nimbra_BindStorageBuffer(pass, 0, 0, s->mesh_tables);
    if (forward) bind_forward(s, pass, occlusion);

    // Opaque ranges.
    uint8_t shadow_bit = 0;
    // The starting value is not a bound state; the !bound test below forces the first bind even
    // when the first instance has cull 0. shadow_bit does describe a state: the shadow binding
    // made by bind_forward counts as bit clear.
    uint8_t cull = 0;
    const NimbraSceneMesh* last = nullptr;
    for (int32_t i = 0; i < s->instance_count; ++i) {
        const NimbraSceneMeshInstance& in = s->instances[i];
        if (!mesh_usable(in.mesh)) continue;
        if (forward && (in.flags & 8u) != shadow_bit) {
            shadow_bit = in.flags & 8u;
            NimbraSceneDirectionalShadow_BindForInstance(s, pass, in.flags);
        }
        if (!bound || in.cull != cull) {
            cull = in.cull;
            NimbraGraphicsPipeline* p = NimbraScenePbr_FixedPipeline(s, kind, cull, variant);
            if (!p) return false;
            if (p != bound) Nimbra_BindGraphicsPipeline(pass, bound = p);
        }
        if (in.mesh != last) {
            last = in.mesh;
            bind_mesh(s, pass, in.mesh, forward ? 4u : 0u, forward);
        }
        push_instance(s, pass, i, motion, screen_shadow);
        // A mesh may have only masked or blended triangles. Its bindings are still made, which
        // keeps the tracked state true for the next instance.
        if (in.mesh->opaque_count) Nimbra_DrawIndexed(pass, in.mesh->opaque_count, 0, 0);
    }

    // Mask ranges.
    const int32_t partner = NimbraScenePbr_MaskPartner(kind);
    if (partner >= 0) {
        bool first = true;
        // Forgetting the last mesh forces a new bind: the opaque prepass bound no atlas or
        // material tables, and the mask shader reads both. shadow_bit is carried over, since that
        // binding is still in place.
        last = nullptr;
        for (int32_t i = 0; i < s->instance_count; ++i) {
            const NimbraSceneMeshInstance& in = s->instances[i];
            if (!mesh_usable(in.mesh) || in.mesh->mask_count == 0) continue;
            if (forward && (in.flags & 8u) != shadow_bit) {
                shadow_bit = in.flags & 8u;
                NimbraSceneDirectionalShadow_BindForInstance(s, pass, in.flags);
            }
            // The first mask draw must switch to the partner's pipeline even if its cull mode
            // equals that of the last opaque draw.
            if (first || in.cull != cull) {
                first = false;
                cull = in.cull;
                NimbraGraphicsPipeline* p = NimbraScenePbr_FixedPipeline(s, (uint32_t)partner, cull, variant);
                if (!p) return false;
                if (p != bound) Nimbra_BindGraphicsPipeline(pass, bound = p);
            }
            if (in.mesh != last) {
                last = in.mesh;
                bind_mesh(s, pass, in.mesh, forward ? 4u : 1u, true);
            }
            push_instance(s, pass, i, motion, screen_shadow);
            Nimbra_DrawIndexed(pass, in.mesh->mask_count, in.mesh->mask_first, 0);
        }
    }

    // Velocity stamp of blended ranges.
    if (prepass && motion) {
        bool first = true;
        last = nullptr;
        for (int32_t i = 0; i < s->instance_count; ++i) {
            const NimbraSceneMeshInstance& in = s->instances[i];
            // Only instances that ask for a stamp take part. Their blended ranges are absent from
            // the opaque and mask draws, so without it the velocity target would hold the motion
            // of whatever lies behind.
            if (!in.velocity_stamp || !mesh_usable(in.mesh) || in.mesh->blend_count == 0) continue;
            if (first || in.cull != cull) {
                first = false;
                cull = in.cull;
                // The temporal prepass has a third target, so it needs the stamp built for three.
                NimbraGraphicsPipeline* p = kind == NIMBRA_PBR_PREPASS_OPAQUE_TEMPORAL
                                                ? temporal_stamp_pipeline(s, cull)
                                                : NimbraScenePbr_Pipeline(s, NIMBRA_PBR_VELOCITY_STAMP, cull);
                if (!p) return false;
                if (p != bound) Nimbra_BindGraphicsPipeline(pass, bound = p);
            }
            if (in.mesh != last) {
                last = in.mesh;
                bind_mesh(s, pass, in.mesh, 1u, true);
            }
            push_instance(s, pass, i, 1, 0);
            Nimbra_DrawIndexed(pass, in.mesh->blend_count, in.mesh->blend_first, 0);
        }
    }
    // The warm-up comes after the normal draws, so it can leave other pipelines and meshes bound
    // without upsetting the tracking above.
    if (forward && s->warmup) return warm_forward(s, pass, kind, occlusion);
    return true;
}

// Draws the blended ranges in instance-list order. Nothing is sorted here, so a caller that needs
// back-to-front blending must order the list itself.
bool NimbraScenePbr_DrawTransparentInstances(NimbraScene* scene, NimbraRenderPass* pass, int after_prepass)
{
    if (!scene || !pass || !scene->storage_ready) return false;
    if (after_prepass != 0 && after_prepass != 1) return false;
    NimbraScene* s = scene;
    if (s->instance_count <= 0) return true;
    const uint32_t kind = after_prepass ? NIMBRA_PBR_TRANSPARENT_AFTER_PREPASS : NIMBRA_PBR_TRANSPARENT;
    Nimbra_BindStorageBuffer(pass, 0, 0, s->mesh_tables);
    bind_forward(s, pass, nullptr);
    // The last argument limits the sun choice to instances with blended triangles, so an
    // opaque-only instance with other shadow flags does not prevent a fixed path.
    const NimbraPbrFixedPaths paths = NimbraScenePbr_ForwardPaths(s, nullptr, 0, 1);
    const uint32_t variant = NimbraScenePbr_FixedVariant(&paths);
    NimbraGraphicsPipeline* bound = nullptr;
    uint8_t shadow_bit = 0;
    uint8_t cull = 0;
    bool first = true;
    const NimbraSceneMesh* last = nullptr;
    for (int32_t i = 0; i < s->instance_count; ++i) {
        const NimbraSceneMeshInstance& in = s->instances[i];
        if (!mesh_usable(in.mesh) || in.mesh->blend_count == 0) continue;
        if ((in.flags & 8u) != shadow_bit) {
            shadow_bit = in.flags & 8u;
            NimbraSceneDirectionalShadow_BindForInstance(s, pass, in.flags);
        }
        if (first || in.cull != cull) {
            first = false;
            cull = in.cull;
            NimbraGraphicsPipeline* p = NimbraScenePbr_FixedPipeline(s, kind, cull, variant);
            if (!p) return false;
            if (p != bound) Nimbra_BindGraphicsPipeline(pass, bound = p);
        }
        if (in.mesh != last) {
            last = in.mesh;
            bind_mesh(s, pass, in.mesh, 4u, true);
        }
        // No motion and no screen-space shadow: this pass is bound without an occlusion texture,
        // and the screen-space term is read from it.
        push_instance(s, pass, i, 0, 0);
        Nimbra_DrawIndexed(pass, in.mesh->blend_count, in.mesh->blend_first, 0);
    }
    if (s->warmup) return warm_forward(s, pass, kind, nullptr);
    return true;
}

// Returns the state to what NimbraScenePbr_Ensure expects before its first call. Each pointer is
// nulled as it is destroyed, so a second release does not destroy the same object again. Pipelines
// go before the shaders they were built from.
void NimbraScenePbr_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraScenePbrState& p = scene->pbr;
    for (auto& kind : p.pipelines)
        for (auto*& pipeline : kind) Nimbra_DestroyGraphicsPipeline(pipeline), pipeline = nullptr;
    for (auto*& pipeline : p.stamp_temporal) Nimbra_DestroyGraphicsPipeline(pipeline), pipeline = nullptr;
    for (auto& kind : p.fixed)
        for (auto& cull : kind)
            for (auto*& pipeline : cull) Nimbra_DestroyGraphicsPipeline(pipeline), pipeline = nullptr;
    // The failure flags are cleared along with the caches; otherwise a slot that failed once would
    // stay empty after the next NimbraScenePbr_Ensure.
    std::memset(p.fixed_failed, 0, sizeof(p.fixed_failed));
    for (auto*& shader : p.shaders) Nimbra_DestroyShader(shader), shader = nullptr;
    std::memset(p.failed, 0, sizeof(p.failed));
    std::memset(p.stamp_temporal_failed, 0, sizeof(p.stamp_temporal_failed));
    p.attempted = 0;
    p.ready = 0;
}
