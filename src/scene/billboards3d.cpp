/*
 * Queues textured quads for a frame, expands them into one shared vertex buffer and draws them by
 * stage. NimbraScene_AddBillboard copies each quad into a record array; Prepare turns record i
 * into the 12 vertices starting at 12 * i, and the draw functions rely on that pairing. Prepare
 * has to run after the frame's last queued billboard and before the passes that draw, since it
 * sets the vertex count and flags they test. GPU objects are created on first use, the lens ones
 * separately, and stay until Release.
 */
#include "scene/billboards3d.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"

namespace {

const char* const kCategory = "nimbra.scene";

const NimbraVertexBufferDesc kVertexBuffer = {0, NIMBRA_BB3D_VERTEX_SIZE, 0};
// The last number of each entry is the field's byte offset in NimbraBillboardVertex: position 0,
// uv 12, color 20, shading 36, previous 40. Reordering or resizing a field means changing these,
// the stride and the vertex shaders together.
const NimbraVertexAttribute kAttributes[5] = {{0, 0, 2, 0}, {1, 0, 1, 12}, {2, 0, 3, 20}, {3, 0, 0, 36}, {4, 0, 2, 40}};

void base_pipeline(NimbraGraphicsPipelineDesc* d, const NimbraShader* vs, const NimbraShader* fs)
{
    *d = NimbraGraphicsPipelineDesc{};
    d->vertex_shader = vs;
    d->fragment_shader = fs;
    d->primitive = 0;
    d->cull = 0;
    d->vertex_buffers = &kVertexBuffer;
    d->vertex_buffer_count = 1;
    d->attributes = kAttributes;
    d->attribute_count = 5;
}

// With depth, the pipeline takes the scene's sample count and tests depth without writing it, so
// overlapping billboards blend in draw order instead of hiding one another. Without depth it has
// one sample and no depth target, as the lens pass needs.
NimbraGraphicsPipeline* color_pipeline(const NimbraScene* s, const NimbraShader* vs, const NimbraShader* fs,
                                       uint32_t mode, bool depth)
{
    NimbraGraphicsPipelineDesc d;
    base_pipeline(&d, vs, fs);
    NimbraColorTargetDesc target = {};
    target.format = s->color_format;
    NimbraSceneInternal_BlendMode(mode, &target.blend);
    d.color_target_count = 1;
    d.color_targets = &target;
    if (depth) {
        d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
        d.depth_test = 1;
        d.depth_write = 0;
        d.compare = 5;
        d.sample_count = s->sample_count;
    } else {
        d.sample_count = 1;
    }
    return Nimbra_CreateGraphicsPipeline(&d);
}

// Targets 0 and 2 have a zero write mask: they are declared to match the attachments of the pass,
// and a billboard changes just the velocity in target 1.
NimbraGraphicsPipeline* velocity_pipeline(const NimbraShader* vs, const NimbraShader* fs, bool upscaler_depth)
{
    NimbraGraphicsPipelineDesc d;
    base_pipeline(&d, vs, fs);
    NimbraColorTargetDesc targets[3] = {};
    targets[0].format = NIMBRA_TEXTURE_FORMAT_RG16_SNORM;
    NimbraSceneInternal_BlendOpaque(&targets[0].blend);
    targets[0].blend.write_mask = 0;
    targets[1].format = NIMBRA_TEXTURE_FORMAT_RG16F;
    NimbraSceneInternal_BlendOpaque(&targets[1].blend);
    targets[2].format = NIMBRA_TEXTURE_FORMAT_R32F;
    NimbraSceneInternal_BlendOpaque(&targets[2].blend);
    targets[2].blend.write_mask = 0;
    d.color_target_count = upscaler_depth ? 3 : 2;
    d.color_targets = targets;
    d.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    d.depth_test = 1;
    d.depth_write = 0;
    d.compare = 5;
    d.sample_count = 1;
    return Nimbra_CreateGraphicsPipeline(&d);
}

// Both arrays exist or neither does: if one allocation fails, the other is freed and the next
// queued billboard tries again.
bool ensure_arrays(NimbraSceneBb3dState& b)
{
    if (b.records && b.vertices) return true;
    b.records = (NimbraBillboardRecord*)std::calloc(NIMBRA_SCENE_MAX_BILLBOARDS, sizeof(NimbraBillboardRecord));
    b.vertices = (NimbraBillboardVertex*)std::calloc((size_t)NIMBRA_SCENE_MAX_BILLBOARDS * NIMBRA_BB3D_VERTICES,
                                                     sizeof(NimbraBillboardVertex));
    if (b.records && b.vertices) return true;
    std::free(b.records);
    std::free(b.vertices);
    b.records = nullptr;
    b.vertices = nullptr;
    return false;
}

// Walks the billboards of one stage (or the velocity set) in queue order, merging
// consecutive ones with the same texture and blend mode into one draw.
struct Batch {
    NimbraTexture* texture;
    uint32_t first, count; // in billboards
    int32_t blend;
};

// Draws with whichever pipeline is bound, so a caller flushes before it binds another. First 3 and
// count 2 draw 24 vertices from vertex 36. The count then drops to 0, which makes a second flush
// do nothing.
void flush(NimbraRenderPass* pass, NimbraSampler* sampler, Batch* batch)
{
    if (batch->count == 0) return;
    Nimbra_BindTextureSampler(pass, 1, 0, batch->texture, sampler);
    Nimbra_Draw(pass, batch->count * NIMBRA_BB3D_VERTICES, batch->first * NIMBRA_BB3D_VERTICES);
    batch->count = 0;
}

} // namespace

