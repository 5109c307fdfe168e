/*
 * Turns a snapshot's stars into 16-byte GPU instances and draws them as quads over the sky.
 * Creation fills the jitter and brightness tables from a fixed seed, so the lattice look comes out
 * the same in each run. Prepare builds the rows in staging, uploads them when they differ from the
 * uploaded copy, and records drawn_count and drawn_look. DrawInPass relies on those two fields, so
 * Prepare has to run first; the palette and classic size are read from the snapshot at draw time.
 */
#include "remaster/flight/vek_flight_stars.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_pipelines.h"
#include "remaster/flight/vek_render_math.h"
#include "services/vek_snapshot.h"

namespace {

// Must not be zero: from state 0 the feedback bit is 0 too, and the register would stay at 0.
constexpr uint16_t kSeed = 0x2357;
// The classic picture of the VEK98 look.
constexpr float kVek98ClassicWidth = 640.0f;
constexpr float kVek98ClassicHeight = 480.0f;

uint16_t lfsr_step(uint16_t state)
{
    // For the seed 0x2357, bit 15 is 0 and bit 6 is 1, so the new bit is 1 and the next state is
    // 0x46AF.
    const uint16_t bit = (uint16_t)(((state >> 15) ^ (state >> 6)) & 1);
    return (uint16_t)((state << 1) | bit);
}

uint16_t lfsr_draw(uint16_t* state)
{
    // The value is taken before stepping, so the first draw returns the seed itself. Sixteen steps
    // then push out all 16 old bits before the next draw.
    const uint16_t value = *state;
    for (int i = 0; i < 16; ++i) *state = lfsr_step(*state);
    return value;
}

// Writes the bits lowest byte first by shifting, so the block is little-endian whatever the host's
// byte order.
void put_f32(uint8_t* block, uint32_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (uint32_t i = 0; i < 4; ++i) block[offset + i] = (uint8_t)(bits >> (8 * i));
}

// Takes an entry as 0xRRGGBB. The channels are converted to linear here, so the shader receives
// colours ready for blending in linear space.
void put_palette(uint8_t* block, uint32_t offset, uint32_t entry)
{
    const float channels[3] = {(float)((entry >> 16) & 0xFF), (float)((entry >> 8) & 0xFF), (float)(entry & 0xFF)};
    for (uint32_t c = 0; c < 3; ++c) put_f32(block, offset + 4 * c, VekRenderMath_SrgbToLinear(channels[c] / 255.0f));
    put_f32(block, offset + 12, 1.0f);
}

// The look of a style, or 0 for none.
int32_t look_of(int32_t style, const VekSnapshot* snapshot)
{
    if (style == VEK_FLIGHT_STARS_VEK95 || style == VEK_FLIGHT_STARS_VEK98) return style;
    if (style == VEK_FLIGHT_STARS_STYLE_AUTO)
        return snapshot->legacy_render_convention == 0 ? VEK_FLIGHT_STARS_VEK95 : VEK_FLIGHT_STARS_VEK98;
    // An unknown style gives 0, which makes Prepare return false with nothing to draw.
    return 0;
}

uint32_t stage_vek95(VekFlightStars* stars, const VekSnapshot* snapshot, uint32_t count)
{
    // Writes without a bounds check: Prepare has already limited count to 768, well inside the
    // 3072 rows of staging.
    for (uint32_t i = 0; i < count; ++i) {
        const VekSnapshotStar& s = snapshot->stars[i];
        stars->staging[i][0] = s.direction[0];
        stars->staging[i][1] = s.direction[1];
        stars->staging[i][2] = s.direction[2];
        stars->staging[i][3] = (float)s.colour;
    }
    return count;
}

uint32_t stage_vek98(VekFlightStars* stars, uint32_t count)
{
    uint32_t d = 0, e = 0;
    // The number of rows is 3 x d x d, not the snapshot's count. With n = 16, d is 32 and the
    // result is 3072, exactly the capacity of staging, jitter and brightness; a larger d would
    // overrun them.
    if (!VekFlightStars_Lattice(count, &d, &e)) return 0;
    // Plane j spans the axis pair (x, y), (x, z) or (y, z).
    static const int kAxes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    uint32_t g = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        for (uint32_t k = 0; k < d; ++k) {
            for (uint32_t i = 0; i < d; ++i, ++g) {
                const int32_t t = stars->jitter[g];
                // Reads the jitter number as three base-5 digits, one per axis, each shifted to
                // -34..-30. For t = 87 the digits are 3, 2, 2 and the point starts at (-31, -32,
                // -32).
                int32_t p[3] = {t / 25 - 34, (t % 25) / 5 - 34, t % 5 - 34};
                // The lattice steps move two axes only; the third keeps its jittered -34..-30,
                // which holds plane j at a nearly constant distance.
                p[kAxes[j][0]] += (int32_t)(i * e);
                p[kAxes[j][1]] += (int32_t)(k * e);
                stars->staging[g][0] = (float)p[0];
                stars->staging[g][1] = (float)p[1];
                stars->staging[g][2] = (float)p[2];
                stars->staging[g][3] = stars->brightness[g];
            }
        }
    }
    return g;
}

