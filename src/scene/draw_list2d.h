// The 2D draw list: every 2D layer records its frame as a bounded list of sprites,
// free four-corner quads and rounded rectangles, and lets the list draw itself into
// a render target. Before drawing, the sprite and rounded-rectangle records are
// copied into two GPU storage buffers, so that each run of like records is one
// instanced draw. Pipelines, shaders and samplers are shared by every list of the
// process, made on first use and freed with the last list.
//
// Coordinates are pixels of the list's target, origin top-left, y down. Colours are
// linear RGBA premultiplied by alpha; their RGB is multiplied by the output colour
// scale of the pass the list draws into. Main thread only.
//
// Per frame: Begin; any Add calls; then Render, or Prepare (outside any pass)
// followed, possibly on a later command buffer, by RenderIntoPass. Adding after
// Prepare makes the list unprepared again.
#pragma once

#include <cstdint>

#include "platform/nimbra_gpu.h"

struct NimbraTexture;
struct NimbraBuffer;
struct NimbraRenderTarget;
struct NimbraCommandBuffer;
struct NimbraRenderPass;

enum {
    NIMBRA_DRAW_LIST_DEFAULT_CAPACITY = 4096,
    // Entries of each shared pipeline cache.
    NIMBRA_DRAW_LIST_PIPELINE_CACHE_SIZE = 24,
};

// Record kinds.
enum : uint8_t {
    NIMBRA_DRAW_SPRITE = 0, // sprites, fills and frames
    NIMBRA_DRAW_QUAD = 1,   // free quads and lines
    NIMBRA_DRAW_RRECT = 2,  // rounded rectangles
};

// Blend 1 is premultiplied-alpha blending; any other value draws without blending.
// Filter 1 samples linearly; any other value samples the nearest texel.
enum : int32_t {
    NIMBRA_DRAW_BLEND_PREMULTIPLIED = 1,
    NIMBRA_DRAW_FILTER_LINEAR = 1,
};

// Sprite instance as the GPU reads it (80 bytes).
struct NimbraDrawListSpriteInstance {
    float dest[4];       // x, y, width, height
    float uv[4];         // left u, top v, right u, bottom v
    float tint[4];       // RGBA
    float add[4];        // additive RGBA
    float top_offset[2]; // added to the x of the top-left and top-right corner
    float ratio;         // bottom width / top width for perspective UVs; 0 plain
    float zero;
};
static_assert(sizeof(NimbraDrawListSpriteInstance) == 80, "sprite instance layout");

// Rounded-rectangle instance as the GPU reads it (112 bytes).
struct NimbraDrawListRRectInstance {
    float rect[4]; // x, y, width, height
    float radius;
    float border_width;
    float bevel_width;
    float softness; // pixels, at least 1
    float fill_top[4];
    float fill_bottom[4];
    float border_color[4];
    float bevel_highlight[4];
    float bevel_shadow[4];
};
static_assert(sizeof(NimbraDrawListRRectInstance) == 112, "rounded-rectangle instance layout");

// A free quad as recorded (128 bytes); the encoder turns it into the vertex
// block by converting the corners to clip space and scaling the colours.
struct NimbraDrawListQuadPayload {
    float corners[4][4]; // x, y (target pixels), u, v
    float q[4];          // perspective weights, never 0
    float depth[4];
    float color[4];
    float add[4];
};
static_assert(sizeof(NimbraDrawListQuadPayload) == 128, "quad payload layout");

struct NimbraDrawListRecord {
    uint8_t kind;
    uint8_t depth_test; // free quads only
    int32_t blend;
    int32_t filter;
    NimbraTexture* texture; // null for rounded rectangles
    NimbraRect scissor;     // w or h of 0 or less: the whole target
    int32_t instance;       // storage-buffer index, set by Prepare (sprites, rounded rectangles)
    union {
        NimbraDrawListSpriteInstance sprite;
        NimbraDrawListQuadPayload quad;
        NimbraDrawListRRectInstance rrect;
    } payload;
};

struct NimbraDrawList {
    NimbraDrawListRecord* records;
    NimbraDrawListSpriteInstance* sprite_instances;
    NimbraBuffer* sprite_buffer; // "scene.draw_list2d.instances"
    uint32_t sprite_buffer_size;
    int32_t sprite_count;
    NimbraDrawListRRectInstance* rrect_instances; // made by the first AddRRect
    NimbraBuffer* rrect_buffer;                   // "scene.draw_list2d.rrect_instances"
    uint32_t rrect_buffer_size;
    int32_t rrect_count;
    int32_t capacity;
    int32_t record_count;
    int32_t dropped_count;
    int32_t begun;
    int32_t prepared;
    int32_t storage_error_logged;
    NimbraRenderTarget* target;
    int32_t width;
    int32_t height;
    int32_t load;
    float clear_color[4];
};