void NimbraBillboard_Record(const NimbraSceneBillboard* in, NimbraBillboardRecord* out)
{
    if (!in || !out) return;
    *out = NimbraBillboardRecord{};
    // Just the pointer is stored, so the texture has to outlive the frame's draws, while the
    // corner, colour and lens data is copied.
    out->texture = in->texture;
    // Kept as bytes; values past a byte saturate so that they stay undrawable
    // instead of wrapping onto a valid mode or stage.
    out->blend_mode = (uint8_t)(in->blend_mode > 255 ? 255 : in->blend_mode);
    out->stage = (uint8_t)(in->stage > 255 ? 255 : in->stage);
    std::memcpy(out->corners, in->corners, sizeof(out->corners));
    std::memcpy(out->uvs, in->uvs, sizeof(out->uvs));
    std::memcpy(out->colors, in->colors, sizeof(out->colors));
    if (in->center_color) {
        std::memcpy(out->center_color, in->center_color, sizeof(out->center_color));
    } else {
        for (int c = 0; c < 4; ++c)
            out->center_color[c] = (in->colors[0][c] + in->colors[1][c] + in->colors[2][c] + in->colors[3][c]) * 0.25f;
    }
    out->shading = in->shading;
    if (in->previous_corners) {
        std::memcpy(out->previous, in->previous_corners, sizeof(out->previous));
        out->has_previous = 1;
    } else {
        // Without a history the current corners stand in and has_previous stays 0, so the velocity
        // pass skips the billboard.
        std::memcpy(out->previous, in->corners, sizeof(out->previous));
    }
    std::memcpy(out->lens, in->lens, sizeof(out->lens));
}

void NimbraBillboard_Expand(const NimbraBillboardRecord* r, NimbraBillboardVertex out[NIMBRA_BB3D_VERTICES])
{
    if (!r || !out) return;
    NimbraBillboardVertex corner[4], centre = {};
    for (int k = 0; k < 4; ++k) {
        NimbraBillboardVertex& v = corner[k];
        std::memcpy(v.position, r->corners[k], sizeof(v.position));
        std::memcpy(v.uv, r->uvs[k], sizeof(v.uv));
        std::memcpy(v.color, r->colors[k], sizeof(v.color));
        v.shading = r->shading;
        std::memcpy(v.previous, r->previous[k], sizeof(v.previous));
    }
    for (int i = 0; i < 3; ++i) {
        centre.position[i] = (r->corners[0][i] + r->corners[1][i] + r->corners[2][i] + r->corners[3][i]) * 0.25f;
        centre.previous[i] = (r->previous[0][i] + r->previous[1][i] + r->previous[2][i] + r->previous[3][i]) * 0.25f;
    }
    for (int i = 0; i < 2; ++i) centre.uv[i] = (r->uvs[0][i] + r->uvs[1][i] + r->uvs[2][i] + r->uvs[3][i]) * 0.25f;
    std::memcpy(centre.color, r->center_color, sizeof(centre.color));
    centre.shading = r->shading;
    // Triangle t uses corners t and t + 1; the mask wraps the last one, so t = 3 joins corner 3 to
    // corner 0 and closes the fan.
    for (int t = 0; t < 4; ++t) {
        out[3 * t] = centre;
        out[3 * t + 1] = corner[t];
        out[3 * t + 2] = corner[(t + 1) & 3];
    }
}

