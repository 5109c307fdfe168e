/*
 * Replaces the separate images of a glTF document's materials with one atlas per channel and hands
 * the rewritten document to a consumer. nimbra_gltf_cook parses a file and passes it to
 * nimbra_gltf_cook_data, which clones it and runs cook_copy on the clone. That gathers the images
 * of all material slots, packs and encodes each atlas, appends the results to buffer 0 and
 * repoints the slots, in that order because each stage uses the one before. The channel number is
 * the shared key: it indexes kChannels, the atlases, the encoded files and the new images and
 * textures. A Cook object owns the intermediate memory.
 */
#include "assets/nimbra_gltf_cook.h"

#include "assets/channel_atlas.h"
#include "assets/ktx2_writer.h"
#include "assets/nimbra_gltf.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"

#include <tiny_gltf.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How one channel is encoded: srgb and keep_alpha go to the KTX2 writers as they stand, while bc5
// picks the two-channel writer, which takes neither of them.
struct Channel {
    const char* name;
    int32_t srgb;
    bool bc5;
    int32_t keep_alpha;
};

// Indexed by the NIMBRA_COOK_* channel numbers, so the rows must stay in the order of that enum.
// Base colour is the one row that keeps alpha; base colour and emissive are the sRGB ones.
const Channel kChannels[NIMBRA_COOK_CHANNELS] = {
    {"base_color", 1, false, 1},
    {"normal", 0, true, 0},
    {"metallic_roughness", 0, false, 0},
    {"emissive", 1, false, 0},
};

// The material's slot of a channel, or null (the two PBR slots need the PBR block,
// which tinygltf always holds; a material "has" it when it names a texture or factor
// there, so every material is treated as having it).
tinygltf::TextureInfo* base_slot(tinygltf::Material& m, int32_t channel)
{
    switch (channel) {
    case NIMBRA_COOK_BASE_COLOR: return &m.pbrMetallicRoughness.baseColorTexture;
    case NIMBRA_COOK_METALLIC_ROUGHNESS: return &m.pbrMetallicRoughness.metallicRoughnessTexture;
    case NIMBRA_COOK_EMISSIVE: return &m.emissiveTexture;
    default: return nullptr;
    }
}

// tinygltf gives the normal slot a type of its own, so base_slot cannot return it and answers null
// for it. These three accessors take that channel first and dereference base_slot for the rest; a
// channel outside 0..3 would dereference null.
int* slot_index(tinygltf::Material& m, int32_t channel)
{
    if (channel == NIMBRA_COOK_NORMAL) return &m.normalTexture.index;
    return &base_slot(m, channel)->index;
}

tinygltf::ExtensionMap* slot_extensions(tinygltf::Material& m, int32_t channel)
{
    if (channel == NIMBRA_COOK_NORMAL) return &m.normalTexture.extensions;
    return &base_slot(m, channel)->extensions;
}

int* slot_texcoord(tinygltf::Material& m, int32_t channel)
{
    if (channel == NIMBRA_COOK_NORMAL) return &m.normalTexture.texCoord;
    return &base_slot(m, channel)->texCoord;
}

