// The briefing map renderer: a backdrop image from the active film's manifest bundle
// (an actor named after the map kind) with the game's own map drawing over it, shown
// flat on the screen or through a tilted four-corner frame. A tilted map is first
// composed into a 1280x960 texture (backdrop, then the game's layer-1 items of the
// frame) and then drawn as one perspective-correct quad. The overlay is drawn at the
// map's place in the 2D layer's depth order through the dispatcher's hook. Main
// thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct NimbraRenderTarget;
struct NimbraTexture;
struct VekScene2dActorView;
struct VekScene2dBundle;
struct VekScene2dCanvas;
struct VekScene2dCutscene;
struct VekScene2dTextRenderer;
struct VekSnapshot;

enum : int32_t {
    VEK_SCENE2D_MAP_WIDTH = 1280,
    VEK_SCENE2D_MAP_HEIGHT = 960,
    VEK_SCENE2D_MAP_LIST_CAPACITY = 17042,
};

struct VekScene2dMap {
    uint32_t format;
    NimbraRenderTarget* target;  // the composition, made on first need
    int32_t target_width, target_height;
    uint8_t ready;  // this frame's composition succeeded
    NimbraDrawList* list;
    VekScene2dCutscene* cutscene;  // may be null
    VekScene2dTextRenderer* text;  // may be null
    const VekScene2dBundle* bundle;  // this frame's manifest bundle, or null
    uint32_t compositions;           // compositions rendered since the renderer was made
};

// A backdrop texture found for an actor.
struct VekScene2dMapSprite {
    NimbraTexture* texture;
    int32_t width, height;
};

// Finds the texture of an actor at a cel; false when there is none.
typedef bool (*VekScene2dMapResolveFn)(void* context, const char* actor, int32_t cel, VekScene2dMapSprite* out);
struct VekScene2dMapResolver {
    // Finds an actor's texture at a cel, with `context`: false when there is none.
    VekScene2dMapResolveFn resolve;
    void* context;
};
// The map's own resolver context: the renderer and a command buffer (null while
// recording: only textures already loaded are found).
struct VekScene2dMapResolveContext {
    VekScene2dMap* map;
    NimbraCommandBuffer* cmd;
};

// Null after the fatal renderer errors "map renderer allocation" or "map renderer
// resource creation".
VekScene2dMap* VekScene2dMap_Init(NimbraCommandBuffer* cmd, uint32_t format, VekScene2dCutscene* cutscene,
                                  VekScene2dTextRenderer* text);
// Destroys the target and the list; null is fine.
void VekScene2dMap_Shutdown(VekScene2dMap* map);
// Before the 2D pass: loads the bundle's backdrops and, for a composed map, renders
// the composition. False only on a fatal error ("briefing map target creation",
// "briefing map draw-list preparation").
bool VekScene2dMap_Prep(VekScene2dMap* map, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot,
                        const VekScene2dActorView* views, int32_t view_count, const char* film_resource,
                        const char* film_name, int32_t cel);
// The hook body: the flat backdrop, or the composed quad once the composition is ready.
void VekScene2dMap_RecordOverlay(VekScene2dMap* map, NimbraDrawList* list, int32_t output_width,
                                 int32_t output_height, const VekSnapshot* snapshot);
// The map's resolver: the frame's bundle, the actor with no entry number at the cel,
// a variant with a path, its texture from the cutscene renderer's image cache.
bool VekScene2dMap_ResolveBackdropSprite(void* context, const char* actor, int32_t cel, VekScene2dMapSprite* out);

// The backdrop actor of a map kind: 0 "stars", 1 and 2 "cmbtmap2", 3 "trnmap2",
// others none (null).
const char* VekScene2dMap_BackdropActor(int32_t kind);
// The backdrop fill: palette entry 0 as (R, G, B, 1) / 255, red times 0.4 for kind 1.
void VekScene2dMap_FillColour(const uint32_t* palette, int32_t kind, float out[4]);
// The rectangle (x, y, width, height) in source units filled opaquely and covered by
// the backdrop sprite when the resolver finds one; nothing when an edge cannot be
// mapped.
void VekScene2dMap_RecordBackdrop(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                  const VekScene2dMapResolver* resolver, int32_t width, int32_t height, int32_t x,
                                  int32_t y);
// The composition's backdrop: at (0, 0) with the map's size.
void VekScene2dMapComposition_RecordSource(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                           const VekScene2dMapResolver* resolver);
// The overlay in a canvas: flat maps as a backdrop at the map's place; composed maps
// (texture size above 0) as one quad of the composed texture.
void VekScene2dMapComposition_RecordOverlay(VekScene2dCanvas* canvas, const VekSnapshot* snapshot,
                                            const VekScene2dMapResolver* resolver, NimbraTexture* texture,
                                            int32_t texture_width, int32_t texture_height);
// The perspective weights of a quad with corners in the order top-left, top-right,
// bottom-left, bottom-right (x, y pairs): all 1 unless the diagonals cross strictly
// inside both, then (1 - s, 1 - t, t, s).
void VekScene2dMap_QuadWeights(const float corners[4][2], float weights[4]);
