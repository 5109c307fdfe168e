// ISO 9660 disc images. The image file is read with pread on a descriptor of its
// own, so open files are independent of one another and of the mounted image: each
// keeps a copy of the few values it needs and never points into the image's table.
#include "platform/nimbra_iso.h"

#include "platform/nimbra_input_file.h"

#include "platform/nimbra_log.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Includes the terminating null, so the longest path handled here is 1023 characters; every length
// check against it uses >= for that reason.
constexpr size_t kPathMax = 1024;
constexpr uint32_t kLogical = 2048;
constexpr uint32_t kRaw = 2352;
constexpr uint32_t kIsoStream = 2;
// Room for whole raw sectors, headers included, because ReadLogical reads straight from the file
// into the cache and skips the headers only when copying out.
constexpr uint32_t kCacheBytes = NIMBRA_ISO_CACHE_SECTORS * kRaw;

// Where the logical sectors of an image lie, and a cache of raw sectors for images
// of 2352-byte sectors.
struct SectorReader {
    int fd;
    uint64_t image_size;
    // Byte offset in the image file of the track's logical sector 0; ReadLogical adds it, so
    // callers pass offsets relative to the track.
    uint64_t track_offset;
    uint32_t sector_size;
    // Bytes in front of the user data inside one stored sector: 16 for raw sectors and 0 for
    // 2048-byte ones.
    uint32_t sector_header;
    uint8_t* cache;          // kCacheBytes, only for 2352-byte sectors
    uint64_t cache_first;    // first raw sector in the cache
    // 0 means the cache holds nothing valid; a zeroed reader therefore misses on its first lookup.
    uint32_t cache_count;
};

// State of one open disc file, owned by its SDL_RWops through data1 and freed by IsoClose. pos
// stays within 0..size: IsoSeek refuses anything else and IsoRead clamps to what is left, so size
// - pos cannot wrap.
struct IsoStream {
    NimbraStreamHead head;
    SectorReader reader;
    uint64_t start;   // logical byte offset of the file
    uint64_t size;
    uint64_t pos;
};

uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t Be32(const uint8_t* p) { return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24; }
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint16_t Be16(const uint8_t* p) { return (uint16_t)(p[1] | p[0] << 8); }

bool OutsideImage()
{
    SDL_SetError("disc image read lies outside the image");
    return false;
}

// A read that meets the end of the file lies outside the image (the file may have
// shrunk since it was mounted).
bool ReadRaw(int fd, uint64_t offset, void* dst, size_t n)
{
    uint8_t* out = (uint8_t*)dst;
    while (n > 0) {
        // pread may return fewer bytes than asked, so the loop advances the pointer and the offset
        // until n reaches 0. An interrupted call is simply repeated.
        ssize_t got = pread(fd, out, n, (off_t)offset);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) return OutsideImage();
        if (got < 0) {
            SDL_SetError("disc image read failed: %s", strerror(errno));
            return false;
        }
        out += got;
        offset += (uint64_t)got;
        n -= (size_t)got;
    }
    return true;
}

// Copies n bytes from logical byte offset L.
bool ReadLogical(SectorReader* r, uint64_t L, void* dst, size_t n)
{
    if (n == 0) return true;
    uint8_t* out = (uint8_t*)dst;
    // With 2048-byte sectors the logical data is contiguous in the file, so one read serves the
    // whole request and no cache is allocated.
    if (r->sector_size == kLogical) {
        uint64_t at = r->track_offset + L;
        // The first test catches a wrapped addition; the last compares n with the bytes remaining
        // instead of adding it to the offset, which could wrap too.
        if (at < r->track_offset || at > r->image_size || n > r->image_size - at) return OutsideImage();
        return ReadRaw(r->fd, at, out, n);
    }
    while (n > 0) {
        // Raw sectors interleave user data with other bytes, so the copy goes sector by sector. L
        // = 5000 gives sector 2 and within 904, and at most 1144 bytes are taken before moving on
        // to sector 3.
        uint64_t sector = L / kLogical;
        uint32_t within = (uint32_t)(L % kLogical);
        size_t take = std::min<size_t>(n, kLogical - within);
        if (sector < r->cache_first || sector >= r->cache_first + r->cache_count) {
            // Rejects a sector number whose byte offset would not fit in 64 bits, before the
            // multiplication below is done.
            if (sector > (UINT64_MAX - r->track_offset) / kRaw) return OutsideImage();
            uint64_t at = r->track_offset + sector * kRaw;
            // A whole raw sector must be present; an incomplete one at the end of the image counts
            // as outside.
            if (at >= r->image_size || r->image_size - at < kRaw) return OutsideImage();
            // The refill starts at the wanted sector and reads ahead, shortened near the end of
            // the image so that it covers complete sectors only.
            uint64_t available = (r->image_size - at) / kRaw;
            uint32_t count = (uint32_t)std::min<uint64_t>(available, NIMBRA_ISO_CACHE_SECTORS);
            // Emptied before the read, because a failing ReadRaw may already have overwritten part
            // of the buffer. The old range must not stay marked as valid; it is set again only
            // after success.
            r->cache_count = 0;
            if (!ReadRaw(r->fd, at, r->cache, (size_t)count * kRaw)) return false;
            r->cache_first = sector;
            r->cache_count = count;
        }
        const uint8_t* raw = r->cache + (size_t)(sector - r->cache_first) * kRaw + r->sector_header + within;
        memcpy(out, raw, take);
        out += take;
        L += take;
        n -= take;
    }
    return true;
}

