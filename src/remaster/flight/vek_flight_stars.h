// The background stars of the remastered flight, in two looks. The VEK95 look draws
// the snapshot's own stars where the classic renderer placed them; the VEK98 look
// ignores their positions and draws a procedural lattice whose density follows the
// snapshot's star count. The stars are instanced quads drawn inside the scene's
// before-opaque pass, blended premultiplied over the sky and tested against the
// reversed depth buffer.
//
// Star instances (16 bytes, storage buffer 0 of "flight_stars.vert"): x, y, z (the
// star's direction) and w (VEK95: the star's colour byte as a number, 0..3 picking
// palette entries 252..255; VEK98: its linear brightness).
// The vertex uniform block (160 bytes, slot 0, 32-bit values):
//    0  the sky view-projection, row-major
//   64  2 / render width, 2 / render height
//   72  4:3 area width x 0.5 / classic width, height x 0.5 / classic height (the
//       classic size is 640 x 480 for the VEK98 look, the snapshot's for VEK95)
//   80  int32 1 for the VEK98 look, else 0; 84..95 zero
//   96  palette entries 252, 253, 254, 255 as linear red, green, blue and 1.0
// Main thread only.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraBuffer;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct VekSnapshot;
struct VekFlightRenderCamera;

enum : uint32_t {
    VEK_FLIGHT_STARS_MAX = 3072,
    VEK_FLIGHT_STARS_SNAPSHOT_MAX = 768,
    VEK_FLIGHT_STARS_BUFFER_BYTES = VEK_FLIGHT_STARS_MAX * 16,
    VEK_FLIGHT_STARS_UNIFORM_BYTES = 160,
};

// Styles (the configuration's `render.starfield_style`) and looks.
enum : int32_t {
    VEK_FLIGHT_STARS_STYLE_AUTO = 0,  // the snapshot's legacy render convention: 0 VEK95, else VEK98
    VEK_FLIGHT_STARS_VEK95 = 1,
    VEK_FLIGHT_STARS_VEK98 = 2,
};

struct VekFlightStars {
    NimbraShader* vertex_shader;    // "flight_stars.vert": 1 storage buffer, 1 uniform block
    NimbraShader* fragment_shader;  // "flight_stars.frag": no resources
    NimbraGraphicsPipeline* pipeline;  // made on first draw for the pass's sample count
    int32_t pipeline_samples;
    int32_t color_format;           // the scene colour format
    NimbraBuffer* buffer;           // 3072 instances, graphics storage read
    float uploaded[VEK_FLIGHT_STARS_MAX][4];  // the instances last uploaded
    float staging[VEK_FLIGHT_STARS_MAX][4];   // the instances built this frame
    uint8_t jitter[VEK_FLIGHT_STARS_MAX];     // 0..124
    float brightness[VEK_FLIGHT_STARS_MAX];   // linear
    uint16_t uploaded_count;
    uint16_t drawn_count;
    int32_t uploaded_look;
    int32_t drawn_look;
    uint8_t uploaded_valid;
};

// The two tables, from a 16-bit linear feedback shift register seeded 0x2357: one
// step shifts left by one (dropping bit 15) and sets bit 0 to old bit 15 XOR old bit
// 6; a draw takes the state, then steps 16 times. 3072 draws give the brightness
// sRGB-to-linear(((v & 15) + 8) / 31); further draws give the jitter numbers v & 127
// of those at most 124, until 3072 are stored.
void VekFlightStars_BuildTables(uint8_t jitter[VEK_FLIGHT_STARS_MAX], float brightness[VEK_FLIGHT_STARS_MAX]);
// The VEK98 lattice of a snapshot star count: true with the lattice size d and the
// spacing e when the count is 3n² for n = 1..16 (d = 32 / ((n + 15) / n) in integer
// division, e = 64 / d); false for any other count.
bool VekFlightStars_Lattice(uint32_t star_count, uint32_t* size, uint32_t* spacing);

// The module for a scene colour format, or null ("starfield GPU resource creation
// failed" logged on "vek.flight").
VekFlightStars* VekFlightStars_Create(int32_t color_format);
void VekFlightStars_Destroy(VekFlightStars* stars);
// Builds this frame's instances for the style (VEK_FLIGHT_STARS_*) and uploads them
// unless they equal the last upload. True when stars will be drawn this frame; false
// (nothing drawn) for another style, no module, command buffer or snapshot, a star
// count of 0 or above 768, a VEK98 count that is not 3n², or a failed upload.
bool VekFlightStars_Prepare(VekFlightStars* stars, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot,
                            int32_t style);
// Draws the prepared stars into the pass (its depth target D32F). The pipeline is
// made again when the pass's sample count differs from the one it was made for; a
// failure marks the command buffer failed with "Starfield pipeline preparation
// failed". Nothing without prepared stars, a classic picture size or a camera size.
void VekFlightStars_DrawInPass(VekFlightStars* stars, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                               const VekSnapshot* snapshot, const VekFlightRenderCamera* camera,
                               const float sky_view_proj[16]);
