// The classic species archives of an installation: "RES320" (320x200 art) and
// "RES640" (640x480 art), each with "SPECIES.RXA", "SPECIES2.RXA" and
// "SPECIES3.RXA". An archive starts with an "RMAP" entry whose payload (D bytes, a
// multiple of 16, at most 4096 records) repeats the 16-byte headers of the entries
// that follow it back to back. Each model store embeds one cache: archives open on
// first use, their directory is read and checked once, and before an entry is served
// its own header in the archive is read again and compared with the directory.
//
// Failures fill a VekFormatError. Main thread only.
#pragma once

#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraVfsFile;

enum : uint64_t {
    VEK_RXA_ARCHIVE_MIN = 16,
    VEK_RXA_ARCHIVE_MAX = 256ull * 1024 * 1024,
    VEK_RXA_DIRECTORY_MAX = 65536 + 15,  // with the multiple-of-16 rule: 4096 records
    VEK_RXA_ENTRY_MAX = 64ull * 1024 * 1024,
};

enum : int32_t {
    VEK_ARCHIVE_DIRECTORIES = 2,  // 0 "RES320", 1 "RES640"
    VEK_ARCHIVES_PER_DIRECTORY = 3,  // 0 "SPECIES.RXA", 1 "SPECIES2.RXA", 2 "SPECIES3.RXA"
};

struct VekRxaIndexEntry {
    uint32_t type;       // the four type characters, the first most significant
    char name[9];
    uint32_t size;       // payload length
    uint64_t data_offset;  // file offset of the payload
};

struct VekRxaIndex {
    VekRxaIndexEntry* entries;
    uint32_t count;
    uint64_t archive_size;
};

// Where a species' classic model lives: entry index, then the directory and the
// archive number (as the two 16-bit words entry, archive x 256 + directory).
struct VekSpeciesArchiveLocation {
    uint16_t entry;
    uint8_t directory;
    uint8_t archive;
};

struct VekOriginalArchiveSlot {
    NimbraVfsFile* file;  // null while closed
    char path[64];        // "<directory>/<archive>"
    VekRxaIndex index;
};

struct VekOriginalArchiveCache {
    NimbraVfs* vfs;
    VekOriginalArchiveSlot slots[VEK_ARCHIVE_DIRECTORIES][VEK_ARCHIVES_PER_DIRECTORY];
};

// Parses an "RMAP" header and directory held in `buffer` for an archive of
// `archive_size` bytes. 1 "invalid RXA archive size", 2 "archive does not start with
// RMAP", 3 "RMAP directory size is not a multiple of 16", 4 "RMAP directory is
// truncated", 5 "RMAP contains too many entries", 6 "RMAP allocation failed", 7
// "RMAP entry %u exceeds 64 MiB", 8 "RMAP entry %u extends beyond archive".
bool VekRxaIndex_Parse(const uint8_t* buffer, size_t buffer_length, uint64_t archive_size, VekRxaIndex* out_index,
                       VekFormatError* error);
// Frees the entries and zeroes the index; null is accepted.
void VekRxaIndex_Free(VekRxaIndex* index);

// Keeps the VFS and zeroes every slot; opens nothing.
void VekOriginalArchiveCache_Init(VekOriginalArchiveCache* cache, NimbraVfs* vfs);
// Closes every archive, frees every index and zeroes the cache.
void VekOriginalArchiveCache_Release(VekOriginalArchiveCache* cache);
// A new allocation of the entry's payload (the caller frees it; an empty entry is a
// 1-byte buffer of size 0). An archive that cannot be opened or whose directory is
// bad stays closed and is tried again on the next request; the other archives are
// unaffected. 1 "invalid original archive request", 2 "%s has no entry %u", 3 "%s
// entry %u no longer matches its RMAP", 4 "allocation failed for %s entry %u", 5
// "short read in %s entry %u", 10 "cannot open %s", 11 "allocation failed for %s
// RMAP", 12 "cannot read %s RMAP", or the directory's parse failure.
bool VekOriginalArchiveCache_ReadEntry(VekOriginalArchiveCache* cache, const VekSpeciesArchiveLocation* location,
                                       uint8_t** out_bytes, size_t* out_size, VekFormatError* error);

// Sets the code and the message (when the record is given); always false.
bool VekOriginalArchive_ArchiveError(VekFormatError* error, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