// Opens a file of a disc (the image or its cue sheet) for reading. The open never
// blocks, so a FIFO or device cannot hang the program, and anything but a regular
// file is refused. -1 with the SDL error set.
int OpenRegular(const char* path, const char* what, struct stat* st)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs started by this process.
    // O_NONBLOCK is needed only for the open itself; NimbraInputFile_Check clears it again on
    // success.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SDL_SetError("could not open %s '%s': %s", what, path, strerror(errno));
        return -1;
    }
    // The limit of 0 means no size cap, as disc images can be large; callers take the size from st
    // and apply their own limits. The check leaves the descriptor open on failure, so it is closed
    // here.
    if (!NimbraInputFile_Check(fd, path, 0, nullptr) || fstat(fd, st) != 0) {
        close(fd);
        SDL_SetError("%s '%s' is not a regular file", what, path);
        return -1;
    }
    return fd;
}

// Gives an open file its own descriptor and cache, built from the values found at mount time. On
// failure nothing stays allocated, so the caller frees only its own stream.
bool InitReader(SectorReader* r, const NimbraIso9660* image)
{
    memset(r, 0, sizeof(*r));
    r->fd = -1;
    r->image_size = image->image_size;
    r->track_offset = image->track_offset;
    r->sector_size = image->sector_size;
    r->sector_header = image->sector_header;
    if (r->sector_size == kRaw) {
        r->cache = (uint8_t*)malloc(kCacheBytes);
        if (!r->cache) {
            SDL_OutOfMemory();
            return false;
        }
    }
    struct stat st;
    r->fd = OpenRegular(image->image_path, "disc image", &st);
    if (r->fd < 0) {
        free(r->cache);
        r->cache = nullptr;
        return false;
    }
    // The file may have shrunk since mounting, so the smaller size becomes the bound. A file that
    // has grown keeps the mounted size.
    if ((uint64_t)st.st_size < r->image_size) r->image_size = (uint64_t)st.st_size;
    return true;
}

// Releases the descriptor and the cache even when close reports an error, and resets both fields.
// Only the result and the SDL error tell of the failure.
bool CloseReader(SectorReader* r)
{
    bool ok = true;
    if (r->fd >= 0 && close(r->fd) != 0) {
        SDL_SetError("closing the disc image failed: %s", strerror(errno));
        ok = false;
    }
    r->fd = -1;
    free(r->cache);
    r->cache = nullptr;
    return ok;
}

// --- Names and lookup ----------------------------------------------------------------

