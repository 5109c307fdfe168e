#include "scene/scene3d.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"

namespace {

const char* const kCategory = "nimbra.scene";

NimbraTexture* s_white_texture;

} // namespace

NimbraShader* NimbraSceneInternal_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                                uint32_t uniform_buffers, uint32_t storage_buffers)
{
    NimbraShaderDesc desc = {};
    desc.name = name;
    desc.stage = stage;
    desc.samplers = samplers;
    desc.uniform_buffers = uniform_buffers;
    desc.storage_buffers = storage_buffers;
    NimbraShader* shader = Nimbra_CreateShader(&desc);
    if (!shader) Nimbra_LogError(kCategory, "shader load failed: %s", name ? name : "");
    return shader;
}

NimbraTexture* NimbraSceneInternal_WhiteTexture(void)
{
    if (s_white_texture) return s_white_texture;

    NimbraTextureDesc desc = {};
    desc.width = 1;
    desc.height = 1;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "scene.white_1x1";
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        Nimbra_RequestFatalRendererError("shared scene texture creation");
        return nullptr;
    }

    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    NimbraTextureUpload upload = {};
    upload.texture = texture;
    upload.width = 1;
    upload.height = 1;
    upload.pixels = kWhite;
    upload.pitch = 4;
    upload.pixel_format = 6; // RGBA bytes
    upload.color_space = 1;
    if (!Nimbra_UploadTextureData(&upload)) {
        Nimbra_DestroyTexture(texture);
        Nimbra_RequestFatalRendererError("shared scene texture upload");
        return nullptr;
    }
    s_white_texture = texture;
    return s_white_texture;
}

void NimbraSceneInternal_ReleaseWhiteTextures(void)
{
    Nimbra_DestroyTexture(s_white_texture);
    s_white_texture = nullptr;
}
