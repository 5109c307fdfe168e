// KTX2 texture files turned into GPU textures once and handed out again for every
// later request of the same key, textures a caller made standing in for a key
// (overrides), and the upload operations every user of KTX2 art goes through.
// Main thread (the thread recording the command buffer); messages go to
// "nimbra.scene".
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraTexture;
struct NimbraVfs;
struct ktx2_texture;

enum {
    // Longest key a cache stores; longer keys are refused.
    NIMBRA_IMAGE_CACHE_KEY_MAX = 511,
};

// What a load returns; valid until its entry is removed or the cache destroyed.
struct NimbraCachedImage {
    NimbraTexture* texture;
    int32_t width;
    int32_t height;
};

struct NimbraImageCacheEntry {
    char key[NIMBRA_IMAGE_CACHE_KEY_MAX + 1];
    NimbraCachedImage image;
    uint8_t owned; // 1: loaded here (destroyed with the entry); 0: an override
    NimbraImageCacheEntry* next;
};

// A singly linked list, newest entry first.
struct NimbraImageCache {
    NimbraImageCacheEntry* head;
};

NimbraImageCache* NimbraImageCache_Create(void);
// Destroys the textures of loaded entries (never those of overrides). Null is
// ignored.
void NimbraImageCache_Destroy(NimbraImageCache* cache);
// The entry of `path` (loaded or override), also without a command buffer; else
// the file is read, uploaded on `cmd` and cached. A loaded entry whose upload was
// cancelled is dropped and loaded anew. Null for a null cache, a null or empty
// path, a key longer than NIMBRA_IMAGE_CACHE_KEY_MAX, a miss without a command
// buffer, or a failed load.
const NimbraCachedImage* NimbraImageCache_Load(NimbraImageCache* cache, NimbraCommandBuffer* cmd, const char* path);
// The same through the VFS with the key "<root>:<path>"; this form needs a command
// buffer even for a cached key. `size_limit` bounds the file read (0: none).
const NimbraCachedImage* NimbraImageCache_LoadVfs(NimbraImageCache* cache, NimbraCommandBuffer* cmd, NimbraVfs* vfs,
                                                  int32_t root, const char* path, uint64_t size_limit);
// Removes the first entry of `key`, destroying its texture when it was loaded.
void NimbraImageCache_Invalidate(NimbraImageCache* cache, const char* key);
// Makes `key` resolve to the caller's texture (kept alive by the caller until the
// override is cleared): the first entry of the key goes as by invalidation, then
// the override is put first. Ignored for a null cache, key or texture, an empty or
// too long key, or a size of 0 or less.
void NimbraImageCache_SetOverride(NimbraImageCache* cache, const char* key, NimbraTexture* texture, int32_t width,
                                  int32_t height);
// Removes the first override of `key` (loaded entries are passed over); its
// texture is not destroyed.
void NimbraImageCache_ClearOverride(NimbraImageCache* cache, const char* key);
// Removes every override, keeping every loaded entry.
void NimbraImageCache_ClearOverrides(NimbraImageCache* cache);

// A texture with every level and face of an opened KTX2 file (sampled and
// uploadable, the file's format, a cube exactly for 6 faces), recorded as one
// batched upload on `cmd`. The level bytes are copied during the call. Null on
// failure (nothing stays allocated).
NimbraTexture* NimbraImageCache_UploadKtx2(NimbraCommandBuffer* cmd, const ktx2_texture* ktx, const char* name);
// A new cube texture from a KTX2 file of exactly 6 faces; the texture is the
// caller's.
NimbraTexture* NimbraImageCache_LoadCubemapKtx2(NimbraCommandBuffer* cmd, const char* path);
NimbraTexture* NimbraImageCache_LoadCubemapKtx2Vfs(NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root, const char* path,
                                              uint64_t size_limit);
