/*
 * Turns the snapshot's hyperspace points into glowing streak quads and draws them into the flight
 * scene's pass. Prepare comes first in a frame: it reads the snapshot through View, fills the
 * vertex and index arrays held in the object, and uploads both. It publishes a nonzero index count
 * only after the second upload has succeeded, and DrawInPass goes by that count alone to decide
 * whether there is something to draw. The pipeline is bound to one sample count, so DrawInPass has
 * EnsurePipeline match it to the pass before the count is even looked at.
 */
#include "remaster/flight/vek_flight_hyperstars.h"

#include <cstdlib>
#include <cstring>

#include "services/vek_snapshot.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_pipelines.h"
#include "remaster/flight/vek_render_math.h"

namespace {

constexpr const char* kCategory = "vek.flight";
constexpr const char* kVertexShader = "flight_hyperstars.vert";
constexpr const char* kFragmentShader = "flight_hyperstars.frag";
// Hyperspace states that draw streaks.
constexpr uint8_t kJumpIn = 3;
constexpr uint8_t kJumpOut = 5;

// Vertex attribute formats and blend factors of the platform.
enum : uint32_t { kFloat = 0, kFloat3 = 2, kFloat4 = 3 };
constexpr int32_t kFactorOne = 1;

// Copies the bytes instead of casting the pointer, because a uint8_t block promises no float
// alignment.
void put_f32(uint8_t* block, uint32_t offset, float value) { std::memcpy(block + offset, &value, 4); }

// Splits 0xRRGGBB into channels scaled to 0..1 and then converts each from sRGB: 0xFF8000 enters
// the conversion as 1.0, 0.502 and 0.0. Alpha is not taken from the input.
void linear_colour(uint32_t rgb, float out[4])
{
    out[0] = VekRenderMath_SrgbToLinear((float)((rgb >> 16) & 0xFF) / 255.0f);
    out[1] = VekRenderMath_SrgbToLinear((float)((rgb >> 8) & 0xFF) / 255.0f);
    out[2] = VekRenderMath_SrgbToLinear((float)(rgb & 0xFF) / 255.0f);
    out[3] = 1.0f;
}

// One streak quad of a point; false when the arrays are full.
bool add_quad(VekFlightHyperstars* h, const int32_t origin[3], const int64_t point[3], const float colour[4],
              const VekFlightHyperspaceView& view)
{
    // Tested before anything is written, so a quad goes in whole or not at all. With 1020 vertices
    // stored the last quad still fits; with 1024 the call is refused.
    if (h->vertex_count + 4 > VEK_FLIGHT_HYPERSTAR_VERTICES) return false;
    // The point relative to the origin, as the scene's world positions are: the
    // difference in 64-bit integers, rounded once (-z of the lowest int32 stays exact).
    float local[3];
    for (int i = 0; i < 3; ++i) local[i] = (float)(point[i] - (int64_t)origin[i]);
    static const float kCorners[4][2] = {{0.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    const uint32_t base = h->vertex_count;
    for (uint32_t c = 0; c < 4; ++c) {
        // All four vertices repeat both end points and the colour; only along and side tell the
        // corners apart.
        VekFlightHyperstarVertex& v = h->vertices[base + c];
        v.start[0] = local[0];
        // Halved as a float, so an odd offset keeps its fraction: 5 gives 2.5. Only y differs
        // between start and end, which makes a streak run along the y axis.
        v.start[1] = local[1] + (float)view.start_offset * 0.5f;
        v.start[2] = local[2];
        v.end[0] = local[0];
        v.end[1] = local[1] + (float)view.end_offset * 0.5f;
        v.end[2] = local[2];
        v.along = kCorners[c][0];
        v.side = kCorners[c][1];
        std::memcpy(v.colour, colour, sizeof(v.colour));
    }
    static const uint16_t kOrder[6] = {0, 1, 2, 0, 2, 3};
    // Each four vertices own six indices. With 8 vertices stored, the third quad writes indices 12
    // to 17 as 8, 9, 10, 8, 10, 11. The highest value possible is 1023, well inside 16 bits.
    const uint32_t first = h->vertex_count / 4 * 6;
    for (uint32_t i = 0; i < 6; ++i) h->indices[first + i] = (uint16_t)(base + kOrder[i]);
    h->vertex_count += 4;
    return true;
}

} // namespace

// Used both by Create and by EnsurePipeline, so a remade pipeline differs from the first only in
// its sample count. The caller owns the result.
NimbraGraphicsPipeline* VekFlightHyperstars_CreatePipeline(const NimbraShader* vertex_shader,
                                                           const NimbraShader* fragment_shader, int32_t color_format,
                                                           int32_t sample_count)
{
    if (!vertex_shader || !fragment_shader) return nullptr;
    NimbraVertexBufferDesc buffer = {};
    buffer.slot = 0;
    buffer.pitch = VEK_FLIGHT_HYPERSTAR_VERTEX_BYTES;
    // The last number of each entry is the byte offset of a VekFlightHyperstarVertex field. The
    // static_assert on that struct checks only its total size, so reordering its fields needs a
    // matching change here.
    const NimbraVertexAttribute attributes[5] = {
        {0, 0, kFloat3, 0}, {1, 0, kFloat3, 12}, {2, 0, kFloat, 24}, {3, 0, kFloat, 28}, {4, 0, kFloat4, 32},
    };
    NimbraColorTargetDesc target = {};
    target.format = (uint32_t)color_format;
    target.blend.enabled = 1;
    // Source and destination are both taken in full, so overlapping streaks sum and the order of
    // the quads does not matter.
    target.blend.src_color = kFactorOne;
    target.blend.dst_color = kFactorOne;
    target.blend.src_alpha = kFactorOne;
    target.blend.dst_alpha = kFactorOne;
    target.blend.write_mask_enabled = 1;
    target.blend.write_mask = 15;

    NimbraGraphicsPipelineDesc p = {};
    p.vertex_shader = vertex_shader;
    p.fragment_shader = fragment_shader;
    p.primitive = 0;
    p.cull = 0;
    p.vertex_buffers = &buffer;
    p.vertex_buffer_count = 1;
    p.attributes = attributes;
    p.attribute_count = 5;
    p.color_target_count = 1;
    p.color_targets = &target;
    p.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    p.depth_test = 1;
    // If streaks wrote depth, a near one would hide those behind it and the sum would depend on
    // draw order.
    p.depth_write = 0;
    p.compare = VEK_FLIGHT_COMPARE_GREATER_EQUAL;
    p.sample_count = (uint32_t)sample_count;
    return Nimbra_CreateGraphicsPipeline(&p);
}

VekFlightHyperstars* VekFlightHyperstars_Create(int32_t color_format)
{
    // Zeroed memory leaves every handle null, so the failure paths below can pass a half-built
    // object to Destroy.
    auto* h = (VekFlightHyperstars*)std::calloc(1, sizeof(VekFlightHyperstars));
    if (!h) return nullptr;
    h->color_format = color_format;
    h->vertex_shader = VekFlightRenderer_CompileShader(kVertexShader, 0, 0, 0, 1);
    h->fragment_shader = VekFlightRenderer_CompileShader(kFragmentShader, 1, 0, 0, 0);
    if (!h->vertex_shader || !h->fragment_shader) {
        Nimbra_LogError(kCategory, "hyperstar shader load failed");
        VekFlightHyperstars_Destroy(h);
        return nullptr;
    }
    h->pipeline = VekFlightHyperstars_CreatePipeline(h->vertex_shader, h->fragment_shader, color_format, 1);
    if (!h->pipeline) {
        Nimbra_LogError(kCategory, "hyperstar pipeline creation failed");
        VekFlightHyperstars_Destroy(h);
        return nullptr;
    }
    // Remembered so that EnsurePipeline remakes the pipeline only for a pass with another count.
    h->pipeline_samples = 1;
    return h;
}

void VekFlightHyperstars_Destroy(VekFlightHyperstars* h)
{
    if (!h) return;
    Nimbra_DestroyGraphicsPipeline(h->pipeline);
    Nimbra_DestroyShader(h->vertex_shader);
    Nimbra_DestroyShader(h->fragment_shader);
    Nimbra_DestroyBuffer(h->vertex_buffer);
    Nimbra_DestroyBuffer(h->index_buffer);
    std::free(h);
}

// Copies the small values but only points at the stars, so the view must not outlive the snapshot
// it was filled from.
bool VekFlightHyperstars_View(const VekSnapshot* snapshot, VekFlightHyperspaceView* out)
{
    if (!snapshot || !out) return false;
    std::memset(out, 0, sizeof(*out));
    out->state = snapshot->hyperspace.flag;
    out->star_count = snapshot->counts[VEK_SNAPSHOT_HYPERSTARS];
    // The limit of 64 stars matches the vertex array: 64 stars of 4 points give 256 quads, which
    // is exactly 1024 vertices.
    if (out->star_count > VEK_FLIGHT_HYPERSTAR_SNAPSHOT_MAX) out->star_count = VEK_FLIGHT_HYPERSTAR_SNAPSHOT_MAX;
    out->stars = snapshot->hyperstars;
    for (uint32_t i = 0; i < 4; ++i) out->colours[i] = snapshot->palette[252 + i] & 0xFFFFFFu;
    out->class_limit = snapshot->hyperspace.detail;
    // The cast reads the word as signed: 0xFFF6 becomes -10, placing the start below the point.
    out->start_offset = (int16_t)snapshot->hyperspace.star_word_a;
    out->end_offset = snapshot->hyperspace.star_word_b;
    return true;
}

bool VekFlightHyperstars_Prepare(VekFlightHyperstars* h, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot,
                                 const int32_t camera_origin[3])
{
    if (!h) return false;
    // Cleared before any early return, so a frame that builds nothing cannot redraw the streaks of
    // the frame before.
    h->index_count = 0;
    h->vertex_count = 0;
    VekFlightHyperspaceView view;
    if (!cmd || !camera_origin || !h->pipeline || !VekFlightHyperstars_View(snapshot, &view)) return false;
    if (!view.stars || view.star_count == 0 || (view.state != kJumpIn && view.state != kJumpOut) ||
        view.class_limit == 0)
        return false;

    float colours[4][4];
    for (uint32_t i = 0; i < 4; ++i) linear_colour(view.colours[i], colours[i]);
    // With a limit of 5, half is 2: classes 0 and 1 get four streaks, classes 2 to 4 get two, and
    // higher ones get none.
    const uint32_t half = view.class_limit >> 1;
    bool room = true;
    for (uint32_t s = 0; s < view.star_count && room; ++s) {
        const VekSnapshotHyperstar& star = view.stars[s];
        const uint32_t cls = star.index;
        if (cls >= view.class_limit) continue;
        // Four colours repeat over the classes, so class 6 takes colour 2.
        const float* colour = colours[cls & 3];
        const int64_t x = star.x, y = star.y, z = star.z;
        // A star at x = 5, z = 9 gives a third point with x = -2, z = -4 and a fourth with x = -1,
        // z = 2. The 64-bit operands matter because the negated lowest int32 would overflow in 32
        // bits.
        const int64_t points[4][3] = {{x, y, z}, {x, y, -z}, {-x / 2, y, -z / 2}, {-x / 4, y, z / 4}};
        const uint32_t n = cls < half ? 4 : 2;
        for (uint32_t p = 0; p < n && room; ++p) room = add_quad(h, camera_origin, points[p], colour, view);
    }
    // Reached when no star lies below the class limit; the GPU buffers are left untouched.
    if (h->vertex_count == 0) return false;

    // One star with four points makes 16 vertices in 768 bytes and 24 indices in 48 bytes.
    const uint32_t index_count = h->vertex_count / 4 * 6;
    const uint32_t vertex_bytes = h->vertex_count * VEK_FLIGHT_HYPERSTAR_VERTEX_BYTES;
    const uint32_t index_bytes = index_count * 2;
    if (!VekFlightRenderer_GrowBuffer(&h->vertex_buffer, &h->vertex_capacity, vertex_bytes,
                                      NIMBRA_BUFFER_USAGE_VERTEX)) {
        Nimbra_RequestFatalRendererError("hyperstar vertex-buffer creation");
        return false;
    }
    Nimbra_GpuDebugNameBuffer(h->vertex_buffer, "flight.hyperstars.vb");
    if (!VekFlightRenderer_UploadToBuffer(cmd, h->vertex_buffer, h->vertices, vertex_bytes)) {
        Nimbra_RequestFatalRendererError("hyperstar vertex upload");
        return false;
    }
    if (!VekFlightRenderer_GrowBuffer(&h->index_buffer, &h->index_capacity, index_bytes, NIMBRA_BUFFER_USAGE_INDEX)) {
        Nimbra_RequestFatalRendererError("hyperstar index-buffer creation");
        return false;
    }
    Nimbra_GpuDebugNameBuffer(h->index_buffer, "flight.hyperstars.ib");
    if (!VekFlightRenderer_UploadToBuffer(cmd, h->index_buffer, h->indices, index_bytes)) {
        Nimbra_RequestFatalRendererError("hyperstar index upload");
        return false;
    }
    h->index_count = index_count;
    return true;
}

void VekFlightHyperstars_UniformBlock(const VekFlightRenderCamera* camera,
                                      uint8_t block[VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES])
{
    if (!block) return;
    // Zeroing first gives a null camera an all-zero block and also fills bytes 76 to 79, which
    // nothing below writes.
    std::memset(block, 0, VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES);
    if (!camera) return;
    for (uint32_t i = 0; i < 16; ++i) put_f32(block, 4 * i, camera->view_proj[i]);
    const float w = camera->render_width, hgt = camera->render_height;
    // At 1920 by 1080 these become about 0.00104, 0.00185 and 5.4. The tests avoid a division by
    // zero when the camera has no render size yet.
    put_f32(block, 64, w > 0.0f ? 2.0f / w : 2.0f);
    put_f32(block, 68, hgt > 0.0f ? 2.0f / hgt : 2.0f);
    put_f32(block, 72, hgt > 0.0f ? hgt / 200.0f : 1.0f);
}

bool VekFlightHyperstars_EnsurePipeline(VekFlightHyperstars* h, int32_t sample_count)
{
    if (!h) return false;
    if (h->pipeline && h->pipeline_samples == sample_count) return true;
    // The old pipeline goes before the new one is made, so a failure leaves none at all. The
    // sample count is then 0, the next call tries again, and Prepare builds nothing in the
    // meantime.
    Nimbra_DestroyGraphicsPipeline(h->pipeline);
    h->pipeline = VekFlightHyperstars_CreatePipeline(h->vertex_shader, h->fragment_shader, h->color_format,
                                                     sample_count);
    h->pipeline_samples = h->pipeline ? sample_count : 0;
    return h->pipeline != nullptr;
}

void VekFlightHyperstars_DrawInPass(VekFlightHyperstars* h, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                    const NimbraRect* viewport, const VekFlightRenderCamera* camera)
{
    if (!h || !cmd || !pass) return;
    // Done before the check for an empty frame, so the pipeline already fits the pass when the
    // first streaks appear. It also means a failure marks the command buffer even when there is
    // nothing to draw.
    if (!VekFlightHyperstars_EnsurePipeline(h, Nimbra_RenderPassGetSampleCount(pass))) {
        Nimbra_CommandBufferSetFailure(cmd, "Hyperstar pipeline preparation failed");
        return;
    }
    if (h->index_count == 0 || !camera) return;
    uint8_t block[VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES];
    VekFlightHyperstars_UniformBlock(camera, block);
    Nimbra_GpuDebugPush(cmd, "Flight hyperstars");
    // Without a viewport the pass keeps the one already set.
    if (viewport) Nimbra_SetViewport(pass, viewport);
    Nimbra_BindGraphicsPipeline(pass, h->pipeline);
    Nimbra_BindUniformData(pass, 0, 0, block, VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES);
    Nimbra_BindVertexBuffer(pass, 0, h->vertex_buffer, 0);
    Nimbra_BindIndexBuffer(pass, h->index_buffer, 0, 0);
    Nimbra_DrawIndexed(pass, h->index_count, 0, 0);
    Nimbra_GpuDebugPop(cmd);
}
