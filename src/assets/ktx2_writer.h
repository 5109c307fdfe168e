// KTX2 texture files (KTX 2.0 containers) from RGBA8 pixels or float RGB cube
// faces: the mip chain is built here, each level is kept as RGBA8 or encoded as
// BC5, BC7 or BC6H, optionally supercompressed with Zstandard (level 19), and laid
// out with its basic data format descriptor. Files are 2D textures or cube maps of
// one layer with no key/value data. Messages go to the standard error stream with
// the prefix "[ktx2-write]".
#pragma once

#include <cstddef>
#include <cstdint>

// Vulkan format numbers written.
enum : uint32_t {
    KTX2_VK_R8G8B8A8_UNORM = 37,
    KTX2_VK_R8G8B8A8_SRGB = 43,
    KTX2_VK_BC5_UNORM = 141,
    KTX2_VK_BC6H_UFLOAT = 143,
    KTX2_VK_BC6H_SFLOAT = 144,
    KTX2_VK_BC7_UNORM = 145,
    KTX2_VK_BC7_SRGB = 146,
};

// One mip level: for a cube map the six faces one after the other (+X, -X, +Y,
// -Y, +Z, -Z).
struct ktx2_level_desc {
    int32_t width;
    int32_t height;
    const uint8_t* data;
    size_t size;
};

// Raw bytes a level must hold: block formats (141, 143 to 146) ceil(w / 4) x
// ceil(h / 4) x faces x 16, any other format w x h x faces x 4.
size_t ktx2_expected_raw_size(uint32_t vk_format, int32_t width, int32_t height, int32_t faces);

// The whole file in one malloc'd allocation (the caller frees it) and its size;
// null on failure. Faces 1 or 6, at least one level, level 0 first.
uint8_t* build_ktx2_buf(uint32_t vk_format, int32_t faces, const ktx2_level_desc* levels, int32_t level_count,
                        uint8_t zstd, size_t* out_size);
// Builds the file and writes it to `path`.
bool write_ktx2_levels(const char* path, uint32_t vk_format, int32_t faces, const ktx2_level_desc* levels,
                       int32_t level_count, uint8_t zstd);
// Prepared levels of one face: RGBA8 (37, or 43 when srgb is 1) or BC7 blocks
// (145, or 146 when srgb is 1).
bool write_ktx2_rgba_mips(const char* path, const ktx2_level_desc* levels, int32_t level_count, int32_t srgb,
                          uint8_t zstd);
bool write_ktx2_bc7_mips(const char* path, const ktx2_level_desc* levels, int32_t level_count, int32_t srgb,
                         uint8_t zstd);

// Generated mips. Level 0 is the input; levels are halved (sides rounded down, a
// side of 1 staying 1) until the level just added has a side below 2, 16 levels
// exist or the count reaches a non-zero limit. keep_alpha 0 premultiplies the
// pixels first and uses the box filter; 1 keeps straight alpha and uses the
// alpha-weighted filter; other values fail. Only srgb 1 selects the sRGB format.
// The memory forms clear *out and *out_size first and need both; the file forms
// write `path`. All return false on any failure and leave nothing allocated.
bool write_ktx2_rgba_with_generated_mips(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                         uint8_t zstd);
bool write_ktx2_rgba_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                                   uint8_t zstd, uint8_t** out, size_t* out_size);
bool write_ktx2_rgba_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels, int32_t srgb,
                                                           uint8_t zstd, int32_t limit, uint8_t** out,
                                                           size_t* out_size);
bool write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(int32_t w, int32_t h, const uint8_t* pixels,
                                                                 int32_t srgb, uint8_t zstd, int32_t limit,
                                                                 int32_t keep_alpha, uint8_t** out, size_t* out_size);
bool write_ktx2_bc7_with_generated_mips(const char* path, int32_t w, int32_t h, const uint8_t* pixels, int32_t quality,
                                        int32_t srgb, uint8_t zstd);
bool write_ktx2_bc7_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, int32_t quality,
                                                  int32_t srgb, uint8_t zstd, uint8_t** out, size_t* out_size);
bool write_ktx2_bc7_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels,
                                                          int32_t quality, int32_t srgb, uint8_t zstd, int32_t limit,
                                                          uint8_t** out, size_t* out_size);
bool write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(int32_t w, int32_t h, const uint8_t* pixels,
                                                                int32_t quality, int32_t srgb, uint8_t zstd,
                                                                int32_t limit, int32_t keep_alpha, uint8_t** out,
                                                                size_t* out_size);
// BC5 from the red and green channels, without premultiplying.
bool write_ktx2_bc5_with_generated_mips_to_buffer(int32_t w, int32_t h, const uint8_t* pixels, uint8_t zstd,
                                                  uint8_t** out, size_t* out_size);
bool write_ktx2_bc5_with_generated_mips_to_buffer_limited(int32_t w, int32_t h, const uint8_t* pixels, uint8_t zstd,
                                                          int32_t limit, uint8_t** out, size_t* out_size);

// Cube maps: six faces of size x size, every face present. BC7 from RGBA8 faces
// (box-filtered mips, no premultiplying, halved until a side is below 2); BC6H
// from float RGB faces (3 floats per texel, 2 x 2 averages down to 1 x 1; the
// quality is not used). At most 16 levels.
bool write_ktx2_bc7_cubemap_with_generated_mips(const char* path, int32_t size, const uint8_t* const faces[6],
                                                int32_t quality, int32_t srgb, uint8_t zstd);
bool write_ktx2_bc6h_cubemap_with_generated_mips(const char* path, int32_t size, const float* const faces[6],
                                                 int32_t quality, uint8_t zstd);
