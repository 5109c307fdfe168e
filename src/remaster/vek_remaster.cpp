#include "remaster/vek_remaster.h"

// Until the remastered picture is built, the classic picture is all there is: the
// remaster keeps its description and draws nothing.
namespace {
bool s_started;
VekRemasterDesc s_desc;
} // namespace

bool VekRemaster_Init(NimbraCommandBuffer* startup, const VekRemasterDesc* desc)
{
    (void)startup;
    if (!desc) return false;
    s_desc = *desc;
    s_started = true;
    return true;
}

void VekRemaster_Shutdown(void)
{
    s_desc = VekRemasterDesc{};
    s_started = false;
}

void VekRemaster_BeginFrame(const NimbraInputSnapshot* input) { (void)input; }

void VekRemaster_Frame(const VekSnapshot* snapshot, uint64_t elapsed_us, bool held)
{
    (void)snapshot;
    (void)elapsed_us;
    (void)held;
}

bool VekRemaster_SuppressesClassicFlight(const VekSnapshot* snapshot)
{
    (void)snapshot;
    return false;
}

bool VekRemaster_SetFlightSource(const VekFlightAssetSource* source)
{
    if (!s_started || !source) return false;
    s_desc.flight_source = source;
    return true;
}

void VekRemaster_ReleaseFlightResources(void) {}

bool VekRemaster_ApplyVideoOptions(const VekRemasterVideoOptions* options)
{
    if (!s_started || !options) return false;
    VekVideoOptions& video = s_desc.video;
    video.hdr = options->hdr ? 1 : 0;
    video.sdr_content_gamma = options->sdr_content_gamma;
    video.paper_white_auto = options->paper_white_auto ? 1 : 0;
    video.paper_white_nits = options->paper_white_nits;
    video.ssao_quality = options->ssao_quality;
    video.shadows_enabled = options->shadows_mode ? 1 : 0;
    video.shadow_atlas_size = options->shadows_atlas_size;
    video.temporal_mode = options->temporal_upscaling_mode;
    video.sharpness = options->temporal_upscaling_sharpness;
    video.motion_blur_quality = options->motion_blur_quality;
    video.shutter = options->motion_blur_shutter;
    video.msaa_samples = options->msaa_samples;
    video.starfield_style = options->starfield_style;
    // A later rebuild of the flight renderer starts from these.
    VekRenderSettings& render = s_desc.render;
    render.ssao.quality = options->ssao_quality;
    render.shadows.mode = options->shadows_mode ? 1 : 0;
    render.shadows.atlas_size = options->shadows_atlas_size;
    render.temporal_mode = options->temporal_upscaling_mode;
    render.sharpness = options->temporal_upscaling_sharpness;
    render.motion_blur_quality = options->motion_blur_quality;
    render.shutter = options->motion_blur_shutter;
    render.msaa_samples = options->msaa_samples;
    render.starfield_style = options->starfield_style;
    return true;
}

bool VekRemaster_SetAspectCorrectLegacyScenes(bool on)
{
    if (!s_started) return false;
    s_desc.aspect_correct_legacy_scenes = on ? 1 : 0;
    return true;
}
