// Actor layout: where and how one classic actor's remastered image is drawn. The
// image is interpolated between game ticks, scaled about the centre, fitted and
// anchored inside the classic actor's rectangle (or placed by the manifest's
// expressions), optionally tiled, faded toward a colour, flipped and recoloured as
// the classic actor is. Pure computation plus recording into a canvas; main thread.
#pragma once

#include <cstdint>

struct NimbraTexture;
struct VekScene2dCanvas;
struct VekScene2dManifestActor;

enum : int32_t {
    VEK_SCENE2D_MAX_ACTOR_VIEWS = 256,
};

// Actor flags.
enum : uint16_t {
    VEK_SCENE2D_ACTOR_VISIBLE = 0x0001,
    VEK_SCENE2D_ACTOR_ACTIVE = 0x0002,
    VEK_SCENE2D_ACTOR_FLIP_X = 0x0100,
    VEK_SCENE2D_ACTOR_FLIP_Y = 0x0200,
    VEK_SCENE2D_ACTOR_ONE_COLOUR = 0x0400,
};

// One classic actor of the tick as the 2D renderer sees it.
struct VekScene2dActorView {
    uint32_t type;
    char name[8];  // not terminated when 8 long
    int16_t entry;  // the film object index, matched against a manifest's "#N"
    int16_t x, y, width, height;  // the classic image rectangle, source units
    int16_t scale_x, scale_y;     // 256 = 1.0; 0 or less counts as 256
    int16_t z_plane;
    int16_t state;  // the classic frame number
    uint16_t flags;
    int16_t frame_x1, frame_y1, frame_x2, frame_y2;  // the classic clip of the image
    int16_t depth_key;  // emission order; -1 for views from actor states
    int16_t prev_x, prev_y;
    int16_t prev_speed_x, prev_speed_y, speed_x, speed_y, fraction_x, fraction_y;
    int16_t prev_scale_x, prev_scale_y;
    float frame_progress;  // 0..1 within the classic view frame
    uint32_t frame_period_us;
    float remap_colour[3];  // linear RGB of the one-colour index
    uint32_t has_remap_colour;
    uint8_t layer;
};

// The image of one actor.
struct VekScene2dActorAsset {
    NimbraTexture* texture;
    int32_t texture_width, texture_height;
    bool atlas;
    int32_t atlas_page_width, atlas_page_height;  // 0 when not an atlas
    float cell[4];                                // x, y, w, h in atlas page pixels
};

struct VekScene2dActorLayout {
    char name[9];
    int32_t entry;
    NimbraTexture* texture;
    int32_t texture_width, texture_height;
    float dest[4];   // x, y, w, h in output pixels
    float uv[4];     // u min, v min, u max, v max
    float colour[4];  // multiplier
    float add[4];     // additive colour
    uint32_t flips;   // bit 0 flip x, bit 1 flip y
    bool linear_filter;
    int32_t blend;
    bool tile_x, tile_y;
    float tile_width, tile_height, tile_offset_x, tile_offset_y;  // output pixels
};

// The layout of one actor at the cel on an output of the given size, for a source
// space and pixel-aspect flag. False when nothing is to be drawn (hidden actor, empty
// texture, failed mapping, or a default fit clipped away).
bool VekScene2dActors_ResolveInSourceAspect(const VekScene2dActorView* view, const VekScene2dManifestActor* actor,
                                            const VekScene2dActorAsset* asset, int32_t output_width,
                                            int32_t output_height, int32_t source_width, int32_t source_height,
                                            uint8_t pixel_aspect, int32_t cel, VekScene2dActorLayout* out);
// Lays the actor out with the canvas' output and source settings and adds its
// sprite (or its grid of tiles, scissored to the destination) to the canvas.
void VekScene2dActors_Record(VekScene2dCanvas* canvas, const VekScene2dActorView* view,
                             const VekScene2dManifestActor* actor, const VekScene2dActorAsset* asset, int32_t cel);
// Adds one layout to the canvas.
void VekScene2dActors_RecordLayout(VekScene2dCanvas* canvas, const VekScene2dActorLayout* layout);
