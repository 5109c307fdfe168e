// Temporal upscaling modes and the per-mode numbers the scene needs before any GPU
// work: the render size of a mode at an output size, the texture LOD bias that
// keeps mip selection at output sharpness, and the sub-pixel camera jitter of a
// frame. No GPU work; any thread.
#pragma once

#include <cstdint>

struct NimbraScene;

// 0 "off", 1 "native_aa", 2 "quality", 3 "balanced", 4 "performance".
typedef uint32_t NimbraTemporalMode;
enum : uint32_t {
    NIMBRA_TEMPORAL_OFF = 0,
    NIMBRA_TEMPORAL_NATIVE_AA = 1,
    NIMBRA_TEMPORAL_QUALITY = 2,
    NIMBRA_TEMPORAL_BALANCED = 3,
    NIMBRA_TEMPORAL_PERFORMANCE = 4,
    NIMBRA_TEMPORAL_MODE_COUNT = 5,
};

// The mode's name; "invalid" for any other value.
const char* NimbraTemporal_ModeName(uint32_t mode);
// 1 with *mode set for one of the five names (exact, case-sensitive); 0 otherwise
// or for null arguments, *mode untouched.
int NimbraTemporal_ParseMode(const char* text, uint32_t* mode);
// Mode 0: the display size. Modes 1..4: the display size divided by the mode's
// upscale ratio 1.0, 1.5, 1.7 or 2.0, truncated. 0 for another mode, null outputs or
// a zero display dimension.
int NimbraTemporal_GetRenderResolution(uint32_t mode, uint32_t display_width, uint32_t display_height,
                                       uint32_t* width, uint32_t* height);
// log2(render / display) - 1 for modes 1..4 when both widths are non-zero and the
// display is at least the render width; 0 otherwise.
float NimbraTemporal_GetMipLodBias(uint32_t mode, uint32_t render_width, uint32_t display_width);
// The number of jitter phases for a render and display width: ceil(8 (display /
// render)^2); 0 for a zero width.
int32_t NimbraTemporal_JitterPhaseCount(uint32_t render_width, uint32_t display_width);
// The camera jitter of a frame in render pixels, inside -0.5..0.5: the Halton (2, 3)
// point at index (frame mod phases) + 1, minus 0.5. 0 for null outputs or zero widths.
int NimbraTemporal_GetJitter(uint64_t frame_index, uint32_t render_width, uint32_t display_width, float* x,
                             float* y);

// The scene's temporal resources. The upscaler that fills them is not built yet:
// ensuring succeeds with nothing to make and releasing has nothing to free.
int NimbraSceneTemporal_Ensure(NimbraScene* scene);
void NimbraSceneTemporal_Release(NimbraScene* scene);
