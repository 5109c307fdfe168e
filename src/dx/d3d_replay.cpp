/*
 * Turns execute buffers into GPU draws, one scene segment at a time. Beginning a scene opens a
 * segment on the device's render surface; each execute walks its instruction stream and appends
 * vertices, indices and runs to the device's batch; a flush uploads the batch and draws it in one
 * render pass. A flush in mid-scene closes the segment, and the next execute that has vertices
 * opens another. Render state lives in the device and carries from one buffer to the next.
 * Pipelines, samplers, shaders, the white texture and the scratch arrays are shared through
 * `s_replay`, without a lock, until shutdown.
 */
#include "dx/d3d_replay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "dx/d3d_compat.h"
#include "dx/d3d_execute_walk.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"
#include "dx/nimbra_dx5.h"

namespace {

constexpr const char* kCategory = "nimbra.dx5";
// Indices are 16 bits wide, so 65536 vertices (0 to 65535) is the most that one buffer's triangles
// can address.
constexpr uint32_t kMaxExecuteVertices = 65536;
// Vertex bytes of a segment must fit in 32 bits.
constexpr uint32_t kMaxBatchVertices = 134217727;
constexpr uint32_t kMinBatchEntries = 256;
constexpr uint32_t kMinGpuBuffer = 4096;
// Doubling stops once a size exceeds half of this; the exact need is taken instead, so the 32-bit
// size cannot wrap.
constexpr uint32_t kGpuBufferDoublingLimit = 1u << 30;

// Platform codes.
enum : int32_t {
    kAttributeFloat2 = 1,
    kAttributeFloat4 = 3,
    kAttributeUbyte4Norm = 4,
    kFactorSrcAlpha = 6,
    kFactorOneMinusSrcAlpha = 7,
};

// Cache node that owns its pipeline. The key holds colour format, depth format, depth test, z
// write, z function, alpha test, blend enable and map blend, in that order; D3DCompat_PipelineKey
// hands it out in the same order.
struct PipelineEntry {
    int32_t key[8];
    NimbraGraphicsPipeline* pipeline;
    PipelineEntry* next;
};

// Cache node that owns its sampler. The key is the raw state values and not the translated
// description, so min filters 0 and 1 get separate entries although both translate to the same
// settings.
struct SamplerEntry {
    int32_t min_filter, mag_filter, wrap;
    NimbraSampler* sampler;
    SamplerEntry* next;
};

// The scratch arrays hold the result of one walk at a time: D3DCompat_ExecuteBuffer copies it into
// the batch before it returns, so the next walk may overwrite them.
struct ReplayState {
    PipelineEntry* pipelines;
    SamplerEntry* samplers;
    NimbraShader* vertex_shader;
    NimbraShader* fragment_shader;
    NimbraTexture* white;
    uint16_t* index_scratch;
    uint32_t index_capacity;
    D3DExecuteRun* run_scratch;
    uint32_t run_capacity;
};

ReplayState s_replay;

// While this holds, executes still update the render state but record no triangles, and BeginScene
// opens no segment.
bool switched_off(void) { return NimbraDx5_IsClassicFlightRenderingSuppressed() != 0; }

// Returns 0 so that a caller can report and leave in one statement, whether its own result is an
// int32_t or a bool.
int32_t fail(const char* phase)
{
    Nimbra_RequestFatalRendererError(phase);
    return 0;
}

// Assembles a little-endian value byte by byte, so `p` needs no alignment: the bytes 34 12 00 00
// give 0x1234.
uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Copies the bits through memcpy, because reading a uint32_t through a float pointer would break
// the aliasing rules.
float read_f32(const uint8_t* p)
{
    const uint32_t bits = read_u32(p);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Grows an array to hold `need` entries: from at least 256 by doubling, taking exactly
// the need when doubling would overflow. False when the allocation fails.
bool grow_array(void** items, uint32_t* capacity, uint32_t need, size_t entry_size)
{
    if (need <= *capacity) return true;
    uint32_t size = *capacity > kMinBatchEntries ? *capacity : kMinBatchEntries;
    while (size < need) size = size > UINT32_MAX / 2u ? need : size * 2u;
    // The result goes to a local first: when realloc fails the old block is still valid, and the
    // array and its capacity stay as they were. From capacity 0 a need of 600 goes 256, 512, 1024.
    void* grown = realloc(*items, (size_t)size * entry_size);
    if (!grown) return false;
    *items = grown;
    *capacity = size;
    return true;
}

// Sizes both scratch arrays to the stream's byte length, the room the walk asks for. Each array
// has its own capacity, updated as soon as that array has grown, so a failure on the second leaves
// the first consistent.
bool grow_scratch(uint32_t length)
{
    if (length > s_replay.index_capacity) {
        auto* grown = (uint16_t*)realloc(s_replay.index_scratch, (size_t)length * sizeof(uint16_t));
        if (!grown) return false;
        s_replay.index_scratch = grown;
        s_replay.index_capacity = length;
    }
    if (length > s_replay.run_capacity) {
        auto* grown = (D3DExecuteRun*)realloc(s_replay.run_scratch, (size_t)length * sizeof(D3DExecuteRun));
        if (!grown) return false;
        s_replay.run_scratch = grown;
        s_replay.run_capacity = length;
    }
    return true;
}

// Makes the 1x1 white texture once; texture_for falls back on it, so this must succeed before runs
// are turned into draws. A failure here also requests a fatal renderer error, unlike
// ensure_shaders, which only logs.
bool ensure_white_texture(void)
{
    if (s_replay.white) return true;
    NimbraTextureDesc desc = {};
    desc.width = 1;
    desc.height = 1;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "DX5 white fallback texture";
    NimbraTexture* white = Nimbra_CreateTexture(&desc);
    if (!white) return fail("classic white fallback texture creation");
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    NimbraTextureUpload upload = {};
    upload.texture = white;
    upload.width = 1;
    upload.height = 1;
    upload.pixels = kWhite;
    upload.pitch = 4;
    upload.pixel_format = NIMBRA_PIXEL_ABGR8888;
    // A texture without its pixels must not reach the cache: it is destroyed and `white` stays
    // null, so a later call starts again.
    if (!Nimbra_UploadTextureData(&upload)) {
        Nimbra_DestroyTexture(white);
        return fail("classic white fallback texture upload");
    }
    s_replay.white = white;
    return true;
}

// Loads the shaders on the first pipeline miss. Each is kept as soon as it exists, so after a
// failure of the second a new attempt creates just the missing one.
bool ensure_shaders(void)
{
    if (!s_replay.vertex_shader) {
        NimbraShaderDesc desc = {};
        desc.name = "nimbra_dx5_projected_triangle.vert";
        desc.stage = 0;
        desc.uniform_buffers = 1;
        s_replay.vertex_shader = Nimbra_CreateShader(&desc);
        if (!s_replay.vertex_shader) {
            Nimbra_LogError(kCategory, "Failed to load DX5 projected triangle vertex shader");
            return false;
        }
    }
    if (!s_replay.fragment_shader) {
        NimbraShaderDesc desc = {};
        desc.name = "nimbra_dx5_projected_triangle.frag";
        desc.stage = 1;
        desc.samplers = 1;
        desc.uniform_buffers = 1;
        s_replay.fragment_shader = Nimbra_CreateShader(&desc);
        if (!s_replay.fragment_shader) {
            Nimbra_LogError(kCategory, "Failed to load DX5 projected triangle fragment shader");
            return false;
        }
    }
    return true;
}

// The pipeline of a run's state: colour RGBA8, depth D16, depth test when the z
// function or z write asks for it, blending by source alpha.
NimbraGraphicsPipeline* pipeline_for(const D3DRenderState& st)
{
    // Eight int32_t values leave no padding, so memcmp compares exactly the state. Z write with z
    // function 0 still turns the depth test on, with an always-passing comparison. Alpha test and
    // map blend are part of the key but not of the description below; record_draws passes them to
    // the fragment shader as uniforms.
    const int32_t key[8] = {NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_FORMAT_D16, (st.z_func || st.z_write) ? 1 : 0,
                            st.z_write, st.z_func, st.alpha_test, st.blend_enable, st.map_blend};
    for (PipelineEntry* e = s_replay.pipelines; e; e = e->next)
        if (memcmp(e->key, key, sizeof(key)) == 0) return e->pipeline;
    if (!ensure_shaders()) return nullptr;

    // The stride and the offsets 0, 16 and 24 must follow the layout of D3DProjectedVertex: four
    // floats, four colour bytes, two floats. No attribute reads the bytes 20 to 23.
    NimbraVertexBufferDesc buffer = {0, (uint32_t)sizeof(D3DProjectedVertex), 0};
    const NimbraVertexAttribute attributes[3] = {
        {0, 0, kAttributeFloat4, 0},
        {1, 0, kAttributeUbyte4Norm, 16},
        {2, 0, kAttributeFloat2, 24},
    };
    NimbraGraphicsPipelineDesc desc = {};
    desc.vertex_shader = s_replay.vertex_shader;
    desc.fragment_shader = s_replay.fragment_shader;
    desc.primitive = 0;
    desc.cull = 0;
    desc.vertex_buffers = &buffer;
    desc.vertex_buffer_count = 1;
    desc.attributes = attributes;
    desc.attribute_count = 3;
    desc.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.depth_format = NIMBRA_TEXTURE_FORMAT_D16;
    desc.depth_test = key[2];
    desc.depth_write = st.z_write;
    desc.compare = st.z_func; // the codes are the platform's comparisons; 0 always
    if (st.blend_enable) {
        desc.blend.enabled = 1;
        desc.blend.src_color = kFactorSrcAlpha;
        desc.blend.dst_color = kFactorOneMinusSrcAlpha;
        desc.blend.src_alpha = kFactorSrcAlpha;
        desc.blend.dst_alpha = kFactorOneMinusSrcAlpha;
    }
    NimbraGraphicsPipeline* pipeline = Nimbra_CreateGraphicsPipeline(&desc);
    auto* entry = pipeline ? (PipelineEntry*)calloc(1, sizeof(PipelineEntry)) : nullptr;
    // Covers both a failed pipeline and a failed cache entry. Without an entry nothing would own
    // the pipeline, and shutdown could not release it, so it is not handed out.
    if (!entry) {
        Nimbra_DestroyGraphicsPipeline(pipeline);
        Nimbra_LogError(kCategory, "Failed to create projected triangle pipeline");
        return nullptr;
    }
    memcpy(entry->key, key, sizeof(key));
    entry->pipeline = pipeline;
    entry->next = s_replay.pipelines;
    s_replay.pipelines = entry;
    return pipeline;
}

// The sampler of a run's filters (D3DFILTER numbering) and wrap flag.
NimbraSampler* sampler_for(const D3DRenderState& st)
{
    for (SamplerEntry* e = s_replay.samplers; e; e = e->next)
        if (e->min_filter == st.min_filter && e->mag_filter == st.mag_filter && e->wrap == st.wrap) return e->sampler;
    // Min filter 2 gives linear filtering with max_lod 0, which keeps sampling on the base level;
    // 3 to 6 open the mip chain. For example 5 sets mip_filter but not min_filter, 4 the reverse,
    // and 6 sets both.
    const int32_t min = st.min_filter;
    NimbraSamplerDesc desc = {};
    desc.min_filter = (min == 2 || min == 4 || min == 6) ? 1 : 0;
    desc.mip_filter = (min == 5 || min == 6) ? 1 : 0;
    desc.max_lod = (min >= 3 && min <= 6) ? 16.0f : 0.0f;
    desc.mag_filter = st.mag_filter == 2 ? 1 : 0;
    desc.address_u = desc.address_v = desc.address_w = st.wrap ? 1 : 0;
    NimbraSampler* sampler = Nimbra_CreateSampler(&desc);
    auto* entry = sampler ? (SamplerEntry*)calloc(1, sizeof(SamplerEntry)) : nullptr;
    // As with pipelines, a sampler that cannot be entered in the cache is destroyed instead of
    // returned.
    if (!entry) {
        Nimbra_DestroySampler(sampler);
        Nimbra_LogError(kCategory, "Failed to create std3D sampler");
        return nullptr;
    }
    *entry = SamplerEntry{st.min_filter, st.mag_filter, st.wrap, sampler, s_replay.samplers};
    s_replay.samplers = entry;
    return sampler;
}

// Looks up the handle in the device's table. Zero, negative and out-of-range handles and empty
// slots give the white texture; testing for a positive value first keeps the unsigned cast from
// turning a negative handle into a large index.
NimbraTexture* texture_for(const IDirect3DDevice* device, int32_t handle)
{
    if (handle > 0 && (uint32_t)handle < device->texture_count && device->textures[handle])
        return device->textures[handle];
    return s_replay.white;
}

// Opens a segment on the device's render surface: its newer CPU pixels go to the draw
// target first, the viewport is fixed and the surface's pending depth clear is taken
// over. False when the surface has no draw target or the write-back failed.
bool start_segment(IDirect3DDevice* device)
{
    IDirectDrawSurface* s = device->render_surface;
    if (!s || !s->draw_target) return false;
    // Must come before `gpu_newer` is set below. If `cpu_newer` is still set afterwards, the
    // write-back did not go through and the draws would land on outdated pixels, so the segment
    // does not open.
    DDShim_WritebackRenderTarget(s);
    if (s->pixels && s->cpu_newer) return false;
    // The segment's draws are changes the pixels lack: a CPU access draws them first.
    s->gpu_newer = 1;
    // The rectangle is copied into the device, and both the recorded uniforms and the flush read
    // that copy, so they agree. A missing or empty viewport means the whole surface.
    const IDirect3DViewport* v = device->viewport;
    if (v && v->width > 0 && v->height > 0) {
        device->segment_x = v->x;
        device->segment_y = v->y;
        device->segment_width = v->width;
        device->segment_height = v->height;
    } else {
        device->segment_x = 0;
        device->segment_y = 0;
        device->segment_width = s->width;
        device->segment_height = s->height;
    }
    // The clear moves from the surface to the segment, so it is carried out once, by the flush.
    // Without a depth target the request is dropped.
    device->segment_depth_clear_pending = 0;
    if (s->depth_clear_pending && s->depth_target) {
        device->segment_depth_clear_pending = 1;
        device->segment_depth_clear_value = s->depth_clear_value;
    }
    s->depth_clear_pending = 0;
    device->segment_open = 1;
    return true;
}

// A GPU buffer of at least `need` bytes: grown from max(4096, its size) by doubling.
bool ensure_gpu_buffer(NimbraBuffer** buffer, uint32_t* size, uint32_t need, uint32_t usage, const char* name)
{
    if (*buffer && *size >= need) return true;
    uint32_t grown = *size > kMinGpuBuffer ? *size : kMinGpuBuffer;
    while (grown < need) grown = grown > kGpuBufferDoublingLimit / 2u ? need : grown * 2u;
    // The old contents need not survive, since a flush uploads the whole batch again. Pointer and
    // size are reset together, so a failed creation leaves an empty pair and the next call tries
    // anew. From 4096 bytes a need of 10000 gives 16384.
    Nimbra_DestroyBuffer(*buffer);
    *buffer = nullptr;
    *size = 0;
    NimbraBufferDesc desc = {grown, usage, 0};
    NimbraBuffer* made = Nimbra_CreateBuffer(&desc);
    if (!made) {
        Nimbra_LogError(kCategory, "Failed to create %s buffer for %u bytes", name, grown);
        return false;
    }
    Nimbra_GpuDebugNameBuffer(made, name);
    *buffer = made;
    *size = grown;
    return true;
}

// Records the segment's draws; bindings change only where the previous draw differs.
void record_draws(NimbraRenderPass* pass, const D3DSceneBatch* batch)
{
    Nimbra_BindVertexBuffer(pass, 0, batch->vertex_buffer, 0);
    Nimbra_BindIndexBuffer(pass, batch->index_buffer, 0, 0);
    // Null before the first draw, which makes that draw bind everything. Later draws rely on
    // uniforms and textures staying bound when the pipeline changes.
    const D3DDrawRun* previous = nullptr;
    float fragment[4] = {};
    for (uint32_t i = 0; i < batch->draw_count; ++i) {
        const D3DDrawRun& d = batch->draws[i];
        if (!previous || d.pipeline != previous->pipeline) Nimbra_BindGraphicsPipeline(pass, d.pipeline);
        if (!previous || memcmp(d.vertex_uniforms, previous->vertex_uniforms, sizeof(d.vertex_uniforms)) != 0)
            Nimbra_BindUniformData(pass, 0, 0, d.vertex_uniforms, sizeof(d.vertex_uniforms));
        if (!previous || d.texture != previous->texture || d.sampler != previous->sampler)
            Nimbra_BindTextureSampler(pass, 1, 0, d.texture, d.sampler);
        // Map blend and the alpha test flag reach the fragment shader here. The comparison is with
        // the values last sent, so runs that differ in other state do not send them again.
        const float wanted[4] = {(float)d.map_blend, d.alpha_test ? 1.0f : 0.0f, 1.0f, 1.0f};
        if (!previous || memcmp(wanted, fragment, sizeof(wanted)) != 0) {
            memcpy(fragment, wanted, sizeof(wanted));
            Nimbra_BindUniformData(pass, 1, 0, fragment, sizeof(fragment));
        }
        // The indices still count from the first vertex of their own execute buffer; `base_vertex`
        // moves them to that buffer's place in the batch.
        Nimbra_DrawIndexed(pass, (uint32_t)d.index_count, (uint32_t)d.first_index, d.base_vertex);
        previous = &d;
    }
}

// The stream the buffer's execute data names, after its checks; null when it is
// malformed.
bool buffer_fits(const IDirect3DExecuteBuffer* b)
{
    if (!b->memory || b->vertex_count > kMaxExecuteVertices) return false;
    // The offset is checked first so that the subtraction cannot wrap: with size 1000 and offset
    // 900 a length up to 100 passes. The vertex check below adds in 64 bits for the same reason.
    if (b->instruction_offset > b->size || b->instruction_length > b->size - b->instruction_offset) return false;
    // The vertices start at the vertex offset and must lie inside the buffer too.
    if (b->vertex_count &&
        (uint64_t)b->vertex_offset + (uint64_t)b->vertex_count * sizeof(D3DTLVERTEX) > (uint64_t)b->size)
        return false;
    return true;
}

} // namespace

// Records one buffer into the open batch. Returns 1 also when there is nothing to draw, and 0 on
// failure, which D3DDevice_Execute turns into a fatal error. The batch counts advance at the very
// end, so a failure on the way leaves the recorded batch as it was, though the device's render
// state may already have moved on.
int32_t D3DCompat_ExecuteBuffer(IDirect3DDevice* device, IDirect3DExecuteBuffer* buffer)
{
    if (!device || !buffer || !buffer_fits(buffer) || !device->in_scene) return 0;
    D3DExecuteWalk walk = {};
    walk.stream = buffer->memory + buffer->instruction_offset;
    walk.length = buffer->instruction_length;
    walk.vertex_count = buffer->vertex_count;
    walk.state = device->state;
    // `walk.indices` is still null here, so the walk skips triangles and applies state alone. The
    // state has to be kept even now, because later buffers build on it. This path needs no render
    // surface.
    if (buffer->vertex_count == 0 || switched_off()) {
        D3DExecute_Walk(&walk);
        device->state = walk.state;
        return 1;
    }
    IDirectDrawSurface* surface = device->render_surface;
    if (!surface || !surface->draw_target) return 0;
    // A flush in mid-scene closes the segment; it is reopened here, with the viewport as it is
    // now.
    if (!device->segment_open && !start_segment(device)) return 0;
    if (!grow_scratch(walk.length)) return 0;
    if (!ensure_white_texture()) return 0;

    walk.indices = s_replay.index_scratch;
    walk.index_capacity = s_replay.index_capacity;
    walk.runs = s_replay.run_scratch;
    walk.run_capacity = s_replay.run_capacity;
    D3DExecute_Walk(&walk);
    device->state = walk.state;
    // A buffer that only changed state is done, and its state is already stored.
    if (walk.run_count == 0 || walk.index_count == 0) return 1;

    D3DSceneBatch* batch = device->batch;
    if (!batch) return 0;
    const uint32_t vertices = buffer->vertex_count;
    // Written as subtractions so that the tests themselves cannot overflow. `vertices` is at most
    // 65536 after buffer_fits, so the limit minus it stays positive.
    if (batch->vertex_count > kMaxBatchVertices - vertices || batch->index_count > UINT32_MAX - walk.index_count ||
        batch->draw_count > UINT32_MAX - walk.run_count)
        return 0;
    if (!grow_array((void**)&batch->vertices, &batch->vertex_capacity, batch->vertex_count + vertices,
                    sizeof(D3DProjectedVertex)) ||
        !grow_array((void**)&batch->indices, &batch->index_capacity, batch->index_count + walk.index_count,
                    sizeof(uint16_t)) ||
        !grow_array((void**)&batch->draws, &batch->draw_capacity, batch->draw_count + walk.run_count,
                    sizeof(D3DDrawRun)))
        return 0;

    // D3DTLVERTEX records, read field by field: colours 0xAARRGGBB become the bytes
    // red, green, blue, alpha.
    const uint8_t* source = buffer->memory + buffer->vertex_offset;
    // All vertices are copied, used or not, so the indices need no renumbering. The new entries
    // lie past `vertex_count` and do not count until it is raised below.
    for (uint32_t i = 0; i < vertices; ++i) {
        const uint8_t* v = source + (size_t)i * sizeof(D3DTLVERTEX);
        D3DProjectedVertex& out = batch->vertices[batch->vertex_count + i];
        out.sx = read_f32(v);
        out.sy = read_f32(v + 4);
        out.sz = read_f32(v + 8);
        out.rhw = read_f32(v + 12);
        // For example 0x80FF4020 is stored as FF, 40, 20, 80: red, green, blue, alpha.
        const uint32_t color = read_u32(v + 16), specular = read_u32(v + 20);
        out.color[0] = (uint8_t)(color >> 16);
        out.color[1] = (uint8_t)(color >> 8);
        out.color[2] = (uint8_t)color;
        out.color[3] = (uint8_t)(color >> 24);
        out.specular[0] = (uint8_t)(specular >> 16);
        out.specular[1] = (uint8_t)(specular >> 8);
        out.specular[2] = (uint8_t)specular;
        out.specular[3] = (uint8_t)(specular >> 24);
        out.tu = read_f32(v + 24);
        out.tv = read_f32(v + 28);
    }
    memcpy(batch->indices + batch->index_count, s_replay.index_scratch, (size_t)walk.index_count * sizeof(uint16_t));

    for (uint32_t r = 0; r < walk.run_count; ++r) {
        const D3DExecuteRun& run = s_replay.run_scratch[r];
        const D3DRenderState& st = run.state;
        D3DDrawRun& d = batch->draws[batch->draw_count + r];
        d.z_func = st.z_func;
        d.z_write = st.z_write;
        d.alpha_test = st.alpha_test;
        d.blend_enable = st.blend_enable;
        d.map_blend = st.map_blend;
        d.min_filter = st.min_filter;
        d.mag_filter = st.mag_filter;
        d.wrap = st.wrap;
        // The draw borrows the pipeline, sampler and texture; the caches and the device's table
        // keep them, so they must outlive the flush of this batch.
        d.pipeline = pipeline_for(st);
        d.sampler = sampler_for(st);
        d.texture = texture_for(device, st.texture_handle);
        // Draws already written in this loop lie beyond `draw_count` and are simply overwritten by
        // the next buffer.
        if (!d.pipeline || !d.sampler || !d.texture) return 0;
        const float uniforms[8] = {(float)device->segment_x, (float)device->segment_y, (float)device->segment_width,
                                   (float)device->segment_height, 1.0f, 0.0f, 0.0f, 0.0f};
        memcpy(d.vertex_uniforms, uniforms, sizeof(uniforms));
        // The walk counts indices from its own start. With 300 indices already in the batch, a run
        // that begins at 6 begins at 306 here.
        d.first_index = (int32_t)(batch->index_count + run.first_index);
        d.index_count = (int32_t)run.index_count;
        d.base_vertex = (int32_t)batch->vertex_count;
    }
    // From here on the buffer belongs to the batch. The three counts move together, after
    // everything that can fail.
    batch->vertex_count += vertices;
    batch->index_count += walk.index_count;
    batch->draw_count += walk.run_count;
    return 1;
}

// Draws and closes the open segment; with none open it succeeds at once. Uploads, depth work and
// the render pass share one command buffer, and a failure before submission cancels it. The counts
// and `segment_open` are reset only after a successful submission.
int32_t D3DCompat_FlushSceneSegment(IDirect3DDevice* device)
{
    if (!device || !device->segment_open) return 1;
    D3DSceneBatch* batch = device->batch;
    IDirectDrawSurface* s = device->render_surface;
    if (!batch || !s || !s->draw_target) return fail("Direct3D scene-segment validation");

    // A segment without draws still runs its pass, because a pending depth clear or staged depth
    // values must reach the target.
    const bool draws = batch->draw_count > 0;
    if (draws) {
        // The limits keep the byte sizes below within 32 bits: UINT32_MAX / 2 is 2147483647
        // indices, or 4294967294 bytes.
        if (batch->vertex_count < 1 || batch->vertex_count > kMaxBatchVertices || batch->index_count == 0 ||
            batch->index_count > UINT32_MAX / 2u)
            return fail("Direct3D scene buffer creation");
        const uint32_t vertex_bytes = batch->vertex_count * (uint32_t)sizeof(D3DProjectedVertex);
        const uint32_t index_bytes = batch->index_count * (uint32_t)sizeof(uint16_t);
        if (!ensure_gpu_buffer(&batch->vertex_buffer, &batch->vertex_buffer_size, vertex_bytes,
                               NIMBRA_BUFFER_USAGE_VERTEX, "projected vertex") ||
            !ensure_gpu_buffer(&batch->index_buffer, &batch->index_buffer_size, index_bytes, NIMBRA_BUFFER_USAGE_INDEX,
                               "projected index"))
            return fail("Direct3D scene buffer creation");
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) return fail("Direct3D command-buffer acquisition");
    if (draws) {
        const NimbraBufferUpload uploads[2] = {
            {batch->vertex_buffer, 0, batch->vertices, batch->vertex_count * (uint32_t)sizeof(D3DProjectedVertex)},
            {batch->index_buffer, 0, batch->indices, batch->index_count * (uint32_t)sizeof(uint16_t)},
        };
        if (!Nimbra_UploadBufferBatchCmd(cmd, uploads, 2)) {
            Nimbra_CancelCommandBuffer(cmd);
            return fail("Direct3D scene buffer upload");
        }
    }

    // Depth values the CPU staged go in after a pending clear and before the draws.
    if (s->depth_upload_pending) {
        bool ok = s->depth_target && s->depth_staging;
        // The clear needs a pass of its own here: left to the main pass, it would run after the
        // upload and wipe the staged values.
        if (ok && device->segment_depth_clear_pending) {
            NimbraRenderPassDesc clear = {};
            clear.depth_target = s->depth_target;
            clear.viewport = NimbraRect{0, 0, s->width, s->height};
            clear.clear_depth = 1;
            clear.depth_clear_value = device->segment_depth_clear_value;
            clear.command_buffer = cmd;
            clear.label = "DX5 Direct3D depth clear before CPU update";
            NimbraRenderPass* pass = Nimbra_BeginRenderPass(&clear);
            ok = pass != nullptr;
            if (pass) Nimbra_EndRenderPass(pass);
            // Keeps the main pass from clearing a second time.
            device->segment_depth_clear_pending = 0;
        }
        const NimbraRectI& r = s->depth_rect;
        // Skipped when an earlier step failed. D16 takes two bytes a texel, so a 64 by 32
        // rectangle uploads 4096 bytes.
        ok = ok && Nimbra_UploadDepthTargetD16RegionCmd(cmd, s->depth_target, r.x, r.y, r.w, r.h, s->depth_staging,
                                                        (uint32_t)r.w * (uint32_t)r.h * 2u);
        if (!ok) {
            Nimbra_CancelCommandBuffer(cmd);
            return fail("Direct3D depth-surface upload");
        }
    }

    NimbraRenderPassDesc desc = {};
    desc.color_target = s->draw_target;
    desc.depth_target = s->depth_target;
    desc.viewport = NimbraRect{device->segment_x, device->segment_y, device->segment_width, device->segment_height};
    // The scissor is the viewport's part of the target; with none, nothing is drawn.
    const int32_t left = device->segment_x > 0 ? device->segment_x : 0;
    const int32_t top = device->segment_y > 0 ? device->segment_y : 0;
    // Added in 64 bits, since position plus width may exceed int32_t. With x -10, width 100 and a
    // surface 640 wide, left is 0 and right is 90, so the scissor is 90 wide.
    const int64_t right = std::min<int64_t>((int64_t)device->segment_x + device->segment_width, s->width);
    const int64_t bottom = std::min<int64_t>((int64_t)device->segment_y + device->segment_height, s->height);
    const bool visible = right > left && bottom > top;
    desc.scissor = visible ? NimbraRect{left, top, (int32_t)(right - left), (int32_t)(bottom - top)} : NimbraRect{};
    desc.clear_depth = device->segment_depth_clear_pending && s->depth_target ? 1 : 0;
    desc.depth_clear_value = device->segment_depth_clear_value;
    desc.command_buffer = cmd;
    desc.label = "DX5 Direct3D scene segment";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) {
        Nimbra_CancelCommandBuffer(cmd);
        return fail("Direct3D render-pass creation");
    }
    // With the viewport wholly outside the surface the draws are skipped, but the pass has still
    // begun and carries any depth clear.
    if (draws && visible) record_draws(pass, batch);
    Nimbra_EndRenderPass(pass);
    if (!Nimbra_SubmitCommandBuffer(cmd)) return fail("Direct3D scene submission");

