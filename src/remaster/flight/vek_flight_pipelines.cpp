/*
 * Turns a compact pipeline description into the platform's full one and creates the pipeline from
 * it. The mesh, line and bolt-line creators go through create_classic, which fills the compact
 * form with their shared settings; VekFlightPipelines_CreateGraphicsPipeline then adds the vertex
 * layout, up to two colour targets and the depth state. Nothing is kept between calls, and a null
 * result is passed straight back to the caller.
 */
#include "remaster/flight/vek_flight_pipelines.h"

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "remaster/flight/vek_flight_gpu.h"

namespace {

// Vertex attribute formats of the platform.
enum : uint32_t {
    kFormatFloat = 0,
    kFormatFloat3 = 2,
};

// The write mask counts only for an opaque target; with blend set it is ignored and the
// premultiplied-alpha setup is used instead.
void fill_target(NimbraColorTargetDesc* target, int32_t format, uint8_t blend, uint8_t write_mask)
{
    target->format = (uint32_t)format;
    if (blend)
        VekFlightRenderer_BlendPmaOver(target);
    else
        VekFlightRenderer_BlendOpaque(target, write_mask);
}

// Shared settings of the three classic pipelines, which differ only in vertex layout and depth
// writing. Fields not set here, such as those of the second colour target, stay zero.
NimbraGraphicsPipeline* create_classic(const NimbraShader* vs, const NimbraShader* fs, int32_t layout,
                                       uint8_t depth_write, int32_t color_format, int32_t sample_count)
{
    VekFlightPipelineDesc desc = {};
    desc.vertex_layout = layout;
    desc.primitive = 0;
    desc.depth_attachment = 1;
    desc.depth_test = 1;
    desc.depth_write = depth_write;
    // With reversed depth the nearer surface has the larger value, so greater or equal keeps the
    // nearest one and also lets a fragment at exactly the stored depth through.
    desc.compare = VEK_FLIGHT_COMPARE_GREATER_EQUAL;
    desc.color_format = color_format;
    desc.write_mask = 15;
    desc.blend = 0;
    desc.color_target_count = 1;
    desc.sample_count = sample_count;
    return VekFlightPipelines_CreateGraphicsPipeline(vs, fs, &desc);
}

} // namespace

uint32_t VekFlightPipelines_VertexLayout(int32_t layout, NimbraVertexBufferDesc* buffer,
                                         NimbraVertexAttribute* attributes, uint32_t capacity)
{
    uint32_t stride = 0, count = 0;
    if (layout == VEK_FLIGHT_LAYOUT_MESH) {
        stride = VEK_FLIGHT_MESH_STRIDE;
        count = VEK_FLIGHT_MESH_ATTRIBUTES;
    } else if (layout == VEK_FLIGHT_LAYOUT_LINE) {
        stride = VEK_FLIGHT_LINE_STRIDE;
        count = VEK_FLIGHT_LINE_ATTRIBUTES;
    } else {
        return 0;
    }
    // Checked before anything is written, so a caller with too small an array gets 0 and both
    // outputs unchanged.
    if (!buffer || !attributes || capacity < count) return 0;
    std::memset(buffer, 0, sizeof(*buffer));
    buffer->slot = 0;
    buffer->pitch = stride;
    buffer->per_instance = 0;
    // Three float3 at 0, 12 and 24, then one float each from 36 on.
    for (uint32_t i = 0; i < count; ++i) {
        attributes[i].location = i;
        attributes[i].buffer_slot = 0;
        attributes[i].format = i < 3 ? kFormatFloat3 : kFormatFloat;
        // The three float3 take 36 bytes and the floats follow without gaps. The mesh's last
        // attribute, i = 10, sits at 36 + 4 * 7 = 64 and ends at the stride of 68; the line's
        // last, i = 9, sits at 60 and ends at 64.
        attributes[i].offset = i < 3 ? 12 * i : 36 + 4 * (i - 3);
    }
    return count;
}

NimbraGraphicsPipeline* VekFlightPipelines_CreateGraphicsPipeline(const NimbraShader* vertex_shader,
                                                                  const NimbraShader* fragment_shader,
                                                                  const VekFlightPipelineDesc* d)
{
    if (!vertex_shader || !fragment_shader || !d) return nullptr;
    NimbraGraphicsPipelineDesc p = {};
    p.vertex_shader = vertex_shader;
    p.fragment_shader = fragment_shader;

    // The platform description points at these locals and at the targets below, so they have to
    // stay in scope until the create call returns. The array is sized for the mesh layout, the
    // larger of the two.
    NimbraVertexBufferDesc buffer = {};
    NimbraVertexAttribute attributes[VEK_FLIGHT_MESH_ATTRIBUTES] = {};
    const uint32_t attribute_count =
        VekFlightPipelines_VertexLayout(d->vertex_layout, &buffer, attributes, VEK_FLIGHT_MESH_ATTRIBUTES);
    // Without a vertex layout the buffer and attribute pointers stay null and their counts zero.
    if (attribute_count) {
        p.vertex_buffers = &buffer;
        p.vertex_buffer_count = 1;
        p.attributes = attributes;
        p.attribute_count = attribute_count;
    }

    NimbraColorTargetDesc targets[2] = {};
    // Clamped to the size of the targets array: -1 becomes 0 and 5 becomes 2. With a count of 1
    // the second target's settings are ignored.
    const int32_t count = d->color_target_count < 0 ? 0 : d->color_target_count > 2 ? 2 : d->color_target_count;
    if (count >= 1) fill_target(&targets[0], d->color_format, d->blend, d->write_mask);
    if (count >= 2) fill_target(&targets[1], d->color_format2, d->blend2, d->write_mask2);
    p.color_target_count = (uint32_t)count;
    p.color_targets = count ? targets : nullptr;
    p.color_format = 0;

    // Without a depth attachment the format is 0, but the test, write and compare values are still
    // passed on as given, so the caller should leave them off.
    p.depth_format = d->depth_attachment ? (uint32_t)NIMBRA_TEXTURE_FORMAT_D32F : 0u;
    p.depth_test = d->depth_test;
    p.depth_write = d->depth_write;
    p.compare = d->compare;

    p.primitive = d->primitive;
    p.cull = 0;
    p.sample_count = (uint32_t)d->sample_count;
    return Nimbra_CreateGraphicsPipeline(&p);
}

NimbraGraphicsPipeline* VekFlightRenderer_CreateMeshPipeline(const NimbraShader* vertex_shader,
                                                             const NimbraShader* fragment_shader,
                                                             int32_t color_format, int32_t sample_count)
{
    return create_classic(vertex_shader, fragment_shader, VEK_FLIGHT_LAYOUT_MESH, 1, color_format, sample_count);
}

NimbraGraphicsPipeline* VekFlightRenderer_CreateLinePipeline(const NimbraShader* vertex_shader,
                                                             const NimbraShader* fragment_shader,
                                                             int32_t color_format, int32_t sample_count)
{
    return create_classic(vertex_shader, fragment_shader, VEK_FLIGHT_LAYOUT_LINE, 1, color_format, sample_count);
}

// Bolt lines are hidden by nearer geometry already in the depth buffer, but leave no depth of
// their own, so they can't hide what is drawn after them.
NimbraGraphicsPipeline* VekFlightRenderer_CreateBoltLinePipeline(const NimbraShader* vertex_shader,
                                                                 const NimbraShader* fragment_shader,
                                                                 int32_t color_format, int32_t sample_count)
{
    return create_classic(vertex_shader, fragment_shader, VEK_FLIGHT_LAYOUT_LINE, 0, color_format, sample_count);
}