void build_uniforms(uint8_t block[VEK_FLIGHT_STARS_UNIFORM_BYTES], const VekSnapshot* snapshot,
                    const VekFlightRenderCamera* camera, const float sky[16], int32_t look)
{
    // Clearing first also provides the zero bytes 84..95, which are not written below.
    std::memset(block, 0, VEK_FLIGHT_STARS_UNIFORM_BYTES);
    for (uint32_t i = 0; i < 16; ++i) put_f32(block, 4 * i, sky[i]);
    put_f32(block, 64, 2.0f / camera->render_width);
    put_f32(block, 68, 2.0f / camera->render_height);
    const bool vek98 = look == VEK_FLIGHT_STARS_VEK98;
    const float classic_w = vek98 ? kVek98ClassicWidth : (float)snapshot->classic_width;
    const float classic_h = vek98 ? kVek98ClassicHeight : (float)snapshot->classic_height;
    // The classic size is a divisor here; DrawInPass turns away a snapshot with a zero width or
    // height before calling.
    put_f32(block, 72, camera->area_width * 0.5f / classic_w);
    put_f32(block, 76, camera->area_height * 0.5f / classic_h);
    block[80] = vek98 ? 1 : 0;  // little-endian int32; bytes 81..83 stay 0
    for (uint32_t p = 0; p < 4; ++p) put_palette(block, 96 + 16 * p, snapshot->palette[252 + p]);
}

} // namespace

void VekFlightStars_BuildTables(uint8_t jitter[VEK_FLIGHT_STARS_MAX], float brightness[VEK_FLIGHT_STARS_MAX])
{
    if (!jitter || !brightness) return;
    // Both tables share one register sequence, brightness first. Swapping the loops or adding a
    // draw would change the whole star pattern.
    uint16_t state = kSeed;
    for (uint32_t i = 0; i < VEK_FLIGHT_STARS_MAX; ++i) {
        const uint16_t v = lfsr_draw(&state);
        // The sRGB level runs from 8/31 to 23/31, so no star is black or full white. The first
        // draw, 0x2357, has low bits 7 and gives 15/31, about 0.199 linear.
        brightness[i] = VekRenderMath_SrgbToLinear((float)((v & 15) + 8) / 31.0f);
    }
    uint32_t stored = 0;
    while (stored < VEK_FLIGHT_STARS_MAX) {
        const uint16_t v = (uint16_t)(lfsr_draw(&state) & 127);
        // 125..127 are dropped without using up a slot, because three base-5 digits can hold just
        // 0..124.
        if (v <= 124) jitter[stored++] = (uint8_t)v;
    }
}

bool VekFlightStars_Lattice(uint32_t star_count, uint32_t* size, uint32_t* spacing)
{
    for (uint32_t n = 1; n <= 16; ++n) {
        if (3 * n * n != star_count) continue;
        // The inner division is 16 / n rounded up. For n = 3 it is 6, so d = 32 / 6 = 5 and the
        // spacing is 64 / 5 = 12; for n = 1, d is 2, its smallest value, so the spacing never
        // divides by zero.
        const uint32_t d = 32 / ((n + 15) / n);
        if (size) *size = d;
        if (spacing) *spacing = 64 / d;
        return true;
    }
    return false;
}

VekFlightStars* VekFlightStars_Create(int32_t color_format)
{
    // Zeroed memory matters: it leaves the pipeline null, the upload marked invalid and
    // drawn_count at 0, and lets Destroy run on a half-built module.
    VekFlightStars* stars = (VekFlightStars*)std::calloc(1, sizeof(VekFlightStars));
    if (!stars) {
        Nimbra_LogError("vek.flight", "starfield GPU resource creation failed");
        return nullptr;
    }
    stars->color_format = color_format;
    VekFlightStars_BuildTables(stars->jitter, stars->brightness);
    stars->vertex_shader = VekFlightRenderer_CompileShader("flight_stars.vert", 0, 0, 1, 1);
    stars->fragment_shader = VekFlightRenderer_CompileShader("flight_stars.frag", 1, 0, 0, 0);
    stars->buffer = VekFlightRenderer_CreateBuffer(VEK_FLIGHT_STARS_BUFFER_BYTES,
                                                   NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ);
    if (!stars->vertex_shader || !stars->fragment_shader || !stars->buffer) {
        Nimbra_LogError("vek.flight", "starfield GPU resource creation failed");
        VekFlightStars_Destroy(stars);
        return nullptr;
    }
    Nimbra_GpuDebugNameBuffer(stars->buffer, "flight.stars");
    return stars;
}

