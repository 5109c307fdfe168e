// The remastered cockpit and flight HUD, drawn over the finished flight picture.
// Main thread only.
#pragma once

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraRenderTarget;
struct VekSnapshot;
struct VekCockpitRenderer;

// Draws the cockpit and the flight HUD of the snapshot into the flight scene's pass
// after upscaling; `target` is the scene's result target the pass draws into. Called
// by the flight renderer's after-upscale pass hook.
void VekCockpitRenderer_RenderInPass(VekCockpitRenderer* cockpit, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                     NimbraRenderTarget* target, const VekSnapshot* snapshot);
