/*
 * Collects 2D sprites, free quads and rounded rectangles as CPU records and draws them in call
 * order as triangle strips. Begin opens a list, the Add calls append records, Prepare packs sprite
 * and rounded-rectangle data into storage buffers, and the encoder joins compatible neighbours
 * into instanced runs; a quad travels in a uniform block instead. Render prepares the list and
 * opens its own pass, while RenderIntoPass draws in the caller's pass and needs a Prepare after
 * the last added record. Shaders, samplers and pipelines sit in one process-wide state that the
 * last destroyed list releases.
 */
#include "scene/draw_list2d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d.h"

namespace {

const char* const kCategory = "nimbra.scene";

// What a cached pipeline depends on. The depth format and sample count belong to the pass, so the
// same record drawn in a different kind of pass needs another pipeline, even with the depth test
// off.
struct PipelineKey {
    int32_t color_format;
    int32_t blend;
    int32_t depth_format;
    int32_t sample_count;
    int32_t depth_test;
};

struct PipelineEntry {
    PipelineKey key;
    NimbraGraphicsPipeline* pipeline;
};

// Filled from the front and searched linearly. Entries are not evicted; they stay until
// release_shared, so every distinct key takes a slot for the life of the shared state.
struct PipelineCache {
    const char* name;
    PipelineEntry entries[NIMBRA_DRAW_LIST_PIPELINE_CACHE_SIZE];
    int32_t count;
};

// Shared by every list of the process; zeroed when the last list goes.
struct SharedState {
    // Set once loading has been tried, whether or not it worked; blit_failed holds the outcome. A
    // failed load is therefore not repeated until release_shared zeroes both flags.
    int32_t blit_ready;
    int32_t blit_failed;
    NimbraShader* blit_vert;
    NimbraShader* blit_frag;
    // Vertex shader of the free quads, paired with the same blit_frag as the sprites.
    NimbraShader* blit4_vert;
    PipelineCache sprite_cache;
    PipelineCache quad_cache;
    PipelineCache rrect_cache;
    int32_t rrect_ready;
    int32_t rrect_failed;
    NimbraShader* rrect_vert;
    NimbraShader* rrect_frag;
    NimbraSampler* nearest;
    NimbraSampler* linear;
    // Raised by each successful Create and lowered by Destroy; reaching 0 triggers release_shared.
    int32_t live_lists;
};

SharedState s_shared;

// Vertex uniform block of sprite and rounded-rectangle runs (16 bytes).
struct BatchBlock {
    // 2 / target width, the factor from pixels to the clip range of length 2: 0.01 for a target
    // 200 pixels wide.
    float inv_width2;
    float inv_height2;
    float rgb_scale;
    // Index of the run's first entry in the storage array. It travels as data because the draw
    // call is given just the vertex count, the run length and a 0.
    uint32_t first_instance;
};
// The block is handed over as raw bytes, so its size must not drift from what the shader reads.
static_assert(sizeof(BatchBlock) == 16, "batch block layout");

// Vertex uniform block of one free quad (128 bytes).
struct QuadBlock {
    float corners[4][4]; // clip x, clip y, u, v
    // Per-corner weight; AddQuad4 has already turned a 0 into 1.
    float q[4];
    float depth[4];
    float color[4];
    float add[4];
};
// 16 corner floats and four groups of 4 make 32 floats, or 128 bytes without padding.
static_assert(sizeof(QuadBlock) == 128, "quad block layout");

// Identifies the cache by its address in s_shared; anything but the first two is taken as the
// rounded-rectangle cache.
const char* cache_name(const PipelineCache* cache)
{
    if (cache == &s_shared.sprite_cache) return "blit pipeline";
    if (cache == &s_shared.quad_cache) return "blit4 pipeline";
    return "rrect pipeline";
}

// A null source writes zeros, which lets callers leave out a value such as the clear colour in
// Begin.
void copy4(float* dst, const float* src)
{
    if (src) {
        memcpy(dst, src, 4 * sizeof(float));
    } else {
        memset(dst, 0, 4 * sizeof(float));
    }
}

bool scissor_equal(const NimbraRect& a, const NimbraRect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The next free record, or null when the list is full (the drop is counted, and
// the first drop after a Begin is logged).
NimbraDrawListRecord* append_record(NimbraDrawList* list)
{
    if (list->record_count >= list->capacity) {
        if (list->dropped_count == 0) {
            Nimbra_LogWarn(kCategory, "drawlist2d record cap (%d) hit; dropping", list->capacity);
        }
        // Begin resets this count, so the warning can appear again for the next set of records.
        ++list->dropped_count;
        return nullptr;
    }
    NimbraDrawListRecord* record = &list->records[list->record_count++];
    // Slots are reused after each Begin and still hold old data. The Add functions rely on this
    // clearing for fields they leave out: a zero scissor, for instance, means the whole target.
    memset(record, 0, sizeof(*record));
    // A record added after Prepare has no entry in the uploaded arrays, so RenderIntoPass must
    // refuse the list until it is prepared again.
    list->prepared = 0;
    return record;
}

// Drawing leaves begun set, so a list can be drawn again, or extended, without another Begin.
bool list_accepts(const NimbraDrawList* list) { return list && list->begun; }

// Corners of a segment `thickness` wide that reaches thickness / 2 beyond each end
// point; UVs at the centre of the white texel.
void line_corners(float x0, float y0, float x1, float y1, float thickness, float corners[4][4])
{
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Shorter segments keep the direction +x, which avoids a division by zero and turns a single
    // point into a square `thickness` on each side.
    float ux = 1.0f, uy = 0.0f;
    if (length >= 0.0001f) {
        ux = dx / length;
        uy = dy / length;
    }
    const float h = thickness * 0.5f;
    const float p0x = x0 - h * ux, p0y = y0 - h * uy;
    const float p1x = x1 + h * ux, p1y = y1 + h * uy;
    // The normal scaled to half the thickness. For (10,20) to (30,20) with thickness 4, h is 2,
    // the ends move to x = 8 and x = 32, and the corners come out as (8,22), (32,22), (8,18),
    // (32,18). The order start, end, start, end suits a triangle strip, and AddProjectedLine
    // depends on it to give each corner the w of its own end.
    const float nx = -h * uy, ny = h * ux;
    const float points[4][2] = {
        {p0x + nx, p0y + ny},
        {p1x + nx, p1y + ny},
        {p0x - nx, p0y - ny},
        {p1x - nx, p1y - ny},
    };
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = points[i][0];
        corners[i][1] = points[i][1];
        corners[i][2] = 0.5f;
        corners[i][3] = 0.5f;
    }
}

// --- Shared GPU objects -------------------------------------------------------------

NimbraSampler* make_sampler(int32_t filter)
{
    NimbraSamplerDesc desc = {};
    desc.min_filter = filter;
    desc.mag_filter = filter;
    desc.mip_filter = filter;
    // High enough that no real mip chain is cut short.
    desc.max_lod = 1000.0f;
    return Nimbra_CreateSampler(&desc);
}

// Loads what sprites and quads need, at most once per life of the shared state. Objects made
// before a failure stay in s_shared and are destroyed with the rest by release_shared.
bool ensure_blit(void)
{
    if (s_shared.blit_ready) return !s_shared.blit_failed;
    s_shared.blit_ready = 1;
    s_shared.blit_vert = NimbraSceneInternal_CompileShader("scene_blit.vert", 0, 0, 1, 1);
    s_shared.blit_frag = NimbraSceneInternal_CompileShader("scene_blit.frag", 1, 1, 0, 0);
    s_shared.blit4_vert = NimbraSceneInternal_CompileShader("scene_blit4.vert", 0, 0, 1, 0);
    if (!s_shared.blit_vert || !s_shared.blit_frag || !s_shared.blit4_vert) {
        Nimbra_LogError(kCategory, "blit shader load failed");
        s_shared.blit_failed = 1;
        return false;
    }
    s_shared.nearest = make_sampler(0);
    s_shared.linear = make_sampler(1);
    if (!s_shared.nearest || !s_shared.linear) {
        Nimbra_LogError(kCategory, "blit sampler creation failed");
        s_shared.blit_failed = 1;
        return false;
    }
    return true;
}

// Kept apart from ensure_blit and called at the first rounded-rectangle run, so a failure here
// does not affect lists without such runs.
bool ensure_rrect(void)
{
    if (s_shared.rrect_ready) return !s_shared.rrect_failed;
    s_shared.rrect_ready = 1;
    s_shared.rrect_vert = NimbraSceneInternal_CompileShader("scene_ui_rect.vert", 0, 0, 1, 1);
    s_shared.rrect_frag = NimbraSceneInternal_CompileShader("scene_ui_rect.frag", 1, 0, 0, 0);
    if (!s_shared.rrect_vert || !s_shared.rrect_frag) {
        Nimbra_LogError(kCategory, "rrect shader load failed");
        s_shared.rrect_failed = 1;
        return false;
    }
    return true;
}

void destroy_cache(PipelineCache* cache)
{
    for (int32_t i = 0; i < cache->count; ++i) Nimbra_DestroyGraphicsPipeline(cache->entries[i].pipeline);
    // Slots beyond count are not read, so the old entries need no clearing.
    cache->count = 0;
}

void release_shared(void)
{
    // Must run only when no list is left, because the pipelines and samplers are shared by every
    // list.
    destroy_cache(&s_shared.sprite_cache);
    destroy_cache(&s_shared.quad_cache);
    destroy_cache(&s_shared.rrect_cache);
    Nimbra_DestroySampler(s_shared.nearest);
    Nimbra_DestroySampler(s_shared.linear);
    Nimbra_DestroyShader(s_shared.blit_vert);
    Nimbra_DestroyShader(s_shared.blit_frag);
    Nimbra_DestroyShader(s_shared.blit4_vert);
    Nimbra_DestroyShader(s_shared.rrect_vert);
    Nimbra_DestroyShader(s_shared.rrect_frag);
    // Clears the ready and failed flags as well, so a list created later loads everything afresh,
    // including shaders that failed before.
    s_shared = SharedState{};
}

// The cached pipeline for `key`, created on first use; null when the cache is full
// (logged on every such lookup), when the key asks for a depth test in a pass
// without depth, or when the GPU refuses the pipeline (logged).
NimbraGraphicsPipeline* lookup_pipeline(PipelineCache* cache, const PipelineKey& key, NimbraShader* vert,
                                        NimbraShader* frag)
{
    // The shaders are not compared. Each cache must therefore be used with one fixed shader pair,
    // as the encoder does with its cache per record kind.
    for (int32_t i = 0; i < cache->count; ++i) {
        const PipelineKey& k = cache->entries[i].key;
        if (k.color_format == key.color_format && k.blend == key.blend && k.depth_format == key.depth_format &&
            k.sample_count == key.sample_count && k.depth_test == key.depth_test) {
            return cache->entries[i].pipeline;
        }
    }
    // Tested after the search, so a full cache still serves the keys it holds. A new key gets
    // null, which makes the encoder fail the whole list.
    if (cache->count >= NIMBRA_DRAW_LIST_PIPELINE_CACHE_SIZE) {
        Nimbra_LogWarn(kCategory, "%s cache full", cache_name(cache));
        return nullptr;
    }
    if (key.depth_test && key.depth_format == 0) return nullptr;

    NimbraGraphicsPipelineDesc desc = {};
    desc.vertex_shader = vert;
    desc.fragment_shader = frag;
    // Four vertices make a rectangle, in the corner order that line_corners writes.
    desc.primitive = 3; // triangle strip
    desc.cull = 0;
    desc.color_format = (uint32_t)key.color_format;
    desc.depth_format = (uint32_t)key.depth_format;
    desc.depth_test = key.depth_test ? 1 : 0;
    // Depth-tested quads are hidden by what the pass already holds in depth, but leave no depth
    // themselves, so they do not hide later draws.
    desc.depth_write = 0;
    desc.compare = 5; // greater or equal: depth is reversed
    desc.sample_count = (uint32_t)key.sample_count;
    // Any other blend value leaves blending off, and the source replaces the target. Here colours
    // must already be multiplied by alpha: (0.5, 0, 0, 0.5) over opaque white gives 0.5 + 1 x 0.5
    // = 1.0 in red and 0 + 1 x 0.5 = 0.5 in green and blue.
    if (key.blend == NIMBRA_DRAW_BLEND_PREMULTIPLIED) {
        desc.blend.enabled = 1;
        desc.blend.src_color = 1; // one
        desc.blend.dst_color = 7; // one minus source alpha
        desc.blend.color_op = 0;
        desc.blend.src_alpha = 1;
        desc.blend.dst_alpha = 7;
        desc.blend.alpha_op = 0;
    }
    desc.blend.write_mask_enabled = 1;
    desc.blend.write_mask = 0xF;
    NimbraGraphicsPipeline* pipeline = Nimbra_CreateGraphicsPipeline(&desc);
    if (!pipeline) {
        Nimbra_LogError(kCategory, "%s creation failed (fmt=%d blend=%d depth=%d)", cache_name(cache),
                        key.color_format, key.blend, key.depth_format);
        return nullptr;
    }
    // Stored only after success, so a refused pipeline takes no slot and is tried again at the
    // next lookup.
    cache->entries[cache->count].key = key;
    cache->entries[cache->count].pipeline = pipeline;
    ++cache->count;
    return pipeline;
}

NimbraSampler* sampler_for(int32_t filter)
{
    // Every value other than linear falls back to nearest, including the 0 that AddFill sets and
    // the one AddLine leaves.
    return filter == NIMBRA_DRAW_FILTER_LINEAR ? s_shared.linear : s_shared.nearest;
}

// --- Storage ------------------------------------------------------------------------

bool upload_storage(NimbraDrawList* list, NimbraCommandBuffer* cmd, NimbraBuffer** buffer, uint32_t* buffer_size,
                    const char* name, const void* data, uint32_t needed)
{
    // Grows by doubling so that a slowly growing list does not reallocate each frame. With no
    // buffer yet and 10000 bytes needed, the size goes 4096, 8192, 16384. The buffer does not
    // shrink.
    if (!*buffer || *buffer_size < needed) {
        uint32_t size = *buffer ? *buffer_size : 4096u;
        // Doubling 0 would loop forever.
        if (size == 0) size = 4096u;
        while (size < needed) {
            // One more doubling would wrap around in 32 bits, so the exact size is used instead.
            if (size > UINT32_MAX / 2u) {
                size = needed;
                break;
            }
            size *= 2u;
        }
        NimbraBufferDesc desc = {};
        desc.size = size;
        desc.usage = NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ;
        NimbraBuffer* fresh = Nimbra_CreateBuffer(&desc);
        if (!fresh) {
            // Logged once per streak of failures; a successful Prepare clears the mark. The
            // command buffer is marked as failed each time regardless.
            if (!list->storage_error_logged) {
                Nimbra_LogError(kCategory, "drawlist2d storage allocation failed (%u bytes): %s", size,
                                Nimbra_RenderLastError());
            }
            list->storage_error_logged = 1;
            Nimbra_CommandBufferSetFailure(cmd, "2D draw-list storage allocation failed");
            return false;
        }
        Nimbra_GpuDebugNameBuffer(fresh, name);
        // The old buffer goes only after its replacement exists, so a failed creation leaves the
        // list with its former buffer and size. Its contents need no copying, since the upload
        // below rewrites the data from offset 0.
        Nimbra_DestroyBuffer(*buffer);
        *buffer = fresh;
        *buffer_size = size;
    }
    // A failure here is reported by the log and the return value; Render then marks the command
    // buffer, and a caller that runs Prepare itself has to look at the result.
    if (!Nimbra_UploadBufferDataCmd(cmd, *buffer, 0, data, needed)) {
        if (!list->storage_error_logged) {
            Nimbra_LogError(kCategory, "drawlist2d storage upload failed (%u bytes): %s", needed,
                            Nimbra_RenderLastError());
        }
        list->storage_error_logged = 1;
        return false;
    }
    return true;
}

// --- Encoding -----------------------------------------------------------------------

NimbraRect whole_target(const NimbraDrawList* list) { return NimbraRect{0, 0, list->width, list->height}; }

// The run's scissor, clipped to the target; false when nothing of it is visible.
bool run_scissor(const NimbraDrawList* list, const NimbraRect& own, NimbraRect* out)
{
    // An empty size means no scissor, which is what a cleared record holds. It does not mean that
    // nothing is drawn.
    if (own.w <= 0 || own.h <= 0) {
        *out = whole_target(list);
        return true;
    }
    // Worked out in 64 bits, because x + w can exceed the 32-bit range. On a target 100 wide, x =
    // -20 with w = 50 gives x0 = 0 and x1 = 30, so a width of 30 remains.
    const int64_t x0 = own.x < 0 ? 0 : own.x;
    const int64_t y0 = own.y < 0 ? 0 : own.y;
    int64_t x1 = (int64_t)own.x + own.w;
    int64_t y1 = (int64_t)own.y + own.h;
    if (x1 > list->width) x1 = list->width;
    if (y1 > list->height) y1 = list->height;
    if (x1 <= x0 || y1 <= y0) return false;
    *out = NimbraRect{(int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0)};
    return true;
}

// Walks the records run by run, with one draw call per visible run. It needs an open pass, plus
// the instance indexes and buffers that Prepare sets. On failure it stops midway with earlier
// draws already in the pass, so both callers mark the command buffer as failed.
bool draw_list_encode(NimbraDrawList* list, NimbraRenderPass* pass, NimbraTexture* target_texture)
{
    const int32_t color_format = (int32_t)Nimbra_TextureGetFormat(target_texture);
    const int32_t depth_format = (int32_t)Nimbra_RenderPassGetDepthFormat(pass);
    const int32_t samples = Nimbra_RenderPassGetSampleCount(pass);
    // Factor for the colour channels of this pass's output. Sprites and rounded rectangles hand it
    // to their shader in the block; quads are multiplied by it on the CPU below.
    const float scale = Nimbra_RenderPassOutputRgbScale(pass);
    const float sx = 2.0f / (float)list->width;
    const float sy = 2.0f / (float)list->height;
    NimbraRect whole = whole_target(list);
    Nimbra_SetScissor(pass, &whole);

    // Anything this pass cannot draw (a missing pipeline, sampler or storage buffer,
    // a depth-tested quad in a pass without depth) fails the whole list: nothing of
    // it is left half drawn behind a success.
    int32_t i = 0;
    while (i < list->record_count) {
        const NimbraDrawListRecord& first = list->records[i];
        const int32_t run = NimbraDrawList_RunLength(list, i);
        NimbraRect scissor;
        // Records of a run share one scissor, so testing the first is enough to skip them all.
        // Later runs are unaffected, as each record stores its own instance index.
        if (!run_scissor(list, first.scissor, &scissor)) {
            i += run;
            continue;
        }
        // Set anew for each drawn run, so no run inherits another's clip. The last one stays on
        // the pass after the list ends, which matters to a caller that goes on drawing after
        // RenderIntoPass.
        Nimbra_SetScissor(pass, &scissor);

        if (first.kind == NIMBRA_DRAW_SPRITE) {
            if (!ensure_blit()) return false;
            // Sprites are not depth tested, yet the key carries the depth format because the
            // pipeline has to match the pass's attachments.
            const PipelineKey key = {color_format, first.blend, depth_format, samples, 0};
            NimbraGraphicsPipeline* pipeline =
                lookup_pipeline(&s_shared.sprite_cache, key, s_shared.blit_vert, s_shared.blit_frag);
            NimbraSampler* sampler = sampler_for(first.filter);
            if (!pipeline || !sampler || !list->sprite_buffer) return false;
            Nimbra_BindGraphicsPipeline(pass, pipeline);
            // RunLength ends a run where the texture or filter changes, so the first record's
            // binding holds for every instance.
            Nimbra_BindTextureSampler(pass, 1, 0, first.texture, sampler);
            Nimbra_BindStorageBuffer(pass, 0, 0, list->sprite_buffer);
            const BatchBlock block = {sx, sy, scale, (uint32_t)first.instance};
            Nimbra_BindUniformData(pass, 0, 0, &block, sizeof(block));
            // Four strip vertices per instance. The run's entries lie side by side in the buffer
            // because Prepare packs them in record order.
            Nimbra_DrawInstanced(pass, 4, (uint32_t)run, 0);
        } else if (first.kind == NIMBRA_DRAW_RRECT) {
            if (!ensure_rrect()) return false;
            const PipelineKey key = {color_format, NIMBRA_DRAW_BLEND_PREMULTIPLIED, depth_format, samples, 0};
            NimbraGraphicsPipeline* pipeline =
                lookup_pipeline(&s_shared.rrect_cache, key, s_shared.rrect_vert, s_shared.rrect_frag);
            if (!pipeline || !list->rrect_buffer) return false;
            Nimbra_BindGraphicsPipeline(pass, pipeline);
            Nimbra_BindStorageBuffer(pass, 0, 0, list->rrect_buffer);
            const BatchBlock block = {sx, sy, scale, (uint32_t)first.instance};
            Nimbra_BindUniformData(pass, 0, 0, &block, sizeof(block));
            Nimbra_DrawInstanced(pass, 4, (uint32_t)run, 0);
        } else {
            if (!ensure_blit()) return false;
            const PipelineKey key = {color_format, first.blend, depth_format, samples, first.depth_test ? 1 : 0};
            NimbraGraphicsPipeline* pipeline =
                lookup_pipeline(&s_shared.quad_cache, key, s_shared.blit4_vert, s_shared.blit_frag);
            NimbraSampler* sampler = sampler_for(first.filter);
            if (!pipeline || !sampler) return false;
            const NimbraDrawListQuadPayload& quad = first.payload.quad;
            QuadBlock block;
            for (int c = 0; c < 4; ++c) {
                // Pixels to clip space, with y flipped because pixel rows count downwards. On a
                // 200 x 100 target, the point (150, 25) becomes 150 x 0.01 - 1 = 0.5 and 1 - 25 x
                // 0.02 = 0.5.
                block.corners[c][0] = quad.corners[c][0] * sx - 1.0f;
                block.corners[c][1] = 1.0f - quad.corners[c][1] * sy;
                block.corners[c][2] = quad.corners[c][2];
                block.corners[c][3] = quad.corners[c][3];
                block.q[c] = quad.q[c];
                block.depth[c] = quad.depth[c];
            }
            // Only the colour channels are scaled; alpha is coverage for the blend and passes
            // through unchanged.
            for (int c = 0; c < 3; ++c) {
                block.color[c] = quad.color[c] * scale;
                block.add[c] = quad.add[c] * scale;
            }
            block.color[3] = quad.color[3];
            block.add[3] = quad.add[3];
            Nimbra_BindGraphicsPipeline(pass, pipeline);
            Nimbra_BindTextureSampler(pass, 1, 0, first.texture, sampler);
            Nimbra_BindUniformData(pass, 0, 0, &block, sizeof(block));
            Nimbra_Draw(pass, 4, 0);
        }
        i += run;
    }
    return true;
}

} // namespace

// --- Lifetime -------------------------------------------------------------------------

NimbraDrawList* NimbraDrawList_Create(int32_t capacity)
{
    if (capacity <= 0) capacity = NIMBRA_DRAW_LIST_DEFAULT_CAPACITY;
    NimbraDrawList* list = (NimbraDrawList*)calloc(1, sizeof(NimbraDrawList));
    if (!list) return nullptr;
    list->records = (NimbraDrawListRecord*)calloc((size_t)capacity, sizeof(NimbraDrawListRecord));
    // One slot per record, enough when every record is a sprite, so Prepare needs no bounds check.
    // The matching rounded-rectangle array is made by AddRRect on first use.
    list->sprite_instances =
        (NimbraDrawListSpriteInstance*)calloc((size_t)capacity, sizeof(NimbraDrawListSpriteInstance));
    if (!list->records || !list->sprite_instances) {
        free(list->records);
        free(list->sprite_instances);
        free(list);
        return nullptr;
    }
    list->capacity = capacity;
    // Keeps the encoder's 2 / width and 2 / height finite until Begin supplies real sizes.
    list->width = 1;
    list->height = 1;
    // Counted only once creation has succeeded, so a failed Create does not keep the shared
    // objects alive.
    ++s_shared.live_lists;
    return list;
}

void NimbraDrawList_Destroy(NimbraDrawList* list)
{
    if (!list) return;
    Nimbra_DestroyBuffer(list->sprite_buffer);
    Nimbra_DestroyBuffer(list->rrect_buffer);
    free(list->records);
    free(list->sprite_instances);
    free(list->rrect_instances);
    free(list);
    if (s_shared.live_lists > 0) --s_shared.live_lists;
    // The last list takes the shared shaders, samplers and pipelines with it; a program that keeps
    // destroying and creating its only list rebuilds them each time.
    if (s_shared.live_lists == 0) release_shared();
}

// Restarts the list for new records while keeping its arrays and GPU buffers. The target is stored
// as a pointer and must outlive the Render call; it may be null when the list is drawn only
// through RenderIntoPass. Width and height are the pixel space of the records.
NimbraDrawList* NimbraDrawList_Begin(NimbraDrawList* list, NimbraRenderTarget* target, int32_t width, int32_t height,
                                     int32_t load, const float clear[4])
{
    if (!list) return nullptr;
    list->target = target;
    list->width = width > 0 ? width : 1;
    list->height = height > 0 ? height : 1;
    list->load = load;
    copy4(list->clear_color, clear);
    list->record_count = 0;
    list->dropped_count = 0;
    list->begun = 1;
    list->prepared = 0;
    return list;
}

// --- Records --------------------------------------------------------------------------

void NimbraDrawList_AddSprite(NimbraDrawList* list, const NimbraDrawListSprite* sprite)
{
    // The record keeps just the texture pointer, so the texture must stay alive until the list has
    // been encoded.
    if (!sprite || !sprite->texture || !list_accepts(list)) return;
    NimbraDrawListRecord* record = append_record(list);
    if (!record) return;
    record->kind = NIMBRA_DRAW_SPRITE;
    record->blend = sprite->blend;
    record->filter = sprite->filter;
    record->texture = sprite->texture;
    record->scissor = sprite->scissor;
    NimbraDrawListSpriteInstance& inst = record->payload.sprite;
    copy4(inst.dest, sprite->dest);
    copy4(inst.uv, sprite->uv);
    copy4(inst.tint, sprite->tint);
    copy4(inst.add, sprite->add);
    inst.top_offset[0] = sprite->top_offset[0];
    inst.top_offset[1] = sprite->top_offset[1];
    inst.ratio = sprite->ratio;
    inst.zero = 0.0f;
}

void NimbraDrawList_AddQuad4(NimbraDrawList* list, const NimbraDrawListQuad4* quad)
{
    if (!quad || !quad->texture || !list_accepts(list)) return;
    NimbraDrawListRecord* record = append_record(list);
    if (!record) return;
    record->kind = NIMBRA_DRAW_QUAD;
    record->depth_test = quad->depth_test ? 1 : 0;
    record->blend = quad->blend;
    record->filter = quad->filter;
    record->texture = quad->texture;
    record->scissor = quad->scissor;
    NimbraDrawListQuadPayload& payload = record->payload.quad;
    memcpy(payload.corners, quad->corners, sizeof(payload.corners));
    for (int i = 0; i < 4; ++i) {
        // A weight of 0 is read as not given, so a zero-initialised quad, such as the one AddLine
        // builds, is drawn flat with weight 1 at each corner.
        payload.q[i] = quad->q[i] == 0.0f ? 1.0f : quad->q[i];
        payload.depth[i] = quad->depth[i];
    }
    copy4(payload.color, quad->color);
    copy4(payload.add, quad->add);
}

void NimbraDrawList_AddRRect(NimbraDrawList* list, const NimbraDrawListRRect* rrect)
{
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if (!list || !rrect || !(rrect->rect[2] > 0.0f) || !(rrect->rect[3] > 0.0f)) return;
    // Allocated at the first rounded rectangle, so lists without any do not carry the array. It
    // holds a full capacity of entries, like the sprite array.
    if (!list->rrect_instances) {
        list->rrect_instances =
            (NimbraDrawListRRectInstance*)calloc((size_t)list->capacity, sizeof(NimbraDrawListRRectInstance));
        if (!list->rrect_instances) {
            Nimbra_LogError(kCategory, "drawlist2d rrect instance allocation failed");
            return;
        }
    }
    if (!list->begun) return;
    NimbraDrawListRecord* record = append_record(list);
    if (!record) return;
    record->kind = NIMBRA_DRAW_RRECT;
    record->blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    record->scissor = rrect->scissor;
    NimbraDrawListRRectInstance& inst = record->payload.rrect;
    copy4(inst.rect, rrect->rect);
    // Comparisons written so that NaN takes the clamp too.
    inst.radius = rrect->radius > 0.0f ? rrect->radius : 0.0f;
    inst.border_width = rrect->border_width > 0.0f ? rrect->border_width : 0.0f;
    inst.bevel_width = rrect->bevel_width > 0.0f ? rrect->bevel_width : 0.0f;
    // The softness is held at 1 or more: 0.25 becomes 1, while 3 stays 3.
    inst.softness = rrect->softness >= 1.0f ? rrect->softness : 1.0f;
    copy4(inst.fill_top, rrect->fill_top);
    copy4(inst.fill_bottom, rrect->fill_bottom);
    copy4(inst.border_color, rrect->border_color);
    copy4(inst.bevel_highlight, rrect->bevel_highlight);
    copy4(inst.bevel_shadow, rrect->bevel_shadow);
}

void NimbraDrawList_AddFill(NimbraDrawList* list, float x, float y, float width, float height, const float color[4],
                            int32_t blend, const NimbraRect* scissor)
{
    if (!list_accepts(list) || !color || !(width > 0.0f) || !(height > 0.0f)) return;
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    if (!white) return;
    NimbraDrawListRecord* record = append_record(list);
    if (!record) return;
    // A fill is a sprite with the white texture, so neighbouring fills with the same blend and
    // scissor share one draw call whatever their colours.
    record->kind = NIMBRA_DRAW_SPRITE;
    record->blend = blend;
    record->filter = 0;
    record->texture = white;
    if (scissor) record->scissor = *scissor;
    NimbraDrawListSpriteInstance& inst = record->payload.sprite;
    inst.dest[0] = x;
    inst.dest[1] = y;
    inst.dest[2] = width;
    inst.dest[3] = height;
    // Covers the whole texture; the first two values and the add colour stay at the zeros set by
    // append_record.
    inst.uv[2] = 1.0f;
    inst.uv[3] = 1.0f;
    copy4(inst.tint, color);
}

void NimbraDrawList_AddFrame(NimbraDrawList* list, float x, float y, float width, float height, float thickness,
                             const float color[4], int32_t blend, const NimbraRect* scissor)
{
    if (!(thickness > 0.0f) || !(width > 0.0f) || !(height > 0.0f)) return;
    float t = thickness;
    // Limits the thickness to half of each side so that opposite edges do not overlap. A 100 x 10
    // frame with thickness 8 gets t = 5: the top and bottom bars fill it, and the side height 10 -
    // 2 x 5 = 0 leaves out the side bars.
    if (2.0f * t > width) t = width * 0.5f;
    if (2.0f * t > height) t = height * 0.5f;
    NimbraDrawList_AddFill(list, x, y, width, t, color, blend, scissor);
    NimbraDrawList_AddFill(list, x, y + height - t, width, t, color, blend, scissor);
    // The side bars run only between the top and bottom ones. If they spanned the full height, a
    // translucent colour would be blended twice in the corners. A frame takes up to four records
    // of the list's capacity.
    const float side = height - 2.0f * t;
    if (color && t > 0.0f && side > 0.0f) {
        NimbraDrawList_AddFill(list, x, y + t, t, side, color, blend, scissor);
        NimbraDrawList_AddFill(list, x + width - t, y + t, t, side, color, blend, scissor);
    }
}

void NimbraDrawList_AddLine(NimbraDrawList* list, float x0, float y0, float x1, float y1, float thickness,
                            const float color[4], int32_t blend, const NimbraRect* scissor)
{
    if (!list_accepts(list) || !color || !(thickness > 0.0f)) return;
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    if (!white) return;
    NimbraDrawListQuad4 quad = {};
    quad.texture = white;
    // The weights and depths stay 0 and the depth test off, so the line is drawn flat over what
    // came before.
    line_corners(x0, y0, x1, y1, thickness, quad.corners);
    copy4(quad.color, color);
    quad.blend = blend;
    if (scissor) quad.scissor = *scissor;
    NimbraDrawList_AddQuad4(list, &quad);
}

void NimbraDrawList_AddProjectedLine(NimbraDrawList* list, float x0, float y0, float w0, float x1, float y1, float w1,
                                     float depth_scale, float thickness, const float color[4], int32_t blend,
                                     const NimbraRect* scissor)
{
    // Both w values are divisors below and must be above 0; the negated form also rejects NaN.
    // Lines that reach behind the viewer have to be clipped by the caller.
    if (!list_accepts(list) || !color || !(thickness > 0.0f) || !(w0 > 0.0f) || !(w1 > 0.0f) ||
        !(depth_scale >= 0.0f)) {
        return;
    }
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    if (!white) return;
    NimbraDrawListQuad4 quad = {};
    quad.texture = white;
    line_corners(x0, y0, x1, y1, thickness, quad.corners);
    // Corners 0 and 2 belong to the first end, 1 and 3 to the second. With depth_scale 0.1, w0 = 2
    // and w1 = 10, the depths are 0.05 and 0.01: the nearer end gets the larger value, as reversed
    // depth requires.
    const float q[4] = {w0, w1, w0, w1};
    for (int i = 0; i < 4; ++i) {
        quad.q[i] = q[i];
        quad.depth[i] = depth_scale / q[i];
    }
    copy4(quad.color, color);
    quad.blend = blend;
    // Drawing this record in a pass without depth fails the whole list, not just the line.
    quad.depth_test = 1;
    if (scissor) quad.scissor = *scissor;
    NimbraDrawList_AddQuad4(list, &quad);
}

int32_t NimbraDrawList_RunLength(const NimbraDrawList* list, int32_t first)
{
    // For a valid index the result is at least 1, which guarantees that the encoder's loop
    // advances.
    if (!list || first < 0 || first >= list->record_count) return 0;
    const NimbraDrawListRecord& a = list->records[first];
    // A quad's data fills a uniform block of its own, so it cannot be instanced with its
    // neighbours.
    if (a.kind == NIMBRA_DRAW_QUAD) return 1;
    int32_t end = first + 1;
    while (end < list->record_count) {
        const NimbraDrawListRecord& b = list->records[end];
        // Only adjacent records join. Sprites with textures A, B, A make three runs, since merging
        // the two A records would change what covers what.
        if (b.kind != a.kind || !scissor_equal(a.scissor, b.scissor)) break;
        // Rounded rectangles skip this test: they bind no texture and their blend is fixed.
        if (a.kind == NIMBRA_DRAW_SPRITE && (b.blend != a.blend || b.filter != a.filter || b.texture != a.texture)) {
            break;
        }
        ++end;
    }
    return end - first;
}

// --- Drawing --------------------------------------------------------------------------

int NimbraDrawList_Prepare(NimbraDrawList* list, NimbraCommandBuffer* cmd)
{
    if (!list || !cmd || !list->begun) return 0;
    // Counting restarts here, so a second Prepare rebuilds both arrays instead of appending to
    // them.
    list->sprite_count = 0;
    list->rrect_count = 0;
    for (int32_t i = 0; i < list->record_count; ++i) {
        NimbraDrawListRecord& record = list->records[i];
        if (record.kind == NIMBRA_DRAW_SPRITE) {
            // Sprites and rounded rectangles are numbered separately. With records sprite, sprite,
            // rounded rectangle, sprite, the last sprite gets instance 2 and the rectangle
            // instance 0.
            record.instance = list->sprite_count;
            list->sprite_instances[list->sprite_count++] = record.payload.sprite;
        } else if (record.kind == NIMBRA_DRAW_RRECT && list->rrect_instances) {
            record.instance = list->rrect_count;
            list->rrect_instances[list->rrect_count++] = record.payload.rrect;
        }
    }
    if (list->sprite_count > 0) {
        const uint32_t bytes = (uint32_t)list->sprite_count * (uint32_t)sizeof(NimbraDrawListSpriteInstance);
        if (!upload_storage(list, cmd, &list->sprite_buffer, &list->sprite_buffer_size, "scene.draw_list2d.instances",
                            list->sprite_instances, bytes)) {
            return 0;
        }
    }
    if (list->rrect_count > 0) {
        const uint32_t bytes = (uint32_t)list->rrect_count * (uint32_t)sizeof(NimbraDrawListRRectInstance);
        if (!upload_storage(list, cmd, &list->rrect_buffer, &list->rrect_buffer_size,
                            "scene.draw_list2d.rrect_instances", list->rrect_instances, bytes)) {
            return 0;
        }
    }
    // Reached only when the needed uploads have succeeded. A list without records, or with quads
    // alone, uploads nothing and counts as prepared too.
    list->prepared = 1;
    list->storage_error_logged = 0;
    return 1;
}

void NimbraDrawList_RenderIntoPass(NimbraDrawList* list, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                   NimbraRenderTarget* target)
{
    // An empty list returns before the prepared check, so it needs no Prepare and raises no
    // failure.
    if (!list || !cmd || !pass || !target || list->record_count == 0) return;
    if (!list->prepared) {
        Nimbra_CommandBufferSetFailure(cmd, "2D draw list was not prepared before rendering");
        return;
    }
    NimbraTexture* texture = Nimbra_RenderTargetGetTexture(target);
    // The pixel scale comes from the size given to Begin, so a target of another size would
    // stretch the drawing; it is refused instead. The target passed here should be the one the
    // pass draws to, because the pipeline's colour format is taken from its texture.
    if (!texture || Nimbra_TextureGetWidth(texture) != list->width ||
        Nimbra_TextureGetHeight(texture) != list->height || !ensure_blit()) {
        Nimbra_CommandBufferSetFailure(cmd, "2D draw-list pass preparation failed");
        return;
    }
    if (!draw_list_encode(list, pass, texture)) {
        Nimbra_CommandBufferSetFailure(cmd, "2D draw-list encoding failed");
    }
}

void NimbraDrawList_Render(NimbraDrawList* list, NimbraCommandBuffer* cmd)
{
    if (!list || !cmd || !list->target) return;
    // Uploads are recorded before the pass opens. There is no test for an empty list: its pass
    // still runs, so a Begin with load 0 clears the target even when nothing is drawn.
    if (!ensure_blit() || !NimbraDrawList_Prepare(list, cmd)) {
        Nimbra_CommandBufferSetFailure(cmd, "2D draw-list preparation failed");
        return;
    }
    NimbraRenderPassDesc desc = {};
    desc.color_target = list->target;
    desc.clear_color = list->load ? 0 : 1;
    memcpy(desc.clear_value, list->clear_color, sizeof(desc.clear_value));
    desc.command_buffer = cmd;
    desc.label = "2D draw list";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) return; // the command buffer carries the reason
    if (!draw_list_encode(list, pass, Nimbra_RenderTargetGetTexture(list->target))) {
        Nimbra_CommandBufferSetFailure(cmd, "2D draw-list encoding failed");
    }
    // The pass is closed after a failed encode as well, so the command buffer is not left with an
    // open one.
    Nimbra_EndRenderPass(pass);
}

void NimbraDrawList_GetSharedInfo(NimbraDrawListSharedInfo* out)
{
    // Copies the counters without loading anything. A ready flag of 1 means only that loading was
    // tried, so it has to be read together with its failed flag.
    if (!out) return;
    out->live_lists = s_shared.live_lists;
    out->blit_ready = s_shared.blit_ready;
    out->blit_failed = s_shared.blit_failed;
    out->rrect_ready = s_shared.rrect_ready;
    out->rrect_failed = s_shared.rrect_failed;
    out->sprite_pipelines = s_shared.sprite_cache.count;
    out->quad_pipelines = s_shared.quad_cache.count;
    out->rrect_pipelines = s_shared.rrect_cache.count;
}