void VekFlightStars_Destroy(VekFlightStars* stars)
{
    if (!stars) return;
    Nimbra_DestroyGraphicsPipeline(stars->pipeline);
    Nimbra_DestroyShader(stars->vertex_shader);
    Nimbra_DestroyShader(stars->fragment_shader);
    Nimbra_DestroyBuffer(stars->buffer);
    std::free(stars);
}

bool VekFlightStars_Prepare(VekFlightStars* stars, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot,
                            int32_t style)
{
    if (!stars) return false;
    // Cleared before any check, so a failed Prepare cannot leave an earlier frame's stars to be
    // drawn.
    stars->drawn_count = 0;
    if (!cmd || !snapshot) return false;
    const int32_t look = look_of(style, snapshot);
    const uint32_t star_count = snapshot->counts[VEK_SNAPSHOT_STARS];
    if (!look || star_count == 0 || star_count > VEK_FLIGHT_STARS_SNAPSHOT_MAX || !snapshot->stars) return false;

    const uint32_t count =
        look == VEK_FLIGHT_STARS_VEK95 ? stage_vek95(stars, snapshot, star_count) : stage_vek98(stars, star_count);
    if (count == 0) return false;

    const uint32_t bytes = count * (uint32_t)sizeof(stars->staging[0]);
    // The look is compared as well as the bytes, and only the first count rows take part; rows
    // beyond them may be left over from a larger frame.
    const bool same = stars->uploaded_valid && stars->uploaded_count == count && stars->uploaded_look == look &&
                      std::memcmp(stars->staging, stars->uploaded, bytes) == 0;
    if (!same) {
        if (!VekFlightRenderer_UploadToBuffer(cmd, stars->buffer, stars->staging, bytes)) return false;
        // The copy is updated only after a successful upload, so a failed one is not mistaken for
        // the buffer's content next time.
        std::memcpy(stars->uploaded, stars->staging, bytes);
        stars->uploaded_count = (uint16_t)count;
        stars->uploaded_look = look;
        stars->uploaded_valid = 1;
    }
    stars->drawn_count = (uint16_t)count;
    stars->drawn_look = look;
    return true;
}

void VekFlightStars_DrawInPass(VekFlightStars* stars, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                               const VekSnapshot* snapshot, const VekFlightRenderCamera* camera,
                               const float sky_view_proj[16])
{
    if (!stars || !cmd || !pass || !snapshot || !camera || !sky_view_proj) return;
    if (stars->drawn_count == 0 || snapshot->classic_width == 0 || snapshot->classic_height == 0) return;
    if (camera->width <= 0 || camera->height <= 0) return;

    const int32_t samples = Nimbra_RenderPassGetSampleCount(pass);
    // The pipeline has to match the pass's sample count. After a failed build it stays null, so
    // the next draw tries again.
    if (!stars->pipeline || stars->pipeline_samples != samples) {
        Nimbra_DestroyGraphicsPipeline(stars->pipeline);
        stars->pipeline = nullptr;
        VekFlightPipelineDesc desc = {};
        desc.vertex_layout = VEK_FLIGHT_LAYOUT_NONE;
        desc.primitive = 0;
        desc.depth_attachment = 1;
        desc.depth_test = 1;
        // Stars are tested against depth but leave it unchanged, so they cannot hide anything
        // drawn later.
        desc.depth_write = 0;
        desc.compare = VEK_FLIGHT_COMPARE_GREATER_EQUAL;
        desc.color_format = stars->color_format;
        desc.write_mask = 15;
        desc.blend = 1;
        desc.color_target_count = 1;
        desc.sample_count = samples;
        stars->pipeline = VekFlightPipelines_CreateGraphicsPipeline(stars->vertex_shader, stars->fragment_shader, &desc);
        if (!stars->pipeline) {
            Nimbra_CommandBufferSetFailure(cmd, "Starfield pipeline preparation failed");
            return;
        }
        stars->pipeline_samples = samples;
    }

    uint8_t block[VEK_FLIGHT_STARS_UNIFORM_BYTES];
    // Uses the look recorded by Prepare, since it decides how the shader reads the fourth value of
    // the uploaded rows.
    build_uniforms(block, snapshot, camera, sky_view_proj, stars->drawn_look);
    Nimbra_GpuDebugPush(cmd, stars->drawn_look == VEK_FLIGHT_STARS_VEK98 ? "VEK98 stars" : "VEK95 stars");
    Nimbra_BindGraphicsPipeline(pass, stars->pipeline);
    Nimbra_BindStorageBuffer(pass, 0, 0, stars->buffer);
    Nimbra_BindUniformData(pass, 0, 0, block, VEK_FLIGHT_STARS_UNIFORM_BYTES);
    // Six vertices form one quad per instance. No vertex buffer is bound; the star rows come from
    // the storage buffer.
    Nimbra_DrawInstanced(pass, 6, stars->drawn_count, 0);
    Nimbra_GpuDebugPop(cmd);
}
