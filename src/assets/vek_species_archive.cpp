/*
 * Reads single entries out of the species archives and hands each one to the caller as a fresh
 * buffer. A request picks a slot by directory and archive number; the first request for a slot
 * opens the file, has its directory parsed into an index and keeps both until the cache is
 * released. Later requests use the stored handle and index, seeking to the entry each time. The
 * cache must be initialised before the first request, since a null file handle is what marks a
 * slot as closed.
 */
#include "assets/vek_species_archive.h"

#include "platform/nimbra_vfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const directories[VEK_ARCHIVE_DIRECTORIES] = {"RES320", "RES640"};
const char* const names[VEK_ARCHIVES_PER_DIRECTORY] = {"SPECIES.RXA", "SPECIES2.RXA", "SPECIES3.RXA"};

// A short read counts as failure even when the VFS call itself succeeds, so after true the whole
// buffer is filled.
bool read_exact(NimbraVfsFile* file, void* buffer, size_t size)
{
    size_t count = 0;
    return NimbraVfs_Read(file, buffer, size, &count) && count == size;
}

void close_slot(VekOriginalArchiveSlot* slot)
{
    if (slot->file) NimbraVfs_Close(slot->file);
    slot->file = nullptr;
    VekRxaIndex_Free(&slot->index);
}

// Opens the slot's archive and reads its directory; on failure the slot stays closed.
bool open_slot(VekOriginalArchiveCache* cache, VekOriginalArchiveSlot* slot, VekFormatError* error)
{
    NimbraVfsFile* file = nullptr;
    // A successful return with a null handle is treated as a failed open too.
    if (!NimbraVfs_Open(cache->vfs, 0, slot->path, NIMBRA_VFS_READ, &file) || !file)
        return VekOriginalArchive_ArchiveError(error, 10, "cannot open %s", slot->path);
    const int64_t size = NimbraVfs_GetSize(file);
    uint8_t header[16];
    uint32_t directory = 0;
    // The size test comes first, so a negative or tiny size never reaches the header read or the
    // unsigned arithmetic below.
    bool ok = size >= (int64_t)VEK_RXA_ARCHIVE_MIN && size <= (int64_t)VEK_RXA_ARCHIVE_MAX &&
              read_exact(file, header, sizeof(header));
    if (ok) {
        directory = VekFormat_Le32(header + 12);
        // The size is at least 16 here, so the subtraction cannot wrap. A 100-byte file may have a
        // directory of up to 84 bytes, which also bounds the allocation below by the file's size.
        ok = directory <= (uint64_t)size - 16;
    }
    if (!ok) {
        NimbraVfs_Close(file);
        return VekOriginalArchive_ArchiveError(error, 12, "cannot read %s RMAP", slot->path);
    }
    auto* buffer = (uint8_t*)malloc(16 + (size_t)directory);
    if (!buffer) {
        NimbraVfs_Close(file);
        return VekOriginalArchive_ArchiveError(error, 11, "allocation failed for %s RMAP", slot->path);
    }
    // The parser wants header and directory in one contiguous buffer, so the header already read
    // is copied in front.
    memcpy(buffer, header, sizeof(header));
    if (!read_exact(file, buffer + 16, directory)) {
        free(buffer);
        NimbraVfs_Close(file);
        return VekOriginalArchive_ArchiveError(error, 12, "cannot read %s RMAP", slot->path);
    }
    VekRxaIndex index{};
    ok = VekRxaIndex_Parse(buffer, 16 + (size_t)directory, (uint64_t)size, &index, error);
    // The index holds its own copies of the records, so the buffer can go whether or not parsing
    // succeeded.
    free(buffer);
    if (!ok) {
        NimbraVfs_Close(file);
        return false;
    }
    // The slot is filled only after every step has succeeded; until then its null handle makes the
    // next request try again.
    slot->file = file;
    slot->index = index;
    return true;
}

} // namespace

bool VekOriginalArchive_ArchiveError(VekFormatError* error, int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VekFormat_SetErrorV(error, code, format, args);
    va_end(args);
    return false;
}

