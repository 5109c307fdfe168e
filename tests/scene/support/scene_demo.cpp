/*
 * Records a fixed scene that checks can measure. Create builds the long-lived objects and the
 * settings given once; Record then queues the sun, craft and lights anew for each frame, renders
 * them, applies bloom and draws into the caller's target. Spots projects points of the craft
 * through the same camera and placement constants that Record uses, so its pixels follow when
 * these change. The caller supplies the command buffer and submits it.
 */
#include "scene/support/scene_demo.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "scene/bloom.h"
#include "scene/mesh.h"
#include "scene/present.h"
#include "scene/scene3d.h"
#include "scene/scene_render.h"
#include "scene/directional_shadow.h"
#include "scene/shadow_fit.h"
#include "scene/support/scene_model.h"

namespace {

// The camera sits at the origin, pitched down; the craft flies away from it, below
// and ahead, so its engine faces the camera and the sun lights it from above, left
// and ahead.
const float kPitch = 0.35f;
// y grows downward in this space, so 2.2 places the craft below the camera.
const float kCraft[3] = {0.0f, 2.2f, 7.0f};
// Points from the craft toward the sun; the negative y is upward.
const float kSun[3] = {-0.7f, -0.6f, 0.15f};

NimbraSceneCamera demo_camera()
{
    NimbraSceneCamera c = {};
    // A unit quaternion with w first, turning by kPitch about the x axis, hence the half angles.
    c.orientation[0] = std::cos(kPitch * 0.5f);
    c.orientation[1] = std::sin(kPitch * 0.5f);
    c.half_angle_x = 0.62f;
    c.half_angle_y = 0.38f;
    c.near_plane = 0.25f;
    return c;
}

// The frame's sun: Begin clears the shadow record, so every frame sets it again.
void set_sun(NimbraScene* scene, bool on)
{
    NimbraSceneDirectionalShadow sun = {};
    sun.enabled = on ? 1 : 0;
    std::memcpy(sun.light_direction, kSun, sizeof kSun);
    sun.atlas_size = 1024;
    sun.cascade_count = 2;
    sun.max_distance = 24.0f;
    sun.split_lambda = 0.5f;
    sun.filter_quality = 1;
    sun.filter_radius = 1.0f;
    sun.normal_bias = 1.0f;
    sun.depth_bias = 1.0f;
    sun.atlas_view_cascade = -1;
    NimbraScene_SetDirectionalShadow(scene, &sun);
}

} // namespace

// Starts from a zeroed record, so the caller's old contents of *out are fully replaced. The flag
// changes the mode alone; the tuning values are written either way.
void VekSceneDemo_Post(bool ssao, NimbraScenePost* out)
{
    NimbraScenePost post = {};
    post.ssao_mode = ssao ? 2 : 0;
    post.ssao_intensity = 1.0f;
    post.ssao_params[0] = 1.0f;
    post.ssao_params[1] = 0.6f;
    post.ssao_params[2] = 0.05f;
    post.ssao_params2[0] = 0.01f;
    post.ssao_params2[1] = 0.15f;
    post.ssao_params2[2] = 1.0f;
    *out = post;
}

// Expects a demo that holds no objects, because the handles are overwritten. After a failure the
// ones already made stay in it for VekSceneDemo_Destroy to release.
bool VekSceneDemo_Create(VekSceneDemo* demo, const VekSceneDemoOptions& options, std::string* error)
{
    // Kept because Record reads the shadow, light, post and format choices for each frame.
    demo->options = options;
    NimbraSceneDesc d = {};
    d.output_width = options.width;
    d.output_height = options.height;
    d.msaa_samples = options.msaa;
    d.temporal_mode = options.temporal_mode;
    d.keep_normal = 1;
    demo->scene = NimbraScene_Create(&d);
    if (!demo->scene) {
        *error = "the scene cannot be made";
        return false;
    }
    demo->craft = VekTest_UploadSceneModel(VekTest_DemoCraftGlb(), VekTest_DefaultAtlases(), "craft");
    if (!demo->craft) {
        *error = "the craft cannot be uploaded";
        return false;
    }
    demo->bloom = NimbraSceneBloom_Create(options.width, options.height);
    demo->chain = NimbraScenePresentChain_Create(options.output_format);
    if (!demo->bloom || !demo->chain) {
        *error = "bloom or the present chain cannot be made";
        return false;
    }

    // Post settings and clear colour are given here once; unlike the sun, Record does not repeat
    // them.
    NimbraScenePost post;
    VekSceneDemo_Post(options.ssao, &post);
    NimbraScene_SetPost(demo->scene, &post);

    const float clear[4] = {0.01f, 0.012f, 0.02f, 1.0f};
    NimbraScene_SetClearColor(demo->scene, clear);
    return true;
}

