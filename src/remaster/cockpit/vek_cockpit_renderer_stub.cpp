#include "remaster/cockpit/vek_cockpit_renderer.h"

// Draws nothing until the cockpit renderer takes its place.
void VekCockpitRenderer_RenderInPass(VekCockpitRenderer*, NimbraCommandBuffer*, NimbraRenderPass*, NimbraRenderTarget*,
                                     const VekSnapshot*)
{
}
