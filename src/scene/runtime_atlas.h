// CPU images into GPU textures: RGBA8 pixels become a sampled texture, premultiplied
// by alpha when asked and with its whole mip chain when asked, uploaded on the
// caller's command buffer. Main thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraTexture;

// Creates a width x height texture of `format` (RGBA8 or RGBA8 sRGB) from RGBA8
// rows `pitch` bytes apart and records the upload of every level on `cmd`; the
// colour-space option goes unchanged into each level's upload region. premultiplied
// 1 takes the pixels as they are, 0 multiplies every colour channel by alpha with
// (c * a + 127) / 255. mipmaps nonzero builds floor(log2(max(width, height))) + 1
// levels by 2 x 2 box filtering. The caller may free the pixels on return; the
// texture is usable once `cmd` is submitted. Null for a null command buffer or
// pixels, a size of 0 or less, a pitch below width * 4, a pitch * height that
// overflows, or any failure (nothing stays allocated).
NimbraTexture* nimbra_scene_upload_rgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width,
                                         int32_t height, uint64_t pitch, uint32_t format, int32_t color_space,
                                         int32_t premultiplied, uint8_t mipmaps, const char* name);