bool VekSceneDemo_Record(VekSceneDemo* demo, NimbraCommandBuffer* cmd, NimbraRenderTarget* target, int32_t width,
                         int32_t height, std::string* error)
{
    NimbraScene* s = demo->scene;
    const NimbraSceneCamera cam = demo_camera();
    if (!NimbraScene_Begin(s, &cam)) {
        *error = "the frame cannot begin";
        return false;
    }
    set_sun(s, demo->options.shadows);
    NimbraSceneMeshInstance in = {};
    in.mesh = demo->craft;
    // Row-major 4 x 4 matrices: ones at 0, 5, 10 and 15, and the translation at 3, 7 and 11. The
    // previous matrix equals the current one, so the craft has no motion between frames.
    for (int i = 0; i < 4; ++i) in.model[5 * i] = in.previous_model[5 * i] = 1.0f;
    for (int i = 0; i < 3; ++i) in.model[4 * i + 3] = in.previous_model[4 * i + 3] = kCraft[i];
    in.velocity_stamp = 1;
    NimbraScene_AddMeshInstance(s, &in);
    // Small lights around the nose (twenty by default), out of reach of the checked spots.
    for (int i = 0; i < demo->options.lights; ++i) {
        // Steps of a tenth of pi, so twenty lights close one turn. Light 5 has a = pi / 2 and sits
        // at about (0, 2.0, 10.0). Centres stay within z 9.2 to 10.8 and the radius is 1.1, so no
        // light reaches nearer than z 8.1, while the farthest craft spot checked is at z 7.2.
        const float a = 0.314159265f * (float)i;
        NimbraScenePointLight l = {};
        l.position[0] = kCraft[0] + 2.2f * std::cos(a);
        l.position[1] = kCraft[1] - 0.6f + 0.4f * std::sin(a);
        l.position[2] = kCraft[2] + 3.0f + 0.8f * std::sin(2.0f * a);
        l.radius = 1.1f;
        l.color[0] = 0.5f + 0.5f * std::cos(a);
        l.color[1] = 0.5f + 0.5f * std::sin(a);
        l.color[2] = 0.8f;
        NimbraScene_AddLight(s, &l);
    }
    if (!NimbraScene_Render(s, cmd)) {
        // The failure text may be null, and *error needs a string.
        const char* text = Nimbra_CommandBufferFailureText(cmd);
        *error = text ? text : "the scene frame failed";
        return false;
    }
    NimbraTexture* color = Nimbra_RenderTargetGetTexture(NimbraScene_SceneRt(s));
    // Bloom works at the scene's own dimensions, while the present draw below takes the caller's
    // width and height.
    int32_t ow = 0, oh = 0;
    NimbraScene_RtDims(s, &ow, &oh);
    if (demo->options.post && !NimbraSceneBloom_Apply(demo->bloom, cmd, color, ow, oh, oh)) {
        *error = "bloom failed";
        return false;
    }
    // The present chain's quad covers the whole target with alpha 1, so its blend
    // keeps nothing of what was there: into an 8-bit or 10-bit target (no NaN or
    // infinity there) the old contents are discarded instead of cleared first.
    const int32_t f = demo->options.output_format;
    // Discarding also requires post: without it nothing is drawn in the pass, and the clear to
    // black with alpha 1 is all that defines the target.
    const bool covered = demo->options.post &&
                         (f == NIMBRA_TEXTURE_FORMAT_RGBA8 || f == NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB ||
                          f == NIMBRA_TEXTURE_FORMAT_BGRA8 || f == NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB ||
                          f == NIMBRA_TEXTURE_FORMAT_RGB10A2);
    NimbraRenderPassDesc pd = {};
    pd.color_target = target;
    pd.clear_color = covered ? 0 : 1;
    pd.discard_color = covered ? 1 : 0;
    pd.clear_value[3] = 1.0f;
    pd.command_buffer = cmd;
    pd.label = "Demo present";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    if (!pass) {
        *error = "the present pass cannot begin";
        return false;
    }
    // A null bloom target is passed on to the present draw as a null texture.
    NimbraRenderTarget* bloom = NimbraSceneBloom_ColorRt(demo->bloom);
    if (demo->options.post)
        NimbraScenePresentChain_Draw(demo->chain, pass, color, Nimbra_LinearSampler(),
                                     bloom ? Nimbra_RenderTargetGetTexture(bloom) : nullptr,
                                     NimbraSceneBloom_Intensity(), width, height, 1.0f, nullptr, 0);
    Nimbra_EndRenderPass(pass);
    // Counts only frames recorded to the end; the failure returns above skip it.
    demo->frame++;
    return true;
}