    // Only the counts go back to zero; the arrays and GPU buffers keep their size for the next
    // segment.
    batch->vertex_count = 0;
    batch->index_count = 0;
    batch->draw_count = 0;
    device->segment_open = 0;
    device->segment_depth_clear_pending = 0;
    // The staged depth values are now on the target, and the surface's CPU pixels are behind what
    // was drawn.
    s->depth_upload_pending = 0;
    s->gpu_newer = 1;
    return 1;
}

// Flushes through the device attached to the surface, for callers that know just the surface. A
// surface without one has no segment, which counts as success.
int32_t D3DCompat_FlushRenderTargetPass(IDirectDrawSurface* surface)
{
    if (!surface || !surface->d3d_device) return 1;
    return D3DCompat_FlushSceneSegment(surface->d3d_device);
}

// Releases what `s_replay` holds and resets it, so later use would build everything again.
// Recorded draws keep plain pointers to these pipelines and samplers, so no batch that still has
// draws may be flushed afterwards. The batches' own arrays and GPU buffers are not released here.
void D3DCompat_Shutdown(void)
{
    for (PipelineEntry* e = s_replay.pipelines; e;) {
        // Read before the node is freed.
        PipelineEntry* next = e->next;
        Nimbra_DestroyGraphicsPipeline(e->pipeline);
        free(e);
        e = next;
    }
    for (SamplerEntry* e = s_replay.samplers; e;) {
        SamplerEntry* next = e->next;
        Nimbra_DestroySampler(e->sampler);
        free(e);
        e = next;
    }
    Nimbra_DestroyShader(s_replay.vertex_shader);
    Nimbra_DestroyShader(s_replay.fragment_shader);
    Nimbra_DestroyTexture(s_replay.white);
    free(s_replay.index_scratch);
    free(s_replay.run_scratch);
    s_replay = ReplayState{};
    D3DExecuteWarnings_Flush();
}

