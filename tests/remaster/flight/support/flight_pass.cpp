/*
 * Opens cleared passes with a colour and a depth target for drawing tests, and hands out fixed
 * renderer settings so that tests draw under the same numbers. The pass helper makes the targets
 * it needs and records them in the caller's lists, which outlive the pass. The settings functions
 * share no state: each fills a fresh struct, and fields it does not set keep their initial values.
 */
#include "remaster/flight/support/flight_pass.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"

// `colors` is only touched when `color` is null. A target passed in must match `width`, `height`
// and `samples`, because the depth target is made from those.
NimbraRenderPass* VekTestPass_Begin(NimbraCommandBuffer* cmd, int32_t width, int32_t height, uint32_t samples,
                                    NimbraRenderTarget* color, const char* label,
                                    std::vector<NimbraRenderTarget*>* colors, std::vector<NimbraDepthTarget*>* depths)
{
    NimbraRenderTargetDesc cd = {};
    cd.width = width;
    cd.height = height;
    cd.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    cd.sample_count = samples;
    cd.name = "test.color";
    if (!color) {
        color = Nimbra_CreateRenderTarget(&cd);
        colors->push_back(color);
    }
    // The same description is used again with its size and sample count untouched, so the two new
    // targets agree, as the attachments of one pass must.
    cd.format = NIMBRA_TEXTURE_FORMAT_D32F;
    cd.name = "test.depth";
    NimbraDepthTarget* depth = Nimbra_CreateDepthTarget(&cd);
    depths->push_back(depth);
    NimbraRenderPassDesc pd = {};
    pd.color_target = color;
    pd.depth_target = depth;
    pd.clear_color = 1;
    pd.clear_value[3] = 1.0f;  // opaque black, for the pictures
    pd.clear_depth = 1;
    pd.command_buffer = cmd;
    pd.label = label;
    return Nimbra_BeginRenderPass(&pd);
}

VekRenderSettings VekTestFlight_RenderSettings(void)
{
    VekRenderSettings r = {};
    r.anisotropy = 4.0f;
    r.ssao = NimbraSceneSsaoSettings{1, 0.5f, 1.5f, 0.5f, 0.02f, 0.3f, 0, 0.01f, 0.2f, 0.5f};
    r.tonemap = NimbraTonemapSettings{};
    r.temporal_mode = 0;
    r.sharpness = 0.5f;
    r.motion_blur_quality = 1;
    r.shutter = 0.75f;
    r.msaa_samples = 1;
    r.starfield_style = 2;
    NimbraSceneShadowSettings& s = r.shadows;
    s.mode = 1;
    s.atlas_size = 2048;
    s.cascade_count = 2;
    s.max_distance = 2000.0f;
    s.split_lambda = 0.5f;
    s.split_1 = 0.1f;
    s.split_2 = 0.3f;
    s.split_3 = 0.6f;
    s.filter_quality = 1;
    s.filter_radius = 1.0f;
    s.max_filter_radius = 2.0f;
    s.pcss_min_filter_radius = 0.5f;
    return r;
}

VekPbrGlobals VekTestFlight_Pbr(void)
{
    VekPbrGlobals p = {};
    p.light_intensity = 3.0f;
    p.global_specular_multiplier = 1.0f;
    p.light_wrap = 0.1f;
    p.geometric_specular_adaptation = 1;
    // Each ambient entry gets the same faintly blue level, 0.06 against 0.05.
    for (auto& a : p.ambient) {
        a[0] = 0.05f;
        a[1] = 0.05f;
        a[2] = 0.06f;
    }
    return p;
}

VekPointLightSettings VekTestFlight_PointLights(void)
{
    VekPointLightSettings p = {};
    p.enabled = 1;
    p.clustered = 1;
    p.cluster_depth_slices = 16;
    p.scale = 1.0f;
    p.range_scale = 1.0f;
    p.min_distance = 0.5f;
    p.spec_weight = 1.0f;
    p.contrib_cap = 8.0f;
    return p;
}
