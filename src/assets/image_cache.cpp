/*
 * Keeps GPU textures under string keys in a singly linked list, so that a KTX2 image is read and
 * uploaded once and later requests get the stored entry. A load searches the list first; on a miss
 * it opens the container, records one batch of uploads into the caller's command buffer and puts
 * the new entry at the head. Entries either own their texture or, as overrides, borrow one from
 * the caller, and that flag decides what removal destroys. Pointers handed out point into entries,
 * so they hold only until the entry is removed. The cube map loaders share the upload path but
 * bypass the list: their caller owns the texture.
 */
#include "assets/image_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/ktx2_reader.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

namespace {

const char* const kCategory = "nimbra.scene";

// An override's texture belongs to whoever set it, so only the entry goes; a loaded texture goes
// with its entry.
void destroy_entry(NimbraImageCacheEntry* e)
{
    if (e->owned) Nimbra_DestroyTexture(e->image.texture);
    free(e);
}

// Unlinks and destroys the first entry of `key` that `match` accepts.
template <typename Match>
bool remove_first(NimbraImageCache* cache, const char* key, Match match)
{
    // `link` is the address of the pointer that leads to the entry, so unlinking the head needs no
    // special case.
    for (NimbraImageCacheEntry** link = &cache->head; *link; link = &(*link)->next) {
        NimbraImageCacheEntry* e = *link;
        if (strcmp(e->key, key) == 0 && match(e)) {
            *link = e->next;
            destroy_entry(e);
            return true;
        }
    }
    return false;
}

// The first entry of `key`; a loaded entry whose upload never ran is dropped
// instead of being handed out without contents.
NimbraImageCacheEntry* find(NimbraImageCache* cache, const char* key)
{
    for (NimbraImageCacheEntry** link = &cache->head; *link; link = &(*link)->next) {
        NimbraImageCacheEntry* e = *link;
        if (strcmp(e->key, key) != 0) continue;
        if (e->owned && Nimbra_TextureUploadCancelled(e->image.texture)) {
            *link = e->next;
            // The null result reads as a miss, so a load given a command buffer uploads the image
            // again in the same call.
            destroy_entry(e);
            return nullptr;
        }
        return e;
    }
    return nullptr;
}

// Takes over an owned texture even on failure: if the entry can't be allocated the texture is
// destroyed here, and callers have nothing to release.
const NimbraCachedImage* insert(NimbraImageCache* cache, const char* key, NimbraTexture* texture, int32_t width,
                                int32_t height, uint8_t owned)
{
    NimbraImageCacheEntry* e = (NimbraImageCacheEntry*)calloc(1, sizeof(NimbraImageCacheEntry));
    if (!e) {
        if (owned) Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    // Copies the terminator too and has no bound of its own; every caller has checked the key's
    // length before.
    memcpy(e->key, key, strlen(key) + 1);
    e->image = NimbraCachedImage{texture, width, height};
    e->owned = owned;
    e->next = cache->head;
    cache->head = e;
    return &e->image;
}

bool key_fits(const char* key) { return strlen(key) <= NIMBRA_IMAGE_CACHE_KEY_MAX; }

} // namespace

// The zeroed record is already a valid empty cache, its head being null. Returns null when out of
// memory.
NimbraImageCache* NimbraImageCache_Create(void) { return (NimbraImageCache*)calloc(1, sizeof(NimbraImageCache)); }

void NimbraImageCache_Destroy(NimbraImageCache* cache)
{
    if (!cache) return;
    while (cache->head) {
        NimbraImageCacheEntry* e = cache->head;
        // The head moves on before the entry is freed, since `next` lies inside the freed block.
        cache->head = e->next;
        destroy_entry(e);
    }
    free(cache);
}

// The path itself is the key. A null `cmd` makes this a pure lookup: a cached image or override is
// still returned, a miss gives null.
const NimbraCachedImage* NimbraImageCache_Load(NimbraImageCache* cache, NimbraCommandBuffer* cmd, const char* path)
{
    if (!cache || !path || !path[0]) return nullptr;
    // A longer key could never be found again: every load would upload anew.
    if (!key_fits(path)) {
        Nimbra_LogError(kCategory, "image cache: path longer than %d characters", NIMBRA_IMAGE_CACHE_KEY_MAX);
        return nullptr;
    }
    if (NimbraImageCacheEntry* hit = find(cache, path)) return &hit->image;
    if (!cmd) return nullptr;
    ktx2_texture* ktx = ktx2_open(path);
    if (!ktx) return nullptr;
    // Read now because the container is closed before the entry is made.
    const int32_t width = (int32_t)ktx2_width(ktx), height = (int32_t)ktx2_height(ktx);
    NimbraTexture* texture = NimbraImageCache_UploadKtx2(cmd, ktx, path);
    ktx2_close(ktx);
    if (!texture) return nullptr;
    return insert(cache, path, texture, width, height, 1);
}

// The key is "root:path": root 2 with "a/b.ktx2" is stored as "2:a/b.ktx2", so equal paths in two
// roots stay apart. Invalidation and overrides of such an image have to use that composed key.
// Unlike the plain load, a null `cmd` is refused even for a cached image.
const NimbraCachedImage* NimbraImageCache_LoadVfs(NimbraImageCache* cache, NimbraCommandBuffer* cmd, NimbraVfs* vfs,
                                                  int32_t root, const char* path, uint64_t size_limit)
{
    if (!cache || !cmd || !vfs || !path || !path[0]) return nullptr;
    char key[NIMBRA_IMAGE_CACHE_KEY_MAX + 1];
    const int n = snprintf(key, sizeof(key), "%d:%s", root, path);
    // snprintf returns the length the whole key needs without its terminator, so a value equal to
    // the buffer size already means a cut key, which could match another path's entry.
    if (n < 0 || (size_t)n >= sizeof(key)) {
        Nimbra_LogError(kCategory, "image cache: key of %s longer than %d characters", "a VFS path",
                        NIMBRA_IMAGE_CACHE_KEY_MAX);
        return nullptr;
    }
    if (NimbraImageCacheEntry* hit = find(cache, key)) return &hit->image;
    void* bytes = nullptr;
    size_t size = 0;
    if (!NimbraVfs_ReadAll(vfs, root, path, size_limit, &bytes, &size)) return nullptr;
    ktx2_texture* ktx = ktx2_open_mem((const uint8_t*)bytes, size, path);
    if (!ktx) {
        free(bytes);
        return nullptr;
    }
    const int32_t width = (int32_t)ktx2_width(ktx), height = (int32_t)ktx2_height(ktx);
    NimbraTexture* texture = NimbraImageCache_UploadKtx2(cmd, ktx, path);
    // The container was opened over `bytes`, so it is closed before the buffer is freed.
    ktx2_close(ktx);
    free(bytes);
    if (!texture) return nullptr;
    return insert(cache, key, texture, width, height, 1);
}

// Drops a loaded image or an override alike; the next load of the key starts from the file.
void NimbraImageCache_Invalidate(NimbraImageCache* cache, const char* key)
{
    if (!cache || !key) return;
    remove_first(cache, key, [](const NimbraImageCacheEntry*) { return true; });
}

void NimbraImageCache_SetOverride(NimbraImageCache* cache, const char* key, NimbraTexture* texture, int32_t width,
                                  int32_t height)
{
    if (!cache || !key || !key[0] || !texture || width <= 0 || height <= 0 || !key_fits(key)) return;
    // Removing the old entry first keeps one entry per key. A loaded image is destroyed here, so
    // clearing the override later doesn't bring it back; it has to be loaded again.
    remove_first(cache, key, [](const NimbraImageCacheEntry*) { return true; });
    insert(cache, key, texture, width, height, 0);
}

void NimbraImageCache_ClearOverride(NimbraImageCache* cache, const char* key)
{
    if (!cache || !key) return;
    // The test on `owned` leaves a loaded image under the same key in place.
    remove_first(cache, key, [](const NimbraImageCacheEntry* e) { return e->owned == 0; });
}

void NimbraImageCache_ClearOverrides(NimbraImageCache* cache)
{
    if (!cache) return;
    // There is no step in the loop header: after an unlink `*link` is already the following entry,
    // and advancing as well would skip it.
    for (NimbraImageCacheEntry** link = &cache->head; *link;) {
        NimbraImageCacheEntry* e = *link;
        if (e->owned) {
            link = &e->next;
            continue;
        }
        *link = e->next;
        destroy_entry(e);
    }
}

// Creates the texture and uploads every level of every face in one batch. The caller keeps `ktx`
// and owns the result; each failure after creation destroys the texture before returning null.
NimbraTexture* NimbraImageCache_UploadKtx2(NimbraCommandBuffer* cmd, const ktx2_texture* ktx, const char* name)
{
    if (!cmd || !ktx) return nullptr;
    const char* label = name ? name : "<unnamed>";
    const uint32_t width = ktx2_width(ktx), height = ktx2_height(ktx);
    const uint32_t levels = ktx2_level_count(ktx), faces = ktx2_face_count(ktx);
    // The description holds signed 32-bit values, so anything above INT32_MAX would turn negative
    // in the casts below.
    if (width == 0 || height == 0 || levels == 0 || width > INT32_MAX || height > INT32_MAX || levels > INT32_MAX) {
        return nullptr;
    }
    NimbraTextureDesc desc = {};
    desc.width = (int32_t)width;
    desc.height = (int32_t)height;
    desc.mip_count = (int32_t)levels;
    desc.format = ktx2_format(ktx);
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.cube = faces == 6 ? 1 : 0;
    desc.name = name;
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        Nimbra_LogError(kCategory, "KTX2 texture creation failed (%s)", label);
        return nullptr;
    }
    // Multiplied in 64 bits because a 32-bit product can wrap: 65536 faces by 65536 levels would
    // give 0. A face count of 0 is also caught here.
    const uint64_t count = (uint64_t)faces * (uint64_t)levels;
    if (count == 0 || count > UINT32_MAX) {
        Nimbra_LogError(kCategory, "invalid KTX2 mip/face count (%s)", label);
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    NimbraTextureUpload* regions = (NimbraTextureUpload*)calloc((size_t)count, sizeof(NimbraTextureUpload));
    if (!regions) {
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    for (uint32_t level = 0; level < levels; ++level) {
        for (uint32_t face = 0; face < faces; ++face) {
            const ktx2_level_data d = ktx2_level_face(ktx, level, face);
            // The upper bound is there because `raw_size` holds 32 bits.
            if (!d.data || d.size == 0 || d.size > UINT32_MAX) {
                Nimbra_LogError(kCategory, "invalid KTX2 level %d face %d (%s)", (int)level, (int)face, label);
                free(regions);
                Nimbra_DestroyTexture(texture);
                return nullptr;
            }
            // Level-major order gives each pair its own slot: with 6 faces, level 2 face 3 lands
            // at 2 * 6 + 3 = 15.
            NimbraTextureUpload& r = regions[(size_t)level * faces + face];
            r.texture = texture;
            r.mip_level = (int32_t)level;
            r.width = (int32_t)d.width;
            r.height = (int32_t)d.height;
            // Borrowed from the container, which therefore has to stay open until the batch call
            // has returned.
            r.raw_data = d.data;
            r.raw_size = (uint32_t)d.size;
            r.layer = (int32_t)face;
        }
    }
    const int ok = Nimbra_UploadTextureBatchCmd(cmd, regions, (uint32_t)count);
    free(regions);
    if (!ok) {
        Nimbra_LogError(kCategory, "KTX2 mip/face batch upload failed (%s)", label);
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

NimbraTexture* NimbraImageCache_LoadCubemapKtx2(NimbraCommandBuffer* cmd, const char* path)
{
    if (!cmd || !path || !path[0]) return nullptr;
    ktx2_texture* ktx = ktx2_open(path);
    if (!ktx) return nullptr;
    NimbraTexture* texture = nullptr;
    // Checked before the upload, which would otherwise accept other face counts and make a texture
    // that isn't a cube.
    if (ktx2_face_count(ktx) != 6) {
        Nimbra_LogError(kCategory, "%s: expected KTX2 cube map (faces=%d)", path, (int)ktx2_face_count(ktx));
    } else {
        texture = NimbraImageCache_UploadKtx2(cmd, ktx, path);
    }
    ktx2_close(ktx);
    return texture;
}

NimbraTexture* NimbraImageCache_LoadCubemapKtx2Vfs(NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root, const char* path,
                                              uint64_t size_limit)
{
    if (!cmd || !vfs || !path || !path[0]) return nullptr;
    void* bytes = nullptr;
    size_t size = 0;
    if (!NimbraVfs_ReadAll(vfs, root, path, size_limit, &bytes, &size)) return nullptr;
    ktx2_texture* ktx = ktx2_open_mem((const uint8_t*)bytes, size, path);
    NimbraTexture* texture = nullptr;
    // A container that fails to open and one without six faces share this message; the null test
    // comes first so that the face count is read only from an open one.
    if (!ktx || ktx2_face_count(ktx) != 6) {
        Nimbra_LogError(kCategory, "%s: expected a KTX2 cube map", path);
    } else {
        texture = NimbraImageCache_UploadKtx2(cmd, ktx, path);
    }
    ktx2_close(ktx);
    free(bytes);
    return texture;
}