// A null buffer is merely refused, whereas a malformed buffer or an execute outside a scene also
// requests a fatal error. The viewport argument is ignored: the segment takes the device's own.
HRESULT D3DDevice_Execute(IDirect3DDevice* self, IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport,
                          uint32_t flags)
{
    (void)viewport;
    (void)flags;
    if (!buffer) return E_INVALIDARG;
    if (!D3DCompat_ExecuteBuffer(self, buffer)) {
        Nimbra_RequestFatalRendererError("Direct3D execute-buffer recording");
        return E_FAIL;
    }
    return DD_OK;
}

// Scenes do not nest, and no segment may be left open from before. With rendering switched off the
// scene begins without a segment, so the flush in EndScene finds nothing to do.
HRESULT D3DDevice_BeginScene(IDirect3DDevice* self)
{
    IDirectDrawSurface* s = self->render_surface;
    if (!s || !s->draw_target || self->in_scene || self->segment_open) {
        Nimbra_RequestFatalRendererError("Direct3D scene begin");
        return E_FAIL;
    }
    self->in_scene = 1;
    if (switched_off()) return DD_OK;
    if (!start_segment(self)) {
        // Undone so that a failed begin does not leave the device inside a scene.
        self->in_scene = 0;
        Nimbra_RequestFatalRendererError("Direct3D scene-segment start");
        return E_FAIL;
    }
    return DD_OK;
}

