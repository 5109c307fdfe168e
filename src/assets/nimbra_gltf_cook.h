// Texture cooking: a glTF document whose materials use separate images becomes one
// whose materials sample four channel atlases (base colour, normal, metallic-roughness,
// emissive), each a KTX2 file with its own mip chain appended to the document's single
// buffer and addressed through KHR_texture_basisu, with a KHR_texture_transform per
// material slot mapping its UVs into its sub-rectangle. The cook works on a copy: the
// caller's document never changes. Messages go to the standard error stream with the
// prefix "[nimbra_gltf_cook]".
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraGltf;

struct NimbraGltfCookOptions {
    int32_t atlas_size;   // 2048
    int32_t padding;      // 4
    int32_t format;       // 1: RGBA8 everywhere; else BC5 normals, BC7 the rest
    int32_t bc7_quality;  // 1
    uint8_t zstd;         // 1
    uint8_t verbose;      // 0
};

enum : int32_t {
    NIMBRA_COOK_BASE_COLOR = 0,
    NIMBRA_COOK_NORMAL = 1,
    NIMBRA_COOK_METALLIC_ROUGHNESS = 2,
    NIMBRA_COOK_EMISSIVE = 3,
    NIMBRA_COOK_CHANNELS = 4,
};

// An image's pixels as an image source gives them: RGBA8 rows top to bottom, kept
// valid by the source until the cook returns.
struct NimbraGltfCookImage {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
};

typedef bool (*NimbraGltfCookImageSource)(void* user, int32_t image, NimbraGltfCookImage* out);
typedef int (*NimbraGltfCookConsumer)(void* user, NimbraGltf* cooked);

void nimbra_gltf_cook_default_options(NimbraGltfCookOptions* options);
const char* nimbra_gltf_cook_channel_name(int32_t channel);
// Cooks a copy of `data` and runs the consumer on it; the consumer's result, or 0
// when cooking fails or `data` or `consumer` is null. Without an image source, images
// are PNG files named by relative URIs below the folder of `name`.
int nimbra_gltf_cook_data(const NimbraGltf* data, const char* name, NimbraGltfCookImageSource image_source,
                          void* image_user, NimbraGltfCookConsumer consumer, void* consumer_user,
                          const NimbraGltfCookOptions* options);
// Parses the glTF file, cooks it and writes the result as a GLB file.
int nimbra_gltf_cook(const char* input_path, const char* output_path, const NimbraGltfCookOptions* options);
// Consumer writing the document as GLB to the path held by `user` (a const char*).
int write_cooked_glb(void* user, NimbraGltf* document);
// Decodes a PNG file into RGBA8 (the caller frees the pixels); false with
// "<path>: <reason>" in the error text.
bool read_png_rgba(const char* path, uint8_t** out_pixels, int32_t* out_width, int32_t* out_height, char* error,
                   size_t error_size);