void NimbraScene_AddBillboard(NimbraScene* scene, const NimbraSceneBillboard* billboard)
{
    if (!scene || !billboard || !billboard->texture) return;
    NimbraSceneBb3dState& b = scene->billboards;
    if (!ensure_arrays(b)) return;
    // The cap is also the length of the record array, so this test guards the write below. The
    // warning appears on the first drop, while the counter is still 0; later drops just raise the
    // counter.
    if (scene->billboard_count >= NIMBRA_SCENE_MAX_BILLBOARDS) {
        if (scene->billboard_drops == 0)
            Nimbra_LogWarn(kCategory, "billboard cap (%d) hit; dropping", (int)NIMBRA_SCENE_MAX_BILLBOARDS);
        ++scene->billboard_drops;
        return;
    }
    NimbraBillboard_Record(billboard, &b.records[scene->billboard_count++]);
}

int NimbraSceneBb3d_Ensure(NimbraScene* scene)
{
    if (!scene) return 0;
    NimbraSceneBb3dState& b = scene->billboards;
    if (!b.attempted) {
        // Set before the work, so a failure is remembered and not retried each frame: after a
        // shader or sampler failure later calls return 0 because color[0] is still null. Release
        // clears the flag.
        b.attempted = 1;
        b.vertex_shader = NimbraSceneInternal_CompileShader("scene_billboard3d.vert", 0, 0, 1, 0);
        b.fragment_shader = NimbraSceneInternal_CompileShader("scene_billboard3d.frag", 1, 1, 0, 0);
        b.velocity_vertex_shader = NimbraSceneInternal_CompileShader("scene_billboard3d_vel.vert", 0, 0, 1, 0);
        b.velocity_fragment_shader = NimbraSceneInternal_CompileShader("scene_billboard3d_vel.frag", 1, 1, 0, 0);
        NimbraSamplerDesc sd = {};
        sd.min_filter = 1;
        sd.mag_filter = 1;
        sd.mip_filter = 1;
        sd.max_lod = 1000.0f;
        b.sampler = Nimbra_CreateSampler(&sd);
        if (!b.vertex_shader || !b.fragment_shader || !b.sampler) {
            Nimbra_LogError(kCategory, "billboard3d shader/sampler creation failed");
            return 0;
        }
        for (uint32_t m = 0; m < 3; ++m) b.color[m] = color_pipeline(scene, b.vertex_shader, b.fragment_shader, m, true);
        if (b.velocity_vertex_shader && b.velocity_fragment_shader) {
            b.velocity[0] = velocity_pipeline(b.velocity_vertex_shader, b.velocity_fragment_shader, false);
            b.velocity[1] = velocity_pipeline(b.velocity_vertex_shader, b.velocity_fragment_shader, true);
        }
        if (!b.color[0] || !b.color[1] || !b.color[2])
            Nimbra_LogError(kCategory, "billboard3d pipeline creation failed");
    }
    // Success rests on the pipeline of mode 0 alone; when another mode's pipeline is missing,
    // DrawStage skips the billboards of that mode.
    return b.color[0] ? 1 : 0;
}

int NimbraSceneBb3d_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    if (!scene) return 0;
    NimbraSceneBb3dState& b = scene->billboards;
    // Cleared before anything below can fail, so that after a failure the draw functions find no
    // vertices and do not repeat the previous frame.
    b.vertex_count = 0;
    b.any_previous = 0;
    b.any_lens = 0;
    if (!NimbraSceneBb3d_Ensure(scene)) return 0;
    const uint32_t count = scene->billboard_count > 0 && b.records ? (uint32_t)scene->billboard_count : 0u;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraBillboardRecord& r = b.records[i];
        // Every queued record is expanded, even one whose stage or blend mode is not drawable, to
        // keep record i at vertex 12 * i.
        NimbraBillboard_Expand(&r, &b.vertices[i * NIMBRA_BB3D_VERTICES]);
        if (r.stage == 1 && r.has_previous) b.any_previous = 1;
        if (r.stage == 2) b.any_lens = 1;
    }
    if (count == 0) return 1;
    const uint32_t bytes = count * NIMBRA_BB3D_VERTICES * NIMBRA_BB3D_VERTEX_SIZE;
    const uint32_t current = Nimbra_BufferSize(b.buffer);
    // One billboard takes 12 * 52 = 624 bytes, so the starting 65536 bytes hold 105. The 106th
    // brings the need to 66144 and doubles the buffer to 131072.
    if (!b.buffer || current < bytes) {
        uint32_t size = current ? current : NIMBRA_BB3D_BUFFER_START;
        while (size < bytes) size *= 2;
        NimbraBufferDesc d = {size, NIMBRA_BUFFER_USAGE_VERTEX, 1};
        // The new buffer is made first: if that fails, the state still owns the old one and
        // Release can destroy it.
        NimbraBuffer* made = Nimbra_CreateBuffer(&d);
        if (!made) return 0;
        Nimbra_DestroyBuffer(b.buffer);
        b.buffer = made;
    }
    if (!Nimbra_UploadBufferDataCmd(cmd, b.buffer, 0, b.vertices, bytes)) return 0;
    // Set after the upload succeeded, because the draw functions take a nonzero count to mean that
    // the buffer holds this frame's vertices.
    b.vertex_count = count * NIMBRA_BB3D_VERTICES;
    return 1;
}