// Caller input. Sprites: a textured rectangle, or a trapezoid when the top corners
// are shifted.
struct NimbraDrawListSprite {
    NimbraTexture* texture;
    float uv[4];   // left u, top v, right u, bottom v
    float dest[4]; // x, y, width, height
    float tint[4];
    float add[4];
    int32_t blend;
    int32_t filter;
    float top_offset[2];
    float ratio;
    NimbraRect scissor;
};

// Four corners drawn as a triangle strip in the order 0, 1, 2, 3.
struct NimbraDrawListQuad4 {
    NimbraTexture* texture;
    float corners[4][4]; // x, y, u, v
    float q[4];          // a weight of exactly 0 is stored as 1
    float depth[4];
    float color[4];
    float add[4];
    int32_t blend;
    int32_t filter;
    int32_t depth_test; // nonzero: tested GREATER_OR_EQUAL against the pass's depth
    NimbraRect scissor;
};

struct NimbraDrawListRRect {
    float rect[4]; // x, y, width, height
    float radius;  // negative stored as 0
    float border_width;
    float bevel_width;
    float softness; // stored as at least 1
    float fill_top[4];
    float fill_bottom[4];
    float border_color[4];
    float bevel_highlight[4];
    float bevel_shadow[4];
    NimbraRect scissor;
};

// Null on allocation failure. A capacity of 0 or less means 4096.
NimbraDrawList* NimbraDrawList_Create(int32_t capacity);
// Null is ignored. Destroying the last live list frees the shared GPU objects.
void NimbraDrawList_Destroy(NimbraDrawList* list);

// Starts a frame on `target` of width x height pixels (each at least 1): load
// nonzero keeps the target's contents when the list opens its own pass, zero
// clears it to `clear` (transparent black when null). Returns the list.
NimbraDrawList* NimbraDrawList_Begin(NimbraDrawList* list, NimbraRenderTarget* target, int32_t width, int32_t height,
                                     int32_t load, const float clear[4]);

// Each add is ignored for a null list or input and before the first Begin; a
// record past the capacity is dropped, with one warning per Begin.
void NimbraDrawList_AddSprite(NimbraDrawList* list, const NimbraDrawListSprite* sprite);
void NimbraDrawList_AddQuad4(NimbraDrawList* list, const NimbraDrawListQuad4* quad);
void NimbraDrawList_AddRRect(NimbraDrawList* list, const NimbraDrawListRRect* rrect);
// A solid rectangle (the shared white texture tinted by `color`).
void NimbraDrawList_AddFill(NimbraDrawList* list, float x, float y, float width, float height, const float color[4],
                            int32_t blend, const NimbraRect* scissor);
// An outline `thickness` wide inside the rectangle: top, bottom, left, right fills.
void NimbraDrawList_AddFrame(NimbraDrawList* list, float x, float y, float width, float height, float thickness,
                             const float color[4], int32_t blend, const NimbraRect* scissor);
// A segment `thickness` wide reaching thickness / 2 beyond each end point.
void NimbraDrawList_AddLine(NimbraDrawList* list, float x0, float y0, float x1, float y1, float thickness,
                            const float color[4], int32_t blend, const NimbraRect* scissor);
// A depth-tested segment whose end points carry clip w values w0 and w1; its depth
// is depth_scale / w at each end. Drawn into a pass without depth it fails the list.
void NimbraDrawList_AddProjectedLine(NimbraDrawList* list, float x0, float y0, float w0, float x1, float y1, float w1,
                                     float depth_scale, float thickness, const float color[4], int32_t blend,
                                     const NimbraRect* scissor);

// Fills and uploads the instance buffers on `cmd` (outside any pass). 1 on success.
int NimbraDrawList_Prepare(NimbraDrawList* list, NimbraCommandBuffer* cmd);
// Draws a prepared list inside `pass`, which the caller opened on `target`. A record
// the pass cannot draw (no pipeline for its key: the cache is full or the pass has
// no depth for a depth-tested quad) fails the whole list: `cmd` is marked failed
// with "2D draw-list encoding failed".
void NimbraDrawList_RenderIntoPass(NimbraDrawList* list, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                   NimbraRenderTarget* target);
// Prepares the list and draws it in a pass of its own on the list's target.
void NimbraDrawList_Render(NimbraDrawList* list, NimbraCommandBuffer* cmd);

// The number of records, from `first` on, that the encoder draws together with
// record `first` (one instanced draw): sprites sharing blend, filter, texture and
// scissor; rounded rectangles sharing the scissor; a free quad alone. 0 when
// `first` is out of range.
int32_t NimbraDrawList_RunLength(const NimbraDrawList* list, int32_t first);

// The shared state, for diagnostics.
struct NimbraDrawListSharedInfo {
    int32_t live_lists;
    int32_t blit_ready;
    int32_t blit_failed;
    int32_t rrect_ready;
    int32_t rrect_failed;
    int32_t sprite_pipelines;
    int32_t quad_pipelines;
    int32_t rrect_pipelines;
};
void NimbraDrawList_GetSharedInfo(NimbraDrawListSharedInfo* out);
