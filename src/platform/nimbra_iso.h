// Read-only ISO 9660 disc images: a raw image of 2048-byte sectors, a raw MODE1
// image of 2352-byte sectors, or a one-track cue sheet (".cue" or ".ins") naming
// such an image. The whole directory tree is read at mount into one sorted table;
// anything unsupported (other track modes, several tracks, multi-extent or
// interleaved files, directory cycles, names colliding ignoring case) is refused at
// mount with a one-line SDL error. Files are read through SDL streams that copy what
// they need, so they may outlive the mounted image.
#pragma once

#include "platform/nimbra_vfs.h"

#include <cstddef>
#include <cstdint>

enum {
    NIMBRA_ISO_MAX_ENTRIES = 8192,
    NIMBRA_ISO_MAX_DEPTH = 32,
    NIMBRA_ISO_MAX_DIRECTORY_SIZE = 33554432,
    NIMBRA_ISO_CACHE_SECTORS = 16,
    NIMBRA_ISO_CUE_MAX_SIZE = 65536,
};

struct NimbraIsoEntry {
    char* path;            // components joined by '/'; the root directory is ""
    uint32_t extent;       // first logical sector
    uint32_t size;         // bytes
    int32_t is_directory;
};

struct NimbraIso9660 {
    char image_path[1024];     // the file holding the sectors
    uint64_t image_size;
    uint64_t track_offset;     // byte offset of the data track's first sector
    uint32_t sector_size;      // 2048 or 2352
    uint32_t sector_header;    // 0 or 16 (sync and header before the 2048 data bytes)
    NimbraIsoEntry* entries;   // sorted ignoring case, then by bytes
    uint32_t entry_count;
    uint32_t entry_capacity;
    uint32_t volume_sectors;   // logical sectors of 2048 bytes
    // Work area while mounting: extents of the directories already read, sorted.
    uint32_t* visited;
    uint32_t visited_count;
    uint32_t visited_capacity;
};

// What a cue sheet names.
struct NimbraIsoCueSheet {
    char image_path[1024];
    uint64_t track_offset;
    uint32_t sector_size;
    uint32_t sector_header;
};

// Mounts an image or cue sheet; null with the SDL error set. The cue sheet and the
// image it names must be regular files ("disc image '<path>' is not a regular file",
// "disc descriptor '<path>' is not a regular file"): a FIFO or device is refused at
// once instead of blocking. Symbolic links are followed.
NimbraIso9660* NimbraIso9660_Open(const char* path);
void NimbraIso9660_Destroy(NimbraIso9660* image);

// A read-only stream over one file of the image, with its own handle on the image
// file; null with the SDL error set when the path is not found, names a folder, or
// the image file cannot be opened again. Close it with SDL_RWclose.
SDL_RWops* NimbraIso9660_OpenFile(const NimbraIso9660* image, const char* path, bool case_insensitive);
bool NimbraIso9660_Stat(const NimbraIso9660* image, const char* path, bool case_insensitive,
                        NimbraVfsStat* out_stat);
// As NimbraVfs_Glob over one folder of the image, in table order.
bool NimbraIso9660_Glob(const NimbraIso9660* image, const char* folder, const char* pattern, uint32_t flags,
                        bool case_insensitive, NimbraVfsGlobCallback callback, void* user);

// Parses the text of a cue sheet found at `cue_path` (its folder is where the image
// is looked for). False with the SDL error set.
bool NimbraIso9660_ParseCueSheet(const char* cue_path, const char* text, size_t size, NimbraIsoCueSheet* out);