void NimbraSceneBb3d_DrawStage(NimbraScene* scene, NimbraRenderPass* pass, uint32_t stage)
{
    if (!scene || !pass || stage > 1) return;
    NimbraSceneBb3dState& b = scene->billboards;
    if (b.vertex_count == 0 || !b.buffer) return;
    Nimbra_BindVertexBuffer(pass, 0, b.buffer, 0);
    uint8_t block[80] = {};
    std::memcpy(block, scene->jittered_view_proj, 64);
    const float sky = stage == 0 ? 1.0f : 0.0f;
    std::memcpy(block + 64, &sky, 4);
    Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));

    NimbraSampler* sampler = scene->samplers[5];
    Batch batch = {nullptr, 0, 0, -1};
    int32_t bound = -1;
    const uint32_t count = b.vertex_count / NIMBRA_BB3D_VERTICES;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraBillboardRecord& r = b.records[i];
        // A skipped record ends the batch, since its 12 vertices lie in between and a draw covers
        // one unbroken vertex range.
        if (r.stage != stage || r.blend_mode > 2 || !b.color[r.blend_mode]) {
            flush(pass, sampler, &batch);
            continue;
        }
        // With records 0 and 1 alike, record 2 of another stage and record 3 like the first two,
        // the result is a draw of 24 vertices from 0 and one of 12 from 36. Batches are not
        // regrouped by texture, because blending depends on queue order.
        if (batch.count != 0 && batch.texture == r.texture && batch.blend == r.blend_mode &&
            batch.first + batch.count == i) {
            ++batch.count;
            continue;
        }
        // The pending batch has to go out before the pipeline changes, or it would be drawn with
        // the next batch's blend mode.
        flush(pass, sampler, &batch);
        if (bound != r.blend_mode) {
            Nimbra_BindGraphicsPipeline(pass, b.color[r.blend_mode]);
            bound = r.blend_mode;
        }
        batch = Batch{r.texture, i, 1, r.blend_mode};
    }
    flush(pass, sampler, &batch);
}

void NimbraSceneBb3d_DrawVelocity(NimbraScene* scene, NimbraRenderPass* pass)
{
    if (!scene || !pass) return;
    NimbraSceneBb3dState& b = scene->billboards;
    if (b.vertex_count == 0 || !b.buffer || !b.any_previous) return;
    NimbraGraphicsPipeline* pipeline = scene->temporal_runs ? b.velocity[1] : b.velocity[0];
    if (!pipeline) return;
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, b.buffer, 0);
    uint8_t block[208] = {};
    std::memcpy(block, scene->jittered_view_proj, 64);
    std::memcpy(block + 64, scene->view_proj, 64);
    std::memcpy(block + 128, scene->previous_view_proj, 64);
    // The conditional applies to the whole || expression, so either setting gives 1.
    const float motion = scene->temporal_runs || scene->post.camera_motion ? 1.0f : 0.0f;
    std::memcpy(block + 192, &motion, 4);
    Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));

    NimbraSampler* sampler = scene->samplers[5];
    Batch batch = {nullptr, 0, 0, -1};
    const uint32_t count = b.vertex_count / NIMBRA_BB3D_VERTICES;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraBillboardRecord& r = b.records[i];
        if (r.stage != 1 || !r.has_previous || r.blend_mode > 2) {
            flush(pass, sampler, &batch);
            continue;
        }
        // One pipeline serves all blend modes here, so the blend is not compared: an alpha and an
        // additive neighbour with the same texture share a draw that DrawStage would split.
        if (batch.count != 0 && batch.texture == r.texture && batch.first + batch.count == i) {
            ++batch.count;
            continue;
        }
        flush(pass, sampler, &batch);
        batch = Batch{r.texture, i, 1, 0};
    }
    flush(pass, sampler, &batch);
}

