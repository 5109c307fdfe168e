// Render passes for the flight renderer's drawing tests: a cleared pass over an RGBA8
// colour target and a D32F depth target, the targets kept for the fixture to destroy.
#pragma once

#include <cstdint>
#include <vector>

#include "remaster/vek_remaster_settings.h"

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraRenderTarget;
struct NimbraDepthTarget;

// Begins a pass of `samples` samples, width x height, cleared to opaque black and depth
// 1.0, labelled `label`. The colour target is `color`, or a new one appended to
// `colors` when `color` is null; the new depth target is appended to `depths`.
NimbraRenderPass* VekTestPass_Begin(NimbraCommandBuffer* cmd, int32_t width, int32_t height, uint32_t samples,
                                    NimbraRenderTarget* color, const char* label,
                                    std::vector<NimbraRenderTarget*>* colors, std::vector<NimbraDepthTarget*>* depths);

// Start-up render settings of the flight renderer's tests: one sample, SSAO, motion
// blur and two shadow cascades on, the VEK98 star look.
VekRenderSettings VekTestFlight_RenderSettings(void);
// PBR globals and point-light settings of the flight frame tests: a lit scene with a
// little ambient, clustered point lights of 16 depth slices.
VekPbrGlobals VekTestFlight_Pbr(void);
VekPointLightSettings VekTestFlight_PointLights(void);
