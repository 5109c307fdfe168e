#include "scene/runtime_atlas.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_image.h"

namespace {

// The deepest chain a 32-bit side can have.
enum { kMaxLevels = 32 };

struct Level {
    uint8_t* pixels; // owned when `owned` is set
    int32_t width;
    int32_t height;
    bool owned;
};

void free_levels(Level* levels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (levels[i].owned) free(levels[i].pixels);
    }
}

} // namespace

NimbraTexture* nimbra_scene_upload_rgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width,
                                         int32_t height, uint64_t pitch, uint32_t format, int32_t color_space,
                                         int32_t premultiplied, uint8_t mipmaps, const char* name)
{
    if (!cmd || !pixels || width <= 0 || height <= 0) return nullptr;
    const uint64_t row_bytes = (uint64_t)width * 4u;
    if (pitch < row_bytes) return nullptr;
    if (pitch > UINT64_MAX / (uint64_t)height) return nullptr;
    // Every level is uploaded with a 32-bit pitch and a 32-bit byte count.
    if (row_bytes * (uint64_t)height > UINT32_MAX) return nullptr;

    int32_t level_count = 1;
    if (mipmaps && (width > 1 || height > 1)) {
        int32_t w = width, h = height;
        while (w > 1 || h > 1) {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            ++level_count;
        }
    }

    Level levels[kMaxLevels] = {};
    int32_t made = 0;
    if (premultiplied && pitch == row_bytes) {
        levels[0] = Level{const_cast<uint8_t*>(pixels), width, height, false};
    } else {
        const size_t bytes = (size_t)row_bytes * (size_t)height;
        uint8_t* copy = (uint8_t*)malloc(bytes);
        if (!copy) return nullptr;
        for (int32_t y = 0; y < height; ++y) {
            memcpy(copy + (size_t)y * row_bytes, pixels + (size_t)y * pitch, (size_t)row_bytes);
        }
        if (!premultiplied) Nimbra_ImagePremultiplyRgba8(copy, (size_t)width * (size_t)height);
        levels[0] = Level{copy, width, height, true};
    }
    made = 1;
    for (int32_t i = 1; i < level_count; ++i) {
        Level next = {};
        next.pixels = Nimbra_ImageDownsampleRgba8(levels[i - 1].pixels, levels[i - 1].width, levels[i - 1].height,
                                                  &next.width, &next.height);
        if (!next.pixels) {
            free_levels(levels, made);
            return nullptr;
        }
        next.owned = true;
        levels[made++] = next;
    }

    NimbraTextureDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.mip_count = level_count;
    desc.format = format;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = name;
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        free_levels(levels, made);
        return nullptr;
    }

    NimbraTextureUpload regions[kMaxLevels] = {};
    for (int32_t i = 0; i < level_count; ++i) {
        NimbraTextureUpload& r = regions[i];
        r.texture = texture;
        r.mip_level = i;
        r.width = levels[i].width;
        r.height = levels[i].height;
        r.pixels = levels[i].pixels;
        r.pitch = levels[i].width * 4;
        r.pixel_format = 6; // RGBA bytes
        r.color_space = color_space;
    }
    const int ok = Nimbra_UploadTextureBatchCmd(cmd, regions, (uint32_t)level_count);
    free_levels(levels, made);
    if (!ok) {
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}
