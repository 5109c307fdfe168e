/*
 * Turns a palette-indexed cursor bitmap into a colour texture and records it as one sprite.
 * Preparation converts the bitmap into a staging image owned by the cursor object and uploads it
 * on the caller's command buffer; recording then takes only the texture, the cursor record, a
 * position and a scale. The bitmap can therefore stay unuploaded while the cursor moves, since
 * position and scale never reach the texture.
 */
#include "remaster/scene2d/vek_scene2d_cursor.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "scene/draw_list2d.h"
#include "services/vek_snapshot.h"

namespace {

// Serves both as the texture's edge and as the row stride of the source bitmap, so the two cannot
// be changed apart.
const int32_t kSize = VEK_SCENE2D_CURSOR_SIZE;

} // namespace

// The caller gets either a complete object or null: when texture creation fails, the allocation is
// released before the error is requested.
VekScene2dCursor* VekScene2dCursor_Init(void)
{
    VekScene2dCursor* cursor = (VekScene2dCursor*)std::calloc(1, sizeof(VekScene2dCursor));
    if (!cursor) {
        Nimbra_RequestFatalRendererError("cursor renderer allocation");
        return nullptr;
    }
    NimbraTextureDesc desc = {};
    desc.width = kSize;
    desc.height = kSize;
    desc.mip_count = 1;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = "remaster cursor";
    cursor->texture = Nimbra_CreateTexture(&desc);
    if (!cursor->texture) {
        std::free(cursor);
        Nimbra_RequestFatalRendererError("cursor texture creation");
        return nullptr;
    }
    return cursor;
}

// The texture goes first because its handle is stored in the block being freed.
void VekScene2dCursor_Shutdown(VekScene2dCursor* cursor)
{
    if (!cursor) return;
    Nimbra_DestroyTexture(cursor->texture);
    std::free(cursor);
}

// Source and target both step 32 pixels per row, even for a narrower cursor: pixel (3, 2) reads
// bitmap[67] and writes bytes 268 to 271. A palette entry 0x00FF8040 becomes 255, 128, 64, 255.
// Sizes above 32 are cut, and negative ones run no loop.
void VekScene2dCursor_Convert(uint8_t image[VEK_SCENE2D_CURSOR_SIZE * VEK_SCENE2D_CURSOR_SIZE * 4],
                              const uint8_t* bitmap, int32_t width, int32_t height, const uint32_t* palette)
{
    if (!image) return;
    // The staging image is reused, so without this a smaller cursor would keep texels of the
    // larger one before it.
    std::memset(image, 0, (size_t)kSize * kSize * 4);
    if (!bitmap || !palette) return;
    const int32_t rows = height < kSize ? height : kSize;
    const int32_t columns = width < kSize ? width : kSize;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const uint8_t index = bitmap[y * kSize + x];
            if (index == 0) continue;
            const uint32_t entry = palette[index];
            uint8_t* texel = image + (y * kSize + x) * 4;
            texel[0] = (uint8_t)((entry >> 16) & 0xFF);
            texel[1] = (uint8_t)((entry >> 8) & 0xFF);
            texel[2] = (uint8_t)(entry & 0xFF);
            texel[3] = 255;
        }
    }
}

bool VekScene2dCursor_Prep(VekScene2dCursor* cursor, NimbraCommandBuffer* cmd, const uint8_t* bitmap, int32_t width,
                           int32_t height, const uint32_t* palette)
{
    if (!cursor || !cmd || !palette) return false;
    // Tested before the size, so a missing bitmap with zero dimensions is not treated as an error.
    if (!bitmap) return true;
    if (width <= 0 || height <= 0) {
        Nimbra_RequestFatalRendererError("cursor texture upload");
        return false;
    }
    VekScene2dCursor_Convert(cursor->staging, bitmap, width, height, palette);
    NimbraTextureUpload upload = {};
    upload.texture = cursor->texture;
    upload.width = kSize;
    upload.height = kSize;
    upload.pitch = kSize * 4;
    upload.raw_data = cursor->staging;
    upload.raw_size = (uint32_t)sizeof(cursor->staging);
    if (!Nimbra_UploadTextureDataCmd(cmd, &upload)) {
        Nimbra_RequestFatalRendererError("cursor texture upload");
        return false;
    }
    return true;
}

void VekScene2dCursor_Record(VekScene2dCanvas* canvas, NimbraTexture* texture, int32_t texture_size,
                             const VekSnapshotCursor* record, float x, float y, float scale_x, float scale_y)
{
    if (!canvas || !texture || !record || texture_size <= 0) return;
    if (!record->visible || record->width <= 0 || record->height <= 0) return;
    NimbraDrawListSprite sprite = {};
    sprite.texture = texture;
    sprite.uv[0] = 0.0f;
    sprite.uv[1] = 0.0f;
    // Only the used corner is sampled: a cursor 16 wide in a 32 texture ends at 0.5.
    sprite.uv[2] = (float)record->width / (float)texture_size;
    sprite.uv[3] = (float)record->height / (float)texture_size;
    // The hot spot lands on (x, y), snapped to whole pixels.
    sprite.dest[0] = (float)(int32_t)(x - (float)record->hotspot_x * scale_x + 0.5f);
    // The cast truncates, so the added half rounds positive positions: y 100, hot spot 3 and scale
    // 2 give 94.5, hence 94.
    sprite.dest[1] = (float)(int32_t)(y - (float)record->hotspot_y * scale_y + 0.5f);
    sprite.dest[2] = (float)record->width * scale_x;
    sprite.dest[3] = (float)record->height * scale_y;
    for (float& c : sprite.tint) c = 1.0f;
    // Converted texels have alpha 0 with zero colour or alpha 255, so their colours already count
    // as premultiplied.
    sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    sprite.filter = 0;
    VekScene2dCanvas_AddSprite(canvas, &sprite);
}

void VekScene2dCursor_RecordLayer(VekScene2dCursor* cursor, NimbraDrawList* list, int32_t layer_width,
                                  int32_t layer_height, float x, float y, float scale_x, float scale_y,
                                  const VekSnapshotCursor* record)
{
    if (!cursor || !list || layer_width <= 0 || layer_height <= 0) return;
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, layer_width, layer_height);
    VekScene2dCursor_Record(&canvas, cursor->texture, kSize, record, x, y, scale_x, scale_y);
}