void NimbraSceneBb3d_DrawLens(NimbraScene* scene, NimbraRenderPass* pass)
{
    if (!scene || !pass) return;
    NimbraSceneBb3dState& b = scene->billboards;
    if (!b.any_lens || b.vertex_count == 0 || !b.buffer) return;
    // The lens objects are created once, on the first frame that has a lens billboard. After a
    // shader or sampler failure lens[0] stays null and later calls stop at the test below.
    if (!b.lens_attempted) {
        b.lens_attempted = 1;
        b.lens_vertex_shader = NimbraSceneInternal_CompileShader("scene_billboard3d_lens.vert", 0, 0, 1, 0);
        b.lens_fragment_shader = NimbraSceneInternal_CompileShader("scene_billboard3d_lens.frag", 1, 2, 1, 0);
        NimbraSamplerDesc sd = {};
        b.point_sampler = Nimbra_CreateSampler(&sd);
        if (!b.lens_vertex_shader || !b.lens_fragment_shader || !b.point_sampler) {
            Nimbra_LogError(kCategory, "billboard3d lens shader/sampler creation failed");
        } else {
            for (uint32_t m = 0; m < 3; ++m)
                b.lens[m] = color_pipeline(scene, b.lens_vertex_shader, b.lens_fragment_shader, m, false);
            if (!b.lens[0] || !b.lens[1] || !b.lens[2])
                Nimbra_LogError(kCategory, "billboard3d lens pipeline creation failed");
        }
    }
    if (!b.lens[0]) return;
    Nimbra_BindVertexBuffer(pass, 0, b.buffer, 0);
    NimbraTexture* depth = Nimbra_DepthTargetGetTexture(scene->depth);
    const float fragment_block[4] = {2.0f, (float)scene->render_width, (float)scene->render_height, 0.0f};
    int32_t bound = -1;
    const uint32_t count = b.vertex_count / NIMBRA_BB3D_VERTICES;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraBillboardRecord& r = b.records[i];
        // There is no batching in this pass: the lens parameters are uniforms of one billboard, so
        // each gets its own draw and a skipped record has nothing to flush.
        if (r.stage != 2) continue;
        if (r.blend_mode > 2 || !b.lens[r.blend_mode]) continue;
        if (bound != r.blend_mode) {
            Nimbra_BindGraphicsPipeline(pass, b.lens[r.blend_mode]);
            bound = r.blend_mode;
            Nimbra_BindUniformData(pass, 1, 0, fragment_block, sizeof(fragment_block));
            Nimbra_BindTextureSampler(pass, 1, 1, depth, b.point_sampler);
        }
        // The block holds view_proj at 0, where DrawStage passes the jittered matrix, the three
        // lens floats at 64 and a constant 1 at 76.
        uint8_t block[80] = {};
        std::memcpy(block, scene->view_proj, 64);
        std::memcpy(block + 64, r.lens, 12);
        const float one = 1.0f;
        std::memcpy(block + 76, &one, 4);
        Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));
        Nimbra_BindTextureSampler(pass, 1, 0, r.texture, b.sampler);
        Nimbra_Draw(pass, NIMBRA_BB3D_VERTICES, i * NIMBRA_BB3D_VERTICES);
    }
}

void NimbraSceneBb3d_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneBb3dState& b = scene->billboards;
    for (auto*& p : b.color) Nimbra_DestroyGraphicsPipeline(p), p = nullptr;
    for (auto*& p : b.velocity) Nimbra_DestroyGraphicsPipeline(p), p = nullptr;
    for (auto*& p : b.lens) Nimbra_DestroyGraphicsPipeline(p), p = nullptr;
    NimbraShader** shaders[] = {&b.vertex_shader, &b.fragment_shader, &b.velocity_vertex_shader,
                                &b.velocity_fragment_shader, &b.lens_vertex_shader, &b.lens_fragment_shader};
    for (NimbraShader** s : shaders) Nimbra_DestroyShader(*s), *s = nullptr;
    Nimbra_DestroySampler(b.sampler);
    Nimbra_DestroySampler(b.point_sampler);
    Nimbra_DestroyBuffer(b.buffer);
    std::free(b.records);
    std::free(b.vertices);
    // Resetting the whole state also clears both attempted flags and the array pointers, so the
    // scene can build everything again on its next use.
    b = NimbraSceneBb3dState{};
}
