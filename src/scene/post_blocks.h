// The screen-space post effects' sizes, uniform blocks and per-frame pass choices:
// the half-resolution visibility target of SSAO (red occlusion, green sun shadow),
// the motion-blur tile grid, the blocks the SSAO and motion-blur shaders read, the
// reconstruction noise, and which tile passes a motion-blur resolve runs. Plain
// functions over caller-owned records; the GPU passes are recorded from these.
#pragma once

#include <cstdint>

struct NimbraScenePost;

enum : uint32_t {
    NIMBRA_SSAO_EVALUATE_BLOCK = 96,
    NIMBRA_SSAO_BLUR_BLOCK = 32,
    NIMBRA_MB_RECONSTRUCT_BLOCK = 48,
    NIMBRA_MB_NOISE_PAIRS = 16,
};

// The reconstruction's 4 x 4 noise, (x, y) pairs row by row.
extern const float kNimbraSsaoNoise[NIMBRA_MB_NOISE_PAIRS][2];

// "scene.visibility": half the render size, rounded up.
void NimbraPost_VisibilitySize(int32_t render_width, int32_t render_height, int32_t* width, int32_t* height);

struct NimbraMbTiles {
    int32_t tile_size; // (output height x 32 + 2159) / 2160: 32 pixels at 2160 lines
    int32_t tiles_x, tiles_y;
};
// False for a non-positive output size.
bool NimbraPost_MbTiles(int32_t output_width, int32_t output_height, NimbraMbTiles* tiles);

// What the SSAO evaluate block needs of the camera and the frame.
struct NimbraPostView {
    float half_angle_x, half_angle_y;
    float near_plane;
    float offset_x, offset_y;
    float rotation[9]; // row-major camera rotation
    float jitter_x, jitter_y; // render pixels
    int32_t viewport_width, viewport_height; // render viewport; not positive: none
};

void NimbraPost_SsaoEvaluateBlock(const NimbraScenePost* post, const NimbraPostView* view,
                                  uint8_t out[NIMBRA_SSAO_EVALUATE_BLOCK]);
// horizontal nonzero: the horizontal pass, else the vertical one.
void NimbraPost_SsaoBlurBlock(const NimbraPostView* view, int32_t visibility_width, int32_t visibility_height,
                              int horizontal, uint8_t out[NIMBRA_SSAO_BLUR_BLOCK]);
// Mode 1 takes the low-quality blur, every other mode the full one.
bool NimbraPost_SsaoLowBlur(const NimbraScenePost* post);
// SSAO runs when its mode is at least 1 and the intensity above 0.
bool NimbraPost_SsaoActive(const NimbraScenePost* post);

// retained: the velocity is the upscaler's retained dilated motion vectors
// (velocity_width x velocity_height, render size).
void NimbraPost_MbReconstructBlock(const NimbraScenePost* post, int32_t output_width, int32_t output_height,
                                   int32_t velocity_width, int32_t velocity_height, int retained,
                                   uint8_t out[NIMBRA_MB_RECONSTRUCT_BLOCK]);
void NimbraPost_MbNeighborBlock(const NimbraMbTiles* tiles, int32_t output_width, int32_t output_height,
                                uint8_t out[32]);
void NimbraPost_MbTileMaxBlock(const NimbraMbTiles* tiles, int32_t output_width, int32_t output_height,
                               uint8_t out[16]);
void NimbraPost_MbTemporalVelocityBlock(int32_t render_width, int32_t render_height, int32_t output_width,
                                        int32_t output_height, uint8_t out[16]);
void NimbraPost_MbTemporalTileMaxBlock(const NimbraMbTiles* tiles, int32_t render_width, int32_t render_height,
                                       int32_t output_width, int32_t output_height, uint8_t out[32]);
void NimbraPost_MbRetainedTileMaxBlock(const NimbraMbTiles* tiles, int32_t render_width, int32_t render_height,
                                       int32_t output_width, int32_t output_height, uint8_t out[32]);
// scale 20 for the debug view; retained picks the render size of the vectors.
void NimbraPost_MbVelocityViewBlock(float scale, int retained, int32_t width, int32_t height, uint8_t out[16]);

// The per-frame motion state of a scene.
struct NimbraMbFrameState {
    uint8_t temporal_prepared;
    uint8_t retained_used;
    uint8_t tile_ready;
    uint8_t neighbor_done;
};

// The passes one resolve records, in order.
struct NimbraMbResolvePlan {
    uint8_t tile_max;          // "Motion blur TileMax" from the velocity
    uint8_t retained_tile_max; // the tile maximum straight from the retained vectors
    uint8_t neighbor_max;      // "Motion blur NeighborMax"
    uint8_t neighbor_texture;  // the reconstruct's third texture is "scene.mb_neighbor" (else the velocity)
};
// tile_resources: the neighbour-max pipeline and both tile targets exist. Marks the
// frame state so a second resolve in the same frame computes no maximum again.
void NimbraPost_MbPlanResolve(int32_t mode, int tile_resources, int retained, NimbraMbFrameState* state,
                              NimbraMbResolvePlan* plan);

// How the output-resolution velocity of a temporal frame is made.
enum NimbraMbMotionSource : int32_t {
    NIMBRA_MB_MOTION_RETAINED = 0, // the upscaler's retained dilated vectors directly
    NIMBRA_MB_MOTION_REBUILD = 1,  // rebuilt from the dilated depth and motion
};
// Clears the state's last three flags; the retained vectors are used only when asked
// for and available this frame.
NimbraMbMotionSource NimbraPost_MbChooseMotion(int retained_requested, int retained_available,
                                               NimbraMbFrameState* state);