// Also serves a demo that Create left half built, where some handles are still null. The reset
// afterwards drops the stale pointers and the options.
void VekSceneDemo_Destroy(VekSceneDemo* demo)
{
    NimbraScene_Destroy(demo->scene);
    NimbraScene_MeshDestroy(demo->craft);
    NimbraSceneBloom_Destroy(demo->bloom);
    NimbraScenePresentChain_Destroy(demo->chain);
    *demo = VekSceneDemo{};
}

VekSceneDemoSpots VekSceneDemo_Spots(int32_t width, int32_t height)
{
    const NimbraSceneCamera cam = demo_camera();
    float vp[16];
    NimbraScene_ComputeViewProj(&cam, vp);
    auto project = [&](float x, float y, float z, int32_t out[2]) {
        // Inputs are relative to the craft's centre, in the units of VekTest_DemoCraftGlb.
        const float p[4] = {x + kCraft[0], y + kCraft[1], z + kCraft[2], 1.0f};
        float c[4];
        for (int r = 0; r < 4; ++r) c[r] = vp[4 * r] * p[0] + vp[4 * r + 1] * p[1] + vp[4 * r + 2] * p[2] + vp[4 * r + 3];
        // Maps -1..1 to pixels, with y flipped because rows count downward: a point on the view
        // axis lands at (160, 90) in 320 x 180. The points must lie in front of the camera, where
        // c[3] is positive.
        out[0] = (int32_t)std::floor((c[0] / c[3] * 0.5f + 0.5f) * (float)width);
        out[1] = (int32_t)std::floor((0.5f - c[1] / c[3] * 0.5f) * (float)height);
    };
    VekSceneDemoSpots s = {};
    // These points sit on the craft's boxes, so a change of its sizes must be repeated here: the
    // hull's top is y = -0.35, its near face z = -2 and the engine's near face z = -2.3.
    project(-0.6f, -0.35f, -1.3f, s.lit);
    project(-0.9f, 0.0f, -2.0f, s.unlit);
    // One step along kSun from here reaches (0, -0.95, 0.35), which is inside the fin. The next
    // spot mirrors it on the sunward side.
    project(0.7f, -0.35f, 0.2f, s.shadowed);
    project(-0.7f, -0.35f, 0.2f, s.beside_shadow);
    project(0.0f, 0.3f, -2.3f, s.engine);
    // The engine's lower edge (the near face's), then a few pixels and a tenth of
    // the height below it.
    int32_t edge[2];
    project(0.0f, 0.5f, -2.3f, edge);
    s.halo[0] = s.far_background[0] = edge[0];
    // Two pixels for small outputs, then in proportion: 6 at height 1080, where the far spot is
    // 108 below the edge.
    s.halo[1] = edge[1] + (height >= 360 ? height / 180 : 2);
    s.far_background[1] = edge[1] + height / 10;
    return s;
}