HRESULT D3DDevice_EndScene(IDirect3DDevice* self)
{
    if (!self->in_scene) {
        Nimbra_RequestFatalRendererError("Direct3D scene end");
        return E_FAIL;
    }
    // The flush has already requested the fatal error itself. `in_scene` stays set in that case.
    if (!D3DCompat_FlushSceneSegment(self)) return E_FAIL;
    self->in_scene = 0;
    return DD_OK;
}

// Searches the cache by pointer and copies out the key the pipeline was made from; `key` is left
// untouched when the pipeline is not found.
bool D3DCompat_PipelineKey(const NimbraGraphicsPipeline* pipeline, int32_t key[8])
{
    for (PipelineEntry* e = s_replay.pipelines; e; e = e->next) {
        if (e->pipeline != pipeline) continue;
        memcpy(key, e->key, sizeof(e->key));
        return true;
    }
    return false;
}

// Gives min filter, mag filter and wrap as the render state had them, before translation to
// platform settings.
bool D3DCompat_SamplerKey(const NimbraSampler* sampler, int32_t key[3])
{
    for (SamplerEntry* e = s_replay.samplers; e; e = e->next) {
        if (e->sampler != sampler) continue;
        key[0] = e->min_filter;
        key[1] = e->mag_filter;
        key[2] = e->wrap;
        return true;
    }
    return false;
}

// Null until an execute that records triangles has made it, and again after shutdown.
NimbraTexture* D3DCompat_WhiteTexture(void) { return s_replay.white; }

// Counts by walking the list; it grows by one for each new state key that gets a pipeline.
uint32_t D3DCompat_CachedPipelineCount(void)
{
    uint32_t n = 0;
    for (PipelineEntry* e = s_replay.pipelines; e; e = e->next) ++n;
    return n;
}