int CompareEntries(const NimbraIsoEntry& a, const NimbraIsoEntry& b)
{
    // Ignoring case comes first because FindEntry searches by that order and ReadVolume looks for
    // clashes between neighbours. The exact comparison only makes the order definite for paths
    // that differ in case alone.
    int c = SDL_strcasecmp(a.path, b.path);
    return c != 0 ? c : strcmp(a.path, b.path);
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Leading separators skipped, "." dropped, ".." refused, joined with '/'.
bool NormalisePath(const char* path, char* out)
{
    // out must hold kPathMax bytes. For example, "\DATA/./maps\" becomes "DATA/maps", while "",
    // "." and "/" all become the empty string, which is the path of the root entry.
    size_t len = 0;
    out[0] = 0;
    if (!path) return false;
    const char* p = path;
    while (*p) {
        while (IsSep(*p)) ++p;
        const char* start = p;
        while (*p && !IsSep(*p)) ++p;
        size_t n = (size_t)(p - start);
        // Only trailing separators or an empty rest lead here, since a name has at least one
        // character.
        if (n == 0) break;
        if (n == 1 && start[0] == '.') continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') return false;
        // Counts the joining '/' that every component but the first needs; the >= below leaves
        // space for the terminator.
        size_t need = len + (len ? 1 : 0) + n;
        if (need >= kPathMax) return false;
        if (len) out[len++] = '/';
        memcpy(out + len, start, n);
        len += n;
        out[len] = 0;
    }
    return true;
}

// Returns a pointer into the image's table, valid as long as the image is. It relies on the sort
// done in ReadVolume, so it cannot be used while the directories are still being read.
const NimbraIsoEntry* FindEntry(const NimbraIso9660* image, const char* path, bool case_insensitive)
{
    char norm[kPathMax];
    if (!image || !NormalisePath(path, norm)) return nullptr;
    // Finds the first entry that is not less than the wanted path ignoring case, so lo ends at the
    // start of the matching run, or at entry_count when everything is smaller.
    uint32_t lo = 0, hi = image->entry_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (SDL_strcasecmp(image->entries[mid].path, norm) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (uint32_t i = lo; i < image->entry_count && SDL_strcasecmp(image->entries[i].path, norm) == 0; ++i) {
        // A case-sensitive lookup still searches ignoring case and then demands an exact match:
        // "data/a.txt" does not find "DATA/A.TXT" unless case_insensitive is set.
        if (case_insensitive || strcmp(image->entries[i].path, norm) == 0) return &image->entries[i];
    }
    return nullptr;
}

// --- Mounting ------------------------------------------------------------------------

struct Mount {
    NimbraIso9660* image;
    SectorReader reader;
};

bool Fail(const char* text)
{
    SDL_SetError("%s", text);
    return false;
}

// Rounds up in 64 bits, so a size near the 32-bit limit does not wrap: 2048 bytes need 1 sector,
// 2049 need 2 and 0 need none.
uint64_t SectorsFor(uint32_t size) { return ((uint64_t)size + kLogical - 1) / kLogical; }

bool FitsVolume(const NimbraIso9660* image, uint32_t extent, uint32_t size)
{
    // The sum is 64-bit for the same reason. An empty file needs no sectors, so its extent may
    // equal volume_sectors.
    return extent <= image->volume_sectors && (uint64_t)extent + SectorsFor(size) <= image->volume_sectors;
}

// Both-byte-order extent and data length, no extended attributes, at least 34 bytes.
bool RecordValues(const uint8_t* rec, uint32_t len, uint32_t* extent, uint32_t* size)
{
    if (len < 34 || rec[1] != 0) return false;
    // Each value is stored little-endian and then big-endian. Two copies that disagree mark a
    // damaged record, and the outputs are left untouched.
    if (Le32(rec + 2) != Be32(rec + 6) || Le32(rec + 10) != Be32(rec + 14)) return false;
    *extent = Le32(rec + 2);
    *size = Le32(rec + 10);
    return true;
}

// Appends an entry that owns a copy of path, freed by NimbraIso9660_Destroy. The table may move
// when it grows, so pointers to entries must not be kept across this call; ReadDirectory passes
// paths from its own stack buffer.
bool AddEntry(NimbraIso9660* image, const char* path, uint32_t extent, uint32_t size, bool is_directory)
{
    if (image->entry_count >= NIMBRA_ISO_MAX_ENTRIES) return Fail("ISO9660 image contains too many entries");
    if (image->entry_count == image->entry_capacity) {
        uint32_t cap = image->entry_capacity ? image->entry_capacity * 2 : 256;
        void* grown = realloc(image->entries, cap * sizeof(NimbraIsoEntry));
        if (!grown) return Fail("out of memory reading the disc image");
        // Stored at once, since realloc has released the old block. When realloc fails, the old
        // table stays with the image and is freed with it.
        image->entries = (NimbraIsoEntry*)grown;
        image->entry_capacity = cap;
    }
    char* copy = strdup(path);
    // The count has not been raised yet, so Destroy never meets an entry without a path.
    if (!copy) return Fail("out of memory reading the disc image");
    image->entries[image->entry_count++] = {copy, extent, size, is_directory ? 1 : 0};
    return true;
}

// Remembers a directory's extent; false when it was read before.
bool Visit(NimbraIso9660* image, uint32_t extent, bool* seen)
{
    uint32_t* begin = image->visited;
    uint32_t* end = image->visited + image->visited_count;
    // The visited list is kept sorted so that this search is logarithmic. The function's result is
    // false only when memory runs out; a repeated extent is reported through seen with a true
    // result.
    uint32_t* at = std::lower_bound(begin, end, extent);
    if (at != end && *at == extent) {
        *seen = true;
        return true;
    }
    *seen = false;
    if (image->visited_count == image->visited_capacity) {
        uint32_t cap = image->visited_capacity ? image->visited_capacity * 2 : 64;
        // The insertion point as an index: the old pointers die with the realloc.
        size_t index = (size_t)(at - begin);
        void* grown = realloc(image->visited, cap * sizeof(uint32_t));
        if (!grown) return Fail("out of memory reading the disc image");
        image->visited = (uint32_t*)grown;
        image->visited_capacity = cap;
        at = image->visited + index;
        end = image->visited + image->visited_count;
    }
    // Opens a gap at the insertion point: with 20 and 30 stored, 25 goes to index 1 and 30 moves
    // to index 2. The growth above guarantees one free slot.
    memmove(at + 1, at, (size_t)(end - at) * sizeof(uint32_t));
    *at = extent;
    ++image->visited_count;
    return true;
}

// Reads one directory into memory, adds its entries and descends into subdirectories as it meets
// them. Each level keeps its buffer until its children are done, so the depth and size limits also
// bound the memory held at once. Entries arrive in disc order and are sorted later by ReadVolume.
bool ReadDirectory(Mount* m, uint32_t extent, uint32_t size, const char* parent, uint32_t depth)
{
    NimbraIso9660* image = m->image;
    if (depth > NIMBRA_ISO_MAX_DEPTH) return Fail("ISO9660 directory tree is too deep");
    if (size < 1 || size > NIMBRA_ISO_MAX_DIRECTORY_SIZE || !FitsVolume(image, extent, size)) {
        return Fail("ISO9660 directory has an invalid size or location");
    }
    bool seen = false;
    if (!Visit(image, extent, &seen)) return false;
    // A directory reached twice would recurse forever or list the same files under two paths, so
    // the whole image is refused.
    if (seen) return Fail("ISO9660 directory cycle or alias detected");
    uint8_t* buf = (uint8_t*)malloc(size);
    if (!buf) return Fail("out of memory reading the disc image");
    bool ok = ReadLogical(&m->reader, (uint64_t)extent * kLogical, buf, size);
    uint32_t off = 0;
    while (ok && off < size) {
        uint32_t len = buf[off];
        if (len == 0) {
            // Records do not cross sector boundaries, and a zero length marks the unused rest of a
            // sector. At off = 2000 this moves to 2048; at 2048 it moves to 4096, so it always
            // makes progress.
            off = (off / kLogical + 1) * kLogical;
            continue;
        }
        // The record must end inside both the directory and its sector, which keeps the field
        // reads below within buf.
        if (len > size - off || (off % kLogical) + len > kLogical) {
            ok = Fail("ISO9660 directory contains an invalid record");
            break;
        }
        const uint8_t* rec = buf + off;
        // A record has 33 fixed bytes followed by the name, whose length is byte 32. The minimum
        // of 34 is tested first, so byte 32 is known to belong to the record.
        if (len < 34 || len < 33u + rec[32]) {
            ok = Fail("ISO9660 directory contains a truncated record");
            break;
        }
        // Advanced before the checks that follow, because the continue for the special names would
        // otherwise meet the same record again.
        off += len;
        uint32_t name_len = rec[32];
        const char* raw_name = (const char*)rec + 33;
        // The one-byte names 0 and 1 stand for the directory itself and its parent. Following them
        // would revisit a known extent and fail as a cycle.
        if (name_len == 1 && (raw_name[0] == 0 || raw_name[0] == 1)) continue;
        // An entry is stored as one extent and one size, so a file split into several extents
        // (flag 0x80) or interleaved (bytes 26 and 27) could not be read correctly as one
        // contiguous run.
        if ((rec[25] & 0x80) || rec[26] != 0 || rec[27] != 0) {
            ok = Fail("ISO9660 image uses unsupported multi-extent or interleaved files");
            break;
        }
        uint32_t e_extent = 0, e_size = 0;
        if (!RecordValues(rec, len, &e_extent, &e_size) || name_len == 0) {
            ok = Fail("ISO9660 image contains invalid entry metadata");
            break;
        }
        // name_len comes from one byte and is at most 255, so the terminator always fits.
        char name[256];
        uint32_t n = 0;
        // The version suffix and then one trailing dot are dropped, so that lookups use plain
        // names: "README.TXT;1" becomes "README.TXT" and "README.;1" becomes "README".
        while (n < name_len && raw_name[n] != ';') {
            name[n] = raw_name[n];
            ++n;
        }
        if (n > 0 && name[n - 1] == '.') --n;
        name[n] = 0;
        // "." and ".." would name the folder itself or its parent in every lookup.
        bool bad = n == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
        for (uint32_t i = 0; i < n && !bad; ++i) {
            uint8_t c = (uint8_t)name[i];
            // A separator inside a name would look like another path level to FindEntry and Glob.
            // Bytes of 128 and above are accepted unchanged.
            bad = c == '/' || c == '\\' || c < 32 || c == 127;
        }
        if (bad || !FitsVolume(image, e_extent, e_size)) {
            ok = Fail("ISO9660 image contains invalid entry metadata");
            break;
        }
        char path[kPathMax];
        // Children of the root get no leading '/', matching the form NormalisePath produces.
        int pn = parent[0] ? snprintf(path, sizeof(path), "%s/%s", parent, name)
                           : snprintf(path, sizeof(path), "%s", name);
        if (pn < 0 || (size_t)pn >= kPathMax) {
            ok = Fail("ISO9660 entry path is too long");
            break;
        }
        bool is_dir = (rec[25] & 0x02) != 0;
        if (!AddEntry(image, path, e_extent, e_size, is_dir)) {
            ok = false;
            break;
        }
        // The error text set by the inner call is kept; this level only frees its buffer and
        // passes the failure up.
        if (is_dir && !ReadDirectory(m, e_extent, e_size, path, depth + 1)) {
            ok = false;
            break;
        }
    }
    free(buf);
    return ok;
}

// Finds and checks the primary volume descriptor, then builds the sorted entry table. The reader
// must already be set up, and volume_sectors must be set before the first FitsVolume call.
bool ReadVolume(Mount* m)
{
    NimbraIso9660* image = m->image;
    uint8_t pvd[kLogical];
    bool found = false;
    // Descriptors start at sector 16. Type 1 is the primary one, type 255 ends the list and other
    // types are skipped; the upper bound stops the search on an image that has no terminator.
    for (uint32_t s = 16; s <= 79 && !found; ++s) {
        if (!ReadLogical(&m->reader, (uint64_t)s * kLogical, pvd, kLogical)) return false;
        if (memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1) {
            return Fail("disc image has an invalid ISO9660 volume descriptor");
        }
        if (pvd[0] == 1) found = true;
        else if (pvd[0] == 255) break;
    }
    if (!found) return Fail("disc image has an unsupported ISO9660 primary volume descriptor");
    if (Le32(pvd + 80) != Be32(pvd + 84) || Le16(pvd + 128) != Be16(pvd + 130) || Le16(pvd + 128) != kLogical) {
        return Fail("disc image has an unsupported ISO9660 primary volume descriptor");
    }
    image->volume_sectors = Le32(pvd + 80);
    // Whole stored sectors from the track start to the end of the file. The subtraction cannot
    // wrap because Open has already required track_offset to be below image_size.
    uint64_t capacity = (image->image_size - image->track_offset) / image->sector_size;
    if (image->volume_sectors == 0 || image->volume_sectors > capacity) {
        return Fail("ISO9660 volume extends beyond the disc image");
    }
    const uint8_t* root = pvd + 156;
    uint32_t extent = 0, size = 0;
    if (!RecordValues(root, root[0], &extent, &size) || !FitsVolume(image, extent, size)) {
        return Fail("ISO9660 root directory record is invalid");
    }
    // The root is stored under the empty path, which lets Stat and Glob find it like other
    // folders. ReadDirectory adds only children, so it must be added here.
    if (!AddEntry(image, "", extent, size, true)) return false;
    if (!ReadDirectory(m, extent, size, "", 0)) return false;
    std::sort(image->entries, image->entries + image->entry_count,
              [](const NimbraIsoEntry& a, const NimbraIsoEntry& b) { return CompareEntries(a, b) < 0; });
    // Comparing neighbours is enough because the table is sorted ignoring case. After this check,
    // a lookup that ignores case has at most one possible answer.
    for (uint32_t i = 1; i < image->entry_count; ++i) {
        if (SDL_strcasecmp(image->entries[i - 1].path, image->entries[i].path) == 0) {
            return Fail("ISO9660 image contains ambiguous case-insensitive paths");
        }
    }
    return true;
}

bool HasCueExtension(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot && (SDL_strcasecmp(dot, ".cue") == 0 || SDL_strcasecmp(dot, ".ins") == 0);
}

// Loads the whole descriptor and hands it to the parser with its length, as the buffer has no
// terminator. The size is checked before the allocation, so an oversized file is refused unread.
bool ReadCueFile(const char* path, NimbraIsoCueSheet* cue)
{
    struct stat st;
    int fd = OpenRegular(path, "disc descriptor", &st);
    if (fd < 0) return false;
    if (st.st_size < 1 || st.st_size > NIMBRA_ISO_CUE_MAX_SIZE) {
        close(fd);
        return Fail("disc descriptor has an invalid size");
    }
    size_t size = (size_t)st.st_size;
    char* text = (char*)malloc(size);
    bool ok = text && ReadRaw(fd, 0, text, size);
    close(fd);
    if (!ok) {
        free(text);
        SDL_SetError("could not read disc descriptor '%s'", path);
        return false;
    }
    ok = NimbraIso9660_ParseCueSheet(path, text, size, cue);
    free(text);
    return ok;
}

// Needs 7 readable bytes: the type, the five-character identifier and the version.
bool HasDescriptor(const uint8_t* p) { return p[0] == 1 && memcmp(p + 1, "CD001", 5) == 0 && p[6] == 1; }

// --- Cue sheets ------------------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The keyword at the start of the line (ignoring case) followed by white space.
bool Keyword(const char* line, size_t len, const char* word)
{
    size_t n = strlen(word);
    // The white space is required, so "TRACKS 01" is not taken for TRACK. Since len is greater
    // than n, line[n] lies inside the line.
    return len > n && SDL_strncasecmp(line, word, n) == 0 && IsSpace(line[n]);
}

// A run of decimal digits, at most 9 of them.
bool ParseNumber(const char** p, const char* end, uint32_t* out)
{
    const char* s = *p;
    uint32_t v = 0;
    int digits = 0;
    // Nine digits reach at most 999999999, which fits in 32 bits. A tenth digit makes the number
    // fail below instead of being split, and *p is then left where it was.
    while (s < end && *s >= '0' && *s <= '9' && digits < 9) {
        v = v * 10 + (uint32_t)(*s - '0');
        ++s;
        ++digits;
    }
    if (digits == 0 || (s < end && *s >= '0' && *s <= '9')) return false;
    *p = s;
    *out = v;
    return true;
}

void SkipSpace(const char** p, const char* end)
{
    while (*p < end && IsSpace(**p)) ++*p;
}

}  // namespace

// Collects the FILE, TRACK and INDEX 01 statements in one pass, ignoring other lines, and judges
// the counts only at the end. The text need not be null-terminated. out is cleared first and
// filled in stages, so it is meaningful only when the result is true.
bool NimbraIso9660_ParseCueSheet(const char* cue_path, const char* text, size_t size, NimbraIsoCueSheet* out)
{
    if (out) memset(out, 0, sizeof(*out));
    if (!cue_path || !out || !text) return Fail("invalid disc descriptor arguments");
    if (size < 1 || size > NIMBRA_ISO_CUE_MAX_SIZE) return Fail("disc descriptor has an invalid size");
    int files = 0, tracks = 0;
    bool index1 = false;
    uint32_t mm = 0, ss = 0, ff = 0;
    char file_name[kPathMax] = {0};
    char mode[32] = {0};
    size_t pos = 0;
    while (pos < size) {
        size_t start = pos;
        while (pos < size && text[pos] != '\r' && text[pos] != '\n') ++pos;
        size_t stop = pos;
        while (pos < size && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        while (start < stop && (IsSpace(text[start]) || text[start] == 0)) ++start;
        while (stop > start && (IsSpace(text[stop - 1]) || text[stop - 1] == 0)) --stop;
        const char* line = text + start;
        size_t len = stop - start;
        const char* end = text + stop;
        if (Keyword(line, len, "FILE")) {
            // The image name must be in quotes, which allows spaces in it; whatever follows the
            // closing quote is ignored. Keyword guarantees at least one character after FILE, so
            // len - 4 is positive.
            const char* q1 = (const char*)memchr(line + 4, '"', len - 4);
            const char* q2 = q1 ? (const char*)memchr(q1 + 1, '"', (size_t)(end - q1 - 1)) : nullptr;
            if (!q2 || (size_t)(q2 - q1 - 1) >= kPathMax) return Fail("disc descriptor has an invalid FILE statement");
            size_t n = (size_t)(q2 - q1 - 1);
            memcpy(file_name, q1 + 1, n);
            file_name[n] = 0;
            ++files;
        } else if (len > 5 && Keyword(line, len, "TRACK")) {
            const char* p = line + 5;
            SkipSpace(&p, end);
            uint32_t number = 0;
            if (!ParseNumber(&p, end, &number) || number == 0 || p == end || !IsSpace(*p)) {
                return Fail("disc descriptor has an invalid TRACK statement");
            }
            SkipSpace(&p, end);
            const char* m = p;
            while (p < end && !IsSpace(*p)) ++p;
            size_t n = (size_t)(p - m);
            // The mode may be written in quotes.
            if (n >= 2 && m[0] == '"' && m[n - 1] == '"') {
                ++m;
                n -= 2;
            }
            if (n == 0) return Fail("disc descriptor has an invalid TRACK statement");
            // Cutting a long mode to fit the buffer is harmless: 31 characters can match neither
            // of the two accepted modes, which are 10 long.
            if (n > 31) n = 31;
            memcpy(mode, m, n);
            mode[n] = 0;
            ++tracks;
        } else if (Keyword(line, len, "INDEX")) {
            const char* p = line + 5;
            SkipSpace(&p, end);
            uint32_t number = 0, a = 0, b = 0, c = 0;
            // A malformed INDEX line is skipped, not reported. If it was the only INDEX 01, index1
            // stays false and the check after the loop refuses the sheet.
            if (!ParseNumber(&p, end, &number) || p == end || !IsSpace(*p)) continue;
            SkipSpace(&p, end);
            if (!ParseNumber(&p, end, &a) || p == end || *p++ != ':') continue;
            if (!ParseNumber(&p, end, &b) || p == end || *p++ != ':') continue;
            if (!ParseNumber(&p, end, &c) || p != end) continue;
            // The data track starts at INDEX 01; a pregap (INDEX 00) or later
            // indexes do not move it.
            if (number == 1 && !index1) {
                index1 = true;
                mm = a;
                ss = b;
                ff = c;
            }
        }
    }
    // Positions count 75 frames per second, so frames run from 0 to 74 and seconds from 0 to 59.
    // Extra FILE or TRACK lines overwrite the earlier values but are refused here by their counts.
    if (files != 1 || tracks != 1 || !index1 || ss >= 60 || ff > 74) {
        return Fail("only single-track MODE1 disc descriptors are supported");
    }
    if (SDL_strcasecmp(mode, "MODE1/2352") == 0) {
        out->sector_size = kRaw;
        out->sector_header = 16;
    } else if (SDL_strcasecmp(mode, "MODE1/2048") == 0) {
        out->sector_size = kLogical;
        out->sector_header = 0;
    } else {
        return Fail("disc descriptor track is not MODE1/2048 or MODE1/2352");
    }
    // Only a bare file name is accepted, so the image always lies in the folder of the cue sheet.
    if (!file_name[0] || strchr(file_name, '/') || strchr(file_name, '\\') || strcmp(file_name, ".") == 0 ||
        strcmp(file_name, "..") == 0) {
        return Fail("disc descriptor references an unsupported image path");
    }
    const char* slash = nullptr;
    for (const char* p = cue_path; *p; ++p) {
        if (IsSep(*p)) slash = p;
    }
    // Includes the separator itself: "games/a.cue" gives 6, and with "a.bin" the result is
    // "games/a.bin". A cue path without a folder gives 0 and leaves the bare name.
    size_t folder_len = slash ? (size_t)(slash - cue_path + 1) : 0;
    if (folder_len + strlen(file_name) >= kPathMax) return Fail("disc image path is too long");
    memcpy(out->image_path, cue_path, folder_len);
    strcpy(out->image_path + folder_len, file_name);
    // INDEX 01 at 00:02:00 is frame 150, which gives 352800 bytes with 2352-byte sectors. The
    // first cast keeps the whole calculation in 64 bits.
    out->track_offset = (((uint64_t)mm * 60 + ss) * 75 + ff) * out->sector_size;
    return true;
}

// Mounts an image in a fixed order: resolve the path, open the file, settle the sector layout,
// then read the volume. The caller owns the result and frees it with NimbraIso9660_Destroy; null
// means failure with the SDL error set.
NimbraIso9660* NimbraIso9660_Open(const char* path)
{
    if (!path || !path[0]) {
        Fail("disc image path is empty");
        return nullptr;
    }
    NimbraIsoCueSheet cue = {};
    bool is_cue = HasCueExtension(path);
    if (is_cue) {
        if (!ReadCueFile(path, &cue)) return nullptr;
    } else {
        if (strlen(path) >= kPathMax) {
            Fail("disc image path is too long");
            return nullptr;
        }
        strcpy(cue.image_path, path);
    }
    NimbraIso9660* image = (NimbraIso9660*)calloc(1, sizeof(NimbraIso9660));
    if (!image) {
        SDL_OutOfMemory();
        return nullptr;
    }
    memcpy(image->image_path, cue.image_path, kPathMax);
    image->track_offset = cue.track_offset;
    Mount m = {image, {}};
    struct stat st;
    m.reader.fd = OpenRegular(image->image_path, "disc image", &st);
    if (m.reader.fd < 0) {
        NimbraIso9660_Destroy(image);
        return nullptr;
    }
    bool ok = true;
    if (st.st_size < 1) {
        ok = Fail("disc image has an invalid size");
    }
    if (ok) {
        image->image_size = (uint64_t)st.st_size;
        if (image->track_offset >= image->image_size) ok = Fail("disc data track begins beyond the image");
    }
    if (ok && is_cue) {
        image->sector_size = cue.sector_size;
        image->sector_header = cue.sector_header;
        uint8_t probe[7];
        // The descriptor sits in logical sector 16, behind that sector's header. For MODE1/2352
        // with track offset 0 this is 16 * 2352 + 16 = 37648.
        uint64_t at = image->track_offset + image->sector_header + 16ull * image->sector_size;
        if (at + 7 > image->image_size || !ReadRaw(m.reader.fd, at, probe, 7) || !HasDescriptor(probe)) {
            ok = Fail("disc data track does not contain an ISO9660 primary volume descriptor");
        }
    } else if (ok) {
        uint8_t probe[7];
        // Without a cue sheet the layout is found by trying both. The 7 probe bytes occupy 32768
        // to 32774 for 2048-byte sectors and 37648 to 37654 for raw ones, so the image must be
        // larger than the last position.
        if (image->image_size > 32774 && ReadRaw(m.reader.fd, 32768, probe, 7) && HasDescriptor(probe)) {
            image->sector_size = kLogical;
        } else if (image->image_size > 37654 && ReadRaw(m.reader.fd, 37648, probe, 7) && HasDescriptor(probe)) {
            image->sector_size = kRaw;
            image->sector_header = 16;
        } else {
            ok = Fail("disc image is not a supported ISO9660 MODE1 image");
        }
    }
    if (ok) {
        m.reader.image_size = image->image_size;
        m.reader.track_offset = image->track_offset;
        m.reader.sector_size = image->sector_size;
        m.reader.sector_header = image->sector_header;
        if (image->sector_size == kRaw) {
            m.reader.cache = (uint8_t*)malloc(kCacheBytes);
            if (!m.reader.cache) ok = Fail("out of memory reading the disc image");
        }
    }
    if (ok) ok = ReadVolume(&m);
    // The visited list serves only the directory walk. The pointer is cleared because Destroy
    // frees it as well.
    free(image->visited);
    image->visited = nullptr;
    image->visited_count = image->visited_capacity = 0;
    if (ok) {
        ok = CloseReader(&m.reader);
    } else {
        char reason[256];
        // Closing the reader can set an error of its own, so the reason for the failed mount is
        // copied first and restored afterwards.
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
        CloseReader(&m.reader);
        SDL_SetError("%s", reason);
    }
    if (!ok) {
        NimbraIso9660_Destroy(image);
        return nullptr;
    }
    return image;
}

// Accepts null and a partly built image, which is how Open cleans up after a failure. Streams from
// OpenFile have their own descriptor and values, so they stay usable afterwards.
void NimbraIso9660_Destroy(NimbraIso9660* image)
{
    if (!image) return;
    for (uint32_t i = 0; i < image->entry_count; ++i) free(image->entries[i].path);
    free(image->entries);
    free(image->visited);
    free(image);
}

// --- Open files --------------------------------------------------------------------

namespace {

IsoStream* IsoOf(SDL_RWops* rw) { return (IsoStream*)rw->hidden.unknown.data1; }

Sint64 SDLCALL IsoSize(SDL_RWops* rw) { return (Sint64)IsoOf(rw)->size; }

Sint64 SDLCALL IsoSeek(SDL_RWops* rw, Sint64 offset, int whence)
{
    IsoStream* s = IsoOf(rw);
    Sint64 base;
    switch (whence) {
    case RW_SEEK_SET: base = 0; break;
    case RW_SEEK_CUR: base = (Sint64)s->pos; break;
    case RW_SEEK_END: base = (Sint64)s->size; break;
    default: SDL_SetError("invalid seek origin"); return -1;
    }
    // base is never negative, so only a positive offset can overflow and only that case is tested
    // before adding. Seeking exactly to the end is allowed: with size 100, RW_SEEK_END and -10
    // gives 90, and 0 gives 100.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || (uint64_t)(base + offset) > s->size) {
        SDL_SetError("seek outside the file");
        return -1;
    }
    s->pos = (uint64_t)(base + offset);
    s->head.status = NIMBRA_STREAM_READY;
    return (Sint64)s->pos;
}

size_t SDLCALL IsoRead(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    IsoStream* s = IsoOf(rw);
    if (size == 0 || maxnum == 0) return 0;
    // Limits the item count so that the product below cannot wrap.
    if (maxnum > SIZE_MAX / size) maxnum = SIZE_MAX / size;
    uint64_t asked = (uint64_t)size * maxnum;
    uint64_t want = std::min<uint64_t>(asked, s->size - s->pos);
    // At the end of the file want is 0 and ReadLogical succeeds without reading. On failure pos
    // stays put, though part of ptr may already have been written.
    if (!ReadLogical(&s->reader, s->start + s->pos, ptr, (size_t)want)) {
        s->head.status = NIMBRA_STREAM_ERROR;
        return 0;
    }
    s->pos += want;
    // The end is reported only when a read asks for more than is left; one that ends exactly at
    // the last byte still leaves the stream ready.
    s->head.status = want < asked ? NIMBRA_STREAM_EOF : NIMBRA_STREAM_READY;
    // Counts whole items only, while pos has moved past all copied bytes. With 18 bytes left and
    // 10 items of 4 asked, 18 bytes are copied and 4 is returned.
    return (size_t)(want / size);
}

size_t SDLCALL IsoWrite(SDL_RWops* rw, const void*, size_t, size_t)
{
    IsoOf(rw)->head.status = NIMBRA_STREAM_ERROR;
    SDL_SetError("disc image files are read-only");
    return 0;
}

int SDLCALL IsoClose(SDL_RWops* rw)
{
    IsoStream* s = IsoOf(rw);
    int result = CloseReader(&s->reader) ? 0 : -1;
    // The stream and the SDL_RWops are freed even if closing the descriptor failed, so rw must not
    // be used after this call whatever it returns.
    free(s);
    SDL_FreeRW(rw);
    return result;
}

}  // namespace

// Opens an independent read-only stream that the caller closes through SDL. Each error path
// releases what was acquired before it.
SDL_RWops* NimbraIso9660_OpenFile(const NimbraIso9660* image, const char* path, bool case_insensitive)
{
    const NimbraIsoEntry* e = FindEntry(image, path, case_insensitive);
    if (!e) {
        SDL_SetError("'%s' not found in the disc image", path ? path : "");
        return nullptr;
    }
    if (e->is_directory) {
        SDL_SetError("'%s' is a folder in the disc image", path);
        return nullptr;
    }
    IsoStream* s = (IsoStream*)calloc(1, sizeof(IsoStream));
    if (!s) {
        SDL_OutOfMemory();
        return nullptr;
    }
    if (!InitReader(&s->reader, image)) {
        free(s);
        return nullptr;
    }
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        CloseReader(&s->reader);
        free(s);
        SDL_OutOfMemory();
        return nullptr;
    }
    s->head.magic = NIMBRA_STREAM_MAGIC;
    s->head.kind = kIsoStream;
    // Extents count logical sectors, so extent 100 starts at byte 204800. ReadLogical later adds
    // the track offset and the sector headers.
    s->start = (uint64_t)e->extent * kLogical;
    s->size = e->size;
    rw->size = IsoSize;
    rw->seek = IsoSeek;
    rw->read = IsoRead;
    rw->write = IsoWrite;
    rw->close = IsoClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = s;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

bool NimbraIso9660_Stat(const NimbraIso9660* image, const char* path, bool case_insensitive, NimbraVfsStat* out_stat)
{
    // Cleared before the lookup, so a failed call leaves exists at 0.
    if (out_stat) memset(out_stat, 0, sizeof(*out_stat));
    if (!out_stat) return Fail("invalid stat arguments");
    const NimbraIsoEntry* e = FindEntry(image, path, case_insensitive);
    if (!e) {
        SDL_SetError("'%s' not found in the disc image", path ? path : "");
        return false;
    }
    out_stat->size = e->size;
    out_stat->exists = 1;
    out_stat->is_directory = e->is_directory;
    out_stat->is_file = e->is_directory ? 0 : 1;
    return true;
}

// Lists the direct children of one folder by scanning the whole sorted table, calling back in path
// order. Finding no match is still success; only bad arguments, a missing folder or a stopping
// callback give false.
bool NimbraIso9660_Glob(const NimbraIso9660* image, const char* folder, const char* pattern, uint32_t flags,
                        bool case_insensitive, NimbraVfsGlobCallback callback, void* user)
{
    if (!image || !callback) return Fail("invalid glob arguments");
    // "." normalises to the empty path, so a missing folder name lists the root.
    if (!folder || !folder[0]) folder = ".";
    if (!pattern || !pattern[0]) pattern = "*";
    const NimbraIsoEntry* dir = FindEntry(image, folder, case_insensitive);
    if (!dir || !dir->is_directory) {
        SDL_SetError("could not list '%s': no such folder in the disc image", folder);
        return false;
    }
    size_t flen = strlen(dir->path);
    uint32_t kinds = flags & (NIMBRA_GLOB_FILES | NIMBRA_GLOB_DIRECTORIES);
    bool fold = (flags & NIMBRA_GLOB_CASE_INSENSITIVE) != 0;
    for (uint32_t i = 0; i < image->entry_count; ++i) {
        const NimbraIsoEntry* e = &image->entries[i];
        if (e == dir) continue;
        const char* name;
        if (flen == 0) {
            name = e->path;
            if (!name[0]) continue;
        } else {
            // Matching flen characters proves the path is at least that long, so reading position
            // flen is in bounds. The '/' test keeps "DATA2/x" out of a listing of "DATA".
            if (SDL_strncasecmp(e->path, dir->path, flen) != 0 || e->path[flen] != '/') continue;
            name = e->path + flen + 1;
        }
        // A separator in the remainder means the entry lies deeper than one level.
        if (strchr(name, '/')) continue;
        if (!Nimbra_GlobMatch(pattern, name, fold)) continue;
        // With neither kind flag set, files and folders are both reported.
        bool wanted = kinds == 0 || (e->is_directory ? (kinds & NIMBRA_GLOB_DIRECTORIES) : (kinds & NIMBRA_GLOB_FILES));
        if (!wanted) continue;
        // name points into the image's table, so a callback that keeps it beyond the life of the
        // image must copy it.
        NimbraVfsGlobEntry entry = {name, e->size, e->is_directory};
        if (callback(user, &entry) == 0) return Fail("glob stopped by its callback");
    }
    return true;
}
