#include "scene/temporal.h"

#include <cmath>
#include <cstring>

namespace {

const char* const kModeNames[NIMBRA_TEMPORAL_MODE_COUNT] = {"off", "native_aa", "quality", "balanced", "performance"};

// Upscale ratios of modes 1..4.
const double kRatios[NIMBRA_TEMPORAL_MODE_COUNT] = {1.0, 1.0, 1.5, 1.7, 2.0};

float halton(int32_t index, int32_t base)
{
    float f = 1.0f;
    float result = 0.0f;
    for (int32_t i = index; i > 0; i /= base) {
        f /= (float)base;
        result += f * (float)(i % base);
    }
    return result;
}

} // namespace

const char* NimbraTemporal_ModeName(uint32_t mode)
{
    return mode < NIMBRA_TEMPORAL_MODE_COUNT ? kModeNames[mode] : "invalid";
}

int NimbraTemporal_ParseMode(const char* text, uint32_t* mode)
{
    if (!text || !mode) return 0;
    for (uint32_t m = 0; m < NIMBRA_TEMPORAL_MODE_COUNT; ++m) {
        if (std::strcmp(text, kModeNames[m]) == 0) {
            *mode = m;
            return 1;
        }
    }
    return 0;
}

int NimbraTemporal_GetRenderResolution(uint32_t mode, uint32_t display_width, uint32_t display_height,
                                       uint32_t* width, uint32_t* height)
{
    if (!width || !height || display_width == 0 || display_height == 0 || mode >= NIMBRA_TEMPORAL_MODE_COUNT)
        return 0;
    // The ratios are given to two figures; dividing in single precision as the
    // published tables do keeps 3840 / 1.7 at 2258 and 2160 / 1.7 at 1270.
    const float ratio = (float)kRatios[mode];
    *width = (uint32_t)((float)display_width / ratio);
    *height = (uint32_t)((float)display_height / ratio);
    return 1;
}

float NimbraTemporal_GetMipLodBias(uint32_t mode, uint32_t render_width, uint32_t display_width)
{
    if (mode < 1 || mode > 4 || render_width == 0 || display_width == 0 || display_width < render_width) return 0.0f;
    return std::log2((float)render_width / (float)display_width) - 1.0f;
}

int32_t NimbraTemporal_JitterPhaseCount(uint32_t render_width, uint32_t display_width)
{
    if (render_width == 0 || display_width == 0) return 0;
    const double ratio = (double)display_width / (double)render_width;
    return (int32_t)std::ceil(8.0 * ratio * ratio);
}

int NimbraTemporal_GetJitter(uint64_t frame_index, uint32_t render_width, uint32_t display_width, float* x, float* y)
{
    if (!x || !y) return 0;
    const int32_t phases = NimbraTemporal_JitterPhaseCount(render_width, display_width);
    if (phases <= 0) return 0;
    const int32_t index = (int32_t)(frame_index % (uint64_t)phases) + 1;
    *x = halton(index, 2) - 0.5f;
    *y = halton(index, 3) - 0.5f;
    return 1;
}

int NimbraSceneTemporal_Ensure(NimbraScene* scene) { return scene ? 1 : 0; }

void NimbraSceneTemporal_Release(NimbraScene*) {}
