#include "remaster/flight/support/flight_pass.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"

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