// A relative path inside the document's folder: no absolute path, no "..".
bool safe_uri(const std::string& uri)
{
    // Refusing ':' anywhere rules out drive letters and URI schemes alike.
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\' || uri.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Walks the segments between separators of either kind. "a/../b.png" is refused at its second
    // segment (start 2, end 4), while "a..b.png" passes because only a whole segment equal to ".."
    // counts.
    while (start <= uri.size()) {
        size_t end = uri.find_first_of("/\\", start);
        if (end == std::string::npos) end = uri.size();
        if (end - start == 2 && uri.compare(start, 2, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// A decoded PNG under the URI it was named by. Copies share the pixel pointer and the struct frees
// nothing itself; Cook frees each cache entry once.
struct Decoded {
    std::string uri;
    int32_t width, height;
    uint8_t* pixels;
};

// Owns what one cook allocates, so cook_copy can return at any stage, or an exception can unwind
// it, without cleanup code of its own. It must not be copied: two destructors would free the same
// pointers.
struct Cook {
    std::vector<Decoded> cache;
    NimbraChannelAtlas atlases[NIMBRA_COOK_CHANNELS];
    uint8_t* files[NIMBRA_COOK_CHANNELS] = {};
    size_t sizes[NIMBRA_COOK_CHANNELS] = {};
    NimbraGltf* copy = nullptr;
    Cook()
    {
        // Every atlas is initialised up front because the destructor frees all four, even when the
        // cook stops before using them.
        for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) channel_atlas_init(&atlases[c], c);
    }
    ~Cook()
    {
        for (Decoded& d : cache) stbi_image_free(d.pixels);
        for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
            channel_atlas_free(&atlases[c]);
            free(files[c]);
        }
        NimbraGltf_Free(copy);
    }
};

// The image's pixels from the source, the cache or its PNG file.
bool image_pixels(Cook& cook, const tinygltf::Model& m, int32_t image, const char* name,
                  NimbraGltfCookImageSource source, void* user, NimbraGltfCookImage* out)
{
    // Pixels from a source stay the source's property, so they bypass the cache, whose entries are
    // freed with the Cook.
    if (source) return source(user, image, out);
    const std::string& uri = m.images[(size_t)image].uri;
    // Keyed by URI rather than image index, so several materials, or several image entries naming
    // one file, cost a single decode. Only URIs that passed the path check below ever get in here.
    for (const Decoded& d : cook.cache) {
        if (d.uri == uri) {
            *out = NimbraGltfCookImage{d.pixels, d.width, d.height};
            return true;
        }
    }
    std::string folder = name;
    const size_t slash = folder.rfind('/');
    // Keeps the slash: "ships/a/hull.gltf" gives "ships/a/". A name without one, such as the
    // "<memory glTF>" label, gives an empty folder, and the URI is then relative to the working
    // directory.
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    const std::string path = folder + uri;
    if (!safe_uri(uri) || path.size() > 1023) {
        fprintf(stderr, "[nimbra_gltf_cook] PNG load failed: %s (%s)\n", path.c_str(), "refused image path");
        return false;
    }
    Decoded d{uri, 0, 0, nullptr};
    char error[512];
    if (!read_png_rgba(path.c_str(), &d.pixels, &d.width, &d.height, error, sizeof(error))) {
        fprintf(stderr, "[nimbra_gltf_cook] PNG load failed: %s (%s)\n", path.c_str(), error);
        return false;
    }
    // Growing the vector moves the entries but not the pixels they point to, so pointers handed
    // out earlier stay valid until the Cook is destroyed.
    cook.cache.push_back(d);
    *out = NimbraGltfCookImage{d.pixels, d.width, d.height};
    return true;
}

bool encode(const NimbraChannelAtlas& atlas, const Channel& channel, const NimbraGltfCookOptions& o, const uint8_t* pixels,
            int32_t w, int32_t h, uint8_t** out, size_t* size)
{
    // Tested before bc5, so format 1 makes the normal atlas RGBA8 as well. Each writer gets the
    // atlas's own level_limit for its mip chain.
    if (o.format == 1)
        return write_ktx2_rgba_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, channel.srgb, o.zstd,
                                                                          atlas.level_limit, channel.keep_alpha, out, size);
    if (channel.bc5)
        return write_ktx2_bc5_with_generated_mips_to_buffer_limited(w, h, pixels, o.zstd, atlas.level_limit, out, size);
    return write_ktx2_bc7_with_generated_mips_to_buffer_limited_alpha(w, h, pixels, o.bc7_quality, channel.srgb, o.zstd,
                                                                     atlas.level_limit, channel.keep_alpha, out, size);
}

// Rewrites cook.copy in place and returns the consumer's result, or 0 on the first failure. The
// copy may then be half rewritten, which is harmless because it is discarded with the Cook.
int cook_copy(Cook& cook, const char* name, NimbraGltfCookImageSource source, void* image_user,
              NimbraGltfCookConsumer consumer, void* consumer_user, const NimbraGltfCookOptions& o)
{
    tinygltf::Model& m = *NimbraGltf_Model(cook.copy);
    // The atlases are appended to buffer 0, the one the GLB writer turns into the BIN chunk, so a
    // second buffer would have no place there.
    if (m.buffers.size() != 1) {
        fprintf(stderr,
                "[nimbra_gltf_cook] expected 1 source buffer, got %zu \xE2\x80\x94 opt2gltf should produce single-buffer "
                ".gltf files\n",
                m.buffers.size());
        return 0;
    }
    // Gathering.
    for (size_t mi = 0; mi < m.materials.size(); ++mi) {
        for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
            const int texture = *slot_index(m.materials[mi], c);
            if (texture < 0 || (size_t)texture >= m.textures.size()) continue;
            const int image = m.textures[(size_t)texture].source;
            // A slot skipped by these tests adds no rectangle, and the rewrite below then clears
            // its texture index.
            if (image < 0 || (size_t)image >= m.images.size() || m.images[(size_t)image].uri.empty()) continue;
            NimbraGltfCookImage pixels{};
            if (!image_pixels(cook, m, image, name, source, image_user, &pixels)) return 0;
            // The material index is the rectangle's owner, which is how the rewrite finds it
            // again. Two materials sharing an image still add a rectangle each.
            if (!channel_atlas_add_rect(&cook.atlases[c], (int32_t)mi, pixels.width, pixels.height, pixels.pixels)) {
                fprintf(stderr, "[nimbra_gltf_cook] channel %s: cannot add image %d\n", kChannels[c].name, image);
                return 0;
            }
        }
    }
    // Packing and encoding.
    for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
        NimbraChannelAtlas& atlas = cook.atlases[c];
        if (!channel_atlas_pack(&atlas, o.atlas_size, o.padding)) return 0;
        const uint8_t stub[4 * 4 * 4] = {};
        // A channel no material uses still gets a file, a 4x4 image of zero bytes (one BC block).
        // Without it the images and textures would no longer be numbered by channel.
        const bool is_stub = atlas.count == 0;
        if (!is_stub && !channel_atlas_materialize(&atlas)) return 0;
        const uint8_t* pixels = is_stub ? stub : atlas.pixels;
        const int32_t w = is_stub ? 4 : atlas.width, h = is_stub ? 4 : atlas.height;
        if (!encode(atlas, kChannels[c], o, pixels, w, h, &cook.files[c], &cook.sizes[c])) {
            fprintf(stderr, "[nimbra_gltf_cook] channel %s: KTX2 encoding failed\n", kChannels[c].name);
            return 0;
        }
        if (o.verbose && is_stub)
            fprintf(stderr, "[nimbra_gltf_cook] channel %s: stub 4\xC3\x97" "4 (%zu B)\n", kChannels[c].name, cook.sizes[c]);
        else if (o.verbose)
            fprintf(stderr, "[nimbra_gltf_cook] channel %s: %d sub-rects \xE2\x86\x92 %d\xC3\x97%d atlas, %s KTX2 %zu B (zstd=%d)\n",
                    kChannels[c].name, atlas.count, w, h, o.format == 1 ? "RGBA8" : kChannels[c].bc5 ? "BC5" : "BC7",
                    cook.sizes[c], o.zstd);
    }
    // The rewritten document.
    tinygltf::Buffer& buffer = m.buffers[0];
    std::vector<int> views;
    // Each file starts at a multiple of 16, and the padding lies outside the views. With 1001
    // bytes in the buffer, a 1000-byte file goes to 1008 and ends at 2008, and the next starts at
    // 2016. Bytes and views are only appended, so existing offsets and view indices, which the
    // accessors use, stay valid.
    for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
        while (buffer.data.size() % 16) buffer.data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.data.size();
        view.byteLength = cook.sizes[c];
        buffer.data.insert(buffer.data.end(), cook.files[c], cook.files[c] + cook.sizes[c]);
        m.bufferViews.push_back(view);
        views.push_back((int)m.bufferViews.size() - 1);
    }
    // The bytes in memory no longer match any external file the URI named.
    buffer.uri.clear();
    m.images.clear();
    m.textures.clear();
    m.samplers.clear();
    tinygltf::Sampler sampler;
    sampler.name = "atlas_sampler";
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    // With repeat wrapping, filtering at the atlas border would blend in texels from the opposite
    // edge.
    sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    m.samplers.push_back(sampler);
    for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
        tinygltf::Image image;
        image.name = std::string("atlas_") + kChannels[c].name;
        image.mimeType = "image/ktx2";
        image.bufferView = views[(size_t)c];
        m.images.push_back(image);
        tinygltf::Texture texture;
        texture.name = std::string("tex_") + kChannels[c].name;
        texture.sampler = 0;
        // The image is KTX2, which core glTF does not allow as a plain source, so the index goes
        // into the extension below. Images were pushed in channel order, hence source c.
        texture.source = -1;
        tinygltf::Value::Object basisu;
        basisu["source"] = tinygltf::Value(c);
        texture.extensions["KHR_texture_basisu"] = tinygltf::Value(basisu);
        m.textures.push_back(texture);
    }
    for (size_t mi = 0; mi < m.materials.size(); ++mi) {
        for (int32_t c = 0; c < NIMBRA_COOK_CHANNELS; ++c) {
            const NimbraChannelAtlas& atlas = cook.atlases[c];
            const NimbraChannelAtlasRect* rect = nullptr;
            // Searched by owner rather than by position, since materials without an image in this
            // channel leave no rectangle. Gathering adds at most one per material and channel, so
            // the first match is the only one.
            for (int32_t r = 0; r < atlas.count && !rect; ++r)
                if (atlas.rects[r].owner == (int32_t)mi) rect = &atlas.rects[r];
            tinygltf::Material& mat = m.materials[mi];
            tinygltf::ExtensionMap* ext = slot_extensions(mat, c);
            // The old index refers to the texture list just replaced and could now hit another
            // channel's atlas, so it is cleared along with its transform.
            if (!rect) {
                *slot_index(mat, c) = -1;
                ext->erase("KHR_texture_transform");
                continue;
            }
            float offset[2], scale[2];
            channel_atlas_rect_uv_transform(&atlas, rect, offset, scale);
            *slot_index(mat, c) = c;
            *slot_texcoord(mat, c) = 0;
            tinygltf::Value::Object transform;
            transform["offset"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value((double)offset[0]),
                                                                         tinygltf::Value((double)offset[1])});
            transform["scale"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value((double)scale[0]),
                                                                        tinygltf::Value((double)scale[1])});
            transform["rotation"] = tinygltf::Value(0.0);
            (*ext)["KHR_texture_transform"] = tinygltf::Value(transform);
        }
    }
    // Adds each name only if absent, as the entries of extensionsUsed must be unique.
    for (const char* used : {"KHR_texture_basisu", "KHR_texture_transform"}) {
        bool listed = false;
        for (const std::string& e : m.extensionsUsed) listed = listed || e == used;
        if (!listed) m.extensionsUsed.push_back(used);
    }
    // The document is lent for the length of this call: the Cook frees it afterwards, so the
    // consumer must neither free nor keep it. Its buffer and views have changed since the last
    // validation, so a consumer that reads accessors must call NimbraGltf_Validate first.
    return consumer(consumer_user, cook.copy);
}

} // namespace