bool VekRxaIndex_Parse(const uint8_t* buffer, size_t buffer_length, uint64_t archive_size, VekRxaIndex* out_index,
                       VekFormatError* error)
{
    VekFormat_ClearError(error);
    // Cleared before the checks, so after a failure the index can still be passed to
    // VekRxaIndex_Free. An index that already owns entries must be freed beforehand, as its
    // pointer is overwritten here.
    if (out_index) *out_index = VekRxaIndex{};
    if (!out_index || !buffer || archive_size < VEK_RXA_ARCHIVE_MIN || archive_size > VEK_RXA_ARCHIVE_MAX ||
        buffer_length < 16)
        return VekOriginalArchive_ArchiveError(error, 1, "invalid RXA archive size");
    if (memcmp(buffer, "RMAP", 4) != 0)
        return VekOriginalArchive_ArchiveError(error, 2, "archive does not start with RMAP");
    const uint32_t directory = VekFormat_Le32(buffer + 12);
    if (directory % 16 != 0)
        return VekOriginalArchive_ArchiveError(error, 3, "RMAP directory size is not a multiple of 16");
    if (directory > buffer_length - 16)
        return VekOriginalArchive_ArchiveError(error, 4, "RMAP directory is truncated");
    if (directory > VEK_RXA_DIRECTORY_MAX)
        return VekOriginalArchive_ArchiveError(error, 5, "RMAP contains too many entries");
    const uint32_t count = directory / 16;
    // An empty directory still allocates one record, so a null result can only mean that memory
    // ran out.
    auto* entries = (VekRxaIndexEntry*)calloc(count ? count : 1, sizeof(VekRxaIndexEntry));
    if (!entries) return VekOriginalArchive_ArchiveError(error, 6, "RMAP allocation failed");
    // Offsets are not stored in the directory but summed from the sizes. With a 32-byte directory
    // the first entry header sits at 48; if its payload has 100 bytes, that payload starts at 64
    // and the next header at 164.
    uint64_t position = 16 + (uint64_t)directory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = buffer + 16 + 16 * (size_t)i;
        VekRxaIndexEntry& e = entries[i];
        e.type = VekFormat_Be32(record);
        memcpy(e.name, record + 4, 8);
        e.name[8] = '\0';
        e.size = VekFormat_Le32(record + 12);
        if (e.size > VEK_RXA_ENTRY_MAX) {
            free(entries);
            return VekOriginalArchive_ArchiveError(error, 7, "RMAP entry %u exceeds 64 MiB", i);
        }
        e.data_offset = position + 16;
        position += 16 + (uint64_t)e.size;
        // An entry may end exactly at the archive's end, and bytes after the last entry are
        // accepted.
        if (position > archive_size) {
            free(entries);
            return VekOriginalArchive_ArchiveError(error, 8, "RMAP entry %u extends beyond archive", i);
        }
    }
    out_index->entries = entries;
    out_index->count = count;
    out_index->archive_size = archive_size;
    return true;
}

void VekRxaIndex_Free(VekRxaIndex* index)
{
    if (!index) return;
    free(index->entries);
    *index = VekRxaIndex{};
}

void VekOriginalArchiveCache_Init(VekOriginalArchiveCache* cache, NimbraVfs* vfs)
{
    if (!cache) return;
    // Nothing is closed here, so a cache with open slots must be released before it is initialised
    // again.
    memset(cache, 0, sizeof(*cache));
    cache->vfs = vfs;
}

void VekOriginalArchiveCache_Release(VekOriginalArchiveCache* cache)
{
    if (!cache) return;
    for (auto& directory : cache->slots) {
        for (VekOriginalArchiveSlot& slot : directory) close_slot(&slot);
    }
    // This drops the VFS pointer as well, so requests are refused until the cache is initialised
    // again.
    memset(cache, 0, sizeof(*cache));
}

bool VekOriginalArchiveCache_ReadEntry(VekOriginalArchiveCache* cache, const VekSpeciesArchiveLocation* location,
                                       uint8_t** out_bytes, size_t* out_size, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
    if (!cache || !cache->vfs || !out_bytes || !out_size || !location ||
        location->directory >= VEK_ARCHIVE_DIRECTORIES || location->archive >= VEK_ARCHIVES_PER_DIRECTORY)
        return VekOriginalArchive_ArchiveError(error, 1, "invalid original archive request");
    VekOriginalArchiveSlot* slot = &cache->slots[location->directory][location->archive];
    if (!slot->file) {
        // The path is set before opening because open_slot opens by it and the error messages
        // quote it.
        snprintf(slot->path, sizeof(slot->path), "%s/%s", directories[location->directory],
                 names[location->archive]);
        if (!open_slot(cache, slot, error)) return false;
    }
    const uint32_t n = location->entry;
    if (n >= slot->index.count) return VekOriginalArchive_ArchiveError(error, 2, "%s has no entry %u", slot->path, n);
    const VekRxaIndexEntry& entry = slot->index.entries[n];

    // The entry's own header must still say what the directory says.
    uint8_t header[16];
    // The header occupies the 16 bytes before the payload, and the first test keeps that
    // subtraction from wrapping. Reading the header leaves the file at the payload, so the read
    // below needs no seek of its own.
    if (entry.data_offset < 16 || !NimbraVfs_Seek(slot->file, (int64_t)(entry.data_offset - 16), 0) ||
        !read_exact(slot->file, header, sizeof(header)) || VekFormat_Be32(header) != entry.type ||
        memcmp(header + 4, entry.name, 8) != 0 || VekFormat_Le32(header + 12) != entry.size)
        return VekOriginalArchive_ArchiveError(error, 3, "%s entry %u no longer matches its RMAP", slot->path, n);

    // malloc(0) may return null, which would look like a failed allocation for an empty entry.
    auto* bytes = (uint8_t*)malloc(entry.size ? entry.size : 1);
    if (!bytes) return VekOriginalArchive_ArchiveError(error, 4, "allocation failed for %s entry %u", slot->path, n);
    if (entry.size && !read_exact(slot->file, bytes, entry.size)) {
        free(bytes);
        return VekOriginalArchive_ArchiveError(error, 5, "short read in %s entry %u", slot->path, n);
    }
    *out_bytes = bytes;
    *out_size = entry.size;
    return true;
}
