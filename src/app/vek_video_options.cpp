/*
 * Keeps the video options in force and controls how they change. A new set is validated,
 * normalised, compared with the current one and passed to the apply callback, and it becomes
 * current only if that succeeds. Saving is a separate step, done by a flush through the persist
 * callback. All state sits in one record that has to be configured first.
 */
#include "app/vek_video_options.h"

#include <cmath>
#include <cstdio>

namespace {

struct VideoModule {
    // Makes the new options take effect: false with a reason in `message`.
    VekVideoOptionsApply apply;
    // Saves the options: false with a reason in `message`.
    VekVideoOptionsPersist persist;
    VekAppConfig* context;
    VekVideoOptions defaults;
    VekVideoOptions current;
    // The last options known to be stored. Configuring counts the normalised initial options as
    // saved, so corrections made there are not written by themselves.
    VekVideoOptions saved;
    uint8_t configured;
    uint8_t unsaved;
};

VideoModule s_video;

bool valid(const VekVideoOptions* v)
{
    // The unsigned cast turns negatives into huge numbers, so one comparison rejects both -1 and
    // 3.
    if ((uint32_t)v->sdr_content_gamma > 2u || (uint32_t)v->starfield_style > 2u) return false;
    return v->paper_white_auto || (std::isfinite(v->paper_white_nits) && v->paper_white_nits > 0.0f);
}

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

float clamp_float(float v, float hi)
{
    // Infinity and NaN become 0, not the upper limit: with a limit of 1, 1.5 gives 1 but infinity
    // gives 0.
    if (!std::isfinite(v) || v < 0.0f) return 0.0f;
    return v > hi ? hi : v;
}

} // namespace

void VekVideoOptions_VideoOptionsNormalize(VekVideoOptions* o)
{
    if (!o) return;
    o->ssao_quality = clamp_int(o->ssao_quality, 0, 2);
    const int32_t atlas = o->shadow_atlas_size;
    // An unlisted size is not rounded to its neighbour: 1000 and 9000 both become 4096.
    if (atlas != 1024 && atlas != 2048 && atlas != 4096 && atlas != 8192) o->shadow_atlas_size = 4096;
    if ((uint32_t)o->temporal_mode > 4u) o->temporal_mode = VEK_TEMPORAL_NATIVE_AA;
    o->sharpness = clamp_float(o->sharpness, 1.0f);
    o->motion_blur_quality = clamp_int(o->motion_blur_quality, 0, 2);
    o->shutter = clamp_float(o->shutter, 8.0f);
    // Multisampling wins over the temporal mode: 4 samples switch it off, while 3 samples become 1
    // and leave it alone.
    if (o->msaa_samples == 2 || o->msaa_samples == 4 || o->msaa_samples == 8)
        o->temporal_mode = VEK_TEMPORAL_OFF;
    else
        o->msaa_samples = 1;
    // With automatic paper white the number is unused; zeroing it makes 200 and 300 compare equal.
    if (o->paper_white_auto) o->paper_white_nits = 0.0f;
}

bool VekVideoOptions_VideoOptionsEqual(const VekVideoOptions* a, const VekVideoOptions* b)
{
    if (!a || !b) return false;
    // A field added to the options must be compared here too, or a change to it alone would never
    // be applied.
    return a->fullscreen == b->fullscreen && a->hdr == b->hdr && a->sdr_content_gamma == b->sdr_content_gamma &&
           a->paper_white_auto == b->paper_white_auto && a->paper_white_nits == b->paper_white_nits &&
           a->ssao_quality == b->ssao_quality && a->shadows_enabled == b->shadows_enabled &&
           a->shadow_atlas_size == b->shadow_atlas_size && a->temporal_mode == b->temporal_mode &&
           a->sharpness == b->sharpness && a->motion_blur_quality == b->motion_blur_quality &&
           a->shutter == b->shutter && a->msaa_samples == b->msaa_samples &&
           a->starfield_style == b->starfield_style;
}

bool VekVideoOptions_Configure(const VekVideoOptions* defaults, const VekVideoOptions* initial,
                               VekVideoOptionsApply apply, VekVideoOptionsPersist persist, VekAppConfig* context)
{
    // Clearing first means a rejected configuration also discards an earlier one.
    s_video = VideoModule{};
    if (!defaults || !initial || !valid(defaults) || !valid(initial) || !apply || !persist) return false;
    s_video.apply = apply;
    s_video.persist = persist;
    s_video.context = context;
    s_video.defaults = *defaults;
    s_video.current = *initial;
    VekVideoOptions_VideoOptionsNormalize(&s_video.defaults);
    VekVideoOptions_VideoOptionsNormalize(&s_video.current);
    s_video.saved = s_video.current;
    s_video.configured = 1;
    return true;
}

void VekVideoOptions_Shutdown(void) { s_video = VideoModule{}; }

void VekVideoOptions_Get(VekVideoOptions* out)
{
    if (s_video.configured && out) *out = s_video.current;
}

bool VekVideoOptions_Set(const VekVideoOptions* value, char* message, size_t size)
{
    if (!s_video.configured || !value) return false;
    if (!valid(value)) {
        if (message && size) snprintf(message, size, "invalid video settings");
        return false;
    }
    VekVideoOptions next = *value;
    VekVideoOptions_VideoOptionsNormalize(&next);
    if (VekVideoOptions_VideoOptionsEqual(&next, &s_video.current)) return true;
    if (!s_video.apply(&s_video.current, &next, s_video.context, message, size)) return false;
    s_video.current = next;
    // Going back to the saved values clears the mark, so the next flush writes nothing.
    s_video.unsaved = VekVideoOptions_VideoOptionsEqual(&s_video.current, &s_video.saved) ? 0 : 1;
    return true;
}

bool VekVideoOptions_Flush(char* message, size_t size)
{
    if (!s_video.configured || !s_video.unsaved) return true;
    // On failure the mark stays set, so a later flush tries again.
    if (!s_video.persist(&s_video.current, s_video.context, message, size)) return false;
    s_video.saved = s_video.current;
    s_video.unsaved = 0;
    return true;
}

bool VekVideoOptions_RestoreDefaults(char* message, size_t size)
{
    if (!s_video.configured) return false;
    const VekVideoOptions defaults = s_video.defaults;
    return VekVideoOptions_Set(&defaults, message, size);
}