void nimbra_gltf_cook_default_options(NimbraGltfCookOptions* options)
{
    if (options) *options = NimbraGltfCookOptions{2048, 4, 0, 1, 1, 0};
}

const char* nimbra_gltf_cook_channel_name(int32_t channel)
{
    return channel >= 0 && channel < NIMBRA_COOK_CHANNELS ? kChannels[channel].name : nullptr;
}

int nimbra_gltf_cook_data(const NimbraGltf* data, const char* name, NimbraGltfCookImageSource image_source,
                          void* image_user, NimbraGltfCookConsumer consumer, void* consumer_user,
                          const NimbraGltfCookOptions* options)
{
    if (!data || !consumer) return 0;
    NimbraGltfCookOptions o;
    nimbra_gltf_cook_default_options(&o);
    // Given options replace the defaults as a whole; a field left at zero stays zero. Callers who
    // want to change one setting should start from nimbra_gltf_cook_default_options.
    if (options) o = *options;
    // The vectors, strings and tinygltf values used below can throw. Catching here, with the Cook
    // inside the block, releases its memory and turns the failure into a 0 result, for exceptions
    // from the source or consumer too.
    try {
        Cook cook;
        cook.copy = NimbraGltf_Clone(data);
        if (!cook.copy) return 0;
        return cook_copy(cook, name ? name : "<memory glTF>", image_source, image_user, consumer, consumer_user, o);
    } catch (...) {
        fprintf(stderr, "[nimbra_gltf_cook] out of memory\n");
        return 0;
    }
}

int write_cooked_glb(void* user, NimbraGltf* document)
{
    const char* path = (const char*)user;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    if (!NimbraGltf_WriteGlbFile(document, path, error, sizeof(error))) {
        fprintf(stderr, "[nimbra_gltf_cook] write '%s' failed: %s\n", path ? path : "", error);
        return 0;
    }
    return 1;
}

int nimbra_gltf_cook(const char* input_path, const char* output_path, const NimbraGltfCookOptions* options)
{
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseFile(input_path, error, sizeof(error));
    if (!gltf) {
        fprintf(stderr, "[nimbra_gltf_cook] parse '%s' failed: %s\n", input_path ? input_path : "", error);
        return 0;
    }
    // The input path doubles as the document's name, which makes image URIs resolve beside the
    // input file. The parsed document is still ours to free, as the cook worked on a clone.
    const int result =
        nimbra_gltf_cook_data(gltf, input_path, nullptr, nullptr, write_cooked_glb, (void*)output_path, options);
    NimbraGltf_Free(gltf);
    return result;
}

// The outputs are written only on success. stb_image is compiled static into this source, so
// callers elsewhere release the pixels with free(), which its default allocator matches.
bool read_png_rgba(const char* path, uint8_t** out_pixels, int32_t* out_width, int32_t* out_height, char* error,
                   size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!path || !out_pixels || !out_width || !out_height) {
        if (error && error_size) snprintf(error, error_size, "invalid args");
        return false;
    }
    // Read under the rule for outside files, and decoded only when the pixels take no
    // more than the file cap either.
    void* bytes = nullptr;
    size_t size = 0;
    if (!NimbraInputFile_ReadAll(path, NIMBRA_GLTF_MAX_FILE_BYTES, &bytes, &size)) {
        if (error && error_size) snprintf(error, error_size, "%s: %s", path, Nimbra_GetError());
        return false;
    }
    int w = 0, h = 0, channels = 0;
    uint8_t* pixels = nullptr;
    const char* reason = nullptr;
    // stb_image takes the length as an int, hence the size test before the cast. Only the header
    // is read here, so the dimensions are known before any pixel memory is allocated.
    if (size > (size_t)INT32_MAX || !stbi_info_from_memory((const uint8_t*)bytes, (int)size, &w, &h, &channels)) {
        reason = stbi_failure_reason();
    } else if ((uint64_t)w * (uint64_t)h * 4u > NIMBRA_GLTF_MAX_FILE_BYTES) {
        reason = "image too large";
    } else {
        // The final 4 asks for RGBA whatever the file stores, which the size test above counted
        // on: 8192x8192 is exactly 256 MiB and still accepted. `channels` receives the file's own
        // count and is not used.
        pixels = stbi_load_from_memory((const uint8_t*)bytes, (int)size, &w, &h, &channels, 4);
        if (!pixels) reason = stbi_failure_reason();
    }
    free(bytes);
    if (!pixels) {
        if (error && error_size) snprintf(error, error_size, "%s: %s", path, reason ? reason : "(no detail)");
        return false;
    }
    *out_pixels = pixels;
    *out_width = w;
    *out_height = h;
    return true;
}
